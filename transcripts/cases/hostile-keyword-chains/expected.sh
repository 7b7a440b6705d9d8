# Keyword chains: a keyword right after a matched one is dispatched too when its test comes later
# (INSERT ... CLOSE all run, the SAVE writes CLOSE.txt), never when it comes earlier (CLOSE SAVE
# ..., OPEN EXIT), each at most once per line; what a handler consumes does not move the dispatcher;
# SHOW EXIT shows, then ends the session.
. "$(dirname "$0")/../../lib.sh"
startup
line 'INSERT CREATE DELETE UPDATE SHOW OPEN SAVE CLOSE ;'
cmd INSERT; syntax 1; args CREATE DELETE UPDATE SHOW OPEN SAVE CLOSE ';'
cmd CREATE; syntax 1; args DELETE UPDATE SHOW OPEN SAVE CLOSE ';'
cmd DELETE; syntax; args UPDATE SHOW OPEN SAVE CLOSE ';'
cmd UPDATE; syntax 1; args OPEN SAVE CLOSE ';'
cmd SHOW; syntax; notfound; food
cmd OPEN; syntax
cmd SAVE
cmd CLOSE
line 'CLOSE SAVE OPEN EXIT SHOW UPDATE DELETE CREATE INSERT ;'
cmd CLOSE; syntax
line 'SHOW SHOW SHOW SHOW ;'
cmd SHOW; syntax; notfound; food
line 'DELETE FROM UPDATE SET ( a = 1 ) ;'
cmd DELETE; args UPDATE SET '(' a = 1 ')' ';'
line 'UPDATE SHOW SET ( x = 1 ) ;'
cmd UPDATE; args ')' ';'
cmd SHOW; syntax; notfound; food
line 'SAVE SAVE ;'
cmd SAVE
line 'OPEN EXIT ;'
cmd OPEN
line 'SHOW EXIT ;'
cmd SHOW; notfound; food
cmd EXIT

# The dispatcher: the closing ";" token, keywords only at the front and only in
# capitals, lines without tokens, tabs and CR LF, and keyword chains, where a
# keyword right after a matched one is dispatched when its test comes later in
# the order INSERT CREATE DELETE UPDATE SHOW EXIT OPEN SAVE CLOSE.
. "$(dirname "$0")/../../lib.sh"
startup
line 'SHOW Food'
printf 'ERROR! missing semicolon \n'
line 'SHOW Food;'
printf 'ERROR! missing semicolon \n'
line 'show Food ;'
line 'Food SHOW ;'
line ';'
prompt; tl  # the empty line
prompt; tl  # blanks and a tab only
prompt; tl SHOW MoarFood ';'  # tab, vertical tab and form feed separate too
cmd SHOW; moarfood
prompt; tl SHOW MoarFood ';'  # the carriage return separates like a blank
cmd SHOW; moarfood
line 'CLOSE SHOW ;'  # SHOW is tested before CLOSE: only CLOSE runs
cmd CLOSE
line 'SHOW SHOW ;'   # each keyword runs at most once per line
cmd SHOW; notfound; food
line 'INSERT CREATE TABLE Chain ( ) ;'
cmd INSERT; syntax 1; args CREATE TABLE Chain '(' ')' ';'
cmd CREATE; args ';'
line 'SHOW Chain ;'
cmd SHOW; tab Chain; endtab
line 'OPEN SAVE ;'   # SAVE runs with ";" alone and writes ";.txt"
cmd OPEN; cmd SAVE
line 'SHOW EXIT ;'   # the table named EXIT is shown, then EXIT ends the run
cmd SHOW; notfound; food
cmd EXIT

# SHOW prints the named table; a name that no table has prints the lookup
# failure and then the first table, Food, on the same line. One spare token
# before ";" passes in silence, two print "Syntax error!" and the statement
# still runs with its first name.
. "$(dirname "$0")/../../lib.sh"
startup
line 'SHOW MoarFood ;'
cmd SHOW; moarfood
line 'SHOW Food ;'
cmd SHOW; food
line 'SHOW Nowhere ;'
cmd SHOW; notfound; food
line 'SHOW TEMP ;'  # the start-up product was never stored
cmd SHOW; notfound; food
line 'SHOW food ;'  # names are case-sensitive
cmd SHOW; notfound; food
line 'SHOW MoarFood Food ;'
cmd SHOW; moarfood
line 'SHOW MoarFood Food Food ;'  # typed without a final line break
cmd SHOW; syntax; moarfood
prompt

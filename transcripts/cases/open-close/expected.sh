# OPEN and CLOSE read a name and change nothing; no table is looked up, so a
# name that no table has prints no failure. OPEN warns at one spare token,
# CLOSE only at two, and both run all the same.
. "$(dirname "$0")/../../lib.sh"
startup
line 'OPEN Food ;'
cmd OPEN
line 'OPEN Nowhere ;'
cmd OPEN
line 'OPEN Food MoarFood ;'
cmd OPEN; syntax
line 'CLOSE MoarFood ;'
cmd CLOSE
line 'CLOSE Food MoarFood ;'
cmd CLOSE
line 'CLOSE Food MoarFood Food ;'
cmd CLOSE; syntax
line 'SHOW Food ;'
cmd SHOW; food
prompt

# Standard input a non-blocking pipe whose later lines come 0.3 s after the first: the program waits
# for them (EAGAIN is not the end of input), runs every statement (the late SAVE writes its file)
# and ends with status 0 at the real end of input.
. "$(dirname "$0")/../../lib.sh"
startup
line 'SHOW MoarFood ;'
cmd SHOW; moarfood
line 'SAVE late ;'
cmd SAVE
line 'SHOW Food ;'
cmd SHOW; food
prompt

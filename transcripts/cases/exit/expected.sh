# EXIT with further tokens ends the run as plain EXIT does: no warning, the
# SHOW behind it is never tested, no further line is read, no prompt follows,
# nothing is saved, and the exit status is 0.
. "$(dirname "$0")/../../lib.sh"
startup
line 'EXIT SHOW Food ;'
cmd EXIT

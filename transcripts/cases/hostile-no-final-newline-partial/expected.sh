# Input that stops in the middle of a statement, with no line feed: the fragment is one line,
# rejected for its missing ";", and the session ends normally with status 0.
. "$(dirname "$0")/../../lib.sh"
startup
line 'SHOW MoarFood'
printf 'ERROR! missing semicolon \n'
prompt

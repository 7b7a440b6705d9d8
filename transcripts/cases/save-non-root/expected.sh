. "$(dirname "$0")/../lib.sh"
startup
line 'SAVE s ;'
cmd SAVE
prompt

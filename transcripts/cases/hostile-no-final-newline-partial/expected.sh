. "$(dirname "$0")/../lib.sh"
startup
line 'SHOW MoarFood'
printf 'ERROR! missing semicolon \n'
prompt

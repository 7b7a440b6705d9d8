. "$(dirname "$0")/../lib.sh"
startup
line 'SHOW MoarFood ;'
cmd SHOW; moarfood
prompt

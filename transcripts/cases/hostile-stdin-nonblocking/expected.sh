. "$(dirname "$0")/../lib.sh"
startup
line 'SHOW MoarFood ;'
cmd SHOW; moarfood
line 'SAVE late ;'
cmd SAVE
line 'SHOW Food ;'
cmd SHOW; food
prompt

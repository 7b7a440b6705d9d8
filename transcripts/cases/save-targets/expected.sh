. "$(dirname "$0")/../lib.sh"
startup
line 'SHOW MoarFood ;'
cmd SHOW; moarfood
line 'SAVE linked ;'
cmd SAVE
line 'SAVE owned ;'
cmd SAVE
prompt

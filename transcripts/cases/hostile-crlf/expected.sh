. "$(dirname "$0")/../lib.sh"
startup
line 'SHOW MoarFood ;'
cmd SHOW; moarfood
line 'SHOW Food ;'
cmd SHOW; food
prompt; tl
prompt; tl SHOW MoarFood ';x'
printf 'ERROR! missing semicolon \n'
line 'SAVE crlf ;'
cmd SAVE
prompt

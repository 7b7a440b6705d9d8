# CR LF line ends: the carriage return separates tokens like a blank (so ";" still closes the line,
# and a lone CR is an empty line), and the saved log keeps every carriage return.
. "$(dirname "$0")/../../lib.sh"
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

# SAVE writes every line typed so far, rejected and empty ones included, with
# its own line last, to the file named by its first token followed by ".txt";
# it prints nothing beyond the echo, except "Syntax error!" for a spare name.
. "$(dirname "$0")/../../lib.sh"
startup
line 'SAVE first ;'
cmd SAVE
line 'SHOW Food'
printf 'ERROR! missing semicolon \n'
line 'nonsense here ;'
prompt; tl
line '  SAVE   twice ;  '  # the blanks stay in the saved line
cmd SAVE
line 'OPEN Food ;'
cmd OPEN
line 'SAVE twice ;'
cmd SAVE
line 'SAVE ;'
cmd SAVE
line 'SAVE extra more ;'
cmd SAVE; syntax
line 'SAVE old ;'
cmd SAVE
line 'SAVE name.txt ;'
cmd SAVE
line 'SAVE sub/inner ;'
cmd SAVE
prompt

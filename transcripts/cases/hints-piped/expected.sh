# The lines that get a hint at a terminal (a keyword in small letters, a ";" glued to a token, asking
# for help or a way out) print no hint and no greeting when the input is piped: only what every
# line prints.
. "$(dirname "$0")/../../lib.sh"
startup
line 'show Pets ;'
line 'SHOW Pets;'
printf 'ERROR! missing semicolon \n'
line 'show Pets;'
printf 'ERROR! missing semicolon \n'
for word in help 'HELP ;' quit exit 'exit ;' '\q' '?' EXIT; do
  line "$word"
  [[ $word == *' ;' ]] || printf 'ERROR! missing semicolon \n'
done
prompt

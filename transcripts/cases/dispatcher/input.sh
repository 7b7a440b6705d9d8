# The bytes are spelled out with printf so that tabs, blanks at line ends and
# the carriage return of a CR LF line stay visible.
printf '%s\n' 'SHOW Food' 'SHOW Food;' 'show Food ;' 'Food SHOW ;' ';'
printf '\n'
printf '  \t \n'
printf 'SHOW\tMoarFood\v\f;\n'
printf 'SHOW MoarFood ;\r\n'
printf '  CLOSE   SHOW ;  \n'
printf '%s\n' 'SHOW SHOW ;' 'INSERT CREATE TABLE Chain ( ) ;' 'SHOW Chain ;' 'OPEN SAVE ;' 'SHOW EXIT ;' 'SHOW Food ;'

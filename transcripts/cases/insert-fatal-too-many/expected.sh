# Four values for the three columns of Food: the message has no line break
# before the listing, and the sample columns' type text "VARCHAR(20)" gets no
# width appended. Status 1.
. "$(dirname "$0")/../../lib.sh"
startup
line 'INSERT INTO Food VALUES FROM ( "Toast" , "Soup" , "Stew" , "Pie" ) ;'
cmd INSERT
printf 'Too many values trying to be inserted. Only insert 3 values.'
printf 'The values should be: VARCHAR(20)\nVARCHAR(20)\nVARCHAR(20)\n'

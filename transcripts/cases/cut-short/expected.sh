# Statements that run out of tokens where they need one more are rejected with
# a message, nothing is created or stored, the handler hands back no tokens,
# and the run goes on (status 0).
. "$(dirname "$0")/../../lib.sh"
ended() { printf 'Syntax error! The statement ended before %s.\n' "${1:-it was complete}"; }
startup
line 'CREATE TABLE ;'  # the name is ";", and no "(" follows it
cmd CREATE; syntax 2; args
line 'CREATE TABLE Cut ( id INTEGER ;'
cmd CREATE; ended; args
line 'CREATE TABLE Cut ( id INTEGER ) PRIMARY KEY ( id ;'
cmd CREATE; ended; args
# The key list reads a name after every comma, here the ")" and then the ";".
line 'CREATE TABLE Cut ( id INTEGER ) PRIMARY KEY ( id , ) ;'
cmd CREATE; ended; args
line 'SHOW Cut ;'
cmd SHOW; notfound; food
# INTEGER columns take ")" and ";" as values; the list then runs out before
# the fourth column has a value, or before the ")" of the third.
line 'CREATE TABLE Four ( a INTEGER , b INTEGER , c INTEGER , d INTEGER ) ;'
cmd CREATE; args ';'
line 'INSERT INTO Four VALUES FROM ( 1 ) ;'
cmd INSERT; ended 'every column had a value'; args
line 'CREATE TABLE Three ( a INTEGER , b INTEGER , c INTEGER ) ;'
cmd CREATE; args ';'
line 'INSERT INTO Three VALUES FROM ( 1 ) ;'
cmd INSERT; ended 'its value list was closed'; args
line 'SHOW Four ;'
cmd SHOW; tab Four; col a INTEGER; col b INTEGER; col c INTEGER; col d INTEGER; endtab
line 'SHOW Three ;'
cmd SHOW; tab Three; col a INTEGER; col b INTEGER; col c INTEGER; endtab
line 'UPDATE ;'  # the name is ";", and no SET follows it
cmd UPDATE; syntax 1; args
line 'UPDATE Four SET ( a = ;'
cmd UPDATE; ended; args
line 'UPDATE Four SET ( a = 1 ;'  # ";" is read as a column name without "="
cmd UPDATE; syntax 2; ended; args
prompt

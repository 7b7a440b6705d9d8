# INSERT INTO: values for INTEGER columns are taken as written, values for
# other columns must begin with a double quote and lose it, along with the
# last double quote and whatever follows that; commas are optional. The error
# paths that end only the statement, then SHOW to prove what was stored.
. "$(dirname "$0")/../../lib.sh"
startup
line 'CREATE TABLE Menu ( id INTEGER , dish VARCHAR(20) ) ;'
cmd CREATE; args ';'
for l in '( 1 , "Pancakes" )' '( 2 "Waffles" )' '( x1 , "Toast" )' '( 4 , "Eggs" , )' \
  '( 5 , "" )' '( 6 , "open )' '( 7 , "Pan"cakes )' '( 8 , "a"b" )'; do
  line "INSERT INTO Menu VALUES FROM $l ;"
  cmd INSERT; args ';'
done
line 'INSERT INTO Menu VALUES FROM RELATION Food ;'
cmd INSERT; printf 'Not yet implemented.\n'; args Food ';'
line 'INSERT INTO Menu VALUES FROM 1 ;'
cmd INSERT; syntax 3; syntax 2; args 1 ';'
line 'INSERT INTO Menu VALUES ( 1 ) ;'
cmd INSERT; syntax 2; args VALUES '(' 1 ')' ';'
line 'INSERT Menu VALUES FROM ( 1 ) ;'
cmd INSERT; syntax 1; args Menu VALUES FROM '(' 1 ')' ';'
line 'SHOW Menu ;'
cmd SHOW; tab Menu
col id INTEGER 1 2 x1 4 5 6 7 8
col dish 'VARCHAR(20)' Pancakes Waffles Toast Eggs '' open Pan 'a"b'
endtab
# The row goes to every table of the name: the first Twice takes it, the
# second, with two columns, reports the size mismatch (no line break after it).
line 'CREATE TABLE Twice ( a INTEGER ) ;'
cmd CREATE; args ';'
line 'CREATE TABLE Twice ( a INTEGER , b INTEGER ) ;'
cmd CREATE; args ';'
line 'INSERT INTO Twice VALUES FROM ( 5 ) ;'
cmd INSERT; printf 'Failure to insert: the sizes do not match.'; args ';'
line 'SHOW Twice ;'
cmd SHOW; tab Twice; col a INTEGER 5; endtab
prompt

# First fuzzer finding: CREATE TABLE with a PRIMARY KEY list (repeated, short, long and unknown key
# names) creates the table, returns ")" and ";", and reads no memory it does not own (the sanitizer
# build of this case caught the key lookup reading dead temporaries).
. "$(dirname "$0")/../../lib.sh"
startup
line 'CREATE TABLE Menu ( id INTEGER , dish VARCHAR(20) ) PRIMARY KEY ( id ) ;'
cmd CREATE; args ')' ';'
line 'CREATE TABLE k ( a INTEGER b INTEGER a VARCHAR(3) a_column_name_longer_than_any_short_string INTEGER ) PRIMARY KEY ( a , a_column_name_longer_than_any_short_string , nothing ) ;'
cmd CREATE; args ')' ';'
line 'INSERT INTO Menu VALUES FROM ( 1 , "Pancakes" ) ;'
cmd INSERT; args ';'
line 'SHOW Menu ;'
cmd SHOW; tab Menu; col id INTEGER 1; col dish 'VARCHAR(20)' Pancakes; endtab
line 'SHOW k ;'
cmd SHOW; tab k; col a INTEGER; col b INTEGER; col a 'VARCHAR(3)'; col a_column_name_longer_than_any_short_string INTEGER; endtab
prompt

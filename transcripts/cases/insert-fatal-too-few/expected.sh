# Too few values: the ")" is read as the value of the text column, which it
# fails as an unquoted value. Status 1.
. "$(dirname "$0")/../../lib.sh"
startup
line 'CREATE TABLE Menu ( id INTEGER , dish VARCHAR(20) ) ;'
cmd CREATE; args ';'
line 'INSERT INTO Menu VALUES FROM ( 1 ) ;'
cmd INSERT
printf 'Incorrect type matching. Tried to insert integer.\n'
printf 'The values should be: INTEGER\nVARCHAR(20)\n'

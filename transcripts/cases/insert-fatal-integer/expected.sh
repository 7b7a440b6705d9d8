# An unquoted value for a text column ends the run with status 1.
. "$(dirname "$0")/../../lib.sh"
startup
line 'CREATE TABLE Menu ( id INTEGER , dish VARCHAR(20) ) ;'
cmd CREATE; args ';'
line 'INSERT INTO Menu VALUES FROM ( 1 , Pancakes ) ;'
cmd INSERT
printf 'Incorrect type matching. Tried to insert integer.\n'
printf 'The values should be: INTEGER\nVARCHAR(20)\n'

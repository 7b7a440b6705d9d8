# Too few values for INTEGER columns: the ")" is taken as the second value, so
# the ";" stands where the ")" must be and the run ends as for too many
# values. Status 1.
. "$(dirname "$0")/../../lib.sh"
startup
line 'CREATE TABLE Pair ( a INTEGER , b INTEGER ) ;'
cmd CREATE; args ';'
line 'INSERT INTO Pair VALUES FROM ( 1 ) ;'
cmd INSERT
printf 'Too many values trying to be inserted. Only insert 2 values.'
printf 'The values should be: INTEGER\nINTEGER\n'

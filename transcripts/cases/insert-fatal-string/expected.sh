# A quoted value for an INTEGER column: the message, the column types (only
# the type text VARCHAR carries its width), and the run ends with status 1 at
# once; the lines behind it are never read and no file is saved.
. "$(dirname "$0")/../../lib.sh"
startup
line 'CREATE TABLE Kinds ( c CHAR(5) , n INTEGER , v VARCHAR(8) ) ;'
cmd CREATE; args ';'
line 'INSERT INTO Kinds VALUES FROM ( "a" , "1" , "b" ) ;'
cmd INSERT
printf 'Incorrect type matching. Tried to insert string.\n'
printf 'The values should be: CHAR\nINTEGER\nVARCHAR(8)\n'

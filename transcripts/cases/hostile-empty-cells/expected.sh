# A fuzzer finding: a column whose cells are all empty holds no bytes at all; showing it prints one
# empty line per cell and reads nothing that is not there.
. "$(dirname "$0")/../../lib.sh"
startup
line 'CREATE TABLE e ( a VARCHAR(5) , n INTEGER ) ;'
cmd CREATE; args ';'
line 'INSERT INTO e VALUES FROM ( "" , x ) ;'
cmd INSERT; args ';'
line 'INSERT INTO e VALUES FROM ( "" , y ) ;'
cmd INSERT; args ';'
line 'SHOW e ;'
cmd SHOW; tab e; col a 'VARCHAR(5)' '' ''; col n INTEGER x y; endtab
prompt

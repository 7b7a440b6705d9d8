# CREATE TABLE: each statement is followed by a SHOW of its table, which proves
# what was stored (a table that was not created shows as the lookup failure
# followed by Food). Key flags are not part of the display; the statement's
# returned tokens show how far the key clause was read.
. "$(dirname "$0")/../../lib.sh"
startup
line 'CREATE TABLE t1 ( id INTEGER , name VARCHAR(20) ) ;'
cmd CREATE; args ';'
line 'SHOW t1 ;'
cmd SHOW; tab t1; col id INTEGER; col name 'VARCHAR(20)'; endtab
line 'CREATE TABLE t2 ( id INTEGER , name VARCHAR(20) ) PRIMARY KEY ( id ) ;'
cmd CREATE; args ')' ';'
line 'SHOW t2 ;'
cmd SHOW; tab t2; col id INTEGER; col name 'VARCHAR(20)'; endtab
line 'CREATE TABLE t3 ( id INTEGER name VARCHAR(20) ) ;'  # commas are optional
cmd CREATE; args ';'
line 'SHOW t3 ;'
cmd SHOW; tab t3; col id INTEGER; col name 'VARCHAR(20)'; endtab
line 'CREATE TABLE t4 ( ) ;'
cmd CREATE; args ';'
line 'SHOW t4 ;'
cmd SHOW; tab t4; endtab
# The trailing comma starts a column named ")" whose type token is ";".
line 'CREATE TABLE t5 ( id INTEGER , ) ;'
cmd CREATE
printf 'Syntax error! The type ";" is neither INTEGER nor a name with a width that fits 32 bits, such as VARCHAR(20).\n'
args ';'
line 'SHOW t5 ;'
cmd SHOW; notfound; food
line 'CREATE TABLE t6 ( id INTEGER ) PRIMARY KEY ( b ) ;'
cmd CREATE; args ')' ';'
line 'SHOW t6 ;'
cmd SHOW; tab t6; col id INTEGER; endtab
line 'CREATE TABLE t7 ( id INTEGER ) PRIMARY KEY id ;'
cmd CREATE; args id ';'
line 'SHOW t7 ;'
cmd SHOW; tab t7; col id INTEGER; endtab
# Type CHAR width 5, type INTEGER width 4, type VARCHAR width 20: only the
# type text VARCHAR is displayed with its width.
line 'CREATE TABLE t8 ( s CHAR(5) , n INTEGER(4) , v VARCHAR(20abc) ) ;'
cmd CREATE; args ';'
line 'SHOW t8 ;'
cmd SHOW; tab t8; col s CHAR; col n INTEGER; col v 'VARCHAR(20)'; endtab
# A comma may stand before the first column; tokens after the column list that
# are no key clause are left over.
line 'CREATE TABLE t9 ( , a INTEGER ) left over ;'
cmd CREATE; args left over ';'
line 'SHOW t9 ;'
cmd SHOW; tab t9; col a INTEGER; endtab
line 'CREATE TABLE x ;'
cmd CREATE; syntax 2; args ';'
line 'SHOW x ;'
cmd SHOW; notfound; food
line 'CREATE t ( id INTEGER ) ;'
cmd CREATE; syntax 1; args t '(' id INTEGER ')' ';'
line 'CREATE table t ( id INTEGER ) ;'
cmd CREATE; syntax 1; args table t '(' id INTEGER ')' ';'
line 'SHOW t ;'
cmd SHOW; notfound; food
# A second table of a taken name is stored too; lookups find the first.
line 'CREATE TABLE t1 ( other INTEGER ) ;'
cmd CREATE; args ';'
line 'SHOW t1 ;'
cmd SHOW; tab t1; col id INTEGER; col name 'VARCHAR(20)'; endtab
prompt

# Column widths: any number that fits 32 bits is taken, with an optional sign and leading zeros
# (VARCHAR(-5) shows as "VARCHAR(-5)"); a width too large, VARCHAR(), VARCHAR without a width, two
# signs, or a ")" where a type belongs print the "Syntax error! The type ..." line and create no
# table.
. "$(dirname "$0")/../../lib.sh"
rejected() {  # table, type token
  line "CREATE TABLE $1 ( a $2 ) ;"
  cmd CREATE
  printf 'Syntax error! The type "%s" is neither INTEGER nor a name with a width that fits 32 bits, such as VARCHAR(20).\n' "$2"
  args "$2" ')' ';'
}
startup
rejected w1 'VARCHAR(99999999999)'
line 'CREATE TABLE w2 ( a VARCHAR(-5) ) ;'
cmd CREATE; args ';'
rejected w3 'VARCHAR()'
rejected w4 'VARCHAR'
line 'CREATE TABLE w5 ( a VARCHAR(2147483647) , b VARCHAR(-2147483648) , c VARCHAR(+7) , d CHAR(5)x , e VARCHAR(0000000000000000000042) ) ;'
cmd CREATE; args ';'
rejected w6 'VARCHAR(2147483648)'
rejected w7 'VARCHAR(-2147483649)'
rejected w8 'VARCHAR(+-1)'
rejected w9 'VARCHAR(--1)'
rejected w10 'VARCHAR(99999999999999999999999999)'
line 'CREATE TABLE w11 ( a INTEGER , b VARCHAR(20) , c (20) , d ) ;'
cmd CREATE
printf 'Syntax error! The type "%s" is neither INTEGER nor a name with a width that fits 32 bits, such as VARCHAR(20).\n' ')'
args ')' ';'
line 'SHOW w2 ;'
cmd SHOW; tab w2; col a 'VARCHAR(-5)'; endtab
line 'SHOW w5 ;'
cmd SHOW; tab w5
col a 'VARCHAR(2147483647)'
col b 'VARCHAR(-2147483648)'
col c 'VARCHAR(7)'
col d CHAR
col e 'VARCHAR(42)'
endtab
line 'SHOW w11 ;'
cmd SHOW; notfound; food
line 'SHOW w1 ;'
cmd SHOW; notfound; food
prompt

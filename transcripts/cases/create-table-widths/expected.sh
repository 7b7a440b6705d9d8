# The width of a type token is the number that begins the text after its
# first "(": an optional sign and decimal digits, up to the first other
# character, within 32 bits. A type token without such a number rejects the
# whole statement: no table is created, not even from the columns before it,
# and the tokens from the bad type token on are handed back.
. "$(dirname "$0")/../../lib.sh"
bad() {
  printf 'Syntax error! The type "%s" is neither INTEGER nor a name with a width that fits 32 bits, such as VARCHAR(20).\n' "$1"
}
startup
line 'CREATE TABLE w ( a VARCHAR(+7) b VARCHAR(-3) c VARCHAR(007) d VARCHAR(2147483647) e VARCHAR(-2147483648) f VARCHAR(12)(3) g varchar(5) ) ;'
cmd CREATE; args ';'
line 'SHOW w ;'  # only the exact type text VARCHAR is shown with its width
cmd SHOW; tab w
col a 'VARCHAR(7)'; col b 'VARCHAR(-3)'; col c 'VARCHAR(7)'; col d 'VARCHAR(2147483647)'
col e 'VARCHAR(-2147483648)'; col f 'VARCHAR(12)'; col g varchar
endtab
for t in VARCHAR 'VARCHAR()' 'VARCHAR(x)' 'VARCHAR(2147483648)' 'VARCHAR(-2147483649)' 'VARCHAR(+-1)' integer; do
  line "CREATE TABLE u ( a $t ) ;"
  cmd CREATE; bad "$t"; args "$t" ')' ';'
done
line 'CREATE TABLE u ( a INTEGER b VARCHAR( ) ) ;'
cmd CREATE; bad 'VARCHAR('; args 'VARCHAR(' ')' ')' ';'
line 'SHOW u ;'
cmd SHOW; notfound; food
prompt

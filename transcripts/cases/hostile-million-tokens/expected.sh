# Lines of about a million tokens: a CREATE TABLE of 333332 columns, a row of 333332 values (a comma
# after the last one too) and a SHOW with a million spare names ("Syntax error!", then the table)
# all run in linear time.
. "$(dirname "$0")/../../lib.sh"
n=333332
startup
prompt
awk -v n="$n" 'BEGIN {
  printf "TokenList: CREATE  TABLE  wide  (  "
  for (i = 1; i <= n; i++) printf "%sc%d  INTEGER  ", (i > 1 ? ",  " : ""), i
  printf ")  ;  \n"
}'
cmd CREATE; args ';'
prompt
awk -v n="$n" 'BEGIN {
  printf "TokenList: INSERT  INTO  wide  VALUES  FROM  (  "
  for (i = 1; i <= n; i++) printf "v%d  ,  ", i
  printf ")  ;  \n"
}'
cmd INSERT; args ';'
line 'SHOW wide ;'
cmd SHOW
tab wide
awk -v n="$n" 'BEGIN {
  for (i = 1; i <= n; i++) printf "-------------\nc%d\nINTEGER\n\nv%d\n-------------\n", i, i
}'
endtab
prompt
awk -v n="$n" 'BEGIN {
  printf "TokenList: SHOW  MoarFood  "
  for (i = 1; i <= 3 * n; i++) printf "x  "
  printf ";  \n"
}'
cmd SHOW; syntax; moarfood
prompt

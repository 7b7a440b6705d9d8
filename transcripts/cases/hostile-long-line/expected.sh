# Lines of 50 MB (blanks before a statement; one 50 MB value) are read, logged, inserted and shown
# whole, in about the time it takes to copy them.
. "$(dirname "$0")/../../lib.sh"
n=50000000
big() { head -c "$n" /dev/zero | tr '\0' A; }
startup
line 'SHOW MoarFood ;'
cmd SHOW; moarfood
line "CREATE TABLE big ( v VARCHAR($n) ) ;"
cmd CREATE; args ';'
prompt; printf 'TokenList: INSERT  INTO  big  VALUES  FROM  (  "'; big; printf '"  )  ;  \n'
cmd INSERT; args ';'
line 'SHOW big ;'
cmd SHOW
tab big
printf -- '-------------\nv\nVARCHAR(%d)\n\n' "$n"; big; printf '\n-------------\n'
endtab
prompt

# Two lines of 50 MB each: one of blanks before a short statement, one that
# inserts a single 50 MB value.
n=50000000
head -c "$n" /dev/zero | tr '\0' ' '
printf 'SHOW MoarFood ;\n'
printf 'CREATE TABLE big ( v VARCHAR(%d) ) ;\n' "$n"
printf 'INSERT INTO big VALUES FROM ( "'
head -c "$n" /dev/zero | tr '\0' A
printf '" ) ;\n'
printf 'SHOW big ;\n'

# Lines of about a million tokens each: a table of 333332 columns, a row for
# it, and a SHOW with a million spare names.
n=333332
awk -v n="$n" 'BEGIN {
  printf "CREATE TABLE wide ("
  for (i = 1; i <= n; i++) printf "%s c%d INTEGER", (i > 1 ? " ," : ""), i
  printf " ) ;\n"
  printf "INSERT INTO wide VALUES FROM ("
  for (i = 1; i <= n; i++) printf " v%d ,", i
  printf " ) ;\n"
  printf "SHOW wide ;\n"
  printf "SHOW MoarFood"
  for (i = 1; i <= 3 * n; i++) printf " x"
  printf " ;\n"
}'

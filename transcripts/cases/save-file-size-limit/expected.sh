# With LIMITED=1 (check.sh, under a file size limit) each save fails with the
# save failure message; otherwise they all succeed.
. "$(dirname "$0")/../lib.sh"
pad=$(printf 'x%.0s' $(seq 100))
startup
for i in $(seq 40); do line "note $i $pad ;"; done
for f in s h n; do
  line "SAVE $f ;"
  cmd SAVE
  [ "${LIMITED:-0}" = 1 ] && printf 'FAILURE TO SAVE: could not write the file "%s".\n' "$f.txt"
done
line 'SHOW MoarFood ;'
cmd SHOW; moarfood
prompt

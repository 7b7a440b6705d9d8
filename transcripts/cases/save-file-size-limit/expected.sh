# A file size limit (ulimit -f 1) smaller than the log: SIGXFSZ does not end the program; each SAVE
# (over a file with one link, one with two links, and a new name) prints the save failure message,
# the earlier files stay byte for byte, no temporary file is left, and the session goes on with all
# its output. Without the limit the same saves succeed.
#
# With LIMITED=1 (check.sh, under a file size limit) each save fails with the
# save failure message; otherwise they all succeed.
. "$(dirname "$0")/../../lib.sh"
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

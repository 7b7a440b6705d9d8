# SAVE on a full file system (check.sh: a 128 KiB tmpfs in a private mount namespace, filled to the
# last block): over a sparse file with a second hard link, whose hole the overwrite would need blocks
# for although the log is shorter than the file, and over a file with one link, each save prints the
# save failure message, and both files keep every byte (the sparse one its length and its hole, both
# names still one file); the session goes on. Skipped where no mount namespace can be made (not
# root). The plain run saves both.
#
# With FULL=1 (check.sh, on the full file system) each save fails.
. "$(dirname "$0")/../../lib.sh"
startup
for i in $(seq 500); do line "note $i ;"; done
for f in old single; do
  line "SAVE $f ;"
  cmd SAVE
  [ "${FULL:-0}" = 1 ] && printf 'FAILURE TO SAVE: could not write the file "%s".\n' "$f.txt"
done
line 'SHOW MoarFood ;'
cmd SHOW; moarfood
prompt

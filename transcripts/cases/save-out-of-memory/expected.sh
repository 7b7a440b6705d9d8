# Running out of memory inside SAVE (check.sh preloads an allocator that refuses every block of 1 MiB
# or more, so the buffer a save rebuilds the log in cannot be had): the run ends at once on the one
# path, everything printed so far on standard output, "dbms: out of memory" on standard error, status
# 3, and the save changes nothing: a file with one link and one with two keep their bytes (neither
# replaced nor stretched to the new length), a new name is not created, and no temporary file is
# left. Skipped for sanitizer builds, which cannot take a preloaded allocator, and without a C
# compiler. The plain run saves all three.
. "$(dirname "$0")/../../lib.sh"
startup
line 'note one ;'
for f in single linked fresh; do
  line "SAVE $f ;"
  cmd SAVE
done
prompt

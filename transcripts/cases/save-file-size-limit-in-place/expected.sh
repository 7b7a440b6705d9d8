# A file size limit (check.sh: prlimit --fsize=2000) below the size of an earlier file with a second
# hard link, and a log that is shorter than that file but longer than the limit: the save writes in
# place, never growing the file, and would still meet the limit half-way through the overwrite. It
# prints the save failure message before a byte changes: both names keep the old 400 lines, still
# one file, and the session goes on. The plain run saves.
#
# With LIMITED=1 (check.sh, under the limit) the save fails.
. "$(dirname "$0")/../../lib.sh"
pad=$(printf 'x%.0s' $(seq 90))
startup
for i in $(seq 100); do line "note $i $pad ;"; done
line 'SAVE old ;'
cmd SAVE
[ "${LIMITED:-0}" = 1 ] && printf 'FAILURE TO SAVE: could not write the file "old.txt".\n'
line 'SHOW MoarFood ;'
cmd SHOW; moarfood
prompt

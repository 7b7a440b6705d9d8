# SIGINT, SIGTERM, SIGHUP and SIGKILL sent while a 10 MB command log is being saved (the signal goes
# out once the save's temporary file is seen open): the process ends by the signal, and no temporary
# file is ever left behind, after SIGKILL too, which nothing can hold, as long as the temporary file
# has no name (O_TMPFILE; a file system without it names the file, and SIGKILL may leave that); the
# save file, if there is one, holds a whole log. The plain run saves a short log twice.
. "$(dirname "$0")/../../lib.sh"
pad=$(printf 'x%.0s' $(seq 90))
startup
for i in 1 2 3; do line "note $i $pad ;"; done
line 'SAVE big ;'
cmd SAVE
line 'SAVE big ;'
cmd SAVE
prompt

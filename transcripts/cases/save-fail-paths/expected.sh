# Saves that cannot be written (a missing directory, a file where a directory should be, a directory
# in the way of the file, a name over 255 bytes) print the save failure message, leave what was
# there untouched and no temporary file behind, and the session goes on; a name of exactly 255 bytes
# still saves.
. "$(dirname "$0")/../../lib.sh"
long=$(printf 'a%.0s' $(seq 300))
max=$(printf 'm%.0s' $(seq 251))
failed() { printf 'FAILURE TO SAVE: could not write the file "%s".\n' "$1"; }
startup
line 'SAVE nodir/x ;'
cmd SAVE; failed nodir/x.txt
line 'SAVE afile/x ;'
cmd SAVE; failed afile/x.txt
line 'SAVE target ;'
cmd SAVE; failed target.txt
line "SAVE $long ;"
cmd SAVE; failed "$long.txt"
line "SAVE $max ;"
cmd SAVE
line 'SAVE ok ;'
cmd SAVE
line 'SHOW MoarFood ;'
cmd SHOW; moarfood
prompt

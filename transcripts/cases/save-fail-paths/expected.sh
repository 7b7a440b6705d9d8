. "$(dirname "$0")/../lib.sh"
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

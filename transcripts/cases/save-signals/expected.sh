. "$(dirname "$0")/../lib.sh"
pad=$(printf 'x%.0s' $(seq 90))
startup
for i in 1 2 3; do line "note $i $pad ;"; done
line 'SAVE big ;'
cmd SAVE
line 'SAVE big ;'
cmd SAVE
prompt

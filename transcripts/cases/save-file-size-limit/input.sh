# Forty lines of about a hundred bytes, so the log outgrows a 1 KB file size
# limit, then saves over a file with one link, one with two, and a new name.
pad=$(printf 'x%.0s' $(seq 100))
for i in $(seq 40); do echo "note $i $pad ;"; done
echo 'SAVE s ;'
echo 'SAVE h ;'
echo 'SAVE n ;'
echo 'SHOW MoarFood ;'

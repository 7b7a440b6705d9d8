# A hundred lines of about a hundred bytes (10 KB: shorter than the earlier
# file, longer than the limit), then a save over it.
pad=$(printf 'x%.0s' $(seq 90))
for i in $(seq 100); do echo "note $i $pad ;"; done
echo 'SAVE old ;'
echo 'SHOW MoarFood ;'

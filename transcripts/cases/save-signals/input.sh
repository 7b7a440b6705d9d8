# A short session that saves twice; check.sh builds the 10 MB one it signals.
pad=$(printf 'x%.0s' $(seq 90))
for i in 1 2 3; do echo "note $i $pad ;"; done
echo 'SAVE big ;'
echo 'SAVE big ;'

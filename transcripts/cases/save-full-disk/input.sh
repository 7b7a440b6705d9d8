# Five hundred short lines, then a save over each earlier file.
for i in $(seq 500); do echo "note $i ;"; done
echo 'SAVE old ;'
echo 'SAVE single ;'
echo 'SHOW MoarFood ;'

# An earlier save of 400 long lines (about 40 KB) with a second hard link.
pad=$(printf 'y%.0s' $(seq 90))
for i in $(seq 400); do echo "an older line $i $pad"; done >old.txt
ln old.txt link

# A sparse earlier save with a second hard link (its head, then a hole to
# 100000 bytes), and one with one link.
printf 'OLD HEAD\n' >old.txt
truncate -s 100000 old.txt
ln old.txt link
printf 'earlier single\n' >single.txt

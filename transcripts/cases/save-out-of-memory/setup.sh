# An earlier save with one link, and one with two; both shorter than the log
# that each SAVE writes.
printf 'earlier single\n' >single.txt
printf 'earlier linked\n' >linked.txt
ln linked.txt link

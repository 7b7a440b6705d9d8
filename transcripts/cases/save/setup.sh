# A longer file that the save of the same name must replace completely, and a
# directory for a name with a directory part.
for i in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20; do echo "an older line $i"; done >old.txt
mkdir sub

# An earlier save with one link, and one with two.
printf 'earlier s\n' >s.txt
printf 'earlier h\n' >h.txt
ln h.txt h-link

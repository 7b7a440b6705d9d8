# A save file with a second hard link, and one that belongs to another user
# (when run as root) with a mode of its own.
printf 'earlier\n' >linked.txt
ln linked.txt other-name
printf 'earlier\n' >owned.txt
chmod 640 owned.txt
if [ "$(id -u)" = 0 ]; then chown 65534:65533 owned.txt; fi

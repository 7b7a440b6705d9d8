# Saves by a user who is not root (setpriv, uid 65534) where a new file cannot go: a writable s.txt
# in a read-only directory and another user's writable s.txt in a sticky directory are written in
# place (owner and mode kept; where protected_regular is on, the kernel refuses the second to a plain
# save, and so does SAVE); a new name there, and another user's read-only file, fail with the save
# failure message. Another user's writable file, under a file size limit below its size and saved
# with a shorter log that is still longer than the limit, fails with the file untouched. Skipped
# unless run as root.
. "$(dirname "$0")/../../lib.sh"
startup
line 'SAVE s ;'
cmd SAVE
prompt

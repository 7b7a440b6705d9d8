# Saves by a user who is not root (setpriv, uid 65534) where a new file cannot go: a writable s.txt
# in a read-only directory and another user's writable s.txt in a sticky directory are written in
# place (owner and mode kept); a new name there, and another user's read-only file, fail with the
# save failure message. Skipped unless run as root.
. "$(dirname "$0")/../../lib.sh"
startup
line 'SAVE s ;'
cmd SAVE
prompt

# SAVE over files with extended attributes, which a new file would not have: a user attribute and an
# ACL (check.sh: set with setfattr and setfacl) are still there after the save, as after a plain
# save, for the file is written in place. Skipped without the attr and acl tools or where the file
# system has no user attributes.
. "$(dirname "$0")/../../lib.sh"
startup
line 'SHOW Food ;'
cmd SHOW; food
line 'SAVE noted ;'
cmd SAVE
line 'SAVE shared ;'
cmd SAVE
prompt

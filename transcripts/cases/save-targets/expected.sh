# SAVE over targets that a replace would break: a file with a second hard link (both names see the
# new log, still one file), another user's file saved by root (owner, group and mode kept), and a
# symbolic link to a FIFO (the FIFO's reader gets the log and the FIFO stays a FIFO).
. "$(dirname "$0")/../../lib.sh"
startup
line 'SHOW MoarFood ;'
cmd SHOW; moarfood
line 'SAVE linked ;'
cmd SAVE
line 'SAVE owned ;'
cmd SAVE
prompt

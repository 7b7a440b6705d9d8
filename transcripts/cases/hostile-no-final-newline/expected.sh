# A last line without its line feed is still read and run; the saved log ends that line with a line
# feed like every other.
. "$(dirname "$0")/../../lib.sh"
startup
line 'SHOW MoarFood ;'
cmd SHOW; moarfood
line 'SAVE last ;'
cmd SAVE
prompt

# Standard output that goes away stops the output, not the statements: with a reader that stops
# after 10 bytes and SIGPIPE at its default the process ends by SIGPIPE; with SIGPIPE ignored, a
# closed standard output or /dev/full every statement still runs (a later SAVE writes its file) and
# the status is 1.
. "$(dirname "$0")/../../lib.sh"
startup
line 'SHOW MoarFood ;'
cmd SHOW; moarfood
prompt

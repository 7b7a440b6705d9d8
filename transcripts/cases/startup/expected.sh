# Empty standard input: the start-up listing, one prompt, exit status 0.
. "$(dirname "$0")/../../lib.sh"
startup
prompt

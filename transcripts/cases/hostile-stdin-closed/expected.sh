# Standard input closed at once (empty, closed, opened write-only, a directory): the start-up
# listing and one prompt, status 0, nothing on standard error.
. "$(dirname "$0")/../../lib.sh"
startup
prompt

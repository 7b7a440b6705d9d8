. "$(dirname "$0")/../lib.sh"
startup
prompt

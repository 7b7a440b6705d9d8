# Standard output that goes away (a reader that stops early, with SIGPIPE at
# its default or ignored; a closed descriptor; a full device) ends the
# program quietly: killed by SIGPIPE, or with status 1 once it sees that its
# output is lost; never by hanging, crashing or writing to standard error.
set -u
prog=${DBMS_PROGRAM:?run by run_case.sh, which names the program}
[ -x "$prog" ] || { echo "check.sh: cannot find the program under test"; exit 1; }

got=$(mktemp); err=$(mktemp)
trap 'rm -f "$got" "$err"' EXIT
fail=0
report() {  # what, status, allowed statuses
  echo "$1: status $2 (want $3)"
  head -c 500 "$err"
  fail=1
}

# A reader that takes 10 bytes of a long session, SIGPIPE at its default.
yes 'SHOW Food ;' | head -c 100000 | "$prog" 2>"$err" | head -c 10 >"$got"
status=${PIPESTATUS[2]}
{ [ "$status" = 1 ] || [ "$status" = 141 ]; } && [ ! -s "$err" ] || report "default SIGPIPE" "$status" "1 or 141"
[ "$(cat "$got")" = "----------" ] || { echo "default SIGPIPE: first bytes '$(cat "$got")'"; fail=1; }

# The same with SIGPIPE ignored and endless input: writes fail with EPIPE,
# and the program must notice and stop rather than read on for ever.
(trap '' PIPE; yes 'SHOW Food ;' 2>/dev/null | timeout 20 "$prog" 2>"$err" | head -c 10 >"$got"
 exit "${PIPESTATUS[1]}")
status=$?
[ "$status" = 1 ] && [ ! -s "$err" ] || report "ignored SIGPIPE" "$status" 1

# Standard output closed before the start, and a device that is always full.
"$prog" <"$(dirname "$0")/input" >&- 2>"$err"
status=$?
[ "$status" = 1 ] && [ ! -s "$err" ] || report "closed standard output" "$status" 1
yes 'SHOW Food ;' | timeout 20 "$prog" >/dev/full 2>"$err"
status=${PIPESTATUS[1]}
[ "$status" = 1 ] && [ ! -s "$err" ] || report "full standard output" "$status" 1
exit $fail

# Standard output that goes away (a reader that stops early, with SIGPIPE at
# its default or ignored; a closed descriptor; a full device) ends the
# program quietly: by SIGPIPE or with status 0, never by hanging, crashing or
# writing to standard error.
set -u
# The program under test is run_case.sh's first argument: found through the
# process that runs this script.
prog=${DBMS_PROGRAM:-}
pid=$PPID
while [ -z "$prog" ] && [ "$pid" -gt 1 ]; do
  mapfile -d '' -t argv <"/proc/$pid/cmdline"
  if [ "${#argv[@]}" -ge 3 ] && [[ ${argv[1]} == *run_case.sh ]]; then
    prog=${argv[2]}
    [[ $prog == /* ]] || prog="$(readlink "/proc/$pid/cwd")/$prog"
  fi
  pid=$(awk '{ print $4 }' "/proc/$pid/stat")
done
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
{ [ "$status" = 0 ] || [ "$status" = 141 ]; } && [ ! -s "$err" ] || report "default SIGPIPE" "$status" "0 or 141"
[ "$(cat "$got")" = "----------" ] || { echo "default SIGPIPE: first bytes '$(cat "$got")'"; fail=1; }

# The same with SIGPIPE ignored and endless input: writes fail with EPIPE,
# and the program must notice and stop rather than read on for ever.
(trap '' PIPE; yes 'SHOW Food ;' 2>/dev/null | timeout 20 "$prog" 2>"$err" | head -c 10 >"$got"
 exit "${PIPESTATUS[1]}")
status=$?
[ "$status" = 0 ] && [ ! -s "$err" ] || report "ignored SIGPIPE" "$status" 0

# Standard output closed before the start, and a device that is always full.
"$prog" <"$(dirname "$0")/input" >&- 2>"$err"
status=$?
[ "$status" = 0 ] && [ ! -s "$err" ] || report "closed standard output" "$status" 0
yes 'SHOW Food ;' | timeout 20 "$prog" >/dev/full 2>"$err"
status=${PIPESTATUS[1]}
[ "$status" = 0 ] && [ ! -s "$err" ] || report "full standard output" "$status" 0
exit $fail

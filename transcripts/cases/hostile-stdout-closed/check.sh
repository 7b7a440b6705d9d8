# Standard output that goes away (a reader that stops early, with SIGPIPE at
# its default or ignored; a closed descriptor; a full device) stops the
# output, not the statements: every later SAVE still writes its file and the
# program ends at the end of its input with status 1, since its output was
# lost. With SIGPIPE at its default the process ends by the signal, as any
# filter does. Never a hang, a crash or a word on standard error.
set -u
prog=${DBMS_PROGRAM:?run by run_case.sh, which names the program}
[ -x "$prog" ] || { echo "check.sh: cannot find the program under test"; exit 1; }

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
fail=0
report() {  # what, status, allowed status
  echo "$1: status $2 (want $3)"
  head -c 500 err
  fail=1
}
# A session that prints far more than a pipe holds, then saves.
{ for _ in $(seq 3000); do echo 'SHOW Food ;'; done; echo 'SAVE q ;'; } >input
saved() {  # what: q.txt must hold the whole input, and is removed
  if ! cmp -s input q.txt; then
    echo "$1: SAVE after the output was lost did not write q.txt"
    fail=1
  fi
  rm -f q.txt
}

# A reader that takes 10 bytes of a long session, SIGPIPE at its default.
"$prog" <input 2>err | head -c 10 >got
status=${PIPESTATUS[0]}
[ "$status" = 141 ] && [ ! -s err ] || report "default SIGPIPE" "$status" 141
[ "$(cat got)" = "----------" ] || { echo "default SIGPIPE: first bytes '$(cat got)'"; fail=1; }
rm -f q.txt

# The same with SIGPIPE ignored: writes fail with EPIPE, the statements go on.
(trap '' PIPE; timeout 60 "$prog" <input 2>err | head -c 10 >got; exit "${PIPESTATUS[0]}")
status=$?
[ "$status" = 1 ] && [ ! -s err ] || report "ignored SIGPIPE" "$status" 1
saved "ignored SIGPIPE"

# Standard output closed before the start, and a device that is always full.
timeout 60 "$prog" <input >&- 2>err
status=$?
[ "$status" = 1 ] && [ ! -s err ] || report "closed standard output" "$status" 1
saved "closed standard output"
timeout 60 "$prog" <input >/dev/full 2>err
status=$?
[ "$status" = 1 ] && [ ! -s err ] || report "full standard output" "$status" 1
saved "full standard output"
exit $fail

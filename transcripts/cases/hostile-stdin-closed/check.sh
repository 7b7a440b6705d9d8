# Standard input that is closed, write-only or a directory gives no line at
# all: the same output as empty input, status 0, nothing on standard error.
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

want=$(mktemp); got=$(mktemp); err=$(mktemp)
trap 'rm -f "$want" "$got" "$err"' EXIT
bash "$(dirname "$0")/expected.sh" >"$want"
fail=0
for how in closed write-only directory; do
  case $how in
    closed) "$prog" <&- >"$got" 2>"$err" ;;
    write-only) "$prog" 0>/dev/null >"$got" 2>"$err" ;;
    directory) "$prog" <. >"$got" 2>"$err" ;;
  esac
  status=$?
  if [ "$status" != 0 ] || ! cmp -s "$want" "$got" || [ -s "$err" ]; then
    echo "standard input $how: status $status (want 0), output:"
    diff -a "$want" "$got" | head -n 10
    head -c 500 "$err"
    fail=1
  fi
done
exit $fail

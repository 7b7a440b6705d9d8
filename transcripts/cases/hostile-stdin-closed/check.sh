# Standard input that is closed, write-only or a directory gives no line at
# all: the same output as empty input, status 0, nothing on standard error.
set -u
prog=${DBMS_PROGRAM:?run by run_case.sh, which names the program}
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

# Memory exhaustion under an address-space limit: the output printed so far
# is flushed, one line goes to standard error, the status is 3.
set -u
prog=${DBMS_PROGRAM:?run by run_case.sh, which names the program}
case_dir=$(cd "$(dirname "$0")" && pwd)
if ldd "$prog" 2>/dev/null | grep -q 'libasan\|libtsan\|libmsan'; then
  echo "skipped: a sanitizer build reserves more address space than the limit allows"
  exit 77
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
fail=0
check_end() {  # what, status
  [ "$2" = 3 ] || { echo "$1: status $2 (want 3)"; fail=1; }
  [ "$(cat err)" = "dbms: out of memory" ] || { echo "$1: standard error:"; head -c 500 err; fail=1; }
}

# One line far larger than the limit, after a statement whose output must
# not be lost.
{ cat "$case_dir/input"; head -c 100000000 /dev/zero | tr '\0' x; printf ' ;\n'; } >input
(ulimit -v 60000; exec "$prog" <input >out 2>err)
check_end "long line" $?
bash "$case_dir/expected.sh" >want
cmp -s want out || { echo "long line: output differs"; diff -a want out | head; fail=1; }

# Short lines until the command log outgrows the limit. Each begins with its
# own number: the log keeps only what a line does not share with the line
# before, and lines alike would fit. The output ends with the prompt before
# the line whose logging failed.
pad=$(printf 'x%.0s' $(seq 200))
seq 400000 | sed "s/\$/ note $pad ;/" >input
(ulimit -v 60000; exec "$prog" <input 2>err | tail -c 21 >out; exit "${PIPESTATUS[0]}")
check_end "growing log" $?
[ "$(cat out)" = "Enter DBMS Commands: " ] || { echo "growing log: output ends in '$(cat out)'"; fail=1; }

# Start-up under limits from the first one at which the loader maps the
# program and its libraries, asked of the loader alone (which then stops,
# as for ldd): whichever allocation of start-up fails (the output's buffer
# among them), the end is the same one, never an abort. Below that limit
# the loader cannot map a library (127), or, lower still, the kernel cannot
# map the program itself and ends it with a segmentation fault, both before
# any of its code runs; where that lower edge lies moves with the size of
# the program.
low=1000
while [ "$low" -lt 200000 ]; do
  (ulimit -v "$low"; LD_TRACE_LOADED_OBJECTS=1 exec "$prog" </dev/null >/dev/null 2>/dev/null)
  [ $? = 0 ] && break
  low=$((low + 64))
done
for kb in $(seq "$low" 8 $((low + 2048))); do
  (ulimit -v "$kb"; exec "$prog" </dev/null >out 2>err)
  status=$?
  case $status in
    0 | 127) ;;  # it started, or the loader could not finish (its relocations, thread storage)
    *) check_end "start-up under $kb KB" "$status" ;;
  esac
done
exit $fail

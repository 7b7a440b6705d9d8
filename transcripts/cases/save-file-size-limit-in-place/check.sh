# The same session under a file size limit of 2000 bytes. Standard output
# goes through a pipe, which no file size limit touches.
set -u
prog=${DBMS_PROGRAM:?run by run_case.sh, which names the program}
case_dir=$(cd "$(dirname "$0")" && pwd)
if ! command -v prlimit >/dev/null; then
  echo "skipped: no prlimit (util-linux)"
  exit 77
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
bash "$case_dir/setup.sh"
cp old.txt .old
bash "$case_dir/input.sh" >.input
LIMITED=1 bash "$case_dir/expected.sh" >.want
prlimit --fsize=2000 "$prog" <.input 2>.err | cat >.got
status=${PIPESTATUS[0]}
fail=0
[ "$status" = 0 ] || { echo "status $status (want 0)"; fail=1; }
[ -s .err ] && { echo "standard error:"; head -c 500 .err; fail=1; }
cmp -s .want .got || { echo "output differs:"; diff -a .want .got | head -n 20; fail=1; }
cmp -s .old old.txt || { echo "old.txt changed: $(cmp .old old.txt)"; fail=1; }
[ "$(stat -c %i old.txt)" = "$(stat -c %i link)" ] || { echo "old.txt and link are no longer one file"; fail=1; }
entries=$(ls -A | grep -v -x -e .old -e .input -e .want -e .got -e .err | tr '\n' ' ')
[ "$entries" = "link old.txt " ] || { echo "entries: $entries"; fail=1; }
exit $fail

# The same session on a full tmpfs, mounted in a mount namespace of its own
# (check.sh runs itself again inside it).
set -u
prog=${DBMS_PROGRAM:?run by run_case.sh, which names the program}
case_dir=$(cd "$(dirname "$0")" && pwd)
if [ "${1:-}" != inside ]; then
  if ! unshare -m --propagation private true 2>/dev/null; then
    echo "skipped: cannot make a mount namespace here (needs root)"
    exit 77
  fi
  dir=$(mktemp -d)
  trap 'rm -rf "$dir"' EXIT
  unshare -m --propagation private bash "$0" inside "$dir"
  exit $?
fi
dir=$2
mkdir "$dir/full"
if ! mount -t tmpfs -o size=128k tmpfs "$dir/full" 2>"$dir/.mount"; then
  echo "skipped: cannot mount a tmpfs here: $(cat "$dir/.mount")"
  exit 77
fi
cd "$dir/full" || exit 1
bash "$case_dir/setup.sh"
cp old.txt "$dir/old.want"
bash "$case_dir/input.sh" >"$dir/input"
FULL=1 bash "$case_dir/expected.sh" >"$dir/want"
# Every block the file system has left goes to one file.
dd if=/dev/zero of=fill bs=4096 2>/dev/null
"$prog" <"$dir/input" >"$dir/got" 2>"$dir/err"
status=$?
fail=0
[ "$status" = 0 ] || { echo "status $status (want 0)"; fail=1; }
[ -s "$dir/err" ] && { echo "standard error:"; head -c 500 "$dir/err"; fail=1; }
cmp -s "$dir/want" "$dir/got" || { echo "output differs:"; diff -a "$dir/want" "$dir/got" | head -n 20; fail=1; }
cmp -s "$dir/old.want" old.txt || { echo "old.txt changed: $(cmp "$dir/old.want" old.txt)"; fail=1; }
[ "$(stat -c %i old.txt)" = "$(stat -c %i link)" ] || { echo "old.txt and link are no longer one file"; fail=1; }
[ "$(cat single.txt)" = "earlier single" ] || { echo "single.txt changed"; fail=1; }
entries=$(ls -A | tr '\n' ' ')
[ "$entries" = "fill link old.txt single.txt " ] || { echo "entries: $entries"; fail=1; }
cd / && umount "$dir/full"
exit $fail

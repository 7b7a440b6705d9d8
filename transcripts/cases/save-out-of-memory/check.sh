# Each save again in a fresh directory, with the large allocations refused.
set -u
prog=${DBMS_PROGRAM:?run by run_case.sh, which names the program}
case_dir=$(cd "$(dirname "$0")" && pwd)
if ldd "$prog" 2>/dev/null | grep -q 'libasan\|libtsan\|libmsan'; then
  echo "skipped: a sanitizer build cannot take a preloaded allocator"
  exit 77
fi
cc=${CC:-cc}
if ! command -v "$cc" >/dev/null; then
  echo "skipped: no C compiler to build the refusing allocator"
  exit 77
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$cc" -shared -fPIC -O2 -o "$dir/refuse.so" "$case_dir/refuse_large_allocations.c" || exit 1
. "$case_dir/../../lib.sh"
fail=0
for f in single linked fresh; do
  mkdir "$dir/$f"
  (cd "$dir/$f" && bash "$case_dir/setup.sh")
  printf 'note one ;\nSAVE %s ;\nSHOW Food ;\n' "$f" >"$dir/input"
  (cd "$dir/$f" && LD_PRELOAD="$dir/refuse.so" exec "$prog" <"$dir/input" >"$dir/out" 2>"$dir/err")
  status=$?
  [ "$status" = 3 ] || { echo "SAVE $f: status $status (want 3)"; fail=1; }
  [ "$(cat "$dir/err")" = "dbms: out of memory" ] || { echo "SAVE $f: standard error:"; head -c 500 "$dir/err"; fail=1; }
  { startup; line 'note one ;'; line "SAVE $f ;"; cmd SAVE; } >"$dir/want"
  cmp -s "$dir/want" "$dir/out" || { echo "SAVE $f: output differs"; diff -a "$dir/want" "$dir/out" | head; fail=1; }
  [ "$(cat "$dir/$f/single.txt")" = "earlier single" ] || { echo "SAVE $f: single.txt changed"; fail=1; }
  [ "$(cat "$dir/$f/linked.txt")" = "earlier linked" ] && [ "$(cat "$dir/$f/link")" = "earlier linked" ] ||
    { echo "SAVE $f: linked.txt changed ($(wc -c <"$dir/$f/linked.txt") bytes)"; fail=1; }
  entries=$(ls -A "$dir/$f" | tr '\n' ' ')
  [ "$entries" = "link linked.txt single.txt " ] || { echo "SAVE $f: entries $entries"; fail=1; }
done
exit $fail

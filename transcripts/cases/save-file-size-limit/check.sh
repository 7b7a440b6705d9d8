# The same session under a file size limit of 1 KB. Standard output goes
# through a pipe, which no file size limit touches.
set -u
prog=${DBMS_PROGRAM:?run by run_case.sh, which names the program}
case_dir=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
bash "$case_dir/setup.sh"
bash "$case_dir/input.sh" >"$dir/.input"
LIMITED=1 bash "$case_dir/expected.sh" >"$dir/.want"
(ulimit -f 1; exec "$prog" <"$dir/.input" 2>"$dir/.err") | cat >"$dir/.got"
status=${PIPESTATUS[0]}
fail=0
[ "$status" = 0 ] || { echo "status $status (want 0)"; fail=1; }
[ -s "$dir/.err" ] && { echo "standard error:"; head -c 500 "$dir/.err"; fail=1; }
cmp -s "$dir/.want" "$dir/.got" || { echo "output differs:"; diff -a "$dir/.want" "$dir/.got" | head -n 20; fail=1; }
[ "$(cat s.txt)" = "earlier s" ] || { echo "s.txt changed"; fail=1; }
[ "$(cat h.txt)" = "earlier h" ] && [ "$(cat h-link)" = "earlier h" ] || { echo "h.txt changed"; fail=1; }
entries=$(ls -A | grep -v '^\.input$\|^\.want$\|^\.got$\|^\.err$' | tr '\n' ' ')
[ "$entries" = "h-link h.txt s.txt " ] || { echo "entries: $entries"; fail=1; }
exit $fail

# Each signal is sent as soon as a temporary file of a save shows up (after a
# bounded wait at the latest) to a session that saves a 10 MB log again and again.
set -u
prog=${DBMS_PROGRAM:?run by run_case.sh, which names the program}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
pad=$(printf 'x%.0s' $(seq 90))
{ yes "note $pad ;" | head -n 100000; for _ in $(seq 200); do echo 'SAVE big ;'; done; } >.input
lines=$(wc -l <.input)
set -m  # background jobs keep SIGINT at its default
fail=0
for sig in INT TERM HUP; do
  mkdir "$sig"
  (cd "$sig" && exec "$prog" <../.input >/dev/null 2>../.err) &
  pid=$!
  for _ in $(seq 100000); do
    compgen -G "$sig/.dbms-save-*" >/dev/null && break
    kill -0 "$pid" 2>/dev/null || break
  done
  kill -s "$sig" "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  status=$?
  want=$((128 + $(kill -l "$sig")))
  [ "$status" = "$want" ] || { echo "SIG$sig: status $status (want $want)"; fail=1; }
  [ -s .err ] && { echo "SIG$sig: standard error:"; head -c 500 .err; fail=1; }
  entries=$(ls -A "$sig" | tr '\n' ' ')
  if [ -n "$entries" ] && [ "$entries" != "big.txt " ]; then
    echo "SIG$sig: left behind: $entries"
    fail=1
  fi
  if [ -f "$sig/big.txt" ]; then
    # The 100000 notes, then as many SAVE lines as had been read.
    n=$(wc -l <"$sig/big.txt")
    [ "$n" -gt 100000 ] && [ "$n" -le "$lines" ] && [ "$(tail -n 1 "$sig/big.txt")" = 'SAVE big ;' ] ||
      { echo "SIG$sig: big.txt holds $n lines, not a whole log"; fail=1; }
  fi
  rm -rf "$sig"
done
exit $fail

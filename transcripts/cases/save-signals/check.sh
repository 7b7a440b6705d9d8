# Each signal is sent as soon as a save is seen under way (after a bounded
# wait at the latest) to a session that saves a 10 MB log again and again: a
# save is under way while the process holds its temporary file open, which
# shows in /proc as "#INODE (deleted)" in the directory when it has no name,
# and as ".dbms-save-XXXXXX" when it has one.
set -u
prog=${DBMS_PROGRAM:?run by run_case.sh, which names the program}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
pad=$(printf 'x%.0s' $(seq 90))
{ yes "note $pad ;" | head -n 100000; for _ in $(seq 200); do echo 'SAVE big ;'; done; } >.input
lines=$(wc -l <.input)
saving() {  # pid, directory: prints "unnamed" or "named" while a save is under way
  local fds
  fds=$(ls -l "/proc/$1/fd" 2>/dev/null) || return 1
  case $fds in
    *"$2/#"*" (deleted)"*) echo unnamed ;;
    *"$2/.dbms-save-"*) echo named ;;
    *) return 1 ;;
  esac
}
set -m  # background jobs keep SIGINT at its default
fail=0
for sig in INT TERM HUP KILL; do
  mkdir "$sig"
  (cd "$sig" && exec "$prog" <../.input >/dev/null 2>../.err) &
  pid=$!
  seen=
  for _ in $(seq 5000); do
    seen=$(saving "$pid" "$dir/$sig") && break
    kill -0 "$pid" 2>/dev/null || break
  done
  kill -s "$sig" "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  status=$?
  want=$((128 + $(kill -l "$sig")))
  [ "$status" = "$want" ] || { echo "SIG$sig: status $status (want $want)"; fail=1; }
  [ -s .err ] && { echo "SIG$sig: standard error:"; head -c 500 .err; fail=1; }
  [ -n "$seen" ] || { echo "SIG$sig: no save was seen under way"; fail=1; }
  entries=$(ls -A "$sig" | tr '\n' ' ')
  # SIGKILL cannot be held: only a temporary file without a name is sure to
  # go with the process.
  if [ -n "$entries" ] && [ "$entries" != "big.txt " ] && ! { [ "$sig" = KILL ] && [ "$seen" = named ]; }; then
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

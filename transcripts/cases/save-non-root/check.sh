# Saves as a user who is not root, where the atomic replace cannot be used:
# the file is written in place as a plain save would write it. Needs root to
# make the files and drop privileges with setpriv; skipped otherwise.
set -u
prog=${DBMS_PROGRAM:?run by run_case.sh, which names the program}
case_dir=$(cd "$(dirname "$0")" && pwd)
if [ "$(id -u)" != 0 ]; then
  echo "skipped: needs root to create another user's files and drop privileges with setpriv"
  exit 77
fi
as_user() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }
if ! as_user true 2>/dev/null; then
  echo "skipped: setpriv cannot drop privileges here"
  exit 77
fi

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
chmod 755 "$dir"
# The program where the other user can run it, whatever the build tree's modes.
cp "$prog" "$dir/dbms"
. "$case_dir/../../lib.sh"
failed() { printf 'FAILURE TO SAVE: could not write the file "%s".\n' "$1"; }
fail=0
expect() {  # what, file, want
  if [ "$2" != "$3" ]; then
    echo "$1: got '$2', want '$3'"
    fail=1
  fi
}
run() {  # directory, input; leaves the output in $dir/out
  (cd "$1" && printf '%s' "$2" | as_user "$dir/dbms" >"$dir/out" 2>"$dir/err")
  status=$?
  [ "$status" = 0 ] && [ ! -s "$dir/err" ] || { echo "$1: status $status"; head -c 500 "$dir/err"; fail=1; }
}

# A read-only directory of the user's own, holding the user's writable file.
mkdir "$dir/ro"
printf 'old\n' >"$dir/ro/s.txt"
chown -R 65534:65534 "$dir/ro"
chmod 555 "$dir/ro"
run "$dir/ro" $'SAVE s ;\nSAVE fresh ;\n'
{ startup; line 'SAVE s ;'; cmd SAVE; line 'SAVE fresh ;'; cmd SAVE; failed fresh.txt; prompt; } >"$dir/want"
cmp -s "$dir/want" "$dir/out" || { echo "read-only directory: output differs"; diff -a "$dir/want" "$dir/out" | head; fail=1; }
expect "read-only directory: s.txt" "$(cat "$dir/ro/s.txt")" "SAVE s ;"
expect "read-only directory: entries" "$(ls -A "$dir/ro")" "s.txt"

# A sticky directory with another user's files: one writable, one not.
mkdir "$dir/sticky"
chmod 1777 "$dir/sticky"
printf 'old\n' >"$dir/sticky/s.txt"
printf 'locked\n' >"$dir/sticky/locked.txt"
chown 65533:65533 "$dir/sticky/s.txt" "$dir/sticky/locked.txt"
chmod 666 "$dir/sticky/s.txt"
chmod 644 "$dir/sticky/locked.txt"
run "$dir/sticky" $'SAVE s ;\nSAVE locked ;\n'
{ startup; line 'SAVE s ;'; cmd SAVE; line 'SAVE locked ;'; cmd SAVE; failed locked.txt; prompt; } >"$dir/want"
cmp -s "$dir/want" "$dir/out" || { echo "sticky directory: output differs"; diff -a "$dir/want" "$dir/out" | head; fail=1; }
expect "sticky directory: s.txt" "$(cat "$dir/sticky/s.txt")" "SAVE s ;"
expect "sticky directory: owner and mode" "$(stat -c '%u:%g %a' "$dir/sticky/s.txt")" "65533:65533 666"
expect "sticky directory: locked.txt" "$(cat "$dir/sticky/locked.txt")" "locked"
expect "sticky directory: entries" "$(ls -A "$dir/sticky" | tr '\n' ' ')" "locked.txt s.txt "
exit $fail

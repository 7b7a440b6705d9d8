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
# Standard output goes through a pipe, which no file size limit touches.
run() {  # directory, input, [command that runs the program]; leaves the output in $dir/out
  (cd "$1" && printf '%s' "$2" | as_user "${@:3}" "$dir/dbms" 2>"$dir/err" | cat >"$dir/out"; exit "${PIPESTATUS[1]}")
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

# A sticky directory with another user's files: one writable, one not. Where
# protected_regular is on, the kernel refuses a plain open of the writable
# one too, and so does the save.
protected=$(cat /proc/sys/fs/protected_regular 2>/dev/null || echo 0)
mkdir "$dir/sticky"
chmod 1777 "$dir/sticky"
printf 'old\n' >"$dir/sticky/s.txt"
printf 'locked\n' >"$dir/sticky/locked.txt"
chown 65533:65533 "$dir/sticky/s.txt" "$dir/sticky/locked.txt"
chmod 666 "$dir/sticky/s.txt"
chmod 644 "$dir/sticky/locked.txt"
run "$dir/sticky" $'SAVE s ;\nSAVE locked ;\n'
{
  startup; line 'SAVE s ;'; cmd SAVE; [ "$protected" = 0 ] || failed s.txt
  line 'SAVE locked ;'; cmd SAVE; failed locked.txt; prompt
} >"$dir/want"
cmp -s "$dir/want" "$dir/out" || { echo "sticky directory: output differs"; diff -a "$dir/want" "$dir/out" | head; fail=1; }
if [ "$protected" = 0 ]; then
  expect "sticky directory: s.txt" "$(cat "$dir/sticky/s.txt")" "SAVE s ;"
else
  expect "sticky directory: s.txt" "$(cat "$dir/sticky/s.txt")" "old"
fi
expect "sticky directory: owner and mode" "$(stat -c '%u:%g %a' "$dir/sticky/s.txt")" "65533:65533 666"
expect "sticky directory: locked.txt" "$(cat "$dir/sticky/locked.txt")" "locked"
expect "sticky directory: entries" "$(ls -A "$dir/sticky" | tr '\n' ' ')" "locked.txt s.txt "

# Another user's writable file of 400 long lines, in a directory where the
# user can create nothing, under a file size limit (prlimit) below its size,
# saved with a log shorter than the file but longer than the limit: written
# in place, the limit is met before a byte changes.
if command -v prlimit >/dev/null; then
  mkdir "$dir/limited"
  pad=$(printf 'y%.0s' $(seq 90))
  for i in $(seq 400); do echo "an older line $i $pad"; done >"$dir/limited/s.txt"
  cp "$dir/limited/s.txt" "$dir/old"
  chown 65533:65533 "$dir/limited/s.txt"
  chmod 666 "$dir/limited/s.txt"
  pad=$(printf 'x%.0s' $(seq 90))
  input=$(for i in $(seq 100); do echo "note $i $pad ;"; done; echo 'SAVE s ;')
  run "$dir/limited" "$input"$'\n' prlimit --fsize=2000
  {
    startup
    for i in $(seq 100); do line "note $i $pad ;"; done
    line 'SAVE s ;'; cmd SAVE; failed s.txt; prompt
  } >"$dir/want"
  cmp -s "$dir/want" "$dir/out" || { echo "file size limit: output differs"; diff -a "$dir/want" "$dir/out" | head; fail=1; }
  cmp -s "$dir/old" "$dir/limited/s.txt" || { echo "file size limit: s.txt changed"; fail=1; }
  expect "file size limit: entries" "$(ls -A "$dir/limited")" "s.txt"
fi
exit $fail

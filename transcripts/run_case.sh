#!/usr/bin/env bash
# Runs one transcript case against the program and reports every difference.
#
#   run_case.sh PROGRAM CASE_DIR
#
# A case folder holds:
#   input      the exact bytes fed to standard input (or input.sh, whose
#              standard output is those bytes, for inputs too big to keep)
#   expected.sh  prints the exact bytes expected on standard output, built
#              from the pieces of ../lib.sh; its head comment says what the
#              case is about
#   status     the expected exit status (absent: 0)
#   files/     the files the run must leave in its working directory, byte for
#              byte; the directory must hold exactly these and nothing else
#   setup.sh   optional, run in the working directory before the program
#   check.sh   optional, run in the working directory after it, with the
#              program's path in DBMS_PROGRAM; fails the case with a non-zero
#              status, or reports it skipped with status 77 (after printing
#              the reason), for a check this machine cannot run
# Nothing may be written to standard error.
set -u
prog=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
case_dir=$(cd "$2" && pwd)
tmp=$(mktemp -d)
trap 'chmod -R u+w "$tmp" 2>/dev/null; rm -rf "$tmp"' EXIT
work="$tmp/work"
mkdir "$work"
fail=0

if [ -f "$case_dir/input.sh" ]; then
  bash "$case_dir/input.sh" >"$tmp/stdin" || { echo "input.sh failed"; exit 1; }
else
  cp "$case_dir/input" "$tmp/stdin"
fi
bash "$case_dir/expected.sh" >"$tmp/expected" || { echo "expected.sh failed"; exit 1; }
want_status=0
[ -f "$case_dir/status" ] && want_status=$(tr -d '[:space:]' <"$case_dir/status")

if [ -f "$case_dir/setup.sh" ]; then
  (cd "$work" && bash "$case_dir/setup.sh") || { echo "setup.sh failed"; exit 1; }
fi

(cd "$work" && exec "$prog" <"$tmp/stdin" >"$tmp/stdout" 2>"$tmp/stderr")
status=$?

if [ "$status" != "$want_status" ]; then
  echo "exit status: expected $want_status, got $status"
  fail=1
fi
if ! cmp -s "$tmp/expected" "$tmp/stdout"; then
  echo "standard output differs (expected vs actual):"
  diff -a "$tmp/expected" "$tmp/stdout" | head -n 40
  cmp "$tmp/expected" "$tmp/stdout" | head -n 1
  fail=1
fi
if [ -s "$tmp/stderr" ]; then
  echo "standard error is not empty:"
  head -c 2000 "$tmp/stderr"
  fail=1
fi

# The working directory must hold exactly the expected files.
want_list=""
if [ -d "$case_dir/files" ]; then
  want_list=$(cd "$case_dir/files" && find . -type f | LC_ALL=C sort)
fi
got_list=$(cd "$work" && find . -type f | LC_ALL=C sort)
if [ "$want_list" != "$got_list" ]; then
  echo "files left in the working directory differ:"
  diff <(printf '%s\n' "$want_list") <(printf '%s\n' "$got_list")
  fail=1
else
  while IFS= read -r f; do
    [ -z "$f" ] && continue
    if ! cmp -s "$case_dir/files/$f" "$work/$f"; then
      echo "file $f differs (expected vs actual):"
      diff -a "$case_dir/files/$f" "$work/$f" | head -n 20
      fail=1
    fi
  done <<<"$want_list"
fi

if [ -f "$case_dir/check.sh" ]; then
  (cd "$work" && DBMS_PROGRAM="$prog" bash "$case_dir/check.sh")
  check=$?
  if [ "$check" = 77 ] && [ "$fail" = 0 ]; then
    exit 77
  elif [ "$check" != 0 ]; then
    echo "check.sh failed"
    fail=1
  fi
fi
exit $fail

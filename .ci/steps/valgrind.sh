#!/usr/bin/env bash
# Runs the program under valgrind memcheck once on the input of every
# transcript case (with the case's setup.sh, in a fresh directory) and fails
# on any memory error, on any definite or indirect leak, and on an exit status
# other than the case's own. The program is a plain build of its own, without
# sanitizers, in build/valgrind.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)

cmake -S . -B build/valgrind -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDBMS_BUILD_TESTS=OFF -DDBMS_WERROR=ON >/dev/null
cmake --build build/valgrind --target dbms
prog=$root/build/valgrind/dbms

tmp=$(mktemp -d)
trap 'chmod -R u+w "$tmp" 2>/dev/null; rm -rf "$tmp"' EXIT
failed=()
count=0
for case_dir in transcripts/cases/*/; do
  case_dir=$root/${case_dir%/}
  name=$(basename "$case_dir")
  [ -f "$case_dir/input" ] || [ -f "$case_dir/input.sh" ] || continue
  count=$((count + 1))
  run=$tmp/$name
  mkdir -p "$run/work"
  if [ -f "$case_dir/input.sh" ]; then
    bash "$case_dir/input.sh" >"$run/stdin"
  else
    cp "$case_dir/input" "$run/stdin"
  fi
  if [ -f "$case_dir/setup.sh" ]; then
    (cd "$run/work" && bash "$case_dir/setup.sh")
  fi
  want=0
  [ -f "$case_dir/status" ] && want=$(tr -d '[:space:]' <"$case_dir/status")
  status=0
  (cd "$run/work" && valgrind -q --tool=memcheck --error-exitcode=99 --leak-check=full \
    --errors-for-leak-kinds=definite,indirect --show-leak-kinds=definite,indirect \
    --log-file="$run/valgrind.log" "$prog" <"$run/stdin" >/dev/null 2>"$run/stderr") || status=$?
  if [ "$status" != "$want" ] || [ -s "$run/valgrind.log" ] || [ -s "$run/stderr" ]; then
    echo "== $name: exit status $status (want $want)"
    head -n 60 "$run/valgrind.log" "$run/stderr"
    failed+=("$name")
  fi
  chmod -R u+w "$run" 2>/dev/null || true
  rm -rf "$run"
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "valgrind: ${#failed[@]} of $count cases failed: ${failed[*]}"
  exit 1
fi
echo "valgrind: $count cases, no errors and no leaks"

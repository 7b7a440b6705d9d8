#!/usr/bin/env bash
# Style check: every C++ source, header, test, benchmark, fuzz target and
# example must already be in the form .clang-format gives it. A drift fails
# the run; `clang-format-14 -i FILE` repairs it.
set -euo pipefail
cd "$(dirname "$0")/../.."

formatter=$(command -v clang-format-14 || command -v clang-format || true)
if [ -z "$formatter" ]; then
  echo "clang-format not found: install the Debian package clang-format-14" >&2
  exit 1
fi
mapfile -t files < <(git ls-files -- 'src/*.h' 'src/*.cpp' 'tests/*.h' 'tests/*.cpp' \
  'bench/*.h' 'bench/*.cpp' 'fuzz/*.cpp' 'examples/*.cpp')
"$formatter" --dry-run -Werror "${files[@]}"
echo "${#files[@]} files formatted as .clang-format asks"

#!/usr/bin/env bash
# Naming and bug-prone patterns: clang-tidy with the project's .clang-tidy
# over every source of the library and the program (their headers come with
# them). Any finding fails the run. The compile commands come from a
# configure of its own in build/tidy; nothing is built.
set -euo pipefail
cd "$(dirname "$0")/../.."

tidy=$(command -v clang-tidy-14 || command -v clang-tidy || true)
if [ -z "$tidy" ]; then
  echo "clang-tidy not found: install the Debian package clang-tidy-14" >&2
  exit 1
fi
cmake -S . -B build/tidy -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDBMS_BUILD_TESTS=OFF >/dev/null
mapfile -t files < <(git ls-files -- 'src/*.cpp')
jobs=$(nproc)
printf '%s\n' "${files[@]}" | xargs -P "$jobs" -n 1 "$tidy" -p build/tidy --quiet
echo "${#files[@]} sources pass clang-tidy"

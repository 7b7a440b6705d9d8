#!/usr/bin/env bash
# Builds the bench preset (warnings fatal) and runs every benchmark program
# once, briefly, to prove that each builds and runs; the figures of a shared
# CI machine mean nothing, and nothing here is timed against a target. Each
# benchmark runs a single iteration, and the sizes of 10^6 rows and above
# are filtered out, so every benchmark function still runs at its smaller
# sizes. Then bench/run.sh in its smallest form: 1,000 statements, one pass
# of each engine benchmark and union and difference by family at 10^5 rows
# (each case alone, then the four families taking turns),
# which also checks that its tables find every figure they print.
#
#   DBMS_BENCH_BUILD_DIR  where to build (default build/bench, the preset's)
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
build=${DBMS_BENCH_BUILD_DIR:-build/bench}
case $build in /*) ;; *) build=$root/$build ;; esac

cmake --preset bench -B "$build" -DDBMS_WERROR=ON >/dev/null
cmake --build "$build"

# The benchmarks name their size last (…/1000000); these are the large ones.
large='/(1000000|4000000)$'
once=(--benchmark_min_time=1e-9 "--benchmark_filter=-$large")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
count=0
for bin in "$build"/bench/dbms_*_bench; do
  [ -x "$bin" ] || continue
  count=$((count + 1))
  name=$(basename "$bin")
  start=$(date +%s)
  # A benchmark that gives up (SkipWithError) leaves the exit status at 0.
  if ! (cd "$work" && "$bin" "${once[@]}") >"$work/$name.log" 2>&1 ||
    grep -q 'ERROR OCCURRED' "$work/$name.log"; then
    tail -n 30 "$work/$name.log"
    echo "$name failed"
    exit 1
  fi
  echo "$name: $("$bin" "${once[@]}" --benchmark_list_tests | wc -l) benchmarks ran once in $(($(date +%s) - start)) s"
done
[ "$count" -gt 0 ] || { echo "no benchmark programs in $build/bench"; exit 1; }

# The statement-stream comparison needs sqlite3, time, strace (and ptrace
# allowed) and script; .ci/run installs them.
start=$(date +%s)
REPS=1 SIZES=1000 ENGINE_REPS=2 ENGINE_MIN_TIME=1e-9 ENGINE_FILTER="-$large" \
  SETOP_REPS=2 SETOP_SIZES=100000 SETOP_MIN_TIME=1e-9 SETOP_TURNS=2 BUILD_DIR="$build" \
  bench/run.sh >"$work/run.md" 2>"$work/run.log" || {
  tail -n 30 "$work/run.log"
  echo "bench/run.sh failed"
  exit 1
}
grep -q '^| consecutive | 3 | 100000 |' "$work/run.md" || { cat "$work/run.md"; echo "bench/run.sh printed no union and difference table"; exit 1; }
grep -q '^| difference | 6 | 100000 |' "$work/run.md" || { cat "$work/run.md"; echo "bench/run.sh printed no table of the families taking turns"; exit 1; }
echo "bench/run.sh (smallest form) ran in $(($(date +%s) - start)) s"

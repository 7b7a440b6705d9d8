#!/usr/bin/env bash
# Builds the fuzz preset (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs the script fuzzer for a bounded time,
# seeded with the input of every transcript case. Any crash, sanitizer
# report, leak, timeout or out-of-memory fails the step; the inputs that
# caused it are kept in findings/ of the build directory.
#
#   DBMS_FUZZ_SECONDS    how long to fuzz (default 180)
#   DBMS_FUZZ_BUILD_DIR  where to build (default build/fuzz, the preset's)
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
seconds=${DBMS_FUZZ_SECONDS:-180}
build=${DBMS_FUZZ_BUILD_DIR:-build/fuzz}

cmake --preset fuzz -B "$build"
cmake --build "$build"
fuzzer=$root/$build/fuzz/dbms_script_fuzzer
findings=$build/findings

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/seeds" "$work/corpus" "$work/artifacts" "$work/tmp"
# The fuzzer's scratch directories (where its saves go) live here too, so
# those of fuzzing processes stopped at the time limit are removed as well.
export TMPDIR=$work/tmp
for f in transcripts/cases/*/input; do
  [ -f "$f" ] || continue
  cp "$f" "$work/seeds/$(basename "$(dirname "$f")")"
done

# Every seed on its own first: the fork mode below drops a seed that crashes
# while it loads the corpus, without a word.
status=0
(cd "$work" && "$fuzzer" -artifact_prefix="$work/artifacts/" seeds/*) >"$work/seeds.log" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
  mkdir -p "$findings"
  cp "$work/seeds.log" "$findings/seeds.log"
  echo "a transcript input fails under the fuzzer (status $status):"
  grep -m 1 -B 2 -A 30 -E '^==[0-9]+==ERROR|runtime error' "$work/seeds.log" || tail -n 30 "$work/seeds.log"
  exit 1
fi

# One fuzzing process per core, at most four; two on a two-core machine.
jobs=$(nproc)
[ "$jobs" -gt 4 ] && jobs=4
echo "fuzzing for ${seconds}s with $jobs jobs"
(cd "$work" && "$fuzzer" -fork="$jobs" -max_total_time="$seconds" -dict="$root/fuzz/dbms.dict" \
  -max_len=16384 -timeout=30 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$work/artifacts/" corpus seeds) >"$work/fuzz.log" 2>&1 || status=$?
grep -E '^#[0-9]+|^INFO: (fuzzed|exiting)|^stat::' "$work/fuzz.log" | tail -n 8 || true

if [ "$status" -ne 0 ] || [ -n "$(ls -A "$work/artifacts")" ]; then
  mkdir -p "$findings"
  cp "$work/artifacts/"* "$findings/" 2>/dev/null || true
  cp "$work/fuzz.log" "$findings/fuzz.log"
  echo "the fuzzer found a fault (status $status); inputs and log in $findings/:"
  ls "$findings"
  grep -m 1 -A 30 -E '^==[0-9]+==ERROR|runtime error|^SUMMARY' "$work/fuzz.log" || true
  echo "reproduce with: $fuzzer $findings/<input>"
  exit 1
fi
echo "no findings"

#!/usr/bin/env bash
# Statements against a large catalogue, and statements of a wide line, through
# the program (release build, output to /dev/null).
#
# Catalogue size: the same statements, INSERT INTO x INSERTS times or SHOW x
# SHOWS times, run once against a lone table and once against the first, the
# last, or a missing table of a catalogue of TABLES tables, all in one run of
# this script. Each input is timed with and without its statements; the
# difference is the time of the statements alone (the creation of the
# catalogue excluded), and the ratio to the lone table's difference is the
# figure that should stay near 1. The fastest of the runs is taken, as other
# load on the machine only ever adds to a run; the counts are large enough
# (3,000,000 INSERT INTO, 1,000,000 SHOW) that the statements outweigh the
# creation of the catalogue and the difference rises above that load.
#
# Wide lines: one CREATE TABLE of n columns all named a with a key list that
# names a n times, and one UPDATE of n assignments, for each n in WIDE and
# UPDATES: wall time, peak resident memory (/usr/bin/time -v), and the
# memory above that of the program at rest, beside the length of the line.
#
# Then it runs dbms_catalogue_bench (Google Benchmark, the same statements
# through parse() in one process, the catalogues built before the timing
# starts) ENGINE_REPS times and prints the median time of each statement.
#
# Usage: bench/catalogue.sh   (environment: REPS=5 TABLES=100000 INSERTS=3000000
#                              SHOWS=1000000 WIDE="2000 20000 200000"
#                              UPDATES="200000 2000000" ENGINE_REPS=5, 0 skips
#                              the in-process benchmark; BUILD_DIR=<repo>/build/bench)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
reps=${REPS:-5}
tables=${TABLES:-100000}
inserts=${INSERTS:-3000000}
shows=${SHOWS:-1000000}
wide=${WIDE:-"2000 20000 200000"}
updates=${UPDATES:-"200000 2000000"}
engine_reps=${ENGINE_REPS:-5}
build=${BUILD_DIR:-$root/build/bench}

log() { echo "$*" >&2; }

if [ ! -x /usr/bin/time ]; then
  if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q time >&2
  else
    log "missing: /usr/bin/time (apt-get install time)"
    exit 1
  fi
fi

log "building in $build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DDBMS_BUILD_TESTS=OFF -DDBMS_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target dbms dbms_catalogue_bench >/dev/null
dbms=$build/dbms

work=$(mktemp -d "${TMPDIR:-/tmp}/dbms-catalogue.XXXXXX")
trap 'rm -rf "$work"' EXIT

# --- inputs -------------------------------------------------------------------
# base_lone, base_many: the catalogue with two rows in its target tables;
# STMT_TARGET: the same followed by the statements.
log "generating inputs"
awk -v n="$tables" -v dir="$work" 'BEGIN {
  lone = dir "/base_lone.txt"; many = dir "/base_many.txt"
  # Names of one length (t000000, t000001, ...): every statement names its
  # table in as many bytes, whichever table it names.
  print "CREATE TABLE t000000 ( id INTEGER , name VARCHAR(20) ) ;" > lone
  for (i = 0; i < n; i++) printf "CREATE TABLE t%06d ( id INTEGER , name VARCHAR(20) ) ;\n", i > many
  for (r = 1; r <= 2; r++) {
    printf "INSERT INTO t000000 VALUES FROM ( %d , \"row%d\" ) ;\n", r, r > lone
    printf "INSERT INTO t000000 VALUES FROM ( %d , \"row%d\" ) ;\n", r, r > many
    printf "INSERT INTO t%06d VALUES FROM ( %d , \"row%d\" ) ;\n", n - 1, r, r > many
  }
}'
statements() {  # statements KIND NAME COUNT
  awk -v kind="$1" -v name="$2" -v n="$3" 'BEGIN {
    for (i = 1; i <= n; i++) {
      if (kind == "insert") printf "INSERT INTO %s VALUES FROM ( %d , \"name%d\" ) ;\n", name, i, i
      else printf "SHOW %s ;\n", name
    }
  }'
}
last=$(printf 't%06d' $((tables - 1)))
# case: label, base, kind, table name, count
cases=(
  "insert_lone lone insert t000000 $inserts"
  "insert_last many insert $last $inserts"
  "insert_first many insert t000000 $inserts"
  "show_lone lone show t000000 $shows"
  "show_last many show $last $shows"
  "show_first many show t000000 $shows"
  "show_missing_lone lone show missing $shows"
  "show_missing_many many show missing $shows"
)
for c in "${cases[@]}"; do
  read -r label base kind name count <<<"$c"
  { cat "$work/base_$base.txt"; statements "$kind" "$name" "$count"; } >"$work/$label.txt"
done

for n in $wide; do
  awk -v n="$n" 'BEGIN {
    printf "CREATE TABLE w ("; for (i = 0; i < n; i++) printf " a INTEGER"
    printf " ) PRIMARY KEY ("; for (i = 0; i < n; i++) printf " a"; print " ) ;"
  }' >"$work/wide_$n.txt"
done
for n in $updates; do
  awk -v n="$n" 'BEGIN { printf "UPDATE t SET ("; for (i = 0; i < n; i++) printf " a = 1 ,"; print " ) ;" }' \
    >"$work/update_$n.txt"
done
: >"$work/empty.txt"

# --- runs ---------------------------------------------------------------------
run() {  # run INPUT: appends "seconds peak_kb" to $work/res_INPUT
  local t0 t1 rss
  t0=$(date +%s%N)
  /usr/bin/time -v -o "$work/time.txt" "$dbms" <"$work/$1.txt" >/dev/null
  t1=$(date +%s%N)
  rss=$(awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}' "$work/time.txt")
  echo "$(awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.4f", (b - a) / 1e9}') $rss" >>"$work/res_$1"
}
median() {  # median FILE COLUMN
  awk -v c="$2" '{print $c}' "$1" | sort -g | awk '{v[NR] = $1} END {
    if (NR % 2) print v[(NR + 1) / 2]; else printf "%.4f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
for ((r = 1; r <= reps; r++)); do
  log "repetition $r/$reps"
  run empty
  run base_lone
  run base_many
  for c in "${cases[@]}"; do
    read -r label _ <<<"$c"
    run "$label"
  done
  for n in $wide; do run "wide_$n"; done
  for n in $updates; do run "update_$n"; done
done

# --- report -------------------------------------------------------------------
fmt() { awk -v v="$1" 'BEGIN {printf "%.3f", v}'; }
mb() { awk -v k="$1" 'BEGIN {printf "%.1f", k / 1024}'; }
fastest() { awk '{print $1}' "$1" | sort -g | head -n 1; }  # the least disturbed of the runs
net() { awk -v a="$(fastest "$work/res_$1")" -v b="$(fastest "$work/res_base_$2")" 'BEGIN {printf "%.4f", a - b}'; }

cpu=$(awk -F: '/model name/ {sub(/^ /, "", $2); print $2; exit}' /proc/cpuinfo)
echo "Machine: $cpu, $(nproc) CPUs; release build, output to /dev/null; $reps repetitions: the fastest run"
echo "for the catalogue cases (a difference of two runs, which other load disturbs most), medians for the wide lines."
echo
echo "Creating the catalogue: 1 table $(fmt "$(fastest "$work/res_base_lone")") s," \
  "$tables tables $(fmt "$(fastest "$work/res_base_many")") s (excluded below)."
echo
echo "| statements | lone table | first of $tables | last of $tables | first / lone | last / lone |"
echo "|---|---:|---:|---:|---:|---:|"
for kind in insert show; do
  count=$inserts
  [ "$kind" = show ] && count=$shows
  l=$(net "${kind}_lone" lone)
  f=$(net "${kind}_first" many)
  z=$(net "${kind}_last" many)
  stmt="$count \`INSERT INTO\`"
  [ "$kind" = show ] && stmt="$count \`SHOW\` of a 2-row table"
  echo "| $stmt | $(fmt "$l") s | $(fmt "$f") s | $(fmt "$z") s |" \
    "$(awk -v a="$f" -v b="$l" 'BEGIN {printf "%.2f", a / b}') |" \
    "$(awk -v a="$z" -v b="$l" 'BEGIN {printf "%.2f", a / b}') |"
done
l=$(net show_missing_lone lone)
m=$(net show_missing_many many)
echo "| $shows \`SHOW\` of a missing name | $(fmt "$l") s | $(fmt "$m") s (among $tables) | | $(awk -v a="$m" -v b="$l" 'BEGIN {printf "%.2f", a / b}') | |"
echo
base_rss=$(median "$work/res_empty" 2)
echo "Wide lines (the program at rest: $(mb "$base_rss") MiB):"
echo
echo "| statement | line | time | peak memory | above the program at rest | per byte of line |"
echo "|---|---:|---:|---:|---:|---:|"
# One row of the table: $1 the statement, $2 its case name in the work folder.
wide_row() {
  local bytes rss
  bytes=$(stat -c %s "$work/$2.txt")
  rss=$(median "$work/res_$2" 2)
  echo "| $1 | $(mb $((bytes / 1024))) MiB |" \
    "$(fmt "$(median "$work/res_$2" 1)") s | $(mb "$rss") MiB | $(mb $((rss - base_rss))) MiB |" \
    "$(awk -v r="$((rss - base_rss))" -v b="$bytes" 'BEGIN {printf "%.0f", r * 1024 / b}') |"
}
for n in $wide; do wide_row "\`CREATE TABLE\`, $n columns named a, key list naming a $n times" "wide_$n"; done
for n in $updates; do wide_row "\`UPDATE\`, $n assignments" "update_$n"; done

# --- the same statements in one process ------------------------------------------
if [ "$engine_reps" -gt 0 ]; then
  log "running dbms_catalogue_bench, $engine_reps repetitions"
  "$build/bench/dbms_catalogue_bench" --benchmark_repetitions="$engine_reps" --benchmark_format=csv \
    --benchmark_report_aggregates_only=true --benchmark_min_time=0.2 2>/dev/null >"$work/inproc.csv"
  echo
  echo "The same statements through parse() in one process, the lone table and the 100000 tables in"
  echo "alternating batches; medians of $engine_reps repetitions, per statement:"
  echo
  awk -F, '
    $1 ~ /_median"$/ {
      name = $1; gsub(/"/, "", name); split(name, p, "/"); b = p[1]; sub(/^BM_/, "", b)
      if (b == "CreateWideKeyList") {
        n = p[2]; sub(/_median$/, "", n)
        wide[++w] = sprintf("| n = %s | %.2f %s |", n, $3, $5)
        next
      }
      t = p[2]; sub(/^target:/, "", t)
      label = (b == "Show" ? "SHOW" : "INSERT INTO") (t == 0 ? " of the first table" : " of the last table")
      if (b == "Show" && t == 2) label = "SHOW of a missing name"
      rows[++r] = sprintf("| %s | %.0f ns | %.0f ns | %.2f |", label, $11, $12, $13)
    }
    END {
      print "| statement | lone table | among 100000 tables | ratio |"
      print "|---|---:|---:|---:|"
      for (i = 1; i <= r; i++) print rows[i]
      print ""
      print "| CREATE TABLE of n columns named a, key list naming a n times | time |"
      print "|---|---:|"
      for (i = 1; i <= w; i++) print wide[i]
    }' "$work/inproc.csv"
fi

#!/usr/bin/env bash
# The statement-stream benchmark: the program against the sqlite3 shell on an
# in-memory database, and against the cost of just moving the bytes.
#
# For each N (default 100000 and 1000000) it generates CREATE TABLE, N INSERT
# lines and SHOW (gen_statements.sh), then runs, alternating and REPS times:
#   dbms          the program, input from the statement file, output to a file
#   sqlite3       the equivalent SQL, every INSERT its own transaction
#   sqlite3 txn   the same SQL inside BEGIN; ... COMMIT;
#   read input    cat of the statement file to /dev/null
#   write output  dd of as many bytes as the program printed, to a file
# and prints Markdown tables of median wall times, peak resident memory
# (/usr/bin/time -v), write(2) counts (strace -c), the ratios the targets are
# stated in, and whether the prompt is visible while the program waits on a
# pipe and on a terminal. Then it runs the engine benchmark binary
# (dbms_engine_bench, Google Benchmark) ENGINE_REPS times and prints the
# median time of each operator for 10^3 to 10^6 rows, and one table of every
# workload at its largest size beside its floor, measured in the same run,
# and the ratio of the two. Last come union and difference by data family
# (dbms_setop_bench): the consecutive, shuffled, random, duplicates and pairs
# families at 3 and 6 columns and SETOP_SIZES rows per operand, each case
# and operator in a process of its own (so that its first call is the first
# of the process), SETOP_REPS repetitions, beside its floors into fresh and
# into touched memory; then the four families of each size taking turns in
# one process, SETOP_TURNS rounds, for the ratios between them.
#
# Usage: bench/run.sh            (environment: REPS=5 SIZES="100000 1000000"
#                                 ENGINE_REPS=5, 0 skips the engine benchmark;
#                                 ENGINE_FILTER, a --benchmark_filter for it;
#                                 ENGINE_MIN_TIME=0.2 seconds per figure;
#                                 SETOP_REPS=5, 0 skips union and difference
#                                 by family; SETOP_SIZES="100000 1000000
#                                 4000000"; SETOP_MIN_TIME=0.2;
#                                 SETOP_TURNS=10, 0 skips the families
#                                 taking turns; SETOP_TURN_SIZES, by default
#                                 SETOP_SIZES without 4000000;
#                                 BUILD_DIR=<repo>/build/bench; KEEP=1 keeps
#                                 the temporary directory)
#        SETOPS_ONLY=1 bench/run.sh   only union and difference by family
#                                 (no sqlite3 needed); for a quick look add
#                                 SETOP_SIZES="100000 1000000" SETOP_REPS=3
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
reps=${REPS:-5}
engine_reps=${ENGINE_REPS:-5}
sizes=${SIZES:-"100000 1000000"}
build=${BUILD_DIR:-$root/build/bench}
engine_filter=${ENGINE_FILTER:-}
engine_min_time=${ENGINE_MIN_TIME:-0.2}
setop_reps=${SETOP_REPS:-5}
setop_sizes=${SETOP_SIZES:-"100000 1000000 4000000"}
setop_min_time=${SETOP_MIN_TIME:-0.2}
setop_turns=${SETOP_TURNS:-10}
# Turns at 4x10^6 rows holds eight operands of that size at once.
setop_turn_sizes=${SETOP_TURN_SIZES:-$(for n in $setop_sizes; do [ "$n" = 4000000 ] || printf '%s ' "$n"; done)}
setops_only=${SETOPS_ONLY:-}

log() { echo "$*" >&2; }

# --- union and difference by data family -------------------------------------
# Runs dbms_setop_bench once per case (family, columns, rows) and operator,
# the operator's two floors in the same process, and prints two tables.
setop_families="consecutive shuffled random duplicates pairs"
# The families that take turns (dbms_setop_bench's Turns benchmarks).
setop_turn_families="consecutive shuffled random duplicates"
# What the awk programs that read the benchmarks' JSON share: a field's
# value, and a time in milliseconds as the tables print it.
setop_awk='
    function value(line) { sub(/^[^:]*: */, "", line); gsub(/[",]/, "", line); return line }
    function ms(v) {
      return v == "" ? "-" : v >= 100 ? sprintf("%.0f ms", v) : v >= 10 ? sprintf("%.1f ms", v) : sprintf("%.2f ms", v)
    }
'
setop_report() {
  local bin=$build/bench/dbms_setop_bench n cols fam op load0 load1
  load0=$(cut -d' ' -f1-3 /proc/loadavg)
  for n in $setop_sizes; do
    for cols in 3 6; do
      for fam in $setop_families; do
        for op in Union Difference; do
          log "union and difference by family: $op, $fam, $cols columns, N=$n"
          (cd "$work" && "$bin" --benchmark_filter="^$op(FloorFresh|FloorTouched)?/$fam/${cols}col/$n\$" \
            --benchmark_repetitions="$setop_reps" --benchmark_report_aggregates_only=true \
            --benchmark_min_time="$setop_min_time" --benchmark_out="$work/setop_${op}_${fam}_${cols}_$n.json" \
            --benchmark_out_format=json >/dev/null 2>&1)
        done
      done
    done
  done
  load1=$(cut -d' ' -f1-3 /proc/loadavg)
  echo
  echo "Union and difference by data family: median wall time of $setop_reps repetition(s), each case and" \
    "operator in a process of its own; first = the first call in that process, one sample (load average" \
    "before: $load0, after: $load1):"
  echo
  cat "$work"/setop_*.json | awk -v sizes="$setop_sizes" -v families="$setop_families" "$setop_awk"'
    $1 == "\"name\":" {
      name = value($0); keep = name !~ /_(mean|stddev|cv)$/; sub(/_median$/, "", name)
      split(name, p, "/"); key = p[1] SUBSEP p[2] SUBSEP p[3] SUBSEP p[4]
    }
    keep && $1 == "\"real_time\":" { t[key] = value($0) + 0 }
    keep && $1 == "\"time_unit\":" {
      u = value($0); t[key] *= u == "ns" ? 1e-6 : u == "us" ? 1e-3 : u == "s" ? 1e3 : 1
    }
    keep && $1 == "\"first_ms\":" { first[key] = value($0) + 0 }
    keep && $1 == "\"result_rows\":" { rows[key] = value($0) + 0 }
    function get(arr, op, fam, c, n,   k) {
      k = op SUBSEP fam SUBSEP c "col" SUBSEP n
      if (k in arr) return arr[k]
      missing = 1
      return ""
    }
    function ratio(a, b) { return (a == "" || b == "" || b == 0) ? "-" : sprintf("%.2f", a / b) }
    END {
      ns = split(sizes, nn, " "); nf = split(families, ff, " ")
      print "| family | columns | rows per operand | union | union, first | difference | difference, first |" \
        " union / consecutive | difference / consecutive | union / touched floor | difference / touched floor |" \
        " growth from the size above (union, difference) |"
      print "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|"
      for (ci = 3; ci <= 6; ci += 3) for (i = 1; i <= nf; i++) for (j = 1; j <= ns; j++) {
        fam = ff[i]; n = nn[j]
        tu = get(t, "Union", fam, ci, n); td = get(t, "Difference", fam, ci, n)
        cu = get(t, "Union", "consecutive", ci, n); cd = get(t, "Difference", "consecutive", ci, n)
        fu = get(t, "UnionFloorTouched", fam, ci, n); fd = get(t, "DifferenceFloorTouched", fam, ci, n)
        growth = ""
        if (j > 1) {
          pu = get(t, "Union", fam, ci, nn[j - 1]); pd = get(t, "Difference", fam, ci, nn[j - 1])
          growth = sprintf("x%s, x%s (rows x%g)", ratio(tu, pu), ratio(td, pd), n / nn[j - 1])
        }
        printf "| %s | %d | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", fam, ci, n, ms(tu),
          ms(get(first, "Union", fam, ci, n)), ms(td), ms(get(first, "Difference", fam, ci, n)),
          ratio(tu, cu), ratio(td, cd), ratio(tu, fu), ratio(td, fd), growth
      }
      print ""
      print "Their floors (read both operands once and write the bytes of the case'"'"'s result; fresh: into" \
        " a new mapping each time, page faults included; touched: into memory written before the timing)" \
        " and the rows of each result:"
      print ""
      print "| family | columns | rows per operand | union rows | union floor, fresh | union floor, touched |" \
        " difference rows | difference floor, fresh | difference floor, touched |"
      print "|---|---:|---:|---:|---:|---:|---:|---:|---:|"
      for (ci = 3; ci <= 6; ci += 3) for (i = 1; i <= nf; i++) for (j = 1; j <= ns; j++) {
        fam = ff[i]; n = nn[j]
        printf "| %s | %d | %s | %s | %s | %s | %s | %s | %s |\n", fam, ci, n, get(rows, "Union", fam, ci, n),
          ms(get(t, "UnionFloorFresh", fam, ci, n)), ms(get(t, "UnionFloorTouched", fam, ci, n)),
          get(rows, "Difference", fam, ci, n), ms(get(t, "DifferenceFloorFresh", fam, ci, n)),
          ms(get(t, "DifferenceFloorTouched", fam, ci, n))
      }
      if (missing) { print "union and difference by family: figures are missing (a benchmark did not run)" > "/dev/stderr"; exit 1 }
    }'
  if [ "$setop_turns" -gt 0 ] && [ -n "${setop_turn_sizes// /}" ]; then setop_turns_report; fi
}

# Runs the Turns benchmarks of dbms_setop_bench (the four families of one
# size held at once, called in turn round after round) and prints their
# fastest calls and ratios.
setop_turns_report() {
  local bin=$build/bench/dbms_setop_bench n cols op load0 load1
  load0=$(cut -d' ' -f1-3 /proc/loadavg)
  for n in $setop_turn_sizes; do
    for cols in 3 6; do
      for op in Union Difference; do
        log "union and difference by family, taking turns: $op, $cols columns, N=$n"
        (cd "$work" && DBMS_SETOP_TURNS="$setop_turns" "$bin" --benchmark_filter="^Turns/$op/${cols}col/$n\$" \
          --benchmark_min_time=1e-9 --benchmark_out="$work/turns_${op}_${cols}_$n.json" \
          --benchmark_out_format=json >/dev/null 2>&1)
      done
    done
  done
  load1=$(cut -d' ' -f1-3 /proc/loadavg)
  echo
  echo "The four families taking turns, each operator, column count and size in a process of its own: the" \
    "fastest call of each family in $setop_turns round(s), each round calling every family once, so that the ratios compare the same" \
    "minutes (load average before: $load0, after: $load1):"
  echo
  cat "$work"/turns_*.json | awk -v sizes="$setop_turn_sizes" -v families="$setop_turn_families" "$setop_awk"'
    $1 == "\"name\":" { split(value($0), p, "/"); key = p[2] SUBSEP p[3] SUBSEP p[4] }
    $1 ~ /_(ms|ratio)":$/ { f = $1; gsub(/[":]/, "", f); v[key, f] = value($0) + 0 }
    function get(op, c, n, f,   k) {
      k = op SUBSEP c "col" SUBSEP n SUBSEP f
      if (k in v) return v[k]
      missing = 1
      return ""
    }
    function ratio(x) { return x == "" ? "-" : sprintf("%.2f", x) }
    END {
      ns = split(sizes, nn, " "); nf = split(families, ff, " ")
      print "| operator | columns | rows per operand | consecutive | shuffled | random | duplicates |" \
        " shuffled / consecutive | random / consecutive | duplicates / consecutive |"
      print "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
      for (o = 1; o <= 2; o++) for (ci = 3; ci <= 6; ci += 3) for (j = 1; j <= ns; j++) {
        op = o == 1 ? "Union" : "Difference"; n = nn[j]
        line = sprintf("| %s | %d | %s", tolower(op), ci, n)
        for (i = 1; i <= nf; i++) line = line " | " ms(get(op, ci, n, ff[i] "_ms"))
        for (i = 2; i <= nf; i++) line = line " | " ratio(get(op, ci, n, ff[i] "_ratio"))
        print line " |"
      }
      if (missing) { print "union and difference taking turns: figures are missing (a benchmark did not run)" > "/dev/stderr"; exit 1 }
    }'
}

# --- tools ------------------------------------------------------------------
# SETOPS_ONLY needs none of them.
if [ -z "$setops_only" ]; then
  need=()
  command -v sqlite3 >/dev/null || need+=(sqlite3)
  [ -x /usr/bin/time ] || need+=(time)
  command -v strace >/dev/null || need+=(strace)
  command -v script >/dev/null || need+=(bsdutils)
  if [ ${#need[@]} -gt 0 ]; then
    if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
      log "installing: ${need[*]}"
      DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${need[@]}" >&2 ||
        { apt-get update -q >&2 && DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${need[@]}" >&2; }
    else
      log "missing: ${need[*]} (apt-get install ${need[*]})"
      exit 1
    fi
  fi
fi

# --- build ------------------------------------------------------------------
log "building in $build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DDBMS_BUILD_TESTS=OFF \
  -DDBMS_BUILD_BENCHMARKS=ON >/dev/null
if [ -n "$setops_only" ]; then
  cmake --build "$build" -j"$(nproc)" --target dbms_setop_bench >/dev/null
else
  cmake --build "$build" -j"$(nproc)" --target dbms dbms_engine_bench dbms_setop_bench >/dev/null
fi
dbms=$build/dbms

work=$(mktemp -d "${TMPDIR:-/tmp}/dbms-bench.XXXXXX")
if [ -z "${KEEP:-}" ]; then trap 'rm -rf "$work"' EXIT; else log "keeping $work"; fi

if [ -n "$setops_only" ]; then
  if [ "$setop_reps" -gt 0 ]; then setop_report; fi
  exit 0
fi

for n in $sizes; do
  log "generating N=$n"
  "$here/gen_statements.sh" "$n" "$work"
done

# --- one timed run ----------------------------------------------------------
# run NAME N OUTFILE CMD...   (stdin must be redirected by the caller's CMD)
# Appends "wall_seconds peak_rss_kb" to $work/res_NAME_N.
run() {
  local name=$1 n=$2 outfile=$3
  shift 3
  [ "$outfile" = /dev/null ] || rm -f "$outfile"
  sync -f "$work" 2>/dev/null || true
  local t0 t1
  t0=$(date +%s%N)
  /usr/bin/time -v -o "$work/time.txt" "$@" >"$outfile"
  t1=$(date +%s%N)
  local rss
  rss=$(awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}' "$work/time.txt")
  echo "$(awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.4f", (b - a) / 1e9}') $rss" >>"$work/res_${name}_$n"
}

median() {  # median of column $2 of file $1
  awk -v c="$2" '{print $c}' "$1" | sort -g | awk '{v[NR] = $1} END {
    if (NR % 2) print v[(NR + 1) / 2]; else printf "%.4f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

for n in $sizes; do
  # The output size of the program, for the write-only floor.
  "$dbms" <"$work/dbms_$n.txt" >"$work/out_dbms_$n.txt"
  echo "output_bytes=$(stat -c %s "$work/out_dbms_$n.txt")" >>"$work/stats_$n.txt"
  rm -f "$work/out_dbms_$n.txt"
done

for ((r = 1; r <= reps; r++)); do
  for n in $sizes; do
    log "repetition $r/$reps, N=$n"
    outbytes=$(sed -n 's/^output_bytes=//p' "$work/stats_$n.txt")
    run dbms "$n" "$work/out.txt" sh -c 'exec "$1" <"$2"' _ "$dbms" "$work/dbms_$n.txt"
    run sqlite "$n" "$work/out.txt" sh -c 'exec sqlite3 :memory: <"$1"' _ "$work/sqlite_$n.sql"
    run sqlite_txn "$n" "$work/out.txt" sh -c 'exec sqlite3 :memory: <"$1"' _ "$work/sqlite_txn_$n.sql"
    run read_input "$n" /dev/null sh -c 'exec cat "$1"' _ "$work/dbms_$n.txt"
    run write_output "$n" "$work/out.txt" \
      sh -c 'exec dd if=/dev/zero bs=262144 count="$1" iflag=count_bytes status=none' _ "$outbytes"
  done
done
rm -f "$work/out.txt"

# --- write(2) counts --------------------------------------------------------
writes() {  # writes STRACE_OUTPUT: the number of write calls
  awk '$NF == "write" {print $4; found = 1} END {if (!found) print 0}' "$1"
}
for n in $sizes; do
  log "counting write calls, N=$n"
  strace -f -c -e trace=write -o "$work/strace.txt" "$dbms" <"$work/dbms_$n.txt" >"$work/out.txt"
  echo "writes_dbms=$(writes "$work/strace.txt")" >>"$work/stats_$n.txt"
  strace -f -c -e trace=write -o "$work/strace.txt" sqlite3 :memory: <"$work/sqlite_$n.sql" >"$work/out.txt"
  echo "writes_sqlite=$(writes "$work/strace.txt")" >>"$work/stats_$n.txt"
  echo "sqlite_output_bytes=$(stat -c %s "$work/out.txt")" >>"$work/stats_$n.txt"
  rm -f "$work/out.txt"
done

# --- is the prompt visible while the program waits? ------------------------
# Feeds one statement through a FIFO (a slow pipe) or a pseudo-terminal,
# waits without closing the input, and looks at what has reached the output
# by then: it must end with the second prompt.
prompt_check() {
  local mode=$1 fifo=$work/in.fifo out=$work/prompt_out.txt pid ok=no
  rm -f "$fifo" "$out"
  mkfifo "$fifo"
  if [ "$mode" = pipe ]; then
    "$dbms" <"$fifo" >"$out" &
  else
    script -q -e -c "$dbms" /dev/null <"$fifo" >"$out" &
  fi
  pid=$!
  exec 3>"$fifo"
  echo 'SHOW MoarFood ;' >&3
  for _ in $(seq 1 50); do
    sleep 0.1
    if [ "$(grep -o 'Enter DBMS Commands: ' "$out" | wc -l)" -ge 2 ] &&
      [ "$(tail -c 21 "$out")" = "Enter DBMS Commands: " ]; then
      ok=yes
      break
    fi
  done
  exec 3>&-
  wait "$pid" || true
  rm -f "$fifo" "$out"
  echo "$ok"
}
prompt_pipe=$(prompt_check pipe)
prompt_pty=$(prompt_check pty)

# --- report -----------------------------------------------------------------
stat_of() { sed -n "s/^$2=//p" "$work/stats_$1.txt"; }
fmt() { awk -v v="$1" 'BEGIN {printf "%.3f", v}'; }
div() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.3f", a / b}'; }
mb() { awk -v k="$1" 'BEGIN {printf "%.1f", k / 1024}'; }

cpu=$(awk -F: '/model name/ {sub(/^ /, "", $2); print $2; exit}' /proc/cpuinfo)
echo "Machine: $cpu, $(nproc) CPUs, $(awk '/MemTotal/ {printf "%.0f GiB", $2 / 1048576}' /proc/meminfo) RAM;" \
  "$(sqlite3 --version | awk '{print "sqlite3 " $1}'); medians of $reps alternating repetitions;" \
  "output to a file on $(df -T "$work" | awk 'NR == 2 {print $2}')."
echo
echo "| N | dbms | sqlite3 (autocommit) | sqlite3 (one transaction) | dbms / sqlite3 | dbms / sqlite3 txn | read input | write output | dbms / (read + write) |"
echo "|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
for n in $sizes; do
  d=$(median "$work/res_dbms_$n" 1)
  s=$(median "$work/res_sqlite_$n" 1)
  t=$(median "$work/res_sqlite_txn_$n" 1)
  ri=$(median "$work/res_read_input_$n" 1)
  wo=$(median "$work/res_write_output_$n" 1)
  floor=$(awk -v a="$ri" -v b="$wo" 'BEGIN {print a + b}')
  echo "| $n | $(fmt "$d") s | $(fmt "$s") s | $(fmt "$t") s | $(div "$d" "$s") | $(div "$d" "$t") | $(fmt "$ri") s | $(fmt "$wo") s | $(div "$d" "$floor") |"
done
echo
echo "| N | input | cells stored | dbms output | sqlite3 output | dbms peak RSS | sqlite3 peak RSS | dbms RSS / (input + cells) | dbms write calls | per million lines | sqlite3 write calls |"
echo "|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
for n in $sizes; do
  in=$(stat_of "$n" input_bytes)
  cells=$(stat_of "$n" cell_bytes)
  ob=$(stat_of "$n" output_bytes)
  sob=$(stat_of "$n" sqlite_output_bytes)
  rd=$(median "$work/res_dbms_$n" 2)
  rs=$(median "$work/res_sqlite_$n" 2)
  wd=$(stat_of "$n" writes_dbms)
  ws=$(stat_of "$n" writes_sqlite)
  echo "| $n | $(mb $((in / 1024))) MiB | $(mb $((cells / 1024))) MiB | $(mb $((ob / 1024))) MiB | $(mb $((sob / 1024))) MiB |" \
    "$(mb "$rd") MiB | $(mb "$rs") MiB | $(div "$rd" $(((in + cells) / 1024))) | $wd |" \
    "$(awk -v w="$wd" -v n="$n" 'BEGIN {printf "%.0f", w * 1e6 / (n + 2)}') | $ws |"
done
echo
set -- $sizes
if [ $# -ge 2 ]; then
  first=$1
  last=${!#}
  d1=$(median "$work/res_dbms_$first" 1)
  d2=$(median "$work/res_dbms_$last" 1)
  s1=$(median "$work/res_sqlite_$first" 1)
  s2=$(median "$work/res_sqlite_$last" 1)
  echo "Growth from N=$first to N=$last (x$((last / first)) lines): dbms x$(div "$d2" "$d1"), sqlite3 x$(div "$s2" "$s1")."
  echo
fi
echo "Prompt visible while the program waits for input: on a slow pipe $prompt_pipe, on a terminal $prompt_pty."

# --- the engine benchmark -----------------------------------------------------
if [ "$engine_reps" -gt 0 ]; then
  log "running dbms_engine_bench, $engine_reps repetitions"
  (cd "$work" && "$build/bench/dbms_engine_bench" --benchmark_repetitions="$engine_reps" \
    --benchmark_report_aggregates_only=true --benchmark_min_time="$engine_min_time" \
    ${engine_filter:+--benchmark_filter="$engine_filter"} 2>/dev/null) >"$work/engine.txt"
  echo
  echo "Engine operators, median wall time of $engine_reps repetitions (rows per operand; the cross product is N/1000 x 1000 rows):"
  echo
  awk '
    $1 ~ /_median$/ {
      split($1, p, "/"); name = p[1]; sub(/^BM_/, "", name); n = p[2]; sub(/_median$/, "", n)
      if (!(name in seen)) { seen[name] = 1; order[++k] = name }
      if (!(n in nseen)) { nseen[n] = 1; ns[++m] = n }
      t[name, n] = $2 " " $3
    }
    END {
      label["CopyRelation"] = "copy of one operand (reference)"
      label["Selection"] = "selection (a tenth of the rows match)"
      label["Projection"] = "projection (2 of 4 columns)"
      label["Union"] = "union (operands share half their rows)"
      label["Difference"] = "difference (same operands)"
      label["UnionRepeated"] = "union (each row repeated 128 times)"
      label["DifferenceRepeated"] = "difference (each row repeated 128 times)"
      label["CrossProduct"] = "cross product (N/1000 x 1000 rows)"
      label["MemcpyFresh"] = "memcpy of the product into new memory (reference)"
      label["MemcpyWarm"] = "memcpy of the product into touched memory (reference)"
      label["Display"] = "Relation::display to /dev/null"
      label["FillWriteDevNull"] = "fill and write as many bytes to /dev/null (reference)"
      label["Save"] = "DBEngine::save of an N-line log (with fsync)"
      label["WriteFsync"] = "write and fsync the same bytes (reference)"
      label["DeepCopy"] = "deep copy of one operand (reference)"
      label["SelectionFloor"] = "selection floor: read the tested column, write the result"
      label["SelectionOneRow"] = "selection (one row matches)"
      label["ScanColumn"] = "one scan of the tested column (reference)"
      label["ProjectionFloor"] = "projection floor: read and write the two columns"
      label["UnionFloor"] = "union floor: read both operands, write the result"
      label["DifferenceFloor"] = "difference floor: read both operands, write the result"
      printf "| operation |"; for (j = 1; j <= m; j++) printf " N = %s |", ns[j]; print ""
      printf "|---|"; for (j = 1; j <= m; j++) printf "---:|"; print ""
      for (i = 1; i <= k; i++) {
        nm = order[i]; printf "| %s |", (nm in label ? label[nm] : nm)
        for (j = 1; j <= m; j++) printf " %s |", t[nm, ns[j]]
        print ""
      }
    }' "$work/engine.txt"
fi

# --- every workload beside its floor ------------------------------------------
echo
echo "Each workload at its largest size beside its floor, measured in the same run:"
echo
echo "| workload | time | floor | time / floor |"
echo "|---|---:|---:|---:|"
if [ "$engine_reps" -gt 0 ]; then
  awk '
    $1 ~ /_median$/ {
      split($1, p, "/"); name = p[1]; sub(/^BM_/, "", name); n = p[2]; sub(/_median$/, "", n)
      v = $2; if ($3 == "us") v /= 1000; if ($3 == "ns") v /= 1e6; if ($3 == "s") v *= 1000
      if (n + 0 > big[name] + 0) { big[name] = n; ms[name] = v }
    }
    function row(what, work, floor, ref) {
      if (!(work in ms) || !(floor in ms)) return
      printf "| %s (N = %s) | %.3g ms | %.3g ms %s | %.3g |\n", what, big[work], ms[work], ms[floor], ref, ms[work] / ms[floor]
    }
    END {
      row("copy of a table", "CopyRelation", "DeepCopy", "(a deep copy)")
      row("selection, one row of N", "SelectionOneRow", "ScanColumn", "(one scan of the tested column)")
      row("selection, a tenth of the rows", "Selection", "SelectionFloor", "")
      row("projection, 2 of 4 columns", "Projection", "ProjectionFloor", "")
      row("union, operands sharing half their rows", "Union", "UnionFloor", "")
      row("difference, the same operands", "Difference", "DifferenceFloor", "")
      row("cross product, N/1000 x 1000 rows", "CrossProduct", "MemcpyFresh", "")
      row("Relation::display to /dev/null", "Display", "FillWriteDevNull", "")
      row("DBEngine::save (with fsync)", "Save", "WriteFsync", "")
    }' "$work/engine.txt"
fi
n=$(echo $sizes | awk '{print $NF}')
d=$(median "$work/res_dbms_$n" 1)
ri=$(median "$work/res_read_input_$n" 1)
wo=$(median "$work/res_write_output_$n" 1)
floor=$(awk -v a="$ri" -v b="$wo" 'BEGIN {print a + b}')
echo "| $n INSERT INTO lines through the program, output to a file | $(fmt "$d") s | $(fmt "$floor") s | $(div "$d" "$floor") |"
echo
echo "Floors: the least work any implementation does for the same result: read the operands' cells and end offsets once and write the result's into fresh memory; for a copy, the deep copy it replaces; for the console, cat reading the input plus dd writing as many bytes as the program prints."

if [ "$setop_reps" -gt 0 ]; then setop_report; fi

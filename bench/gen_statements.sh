#!/usr/bin/env bash
# Writes the inputs of the statement-stream benchmark for N rows into DIR:
#
#   dbms_N.txt        CREATE TABLE, N lines of INSERT INTO, SHOW (the
#                     program's command language, one statement per line)
#   sqlite_N.sql      the same in SQL for the sqlite3 shell: CREATE TABLE,
#                     N INSERT statements, each in its own implicit
#                     transaction (autocommit), then SELECT * (what SHOW does)
#   sqlite_txn_N.sql  the same wrapped in BEGIN; ... COMMIT;
#   stats_N.txt       "input_bytes=..." and "cell_bytes=...": the size of
#                     dbms_N.txt and the bytes of every cell the program stores
#                     for it (values without their quotes)
#
# Rows are deterministic: row i is ( i , "nameI_W" , (i * 7919) mod 1000003 )
# where W is a word of 0..9 letters that varies with i, so cell lengths vary.
#
# Usage: gen_statements.sh N DIR
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: $0 N DIR" >&2
  exit 2
fi
n=$1
dir=$2
mkdir -p "$dir"

awk -v n="$n" -v dir="$dir" 'BEGIN {
  d = dir "/dbms_" n ".txt"
  s = dir "/sqlite_" n ".sql"
  t = dir "/sqlite_txn_" n ".sql"
  st = dir "/stats_" n ".txt"
  letters = "abcdefghij"
  create = "CREATE TABLE bench ( id INTEGER , name VARCHAR(20) , score INTEGER ) ;"
  screate = "CREATE TABLE bench (id INTEGER, name VARCHAR(20), score INTEGER);"
  print create > d
  print screate > s
  print screate > t
  print "BEGIN;" > t
  cells = 0
  for (i = 1; i <= n; i++) {
    name = "name" i "_" substr(letters, 1, i % 10)
    score = (i * 7919) % 1000003
    printf "INSERT INTO bench VALUES FROM ( %d , \"%s\" , %d ) ;\n", i, name, score > d
    line = sprintf("INSERT INTO bench VALUES (%d, '\''%s'\'', %d);\n", i, name, score)
    printf "%s", line > s
    printf "%s", line > t
    cells += length(i "") + length(name) + length(score "")
  }
  print "SHOW bench ;" > d
  print "SELECT * FROM bench;" > s
  print "COMMIT;" > t
  print "SELECT * FROM bench;" > t
  close(d); close(s); close(t)
  print "cell_bytes=" cells > st
  close(st)
}'
echo "input_bytes=$(stat -c %s "$dir/dbms_$n.txt")" >> "$dir/stats_$n.txt"

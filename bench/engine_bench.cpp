// Benchmarks of the engine's operators, of printing a table and of saving the
// command log, on tables of 10^3 to 10^6 rows. Each operator takes its tables
// by value, as the engine's interface says, so the copies of the operands are
// part of what is measured; BM_CopyRelation shows what those copies alone
// cost (the copies share cells until one side changes), BM_DeepCopy what a
// copy that duplicates every cell costs.
//
// Every workload has a floor measured beside it, in the same run: the least
// memory traffic or I/O any implementation must do for the same result.
//   BM_*Floor      read as many bytes as the operands hold (cells and their
//                  end offsets, 4 bytes each below 4 GiB of cells, as in
//                  every table here) and write as many as the result holds
//                  into fresh memory (page faults included, huge pages
//                  advised, as the engine's own blocks are; floors.h)
//   BM_ScanColumn  one pass over the tested column's cells, comparing each
//   BM_MemcpyFresh copying the cross product's bytes into fresh memory
//   BM_FillWriteDevNull, BM_WriteFsync  the I/O of display and save
// bench/run.sh pairs each workload with its floor and prints the ratio.
// Union and difference on shuffled, random and repeated rows, at up to 4x10^6
// rows and 6 columns, are in setop_bench.cpp.
//
// Printing goes to /dev/null through the program's own output sink (standard
// output is pointed there for the duration of the loop), so the numbers are
// those of the real path and the terminal is not flooded.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "DBEngine.h"
#include "Output.h"
#include "Relation.h"
#include "bench_support.h"
#include "floors.h"

namespace {

using dbms::Attribute;
using dbms::DBEngine;
using dbms::Relation;
using dbms::bench::runFloor;
using dbms::bench::Silence;
using dbms::bench::storageBytes;
using dbms::bench::tableBytes;

// Row i, the same as the statement files of gen_statements.sh: an integer id,
// a name of 6 to 20 bytes and a score, plus a group column with 10 values
// (selection picks one group, a tenth of the rows).
Relation makeTable(std::size_t first, std::size_t rows) {
  Attribute id("id", "INTEGER", true);
  Attribute name("name", "VARCHAR", false, 20);
  Attribute score("score", "INTEGER", false);
  Attribute group("grp", "INTEGER", false);
  static const char letters[] = "abcdefghij";
  std::string buf;
  for (std::size_t i = first; i < first + rows; ++i) {
    id.addCell(std::to_string(i));
    buf = "name" + std::to_string(i) + "_";
    buf.append(letters, i % 10);
    name.addCell(buf);
    score.addCell(std::to_string((i * 7919) % 1000003));
    group.addCell(std::to_string(i % 10));
  }
  return Relation("bench", {id, name, score, group});
}

void sizes(benchmark::internal::Benchmark* b) {
  b->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond);
}

void BM_CopyRelation(benchmark::State& state) {
  Relation t = makeTable(0, static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    Relation c = t;
    benchmark::DoNotOptimize(c);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * tableBytes(t)));
}
BENCHMARK(BM_CopyRelation)->Apply(sizes)->Unit(benchmark::kNanosecond);

// The reference for a copy: a copy whose every column then takes one more
// (empty) cell, which makes it duplicate all of its cells.
void BM_DeepCopy(benchmark::State& state) {
  Relation t = makeTable(0, static_cast<std::size_t>(state.range(0)));
  const std::vector<std::string> names = t.getAttributeNames();
  for (auto _ : state) {
    Relation c = t;
    for (const std::string& n : names) c.getAttributeByName(n)->addCell("");
    benchmark::DoNotOptimize(c);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * tableBytes(t)));
}
BENCHMARK(BM_DeepCopy)->Apply(sizes);

void BM_Selection(benchmark::State& state) {
  DBEngine e;
  Relation t = makeTable(0, static_cast<std::size_t>(state.range(0)));
  std::size_t rows = 0;
  for (auto _ : state) {
    Relation r = e.selection("grp", "3", t);
    rows = r.rowCount();
    benchmark::DoNotOptimize(r);
  }
  state.counters["result_rows"] = static_cast<double>(rows);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Selection)->Apply(sizes);

void BM_SelectionFloor(benchmark::State& state) {
  DBEngine e;
  Relation t = makeTable(0, static_cast<std::size_t>(state.range(0)));
  Relation r = e.selection("grp", "3", t);
  runFloor(state, storageBytes(e.projection({"grp"}, t)), storageBytes(r));
}
BENCHMARK(BM_SelectionFloor)->Apply(sizes);

// A selection that returns one row (the id N/2).
void BM_SelectionOneRow(benchmark::State& state) {
  DBEngine e;
  std::size_t n = static_cast<std::size_t>(state.range(0));
  Relation t = makeTable(0, n);
  const std::string id = std::to_string(n / 2);
  std::size_t rows = 0;
  for (auto _ : state) {
    Relation r = e.selection("id", id, t);
    rows = r.rowCount();
    benchmark::DoNotOptimize(r);
  }
  state.counters["result_rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_SelectionOneRow)->Apply(sizes);

// Its floor: one scan of the tested column, comparing every cell.
void BM_ScanColumn(benchmark::State& state) {
  std::size_t n = static_cast<std::size_t>(state.range(0));
  Relation t = makeTable(0, n);
  const Attribute& id = t.attributes()[0];
  const std::string value = std::to_string(n / 2);
  for (auto _ : state) {
    std::size_t hits = 0;
    for (std::size_t i = 0; i < id.cellCount(); ++i) hits += id.cell(i) == value;
    benchmark::DoNotOptimize(hits);
  }
}
BENCHMARK(BM_ScanColumn)->Apply(sizes);

void BM_Projection(benchmark::State& state) {
  DBEngine e;
  Relation t = makeTable(0, static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    Relation r = e.projection({"name", "id"}, t);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Projection)->Apply(sizes)->Unit(benchmark::kNanosecond);

// Its floor: reading and writing the two columns, as a result that copied
// them would.
void BM_ProjectionFloor(benchmark::State& state) {
  DBEngine e;
  Relation t = makeTable(0, static_cast<std::size_t>(state.range(0)));
  std::size_t bytes = storageBytes(e.projection({"name", "id"}, t));
  runFloor(state, bytes, bytes);
}
BENCHMARK(BM_ProjectionFloor)->Apply(sizes);

// Two tables of N rows each that share half their rows. With `copies` above
// 1 each table is N / copies distinct rows, each repeated `copies` times (in
// blocks, one copy of every row after another): the case that a row set
// keeping every copy of a row turns quadratic.
std::pair<Relation, Relation> setOperands(std::size_t n, std::size_t copies) {
  std::size_t distinct = std::max<std::size_t>(1, n / copies);
  Relation a = makeTable(0, distinct);
  Relation b = makeTable(distinct / 2, distinct);
  const Relation oneA = a;
  const Relation oneB = b;
  for (std::size_t k = 1; k < copies; ++k) {
    a.insertFromRelation(oneA);
    b.insertFromRelation(oneB);
  }
  return {a, b};
}

using SetOperator = Relation (DBEngine::*)(Relation, Relation);

void runSetOperator(benchmark::State& state, SetOperator op, std::size_t copies) {
  DBEngine e;
  auto [a, b] = setOperands(static_cast<std::size_t>(state.range(0)), copies);
  std::size_t rows = 0;
  for (auto _ : state) {
    Relation r = (e.*op)(a, b);
    rows = r.rowCount();
    benchmark::DoNotOptimize(r);
  }
  state.counters["result_rows"] = static_cast<double>(rows);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(a.rowCount() + b.rowCount()));
}

// The floor of a set operator: read both operands, write its result.
void runSetFloor(benchmark::State& state, SetOperator op) {
  DBEngine e;
  auto [a, b] = setOperands(static_cast<std::size_t>(state.range(0)), 1);
  runFloor(state, storageBytes(a) + storageBytes(b), storageBytes((e.*op)(a, b)));
}

void BM_UnionFloor(benchmark::State& state) { runSetFloor(state, &DBEngine::setUnion); }
BENCHMARK(BM_UnionFloor)->Apply(sizes);

void BM_DifferenceFloor(benchmark::State& state) { runSetFloor(state, &DBEngine::setDiff); }
BENCHMARK(BM_DifferenceFloor)->Apply(sizes);

void BM_Union(benchmark::State& state) { runSetOperator(state, &DBEngine::setUnion, 1); }
BENCHMARK(BM_Union)->Apply(sizes);

void BM_Difference(benchmark::State& state) { runSetOperator(state, &DBEngine::setDiff, 1); }
BENCHMARK(BM_Difference)->Apply(sizes);

void BM_UnionRepeated(benchmark::State& state) { runSetOperator(state, &DBEngine::setUnion, 128); }
BENCHMARK(BM_UnionRepeated)->Apply(sizes);

void BM_DifferenceRepeated(benchmark::State& state) { runSetOperator(state, &DBEngine::setDiff, 128); }
BENCHMARK(BM_DifferenceRepeated)->Apply(sizes);

// Left table of N / 1000 rows times a right table of 1000 rows: N result rows
// of 8 cells; 1000 x 1000 is the largest.
void BM_CrossProduct(benchmark::State& state) {
  DBEngine e;
  std::size_t n = static_cast<std::size_t>(state.range(0));
  Relation a = makeTable(0, n / 1000);
  Relation b = makeTable(5000, 1000);
  std::size_t bytes = tableBytes(e.crossProduct(a, b));
  for (auto _ : state) {
    Relation r = e.crossProduct(a, b);
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["result_rows"] = static_cast<double>(n);
}
BENCHMARK(BM_CrossProduct)->Apply(sizes);

// The bandwidth references for the cross product: copying its result's bytes
// (cells and their 8-byte end offsets) once, into freshly allocated memory
// (page faults included, as the product's result pays them) and into memory
// that was touched before.
std::size_t productBytes(std::size_t n, std::size_t* cells) {
  DBEngine e;
  Relation r = e.crossProduct(makeTable(0, n / 1000), makeTable(5000, 1000));
  *cells = tableBytes(r);
  return *cells + 8 * n * r.attributes().size();
}

void BM_MemcpyFresh(benchmark::State& state) {
  std::size_t cells = 0;
  std::size_t bytes = productBytes(static_cast<std::size_t>(state.range(0)), &cells);
  std::vector<char> src(bytes, 'x');
  for (auto _ : state) {
    char* dst = static_cast<char*>(malloc(bytes));
    std::memcpy(dst, src.data(), bytes);
    benchmark::DoNotOptimize(dst);
    benchmark::ClobberMemory();
    free(dst);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * cells));
}
BENCHMARK(BM_MemcpyFresh)->Apply(sizes);

void BM_MemcpyWarm(benchmark::State& state) {
  std::size_t cells = 0;
  std::size_t bytes = productBytes(static_cast<std::size_t>(state.range(0)), &cells);
  std::vector<char> src(bytes, 'x');
  std::vector<char> dst(bytes, 'y');
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), bytes);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * cells));
}
BENCHMARK(BM_MemcpyWarm)->Apply(sizes);

void BM_Display(benchmark::State& state) {
  Relation t = makeTable(0, static_cast<std::size_t>(state.range(0)));
  Silence quiet;
  dbms::Output out;  // standard output, buffered as the program's
  for (auto _ : state) t.display(out);
  // Bytes printed: each cell and its line break, plus the frame.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * (tableBytes(t) + t.rowCount() * 4)));
}
BENCHMARK(BM_Display)->Apply(sizes);

// The reference for display: filling a buffer with as many bytes as display
// prints and writing them to /dev/null in 256 KiB pieces.
void BM_FillWriteDevNull(benchmark::State& state) {
  Relation t = makeTable(0, static_cast<std::size_t>(state.range(0)));
  std::size_t bytes = tableBytes(t) + t.rowCount() * 4;
  std::vector<char> buf(1 << 18, 'x');
  int fd = open("/dev/null", O_WRONLY);
  for (auto _ : state) {
    for (std::size_t off = 0; off < bytes; off += buf.size()) {
      std::size_t len = std::min(buf.size(), bytes - off);
      std::memset(buf.data(), static_cast<int>(off & 0x7f), len);
      benchmark::DoNotOptimize(::write(fd, buf.data(), len));
    }
  }
  close(fd);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_FillWriteDevNull)->Apply(sizes);

// A temporary directory for save files, removed at exit.
const std::string& tempDir() {
  static std::string dir = [] {
    const char* base = getenv("TMPDIR");
    std::string tmpl = std::string(base != nullptr ? base : "/tmp") + "/dbms-bench-save.XXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr) {
      perror("mkdtemp");
      exit(1);
    }
    return tmpl;
  }();
  return dir;
}

DBEngine& logOf(std::size_t lines) {
  static DBEngine e;
  static std::size_t made = 0;
  std::string line;
  while (made < lines) {
    line = "INSERT INTO bench VALUES FROM ( " + std::to_string(made) + " , \"name" + std::to_string(made) +
           "_abcd\" , " + std::to_string((made * 7919) % 1000003) + " ) ;";
    e.storeCommands(line);
    ++made;
  }
  return e;
}

// DBEngine::save of a log of N lines (the 10^6-line log is about 63 MB),
// which writes a temporary file, syncs it to disk and renames it.
void BM_Save(benchmark::State& state) {
  std::size_t n = static_cast<std::size_t>(state.range(0));
  // A log of exactly n lines.
  DBEngine e;
  const std::string all = logOf(n).commandLog();
  std::size_t pos = 0;
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t nl = all.find('\n', pos);
    e.storeCommands(all.substr(pos, nl - pos));
    pos = nl + 1;
  }
  std::string stem = tempDir() + "/log";
  for (auto _ : state) {
    bool ok = e.save(stem);
    benchmark::DoNotOptimize(ok);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * e.commandLog().size()));
  unlink((stem + ".txt").c_str());
}
BENCHMARK(BM_Save)->Apply(sizes);

// The reference for save: write the same bytes to a new file and fsync it.
void BM_WriteFsync(benchmark::State& state) {
  std::size_t n = static_cast<std::size_t>(state.range(0));
  const std::string all = logOf(n).commandLog();
  std::size_t bytes = 0;
  for (std::size_t i = 0, pos = 0; i < n; ++i) pos = all.find('\n', pos) + 1, bytes = pos;
  std::string path = tempDir() + "/raw.txt";
  for (auto _ : state) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (std::size_t off = 0; off < bytes;) {
      ssize_t w = ::write(fd, all.data() + off, bytes - off);
      if (w <= 0) break;
      off += static_cast<std::size_t>(w);
    }
    fsync(fd);
    close(fd);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  unlink(path.c_str());
}
BENCHMARK(BM_WriteFsync)->Apply(sizes);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  rmdir(tempDir().c_str());
  return 0;
}

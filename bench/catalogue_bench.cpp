// Benchmarks of statements against a large catalogue and of wide statements,
// run through parse() as the command loop runs them (logging, token list,
// echo and all), with the console output pointed at /dev/null.
//
// Catalogue size: INSERT INTO and SHOW of the first or the last of 100,000
// tables, and SHOW of a name that no table has, each beside the same
// statement against a lone table, in alternating batches of one run. The
// catalogues are built before the timing starts, so the figures are those of
// the statements alone; the ratio should stay near 1.
//
// Wide statements: one CREATE TABLE of n columns all named a, with a key
// list naming a n times; its time should grow linearly with n.
//
// Renames: a catalogue built from renamed copies of one table, and a lookup
// among 100,000 tables after a stored table was renamed and renamed back,
// through the engine's interface; neither should grow with the catalogue.

#include <benchmark/benchmark.h>
#include <stdio.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "DBEngine.h"
#include "Output.h"
#include "Parserv4.h"
#include "Relation.h"
#include "bench_support.h"

namespace {

using dbms::DBEngine;
using dbms::bench::Silence;

// Table i is named t followed by i in six digits, so that every statement
// names its table in as many bytes, whichever table it names.
std::string tableName(std::size_t i) {
  char name[24];  // room for any std::size_t, so no call can truncate
  std::snprintf(name, sizeof name, "t%06zu", i);
  return name;
}

// A catalogue of `tables` tables t000000, t000001, ..., each with the columns id and
// name and two rows, made once per size and purpose and kept for the run
// (INSERT grows its target; SHOW needs a small one, so they do not share).
DBEngine& catalogue(std::size_t tables, const char* purpose) {
  static std::map<std::pair<std::size_t, std::string>, std::unique_ptr<DBEngine>> made;
  std::unique_ptr<DBEngine>& e = made[{tables, purpose}];
  if (e == nullptr) {
    e = std::make_unique<DBEngine>();
    Silence quiet{&e->output()};
    for (std::size_t i = 0; i < tables; ++i) {
      dbms::parse("CREATE TABLE " + tableName(i) + " ( id INTEGER , name VARCHAR(20) ) ;", *e);
      if (i == 0 || i + 1 == tables) {
        dbms::parse("INSERT INTO " + tableName(i) + " VALUES FROM ( 1 , \"one\" ) ;", *e);
        dbms::parse("INSERT INTO " + tableName(i) + " VALUES FROM ( 2 , \"two\" ) ;", *e);
      }
    }
  }
  return *e;
}

// Runs loneLine on `lone` and manyLine on `many` in alternating batches, so
// that load on the machine, which comes and goes, falls on both alike; the
// reported time is that of the large catalogue, and the counters give both
// times per statement and their ratio.
void alternate(benchmark::State& state, DBEngine& lone, const std::string& loneLine, DBEngine& many,
               const std::string& manyLine) {
  using Clock = std::chrono::steady_clock;
  constexpr int kBatch = 1000;
  Clock::duration loneTime{};
  Clock::duration manyTime{};
  Silence quiet{&lone.output(), &many.output()};
  // One tokenizer per engine, as the command loop holds one per session.
  dbms::Tokenizer loneTokenizer;
  dbms::Tokenizer manyTokenizer;
  const dbms::Line loneInput(loneLine);
  const dbms::Line manyInput(manyLine);
  for (auto _ : state) {
    const Clock::time_point t0 = Clock::now();
    for (int i = 0; i < kBatch; ++i) dbms::parse(loneInput, lone, loneTokenizer);
    const Clock::time_point t1 = Clock::now();
    for (int i = 0; i < kBatch; ++i) dbms::parse(manyInput, many, manyTokenizer);
    const Clock::time_point t2 = Clock::now();
    loneTime += t1 - t0;
    manyTime += t2 - t1;
    state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
  }
  const double statements = static_cast<double>(state.iterations()) * kBatch;
  const double loneNs = std::chrono::duration<double, std::nano>(loneTime).count() / statements;
  const double manyNs = std::chrono::duration<double, std::nano>(manyTime).count() / statements;
  state.counters["lone_ns"] = loneNs;
  state.counters["many_ns"] = manyNs;
  state.counters["ratio"] = manyNs / loneNs;
}

constexpr std::size_t kTables = 100000;

// The target among kTables tables: 0 the first, 1 the last, 2 a name that no
// table has (both engines then show their first table).
std::string target(std::int64_t which) {
  if (which == 2) return "missing";
  return tableName(which == 0 ? 0 : kTables - 1);
}

void BM_InsertInto(benchmark::State& state) {
  const std::string values = " VALUES FROM ( 12345 , \"name12345_abcd\" ) ;";
  alternate(state, catalogue(1, "insert"), "INSERT INTO " + tableName(0) + values, catalogue(kTables, "insert"),
            "INSERT INTO " + target(state.range(0)) + values);
}
BENCHMARK(BM_InsertInto)->ArgName("target")->Arg(0)->Arg(1)->UseManualTime();

void BM_Show(benchmark::State& state) {
  const std::string lone = state.range(0) == 2 ? "SHOW missing ;" : "SHOW " + tableName(0) + " ;";
  alternate(state, catalogue(1, "show"), lone, catalogue(kTables, "show"), "SHOW " + target(state.range(0)) + " ;");
}
BENCHMARK(BM_Show)->ArgName("target")->Arg(0)->Arg(1)->Arg(2)->UseManualTime();

void BM_CreateWideKeyList(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  std::string line = "CREATE TABLE w (";
  for (std::size_t i = 0; i < n; ++i) line += " a INTEGER";
  line += " ) PRIMARY KEY (";
  for (std::size_t i = 0; i < n; ++i) line += " a";
  line += " ) ;";
  Silence quiet;
  for (auto _ : state) {
    // A new engine each time, so the catalogue does not grow with the
    // iterations; its teardown is timed too, as the table is part of the work.
    DBEngine e;
    dbms::parse(line, e);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * line.size()));
}
BENCHMARK(BM_CreateWideKeyList)->Arg(2000)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);

// A catalogue built from renamed copies, as a program fills one table after
// another: n times a copy of one table, renamed and entered. Renaming a
// copy concerns no catalogue, so the time per table should stay flat as n
// grows.
void BM_CreateRenamedCopies(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  const dbms::Relation proto("proto",
                             {dbms::Attribute("id", "INTEGER", true), dbms::Attribute("name", "VARCHAR", false, 20)});
  for (auto _ : state) {
    DBEngine e;
    for (std::size_t i = 0; i < n; ++i) {
      dbms::Relation copy = proto;
      copy.setTableName(tableName(i));
      e.createTable(std::move(copy));
    }
    benchmark::DoNotOptimize(e.findTable(tableName(n - 1)));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
}
BENCHMARK(BM_CreateRenamedCopies)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);

// A lookup among kTables tables after a stored table took a scratch name and
// its own back: a rename should cost its catalogue one entry, whatever the
// catalogue's size.
void BM_LookUpAfterRename(benchmark::State& state) {
  DBEngine& e = catalogue(kTables, "rename");
  dbms::Relation* renamed = e.findTable(tableName(kTables / 2));
  const std::string last = tableName(kTables - 1);
  for (auto _ : state) {
    renamed->setTableName("scratch");
    renamed->setTableName(tableName(kTables / 2));
    benchmark::DoNotOptimize(e.findTable(last));
  }
}
BENCHMARK(BM_LookUpAfterRename)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

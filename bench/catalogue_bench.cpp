// Benchmarks of statements against a large catalogue and of wide statements,
// run through parse() as the command loop runs them (logging, token list,
// echo and all), with the console output pointed at /dev/null.
//
// Catalogue size: INSERT INTO and SHOW of the first or the last of 100,000
// tables, and SHOW of a name that no table has, each beside the same
// statement against a lone table. The catalogues are built before the timing
// starts, so the figures are those of the statements alone; every
// statement should cost the same whatever the catalogue holds.
//
// Wide statements: one CREATE TABLE of n columns all named a, with a key
// list naming a n times; its time should grow linearly with n.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <iostream>
#include <map>
#include <memory>
#include <string>

#include "Console.h"
#include "DBEngine.h"
#include "Parserv4.h"

namespace {

using dbms::DBEngine;

// Points standard output at /dev/null for the life of the object.
class Silence {
 public:
  Silence() {
    dbms::out().flush();
    saved_ = dup(STDOUT_FILENO);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    close(null);
  }
  ~Silence() {
    dbms::out().flush();
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
  }

 private:
  int saved_;
};

std::string tableName(std::size_t i) {
  std::string name = "t";
  name += std::to_string(i);
  return name;
}

// A catalogue of `tables` tables t0, t1, ..., each with the columns id and
// name and two rows, made once per size and purpose and kept for the run
// (INSERT grows its target; SHOW needs a small one, so they do not share).
DBEngine& catalogue(std::size_t tables, const char* purpose) {
  static std::map<std::pair<std::size_t, std::string>, std::unique_ptr<DBEngine>> made;
  std::unique_ptr<DBEngine>& e = made[{tables, purpose}];
  if (e == nullptr) {
    e = std::make_unique<DBEngine>();
    Silence quiet;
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

// The target of a case: 0 the first table, 1 the last, 2 a missing name.
std::string target(std::size_t tables, int which) {
  if (which == 2) return "missing";
  return tableName(which == 0 ? 0 : tables - 1);
}

void catalogueCases(benchmark::internal::Benchmark* b) {
  b->ArgNames({"tables", "target"});
  for (int which : {0, 1}) {
    b->Args({1, which});
    b->Args({100000, which});
  }
}

void BM_InsertInto(benchmark::State& state) {
  const std::size_t tables = static_cast<std::size_t>(state.range(0));
  DBEngine& e = catalogue(tables, "insert");
  const std::string line = "INSERT INTO " + target(tables, static_cast<int>(state.range(1))) +
                           " VALUES FROM ( 12345 , \"name12345_abcd\" ) ;";
  Silence quiet;
  for (auto _ : state) dbms::parse(line, e);
}
BENCHMARK(BM_InsertInto)->Apply(catalogueCases);

void BM_Show(benchmark::State& state) {
  const std::size_t tables = static_cast<std::size_t>(state.range(0));
  DBEngine& e = catalogue(tables, "show");
  const std::string line = "SHOW " + target(tables, static_cast<int>(state.range(1))) + " ;";
  Silence quiet;
  for (auto _ : state) dbms::parse(line, e);
}
BENCHMARK(BM_Show)->Apply(catalogueCases)->Args({1, 2})->Args({100000, 2});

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

}  // namespace

BENCHMARK_MAIN();

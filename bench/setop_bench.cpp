// Benchmarks of union and difference on data that does not flatter them:
// five families of operands, at 3 and 6 columns and at 10^5, 10^6 and
// 4x10^6 rows per operand, each beside two floors measured in the same run.
//
// The families (each operand holds N rows; the row of a key is a function of
// the key alone, so a key drawn into both operands gives the same row):
//   consecutive  first = keys 0..N-1, second = its second half then N/2 new
//                keys, both in order: one operand holds a stretch of the other
//   shuffled     first = keys 0..N-1 in order, second = a random half of them
//                and N/2 new keys, shuffled
//   random       two samples of pseudo-random keys sharing half their keys,
//                each shuffled
//   duplicates   10^4 distinct rows per operand, 5,000 of them in both, each
//                repeated N/10^4 times, shuffled
//   pairs        N/2 distinct rows per operand, half of them in both, each
//                twice, shuffled: every repeat is met once and never again
// The columns: id, "name_<key>" and "city_<key % 10>"; the 6-column tables
// add a note of 16 to 97 bytes, a one-letter grade and an e-mail address of
// 17 to 26 bytes, so that short and long cells alternate.
//
// The names read OPERATOR/FAMILY/COLUMNScol/ROWS: Union and Difference, and
// for each their floors UnionFloorFresh, UnionFloorTouched, and so on (see
// floors.h), which read as many bytes as both operands hold and write as many
// as that case's result holds. Every operator benchmark also reports, as the
// counter first_ms, its very first call on the case's operands, timed once
// before the steady iterations: run alone in a process (bench/run.sh runs
// each case and operator so), it is the first call of the process, to which
// no earlier operator has left the blocks of its result.
//
// Turns/OPERATOR/COLUMNScol/ROWS holds the first four families of one size at once
// and calls the operator on each in turn, round after round (DBMS_SETOP_TURNS
// rounds, 10 by default), reporting each family's fastest call and its ratio
// to the consecutive family's: the ratios the targets are stated in, with
// every family measured in the same minutes. Run one case at a time, the
// families' figures may come from minutes of different speed.
//
// Operands are generated outside the timed region with fixed seeds. Only one
// case's operands are held at a time (four for Turns), so that the largest
// fit beside their result and the floors' buffers; the benchmarks of one case
// are registered next to each other so that a full run generates each case
// once.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "DBEngine.h"
#include "Relation.h"
#include "floors.h"

namespace {

using dbms::Attribute;
using dbms::DBEngine;
using dbms::Relation;
using dbms::bench::Memory;
using dbms::bench::runFloor;
using dbms::bench::storageBytes;

enum class Family { kConsecutive, kShuffled, kRandom, kDuplicates, kPairs };
// Every family, measured case by case; the first four take turns (the
// targets are stated in their ratios).
constexpr Family kCaseFamilies[] = {Family::kConsecutive, Family::kShuffled, Family::kRandom, Family::kDuplicates,
                                    Family::kPairs};
constexpr std::span<const Family> kFamilies = std::span(kCaseFamilies).first<4>();

const char* familyName(Family f) {
  switch (f) {
    case Family::kConsecutive:
      return "consecutive";
    case Family::kShuffled:
      return "shuffled";
    case Family::kRandom:
      return "random";
    case Family::kDuplicates:
      return "duplicates";
    case Family::kPairs:
      return "pairs";
  }
  return "?";
}

enum class Op { kUnion, kDifference };

const char* opName(Op op) { return op == Op::kUnion ? "Union" : "Difference"; }

Relation apply(Op op, const Relation& a, const Relation& b) {
  DBEngine e;
  return op == Op::kUnion ? e.setUnion(a, b) : e.setDiff(a, b);
}

// A bijection of 32-bit words that scatters consecutive inputs: distinct
// indexes give distinct keys that look random.
std::uint32_t scatter(std::uint32_t h) {
  h ^= h >> 16;
  h *= 0x85ebca6bu;
  h ^= h >> 13;
  h *= 0xc2b2ae35u;
  h ^= h >> 16;
  return h;
}

// A Fisher-Yates shuffle on a fixed generator, so that every build and every
// standard library gives the same order.
void shuffle(std::vector<std::uint32_t>& keys, std::mt19937_64& rng) {
  for (std::size_t i = keys.size(); i > 1; --i) std::swap(keys[i - 1], keys[rng() % i]);
}

// The keys of the two operands of a family, in the order of their rows.
std::pair<std::vector<std::uint32_t>, std::vector<std::uint32_t>> keysOf(Family f, std::size_t n) {
  std::mt19937_64 rng(0x5e7b3c4d ^ (n * 4 + static_cast<std::size_t>(f)));
  std::vector<std::uint32_t> a, b;
  a.reserve(n);
  b.reserve(n);
  const std::size_t half = n / 2;
  switch (f) {
    case Family::kConsecutive:
      for (std::size_t i = 0; i < n; ++i) a.push_back(static_cast<std::uint32_t>(i));
      for (std::size_t i = half; i < half + n; ++i) b.push_back(static_cast<std::uint32_t>(i));
      break;
    case Family::kShuffled: {
      for (std::size_t i = 0; i < n; ++i) a.push_back(static_cast<std::uint32_t>(i));
      std::vector<std::uint32_t> picked = a;
      shuffle(picked, rng);
      b.assign(picked.begin(), picked.begin() + static_cast<std::ptrdiff_t>(half));
      for (std::size_t i = n; b.size() < n; ++i) b.push_back(static_cast<std::uint32_t>(i));
      shuffle(b, rng);
      break;
    }
    case Family::kRandom:
      for (std::size_t i = 0; i < n; ++i) a.push_back(scatter(static_cast<std::uint32_t>(i)));
      for (std::size_t i = half; i < half + n; ++i) b.push_back(scatter(static_cast<std::uint32_t>(i)));
      shuffle(a, rng);
      shuffle(b, rng);
      break;
    case Family::kDuplicates: {
      constexpr std::size_t kDistinct = 10000;
      const std::size_t copies = std::max<std::size_t>(1, n / kDistinct);
      for (std::size_t k = 0; k < copies; ++k) {
        for (std::size_t i = 0; i < kDistinct; ++i) {
          a.push_back(scatter(static_cast<std::uint32_t>(i)));
          b.push_back(scatter(static_cast<std::uint32_t>(i + kDistinct / 2)));
        }
      }
      shuffle(a, rng);
      shuffle(b, rng);
      break;
    }
    case Family::kPairs: {
      const std::size_t distinct = std::max<std::size_t>(1, n / 2);
      for (std::size_t i = 0; a.size() < n; ++i) {
        const std::size_t key = i % distinct;
        a.push_back(scatter(static_cast<std::uint32_t>(key)));
        b.push_back(scatter(static_cast<std::uint32_t>(key + distinct / 2)));
      }
      shuffle(a, rng);
      shuffle(b, rng);
      break;
    }
  }
  return {std::move(a), std::move(b)};
}

// The columns of the 6-column tables, in order; the 3-column tables take the
// first three.
struct Column {
  const char* name;  // the column's name
  const char* type;  // its type text
};
constexpr Column kColumns[] = {{"id", "INTEGER"},   {"name", "VARCHAR"},  {"city", "VARCHAR"},
                               {"note", "VARCHAR"}, {"grade", "VARCHAR"}, {"email", "VARCHAR"}};

// What a note's tail is cut from.
constexpr std::string_view kNoteText =
    "delivered on time, packed in two boxes, signed for at the door by a neighbour who was home";
static_assert(kNoteText.size() >= 8 + 72);

// Enough for the longest cell of any column.
constexpr std::size_t kCellBuffer = 160;

// Cell `column` of the row of `key`, written into buf.
std::string_view cellOf(std::size_t column, std::uint32_t key, char* buf) {
  char* p = buf;
  auto number = [&](std::uint32_t v) { p = std::to_chars(p, buf + kCellBuffer, v).ptr; };
  auto text = [&](std::string_view t) {
    std::memcpy(p, t.data(), t.size());
    p += t.size();
  };
  switch (column) {
    case 0:
      number(key);
      break;
    case 1:
      text("name_");
      number(key);
      break;
    case 2:
      text("city_");
      number(key % 10);
      break;
    case 3:
      text("note ");
      number(key);
      text(": ");
      text(kNoteText.substr(0, 8 + scatter(key) % 73));
      break;
    case 4:
      *p++ = static_cast<char>('A' + key % 5);
      break;
    default:
      text("user");
      number(key);
      text("@example.org");
      break;
  }
  return {buf, static_cast<std::size_t>(p - buf)};
}

Relation makeTable(const char* name, std::span<const std::uint32_t> keys, std::size_t columns) {
  std::vector<Attribute> cols;
  char buf[kCellBuffer];
  for (std::size_t c = 0; c < columns; ++c) {
    Attribute a(kColumns[c].name, kColumns[c].type, c == 0);
    for (std::uint32_t k : keys) a.addCell(cellOf(c, k, buf));
    cols.push_back(std::move(a));
  }
  return Relation(name, std::move(cols));
}

// The very first call of an operator on a case's operands.
struct FirstCall {
  bool measured = false;        // whether the call has been made
  double ms = 0;                // its wall time, the result's release included
  std::size_t resultBytes = 0;  // what its result holds in memory
  std::size_t resultRows = 0;   // the rows of its result
};

// One case: the operands of a family at a column count and size.
struct Operands {
  Operands(Family f, std::size_t c, std::size_t n) : family(f), columns(c), rows(n), a("first"), b("second") {
    auto [ka, kb] = keysOf(f, n);
    a = makeTable("first", ka, c);
    b = makeTable("second", kb, c);
    inputBytes = storageBytes(a) + storageBytes(b);
  }
  Family family;            // which family
  std::size_t columns;      // 3 or 6
  std::size_t rows;         // rows per operand
  Relation a;               // the first operand
  Relation b;               // the second operand
  std::size_t inputBytes;   // what both operands hold in memory
  FirstCall first[2] = {};  // per operator, in the order of Op
};

// The operands of the case last measured alone (operandsOf()), and those of
// the four families last measured taking turns (familiesOf()): one of the
// two at a time.
std::unique_ptr<Operands> heldCase;
std::vector<std::unique_ptr<Operands>> heldFamilies;

// The operands of a case, made on first use; those of the case before are
// dropped first, so one case at a time is held.
Operands& operandsOf(Family f, std::size_t columns, std::size_t rows) {
  if (heldCase == nullptr || heldCase->family != f || heldCase->columns != columns || heldCase->rows != rows) {
    heldFamilies.clear();
    heldCase.reset();
    heldCase = std::make_unique<Operands>(f, columns, rows);
  }
  return *heldCase;
}

const FirstCall& firstCall(Operands& o, Op op) {
  FirstCall& f = o.first[static_cast<int>(op)];
  if (f.measured) return f;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point t0 = Clock::now();
  std::optional<Relation> r = apply(op, o.a, o.b);
  const Clock::time_point t1 = Clock::now();
  f.resultBytes = storageBytes(*r);
  f.resultRows = r->rowCount();
  const Clock::time_point t2 = Clock::now();
  r.reset();
  const Clock::time_point t3 = Clock::now();
  f.ms = std::chrono::duration<double, std::milli>((t1 - t0) + (t3 - t2)).count();
  f.measured = true;
  return f;
}

void runOperator(benchmark::State& state, Family family, std::size_t columns, std::size_t rows, Op op) {
  Operands& o = operandsOf(family, columns, rows);
  const FirstCall& first = firstCall(o, op);
  for (auto _ : state) {
    Relation r = apply(op, o.a, o.b);
    benchmark::DoNotOptimize(r);
  }
  state.counters["first_ms"] = first.ms;
  state.counters["result_rows"] = static_cast<double>(first.resultRows);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(2 * rows));
}

// The rounds of each Turns benchmark: DBMS_SETOP_TURNS, or 10.
std::size_t turns() {
  const char* v = std::getenv("DBMS_SETOP_TURNS");
  const long n = v == nullptr ? 0 : std::strtol(v, nullptr, 10);
  return n > 0 ? static_cast<std::size_t>(n) : 10;
}

// The operands of all four families of one size, in the order of
// kFamilies, made on first use; the single case's are dropped first.
std::vector<std::unique_ptr<Operands>>& familiesOf(std::size_t columns, std::size_t rows) {
  if (heldFamilies.empty() || heldFamilies[0]->columns != columns || heldFamilies[0]->rows != rows) {
    heldCase.reset();
    heldFamilies.clear();
    for (Family f : kFamilies) heldFamilies.push_back(std::make_unique<Operands>(f, columns, rows));
  }
  return heldFamilies;
}

// The four families of one size taking turns: in each of turns() rounds,
// every family's call in turn, starting from the next family each round, so
// that the machine's changes of speed from one minute to the next fall on
// the four alike. Reports each family's fastest call as the counter
// FAMILY_ms, and its ratio to the consecutive family's as FAMILY_ratio.
void runTurns(benchmark::State& state, std::size_t columns, std::size_t rows, Op op) {
  std::vector<std::unique_ptr<Operands>>& all = familiesOf(columns, rows);
  using Clock = std::chrono::steady_clock;
  std::vector<double> best(all.size(), std::numeric_limits<double>::infinity());
  const std::size_t rounds = turns();
  for (auto _ : state) {
    for (std::size_t round = 0; round < rounds; ++round) {
      for (std::size_t k = 0; k < all.size(); ++k) {
        const std::size_t i = (round + k) % all.size();
        const Clock::time_point t0 = Clock::now();
        {
          Relation r = apply(op, all[i]->a, all[i]->b);
          benchmark::DoNotOptimize(r);
        }
        best[i] = std::min(best[i], std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      }
    }
  }
  for (std::size_t i = 0; i < all.size(); ++i) {
    const std::string name = familyName(kFamilies[i]);
    state.counters[name + "_ms"] = best[i];
    if (i != 0) state.counters[name + "_ratio"] = best[i] / best[0];
  }
}

void runCaseFloor(benchmark::State& state, Family family, std::size_t columns, std::size_t rows, Op op, Memory memory) {
  Operands& o = operandsOf(family, columns, rows);
  runFloor(state, o.inputBytes, firstCall(o, op).resultBytes, memory);
}

void registerAll() {
  for (std::size_t rows : {std::size_t{100000}, std::size_t{1000000}, std::size_t{4000000}}) {
    for (std::size_t columns : {std::size_t{3}, std::size_t{6}}) {
      for (Op op : {Op::kUnion, Op::kDifference}) {
        const std::string name =
            std::string("Turns/") + opName(op) + "/" + std::to_string(columns) + "col/" + std::to_string(rows);
        benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& s) {
          runTurns(s, columns, rows, op);
        })->Unit(benchmark::kMillisecond);
      }
    }
    for (std::size_t columns : {std::size_t{3}, std::size_t{6}}) {
      for (Family family : kCaseFamilies) {
        for (Op op : {Op::kUnion, Op::kDifference}) {
          const std::string tail =
              std::string("/") + familyName(family) + "/" + std::to_string(columns) + "col/" + std::to_string(rows);
          benchmark::RegisterBenchmark((opName(op) + tail).c_str(), [=](benchmark::State& s) {
            runOperator(s, family, columns, rows, op);
          })->Unit(benchmark::kMillisecond);
          benchmark::RegisterBenchmark(
              (opName(op) + std::string("FloorFresh") + tail).c_str(),
              [=](benchmark::State& s) { runCaseFloor(s, family, columns, rows, op, Memory::kFresh); })
              ->Unit(benchmark::kMillisecond);
          benchmark::RegisterBenchmark(
              (opName(op) + std::string("FloorTouched") + tail).c_str(),
              [=](benchmark::State& s) { runCaseFloor(s, family, columns, rows, op, Memory::kTouched); })
              ->Unit(benchmark::kMillisecond);
        }
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  registerAll();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// Tests of the set operators unit: the row set that union and difference
// hold rows in (inserts and finds, rows told apart by their hash tags or by
// their cells, a set filled to what it was made for), the run lists their
// results are gathered from, and union and difference against the
// nested-loop references with every row hash forced onto one or two values
// and in both widths of row set. The operators through the engine, with the
// engine's options, are tested in operators_test.cpp.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "Relation.h"
#include "SetOperators.h"
#include "operator_references.h"
#include "test_support.h"

namespace dbms {
namespace {

using detail::RowSet;
using detail::RunList;
using test::Draw;
using test::draws;
using test::outcomeOf;
using test::randomTable;
using test::referenceDiff;
using test::referenceUnion;
using test::Row;
using test::Rows;
using test::rowsOf;
using test::tableOfRows;

// The ways union and difference decide rows: as the engine chooses (one set
// for operands of these tests' sizes), and through hash partitions, laid out
// with the processor's vector loads (where it has them) and as processors
// without them do. The property tests below check each against the
// references.
struct Way {
  const char* what;
  RowSetOptions::Partitions partitions;
  bool vectorEntries;
};
constexpr Way kWays[] = {{"as chosen", RowSetOptions::Partitions::kWhereReadsScatter, true},
                         {"partitions", RowSetOptions::Partitions::kAlways, true},
                         {"partitions laid out a block at a time", RowSetOptions::Partitions::kAlways, false}};
RowSetOptions withWay(RowSetOptions options, const Way& way) {
  options.partitions = way.partitions;
  options.vectorEntries = way.vectorEntries;
  return options;
}

// ----------------------------------------------------------------- row set

// Rows stand for themselves by a key: rows with equal keys are equal.
using Keys = std::vector<std::string>;
using HashOf = std::function<std::uint64_t(const std::string&)>;

std::uint64_t mixed(const std::string& key) {
  std::uint64_t x = std::hash<std::string>{}(key) + 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

// Families of row hashes, from the real kind to every row on one value: the
// set must give the same answers whichever, comparing rows where hashes and
// tags do not tell them apart.
struct Hashes {
  const char* what;
  HashOf of;
};

const std::vector<Hashes>& hashFamilies() {
  static const std::vector<Hashes> kFamilies = {
      {"well mixed", mixed},
      {"one value", [](const std::string&) { return std::uint64_t{0x5bd1e9955bd1e995}; }},
      {"two values", [](const std::string& k) { return mixed(k) & 1; }},
      {"one start slot, tags apart", [](const std::string& k) { return mixed(k) & ~std::uint64_t{0xffffffff}; }},
      {"one tag, start slots apart",
       [](const std::string& k) { return (mixed(k) & 0xffff) | (std::uint64_t{0xab} << 56); }},
  };
  return kFamilies;
}

// Looks every row up in turn, holding each whose key no held row has, and
// gives, per row, the row held for it (its own number when it was new).
template <class Word>
std::vector<std::size_t> insertEach(RowSet<Word>& set, const Keys& keys, const HashOf& hash) {
  std::vector<std::size_t> held;
  for (std::size_t r = 0; r < keys.size(); ++r) {
    const std::uint64_t h = hash(keys[r]);
    bool found = false;
    held.push_back(set.template findOrInsertFrom<true>(h, set.home(h), r, &found,
                                                       [&](std::size_t other) { return keys[other] == keys[r]; }));
    EXPECT_EQ(found, held.back() != r) << "row " << r;
  }
  return held;
}

// The answer for each row: the first row with its key.
std::vector<std::size_t> firstOfEach(const Keys& keys) {
  std::map<std::string, std::size_t> first;
  std::vector<std::size_t> held;
  for (std::size_t r = 0; r < keys.size(); ++r) held.push_back(first.try_emplace(keys[r], r).first->second);
  return held;
}

// Whether the set holds a row with `key`, looked up without holding it, and
// which: `absent` when none.
template <class Word>
std::size_t findOnly(RowSet<Word>& set, const Keys& keys, const std::string& key, const HashOf& hash,
                     std::size_t absent) {
  const std::uint64_t h = hash(key);
  bool found = false;
  const std::size_t held = set.template findOrInsertFrom<false>(h, set.home(h), absent, &found,
                                                                [&](std::size_t other) { return keys[other] == key; });
  EXPECT_EQ(found, held != absent) << key;
  return held;
}

// Rows with repeated keys, in every family of hashes and both widths of
// slot: each row is held for by its first equal row, and a lookup that does
// not insert finds exactly the keys held and holds nothing new.
template <class Word>
void checkInsertsAndFinds() {
  Keys keys;
  for (int i = 0; i < 400; ++i) keys.push_back("k" + std::to_string((i * 7919) % 150) + std::string(i % 3, '.'));
  const std::vector<std::size_t> expected = firstOfEach(keys);
  for (const Hashes& family : hashFamilies()) {
    SCOPED_TRACE(family.what);
    RowSet<Word> set(keys.size());
    EXPECT_EQ(insertEach(set, keys, family.of), expected);
    const std::size_t absent = keys.size();
    for (std::size_t r = 0; r < keys.size(); ++r)
      EXPECT_EQ(findOnly(set, keys, keys[r], family.of, absent), expected[r]);
    for (const char* key : {"missing", "", "k1.", "k1...."}) {
      EXPECT_EQ(findOnly(set, keys, key, family.of, absent), absent) << key;
      EXPECT_EQ(findOnly(set, keys, key, family.of, absent), absent) << key << ": not held by the first lookup";
    }
  }
}

TEST(RowSet, InsertsAndFindsInBothWidths) {
  checkInsertsAndFinds<std::uint32_t>();
  checkInsertsAndFinds<std::uint64_t>();
}

// Rows whose hashes share their start slot but not their tag are told apart
// by the tags alone: no row is compared until a lookup meets its own tag.
template <class Word>
void checkTags() {
  constexpr std::size_t kRows = 40;
  RowSet<Word> set(kRows);
  auto hashOf = [](std::size_t r) { return (std::uint64_t{r} << 56) | 0x1234; };
  int compared = 0;
  auto same = [&compared](std::size_t) {
    ++compared;
    return true;
  };
  for (std::size_t r = 0; r < kRows; ++r) {
    bool found = true;
    EXPECT_EQ(set.template findOrInsertFrom<true>(hashOf(r), set.home(hashOf(r)), r, &found, same), r);
    EXPECT_FALSE(found);
  }
  EXPECT_EQ(compared, 0) << "rows of other tags were compared";
  for (std::size_t r = 0; r < kRows; ++r) {
    std::size_t held = kRows;
    const std::size_t slot = set.template walk<false>(hashOf(r), set.home(hashOf(r)), kRows, &held);
    ASSERT_NE(slot, RowSet<Word>::kNoSlot) << r;
    EXPECT_EQ(held, r);
  }
  // A tag no row has walks past every held row to an empty slot.
  std::size_t held = kRows;
  EXPECT_EQ(set.template walk<false>(std::uint64_t{0xee} << 56 | 0x1234, set.home(0x1234), kRows, &held),
            RowSet<Word>::kNoSlot);
  // Rows of one tag are compared, and a row that is not equal is walked past.
  RowSet<Word> shared(3);
  const Keys keys = {"a", "b", "a"};
  const HashOf one = [](const std::string&) { return std::uint64_t{0x77} << 56; };
  EXPECT_EQ(insertEach(shared, keys, one), (std::vector<std::size_t>{0, 1, 0}));
}

TEST(RowSet, TagsTellRowsApartBeforeAnyCompare) {
  checkTags<std::uint32_t>();
  checkTags<std::uint64_t>();
}

// A set holding every row it was made for, of many sizes (and so many fill
// ratios, up to three quarters), still finds every row and ends every walk
// at an empty slot, even with every row on one hash.
template <class Word>
void checkFull() {
  for (std::size_t n : {1, 2, 3, 11, 12, 13, 47, 48, 49, 95, 96, 700}) {
    Keys keys;
    for (std::size_t i = 0; i < n; ++i) keys.push_back(std::to_string(i));
    for (const Hashes& family : hashFamilies()) {
      SCOPED_TRACE(std::to_string(n) + " rows, " + family.what);
      RowSet<Word> set(n);
      EXPECT_EQ(insertEach(set, keys, family.of), firstOfEach(keys));
      for (std::size_t r = 0; r < n; ++r) EXPECT_EQ(findOnly(set, keys, keys[r], family.of, n), r);
      EXPECT_EQ(findOnly(set, keys, "none", family.of, n), n);
    }
  }
}

TEST(RowSet, AFullSetFindsEveryRow) {
  checkFull<std::uint32_t>();
  checkFull<std::uint64_t>();
}

// A lookup that holds nothing (RowSet::lookUp()) stops where a walk stops,
// at a row with the hash's tag or at an empty slot, however long the walk:
// within the four slots it tests at once, past them, and round the end of
// the table from a start in its last slot. A packed row is given as the row.
template <class Word>
void checkLookUps() {
  std::vector<Hashes> families = hashFamilies();
  families.push_back({"start in the last slot, tags apart",
                      [](const std::string& k) { return mixed(k) | std::uint64_t{0xffffffff}; }});
  for (std::size_t n : {1, 3, 4, 5, 13, 48, 700}) {
    Keys keys;
    for (std::size_t i = 0; i < n; ++i) keys.push_back(std::to_string(i));
    for (const Hashes& family : families) {
      SCOPED_TRACE(std::to_string(n) + " rows, " + family.what);
      RowSet<Word> set(n);
      insertEach(set, keys, family.of);
      std::size_t held = n;
      const std::uint64_t last = family.of(keys.back());
      const std::size_t lastSlot = set.template walk<false>(last, set.home(last), n, &held);
      for (int i = 0; i < 2; ++i) {
        bool worth = false;
        set.meet(lastSlot, &worth);
        if (worth) set.pack(lastSlot);
      }
      Keys probes = keys;
      for (std::size_t i = 0; i < n; ++i) probes.push_back("absent " + std::to_string(i));
      for (const std::string& key : probes) {
        const std::uint64_t h = family.of(key);
        std::size_t walked = n, looked = n;
        const std::size_t slot = set.template walk<false>(h, set.home(h), n, &walked);
        bool hit = false;
        const std::size_t at = set.lookUp(h, &looked, &hit);
        EXPECT_EQ(hit, slot != RowSet<Word>::kNoSlot) << key;
        if (hit && slot != RowSet<Word>::kNoSlot) {
          EXPECT_EQ(at, slot) << key;
          EXPECT_EQ(looked, walked) << key;
        }
      }
    }
  }
}

TEST(RowSet, LookUpStopsWhereAWalkStops) {
  checkLookUps<std::uint32_t>();
  checkLookUps<std::uint64_t>();
}

// A held row is worth a packed copy from the second lookup that meets it
// on; once packed, its slot gives the copy's number, walks and finds still
// give the row, and other rows keep their own slots. A set whose slots leave
// no room for the flags beside 8 bits of tag never offers a copy.
template <class Word>
void checkCopies() {
  constexpr std::size_t kRows = 50;
  RowSet<Word> set(kRows);
  auto hashOf = [](std::size_t r) { return mixed(std::to_string(r)); };
  auto same = [](std::size_t) { return true; };
  for (std::size_t r = 0; r < kRows; ++r) {
    bool found;
    set.template findOrInsertFrom<true>(hashOf(r), set.home(hashOf(r)), r, &found, same);
  }
  auto slotOf = [&](std::size_t r) {
    std::size_t held = kRows;
    const std::size_t slot = set.template walk<false>(hashOf(r), set.home(hashOf(r)), kRows, &held);
    EXPECT_EQ(held, r);
    return slot;
  };
  for (const std::size_t r : {std::size_t{7}, std::size_t{0}, std::size_t{49}}) {
    SCOPED_TRACE(r);
    bool worth = true;
    EXPECT_EQ(set.meet(slotOf(r), &worth), RowSet<Word>::kNoCopy);
    EXPECT_FALSE(worth);
    EXPECT_EQ(set.meet(slotOf(r), &worth), RowSet<Word>::kNoCopy);
    EXPECT_TRUE(worth);
  }
  const std::uint32_t first = set.pack(slotOf(7));
  const std::uint32_t second = set.pack(slotOf(49));
  EXPECT_EQ(first, 0u);
  EXPECT_EQ(second, 1u);
  bool worth = true;
  EXPECT_EQ(set.meet(slotOf(7), &worth), first);
  EXPECT_FALSE(worth);
  EXPECT_EQ(set.copyAt(slotOf(49)), second);
  EXPECT_EQ(set.copyAt(slotOf(0)), RowSet<Word>::kNoCopy);
  // A row met once, or never, may get a copy too (a repeat within its own
  // operand does).
  ASSERT_TRUE(set.mayPack());
  const std::uint32_t third = set.pack(slotOf(20));
  EXPECT_EQ(third, 2u);
  // A packed slot still gives its row, from the slot or from the copy's number.
  EXPECT_EQ(set.rowOfCopy(first), 7u);
  EXPECT_EQ(set.rowOfCopy(second), 49u);
  EXPECT_EQ(set.rowOfCopy(third), 20u);
  for (const std::size_t r : {std::size_t{7}, std::size_t{0}, std::size_t{49}, std::size_t{20}}) {
    const std::size_t slot = set.template walkTo<false>(hashOf(r), set.home(hashOf(r)), kRows);
    EXPECT_EQ(slot, slotOf(r));
    EXPECT_EQ(set.heldAt(slot), r);
  }
  for (std::size_t r = 0; r < kRows; ++r) {
    bool found = false;
    EXPECT_EQ(set.template findOrInsertFrom<false>(hashOf(r), set.home(hashOf(r)), kRows, &found, same), r);
    EXPECT_TRUE(found);
  }
}

TEST(RowSet, RowsMetTwiceAreWorthAPackedCopy) {
  checkCopies<std::uint32_t>();
  checkCopies<std::uint64_t>();
  // Room for 2^22 rows takes 23 bits, leaving 9 of a 32-bit slot: the set
  // starts without the flags, and takes them, leaving 7 bits of tag, when
  // asked. Room for 2^23 rows leaves 8: too few for the flags beside 7.
  const struct {
    std::size_t rows;
    bool flaggable;
  } cases[] = {{std::size_t{1} << 22, true}, {std::size_t{1} << 23, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rows);
    RowSet<std::uint32_t> large(c.rows);
    const std::uint64_t hash = mixed("row");
    bool found;
    large.findOrInsertFrom<true>(hash, large.home(hash), 1, &found, [](std::size_t) { return true; });
    auto meetTwice = [&] {
      std::size_t held = 0;
      const std::size_t slot = large.walk<false>(hash, large.home(hash), 2, &held);
      EXPECT_EQ(held, 1u);
      bool worth = true;
      EXPECT_EQ(large.meet(slot, &worth), RowSet<std::uint32_t>::kNoCopy);
      EXPECT_FALSE(worth);  // met once, or no flags
      EXPECT_EQ(large.meet(slot, &worth), RowSet<std::uint32_t>::kNoCopy);
      return worth;
    };
    EXPECT_FALSE(meetTwice());
    EXPECT_FALSE(large.mayPack());
    EXPECT_EQ(large.mayAddFlags(), c.flaggable);
    large.addFlags();
    EXPECT_FALSE(large.mayAddFlags());
    EXPECT_EQ(large.mayPack(), c.flaggable);  // a repeat met once may get its copy too
    EXPECT_EQ(meetTwice(), c.flaggable);      // the row is found under its shorter tag
  }
}

// A 32-bit slot keeps at least 8 bits of tag beside the row numbers.
TEST(RowSet, NarrowSlotsFitFewerThan2To24Rows) {
  EXPECT_TRUE(RowSet<std::uint32_t>::fits(0));
  EXPECT_TRUE(RowSet<std::uint32_t>::fits((std::size_t{1} << 24) - 1));
  EXPECT_FALSE(RowSet<std::uint32_t>::fits(std::size_t{1} << 24));
  EXPECT_TRUE(RowSet<std::uint64_t>::fits(std::size_t{1} << 40));
}

// ---------------------------------------------------------------- run list

// Rows added in increasing order, one at a time and as longer ranges, and as
// the bits of words (none, all, either end, scattered), with and without
// gaps: the runs are the stretches of consecutive rows added, each exactly
// once.
template <class Row>
void checkRunList() {
  std::mt19937 rng(5);
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    RunList<Row> list(1);
    std::set<std::size_t> rows;
    std::size_t next = 0;  // the lowest row that may be added
    for (int op = 0; op < 30; ++op) {
      const std::size_t gap = rng() % 3 == 0 ? 0 : rng() % 5;
      switch (rng() % 3) {
        case 0:
          list.addRange(next + gap, 1);
          rows.insert(next + gap);
          next += gap + 1;
          break;
        case 1: {
          const std::size_t count = rng() % 4;
          list.addRange(next + gap, count);
          for (std::size_t k = 0; k < count; ++k) rows.insert(next + gap + k);
          if (count != 0) next += gap + count;
          break;
        }
        default: {
          const std::size_t base = (next + 63) / 64 * 64 + 64 * (gap % 2);
          const std::uint64_t patterns[] = {0,
                                            ~std::uint64_t{0},
                                            1,
                                            std::uint64_t{1} << 63,
                                            0x00ff00ff00ff00ffULL,
                                            ~std::uint64_t{0} << 1,
                                            ~std::uint64_t{0} >> 1,
                                            (std::uint64_t{rng()} << 32) | rng()};
          const std::uint64_t bits = patterns[rng() % 8];
          list.addBits(base, bits);
          for (std::size_t k = 0; k < 64; ++k) {
            if ((bits >> k) & 1) rows.insert(base + k);
          }
          next = base + 64;
          break;
        }
      }
    }
    std::vector<RowRun<Row>> expected;
    for (std::size_t r : rows) {
      if (!expected.empty() && expected.back().first + expected.back().count == r) {
        ++expected.back().count;
      } else {
        expected.push_back({static_cast<Row>(r), 1});
      }
    }
    EXPECT_EQ(list.rows(), rows.size());
    const std::span<const RowRun<Row>> runs = list.runs();
    ASSERT_EQ(runs.size(), expected.size());
    for (std::size_t k = 0; k < runs.size(); ++k) {
      EXPECT_EQ(runs[k].first, expected[k].first) << "run " << k;
      EXPECT_EQ(runs[k].count, expected[k].count) << "run " << k;
    }
  }
}

TEST(RunList, RunsAreTheStretchesOfRowsAdded) {
  checkRunList<std::uint32_t>();
  checkRunList<std::size_t>();
}

// ----------------------------------------- against nested-loop references

// Every draw, with the real row hashes and with every row forced onto one or
// two hash values, so that each lookup must tell rows apart by their cells;
// in the row sets of small operands and in those of large ones.
TEST(SetOperatorsProperty, AgreeWithNestedLoopReferencesWhateverTheRowHashes) {
  for (const bool wide : {false, true}) {
    for (std::uint64_t mask : {~std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{0}}) {
      // Wide slots differ from narrow ones in how a hash becomes a tag: the
      // real hashes and the one forced hash cover that.
      if (wide && mask == 1) continue;
      for (const Way& way : kWays) {
        // Partitions number their rows alike whatever the slots' width.
        if (wide && way.partitions != RowSetOptions::Partitions::kWhereReadsScatter) continue;
        const RowSetOptions options = withWay(RowSetOptions{mask, wide}, way);
        for (const Draw& draw : draws()) {
          SCOPED_TRACE(std::string(draw.what) + ", hash mask " + std::to_string(mask) + (wide ? ", wide slots" : "") +
                       ", " + way.what);
          std::mt19937 rng(20240611);
          for (int round = 0; round < 300; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            const Relation x = randomTable(rng, draw, "X");
            const Relation y = randomTable(rng, draw, "Y");
            for (const auto& [first, second] : {std::pair{&x, &y}, std::pair{&y, &x}, std::pair{&x, &x}}) {
              ASSERT_EQ(outcomeOf([&] { return unionOf(*first, *second, options); }), referenceUnion(*first, *second));
              ASSERT_EQ(outcomeOf([&] { return differenceOf(*first, *second, options); }),
                        referenceDiff(*first, *second));
            }
          }
        }
      }
    }
  }
}

// Larger operands than the draws above, sharing about half their rows, so
// that the row set fills many slots and the lookups' fetching ahead runs
// over long stretches; the result must still be the nested-loop one.
TEST(SetOperatorsProperty, LargerOperandsAgreeWithTheReferences) {
  std::mt19937 rng(7);
  auto tableOfIds = [&rng](const char* name, int from, int rows) {
    Relation r = tableOfRows(name, {"A", "B"}, {});
    for (int i = 0; i < rows; ++i) {
      const int id = from + static_cast<int>(rng() % static_cast<unsigned>(rows));
      r.insertTuple({std::to_string(id), id % 3 == 0 ? "" : std::string(static_cast<std::size_t>(id % 29), 'x')});
    }
    return r;
  };
  for (std::uint64_t mask : {~std::uint64_t{0}, std::uint64_t{0xff}}) {
    const RowSetOptions options{mask};
    SCOPED_TRACE("hash mask " + std::to_string(mask));
    const Relation x = tableOfIds("X", 0, 600);
    const Relation y = tableOfIds("Y", 300, 600);
    EXPECT_EQ(outcomeOf([&] { return unionOf(x, y, options); }), referenceUnion(x, y));
    EXPECT_EQ(outcomeOf([&] { return differenceOf(x, y, options); }), referenceDiff(x, y));
    EXPECT_EQ(outcomeOf([&] { return differenceOf(y, x, options); }), referenceDiff(y, x));
  }
}

// The rows of the nested-loop definitions of union and difference, found
// with a set of the rows seen, for operands too large for the nested loops.
std::string keyOf(const Row& row) {
  std::string key;
  for (const std::string& cell : row) key += std::to_string(cell.size()) + ":" + cell;
  return key;
}
Rows setUnion(const Rows& a, const Rows& b) {
  Rows out = a;
  std::set<std::string> seen;
  for (const Row& row : a) seen.insert(keyOf(row));
  for (const Row& row : b) {
    if (seen.insert(keyOf(row)).second) out.push_back(row);
  }
  return out;
}
Rows setDiff(const Rows& a, const Rows& b) {
  std::set<std::string> inA, inB;
  for (const Row& row : a) inA.insert(keyOf(row));
  for (const Row& row : b) inB.insert(keyOf(row));
  Rows out;
  for (const Row& row : a) {
    if (!inB.count(keyOf(row))) out.push_back(row);
  }
  for (const Row& row : b) {
    if (!inA.count(keyOf(row))) out.push_back(row);
  }
  return out;
}

// Operands that share long stretches of rows in the same order, as a table
// and an edited copy of it do, over more rows than the lookups decide at a
// time: inside the stretches some rows differ in one cell (by a byte, or by
// length), some are left out, some repeat, and the second operand repeats
// the first one's last row just before rows of its own (so that the rows a
// union finds follow each other across the two operands). Checked against
// references that keep the nested-loop definitions with a set of the rows
// seen (above), as the nested loops take too long at this size.
TEST(SetOperatorsProperty, StretchesOfSharedRowsAgreeWithTheReferences) {
  auto cellsOf = [](int i) {
    return Row{std::to_string(i), "name" + std::to_string(i) + std::string(static_cast<std::size_t>(i % 11), '_'),
               i % 5 == 0 ? "" : std::to_string(i % 97)};
  };
  std::mt19937 rng(99);
  auto edited = [&](const Rows& rows) {
    Rows out;
    for (const Row& row : rows) {
      const unsigned roll = rng() % 100;
      if (roll < 3) continue;  // left out
      Row copy = row;
      if (roll < 6) copy[1].back() = '#';         // one byte differs
      if (roll >= 6 && roll < 8) copy[2] += "0";  // one length differs
      out.push_back(copy);
      if (roll >= 98) out.push_back(copy);  // repeated
    }
    return out;
  };
  Rows base;
  for (int i = 0; i < 5000; ++i) base.push_back(cellsOf(i));
  Rows firstRows(base.begin(), base.begin() + 3000);
  Rows secondRows = edited(Rows(base.begin() + 1000, base.end()));
  secondRows.insert(secondRows.begin(), {cellsOf(9999), firstRows.back(), cellsOf(9999)});
  const Relation x = tableOfRows("X", {"id", "name", "score"}, firstRows);
  const Relation y = tableOfRows("Y", {"id", "name", "score"}, secondRows);

  for (std::uint64_t mask : {~std::uint64_t{0}, std::uint64_t{0xff}}) {
    const RowSetOptions options{mask};
    SCOPED_TRACE("hash mask " + std::to_string(mask));
    for (const auto& [a, b, rowsA, rowsB] :
         {std::tuple{&x, &y, &firstRows, &secondRows}, std::tuple{&y, &x, &secondRows, &firstRows},
          std::tuple{&y, &y, &secondRows, &secondRows}}) {
      EXPECT_EQ(rowsOf(unionOf(*a, *b, options)), setUnion(*rowsA, *rowsB));
      EXPECT_EQ(rowsOf(differenceOf(*a, *b, options)), setDiff(*rowsA, *rowsB));
    }
  }
}

// Two rows of one operand and two of the other whose cells hold the same
// bytes split differently ("ab", "c" against "a", "bc"), with the rows
// forced onto two hash values: often enough the lookups pair both rows of one
// with both of the other as a stretch, compared whole, and only the cells'
// ends tell them apart.
TEST(SetOperatorsProperty, CellsSplitDifferentlyAreNotEqual) {
  const RowSetOptions options{1};
  for (int k = 0; k < 60; ++k) {
    std::string bytes;
    for (int i = 0; i < 3 + k % 7; ++i) bytes.push_back(static_cast<char>('a' + (i * 5 + k) % 26));
    const std::size_t i = 1 + static_cast<std::size_t>(k) % (bytes.size() - 1);
    const std::size_t j = 1 + (i + static_cast<std::size_t>(k) / 7) % (bytes.size() - 1);
    if (i == j) continue;
    const Relation x = tableOfRows("X", {"A"}, {{bytes.substr(0, i)}, {bytes.substr(i)}});
    const Relation y = tableOfRows("Y", {"A"}, {{bytes.substr(0, j)}, {bytes.substr(j)}});
    SCOPED_TRACE(bytes + " split at " + std::to_string(i) + " and " + std::to_string(j));
    EXPECT_EQ(outcomeOf([&] { return differenceOf(x, y, options); }), referenceDiff(x, y));
    EXPECT_EQ(outcomeOf([&] { return unionOf(x, y, options); }), referenceUnion(x, y));
  }
}

// Expects the union and the difference of x and y, in both orders, to give
// the references' outcomes under `options`.
void expectBothOrdersAgree(const Relation& x, const Relation& y, const RowSetOptions& options) {
  for (const auto& [first, second] : {std::pair{&x, &y}, std::pair{&y, &x}}) {
    EXPECT_EQ(outcomeOf([&] { return unionOf(*first, *second, options); }), referenceUnion(*first, *second));
    EXPECT_EQ(outcomeOf([&] { return differenceOf(*first, *second, options); }), referenceDiff(*first, *second));
  }
}

// The compares fetch each held row's offsets and bytes ahead: rows held at
// either end of their columns (the first row, whose start is no stored
// offset, and the last), columns of empty cells only (no bytes at all) and
// cells that span many cache lines, matched in shuffled order by enough
// rows that the fetching runs far ahead, must still give the references'
// rows.
TEST(SetOperatorsProperty, HeldRowsAtTheEdgesOfTheirColumnsAgreeWithTheReferences) {
  struct Case {
    const char* what;
    std::function<Row(int)> rowOf;  // the cells of row i of the first operand
  };
  const Case cases[] = {
      {"short cells",
       [](int i) {
         return Row{std::to_string(i), "n" + std::to_string(i % 7)};
       }},
      {"a column of empty cells",
       [](int i) {
         return Row{"", std::to_string(i)};
       }},
      {"only empty cells but one",
       [](int i) {
         return Row{i == 0 ? "x" : "", ""};
       }},
      {"long cells",
       [](int i) {
         return Row{std::string(static_cast<std::size_t>(60 + (i * 37) % 200), static_cast<char>('a' + i % 26)) +
                        std::to_string(i),
                    ""};
       }},
  };
  constexpr int kRows = 300;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rows firstRows, secondRows;
    for (int i = 0; i < kRows; ++i) firstRows.push_back(c.rowOf(i));
    // The first and last rows, every third row and rows of its own, shuffled
    // with the first and last rows at either end of the second operand.
    std::mt19937 rng(3);
    for (int i = 1; i + 1 < kRows; ++i) {
      secondRows.push_back(i % 3 == 0 ? firstRows[static_cast<std::size_t>(i)] : c.rowOf(kRows + i));
    }
    std::shuffle(secondRows.begin(), secondRows.end(), rng);
    secondRows.insert(secondRows.begin(), firstRows.back());
    secondRows.push_back(firstRows.front());
    const Relation x = tableOfRows("X", {"A", "B"}, firstRows);
    const Relation y = tableOfRows("Y", {"A", "B"}, secondRows);
    for (std::uint64_t mask : {~std::uint64_t{0}, std::uint64_t{0xf}}) {
      for (const Way& way : kWays) {
        SCOPED_TRACE(way.what);
        const RowSetOptions options = withWay(RowSetOptions{mask}, way);
        expectBothOrdersAgree(x, y, options);
      }
    }
  }
}

// Where many rows find their candidate at random among the held rows (one
// operand holds a shuffled part of the other), the held rows get line
// copies, made once (at any size, as the options here say), and every
// later compare reads a copy instead of the row's cells: rows of 16, 32
// and exactly 64 bytes with their lengths (the widest a copy takes), rows
// with a cell longer than half a line, rows whose last cell starts so late
// in its line that a block from its start would run past the line, a table
// with one row a byte too long for a copy of all its columns, rows with a
// column too long for a line (compared with its cells, beside the copies of
// the others), rows with more such columns than others (no copies), and
// rows that differ from a held row only in the last byte of a cell (a copied
// one or not) or in where their bytes are split into cells. The second
// operand repeats some rows of its own (held rows no copy covers). With the
// hashes cut to 8 bits most candidates are not equal and walk on.
TEST(SetOperatorsProperty, RowsFoundAtRandomAgreeWithTheReferences) {
  struct Case {
    const char* what;
    std::function<Row(int)> rowOf;  // the cells of the row of key k
    bool oneTooLong;                // whether the first operand ends with a row of 62 bytes of cells
  };
  auto padded = [](int k, std::size_t width, char pad) {
    std::string s = std::to_string(k);
    s.insert(0, width - s.size(), pad);
    return s;
  };
  const Case cases[] = {
      {"rows of at most 16 bytes",
       [](int k) {
         return Row{std::to_string(k), "n" + std::to_string(k % 7), ""};
       },
       false},
      {"rows of at most 32 bytes",
       [](int k) {
         return Row{std::to_string(k), "name_" + std::to_string(k), "city_" + std::to_string(k % 10)};
       },
       false},
      {"rows of 32 bytes whose last cell starts past byte 16",
       [&](int k) {
         return Row{padded(k, 8, 'a'), padded(k * 7, 8, 'b'), padded(k % 13, 6 + k % 3, 'c')};
       },
       false},
      {"rows with a cell of 41 to 60 bytes",
       [&](int k) {
         return Row{padded(k, 41 + k % 20, 'a'), std::to_string(k % 7), ""};
       },
       false},
      {"rows of exactly 64 bytes",
       [&](int k) {
         return Row{padded(k, 20, 'a'), padded(k * 7, 21, 'b'), padded(k % 13, 20, 'c')};
       },
       false},
      {"rows of 64 bytes and one of 65",
       [&](int k) {
         return Row{padded(k, 20, 'a'), padded(k * 7, 21, 'b'), padded(k % 13, 20, 'c')};
       },
       true},
      {"rows with a column too long for a line, second of four",
       [&](int k) {
         return Row{padded(k, 6, 'a'), padded(k, 30 + k % 60, 'n'), "name_" + std::to_string(k),
                    "c" + std::to_string(k % 10)};
       },
       false},
      {"rows with a column too long for a line, and too little room left for where it lies",
       [&](int k) {
         return Row{padded(k, 20, 'a'), padded(k, 100 + k % 30, 'n'), padded(k * 7, 20, 'b'), padded(k % 13, 17, 'c')};
       },
       false},
      {"rows with a column too long for a line, some cells too long for a length byte",
       [&](int k) {
         return Row{padded(k, 6, 'a'), padded(k, 240 + k % 30, 'n'), "name_" + std::to_string(k),
                    "c" + std::to_string(k % 10)};
       },
       false},
      {"rows with two columns of three too long for a line",
       [&](int k) {
         return Row{padded(k, 70, 'a'), padded(k * 3, 80, 'b'), std::to_string(k % 7)};
       },
       false},
  };
  constexpr int kKeys = 3000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::mt19937 rng(11);
    Rows firstRows, secondRows;
    for (int k = 0; k < kKeys; ++k) firstRows.push_back(c.rowOf(k));
    if (c.oneTooLong) firstRows.back()[2] += "x";
    for (int k = 0; k < kKeys; ++k) {
      const unsigned roll = rng() % 8;
      if (roll < 4) secondRows.push_back(firstRows[static_cast<std::size_t>(k)]);
      if (roll == 4) secondRows.push_back(c.rowOf(kKeys + k));
      if (roll == 5) {
        Row near = firstRows[static_cast<std::size_t>(k)];
        near[1].back() ^= 1;
        secondRows.push_back(near);
      }
      if (roll == 7) {
        Row near = firstRows[static_cast<std::size_t>(k)];
        if (!near[2].empty()) near[2].back() ^= 1;
        secondRows.push_back(near);
      }
      if (roll == 6 && firstRows[static_cast<std::size_t>(k)][1].size() > 1) {
        Row split = firstRows[static_cast<std::size_t>(k)];
        split[0] += split[1].substr(0, 1);
        split[1].erase(0, 1);
        secondRows.push_back(split);
      }
    }
    std::shuffle(secondRows.begin(), secondRows.end(), rng);
    for (std::size_t i = 0; i < secondRows.size(); i += 97) secondRows.push_back(secondRows[i]);
    test::Names names;
    for (std::size_t col = 0; col < firstRows[0].size(); ++col)
      names.push_back(std::string(1, static_cast<char>('A' + col)));
    const Relation x = tableOfRows("X", names, firstRows);
    const Relation y = tableOfRows("Y", names, secondRows);
    for (std::uint64_t mask : {~std::uint64_t{0}, std::uint64_t{0xff}}) {
      for (const Way& way : kWays) {
        // With the hashes cut to 8 bits a part's set walks far for each row,
        // and the tests above cover partitions under cut hashes.
        if (mask != ~std::uint64_t{0} && way.partitions == RowSetOptions::Partitions::kAlways) continue;
        const RowSetOptions options = withWay(RowSetOptions{mask, false, 0}, way);
        SCOPED_TRACE("hash mask " + std::to_string(mask) + ", " + way.what);
        for (const auto& [a, b, rowsA, rowsB] :
             {std::tuple{&x, &y, &firstRows, &secondRows}, std::tuple{&y, &x, &secondRows, &firstRows}}) {
          EXPECT_EQ(rowsOf(unionOf(*a, *b, options)), setUnion(*rowsA, *rowsB));
          EXPECT_EQ(rowsOf(differenceOf(*a, *b, options)), setDiff(*rowsA, *rowsB));
        }
      }
    }
  }
}

// A partition entry holds a row's hash, lengths and cells, zeros after them
// and the row's number: rows that fill an entry of 32 or 64 bytes to the
// byte before the number (the longest cells of the columns together take
// it), and differ only there, must be told apart; so must shorter rows that differ only in where their bytes split
// into cells, or in which cell is empty. With the real hashes and with every
// row on one hash (every compare decides).
TEST(SetOperatorsProperty, PartitionEntriesTellRowsApartToTheirLastByte) {
  struct Case {
    const char* what;
    std::size_t cells;  // the bytes of a row's cells: its entry is 4 + 3 + cells + 4 bytes
    bool resplit;       // add rows of the same bytes split elsewhere, and rows with other empty cells
  };
  const Case cases[] = {{"entries of 32 bytes, full", 21, false},
                        {"entries of 64 bytes, full", 53, false},
                        {"shorter rows, split differently", 11, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto rowOf = [&](int k, char last, std::size_t split) {
      std::string bytes = std::to_string(k);
      bytes += std::string(c.cells - 1 - bytes.size(), 'm') + last;
      return Row{bytes.substr(0, split), bytes.substr(split, 3), bytes.substr(split + 3)};
    };
    Rows firstRows, secondRows;
    for (int k = 0; k < 200; ++k) {
      firstRows.push_back(rowOf(k, 'a', 2));
      firstRows.push_back(rowOf(k, 'a', 2));  // a repeat
      secondRows.push_back(rowOf(k, k % 2 == 0 ? 'a' : 'b', 2));
      if (c.resplit) secondRows.push_back(rowOf(k, 'a', 3));
    }
    if (c.resplit) {
      firstRows.push_back(Row{"", "", std::string(c.cells, 'e')});
      secondRows.push_back(Row{std::string(c.cells, 'e'), "", ""});
    }
    const Relation x = tableOfRows("X", {"A", "B", "C"}, firstRows);
    const Relation y = tableOfRows("Y", {"A", "B", "C"}, secondRows);
    for (std::uint64_t mask : {~std::uint64_t{0}, std::uint64_t{0}}) {
      for (const Way& way : kWays) {
        SCOPED_TRACE("hash mask " + std::to_string(mask) + ", " + way.what);
        const RowSetOptions options = withWay(RowSetOptions{mask}, way);
        expectBothOrdersAgree(x, y, options);
      }
    }
  }
  // Past four columns the length bytes run into the entry's second word:
  // rows that split the same bytes differently in their last two columns.
  Rows sixFirst, sixSecond;
  for (int k = 0; k < 100; ++k) {
    const std::string bytes = "pair" + std::to_string(k);
    sixFirst.push_back(Row{"a", "b", "c", "d", bytes.substr(0, 2), bytes.substr(2)});
    sixSecond.push_back(Row{"a", "b", "c", "d", bytes.substr(0, k % 2 == 0 ? 2 : 3), bytes.substr(k % 2 == 0 ? 2 : 3)});
  }
  const test::Names six{"A", "B", "C", "D", "E", "F"};
  const Relation x = tableOfRows("X", six, sixFirst);
  const Relation y = tableOfRows("Y", six, sixSecond);
  for (const Way& way : kWays) {
    SCOPED_TRACE(std::string("six columns, ") + way.what);
    const RowSetOptions options = withWay(RowSetOptions{0}, way);
    EXPECT_EQ(outcomeOf([&] { return unionOf(x, y, options); }), referenceUnion(x, y));
    EXPECT_EQ(outcomeOf([&] { return differenceOf(x, y, options); }), referenceDiff(x, y));
  }
}

// Operands of more than a megabyte whose rows repeat (a few thousand rows,
// each about twenty times, shuffled) go through partitions as the engine
// chooses them, in many parts with room for a share each; without repeats
// in their first block, and with a first operand that has none at all, they
// take the one set. A union whose second operand holds rows of its first in
// their order takes the one set too, and one whose rows lie in its first out
// of order, or at random, goes through partitions where unions look for them
// at any size. Each gives the references' rows.
TEST(SetOperatorsProperty, OperandsChosenForPartitionsAgreeWithTheReferences) {
  auto rowOf = [](int k) {
    return Row{std::to_string(k), "name_" + std::to_string(k), "city_" + std::to_string(k % 10)};
  };
  auto draw = [&](int keys, int from, int rows, unsigned seed) {
    std::mt19937 rng(seed);
    Rows out;
    for (int i = 0; i < rows; ++i) out.push_back(rowOf(from + static_cast<int>(rng() % static_cast<unsigned>(keys))));
    return out;
  };
  const Rows repeating1 = draw(2000, 0, 40000, 1);
  const Rows repeating2 = draw(2000, 1000, 40000, 2);
  Rows distinct;
  for (int k = 0; k < 40000; ++k) distinct.push_back(rowOf(k + 500));
  std::shuffle(distinct.begin(), distinct.end(), std::mt19937(3));
  // Repeats, but none in the first block.
  Rows lateRepeats = distinct;
  for (std::size_t i = 3000; i < lateRepeats.size(); ++i) lateRepeats[i] = lateRepeats[i % 3000];
  // The second half of `distinct` in its order, then new rows; a random half
  // of it and as many new rows, shuffled together.
  Rows inOrder(distinct.begin() + 20000, distinct.end());
  Rows outOfOrder;
  for (int k = 0; k < 20000; ++k) {
    inOrder.push_back(rowOf(100000 + k));
    outOfOrder.push_back(rowOf(100000 + k));
    outOfOrder.push_back(distinct[static_cast<std::size_t>(2 * k)]);
  }
  std::shuffle(outOfOrder.begin(), outOfOrder.end(), std::mt19937(4));
  const test::Names names{"A", "B", "C"};
  const std::pair<const Rows*, const Rows*> pairs[] = {
      {&repeating1, &repeating2}, {&repeating2, &repeating1},  {&repeating1, &distinct},
      {&distinct, &repeating1},   {&lateRepeats, &repeating2}, {&repeating1, &repeating1},
      {&distinct, &inOrder},      {&distinct, &outOfOrder},    {&distinct, &distinct}};
  RowSetOptions anySize;
  anySize.scatteredFrom = 0;
  for (const auto& [rows1, rows2] : pairs) {
    const Relation x = tableOfRows("X", names, *rows1);
    const Relation y = tableOfRows("Y", names, *rows2);
    const Rows both = setUnion(*rows1, *rows2);
    const Rows onlyOne = setDiff(*rows1, *rows2);
    for (const RowSetOptions& options : {RowSetOptions{}, anySize}) {
      SCOPED_TRACE(options.scatteredFrom == 0 ? "scattered rows looked for at any size" : "as the engine chooses");
      EXPECT_EQ(rowsOf(unionOf(x, y, options)), both);
      EXPECT_EQ(rowsOf(differenceOf(x, y, options)), onlyOne);
    }
  }
}

// Checks the union of `held` and `probing` and the difference of `probing`
// and `held` (three columns each) against the references, with every row
// forced onto one hash and line copies at any size: the operand that a
// union holds is its first, and a difference holds its second.
void expectHeldAgainstProbing(const Rows& held, const Rows& probing) {
  const Relation small = tableOfRows("S", {"A", "B", "C"}, held);
  const Relation large = tableOfRows("L", {"A", "B", "C"}, probing);
  const RowSetOptions options{0, false, 0};
  EXPECT_EQ(rowsOf(unionOf(small, large, options)), setUnion(held, probing));
  EXPECT_EQ(rowsOf(differenceOf(large, small, options)), setDiff(probing, held));
}

// Line copies made while the held operand's own rows are still looked up
// (they repeat one another at random from the start, each at most once, so
// its first blocks find candidates at random that no packed copy would
// serve) are sized by a pass over its cells, as the hashes have not yet
// seen them all: the rows it holds last have the longest cells of their
// column, past what the first blocks hashed.
TEST(SetOperatorsProperty, LineCopiesMadeDuringTheHeldRowsOwnLookups) {
  std::mt19937 rng(5);
  Rows held, probing;
  std::vector<std::size_t> unrepeated;  // the rows of `held` no later row repeats
  for (int k = 0; k < 8000; ++k) {
    if (k >= 100 && rng() % 2 == 0 && !unrepeated.empty()) {
      const std::size_t pick = rng() % unrepeated.size();
      held.push_back(held[unrepeated[pick]]);
      unrepeated[pick] = unrepeated.back();
      unrepeated.pop_back();
      continue;
    }
    unrepeated.push_back(held.size());
    const std::string last = k >= 7000 ? std::string(20, 'c') + std::to_string(k) : "c" + std::to_string(k % 10);
    held.push_back(Row{std::to_string(k), "n" + std::to_string(k % 7), last});
  }
  for (std::size_t i = 0; i < held.size(); i += 3) probing.push_back(held[i]);
  for (int k = 0; k < 2000; ++k) probing.push_back(Row{std::to_string(-k), "n", std::string(30, 'c')});
  std::shuffle(probing.begin(), probing.end(), rng);
  const Relation h = tableOfRows("H", {"A", "B", "C"}, held);
  const Relation p = tableOfRows("P", {"A", "B", "C"}, probing);
  const RowSetOptions options{~std::uint64_t{0}, false, 0};
  EXPECT_EQ(rowsOf(unionOf(h, p, options)), setUnion(held, probing));
  EXPECT_EQ(rowsOf(differenceOf(p, h, options)), setDiff(probing, held));
}

// A row whose first candidate has a line copy that it equals in every
// copied column is still compared in the columns the copy leaves out: with
// every row forced onto one hash, a held operand of one row, which the
// first block of lookups finds at random and so gets its line copy, and
// rows too long for a line in their last column, the probing operand's rows
// (past the first block) meet held row 0 first, equal to it in the short
// columns and mostly not in the long one. Their long cells are new to both
// operands past the first block, and repeat earlier ones from row 2300 on.
TEST(SetOperatorsProperty, ColumnsLeftOutOfLineCopiesStillDecide) {
  auto note = [](int k) { return std::string(70, 'n') + std::to_string(k); };
  const Rows held = {Row{"a", "b", note(0)}};
  Rows probing;
  for (int k = 0; k < 2600; ++k) probing.push_back(Row{"a", "b", note(k % 2300)});
  expectHeldAgainstProbing(held, probing);
}

// A row is equal to a line copy only in all of the bytes the copy holds:
// with every row forced onto one hash and a held operand of one row, which
// gets its line copy after the first block of lookups, the probing rows
// (past that block) meet held row 0 first, and equal it or differ from it
// only in the last byte of its last cell, in the last byte of its first, in
// where its bytes split into cells, or in a cell longer than any the copy
// holds in its column: its last by a byte, or its first by more than a line
// (the row is then not laid out past its line). The first block has no row
// equal to the held one, so that no packed copy of it serves the later
// lookups instead.
TEST(SetOperatorsProperty, RowsNearALineCopyAreToldApart) {
  const Row held = {"key", "name_12345", "city_7"};
  std::vector<std::function<Row(int)>> nearOf = {
      [&](int) { return held; },
      [&](int k) {
        Row r = held;
        r[2].back() = static_cast<char>('a' + k % 26);
        return r;
      },
      [&](int k) {
        Row r = held;
        r[0].back() = static_cast<char>('A' + k % 26);
        return r;
      },
      [&](int k) {
        return k % 2 == 0 ? Row{"keyn", "ame_12345", "city_7"} : Row{"ke", "yname_12345", "city_7"};
      },
      [&](int k) {
        Row r = held;
        if (k % 2 == 0) {
          r[2] += static_cast<char>('a' + k % 26);
        } else {
          r[0] += std::string(100, static_cast<char>('a' + k % 26));
        }
        return r;
      },
  };
  Rows probing;
  for (std::size_t k = 0; k < 2600; ++k) {
    const std::size_t variant = k < 2048 ? 1 + k % (nearOf.size() - 1) : k % nearOf.size();
    probing.push_back(nearOf[variant](static_cast<int>(k)));
  }
  expectHeldAgainstProbing({held}, probing);
}

// A held row found equal again and again is compared with a packed copy of
// its cells from the block of lookups after the one that found it twice: few
// distinct rows, each repeated throughout operands longer than two blocks
// (and across a block's end), of cells the copy must keep apart: rows that
// differ only past their first bytes or their first cache line, the same
// bytes split differently between cells, empty cells and long ones, and
// tables of one to twelve columns (the compare is compiled for each count up
// to eight, and once for any). Checked in both widths of row set, with
// every row forced onto one or two hash values, where a copy that is not
// equal walks on to the next held row, and with sets that take the flags for
// packed copies only once the held rows' own lookups find them repeating, as
// sets of 2^22 rows and more do.
TEST(SetOperatorsProperty, RowsRepeatedAcrossBlocksAgreeWithTheReferences) {
  struct Case {
    const char* what;
    std::function<Row(int)> rowOf;  // the cells of the row of key k
  };
  const Case cases[] = {
      {"short cells",
       [](int k) {
         return Row{std::to_string(k), "c" + std::to_string(k % 3), ""};
       }},
      {"rows that differ only past their first bytes",
       [](int k) {
         return Row{std::string(40, 'p') + static_cast<char>('a' + k % 8), std::string(20, 'q') + std::to_string(k / 8),
                    std::string(100, 'r') + std::to_string(k % 2)};
       }},
      {"the same bytes split differently",
       [](int k) {
         const std::string bytes = "abcdefghijklmnopqrst";
         const std::size_t at = static_cast<std::size_t>(k % 6) * 3;
         return Row{bytes.substr(0, at), bytes.substr(at), std::to_string(k / 6)};
       }},
      {"empty cells",
       [](int k) {
         return Row{k % 2 == 0 ? "" : "x", "", k < 2 ? "" : std::to_string(k)};
       }},
      {"long cells",
       [](int k) {
         return Row{std::string(static_cast<std::size_t>(150 + k % 4), 'z'), std::to_string(k / 4),
                    std::string(70, static_cast<char>('a' + k % 3))};
       }},
      {"one column", [](int k) { return Row{std::string(static_cast<std::size_t>(k % 3), 'o') + std::to_string(k)}; }},
      {"eight columns, rows that differ in the last two, split differently",
       [](int k) {
         Row row;
         for (int c = 0; c < 6; ++c) row.push_back(std::to_string(c));
         const std::string pair = "pair" + std::to_string(k);
         const std::size_t at = k % 2 == 0 ? 2 : 3;
         row.push_back(pair.substr(0, at));
         row.push_back(pair.substr(at));
         return row;
       }},
      {"twelve columns, rows that differ in the last",
       [](int k) {
         Row row;
         for (int c = 0; c < 11; ++c) row.push_back(c % 3 == 0 ? std::string(20, 'w') : std::to_string(c));
         row.push_back(std::string(30, 'l') + std::to_string(k));
         return row;
       }},
  };
  // Keys 0..25: most rows in both operands, a few in one only.
  constexpr int kRows = 2600;
  auto draw = [](const Case& c, int from, unsigned seed) {
    std::mt19937 rng(seed);
    Rows rows;
    for (int i = 0; i < kRows; ++i) rows.push_back(c.rowOf(from + static_cast<int>(rng() % 24)));
    // One row on both sides of the end of the first block of lookups.
    for (int i = 2045; i < 2051; ++i) rows[static_cast<std::size_t>(i)] = rows[2045];
    return rows;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::Names names;
    for (std::size_t col = 0; col < c.rowOf(0).size(); ++col)
      names.push_back(std::string(1, static_cast<char>('A' + col)));
    const Relation x = tableOfRows("X", names, draw(c, 0, 5));
    const Relation y = tableOfRows("Y", names, draw(c, 2, 6));
    for (const auto& [first, second] : {std::pair{&x, &y}, std::pair{&y, &x}, std::pair{&x, &x}}) {
      const test::Outcome unionRef = referenceUnion(*first, *second);
      const test::Outcome diffRef = referenceDiff(*first, *second);
      for (const bool wide : {false, true}) {
        for (std::uint64_t mask : {~std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{0}}) {
          for (const bool flagsLater : {false, true}) {
            const RowSetOptions options{mask, wide, RowSetOptions{}.lineCopiesFrom, flagsLater};
            SCOPED_TRACE("hash mask " + std::to_string(mask) + (wide ? ", wide slots" : "") +
                         (flagsLater ? ", flags once rows repeat" : ""));
            EXPECT_EQ(outcomeOf([&] { return unionOf(*first, *second, options); }), unionRef);
            EXPECT_EQ(outcomeOf([&] { return differenceOf(*first, *second, options); }), diffRef);
          }
          if (wide) continue;
          for (const Way& way : kWays) {
            if (way.partitions != RowSetOptions::Partitions::kAlways) continue;
            const RowSetOptions options = withWay(RowSetOptions{mask}, way);
            SCOPED_TRACE("hash mask " + std::to_string(mask) + ", " + way.what);
            EXPECT_EQ(outcomeOf([&] { return unionOf(*first, *second, options); }), unionRef);
            EXPECT_EQ(outcomeOf([&] { return differenceOf(*first, *second, options); }), diffRef);
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace dbms

// Unit tests of the storage classes: Attribute (one column) and Relation (one
// table). Printed output is captured from the console sink and compared byte
// for byte.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Attribute.h"
#include "DBEngine.h"
#include "Output.h"
#include "PodVector.h"
#include "Relation.h"
#include "Session.h"
#include "test_support.h"

namespace dbms {
namespace {

using test::cellsOf;
using test::column;
using test::NarrowEndLimit;
using test::printed;
using test::Strings;

using test::kAttributes;
using test::kBounds;
using test::kNoAttribute;
using test::kSizes;
const char kLine13[] = "-------------\n";
const char kLine26[] = "--------------------------\n";

// A table "T" with the columns a, b, c and the rows (a0 b0 c0) .. (a2 b2 c2).
Relation threeByThree() {
  return Relation("T", {column("a", "INTEGER", {"a0", "a1", "a2"}), column("b", "VARCHAR", {"b0", "b1", "b2"}),
                        column("c", "VARCHAR(20)", {"c0", "c1", "c2"})});
}

// Appends the runs of src to `to`, through the one append of runs.
template <class Row = std::size_t>
void appendRunsOf(Attribute& to, const Attribute& src, const std::vector<RowRun<Row>>& runs) {
  const RunsOf<Attribute, Row> part[] = {{&src, runs}};
  to.appendRuns<Row>(part);
}

// Appends cells [first, first + count) of src to `to`.
void appendRun(Attribute& to, const Attribute& src, std::size_t first, std::size_t count) {
  appendRunsOf(to, src, {RowRun<std::size_t>{first, count}});
}

// --- display forms ---------------------------------------------------------

TEST(AttributeDisplay, ColumnWithoutCellsIsFiveLines) {
  Attribute a("Breakfast", "INTEGER", true);
  EXPECT_EQ(printed([&] { a.display(); }), "-------------\nBreakfast\nINTEGER\n\n-------------\n");
}

TEST(AttributeDisplay, CellsFollowTheEmptyLineInRowOrder) {
  Attribute a = column("Lunch", "VARCHAR(20)", {"Pizza", "", "Caesar Salad"});
  EXPECT_EQ(printed([&] { a.display(); }),
            "-------------\nLunch\nVARCHAR(20)\n\nPizza\n\nCaesar Salad\n-------------\n");
}

TEST(AttributeDisplay, WidthFollowsOnlyTheExactTypeTextVarchar) {
  struct Case {
    const char* type;
    bool withWidth;  // the four-argument constructor
    int width;
    const char* typeLine;
  };
  const Case cases[] = {
      {"VARCHAR", true, 20, "VARCHAR(20)"},     {"VARCHAR", false, 0, "VARCHAR(0)"},
      {"VARCHAR", true, -3, "VARCHAR(-3)"},     {"VARCHAR", true, 2147483647, "VARCHAR(2147483647)"},
      {"VARCHAR(20)", false, 0, "VARCHAR(20)"}, {"VARCHAR(20)", true, 5, "VARCHAR(20)"},
      {"INTEGER", true, 7, "INTEGER"},          {"varchar", true, 20, "varchar"},
      {"Varchar", true, 20, "Varchar"},         {"VARCHAR ", true, 20, "VARCHAR "},
      {" VARCHAR", true, 20, " VARCHAR"},       {"", true, 20, ""},
  };
  for (const Case& c : cases) {
    Attribute a = c.withWidth ? Attribute("n", c.type, false, c.width) : Attribute("n", c.type, false);
    EXPECT_EQ(printed([&] { a.display(); }), std::string(kLine13) + "n\n" + c.typeLine + "\n\n" + kLine13)
        << "type \"" << c.type << "\" width " << c.width;
  }
}

TEST(AttributeDisplay, CellChangesNeverChangeThePrintedWidth) {
  Attribute a("dish", "VARCHAR", false, 12);
  const std::string empty = printed([&] { a.display(); });
  a.addCell("a cell much longer than twelve bytes");
  a.addCell("x");
  EXPECT_EQ(a.getWidth(), 12);
  a.removeCell(0);
  a.removeCell(0);
  EXPECT_EQ(printed([&] { a.display(); }), empty);
  a.addCell("y");
  a.clearAllValues();
  EXPECT_EQ(printed([&] { a.display(); }), empty);
}

// Cells are printed in windows formatted in place, short ones copied in
// 16-byte blocks: many cells of every length from empty to beyond the block,
// across several windows, with a cell longer than a window and the last cell
// short and at the very end of the stored bytes, print exactly as a plain
// loop over the cells does.
TEST(AttributeDisplay, ManyCellsOfEveryLengthPrintInOrder) {
  Attribute a("c", "VARCHAR", false, 3);
  std::string expected = std::string(kLine13) + "c\nVARCHAR(3)\n\n";
  for (int i = 0; i < 9000; ++i) {
    std::string cell(static_cast<std::size_t>(i % 41), static_cast<char>('a' + i % 26));
    if (i == 4000) cell.assign(100000, 'x');
    a.addCell(cell);
    expected += cell + "\n";
  }
  a.addCell("z");
  expected += "z\n";
  expected += kLine13;
  EXPECT_EQ(printed([&] { a.display(); }), expected);
}

TEST(RelationDisplay, TableWithoutColumnsIsThreeLines) {
  Relation r("Empty");
  EXPECT_EQ(printed([&] { r.display(); }), "--------------------------\nEmpty\n--------------------------\n");
}

TEST(RelationDisplay, SampleTableMoarFood) {
  DBEngine engine;
  test::loadQuietly(engine);
  Relation moar = *engine.getTableFromName("MoarFood");
  const std::string expected =
      "--------------------------\n"
      "MoarFood\n"
      "-------------\n"
      "Dessert\n"
      "VARCHAR(20)\n"
      "\n"
      "Ice Cream Sundae\n"
      "Chocolate Bar\n"
      "-------------\n"
      "-------------\n"
      "Midnight Snack\n"
      "VARCHAR(20)\n"
      "\n"
      "Hummus and Carrots\n"
      "Potato Chips\n"
      "-------------\n"
      "--------------------------\n";
  EXPECT_EQ(printed([&] { moar.display(); }), expected);
}

TEST(RelationDisplay, IsTheColumnFormsBetweenTwoLongLines) {
  Relation r = threeByThree();
  std::string expected = std::string(kLine26) + "T\n";
  for (const Attribute& a : r.getAttributes()) expected += printed([&] { a.display(); });
  expected += kLine26;
  EXPECT_EQ(printed([&] { r.display(); }), expected);
}

// --- copies and access -----------------------------------------------------

TEST(AttributeCopy, IsDeepInBothDirections) {
  Attribute original = column("a", "INTEGER", {"1", "2"});
  Attribute copy = original;
  copy.addCell("3");
  copy.setName("b");
  copy.removeCell(0);
  EXPECT_EQ(original.getValues(), (Strings{"1", "2"}));
  EXPECT_EQ(original.getName(), "a");
  original.clearAllValues();
  EXPECT_EQ(copy.getValues(), (Strings{"2", "3"}));

  Attribute assigned;
  assigned = copy;
  copy.addCell("4");
  EXPECT_EQ(assigned.getValues(), (Strings{"2", "3"}));
  EXPECT_EQ(assigned.getType(), "INTEGER");
}

// Copies share their cells until one side changes them. Every kind of change,
// made on either side of a copy (copy construction, assignment, a copy of a
// copy), must stay on that side; the other keeps every cell and its name.
TEST(AttributeCopy, ChangesOnEitherSideStayThere) {
  struct Change {
    const char* what;
    std::function<void(Attribute&)> apply;
  };
  const Change changes[] = {
      {"a cell added", [](Attribute& a) { a.addCell("new"); }},
      {"an empty cell added", [](Attribute& a) { a.addCell(""); }},
      {"the first cell removed", [](Attribute& a) { a.removeCell(0); }},
      {"the last cell removed", [](Attribute& a) { a.removeCell(a.getSize() - 1); }},
      {"cleared", [](Attribute& a) { a.clearAllValues(); }},
      {"renamed", [](Attribute& a) { a.setName("renamed"); }},
      {"its own cells appended", [](Attribute& a) { appendRun(a, a, 0, a.cellCount()); }},
      {"a cell repeated", [](Attribute& a) { a.appendRepeated(a, 1, 3); }},
      {"rows gathered",
       [](Attribute& a) {
         a.appendRows(a, std::vector<std::size_t>{2, 0});
       }},
  };
  const Strings cells = {"x", "", "a longer cell than sixteen bytes"};
  for (const Change& c : changes) {
    for (bool changeCopy : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (changeCopy ? ", on the copy" : ", on the original"));
      Attribute original = column("a", "VARCHAR", cells);
      Attribute copy = original;
      Attribute assigned;
      assigned = original;
      Attribute second = copy;  // a copy of a copy
      Attribute expected = column("a", "VARCHAR", cells);
      c.apply(expected);
      c.apply(changeCopy ? copy : original);
      const Attribute& changed = changeCopy ? copy : original;
      const Attribute& kept = changeCopy ? original : copy;
      EXPECT_EQ(changed.getValues(), expected.getValues());
      EXPECT_EQ(changed.getName(), expected.getName());
      for (const Attribute* other :
           {&kept, static_cast<const Attribute*>(&assigned), static_cast<const Attribute*>(&second)}) {
        EXPECT_EQ(other->getValues(), cells);
        EXPECT_EQ(other->getName(), "a");
      }
      // The unchanged side can still change on its own.
      Attribute& other = changeCopy ? original : copy;
      other.addCell("later");
      EXPECT_EQ(changed.getValues(), expected.getValues());
      EXPECT_EQ(assigned.getValues(), cells);
    }
  }
}

// A view of a cell stays what it was while a copy of the column changes, and
// columns that took all of another's cells (and so share them) part as soon
// as one changes.
TEST(AttributeCopy, ViewsAndSharedAppendsStayCorrect) {
  Attribute original = column("a", "VARCHAR", {"one", "two"});
  std::string_view view = original.cell(1);
  Attribute copy = original;
  copy.removeCell(0);
  copy.addCell("three");
  copy.clearAllValues();
  EXPECT_EQ(view, "two");
  EXPECT_EQ(original.cell(1), "two");

  Attribute taker("b", "VARCHAR", false);
  appendRun(taker, original, 0, original.cellCount());
  original.addCell("after");
  EXPECT_EQ(taker.getValues(), (Strings{"one", "two"}));
  taker.removeCell(0);
  EXPECT_EQ(original.getValues(), (Strings{"one", "two", "after"}));
}

// Tables copy through their columns: a change through a stored column's
// pointer, a row added or removed, or a column renamed reaches one side only.
TEST(RelationCopy, ChangesOnEitherSideStayThere) {
  struct Change {
    const char* what;
    std::function<void(Relation&)> apply;
  };
  const Change changes[] = {
      {"a row added",
       [](Relation& r) {
         r.insertTuple({"x", "y", "z"});
       }},
      {"a row removed", [](Relation& r) { r.removeTuple(1); }},
      {"its own rows appended", [](Relation& r) { r.insertFromRelation(r); }},
      {"a column renamed", [](Relation& r) { r.renameAttribute("b", "renamed"); }},
      {"a cell added through the stored column", [](Relation& r) { r.getAttributeByName("c")->addCell("w"); }},
      {"a column cleared through the stored column", [](Relation& r) { r.getAttributeByName("a")->clearAllValues(); }},
      {"the table renamed", [](Relation& r) { r.setTableName("U"); }},
  };
  for (const Change& c : changes) {
    for (bool changeCopy : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (changeCopy ? ", on the copy" : ", on the original"));
      Relation original = threeByThree();
      Relation copy = original;
      Relation expected = threeByThree();
      c.apply(expected);
      c.apply(changeCopy ? copy : original);
      const Relation& changed = changeCopy ? copy : original;
      const Relation& kept = changeCopy ? original : copy;
      EXPECT_EQ(cellsOf(changed), cellsOf(expected));
      EXPECT_EQ(changed.getAttributeNames(), expected.getAttributeNames());
      EXPECT_EQ(changed.getTableName(), expected.getTableName());
      EXPECT_EQ(cellsOf(kept), cellsOf(threeByThree()));
      EXPECT_EQ(kept.getAttributeNames(), (Strings{"a", "b", "c"}));
      EXPECT_EQ(kept.getTableName(), "T");
    }
  }
}

// A table moved from, by construction or by assignment, is left empty and
// nameless, prints as such, and takes columns and rows again as a new one.
TEST(RelationMove, LeavesTheSourceEmptyAndNameless) {
  struct Case {
    const char* what;
    std::function<Relation(Relation&)> move;
  };
  const Case cases[] = {
      {"move construction", [](Relation& from) { return Relation(std::move(from)); }},
      {"move assignment",
       [](Relation& from) {
         Relation to("other", {column("z", "INTEGER", {"9"})});
         to = std::move(from);
         return to;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Relation from = threeByThree();
    const Relation to = c.move(from);
    EXPECT_EQ(to.getTableName(), "T");
    EXPECT_EQ(cellsOf(to), cellsOf(threeByThree()));
    EXPECT_EQ(from.getTableName(), "");
    EXPECT_EQ(from.getSize(), 0);
    EXPECT_EQ(from.rowCount(), 0u);
    EXPECT_EQ(printed([&] { from.display(); }), std::string(kLine26) + "\n" + kLine26);
    from.insertAttributes({column("a", "INTEGER", {})});
    from.insertTuple({"1"});
    EXPECT_EQ(cellsOf(from), (std::vector<Strings>{{"1"}}));
  }
}

TEST(AttributeCopy, DefaultAndConstructedFields) {
  Attribute none;
  EXPECT_EQ(none.getName(), "");
  EXPECT_EQ(none.getType(), "");
  EXPECT_FALSE(none.isKey());
  EXPECT_EQ(none.getWidth(), 0);
  EXPECT_EQ(none.getSize(), 0);

  Attribute three("k", "VARCHAR", true);
  EXPECT_TRUE(three.isKey());
  EXPECT_EQ(three.getWidth(), 0);
  Attribute four("k", "VARCHAR", false, 30);
  EXPECT_FALSE(four.isKey());
  EXPECT_EQ(four.getWidth(), 30);
}

TEST(AttributeCells, RemoveShiftsAndBytesStayExact) {
  // Cells of any bytes, empty ones included, keep their exact content when a
  // neighbour is removed.
  const std::string nul("a\0b", 3);
  Attribute a = column("c", "VARCHAR", {"", nul, "  blank  ", "\r\n", "last"});
  a.removeCell(1);
  EXPECT_EQ(a.getValues(), (Strings{"", "  blank  ", "\r\n", "last"}));
  a.removeCell(3);
  EXPECT_EQ(a.getValues(), (Strings{"", "  blank  ", "\r\n"}));
  a.removeCell(0);
  EXPECT_EQ(a.getValues(), (Strings{"  blank  ", "\r\n"}));
  EXPECT_EQ(a[1], "\r\n");
  EXPECT_EQ(a.cell(0), "  blank  ");
  a.addCell(nul);
  EXPECT_EQ(a[2], nul);
  EXPECT_EQ(a.getSize(), 3);
}

// Cell end offsets take 32 bits until a column's bytes pass a limit (4 GiB
// outside tests) and 64 bits from then on. Every operation on cells must read
// and write both widths alike, also across a switch in the middle and between
// a column of each width: each case runs with no switch, a switch after a few
// bytes, and 64 bits from the first byte, and must give what the plain lists
// of strings give.
TEST(AttributeCells, BothWidthsOfEndOffsetsHoldTheSameCells) {
  const Strings cells = {"", "a", "bc", "", "defgh", std::string("\0x", 2), "ijklmnopqrstuvwxyz0123", "z"};
  auto filled = [&cells](std::size_t times) {
    Attribute a("c", "VARCHAR", false);
    for (std::size_t t = 0; t < times; ++t) {
      for (const std::string& c : cells) a.addCell(c);
    }
    return a;
  };
  Strings twice = cells;
  twice.insert(twice.end(), cells.begin(), cells.end());
  for (const std::uint64_t limit : {std::uint64_t{UINT32_MAX}, std::uint64_t{7}, std::uint64_t{0}}) {
    SCOPED_TRACE("narrow end limit " + std::to_string(limit));
    // Columns made before the limit is lowered keep 32-bit offsets until a
    // change widens them: mixed widths meet below.
    const Attribute narrowBefore = filled(1);
    const NarrowEndLimit forced(limit);
    Attribute a = filled(2);
    EXPECT_EQ(a.getValues(), twice);

    Attribute removed = a;
    removed.removeCell(2);
    Strings expected = twice;
    expected.erase(expected.begin() + 2);
    EXPECT_EQ(removed.getValues(), expected);

    Attribute appended = narrowBefore;
    appendRun(appended, a, 3, 6);
    expected = cells;
    expected.insert(expected.end(), twice.begin() + 3, twice.begin() + 9);
    EXPECT_EQ(appended.getValues(), expected);

    Attribute self = a;
    appendRun(self, self, 0, self.cellCount());
    expected = twice;
    expected.insert(expected.end(), twice.begin(), twice.end());
    EXPECT_EQ(self.getValues(), expected);

    Attribute repeated = narrowBefore;
    repeated.appendRepeated(a, 4, 3);
    expected = cells;
    expected.insert(expected.end(), 3, "defgh");
    EXPECT_EQ(repeated.getValues(), expected);

    const std::vector<std::size_t> rows = {15, 0, 1, 2, 6, 6, 9};
    for (const Attribute* into : {&narrowBefore, static_cast<const Attribute*>(&a)}) {
      Attribute picked = *into;
      picked.appendRows(a, rows);
      picked.appendRows(narrowBefore, std::span<const std::size_t>(rows.data() + 1, 5));
      expected = into->getValues();
      for (std::size_t r : rows) expected.push_back(twice[r]);
      for (std::size_t k = 1; k <= 5; ++k) expected.push_back(cells[rows[k]]);
      EXPECT_EQ(picked.getValues(), expected);
    }

    // Runs: from row 0, empty, single rows, up to the last cell (whose block
    // would run past the stored bytes), in any order, from either width.
    const std::vector<RowRun<std::size_t>> runs = {{0, 3}, {5, 0}, {15, 1}, {7, 1}, {10, 6}, {2, 2}};
    std::vector<RowRun<std::uint32_t>> runs32;
    for (const RowRun<std::size_t>& run : runs) {
      runs32.push_back({static_cast<std::uint32_t>(run.first % cells.size()), static_cast<std::uint32_t>(run.count)});
    }
    runs32[4].count = 2;  // {2, 2}: within the narrow column's cells
    for (const Attribute* into : {&narrowBefore, static_cast<const Attribute*>(&a)}) {
      Attribute picked = *into;
      appendRunsOf(picked, a, runs);
      appendRunsOf(picked, narrowBefore, runs32);
      expected = into->getValues();
      for (const RowRun<std::size_t>& run : runs) {
        for (std::size_t r = run.first; r < run.first + run.count; ++r) expected.push_back(twice[r]);
      }
      for (const RowRun<std::uint32_t>& run : runs32) {
        for (std::size_t r = run.first; r < run.first + run.count; ++r) expected.push_back(cells[r]);
      }
      EXPECT_EQ(picked.getValues(), expected);
    }
    // Runs of several sources at once, one of them without cells and one
    // the column itself.
    for (const Attribute* into : {&narrowBefore, static_cast<const Attribute*>(&a)}) {
      Attribute picked = *into;
      const Attribute none("n", "VARCHAR", false);
      const std::vector<RowRun<std::size_t>> some = {{6, 2}, {0, 1}};
      const std::vector<RowRun<std::size_t>> empty = {{0, 0}};
      const RunsOf<Attribute> parts[] = {{&a, runs}, {&none, empty}, {&picked, some}, {&narrowBefore, some}};
      const Strings before = picked.getValues();
      picked.appendRuns<std::size_t>(parts);
      expected = before;
      for (const RowRun<std::size_t>& run : runs) {
        for (std::size_t r = run.first; r < run.first + run.count; ++r) expected.push_back(twice[r]);
      }
      for (const Strings& from : {before, cells}) {
        for (const RowRun<std::size_t>& run : some) {
          for (std::size_t r = run.first; r < run.first + run.count; ++r) expected.push_back(from[r]);
        }
      }
      EXPECT_EQ(picked.getValues(), expected);
    }
    Attribute selfRuns = a;
    appendRunsOf(selfRuns, selfRuns, std::vector<RowRun<std::size_t>>{{1, 15}, {0, 1}});
    expected = twice;
    expected.insert(expected.end(), twice.begin() + 1, twice.end());
    expected.push_back(twice[0]);
    EXPECT_EQ(selfRuns.getValues(), expected);

    std::vector<std::size_t> found;
    a.findEqual("defgh", a.cellCount(), &found);
    EXPECT_EQ(found, (std::vector<std::size_t>{4, 12}));
    std::vector<std::uint64_t> hashA(cells.size(), 1), hashB(cells.size(), 1);
    const CellScan scanA(a), scanNarrow(narrowBefore);
    scanA.mixCellHashes(cells.size(), hashA);
    scanNarrow.mixCellHashes(0, hashB);
    EXPECT_EQ(hashA, hashB) << "equal cells hash alike whatever the width";
    // Two columns in one pass mix as the two one after the other, in order.
    std::vector<std::uint64_t> pair(cells.size(), 7), oneByOne(cells.size(), 7);
    CellScan::mixCellHashes(scanA, scanNarrow, 3, std::span<std::uint64_t>(pair.data(), 5));
    scanA.mixCellHashes(3, std::span<std::uint64_t>(oneByOne.data(), 5));
    scanNarrow.mixCellHashes(3, std::span<std::uint64_t>(oneByOne.data(), 5));
    EXPECT_EQ(pair, oneByOne);
    // Asked for, the pass gives the longest of the cells it hashed; else 0.
    auto longestOf = [&](std::size_t from, std::size_t n) {
      std::size_t most = 0;
      for (std::size_t i = from; i < from + n; ++i) most = std::max(most, twice[i].size());
      return most;
    };
    for (const auto& [from, n] : {std::pair<std::size_t, std::size_t>{0, 5}, {5, 3}, {1, 1}, {0, 16}}) {
      std::vector<std::uint64_t> some(n, 7);
      EXPECT_EQ(scanA.mixCellHashes(from, some, true), longestOf(from, n)) << from << "+" << n;
      EXPECT_EQ(scanA.mixCellHashes(from, some), 0u);
      if (from + n > cells.size()) continue;
      const auto [x, y] = CellScan::mixCellHashes(scanA, scanNarrow, from, some, true);
      EXPECT_EQ(x, longestOf(from, n));
      EXPECT_EQ(y, longestOf(from, n));
    }
    for (std::size_t i = 0; i < cells.size(); ++i) {
      EXPECT_TRUE(scanA.sameCell(i + cells.size(), scanNarrow, i)) << i;
      EXPECT_FALSE(scanA.sameCell(i, scanNarrow, (i + 1) % cells.size()) && cells[i] != cells[(i + 1) % cells.size()]);
    }
    // Only 32-bit offsets are handed out raw.
    const char* data = nullptr;
    const std::uint32_t* ends = nullptr;
    std::size_t stored = 0;
    EXPECT_EQ(scanA.narrowCells(&data, &ends, &stored), limit == UINT32_MAX);
    ASSERT_TRUE(scanNarrow.narrowCells(&data, &ends, &stored));
    ASSERT_EQ(ends[cells.size() - 1], stored);
    for (std::size_t i = 0; i < cells.size(); ++i) {
      EXPECT_EQ(std::string_view(data + (i == 0 ? 0 : ends[i - 1]), data + ends[i]), cells[i]) << i;
    }
    std::string shown = "-------------\nc\nVARCHAR(0)\n\n";
    for (const std::string& c : twice) shown += c + "\n";
    EXPECT_EQ(printed([&] { a.display(); }), shown + "-------------\n");

    Attribute cleared = a;
    cleared.clearAllValues();
    cleared.addCell("after");
    EXPECT_EQ(cleared.getValues(), Strings{"after"});
  }
}

// Short and medium cells and lines are copied as overlapping word and
// 16-byte blocks, and blocks past a megabyte move to mappings that grow in
// place or move whole: every byte of every length must land where it
// belongs, through all of that. Bytes differ along a cell, so a block copied
// to the wrong place shows.
TEST(AttributeCells, EveryLengthKeepsEveryByteAcrossGrowth) {
  auto text = [](std::size_t n, std::size_t salt) {
    std::string s(n, '\0');
    for (std::size_t j = 0; j < n; ++j) s[j] = static_cast<char>((salt * 31 + j * 7) % 251 + 1);
    return s;
  };
  Attribute a("c", "VARCHAR", false, 3);
  DBEngine engine;
  std::string log;
  std::size_t cells = 0;
  // About 6 MB of each: three doublings past the mapping threshold.
  for (std::size_t bytes = 0; bytes < (std::size_t{6} << 20); ++cells) {
    const std::string cell = text(cells % 200, cells);
    a.addCell(cell);
    engine.storeCommands(cell);
    log += cell;
    log += '\n';
    bytes += cell.size();
  }
  ASSERT_EQ(a.getSize(), static_cast<int>(cells));
  for (std::size_t i = 0; i < cells; ++i) {
    ASSERT_EQ(a.cell(i), text(i % 200, i)) << "cell " << i;
  }
  EXPECT_TRUE(engine.commandLog() == log);
}

// Runs of a few cells are copied as one fixed block of bytes and one of
// offsets, longer ones exactly, and so are the runs too near the end of
// their source or of the column's room for the fixed blocks: whatever a
// run's length in cells and bytes, and wherever it lies, the cells must be
// the source's, and what a fixed block writes past a run must not survive
// the next. Cells differ along their bytes and from each other, so a byte
// or an offset left from a block shows. The block is sized by the mean of
// the runs: cells of up to 6, 14 and 40 bytes take each size, with runs on
// both sides of it.
TEST(AttributeCells, RunsOfEveryLengthGatherExactly) {
  auto text = [](std::size_t n, std::size_t salt) {
    std::string s(n, '\0');
    for (std::size_t j = 0; j < n; ++j) s[j] = static_cast<char>((salt * 37 + j * 11) % 251 + 1);
    return s;
  };
  for (const std::size_t longest : {6, 14, 40}) {
    SCOPED_TRACE("cells of up to " + std::to_string(longest) + " bytes");
    Strings cells;
    for (std::size_t i = 0; i < 300; ++i) cells.push_back(text((i * 7 + i / 3) % (longest + 1), i));
    // The source's block ends with its last cell: a change copies a shared
    // column's block at its exact size, and taking out an empty cell leaves
    // it so. A block read past the last cells then reads outside the block,
    // which a build with the address sanitizer reports.
    Strings withEmpty = {""};
    withEmpty.insert(withEmpty.end(), cells.begin(), cells.end());
    const Attribute shared = column("c", "VARCHAR", withEmpty);
    Attribute src = shared;
    src.removeCell(0);
    ASSERT_EQ(src.getValues(), cells);
    // A run list of every count from 1 to 12 at every offset of a stride,
    // then the runs that end the source, in an order that moves back and
    // forth: each fixed block lands over the one before.
    std::vector<RowRun<std::size_t>> runs;
    for (std::size_t count = 1; count <= 12; ++count) {
      for (std::size_t first = count; first + count < cells.size(); first += 23 + count) runs.push_back({first, count});
    }
    for (std::size_t count = 1; count <= 12; ++count) runs.push_back({cells.size() - count, count});
    runs.push_back({0, 1});
    runs.push_back({0, cells.size()});
    Strings gathered;
    for (const RowRun<std::size_t>& run : runs) {
      for (std::size_t r = run.first; r < run.first + run.count; ++r) gathered.push_back(cells[r]);
    }
    for (const std::uint64_t limit : {std::uint64_t{UINT32_MAX}, std::uint64_t{0}}) {
      SCOPED_TRACE("narrow end limit " + std::to_string(limit));
      const NarrowEndLimit forced(limit);
      for (const Strings& before : {Strings{}, Strings{"x", text(30, 999)}}) {
        Attribute into = column("c", "VARCHAR", before);
        appendRunsOf(into, src, runs);
        Strings expected = before;
        expected.insert(expected.end(), gathered.begin(), gathered.end());
        EXPECT_EQ(into.getValues(), expected);
      }
      // From the column itself, whose spare room past its cells the blocks
      // read.
      Attribute self = column("c", "VARCHAR", cells);
      appendRunsOf(self, self, runs);
      Strings expected = cells;
      expected.insert(expected.end(), gathered.begin(), gathered.end());
      EXPECT_EQ(self.getValues(), expected);
    }
  }
}

// A cell's hash is the same whichever way its block is hashed: among cells
// under 8 or 16 bytes, among longer ones, and as the last cell of its
// column, where fewer than a word's bytes may follow it.
TEST(AttributeCells, ACellHashesAlikeWhateverItsNeighbours) {
  const std::vector<std::string> company = {
      "", "ab", "0123456789abc", std::string(20, 'q'), std::string(30, 'r'), std::string(33, 's')};
  for (std::size_t len = 0; len <= 40; ++len) {
    std::string cell;
    for (std::size_t k = 0; k < len; ++k) cell.push_back(static_cast<char>('A' + (k * 7 + len) % 50));
    std::vector<std::uint64_t> hashes;
    // The cells hashed are `before`, the cell and `after`; a cell that is
    // not hashed may follow them, so that whole words are readable.
    auto hashAmong = [&](const std::vector<std::string>& before, const std::vector<std::string>& after,
                         bool padded = true) {
      Attribute a("c", "VARCHAR", false);
      for (const std::string& c : before) a.addCell(c);
      a.addCell(cell);
      for (const std::string& c : after) a.addCell(c);
      if (padded) a.addCell(std::string(16, '-'));
      std::vector<std::uint64_t> h(before.size() + 1 + after.size(), 5);
      CellScan(a).mixCellHashes(0, h);
      hashes.push_back(h[before.size()]);
      std::vector<std::uint64_t> pair(h.size(), 5);
      CellScan::mixCellHashes(CellScan(a), CellScan(a), 0, pair);
      hashes.push_back(pair[before.size()]);
    };
    hashAmong({}, {}, false);           // alone: the column's last cell
    hashAmong({"x"}, {"y", "zz", ""});  // among short cells, if it is one
    for (const std::string& c : company) hashAmong({c}, {c, c});
    for (std::size_t i = 2; i < hashes.size(); ++i) {
      EXPECT_EQ(hashes[i], hashes[i % 2]) << "a cell of " << len << " bytes, way " << i;
    }
  }
}

// A long block of cells hashes as each of its cells does alone, which is the
// loop of one cell at a time: where the processor has the vector
// instructions, most of a long block is hashed eight cells at a time, and
// every such block must give the values that equal cells elsewhere in a
// column get, and find the longest of its cells as the loop does.
TEST(AttributeCells, ALongBlockHashesAsItsCellsAlone) {
  auto cellOf = [](std::size_t len, std::size_t seed) {
    std::string cell;
    for (std::size_t k = 0; k < len; ++k) cell.push_back(static_cast<char>('!' + (k * 13 + seed * 7) % 90));
    return cell;
  };
  // Lengths for each shape of block, the last ones ending the column where
  // fewer than a word's bytes may follow them.
  const std::vector<std::vector<std::size_t>> shapes = {
      {0, 1, 7, 3, 5, 2, 6, 4},                                     // short
      {8, 15, 0, 9, 12, 7, 14, 10, 11, 13, 16},                     // medium (and 16, which is not)
      {17, 96, 0, 3, 40, 8, 24, 25, 16, 9, 64, 33, 1, 23, 31, 32},  // any
  };
  for (const std::uint64_t limit : {std::uint64_t{UINT32_MAX}, std::uint64_t{0}}) {
    SCOPED_TRACE("narrow end limit " + std::to_string(limit));
    const NarrowEndLimit forced(limit);
    for (const std::vector<std::size_t>& lengths : shapes) {
      for (const std::size_t rows : {std::size_t{8}, std::size_t{23}, std::size_t{70}}) {
        Strings cells;
        for (std::size_t r = 0; r < rows; ++r) cells.push_back(cellOf(lengths[r % lengths.size()], r));
        // The other column of a pair: short and medium cells, in a pattern
        // of their own.
        Strings other;
        for (std::size_t r = 0; r < rows; ++r) other.push_back(cellOf(r % 3 == 0 ? 9 : 2, r + 1));
        const Attribute a = column("a", "VARCHAR", cells);
        const Attribute b = column("b", "VARCHAR", other);
        for (const std::size_t first : {std::size_t{0}, std::size_t{3}}) {
          const std::size_t n = rows - first;
          std::vector<std::uint64_t> block(n, 11);
          std::vector<std::uint64_t> alone(n, 11);
          std::size_t longest = 0;
          for (std::size_t r = first; r < rows; ++r) longest = std::max(longest, cells[r].size());
          EXPECT_EQ(CellScan(a).mixCellHashes(first, block, true), longest);
          for (std::size_t r = 0; r < n; ++r) CellScan(a).mixCellHashes(first + r, std::span(alone).subspan(r, 1));
          EXPECT_EQ(block, alone) << rows << " rows from " << first << ", first length " << lengths[0];
          std::vector<std::uint64_t> pair(n, 11);
          CellScan::mixCellHashes(CellScan(a), CellScan(b), first, pair);
          for (std::size_t r = 0; r < n; ++r) CellScan(b).mixCellHashes(first + r, std::span(alone).subspan(r, 1));
          EXPECT_EQ(pair, alone) << rows << " rows from " << first << ", in a pair";
          std::vector<std::uint64_t> swapped(n, 11);
          std::vector<std::uint64_t> oneByOne(n, 11);
          CellScan::mixCellHashes(CellScan(b), CellScan(a), first, swapped);
          CellScan(b).mixCellHashes(first, oneByOne);
          CellScan(a).mixCellHashes(first, oneByOne);
          EXPECT_EQ(swapped, oneByOne) << rows << " rows from " << first << ", second of a pair";
        }
      }
    }
  }
}

// Folding a block of row hashes folds each as it would be folded alone,
// eight at a time where the processor has the vector instructions.
TEST(AttributeCells, FoldingABlockFoldsEachHashAlone) {
  std::vector<std::uint64_t> block;
  for (std::uint64_t k = 0; k < 37; ++k) block.push_back(k * 0x9e3779b97f4a7c15ULL ^ (k << 40));
  for (const std::uint64_t mask : {~std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{0xffff0000ffff}}) {
    std::vector<std::uint64_t> folded = block;
    CellScan::foldRowHashes(folded, mask);
    std::vector<std::uint64_t> alone = block;
    for (std::uint64_t& h : alone) CellScan::foldRowHashes(std::span(&h, 1), mask);
    EXPECT_EQ(folded, alone) << mask;
    for (const std::uint64_t h : folded) EXPECT_EQ(h & ~mask, 0u);
  }
}

TEST(AttributeCells, ClearAllValuesKeepsEverythingButTheCells) {
  Attribute a("dish", "VARCHAR", true, 20);
  a.addCell("Pizza");
  a.addCell("Ribs");
  a.clearAllValues();
  EXPECT_EQ(a.getSize(), 0);
  EXPECT_TRUE(a.getValues().empty());
  EXPECT_EQ(a.getName(), "dish");
  EXPECT_EQ(a.getType(), "VARCHAR");
  EXPECT_TRUE(a.isKey());
  EXPECT_EQ(a.getWidth(), 20);
  a.addCell("Steak");
  EXPECT_EQ(a.getSize(), 1);
  EXPECT_EQ(a[0], "Steak");
}

TEST(RelationAccess, GetAttributeByNameGivesTheStoredColumn) {
  Relation r = threeByThree();
  Attribute* b = r.getAttributeByName("b");
  ASSERT_NE(b, nullptr);
  b->setName("renamed");
  b->removeCell(0);
  EXPECT_EQ(r.getAttributeNames(), (Strings{"a", "renamed", "c"}));
  EXPECT_EQ(r[1].getValues(), (Strings{"b1", "b2"}));
}

TEST(RelationAccess, AccessorsReturnCopies) {
  Relation r = threeByThree();
  const std::vector<Strings> before = cellsOf(r);

  Attribute col = r[0];
  col.addCell("extra");
  col.setName("x");
  std::vector<Attribute> cols = r.getAttributes();
  cols[1].clearAllValues();
  cols.pop_back();
  Strings tuple = r.getTuple(1);
  tuple[0] = "changed";
  Strings names = r.getAttributeNames();
  names[2] = "changed";
  std::string name = r.getTableName();
  name += "!";

  EXPECT_EQ(cellsOf(r), before);
  EXPECT_EQ(r.getAttributeNames(), (Strings{"a", "b", "c"}));
  EXPECT_EQ(r.getTableName(), "T");
  EXPECT_EQ(r.getTuple(1), (Strings{"a1", "b1", "c1"}));
}

TEST(RelationAccess, ConstructorAndInsertAttributesCopyTheColumns) {
  std::vector<Attribute> cols = {column("a", "INTEGER", {"1"}), column("b", "INTEGER", {"2"})};
  Relation r("T", cols);
  r.insertAttributes(cols);
  cols[0].addCell("changed");
  cols[1].setName("changed");
  EXPECT_EQ(r.getAttributeNames(), (Strings{"a", "b", "a", "b"}));
  EXPECT_EQ(r.getTuple(0), (Strings{"1", "2", "1", "2"}));
  EXPECT_EQ(r.getSize(), 4);
}

TEST(RelationAccess, GetTupleIsRowAcrossColumns) {
  Relation r = threeByThree();
  EXPECT_EQ(r.getTuple(0), (Strings{"a0", "b0", "c0"}));
  EXPECT_EQ(r.getTuple(2), (Strings{"a2", "b2", "c2"}));
  EXPECT_TRUE(Relation("none").getTuple(0).empty());
}

TEST(RelationAccess, GetSizeIsTheColumnCount) {
  DBEngine engine;
  test::loadQuietly(engine);
  Relation food = *engine.getTableFromName("Food");
  EXPECT_EQ(food.getSize(), 3);
  food.insertTuple({"Eggs", "Soup", "Fish"});
  food.insertTuple({"Toast", "Salad", "Pasta"});
  EXPECT_EQ(food.getSize(), 3);
  EXPECT_EQ(food[0].getSize(), 5);
  EXPECT_EQ(Relation("none").getSize(), 0);
}

// --- insertTuple -----------------------------------------------------------

TEST(RelationInsertTuple, SizeMismatchChangesNothing) {
  struct Case {
    Strings tuple;
    const char* message;
    bool appended;
  };
  const Case cases[] = {
      {{"x", "y"}, kSizes, false}, {{"x", "y", "z", "w"}, kSizes, false},
      {{}, kSizes, false},         {{"x", "y", "z"}, "", true},
      {{"", "", ""}, "", true},
  };
  for (const Case& c : cases) {
    Relation r = threeByThree();
    std::vector<Strings> expected = cellsOf(r);
    if (c.appended) {
      for (std::size_t i = 0; i < expected.size(); ++i) expected[i].push_back(c.tuple[i]);
    }
    EXPECT_EQ(printed([&] { r.insertTuple(c.tuple); }), c.message) << c.tuple.size() << " values";
    EXPECT_EQ(cellsOf(r), expected) << c.tuple.size() << " values";
  }
}

TEST(RelationInsertTuple, TableWithoutColumnsTakesOnlyTheEmptyList) {
  Relation r("none");
  EXPECT_EQ(printed([&] { r.insertTuple({}); }), "");
  EXPECT_EQ(r.getSize(), 0);
  EXPECT_EQ(printed([&] { r.insertTuple({"x"}); }), kSizes);
  EXPECT_EQ(r.getSize(), 0);
}

// --- insertFromRelation ----------------------------------------------------

TEST(RelationInsertFromRelation, RefusalsAndAcceptance) {
  struct Case {
    const char* what;
    Relation other;
    const char* message;
    std::vector<Strings> cells;  // the target's cells afterwards
  };
  const std::vector<Strings> unchanged = {{"1"}, {"2"}};
  const Case cases[] = {
      {"fewer columns", Relation("O", {column("a", "INTEGER", {"9"})}), kSizes, unchanged},
      {"more columns",
       Relation("O", {column("a", "INTEGER", {"9"}), column("b", "INTEGER", {"8"}), column("c", "INTEGER", {"7"})}),
       kSizes, unchanged},
      {"no columns", Relation("O"), kSizes, unchanged},
      {"another order", Relation("O", {column("b", "INTEGER", {"9"}), column("a", "INTEGER", {"8"})}), kAttributes,
       unchanged},
      {"names differing in case", Relation("O", {column("a", "INTEGER", {"9"}), column("B", "INTEGER", {"8"})}),
       kAttributes, unchanged},
      {"other types and keys", Relation("O", {Attribute("a", "VARCHAR", true, 40), column("b", "something else", {})}),
       "", unchanged},
      {"other types with rows",
       Relation("O", {column("a", "VARCHAR(20)", {"9", "7"}), column("b", "", {"8", "6"})}),
       "",
       {{"1", "9", "7"}, {"2", "8", "6"}}},
  };
  for (const Case& c : cases) {
    Relation r("T", {column("a", "INTEGER", {"1"}), column("b", "INTEGER", {"2"})});
    EXPECT_EQ(printed([&] { r.insertFromRelation(c.other); }), c.message) << c.what;
    EXPECT_EQ(cellsOf(r), c.cells) << c.what;
    EXPECT_EQ(r.getTableName(), "T") << c.what;
  }
}

TEST(RelationInsertFromRelation, TypesAndKeysOfTheTargetStay) {
  Relation r("T", {Attribute("a", "INTEGER", true, 3)});
  r.insertFromRelation(Relation("O", {column("a", "VARCHAR", {"x"})}));
  EXPECT_EQ(r[0].getType(), "INTEGER");
  EXPECT_TRUE(r[0].isKey());
  EXPECT_EQ(r[0].getWidth(), 3);
  EXPECT_EQ(r[0].getValues(), (Strings{"x"}));
}

TEST(RelationInsertFromRelation, ACopyOfItselfDoublesTheRowsInOrder) {
  Relation r = threeByThree();
  r.insertFromRelation(r);
  ASSERT_EQ(r[0].getSize(), 6);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(r.getTuple(i + 3), r.getTuple(i)) << "row " << i;
  }
  EXPECT_EQ(r[2].getValues(), (Strings{"c0", "c1", "c2", "c0", "c1", "c2"}));
}

TEST(RelationInsertFromRelation, WithoutColumnsOnBothSidesDoesNothing) {
  Relation r("none");
  EXPECT_EQ(printed([&] { r.insertFromRelation(Relation("other")); }), "");
  EXPECT_EQ(r.getSize(), 0);
}

// --- removeTuple -----------------------------------------------------------

TEST(RelationRemoveTuple, BoundsAndShifting) {
  struct Case {
    int index;
    const char* message;
    std::vector<Strings> cells;
  };
  const Case cases[] = {
      {-1, kBounds, {{"a0", "a1", "a2"}, {"b0", "b1", "b2"}, {"c0", "c1", "c2"}}},
      {3, kBounds, {{"a0", "a1", "a2"}, {"b0", "b1", "b2"}, {"c0", "c1", "c2"}}},
      {-2147483647 - 1, kBounds, {{"a0", "a1", "a2"}, {"b0", "b1", "b2"}, {"c0", "c1", "c2"}}},
      {2147483647, kBounds, {{"a0", "a1", "a2"}, {"b0", "b1", "b2"}, {"c0", "c1", "c2"}}},
      {0, "", {{"a1", "a2"}, {"b1", "b2"}, {"c1", "c2"}}},
      {1, "", {{"a0", "a2"}, {"b0", "b2"}, {"c0", "c2"}}},
      {2, "", {{"a0", "a1"}, {"b0", "b1"}, {"c0", "c1"}}},
  };
  for (const Case& c : cases) {
    Relation r = threeByThree();
    EXPECT_EQ(printed([&] { r.removeTuple(c.index); }), c.message) << "index " << c.index;
    EXPECT_EQ(cellsOf(r), c.cells) << "index " << c.index;
  }
}

// A column of empty cells may hold no bytes at all: removing one of its
// cells moves no bytes, from no block (UndefinedBehaviorSanitizer sees a
// null pointer handed to memmove).
TEST(RelationRemoveTuple, EmptyCellsThatHoldNoBytes) {
  Relation t("T", {Attribute("a", "VARCHAR", false, 8)});
  t.insertTuple({""});
  t.insertTuple({""});
  t.removeTuple(0);
  EXPECT_EQ(cellsOf(t), (std::vector<Strings>{{""}}));
  t.removeTuple(0);
  EXPECT_EQ(t.rowCount(), 0u);
  detail::PodVector<char> none;
  none.erase(0, 0);
  EXPECT_TRUE(none.empty());
}

TEST(RelationRemoveTuple, EveryIndexIsOutOfBoundsWithoutRows) {
  Relation none("none");
  Relation empty("empty", {Attribute("a", "INTEGER", false)});
  for (int index : {0, 1, -1}) {
    EXPECT_EQ(printed([&] { none.removeTuple(index); }), kBounds) << index;
    EXPECT_EQ(printed([&] { empty.removeTuple(index); }), kBounds) << index;
  }
}

TEST(RelationRemoveTuple, RemovingEveryRowLeavesTheColumns) {
  Relation r = threeByThree();
  for (int i = 0; i < 3; ++i) r.removeTuple(0);
  EXPECT_EQ(cellsOf(r), (std::vector<Strings>{{}, {}, {}}));
  EXPECT_EQ(r.getAttributeNames(), (Strings{"a", "b", "c"}));
  EXPECT_EQ(printed([&] { r.removeTuple(0); }), kBounds);
}

// --- lookup and renaming by name -------------------------------------------

TEST(RelationGetAttributeByName, ExactMatchOnly) {
  struct Case {
    const char* name;
    int found;  // index of the column found, -1 for none
  };
  const Case cases[] = {
      {"Dessert", 0},   {"dessert", -1}, {"DESSERT", -1},       {"Dessert ", -1},
      {" Dessert", -1}, {"", -1},        {"Midnight Snack", 1}, {"Midnight", -1},
  };
  Relation r("MoarFood",
             {Attribute("Dessert", "VARCHAR(20)", true), Attribute("Midnight Snack", "VARCHAR(20)", false)});
  for (const Case& c : cases) {
    Attribute* a = nullptr;
    const std::string message = printed([&] { a = r.getAttributeByName(c.name); });
    if (c.found < 0) {
      EXPECT_EQ(a, nullptr) << c.name;
      EXPECT_EQ(message, kNoAttribute) << c.name;
    } else {
      ASSERT_NE(a, nullptr) << c.name;
      EXPECT_EQ(a->getName(), c.name);
      EXPECT_EQ(a, r.getAttributeByName(c.name)) << "the same stored column each time";
      EXPECT_EQ(message, "") << c.name;
    }
  }
}

TEST(RelationGetAttributeByName, FirstOfTwoNamedAlikeAndTheEmptyName) {
  Relation r("T", {column("x", "INTEGER", {"first"}), column("x", "INTEGER", {"second"}), Attribute()});
  Attribute* a = r.getAttributeByName("x");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ((*a)[0], "first");
  Attribute* unnamed = r.getAttributeByName("");
  ASSERT_NE(unnamed, nullptr);
  EXPECT_EQ(unnamed->getSize(), 0);
}

TEST(RelationRenameAttribute, FirstOfTwoThenTheSecond) {
  Relation r("T", {column("x", "INTEGER", {}), column("y", "INTEGER", {}), column("x", "INTEGER", {})});
  EXPECT_EQ(printed([&] { r.renameAttribute("x", "first"); }), "");
  EXPECT_EQ(r.getAttributeNames(), (Strings{"first", "y", "x"}));
  EXPECT_EQ(printed([&] { r.renameAttribute("x", "second"); }), "");
  EXPECT_EQ(r.getAttributeNames(), (Strings{"first", "y", "second"}));
  EXPECT_EQ(printed([&] { r.renameAttribute("x", "third"); }), kNoAttribute);
  EXPECT_EQ(r.getAttributeNames(), (Strings{"first", "y", "second"}));
}

TEST(RelationRenameAttribute, MissingNameChangesNothing) {
  Relation r = threeByThree();
  const std::vector<Strings> before = cellsOf(r);
  EXPECT_EQ(printed([&] { r.renameAttribute("A", "z"); }), kNoAttribute);
  EXPECT_EQ(r.getAttributeNames(), (Strings{"a", "b", "c"}));
  EXPECT_EQ(cellsOf(r), before);
}

// --- reading through views ------------------------------------------------

// Rows and cells work with the standard range algorithms.
static_assert(std::ranges::forward_range<RowRange>);
static_assert(std::ranges::forward_range<RowView>);

TEST(RowViews, GiveTheCellsOfGetTupleInOrder) {
  const Relation r = threeByThree();
  ASSERT_EQ(r.rows().size(), 3u);
  std::size_t i = 0;
  for (RowView row : r.rows()) {
    const Strings tuple = r.getTuple(static_cast<int>(i));
    EXPECT_EQ(row.index(), i);
    ASSERT_EQ(row.size(), tuple.size());
    Strings viaIterator;
    for (std::string_view cell : row) viaIterator.emplace_back(cell);
    EXPECT_EQ(viaIterator, tuple);
    for (std::size_t c = 0; c < row.size(); ++c) {
      EXPECT_EQ(row[c], tuple[c]);
      EXPECT_EQ(r.cell(i, c), tuple[c]);
      EXPECT_EQ(r.row(i)[c], tuple[c]);
    }
    ++i;
  }
  EXPECT_EQ(i, 3u);
}

TEST(RowViews, PointIntoTheStoredCells) {
  const Relation r = threeByThree();
  for (std::size_t c = 0; c < 3; ++c) {
    EXPECT_EQ(r.cell(1, c).data(), r.attributes()[c].cell(1).data()) << "column " << c;
    EXPECT_EQ(r.row(2)[c].data(), r.attributes()[c].cell(2).data()) << "column " << c;
  }
}

TEST(RowViews, TablesWithoutRowsOrColumnsAndRaggedOnes) {
  struct Case {
    const char* what;
    Relation table;
    Strings firstCells;  // of every visited row, in order
  };
  const Case cases[] = {
      {"no columns", Relation("none"), {}},
      {"columns without cells", Relation("empty", {column("a", "INTEGER", {}), column("b", "INTEGER", {})}), {}},
      {"a shorter second column",
       Relation("ragged", {column("a", "INTEGER", {"1", "2", "3"}), column("b", "INTEGER", {"x"})}),
       {"1"}},
      {"a longer second column",
       Relation("ragged", {column("a", "INTEGER", {"1"}), column("b", "INTEGER", {"x", "y"})}),
       {"1"}},
      {"empty cells", Relation("blank", {column("a", "VARCHAR", {"", ""})}), {"", ""}},
  };
  for (const Case& c : cases) {
    Strings seen;
    for (RowView row : c.table.rows()) {
      EXPECT_EQ(row.size(), c.table.attributes().size()) << c.what;
      seen.emplace_back(row[0]);
    }
    EXPECT_EQ(seen, c.firstCells) << c.what;
    EXPECT_EQ(c.table.rows().size(), c.table.completeRows()) << c.what;
    EXPECT_EQ(c.table.rows().empty(), c.firstCells.empty()) << c.what;
  }
}

// A result of a million rows is read cell by cell through views without a
// single allocation; the copying accessor, for contrast, allocates for
// every row it hands out (the counter sees it).
TEST(RowViews, AMillionRowResultIsReadWithoutAllocating) {
  Attribute id("id", "INTEGER", false);
  Attribute name("name", "VARCHAR", false, 20);
  std::size_t operandBytes = 0;  // of one operand's cells
  for (int i = 0; i < 1000; ++i) {
    id.addCell(std::to_string(i));
    name.addCell("name number " + std::to_string(i));
    operandBytes += id.cell(id.cellCount() - 1).size() + name.cell(name.cellCount() - 1).size();
  }
  DBEngine engine;
  const Relation product = engine.crossProduct(Relation("L", {id, name}), Relation("R", {id, name}));
  ASSERT_EQ(product.completeRows(), 1000000u);

  const std::size_t before = test::allocationCount();
  std::size_t rows = 0;
  std::size_t bytes = 0;
  for (RowView row : product.rows()) {
    ++rows;
    for (std::string_view cell : row) bytes += cell.size();
  }
  std::size_t sampled = 0;
  for (std::size_t r = 0; r < product.completeRows(); r += 1000) {
    sampled += product.cell(r, 3).size() + product.row(r)[1].size();
  }
  const std::size_t during = test::allocationCount() - before;

  EXPECT_EQ(rows, 1000000u);
  EXPECT_EQ(bytes, 2 * 1000 * operandBytes) << "every cell of every row, once";
  EXPECT_GT(sampled, 0u);
  EXPECT_EQ(during, 0u) << "allocations while reading a million rows through views";

  const std::size_t copying = test::allocationCount();
  for (int r = 0; r < 1000; ++r) bytes += product.getTuple(r).size();
  EXPECT_GE(test::allocationCount() - copying, 1000u) << "getTuple builds a list for each row";
}

// --- appends from views into the target --------------------------------------

// Every append may take its cells from views into the very column or table
// it grows: each path below reads such views while its blocks grow many
// times over (AddressSanitizer sees any read of a block freed meanwhile), and
// must store exactly the cells the views showed.
TEST(StorageAppends, ViewsIntoTheTargetItselfStayReadable) {
  constexpr int kRounds = 3000;
  const std::string longCell(40, 'L');  // copied as a medium piece, not a word
  struct Case {
    const char* what;
    std::function<std::vector<Strings>()> run;  // the cells of every table it filled
    std::vector<Strings> expected;
  };
  auto repeated = [](std::vector<std::string> pattern, std::size_t n) {
    Strings cells;
    for (std::size_t i = 0; i < n; ++i) cells.push_back(pattern[i % pattern.size()]);
    return cells;
  };
  const std::size_t n = kRounds + 2;
  const Case cases[] = {
      {"Attribute::addCell of its own cells",
       [&] {
         Attribute a = column("a", "VARCHAR", {"Pancakes", longCell});
         for (int i = 0; i < kRounds; ++i) a.addCell(a.cell(static_cast<std::size_t>(i) % 2));
         return std::vector<Strings>{a.getValues()};
       },
       {repeated({"Pancakes", longCell}, n)}},
      {"Relation::insertRow of its own cells, across columns",
       [&] {
         Relation t("T", {column("x", "VARCHAR", {"x0"}), column("y", "VARCHAR", {longCell})});
         for (int i = 0; i < kRounds; ++i) {
           const std::size_t r = static_cast<std::size_t>(i);
           const std::string_view row[] = {t.cell(r, 1), t.cell(r, 0)};
           t.insertRow(std::span<const std::string_view>(row));
         }
         return cellsOf(t);
       },
       {repeated({"x0", longCell}, kRounds + 1), repeated({longCell, "x0"}, kRounds + 1)}},
      {"Relation::insertRow into columns that share their cells",
       [&] {
         const Attribute shared = column("x", "VARCHAR", {"s"});
         Relation t("T", {shared, shared});
         for (int i = 0; i < kRounds; ++i) {
           const std::string_view row[] = {t.cell(0, 0), t.cell(0, 0)};
           t.insertRow(std::span<const std::string_view>(row));
         }
         return cellsOf(t);
       },
       {repeated({"s"}, kRounds + 1), repeated({"s"}, kRounds + 1)}},
      {"DBEngine::insertRow into two tables of one name, from the first",
       [&] {
         DBEngine engine;
         engine.createTable("T", {column("x", "VARCHAR", {longCell})});
         engine.createTable("T", {column("x", "VARCHAR", {"other"})});
         const Relation* first = engine.findTable("T");
         for (int i = 0; i < kRounds; ++i) {
           const std::string_view row[] = {first->cell(0, 0)};
           engine.insertRow("T", std::span<const std::string_view>(row));
         }
         return std::vector<Strings>{cellsOf(engine.relations()[0])[0], cellsOf(engine.relations()[1])[0]};
       },
       {repeated({longCell}, kRounds + 1),
        [&] {
          Strings cells = repeated({longCell}, kRounds + 1);
          cells[0] = "other";
          return cells;
        }()}},
      {"Relation::insertFromRelation of itself, and the appends of runs, rows and repeats of the column itself",
       [&] {
         Relation t("T", {column("x", "VARCHAR", {"a", longCell})});
         for (int i = 0; i < 8; ++i) t.insertFromRelation(t);  // 512 rows
         Attribute& x = *t.getAttributeByName("x");
         for (int i = 0; i < 4; ++i) appendRun(x, x, 0, x.cellCount());
         x.appendRows(x, std::vector<std::size_t>(512, 1));
         x.appendRepeated(x, 0, 512);
         return cellsOf(t);
       },
       {[&] {
         Strings cells = repeated({"a", longCell}, 512 * 16);
         for (int i = 0; i < 512; ++i) cells.push_back(longCell);
         for (int i = 0; i < 512; ++i) cells.push_back("a");
         return cells;
       }()}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.run(), c.expected) << c.what;
  }
}

// --- large blocks ------------------------------------------------------------

// Large blocks that are freed are kept for later ones: whatever a block held
// before, a new one reads as zeros where it must and keeps what is stored in
// it, and two blocks cut from one freed block never overlap.
TEST(StorageBlocks, ReusedBlocksStartZeroedAndStayApart) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  auto fill = [](detail::PodVector<std::uint64_t>& v, std::size_t n, std::uint64_t salt) {
    v.resize(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = salt ^ (i * 0x9e3779b97f4a7c15ULL);
  };
  auto holds = [](const detail::PodVector<std::uint64_t>& v, std::size_t n, std::uint64_t salt) {
    for (std::size_t i = 0; i < n; ++i) {
      if (v[i] != (salt ^ (i * 0x9e3779b97f4a7c15ULL))) return false;
    }
    return v.size() == n;
  };
  for (std::size_t round = 0; round < 3; ++round) {
    {
      detail::PodVector<std::uint64_t> dirty;  // 16 MiB of nonzero words, then freed
      fill(dirty, 2 * kMiB, ~std::uint64_t{0});
    }
    // Two zeroed blocks and one grown from small to large, all alive at once.
    detail::PodVector<std::uint64_t> zeros;
    zeros.assignZeros(kMiB / 2);
    detail::PodVector<std::uint64_t> more;
    more.assignZeros(kMiB);
    detail::PodVector<std::uint64_t> grown;
    for (std::size_t i = 0; i < kMiB; ++i) grown.push_back(i * 3);
    const auto isZero = [](std::uint64_t w) { return w == 0; };
    EXPECT_TRUE(std::ranges::all_of(std::span(zeros.data(), zeros.size()), isZero)) << "round " << round;
    EXPECT_TRUE(std::ranges::all_of(std::span(more.data(), more.size()), isZero)) << "round " << round;
    fill(zeros, kMiB / 2, 1);
    fill(more, kMiB, 2);
    bool grownKept = true;
    for (std::size_t i = 0; i < kMiB; ++i) grownKept = grownKept && grown[i] == i * 3;
    EXPECT_TRUE(grownKept) << "round " << round;
    EXPECT_TRUE(holds(zeros, kMiB / 2, 1) && holds(more, kMiB, 2)) << "round " << round;
  }
}

// An array kept for speed only asks for its block without ending the process
// where there is none: a request past any address space leaves it empty and
// usable, and small and large ones it can have hold what is stored.
TEST(StorageBlocks, AFreshBlockThatCannotBeHadLeavesTheArrayEmpty) {
  detail::PodVector<char> v;
  v.push_back('x');
  EXPECT_FALSE(v.tryAssignFresh(std::size_t{1} << 50));
  EXPECT_EQ(v.size(), 0u);
  for (const std::size_t n : {std::size_t{100}, std::size_t{3} << 20}) {
    ASSERT_TRUE(v.tryAssignFresh(n)) << n;
    EXPECT_EQ(v.size(), n);
    std::memset(v.data(), 'y', n);
    EXPECT_EQ(v[0], 'y');
    EXPECT_EQ(v[n - 1], 'y');
  }
  v.push_back('z');
  EXPECT_EQ(v.size(), (std::size_t{3} << 20) + 1);
}

// --- index preconditions ---------------------------------------------------

TEST(StorageDeathTest, OutOfRangeIndexesStopTheProcess) {
  struct Case {
    const char* what;
    std::function<void()> call;
    const char* pattern;  // what standard error names
  };
  const Attribute a = column("a", "INTEGER", {"0", "1", "2"});
  const Relation r = threeByThree();
  const Case cases[] = {
      {"Attribute::operator[] -1", [&] { (void)a[-1]; }, "Attribute::operator\\[\\]: index -1"},
      {"Attribute::operator[] size", [&] { (void)a[3]; }, "Attribute::operator\\[\\]: index 3"},
      {"Attribute::removeCell -1", [&] { Attribute(a).removeCell(-1); }, "Attribute::removeCell: index -1"},
      {"Attribute::removeCell size", [&] { Attribute(a).removeCell(3); }, "Attribute::removeCell: index 3"},
      {"Attribute::removeCell empty", [&] { Attribute().removeCell(0); }, "Attribute::removeCell: index 0"},
      {"Attribute::cell size", [&] { (void)a.cell(3); }, "Attribute::cell: index 3"},
      {"Relation::operator[] -1", [&] { (void)r[-1]; }, "Relation::operator\\[\\]: index -1"},
      {"Relation::operator[] size", [&] { (void)r[3]; }, "Relation::operator\\[\\]: index 3"},
      {"Relation::operator[] no columns", [&] { (void)Relation("none")[0]; }, "Relation::operator\\[\\]: index 0"},
      {"Relation::getTuple -1", [&] { (void)r.getTuple(-1); }, "Relation::getTuple: index -1"},
      {"Relation::getTuple rows", [&] { (void)r.getTuple(3); }, "index 3"},
      {"Relation::cell column", [&] { (void)r.cell(0, 3); }, "Relation::cell: index 3"},
      {"Relation::cell row", [&] { (void)r.cell(3, 0); }, "Attribute::cell: index 3"},
      {"Relation::row", [&] { (void)r.row(3); }, "Relation::row: index 3"},
      {"Relation::row no columns", [&] { (void)Relation("none").row(0); }, "Relation::row: index 0"},
      {"RowView::operator[]", [&] { (void)r.row(0)[3]; }, "RowView::operator\\[\\]: index 3"},
      // Rows are checked a run of consecutive ones at a time: the first row
      // past the column is named, inside a run or alone.
      {"Attribute::appendRows run past the end",
       [&] {
         const std::size_t rows[] = {1, 2, 3, 4};
         Attribute("b", "INTEGER", false).appendRows(a, rows);
       },
       "Attribute::appendRows: index 3"},
      {"Attribute::appendRows lone row past the end",
       [&] {
         const std::size_t rows[] = {0, 7, 1};
         Attribute("b", "INTEGER", false).appendRows(a, rows);
       },
       "Attribute::appendRows: index 7"},
      {"Attribute::appendRuns run past the end",
       [&] {
         Attribute b("b", "INTEGER", false);
         appendRunsOf<std::uint32_t>(b, a, {{0, 1}, {1, 3}});
       },
       "Attribute::appendRuns: index 3"},
      {"Attribute::appendRuns run beyond the end",
       [&] {
         Attribute b("b", "INTEGER", false);
         appendRunsOf(b, a, {{5, 1}});
       },
       "Attribute::appendRuns: index 5"},
      // A table's appends read every column of their sources: a source of
      // another column count is refused in every build.
      {"Relation::appendRuns from a table with fewer columns",
       [&] {
         Relation to = threeByThree();
         const Relation from("F", {column("a", "INTEGER", {"x"})});
         const RowRun<std::size_t> run{0, 1};
         const RunsOf<Relation> part[] = {{&r, std::span(&run, 1)}, {&from, std::span(&run, 1)}};
         to.appendRuns<std::size_t>(part);
       },
       "Relation::appendRuns: the source has 1 column, the table 3"},
      {"Relation::appendRuns from a table with more columns",
       [&] {
         Relation to("T", {column("a", "INTEGER", {})});
         const RowRun<std::uint32_t> run{0, 1};
         const RunsOf<Relation, std::uint32_t> part[] = {{&r, std::span(&run, 1)}};
         to.appendRuns<std::uint32_t>(part);
       },
       "Relation::appendRuns: the source has 3 columns, the table 1"},
      // A table's runs are checked against the rows every column of the
      // source has, before any column takes a cell.
      {"Relation::appendRuns run into a ragged source's longer columns",
       [&] {
         Relation to("T", {column("a", "INTEGER", {}), column("b", "VARCHAR", {})});
         const Relation from("F", {column("a", "INTEGER", {"x", "y", "z"}), column("b", "VARCHAR", {"x", "y"})});
         const RowRun<std::size_t> run{1, 2};
         const RunsOf<Relation> part[] = {{&from, std::span(&run, 1)}};
         to.appendRuns<std::size_t>(part);
       },
       "Relation::appendRuns: index 2"},
      {"Relation::appendRows from a table with fewer columns",
       [&] {
         Relation to = threeByThree();
         to.appendRows(Relation("F", {column("a", "INTEGER", {"x"})}), std::vector<std::size_t>{0});
       },
       "Relation::appendRows: the source has 1 column, the table 3"},
      {"Relation::appendRows from a table with more columns",
       [&] { Relation("T").appendRows(r, std::vector<std::size_t>{0}); },
       "Relation::appendRows: the source has 3 columns, the table 0"},
      {"Attribute::appendRuns count that wraps",
       [&] {
         Attribute b("b", "INTEGER", false);
         appendRunsOf(b, a, {{2, ~std::size_t{0}}});
       },
       "Attribute::appendRuns: index 3"},
  };
  for (const Case& c : cases) {
    EXPECT_DEATH(c.call(), c.pattern) << c.what;
  }
}

}  // namespace
}  // namespace dbms

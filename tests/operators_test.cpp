// Tests of the relational operators: selection, projection, rename, union,
// difference and cross product.
//
// Cell and column accessors stop the process on an index outside the cells,
// so a case in which an operator reads a cell that is not there fails loudly
// instead of passing by luck.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "Condition.h"
#include "DBEngine.h"
#include "Output.h"
#include "Relation.h"
#include "Session.h"
#include "operator_references.h"
#include "test_support.h"

namespace dbms {
namespace {

using test::Col;
using test::Draw;
using test::draws;
using test::Names;
using test::Outcome;
using test::outcomeOf;
using test::randomTable;
using test::referenceDiff;
using test::referenceProduct;
using test::referenceSelection;
using test::referenceUnion;
using test::Row;
using test::Rows;
using test::rowsOf;
using test::Schema;
using test::schemaOf;
using test::tableOf;
using test::tableOfRows;

using test::kDiffRefused;
using test::kNoAttribute;
using test::kRenameCount;
using test::kRenameNames;
using test::kUnionRefused;

// The two start-up tables, taken from an engine that the start-up filled.
struct SampleTables {
  // The name "unset" stands until sampleTables() assigns a real table over it.
  Relation food{"unset"};
  Relation moar{"unset"};
};

// The engine is local and ends with this call, so the tables are assigned into `t` rather than
// handed out as pointers into it. Both results of findTable are dereferenced without a test, so
// the start-up has to create tables of exactly these two names.
SampleTables sampleTables() {
  DBEngine engine;
  SampleTables t;
  test::loadQuietly(engine);
  t.food = *engine.findTable("Food");
  t.moar = *engine.findTable("MoarFood");
  return t;
}

// ---------------------------------------------------------------- selection

TEST(OperatorSelection, WafflesFromFood) {
  // The table comes from one engine and is selected from by another: the operand is passed in, so
  // it need not be stored in the engine that runs the operator.
  SampleTables t = sampleTables();
  DBEngine engine;
  Relation result("unset");
  std::string printed = test::printed(engine, [&] { result = engine.selection("Breakfast", "Waffles", t.food); });
  EXPECT_EQ(printed, "");
  EXPECT_EQ(result.getTableName(), "TEMP");
  // A Schema leaves the cells out, so this holds although two of Food's three rows are gone.
  EXPECT_EQ(schemaOf(result), schemaOf(t.food));
  EXPECT_EQ(rowsOf(result), (Rows{{"Waffles", "Caesar Salad", "Shrimp"}}));
}

// A cell matches when its text equals the value character by character, whatever the column's
// type. With the value "7" against "7", "07", "7 " and "7", rows 0 and 3 match, which gives (7, a)
// and (7, d).
TEST(OperatorSelection, MatchesCellsAsExactText) {
  struct Case {
    const char* what;
    std::vector<Col> cols;
    std::string column;
    std::string value;
    Rows expected;
  };
  // Fields left out of a Col take its defaults: VARCHAR, no key, width 0. In the ragged case all
  // four cells of S match, but T has cells for rows 0 and 1 only, so just those two rows come out.
  const std::vector<Case> cases = {
      {"integer cells are not read as numbers",
       {{"N", {"7", "07", "7 ", "7"}, "INTEGER"}, {"T", {"a", "b", "c", "d"}}},
       "N",
       "7",
       {{"7", "a"}, {"7", "d"}}},
      {"letter case and trailing blanks count",
       {{"S", {"Waffles", "waffles", "Waffles ", " Waffles"}}},
       "S",
       "Waffles",
       {{"Waffles"}}},
      {"an empty value matches empty cells only",
       {{"S", {"", "x", ""}}, {"T", {"1", "2", "3"}}},
       "S",
       "",
       {{"", "1"}, {"", "3"}}},
      {"equal rows stay separate, in table order",
       {{"S", {"a", "b", "a", "a"}}, {"T", {"1", "2", "1", "3"}}},
       "S",
       "a",
       {{"a", "1"}, {"a", "1"}, {"a", "3"}}},
      {"the first of two columns of that name is tested",
       {{"S", {"a", "b"}}, {"S", {"b", "a"}}},
       "S",
       "b",
       {{"b", "a"}}},
      {"no row matches", {{"S", {"a", "b"}}}, "S", "c", {}},
      {"a table without rows", {{"S", {}}, {"T", {}}}, "S", "a", {}},
      {"a ragged table: cells beyond the shortest column are not read",
       {{"S", {"a", "a", "a", "a"}}, {"T", {"1", "2"}}},
       "S",
       "a",
       {{"a", "1"}, {"a", "2"}}},
  };
  DBEngine engine;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Relation table = tableOf("T", c.cols);
    // The placeholder's name and its lack of columns differ from what is expected below, so a
    // result that was not assigned cannot pass for an empty selection.
    Relation result("unset");
    std::string printed = test::printed(engine, [&] { result = engine.selection(c.column, c.value, table); });
    EXPECT_EQ(printed, "");
    EXPECT_EQ(result.getTableName(), "TEMP");
    EXPECT_EQ(schemaOf(result), schemaOf(table));
    EXPECT_EQ(rowsOf(result), c.expected);
  }
}

// A missing column is reported by a message, yet the caller still gets a usable table with the
// operand's schema. The name "a" shows that letter case counts in column names, and "" that an
// empty name gets no special treatment.
TEST(OperatorSelection, MissingColumnGivesEveryColumnAndNoRows) {
  DBEngine engine;
  // The columns differ in type, key flag, width and length, so a schema mixed up between them, or
  // a cell carried over from the longer column, would show.
  Relation table = tableOf("T", {{"A", {"x", "y"}, "INTEGER", true}, {"B", {"1"}, "VARCHAR", false, 20}});
  for (const char* name : {"C", "a", ""}) {
    SCOPED_TRACE(name);
    Relation result("unset");
    std::string printed = test::printed(engine, [&] { result = engine.selection(name, "x", table); });
    EXPECT_EQ(printed, kNoAttribute);
    EXPECT_EQ(result.getTableName(), "TEMP");
    EXPECT_EQ(schemaOf(result), schemaOf(table));
    // The size of each column is tested, not rowsOf(), which counts complete rows only and would
    // miss a stray cell left in just one column.
    for (const Attribute& a : result.attributes()) EXPECT_EQ(a.getSize(), 0);
  }
  // Without columns there is nothing to test and nothing to keep.
  Relation none("none");
  Relation result("unset");
  // This calls equality() directly instead of going through an engine, so its message is taken
  // from standard output by the form of printed() without an engine.
  EXPECT_EQ(test::printed([&] { result = equality("A", "x", none); }), kNoAttribute);
  EXPECT_EQ(result.getTableName(), "TEMP");
  EXPECT_EQ(result.getSize(), 0);
}

// --------------------------------------------------------------- projection

TEST(OperatorProjection, DinnerAndBreakfastFromFood) {
  // "Supper" names no column of Food. It is skipped and the other two columns are still given, in
  // the order of the request and not that of the table.
  SampleTables t = sampleTables();
  DBEngine engine;
  Relation result("unset");
  std::string printed = test::printed(engine, [&] {
    result = engine.projection({"Dinner", "Breakfast", "Supper"}, t.food);
  });
  EXPECT_EQ(printed, "");
  // A projection is named after its operand, unlike selection, union, difference and cross
  // product, which call their results TEMP.
  EXPECT_EQ(result.getTableName(), "Food Projection");
  EXPECT_EQ(result.getAttributeNames(), (Names{"Dinner", "Breakfast"}));
  EXPECT_EQ(rowsOf(result), (Rows{{"Steak", "Pancakes"}, {"Shrimp", "Waffles"}, {"Ribs", "Biscuits"}}));
  // Whole columns are copied: type, key flag and width included.
  EXPECT_EQ(schemaOf(result), (std::vector<Schema>{schemaOf(t.food)[2], schemaOf(t.food)[0]}));
}

// The names asked for lead and the table's columns follow: for each name in turn, each column
// bearing it is added. Asking {B, A} of the columns A, B, A thus gives B, then the first A, then
// the second A.
TEST(OperatorProjection, ColumnsInTheOrderAsked) {
  // The two columns named A differ in type, key flag, width and cells, so a result that gave the
  // same one twice could not pass.
  const Relation table = tableOf(
      "T", {{"A", {"a1", "a2"}, "INTEGER", true}, {"B", {"b1", "b2"}}, {"A", {"c1", "c2"}, "VARCHAR", false, 8}});
  struct Case {
    const char* what;
    Names asked;
    Names names;  // the result's column names
    Rows rows;    // the result's rows
  };
  const std::vector<Case> cases = {
      {"nothing asked", {}, {}, {}},
      {"no name matches", {"C", "b", ""}, {}, {}},
      {"request order, not table order", {"B", "A"}, {"B", "A", "A"}, {{"b1", "a1", "c1"}, {"b2", "a2", "c2"}}},
      {"a name asked twice gives its column twice", {"B", "B"}, {"B", "B"}, {{"b1", "b1"}, {"b2", "b2"}}},
      {"a shared name gives every bearer in table order", {"A"}, {"A", "A"}, {{"a1", "c1"}, {"a2", "c2"}}},
  };
  DBEngine engine;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Relation result("unset");
    // A name without a column prints nothing here, whereas selection reports it with kNoAttribute.
    EXPECT_EQ(test::printed(engine, [&] { result = engine.projection(c.asked, table); }), "");
    EXPECT_EQ(result.getTableName(), "T Projection");
    EXPECT_EQ(result.getAttributeNames(), c.names);
    EXPECT_EQ(rowsOf(result), c.rows);
  }
  // Names alone cannot tell the two A columns apart, so their schemas are compared: the INTEGER
  // key has to come before the VARCHAR of width 8.
  Relation shared = engine.projection({"A"}, table);
  EXPECT_EQ(schemaOf(shared), (std::vector<Schema>{schemaOf(table)[0], schemaOf(table)[2]}));
}

// Projection works on columns and does not remove duplicates: (x, 1), (x, 2), (y, 1) projected to
// A gives x, x, y, not x, y.
TEST(OperatorProjection, RowsAreNeitherMergedNorLost) {
  DBEngine engine;
  Relation table = tableOfRows("R", {"A", "B"}, {{"x", "1"}, {"x", "2"}, {"y", "1"}});
  Relation result = engine.projection({"A"}, table);
  EXPECT_EQ(rowsOf(result), (Rows{{"x"}, {"x"}, {"y"}}));

  // The operand is a temporary that is gone after this statement, so the result is read when its
  // source no longer exists. It must keep column B even though there are no cells.
  Relation empty = engine.projection({"B"}, tableOfRows("E", {"A", "B"}, {}));
  EXPECT_EQ(empty.getAttributeNames(), (Names{"B"}));
  EXPECT_EQ(empty[0].getSize(), 0);
}

// ------------------------------------------------------------------ rename

TEST(OperatorRename, Refusals) {
  SampleTables t = sampleTables();
  struct Case {
    const char* what;
    Relation table;
    Names oldNames;
    Names newNames;
    const char* message;
  };
  // The messages fix the order of the tests. One old name against no new ones is wrong in both
  // count and name, and the count is what gets reported. Four names against four pass the count
  // and then fail because the table has three columns. The old names must be the table's column
  // names, complete and in table order.
  const std::vector<Case> cases = {
      {"lists of different lengths", t.food, {"Breakfast", "Lunch", "Dinner"}, {"B", "L"}, kRenameCount},
      {"the length test comes first", t.food, {"nonsense"}, {}, kRenameCount},
      {"two of three columns", t.food, {"Breakfast", "Lunch"}, {"B", "L"}, kRenameNames},
      {"the right names in another order", t.food, {"Lunch", "Breakfast", "Dinner"}, {"L", "B", "D"}, kRenameNames},
      {"an extra name", t.food, {"Breakfast", "Lunch", "Dinner", "Dinner"}, {"B", "L", "D", "E"}, kRenameNames},
      {"a name the table lacks", t.food, {"Breakfast", "Lunch", "Supper"}, {"B", "L", "S"}, kRenameNames},
      {"a name in other letter case", t.food, {"Breakfast", "lunch", "Dinner"}, {"B", "L", "D"}, kRenameNames},
      {"empty lists on a table with columns", t.food, {}, {}, kRenameNames},
      {"a name on a table without columns", Relation("none"), {"A"}, {"B"}, kRenameNames},
  };
  DBEngine engine;
  // Each case is copied because rename() changes the table it is given, while `cases` is const.
  for (Case c : cases) {
    SCOPED_TRACE(c.what);
    // The schema and rows are kept from before the call, to show that a refusal leaves no column
    // renamed, not even those whose names were right.
    const std::vector<Schema> before = schemaOf(c.table);
    const Rows rowsBefore = rowsOf(c.table);
    EXPECT_EQ(test::printed(engine, [&] { engine.rename(c.table, c.oldNames, c.newNames); }), c.message);
    EXPECT_EQ(schemaOf(c.table), before);
    EXPECT_EQ(rowsOf(c.table), rowsBefore);
  }
}

// Renames are done one pair after another, each on the first column that bears the old name at
// that moment, so they are not a simultaneous swap. For A, B, C to C, A, B the names go C B C,
// then C A C; the last step turns C into B and meets the first column first, giving B A C.
TEST(OperatorRename, EachStepSeesTheNamesTheEarlierStepsGave) {
  struct Case {
    const char* what;
    Names columns;
    Names oldNames;
    Names newNames;
    Names expected;
  };
  const std::vector<Case> cases = {
      {"every column renamed", {"A", "B", "C"}, {"A", "B", "C"}, {"X", "Y", "Z"}, {"X", "Y", "Z"}},
      {"columns listed with their own names keep them", {"A", "B"}, {"A", "B"}, {"A", "Y"}, {"A", "Y"}},
      {"A, B by B, A: the second step renames the first column back", {"A", "B"}, {"A", "B"}, {"B", "A"}, {"A", "B"}},
      {"A, B by B, X: the second step reaches the first column", {"A", "B"}, {"A", "B"}, {"B", "X"}, {"X", "B"}},
      {"two columns of one name are renamed in column order", {"A", "A"}, {"A", "A"}, {"X", "Y"}, {"X", "Y"}},
      {"a chain over three columns", {"A", "B", "C"}, {"A", "B", "C"}, {"C", "A", "B"}, {"B", "A", "C"}},
      {"a name taken earlier and renamed again", {"A", "B", "C"}, {"A", "B", "C"}, {"C", "D", "E"}, {"E", "D", "C"}},
      {"empty lists on a table without columns", {}, {}, {}, {}},
  };
  DBEngine engine;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Col> cols;
    for (std::size_t i = 0; i < c.columns.size(); ++i) {
      // Each cell names the row and column it was made for, and type, key flag and width vary by
      // position, so a rename that moved columns or cells instead of only changing names would be
      // seen.
      cols.push_back({c.columns[i],
                      {"r0c" + std::to_string(i), "r1c" + std::to_string(i)},
                      i == 0 ? "INTEGER" : "VARCHAR",
                      i == 0,
                      static_cast<int>(i)});
    }
    Relation table = tableOf("T", cols);
    const Rows rowsBefore = rowsOf(table);
    std::vector<Schema> expected = schemaOf(table);
    // Only the names are replaced in the expected schema; type, key flag and width must stay with
    // their position. Each case therefore lists as many expected names as it has columns.
    for (std::size_t i = 0; i < expected.size(); ++i) expected[i].name = c.expected[i];
    EXPECT_EQ(test::printed(engine, [&] { engine.rename(table, c.oldNames, c.newNames); }), "");
    EXPECT_EQ(schemaOf(table), expected);
    EXPECT_EQ(rowsOf(table), rowsBefore);
    EXPECT_EQ(table.getTableName(), "T");
  }
}

// -------------------------------------------------------- union, difference

TEST(OperatorUnionDiff, RowsOfWorkedCases) {
  // Both operands get the same names in the same order, which is what union and difference require
  // before they look at rows.
  const Names ab = {"A", "B"};
  struct Case {
    const char* what;
    Rows first;
    Rows second;
    Rows unionRows;
    Rows diffRows;
  };
  const Row p = {"1", "x"}, q = {"2", "y"}, r = {"3", "z"};
  // Union keeps first whole, duplicates included, then adds a row of second only if the result
  // lacks it so far. Difference is symmetric: rows of first that second lacks, then rows of second
  // that first lacks, with repeats kept. With first empty and second q, p, q, r, p, union gives q,
  // p, r and difference gives all five rows.
  const std::vector<Case> cases = {
      {"disjoint", {p, q}, {r}, {p, q, r}, {p, q, r}},
      {"a table with itself", {p, q, p}, {p, q, p}, {p, q, p}, {}},
      {"a row twice in second, nowhere in first", {p}, {q, q}, {p, q}, {p, q, q}},
      {"a row twice in first that second lacks", {p, p}, {q}, {p, p, q}, {p, p, q}},
      {"a row twice in first that second has", {p, p, q}, {p}, {p, p, q}, {q}},
      {"each row of each occurs in the other", {p, q, q}, {q, p}, {p, q, q}, {}},
      {"second without rows", {q, p, q}, {}, {q, p, q}, {q, p, q}},
      {"first without rows", {}, {q, p, q, r, p}, {q, p, r}, {q, p, q, r, p}},
      {"both without rows", {}, {}, {}, {}},
      {"order of second kept for new rows", {q}, {r, p, r, q}, {q, r, p}, {r, p, r}},
      {"a key value twice is not refused",
       {{"1", "x"}},
       {{"1", "y"}},
       {{"1", "x"}, {"1", "y"}},
       {{"1", "x"}, {"1", "y"}}},
      {"cells are compared one by one, not joined",
       {{"ab", "c"}},
       {{"a", "bc"}, {"abc", ""}},
       {{"ab", "c"}, {"a", "bc"}, {"abc", ""}},
       {{"ab", "c"}, {"a", "bc"}, {"abc", ""}}},
      {"empty cells are values", {{"", ""}}, {{"", ""}, {"", " "}}, {{"", ""}, {"", " "}}, {{"", " "}}},
  };
  DBEngine engine;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Relation first = tableOfRows("First", ab, c.first);
    Relation second = tableOfRows("Second", ab, c.second);
    Relation u("unset"), d("unset");
    // Both operators run inside one capture, so the empty text shows that neither printed
    // anything.
    EXPECT_EQ(test::printed(engine,
                            [&] {
                              u = engine.setUnion(first, second);
                              d = engine.setDiff(first, second);
                            }),
              "");
    EXPECT_EQ(u.getTableName(), "TEMP");
    EXPECT_EQ(d.getTableName(), "TEMP");
    EXPECT_EQ(rowsOf(u), c.unionRows);
    EXPECT_EQ(rowsOf(d), c.diffRows);
  }
}

// The operands agree in column names but not in type, key flag or width, and are still accepted:
// compatibility rests on names alone. The rows of second are then stored under the schema of
// first.
TEST(OperatorUnionDiff, ResultTakesTheColumnsOfFirst) {
  DBEngine engine;
  Relation first = tableOf("F", {{"A", {"1"}, "INTEGER", true, 0}, {"B", {"x"}, "VARCHAR", false, 5}});
  Relation second = tableOf("S", {{"A", {"2"}, "VARCHAR", false, 9}, {"B", {"y"}, "VARCHAR(20)", true, 0}});
  Relation u = engine.setUnion(first, second);
  Relation d = engine.setDiff(first, second);
  EXPECT_EQ(schemaOf(u), schemaOf(first));
  EXPECT_EQ(schemaOf(d), schemaOf(first));
  EXPECT_EQ(rowsOf(u), (Rows{{"1", "x"}, {"2", "y"}}));
  EXPECT_EQ(rowsOf(d), (Rows{{"1", "x"}, {"2", "y"}}));
}

TEST(OperatorUnionDiff, NotUnionCompatibleReturnsFirstUnchanged) {
  SampleTables t = sampleTables();
  struct Case {
    const char* what;
    Relation first;
    Relation second;
  };
  // Compatibility compares the lists of names in order, so the same names turned round, an extra
  // column or another letter case are each refused. The first table with the row "1" twice shows
  // that a refusal does not merge its duplicates either.
  const std::vector<Case> cases = {
      {"the start-up tables", t.food, t.moar},
      {"the same names in another order", tableOfRows("F", {"A", "B"}, {{"1", "2"}}),
       tableOfRows("S", {"B", "A"}, {{"1", "2"}})},
      {"one column more", tableOfRows("F", {"A"}, {{"1"}, {"1"}}), tableOfRows("S", {"A", "B"}, {{"1", "2"}})},
      {"names that differ in letter case", tableOfRows("F", {"A"}, {{"1"}}), tableOfRows("S", {"a"}, {{"1"}})},
      {"a first without columns", Relation("F"), tableOfRows("S", {"A"}, {{"1"}})},
      {"a second without columns", tableOfRows("F", {"A"}, {{"1"}}), Relation("S")},
  };
  DBEngine engine;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Relation u("unset"), d("unset");
    EXPECT_EQ(test::printed(engine, [&] { u = engine.setUnion(c.first, c.second); }), kUnionRefused);
    EXPECT_EQ(test::printed(engine, [&] { d = engine.setDiff(c.first, c.second); }), kDiffRefused);
    // After a refusal the result keeps the name of first, not TEMP, so a caller can tell the two
    // outcomes apart by the table as well as by the message.
    for (const Relation* result : {&u, &d}) {
      EXPECT_EQ(result->getTableName(), c.first.getTableName());
      EXPECT_EQ(schemaOf(*result), schemaOf(c.first));
      EXPECT_EQ(rowsOf(*result), rowsOf(c.first));
    }
  }
}

// Two empty lists of names are equal, so this counts as compatible: no message is printed and the
// name is TEMP, where a refusal would have given "F".
TEST(OperatorUnionDiff, TablesWithoutColumnsGiveTempWithoutColumns) {
  DBEngine engine;
  Relation u("unset"), d("unset");
  EXPECT_EQ(test::printed(engine,
                          [&] {
                            u = engine.setUnion(Relation("F"), Relation("S"));
                            d = engine.setDiff(Relation("F"), Relation("S"));
                          }),
            "");
  for (const Relation* result : {&u, &d}) {
    EXPECT_EQ(result->getTableName(), "TEMP");
    EXPECT_EQ(result->getSize(), 0);
  }
}

TEST(OperatorUnionDiff, RaggedColumnsAreReadUpToTheShortest) {
  DBEngine engine;
  // Row 2 of `first` and row 1 of `second` are incomplete and take no part.
  Relation first = tableOf("F", {{"A", {"1", "2", "3"}}, {"B", {"x", "y"}}});
  // Only (2, y) is complete here, and first already has it. Union therefore adds nothing and gives
  // (1, x), (2, y), while difference drops the shared row and gives (1, x).
  Relation second = tableOf("S", {{"A", {"2", "9"}}, {"B", {"y"}}});
  Relation u = engine.setUnion(first, second);
  Relation d = engine.setDiff(first, second);
  EXPECT_EQ(rowsOf(u), (Rows{{"1", "x"}, {"2", "y"}}));
  EXPECT_EQ(rowsOf(d), (Rows{{"1", "x"}}));
  // rowsOf() would hide a surplus cell, so the columns are measured one by one. Union adds no row
  // here, yet a plain copy of first would leave the cell "3" in column A and fail this.
  for (const Relation* result : {&u, &d}) {
    for (const Attribute& a : result->attributes()) EXPECT_EQ(a.cellCount(), result->completeRows());
  }
}

// ------------------------------------------------------------ cross product

TEST(OperatorCrossProduct, StartUpTables) {
  SampleTables t = sampleTables();
  DBEngine engine;
  Relation result("unset");
  EXPECT_EQ(test::printed(engine, [&] { result = engine.crossProduct(t.food, t.moar); }), "");
  EXPECT_EQ(result.getTableName(), "TEMP");
  // The expected schema is that of the left operand followed by that of the right one, the order
  // in which the cells of each result row are joined.
  std::vector<Schema> schema = schemaOf(t.food);
  for (const Schema& s : schemaOf(t.moar)) schema.push_back(s);
  EXPECT_EQ(schemaOf(result), schema);
  // The key flags are copied: Breakfast and Dessert are keys.
  EXPECT_EQ(schemaOf(result), (std::vector<Schema>{{"Breakfast", "VARCHAR(20)", true, 0},
                                                   {"Lunch", "VARCHAR(20)", false, 0},
                                                   {"Dinner", "VARCHAR(20)", false, 0},
                                                   {"Dessert", "VARCHAR(20)", true, 0},
                                                   {"Midnight Snack", "VARCHAR(20)", false, 0}}));
  // The rows are written out here instead of being read from `t`, so the test also notices a
  // change in the start-up data.
  const Row pancakes = {"Pancakes", "Turkey Sandwich", "Steak"};
  const Row waffles = {"Waffles", "Caesar Salad", "Shrimp"};
  const Row biscuits = {"Biscuits", "Pizza", "Ribs"};
  const Row sundae = {"Ice Cream Sundae", "Hummus and Carrots"};
  const Row chocolate = {"Chocolate Bar", "Potato Chips"};
  Rows expected;
  // The left row is held while the right one runs through its table, so each left row appears
  // twice in succession: three rows times two give six.
  for (const Row& left : {pancakes, waffles, biscuits}) {
    for (const Row& right : {sundae, chocolate}) {
      Row row = left;
      row.insert(row.end(), right.begin(), right.end());
      expected.push_back(row);
    }
  }
  EXPECT_EQ(rowsOf(result), expected);
  EXPECT_EQ(result.rowCount(), 6u);
  // The start-up prints exactly this table.
  DBEngine started;
  // The start-up writes through its engine's output and display() to standard output, so each
  // needs its own form of printed(); the two texts must agree to the last character.
  std::string startUp = test::printed(started, [&] { loadSampleDatabase(started); });
  EXPECT_EQ(startUp, test::printed([&] { result.display(); }));
}

TEST(OperatorCrossProduct, EdgeOperands) {
  struct Case {
    const char* what;
    std::vector<Col> first;
    std::vector<Col> second;
    Names names;
    Rows rows;
  };
  // The number of rows is the product of the operands' complete rows. A table without columns has
  // no rows, so pairing it with a table of two rows gives none, while the other side's columns are
  // still kept. Two equal rows on each side give four equal rows, as nothing is merged.
  const std::vector<Case> cases = {
      {"first without rows", {{"A", {}}}, {{"B", {"1", "2"}}}, {"A", "B"}, {}},
      {"second without rows", {{"A", {"1", "2"}}}, {{"B", {}}, {"C", {}}}, {"A", "B", "C"}, {}},
      {"first without columns", {}, {{"B", {"1", "2"}}}, {"B"}, {}},
      {"second without columns", {{"A", {"1", "2"}}}, {}, {"A"}, {}},
      {"neither with columns", {}, {}, {}, {}},
      {"a shared column name stays twice", {{"A", {"1", "2"}}}, {{"A", {"x"}}}, {"A", "A"}, {{"1", "x"}, {"2", "x"}}},
      {"repeated rows are kept",
       {{"A", {"1", "1"}}},
       {{"B", {"x", "x"}}},
       {"A", "B"},
       {{"1", "x"}, {"1", "x"}, {"1", "x"}, {"1", "x"}}},
      {"a ragged first: rows up to its shortest column",
       {{"A", {"1", "2", "3"}}, {"B", {"a", "b"}}},
       {{"C", {"x"}}},
       {"A", "B", "C"},
       {{"1", "a", "x"}, {"2", "b", "x"}}},
      {"a ragged second: rows up to its shortest column",
       {{"A", {"1"}}},
       {{"B", {"x"}}, {"C", {"p", "q"}}},
       {"A", "B", "C"},
       {{"1", "x", "p"}}},
  };
  DBEngine engine;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The operands are built inside the call below and are gone when it ends, so the checks read a
    // result that has outlived both.
    Relation result("unset");
    EXPECT_EQ(
        test::printed(engine, [&] { result = engine.crossProduct(tableOf("F", c.first), tableOf("S", c.second)); }),
        "");
    EXPECT_EQ(result.getTableName(), "TEMP");
    EXPECT_EQ(result.getAttributeNames(), c.names);
    EXPECT_EQ(rowsOf(result), c.rows);
    // A rectangular result: every column holds the same number of cells.
    for (const Attribute& a : result.attributes()) EXPECT_EQ(a.cellCount(), c.rows.size());
  }
  // A lookup by a shared name finds the column that came from `first`.
  Relation shared = engine.crossProduct(tableOf("F", {{"A", {"f"}}}), tableOf("S", {{"A", {"s"}}}));
  // ASSERT ends the test on a null pointer, which the next line would otherwise dereference.
  ASSERT_NE(shared.getAttributeByName("A"), nullptr);
  EXPECT_EQ(shared.getAttributeByName("A")->cell(0), "f");
}

// ------------------------------------------- against nested-loop references
//
// The operators are built for speed (hash sets of rows, whole-column copies);
// the references (operator_references.h) follow their definitions step by
// step. Union and difference are checked again, with their row hashes forced
// together and in both widths of row set, in set_operators_test.cpp.

// Every draw, union, difference, cross product and selection through the
// engine, against the references.
TEST(OperatorProperty, AgreeWithNestedLoopReferences) {
  // An Outcome holds the printed text, table name, schema and rows in order, so one comparison
  // covers them all. Pairs with different column names are compared as well, and check the
  // refusals against the references.
  DBEngine engine;
  for (const Draw& draw : draws()) {
    SCOPED_TRACE(draw.what);
    // The generator starts from the same seed for each draw, so a rerun meets the same tables and
    // the traced round number finds a failure again. Rounds added to one draw do not shift the
    // tables of the next.
    std::mt19937 rng(20240611);
    // Counts the rounds in which x and y can be united. Pairing x with itself is not counted, as
    // it is compatible by definition. Of 300 rounds, more than 15 but not all 300 must be
    // compatible.
    int compatible = 0;
    const int rounds = 300;
    for (int round = 0; round < rounds; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      const Relation x = randomTable(rng, draw, "X");
      const Relation y = randomTable(rng, draw, "Y");
      if (x.getAttributeNames() == y.getAttributeNames()) ++compatible;
      // Both orders are run because the result takes its name and columns from first and depends
      // on which side comes first. The last pair passes one object as both operands, which an
      // operator that works in place on either would get wrong.
      for (const auto& [first, second] : {std::pair{&x, &y}, std::pair{&y, &x}, std::pair{&x, &x}}) {
        // ASSERT stops at the first mismatch, so one fault does not bury its trace under hundreds
        // of further failures.
        ASSERT_EQ(outcomeOf(&engine, [&] { return engine.setUnion(*first, *second); }),
                  referenceUnion(*first, *second));
        ASSERT_EQ(outcomeOf(&engine, [&] { return engine.setDiff(*first, *second); }), referenceDiff(*first, *second));
        ASSERT_EQ(outcomeOf(&engine, [&] { return engine.crossProduct(*first, *second); }),
                  referenceProduct(*first, *second));
      }
      // B is a rare name in these tables, so asking for it mostly takes the path of the missing
      // column.
      for (const char* column : {"A", "B"}) {
        // The first cell can turn up in any table that has rows, since each alphabet starts with
        // it. The last one is used only when the whole alphabet was drawn, and "ab" is not among
        // the cells of some draws, so searches without a match are covered too.
        for (const std::string& value : {draw.cells.front(), draw.cells.back(), std::string("ab")}) {
          ASSERT_EQ(outcomeOf(&engine, [&] { return engine.selection(column, value, x); }),
                    referenceSelection(column, value, x));
        }
      }
    }
    // The draw must exercise both paths of union and difference.
    EXPECT_GT(compatible, rounds / 20);
    EXPECT_LT(compatible, rounds);
  }
}

// The operators again with columns whose cell end offsets take 64 bits from
// the first byte or switch to them after a few bytes, in operands and results
// alike (outside tests that takes 4 GiB of cells).
TEST(OperatorProperty, AgreeWithTheReferencesWhateverTheWidthOfCellOffsets) {
  DBEngine engine;
  for (const std::uint64_t limit : {std::uint64_t{0}, std::uint64_t{5}}) {
    // Declared outside the loop over draws so that it is in place while the operands are drawn and
    // while the operators and the references build their results.
    const test::NarrowEndLimit forced(limit);
    for (const Draw& draw : draws()) {
      SCOPED_TRACE(std::string(draw.what) + ", narrow end limit " + std::to_string(limit));
      std::mt19937 rng(20241223);
      for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const Relation x = randomTable(rng, draw, "X");
        const Relation y = randomTable(rng, draw, "Y");
        for (const auto& [first, second] : {std::pair{&x, &y}, std::pair{&y, &x}, std::pair{&x, &x}}) {
          ASSERT_EQ(outcomeOf(&engine, [&] { return engine.setUnion(*first, *second); }),
                    referenceUnion(*first, *second));
          ASSERT_EQ(outcomeOf(&engine, [&] { return engine.setDiff(*first, *second); }),
                    referenceDiff(*first, *second));
          ASSERT_EQ(outcomeOf(&engine, [&] { return engine.crossProduct(*first, *second); }),
                    referenceProduct(*first, *second));
        }
        // The first cell belongs to each alphabet drawn, so this selection tends to find rows and
        // has cells to copy.
        ASSERT_EQ(outcomeOf(&engine, [&] { return engine.selection("A", draw.cells.front(), x); }),
                  referenceSelection("A", draw.cells.front(), x));
      }
    }
  }
}

// Results may share cells with an operand (a projection, a union that adds
// no row, a difference that removes none): a change on either side after the
// call stays on that side.
TEST(OperatorResults, ShareNoChangesWithTheOperands) {
  DBEngine engine;
  struct Case {
    const char* what;
    std::function<Relation(const Relation&)> op;
  };
  // It has the same column names as the tables below, or union and difference would refuse it and
  // return first. Some lambdas hold it by reference, so it must be declared before `cases` and
  // outlive it.
  const Relation none = tableOfRows("N", {"A", "B"}, {});
  const std::vector<Case> cases = {
      {"projection",
       [&](const Relation& t) {
         return engine.projection({"A", "B"}, t);
       }},
      {"union with a table without rows", [&](const Relation& t) { return engine.setUnion(t, none); }},
      {"difference with a table without rows", [&](const Relation& t) { return engine.setDiff(t, none); }},
      {"selection", [&](const Relation& t) { return engine.selection("A", "1", t); }},
  };
  const Rows rows = {{"1", "x"}, {"2", "y"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Relation table = tableOfRows("T", {"A", "B"}, rows);
    Relation result = c.op(table);
    // Taken before either side changes, as the text the result must still show after the operand
    // is edited.
    const Rows resultRows = rowsOf(result);
    // The operand grows by a row and then loses the first cell of column A only, which tries both
    // appending to and removing from cells that the result may share.
    table.insertTuple({"3", "z"});
    table.getAttributeByName("A")->removeCell(0);
    EXPECT_EQ(rowsOf(result), resultRows);
    // Now the other direction: the result gets a row and has column B emptied, and the operand
    // must notice neither.
    result.insertTuple({"4", "w"});
    result.getAttributeByName("B")->clearAllValues();
    // The operand shows its own edits and nothing else. B went from x, y to x, y, z, with neither
    // "w" added nor its cells cleared; A went from 1, 2 to 1, 2, 3 and then lost the 1.
    EXPECT_EQ(table.getAttributeByName("B")->getValues(), (Names{"x", "y", "z"}));
    EXPECT_EQ(table.getAttributeByName("A")->getValues(), (Names{"2", "3"}));
  }
}

}  // namespace
}  // namespace dbms

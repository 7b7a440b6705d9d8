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
#include "test_support.h"

namespace dbms {
namespace {

using Row = std::vector<std::string>;
using Rows = std::vector<Row>;
using Names = std::vector<std::string>;

using test::kDiffRefused;
using test::kNoAttribute;
using test::kRenameCount;
using test::kRenameNames;
using test::kUnionRefused;

// One column given whole, cells included.
struct Col {
  std::string name;
  std::vector<std::string> cells;
  std::string type = "VARCHAR";
  bool key = false;
  int width = 0;
};

Relation tableOf(std::string name, const std::vector<Col>& cols) {
  std::vector<Attribute> attrs;
  for (const Col& c : cols) {
    Attribute a(c.name, c.type, c.key, c.width);
    for (const std::string& cell : c.cells) a.addCell(cell);
    attrs.push_back(std::move(a));
  }
  return Relation(std::move(name), std::move(attrs));
}

// A rectangular table with VARCHAR columns of the given names, filled row by
// row.
Relation tableOfRows(std::string name, const Names& columns, const Rows& rows) {
  std::vector<Attribute> attrs;
  for (const std::string& c : columns) attrs.emplace_back(c, "VARCHAR", false, 10);
  Relation r(std::move(name), std::move(attrs));
  for (const Row& row : rows) r.insertTuple(row);
  return r;
}

// Every row that every column has a cell for.
Rows rowsOf(const Relation& r) {
  Rows rows;
  for (std::size_t i = 0; i < r.completeRows(); ++i) rows.push_back(r.getTuple(static_cast<int>(i)));
  return rows;
}

// Everything but the cells of each column, in order.
struct Schema {
  std::string name;
  std::string type;
  bool key;
  int width;
  bool operator==(const Schema&) const = default;
};

std::vector<Schema> schemaOf(const Relation& r) {
  std::vector<Schema> s;
  for (const Attribute& a : r.attributes()) s.push_back({a.getName(), a.getType(), a.isKey(), a.getWidth()});
  return s;
}

void PrintTo(const Schema& s, std::ostream* os) {
  *os << "{" << s.name << ", " << s.type << ", key " << s.key << ", width " << s.width << "}";
}

// The two start-up tables, taken from an engine that the start-up filled.
struct SampleTables {
  Relation food{"unset"};
  Relation moar{"unset"};
};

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
  SampleTables t = sampleTables();
  DBEngine engine;
  Relation result("unset");
  std::string printed = test::printed([&] { result = engine.selection("Breakfast", "Waffles", t.food); });
  EXPECT_EQ(printed, "");
  EXPECT_EQ(result.getTableName(), "TEMP");
  EXPECT_EQ(schemaOf(result), schemaOf(t.food));
  EXPECT_EQ(rowsOf(result), (Rows{{"Waffles", "Caesar Salad", "Shrimp"}}));
}

TEST(OperatorSelection, MatchesCellsAsExactText) {
  struct Case {
    const char* what;
    std::vector<Col> cols;
    std::string column;
    std::string value;
    Rows expected;
  };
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
    Relation result("unset");
    std::string printed = test::printed([&] { result = engine.selection(c.column, c.value, table); });
    EXPECT_EQ(printed, "");
    EXPECT_EQ(result.getTableName(), "TEMP");
    EXPECT_EQ(schemaOf(result), schemaOf(table));
    EXPECT_EQ(rowsOf(result), c.expected);
  }
}

TEST(OperatorSelection, MissingColumnGivesEveryColumnAndNoRows) {
  DBEngine engine;
  Relation table = tableOf("T", {{"A", {"x", "y"}, "INTEGER", true}, {"B", {"1"}, "VARCHAR", false, 20}});
  for (const char* name : {"C", "a", ""}) {
    SCOPED_TRACE(name);
    Relation result("unset");
    std::string printed = test::printed([&] { result = engine.selection(name, "x", table); });
    EXPECT_EQ(printed, kNoAttribute);
    EXPECT_EQ(result.getTableName(), "TEMP");
    EXPECT_EQ(schemaOf(result), schemaOf(table));
    for (const Attribute& a : result.attributes()) EXPECT_EQ(a.getSize(), 0);
  }
  // Without columns there is nothing to test and nothing to keep.
  Relation none("none");
  Relation result("unset");
  EXPECT_EQ(test::printed([&] { result = equality("A", "x", none); }), kNoAttribute);
  EXPECT_EQ(result.getTableName(), "TEMP");
  EXPECT_EQ(result.getSize(), 0);
}

// --------------------------------------------------------------- projection

TEST(OperatorProjection, DinnerAndBreakfastFromFood) {
  SampleTables t = sampleTables();
  DBEngine engine;
  Relation result("unset");
  std::string printed = test::printed([&] { result = engine.projection({"Dinner", "Breakfast", "Supper"}, t.food); });
  EXPECT_EQ(printed, "");
  EXPECT_EQ(result.getTableName(), "Food Projection");
  EXPECT_EQ(result.getAttributeNames(), (Names{"Dinner", "Breakfast"}));
  EXPECT_EQ(rowsOf(result), (Rows{{"Steak", "Pancakes"}, {"Shrimp", "Waffles"}, {"Ribs", "Biscuits"}}));
  // Whole columns are copied: type, key flag and width included.
  EXPECT_EQ(schemaOf(result), (std::vector<Schema>{schemaOf(t.food)[2], schemaOf(t.food)[0]}));
}

TEST(OperatorProjection, ColumnsInTheOrderAsked) {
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
    EXPECT_EQ(test::printed([&] { result = engine.projection(c.asked, table); }), "");
    EXPECT_EQ(result.getTableName(), "T Projection");
    EXPECT_EQ(result.getAttributeNames(), c.names);
    EXPECT_EQ(rowsOf(result), c.rows);
  }
  Relation shared = engine.projection({"A"}, table);
  EXPECT_EQ(schemaOf(shared), (std::vector<Schema>{schemaOf(table)[0], schemaOf(table)[2]}));
}

TEST(OperatorProjection, RowsAreNeitherMergedNorLost) {
  DBEngine engine;
  Relation table = tableOfRows("R", {"A", "B"}, {{"x", "1"}, {"x", "2"}, {"y", "1"}});
  Relation result = engine.projection({"A"}, table);
  EXPECT_EQ(rowsOf(result), (Rows{{"x"}, {"x"}, {"y"}}));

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
  for (Case c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<Schema> before = schemaOf(c.table);
    const Rows rowsBefore = rowsOf(c.table);
    EXPECT_EQ(test::printed([&] { engine.rename(c.table, c.oldNames, c.newNames); }), c.message);
    EXPECT_EQ(schemaOf(c.table), before);
    EXPECT_EQ(rowsOf(c.table), rowsBefore);
  }
}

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
      cols.push_back({c.columns[i],
                      {"r0c" + std::to_string(i), "r1c" + std::to_string(i)},
                      i == 0 ? "INTEGER" : "VARCHAR",
                      i == 0,
                      static_cast<int>(i)});
    }
    Relation table = tableOf("T", cols);
    const Rows rowsBefore = rowsOf(table);
    std::vector<Schema> expected = schemaOf(table);
    for (std::size_t i = 0; i < expected.size(); ++i) expected[i].name = c.expected[i];
    EXPECT_EQ(test::printed([&] { engine.rename(table, c.oldNames, c.newNames); }), "");
    EXPECT_EQ(schemaOf(table), expected);
    EXPECT_EQ(rowsOf(table), rowsBefore);
    EXPECT_EQ(table.getTableName(), "T");
  }
}

// -------------------------------------------------------- union, difference

TEST(OperatorUnionDiff, RowsOfWorkedCases) {
  const Names ab = {"A", "B"};
  struct Case {
    const char* what;
    Rows first;
    Rows second;
    Rows unionRows;
    Rows diffRows;
  };
  const Row p = {"1", "x"}, q = {"2", "y"}, r = {"3", "z"};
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
    EXPECT_EQ(test::printed([&] {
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
    EXPECT_EQ(test::printed([&] { u = engine.setUnion(c.first, c.second); }), kUnionRefused);
    EXPECT_EQ(test::printed([&] { d = engine.setDiff(c.first, c.second); }), kDiffRefused);
    for (const Relation* result : {&u, &d}) {
      EXPECT_EQ(result->getTableName(), c.first.getTableName());
      EXPECT_EQ(schemaOf(*result), schemaOf(c.first));
      EXPECT_EQ(rowsOf(*result), rowsOf(c.first));
    }
  }
}

TEST(OperatorUnionDiff, TablesWithoutColumnsGiveTempWithoutColumns) {
  DBEngine engine;
  Relation u("unset"), d("unset");
  EXPECT_EQ(test::printed([&] {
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
  Relation second = tableOf("S", {{"A", {"2", "9"}}, {"B", {"y"}}});
  Relation u = engine.setUnion(first, second);
  Relation d = engine.setDiff(first, second);
  EXPECT_EQ(rowsOf(u), (Rows{{"1", "x"}, {"2", "y"}}));
  EXPECT_EQ(rowsOf(d), (Rows{{"1", "x"}}));
  for (const Relation* result : {&u, &d}) {
    for (const Attribute& a : result->attributes()) EXPECT_EQ(a.cellCount(), result->completeRows());
  }
}

// ------------------------------------------------------------ cross product

TEST(OperatorCrossProduct, StartUpTables) {
  SampleTables t = sampleTables();
  DBEngine engine;
  Relation result("unset");
  EXPECT_EQ(test::printed([&] { result = engine.crossProduct(t.food, t.moar); }), "");
  EXPECT_EQ(result.getTableName(), "TEMP");
  std::vector<Schema> schema = schemaOf(t.food);
  for (const Schema& s : schemaOf(t.moar)) schema.push_back(s);
  EXPECT_EQ(schemaOf(result), schema);
  // The key flags are copied: Breakfast and Dessert are keys.
  EXPECT_EQ(schemaOf(result), (std::vector<Schema>{{"Breakfast", "VARCHAR(20)", true, 0},
                                                   {"Lunch", "VARCHAR(20)", false, 0},
                                                   {"Dinner", "VARCHAR(20)", false, 0},
                                                   {"Dessert", "VARCHAR(20)", true, 0},
                                                   {"Midnight Snack", "VARCHAR(20)", false, 0}}));
  const Row pancakes = {"Pancakes", "Turkey Sandwich", "Steak"};
  const Row waffles = {"Waffles", "Caesar Salad", "Shrimp"};
  const Row biscuits = {"Biscuits", "Pizza", "Ribs"};
  const Row sundae = {"Ice Cream Sundae", "Hummus and Carrots"};
  const Row chocolate = {"Chocolate Bar", "Potato Chips"};
  Rows expected;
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
  std::string startUp = test::printed([&] { loadSampleDatabase(started); });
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
    Relation result("unset");
    EXPECT_EQ(test::printed([&] { result = engine.crossProduct(tableOf("F", c.first), tableOf("S", c.second)); }), "");
    EXPECT_EQ(result.getTableName(), "TEMP");
    EXPECT_EQ(result.getAttributeNames(), c.names);
    EXPECT_EQ(rowsOf(result), c.rows);
    // A rectangular result: every column holds the same number of cells.
    for (const Attribute& a : result.attributes()) EXPECT_EQ(a.cellCount(), c.rows.size());
  }
  // A lookup by a shared name finds the column that came from `first`.
  Relation shared = engine.crossProduct(tableOf("F", {{"A", {"f"}}}), tableOf("S", {{"A", {"s"}}}));
  ASSERT_NE(shared.getAttributeByName("A"), nullptr);
  EXPECT_EQ(shared.getAttributeByName("A")->cell(0), "f");
}

// ------------------------------------------- against nested-loop references
//
// The operators are built for speed (hash sets of rows, whole-column copies).
// These references follow the operators' definitions step by step, on tuples
// and with linear scans, and the results must agree exactly: names, columns,
// rows and their order, and the messages.

struct Outcome {
  std::string printed;
  std::string name;
  std::vector<Schema> schema;
  Rows rows;
  bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& o, std::ostream* os) {
  *os << "name \"" << o.name << "\", printed \"" << o.printed << "\", " << o.schema.size() << " columns, rows:";
  for (const Row& r : o.rows) {
    *os << " (";
    for (const std::string& c : r) *os << "\"" << c << "\" ";
    *os << ")";
  }
}

// Starts the result as a copy of `like`'s columns without cells.
Relation emptyLike(const Relation& like, std::string name) {
  std::vector<Attribute> cols = like.getAttributes();
  for (Attribute& a : cols) a.clearAllValues();
  return Relation(std::move(name), std::move(cols));
}

int rowCountOf(const Relation& r) { return r.getSize() == 0 ? 0 : r[0].getSize(); }

bool hasRow(const Relation& r, const Row& row) {
  for (int i = 0; i < rowCountOf(r); ++i) {
    if (r.getTuple(i) == row) return true;
  }
  return false;
}

Outcome referenceUnion(const Relation& first, const Relation& second) {
  if (first.getAttributeNames() != second.getAttributeNames()) {
    return {kUnionRefused, first.getTableName(), schemaOf(first), rowsOf(first)};
  }
  Relation result = first;
  result.setTableName("TEMP");
  for (int j = 0; j < rowCountOf(second); ++j) {
    Row row = second.getTuple(j);
    if (!hasRow(result, row)) result.insertTuple(row);
  }
  return {"", result.getTableName(), schemaOf(result), rowsOf(result)};
}

Outcome referenceDiff(const Relation& first, const Relation& second) {
  if (first.getAttributeNames() != second.getAttributeNames()) {
    return {kDiffRefused, first.getTableName(), schemaOf(first), rowsOf(first)};
  }
  Relation result = emptyLike(first, "TEMP");
  for (int i = 0; i < rowCountOf(first); ++i) {
    if (!hasRow(second, first.getTuple(i))) result.insertTuple(first.getTuple(i));
  }
  for (int j = 0; j < rowCountOf(second); ++j) {
    if (!hasRow(first, second.getTuple(j))) result.insertTuple(second.getTuple(j));
  }
  return {"", result.getTableName(), schemaOf(result), rowsOf(result)};
}

Outcome referenceProduct(const Relation& first, const Relation& second) {
  std::vector<Attribute> cols = first.getAttributes();
  for (const Attribute& a : second.getAttributes()) cols.push_back(a);
  for (Attribute& a : cols) a.clearAllValues();
  Relation result("TEMP", std::move(cols));
  for (int i = 0; i < rowCountOf(first); ++i) {
    for (int j = 0; j < rowCountOf(second); ++j) {
      Row row = first.getTuple(i);
      Row right = second.getTuple(j);
      row.insert(row.end(), right.begin(), right.end());
      result.insertTuple(row);
    }
  }
  return {"", result.getTableName(), schemaOf(result), rowsOf(result)};
}

Outcome referenceSelection(const std::string& column, const std::string& value, const Relation& table) {
  Relation result = emptyLike(table, "TEMP");
  int test = -1;
  for (int c = 0; c < table.getSize() && test < 0; ++c) {
    if (table[c].getName() == column) test = c;
  }
  if (test < 0) return {kNoAttribute, "TEMP", schemaOf(result), {}};
  for (int j = 0; j < table[test].getSize(); ++j) {
    if (table[test][j] == value) result.insertTuple(table.getTuple(j));
  }
  return {"", result.getTableName(), schemaOf(result), rowsOf(result)};
}

template <class Fn>
Outcome outcomeOf(Fn&& fn) {
  Relation result("unset");
  Outcome o;
  o.printed = test::printed([&] { result = fn(); });
  o.name = result.getTableName();
  o.schema = schemaOf(result);
  o.rows = rowsOf(result);
  return o;
}

// How a random table is drawn: its column count, its row count and the cells
// its rows take (few, so that rows repeat within and across tables).
struct Draw {
  const char* what;
  int minColumns;
  int maxColumns;
  int maxRows;
  std::vector<std::string> cells;
};

const std::vector<Draw>& draws() {
  static const std::vector<Draw> kDraws = {
      {"short cells", 1, 3, 9, {"", "a", "b", "ab"}},
      // Lengths around the word and block sizes the hashing and comparing
      // step by, cells equal up to their last byte, and a long shared prefix.
      {"long cells",
       1,
       3,
       9,
       {std::string(7, 'a'), std::string(8, 'a'), std::string(9, 'a'), std::string(16, 'a'), std::string(15, 'a') + "b",
        std::string(17, 'a'), std::string(40, 'a'), std::string(39, 'a') + "b"}},
      {"empty cells", 1, 3, 9, {"", " "}},
      {"only empty cells", 1, 3, 9, {""}},
      {"one column", 1, 1, 12, {"", "a", "b", "ab", "ba"}},
      {"many columns", 8, 12, 9, {"a", "b"}},
  };
  return kDraws;
}

// A rectangular table drawn as `draw` says, with columns named from {A, B}
// (so operands are often, not always, union-compatible).
Relation randomTable(std::mt19937& rng, const Draw& draw, const char* name) {
  auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const int columns = draw.minColumns + pick(draw.maxColumns - draw.minColumns + 1);
  std::vector<Attribute> attrs;
  for (int c = 0; c < columns; ++c) {
    const bool other = pick(4 * columns) == 0;  // now and then a column named B
    attrs.emplace_back(other ? "B" : "A", pick(2) ? "INTEGER" : "VARCHAR", pick(2) == 0, pick(4));
  }
  Relation r(name, std::move(attrs));
  const int rows = pick(draw.maxRows + 1);
  const int alphabet = 1 + pick(static_cast<int>(draw.cells.size()));
  for (int i = 0; i < rows; ++i) {
    Row row;
    for (int c = 0; c < columns; ++c) row.push_back(draw.cells[static_cast<std::size_t>(pick(alphabet))]);
    r.insertTuple(row);
  }
  return r;
}

// Sets the row hash mask for the life of the object.
class HashMask {
 public:
  explicit HashMask(std::uint64_t mask) { faults::setRowHashMask(mask); }
  ~HashMask() { faults::setRowHashMask(~std::uint64_t{0}); }
  HashMask(const HashMask&) = delete;
  HashMask& operator=(const HashMask&) = delete;
};

// Holds rows in 64-bit slots for the life of the object.
class WideRowSets {
 public:
  WideRowSets() { faults::setWideRowSets(true); }
  ~WideRowSets() { faults::setWideRowSets(false); }
  WideRowSets(const WideRowSets&) = delete;
  WideRowSets& operator=(const WideRowSets&) = delete;
};

// Every draw, with the real row hashes and with every row forced onto one or
// two hash values, so that each lookup must tell rows apart by their cells;
// in the row sets of small operands and in those of large ones.
TEST(OperatorProperty, AgreeWithNestedLoopReferences) {
  DBEngine engine;
  for (const bool wide : {false, true}) {
    std::optional<WideRowSets> slots;
    if (wide) slots.emplace();
    for (std::uint64_t mask : {~std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{0}}) {
      // Wide slots differ from narrow ones in how a hash becomes a tag: the
      // real hashes and the one forced hash cover that.
      if (wide && mask == 1) continue;
      HashMask forced(mask);
      for (const Draw& draw : draws()) {
        SCOPED_TRACE(std::string(draw.what) + ", hash mask " + std::to_string(mask) + (wide ? ", wide slots" : ""));
        std::mt19937 rng(20240611);
        int compatible = 0;
        const int rounds = 300;
        for (int round = 0; round < rounds; ++round) {
          SCOPED_TRACE("round " + std::to_string(round));
          const Relation x = randomTable(rng, draw, "X");
          const Relation y = randomTable(rng, draw, "Y");
          if (x.getAttributeNames() == y.getAttributeNames()) ++compatible;
          for (const auto& [first, second] : {std::pair{&x, &y}, std::pair{&y, &x}, std::pair{&x, &x}}) {
            ASSERT_EQ(outcomeOf([&] { return engine.setUnion(*first, *second); }), referenceUnion(*first, *second));
            ASSERT_EQ(outcomeOf([&] { return engine.setDiff(*first, *second); }), referenceDiff(*first, *second));
            ASSERT_EQ(outcomeOf([&] { return engine.crossProduct(*first, *second); }),
                      referenceProduct(*first, *second));
          }
          for (const char* column : {"A", "B"}) {
            for (const std::string& value : {draw.cells.front(), draw.cells.back(), std::string("ab")}) {
              ASSERT_EQ(outcomeOf([&] { return engine.selection(column, value, x); }),
                        referenceSelection(column, value, x));
            }
          }
        }
        // The draw must exercise both paths of union and difference.
        EXPECT_GT(compatible, rounds / 20);
        EXPECT_LT(compatible, rounds);
      }
    }
  }
}

// The operators again with columns whose cell end offsets take 64 bits from
// the first byte or switch to them after a few bytes, in operands and results
// alike (outside tests that takes 4 GiB of cells).
TEST(OperatorProperty, AgreeWithTheReferencesWhateverTheWidthOfCellOffsets) {
  DBEngine engine;
  for (const std::uint64_t limit : {std::uint64_t{0}, std::uint64_t{5}}) {
    const test::NarrowEndLimit forced(limit);
    for (const Draw& draw : draws()) {
      SCOPED_TRACE(std::string(draw.what) + ", narrow end limit " + std::to_string(limit));
      std::mt19937 rng(20241223);
      for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const Relation x = randomTable(rng, draw, "X");
        const Relation y = randomTable(rng, draw, "Y");
        for (const auto& [first, second] : {std::pair{&x, &y}, std::pair{&y, &x}, std::pair{&x, &x}}) {
          ASSERT_EQ(outcomeOf([&] { return engine.setUnion(*first, *second); }), referenceUnion(*first, *second));
          ASSERT_EQ(outcomeOf([&] { return engine.setDiff(*first, *second); }), referenceDiff(*first, *second));
          ASSERT_EQ(outcomeOf([&] { return engine.crossProduct(*first, *second); }), referenceProduct(*first, *second));
        }
        ASSERT_EQ(outcomeOf([&] { return engine.selection("A", draw.cells.front(), x); }),
                  referenceSelection("A", draw.cells.front(), x));
      }
    }
  }
}

// Larger operands than the draws above, sharing about half their rows, so
// that the row set fills many slots and the lookups' fetching ahead runs
// over long stretches; the result must still be the nested-loop one.
TEST(OperatorProperty, LargerOperandsAgreeWithTheReferences) {
  DBEngine engine;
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
    HashMask forced(mask);
    SCOPED_TRACE("hash mask " + std::to_string(mask));
    const Relation x = tableOfIds("X", 0, 600);
    const Relation y = tableOfIds("Y", 300, 600);
    EXPECT_EQ(outcomeOf([&] { return engine.setUnion(x, y); }), referenceUnion(x, y));
    EXPECT_EQ(outcomeOf([&] { return engine.setDiff(x, y); }), referenceDiff(x, y));
    EXPECT_EQ(outcomeOf([&] { return engine.setDiff(y, x); }), referenceDiff(y, x));
  }
}

// Operands that share long stretches of rows in the same order, as a table
// and an edited copy of it do, over more rows than the lookups decide at a
// time: inside the stretches some rows differ in one cell (by a byte, or by
// length), some are left out, some repeat, and the second operand repeats
// the first one's last row just before rows of its own (so that the rows a
// union finds follow each other across the two operands). Checked against
// references that keep the nested-loop definitions with a set of the rows
// seen, as the nested loops take too long at this size.
TEST(OperatorProperty, StretchesOfSharedRowsAgreeWithTheReferences) {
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

  auto keyOf = [](const Row& row) {
    std::string key;
    for (const std::string& cell : row) key += std::to_string(cell.size()) + ":" + cell;
    return key;
  };
  auto setUnion = [&](const Rows& a, const Rows& b) {
    Rows out = a;
    std::set<std::string> seen;
    for (const Row& row : a) seen.insert(keyOf(row));
    for (const Row& row : b) {
      if (seen.insert(keyOf(row)).second) out.push_back(row);
    }
    return out;
  };
  auto setDiff = [&](const Rows& a, const Rows& b) {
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
  };
  DBEngine engine;
  for (std::uint64_t mask : {~std::uint64_t{0}, std::uint64_t{0xff}}) {
    HashMask forced(mask);
    SCOPED_TRACE("hash mask " + std::to_string(mask));
    for (const auto& [a, b, rowsA, rowsB] :
         {std::tuple{&x, &y, &firstRows, &secondRows}, std::tuple{&y, &x, &secondRows, &firstRows},
          std::tuple{&y, &y, &secondRows, &secondRows}}) {
      EXPECT_EQ(rowsOf(engine.setUnion(*a, *b)), setUnion(*rowsA, *rowsB));
      EXPECT_EQ(rowsOf(engine.setDiff(*a, *b)), setDiff(*rowsA, *rowsB));
    }
  }
}

// Two rows of one operand and two of the other whose cells hold the same
// bytes split differently ("ab", "c" against "a", "bc"), with the rows
// forced onto two hash values: often enough the lookups pair both rows of one
// with both of the other as a stretch, compared whole, and only the cells'
// ends tell them apart.
TEST(OperatorProperty, CellsSplitDifferentlyAreNotEqual) {
  DBEngine engine;
  HashMask forced(1);
  for (int k = 0; k < 60; ++k) {
    std::string bytes;
    for (int i = 0; i < 3 + k % 7; ++i) bytes.push_back(static_cast<char>('a' + (i * 5 + k) % 26));
    const std::size_t i = 1 + static_cast<std::size_t>(k) % (bytes.size() - 1);
    const std::size_t j = 1 + (i + static_cast<std::size_t>(k) / 7) % (bytes.size() - 1);
    if (i == j) continue;
    const Relation x = tableOfRows("X", {"A"}, {{bytes.substr(0, i)}, {bytes.substr(i)}});
    const Relation y = tableOfRows("Y", {"A"}, {{bytes.substr(0, j)}, {bytes.substr(j)}});
    SCOPED_TRACE(bytes + " split at " + std::to_string(i) + " and " + std::to_string(j));
    EXPECT_EQ(outcomeOf([&] { return engine.setDiff(x, y); }), referenceDiff(x, y));
    EXPECT_EQ(outcomeOf([&] { return engine.setUnion(x, y); }), referenceUnion(x, y));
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
    const Rows resultRows = rowsOf(result);
    table.insertTuple({"3", "z"});
    table.getAttributeByName("A")->removeCell(0);
    EXPECT_EQ(rowsOf(result), resultRows);
    result.insertTuple({"4", "w"});
    result.getAttributeByName("B")->clearAllValues();
    EXPECT_EQ(table.getAttributeByName("B")->getValues(), (Names{"x", "y", "z"}));
    EXPECT_EQ(table.getAttributeByName("A")->getValues(), (Names{"2", "3"}));
  }
}

}  // namespace
}  // namespace dbms

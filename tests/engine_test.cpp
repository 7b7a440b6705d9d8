// Unit tests of the engine's catalogue (createTable, getTableFromName,
// insertValues, getRelations). The save files have tests of their own
// (save_test.cpp).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Attribute.h"
#include "Console.h"
#include "DBEngine.h"
#include "Relation.h"
#include "test_support.h"

namespace dbms {
namespace {

using test::cellsOf;
using test::printed;
using test::Strings;

using test::kNotFound;
using test::kSizes;
using test::readFile;
using test::saveFailed;
using test::writeFile;

Attribute column(std::string name, const Strings& cells) { return test::column(std::move(name), "INTEGER", cells); }

std::vector<std::vector<Strings>> catalogueCells(const DBEngine& engine) {
  std::vector<std::vector<Strings>> all;
  for (const Relation& r : engine.getRelations()) all.push_back(cellsOf(r));
  return all;
}

Strings tableNames(const DBEngine& engine) {
  Strings names;
  for (const Relation& r : engine.getRelations()) names.push_back(r.getTableName());
  return names;
}

// --- catalogue -------------------------------------------------------------

TEST(EngineCatalogue, StartsEmptyAndAppendsInOrder) {
  DBEngine engine;
  EXPECT_TRUE(engine.getRelations().empty());
  EXPECT_EQ(engine.commandLog(), "");
  engine.createTable("A");
  engine.createTable("B", {column("x", {"1"})});
  engine.createTable(Relation("C", {column("y", {}), column("z", {})}));
  engine.createTable("A");
  EXPECT_EQ(tableNames(engine), (Strings{"A", "B", "C", "A"}));
  std::vector<Relation> all = engine.getRelations();
  EXPECT_EQ(all[0].getSize(), 0);
  EXPECT_EQ(all[1].getSize(), 1);
  EXPECT_EQ(all[2].getSize(), 2);
  EXPECT_EQ(all[1][0].getValues(), (Strings{"1"}));
}

TEST(EngineCatalogue, GetTableFromNameIsExactAndFallsBackOnTheFirstTable) {
  struct Case {
    const char* name;
    const char* found;  // the name of the table given back
    bool message;
  };
  const Case cases[] = {
      {"Food", "Food", false}, {"MoarFood", "MoarFood", false}, {"food", "Food", true},  {"FOOD", "Food", true},
      {"Food ", "Food", true}, {" Food", "Food", true},         {"Foo", "Food", true},   {"", "Food", true},
      {"TEMP", "Food", true},  {"moarfood", "Food", true},      {"Food;", "Food", true},
  };
  DBEngine engine;
  engine.createTable("Food", {column("Breakfast", {"Pancakes"})});
  engine.createTable("MoarFood", {column("Dessert", {"Sundae"})});
  for (const Case& c : cases) {
    Relation* r = nullptr;
    const std::string message = printed([&] { r = engine.getTableFromName(c.name); });
    ASSERT_NE(r, nullptr) << c.name;
    EXPECT_EQ(r->getTableName(), c.found) << c.name;
    EXPECT_EQ(message, c.message ? kNotFound : "") << c.name;
  }
}

TEST(EngineCatalogue, GetTableFromNameGivesTheStoredTable) {
  DBEngine engine;
  engine.createTable("A", {column("x", {"1"})});
  engine.createTable("B", {column("y", {"2"})});
  Relation* b = engine.getTableFromName("B");
  ASSERT_NE(b, nullptr);
  b->insertTuple({"3"});
  b->setTableName("renamed");
  EXPECT_EQ(tableNames(engine), (Strings{"A", "renamed"}));
  EXPECT_EQ(engine.getRelations()[1][0].getValues(), (Strings{"2", "3"}));

  // The fallback is the stored first table, not a copy of it.
  Relation* fallback = nullptr;
  printed([&] { fallback = engine.getTableFromName("B"); });
  EXPECT_EQ(fallback, engine.getTableFromName("A"));
}

TEST(EngineCatalogue, GetTableFromNameOnAnEmptyCatalogue) {
  DBEngine engine;
  Relation unset("unset");
  Relation* r = &unset;
  EXPECT_EQ(printed([&] { r = engine.getTableFromName("Food"); }), kNotFound);
  EXPECT_EQ(r, nullptr);
}

TEST(EngineCatalogue, GetRelationsIsACopy) {
  DBEngine engine;
  engine.createTable("A", {column("x", {"1"})});
  std::vector<Relation> copy = engine.getRelations();
  copy[0].insertTuple({"2"});
  copy[0].setTableName("changed");
  copy.emplace_back("extra");
  EXPECT_EQ(tableNames(engine), (Strings{"A"}));
  EXPECT_EQ(catalogueCells(engine), (std::vector<std::vector<Strings>>{{{"1"}}}));
}

TEST(EngineCatalogue, CreateTableCopiesWhatItIsGiven) {
  DBEngine engine;
  std::vector<Attribute> cols = {column("x", {"1"}), column("y", {"2"})};
  engine.createTable("FromColumns", cols);
  cols[0].addCell("changed");
  cols[1].setName("changed");
  cols.pop_back();

  Relation table("FromTable", {column("z", {"3"})});
  engine.createTable(table);
  table.insertTuple({"4"});
  table.setTableName("changed");
  table.insertAttributes({column("w", {"5"})});

  std::string name = "ByName";
  engine.createTable(name);
  name += "!";

  EXPECT_EQ(tableNames(engine), (Strings{"FromColumns", "FromTable", "ByName"}));
  EXPECT_EQ(catalogueCells(engine), (std::vector<std::vector<Strings>>{{{"1"}, {"2"}}, {{"3"}}, {}}));
  EXPECT_EQ(engine.getRelations()[0].getAttributeNames(), (Strings{"x", "y"}));
}

TEST(EngineCatalogue, DuplicateNamesLookupFindsTheFirst) {
  DBEngine engine;
  engine.createTable("Other");
  engine.createTable("T", {column("first", {})});
  engine.createTable("T", {column("second", {})});
  Relation* r = engine.getTableFromName("T");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->getAttributeNames(), (Strings{"first"}));
}

TEST(EngineInsertValues, AppendsToEveryTableOfTheName) {
  struct Case {
    const char* what;
    std::vector<int> columnCounts;  // of the tables named "T", in catalogue order
    std::string message;
    std::vector<bool> received;
  };
  const Case cases[] = {
      {"two alike", {2, 2}, "", {true, true}},
      {"three alike", {2, 2, 2}, "", {true, true, true}},
      {"the first has another column count", {3, 2}, kSizes, {false, true}},
      {"the second has another column count", {2, 1}, kSizes, {true, false}},
      {"both others", {1, 3}, std::string(kSizes) + kSizes, {false, false}},
  };
  for (const Case& c : cases) {
    DBEngine engine;
    engine.createTable("Before", {column("p", {}), column("q", {})});
    for (int n : c.columnCounts) {
      std::vector<Attribute> cols;
      for (int i = 0; i < n; ++i) cols.push_back(column("c" + std::to_string(i), {"old"}));
      engine.createTable("T", cols);
    }
    engine.createTable("t", {column("p", {}), column("q", {})});
    EXPECT_EQ(printed([&] { engine.insertValues("T", {"new0", "new1"}); }), c.message) << c.what;

    std::vector<Relation> all = engine.getRelations();
    EXPECT_EQ(cellsOf(all.front()), (std::vector<Strings>{{}, {}})) << c.what;
    EXPECT_EQ(cellsOf(all.back()), (std::vector<Strings>{{}, {}})) << c.what << ": case-sensitive";
    for (std::size_t t = 0; t < c.columnCounts.size(); ++t) {
      const Relation& r = all[t + 1];
      for (int i = 0; i < r.getSize(); ++i) {
        Strings expected = {"old"};
        if (c.received[t]) expected.push_back("new" + std::to_string(i));
        EXPECT_EQ(r[i].getValues(), expected) << c.what << ": table " << t << " column " << i;
      }
    }
  }
}

TEST(EngineInsertValues, UnknownNameChangesNothingAndPrintsNothing) {
  DBEngine engine;
  engine.createTable("Food", {column("a", {"1"})});
  for (const char* name : {"food", "", "Food ", "Fo"}) {
    EXPECT_EQ(printed([&] { engine.insertValues(name, {"2"}); }), "") << name;
  }
  EXPECT_EQ(catalogueCells(engine), (std::vector<std::vector<Strings>>{{{"1"}}}));
}

TEST(EngineInsertValues, TableWithoutColumnsTakesTheEmptyRow) {
  DBEngine engine;
  engine.createTable("None");
  EXPECT_EQ(printed([&] { engine.insertValues("None", {}); }), "");
  EXPECT_EQ(printed([&] { engine.insertValues("None", {"x"}); }), kSizes);
  EXPECT_EQ(engine.getRelations()[0].getSize(), 0);
}

}  // namespace
}  // namespace dbms

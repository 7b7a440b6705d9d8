// Unit tests of the engine's catalogue (createTable, getTableFromName,
// insertValues, insertRow from any range, getRelations), of its failure
// records and of moving an engine. The command log (command_log_test.cpp)
// and the save files (save_test.cpp) have tests of their own.

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <list>
#include <optional>
#include <random>
#include <ranges>
#include <string>
#include <string_view>
#include <vector>

#include "Attribute.h"
#include "DBEngine.h"
#include "Output.h"
#include "Parserv4.h"
#include "Relation.h"
#include "test_support.h"

namespace dbms {
namespace {

using test::cellsOf;
using test::printed;
using test::Strings;

using test::kNotFound;
using test::kSizes;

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
    const std::string message = printed(engine, [&] { r = engine.getTableFromName(c.name); });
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
  printed(engine, [&] { fallback = engine.getTableFromName("B"); });
  EXPECT_EQ(fallback, engine.getTableFromName("A"));
}

TEST(EngineCatalogue, GetTableFromNameOnAnEmptyCatalogue) {
  DBEngine engine;
  Relation unset("unset");
  Relation* r = &unset;
  EXPECT_EQ(printed(engine, [&] { r = engine.getTableFromName("Food"); }), kNotFound);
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
    EXPECT_EQ(printed(engine, [&] { engine.insertValues("T", {"new0", "new1"}); }), c.message) << c.what;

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
    EXPECT_EQ(printed(engine, [&] { engine.insertValues(name, {"2"}); }), "") << name;
  }
  EXPECT_EQ(catalogueCells(engine), (std::vector<std::vector<Strings>>{{{"1"}}}));
}

TEST(EngineInsertValues, TableWithoutColumnsTakesTheEmptyRow) {
  DBEngine engine;
  engine.createTable("None");
  EXPECT_EQ(printed(engine, [&] { engine.insertValues("None", {}); }), "");
  EXPECT_EQ(printed(engine, [&] { engine.insertValues("None", {"x"}); }), kSizes);
  EXPECT_EQ(engine.getRelations()[0].getSize(), 0);
}

// --- the index by name ----------------------------------------------------

// What a scan of the catalogue in creation order gives: the reference that
// the index must agree with.
const Relation* scanFirst(const DBEngine& engine, const std::string& name) {
  for (const Relation& r : engine.relations()) {
    if (r.tableName() == name) return &r;
  }
  return nullptr;
}

// Many tables under few names, repeated at irregular distances, with names
// that differ only in case or a blank, and a name that no table has: every
// lookup finds the first table of its name, the fallback is the first table,
// and a row goes to every table of its name in creation order (a table of
// another column count refuses it with the sizes message), the rest of the
// catalogue untouched and in order.
TEST(EngineIndex, RepeatedNamesAmongManyTablesKeepEveryRule) {
  const Strings names = {"T", "t", "T ", "U", "Food", "", "Lone"};
  DBEngine engine;
  Strings created;
  for (int i = 0; i < 3000; ++i) {
    // "Lone" once, in the middle; the others at irregular strides.
    std::string name = i == 1500 ? "Lone" : names[static_cast<std::size_t>((i * 7 + i / 13) % 6)];
    // Every fifth table of a name has two columns, the others one.
    std::vector<Attribute> cols = {column("c", {std::to_string(i)})};
    if (i % 5 == 4) cols.push_back(column("d", {std::to_string(i)}));
    engine.createTable(name, cols);
    created.push_back(name);
  }
  EXPECT_EQ(tableNames(engine), created);

  for (const std::string& name : Strings{"T", "t", "T ", "U", "Food", "", "Lone", "Missing", "food"}) {
    const Relation* expected = scanFirst(engine, name);
    Relation* found = nullptr;
    const std::string message = printed(engine, [&] { found = engine.getTableFromName(name); });
    EXPECT_EQ(found, expected != nullptr ? expected : &engine.relations().front()) << "\"" << name << "\"";
    EXPECT_EQ(message, expected != nullptr ? "" : kNotFound) << "\"" << name << "\"";
    EXPECT_EQ(engine.findTable(name), expected) << "\"" << name << "\"";
  }

  std::string expectedMessage;
  for (const Relation& r : engine.relations()) {
    if (r.tableName() == "T" && r.getSize() != 1) expectedMessage += kSizes;
  }
  EXPECT_EQ(printed(engine, [&] { engine.insertValues("T", {"new"}); }), expectedMessage);
  EXPECT_EQ(printed(engine, [&] { engine.insertValues("Missing", {"new"}); }), "");
  std::size_t i = 0;
  for (const Relation& r : engine.relations()) {
    const bool receives = r.tableName() == "T" && r.getSize() == 1;
    Strings cells = {std::to_string(i)};
    if (receives) cells.push_back("new");
    EXPECT_EQ(r.attributes()[0].getValues(), cells) << "table " << i << " \"" << r.tableName() << "\"";
    ++i;
  }
}

// A catalogue table renamed through the access the engine gives (by its
// setter or by assigning another table to it) is found under its new name
// and no longer under the old one, exactly as a scan would find it.
TEST(EngineIndex, TableRenamedThroughItsAccessIsFoundByItsNewName) {
  DBEngine engine;
  for (const char* name : {"A", "B", "A", "C", "B"}) engine.createTable(name, {column("x", {name})});
  engine.findTable("A")->setTableName("Z");  // the first A
  EXPECT_EQ(engine.findTable("A"), &engine.relations()[2]);
  EXPECT_EQ(engine.findTable("Z"), &engine.relations()[0]);

  // C becomes a B behind the first B, which then loses its name.
  *engine.findTable("C") = Relation("B", {column("y", {"from C"})});
  EXPECT_EQ(engine.findTable("C"), nullptr);
  EXPECT_EQ(engine.findTable("B"), &engine.relations()[1]);
  engine.findTable("B")->setTableName("gone");
  EXPECT_EQ(engine.findTable("B"), &engine.relations()[3]);

  printed(engine, [&] { engine.insertValues("B", {"new"}); });
  EXPECT_EQ(catalogueCells(engine),
            (std::vector<std::vector<Strings>>{{{"A"}}, {{"B"}}, {{"A"}}, {{"from C", "new"}}, {{"B", "new"}}}));
  EXPECT_EQ(tableNames(engine), (Strings{"Z", "gone", "A", "B", "B"}));

  // A copy of a catalogue table renamed leaves the stored one as it was.
  Relation copy = *engine.findTable("Z");
  copy.setTableName("elsewhere");
  EXPECT_EQ(engine.findTable("Z"), &engine.relations()[0]);
  EXPECT_EQ(engine.findTable("elsewhere"), nullptr);

  // A table moved out of the catalogue is left there nameless and empty, and
  // found under the empty name.
  Relation moved = std::move(*engine.findTable("A"));
  EXPECT_EQ(moved.tableName(), "A");
  EXPECT_EQ(moved.getAttributeNames(), (Strings{"x"}));
  EXPECT_EQ(engine.findTable("A"), nullptr);
  EXPECT_EQ(engine.findTable(""), &engine.relations()[2]);
  EXPECT_EQ(engine.relations()[2].getSize(), 0);
  // Moved into by assignment, it takes the name back.
  *engine.findTable("") = std::move(moved);
  EXPECT_EQ(engine.findTable("A"), &engine.relations()[2]);
  EXPECT_EQ(engine.findTable(""), nullptr);
  EXPECT_EQ(moved.tableName(), "");
}

// Stored tables renamed over and over, through the setter, through an
// assignment and by swapping two stored tables, with a scratch name taken
// and left between lookups: every lookup and every insertion by name agrees
// with a scan of the catalogue in creation order.
TEST(EngineIndex, LookupsAfterScratchRenamesAgreeWithAScan) {
  const Strings names = {"T", "U", "V", "scratch", ""};
  DBEngine engine;
  std::vector<Relation*> stored;
  for (int i = 0; i < 300; ++i) {
    const std::string unique = "init" + std::to_string(i);
    engine.createTable(unique, {column("c", {unique})});
    stored.push_back(engine.findTable(unique));
    stored.back()->setTableName(names[static_cast<std::size_t>(i * 7 % 3)]);
  }
  std::mt19937 rng(3);
  auto pick = [&rng](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  auto agree = [&](int round) {
    for (const std::string& name : names) {
      EXPECT_EQ(engine.findTable(name), scanFirst(engine, name)) << "round " << round << ", \"" << name << "\"";
    }
    EXPECT_EQ(engine.findTable("missing"), nullptr);
  };
  for (int round = 0; round < 2000; ++round) {
    Relation& t = *stored[pick(stored.size())];
    const std::string back = names[pick(3)];
    t.setTableName("scratch");
    agree(round);
    switch (pick(3)) {
      case 0:
        t.setTableName(back);
        break;
      case 1:
        t = Relation(back, {column("c", {"assigned"})});
        break;
      default:
        std::swap(t, *stored[pick(stored.size())]);
        break;
    }
    agree(round);
    if (round % 50 == 0) {
      const std::string name = names[pick(names.size())];
      const std::string row = "row" + std::to_string(round);
      printed(engine, [&] { engine.insertValues(name, {row}); });
      for (const Relation& r : engine.relations()) {
        const std::vector<std::string> cells = r.attributes()[0].getValues();
        EXPECT_EQ(cells.back() == row, r.tableName() == name) << "round " << round;
      }
    }
  }
}

// Copies of a stored table renamed and entered again, as a catalogue is
// often built: the stored table keeps its name, a renamed copy is nobody's
// concern until it is entered, and every entered copy is found by its name.
TEST(EngineIndex, CataloguesBuiltFromRenamedCopiesAreFoundWhole) {
  DBEngine engine;
  engine.createTable("proto", {column("c", {"x"})});
  Relation* proto = engine.findTable("proto");
  for (int i = 0; i < 3000; ++i) {
    Relation copy = *proto;
    copy.setTableName("t" + std::to_string(i));
    EXPECT_EQ(engine.findTable(copy.tableName()), nullptr);
    engine.createTable(copy);
    copy.setTableName("gone");
  }
  EXPECT_EQ(engine.findTable("proto"), proto);
  EXPECT_EQ(engine.findTable("gone"), nullptr);
  for (int i = 0; i < 3000; i += 7) {
    const std::string name = "t" + std::to_string(i);
    EXPECT_EQ(engine.findTable(name), &engine.relations()[static_cast<std::size_t>(i) + 1]) << name;
  }
}

// The catalogue only grows, and a table never moves: a pointer handed out
// for the first table stays valid, and keeps pointing at it, while tens of
// thousands of tables are appended after it (AddressSanitizer would see a
// use of a freed table).
TEST(EngineIndex, TableAddressesStayForTheEngineLife) {
  DBEngine engine;
  engine.createTable("First", {column("x", {"1"})});
  Relation* first = engine.findTable("First");
  Relation* fallback = nullptr;
  std::vector<Relation*> handedOut;
  for (int i = 0; i < 40000; ++i) {
    engine.createTable("t" + std::to_string(i), {column("x", {})});
    if (i % 4000 == 0) handedOut.push_back(engine.findTable("t" + std::to_string(i)));
  }
  printed(engine, [&] { fallback = engine.getTableFromName("nothing"); });
  EXPECT_EQ(fallback, first);
  EXPECT_EQ(engine.findTable("First"), first);
  first->insertTuple({"2"});
  EXPECT_EQ(engine.relations().front().attributes()[0].getValues(), (Strings{"1", "2"}));
  for (std::size_t k = 0; k < handedOut.size(); ++k) {
    EXPECT_EQ(handedOut[k], &engine.relations()[k * 4000 + 1]) << k;
    EXPECT_EQ(handedOut[k]->tableName(), "t" + std::to_string(k * 4000)) << k;
  }
}

// --- insertRow from any range ----------------------------------------------

TEST(EngineInsertRow, TakesAnyInputRangeOfStringLikeCells) {
  DBEngine engine;
  engine.createTable("T", {column("a", {}), column("b", {})});
  const std::vector<std::string> strings = {"s1", "s2"};
  const std::array<const char*, 2> pointers = {"p1", "p2"};
  const std::list<std::string> list = {"l1", "l2"};
  const int numbers[] = {7, 8};
  engine.insertRow("T", strings);
  engine.insertRow("T", pointers);
  engine.insertRow("T", list);  // not contiguous: copied first
  // Elements that are temporaries: each is copied before it goes.
  engine.insertRow(
      "T", numbers | std::views::transform([](int n) { return std::to_string(n) + "-long-enough-to-allocate"; }));
  // Cells that view the table itself, as INSERT INTO hands them.
  const Relation& t = *engine.findTable("T");
  const std::string_view own[] = {t.cell(0, 1), t.cell(0, 0)};
  engine.insertRow("T", std::span<const std::string_view>(own));
  EXPECT_EQ(t.attributes()[0].getValues(), (Strings{"s1", "p1", "l1", "7-long-enough-to-allocate", "s2"}));
  EXPECT_EQ(t.attributes()[1].getValues(), (Strings{"s2", "p2", "l2", "8-long-enough-to-allocate", "s1"}));
  EXPECT_EQ(printed(engine, [&] { engine.insertRow("T", std::vector<std::string>{"one"}); }), kSizes);
}

// --- failure records -------------------------------------------------------

// Every kind of failure an engine call meets leaves its code and exactly the
// message it printed; a call that succeeds leaves the record alone, and
// clearError() drops it.
TEST(EngineErrors, EachFailureLeavesItsCodeAndPrintedMessage) {
  struct Case {
    const char* what;
    std::function<void(DBEngine&)> call;
    ErrorCode code;
    std::string message;
  };
  const std::string sizes = kSizes;
  const Case cases[] = {
      {"lookup", [](DBEngine& e) { e.getTableFromName("Menu"); }, ErrorCode::kNotFound, kNotFound},
      {"insert", [](DBEngine& e) { e.insertValues("Food", {"one"}); }, ErrorCode::kSizesMismatch, sizes},
      {"save", [](DBEngine& e) { e.save("missing/dir"); }, ErrorCode::kSaveFailed, test::saveFailed("missing/dir.txt")},
      {"union", [](DBEngine& e) { e.setUnion(*e.findTable("Food"), *e.findTable("MoarFood")); },
       ErrorCode::kNotUnionCompatible, test::kUnionRefused},
      {"difference", [](DBEngine& e) { e.setDiff(*e.findTable("Food"), *e.findTable("MoarFood")); },
       ErrorCode::kNotUnionCompatible, test::kDiffRefused},
      {"selection", [](DBEngine& e) { e.selection("Supper", "x", *e.findTable("Food")); }, ErrorCode::kNoSuchAttribute,
       test::kNoAttribute},
      {"rename count",
       [](DBEngine& e) {
         Relation food = *e.findTable("Food");
         e.rename(food, {"Breakfast"}, {});
       },
       ErrorCode::kRenameCount, test::kRenameCount},
      {"rename names",
       [](DBEngine& e) {
         Relation food = *e.findTable("Food");
         e.rename(food, {"a", "b", "c"}, {"x", "y", "z"});
       },
       ErrorCode::kRenameNames, test::kRenameNames},
      {"statement syntax", [](DBEngine& e) { parse("CREATE table t ( a INTEGER ) ;", e); }, ErrorCode::kSyntax,
       "Syntax error! 1\n"},
      {"missing semicolon", [](DBEngine& e) { parse("SHOW Food", e); }, ErrorCode::kSyntax,
       "ERROR! missing semicolon \n"},
      {"statement lookup", [](DBEngine& e) { parse("INSERT INTO Menu VALUES FROM ( 1 ) ;", e); }, ErrorCode::kNotFound,
       kNotFound},
      {"fatal insert", [](DBEngine& e) { parse("INSERT INTO MoarFood VALUES FROM ( 1 , \"b\" ) ;", e); },
       ErrorCode::kTypeMismatch,
       "Incorrect type matching. Tried to insert integer.\nThe values should be: VARCHAR(20)\nVARCHAR(20)\n"},
      {"too many values", [](DBEngine& e) { parse("INSERT INTO MoarFood VALUES FROM ( \"a\" \"b\" \"c\" ) ;", e); },
       ErrorCode::kTooManyValues,
       "Too many values trying to be inserted. Only insert 2 values.The values should be: VARCHAR(20)\n"
       "VARCHAR(20)\n"},
  };
  for (const Case& c : cases) {
    DBEngine engine;
    test::loadQuietly(engine);
    EXPECT_EQ(engine.lastError(), nullptr) << c.what;
    const std::string shown = printed(engine, [&] { c.call(engine); });
    ASSERT_NE(engine.lastError(), nullptr) << c.what;
    EXPECT_EQ(engine.lastError()->code, c.code) << c.what;
    EXPECT_EQ(engine.lastError()->message, c.message) << c.what;
    EXPECT_NE(shown.find(c.message), std::string::npos) << c.what << ": the record is what was printed";
    printed(engine, [&] { parse("SHOW Food ;", engine); });
    ASSERT_NE(engine.lastError(), nullptr) << c.what << ": a success leaves the record";
    EXPECT_EQ(engine.lastError()->code, c.code) << c.what;
    engine.clearError();
    EXPECT_EQ(engine.lastError(), nullptr) << c.what;
  }
}

// --- moving an engine ------------------------------------------------------

// The engine moved to takes the tables (the same objects, so pointers handed
// out stay good), their index and rename bookkeeping, the log, the output
// and the error record; the one moved from is a new, usable engine.
TEST(EngineMove, TheCatalogueLogOutputAndRecordFollowTheMove) {
  for (const bool assign : {false, true}) {
    SCOPED_TRACE(assign ? "move assignment" : "move construction");
    std::string received;
    DBEngine source;
    test::loadQuietly(source);
    source.output().setSink(OutputSink::callback([&](std::string_view b) { received.append(b); }));
    source.storeCommands("logged");
    source.getTableFromName("nowhere");
    Relation* food = source.findTable("Food");

    std::optional<DBEngine> moved;
    if (assign) {
      moved.emplace();
      moved->createTable("Dropped");
      *moved = std::move(source);
    } else {
      moved.emplace(std::move(source));
    }
    DBEngine& target = *moved;
    EXPECT_EQ(target.findTable("Food"), food);
    EXPECT_EQ(target.findTable("Dropped"), nullptr);
    EXPECT_EQ(target.commandLog(), "logged\n");
    ASSERT_NE(target.lastError(), nullptr);
    EXPECT_EQ(target.lastError()->code, ErrorCode::kNotFound);
    // A rename through a pointer reaches the index of the engine moved to.
    food->setTableName("Meals");
    EXPECT_EQ(target.findTable("Meals"), food);
    EXPECT_EQ(target.findTable("Food"), nullptr);
    received.clear();
    parse("SHOW Meals ;", target);
    EXPECT_NE(received.find("Meals\n-------------\nBreakfast"), std::string::npos) << "the sink moved along";

    EXPECT_TRUE(source.relations().empty());
    EXPECT_EQ(source.commandLog(), "");
    EXPECT_EQ(source.lastError(), nullptr);
    EXPECT_FALSE(source.stopRequested());
    source.createTable("Food");
    EXPECT_EQ(source.findTable("Food"), &source.relations().front());
    EXPECT_EQ(printed(source, [&] { source.getTableFromName("x"); }), kNotFound);
    EXPECT_TRUE(received.find(kNotFound) == std::string::npos) << "the moved-from engine prints on its own";
  }
}

}  // namespace
}  // namespace dbms

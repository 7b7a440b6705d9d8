// Unit tests of the engine's catalogue (createTable, getTableFromName,
// insertValues, getRelations), its command log and the save files written
// from it. Save tests run in a fresh temporary directory of their own.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Attribute.h"
#include "Console.h"
#include "DBEngine.h"
#include "Relation.h"
#include "test_support.h"

namespace dbms {
namespace {

namespace fs = std::filesystem;
using test::cellsOf;
using test::printed;
using test::Strings;

using test::kNotFound;
const char kSizes[] = "Failure to insert: the sizes do not match.";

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
    const std::string message = printed([&] { found = engine.getTableFromName(name); });
    EXPECT_EQ(found, expected != nullptr ? expected : &engine.relations().front()) << "\"" << name << "\"";
    EXPECT_EQ(message, expected != nullptr ? "" : kNotFound) << "\"" << name << "\"";
    EXPECT_EQ(engine.findTable(name), expected) << "\"" << name << "\"";
  }

  std::string expectedMessage;
  for (const Relation& r : engine.relations()) {
    if (r.tableName() == "T" && r.getSize() != 1) expectedMessage += kSizes;
  }
  EXPECT_EQ(printed([&] { engine.insertValues("T", {"new"}); }), expectedMessage);
  EXPECT_EQ(printed([&] { engine.insertValues("Missing", {"new"}); }), "");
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

  printed([&] { engine.insertValues("B", {"new"}); });
  EXPECT_EQ(catalogueCells(engine),
            (std::vector<std::vector<Strings>>{{{"A"}}, {{"B"}}, {{"A"}}, {{"from C", "new"}}, {{"B", "new"}}}));
  EXPECT_EQ(tableNames(engine), (Strings{"Z", "gone", "A", "B", "B"}));

  // A table copied or moved out of the catalogue leaves the original's name.
  Relation moved = std::move(*engine.findTable("A"));
  EXPECT_EQ(engine.findTable("A"), &engine.relations()[2]);
  EXPECT_EQ(engine.relations()[2].tableName(), "A");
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
  printed([&] { fallback = engine.getTableFromName("nothing"); });
  EXPECT_EQ(fallback, first);
  EXPECT_EQ(engine.findTable("First"), first);
  first->insertTuple({"2"});
  EXPECT_EQ(engine.relations().front().attributes()[0].getValues(), (Strings{"1", "2"}));
  for (std::size_t k = 0; k < handedOut.size(); ++k) {
    EXPECT_EQ(handedOut[k], &engine.relations()[k * 4000 + 1]) << k;
    EXPECT_EQ(handedOut[k]->tableName(), "t" + std::to_string(k * 4000)) << k;
  }
}

// --- command log and save files --------------------------------------------

// Save tests run in a directory of their own.
class EngineSave : public test::TempDirTest {
 protected:
  static std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static void write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  // The names in the working directory (subdirectories included, as "d/").
  std::set<std::string> entries() const {
    std::set<std::string> names;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir_)) {
      std::string rel = fs::relative(e.path(), dir_).string();
      names.insert(e.is_directory() ? rel + "/" : rel);
    }
    return names;
  }
};

TEST_F(EngineSave, LinesAreWrittenByteForByteEachEndedByOneLineFeed) {
  struct Case {
    const char* what;
    Strings lines;
    std::string file;
  };
  const Case cases[] = {
      {"three lines",
       {"CREATE TABLE A ( x INTEGER ) ;", "SHOW A ;", "SAVE a ;"},
       "CREATE TABLE A ( x INTEGER ) ;\nSHOW A ;\nSAVE a ;\n"},
      {"blanks kept", {"  SHOW Food ;", "SHOW Food ;   ", "\tx\t"}, "  SHOW Food ;\nSHOW Food ;   \n\tx\t\n"},
      {"carriage return kept", {"SHOW Food ;\r"}, "SHOW Food ;\r\n"},
      {"empty lines", {"", "", "x"}, "\n\nx\n"},
      {"one empty line", {""}, "\n"},
      {"NUL and high bytes",
       {std::string("a\0b", 3), "\xff\xfe caf\xc3\xa9"},
       std::string("a\0b\n", 4) + "\xff\xfe caf\xc3\xa9\n"},
      {"no lines", {}, ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    DBEngine engine;
    for (const std::string& line : c.lines) engine.storeCommands(line);
    EXPECT_EQ(engine.commandLog(), c.file) << c.what;
    const std::string stem = "case" + std::to_string(n++);
    EXPECT_EQ(printed([&] { engine.save(stem); }), "") << c.what;
    ASSERT_TRUE(fs::exists(stem + ".txt")) << c.what;
    EXPECT_EQ(contents(stem + ".txt"), c.file) << c.what;
    EXPECT_EQ(engine.commandLog(), c.file) << c.what << ": saving leaves the log";
  }
}

TEST_F(EngineSave, ThreeLinesGiveExactlyThreeLines) {
  DBEngine engine;
  for (const char* line : {"one", "two", "three"}) engine.storeCommands(line);
  engine.save("log");
  std::ifstream in("log.txt", std::ios::binary);
  Strings lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  EXPECT_EQ(lines, (Strings{"one", "two", "three"}));
  const std::string bytes = contents("log.txt");
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(bytes.back(), '\n');
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 3);
}

TEST_F(EngineSave, FileNameIsTheStemFollowedByTxt) {
  struct Case {
    std::string stem;
    std::string file;
  };
  fs::create_directory("sub");
  const Case cases[] = {
      {"plain", "plain.txt"}, {"log.txt", "log.txt.txt"},       {"UPPER", "UPPER.txt"}, {"sub/inner", "sub/inner.txt"},
      {";", ";.txt"},         {"with blank", "with blank.txt"}, {"", ".txt"},
  };
  std::set<std::string> expected = {"sub/"};
  DBEngine engine;
  engine.storeCommands("x");
  for (const Case& c : cases) {
    EXPECT_EQ(printed([&] { engine.save(c.stem); }), "") << c.stem;
    EXPECT_EQ(contents(c.file), "x\n") << c.stem;
    expected.insert(c.file);
  }
  EXPECT_EQ(entries(), expected) << "no other file, and no temporary file left behind";
}

TEST_F(EngineSave, WithoutANameWritesSavefileTxt) {
  DBEngine engine;
  engine.storeCommands("SHOW Food ;");
  EXPECT_EQ(printed([&] { engine.save(); }), "");
  EXPECT_EQ(entries(), (std::set<std::string>{"savefile.txt"}));
  EXPECT_EQ(contents("savefile.txt"), "SHOW Food ;\n");
}

TEST_F(EngineSave, EmptyLogGivesAnEmptyFile) {
  DBEngine engine;
  engine.save("empty");
  ASSERT_TRUE(fs::exists("empty.txt"));
  EXPECT_EQ(fs::file_size("empty.txt"), 0u);
}

TEST_F(EngineSave, OverALongerFileLeavesOnlyTheLog) {
  write("old.txt", std::string(4096, 'z') + "\nmore\n");
  DBEngine engine;
  engine.storeCommands("short");
  engine.save("old");
  EXPECT_EQ(contents("old.txt"), "short\n");
}

TEST_F(EngineSave, SecondSaveIsTheFirstPlusTheLinesBetween) {
  DBEngine engine;
  engine.storeCommands("CREATE TABLE A ( x INTEGER ) ;");
  engine.storeCommands("SAVE s ;");
  engine.save("s");
  const std::string first = contents("s.txt");
  engine.storeCommands("INSERT INTO A VALUES FROM ( 1 ) ;");
  engine.storeCommands("SAVE s ;");
  engine.save("s");
  EXPECT_EQ(first, "CREATE TABLE A ( x INTEGER ) ;\nSAVE s ;\n");
  EXPECT_EQ(contents("s.txt"), first + "INSERT INTO A VALUES FROM ( 1 ) ;\nSAVE s ;\n");
  EXPECT_EQ(entries(), (std::set<std::string>{"s.txt"}));
}

TEST_F(EngineSave, MissingDirectoryWritesNothingAndKeepsTheLog) {
  DBEngine engine;
  engine.storeCommands("x");
  printed([&] { engine.save("missing/log"); });
  EXPECT_TRUE(entries().empty());
  EXPECT_EQ(engine.commandLog(), "x\n");
  // The engine goes on saving after a failed save.
  engine.save("ok");
  EXPECT_EQ(contents("ok.txt"), "x\n");
}

// A save file that cannot be opened must not look like success: one line
// names the file, and nothing is written.
TEST_F(EngineSave, UnopenableFileIsReported) {
  DBEngine engine;
  engine.storeCommands("x");
  EXPECT_EQ(printed([&] { engine.save("missing/log"); }),
            "FAILURE TO SAVE: could not write the file \"missing/log.txt\".\n");
  EXPECT_FALSE(fs::exists("missing"));
}

// Saving over a symbolic link writes the file it points to, as opening the
// name for writing would; the link stays a link.
TEST_F(EngineSave, SaveThroughASymbolicLinkWritesTheLinkedFile) {
  write("real.txt", "earlier\n");
  fs::create_symlink("real.txt", "link.txt");
  DBEngine engine;
  engine.storeCommands("newer");
  engine.save("link");
  EXPECT_TRUE(fs::is_symlink("link.txt"));
  EXPECT_EQ(contents("real.txt"), "newer\n");
}

// Each step of a save that fails leaves an earlier file of the name as it
// was, no temporary file behind, and the log unchanged.
TEST_F(EngineSave, FailedStepLeavesTheEarlierFile) {
  static int failingStep = 0;
  for (int step : {1, 2, 3, 4}) {
    write("keep.txt", "earlier\n");
    DBEngine engine;
    engine.storeCommands("newer");
    failingStep = step;
    dbms::testing::setSaveFaultHook([](const std::string&, int s) { return s == failingStep ? EIO : 0; });
    printed([&] { engine.save("keep"); });
    dbms::testing::setSaveFaultHook(nullptr);
    EXPECT_EQ(contents("keep.txt"), "earlier\n") << "step " << step;
    EXPECT_EQ(entries(), (std::set<std::string>{"keep.txt"})) << "step " << step;
    EXPECT_EQ(engine.commandLog(), "newer\n") << "step " << step;
    engine.save("keep");
    EXPECT_EQ(contents("keep.txt"), "newer\n") << "step " << step << ": the next save works";
  }
}

TEST_F(EngineSave, NewFileGetsTheUsualModeAndAReplacedFileKeepsItsMode) {
  DBEngine engine;
  engine.storeCommands("x");
  const mode_t mask = ::umask(022);
  engine.save("fresh");
  write("shared.txt", "old\n");
  fs::permissions("shared.txt", fs::perms(0640));
  engine.save("shared");
  ::umask(mask);
  EXPECT_EQ(fs::status("fresh.txt").permissions() & fs::perms::all, fs::perms(0644));
  EXPECT_EQ(fs::status("shared.txt").permissions() & fs::perms::all, fs::perms(0640));
  EXPECT_EQ(contents("shared.txt"), "x\n");
}

}  // namespace
}  // namespace dbms

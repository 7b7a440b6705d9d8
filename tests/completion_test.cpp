// Unit tests of Tab completion: for a line, a cursor and a catalogue, the
// words that can stand at the cursor and what Tab inserts. No terminal is
// involved; the editor only hands the line and the cursor over.

#include "Completion.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "DBEngine.h"
#include "Session.h"
#include "test_support.h"

namespace dbms {
namespace {

using test::column;
using test::printed;
using test::Strings;

constexpr std::size_t kEnd = std::string::npos;  // the cursor at the end of the line

// The sample tables (MoarFood has the column "Midnight Snack", which holds a
// blank), two tables named Menu with different columns, and Meals.
class CompletionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    printed(engine_, [&] { loadSampleDatabase(engine_); });
    engine_.createTable("Menu", {column("id", "INTEGER", {}), column("dish", "VARCHAR", {})});
    engine_.createTable("Menu", {column("other", "INTEGER", {})});
    engine_.createTable("Meals", {column("when", "INTEGER", {})});
  }
  DBEngine engine_;
};

TEST_F(CompletionTest, OffersTheWordsTheGrammarAllowsAtTheCursor) {
  const Strings keywords = {"CLOSE", "CREATE", "DELETE", "EXIT", "INSERT", "OPEN", "SAVE", "SHOW", "UPDATE"};
  const Strings tables = {"Food", "Meals", "Menu", "MoarFood"};
  const Strings types = {"INTEGER", "VARCHAR("};
  const std::string table = "CREATE TABLE T ( id INTEGER , name VARCHAR(20) ) ";
  struct Case {
    std::string line;
    std::size_t cursor;
    Strings candidates;
    std::string completed;  // what Tab makes of the word before the cursor
  };
  const Case cases[] = {
      // Statement keywords, typed in any case and completed in capitals.
      {"", kEnd, keywords, ""},
      {"SH", kEnd, {"SHOW"}, "SHOW "},
      {"S", kEnd, {"SAVE", "SHOW"}, "S"},
      {"C", kEnd, {"CLOSE", "CREATE"}, "C"},
      {"  E", kEnd, {"EXIT"}, "EXIT "},
      {"sh", kEnd, {"SHOW"}, "SHOW "},
      {"Sh", kEnd, {"SHOW"}, "SHOW "},
      {"s", kEnd, {"SAVE", "SHOW"}, "S"},
      {"show", kEnd, {"SHOW"}, "SHOW "},
      {"shx", kEnd, {}, "shx"},
      {"SHOW", kEnd, {"SHOW"}, "SHOW "},
      // Table names: each spelling once, in order.
      {"SHOW ", kEnd, tables, ""},
      {"SHOW Mo", kEnd, {"MoarFood"}, "MoarFood "},
      {"SHOW M", kEnd, {"Meals", "Menu", "MoarFood"}, "M"},
      {"SHOW Me", kEnd, {"Meals", "Menu"}, "Me"},
      {"SHOW\tF", kEnd, {"Food"}, "Food "},
      {"SHOW mo", kEnd, {}, "mo"},  // names only as they are spelt
      {"SHOW food", kEnd, {}, "food"},
      {"SHOW Food ", kEnd, {}, ""},
      // INSERT INTO name VALUES FROM ( ... ) | RELATION name
      {"INSERT ", kEnd, {"INTO"}, "INTO "},
      {"INSERT INTO ", kEnd, tables, ""},
      {"INSERT INTO F", kEnd, {"Food"}, "Food "},
      {"INSERT INTO Food ", kEnd, {"VALUES"}, "VALUES "},
      {"INSERT INTO Food VALUES ", kEnd, {"FROM"}, "FROM "},
      {"INSERT INTO Food VALUES FROM R", kEnd, {"RELATION"}, "RELATION "},
      {"INSERT INTO Food VALUES FROM RELATION Mo", kEnd, {"MoarFood"}, "MoarFood "},
      {"INSERT INTO Food VALUES FROM ( ", kEnd, {}, ""},
      {"INSERT into ", kEnd, {}, ""},  // the fixed words that follow must be right
      {"INSERT i", kEnd, {"INTO"}, "INTO "},
      {"INSERT INTO Food v", kEnd, {"VALUES"}, "VALUES "},
      {"INSERT INTO Food FROM ", kEnd, {}, ""},
      // DELETE FROM name
      {"DELETE ", kEnd, {"FROM"}, "FROM "},
      {"DELETE FROM M", kEnd, {"Meals", "Menu", "MoarFood"}, "M"},
      {"DELETE FROM Food ", kEnd, {}, ""},
      // UPDATE name SET ( column = value [,] ... ): the columns of the table.
      {"UPDATE Mo", kEnd, {"MoarFood"}, "MoarFood "},
      {"UPDATE Food ", kEnd, {"SET"}, "SET "},
      {"UPDATE Food SET ( ", kEnd, {"Breakfast", "Dinner", "Lunch"}, ""},
      {"UPDATE Food SET ( Lu", kEnd, {"Lunch"}, "Lunch "},
      {"UPDATE Food SET ( Lunch ", kEnd, {}, ""},
      {"UPDATE Food SET ( Lunch = ", kEnd, {}, ""},
      {"UPDATE Food SET ( Lunch = \"Soup\" ", kEnd, {"Breakfast", "Dinner", "Lunch"}, ""},
      {"UPDATE Food SET ( Lunch = \"Soup\" , D", kEnd, {"Dinner"}, "Dinner "},
      {"UPDATE Food SET ( Lunch = \"Soup\" ) ", kEnd, {}, ""},
      {"UPDATE Food SET ( Lunch \"Soup\" ", kEnd, {}, ""},
      {"UPDATE Food SET Lu", kEnd, {}, "Lu"},
      {"UPDATE MoarFood SET ( ", kEnd, {"Dessert"}, "Dessert "},  // "Midnight Snack" cannot be typed
      {"UPDATE Menu SET ( ", kEnd, {"dish", "id"}, ""},           // the first table of the name
      {"UPDATE Nothing SET ( ", kEnd, {}, ""},
      // CREATE TABLE: types after a column name, then the key list.
      {"CREATE ", kEnd, {"TABLE"}, "TABLE "},
      {"CREATE TABLE ", kEnd, {}, ""},
      {"CREATE TABLE T ( ", kEnd, {}, ""},
      {"CREATE TABLE T ( id ", kEnd, types, ""},
      {"CREATE TABLE T ( id I", kEnd, {"INTEGER"}, "INTEGER "},
      {"CREATE TABLE T ( id V", kEnd, {"VARCHAR("}, "VARCHAR("},
      {"CREATE TABLE T ( id VARCHAR(", kEnd, {"VARCHAR("}, "VARCHAR("},
      {"CREATE TABLE T ( id int", kEnd, {"INTEGER"}, "INTEGER "},
      {"create t", kEnd, {}, "t"},
      {"CREATE t", kEnd, {"TABLE"}, "TABLE "},
      {"CREATE TABLE T ( id INTEGER ", kEnd, {}, ""},
      {"CREATE TABLE T ( id INTEGER , name ", kEnd, types, ""},
      {"CREATE TABLE T ( id INTEGER name ", kEnd, types, ""},
      {table, kEnd, {"PRIMARY"}, "PRIMARY "},
      {table + "PRIMARY ", kEnd, {"KEY"}, "KEY "},
      {table + "p", kEnd, {"PRIMARY"}, "PRIMARY "},
      {table + "PRIMARY KEY ( ", kEnd, {"id", "name"}, ""},
      {table + "PRIMARY KEY ( id , n", kEnd, {"name"}, "name "},
      {table + "PRIMARY KEY ( id n", kEnd, {"name"}, "name "},
      {table + "PRIMARY KEY ( id ) ", kEnd, {}, ""},
      {"CREATE TABLE T ( a INTEGER a VARCHAR(5) ) PRIMARY KEY ( ", kEnd, {"a"}, "a "},
      {"CREATE TABLE T ( id INTEGER ) PRIMARY KEY ( ", kEnd, {"id"}, "id "},
      {"CREATE TABLE T id ", kEnd, {}, ""},
      // Statements whose words are the person's own.
      {"SAVE ", kEnd, {}, ""},
      {"OPEN ", kEnd, {}, ""},
      {"CLOSE ", kEnd, {}, ""},
      {"EXIT ", kEnd, {}, ""},
      {"nonsense ", kEnd, {}, ""},
      // Only what lies before the cursor counts.
      {"SH Food ;", 2, {"SHOW"}, "SHOW "},
      {"SHOW MoXY ;", 7, {"MoarFood"}, "MoarFood "},
      {"SHOW Food ;", 0, keywords, ""},
      {"SH", 99, {"SHOW"}, "SHOW "},
  };
  for (const Case& c : cases) {
    const Completion got = complete(c.line, c.cursor, engine_);
    EXPECT_EQ(got.candidates, c.candidates) << "'" << c.line << "' at " << c.cursor;
    EXPECT_EQ(got.completed(), c.completed) << "'" << c.line << "' at " << c.cursor;
  }
}

// The word that Tab replaces runs from the last whitespace before the cursor.
TEST_F(CompletionTest, TheWordEndsAtTheCursor) {
  struct Case {
    std::string line;
    std::size_t cursor;
    std::size_t wordStart;
    std::size_t typed;
  };
  const Case cases[] = {
      {"", kEnd, 0, 0},           {"SHOW Mo", kEnd, 5, 2}, {"SHOW Mo", 6, 5, 1},   {"SHOW Mo", 5, 5, 0},
      {"SHOW\t\tMo", kEnd, 6, 2}, {"  SH", kEnd, 2, 2},    {"SHOW Mo", 100, 5, 2}, {"SHOW ", kEnd, 5, 0},
  };
  for (const Case& c : cases) {
    const Completion got = complete(c.line, c.cursor, engine_);
    EXPECT_EQ(got.wordStart, c.wordStart) << "'" << c.line << "' at " << c.cursor;
    EXPECT_EQ(got.typed, c.typed) << "'" << c.line << "' at " << c.cursor;
  }
}

// A common prefix never ends inside a UTF-8 sequence: half a character could
// not be shown, so Tab would insert nothing and only ring the bell. Bytes
// that begin no sequence are common bytes like any other.
TEST(Completion, ACommonPrefixEndsBetweenCharacters) {
  DBEngine engine;
  for (const char* name :
       {"Caf\xc3\xa9", "Caf\xc3\xa8s", "x\xe2\x82\xac", "x\xe2\x82\xa4", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x81",
        "\xff\xfe"
        "1",
        "\xff\xfe"
        "2",
        "a\x80\x81"
        "1",
        "a\x80\x81"
        "2"}) {
    engine.createTable(name, {column("c", "INTEGER", {})});
  }
  engine.createTable(std::string("Nu\0l", 4), {column("c", "INTEGER", {})});  // cannot be typed
  struct Case {
    std::string line;
    Strings candidates;
    std::string completed;
  };
  const Case cases[] = {
      {"SHOW C", {"Caf\xc3\xa8s", "Caf\xc3\xa9"}, "Caf"},  // not "Caf\xc3"
      {"SHOW Caf", {"Caf\xc3\xa8s", "Caf\xc3\xa9"}, "Caf"},
      {"SHOW Caf\xc3", {"Caf\xc3\xa8s", "Caf\xc3\xa9"}, "Caf\xc3"},  // half typed: kept as typed
      {"SHOW Caf\xc3\xa9", {"Caf\xc3\xa9"}, "Caf\xc3\xa9 "},
      {"SHOW Caf\xc3\xa8", {"Caf\xc3\xa8s"}, "Caf\xc3\xa8s "},
      {"SHOW x", {"x\xe2\x82\xa4", "x\xe2\x82\xac"}, "x"},              // two of three bytes shared
      {"SHOW \xf0", {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x81"}, "\xf0"},  // three of four
      {"SHOW \xff",
       {"\xff\xfe"
        "1",
        "\xff\xfe"
        "2"},
       "\xff\xfe"},
      {"SHOW a",
       {"a\x80\x81"
        "1",
        "a\x80\x81"
        "2"},
       "a\x80\x81"},
      {"SHOW N", {}, "N"},
  };
  for (const Case& c : cases) {
    const Completion got = complete(c.line, kEnd, engine);
    EXPECT_EQ(got.candidates, c.candidates) << c.line;
    EXPECT_EQ(got.completed(), c.completed) << c.line;
  }
}

// The list of a second Tab: columns filled top to bottom, as many as fit
// without touching the last column of the screen, no blank at a row's end.
TEST(Completion, ListsTheChoicesInColumns) {
  const Strings ten = {"t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7", "t8", "t9"};
  struct Case {
    Strings words;
    std::size_t width;
    std::string shown;
  };
  const Case cases[] = {
      {{}, 80, ""},
      {{"CLOSE", "CREATE"}, 80, "CLOSE   CREATE\n"},
      {{"MoarFood", "Moose"}, 80, "MoarFood  Moose\n"},
      {ten, 80, "t0  t1  t2  t3  t4  t5  t6  t7  t8  t9\n"},
      {ten, 10, "t0  t5\nt1  t6\nt2  t7\nt3  t8\nt4  t9\n"},
      {ten, 7, "t0  t5\nt1  t6\nt2  t7\nt3  t8\nt4  t9\n"},  // six columns used of seven
      {ten, 6, "t0\nt1\nt2\nt3\nt4\nt5\nt6\nt7\nt8\nt9\n"},  // six of six would touch the last
      {{"a", "b", "c", "d", "e"}, 5, "a  d\nb  e\nc\n"},     // the last column short
      {{"MoarFood", "Moose"}, 3, "MoarFood\nMoose\n"},       // wider than the screen: one a row
      {{"\xff\xfe", "a"}, 80, "\xff\xfe  a\n"},              // a byte that is no character takes a column
  };
  for (const Case& c : cases) EXPECT_EQ(listInColumns(c.words, c.width), c.shown) << c.width;
}

// A character takes the columns the locale gives it: one for "é", two for a
// wide one. The test switches to a UTF-8 locale for its own length only.
TEST(Completion, ColumnsAreAsWideAsTheCharactersShown) {
  const std::string before = std::setlocale(LC_CTYPE, nullptr);
  if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) GTEST_SKIP() << "the locale C.UTF-8 is not installed";
  const std::string cafe = "Caf\xc3\xa9";                // 4 columns
  const std::string cafes = "Caf\xc3\xa8s";              // 5 columns
  const std::string japan = "\xe6\x97\xa5\xe6\x9c\xac";  // 2 characters, 4 columns
  EXPECT_EQ(listInColumns({cafe, cafes, "x"}, 80), cafe + "   " + cafes + "  x\n");
  EXPECT_EQ(listInColumns({japan, "abcde", "x"}, 80), japan + "   abcde  x\n");
  EXPECT_EQ(listInColumns({japan, "x"}, 7), japan + "\nx\n");  // 4 + 2 + 1 columns fill all 7
  std::setlocale(LC_CTYPE, before.c_str());
}

TEST(Completion, AsksBeforeListingMoreThanAHundred) {
  EXPECT_EQ(kListWithoutAsking, 100u);
  EXPECT_EQ(listQuestion(10000), "Display all 10000 possibilities? (y or n)");
}

// Without tables there are keywords to offer, but no names.
TEST_F(CompletionTest, AnEmptyCatalogueOffersNoNames) {
  DBEngine empty;
  EXPECT_EQ(complete("SHOW ", kEnd, empty).candidates, Strings{});
  EXPECT_EQ(complete("UPDATE Food SET ( ", kEnd, empty).candidates, Strings{});
  EXPECT_EQ(complete("SHOW", kEnd, empty).candidates, Strings{"SHOW"});
}

}  // namespace
}  // namespace dbms

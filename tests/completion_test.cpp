// Unit tests of Tab completion: for a line, a cursor and a catalogue, the
// words that can stand at the cursor and what Tab inserts. No terminal is
// involved; the editor only hands the line and the cursor over.

#include "Completion.h"

#include <gtest/gtest.h>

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
    std::string insertion;  // what Tab adds at the cursor
  };
  const Case cases[] = {
      // Statement keywords, case-sensitive.
      {"", kEnd, keywords, ""},
      {"SH", kEnd, {"SHOW"}, "OW "},
      {"S", kEnd, {"SAVE", "SHOW"}, ""},
      {"C", kEnd, {"CLOSE", "CREATE"}, ""},
      {"  E", kEnd, {"EXIT"}, "XIT "},
      {"sh", kEnd, {}, ""},
      {"SHOW", kEnd, {"SHOW"}, " "},
      // Table names: each spelling once, in order.
      {"SHOW ", kEnd, tables, ""},
      {"SHOW Mo", kEnd, {"MoarFood"}, "arFood "},
      {"SHOW M", kEnd, {"Meals", "Menu", "MoarFood"}, ""},
      {"SHOW Me", kEnd, {"Meals", "Menu"}, ""},
      {"SHOW\tF", kEnd, {"Food"}, "ood "},
      {"SHOW mo", kEnd, {}, ""},
      {"SHOW Food ", kEnd, {}, ""},
      // INSERT INTO name VALUES FROM ( ... ) | RELATION name
      {"INSERT ", kEnd, {"INTO"}, "INTO "},
      {"INSERT INTO ", kEnd, tables, ""},
      {"INSERT INTO F", kEnd, {"Food"}, "ood "},
      {"INSERT INTO Food ", kEnd, {"VALUES"}, "VALUES "},
      {"INSERT INTO Food VALUES ", kEnd, {"FROM"}, "FROM "},
      {"INSERT INTO Food VALUES FROM R", kEnd, {"RELATION"}, "ELATION "},
      {"INSERT INTO Food VALUES FROM RELATION Mo", kEnd, {"MoarFood"}, "arFood "},
      {"INSERT INTO Food VALUES FROM ( ", kEnd, {}, ""},
      {"INSERT into ", kEnd, {}, ""},
      {"INSERT INTO Food FROM ", kEnd, {}, ""},
      // DELETE FROM name
      {"DELETE ", kEnd, {"FROM"}, "FROM "},
      {"DELETE FROM M", kEnd, {"Meals", "Menu", "MoarFood"}, ""},
      {"DELETE FROM Food ", kEnd, {}, ""},
      // UPDATE name SET ( column = value [,] ... ): the columns of the table.
      {"UPDATE Mo", kEnd, {"MoarFood"}, "arFood "},
      {"UPDATE Food ", kEnd, {"SET"}, "SET "},
      {"UPDATE Food SET ( ", kEnd, {"Breakfast", "Dinner", "Lunch"}, ""},
      {"UPDATE Food SET ( Lu", kEnd, {"Lunch"}, "nch "},
      {"UPDATE Food SET ( Lunch ", kEnd, {}, ""},
      {"UPDATE Food SET ( Lunch = ", kEnd, {}, ""},
      {"UPDATE Food SET ( Lunch = \"Soup\" ", kEnd, {"Breakfast", "Dinner", "Lunch"}, ""},
      {"UPDATE Food SET ( Lunch = \"Soup\" , D", kEnd, {"Dinner"}, "inner "},
      {"UPDATE Food SET ( Lunch = \"Soup\" ) ", kEnd, {}, ""},
      {"UPDATE Food SET ( Lunch \"Soup\" ", kEnd, {}, ""},
      {"UPDATE Food SET Lu", kEnd, {}, ""},
      {"UPDATE MoarFood SET ( ", kEnd, {"Dessert"}, "Dessert "},  // "Midnight Snack" cannot be typed
      {"UPDATE Menu SET ( ", kEnd, {"dish", "id"}, ""},           // the first table of the name
      {"UPDATE Nothing SET ( ", kEnd, {}, ""},
      // CREATE TABLE: types after a column name, then the key list.
      {"CREATE ", kEnd, {"TABLE"}, "TABLE "},
      {"CREATE TABLE ", kEnd, {}, ""},
      {"CREATE TABLE T ( ", kEnd, {}, ""},
      {"CREATE TABLE T ( id ", kEnd, types, ""},
      {"CREATE TABLE T ( id I", kEnd, {"INTEGER"}, "NTEGER "},
      {"CREATE TABLE T ( id V", kEnd, {"VARCHAR("}, "ARCHAR("},
      {"CREATE TABLE T ( id VARCHAR(", kEnd, {"VARCHAR("}, ""},
      {"CREATE TABLE T ( id INTEGER ", kEnd, {}, ""},
      {"CREATE TABLE T ( id INTEGER , name ", kEnd, types, ""},
      {"CREATE TABLE T ( id INTEGER name ", kEnd, types, ""},
      {table, kEnd, {"PRIMARY"}, "PRIMARY "},
      {table + "PRIMARY ", kEnd, {"KEY"}, "KEY "},
      {table + "PRIMARY KEY ( ", kEnd, {"id", "name"}, ""},
      {table + "PRIMARY KEY ( id , n", kEnd, {"name"}, "ame "},
      {table + "PRIMARY KEY ( id n", kEnd, {"name"}, "ame "},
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
      {"SH Food ;", 2, {"SHOW"}, "OW "},
      {"SHOW MoXY ;", 7, {"MoarFood"}, "arFood "},
      {"SHOW Food ;", 0, keywords, ""},
      {"SH", 99, {"SHOW"}, "OW "},
  };
  for (const Case& c : cases) {
    const Completion got = complete(c.line, c.cursor, engine_);
    EXPECT_EQ(got.candidates, c.candidates) << "'" << c.line << "' at " << c.cursor;
    EXPECT_EQ(got.insertion(), c.insertion) << "'" << c.line << "' at " << c.cursor;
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

// Without tables there are keywords to offer, but no names.
TEST_F(CompletionTest, AnEmptyCatalogueOffersNoNames) {
  DBEngine empty;
  EXPECT_EQ(complete("SHOW ", kEnd, empty).candidates, Strings{});
  EXPECT_EQ(complete("UPDATE Food SET ( ", kEnd, empty).candidates, Strings{});
  EXPECT_EQ(complete("SHOW", kEnd, empty).candidates, Strings{"SHOW"});
}

}  // namespace
}  // namespace dbms

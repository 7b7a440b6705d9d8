// Unit tests of the parse records, the tokenizer, the statement dispatcher
// and the command loop, driven through the library with the console output
// captured. Tests that can write save files run in a temporary directory.

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "DBEngine.h"
#include "LineReader.h"
#include "Output.h"
#include "Parserv4.h"
#include "Session.h"
#include "packet_lines.h"
#include "test_support.h"

namespace dbms {
namespace {

using test::cellsOf;
using test::printed;
using test::Strings;

using test::kNotFound;
using test::loadQuietly;

// The statement echo printed for a matched keyword.
std::string echo(const std::string& keyword) {
  return "\nPassing the following arguments to dbEngine: \nCommand: " + keyword + "\n";
}

std::string display(DBEngine& engine, const std::string& table) {
  return printed(engine, [&] { engine.getTableFromName(table)->display(engine.output()); });
}

// Tests that can write save files run in a directory of their own.
using InTempDir = test::TempDirTest;

// --- parse records ---------------------------------------------------------

TEST(ParseRecords, DefaultsAreTheUnsetMark) {
  PAttribute a;
  EXPECT_EQ(a.getPAttribute(), "~");
  EXPECT_EQ(a.getPAttributeType(), "~");
  EXPECT_FALSE(a.getPAttributeKey());
  EXPECT_EQ(a.getPAttributeSize(), 0);
  EXPECT_EQ(PRelation().getName(), "~");
  EXPECT_EQ(PRelation("Food").getName(), "Food");
  EXPECT_EQ(POperand().getPOperand(), "~");
  EXPECT_EQ(POp().getPOp(), "~");
  static_assert(std::is_same_v<decltype(a.getPAttributeSize()), std::int32_t>);
  static_assert(std::is_nothrow_move_constructible_v<PAttribute> && std::is_copy_assignable_v<PComparison>);
}

TEST(ParseRecords, AttributeKeyIsOneWay) {
  PAttribute a;
  a.setPAttributeKey();
  a.setPAttributeKey();
  EXPECT_TRUE(a.getPAttributeKey());
  a.setPAttributeName("x");
  a.setPAttributeType("INTEGER");
  a.setPAttributeSize(0);
  EXPECT_TRUE(a.getPAttributeKey()) << "no other setter clears the key";
}

TEST(ParseRecords, SettersKeepTextVerbatim) {
  const std::string texts[] = {"", "~", " x ", std::string("a\0b", 3), "VARCHAR(20)"};
  for (const std::string& t : texts) {
    PAttribute a;
    a.setPAttributeName(t);
    a.setPAttributeType(t);
    PRelation r;
    r.setPRelation(t);
    POperand operand;
    operand.setPOperand(t);
    POp op;
    op.setPOp(t);
    EXPECT_EQ(a.getPAttribute(), t);
    EXPECT_EQ(a.getPAttributeType(), t);
    EXPECT_EQ(r.getName(), t);
    EXPECT_EQ(operand.getPOperand(), t);
    EXPECT_EQ(op.getPOp(), t);
  }
  PAttribute a;
  for (std::int32_t size :
       {std::numeric_limits<std::int32_t>::min(), -1, 20, std::numeric_limits<std::int32_t>::max()}) {
    a.setPAttributeSize(size);
    EXPECT_EQ(a.getPAttributeSize(), size);
  }
}

TEST(ParseRecords, CopiesInAListAreIndependent) {
  std::vector<PAttribute> list;
  PAttribute a;
  a.setPAttributeName("first");
  a.setPAttributeType("INTEGER");
  list.push_back(a);
  a.setPAttributeName("second");
  a.setPAttributeType("VARCHAR");
  a.setPAttributeKey();
  a.setPAttributeSize(20);
  list.push_back(a);

  std::vector<PAttribute> copy = list;
  copy[0].setPAttributeName("changed");
  copy[0].setPAttributeKey();

  EXPECT_EQ(list[0].getPAttribute(), "first");
  EXPECT_EQ(list[0].getPAttributeType(), "INTEGER");
  EXPECT_FALSE(list[0].getPAttributeKey());
  EXPECT_EQ(list[0].getPAttributeSize(), 0);
  EXPECT_EQ(list[1].getPAttribute(), "second");
  EXPECT_TRUE(list[1].getPAttributeKey());
  EXPECT_EQ(list[1].getPAttributeSize(), 20);
}

// setPComparison's argument order cannot be read back: PComparison has no
// getters, and no statement exposes what it holds.

// --- tokenizer -------------------------------------------------------------

// The tokens of `line` by a plain scan, byte by byte: the reference the
// tokenizer's block-wise splitting must match.
Strings scanTokens(const std::string& line) {
  Strings tokens;
  std::string word;
  for (char ch : line) {
    if (ch != ' ' && ch != '\t' && ch != '\n' && ch != '\v' && ch != '\f' && ch != '\r') {
      word += ch;
    } else if (!word.empty()) {
      tokens.push_back(word);
      word.clear();
    }
  }
  if (!word.empty()) tokens.push_back(word);
  return tokens;
}

// What the tokenizer prints for these tokens.
std::string tokenListLine(const Strings& tokens) {
  std::string shown = "TokenList: ";
  for (const std::string& t : tokens) shown += t + "  ";
  return shown + "\n";
}

TEST(Tokenizer, SplitsAtWhitespaceOnlyAndPrintsTheList) {
  struct Case {
    const char* what;
    std::string line;
    Strings tokens;
  };
  const Case cases[] = {
      {"blanks", "SHOW Food ;", {"SHOW", "Food", ";"}},
      {"runs of blanks", "   SHOW    Food ;   ", {"SHOW", "Food", ";"}},
      {"empty", "", {}},
      {"only blanks", "    ", {}},
      {"only whitespace", " \t\r\v\f\n ", {}},
      {"tabs", "\tSHOW\tFood\t;\t", {"SHOW", "Food", ";"}},
      {"carriage return at the end", "SHOW Food ;\r", {"SHOW", "Food", ";"}},
      {"vertical tab and form feed", "a\vb\fc", {"a", "b", "c"}},
      {"line feed", "a\nb", {"a", "b"}},
      {"NUL stays inside", std::string("a\0b c\0", 6), {std::string("a\0b", 3), std::string("c\0", 2)}},
      {"NUL alone", std::string("\0", 1), {std::string("\0", 1)}},
      {"semicolon attached", "SHOW Food;", {"SHOW", "Food;"}},
      {"punctuation attached", "( \"a\",\"b\" )", {"(", "\"a\",\"b\"", ")"}},
      {"other control bytes",
       "a\x1b"
       "b\x7f"
       "c",
       {"a\x1b"
        "b\x7f"
        "c"}},
      {"bytes above ASCII",
       "a\xa0"
       "b \x85"
       "c caf\xc3\xa9",
       {"a\xa0"
        "b",
        "\x85"
        "c",
        "caf\xc3\xa9"}},
  };
  for (const Case& c : cases) {
    TokenList tokens;
    const std::string shown = printed([&] { tokens = tokenize(c.line); });
    EXPECT_EQ(tokens, c.tokens) << c.what;
    EXPECT_EQ(shown, tokenListLine(c.tokens)) << c.what;
  }
}

// A tokenizer used for line after line gives each line's tokens alone,
// whatever came before: fewer tokens than the line before, none, or the same
// beginning with a different end.
TEST(Tokenizer, EachLineGivesItsOwnTokens) {
  Tokenizer tokenizer;
  struct Case {
    std::string line;
    Strings tokens;
  };
  const Case cases[] = {
      {"stale tokens here ;", {"stale", "tokens", "here", ";"}},
      {"x ;", {"x", ";"}},
      {"", {}},
      {"stale tokens there ;", {"stale", "tokens", "there", ";"}},
      {"stale tokensmore ;", {"stale", "tokensmore", ";"}},
      {"stale", {"stale"}},
  };
  for (const Case& c : cases) {
    const std::string shown = printed([&] {
      Output o;
      const Tokens tokens = tokenizer.tokenize(Line(c.line), o);
      EXPECT_EQ(Strings(tokens.begin(), tokens.end()), c.tokens) << c.line;
    });
    EXPECT_EQ(shown, tokenListLine(c.tokens)) << c.line;
  }
}

// The tokenizer maps the separators of 64 bytes at a time and copies short
// tokens as 16-byte blocks; random lines over an alphabet of separators,
// control bytes, bytes above 0x7f and letters, at every length across
// several 64-byte words, with short and long tokens, must split exactly as a
// plain scan byte by byte does.
TEST(Tokenizer, MatchesAByteByByteScan) {
  const std::string alphabet = std::string(" \t\r\v\f\n\0\x01\x1f\x20\x21\x7f\x80\xff", 14) + "ab;(\"";
  std::uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  for (int round = 0; round < 3000; ++round) {
    std::string line;
    std::size_t len = next() % 200;
    // Every third line draws mostly letters, for tokens longer than a block.
    const bool wordy = round % 3 == 0;
    for (std::size_t i = 0; i < len; ++i) {
      const std::uint32_t pick = next() >> 8;
      line += wordy && pick % 8 != 0 ? "ab;(\""[pick % 5] : alphabet[pick % alphabet.size()];
    }
    const Strings expected = scanTokens(line);
    const std::string shown_expected = tokenListLine(expected);

    TokenList tokens;
    EXPECT_EQ(printed([&] { tokens = tokenize(line); }), shown_expected) << "round " << round;
    EXPECT_EQ(tokens, expected) << "round " << round;
  }
}

// The tokens of `line` from `tokenizer`, and what it printed.
std::pair<Strings, std::string> splitBy(Tokenizer& tokenizer, Line line) {
  Strings tokens;
  std::string shown = printed([&] {
    Output o;
    const Tokens t = tokenizer.tokenize(line, o);
    tokens.assign(t.begin(), t.end());
  });
  return {tokens, shown};
}

// A line that begins like the line before it reuses that line's first
// tokens; every way a new line can share a beginning (up to a separator,
// into a token, beyond the remembered bytes, the whole of a shorter or a
// longer line, across a run of alike lines and a change of beginning) must
// split exactly as a plain scan does.
TEST(Tokenizer, LinesThatBeginAlikeSplitAsAlone) {
  const std::string alphabet = "ab( \t;\"";
  std::uint32_t seed = 777;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  std::string previous = "INSERT INTO bench VALUES FROM ( 1 , \"name1_a\" , 7919 ) ;";
  Tokenizer tokenizer;  // which remembers the line before
  for (int round = 0; round < 4000; ++round) {
    // Keep a random part of the line before, often all of it or past the
    // remembered bytes, then go on at random.
    std::string line = previous.substr(0, next() % (previous.size() + 1));
    if (round % 50 == 0) line = "SHOW x ;";  // a new beginning now and then
    const std::size_t more = next() % 90;
    for (std::size_t i = 0; i < more; ++i) line += alphabet[(next() >> 8) % alphabet.size()];
    const Strings expected = scanTokens(line);
    const std::string shown = tokenListLine(expected);
    EXPECT_EQ(splitBy(tokenizer, Line(line)), std::make_pair(expected, shown))
        << "round " << round << ": \"" << line << "\"";
    // Every second line is repeated, so the remembered line is also the
    // same line, whole.
    if (round % 2 == 0) {
      EXPECT_EQ(splitBy(tokenizer, Line(line)), std::make_pair(expected, shown)) << "round " << round << " again";
    }
    previous = line;
  }
}

// A line from a LineReader, with readable bytes past its end, is split and
// printed exactly as the same line without them: tokens that end the line,
// lines of every length around the 16- and 64-byte blocks, lines that begin
// alike. Each line comes in a read of its own, whole with its line feed (the
// feed, the reader's zeros and its guard page follow), or cut in two reads,
// which the reader puts together (zeros, which are no separators, follow).
TEST(Tokenizer, PaddedLinesSplitAsUnpadded) {
  const std::string alphabet = "ab( \t;\"";
  std::uint32_t seed = 4242;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  test::PacketLines input;
  DBEngine plain;
  DBEngine padded;
  Tokenizer plainTokenizer;
  Tokenizer paddedTokenizer;
  for (int round = 0; round < 3000; ++round) {
    std::string line = round % 3 == 0 ? "INSERT INTO t VALUES FROM ( " : "";
    const std::size_t more = next() % 150;
    for (std::size_t i = 0; i < more; ++i) line += alphabet[(next() >> 8) % alphabet.size()];
    const std::size_t cut = round % 2 == 0 ? 0 : next() % (line.size() + 1);
    if (cut != 0) input.queue(std::string_view(line).substr(0, cut));
    input.queue(line.substr(cut) + "\n");
    Line got;
    ASSERT_TRUE(input.reader().next(&got)) << "round " << round;
    ASSERT_EQ(got.text(), line) << "round " << round;
    ASSERT_GE(got.readableAfter(), kLinePadding);
    const std::string shown = printed(plain, [&] { parse(Line(line), plain, plainTokenizer); });
    EXPECT_EQ(printed(padded, [&] { parse(got, padded, paddedTokenizer); }), shown)
        << "round " << round << ": \"" << line << "\"";
  }
  EXPECT_EQ(padded.commandLog(), plain.commandLog());
}

// Only a LineReader hands out lines with readable bytes past their end.
TEST(Tokenizer, OnlyTheReaderPadsLines) {
  EXPECT_EQ(Line("SHOW Food ;").readableAfter(), 0u);
  EXPECT_EQ(Line().readableAfter(), 0u);
  static_assert(!std::is_constructible_v<Line, std::string_view, std::size_t>);
}

TEST(Tokenizer, DisplayTokenListPutsEachTokenOnItsOwnLine) {
  struct Case {
    Strings tokens;
    std::string shown;
  };
  const Case cases[] = {
      {{}, "TokenList: \n"},
      {{";"}, "TokenList: \n;\n"},
      {{"Food", ";"}, "TokenList: \nFood\n;\n"},
      {{"", "two words", ";"}, "TokenList: \n\ntwo words\n;\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(printed([&] { displayTokenList(c.tokens); }), c.shown) << c.tokens.size() << " tokens";
  }
}

// --- dispatcher ------------------------------------------------------------

class Dispatcher : public InTempDir {};

TEST_F(Dispatcher, KeywordOrderAndChains) {
  DBEngine reference;
  loadQuietly(reference);
  const std::string food = display(reference, "Food");
  const std::string args = "arguments: \nTokenList: \n";

  struct Case {
    const char* what;
    Strings tokens;
    std::string shown;
    std::set<std::string> files;  // written to the working directory
  };
  const Case cases[] = {
      {"show", {"SHOW", "Food", ";"}, echo("SHOW") + food, {}},
      {"semicolon attached", {"SHOW", "Food;"}, "ERROR! missing semicolon \n", {}},
      {"semicolon not last", {"SHOW", ";", "Food"}, "ERROR! missing semicolon \n", {}},
      {"only a semicolon", {";"}, "", {}},
      {"no tokens", {}, "", {}},
      {"lower-case keyword", {"show", "Food", ";"}, "", {}},
      {"mixed-case keyword", {"Show", "Food", ";"}, "", {}},
      {"keyword not first", {"Food", "SHOW", ";"}, "", {}},
      {"show the table named SHOW", {"SHOW", "SHOW", ";"}, echo("SHOW") + kNotFound + food, {}},
      {"open then save", {"OPEN", "SAVE", ";"}, echo("OPEN") + echo("SAVE"), {";.txt"}},
      {"close before save is not chained", {"CLOSE", "SAVE", ";"}, echo("CLOSE"), {}},
      {"save before close is chained", {"SAVE", "CLOSE", ";"}, echo("SAVE") + echo("CLOSE"), {"CLOSE.txt"}},
      {"insert is tested before delete",
       {"DELETE", "INSERT", ";"},
       echo("DELETE") + "Syntax error!\n" + args + "INSERT\n;\n",
       {}},
      {"insert then create",
       {"INSERT", "CREATE", ";"},
       echo("INSERT") + "Syntax error! 1\n" + args + "CREATE\n;\n" + echo("CREATE") + "Syntax error! 1\n" + args +
           ";\n",
       {}},
      {"update then show",
       {"UPDATE", "SHOW", ";"},
       echo("UPDATE") + "Syntax error! 1\n" + args + ";\n" + echo("SHOW") + kNotFound + food,
       {}},
      {"the road of one statement",
       {"INSERT", "INTO", "Food", "VALUES", "FROM", "(", "\"Waffles\"", ",", "\"Pizza\"", ",", "\"Steak\"", ")", ";"},
       echo("INSERT") + args + ";\n",
       {}},
  };
  for (const Case& c : cases) {
    DBEngine engine;
    loadQuietly(engine);
    EXPECT_EQ(printed(engine, [&] { par_line(c.tokens, engine); }), c.shown) << c.what;
    EXPECT_FALSE(engine.stopRequested()) << c.what;
    EXPECT_EQ(entries(), c.files) << c.what;
    clearDir();
  }
}

TEST_F(Dispatcher, ExitStopsTheLineAfterItsEcho) {
  DBEngine reference;
  loadQuietly(reference);
  const std::string food = display(reference, "Food");
  struct Case {
    const char* what;
    Strings tokens;
    std::string shown;
  };
  const Case cases[] = {
      {"plain", {"EXIT", ";"}, echo("EXIT")},
      {"extra tokens", {"EXIT", "now", "please", ";"}, echo("EXIT")},
      {"show is tested first", {"EXIT", "SHOW", ";"}, echo("EXIT")},
      {"later tests do not run", {"EXIT", "OPEN", ";"}, echo("EXIT")},
      {"later save does not run", {"EXIT", "SAVE", ";"}, echo("EXIT")},
      {"after show", {"SHOW", "EXIT", ";"}, echo("SHOW") + kNotFound + food + echo("EXIT")},
  };
  for (const Case& c : cases) {
    DBEngine engine;
    loadQuietly(engine);
    EXPECT_EQ(printed(engine, [&] { par_line(c.tokens, engine); }), c.shown) << c.what;
    EXPECT_TRUE(engine.stopRequested()) << c.what;
    EXPECT_EQ(engine.stopStatus(), 0) << c.what;
    EXPECT_TRUE(entries().empty()) << c.what;
    clearDir();
  }
}

TEST_F(Dispatcher, FatalInsertRequestsStatusOneWithoutArguments) {
  const std::string types = "The values should be: VARCHAR(20)\nVARCHAR(20)\nVARCHAR(20)\n";
  struct Case {
    const char* what;
    std::string line;
    std::string message;
  };
  const Case cases[] = {
      {"unquoted value for a text column", "INSERT INTO Food VALUES FROM ( 1 , \"b\" , \"c\" ) ;",
       "Incorrect type matching. Tried to insert integer.\n" + types},
      {"too few values", "INSERT INTO Food VALUES FROM ( \"a\" , \"b\" ) ;",
       "Incorrect type matching. Tried to insert integer.\n" + types},
      {"too many values", "INSERT INTO Food VALUES FROM ( \"a\" , \"b\" , \"c\" , \"d\" ) ;",
       "Too many values trying to be inserted. Only insert 3 values." + types},
  };
  for (const Case& c : cases) {
    DBEngine engine;
    loadQuietly(engine);
    TokenList tokens;
    printed([&] { tokens = tokenize(c.line); });
    EXPECT_EQ(printed(engine, [&] { par_line(tokens, engine); }), echo("INSERT") + c.message) << c.what;
    EXPECT_TRUE(engine.stopRequested()) << c.what;
    EXPECT_EQ(engine.stopStatus(), 1) << c.what;
    EXPECT_EQ(engine.getTableFromName("Food")->getAttributes()[0].getSize(), 3) << c.what << ": nothing stored";
  }
}

// --- statement handlers ----------------------------------------------------

// Each handler on an owned token list and on the views that the dispatcher
// passes is one statement: on the same tokens the two forms print the same
// bytes, return the same tokens, leave the same catalogue and files, and
// request the same stop.
TEST_F(Dispatcher, OwnedAndViewFormsAgree) {
  using Owned = TokenList (*)(TokenList, DBEngine&);
  using View = Tokens (*)(Tokens, DBEngine&);
  struct Case {
    const char* what;
    Owned owned;
    View view;
    Strings tokens;  // after the keyword
  };
  const Case cases[] = {
      {"create",
       createCMD<TokenList>,
       createCMD<Tokens>,
       {"TABLE", "t", "(", "id", "INTEGER", ")", "PRIMARY", "KEY", "(", "id", ")", ";"}},
      {"create, syntax error", createCMD<TokenList>, createCMD<Tokens>, {"t", "(", ")", ";"}},
      {"create, cut short", createCMD<TokenList>, createCMD<Tokens>, {"TABLE", "t", "(", "id"}},
      {"insert",
       insertCMD<TokenList>,
       insertCMD<Tokens>,
       {"INTO", "MoarFood", "VALUES", "FROM", "(", "\"a\"", "\"b\"", ")", ";"}},
      {"insert, missing table",
       insertCMD<TokenList>,
       insertCMD<Tokens>,
       {"INTO", "Nowhere", "VALUES", "FROM", "(", "1", ")", ";"}},
      {"insert, fatal",
       insertCMD<TokenList>,
       insertCMD<Tokens>,
       {"INTO", "Food", "VALUES", "FROM", "(", "1", ")", ";"}},
      {"insert, no (", insertCMD<TokenList>, insertCMD<Tokens>, {"INTO", "Food", "VALUES", "FROM", "1", ";"}},
      {"delete", deleteCMD<TokenList>, deleteCMD<Tokens>, {"FROM", "Menu", ";"}},
      {"delete, syntax error", deleteCMD<TokenList>, deleteCMD<Tokens>, {"Menu", ";"}},
      {"update", updateCMD<TokenList>, updateCMD<Tokens>, {"Menu", "SET", "(", "a", "=", "1", ",", "b", "2", ")", ";"}},
      {"update, cut short", updateCMD<TokenList>, updateCMD<Tokens>, {"Menu", "SET", "(", "a", "="}},
      {"show", showCMD<TokenList>, showCMD<Tokens>, {"MoarFood", ";"}},
      {"show, too many tokens", showCMD<TokenList>, showCMD<Tokens>, {"Nowhere", "a", "b", ";"}},
      {"save", saveCMD<TokenList>, saveCMD<Tokens>, {"session", "extra", ";"}},
      {"open", openCMD<TokenList>, openCMD<Tokens>, {"Food", "x", ";"}},
      {"close", closeCMD<TokenList>, closeCMD<Tokens>, {"Food", "x", "y", ";"}},
      {"exit", exitCMD<TokenList>, exitCMD<Tokens>, {"now", ";"}},
      {"empty list", showCMD<TokenList>, showCMD<Tokens>, {}},
  };
  struct Outcome {
    std::string printed;
    Strings returned;
    std::vector<std::vector<Strings>> cells;
    Strings names;
    std::vector<bool> keys;  // the key flag of every column of every table
    std::set<std::string> files;
    bool stopped;
    int status;
  };
  auto outcome = [this](DBEngine& engine, const std::function<Strings()>& run) {
    Outcome o;
    o.printed = printed(engine, [&] { o.returned = run(); });
    for (const Relation& r : engine.relations()) {
      o.cells.push_back(cellsOf(r));
      o.names.push_back(r.tableName());
      for (const Attribute& a : r.attributes()) o.keys.push_back(a.isKey());
    }
    o.files = entries();
    clearDir();
    o.stopped = engine.stopRequested();
    o.status = engine.stopStatus();
    return o;
  };
  for (const Case& c : cases) {
    DBEngine ownedEngine;
    DBEngine viewEngine;
    loadQuietly(ownedEngine);
    loadQuietly(viewEngine);
    const Outcome a = outcome(ownedEngine, [&] { return c.owned(c.tokens, ownedEngine); });
    const Outcome b = outcome(viewEngine, [&] {
      std::vector<std::string_view> views(c.tokens.begin(), c.tokens.end());
      Tokens rest = c.view(views, viewEngine);
      return Strings(rest.begin(), rest.end());
    });
    EXPECT_EQ(a.printed, b.printed) << c.what;
    EXPECT_EQ(a.returned, b.returned) << c.what;
    EXPECT_EQ(a.cells, b.cells) << c.what;
    EXPECT_EQ(a.names, b.names) << c.what;
    EXPECT_EQ(a.keys, b.keys) << c.what;
    EXPECT_EQ(a.files, b.files) << c.what;
    EXPECT_EQ(a.stopped, b.stopped) << c.what;
    EXPECT_EQ(a.status, b.status) << c.what;
  }
}

// The key list flags every column that bears a listed name, all of them
// where names repeat, however often the name is listed; other names, and
// the commas between names, flag nothing. The "(" that opens the list is
// compared like a key name. Key flags show in no listing, so they are read
// from the catalogue.
TEST(CreateTable, KeyListFlagsEveryColumnOfEveryListedName) {
  struct Case {
    const char* what;
    std::string columns;  // inside "( ... )"
    std::string keys;     // inside "PRIMARY KEY ( ... )"
    std::vector<bool> flags;
  };
  const Case cases[] = {
      {"one key", "id INTEGER , name VARCHAR(20)", "id", {true, false}},
      {"two keys, commas optional", "a INTEGER b INTEGER c INTEGER", "c , a", {true, false, true}},
      {"a repeated column name", "a INTEGER b INTEGER a VARCHAR(3)", "a", {true, false, true}},
      {"a repeated key name", "a INTEGER b INTEGER", "a , a a", {true, false}},
      {"both repeated", "a INTEGER a INTEGER b INTEGER a INTEGER", "a a , b a", {true, true, true, true}},
      {"no such column", "a INTEGER", "b", {false}},
      {"empty key list", "a INTEGER", "", {false}},
      {"a column named (", "( INTEGER a INTEGER", "a", {true, true}},
      {"names are case-sensitive", "a INTEGER A INTEGER", "A", {false, true}},
  };
  for (const Case& c : cases) {
    DBEngine engine;
    TokenList rest;
    const std::string line = "TABLE t ( " + c.columns + " ) PRIMARY KEY ( " + c.keys + " ) ;";
    TokenList tokens;
    printed([&] { tokens = tokenize(line); });
    EXPECT_EQ(printed(engine, [&] { rest = createCMD(tokens, engine); }), "") << c.what;
    EXPECT_EQ(rest, (Strings{")", ";"})) << c.what;
    const Relation* t = engine.findTable("t");
    ASSERT_NE(t, nullptr) << c.what;
    std::vector<bool> flags;
    for (const Attribute& a : t->attributes()) flags.push_back(a.isKey());
    EXPECT_EQ(flags, c.flags) << c.what;
  }
}

// --- parse and the command loop --------------------------------------------

TEST_F(Dispatcher, ParseLogsEveryLineBeforeAnythingElse) {
  const Strings lines = {
      "", "   ", "SHOW Food", "show Food ;", "SHOW Food ;\r", "  SHOW\tMoarFood ;  ", ";", std::string("x\0y ;", 5)};
  DBEngine engine;
  loadQuietly(engine);
  std::string log;
  for (const std::string& line : lines) {
    printed(engine, [&] { parse(line, engine); });
    log += line + "\n";
    EXPECT_EQ(engine.commandLog(), log) << "after \"" << line << "\"";
  }
  EXPECT_FALSE(engine.stopRequested());
}

TEST_F(Dispatcher, ParsePrintsTokensThenDispatches) {
  DBEngine reference;
  loadQuietly(reference);
  const std::string food = display(reference, "Food");
  const std::string moar = display(reference, "MoarFood");
  struct Case {
    std::string line;
    std::string shown;
  };
  const Case cases[] = {
      {"SHOW Food ;", "TokenList: SHOW  Food  ;  \n" + echo("SHOW") + food},
      {"SHOW Food ;\r", "TokenList: SHOW  Food  ;  \n" + echo("SHOW") + food},
      {"\tSHOW\tMoarFood\t;", "TokenList: SHOW  MoarFood  ;  \n" + echo("SHOW") + moar},
      {"SHOW Food;", "TokenList: SHOW  Food;  \nERROR! missing semicolon \n"},
      {"show Food ;", "TokenList: show  Food  ;  \n"},
      {";", "TokenList: ;  \n"},
      {"", "TokenList: \n"},
      {"  \t ", "TokenList: \n"},
  };
  for (const Case& c : cases) {
    DBEngine engine;
    loadQuietly(engine);
    EXPECT_EQ(printed(engine, [&] { parse(c.line, engine); }), c.shown) << c.line;
  }
}

TEST_F(Dispatcher, SaveStatementWritesEveryLineItsOwnLast) {
  DBEngine engine;
  loadQuietly(engine);
  const Strings lines = {"CREATE TABLE A ( x INTEGER ) ;", "nonsense", "", "SHOW Food", "SAVE session ;"};
  for (const std::string& line : lines) printed(engine, [&] { parse(line, engine); });
  EXPECT_EQ(entries(), (std::set<std::string>{"session.txt"}));
  std::string expected;
  for (const std::string& line : lines) expected += line + "\n";
  EXPECT_EQ(engine.commandLog(), expected);
}

// A line source that hands out `lines` in turn, each after the prompt, as a
// script's source does, and counts the reads, the last that found no line
// included.
struct ListedLines {
  bool next(Line* line) {
    ++reads;
    out << kPrompt;
    if (reads > lines.size()) return false;
    *line = Line(lines[reads - 1]);
    return true;
  }

  const Strings& lines;   // what the source hands out
  Output& out;            // where the prompt goes
  std::size_t reads = 0;  // the calls of next()
};

TEST_F(Dispatcher, CommandLoopReturnsTheRequestedStatusAndStopsReading) {
  struct Case {
    const char* what;
    Strings lines;
    int status;
    std::size_t handled;  // lines read and logged before the loop ends
  };
  const Case cases[] = {
      {"end of input", {"SHOW Food ;", "nonsense", ""}, 0, 3},
      {"no input", {}, 0, 0},
      {"exit", {"SHOW Food ;", "EXIT ;", "SHOW Food ;", "SAVE late ;"}, 0, 2},
      {"exit after show", {"SHOW EXIT ;", "SAVE late ;"}, 0, 1},
      {"lower-case exit and exit without semicolon go on", {"exit ;", "EXIT", "EXIT;"}, 0, 3},
      {"fatal insert", {"INSERT INTO Food VALUES FROM ( 1 ) ;", "SAVE late ;", "EXIT ;"}, 1, 1},
      {"too many values",
       {"SHOW Food ;", "INSERT INTO MoarFood VALUES FROM ( \"a\" , \"b\" , \"c\" ) ;", "SAVE late ;"},
       1,
       2},
  };
  for (const Case& c : cases) {
    DBEngine engine;
    loadQuietly(engine);
    ListedLines source{c.lines, engine.output()};
    int status = -1;
    const std::string shown =
        printed(engine, [&] { status = runCommandLoop(engine, source, FatalErrors::kEndSession); });
    const std::size_t reads = source.reads;
    EXPECT_EQ(status, c.status) << c.what;
    std::string log;
    for (std::size_t i = 0; i < c.handled; ++i) log += c.lines[i] + "\n";
    EXPECT_EQ(engine.commandLog(), log) << c.what;
    if (c.handled == c.lines.size()) {
      EXPECT_EQ(reads, c.lines.size() + 1) << c.what << ": reads until input ends";
      EXPECT_EQ(shown.substr(shown.size() - std::string(kPrompt).size()), kPrompt) << c.what;
    } else {
      EXPECT_EQ(reads, c.handled) << c.what << ": no line is read after the stop";
      EXPECT_EQ(shown.find("arguments:", shown.rfind("Command: INSERT")), std::string::npos) << c.what;
    }
    EXPECT_TRUE(entries().empty()) << c.what;
  }
}

volatile unsigned paddingSink = 0;  // where readLines() puts what it read past a line

// The lines that a LineReader gives for `input`, written to a temporary file,
// as the program reads them: views, each followed by kLinePadding readable
// bytes (read here, so that the sanitizers see a read past the buffer).
Strings readLines(const std::string& input) {
  FILE* f = std::tmpfile();
  EXPECT_NE(f, nullptr);
  if (f == nullptr) return {};
  std::fwrite(input.data(), 1, input.size(), f);
  std::fflush(f);
  std::rewind(f);
  Strings lines;
  {
    LineReader reader(::fileno(f));
    Line line;
    while (reader.next(&line)) {
      const std::string_view text = line.text();
      lines.emplace_back(text);
      EXPECT_GE(line.readableAfter(), kLinePadding);
      unsigned padding = 0;
      for (std::size_t k = 0; k < kLinePadding; ++k)
        padding += static_cast<unsigned char>(text.data()[text.size() + k]);
      paddingSink = padding;
    }
    EXPECT_FALSE(reader.next(&line)) << "end of input stays the end";
  }
  std::fclose(f);
  return lines;
}

TEST(CommandLoopInput, LinesEndAtLineFeedsOnly) {
  const std::string longLine(700000, 'x');  // longer than one read
  struct Case {
    const char* what;
    std::string input;
    Strings lines;
  };
  const Case cases[] = {
      {"empty input", "", {}},
      {"one line", "SHOW Food ;\n", {"SHOW Food ;"}},
      {"last line without a line feed", "a\nb", {"a", "b"}},
      {"empty lines", "\n\n", {"", ""}},
      {"carriage return kept", "SHOW Food ;\r\nx\r\n", {"SHOW Food ;\r", "x\r"}},
      {"lone carriage return is no line end", "a\rb\n", {"a\rb"}},
      {"NUL kept", std::string("a\0b\n\0\n", 6), {std::string("a\0b", 3), std::string("\0", 1)}},
      {"long line", "a\n" + longLine + "\nb", {"a", longLine, "b"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(readLines(c.input), c.lines) << c.what;
  }
}

// The page after the padding of a read's last line may not be touched, so a
// read past the padding faults in every build: right after the padding of a
// line without its line feed or of a line put together from several reads,
// one byte later (the feed's) for a line whose feed ends the read.
TEST(CommandLoopInput, AReadPastTheLastLinesPaddingFaults) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* what;
    std::vector<std::string> reads;  // what each read of the reader gets
    std::size_t slack;               // readable bytes past the padding
  };
  const Case cases[] = {
      {"the last line, without a line feed", {"SHOW Food ;"}, 0},
      {"a line whose feed ends the read", {"SHOW Food ;\n"}, 1},
      {"a line put together from two reads", {"SHOW ", "Food ;\n"}, 0},
      {"a long line put together from many", std::vector<std::string>(40, std::string(1000, 'x')), 0},
  };
  for (const Case& c : cases) {
    test::PacketLines input;
    for (const std::string& r : c.reads) input.queue(r);
    input.end();
    Line line;
    ASSERT_TRUE(input.reader().next(&line)) << c.what;
    const char* after = line.text().data() + line.text().size();
    unsigned padding = 0;
    for (std::size_t k = 0; k < kLinePadding + c.slack; ++k) padding += static_cast<unsigned char>(after[k]);
    paddingSink = padding;
    EXPECT_DEATH(paddingSink = static_cast<unsigned char>(after[kLinePadding + c.slack]), "") << c.what;
  }
}

TEST_F(Dispatcher, NothingIsPrintedAfterTheExitEcho) {
  DBEngine engine;
  loadQuietly(engine);
  const Strings lines = {"EXIT ;", "SHOW Food ;"};
  ListedLines source{lines, engine.output()};
  const std::string shown = printed(engine, [&] { runCommandLoop(engine, source, FatalErrors::kEndSession); });
  EXPECT_EQ(shown, std::string(kPrompt) + "TokenList: EXIT  ;  \n" + echo("EXIT"));
}

// A person at a terminal keeps the session after a fatal INSERT INTO error:
// its messages as in a script, nothing stored, one line more, and the loop
// reads on; EXIT still ends it, with status 0.
TEST_F(Dispatcher, CommandLoopAtATerminalGoesOnAfterAFatalInsert) {
  DBEngine engine;
  loadQuietly(engine);
  const Strings lines = {"CREATE TABLE X ( a INTEGER ) ;",
                         "INSERT INTO X VALUES FROM ( \"oops\" ) ;",
                         "INSERT INTO X VALUES FROM ( 1 2 ) ;",
                         "INSERT INTO X VALUES FROM ( 7 ) ;",
                         "EXIT ;",
                         "SHOW Food ;"};
  ListedLines source{lines, engine.output()};
  int status = -1;
  const std::string shown = printed(engine, [&] { status = runCommandLoop(engine, source, FatalErrors::kGoOn); });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(source.reads, 5u) << "nothing is read after EXIT";
  const std::string insertEcho = "TokenList: INSERT  INTO  X  VALUES  FROM  (  ";
  EXPECT_NE(shown.find(insertEcho + "\"oops\"  )  ;  \n" + echo("INSERT") +
                       "Incorrect type matching. Tried to insert string.\nThe values should be: INTEGER\n" +
                       kRowNotStored + kPrompt),
            std::string::npos)
      << shown;
  EXPECT_NE(shown.find(insertEcho + "1  2  )  ;  \n" + echo("INSERT") +
                       "Too many values trying to be inserted. Only insert 1 values.The values should be: INTEGER\n" +
                       kRowNotStored + kPrompt),
            std::string::npos)
      << shown;
  EXPECT_EQ(cellsOf(*engine.findTable("X")), (std::vector<Strings>{{"7"}}));
  std::string log;
  for (std::size_t i = 0; i < 5; ++i) log += lines[i] + "\n";
  EXPECT_EQ(engine.commandLog(), log);
}

void ignoreSignal(int) {}

// A reader made interruptible drops the line that a signal cut short (a
// person's Ctrl-C) and reports it; otherwise the read goes on. The signal is
// sent until the blocked next() returns, so it surely lands inside read(2).
TEST(CommandLoopInput, AnInterruptDropsThePartialLineOnlyWhenAsked) {
  struct sigaction sa {};
  struct sigaction old {};
  sa.sa_handler = ignoreSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: the read fails with EINTR
  ASSERT_EQ(sigaction(SIGUSR1, &sa, &old), 0);
  for (bool interruptible : {true, false}) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    LineReader reader(fds[0]);
    reader.setInterruptible(interruptible);
    ASSERT_EQ(::write(fds[1], "SHOW Fo", 7), 7);  // typed, then Ctrl-D: no line feed yet
    std::atomic<bool> returned{false};
    std::string first;
    bool got = true;
    std::thread t([&] {
      got = reader.next(&first);
      returned = true;
    });
    // Interruptible: signal until next() gives up. Otherwise twenty signals
    // while next() waits for the rest of the line change nothing.
    for (int i = 0; !returned && (interruptible || i < 20); ++i) {
      ::pthread_kill(t.native_handle(), SIGUSR1);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!interruptible) {
      EXPECT_FALSE(returned) << "a signal ended a read that is not interruptible";
      EXPECT_EQ(::write(fds[1], "od ;\n", 5), 5);
    }
    t.join();
    if (interruptible) {
      EXPECT_FALSE(got);
      EXPECT_TRUE(reader.interrupted());
      EXPECT_EQ(first, "");
      ASSERT_EQ(::write(fds[1], "SHOW MoarFood ;\n", 16), 16);
      std::string second;
      EXPECT_TRUE(reader.next(&second));
      EXPECT_FALSE(reader.interrupted());
      EXPECT_EQ(second, "SHOW MoarFood ;") << "the abandoned start is dropped";
    } else {
      EXPECT_TRUE(got);
      EXPECT_FALSE(reader.interrupted());
      EXPECT_EQ(first, "SHOW Food ;");
    }
    ::close(fds[0]);
    ::close(fds[1]);
  }
  sigaction(SIGUSR1, &old, nullptr);
}

}  // namespace
}  // namespace dbms

// Unit tests of the help a person at a terminal gets: the greeting before the
// first prompt and the hints after a line that shows a newcomer's mistake,
// which are printed after the statement's own output and never logged. A
// script gets none of it.

#include <gtest/gtest.h>

#include <string>

#include "DBEngine.h"
#include "Output.h"
#include "Session.h"
#include "test_support.h"

namespace dbms {
namespace {

using test::loadQuietly;
using test::printed;
using test::Strings;

const std::string kKeyword = "Keywords are upper-case: ";
const std::string kBlank = "Put a blank before the closing ;\n";
const std::string kHelpTyped = "End statements with a blank and ; (SHOW Food ;). EXIT ; or Ctrl-D quits.\n";
const std::string kHelpEdited =
    "End statements with a blank and ; (SHOW Food ;). Tab completes, Tab Tab lists. EXIT ; or Ctrl-D quits.\n";

TEST(Hints, NameTheMistakeOfTheLine) {
  struct Case {
    std::string line;
    std::string typed;   // the hints with the plain reader
    std::string edited;  // with the line editor, where they differ ("" for the same)
  };
  const Case cases[] = {
      // A keyword in other letters, at the front only.
      {"show Pets ;", kKeyword + "SHOW\n", ""},
      {"Create TABLE t ( a INTEGER ) ;", kKeyword + "CREATE\n", ""},
      {"iNsErT INTO t VALUES FROM ( 1 ) ;", kKeyword + "INSERT\n", ""},
      {"  \tsave s ;", kKeyword + "SAVE\n", ""},
      {"SHOW show ;", "", ""},
      {"shows Pets ;", "", ""},
      {"SHOW Pets ;", "", ""},
      // A ";" glued to a token, wherever it stands.
      {"SHOW Pets;", kBlank, ""},
      {"SHOW Pets; ;", kBlank, ""},
      {"SHOW;", kBlank, ""},
      {"show Pets;", kKeyword + "SHOW\n" + kBlank, ""},
      {"show;", kKeyword + "SHOW\n" + kBlank, ""},
      {"INSERT INTO t VALUES FROM ( 1 );", kBlank, ""},
      {"SHOW ; ;", "", ""},
      // Asking for help or a way out: the help line, nothing more.
      {"help", kHelpTyped, kHelpEdited},
      {"HELP ;", kHelpTyped, kHelpEdited},
      {"quit", kHelpTyped, kHelpEdited},
      {"Quit;", kHelpTyped, kHelpEdited},
      {"exit", kHelpTyped, kHelpEdited},
      {"exit ;", kHelpTyped, kHelpEdited},
      {"EXIT", kHelpTyped, kHelpEdited},
      {"\\q", kHelpTyped, kHelpEdited},
      {"?", kHelpTyped, kHelpEdited},
      {" ? ", kHelpTyped, kHelpEdited},
      {"help me", "", ""},
      {"help ; ;", "", ""},
      {"exit Pets ;", kKeyword + "EXIT\n", ""},
      // Nothing to say.
      {"", "", ""},
      {"   ", "", ""},
      {";", "", ""},
      {"nonsense ;", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hintsFor(c.line, Hints::kTyped), c.typed) << "'" << c.line << "'";
    EXPECT_EQ(hintsFor(c.line, Hints::kEdited), c.edited.empty() ? c.typed : c.edited) << "'" << c.line << "'";
    EXPECT_EQ(hintsFor(c.line, Hints::kNone), "") << "'" << c.line << "'";
  }
}

TEST(Hints, TheGreetingIsOneLine) {
  EXPECT_EQ(greeting(Hints::kNone), "");
  EXPECT_EQ(greeting(Hints::kTyped), "End statements with \" ;\" (SHOW Food ;). EXIT ; quits.\n");
  EXPECT_EQ(greeting(Hints::kEdited), "End statements with \" ;\" (SHOW Food ;). Tab completes, EXIT ; quits.\n");
}

// Hands out `lines` in turn, each after the prompt, as a script's source does.
struct ListedLines {
  bool next(Line* line) {
    out << kPrompt;
    if (next_ == lines.size()) return false;
    *line = Line(lines[next_++]);
    return true;
  }
  const Strings& lines;   // what the source hands out
  Output& out;            // where the prompt goes
  std::size_t next_ = 0;  // the line handed out next
};

// The greeting stands before the first prompt; each hint follows its line's
// output (after the line of a fatal INSERT INTO error that did not end the
// session, too), before the next prompt; none of it reaches the command log.
// Without hints the loop prints what a script prints.
TEST(Hints, TheCommandLoopPrintsThemAfterTheStatementAndNeverLogsThem) {
  const Strings lines = {"show Pets ;", "CREATE TABLE X ( a INTEGER ) ;", "INSERT INTO X VALUES FROM ( \"a\" );",
                         "INSERT INTO X VALUES FROM ( \"a\" ) ;", "help"};
  std::string log;
  for (const std::string& l : lines) log += l + "\n";

  DBEngine quiet;
  loadQuietly(quiet);
  ListedLines script{lines, quiet.output()};
  const std::string plain = printed(quiet, [&] { runCommandLoop(quiet, script, FatalErrors::kGoOn); });

  DBEngine helped;
  loadQuietly(helped);
  ListedLines typed{lines, helped.output()};
  const std::string shown = printed(helped, [&] { runCommandLoop(helped, typed, FatalErrors::kGoOn, Hints::kEdited); });
  EXPECT_EQ(helped.commandLog(), log);
  EXPECT_EQ(quiet.commandLog(), log);

  // The helped output is the plain one with the greeting in front and each
  // hint before the prompt that follows its line.
  std::string expected = std::string(greeting(Hints::kEdited));
  std::size_t from = 0;
  for (std::size_t i = 0; i <= lines.size(); ++i) {
    const std::size_t prompt = plain.find(kPrompt, from + (i == 0 ? 0 : 1));
    ASSERT_NE(prompt, std::string::npos);
    expected += plain.substr(from, prompt - from);
    if (i > 0) expected += hintsFor(lines[i - 1], Hints::kEdited);
    from = prompt;
  }
  expected += plain.substr(from);
  EXPECT_EQ(shown, expected);
  EXPECT_NE(shown.find(std::string(kRowNotStored) + kPrompt + "TokenList: help  \nERROR! missing semicolon \n" +
                       kHelpEdited + kPrompt),
            std::string::npos)
      << shown;
  EXPECT_EQ(plain.find("upper-case"), std::string::npos);
}

}  // namespace
}  // namespace dbms

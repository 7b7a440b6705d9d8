/*
 * Holds the session's decisions and texts that the command loop template calls on: help, sample
 * tables, stopping and exit status. The loop prints greeting() once, then after each parsed line
 * consults stopOrGoOn() if a stop was requested, and printHints() if the session goes on with
 * hints enabled. No state is kept here; what lasts between calls lives in the engine.
 * finishSession() takes the final status, so it runs last.
 */
#include "Session.h"

#include <array>
#include <string>
#include <vector>

namespace dbms {

namespace {

// Every text a person at a terminal is helped with, in one place. Each is one
// line; the README's table of first mistakes quotes them.
constexpr std::string_view kGreetingTyped = "End statements with \" ;\" (SHOW Food ;). EXIT ; quits.\n";
constexpr std::string_view kGreetingEdited = "End statements with \" ;\" (SHOW Food ;). Tab completes, EXIT ; quits.\n";
constexpr std::string_view kHelpTyped = "End statements with a blank and ; (SHOW Food ;). EXIT ; or Ctrl-D quits.\n";
constexpr std::string_view kHelpEdited =
    "End statements with a blank and ; (SHOW Food ;). Tab completes, Tab Tab lists. EXIT ; or Ctrl-D quits.\n";
constexpr std::string_view kKeywordCase = "Keywords are upper-case: ";  // then the keyword
constexpr std::string_view kGluedSemicolon = "Put a blank before the closing ;\n";

// What a newcomer types to ask for help or to get out.
constexpr std::array<std::string_view, 5> kHelpWords = {"help", "quit", "exit", "\\q", "?"};

// Equal lengths turn the prefix test into a whole-word test.
bool equalAnyCase(std::string_view a, std::string_view b) { return a.size() == b.size() && startsWithAnyCase(a, b); }

// A lone ";" is a properly separated terminator, hence the size test, which also keeps back() off
// an empty token.
bool gluedSemicolon(std::string_view token) { return token.size() > 1 && token.back() == ';'; }

}  // namespace

std::string_view greeting(Hints hints) {
  switch (hints) {
    case Hints::kNone:
      return {};
    case Hints::kTyped:
      return kGreetingTyped;
    case Hints::kEdited:
      return kGreetingEdited;
  }
  return {};
}

std::string hintsFor(std::string_view line, Hints hints) {
  if (hints == Hints::kNone) return {};
  const std::vector<std::string_view> tokens = splitWords(line);
  if (tokens.empty()) return {};
  const std::string_view first = tokens.front();
  const std::string_view word = gluedSemicolon(first) ? first.substr(0, first.size() - 1) : first;
  // When word == first no ";" was cut off, so "help ;" and "help;" count as alone, but "help; ;"
  // does not.
  const bool alone = tokens.size() == 1 || (tokens.size() == 2 && word == first && tokens[1] == ";");
  if (alone) {
    for (std::string_view help : kHelpWords) {
      if (equalAnyCase(word, help)) return std::string(hints == Hints::kEdited ? kHelpEdited : kHelpTyped);
    }
  }
  std::string shown;
  for (const Statement& s : statements()) {
    // A correctly typed keyword gets no hint. "show Pets;" gets two: this one, then the semicolon
    // hint below.
    if (word != s.keyword && equalAnyCase(word, s.keyword)) {
      shown.append(kKeywordCase).append(s.keyword).append("\n");
      break;
    }
  }
  for (std::string_view token : tokens) {
    if (gluedSemicolon(token)) {
      shown.append(kGluedSemicolon);
      break;
    }
  }
  return shown;
}

void printHints(Output& out, std::string_view line, Hints hints) {
  const std::string shown = hintsFor(line, hints);
  if (!shown.empty()) out << shown;
}

void loadSampleDatabase(DBEngine& engine) {
  // Cells are added column by column, so row one is Pancakes, Turkey Sandwich, Steak; the lists of
  // one table need equal lengths.
  Attribute breakfast("Breakfast", "VARCHAR(20)", true);
  Attribute lunch("Lunch", "VARCHAR(20)", false);
  Attribute dinner("Dinner", "VARCHAR(20)", false);
  for (const char* c : {"Pancakes", "Waffles", "Biscuits"}) breakfast.addCell(c);
  for (const char* c : {"Turkey Sandwich", "Caesar Salad", "Pizza"}) lunch.addCell(c);
  for (const char* c : {"Steak", "Shrimp", "Ribs"}) dinner.addCell(c);
  engine.createTable("Food", {breakfast, lunch, dinner});

  Attribute dessert("Dessert", "VARCHAR(20)", true);
  Attribute snack("Midnight Snack", "VARCHAR(20)", false);
  for (const char* c : {"Ice Cream Sundae", "Chocolate Bar"}) dessert.addCell(c);
  for (const char* c : {"Hummus and Carrots", "Potato Chips"}) snack.addCell(c);
  engine.createTable("MoarFood", {dessert, snack});

  // Both lookups depend on the createTable() calls above. Three rows crossed with two give six.
  Relation moar = *engine.getTableFromName("MoarFood");
  Relation food = *engine.getTableFromName("Food");
  engine.crossProduct(food, moar).display(engine.output());
}

std::optional<int> stopOrGoOn(DBEngine& engine, FatalErrors fatal) {
  if (fatal == FatalErrors::kGoOn && engine.stopStatus() != 0) {
    engine.output() << kRowNotStored;
    // The loop tests stopRequested() after every line, so a request left standing would be handled
    // again after the next statement.
    engine.cancelStop();
    return std::nullopt;
  }
  return engine.stopStatus();
}

int finishSession(DBEngine& engine, int status) {
  Output& o = engine.output();
  // Flushing comes before failed() so that a failure in writing the last buffered bytes counts
  // too.
  o.flush();
  // Output that never arrived (a full disk, a reader that went away with
  // SIGPIPE ignored) must not pass for a clean run.
  return o.failed() && status == 0 ? 1 : status;
}

}  // namespace dbms

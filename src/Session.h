#pragma once

// A session of the program, below its main: the sample database it starts
// with, the one command loop that hands lines from a line source to parse(),
// what a fatal INSERT INTO error does to the session, the help a person at a
// terminal gets (a greeting and hints after a newcomer's first mistakes), the
// line source of a script, and the exit status at the end. The tests and the
// fuzzer link it as the program does; main (test.cpp) picks the line source,
// the fatal-error policy and the hints.

#include <concepts>
#include <optional>
#include <string_view>

#include "DBEngine.h"
#include "LineReader.h"
#include "Output.h"
#include "Parserv4.h"

namespace dbms {

// The prompt printed before every line is read.
inline constexpr const char* kPrompt = "Enter DBMS Commands: ";

// Fills an empty engine with the sample tables "Food" (three rows) and
// "MoarFood" (two rows), in that order, and prints their cross product.
void loadSampleDatabase(DBEngine& engine);

// A line source shows the prompt, reads one line into *line and returns
// true, or returns false at the end of its input. The line stays valid until
// the next call. Sources: ScriptLines below, and the two for a person at a
// terminal (Terminal.h).
template <class Source>
concept LineSource = requires(Source& source, Line* line) {
  { source.next(line) } -> std::same_as<bool>;
};

// ScriptLines is the line source of a script: the lines of a descriptor that
// is no terminal, through a LineReader, each read after kPrompt, which goes
// to `out` (the engine's output, flushed before a read that would block).
// Every line it gives has kLinePadding readable bytes after it.
class ScriptLines {
 public:
  ScriptLines(int fd, Output& out) : out_(out), reader_(fd, &out) {}

  bool next(Line* line) {
    out_ << kPrompt;
    return reader_.next(line);
  }

 private:
  Output& out_;        // where the prompt goes
  LineReader reader_;  // the descriptor's lines
};

// What the command loop does when a statement asks to end the session with
// a failure status (only the fatal INSERT INTO errors do). A script ends
// there, with that status, so a bad row never passes unnoticed. A person at a
// terminal would lose every table typed so far to one mistyped value, so an
// interactive session prints kRowNotStored after the statement's own messages
// and reads on. EXIT ends the session either way.
enum class FatalErrors { kEndSession, kGoOn };

// The line an interactive session prints after a fatal INSERT INTO error.
inline constexpr const char* kRowNotStored = "The row was not stored; the session goes on.\n";

// After a statement asked the session to stop: the exit status to end with,
// or nothing when the session goes on (an interactive session after a fatal
// INSERT INTO error, which prints kRowNotStored and withdraws the request).
std::optional<int> stopOrGoOn(DBEngine& engine, FatalErrors fatal);

// Whether the session helps a person along, and how: kNone for a script,
// whose output the transcripts pin byte for byte; kTyped for a person at a
// terminal through the plain reader, kEdited through the line editor, whose
// help speaks of Tab too. The help is only printed, never logged: a greeting
// of one line before the first prompt (greeting()), and after a line that
// shows one of a newcomer's first mistakes, once the statement's own output
// is done, the hints for it (hintsFor()).
enum class Hints { kNone, kTyped, kEdited };

// The line of the greeting, with its line feed; empty for kNone.
std::string_view greeting(Hints hints);

// The hints for a line that was just run, each a line of its own ending in a
// line feed, or nothing. The tokens are read as the tokenizer splits them:
//   - the line is only "help", "quit", "exit", "\q" or "?" (in any case),
//     perhaps with a ";": how statements end, Tab (kEdited), and how to
//     leave, and nothing more;
//   - otherwise, a first token that is a keyword in other letters ("show"):
//     that keywords are upper-case, with the keyword;
//   - and a token that ends in a ";" glued to it ("Pets;"): to put a blank
//     before the closing ";".
// Empty for kNone.
std::string hintsFor(std::string_view line, Hints hints);

// Prints hintsFor(line, hints) to `out`.
void printHints(Output& out, std::string_view line, Hints hints);

// The command loop: prints the greeting of `hints`, then hands every line of
// `source` to parse(), through one tokenizer for the session, with its hints
// after it, until the input ends or a statement asks the session to stop.
// Returns the exit status: 0 at end of input, otherwise the status the
// statement asked for. A template, so a script's million lines cost no
// indirect call each.
template <LineSource Source>
int runCommandLoop(DBEngine& engine, Source& source, FatalErrors fatal, Hints hints = Hints::kNone) {
  Tokenizer tokenizer;
  Line line;
  if (hints != Hints::kNone) engine.output() << greeting(hints);
  while (source.next(&line)) {
    parse(line, engine, tokenizer);
    if (engine.stopRequested()) {
      if (std::optional<int> status = stopOrGoOn(engine, fatal)) return *status;
    }
    if (hints != Hints::kNone) printHints(engine.output(), line.text(), hints);
  }
  return engine.stopStatus();
}

// Flushes the engine's output and gives the program's exit status:
// `status`, or 1 when output was lost on the way to standard output.
int finishSession(DBEngine& engine, int status);

}  // namespace dbms

#pragma once

// A session of the program, below its main: the sample database it starts
// with, the one command loop that hands lines from a line source to parse(),
// what a fatal INSERT INTO error does to the session, the line source of a
// script, and the exit status at the end. The tests and the fuzzer link it
// as the program does; main (test.cpp) picks the line source and the
// fatal-error policy.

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

// The command loop: hands every line of `source` to parse(), through one
// tokenizer for the session, until the input ends or a statement asks the
// session to stop. Returns the exit status: 0 at end of input, otherwise the
// status the statement asked for. A template, so a script's million lines
// cost no indirect call each.
template <LineSource Source>
int runCommandLoop(DBEngine& engine, Source& source, FatalErrors fatal) {
  Tokenizer tokenizer;
  Line line;
  while (source.next(&line)) {
    parse(line, engine, tokenizer);
    if (!engine.stopRequested()) continue;
    if (std::optional<int> status = stopOrGoOn(engine, fatal)) return *status;
  }
  return engine.stopStatus();
}

// Flushes the engine's output and gives the program's exit status:
// `status`, or 1 when output was lost on the way to standard output.
int finishSession(DBEngine& engine, int status);

}  // namespace dbms

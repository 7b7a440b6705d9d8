#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "DBEngine.h"
#include "Parserv4.h"

namespace dbms {

// The prompt printed before every line is read.
inline constexpr const char* kPrompt = "Enter DBMS Commands: ";

// Fills an empty engine with the sample tables "Food" (three rows) and
// "MoarFood" (two rows), in that order, and prints their cross product.
void loadSampleDatabase(DBEngine& engine);

// A line source reads one line into *line, showing the prompt first, and
// returns false at end of input; the view stays valid until the next call.
// It is any callable of the form bool(std::string_view* line).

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

// Hands every line from the line source `next` to parse() until input ends
// or a statement asks the session to stop. Returns the exit status: 0 at end
// of input, otherwise the status the statement asked for. A template, so a
// script's million lines cost no indirect call each. `readableAfter`: the
// bytes readable past every line's end (kLinePadding for a LineReader's).
template <class LineSource>
int runCommandLoop(DBEngine& engine, LineSource&& next, FatalErrors fatal = FatalErrors::kEndSession,
                   std::size_t readableAfter = 0) {
  std::string_view line;
  while (next(&line)) {
    parse(line, engine, readableAfter);
    if (!engine.stopRequested()) continue;
    if (std::optional<int> status = stopOrGoOn(engine, fatal)) return *status;
  }
  return engine.stopStatus();
}

// Flushes the output and gives the program's exit status: `status`, or 1
// when output was lost on the way to standard output.
int finishSession(int status);

}  // namespace dbms

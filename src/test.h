#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "DBEngine.h"

namespace dbms {

// The prompt printed before every line is read.
inline constexpr const char* kPrompt = "Enter DBMS Commands: ";

// Fills an empty engine with the sample tables "Food" (three rows) and
// "MoarFood" (two rows), in that order, and prints their cross product.
void loadSampleDatabase(DBEngine& engine);

// Reads one line into *line, showing the prompt first; returns false at end
// of input. The view stays valid until the next call.
using LineSource = std::function<bool(std::string_view* line)>;

// Hands every line from `next` to parse() until input ends or a statement
// asks the session to stop. Returns the exit status: 0 at end of input,
// otherwise the status the statement asked for.
int runCommandLoop(DBEngine& engine, const LineSource& next);

// Flushes the output and gives the program's exit status: `status`, or 1
// when output was lost on the way to standard output.
int finishSession(int status);

}  // namespace dbms

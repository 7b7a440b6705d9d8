#pragma once

#include "DBEngine.h"

// A session for a person at a terminal: standard input and standard output
// both terminals. Only the program uses this unit; piped or redirected input
// never reaches it, so its bytes and exit statuses stay those of the plain
// command loop.
//
// What differs from a script's session, in every build:
//   - Ctrl-C abandons the line being typed: it is neither run nor logged, a
//     fresh prompt follows, and the session and its tables stay;
//   - Ctrl-D on an empty line ends the session with status 0, as the end of
//     input does, after a line break;
//   - a fatal INSERT INTO error prints its messages and stores nothing, as
//     in a script, and then the line kRowNotStored (test.h) instead of
//     ending the session.
//
// Built with libedit, lines are read through BSD editline in emacs mode:
// Left/Right, Home/End (and Ctrl-A/Ctrl-E), Up/Down through the lines of this
// session, Ctrl-R to search them backwards, and Tab to complete the word
// before the cursor (Completion.h; a second Tab lists the choices when there
// are several). A window resize redraws the line being edited. The history
// lives in memory only: no history file is read or written, and no editline
// start-up file (such as ~/.editrc) is read either. Without libedit, or when
// the editor cannot be set up, the plain line reader serves the terminal, and
// the terminal's own line discipline does the editing.

namespace dbms {

// Whether standard input and standard output are both terminals.
bool atTerminal();

// Runs the command loop for a person at a terminal until the input ends or
// EXIT; returns the exit status for finishSession().
int runTerminalSession(DBEngine& engine);

}  // namespace dbms

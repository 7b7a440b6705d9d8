#pragma once

// The line sources for a person at a terminal (standard input and standard
// output both terminals): EditedLines, through the BSD editline library where
// the program was built with it, and TypedLines, the plain reader, which
// serves the terminal otherwise. Only the program uses this unit; piped or
// redirected input never reaches it, so the bytes of a script's session stay
// those of ScriptLines (Session.h). Each source shows the prompt it is
// given; which one reads, and what a fatal INSERT INTO error does to the
// session, main decides.

#include <signal.h>

#include <memory>
#include <string>
#include <string_view>

#include "DBEngine.h"
#include "LineReader.h"

namespace dbms {

// Whether standard input and standard output are both terminals.
bool atTerminal();

// Both sources give what a person expects of a terminal:
//   - Ctrl-C abandons the line being typed: it is neither handed over nor
//     logged, a fresh prompt follows, and the session goes on;
//   - Ctrl-D on an empty line ends the input, after a line break, so that
//     the shell's next prompt starts on a line of its own;
//   - Ctrl-Z stops the program, and after fg the prompt is shown again.
// Neither is copyable; each belongs to the thread that runs the session.

// EditedLines reads lines through editline in emacs mode: Left/Right,
// Home/End (and Ctrl-A/Ctrl-E), Up/Down through the lines of this session,
// Ctrl-R to search them backwards, and Tab to complete the word before the
// cursor (Completion.h, from the catalogue of the engine given, which it
// never changes; a second Tab lists the choices in columns, after asking
// when there are more than a hundred). A window resize redraws the line
// being edited. Every byte typed or pasted reaches the line as it came, bytes
// that are no character in the locale included. The history lives in memory
// only: no history file is read or written, and no editline start-up file
// (such as ~/.editrc) is read either. What it prints goes to `out` (the
// engine's output), which it flushes before each line, so earlier output
// stands above the prompt.
//
// While it exists it takes SIGINT and SIGWINCH as events of its own (they are
// blocked and read from a signalfd); while a line is edited it takes SIGTSTP,
// SIGCONT and every signal that ends the program the same way, so that the
// terminal has its own mode back before the program stops or ends, and the
// editor's mode, the prompt and the line (the cursor where it was) after fg.
// Signals whose action is not the default are left alone. It puts the
// signal mask back when it goes. ready() is false when the program was built
// without libedit or the editor could not be set up (no terminal, no
// memory); then next() must not be called, and TypedLines serves instead.
// Only one may exist at a time.
class EditedLines {
 public:
  EditedLines(std::string_view prompt, const DBEngine& engine, Output& out);
  ~EditedLines();
  EditedLines(const EditedLines&) = delete;
  EditedLines& operator=(const EditedLines&) = delete;

  bool ready() const;
  // Shows the prompt and lets the person edit one line; stores it, without
  // its line feed, in *line (valid until the next call) and returns true.
  // Returns false at end of input or when the terminal fails.
  bool next(Line* line);

 private:
  class Editor;                     // the editline session (Terminal.cpp)
  std::unique_ptr<Editor> editor_;  // null without libedit
  std::string typed_;               // the line last read
};

// TypedLines reads a terminal through the plain line reader: the terminal's
// own line discipline edits the line and hands it over whole at Enter. The
// prompt goes to `out` (the engine's output), flushed before each read. While
// it exists, SIGINT (which the driver sends for Ctrl-C, after discarding the
// typed text) cuts the wait for a line short instead of ending the process,
// and so does SIGCONT (after Ctrl-Z, which discards the typed text too, and
// fg), after which the prompt is shown again; the previous actions come
// back when it goes. It never changes the terminal's mode. Only one may
// exist at a time.
class TypedLines {
 public:
  TypedLines(std::string_view prompt, Output& out);
  ~TypedLines();
  TypedLines(const TypedLines&) = delete;
  TypedLines& operator=(const TypedLines&) = delete;

  // Shows the prompt and reads one line into *line (valid until the next
  // call); returns false at end of input.
  bool next(Line* line);

 private:
  std::string prompt_;              // shown before every line
  Output& out_;                     // where it is shown
  LineReader reader_;               // standard input, interruptible
  struct sigaction oldSigint_ {};   // the action of SIGINT to put back
  struct sigaction oldSigcont_ {};  // the action of SIGCONT to put back
  bool takesContinue_ = false;      // SIGCONT had its default action and is taken
};

}  // namespace dbms

#pragma once

#include <cwchar>
#include <string>

// Line editing for a person at a terminal, through BSD editline. Only the
// program links this unit (and libedit); the engine library does not.
//
// The editor runs in emacs mode with the usual keys: Left/Right, Home/End
// (and Ctrl-A/Ctrl-E), Up/Down through the lines of this session, Ctrl-R to
// search them backwards, Ctrl-C to abandon the line being typed and get a
// fresh prompt, and Ctrl-D on an empty line to end the input. The history
// lives in memory only: no history file is read or written, and no editline
// start-up file (such as ~/.editrc) is read either.

struct editline;
struct history;

namespace dbms {

class TerminalReader {
 public:
  // Sets up the editor on standard input and standard output with `prompt`.
  // Check ready() before use: the set-up can fail (no terminal, no memory).
  explicit TerminalReader(const char* prompt);
  ~TerminalReader();
  TerminalReader(const TerminalReader&) = delete;
  TerminalReader& operator=(const TerminalReader&) = delete;

  bool ready() const { return editor_ != nullptr; }

  // Flushes out() so that earlier output stands above the prompt, shows the
  // prompt and lets the person edit one line. Stores the line, without its
  // line feed, in *line and returns true; returns false at end of input
  // (Ctrl-D on an empty line) or when the terminal fails. Ctrl-C drops the
  // line being typed and prompts again: it never reaches the caller.
  bool next(std::string* line);

  // Used by the editor's callbacks.
  const char* prompt() const { return prompt_.c_str(); }
  void markInterrupted() { interrupted_ = true; }
  int readChar(wchar_t* out);

 private:
  std::string prompt_;  // shown before every line
  struct editline* editor_ = nullptr;
  struct history* history_ = nullptr;
  bool interrupted_ = false;  // the line being typed was abandoned
  std::mbstate_t decode_{};   // bytes of a character read in part
};

}  // namespace dbms

// The program: one engine, the sample database, then the command loop over
// the line source that fits where standard input comes from.

#include <unistd.h>

#include <new>

#include "DBEngine.h"
#include "Fatal.h"
#include "Session.h"
#include "Terminal.h"

namespace {

// The one place that decides how the program reads: a person at a terminal
// (standard input and output both terminals) gets the line editor, or the
// plain reader where the editor cannot be had, keeps the session after a
// fatal INSERT INTO error, and is greeted and given hints; anything else (a
// pipe, a file, output captured by a script) is read as a script, whose
// bytes and exit status do not depend on the build, and ends at such an
// error.
int runSession(dbms::DBEngine& engine) {
  using dbms::FatalErrors;
  using dbms::Hints;
  if (!dbms::atTerminal()) {
    dbms::ScriptLines script(STDIN_FILENO, engine.output());
    return dbms::runCommandLoop(engine, script, FatalErrors::kEndSession);
  }
  {
    dbms::EditedLines edited(dbms::kPrompt, engine, engine.output());
    if (edited.ready()) return dbms::runCommandLoop(engine, edited, FatalErrors::kGoOn, Hints::kEdited);
  }
  dbms::TypedLines typed(dbms::kPrompt, engine.output());
  return dbms::runCommandLoop(engine, typed, FatalErrors::kGoOn, Hints::kTyped);
}

}  // namespace

int main() {
  // Every allocation that fails ends the program the same way: what was
  // printed is flushed, one line goes to standard error, and the status is
  // kOutOfMemoryStatus (never an uncaught std::bad_alloc).
  std::set_new_handler(dbms::outOfMemory);
  dbms::DBEngine engine;
  // The fatal ends flush what the engine printed so far; the hook lives here
  // with the engine, which never moves, and goes before it does.
  const dbms::FatalFlush flush = engine.output().fatalFlush();
  dbms::setFatalFlush(&flush);
  dbms::loadSampleDatabase(engine);
  const int status = dbms::finishSession(engine, runSession(engine));
  dbms::setFatalFlush(nullptr);
  return status;
}

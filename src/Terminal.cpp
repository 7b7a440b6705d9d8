#include "Terminal.h"

#include <unistd.h>

#include "Output.h"

#ifdef DBMS_HAVE_EDITLINE
#include <histedit.h>
#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cwchar>

#include "Completion.h"
#endif

namespace dbms {

bool atTerminal() { return ::isatty(STDIN_FILENO) == 1 && ::isatty(STDOUT_FILENO) == 1; }

// ---------------------------------------------------------------------------
// The plain reader at a terminal. Ctrl-C makes the driver discard the typed
// text and send SIGINT; Ctrl-D on an empty line makes the read return
// nothing, which is the end of input.
// ---------------------------------------------------------------------------

namespace {

// Installed without SA_RESTART, so that SIGINT only cuts the blocked read
// short (EINTR) instead of ending the process; LineReader then drops the line.
void interruptRead(int) {}

}  // namespace

TypedLines::TypedLines(std::string_view prompt, Output& out) : prompt_(prompt), out_(out), reader_(STDIN_FILENO, &out) {
  struct sigaction sa {};
  sa.sa_handler = interruptRead;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;
  sigaction(SIGINT, &sa, &oldSigint_);
  reader_.setInterruptible(true);
}

TypedLines::~TypedLines() { sigaction(SIGINT, &oldSigint_, nullptr); }

bool TypedLines::next(Line* line) {
  Output& o = out_;
  o << prompt_;
  while (!reader_.next(line)) {
    o << '\n';  // ends the row of the echoed "^C", or keeps the shell's prompt off ours
    if (!reader_.interrupted()) return false;
    o << prompt_;
  }
  return true;
}

#ifdef DBMS_HAVE_EDITLINE
// ---------------------------------------------------------------------------
// Line editing through BSD editline.
// ---------------------------------------------------------------------------

// Editor is one editline session on standard input and output, with history
// and completion. Construct it, check ready() (the set-up fails without a
// terminal or memory), then call next() for each line.
//
// Ctrl-C reaches it in one of two ways. While editline keeps the terminal's
// signal keys on, the terminal driver turns it into SIGINT, which the editor
// has blocked and reads from a signalfd that readChar() watches beside the
// terminal: the wait for a key ends at once, and no signal is lost between a
// check and the wait. When the key arrives as the byte 0x03 instead, the
// editor command bound to it marks the line abandoned directly. SIGWINCH
// comes the same way, so a resize is redrawn at once.
class EditedLines::Editor {
 public:
  Editor(std::string_view prompt, const DBEngine& engine, Output& out);
  ~Editor();
  Editor(const Editor&) = delete;
  Editor& operator=(const Editor&) = delete;

  bool ready() const { return editor_ != nullptr; }

  // Flushes the output so that earlier output stands above the prompt, shows the
  // prompt and lets the person edit one line. Stores the line, without its
  // line feed, in *line and returns true; returns false at end of input
  // (Ctrl-D on an empty line) or when the terminal fails. Ctrl-C drops the
  // line being typed and prompts again: it never reaches the caller.
  bool next(std::string* line);

 private:
  // The editor's callbacks, which find the Editor as the editor's client data.
  static Editor* of(EditLine* el);
  static char* promptOf(EditLine* el);
  static int readCharOf(EditLine* el, wchar_t* out);
  // The editor command bound to Ctrl-C: ends the edit without a line.
  static unsigned char abandonLine(EditLine* el, int);
  // The editor command bound to Tab.
  static unsigned char completeWordOf(EditLine* el, int);

  int readChar(wchar_t* out);
  unsigned char completeWord();
  // Reads every signal waiting on signals_; returns whether one was SIGINT,
  // and notes a SIGWINCH in resized_.
  bool takeSignals();
  void redrawAfterResize();

  std::string prompt_;      // shown before every line
  const DBEngine& engine_;  // the catalogue that completion reads
  Output& out_;             // where the editor's own output goes
  sigset_t taken_;          // SIGINT and SIGWINCH
  sigset_t oldMask_;        // the signal mask before the editor blocked them
  bool masked_ = false;     // the mask was changed and must be put back
  int signals_ = -1;        // the signalfd of taken_
  struct editline* editor_ = nullptr;
  struct history* history_ = nullptr;
  bool interrupted_ = false;   // the line being typed was abandoned
  bool resized_ = false;       // a SIGWINCH not yet handled
  std::mbstate_t decode_{};    // bytes of a character read in part
  unsigned long keys_ = 0;     // characters read in this line
  unsigned long lastTab_ = 0;  // keys_ at the last Tab, 0 for none
};

EditedLines::Editor* EditedLines::Editor::of(EditLine* el) {
  void* data = nullptr;
  el_get(el, EL_CLIENTDATA, &data);
  return static_cast<Editor*>(data);
}

// Editline wants a writable string; it never writes to it.
char* EditedLines::Editor::promptOf(EditLine* el) { return const_cast<char*>(of(el)->prompt_.c_str()); }

int EditedLines::Editor::readCharOf(EditLine* el, wchar_t* out) { return of(el)->readChar(out); }

unsigned char EditedLines::Editor::abandonLine(EditLine* el, int) {
  of(el)->interrupted_ = true;
  return CC_EOF;
}

unsigned char EditedLines::Editor::completeWordOf(EditLine* el, int) { return of(el)->completeWord(); }

EditedLines::Editor::Editor(std::string_view prompt, const DBEngine& engine, Output& out)
    : prompt_(prompt), engine_(engine), out_(out) {
  // Decode typed characters the way the person's terminal encodes them.
  std::setlocale(LC_CTYPE, "");

  sigemptyset(&taken_);
  sigaddset(&taken_, SIGINT);
  sigaddset(&taken_, SIGWINCH);
  if (pthread_sigmask(SIG_BLOCK, &taken_, &oldMask_) != 0) return;
  masked_ = true;
  signals_ = ::signalfd(-1, &taken_, SFD_NONBLOCK | SFD_CLOEXEC);
  if (signals_ < 0) return;

  history_ = history_init();
  if (history_ == nullptr) return;
  HistEvent ev;
  history(history_, &ev, H_SETSIZE, 1000);
  history(history_, &ev, H_SETUNIQUE, 1);

  // Editline's messages go to standard output too: the program writes
  // nothing to standard error.
  editor_ = el_init("dbms", stdin, stdout, stdout);
  if (editor_ == nullptr) return;
  el_set(editor_, EL_CLIENTDATA, static_cast<void*>(this));
  el_set(editor_, EL_SIGNAL, 0);  // the signalfd stays in charge
  el_set(editor_, EL_EDITOR, "emacs");
  el_set(editor_, EL_PROMPT, promptOf);
  el_set(editor_, EL_HIST, history, history_);
  el_set(editor_, EL_GETCFN, readCharOf);
  // The wide form keeps these names as given; the narrow form copies them
  // and never frees the copies.
  el_wset(editor_, EL_ADDFN, L"dbms-abandon-line", L"Abandon the line being typed", abandonLine);
  el_wset(editor_, EL_ADDFN, L"dbms-complete", L"Complete the word before the cursor", completeWordOf);
  el_set(editor_, EL_BIND, "^C", "dbms-abandon-line", nullptr);
  el_set(editor_, EL_BIND, "^I", "dbms-complete", nullptr);
  el_set(editor_, EL_BIND, "^R", "em-inc-search-prev", nullptr);
  // Cursor keys in both the normal and the application encodings, in case the
  // terminal description lacks them, one key's two encodings a line.
  // clang-format off
  static const char* const kBindings[][2] = {
      {"\\e[A", "ed-prev-history"},   {"\\eOA", "ed-prev-history"},
      {"\\e[B", "ed-next-history"},   {"\\eOB", "ed-next-history"},
      {"\\e[C", "ed-next-char"},      {"\\eOC", "ed-next-char"},
      {"\\e[D", "ed-prev-char"},      {"\\eOD", "ed-prev-char"},
      {"\\e[H", "ed-move-to-beg"},    {"\\eOH", "ed-move-to-beg"},
      {"\\e[1~", "ed-move-to-beg"},   {"\\e[7~", "ed-move-to-beg"},
      {"\\e[F", "ed-move-to-end"},    {"\\eOF", "ed-move-to-end"},
      {"\\e[4~", "ed-move-to-end"},   {"\\e[8~", "ed-move-to-end"},
      {"\\e[3~", "ed-delete-next-char"},
  };
  // clang-format on
  for (const auto& b : kBindings) el_set(editor_, EL_BIND, b[0], b[1], nullptr);
  // No el_source(): the program reads no file, so no ~/.editrc either.
}

EditedLines::Editor::~Editor() {
  if (editor_ != nullptr) el_end(editor_);  // also puts the terminal back
  if (history_ != nullptr) history_end(history_);
  if (signals_ >= 0) {
    takeSignals();  // what came meanwhile was the editor's, not the process's
    ::close(signals_);
  }
  if (masked_) pthread_sigmask(SIG_SETMASK, &oldMask_, nullptr);
}

bool EditedLines::Editor::takeSignals() {
  bool interrupt = false;
  signalfd_siginfo info;
  while (::read(signals_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    if (info.ssi_signo == SIGINT) interrupt = true;
    if (info.ssi_signo == SIGWINCH) resized_ = true;
  }
  return interrupt;
}

void EditedLines::Editor::redrawAfterResize() {
  int before = 0;
  int after = 0;
  el_get(editor_, EL_GETTC, "co", &before);
  el_resize(editor_);
  el_get(editor_, EL_GETTC, "co", &after);
  // The editor's picture of the screen is at the old width. A prompt and
  // line that fit one row at both widths are redrawn where they stand. A
  // longer line may or may not have been rewrapped by the terminal, so where
  // it starts is unknown: it is drawn afresh from the start of the next row,
  // and whatever of the old drawing stood below the cursor is cleared.
  // Nothing above the cursor is touched, so no earlier output is lost.
  const LineInfo* li = el_line(editor_);
  std::size_t used = prompt_.size() + static_cast<std::size_t>(li->lastchar - li->buffer);
  bool oneRow = before > 0 && after > 0 && used < static_cast<std::size_t>(std::min(before, after));
  std::fflush(stdout);
  Output& o = out_;
  o << (oneRow ? "\r\x1b[K" : "\r\n\x1b[J");
  o.flush();
  el_set(editor_, EL_REFRESH);
}

int EditedLines::Editor::readChar(wchar_t* out) {
  for (;;) {
    if (takeSignals()) {
      interrupted_ = true;
      return -1;  // ends el_gets() without a line
    }
    if (resized_) {
      resized_ = false;
      redrawAfterResize();
    }
    pollfd p[2] = {{STDIN_FILENO, POLLIN, 0}, {signals_, POLLIN, 0}};
    int ready = ::poll(p, 2, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (p[0].revents == 0) continue;  // a signal: taken at the top
    char byte;
    ssize_t n = ::read(STDIN_FILENO, &byte, 1);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return -1;
    }
    if (n == 0) return 0;
    std::size_t k = std::mbrtowc(out, &byte, 1, &decode_);
    if (k == static_cast<std::size_t>(-2)) continue;  // more bytes to come
    if (k == static_cast<std::size_t>(-1)) {          // not a character here
      decode_ = std::mbstate_t{};
      continue;
    }
    if (k == 0) *out = L'\0';
    ++keys_;
    return 1;
  }
}

unsigned char EditedLines::Editor::completeWord() {
  const LineInfo* li = el_line(editor_);
  std::string_view text(li->buffer, static_cast<std::size_t>(li->lastchar - li->buffer));
  Completion c = complete(text, static_cast<std::size_t>(li->cursor - li->buffer), engine_);
  // A Tab right after a Tab: the person asks to see the choices.
  bool again = lastTab_ != 0 && keys_ == lastTab_ + 1;
  lastTab_ = keys_;
  if (c.candidates.empty()) return CC_REFRESH_BEEP;
  std::string add = c.insertion();
  if (!add.empty()) {
    if (el_insertstr(editor_, add.c_str()) != 0) return CC_REFRESH_BEEP;
    return CC_REFRESH;
  }
  if (c.candidates.size() == 1 || !again) return CC_REFRESH_BEEP;
  // The list goes below the line; the editor then draws the prompt and the
  // line afresh under it.
  std::fflush(stdout);
  Output& o = out_;
  o << '\n';
  for (std::size_t i = 0; i < c.candidates.size(); ++i) {
    if (i > 0) o << "  ";
    o << c.candidates[i];
  }
  o << '\n';
  o.flush();
  return CC_REDISPLAY;
}

bool EditedLines::Editor::next(std::string* line) {
  line->clear();
  for (;;) {
    out_.flush();
    // A Ctrl-C typed while the previous line ran is not meant for this one;
    // a resize meanwhile has nothing drawn to redo.
    takeSignals();
    if (resized_) {
      resized_ = false;
      el_resize(editor_);
    }
    interrupted_ = false;
    decode_ = std::mbstate_t{};
    keys_ = 0;
    lastTab_ = 0;
    int count = 0;
    const char* text = el_gets(editor_, &count);
    std::fflush(stdout);
    if (interrupted_) {
      out_ << "\n";  // leave the abandoned text on screen and start afresh
      continue;
    }
    if (text == nullptr || count <= 0) {
      out_ << "\n";  // the shell's next prompt starts on a line of its own
      return false;
    }
    line->assign(text, static_cast<std::size_t>(count));
    if (!line->empty() && line->back() == '\n') line->pop_back();
    if (line->find_first_not_of(" \t\r\v\f") != std::string::npos) {
      HistEvent ev;
      history(history_, &ev, H_ENTER, line->c_str());
    }
    return true;
  }
}

EditedLines::EditedLines(std::string_view prompt, const DBEngine& engine, Output& out)
    : editor_(std::make_unique<Editor>(prompt, engine, out)) {}

bool EditedLines::ready() const { return editor_ != nullptr && editor_->ready(); }

bool EditedLines::next(Line* line) {
  const bool got = editor_->next(&typed_);
  *line = Line(typed_);
  return got;
}
#else
// Without libedit there is no editor: ready() is false, and TypedLines serves.
class EditedLines::Editor {};

EditedLines::EditedLines(std::string_view /*prompt*/, const DBEngine& /*engine*/, Output& /*out*/) {}

bool EditedLines::ready() const { return false; }

bool EditedLines::next(Line* /*line*/) { return false; }
#endif  // DBMS_HAVE_EDITLINE

EditedLines::~EditedLines() = default;

}  // namespace dbms

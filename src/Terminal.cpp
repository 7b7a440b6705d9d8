#include "Terminal.h"

#include <unistd.h>

#include <csignal>

#include "Output.h"

#ifdef DBMS_HAVE_EDITLINE
#include <histedit.h>
#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <termios.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <vector>

#include "Completion.h"
#endif

namespace dbms {

bool atTerminal() { return ::isatty(STDIN_FILENO) == 1 && ::isatty(STDOUT_FILENO) == 1; }

// ---------------------------------------------------------------------------
// The plain reader at a terminal. Ctrl-C makes the driver discard the typed
// text and send SIGINT; Ctrl-D on an empty line makes the read return
// nothing, which is the end of input. Ctrl-Z makes it discard the typed text
// too and stop the program; SIGCONT after fg cuts the read short, and the
// prompt is shown again.
// ---------------------------------------------------------------------------

namespace {

// Installed without SA_RESTART, so that SIGINT only cuts the blocked read
// short (EINTR) instead of ending the process; LineReader then drops the line.
void interruptRead(int) {}

// Set by SIGCONT, which cuts the read short the same way: a signal handler
// has nowhere else to leave a mark. Only TypedLines, of which one exists at a
// time, installs the handler.
volatile std::sig_atomic_t continuedFlag = 0;
void noteContinued(int) { continuedFlag = 1; }

// Whether `signo` has its default action: one that the program was started
// with ignored (nohup) or that a host handles stays as it is.
bool actionIsDefault(int signo) {
  struct sigaction sa {};
  return sigaction(signo, nullptr, &sa) == 0 && (sa.sa_flags & SA_SIGINFO) == 0 && sa.sa_handler == SIG_DFL;
}

// Installs `handler` for `signo` without SA_RESTART and stores the previous
// action in *old.
void interruptWith(int signo, void (*handler)(int), struct sigaction* old) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;
  sigaction(signo, &sa, old);
}

}  // namespace

TypedLines::TypedLines(std::string_view prompt, Output& out) : prompt_(prompt), out_(out), reader_(STDIN_FILENO, &out) {
  interruptWith(SIGINT, interruptRead, &oldSigint_);
  takesContinue_ = actionIsDefault(SIGCONT);
  if (takesContinue_) interruptWith(SIGCONT, noteContinued, &oldSigcont_);
  reader_.setInterruptible(true);
}

TypedLines::~TypedLines() {
  sigaction(SIGINT, &oldSigint_, nullptr);
  if (takesContinue_) sigaction(SIGCONT, &oldSigcont_, nullptr);
}

bool TypedLines::next(Line* line) {
  Output& o = out_;
  o << prompt_;
  continuedFlag = 0;
  while (!reader_.next(line)) {
    if (!reader_.interrupted()) {
      o << '\n';  // keeps the shell's prompt off ours
      return false;
    }
    // After fg the shell has ended its row; after Ctrl-C the echoed "^C"
    // still stands on ours.
    if (continuedFlag == 0) o << '\n';
    continuedFlag = 0;
    o << prompt_;
  }
  return true;
}

#ifdef DBMS_HAVE_EDITLINE
// ---------------------------------------------------------------------------
// Line editing through BSD editline.
// ---------------------------------------------------------------------------

namespace {

// The editor holds a line as wide characters, decoded in the locale. A byte
// that begins no character there (invalid UTF-8, a byte above 0x7F in the
// "C" locale) must still reach the statements as it was typed, so it becomes
// a character of its own: U+DC00 plus the byte, a lone surrogate, which no
// decoder makes of valid input and which the editor shows as "\U+DCFF".
// Every character read maps back to exactly the bytes it came from.
constexpr wchar_t kByteBase = 0xDC00;

bool isByteChar(wchar_t c) { return c >= kByteBase && c <= kByteBase + 0xFF; }
wchar_t byteChar(char b) { return static_cast<wchar_t>(kByteBase + static_cast<unsigned char>(b)); }

// Turns bytes into the editor's characters, one byte at a time.
class Decoder {
 public:
  // Takes one byte and appends the characters it completes to *out: none
  // while a character is incomplete, the bytes of a broken one and what
  // follows them when the byte breaks it.
  void feed(char byte, std::wstring* out) {
    pending_ += byte;
    while (!pending_.empty()) {
      wchar_t c = 0;
      std::mbstate_t state{};
      std::size_t k = std::mbrtowc(&c, pending_.data(), pending_.size(), &state);
      if (k == static_cast<std::size_t>(-2)) {
        if (pending_.size() < MB_LEN_MAX) return;  // more bytes to come
        k = static_cast<std::size_t>(-1);
      }
      if (k == static_cast<std::size_t>(-1)) {  // no character begins here
        out->push_back(byteChar(pending_[0]));
        pending_.erase(0, 1);
        continue;
      }
      if (k == 0) k = 1;  // the NUL character
      if (!keepsItsBytes(c, k)) {
        for (std::size_t i = 0; i < k; ++i) out->push_back(byteChar(pending_[i]));
      } else {
        out->push_back(c);
      }
      pending_.erase(0, k);
    }
  }
  // Ends an incomplete character: its bytes stand for themselves.
  void finish(std::wstring* out) {
    for (char b : pending_) out->push_back(byteChar(b));
    pending_.clear();
  }
  void clear() { pending_.clear(); }

 private:
  // Whether character c, decoded from the first k pending bytes, encodes
  // back to exactly them and is one the editor inserts as it is. The
  // editor's key map binds the characters U+0080 to U+009F (C1 controls) to
  // commands, so their bytes stand for themselves too.
  bool keepsItsBytes(wchar_t c, std::size_t k) const {
    if (isByteChar(c) || (c >= 0x80 && c < 0xA0)) return false;
    char back[MB_LEN_MAX];
    std::mbstate_t state{};
    const std::size_t m = std::wcrtomb(back, c, &state);
    return m == k && std::memcmp(back, pending_.data(), k) == 0;
  }

  std::string pending_;  // the bytes of a character read in part
};

// The characters of `bytes`, as the editor would hold them had they been typed.
std::wstring decode(std::string_view bytes) {
  Decoder d;
  std::wstring out;
  for (char b : bytes) d.feed(b, &out);
  d.finish(&out);
  return out;
}

// The bytes of the characters [begin, end). With `starts`, also where each
// character begins in them, and their length last.
std::string encode(const wchar_t* begin, const wchar_t* end, std::vector<std::size_t>* starts = nullptr) {
  std::string out;
  if (starts != nullptr) starts->clear();
  for (const wchar_t* p = begin; p != end; ++p) {
    if (starts != nullptr) starts->push_back(out.size());
    if (isByteChar(*p)) {
      out += static_cast<char>(*p - kByteBase);
      continue;
    }
    char buf[MB_LEN_MAX];
    std::mbstate_t state{};
    const std::size_t m = std::wcrtomb(buf, *p, &state);
    if (m != static_cast<std::size_t>(-1)) out.append(buf, m);
  }
  if (starts != nullptr) starts->push_back(out.size());
  return out;
}

// The signals that end the program by default and may come while a line is
// edited, when the terminal is in the editor's mode. Faults of the program
// itself (SIGSEGV and the like) are not among them: they cannot wait.
constexpr int kEndingSignals[] = {SIGHUP,  SIGQUIT, SIGTERM,   SIGALRM, SIGUSR1, SIGUSR2, SIGPIPE,
                                  SIGPOLL, SIGPROF, SIGVTALRM, SIGXCPU, SIGXFSZ, SIGPWR,  SIGSTKFLT};

// Delivers `signo`, taken from the signalfd, the way it came: raised while
// blocked, then let through, so that its default action (stop or end the
// process) is carried out now.
void deliverNow(int signo) {
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, signo);
  ::raise(signo);
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  pthread_sigmask(SIG_BLOCK, &one, nullptr);
}

}  // namespace

// Editor is one editline session on standard input and output, with history
// and completion. Construct it, check ready() (the set-up fails without a
// terminal or memory), then call next() for each line.
//
// Signals reach it through a signalfd that readChar() watches beside the
// terminal, so no signal is lost between a check and the wait for a key, and
// each is handled outside any signal handler, where the editor may redraw:
//   - SIGINT (Ctrl-C while editline keeps the terminal's signal keys on)
//     abandons the line; when the key arrives as the byte 0x03 instead, the
//     editor command bound to it does the same.
//   - SIGWINCH redraws the line at the new width.
//   - SIGTSTP (Ctrl-Z) moves the cursor past the line, gives the terminal
//     its own mode back and stops the program; SIGCONT (fg) takes the
//     editor's mode again and draws the prompt and the line afresh, the
//     cursor where it was.
//   - every signal that would end the program gives the terminal its mode
//     back first, then ends it as the signal would have.
// SIGINT and SIGWINCH are blocked while the editor exists. The others only
// while a line is edited: while a statement runs the terminal is in its own
// mode, and they act at once as usual. A signal whose action is not the
// default (ignored by nohup, say) is left alone.
class EditedLines::Editor {
 public:
  Editor(std::string_view prompt, const DBEngine& engine, Output& out);
  ~Editor();
  Editor(const Editor&) = delete;
  Editor& operator=(const Editor&) = delete;

  bool ready() const { return editor_ != nullptr; }

  // Flushes the output so that earlier output stands above the prompt, shows the
  // prompt and lets the person edit one line. Stores the line's bytes,
  // without its line feed, in *line and returns true; returns false at end
  // of input (Ctrl-D on an empty line) or when the terminal fails. Ctrl-C
  // drops the line being typed and prompts again: it never reaches the
  // caller.
  bool next(std::string* line);

 private:
  // Where a stop asked for by SIGTSTP stands.
  enum class Stop {
    kNone,
    kAsked,    // SIGTSTP came; readChar() hands the editor kStopKey next
    kKeyed,    // kStopKey was handed over; its command moves the cursor
    kPastLine  // the cursor stands after the line; the program stops now
  };
  // The key that readChar() hands the editor for SIGTSTP, bound to
  // prepareStop(); typed as a character it is ignored, as editline's own
  // binding for the terminal's suspend key does.
  static constexpr wchar_t kStopKey = 0x1A;  // Ctrl-Z
  // What waitForKey() returns when a signal needs handling.
  static constexpr int kSignalled = 2;
  enum class Answer { kYes, kNo, kInterrupted };

  // The editor's callbacks, which find the Editor as the editor's client data.
  static Editor* of(EditLine* el);
  static char* promptOf(EditLine* el);
  static int readCharOf(EditLine* el, wchar_t* out);
  // The editor command bound to Ctrl-C: ends the edit without a line.
  static unsigned char abandonLine(EditLine* el, int);
  // The editor command bound to Tab.
  static unsigned char completeWordOf(EditLine* el, int);
  // The editor command bound to kStopKey.
  static unsigned char prepareStopOf(EditLine* el, int);

  bool edit(std::string* line);
  int readChar(wchar_t* out);
  // The next character typed (1), the end of input (0), a failed read (-1),
  // or kSignalled when a signal waits to be handled.
  int waitForKey(wchar_t* out);
  // Reads every signal waiting on signals_ and notes each in the flags.
  void takeSignals();
  bool signalWaiting() const { return interrupt_ || resized_ || continued_ || ending_ != 0 || stop_ != Stop::kNone; }
  unsigned char completeWord();
  // Replaces the word before the cursor, from character `first` on, with
  // `text`; false, and the line as it was, when that cannot be done.
  bool replaceWord(std::size_t first, const std::string& text);
  unsigned char listChoices(const std::vector<std::string>& words);
  Answer askYesOrNo();
  unsigned char prepareStop();
  void stopHere();
  void resume();
  void endBySignal();
  void redrawAfterResize();

  std::string prompt_;      // shown before every line
  const DBEngine& engine_;  // the catalogue that completion reads
  Output& out_;             // where the editor's own output goes
  sigset_t taken_;          // SIGINT and SIGWINCH, blocked while the editor exists
  sigset_t whileEditing_;   // SIGTSTP, SIGCONT and the ending signals, blocked in next()
  sigset_t oldMask_;        // the signal mask before the editor blocked taken_
  bool masked_ = false;     // the mask was changed and must be put back
  int signals_ = -1;        // the signalfd of taken_ and whileEditing_
  struct editline* editor_ = nullptr;
  HistoryW* history_ = nullptr;
  bool interrupted_ = false;   // the line being typed was abandoned
  bool interrupt_ = false;     // a SIGINT not yet handled
  bool resized_ = false;       // a SIGWINCH not yet handled
  bool continued_ = false;     // a SIGCONT not yet handled
  int ending_ = 0;             // an ending signal not yet handled, or 0
  Stop stop_ = Stop::kNone;    // a stop under way
  long stopCursor_ = 0;        // the cursor's character before a stop moved it
  Decoder decoder_;            // the bytes of a character read in part
  std::wstring decoded_;       // characters read and not yet handed over
  unsigned long keys_ = 0;     // characters handed over in this line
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

unsigned char EditedLines::Editor::prepareStopOf(EditLine* el, int) { return of(el)->prepareStop(); }

EditedLines::Editor::Editor(std::string_view prompt, const DBEngine& engine, Output& out)
    : prompt_(prompt), engine_(engine), out_(out) {
  // Decode typed characters the way the person's terminal encodes them.
  std::setlocale(LC_CTYPE, "");

  sigemptyset(&taken_);
  sigaddset(&taken_, SIGINT);
  sigaddset(&taken_, SIGWINCH);
  sigemptyset(&whileEditing_);
  if (actionIsDefault(SIGTSTP)) {
    sigaddset(&whileEditing_, SIGTSTP);
    if (actionIsDefault(SIGCONT)) sigaddset(&whileEditing_, SIGCONT);
  }
  for (int signo : kEndingSignals) {
    if (actionIsDefault(signo)) sigaddset(&whileEditing_, signo);
  }
  for (int signo = SIGRTMIN; signo <= SIGRTMAX; ++signo) {
    if (actionIsDefault(signo)) sigaddset(&whileEditing_, signo);
  }
  if (pthread_sigmask(SIG_BLOCK, &taken_, &oldMask_) != 0) return;
  masked_ = true;
  sigset_t all;
  sigorset(&all, &taken_, &whileEditing_);
  signals_ = ::signalfd(-1, &all, SFD_NONBLOCK | SFD_CLOEXEC);
  if (signals_ < 0) return;

  // The wide history keeps the characters of a line, bytes that are no
  // character included, so that a line recalled is the line entered.
  history_ = history_winit();
  if (history_ == nullptr) return;
  HistEventW ev;
  history_w(history_, &ev, H_SETSIZE, 1000);
  history_w(history_, &ev, H_SETUNIQUE, 1);

  // Editline's messages go to standard output too: the program writes
  // nothing to standard error.
  editor_ = el_init("dbms", stdin, stdout, stdout);
  if (editor_ == nullptr) return;
  el_set(editor_, EL_CLIENTDATA, static_cast<void*>(this));
  el_set(editor_, EL_SIGNAL, 0);  // the signalfd stays in charge
  el_set(editor_, EL_EDITOR, "emacs");
  el_set(editor_, EL_PROMPT, promptOf);
  el_wset(editor_, EL_HIST, history_w, history_);
  el_set(editor_, EL_GETCFN, readCharOf);
  // The wide form keeps these names as given; the narrow form copies them
  // and never frees the copies.
  el_wset(editor_, EL_ADDFN, L"dbms-abandon-line", L"Abandon the line being typed", abandonLine);
  el_wset(editor_, EL_ADDFN, L"dbms-complete", L"Complete the word before the cursor", completeWordOf);
  el_wset(editor_, EL_ADDFN, L"dbms-stop", L"Stop the program after SIGTSTP", prepareStopOf);
  el_set(editor_, EL_BIND, "^C", "dbms-abandon-line", nullptr);
  el_set(editor_, EL_BIND, "^I", "dbms-complete", nullptr);
  el_set(editor_, EL_BIND, "^Z", "dbms-stop", nullptr);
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
  if (history_ != nullptr) history_wend(history_);
  if (signals_ >= 0) {
    takeSignals();  // what came meanwhile was the editor's, not the process's
    ::close(signals_);
  }
  if (masked_) pthread_sigmask(SIG_SETMASK, &oldMask_, nullptr);
}

void EditedLines::Editor::takeSignals() {
  signalfd_siginfo info;
  while (::read(signals_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    const int signo = static_cast<int>(info.ssi_signo);
    if (signo == SIGINT) {
      interrupt_ = true;
    } else if (signo == SIGWINCH) {
      resized_ = true;
    } else if (signo == SIGTSTP) {
      if (stop_ == Stop::kNone) stop_ = Stop::kAsked;
    } else if (signo == SIGCONT) {
      continued_ = true;
    } else {
      ending_ = signo;
    }
  }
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
  const LineInfoW* li = el_wline(editor_);
  std::size_t used = prompt_.size() + static_cast<std::size_t>(li->lastchar - li->buffer);
  bool oneRow = before > 0 && after > 0 && used < static_cast<std::size_t>(std::min(before, after));
  std::fflush(stdout);
  Output& o = out_;
  o << (oneRow ? "\r\x1b[K" : "\r\n\x1b[J");
  o.flush();
  el_set(editor_, EL_REFRESH);
}

unsigned char EditedLines::Editor::prepareStop() {
  if (stop_ != Stop::kKeyed) return CC_NORM;  // the key itself, typed: ignored
  // Whatever the shell prints when the program stops goes below the line,
  // not over the end of it.
  const LineInfoW* li = el_wline(editor_);
  stopCursor_ = li->cursor - li->buffer;
  el_cursor(editor_, static_cast<int>(li->lastchar - li->cursor));
  stop_ = Stop::kPastLine;
  return CC_REFRESH;
}

void EditedLines::Editor::stopHere() {
  const bool moved = stop_ == Stop::kPastLine;
  stop_ = Stop::kNone;
  std::fflush(stdout);
  el_set(editor_, EL_PREP_TERM, 0);
  // What the terminal would have echoed for its suspend key in its own mode
  // (the editor's mode echoes nothing): the shell's report of the stop
  // follows it on the row, as it does for any program.
  Output& o = out_;
  termios mode{};
  if (::tcgetattr(STDIN_FILENO, &mode) == 0 && (mode.c_lflag & ECHO) != 0 && (mode.c_lflag & ECHOCTL) != 0 &&
      mode.c_cc[VSUSP] != _POSIX_VDISABLE && mode.c_cc[VSUSP] < 0x20) {
    o << '^' << static_cast<char>(mode.c_cc[VSUSP] | 0x40);
  }
  o.flush();
  deliverNow(SIGTSTP);
  // Continued (fg); its SIGCONT waits on the signalfd.
  if (moved) {
    const LineInfoW* li = el_wline(editor_);
    el_cursor(editor_, static_cast<int>(stopCursor_ - (li->cursor - li->buffer)));
  }
  continued_ = true;
}

void EditedLines::Editor::resume() {
  continued_ = false;
  takeSignals();  // the SIGCONT that continued the program
  continued_ = false;
  // Whoever ran in the meantime (the shell) set the terminal its own way:
  // the editor's mode is taken afresh from the terminal's mode as it is now.
  el_set(editor_, EL_PREP_TERM, 0);
  el_set(editor_, EL_PREP_TERM, 1);
  el_resize(editor_);
  // The shell ends its row (fg echoes the command line), so the prompt and
  // the line are drawn afresh at the start of the cursor's row.
  std::fflush(stdout);
  Output& o = out_;
  o << "\r\x1b[J";
  o.flush();
  el_set(editor_, EL_REFRESH);
}

void EditedLines::Editor::endBySignal() {
  const int signo = ending_;
  ending_ = 0;
  std::fflush(stdout);
  el_set(editor_, EL_PREP_TERM, 0);
  Output& o = out_;
  o << '\n';  // the shell's next prompt starts on a line of its own
  o.flush();
  deliverNow(signo);
  // Still here: the action is no longer the default. Edit on.
  el_set(editor_, EL_PREP_TERM, 1);
  continued_ = true;
}

int EditedLines::Editor::waitForKey(wchar_t* out) {
  for (;;) {
    takeSignals();
    if (signalWaiting()) return kSignalled;
    if (!decoded_.empty()) {
      *out = decoded_.front();
      decoded_.erase(0, 1);
      return 1;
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
    if (n == 0) {
      decoder_.finish(&decoded_);  // the bytes of a character cut off
      if (!decoded_.empty()) continue;
      return 0;
    }
    decoder_.feed(byte, &decoded_);
  }
}

int EditedLines::Editor::readChar(wchar_t* out) {
  for (;;) {
    const int got = waitForKey(out);
    if (got != kSignalled) {
      if (got == 1) ++keys_;
      return got;
    }
    if (ending_ != 0) endBySignal();
    if (interrupt_) {
      interrupt_ = false;
      interrupted_ = true;
      return -1;  // ends el_wgets() without a line
    }
    if (stop_ == Stop::kAsked) {
      stop_ = Stop::kKeyed;
      *out = kStopKey;
      ++keys_;
      return 1;
    }
    // kPastLine, or kKeyed when the key went to something else (the search
    // of Ctrl-R, say): stop where the cursor is.
    if (stop_ != Stop::kNone) stopHere();
    if (continued_) resume();
    if (resized_) {
      resized_ = false;
      redrawAfterResize();
    }
  }
}

bool EditedLines::Editor::replaceWord(std::size_t first, const std::string& text) {
  const std::wstring with = decode(text);
  if (with.empty() || with.find(L'\0') != std::wstring::npos) return false;
  const LineInfoW* li = el_wline(editor_);
  const std::size_t cursor = static_cast<std::size_t>(li->cursor - li->buffer);
  const std::wstring was(li->buffer + first, li->buffer + cursor);
  el_wdeletestr(editor_, static_cast<int>(cursor - first));
  if (el_winsertstr(editor_, with.c_str()) == 0) return true;
  if (!was.empty()) el_winsertstr(editor_, was.c_str());
  return false;
}

unsigned char EditedLines::Editor::completeWord() {
  const LineInfoW* li = el_wline(editor_);
  std::vector<std::size_t> starts;
  const std::string text = encode(li->buffer, li->lastchar, &starts);
  const std::size_t cursor = static_cast<std::size_t>(li->cursor - li->buffer);
  const Completion c = complete(text, starts[cursor], engine_);
  // A Tab right after a Tab: the person asks to see the choices.
  const bool again = lastTab_ != 0 && keys_ == lastTab_ + 1;
  lastTab_ = keys_;
  if (c.candidates.empty()) return CC_REFRESH_BEEP;
  const std::string completed = c.completed();
  if (completed != c.word) {
    std::size_t first = cursor;  // the word's first character
    while (first > 0 && starts[first - 1] >= c.wordStart) --first;
    if (replaceWord(first, completed)) return CC_REFRESH;
  }
  // Nothing could be inserted: a second Tab shows what there is to choose.
  if (c.candidates.size() == 1 || !again) return CC_REFRESH_BEEP;
  return listChoices(c.candidates);
}

EditedLines::Editor::Answer EditedLines::Editor::askYesOrNo() {
  for (;;) {
    wchar_t c = 0;
    const int got = waitForKey(&c);
    if (got == kSignalled) {
      if (interrupt_) {
        interrupt_ = false;
        return Answer::kInterrupted;
      }
      if (resized_ && !continued_ && ending_ == 0 && stop_ == Stop::kNone) {
        resized_ = false;
        el_resize(editor_);
        continue;
      }
      return Answer::kNo;  // readChar() handles the signal once the line is drawn again
    }
    if (got != 1) return Answer::kNo;
    if (c == L'y' || c == L'Y' || c == L' ') return Answer::kYes;
    if (c == L'n' || c == L'N' || c == 0x7F || c == 0x07 || c == 0x04 || c == 0x1B) return Answer::kNo;
    if (c == 0x03) return Answer::kInterrupted;
    el_beep(editor_);
  }
}

unsigned char EditedLines::Editor::listChoices(const std::vector<std::string>& words) {
  // The list goes below the line; the editor then draws the prompt and the
  // line afresh under it.
  std::fflush(stdout);
  Output& o = out_;
  o << '\n';
  if (words.size() > kListWithoutAsking) {
    o << listQuestion(words.size());
    o.flush();
    const Answer answer = askYesOrNo();
    lastTab_ = 0;  // a Tab after the answer starts afresh: it does not ask again at once
    if (answer == Answer::kInterrupted) {
      interrupted_ = true;  // as Ctrl-C at the line itself
      return CC_EOF;
    }
    o << '\n';
    if (answer == Answer::kNo) {
      o.flush();
      return CC_REDISPLAY;
    }
  }
  int width = 0;
  el_get(editor_, EL_GETTC, "co", &width);
  o << listInColumns(words, width > 0 ? static_cast<std::size_t>(width) : 80);
  o.flush();
  return CC_REDISPLAY;
}

bool EditedLines::Editor::edit(std::string* line) {
  for (;;) {
    out_.flush();
    // A Ctrl-C typed while the previous line ran is not meant for this one;
    // a resize meanwhile has nothing drawn to redo.
    takeSignals();
    interrupt_ = false;
    if (resized_) {
      resized_ = false;
      el_resize(editor_);
    }
    interrupted_ = false;
    decoder_.clear();
    decoded_.clear();
    keys_ = 0;
    lastTab_ = 0;
    int count = 0;
    const wchar_t* text = el_wgets(editor_, &count);
    std::fflush(stdout);
    if (interrupted_) {
      out_ << "\n";  // leave the abandoned text on screen and start afresh
      continue;
    }
    if (text == nullptr || count <= 0) {
      out_ << "\n";  // the shell's next prompt starts on a line of its own
      return false;
    }
    std::wstring typed(text, static_cast<std::size_t>(count));
    if (typed.back() == L'\n') typed.pop_back();
    *line = encode(typed.data(), typed.data() + typed.size());
    if (line->find_first_not_of(" \t\r\v\f") != std::string::npos) {
      HistEventW ev;
      history_w(history_, &ev, H_ENTER, typed.c_str());
    }
    return true;
  }
}

bool EditedLines::Editor::next(std::string* line) {
  pthread_sigmask(SIG_BLOCK, &whileEditing_, nullptr);
  const bool got = edit(line);
  // A stop or an end that was taken from the signalfd but not carried out
  // before the line ended is carried out now, in the terminal's own mode.
  if (ending_ != 0) ::raise(ending_);
  if (stop_ != Stop::kNone) ::raise(SIGTSTP);
  ending_ = 0;
  stop_ = Stop::kNone;
  continued_ = false;
  pthread_sigmask(SIG_UNBLOCK, &whileEditing_, nullptr);
  return got;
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

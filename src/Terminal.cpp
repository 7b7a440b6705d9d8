#include "Terminal.h"

#include <fcntl.h>
#include <histedit.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>

#include "Console.h"

namespace dbms {

namespace {

// Ctrl-C reaches the program in one of two ways. While editline keeps the
// terminal's signal keys on, the terminal driver turns it into SIGINT; the
// handler below writes a byte to a pipe that readChar() watches beside the
// terminal, so the wait for a key ends at once and no signal is lost between
// a check and the wait. When the key arrives as the byte 0x03 instead, the
// editor command bound to it marks the line abandoned directly.
int wakePipe[2] = {-1, -1};
volatile sig_atomic_t sigintSeen = 0;  // SIGINT since the last check
volatile sig_atomic_t resizeSeen = 0;  // SIGWINCH since the last check
struct sigaction oldSigint;
struct sigaction oldSigwinch;

void onSignal(int signo) {
  int saved = errno;
  if (signo == SIGINT) sigintSeen = 1;
  if (signo == SIGWINCH) resizeSeen = 1;
  if (wakePipe[1] >= 0) {
    char b = 0;
    ssize_t ignored = ::write(wakePipe[1], &b, 1);  // a full pipe already wakes the reader
    (void)ignored;
  }
  errno = saved;
}

void drainWakePipe() {
  char buf[64];
  while (::read(wakePipe[0], buf, sizeof buf) > 0) {
  }
}

TerminalReader* readerOf(EditLine* el) {
  void* data = nullptr;
  el_get(el, EL_CLIENTDATA, &data);
  return static_cast<TerminalReader*>(data);
}

// Editline wants a writable string; it never writes to it.
char* promptOf(EditLine* el) { return const_cast<char*>(readerOf(el)->prompt()); }

int readCharOf(EditLine* el, wchar_t* out) { return readerOf(el)->readChar(out); }

// The editor command bound to Ctrl-C: ends the edit without a line.
unsigned char abandonLine(EditLine* el, int) {
  readerOf(el)->markInterrupted();
  return CC_EOF;
}

}  // namespace

TerminalReader::TerminalReader(const char* prompt) : prompt_(prompt) {
  // Decode typed characters the way the person's terminal encodes them.
  std::setlocale(LC_CTYPE, "");

  if (::pipe(wakePipe) != 0) return;
  for (int fd : wakePipe) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;  // writes restart; the wait in readChar() does not
  sigaction(SIGINT, &sa, &oldSigint);
  sigaction(SIGWINCH, &sa, &oldSigwinch);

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
  el_set(editor_, EL_SIGNAL, 0);  // the handlers above stay in charge
  el_set(editor_, EL_EDITOR, "emacs");
  el_set(editor_, EL_PROMPT, promptOf);
  el_set(editor_, EL_HIST, history, history_);
  el_set(editor_, EL_GETCFN, readCharOf);
  // The wide form keeps these names as given; the narrow form copies them
  // and never frees the copies.
  el_wset(editor_, EL_ADDFN, L"dbms-abandon-line", L"Abandon the line being typed", abandonLine);
  el_set(editor_, EL_BIND, "^C", "dbms-abandon-line", nullptr);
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

TerminalReader::~TerminalReader() {
  if (editor_ != nullptr) el_end(editor_);  // also puts the terminal back
  if (history_ != nullptr) history_end(history_);
  if (wakePipe[0] >= 0) {
    sigaction(SIGINT, &oldSigint, nullptr);
    sigaction(SIGWINCH, &oldSigwinch, nullptr);
    ::close(wakePipe[0]);
    ::close(wakePipe[1]);
    wakePipe[0] = wakePipe[1] = -1;
  }
}

int TerminalReader::readChar(wchar_t* out) {
  for (;;) {
    if (sigintSeen) {
      sigintSeen = 0;
      interrupted_ = true;
      return -1;  // ends el_gets() without a line
    }
    if (resizeSeen) {
      resizeSeen = 0;
      el_resize(editor_);
    }
    pollfd p[2] = {{STDIN_FILENO, POLLIN, 0}, {wakePipe[0], POLLIN, 0}};
    int ready = ::poll(p, 2, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (p[1].revents != 0) drainWakePipe();
    if (p[0].revents == 0) continue;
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
    return 1;
  }
}

bool TerminalReader::next(std::string* line) {
  line->clear();
  for (;;) {
    out().flush();
    // A Ctrl-C typed while the previous line ran is not meant for this one.
    sigintSeen = 0;
    drainWakePipe();
    interrupted_ = false;
    decode_ = std::mbstate_t{};
    int count = 0;
    const char* text = el_gets(editor_, &count);
    std::fflush(stdout);
    if (interrupted_) {
      out() << "\n";  // leave the abandoned text on screen and start afresh
      continue;
    }
    if (text == nullptr || count <= 0) {
      out() << "\n";  // the shell's next prompt starts on a line of its own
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

}  // namespace dbms

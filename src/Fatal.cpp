#include "Fatal.h"

#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <cstring>

namespace dbms {

namespace {

std::atomic<FatalFlush> fatalFlush{nullptr};

// Runs the flush hook at most once in the process: a second fault while
// flushing (the sink failing to allocate, say) must not loop.
void flushOnce() {
  static std::atomic<bool> flushing{false};
  if (flushing.exchange(true)) return;
  if (FatalFlush flush = fatalFlush.load()) flush();
}

void writeError(const char* bytes, std::size_t n) { (void)!::write(STDERR_FILENO, bytes, n); }

}  // namespace

void setFatalFlush(FatalFlush flush) { fatalFlush.store(flush); }

void outOfMemory() {
  flushOnce();
  static const char kMsg[] = "dbms: out of memory\n";
  writeError(kMsg, sizeof kMsg - 1);
  // No destructors and no exit handlers: they may allocate, and everything
  // worth keeping is flushed.
  ::_exit(kOutOfMemoryStatus);
}

void indexOutOfRange(const char* op, long long index, long long size) {
  flushOnce();
  // Formatted on the stack: the fault may come with the heap in any state.
  char msg[256];
  std::size_t n = 0;
  auto add = [&](const char* s, std::size_t len) {
    len = len < sizeof msg - n ? len : sizeof msg - n;
    std::memcpy(msg + n, s, len);
    n += len;
  };
  auto number = [&](long long v) {
    char digits[24];
    auto res = std::to_chars(digits, digits + sizeof digits, v);
    add(digits, static_cast<std::size_t>(res.ptr - digits));
  };
  add("dbms: ", 6);
  add(op, std::strlen(op));
  add(": index ", 8);
  number(index);
  add(" is outside 0..", 15);
  number(size - 1);
  add("\n", 1);
  writeError(msg, n);
  std::abort();
}

}  // namespace dbms

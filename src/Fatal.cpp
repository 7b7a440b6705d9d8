#include "Fatal.h"

#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <cstring>

namespace dbms {

namespace {

std::atomic<const FatalFlush*> fatalFlush{nullptr};
std::atomic<FaultHandler> faultHandler{nullptr};

// Runs the flush hook at most once in the process: a second fault while
// flushing (the sink failing to allocate, say) must not loop.
void flushOnce() {
  static std::atomic<bool> flushing{false};
  if (flushing.exchange(true)) return;
  if (const FatalFlush* hook = fatalFlush.load()) hook->flush(hook->context);
}

void writeError(std::string_view bytes) { (void)!::write(STDERR_FILENO, bytes.data(), bytes.size()); }

// A message built on the stack: the fault may come with the heap in any
// state. Text past its capacity is cut.
class Message {
 public:
  Message& operator<<(std::string_view s) {
    const std::size_t n = s.size() < sizeof text_ - size_ ? s.size() : sizeof text_ - size_;
    std::memcpy(text_ + size_, s.data(), n);
    size_ += n;
    return *this;
  }
  Message& operator<<(long long v) {
    char digits[24];
    auto res = std::to_chars(digits, digits + sizeof digits, v);
    return *this << std::string_view(digits, static_cast<std::size_t>(res.ptr - digits));
  }
  std::string_view view() const { return std::string_view(text_, size_); }

 private:
  char text_[512];        // the message so far
  std::size_t size_ = 0;  // its length
};

// Hands a misuse to the host's handler, or ends the process the default way.
[[noreturn]] void endMisuse(const Message& msg) {
  if (FaultHandler handler = faultHandler.load()) handler(Fault::kMisuse, msg.view());
  flushOnce();
  writeError(msg.view());
  std::abort();
}

}  // namespace

const FatalFlush* setFatalFlush(const FatalFlush* hook) { return fatalFlush.exchange(hook); }

FaultHandler setFaultHandler(FaultHandler handler) { return faultHandler.exchange(handler); }

void outOfMemory() {
  static constexpr std::string_view kMsg = "dbms: out of memory\n";
  if (FaultHandler handler = faultHandler.load()) handler(Fault::kOutOfMemory, kMsg);
  flushOnce();
  writeError(kMsg);
  // No destructors and no exit handlers: they may allocate, and everything
  // worth keeping is flushed.
  ::_exit(kOutOfMemoryStatus);
}

void indexOutOfRange(const char* op, long long index, long long size) {
  Message msg;
  msg << "dbms: " << op << ": index " << index;
  if (size <= 0) {
    msg << " is outside an empty range\n";
  } else {
    msg << " is outside 0.." << (size - 1) << "\n";
  }
  endMisuse(msg);
}

void misuse(const char* op, std::string_view problem) {
  Message msg;
  msg << "dbms: " << op << ": " << problem << "\n";
  endMisuse(msg);
}

}  // namespace dbms

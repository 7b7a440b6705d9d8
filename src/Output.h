#pragma once

// Where everything the system prints goes: a buffer in front of a file
// descriptor (standard output unless told otherwise) or a callback of the
// embedding program, and the one process-wide Output, out(), that every
// printing path writes to.

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "Bytes.h"

namespace dbms {

// OutputSink names where the bytes of an Output go. It is one of:
//   standardOutput()  file descriptor 1; the default, and what the program uses
//   descriptor(fd)    any file descriptor, which stays the caller's to close
//   callback(f)       a function of the embedding program, which receives
//                     every piece of output as it is printed (an empty
//                     function discards the output)
// A descriptor gets the bytes in large buffered writes, so whoever also
// writes to that descriptor calls Output::flush() first. A callback gets each
// piece at once, in order, with nothing held back: whatever the callback does
// with it (append it to its own stream, a log, drop it) stays in order with
// the host's own output, flush() has nothing to do, and no byte is pending
// when the process ends. The callback must not print through the same
// Output or change its sink, and must not throw; what it refers to must
// outlive its time as the sink (put another sink back before that goes away).
class OutputSink {
 public:
  // Receives one piece of output; the view is valid during the call only.
  using Receiver = std::function<void(std::string_view bytes)>;

  static OutputSink standardOutput() { return descriptor(1); }
  static OutputSink descriptor(int fd) { return OutputSink(fd, nullptr); }
  static OutputSink callback(Receiver receive) {
    if (!receive) receive = [](std::string_view) {};
    return OutputSink(-1, std::move(receive));
  }

 private:
  friend class Output;
  OutputSink(int fd, Receiver receive) : fd_(fd), receive_(std::move(receive)) {}

  int fd_;            // the descriptor, when receive_ is empty
  Receiver receive_;  // the callback, or empty for a descriptor
};

// Output carries everything the system prints. It buffers bytes in memory and
// hands them to a file descriptor (standard output by default) in large
// writes: when the buffer fills, when flush() is called, and when the process
// ends normally. The command loop flushes before it blocks on input,
// so a prompt is always visible to a person at a terminal while a script
// piping a million statements through the program costs a few thousand write
// calls instead of millions.
//
// setSink() sends the output elsewhere: another descriptor, or a callback of
// the embedding program (see OutputSink). It is the only way to redirect
// output; tests capture what the library prints through a callback too.
//
// Writing never fails visibly: after a write error on a descriptor (a full
// disk, a closed pipe with SIGPIPE ignored) Output drops every byte and
// failed() turns true. Only output stops: the statements still run (a later
// SAVE still writes its file), and the program's exit status tells that
// output was lost. With SIGPIPE at its default, a closed pipe ends the
// process by the signal, as it ends any filter. A program that mixes a
// descriptor sink with std::cout on the same descriptor must flush() before
// writing to std::cout, or the two streams interleave out of order.
//
// Threads: like the engine, an Output belongs to one thread, the one that
// runs the engine. Nothing locks; a callback runs on that thread, inside the
// library call that printed.
class Output {
 public:
  explicit Output(int fd);
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // Both are inline for the common case, a small piece that fits the
  // buffer: the command loop prints a few dozen of them per line.
  void write(std::string_view bytes) {
    if (!direct_ && bytes.size() <= kCapacity - used_) {
      // A piece of unknown length, such as a token or a cell, is mostly a
      // few bytes: two overlapping words copy it without a memcpy call.
      if (__builtin_constant_p(bytes.size()) || bytes.size() > 16) {
        std::memcpy(buf_.get() + used_, bytes.data(), bytes.size());
      } else {
        detail::copyShort(buf_.get() + used_, bytes.data(), bytes.size());
      }
      used_ += bytes.size();
      return;
    }
    writeSlow(bytes);
  }
  void put(char c) {
    if (!direct_ && used_ < kCapacity) {
      buf_[used_++] = c;
      return;
    }
    putSlow(c);
  }
  // In-place formatting, for bulk paths that would otherwise pay a call per
  // piece. claim(n) returns room for n + kClaimSlack bytes at the end of the
  // output; the caller formats there and calls commit(m) with the m <= n
  // bytes it keeps (a callback sink receives them at commit()). The slack is
  // for word-sized stores that run past the kept bytes (a cell copied as a
  // 16-byte block, a token scanned eight bytes at a time): bytes written past
  // m are not output, and the next output overwrites them. claim() never
  // fails: a caller with more than kMaxClaim bytes to format writes through
  // write() instead.
  static constexpr std::size_t kCapacity = 1 << 18;  // bytes held before a write
  static constexpr std::size_t kClaimSlack = detail::kBlock;
  static constexpr std::size_t kMaxClaim = kCapacity - kClaimSlack;
  // REQUIRES: n <= kMaxClaim.
  char* claim(std::size_t n) {
    assert(n <= kMaxClaim);
    // A callback sink holds nothing (used_ is 0), so the window always fits.
    if (n + kClaimSlack > kCapacity - used_) flush();  // leaves used_ at 0, even after a failed write
    return buf_.get() + used_;
  }
  // REQUIRES: n <= the n of the last claim(), and no output in between.
  void commit(std::size_t n) {
    if (direct_) {
      receive_(std::string_view(buf_.get() + used_, n));
    } else {
      used_ += n;
    }
  }
  // Hands every buffered byte to the descriptor (a callback has none waiting).
  void flush();
  // Whether a write to the descriptor failed; from then on output is dropped.
  bool failed() const { return failed_; }

  // Sends all later output to `sink` and returns the sink it replaces, so the
  // caller can put that one back (redirections nest this way). What was
  // printed before goes to the old sink first. A new sink starts without a
  // failure: failed() is about the current destination.
  //
  //   dbms::OutputSink previous = dbms::out().setSink(dbms::OutputSink::callback(
  //       [&log](std::string_view bytes) { log.append(bytes); }));
  //   ...                                     // everything printed lands in log
  //   dbms::out().setSink(std::move(previous));
  OutputSink setSink(OutputSink sink);

  Output& operator<<(std::string_view s) {
    write(s);
    return *this;
  }
  Output& operator<<(const char* s) {
    write(std::string_view(s));
    return *this;
  }
  Output& operator<<(const std::string& s) {
    write(std::string_view(s));
    return *this;
  }
  Output& operator<<(char c) {
    put(c);
    return *this;
  }
  Output& operator<<(long long v);
  Output& operator<<(int v) { return *this << static_cast<long long>(v); }
  Output& operator<<(std::size_t v) { return *this << static_cast<long long>(v); }

 private:
  void drain(const char* data, std::size_t n);
  void writeSlow(std::string_view bytes);
  void putSlow(char c);

  int fd_;                        // where flushed bytes go, without a callback
  OutputSink::Receiver receive_;  // the callback sink, or empty
  std::unique_ptr<char[]> buf_;   // pending bytes; a callback's claim() window
  std::size_t used_ = 0;          // pending byte count; 0 with a callback
  bool direct_ = false;           // receive_ is set: no byte waits in buf_
  bool failed_ = false;           // a write failed; drop everything
};

// The process-wide Output through which the library prints everything;
// it writes to standard output until setSink() says otherwise. Inline: the
// command loop reaches it dozens of times a line.
namespace detail {
// Builds the process-wide Output on first use and registers its flush as
// the fatal ends' hook (Fatal.h), once its buffer exists.
Output& makeStandardOutput();
}  // namespace detail
inline Output& out() {
  static Output& sink = detail::makeStandardOutput();
  return sink;
}

}  // namespace dbms

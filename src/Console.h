#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "PodVector.h"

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
  static constexpr std::size_t kClaimSlack = 16;
  static_assert(detail::kBlock - 1 <= kClaimSlack, "a short piece's block must fit the claim's slack");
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
inline Output& out() {
  static Output sink(1);  // standard output
  return sink;
}

// The exit status of a process that ran out of memory.
inline constexpr int kOutOfMemoryStatus = 3;

// The one end of a process that ran out of memory, wherever it happened (the
// program installs it as the operator new handler; PodVector's blocks call it
// when they cannot grow): flushes what out() holds, so nothing printed so
// far is lost, writes "dbms: out of memory" and a line break to standard
// error and ends the process with kOutOfMemoryStatus, without running
// destructors or exit handlers. It allocates nothing once out() exists.
[[noreturn]] void outOfMemory();

// The bytes readable past the end of every line LineReader::next() gives as
// a view (which the tokenizer reads in whole blocks; see parse()).
inline constexpr std::size_t kLinePadding = 64;

// LineReader splits the bytes of a file descriptor into lines. A line is every
// byte up to, not including, the next line feed; any other byte (NUL, a
// carriage return, invalid UTF-8) is part of the line. A last line without a
// line feed is still a line. Before a read(2) that would block, the reader
// flushes out(), so the prompt printed before next() is visible exactly when
// the program waits for a person, and never flushed while input is waiting.
class LineReader {
 public:
  explicit LineReader(int fd);
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Stores the next line in *line and returns true; returns false at end of
  // input or on a read error, which end the input alike. A descriptor that is
  // non-blocking is waited on (EAGAIN is not the end of the input).
  bool next(std::string* line);
  // The same without a copy where it can: *line views the reader's buffer
  // and stays valid until the next call, with kLinePadding readable bytes
  // after it. Inline for the common case, a whole line waiting in the buffer.
  bool next(std::string_view* line) {
    const char* start = buf_.get() + begin_;
    const void* nl = begin_ == end_ ? nullptr : std::memchr(start, '\n', end_ - begin_);
    if (nl == nullptr) return nextSlow(line);
    const std::size_t n = static_cast<std::size_t>(static_cast<const char*>(nl) - start);
    begin_ += n + 1;
    interrupted_ = false;
    *line = std::string_view(start, n);
    return true;
  }

  // For a person at a terminal, whose Ctrl-C must abandon the line being
  // typed. When on, a read(2) cut short by a signal (a handler installed
  // without SA_RESTART) ends next() at once: the bytes of the line read so
  // far are dropped, next() returns false and interrupted() is true until the
  // next call. When off (the default) such a read is simply repeated.
  void setInterruptible(bool on) { interruptible_ = on; }
  bool interrupted() const { return interrupted_; }

 private:
  bool fill();
  // next() for a line that is not whole in the buffer.
  bool nextSlow(std::string_view* line);
  // carry_ as a line, with its padding appended.
  std::string_view padded();

  // Small enough that the buffer stays in the core's own cache while the
  // lines it holds are parsed: with 256 KiB, the output and the stored cells
  // written meanwhile pushed it out, and each read(2) paid for storing into
  // memory that was no longer cached (a fifth more system time per line).
  static constexpr std::size_t kCapacity = 1 << 16;  // bytes per read(2)
  int fd_;                                           // source descriptor
  std::unique_ptr<char[]> buf_;                      // bytes read, then kLinePadding zeros
  std::size_t begin_ = 0;                            // first unread byte in buf_
  std::size_t end_ = 0;                              // one past the last byte in buf_
  bool eof_ = false;                                 // no more bytes will come
  bool interruptible_ = false;                       // a signal abandons the line
  bool interrupted_ = false;                         // the last next() was cut short
  std::string carry_;                                // a line that spans reads, then its padding
};

}  // namespace dbms

#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace dbms {

// Output is the one sink for everything the system prints. It buffers bytes
// in memory and hands them to a file descriptor (standard output by default)
// in large writes: when the buffer fills, when flush() is called, and when the
// process ends normally. The command loop flushes before it blocks on input,
// so a prompt is always visible to a person at a terminal while a script
// piping a million statements through the program costs a few thousand write
// calls instead of millions.
//
// A test can divert the sink into a string with startCapture()/stopCapture();
// nothing then reaches the descriptor. Writing never fails visibly: after a
// write error (a full disk, a closed pipe without SIGPIPE) the sink drops
// every byte and failed() turns true; LineReader then ends the input.
// A program that mixes this sink with std::cout must flush() before writing
// to std::cout, or the two streams interleave out of order.
class Output {
 public:
  explicit Output(int fd);
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // Both are inline for the common case, a small piece that fits the
  // buffer: the command loop prints a few dozen of them per line.
  void write(std::string_view bytes) {
    if (!capturing_ && bytes.size() <= kCapacity - used_) {
      std::memcpy(buf_.get() + used_, bytes.data(), bytes.size());
      used_ += bytes.size();
      return;
    }
    writeSlow(bytes);
  }
  void put(char c) {
    if (!capturing_ && used_ < kCapacity) {
      buf_[used_++] = c;
      return;
    }
    putSlow(c);
  }
  // In-place formatting, for bulk paths that would otherwise pay a call per
  // piece. claim(n) returns room for n + kClaimSlack bytes at the end of the
  // output (the same path while capturing, so tests see it); the caller
  // formats there and calls commit(m) with the m <= n bytes it keeps. The
  // slack is for word-sized stores that run past the kept bytes (a cell
  // copied as a 16-byte block, a token scanned eight bytes at a time): bytes
  // written past m are not output, and the next output overwrites them.
  // claim() never fails: a caller with more than kMaxClaim bytes to format
  // writes through write() instead.
  static constexpr std::size_t kCapacity = 1 << 18;  // bytes held before a write
  static constexpr std::size_t kClaimSlack = 16;
  static constexpr std::size_t kMaxClaim = kCapacity - kClaimSlack;
  // REQUIRES: n <= kMaxClaim.
  char* claim(std::size_t n) {
    assert(n <= kMaxClaim);
    const std::size_t room = n + kClaimSlack;
    if (capturing_) {
      claimed_ = capture_.size();
      capture_.resize(claimed_ + room);
      return capture_.data() + claimed_;
    }
    if (room > kCapacity - used_) flush();  // leaves used_ at 0, even after a failed write
    return buf_.get() + used_;
  }
  // REQUIRES: n <= the n of the last claim(), and no output in between.
  void commit(std::size_t n) {
    if (capturing_) {
      capture_.resize(claimed_ + n);
    } else {
      used_ += n;
    }
  }
  // Hands every buffered byte to the descriptor (or keeps it in the capture).
  void flush();
  // Whether a write to the descriptor failed; from then on output is dropped.
  bool failed() const { return failed_; }

  // Diverts all further output into an in-memory string, after flushing what
  // was printed before. Captures do not nest.
  void startCapture();
  // Ends the capture and returns everything printed since startCapture().
  std::string stopCapture();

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

  int fd_;                       // where flushed bytes go
  std::unique_ptr<char[]> buf_;  // pending bytes
  std::size_t used_ = 0;         // pending byte count
  bool capturing_ = false;       // true while diverted to capture_
  bool failed_ = false;          // a write failed; drop everything
  std::string capture_;          // diverted bytes
  std::size_t claimed_ = 0;      // capture_ size before claim()
};

// The process-wide sink that writes to standard output.
Output& out();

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
  // input or on a read error, which end the input alike.
  bool next(std::string* line);
  // The same without a copy where it can: *line views the reader's buffer
  // and stays valid until the next call.
  bool next(std::string_view* line);

 private:
  bool fill();

  static constexpr std::size_t kCapacity = 1 << 18;  // bytes per read(2)
  int fd_;                                           // source descriptor
  std::unique_ptr<char[]> buf_;                      // bytes read, not yet returned
  std::size_t begin_ = 0;                            // first unread byte in buf_
  std::size_t end_ = 0;                              // one past the last byte in buf_
  bool eof_ = false;                                 // no more bytes will come
  std::string carry_;                                // a line that spans reads
};

}  // namespace dbms

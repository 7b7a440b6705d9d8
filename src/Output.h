#pragma once

// Where everything an engine prints goes: Output, a buffer in front of a
// file descriptor (standard output unless told otherwise) or a callback of
// the embedding program, and the record of the last failure message printed
// through it (EngineError). Each engine owns one Output (DBEngine::output());
// nothing in the library prints anywhere else, so two engines never share a
// byte of output or a failure record.

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "Bytes.h"
#include "Fatal.h"

namespace dbms {

// What a failure that an engine call printed was about. Each names the
// message (or family of messages) it stands for.
enum class ErrorCode : std::uint8_t {
  kNotFound,            // "FAILURE TO FIND: could not locate a Relation with this name."
  kSizesMismatch,       // "Failure to insert: the sizes do not match."
  kAttributesMismatch,  // "Failure to insert: the attributes do not match."
  kIndexOutOfBounds,    // "Failure to delete: the requested index is out of bounds."
  kNoSuchAttribute,     // "Failure to return: the requested attribute does not exist."
  kSaveFailed,          // "FAILURE TO SAVE: could not write the file ..."
  kNotUnionCompatible,  // "Failure to union: ..." and "Failure to diff: ..."
  kRenameCount,         // "FAILURE TO RENAME: number of attributes do not match."
  kRenameNames,         // "FAILURE TO RENAME: the attributes to be renamed do not exist ..."
  kSyntax,              // every "Syntax error!..." and "ERROR! missing semicolon "
  kTypeMismatch,        // "Incorrect type matching. ..." and the expected types
  kTooManyValues,       // "Too many values trying to be inserted. ..." and the expected types
  kNotImplemented,      // "Not yet implemented." (INSERT INTO ... VALUES FROM RELATION)
  kNoTables,            // SHOW on a catalogue without tables
};

// One failure as a program reads it: its code and the message exactly as it
// was printed, line breaks included (the statements' messages that list the
// expected column types hold the list too).
struct EngineError {
  ErrorCode code;       // what went wrong
  std::string message;  // the bytes printed for it
};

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
// when the process ends. What the callback refers to must outlive its time
// as the sink (put another sink back before that goes away). What a
// callback may do inside its call is Output's to say (below).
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

// Output carries everything one engine prints. It buffers bytes in memory and
// hands them to a file descriptor (standard output by default) in large
// writes: when the buffer fills, when flush() is called, and when the Output
// goes. The command loop flushes before it blocks on input, so a prompt is
// always visible to a person at a terminal while a script piping a million
// statements through the program costs a few thousand write calls instead of
// millions. The buffer is made at the first byte that must wait in it, so an
// Output that prints nothing, or prints only to a callback piece by piece,
// costs no memory beyond itself.
//
// setSink() sends the output elsewhere: another descriptor, or a callback of
// the embedding program (see OutputSink).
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
// A callback runs inside the library call that printed. Printing through the
// same Output from inside it (directly, or through an engine call that
// prints) would deliver a piece in the middle of another, or recurse without
// end: such a nested piece is dropped, and refusedPieces() counts it. Calls
// that print nothing are fine inside a callback, and so is flush(); setSink()
// there would destroy the running callback and ends the call as a misuse
// (Fatal.h). A callback that throws: the exception leaves the library call
// that printed, through every frame above it, and this Output stays usable.
//
// Failures go through fail(), which prints the message as write() does and
// keeps it, with its code, as lastError() until clearError() or the next
// failure; printing anything else leaves the record alone.
//
// Threads: an Output belongs to one thread at a time, the one that runs its
// engine; nothing locks, and no two Outputs share anything.
namespace detail {
class OutputWindow;
}  // namespace detail

class Output {
 public:
  // An Output to standard output.
  Output() : Output(OutputSink::standardOutput()) {}
  explicit Output(OutputSink sink);
  // Flushes.
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  // Takes the sink, the pending bytes, the failure state and the record;
  // `other` is left as a new Output to standard output.
  Output(Output&& other) noexcept;
  // Flushes this Output to its own sink first, then takes other's as above.
  Output& operator=(Output&& other) noexcept;

  // Both are inline for the common case, a small piece that fits the
  // buffer: the command loop prints a few dozen of them per line. Without a
  // buffer used_ is kCapacity, so the test sends the first piece to the slow
  // path, which makes one.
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
  static constexpr std::size_t kCapacity = 1 << 18;  // bytes held before a write
  static constexpr std::size_t kClaimSlack = detail::kBlock;
  static constexpr std::size_t kMaxClaim = kCapacity - kClaimSlack;
  // Hands every buffered byte to the descriptor (a callback has none
  // waiting). Allocates nothing, so the fatal ends may call it.
  void flush();
  // The hook that flushes this Output at a fatal end (setFatalFlush(),
  // Fatal.h), for the program to register while the Output stays in place.
  FatalFlush fatalFlush() {
    return FatalFlush{[](void* self) { static_cast<Output*>(self)->flush(); }, this};
  }
  // Whether a write to the descriptor failed; from then on output is dropped.
  bool failed() const { return failed_; }
  // How many pieces a callback printed through this Output from inside its
  // own call, all dropped.
  std::size_t refusedPieces() const { return refused_; }

  // Sends all later output to `sink` and returns the sink it replaces, so the
  // caller can put that one back (redirections nest this way). What was
  // printed before goes to the old sink first. A new sink starts without a
  // failure: failed() is about the current destination.
  //
  //   dbms::OutputSink previous = engine.output().setSink(dbms::OutputSink::callback(
  //       [&log](std::string_view bytes) { log.append(bytes); }));
  //   ...                                     // everything the engine prints lands in log
  //   engine.output().setSink(std::move(previous));
  OutputSink setSink(OutputSink sink);

  // Prints `message` and records it with `code` as lastError().
  void fail(ErrorCode code, std::string_view message);
  // The last failure printed through this Output, or nullptr.
  const EngineError* lastError() const { return error_ ? &*error_ : nullptr; }
  void clearError() { error_.reset(); }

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
  friend class detail::OutputWindow;

  // In-place formatting, for bulk paths that would otherwise pay a call per
  // piece. claim(n) returns room for n + kClaimSlack bytes at the end of the
  // output; the caller formats there and calls commit(m) with the m <= n
  // bytes it keeps (a callback sink receives them at commit()). The slack is
  // for word-sized stores that run past the kept bytes (a cell copied as a
  // 16-byte block, a token scanned eight bytes at a time): bytes written past
  // m are not output, and the next output overwrites them. claim() never
  // fails: a caller with more than kMaxClaim bytes to format writes through
  // write() instead.
  // REQUIRES: n <= kMaxClaim.
  char* claim(std::size_t n) {
    assert(n <= kMaxClaim);
    // A callback sink holds nothing (used_ is 0 once the buffer exists), so
    // the window always fits.
    if (n + kClaimSlack > kCapacity - used_) [[unlikely]]
      return claimSlow();
    return buf_.get() + used_;
  }
  // REQUIRES: n <= the n of the last claim(), and no output in between.
  void commit(std::size_t n) {
    if (direct_) {
      commitDirect(n);
    } else {
      used_ += n;
    }
  }
  void drain(const char* data, std::size_t n);
  void writeSlow(std::string_view bytes);
  void putSlow(char c);
  char* claimSlow();
  void commitDirect(std::size_t n);
  // Makes the buffer when there is none, or flushes it: used_ is 0 after.
  void makeRoom();
  // Hands a piece to the callback, or drops it when the callback is running.
  void deliver(std::string_view bytes);
  // Puts the state of a new Output to standard output in place.
  void reset();

  int fd_ = 1;                        // where flushed bytes go, without a callback
  OutputSink::Receiver receive_;      // the callback sink, or empty
  std::unique_ptr<char[]> buf_;       // pending bytes; a callback's claim() window; made on first need
  std::size_t used_ = kCapacity;      // pending byte count; kCapacity without buf_; 0 with a callback
  std::unique_ptr<char[]> nested_;    // the window of a claim() made inside the callback, whose bytes are dropped
  bool direct_ = false;               // receive_ is set: no byte waits in buf_
  bool failed_ = false;               // a write failed; drop everything
  bool delivering_ = false;           // the callback is running
  std::size_t refused_ = 0;           // pieces printed from inside the callback, dropped
  std::optional<EngineError> error_;  // the last failure printed
};

namespace detail {
// The library's own way into an Output's in-place formatting (Output::claim()
// and commit(), whose contract is in Output): for the bulk paths that format
// many pieces at once, a table listing and a token list. Not for hosts.
class OutputWindow {
 public:
  static char* claim(Output& out, std::size_t n) { return out.claim(n); }
  static void commit(Output& out, std::size_t n) { out.commit(n); }
};
}  // namespace detail

}  // namespace dbms

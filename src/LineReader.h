#pragma once

// Input split into lines: LineReader reads a file descriptor in large reads
// and hands out each line as a Line, a view that knows how many bytes past
// its end may be read, so the tokenizer can scan a line's end in whole
// blocks only where the reader guarantees them.

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace dbms {

class Output;

// The bytes readable past the end of every line LineReader hands out (which
// the tokenizer reads in whole blocks; see parse()).
inline constexpr std::size_t kLinePadding = 64;

// Line is one line of input without its line feed, and how many bytes past
// its end may be read: kLinePadding for a line of a LineReader, 0 for any
// other. The bytes past the end are not part of the line, and what they hold
// must not matter to any reader. Only LineReader makes a padded Line, so no
// caller can claim room that is not there. Like a string_view it does not
// own its bytes.
class Line {
 public:
  Line() = default;
  // A line with nothing readable past its end.
  explicit Line(std::string_view text) : text_(text) {}

  std::string_view text() const { return text_; }
  std::size_t readableAfter() const { return readableAfter_; }

 private:
  friend class LineReader;
  Line(std::string_view text, std::size_t readableAfter) : text_(text), readableAfter_(readableAfter) {}

  std::string_view text_;          // the line's bytes
  std::size_t readableAfter_ = 0;  // bytes readable past text_'s end
};

// LineReader splits the bytes of a file descriptor into lines. A line is every
// byte up to, not including, the next line feed; any other byte (NUL, a
// carriage return, invalid UTF-8) is part of the line. A last line without a
// line feed is still a line. Before a read(2) that would block, the reader
// flushes the Output it was given (the engine's), so the prompt printed
// before next() is visible exactly when the program waits for a person, and
// never flushed while input is waiting.
//
// Every Line it hands out has kLinePadding readable bytes after it. The bytes
// of each read are kept at the end of the reader's buffer, and a line that
// spans reads is put together at the end of a block of its own; either is
// followed by the padding and then by a page the process may not touch. A
// reader that goes further past a line than the padding allows therefore
// reads the lines after it or, past the last line of a read, faults in every
// build: right after the padding of a line put together from several reads
// or of a last line without a line feed, one byte later (its line feed) for
// a line whose feed ends the read.
class LineReader {
 public:
  // `flushBeforeWait` (may be null) is flushed before every read that would
  // block, and must outlive the reader.
  explicit LineReader(int fd, Output* flushBeforeWait = nullptr);
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Stores the next line in *line and returns true; returns false at end of
  // input or on a read error, which end the input alike. A descriptor that is
  // non-blocking is waited on (EAGAIN is not the end of the input). *line
  // views the reader's buffer and stays valid until the next call.
  bool next(Line* line) {
    std::string_view text;
    const bool got = nextView(&text);
    *line = Line(text, kLinePadding);
    return got;
  }
  // The same as a copy.
  bool next(std::string* line);

  // For a person at a terminal, whose Ctrl-C must abandon the line being
  // typed. When on, a read(2) cut short by a signal (a handler installed
  // without SA_RESTART) ends next() at once: the bytes of the line read so
  // far are dropped, next() returns false and interrupted() is true until the
  // next call. When off (the default) such a read is simply repeated.
  void setInterruptible(bool on) { interruptible_ = on; }
  bool interrupted() const { return interrupted_; }

 private:
  // GuardedBlock is memory that ends where a page the process may not touch
  // begins (PROT_NONE), so a read past its end faults instead of reading on.
  // Pages come zeroed from the kernel; the block is unmapped when it goes.
  class GuardedBlock {
   public:
    GuardedBlock() = default;
    ~GuardedBlock();
    GuardedBlock(const GuardedBlock&) = delete;
    GuardedBlock& operator=(const GuardedBlock&) = delete;

    // Makes the block hold at least n bytes before the guard page; what it
    // held is lost when it has to grow. Ends the process through
    // outOfMemory() (Fatal.h) when no mapping can be had.
    void reserve(std::size_t n);
    // The first byte of the guard page: the block's bytes lie before it.
    char* end() const { return end_; }
    std::size_t size() const { return size_; }

   private:
    void* map_ = nullptr;     // the mapping, guard page included
    std::size_t mapped_ = 0;  // its bytes
    char* end_ = nullptr;     // where the guard page begins
    std::size_t size_ = 0;    // bytes usable before end_
  };

  // The line at the front of the buffer, without a copy. Inline for the
  // common case, a whole line waiting in the buffer.
  bool nextView(std::string_view* line) {
    const char* start = buf_ + begin_;
    const void* nl = begin_ == end_ ? nullptr : std::memchr(start, '\n', end_ - begin_);
    if (nl == nullptr) return nextSlow(line);
    const std::size_t n = static_cast<std::size_t>(static_cast<const char*>(nl) - start);
    begin_ += n + 1;
    interrupted_ = false;
    *line = std::string_view(start, n);
    return true;
  }
  bool fill();
  // nextView() for a line that is not whole in the buffer.
  bool nextSlow(std::string_view* line);
  // carry_ as a line, put at the end of carried_ with its padding after it.
  std::string_view placeCarried();

  // Small enough that the buffer stays in the core's own cache while the
  // lines it holds are parsed: with 256 KiB, the output and the stored cells
  // written meanwhile pushed it out, and each read(2) paid for storing into
  // memory that was no longer cached (a fifth more system time per line).
  static constexpr std::size_t kCapacity = 1 << 16;  // bytes per read(2)
  int fd_;                                           // source descriptor
  Output* flushBeforeWait_;                          // flushed before a read that would block, or null
  GuardedBlock block_;                               // buf_ and its padding
  char* buf_ = nullptr;                              // kCapacity bytes, then kLinePadding zeros, then the guard page
  std::size_t begin_ = 0;                            // first unread byte in buf_
  std::size_t end_ = 0;                              // one past the last byte in buf_
  bool eof_ = false;                                 // no more bytes will come
  bool interruptible_ = false;                       // a signal abandons the line
  bool interrupted_ = false;                         // the last next() was cut short
  std::string carry_;                                // the bytes of a line that spans reads
  GuardedBlock carried_;                             // where such a line is handed out from
};

}  // namespace dbms

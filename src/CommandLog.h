#pragma once

// The command log: every line the engine is handed, in the order it arrived,
// kept compactly and read back a stretch at a time, as a save writes it. It
// knows nothing of tables or files; the engine owns one and hands its
// stretches to the save file writer.

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "Bytes.h"
#include "PodVector.h"

namespace dbms::detail {

// CommandLog holds the command log: every line stored, in order, each read
// back followed by one line feed. A script's lines mostly begin as the line
// before them did, so each line is kept as the length of the beginning it
// shares with the line before (up to kShared bytes) and the bytes after it.
// A bulk load's log then takes about half the memory of its lines, and the
// fresh memory the kernel must find and zero for it is the largest cost of
// storing a line. Lines are read back a stretch at a time, never whole.
class CommandLog {
 public:
  // Receives a stretch of the log; the view is valid during the call only.
  using Sink = std::function<bool(std::string_view bytes)>;

  // Appends one line. Inline: every input line passes.
  void append(std::string_view line) {
    const char* p = line.data();
    const std::size_t n = line.size();
    const std::size_t shared = commonPrefix(p, last_, std::min(n, lastLength_));
    const std::size_t rest = n - shared;
    entries_.reserve(entries_.size() + 1 + kMaxLengthBytes + rest);
    char* const start = entries_.data() + entries_.size();
    char* d = start;
    *d++ = static_cast<char>(shared);
    for (std::size_t m = rest;; m >>= 7) {
      if (m < 0x80) {
        *d++ = static_cast<char>(m);
        break;
      }
      *d++ = static_cast<char>((m & 0x7f) | 0x80);
    }
    copyBytes(d, p + shared, rest);
    d += rest;
    entries_.resize(entries_.size() + static_cast<std::size_t>(d - start));
    // Of the line's first bytes, only those after the shared ones change.
    const std::size_t keep = std::min(n, kShared);
    if (keep > shared) copyBytes(last_ + shared, p + shared, keep - shared);
    lastLength_ = keep;
    size_ += n + 1;
  }
  // The bytes of the log as read back: every line and its line feed.
  std::size_t size() const { return size_; }
  // Hands bytes [from, to) of the log as read back to sink, in order and in
  // stretches; false as soon as sink returns false. REQUIRES: to <= size().
  bool read(std::size_t from, std::size_t to, const Sink& sink) const;
  // The whole log as read back.
  std::string text() const;

 private:
  static constexpr std::size_t kShared = 255;         // the longest shared beginning, one byte
  static constexpr std::size_t kMaxLengthBytes = 10;  // a 64-bit length in 7-bit groups

  PodVector<char> entries_;     // per line: shared length, rest length (7-bit groups, low first), rest
  char last_[kShared];          // the first bytes of the last line
  std::size_t lastLength_ = 0;  // how many: at most kShared
  std::size_t size_ = 0;        // the log's bytes as read back
};

}  // namespace dbms::detail

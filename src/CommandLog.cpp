#include "CommandLog.h"

#include <memory>

namespace dbms::detail {

bool CommandLog::read(std::size_t from, std::size_t to, const Sink& sink) const {
  if (from >= to) return true;
  // Lines are rebuilt in a buffer and handed on a buffer at a time, cut to
  // [from, to). A megabyte still stays in the cache, and each write(2) of a
  // save costs the file system as much as a write of many bytes: with 64 KiB
  // a save took half as long again as one write of the whole file. A line
  // takes its shared beginning from the line before it in the buffer, or
  // from `last` when the buffer was handed on since.
  constexpr std::size_t kBuffer = std::size_t{1} << 20;
  std::unique_ptr<char[]> buffer(new char[kBuffer]);
  char last[kShared];  // the first bytes of the line before, once it left the buffer
  std::size_t used = 0;
  std::size_t at = 0;          // the log position of buffer[0]
  const char* before = last;   // the line before: in the buffer, or `last`
  std::size_t beforeSize = 0;  // its length
  auto hand = [&]() {
    if (before != last) {
      detail::copyBytes(last, before, std::min(beforeSize, kShared));
      before = last;
    }
    const std::size_t b = std::max(at, from);
    const std::size_t e = std::min(at + used, to);
    const bool ok = b >= e || sink(std::string_view(buffer.get() + (b - at), e - b));
    at += used;
    used = 0;
    return ok;
  };
  // A line longer than the buffer goes through it in parts.
  auto put = [&](const char* p, std::size_t n) {
    while (n > 0) {
      if (used == kBuffer && !hand()) return false;
      const std::size_t part = std::min(n, kBuffer - used);
      detail::copyBytes(buffer.get() + used, p, part);
      used += part;
      p += part;
      n -= part;
    }
    return true;
  };
  const char* q = entries_.data();
  const char* const end = q + entries_.size();
  while (q != end && at + used < to) {
    const std::size_t shared = static_cast<unsigned char>(*q++);
    std::size_t rest = 0;
    for (unsigned shift = 0;; shift += 7) {
      const unsigned char c = static_cast<unsigned char>(*q++);
      rest |= static_cast<std::size_t>(c & 0x7f) << shift;
      if (c < 0x80) break;
    }
    const std::size_t n = shared + rest;
    if (n + 1 > kBuffer - used && !hand()) return false;
    if (n + 1 <= kBuffer) {
      char* d = buffer.get() + used;
      detail::copyBytes(d, before, shared);
      detail::copyBytes(d + shared, q, rest);
      d[n] = '\n';
      before = d;
      beforeSize = n;
      used += n + 1;
    } else {
      // The buffer is empty and `before` is `last`.
      if (!put(last, shared) || !put(q, rest) || !put("\n", 1)) return false;
      const std::size_t keep = std::min(n, kShared);
      if (keep > shared) detail::copyBytes(last + shared, q, keep - shared);
      before = last;
      beforeSize = keep;
    }
    q += rest;
  }
  return hand();
}

std::string CommandLog::text() const {
  std::string all;
  all.reserve(size_);
  read(0, size_, [&all](std::string_view bytes) {
    all.append(bytes);
    return true;
  });
  return all;
}

}  // namespace dbms::detail

#pragma once

// The byte helpers every layer shares: comparing, measuring and copying short
// runs of bytes (cells, tokens, lines) without a call or a loop where a few
// word loads do. Header only, and the lowest unit of all: it includes
// nothing of the system's own.

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dbms::detail {

// Whether a and b hold the same bytes, tested with the cheap tests first:
// most short strings that differ do so in length or in their first bytes,
// and two overlapping word loads compare a string of up to 16 bytes without
// a loop or a call.
[[gnu::always_inline]] inline bool sameBytes(std::string_view a, std::string_view b) {
  const std::size_t n = a.size();
  if (n != b.size()) return false;
  const char* x = a.data();
  const char* y = b.data();
  auto load = [](const char* q, auto word) {
    std::memcpy(&word, q, sizeof word);
    return word;
  };
  if (n >= 8) {
    for (std::size_t i = 0; i + 8 < n; i += 8) {
      if (load(x + i, std::uint64_t{}) != load(y + i, std::uint64_t{})) return false;
    }
    return load(x + n - 8, std::uint64_t{}) == load(y + n - 8, std::uint64_t{});
  }
  if (n >= 4) {
    return ((load(x, std::uint32_t{}) ^ load(y, std::uint32_t{})) |
            (load(x + n - 4, std::uint32_t{}) ^ load(y + n - 4, std::uint32_t{}))) == 0;
  }
  if (n >= 2) {
    return ((load(x, std::uint16_t{}) ^ load(y, std::uint16_t{})) |
            (load(x + n - 2, std::uint16_t{}) ^ load(y + n - 2, std::uint16_t{}))) == 0;
  }
  return n == 0 || x[0] == y[0];
}

// The length of the longest common prefix of a[0, n) and b[0, n): 16 bytes
// at a time, then a word, then byte by byte.
inline std::size_t commonPrefix(const char* a, const char* b, std::size_t n) {
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= n; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    const unsigned same = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y)));
    if (same != 0xffff) return i + static_cast<std::size_t>(__builtin_ctz(~same));
  }
#endif
  for (; i + 8 <= n; i += 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x == y) continue;
    if constexpr (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__)
      return i + static_cast<std::size_t>(__builtin_ctzll(x ^ y)) / 8;
    break;
  }
  for (; i < n; ++i) {
    if (a[i] != b[i]) return i;
  }
  return n;
}

// Short pieces (a cell, a token) are copied as one block of kBlock bytes
// where that many are readable from the piece's start: one load and one
// store, whatever the length. The block runs up to kBlock - 1 bytes past the
// piece, into room the caller keeps for it, which what comes next overwrites.
inline constexpr std::size_t kBlock = 16;

// Whether the n bytes from a + shift on equal those from b + shift on, where
// kBlock bytes are readable at a and at b and shift + n <= kBlock: one
// compare of two blocks, with no branch on n. Bytes outside the n may
// differ. A shift lets a piece be compared within a block that starts
// before it, where a block from its own start would run into memory not
// fetched.
[[gnu::always_inline]] inline bool sameInBlockAt(const char* a, const char* b, std::size_t shift, std::size_t n) {
#if defined(__SSE2__)
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
  const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
  const unsigned equal = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y)));
  const unsigned wanted = ((1u << n) - 1) << shift;  // shift + n <= 16: no overflow of 32 bits
  return (equal & wanted) == wanted;
#else
  return sameBytes(std::string_view(a + shift, n), std::string_view(b + shift, n));
#endif
}

// Whether the first n bytes at a and at b are the same, where `width`
// bytes (16, 32 or 64, and n or more) are readable at both: a compare of
// blocks for each 16 of the width, with no branch on n. Bytes past the n
// may differ.
[[gnu::always_inline]] inline bool sameInLine(const char* a, const char* b, std::size_t n, std::size_t width) {
  assert(n <= width && width <= 64 && width % kBlock == 0);
#if defined(__SSE2__)
  std::uint64_t equal = 0;
  for (std::size_t i = 0; i < width; i += kBlock) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    equal |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y)))) << i;
  }
  const std::uint64_t wanted = n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
  return (equal & wanted) == wanted;
#else
  return std::memcmp(a, b, n) == 0;
#endif
}

// Whether the first n <= kBlock bytes at a and at b are the same, where
// kBlock bytes are readable at both.
[[gnu::always_inline]] inline bool sameInBlock(const char* a, const char* b, std::size_t n) {
  return sameInBlockAt(a, b, 0, n);
}

// Whether the n bytes at a and at b are the same, for kBlock < n <= 8 *
// kBlock: blocks from the front, the last ones moved back to end at n, so
// that nothing outside the n bytes is read. The equal bytes of every block
// are ANDed, with one branch (on n above half the range) where a loop of
// words would leave at a length that changes from one cell to the next, a
// branch guessed wrong cell after cell.
[[gnu::always_inline]] inline bool sameMedium(const char* a, const char* b, std::size_t n) {
  assert(n > kBlock && n <= 8 * kBlock);
#if defined(__SSE2__)
  const std::size_t last = n - kBlock;
  auto same = [&](std::size_t at) {
    at = std::min(at, last);
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + at));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + at));
    return _mm_cmpeq_epi8(x, y);
  };
  __m128i equal = _mm_and_si128(_mm_and_si128(same(0), same(16)), _mm_and_si128(same(32), same(48)));
  if (n > 4 * kBlock) {
    equal = _mm_and_si128(equal, _mm_and_si128(_mm_and_si128(same(64), same(80)), _mm_and_si128(same(96), same(112))));
  }
  return _mm_movemask_epi8(equal) == 0xffff;
#else
  return sameBytes(std::string_view(a, n), std::string_view(b, n));
#endif
}

// Whether the n bytes at a and at b are the same: as one block where n <=
// kBlock and `blocks` says kBlock bytes are readable at both, as blocks
// inside the n bytes up to 8 * kBlock (sameMedium), otherwise word by word.
[[gnu::always_inline]] inline bool samePiece(const char* a, const char* b, std::size_t n, bool blocks) {
  if ((n <= kBlock) & blocks) return sameInBlock(a, b, n);
  if (n > kBlock && n <= 8 * kBlock) return sameMedium(a, b, n);
  return sameBytes(std::string_view(a, n), std::string_view(b, n));
}

// Copies n <= 16 bytes with at most two loads and two stores that overlap,
// reading and writing nothing outside the n bytes: short copies, such as a
// cell or a token, cost a few instructions instead of a call.
inline void copyShort(char* d, const char* s, std::size_t n) {
  if (n >= 8) {
    std::uint64_t a, b;
    std::memcpy(&a, s, 8);
    std::memcpy(&b, s + n - 8, 8);
    std::memcpy(d, &a, 8);
    std::memcpy(d + n - 8, &b, 8);
  } else if (n >= 4) {
    std::uint32_t a, b;
    std::memcpy(&a, s, 4);
    std::memcpy(&b, s + n - 4, 4);
    std::memcpy(d, &a, 4);
    std::memcpy(d + n - 4, &b, 4);
  } else if (n != 0) {
    // 1 to 3 bytes: the first, the middle and the last (some coincide).
    d[0] = s[0];
    d[n / 2] = s[n / 2];
    d[n - 1] = s[n - 1];
  }
}

// Copies 16 < n <= 128 bytes as 16-byte blocks, the first half of them from
// the front and the rest from the back, overlapping in the middle, reading
// and writing nothing outside the n bytes: a line of a script, a long cell,
// without a call. The two ranges must not overlap, as for memcpy.
inline void copyMedium(char* d, const char* s, std::size_t n) {
  auto blocks = [d, s, n](std::size_t half) {
    for (std::size_t i = 0; i < half; i += 16) {
      __builtin_memcpy(d + i, s + i, 16);
      __builtin_memcpy(d + n - half + i, s + n - half + i, 16);
    }
  };
  if (n <= 32) {
    blocks(16);
  } else if (n <= 64) {
    blocks(32);
  } else {
    blocks(64);
  }
}

// Copies n bytes, small ones without a call. The ranges must not overlap.
inline void copyBytes(char* d, const char* s, std::size_t n) {
  if (n <= 16) {
    copyShort(d, s, n);
  } else if (n <= 128) {
    copyMedium(d, s, n);
  } else {
    std::memcpy(d, s, n);
  }
}

// The one copy of a short piece into a buffer that keeps a block's slack:
// copies n bytes from s to d, as one block of kBlock bytes where n <= kBlock
// and `readable` (the bytes readable from s on) is kBlock or more, otherwise
// exactly. The block may write up to kBlock - 1 bytes past d + n; the buffer
// that owns d keeps that room after whatever it hands out, and `room` (the
// bytes writable from d on) is checked against it in debug builds. The
// ranges must not overlap.
[[gnu::always_inline]] inline void copyPiece(char* d, [[maybe_unused]] std::size_t room, const char* s,
                                             std::size_t readable, std::size_t n) {
  assert(n <= room);
  if (n <= kBlock && readable >= kBlock) {
    assert(room >= kBlock);
    std::memcpy(d, s, kBlock);
    return;
  }
  copyBytes(d, s, n);
}

}  // namespace dbms::detail

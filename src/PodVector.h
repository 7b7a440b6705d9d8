#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dbms {

namespace detail {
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

// Whether the first n <= kBlock bytes at a and at b are the same, where
// kBlock bytes are readable at both: one compare of two blocks, with no
// branch on n. Bytes past n may differ.
[[gnu::always_inline]] inline bool sameInBlock(const char* a, const char* b, std::size_t n) {
#if defined(__SSE2__)
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
  const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
  const unsigned equal = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y)));
  const unsigned wanted = (1u << n) - 1;  // n <= 16: no overflow of 32 bits
  return (equal & wanted) == wanted;
#else
  return sameBytes(std::string_view(a, n), std::string_view(b, n));
#endif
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

// Grows the block at p (old_bytes long, *mapped telling how it was obtained)
// to new_bytes and returns its new address. Blocks of a megabyte and more
// live in their own anonymous mappings, which grow by mremap(2): the kernel
// moves page tables instead of copying bytes, so growing a large column or
// the command log never holds two copies of it, and capacity that was never
// written costs no resident memory. On exhaustion it ends the process
// through outOfMemory() (Console.h).
void* growBlock(void* p, std::size_t old_bytes, std::size_t new_bytes, bool* mapped);
// A new block of `bytes` zero bytes. A fresh mapping comes zeroed from the
// kernel and is not written here, so its pages cost nothing until used; a
// large block freed earlier and taken again is cleared with memset.
void* zeroedBlock(std::size_t bytes, bool* mapped);
// Frees a block. A large one may be kept for a later block of the process.
void freeBlock(void* p, std::size_t bytes, bool mapped);
}  // namespace detail

// PodVector is a growable array of trivially copyable values, the backing
// store of column cells and of the command log. It owns its block; copies are
// deep and sized exactly. Unlike std::vector it never copies the elements to
// grow once the block is large (see growBlock).
template <class T>
class PodVector {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  PodVector() = default;
  PodVector(const PodVector& o) { assign(o.data_, o.size_); }
  PodVector(PodVector&& o) noexcept { steal(o); }
  PodVector& operator=(const PodVector& o) {
    if (this != &o) {
      size_ = 0;
      assign(o.data_, o.size_);
    }
    return *this;
  }
  PodVector& operator=(PodVector&& o) noexcept {
    if (this != &o) {
      release();
      steal(o);
    }
    return *this;
  }
  ~PodVector() { release(); }

  std::size_t size() const { return size_; }
  // Elements the block holds; resize() up to it never moves them.
  std::size_t capacity() const { return cap_; }
  bool empty() const { return size_ == 0; }
  T* data() { return data_; }
  const T* data() const { return data_; }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }

  void push_back(T v) {
    if (size_ == cap_) reserve(size_ + 1);
    data_[size_++] = v;
  }
  void append(const T* src, std::size_t n) {
    if (n == 0) return;
    if (n > cap_ - size_) reserve(size_ + n);
    detail::copyBytes(reinterpret_cast<char*>(data_ + size_), reinterpret_cast<const char*>(src), n * sizeof(T));
    size_ += n;
  }
  // Removes n elements starting at index i; the ones behind move up.
  void erase(std::size_t i, std::size_t n) {
    std::memmove(data_ + i, data_ + i + n, (size_ - i - n) * sizeof(T));
    size_ -= n;
  }
  void clear() { size_ = 0; }
  void resize(std::size_t n) {
    if (n > cap_) reserve(n);
    size_ = n;
  }
  // Makes the vector n zero elements (see zeroedBlock).
  void assignZeros(std::size_t n) {
    if (cap_ == 0 && n != 0) {
      data_ = static_cast<T*>(detail::zeroedBlock(n * sizeof(T), &mapped_));
      cap_ = size_ = n;
      return;
    }
    resize(n);
    if (n != 0) std::memset(data_, 0, n * sizeof(T));
  }
  // Makes room for at least n elements, growing geometrically.
  void reserve(std::size_t n) {
    if (n <= cap_) return;
    std::size_t want = cap_ < 8 ? 8 : cap_ * 2;
    if (want < n) want = n;
    data_ = static_cast<T*>(detail::growBlock(data_, cap_ * sizeof(T), want * sizeof(T), &mapped_));
    cap_ = want;
  }

 private:
  void assign(const T* src, std::size_t n) {
    if (n > cap_) {
      release();
      data_ = static_cast<T*>(detail::growBlock(nullptr, 0, n * sizeof(T), &mapped_));
      cap_ = n;
    }
    if (n != 0) std::memcpy(data_, src, n * sizeof(T));
    size_ = n;
  }
  void steal(PodVector& o) {
    data_ = std::exchange(o.data_, nullptr);
    size_ = std::exchange(o.size_, 0);
    cap_ = std::exchange(o.cap_, 0);
    mapped_ = std::exchange(o.mapped_, false);
  }
  void release() {
    if (data_ != nullptr) detail::freeBlock(data_, cap_ * sizeof(T), mapped_);
    data_ = nullptr;
    size_ = cap_ = 0;
    mapped_ = false;
  }

  T* data_ = nullptr;     // the block, or null when nothing was ever stored
  std::size_t size_ = 0;  // elements in use
  std::size_t cap_ = 0;   // elements the block holds
  bool mapped_ = false;   // the block is an mmap(2) region, not a malloc one
};

}  // namespace dbms

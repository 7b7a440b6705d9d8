#pragma once

// The allocator of the system's large arrays and the array built on it:
// blocks that grow without copying once they are large (their own mappings,
// moved by the kernel), and PodVector, the growable array of plain values
// that holds column cells and the command log.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "Bytes.h"

namespace dbms {

namespace detail {
// Grows the block at p (old_bytes long, *mapped telling how it was obtained)
// to new_bytes and returns its new address. Blocks of a megabyte and more
// live in their own anonymous mappings, which grow by mremap(2): the kernel
// moves page tables instead of copying bytes, so growing a large column or
// the command log never holds two copies of it, and capacity that was never
// written costs no resident memory. On exhaustion it ends the process
// through outOfMemory() (Fatal.h).
void* growBlock(void* p, std::size_t old_bytes, std::size_t new_bytes, bool* mapped);
// A new block of `bytes` zero bytes. A fresh mapping comes zeroed from the
// kernel and is not written here, so its pages cost nothing until used; a
// large block freed earlier and taken again is cleared with memset.
void* zeroedBlock(std::size_t bytes, bool* mapped);
// A new block of `bytes` bytes of unspecified content, or null where memory
// is short, for an array the caller can do without (one kept for speed
// only): where growBlock() and zeroedBlock() end the process, this leaves
// the choice to the caller.
void* tryNewBlock(std::size_t bytes, bool* mapped);
// Frees a block. A large one may be kept for a later block of the process.
void freeBlock(void* p, std::size_t bytes, bool mapped);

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
  // Appends src[0, n), which may be elements of this vector: growing the
  // block moves them, and they are read where they went.
  void append(const T* src, std::size_t n) {
    if (n == 0) return;
    if (n > cap_ - size_) src = grow(src, size_ + n);
    copyBytes(reinterpret_cast<char*>(data_ + size_), reinterpret_cast<const char*>(src), n * sizeof(T));
    size_ += n;
  }
  // Removes n elements starting at index i; the ones behind move up.
  void erase(std::size_t i, std::size_t n) {
    // Nothing behind them, as when an empty element is removed from a block
    // that was never allocated, is no call: memmove takes no null pointer.
    const std::size_t behind = size_ - i - n;
    if (behind != 0) std::memmove(data_ + i, data_ + i + n, behind * sizeof(T));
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
      data_ = static_cast<T*>(zeroedBlock(n * sizeof(T), &mapped_));
      cap_ = size_ = n;
      return;
    }
    resize(n);
    if (n != 0) std::memset(data_, 0, n * sizeof(T));
  }
  // Makes the vector n elements of unspecified values in a new block, in
  // place of what it held, and returns true; or, where memory is short
  // (see tryNewBlock), leaves it empty and returns false.
  bool tryAssignFresh(std::size_t n) {
    release();
    if (n == 0) return true;
    void* p = tryNewBlock(n * sizeof(T), &mapped_);
    if (p == nullptr) return false;
    data_ = static_cast<T*>(p);
    cap_ = size_ = n;
    return true;
  }
  // Makes room for at least n elements, growing geometrically.
  void reserve(std::size_t n) {
    if (n <= cap_) return;
    std::size_t want = cap_ < 8 ? 8 : cap_ * 2;
    if (want < n) want = n;
    data_ = static_cast<T*>(growBlock(data_, cap_ * sizeof(T), want * sizeof(T), &mapped_));
    cap_ = want;
  }

 private:
  // reserve(n) for an append from src, and where src is afterwards: inside
  // the block, it moved with it.
  const T* grow(const T* src, std::size_t n) {
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(src) - reinterpret_cast<std::uintptr_t>(data_);
    const bool inside = data_ != nullptr && at < size_ * sizeof(T);
    reserve(n);
    return inside ? data_ + at / sizeof(T) : src;
  }
  void assign(const T* src, std::size_t n) {
    if (n > cap_) {
      release();
      data_ = static_cast<T*>(growBlock(nullptr, 0, n * sizeof(T), &mapped_));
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
    if (data_ != nullptr) freeBlock(data_, cap_ * sizeof(T), mapped_);
    data_ = nullptr;
    size_ = cap_ = 0;
    mapped_ = false;
  }

  T* data_ = nullptr;     // the block, or null when nothing was ever stored
  std::size_t size_ = 0;  // elements in use
  std::size_t cap_ = 0;   // elements the block holds
  bool mapped_ = false;   // the block is an mmap(2) region, not a malloc one
};

}  // namespace detail

}  // namespace dbms

#include "PodVector.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

#include "Console.h"

namespace dbms::detail {

namespace {

constexpr std::size_t kMapThreshold = std::size_t{1} << 20;

// Large blocks are filled front to back and soon touched whole, so they live
// in huge pages where the kernel offers them: a huge page costs one fault
// instead of 512, and on a virtual machine its first touch costs about a
// third of what 512 small pages cost. Only a hint; where transparent huge
// pages are off it does nothing.
void preferHugePages(void* p, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
  (void)::madvise(p, bytes, MADV_HUGEPAGE);
#else
  (void)p;
  (void)bytes;
#endif
}

// Mappings start on a huge-page boundary and span whole huge pages. The
// trap: a mapping that starts elsewhere, or that mremap(2) moves by a
// distance that is not a multiple of the huge page, has its huge pages split
// into small ones, and every page touched after that costs a small fault.
constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::size_t mapLength(std::size_t n) { return (n + kHugePage - 1) / kHugePage * kHugePage; }

// A fresh, zeroed mapping of `length` bytes (a multiple of kHugePage) that
// starts on a huge-page boundary: a larger one trimmed at both ends.
void* mapAligned(std::size_t length) {
  void* raw = ::mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) outOfMemory();
  const auto base = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t start = (base + kHugePage - 1) & ~(kHugePage - 1);
  if (start != base) (void)::munmap(raw, start - base);
  const std::size_t tail = kHugePage - (start - base);
  if (tail != 0) (void)::munmap(reinterpret_cast<void*>(start + length), tail);
  void* q = reinterpret_cast<void*>(start);
  preferHugePages(q, length);
  return q;
}

}  // namespace

void* growBlock(void* p, std::size_t old_bytes, std::size_t new_bytes, bool* mapped) {
  if (new_bytes < kMapThreshold && !*mapped) {
    void* q = std::realloc(p, new_bytes);
    if (q == nullptr) outOfMemory();
    return q;
  }
  const std::size_t length = mapLength(new_bytes);
  if (*mapped) {
    const std::size_t old_length = mapLength(old_bytes);
    if (length <= old_length) return p;
    // In place where the addresses behind the block are free; otherwise the
    // pages move, page tables and all, to an aligned range reserved for them,
    // so the huge pages stay whole.
    void* q = ::mremap(p, old_length, length, 0);
    if (q != MAP_FAILED) return q;
    void* target = mapAligned(length);
    q = ::mremap(p, old_length, length, MREMAP_MAYMOVE | MREMAP_FIXED, target);
    if (q == MAP_FAILED) outOfMemory();
    return q;
  }
  void* q = mapAligned(length);
  if (p != nullptr) {
    std::memcpy(q, p, old_bytes);
    std::free(p);
  }
  *mapped = true;
  return q;
}

void freeBlock(void* p, std::size_t bytes, bool mapped) {
  if (mapped) {
    ::munmap(p, mapLength(bytes));
  } else {
    std::free(p);
  }
}

}  // namespace dbms::detail

#include "PodVector.h"

#include <sys/mman.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <mutex>

#include "Fatal.h"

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
// starts on a huge-page boundary: a larger one trimmed at both ends. Null
// when the kernel has none to give.
void* tryMapAligned(std::size_t length) {
  void* raw = ::mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto base = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t start = (base + kHugePage - 1) & ~(kHugePage - 1);
  if (start != base) (void)::munmap(raw, start - base);
  const std::size_t tail = kHugePage - (start - base);
  if (tail != 0) (void)::munmap(reinterpret_cast<void*>(start + length), tail);
  void* q = reinterpret_cast<void*>(start);
  preferHugePages(q, length);
  return q;
}

// tryMapAligned(), ending the process where it fails.
void* mapAligned(std::size_t length) {
  void* p = tryMapAligned(length);
  if (p == nullptr) outOfMemory();
  return p;
}

// Large blocks freed lately, kept for the next large blocks: an operator
// whose result is dropped before the next one runs (a loop of unions, say)
// then fills pages that are already mapped instead of having the kernel
// find, zero and map fresh ones, which costs as much as filling them. The
// cache is bounded in blocks and bytes; a freed block that does not fit is
// unmapped at once. Its pages are handed back lazily (MADV_FREE): the kernel
// may take them when memory runs short, and a block it took from comes back
// as zero pages, so a cached block's content is never relied on.
class BlockCache {
 public:
  // Keeps the mapping [p, p + length); false when it does not fit.
  bool put(void* p, std::size_t length) {
    std::lock_guard<std::mutex> lock(mu_);
    if (count_ == kMaxBlocks || bytes_ + length > kMaxBytes) return false;
#ifdef MADV_FREE
    (void)::madvise(p, length, MADV_FREE);
#endif
    blocks_[count_++] = Block{p, length};
    bytes_ += length;
    return true;
  }
  // A cached mapping of exactly `length` bytes (a larger one is cut to it,
  // and its rest kept or unmapped), or nullptr.
  void* take(std::size_t length) {
    std::lock_guard<std::mutex> lock(mu_);
    std::size_t best = count_;
    for (std::size_t i = 0; i < count_; ++i) {
      if (blocks_[i].length >= length && (best == count_ || blocks_[i].length < blocks_[best].length)) best = i;
    }
    if (best == count_) return nullptr;
    const Block b = blocks_[best];
    blocks_[best] = blocks_[--count_];
    bytes_ -= b.length;
    if (b.length > length) {
      void* rest = static_cast<char*>(b.p) + length;
      const std::size_t restLength = b.length - length;
      if (count_ < kMaxBlocks) {
        blocks_[count_++] = Block{rest, restLength};
        bytes_ += restLength;
      } else {
        (void)::munmap(rest, restLength);
      }
    }
    return b.p;
  }

 private:
  static constexpr std::size_t kMaxBlocks = 32;
  static constexpr std::size_t kMaxBytes = std::size_t{256} << 20;
  struct Block {
    void* p;             // a mapping that starts on a huge-page boundary
    std::size_t length;  // its length, a multiple of kHugePage
  };
  std::mutex mu_;                         // freeBlock() may run on any thread
  std::array<Block, kMaxBlocks> blocks_;  // the cached mappings, [0, count_)
  std::size_t count_ = 0;                 // mappings cached
  std::size_t bytes_ = 0;                 // their total length
};

// Never destroyed: blocks are freed until the process ends, after the
// destructors of static objects have run.
BlockCache& blockCache() {
  static BlockCache* cache = new BlockCache;
  return *cache;
}

// A mapping of `length` bytes for a new block: a cached one, or a fresh one.
// *zeroed tells which. Null where the kernel has none to give.
void* tryNewMapping(std::size_t length, bool* zeroed) {
  if (void* p = blockCache().take(length)) {
    *zeroed = false;
    return p;
  }
  *zeroed = true;
  return tryMapAligned(length);
}

// tryNewMapping(), ending the process where it fails.
void* newMapping(std::size_t length, bool* zeroed) {
  void* p = tryNewMapping(length, zeroed);
  if (p == nullptr) outOfMemory();
  return p;
}

}  // namespace

void* tryNewBlock(std::size_t bytes, bool* mapped) {
  if (bytes < kMapThreshold) {
    *mapped = false;
    return std::malloc(bytes);
  }
  bool zeroed;
  void* p = tryNewMapping(mapLength(bytes), &zeroed);
  *mapped = p != nullptr;
  return p;
}

void* zeroedBlock(std::size_t bytes, bool* mapped) {
  if (bytes < kMapThreshold) {
    void* p = std::calloc(bytes, 1);
    if (p == nullptr) outOfMemory();
    *mapped = false;
    return p;
  }
  bool zeroed;
  void* p = newMapping(mapLength(bytes), &zeroed);
  if (!zeroed) std::memset(p, 0, bytes);
  *mapped = true;
  return p;
}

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
  bool zeroed;
  void* q = newMapping(length, &zeroed);
  if (p != nullptr) {
    std::memcpy(q, p, old_bytes);
    std::free(p);
  }
  *mapped = true;
  return q;
}

void freeBlock(void* p, std::size_t bytes, bool mapped) {
  if (mapped) {
    const std::size_t length = mapLength(bytes);
    if (!blockCache().put(p, length)) ::munmap(p, length);
  } else {
    std::free(p);
  }
}

}  // namespace dbms::detail

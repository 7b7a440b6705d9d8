#include "PodVector.h"

#include <sys/mman.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <mutex>

#include "Fatal.h"

namespace dbms::detail {

namespace {

// Blocks from this size on live in mappings of their own. Below a
// megabyte they would come from the C heap, which hands the top of its
// memory back to the kernel when it is freed: an operator whose result is
// dropped before the next call (a loop of unions of 10^5 rows, say) then
// has the kernel find, zero and map those pages again on every call, which
// costs about as much as the call's own work. A mapping goes to the cache
// of freed blocks below instead.
constexpr std::size_t kMapThreshold = std::size_t{256} << 10;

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

// Mappings under a huge page take whole multiples of kSmallUnit instead,
// which any page size this runs on divides: a block of a few hundred
// kilobytes does not hold a huge page's worth of memory.
constexpr std::size_t kSmallUnit = std::size_t{64} << 10;

constexpr std::size_t roundUp(std::size_t n, std::size_t unit) { return (n + unit - 1) / unit * unit; }

// The length of the mapping for a block of n bytes: grows with n, and is a
// multiple of kHugePage from kHugePage on.
std::size_t mapLength(std::size_t n) {
  const std::size_t small = roundUp(n, kSmallUnit);
  return small < kHugePage ? small : roundUp(n, kHugePage);
}

// A fresh, zeroed mapping of `length` bytes (a mapLength()) that starts on
// a huge-page boundary where it spans huge pages: a larger one trimmed at
// both ends. Null when the kernel has none to give.
void* tryMapAligned(std::size_t length) {
  if (length < kHugePage) {
    void* p = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
  }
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

// Mapped blocks freed lately, kept for the next ones: an operator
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
  // and its rest kept or unmapped), or nullptr. A mapping under a huge page
  // is cut only from another such: a cut from a mapping of huge pages would
  // leave its rest starting off their boundary.
  void* take(std::size_t length) {
    std::lock_guard<std::mutex> lock(mu_);
    const bool huge = length >= kHugePage;
    std::size_t best = count_;
    for (std::size_t i = 0; i < count_; ++i) {
      const Block& b = blocks_[i];
      if ((b.length >= kHugePage) == huge && b.length >= length &&
          (best == count_ || b.length < blocks_[best].length)) {
        best = i;
      }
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
  static constexpr std::size_t kMaxBlocks = 64;
  static constexpr std::size_t kMaxBytes = std::size_t{256} << 20;
  struct Block {
    void* p;             // a mapping, on a huge-page boundary where it spans huge pages
    std::size_t length;  // its length, a mapLength()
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

// Whether a block of this many bytes that could not be mapped comes from
// the C heap instead: one under a huge page, as the kernel may refuse a
// mapping for want of mappings (a process has a bounded number) rather than
// of memory.
bool heapWhenUnmapped(std::size_t bytes) { return mapLength(bytes) < kHugePage; }

void* tryNewBlock(std::size_t bytes, bool* mapped) {
  if (bytes >= kMapThreshold) {
    bool zeroed;
    if (void* p = tryNewMapping(mapLength(bytes), &zeroed)) {
      *mapped = true;
      return p;
    }
    if (!heapWhenUnmapped(bytes)) {
      *mapped = false;
      return nullptr;
    }
  }
  *mapped = false;
  return std::malloc(bytes);
}

void* zeroedBlock(std::size_t bytes, bool* mapped) {
  if (bytes >= kMapThreshold) {
    bool zeroed;
    void* p =
        heapWhenUnmapped(bytes) ? tryNewMapping(mapLength(bytes), &zeroed) : newMapping(mapLength(bytes), &zeroed);
    if (p != nullptr) {
      if (!zeroed) std::memset(p, 0, bytes);
      *mapped = true;
      return p;
    }
  }
  void* p = std::calloc(bytes, 1);
  if (p == nullptr) outOfMemory();
  *mapped = false;
  return p;
}

void* growBlock(void* p, std::size_t old_bytes, std::size_t new_bytes, bool* mapped) {
  const std::size_t length = mapLength(new_bytes);
  if (!*mapped && (new_bytes < kMapThreshold || heapWhenUnmapped(new_bytes))) {
    bool zeroed;
    void* q = new_bytes < kMapThreshold ? nullptr : tryNewMapping(length, &zeroed);
    if (q == nullptr) {
      q = std::realloc(p, new_bytes);
      if (q == nullptr) outOfMemory();
      return q;
    }
    if (p != nullptr) {
      std::memcpy(q, p, old_bytes);
      std::free(p);
    }
    *mapped = true;
    return q;
  }
  if (*mapped) {
    const std::size_t old_length = mapLength(old_bytes);
    if (length <= old_length) return p;
    if (old_length < kHugePage) {
      // A block under a huge page is copied into its new block (under 2 MB
      // to copy) instead of remapped: one that grows past a huge page must
      // start on a huge-page boundary, and one cut from a cached mapping is
      // a piece of another's pages, whose remapping valgrind loses track of.
      bool zeroed;
      void* q = newMapping(length, &zeroed);
      std::memcpy(q, p, old_bytes);
      freeBlock(p, old_bytes, true);
      return q;
    }
    // In place where the addresses behind the block are free; otherwise the
    // pages move, page tables and all, to an aligned range reserved for
    // them, so the huge pages stay whole.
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

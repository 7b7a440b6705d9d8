#include "PodVector.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>

#include "Console.h"

namespace dbms::detail {

namespace {

constexpr std::size_t kMapThreshold = std::size_t{1} << 20;

// Large blocks are filled front to back and soon touched whole: huge pages
// save most of the page faults that would otherwise cost a tenth of a bulk
// load. Only a hint; where transparent huge pages are off it does nothing.
void preferHugePages(void* p, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
  (void)::madvise(p, bytes, MADV_HUGEPAGE);
#else
  (void)p;
  (void)bytes;
#endif
}

std::size_t pageRound(std::size_t n) {
  static const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return (n + page - 1) / page * page;
}

}  // namespace

void* growBlock(void* p, std::size_t old_bytes, std::size_t new_bytes, bool* mapped) {
  if (new_bytes < kMapThreshold && !*mapped) {
    void* q = std::realloc(p, new_bytes);
    if (q == nullptr) outOfMemory();
    return q;
  }
  if (*mapped) {
    void* q = ::mremap(p, pageRound(old_bytes), pageRound(new_bytes), MREMAP_MAYMOVE);
    if (q == MAP_FAILED) outOfMemory();
    preferHugePages(q, pageRound(new_bytes));
    return q;
  }
  void* q = ::mmap(nullptr, pageRound(new_bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (q == MAP_FAILED) outOfMemory();
  preferHugePages(q, pageRound(new_bytes));
  if (p != nullptr) {
    std::memcpy(q, p, old_bytes);
    std::free(p);
  }
  *mapped = true;
  return q;
}

void freeBlock(void* p, std::size_t bytes, bool mapped) {
  if (mapped) {
    ::munmap(p, pageRound(bytes));
  } else {
    std::free(p);
  }
}

}  // namespace dbms::detail

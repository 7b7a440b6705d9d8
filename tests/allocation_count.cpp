// Counts every allocation through operator new in the unit test program, so
// that a test can show that a piece of code allocates nothing. Apart from the
// count this is the standard operator new: malloc, and on failure the new
// handler in a loop (a test of the program's out-of-memory end relies on it). (A unit of its own: inlined into the
// code that calls new and delete, the compiler would see free() meet new.)

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

#include "test_support.h"

namespace {
std::atomic<std::size_t> allocations{0};  // operator new calls so far, from any thread
}  // namespace

std::size_t dbms::test::allocationCount() { return allocations.load(std::memory_order_relaxed); }

void* operator new(std::size_t n) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  for (;;) {
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

/* Preloaded into the program by check.sh: every allocation of 1 MiB or more
 * fails as it would when memory has run out, so the one the program makes
 * for a save (the buffer the command log is rebuilt in) cannot be had, and
 * everything smaller still works. */
#include <errno.h>
#include <stddef.h>

enum { kRefused = 1 << 20 };

extern void* __libc_malloc(size_t size);
extern void* __libc_calloc(size_t count, size_t size);
extern void* __libc_realloc(void* p, size_t size);
extern void* __libc_memalign(size_t alignment, size_t size);

static int refused(size_t size) {
  if (size < kRefused) return 0;
  errno = ENOMEM;
  return 1;
}

void* malloc(size_t size) { return refused(size) ? NULL : __libc_malloc(size); }
void* calloc(size_t count, size_t size) {
  if (size != 0 && count > (size_t)-1 / size) return __libc_calloc(count, size); /* the overflow is refused there */
  return refused(count * size) ? NULL : __libc_calloc(count, size);
}
void* realloc(void* p, size_t size) { return refused(size) ? NULL : __libc_realloc(p, size); }
void* memalign(size_t alignment, size_t size) { return refused(size) ? NULL : __libc_memalign(alignment, size); }
void* aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }
int posix_memalign(void** out, size_t alignment, size_t size) {
  void* p = memalign(alignment, size);
  if (p == NULL) return ENOMEM;
  *out = p;
  return 0;
}

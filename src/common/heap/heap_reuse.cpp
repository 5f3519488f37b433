#include "common/heap/heap_reuse.h"

// <malloc.h> first: it says whether the C library is glibc.
#if __has_include(<malloc.h>)
#include <malloc.h>
#endif

namespace vo {

void keep_freed_memory_for_reuse() {
#if defined(__GLIBC__)
  // Blocks under 32 MB (nearly every message) come from the heap, whose
  // free space is kept up to 128 MB and grown 16 MB at a time. The macOS
  // allocator keeps freed memory on its own.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 128 << 20);
  mallopt(M_TOP_PAD, 16 << 20);
#endif
}

void hand_back_freed_memory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace vo

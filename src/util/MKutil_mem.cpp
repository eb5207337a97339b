// MKutil_mem.cpp: page advice for large blocks. See MKutil_mem.h.
#include "MKutil_mem.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

void advise_large_block(void* p, size_t bytes) {
#ifdef MADV_HUGEPAGE
  if (!p || bytes < kLargeBlockBytes) return;
  // The advice covers every page the block touches, so that a block mapped
  // on its own stays one mapping (which the C library's realloc can grow or
  // move in place); the kernel puts huge pages only where whole aligned
  // 2 MiB ranges lie inside it.  A refusal leaves the block as it was.
  const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  uintptr_t from = reinterpret_cast<uintptr_t>(p) & ~(page - 1);
  uintptr_t to = (reinterpret_cast<uintptr_t>(p) + bytes + page - 1) & ~(page - 1);
  (void)::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
  (void)p;
  (void)bytes;
#endif
}

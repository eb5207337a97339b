// Kept per-sentence storage: see kdarena.h.
#include "kdarena.h"

#include "kderr.h"
#include "kdmem.h"

#include <sys/mman.h>

#include <cstdint>

namespace {

// The block's whole 2 MiB extents may take large pages where the system
// offers them on request: a sentence's tables fill most of their block, and
// one page fault per extent instead of one per 4 KiB page is most of the
// system time a run spends on its first sentences.  Only advice: nothing
// changes where the system has no large pages.
void advise_large_pages(char* block, size_t size) {
#ifdef MADV_HUGEPAGE
  const uintptr_t extent = uintptr_t(1) << 21;
  uintptr_t from = (reinterpret_cast<uintptr_t>(block) + extent - 1) & ~(extent - 1);
  uintptr_t to = (reinterpret_cast<uintptr_t>(block) + size) & ~(extent - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
  (void)block;
  (void)size;
#endif
}

}  // namespace

void kdarena_release(kdarena* arena) {
  char* block = arena->block;
  // Forgotten before it is freed: a jump after this point leaves an empty
  // arena, never a freed block in it.
  arena->capacity = 0;
  arena->block = nullptr;
  arena->used = 0;
  arena->busy = false;
  if (block != nullptr) kdrun_free(block);
}

void kdarena_begin(kdarena* arena, size_t bound) {
  if (arena->busy) kdarena_release(arena);
  if (arena->capacity < bound) {
    // Twice the last size (at most 256 MiB beyond the bound): a run whose
    // sentences grow little by little takes a new block only now and then.
    // The old block goes first (its contents are of no use), so that the
    // two never add up.
    const size_t step = size_t(256) << 20;
    size_t capacity = arena->capacity * 2;
    if (capacity > bound + step) capacity = bound + step;
    if (capacity < bound) capacity = bound;
    kdarena_release(arena);
    char* block = static_cast<char*>(kdrun_malloc(capacity));
    arena->block = block;
    arena->capacity = capacity;
    advise_large_pages(block, capacity);
  }
  arena->used = 0;
  arena->busy = true;
}

void* kdarena_carve(kdarena* arena, size_t bytes) {
  size_t size = kdarena_round(bytes);
  if (size > arena->capacity - arena->used) kdtrap("kdarena", "carving beyond the announced size");
  void* p = arena->block + arena->used;
  arena->used += size;
  return p;
}

void kdarena_end(kdarena* arena) { arena->busy = false; }

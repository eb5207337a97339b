// Kept per-sentence storage: see kdarena.h.
#include "kdarena.h"

#include "kderr.h"
#include "kdmem.h"

void kdarena_release(kdarena* arena) {
  char* block = arena->block;
  size_t capacity = arena->capacity;
  // Forgotten before it is freed: a jump after this point leaves an empty
  // arena, never a freed block in it.
  arena->capacity = 0;
  arena->block = nullptr;
  arena->used = 0;
  arena->busy = false;
  if (block != nullptr) kdrun_block_free(block, capacity);
}

void kdarena_begin(kdarena* arena, size_t bound) {
  if (arena->busy) kdarena_release(arena);
  if (arena->capacity < bound) {
    // Twice the last size (at most 256 MiB beyond the bound): a run whose
    // sentences grow little by little takes a new block only now and then.
    const size_t step = size_t(256) << 20;
    size_t capacity = arena->capacity * 2;
    if (capacity > bound + step) capacity = bound + step;
    if (capacity < bound) capacity = bound;
    // A sentence fills its tables from the start of the block: from a
    // quarter of a large page on (128 small pages, which would fault in one
    // by one at about 10 us each), the block is whole large pages, which
    // the following sentences grow into without a new block, and all of the
    // room its extents hold is the arena's.  (From less, a run of small
    // sentences would keep a large page resident for tables of a few
    // hundred KiB.)
    capacity = kdrun_filled_block_room(capacity, kdrun_large_page / 4);
    // A block of megabytes starts on a large page and takes large pages
    // (kdrun_block_alloc): a sentence's tables fill most of their block, and
    // one page fault per 2 MiB extent instead of one per 4 KiB page is most
    // of the system time a run spends on its first sentences.  The old
    // block's pages become the start of the new one (kdrun_block_grow): they
    // are neither kept beside it, so that the two never add up, nor given
    // back and faulted in again.  The block and its size are recorded in the
    // same step as it is taken, out of reach of a time-out's jump.
    kdcritical_zone_enter();
    char* block = static_cast<char*>(arena->block == nullptr ? kdrun_block_alloc(capacity)
                                                             : kdrun_block_grow(arena->block, arena->capacity, capacity));
    arena->block = block;
    arena->capacity = capacity;
    kdcritical_zone_leave();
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

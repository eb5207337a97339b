// kdarena.h: run-lifetime storage that one sentence after another carves
// anew, for the large per-sentence tables of the parser.
//
// A sentence announces the most it may carve (kdarena_begin); the block
// grows to the largest announcement seen (at least twice its last size,
// when it grows) and is kept from sentence to sentence, so that a run
// neither returns the block to the system nor gets it back (page faults)
// for every sentence.  Carved storage is not
// cleared: the carver zeroes what it reads before writing.  Only what a
// sentence touches becomes resident, so the resident memory stays that of
// the largest sentence seen.
//
//   kdarena a = {};
//   kdarena_begin(&a, bytes);            // at the start of each sentence
//   int* t = static_cast<int*>(kdarena_carve(&a, 100 * sizeof(int)));
//   kdarena_end(&a);                     // at the normal end of the sentence
//   kdarena_release(&a);                 // when the run no longer needs it
//
// A sentence abandoned by a long jump never reaches kdarena_end: the next
// kdarena_begin finds the arena still busy and gives its block back to the
// system before taking a new one, as the abandoned sentence's own blocks
// are freed.  The block comes from the run-lifetime allocators (kdmem.h),
// so the abandon bookkeeping never frees it, and the arena's fields are
// updated so that a jump at any point leaves them releasable.
//
// Cost: kdarena_carve O(1); kdarena_begin O(1) except when the block grows.
#pragma once

#include <cstddef>

struct kdarena {
  char* block;      // null while none
  size_t capacity;  // bytes of block
  size_t used;      // bytes carved by the current sentence
  bool busy;        // between kdarena_begin and kdarena_end
};

void kdarena_begin(kdarena* arena, size_t bound);
// `bytes` of storage aligned for any scalar, uncleared; a request beyond the
// announced bound is an internal error (kdtrap).
void* kdarena_carve(kdarena* arena, size_t bytes);
void kdarena_end(kdarena* arena);
void kdarena_release(kdarena* arena);

// The bytes kdarena_carve takes for a request of `bytes` (alignment included).
inline size_t kdarena_round(size_t bytes) { return (bytes + 15) & ~static_cast<size_t>(15); }

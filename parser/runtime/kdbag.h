// kdbag.h: a bag of bit arrays, for the many small KDBAs that die together.
//
// The bag carves zeroed arrays out of a few large zeroed blocks and never
// frees them one by one: kdba_bag_clear empties it for reuse (the blocks are
// kept and reused in order), kdba_bag_free releases it.  An array handed out
// must not be freed by its user.
//
//   kdba_bag bag;
//   kdba_bag_alloc(&bag, "shift_bag", 1000, nullptr);
//   KDBA s = kdba_bag_get(&bag, 70);    // {} over 0..69
//   ...
//   kdba_bag_clear(&bag);               // every array of the bag is gone
//   kdba_bag_free(&bag);
//
// Cost: kdba_bag_get is O(1) but when it opens a block; kdba_bag_clear
// zeroes only the words handed out since the last clear.
//
// With a statistics stream the bag prints a line per new block and a summary
// at kdba_bag_free; each new block is then twice the size that fits the
// request, and all of it is used.
#pragma once

#include <atomic>

#include <cstdio>

#include "kdba.h"

struct kdba_bag_block {
  int size;    // words that can be handed out
  KDBA block;  // a KDBA of size + 3 words
};

struct kdba_bag {
  kdba_bag_block* blocks;  // in creation order
  KDBA_ELT* next_free;     // where the next array begins
  int list_capacity;       // entries of `blocks`
  int current_block;
  int last_block;
  int block_size;          // words of the current block
  int room;                // words left in the current block
  const char* name;
  int used_words;          // statistics: handed out since the last clear
  int most_used_words;     // statistics: largest used_words seen at a clear
  int total_words;         // statistics: words of all blocks, spare words included
  FILE* stats;             // null: no statistics
  bool kept;               // blocks from the run-lifetime allocators
};

void kdba_bag_alloc(kdba_bag* bag, const char* name, int first_block_words, FILE* stats);
// The same bag with its blocks from the run-lifetime allocators (kdmem.h):
// a bag kept from sentence to sentence and cleared between them, which the
// bookkeeping of an abandoned sentence never frees.  The fields are updated
// so that a long jump at any point leaves a bag that kdba_bag_free releases.
// Without statistics, a kept bag's new block is at least as large as all of
// its blocks so far (up to the first block's cap), and a block of 256 KiB or
// more takes whole large pages and all of the room their extents hold
// (kdrun_filled_block_room).
void kdba_bag_alloc_kept(kdba_bag* bag, const char* name, int first_block_words, FILE* stats);
// The array from the current block when it has room (the common case, made
// where it is asked for), else from kdba_bag_get_slow.
KDBA kdba_bag_get_slow(kdba_bag* bag, int n);
// Carves the array of n bits (need words with its length word) from the
// current block, which has room for it.
inline KDBA kdba_bag_carve(kdba_bag* bag, int n, int need) {
  KDBA a = bag->next_free;
  a[0] = static_cast<KDBA_ELT>(n);
  // The room first: a time-out's jump between the two leaves less room than
  // there is, never more (the next array would run past the block).
  bag->room -= need;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  bag->next_free += need;
  if (bag->stats) bag->used_words += need;
  return a;
}
inline KDBA kdba_bag_get(kdba_bag* bag, int n) {
  int need = kdba_words(n) + 1;
  if (bag->room < need) return kdba_bag_get_slow(bag, n);
  return kdba_bag_carve(bag, n, need);
}
void kdba_bag_clear(kdba_bag* bag);
void kdba_bag_free(kdba_bag* bag);

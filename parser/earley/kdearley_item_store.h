// kdearley_item_store.h: the store of the recogniser's item sets, kept for
// the run.  Internal to the Earley parser.
//
// An entry is an item's origin set and backward set at a state: two KDBAs
// of the same length side by side, zeroed.  It is named by a 32-bit offset
// (a chunk in the top bits, a word in it below), so that a row's table of
// its items' entries takes 4 bytes per item of the sentence grammar where a
// pointer would take 8, and reading an entry is one table load.
//
// Entries are cut in order from chunks that are kept from sentence to
// sentence: kdearley_store_clear zeroes the words handed out since the last
// clear and starts again from the first chunk.  A new chunk holds as many
// words as all the chunks before it (the first: first_words; at most
// earley_store_chunk_cap), so a large sentence ends in a few large chunks;
// from 256 KiB on a chunk is whole large pages, all of them its room.
//
//   earley_item_store s = {};
//   kdearley_store_open(&s, 1 << 16);
//   uint32_t at;
//   KDBA origins = kdearley_store_new(&s, 40, &at);  // {} over 0..39, twice
//   KDBA backward = earley_backward_of(origins);
//   ... kdearley_store_at(s, at) == origins ...
//   kdearley_store_clear(&s);                        // every entry is gone
//
// The chunks come from the run-lifetime allocators, so the bookkeeping of an
// abandoned sentence never frees them, and a chunk is listed in the same
// step as it is taken: a sentence abandoned by a long jump leaves a store
// that kdearley_store_free releases.
//
// Cost: kdearley_store_new O(1) but when it opens a chunk;
// kdearley_store_clear O(words handed out).
#pragma once

#include <cstdint>

#include "kdba.h"

const int earley_store_word_bits = 27;
const uint32_t earley_store_word_mask = (uint32_t(1) << earley_store_word_bits) - 1;
const int earley_store_chunks = 1 << (32 - earley_store_word_bits);
const uint32_t earley_store_chunk_cap = uint32_t(1) << earley_store_word_bits;

struct earley_item_store {
  // Where the next entry is cut: the current chunk's first word not handed
  // out, its offset, and the words after it.
  KDBA_ELT* free;
  uint32_t free_at;
  uint32_t room;
  int current;           // the chunk entries are cut from
  uint32_t first_words;  // of chunk 0
  KDBA_ELT* chunk[earley_store_chunks];  // null past the last one taken
  uint32_t chunk_words[earley_store_chunks];
};

// Takes chunk 0 of first_words, unless the store has it (an entry larger
// than a chunk's room goes to a later chunk).
void kdearley_store_open(earley_item_store* s, uint32_t first_words);
void kdearley_store_clear(earley_item_store* s);
// Gives every chunk back: the store reads as never opened.
void kdearley_store_free(earley_item_store* s);
// Moves to the first chunk from the current one on that has `need` words of
// room, taking a new one when none has.
void kdearley_store_next_chunk(earley_item_store* s, uint32_t need);

inline KDBA kdearley_store_at(const earley_item_store& s, uint32_t at) {
  return s.chunk[at >> earley_store_word_bits] + (at & earley_store_word_mask);
}

// A new entry for sets over 0 .. n-1: the origins, with the backward set
// right after them (earley_backward_of).
inline KDBA kdearley_store_new(earley_item_store* s, int n, uint32_t* at) {
  uint32_t words = static_cast<uint32_t>(kdba_words(n));
  uint32_t need = 2 * words + 2;
  if (s->room < need) kdearley_store_next_chunk(s, need);
  KDBA a = s->free;
  *at = s->free_at;
  s->free = a + need;
  s->free_at += need;
  s->room -= need;
  a[0] = a[words + 1] = static_cast<KDBA_ELT>(n);
  return a;
}

// The backward set of an entry, from its origins.
inline KDBA earley_backward_of(KDBA origins) { return origins + kdba_words(static_cast<int>(origins[0])) + 1; }

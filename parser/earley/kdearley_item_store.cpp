// The recogniser's store of item sets: see kdearley_item_store.h.
#include "kdearley_item_store.h"

#include <cstring>

#include "kdmem.h"

namespace {

size_t chunk_bytes(uint32_t words) { return static_cast<size_t>(words) * sizeof(KDBA_ELT); }

// Takes chunk c of at least `words` zeroed words and lists it in the same
// step.  A chunk is taken only when the chunks before it are full, and holds
// as much as they do: it is filled from its start by the run's larger
// sentences, and takes all the room such a block holds
// (kdrun_filled_block_room; at most the cap, a whole number of large pages).
void take_chunk(earley_item_store* s, int c, uint32_t words) {
  size_t bytes = kdrun_filled_block_room(chunk_bytes(words));
  KDBA_ELT* block = static_cast<KDBA_ELT*>(kdrun_block_alloc(bytes));
  kdcritical_zone_enter();
  s->chunk[c] = block;
  s->chunk_words[c] = static_cast<uint32_t>(bytes / sizeof(KDBA_ELT));
  kdcritical_zone_leave();
}

// Cutting from chunk c, from its start: both fields in one step, so that a
// clear after a jump never reads a word count of one chunk for another.
void enter_chunk(earley_item_store* s, int c) {
  kdcritical_zone_enter();
  s->current = c;
  s->free = s->chunk[c];
  s->free_at = static_cast<uint32_t>(c) << earley_store_word_bits;
  s->room = s->chunk_words[c];
  kdcritical_zone_leave();
}

}  // namespace

void kdearley_store_open(earley_item_store* s, uint32_t first_words) {
  if (first_words < 1) first_words = 1;
  if (first_words > earley_store_chunk_cap) first_words = earley_store_chunk_cap;
  s->first_words = first_words;
  if (s->chunk[0] == nullptr) take_chunk(s, 0, first_words);
  enter_chunk(s, 0);
}

void kdearley_store_next_chunk(earley_item_store* s, uint32_t need) {
  // No entry is larger than a chunk can be (sets over billions of states).
  if (need > earley_store_chunk_cap) kdgc();
  int c = s->current;
  if (s->chunk[c] == nullptr) {
    // Never opened.
    take_chunk(s, c, need > s->first_words ? need : s->first_words);
    enter_chunk(s, c);
    return;
  }
  for (;;) {
    if (++c == earley_store_chunks) kdgc();
    if (s->chunk[c] == nullptr) break;
    if (s->chunk_words[c] >= need) {
      enter_chunk(s, c);
      return;
    }
  }
  uint64_t held = 0;
  for (int k = 0; k < c; k++) held += s->chunk_words[k];
  uint64_t words = held < earley_store_chunk_cap ? held : earley_store_chunk_cap;
  if (words < need) words = need;
  take_chunk(s, c, static_cast<uint32_t>(words));
  enter_chunk(s, c);
}

// Only the words handed out since the last clear can be non-zero: those of
// the chunks before the current one (their unused tails are zero anyway)
// and the cut part of the current one (a jump leaves `free` at or past
// the last word handed out).
void kdearley_store_clear(earley_item_store* s) {
  for (int c = 0; c < s->current; c++) memset(s->chunk[c], 0, chunk_bytes(s->chunk_words[c]));
  KDBA_ELT* start = s->chunk[s->current];
  if (start != nullptr) memset(start, 0, static_cast<size_t>(s->free - start) * sizeof(KDBA_ELT));
  enter_chunk(s, 0);
}

void kdearley_store_free(earley_item_store* s) {
  for (int c = earley_store_chunks - 1; c >= 0; c--) {
    KDBA_ELT* block = s->chunk[c];
    if (block == nullptr) continue;
    kdcritical_zone_enter();
    s->chunk[c] = nullptr;
    uint32_t words = s->chunk_words[c];
    s->chunk_words[c] = 0;
    kdcritical_zone_leave();
    kdrun_block_free(block, chunk_bytes(words));
  }
  enter_chunk(s, 0);
}

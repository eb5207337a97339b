// Bag of bit arrays: see kdbag.h.
#include "kdbag.h"

#include <climits>
#include <cstdint>
#include <cstring>

#include "kdmem.h"

namespace {

const int MAX_FIRST_BLOCK = 10000000;  // words
const int SPARE_WORDS = 3;

// A block is itself a KDBA: its length word, then size + 3 zeroed words.  It
// is allocated directly so that a block of more than 2^26 words cannot
// overflow kdba_calloc's int length; that length word is never read.
void* bag_alloc(const kdba_bag* bag, size_t count, size_t elem_size) {
  return bag->kept ? kdrun_alloc(count, elem_size) : kdcont_alloc(count, elem_size);
}
void bag_free(const kdba_bag* bag, void* block) {
  if (bag->kept)
    kdrun_free(block);
  else
    kdcont_free(block);
}

size_t block_bytes(int size) { return (static_cast<size_t>(size) + SPARE_WORDS + 1) * sizeof(KDBA_ELT); }

// The words a kept bag's block of `size` words can hand out.  A bag opens a
// block only when its blocks are full, and grows by what it holds: its
// blocks are filled from the start (kdrun_filled_block_room), as far as an
// int counts.
int kept_block_size(int size) {
  size_t room = kdrun_filled_block_room(block_bytes(size)) / sizeof(KDBA_ELT) - SPARE_WORDS - 1;
  return room > static_cast<size_t>(INT_MAX) ? size : static_cast<int>(room);
}

// A kept bag's blocks live as long as the run and may reach megabytes: they
// come from kdrun_block_alloc, which gives those large pages.
KDBA new_block(const kdba_bag* bag, int size) {
  size_t words = static_cast<size_t>(size) + SPARE_WORDS;
  KDBA block = static_cast<KDBA>(bag->kept ? kdrun_block_alloc(block_bytes(size))
                                           : bag_alloc(bag, words + 1, sizeof(KDBA_ELT)));
  block[0] = static_cast<KDBA_ELT>(static_cast<uint64_t>(words) * 32);
  return block;
}

void free_block(const kdba_bag* bag, const kdba_bag_block& b) {
  if (bag->kept)
    kdrun_block_free(b.block, block_bytes(b.size));
  else
    bag_free(bag, b.block);
}

// The four fields change together, out of reach of a time-out's jump.
void enter_block(kdba_bag* bag, int index) {
  kdcritical_zone_enter();
  bag->current_block = index;
  bag->block_size = bag->blocks[index].size;
  bag->room = bag->block_size;
  bag->next_free = bag->blocks[index].block + 1;
  kdcritical_zone_leave();
}

}  // namespace

namespace {

void bag_open(kdba_bag* bag, bool kept, const char* name, int first_block_words, FILE* stats) {
  // A bag always has room for something: with no room at all, the doubling
  // that sizes a new block would never end.
  int size = first_block_words < MAX_FIRST_BLOCK ? first_block_words : MAX_FIRST_BLOCK;
  if (size < 1) size = 1;
  bag->kept = kept;
  if (kept && stats == nullptr) size = kept_block_size(size);
  bag->last_block = -1;
  bag->list_capacity = 1;
  bag->blocks = static_cast<kdba_bag_block*>(bag_alloc(bag, 1, sizeof(kdba_bag_block)));
  KDBA block = new_block(bag, size);
  kdcritical_zone_enter();
  bag->blocks[0].size = size;
  bag->blocks[0].block = block;
  bag->last_block = 0;
  kdcritical_zone_leave();
  enter_block(bag, 0);
  bag->name = name;
  bag->stats = stats;
  bag->used_words = bag->most_used_words = 0;
  bag->total_words = stats ? size + SPARE_WORDS : 0;
}

}  // namespace

void kdba_bag_alloc(kdba_bag* bag, const char* name, int first_block_words, FILE* stats) {
  bag_open(bag, false, name, first_block_words, stats);
}

void kdba_bag_alloc_kept(kdba_bag* bag, const char* name, int first_block_words, FILE* stats) {
  bag_open(bag, true, name, first_block_words, stats);
}

// The current block has no room for the array: the next kept block that
// has, or a new one.
KDBA kdba_bag_get_slow(kdba_bag* bag, int n) {
  // The list, the block and the current block's fields change together,
  // out of reach of a time-out's jump (a kept bag lives for the run).
  kdcritical_zone_enter();
  int need = kdba_words(n) + 1;
  bool found = false;
  for (;;) {
    int next = bag->current_block + 1;
    if (next >= bag->list_capacity) {
      // The list first, its capacity after: a jump between them leaves a
      // list larger than its capacity says, never the other way round.
      size_t capacity = static_cast<size_t>(bag->list_capacity) * 2;
      bag->blocks = static_cast<kdba_bag_block*>(
          bag->kept ? kdrun_realloc(bag->blocks, capacity * sizeof(kdba_bag_block))
                    : kdcont_realloc(bag->blocks, capacity * sizeof(kdba_bag_block)));
      bag->list_capacity = static_cast<int>(capacity);
    }
    bag->current_block = next;
    if (next > bag->last_block) break;
    enter_block(bag, next);  // a block kept by an earlier clear
    if (bag->room >= need) {
      found = true;
      break;
    }
  }
  if (!found) {
    int size = bag->block_size;
    // A kept bag grows by as much as it holds (up to the first block's
    // cap), so that a run's largest sentence ends in a few large blocks
    // rather than many small ones: the room is reused by every sentence.
    if (bag->kept && !bag->stats) {
      long long held = 0;
      for (int i = 0; i < bag->current_block; i++) held += bag->blocks[i].size;
      if (held > MAX_FIRST_BLOCK) held = MAX_FIRST_BLOCK;
      if (held > size) size = static_cast<int>(held);
    }
    while (size < need) size *= 2;
    if (bag->kept && !bag->stats) size = kept_block_size(size);
    if (bag->stats) {
      size *= 2;
      fprintf(bag->stats, "Bag %s: New bag of size %li is created.\n", bag->name, static_cast<long>(size));
      bag->total_words += size + SPARE_WORDS;
    }
    int index = bag->current_block;
    // The new block is counted in the same step as it is stored, out of
    // reach of a time-out's jump.
    KDBA block = new_block(bag, size);
    kdcritical_zone_enter();
    bag->blocks[index].size = size;
    bag->blocks[index].block = block;
    bag->last_block = index;
    kdcritical_zone_leave();
    enter_block(bag, index);
  }
  KDBA a = kdba_bag_carve(bag, n, need);
  kdcritical_zone_leave();
  return a;
}

// Only the words handed out since the last clear can be non-zero: all of the
// blocks before the current one (their unused tails are zero anyway) and the
// carved part of the current one.  Later blocks are untouched since the
// previous clear.
void kdba_bag_clear(kdba_bag* bag) {
  for (int i = 0; i < bag->current_block; i++)
    memset(bag->blocks[i].block + 1, 0, static_cast<size_t>(bag->blocks[i].size) * sizeof(KDBA_ELT));
  KDBA_ELT* start = bag->blocks[bag->current_block].block + 1;
  memset(start, 0, static_cast<size_t>(bag->next_free - start) * sizeof(KDBA_ELT));
  enter_block(bag, 0);
  if (bag->stats) {
    if (bag->used_words > bag->most_used_words) bag->most_used_words = bag->used_words;
    bag->used_words = 0;
  }
}

void kdba_bag_free(kdba_bag* bag) {
  if (bag->stats) {
    int used = bag->used_words > bag->most_used_words ? bag->used_words : bag->most_used_words;
    fprintf(bag->stats, "Bag %s: used_size = %lu bytes, total_size = %lu bytes\n", bag->name,
            (static_cast<unsigned long>(used) + 2ul * static_cast<unsigned long>(bag->last_block)) * 4 + 8,
            (2ul * static_cast<unsigned long>(bag->list_capacity) + static_cast<unsigned long>(bag->total_words)) * 4);
  }
  // A kept bag lives for the run: a jump half-way through would leave it
  // listing blocks already given back, which its next free gives back again.
  kdcritical_zone_enter();
  for (int i = bag->last_block; i >= 0; i--) free_block(bag, bag->blocks[i]);
  bag_free(bag, bag->blocks);
  bag->blocks = nullptr;
  bag->next_free = nullptr;
  kdcritical_zone_leave();
}

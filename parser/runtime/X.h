// X.h: hash-consing tables of ints, and the core that every hash-consing
// table kind (X: ints, XxY: pairs, XxYxZ: triples) is built on.
//
// A table gives each distinct key a small positive index that never changes
// while the key stays in the table, so that its owner can keep per-element
// data in plain arrays indexed by that number.
//
//   X_header t = {};
//   X_alloc(&t, "states", 100, 4, states_oflw, nullptr);
//   int i;
//   X_set(&t, 42, &i);       // false: 42 is new, i == 1
//   X_set(&t, 7, &i);        // false, i == 2
//   X_set(&t, 42, &i);       // true, i == 1
//   X_is_set(&t, 7);         // 2; X_X(t, 2) == 7
//   X_erase(t, 2);           // X_is_set(&t, 7) == 0 from now on ...
//   X_set(&t, 7, &i);        // ... until it is set again: false, i == 2
//   X_free(&t);
//
// Invariants:
// - Index 0 means absent.  Indexes are handed out 1, 2, 3 ... in order of
//   first insertion; the only exception is the reuse of reclaimed indexes.
// - An erased element keeps its index, its key and its place in its chain
//   (and in the list kinds' lists) until reclamation; lookups skip it, and
//   setting its key again revives it under the same index.
// - A new index comes, in this order, from the free list, from the unused
//   room above `top`, from reclaiming the erased elements (once the room is
//   used up; reclaimed indexes are taken smallest first), and last from
//   growth: `size` doubles and the owner's `user_oflw(old size, new size)` is
//   called exactly once, after the new element is stored.  An owner keeping
//   per-element arrays resizes them to new size + 1 there.
// - A locked table answers lookups and refuses to add a key (kdtrap).
// - A never-allocated table (every field zero) answers every lookup with 0.
//
// Each bucket chain is kept sorted by decreasing key, so that a failed
// lookup stops early.  The bucket count is a power of two not below `size`
// and the hash is multiplicative, so a lookup costs one bucket read plus, on
// average, at most one and a half chain elements.  Growth rebuilds every
// chain: O(top).  Reclamation scans every bucket: O(hash_size + top).
//
// Not reentrant in the sense that a table must not be modified from its own
// user_oflw callback; tables of other kinds, and other tables of the same
// kind, may be used from the callbacks.
#pragma once

#include <climits>
#include <cstdio>

// Sign bit of a link word: the erased mark; alone, the empty free list.
constexpr int X_root_80 = INT_MIN;
constexpr int X_root_7F = INT_MAX;

struct X_root_header {
  const char* name;   // not owned; used in messages, statistics and traps
  int* hash_display;  // [hash_size] bucket heads, 0 = empty bucket
  int* hash_lnk;      // [size+1] bits 0-30 next element of the chain, bit 31 erased;
                      // on the free list: next free element with bit 31 set
  int hash_size;      // number of buckets (a power of two once allocated)
  int top;            // highest index handed out so far
  int size;           // indexes 1..size are available without growth
  int free_buckets;   // head of the free list with bit 31 set; X_root_80 = empty
  int has_free_buckets;  // nonzero once an element was erased since the last reclamation
  // The kind's own growth: resizes its per-element arrays to size + 1 (the
  // argument is the old size: entries 0..old are kept).
  void (*system_oflw)(X_root_header* header, int old_size);
  void (*user_oflw)(int old_size, int new_size);  // the owner's growth, or null
  // The kind's element callbacks, which work on the kind's current key:
  // scrmbl makes element `index` the current key and returns its hash key,
  // cmp compares element `index` with the current key (-1, 0, 1), assign
  // stores the current key into element `index` and links it into the
  // kind's lists.  The kinds' own lookups pass their key directly and do not
  // go through these.
  int (*cmp)(X_root_header* header, int index);
  unsigned (*scrmbl)(X_root_header* header, int index);
  // The kind's clean-up of its lists for a reclaimed chain (null: no lists).
  void (*suppress)(X_root_header* header, int head);
  void (*assign)(X_root_header* header, int index);
  FILE* stat_file;  // growth messages and statistics, or null
  char is_locked;
  char is_static;  // arrays not owned: copied to owned memory on the first growth, never freed
  char is_allocated;
};

struct X_elem {
  int X;
};

struct X_header : X_root_header {
  X_elem* display;  // [size+1] display[i].X = the int of element i
};

// ---------------------------------------------------------------- core
// Used by the table kinds.  X_root_set and X_root_is_set are templates over
// the kind's key (X_root.h).

void X_root_alloc(X_root_header* header, const char* name, int init_size, int average_chain,
                  void (*system_oflw)(X_root_header*, int), void (*user_oflw)(int, int),
                  int (*cmp)(X_root_header*, int), unsigned (*scrmbl)(X_root_header*, int),
                  void (*suppress)(X_root_header*, int), void (*assign)(X_root_header*, int), FILE* stat_file);
// Replaces the name, the callbacks and the statistics stream; a table
// compiled in from its C source gets its callbacks this way before use.
void X_root_reuse(X_root_header* header, const char* name, void (*system_oflw)(X_root_header*, int),
                  void (*user_oflw)(int, int), int (*cmp)(X_root_header*, int),
                  unsigned (*scrmbl)(X_root_header*, int), void (*suppress)(X_root_header*, int),
                  void (*assign)(X_root_header*, int), FILE* stat_file);
// Unlinks every erased element and returns them as one chain in increasing
// index order (link words: the next one with bit 31 set, the last
// X_root_80); 0 when nothing was erased.
int X_root_gc(X_root_header* header);
// Appends a chain made by X_root_gc to the end of the free list.
void X_root_append_free(X_root_header* header, int head);
void X_root_lock(X_root_header* header);
void X_root_clear(X_root_header* header);
void X_root_free(X_root_header* header);
void X_root_stat(FILE* stream, const X_root_header* header);
bool X_root_write(const X_root_header* header, int fd);
// Reads the core form; false at the first short transfer, and for a table
// that this code cannot have written: a bucket count that is not a power of
// two, top outside 0..size, a bucket head, a chain link or a free-list link
// naming an element past top, a free-list word without bit 31, an element
// met twice over the chains and the free list (a cycle) or in neither, or
// an erased element in a chain while has_free_buckets is 0.  So no lookup,
// insertion or reclamation in a table read from a damaged file reads
// outside its arrays or loops.  Each kind's reader then checks, once it has
// the keys, that every chain is sorted and every element in the bucket of
// its key: every key the table holds is found, and held once.
bool X_root_read(X_root_header* header, int fd);
// Copies entries 0..n (n + 1 ints).
void X_root_int_cpy(const int* from, int* to, int n);
// Resizes an int array of a table to n + 1 entries keeping entries 0..old;
// a static array is copied into owned memory instead.
int* X_root_resize(int* array, int old, int n, bool is_static);
// Growth: doubles size (a size of 0 grows to 1), resizes the core arrays
// and calls system_oflw.  The caller then stores the new element at top + 1.
void X_root_grow(X_root_header* header);
// Bucket count for a table of `size` elements: a power of two, at least 2.
int X_root_bucket_count(int size);
// Helpers of the binary form: false at the first short transfer.
bool X_root_write_ints(int fd, const int* from, long n);
bool X_root_read_ints(int fd, int* to, long n);
// C source: the hash arrays of a table named `name` (name_hash_display and
// name_hash_lnk, trailing zeros left out) and the core fields of its header
// initialiser, one per line.
void X_root_array_to_c(const X_root_header* header, FILE* stream, const char* name);
void X_root_header_to_c(const X_root_header* header, FILE* stream, const char* name);
// Entries 0..last of an int array as "%ld, ", `per_line` to a line, each
// line opened by "\n/* i */ " with the index of its first entry.
void X_root_ints_to_c(FILE* stream, const int* entries, long last, int per_line);
// The two list arrays of sub-table k of a table named `name`:
// name_lnk_hd_k (per sub-table element, sub_size + 1 entries, 0..sub_top
// written) and name_lnk_k (per element, size + 1 entries, 0..top written).
void X_root_lists_to_c(FILE* stream, const char* name, int k, const int* lnk_hd, int sub_size, int sub_top,
                       const int* lnk, int size, int top);

// ---------------------------------------------------------------- X tables

void X_alloc(X_header* header, const char* name, int init_size, int average_chain,
             void (*user_oflw)(int, int), FILE* stat_file);
// Finds or inserts x; *index receives its index.  True when x was present
// (and not erased).  Adding x to a locked table: kdtrap("X_set", name).
bool X_set(X_header* header, int x, int* index);
// Index of x, or 0 when absent or erased.
int X_is_set(const X_header* header, int x);
// Reclaims the erased elements onto the end of the free list.
void X_gc(X_header* header);
// Empties the table and unlocks it, keeping its sizes and arrays.
void X_clear(X_header* header);
// Refuses further insertion; shrinks size to top (unless static), calling
// user_oflw(top, top).
void X_lock(X_header* header);
void X_free(X_header* header);
void X_stat(FILE* stream, const X_header* header);
void X_reuse(X_header* header, const char* name, void (*user_oflw)(int, int), FILE* stat_file);
bool X_write(const X_header* header, int fd);
bool X_read(X_header* header, int fd, const char* name, void (*user_oflw)(int, int), FILE* stat_file);
// A compilable C initialisation of the table under `name`: its arrays, then
// "X_header name = {...}" ("static " in front when is_static).  The table's
// own name is written as a C string, escaped.  The compiled table is static
// and has no callbacks: its owner calls X_reuse before changing it.
void X_to_c(const X_header* header, FILE* stream, const char* name, bool is_static);
void X_array_to_c(const X_header* header, FILE* stream, const char* name);
void X_header_to_c(const X_header* header, FILE* stream, const char* name);
// The kind's growth of display (also used after reading).
void X_system_oflw(X_root_header* header, int old_size);

inline int X_X(const X_header& h, int i) { return h.display[i].X; }
inline int X_top(const X_root_header& h) { return h.top; }
inline int X_size(const X_root_header& h) { return h.size; }
inline bool X_is_erased(const X_root_header& h, int i) { return h.hash_lnk[i] < 0; }
inline void X_erase(X_root_header& h, int i) {
  h.hash_lnk[i] |= X_root_80;
  h.has_free_buckets = X_root_80;
}

// XH.h: hash-consing tables of int lists (sequences compared element by
// element).
//
// The caller pushes the ints of a list one by one, then asks for its index:
// a list seen before gets its old index and the pushed copy is dropped; a new
// one keeps its copy in the table's list area.
//
//   XH_header t = {};
//   XH_alloc(&t, "signatures", 100, 2, 4, signatures_oflw, nullptr);
//   int i;
//   XH_push(t, 1); XH_push(t, 2); XH_set(&t, &i);  // false, i == 1
//   XH_push(t, 1); XH_push(t, 2); XH_set(&t, &i);  // true, i == 1
//   XH_set(&t, &i);                                 // the empty list: false, i == 2
//   for (int p = XH_X(t, 1); p < XH_X(t, 2); p++) use(XH_list_elem(t, p));
//
// Invariants:
// - Elements are numbered 1, 2, ... in order of first insertion; top is the
//   next index to hand out (an empty table has top 1).
// - List i occupies list positions XH_X(i) .. XH_X(i + 1) - 1; the list being
//   pushed runs from XH_X(top) to list[0] - 1 until XH_set or XH_is_set
//   closes it.  Only one list can be pushed at a time per table.
// - An erased list stays in place and is revived under its old index by a
//   later XH_set of the same list; XH_pack removes erased lists for good.
// - Growth doubles the element capacity and calls oflw(old size, new size)
//   once, after the new list is stored; the list area doubles as often as
//   pushes need, without callback.
// - A locked table refuses pushes and new lists (kdtrap).
//
// Costs: XH_push O(1) amortised; XH_set and XH_is_set O(length) expected
// (the hash is mixed from every int, chains are sorted by hash, length and
// contents); growth O(top).
#pragma once

#include <cstdio>

struct XH_elem {
  int lnk;     // next element of the chain; bit 31 = erased
  int scrmbl;  // hash of the list
  int X;       // start of the list in `list`
};

struct XH_header {
  const char* name;
  int* hash_display;  // [hash_size] bucket heads, 0 = empty
  XH_elem* display;   // [size+1]; entry 0 = {top, unused, size}; entry top: X = start of the pushed list
  int* list;          // [list_size+1]; list[0] = next free position; lists from position 1
  int hash_size;      // number of buckets (a power of two)
  int list_size;      // capacity of the list area
  int scrmbl;         // running hash of the list being pushed
  void (*oflw)(int old_size, int new_size);  // owner's growth callback, or null
  FILE* stat_file;    // growth messages and statistics, or null
  char is_locked;
  char is_allocated;  // arrays are owned; compiled-in arrays are copied before the first growth
};

// A size, average chain or average list length below 1 counts as 1.
void XH_alloc(XH_header* header, const char* name, int init_elem_nb, int average_chain, int average_list_length,
              void (*oflw)(int, int), FILE* stat_file);
// Doubles the list area (called by XH_push); a locked table: kdtrap("XH_push", name).
int XH_oflw(XH_header* header);
// Closes the pushed list and finds or inserts it: true when it was present
// (and not erased).  A new list on a locked table: kdtrap("XH_set", name).
bool XH_set(XH_header* header, int* index);
// Index of the pushed list, or 0 when absent or erased; the pushed list is dropped.
int XH_is_set(XH_header* header);
void XH_clear(XH_header* header);
// Refuses further lists; shrinks the arrays to what is used, calling oflw(old size, top).
void XH_lock(XH_header* header);
// Removes the erased lists of index >= first, moving the later ones down;
// move(old index, new index) is called after each moved list when given.
void XH_pack(XH_header* header, int first, void (*move)(int old_index, int new_index));
void XH_free(XH_header* header);
void XH_stat(FILE* stream, const XH_header* header);
// A compilable C initialisation of the table under `name`: its buckets,
// elements and lists, then a locked "XH_header name = {...}" that can be
// searched but not grown.
void XH2c(const XH_header* header, FILE* stream, const char* name, bool is_static);

inline int XH_top(const XH_header& h) { return h.display[0].lnk; }
inline int XH_size(const XH_header& h) { return h.display[0].X; }
inline int XH_X(const XH_header& h, int i) { return h.display[i].X; }
inline int XH_list_lgth(const XH_header& h, int i) { return h.display[i + 1].X - h.display[i].X; }
inline int XH_list_elem(const XH_header& h, int p) { return h.list[p]; }
inline bool XH_is_erased(const XH_header& h, int i) { return h.display[i].lnk < 0; }
inline void XH_erase(XH_header& h, int i) { h.display[i].lnk |= static_cast<int>(0x80000000u); }

inline void XH_push(XH_header& h, int x) {
  h.list[h.list[0]] = x;
  // Order-sensitive, so that permutations of a list and runs of equal ints
  // spread over the buckets.
  h.scrmbl = static_cast<int>((static_cast<unsigned>(h.scrmbl) + static_cast<unsigned>(x) + 0x7F4A7C15u) * 0x9E3779B1u);
  if (++h.list[0] > h.list_size) XH_oflw(&h);
}

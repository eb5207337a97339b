// kdindex.h: the index manager, which hands out slot numbers of a one- or
// two-dimensional store with a free list, so that its owner can keep
// per-slot data in arrays of its own.
//
//   kdindex_header h;
//   kdindex_alloc(&h, 2, 511, nodes_oflw);  // 2 lines of 512 columns: 1024 slots
//   int i = kdindex_seek(&h);               // 0, 1, 2, ... then freed slots
//   h.set[i] = h.free; h.free = i;          // the owner frees slot i
//   kdcont_free(h.set);                     // and the store, unless static
//
// A two-dimensional slot i lies on line i >> shift, column i & mask; the
// column count is a power of two.  Slots are numbered from 0.  When every
// slot is used, the store doubles (the lines in two dimensions, the columns
// in one) and the callback receives (header, old line count, old size).
// kdindex_seek is O(1) apart from growth.
#pragma once

#include <cstdio>

struct kdindex_header {
  int* set;       // per slot: -2 in use, or the next free slot (-1 ends the list)
  int size;       // slots allocated
  int index;      // next never-used slot
  int mask;       // column mask, -1 for one dimension
  int shift;      // bits of the column number
  int line_nb;
  int column_nb;
  int free;       // head of the free list, -1 for none
  void (*oflw)(kdindex_header* header, int old_line_nb, int old_size);
  char is_static;
};

// A line count of 0 makes a one-dimensional store of column_nb slots; a
// column count below 1 counts as 1.
void kdindex_alloc(kdindex_header* header, int line_nb, int column_nb,
                   void (*oflw)(kdindex_header*, int, int));
int kdindex_seek(kdindex_header* header);
void kdindex_reuse(kdindex_header* header, void (*oflw)(kdindex_header*, int, int));
// Binary form: size, index, free, mask, shift, line count, column count as
// 4-byte native ints, then the first `index` slots.  False on a short
// transfer or when index is 0.  Reading also refuses what kdindex_alloc and
// kdindex_seek cannot have made: index above size, a size that is not the
// line count times the column count, a mask and shift that do not match
// them, or a free list that names a slot at or past index, meets a slot
// twice or does not end with -1; a refused read keeps no memory.
bool kdindex_write(const kdindex_header* header, int fd);
bool kdindex_read(kdindex_header* header, int fd, void (*oflw)(kdindex_header*, int, int));
// Static C source of the header and its slots.
void kdindex_array_to_c(const kdindex_header* header, FILE* stream, const char* name);
void kdindex_header_to_c(const kdindex_header* header, FILE* stream, const char* name);
void kdindex_to_c(const kdindex_header* header, FILE* stream, const char* name, bool is_static);

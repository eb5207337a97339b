// kdbm.h: bit matrices and the transitive closure of relations.
//
// A KDBM is an array of R row pointers, each row a KDBA (kdba.h) of n bits.
// The rows lie one after the other in a single block of R * (W + 1) words,
// W = (n + 31) / 32: row i starts at word i * (W + 1), and row 0's pointer is
// the start of the block.  The row count is not stored; the calls that need
// it take it.  A relation over 0..n-1 is n rows of n bits, bit j of row i
// meaning i -> j.
//
//   KDBM r = kdbm_calloc(4, 4);
//   kdba_1_bit(r[0], 1); kdba_1_bit(r[1], 2); kdba_1_bit(r[2], 3);
//   fermer2(r, 4);                      // r[0] = {1, 2, 3}, r[3] = {}
//   kdbm_free(r);
//
// The closures are transitive, not reflexive: i -> i only when i lies on a
// cycle.  Both give the same matrix.
//   fermer2  strongly connected components (Tarjan's order): the members
//            of a component share one row, made once its successors'
//            rows are final; at most one word-wise OR per edge; work areas
//            O(n) plus two rows.  The one the parser uses.
//   fermer   pivot (Warshall) order, skipping rows that cannot change any
//            more; O(n * rows * W) word operations at worst.  Rows may be
//            longer than n: only their first n bits take part, the others
//            stay as they are.
#pragma once

#include "kdba.h"

typedef KDBA* KDBM;

KDBM kdbm_calloc(int rows, int n);
void kdbm_free(KDBM m);
// Zeroes every row; the length stays.
void kdbm_empty(KDBM m, int rows);
// Rows and length change to new_rows and new_n.  The first min of both row
// counts keep their bits below min(n, new_n), new rows are empty.  The block
// stays in place only when neither the row count nor the word count changes;
// returns the possibly moved pointer array.
KDBM kdbm_resize(KDBM m, int old_rows, int new_rows, int new_n);

void fermer2(KDBM m, int n);
void fermer(KDBM m, int n);

// XxY.h: hash-consing tables of int pairs (x, y), on the core of X.h.
//
// Besides numbering pairs, a table can keep for either coordinate the list
// of all pairs sharing a value of that coordinate, newest first:
//
//   XxY_header t = {};
//   XxY_alloc(&t, "Pij", 1000, 1, 1, 0, Pij_oflw, nullptr);  // X lists only
//   int i;
//   XxY_set(&t, 1, 2, &i);  // i == 1
//   XxY_set(&t, 1, 3, &i);  // i == 2
//   XxY_set(&t, 5, 2, &i);  // i == 3
//   int p;
//   XxY_Xforeach(t, 1, p) { if (!XxY_is_erased(t, p)) use(p); }  // p = 2, then 1
//
// Index numbering, erasure, revival, reclamation, growth and the overflow
// callback follow X.h.  Erased pairs stay in the lists until reclamation
// (walkers skip them); reclamation unlinks them and erases in the value
// table X_hd[c] every value whose list became empty.
//
// Costs: set and is_set O(1) expected; a kept list adds one X_set per
// coordinate to an insertion; reclaiming a pair walks its lists from their
// heads (O(list length) each).
#pragma once

#include "X.h"
#include "kdbm.h"

struct XxY_elem {
  int X, Y;
};

struct XxY_header : X_root_header {
  XxY_elem* display;   // [size+1] the pair of each element
  X_header* X_hd[2];   // distinct x values, distinct y values; null when no list is kept
  int* lnk_hd[2];      // [X_hd[c]->size+1] per value index: the newest pair with it, 0 = none
  int* lnk[2];         // [size+1] per pair: the next older pair with the same value, 0 = end
  char X_hd_is_static[2];  // the X_hd[c] header itself is not owned
};

// X_assoc / Y_assoc: 0 keeps no list for that coordinate; otherwise the
// average chain of its value table.
void XxY_alloc(XxY_header* header, const char* name, int init_size, int average_chain, int X_assoc,
               int Y_assoc, void (*user_oflw)(int, int), FILE* stat_file);
// Finds or inserts (x, y); true when it was present (and not erased).
// Adding to a locked table: kdtrap("XxY_set", name).
bool XxY_set(XxY_header* header, int x, int y, int* index);
int XxY_is_set(const XxY_header* header, int x, int y);
void XxY_gc(XxY_header* header);
void XxY_clear(XxY_header* header);
void XxY_lock(XxY_header* header);
// Allows insertion again; the capacity stays at the old top.
void XxY_unlock(XxY_header* header);
void XxY_free(XxY_header* header);
void XxY_reuse(XxY_header* header, const char* name, void (*user_oflw)(int, int), FILE* stat_file);
void XxY_stat(FILE* stream, const XxY_header* header);
bool XxY_write(const XxY_header* header, int fd);
// Reading refuses what X_root_read refuses (X.h), in the table and in its
// value tables; chains out of order or out of their buckets; a "has lists"
// byte other than 0 and 1; a value table locked when the table is not, or
// the other way round; and lists that disagree with the pairs: only a live
// value has a list, and every pair in a chain (erased or not) stands once
// in the list of its own value, where free pairs stand in none.  So every
// later insertion, erasure, reclamation, walk and statistics works as on
// the table that was written.  A table stored without the lists of a
// coordinate reads back without them; walking them visits nothing.
bool XxY_read(XxY_header* header, int fd, const char* name, void (*user_oflw)(int, int), FILE* stat_file);
// A compilable C initialisation under `name`: the pairs, each value table
// with its lists, the hash arrays, then "XxY_header name = {...}".  The
// compiled table has no callbacks: XxY_reuse installs them before changes.
void XxY_to_c(const XxY_header* header, FILE* stream, const char* name, bool is_static);
void XxY_array_to_c(const XxY_header* header, FILE* stream, const char* name);
void XxY_header_to_c(const XxY_header* header, FILE* stream, const char* name);
// Inserts (x, y) keeping the table closed under transitivity: for every
// live (c, x) and (y, d) the pairs (c, d), (c, y) and (x, d) are added too.
// Needs both lists.  Returns what XxY_set returns for (x, y).
bool XxY_set_and_close(XxY_header* header, int x, int y, int* index);
// The relation of pairs 1..n as a square bit matrix of side 2n + 1: the
// values are renumbered through index_table (allocated here when *matrix is
// null, cleared otherwise) and pair (x, y) sets bit (number of x, number of
// y).  Pairs come from get_pair(&x, &y, i) when given, else from the table
// (erased ones skipped).  An existing matrix is emptied and grown as needed.
void XxY_to_KDBM(XxY_header* header, void (*get_pair)(int* x, int* y, int i), int n, X_header* index_table,
                 KDBM* matrix);

inline int XxY_X(const XxY_header& h, int i) { return h.display[i].X; }
inline int XxY_Y(const XxY_header& h, int i) { return h.display[i].Y; }
inline int XxY_top(const XxY_header& h) { return h.top; }
inline int XxY_size(const XxY_header& h) { return h.size; }
inline bool XxY_is_erased(const XxY_header& h, int i) { return h.hash_lnk[i] < 0; }
inline void XxY_erase(XxY_header& h, int i) { X_erase(h, i); }

// Newest pair whose coordinate c is v, 0 when none (or when the table keeps
// no list of coordinate c).
inline int XxY_list_head(const XxY_header& h, int c, int v) {
  return h.lnk_hd[c] != nullptr ? h.lnk_hd[c][X_is_set(h.X_hd[c], v)] : 0;
}

// for (i = newest pair with x; i != 0; i = next older one).  The arrays are
// re-read at every step, so the body may insert into the table.
#define XxY_Xforeach(h, x, i) for ((i) = XxY_list_head((h), 0, (x)); (i) != 0; (i) = (h).lnk[0][i])
#define XxY_Yforeach(h, y, i) for ((i) = XxY_list_head((h), 1, (y)); (i) != 0; (i) = (h).lnk[1][i])

// XxYxZ.h: hash-consing tables of int triples (x, y, z), on the core of X.h.
//
// A table can keep six kinds of lists, newest first: the triples sharing x,
// y or z (kinds 0-2, through X value tables) and those sharing the pair
// (x, y), (x, z) or (y, z) (kinds 3-5, through XxY pair tables):
//
//   XxYxZ_header t = {};
//   int assoc[6] = {0, 1, 0, 0, 0, 0};          // the Y list only
//   XxYxZ_alloc(&t, "Tij", 1000, 1, assoc, Tij_oflw, nullptr);
//   int i;
//   XxYxZ_set(&t, -5, 2, 3, &i);                 // i == 1
//   XxYxZ_Yforeach(t, 2, i) { ... }              // every triple with y == 2
//
// Numbering, erasure, revival, reclamation, growth and the overflow
// callback follow X.h.  Erased triples stay in the lists until reclamation;
// reclamation unlinks them and erases, in the value or pair table, every
// value or pair whose list became empty.
#pragma once

#include "X.h"
#include "XxY.h"

struct XxYxZ_elem {
  int X, Y, Z;
};

// List kinds, in the order of assoc[] and lnk_hd[] / lnk[].
enum { XxYxZ_X_kind, XxYxZ_Y_kind, XxYxZ_Z_kind, XxYxZ_XY_kind, XxYxZ_XZ_kind, XxYxZ_YZ_kind };

struct XxYxZ_header : X_root_header {
  XxYxZ_elem* display;    // [size+1] the triple of each element
  X_header* X_hd[3];      // distinct x, y, z values (kinds 0-2), or null
  XxY_header* XxY_hd[3];  // distinct pairs (x, y), (x, z), (y, z) (kinds 3-5), or null
  int* lnk_hd[6];         // per kind, per value (pair) index: the newest triple with it
  int* lnk[6];            // per kind, per triple: the next older triple with the same value (pair)
  char X_is_static[3];    // the X sub-table header is not owned
  char XxY_is_static[3];  // the XxY sub-table header is not owned
};

// assoc[k] = 0 keeps no list of kind k; otherwise the average chain of its
// value or pair table.
void XxYxZ_alloc(XxYxZ_header* header, const char* name, int init_size, int average_chain, const int assoc[6],
                 void (*user_oflw)(int, int), FILE* stat_file);
// Finds or inserts (x, y, z); true when it was present (and not erased).
// Adding to a locked table: kdtrap("XxYxZ_set", name).
bool XxYxZ_set(XxYxZ_header* header, int x, int y, int z, int* index);
int XxYxZ_is_set(const XxYxZ_header* header, int x, int y, int z);
void XxYxZ_gc(XxYxZ_header* header);
void XxYxZ_clear(XxYxZ_header* header);
void XxYxZ_lock(XxYxZ_header* header);
void XxYxZ_unlock(XxYxZ_header* header);
void XxYxZ_free(XxYxZ_header* header);
void XxYxZ_reuse(XxYxZ_header* header, const char* name, void (*user_oflw)(int, int), FILE* stat_file);
void XxYxZ_stat(FILE* stream, const XxYxZ_header* header);
bool XxYxZ_write(const XxYxZ_header* header, int fd);
// Reading refuses what XxY_read refuses (XxY.h), over the six list kinds:
// the table's and each sub-table's links and chains, a "has lists" byte
// other than 0 and 1, a pair sub-table with lists of its own, a sub-table
// locked when the table is not (or the other way round), and lists that
// disagree with the triples (every triple in a chain once in the list of
// its own value or pair, which is live in its sub-table; free triples in
// none).  A table stored without a kind's lists reads back without them;
// walking them visits nothing.
bool XxYxZ_read(XxYxZ_header* header, int fd, const char* name, void (*user_oflw)(int, int), FILE* stat_file);
// A compilable C initialisation under `name`: the triples, each value or
// pair table with its lists, the hash arrays, then "XxYxZ_header name = {...}".
// The compiled table has no callbacks: XxYxZ_reuse installs them before changes.
void XxYxZ_to_c(const XxYxZ_header* header, FILE* stream, const char* name, bool is_static);
void XxYxZ_array_to_c(const XxYxZ_header* header, FILE* stream, const char* name);
void XxYxZ_header_to_c(const XxYxZ_header* header, FILE* stream, const char* name);

inline int XxYxZ_X(const XxYxZ_header& h, int i) { return h.display[i].X; }
inline int XxYxZ_Y(const XxYxZ_header& h, int i) { return h.display[i].Y; }
inline int XxYxZ_Z(const XxYxZ_header& h, int i) { return h.display[i].Z; }
inline int XxYxZ_top(const XxYxZ_header& h) { return h.top; }
inline int XxYxZ_size(const XxYxZ_header& h) { return h.size; }
inline bool XxYxZ_is_erased(const XxYxZ_header& h, int i) { return h.hash_lnk[i] < 0; }
inline void XxYxZ_erase(XxYxZ_header& h, int i) { X_erase(h, i); }

// Newest triple of list kind k (0-2) with value v, or (3-5) with pair (v, w).
// 0 when the table keeps no list of kind k.
inline int XxYxZ_list_head(const XxYxZ_header& h, int k, int v, int w = 0) {
  if (h.lnk_hd[k] == nullptr) return 0;
  int a = k < 3 ? X_is_set(h.X_hd[k], v) : XxY_is_set(h.XxY_hd[k - 3], v, w);
  return h.lnk_hd[k][a];
}

// for (i = newest triple with the value (pair); i != 0; i = next older one).
// The arrays are re-read at every step, so the body may insert.
#define XxYxZ_foreach_(h, k, v, w, i) for ((i) = XxYxZ_list_head((h), (k), (v), (w)); (i) != 0; (i) = (h).lnk[k][i])
#define XxYxZ_Xforeach(h, x, i) XxYxZ_foreach_(h, XxYxZ_X_kind, x, 0, i)
#define XxYxZ_Yforeach(h, y, i) XxYxZ_foreach_(h, XxYxZ_Y_kind, y, 0, i)
#define XxYxZ_Zforeach(h, z, i) XxYxZ_foreach_(h, XxYxZ_Z_kind, z, 0, i)
#define XxYxZ_XYforeach(h, x, y, i) XxYxZ_foreach_(h, XxYxZ_XY_kind, x, y, i)
#define XxYxZ_XZforeach(h, x, z, i) XxYxZ_foreach_(h, XxYxZ_XZ_kind, x, z, i)
#define XxYxZ_YZforeach(h, y, z, i) XxYxZ_foreach_(h, XxYxZ_YZ_kind, y, z, i)

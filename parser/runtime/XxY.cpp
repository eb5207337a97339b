// Hash-consing tables of pairs: see XxY.h.
#include "XxY.h"

#include <unistd.h>

#include <string>

#include "X_root.h"
#include "kderr.h"
#include "kdmem.h"
#include "kdutil.h"

using namespace X_root_impl;

namespace {

// Numbers distinct int pairs by hash consing on the X_root core and can thread each pair onto a
// list per coordinate value. PairKind supplies the hash, order and storage steps to the core
// templates, while plain callbacks do the same work through current_pair. Insertion stores the
// pair and pushes it onto its lists; reclamation unlinks it again and erases values left without
// pairs. Value tables report a new size without naming their owner, so served_header and
// served_coord must be set before a call that can resize one. The rest saves, loads, prints and
// closes such tables.
struct Pair {
  int x, y;
};

// The table and coordinate whose value table is being updated, so that a
// growth of that value table (reported through XxY_assoc_oflw, which only
// receives sizes) resizes the right list heads.
XxY_header* served_header;
int served_coord;

// Installed as the overflow callback of the value tables. The heads follow the value table's
// is_static, not the pair table's, because the two are sized and released together.
void XxY_assoc_oflw(int old_size, int new_size) {
  XxY_header* h = served_header;
  int c = served_coord;
  h->lnk_hd[c] = resize_array(h->lnk_hd[c], old_size, new_size, h->X_hd[c]->is_static);
}

struct PairKind {
  using Header = XxY_header;
  using Key = Pair;
  static uint64_t hash(const Pair& k) {
    // Going through uint32_t stops a negative y from sign-extending over the half that holds x:
    // (1, -1) packs to 0x00000001FFFFFFFF.
    uint64_t v = (static_cast<uint64_t>(static_cast<uint32_t>(k.x)) << 32) | static_cast<uint32_t>(k.y);
    // Multiplication carries only upwards, so without this fold x could not influence the low 32
    // bits of the result.
    v ^= v >> 29;
    return v * 0xBF58476D1CE4E5B9ull;
  }
  static Pair key(const XxY_header& h, int i) { return {h.display[i].X, h.display[i].Y}; }
  // Lexicographic order, X before Y, with the sign seen from the stored pair: stored (1, 3)
  // against key (1, 2) gives 1. Comparing instead of subtracting avoids overflow for distant ints.
  static int cmp(const XxY_header& h, int i, const Pair& k) {
    const XxY_elem& e = h.display[i];
    if (e.X != k.x) return e.X < k.x ? -1 : 1;
    return e.Y < k.y ? -1 : (e.Y > k.y ? 1 : 0);
  }
  static void assign(XxY_header& h, int i, const Pair& k) {
    h.display[i].X = k.x;
    h.display[i].Y = k.y;
    // A null suppress means that no coordinate keeps a list, so storing the pair is enough.
    if (h.suppress == nullptr) return;
    for (int c = 0; c < 2; c++) {
      if (h.lnk_hd[c] == nullptr) continue;
      served_header = &h;
      served_coord = c;
      int v;
      // A value that was absent has no list yet, so its pair ends the list with link 0 and the
      // head entry, possibly never written, is not read. With (1, 2) as pair 1 and (1, 3) as pair
      // 2, the head for x = 1 becomes 2 and lnk[0][2] becomes 1.
      bool was_there = X_set(h.X_hd[c], c == 0 ? k.x : k.y, &v);
      h.lnk[c][i] = was_there ? h.lnk_hd[c][v] : 0;  // lnk_hd[c] may have moved: read it now
      h.lnk_hd[c][v] = i;
    }
  }
  static const char* set_name() { return "XxY_set"; }
};

// The key the element callbacks work on (see X_root_header).
Pair current_pair;

// Meaningful only after XxY_scrmbl has loaded current_pair; element i is then compared with that
// pair.
int XxY_cmp(X_root_header* root, int i) { return PairKind::cmp(*static_cast<XxY_header*>(root), i, current_pair); }

// Besides returning a hash it leaves the pair of element i in current_pair for XxY_cmp and
// XxY_assign. The value differs from PairKind::hash: (1, 2) gives 1 ^ 0x20000 = 0x20001.
unsigned XxY_scrmbl(X_root_header* root, int i) {
  current_pair = PairKind::key(*static_cast<XxY_header*>(root), i);
  return static_cast<unsigned>(current_pair.x) ^ (static_cast<unsigned>(current_pair.y) << 16);
}

void XxY_assign(X_root_header* root, int i) { PairKind::assign(*static_cast<XxY_header*>(root), i, current_pair); }

int coordinate(const XxY_header* h, int i, int c) { return c == 0 ? h->display[i].X : h->display[i].Y; }

// Index in X_hd[c] of coordinate c of pair i.
int XY_orig(const XxY_header* h, int i, int c) {
  int v = X_is_set(h->X_hd[c], coordinate(h, i, c));
  // A value is erased only once its list is empty, so a pair still on a list must find its value;
  // index 0 means the structures disagree.
  if (v == 0) kdtrap("XxY_mngr", "XY_orig");
  return v;
}

// Takes the chain of reclaimed pairs that starts at head and is linked through hash_lnk. It needs
// their display entries intact, since the coordinates tell which list each pair is on.
void XxY_suppress(X_root_header* root, int head) {
  XxY_header* h = static_cast<XxY_header*>(root);
  for (int c = 0; c < 2; c++) {
    if (h->lnk_hd[c] == nullptr) continue;
    int* lnk = h->lnk[c];
    for (int e = head; e != 0; e = next_of(h->hash_lnk, e)) {
      int v = XY_orig(h, e, c);
      // link points at the word that leads to the current pair, first the head and then a lnk
      // entry, so removing the newest pair needs no special case. Removing 2 from 3, 2, 1 stores 1
      // in lnk[3].
      int* link = &h->lnk_hd[c][v];
      while (*link != e) {
        if (*link == 0) kdtrap("XxY_mngr", "XY_orig");
        link = &lnk[*link];
      }
      *link = lnk[e];
      // Erasing the value makes a later X_set report it as new, which starts a fresh list.
      if (h->lnk_hd[c][v] == 0) X_erase(*h->X_hd[c], v);
    }
  }
}

// Runs when h->size already holds the new capacity. The heads are not touched here because their
// length depends on the number of values, not of pairs.
void XxY_system_oflw(X_root_header* root, int old_size) {
  XxY_header* h = static_cast<XxY_header*>(root);
  bool is_static = h->is_static != 0;
  h->display = resize_array(h->display, old_size, h->size, is_static);
  if (h->suppress == nullptr) return;
  for (int c = 0; c < 2; c++)
    if (h->lnk[c] != nullptr) h->lnk[c] = resize_array(h->lnk[c], old_size, h->size, is_static);
}

// Chooses the suppress callback from the lists present now. XxY_read calls it before its lists
// exist and therefore sets suppress itself later.
void install(XxY_header* h, const char* name, void (*user_oflw)(int, int), FILE* stat_file) {
  bool lists = h->lnk_hd[0] != nullptr || h->lnk_hd[1] != nullptr;
  X_root_reuse(h, name, XxY_system_oflw, user_oflw, XxY_cmp, XxY_scrmbl, lists ? XxY_suppress : nullptr, XxY_assign,
               stat_file);
}

}  // namespace

void XxY_alloc(XxY_header* h, const char* name, int init_size, int average_chain, int X_assoc, int Y_assoc,
               void (*user_oflw)(int, int), FILE* stat_file) {
  X_root_alloc(h, name, init_size, average_chain, XxY_system_oflw, user_oflw, XxY_cmp, XxY_scrmbl, nullptr, XxY_assign,
               stat_file);
  h->display = new_array<XxY_elem>(h->size + 1L);
  h->display[0] = {0, 0};
  // The shift rises by one for every two bit positions, so value tables grow roughly with the
  // square root of the pair table. If kdlast_bit returns 9, (9 + 5) / 2 is 7 and sub_size is 129.
  int sub_size = (1 << ((kdlast_bit(h->size) + 5) / 2)) + 1;
  for (int c = 0; c < 2; c++) {
    int assoc = c == 0 ? X_assoc : Y_assoc;
    h->X_hd_is_static[c] = 0;
    if (assoc == 0) {
      h->X_hd[c] = nullptr;
      h->lnk_hd[c] = h->lnk[c] = nullptr;
      continue;
    }
    h->X_hd[c] = new_array<X_header>(1);
    X_alloc(h->X_hd[c], name, sub_size, assoc, XxY_assoc_oflw, stat_file);
    // Sized from the capacity the value table really has, which need not be sub_size.
    h->lnk_hd[c] = new_array<int>(h->X_hd[c]->size + 1L);
    h->lnk[c] = new_array<int>(h->size + 1L);
    // XxY_list_head indexes the heads with 0 when a value is absent, so entry 0 must stay 0 for
    // such a walk to end at once.
    h->lnk_hd[c][0] = h->lnk[c][0] = 0;
    h->suppress = XxY_suppress;
  }
}

bool XxY_set(XxY_header* h, int x, int y, int* index) { return X_root_impl::set<PairKind>(*h, {x, y}, index); }

int XxY_is_set(const XxY_header* h, int x, int y) { return X_root_impl::is_set<PairKind>(*h, {x, y}); }

// The order matters: the lists are repaired while the reclaimed pairs still form their own chain,
// and only then are they handed to the free elements.
void XxY_gc(XxY_header* h) {
  if (h->has_free_buckets == 0) return;
  int head = X_root_gc(h);
  if (head != 0 && h->suppress != nullptr) XxY_suppress(h, head);
  X_root_append_free(h, head);
}

// The heads need no reset: once the value tables are cleared, each value counts as new and its
// first pair overwrites the old head.
void XxY_clear(XxY_header* h) {
  if (h->top == 0) return;
  X_root_clear(h);
  for (X_header* sub : h->X_hd)
    if (sub != nullptr) X_clear(sub);
}

void XxY_lock(XxY_header* h) {
  if (h->is_locked) return;
  if (h->suppress != nullptr) {
    for (int c = 0; c < 2; c++) {
      if (h->lnk_hd[c] == nullptr) continue;
      // X_lock can change the value table's capacity and report it through XxY_assoc_oflw, which
      // needs to know whose heads to resize.
      served_header = h;
      served_coord = c;
      X_lock(h->X_hd[c]);
    }
  }
  X_root_lock(h);
}

// The value tables are released together with the pair table because inserting a pair may insert
// values too.
void XxY_unlock(XxY_header* h) {
  if (!h->is_locked) return;
  if (h->suppress != nullptr)
    for (X_header* sub : h->X_hd)
      if (sub != nullptr) sub->is_locked = 0;
  h->is_locked = 0;
}

void XxY_free(XxY_header* h) {
  if (!h->is_allocated) return;
  bool is_static = h->is_static != 0;
  if (!is_static) {
    // Statistics walk the lists, so they must be printed before anything is released.
    if (h->stat_file != nullptr) XxY_stat(h->stat_file, h);
    free_if(h->display);
    h->display = nullptr;
    X_root_free(h);
  }
  for (int c = 0; c < 2; c++) {
    X_header* sub = h->X_hd[c];
    // Ownership is split: lnk_hd goes with the value table, lnk and display with the pair table,
    // and the X_header itself is released only when X_hd_is_static is 0.
    if (sub != nullptr && !sub->is_static) {
      X_free(sub);
      free_if(h->lnk_hd[c]);
      h->lnk_hd[c] = nullptr;
      if (!h->X_hd_is_static[c]) {
        kdcont_free(sub);
        h->X_hd[c] = nullptr;
      }
    }
    if (!is_static) {
      free_if(h->lnk[c]);
      h->lnk[c] = nullptr;
    }
  }
}

// Gives a compiled table its callbacks. The value tables need XxY_assoc_oflw as well, or their
// growth would leave the heads too short.
void XxY_reuse(XxY_header* h, const char* name, void (*user_oflw)(int, int), FILE* stat_file) {
  install(h, name, user_oflw, stat_file);
  for (int c = 0; c < 2; c++)
    if (h->lnk_hd[c] != nullptr) X_reuse(h->X_hd[c], name, XxY_assoc_oflw, stat_file);
}

void XxY_stat(FILE* stream, const XxY_header* h) {
  if (stream == nullptr) return;
  X_root_stat(stream, h);
  if (h->top == 0) return;
  for (int c = 0; c < 2; c++) {
    const X_header* sub = h->X_hd[c];
    if (sub == nullptr) continue;
    fputs("X_statistics\n", stream);
    X_stat(stream, sub);
    // The minimum starts at a large value that the first list replaces, or at 0 when there are no
    // values. Entries of erased values count as lists of length 0.
    long minl = sub->top > 0 ? X_root_7F : 0, maxl = 0, total = 0;
    for (int v = 1; v <= sub->top; v++) {
      long l = 0;
      for (int i = h->lnk_hd[c][v]; i != 0; i = h->lnk[c][i]) l++;
      total += l;
      if (l < minl) minl = l;
      if (l > maxl) maxl = l;
    }
    // Integer division: three pairs over two values print a mean of 1.
    fprintf(stream, "X_minl = %ld, X_maxl = %ld, X_meanl = %ld\n", minl, maxl,
            sub->top > 0 ? total / sub->top : 0L);
  }
}

bool XxY_write(const XxY_header* h, int fd) {
  // Pairs are written as plain ints, element 0 included and unused capacity left out: top = 3
  // writes 8 ints.
  if (!X_root_write(h, fd) || !X_root_write_ints(fd, &h->display[0].X, 2 * (h->top + 1L))) return false;
  for (int c = 0; c < 2; c++) {
    char has = h->X_hd[c] != nullptr ? 1 : 0;
    if (write(fd, &has, 1) != 1) return false;
    if (!has) continue;
    const X_header* sub = h->X_hd[c];
    if (!X_write(sub, fd) || !X_root_write_ints(fd, h->lnk_hd[c], sub->top + 1L) ||
        !X_root_write_ints(fd, h->lnk[c], h->top + 1L))
      return false;
  }
  return true;
}

bool XxY_read(XxY_header* h, int fd, const char* name, void (*user_oflw)(int, int), FILE* stat_file) {
  // Pointers are cleared before the first step that can fail, so a refused input leaves no stale
  // ones behind, and install sees no lists.
  h->display = nullptr;
  for (int c = 0; c < 2; c++) {
    h->X_hd[c] = nullptr;
    h->lnk_hd[c] = h->lnk[c] = nullptr;
    h->X_hd_is_static[c] = 0;
  }
  if (!X_root_read(h, fd)) return false;
  install(h, name, user_oflw, stat_file);
  h->display = new_array<XxY_elem>(h->size + 1L);
  if (!X_root_read_ints(fd, &h->display[0].X, 2 * (h->top + 1L)) || !chains_are_ordered<PairKind>(*h)) return false;
  for (int c = 0; c < 2; c++) {
    char has;
    if (read(fd, &has, 1) != 1) return false;
    if (has == 0) continue;
    if (has != 1) return false;
    X_header* sub = h->X_hd[c] = new_array<X_header>(1);
    *sub = X_header{};
    if (!X_read(sub, fd, name, XxY_assoc_oflw, stat_file)) return false;
    // Arrays get the full capacity although only entries up to top are stored, leaving room for
    // later insertions.
    h->lnk_hd[c] = new_array<int>(sub->size + 1L);
    h->lnk[c] = new_array<int>(h->size + 1L);
    h->suppress = XxY_suppress;
    // Locking and unlocking move the value tables with the table.
    if ((sub->is_locked != 0) != (h->is_locked != 0)) return false;
    // The soundness test runs last because it follows both arrays; the lambda tells it whether
    // pair e really has value v.
    if (!X_root_read_ints(fd, h->lnk_hd[c], sub->top + 1L) || !X_root_read_ints(fd, h->lnk[c], h->top + 1L) ||
        !lists_are_sound(*h, *sub, h->lnk_hd[c], h->lnk[c],
                         [h, sub, c](int e, int v) { return coordinate(h, e, c) == sub->display[v].X; }))
      return false;
  }
  return true;
}

bool XxY_set_and_close(XxY_header* h, int x, int y, int* index) {
  // A pair already present implies that its consequences were added with it, provided the table
  // has been kept closed.
  int i = XxY_is_set(h, x, y);
  if (i != 0) {
    *index = i;
    return true;
  }
  int dummy;
  // For x == y the combinations (c, x) and (x, d) already imply (c, d) in a closed table, so only
  // the pair itself is added.
  if (x != y) {
    int p, q;
    // With (1, 2) and (3, 4) stored, adding (2, 3) inserts (1, 4) and (1, 3) here, (2, 4) in the
    // next loop and (2, 3) at the end. New pairs enter at the list heads, so a walk under way does
    // not meet them.
    XxY_Yforeach(*h, x, p) {
      if (XxY_is_erased(*h, p)) continue;
      int c = h->display[p].X;
      XxY_Xforeach(*h, y, q) {
        if (!XxY_is_erased(*h, q)) XxY_set(h, c, h->display[q].Y, &dummy);
      }
      XxY_set(h, c, y, &dummy);
    }
    XxY_Xforeach(*h, y, q) {
      if (!XxY_is_erased(*h, q)) XxY_set(h, x, h->display[q].Y, &dummy);
    }
  }
  return XxY_set(h, x, y, index);
}

void XxY_to_KDBM(XxY_header* h, void (*get_pair)(int*, int*, int), int n, X_header* index_table, KDBM* matrix) {
  // n pairs have at most 2n distinct values and numbering starts at 1, so indexes reach 2n: n = 3
  // needs side 7.
  int side = 2 * n + 1;
  if (*matrix != nullptr) {
    X_clear(index_table);
    int old_side = static_cast<int>((*matrix)[0][0]);
    int rows = old_side < side ? old_side : side;
    for (int r = 1; r < rows; r++) kdba_empty((*matrix)[r]);
    if (old_side < side) *matrix = kdbm_resize(*matrix, old_side, side, side);
  } else {
    X_alloc(index_table, "index_hd", side, 2, nullptr, nullptr);
    *matrix = kdbm_calloc(side, side);
  }
  for (int i = 1; i <= n; i++) {
    int x, y;
    if (get_pair != nullptr) {
      get_pair(&x, &y, i);
    } else {
      if (XxY_is_erased(*h, i)) continue;
      x = h->display[i].X;
      y = h->display[i].Y;
    }
    int row, column;
    // Both coordinates share one numbering, which makes the matrix a relation on a single set: (7,
    // 9) and (9, 7) set bits (1, 2) and (2, 1).
    X_set(index_table, x, &row);
    X_set(index_table, y, &column);
    kdba_1_bit((*matrix)[row], column);
  }
}

// ---------------------------------------------------------------- C source

namespace {

// The name of a value table: the table's name, cut to 120 characters, and
// "_X_hd_c".  The header's initialiser refers to the same text.
std::string value_table_name(const char* name, int c) {
  return std::string(name).substr(0, 120) + "_X_hd_" + std::to_string(c);
}

}  // namespace

void XxY_array_to_c(const XxY_header* h, FILE* f, const char* name) {
  // The array is declared with full capacity but initialised only up to top; C fills the remainder
  // with zeros.
  fprintf(f, "\n\nstatic struct XxY_elem %s_display [%ld] = {", name, h->size + 1L);
  for (long i = 0; i <= h->top; i++) {
    if (i % 4 == 0) fprintf(f, "\n/* %ld */ ", i);
    fprintf(f, "{%ld, %ld}, ", static_cast<long>(h->display[i].X), static_cast<long>(h->display[i].Y));
  }
  fputs("\n};\n", f);
  for (int c = 0; c < 2; c++) {
    const X_header* sub = h->X_hd[c];
    if (sub == nullptr) continue;
    X_to_c(sub, f, value_table_name(name, c).c_str(), true);
    X_root_lists_to_c(f, name, c, h->lnk_hd[c], sub->size, sub->top, h->lnk[c], h->size, h->top);
  }
  X_root_array_to_c(h, f, name);
}

// The initialiser is positional, so the lines must keep the order of the fields in XxY_header.
void XxY_header_to_c(const XxY_header* h, FILE* f, const char* name) {
  X_root_header_to_c(h, f, name);
  fprintf(f, "%s_display, /* display */\n", name);
  std::string sub[2];
  for (int c = 0; c < 2; c++) sub[c] = h->X_hd[c] != nullptr ? "&" + value_table_name(name, c) : "NULL";
  fprintf(f, "{%s, %s}, /* X_hd [2] */\n", sub[0].c_str(), sub[1].c_str());
  const char* suffixes[2][2] = {{"_lnk_hd_0", "_lnk_hd_1"}, {"_lnk_0", "_lnk_1"}};
  const char* fields[2] = {"lnk_hd", "lnk"};
  for (int k = 0; k < 2; k++) {
    std::string e[2];
    for (int c = 0; c < 2; c++) e[c] = h->X_hd[c] != nullptr ? std::string(name) + suffixes[k][c] : "NULL";
    fprintf(f, "{%s, %s}, /* %s [2] */\n", e[0].c_str(), e[1].c_str(), fields[k]);
  }
  // Marks the value-table headers as not owned, so XxY_free does not pass compiled objects to
  // kdcont_free.
  fputs("{KDTRUE, KDTRUE} /* X_hd_is_static [2] */\n", f);
  fputc('}', f);
}

void XxY_to_c(const XxY_header* h, FILE* f, const char* name, bool is_static) {
  XxY_array_to_c(h, f, name);
  fprintf(f, "\n\n%sXxY_header %s =\n", is_static ? "static " : "", name);
  XxY_header_to_c(h, f, name);
  fprintf(f, " /* End XxY_header %s */;\n", name);
}

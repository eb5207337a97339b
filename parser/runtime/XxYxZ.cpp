// Hash-consing tables of triples: see XxYxZ.h.
#include "XxYxZ.h"

#include <unistd.h>

#include <string>

#include "X_root.h"
#include "kderr.h"
#include "kdmem.h"
#include "kdutil.h"

using namespace X_root_impl;

namespace {

// Numbers distinct int triples by hash consing and can keep up to six families of lists: by single
// coordinate (kinds 0 to 2) and by pair of coordinates (kinds 3 to 5). Each kept kind has a
// sub-table, an X_header or an XxY_header, that numbers its values, and lnk_hd holds the newest
// triple per number. Insertion pushes a triple onto its lists; reclamation removes a whole batch
// in one sweep and erases emptied entries in the sub-tables. Kind-indexed helpers hide which sort
// of sub-table is in use, and served_header with served_kind routes resize reports.
struct Triple {
  int x, y, z;
};

// The table and list kind whose sub-table is being updated (see XxY.cpp).
XxYxZ_header* served_header;
int served_kind;

// The sub-table of kind k must exist. Kinds 3 to 5 are stored at k - 3 in XxY_hd, a shift repeated
// throughout this code.
bool sub_is_static(const XxYxZ_header* h, int k) {
  return k < 3 ? h->X_hd[k]->is_static != 0 : h->XxY_hd[k - 3]->is_static != 0;
}

// Called by a sub-table of either sort when its capacity changes; assign and lock select the table
// and kind beforehand.
void XxYxZ_assoc_oflw(int old_size, int new_size) {
  XxYxZ_header* h = served_header;
  int k = served_kind;
  h->lnk_hd[k] = resize_array(h->lnk_hd[k], old_size, new_size, sub_is_static(h, k));
}

// The value (kinds 0-2) or pair (kinds 3-5) of triple t for list kind k.
int first_of(const Triple& t, int k) {
  // Kinds 3 and 4 both begin with x and kind 5 with y. For the triple (7, 8, 9) kind 5 gives 8
  // here and 9 from second_of.
  static const int which[6] = {0, 1, 2, 0, 0, 1};
  return which[k] == 0 ? t.x : (which[k] == 1 ? t.y : t.z);
}
// Meant for the pair kinds only: y is the second member just for XY, and the other two pairs end
// in z.
int second_of(const Triple& t, int k) { return k == XxYxZ_XY_kind ? t.y : t.z; }

// Finds or inserts the value or pair of t in the sub-table of kind k.
bool sub_set(XxYxZ_header& h, int k, const Triple& t, int* a) {
  if (k < 3) return X_set(h.X_hd[k], first_of(t, k), a);
  return XxY_set(h.XxY_hd[k - 3], first_of(t, k), second_of(t, k), a);
}

// Returns 0 when the value or pair is absent, which is also the index of the empty list head.
int sub_is_set(const XxYxZ_header& h, int k, const Triple& t) {
  if (k < 3) return X_is_set(h.X_hd[k], first_of(t, k));
  return XxY_is_set(h.XxY_hd[k - 3], first_of(t, k), second_of(t, k));
}

// The operations that the core templates set, is_set and chains_are_ordered need for triples.
struct TripleKind {
  using Header = XxYxZ_header;
  using Key = Triple;
  static uint64_t hash(const Triple& k) {
    uint64_t v = (static_cast<uint64_t>(static_cast<uint32_t>(k.x)) << 32) | static_cast<uint32_t>(k.y);
    v ^= v >> 29;
    // z is mixed in with a multiplier of its own, so swapping z with another coordinate normally
    // changes the hash. For z = 0 the term vanishes and the result equals the pair hash of (x, y).
    return (v * 0xBF58476D1CE4E5B9ull) ^ (static_cast<uint64_t>(static_cast<uint32_t>(k.z)) * 0x94D049BB133111EBull);
  }
  static Triple key(const XxYxZ_header& h, int i) { return {h.display[i].X, h.display[i].Y, h.display[i].Z}; }
  // Orders by X, then Y, then Z, and returns -1, 0 or 1 as the stored triple is smaller, equal or
  // larger: stored (1, 2, 5) against (1, 3, 0) gives -1.
  static int cmp(const XxYxZ_header& h, int i, const Triple& k) {
    const XxYxZ_elem& e = h.display[i];
    if (e.X != k.x) return e.X < k.x ? -1 : 1;
    if (e.Y != k.y) return e.Y < k.y ? -1 : 1;
    return e.Z < k.z ? -1 : (e.Z > k.z ? 1 : 0);
  }
  static void assign(XxYxZ_header& h, int i, const Triple& k) {
    h.display[i] = {k.x, k.y, k.z};
    if (h.suppress == nullptr) return;
    for (int kind = 0; kind < 6; kind++) {
      if (h.lnk_hd[kind] == nullptr) continue;
      // Must precede sub_set, which may enlarge the sub-table and call XxYxZ_assoc_oflw before it
      // returns.
      served_header = &h;
      served_kind = kind;
      int a;
      // For a new value or pair the list starts with this triple and its link is 0. Otherwise the
      // former newest triple becomes the next older one, which keeps the list ordered from newest
      // to oldest.
      bool was_there = sub_set(h, kind, k, &a);
      h.lnk[kind][i] = was_there ? h.lnk_hd[kind][a] : 0;  // lnk_hd may have moved: read it now
      h.lnk_hd[kind][a] = i;
    }
  }
  static const char* set_name() { return "XxYxZ_set"; }
};

// The key the element callbacks work on (see X_root_header).
Triple current_triple;

int XxYxZ_cmp(X_root_header* root, int i) {
  return TripleKind::cmp(*static_cast<XxYxZ_header*>(root), i, current_triple);
}

// Loads current_triple as a side effect, which XxYxZ_cmp and XxYxZ_assign then use, so it has to
// run before them. (1, 2, 3) hashes to 1 ^ 2048 ^ 3145728 = 3147777.
unsigned XxYxZ_scrmbl(X_root_header* root, int i) {
  current_triple = TripleKind::key(*static_cast<XxYxZ_header*>(root), i);
  return static_cast<unsigned>(current_triple.x) ^ (static_cast<unsigned>(current_triple.y) << 10) ^
         (static_cast<unsigned>(current_triple.z) << 20);
}

// Stores the triple loaded last into element i and links it into the kept lists, so i must not be
// on those lists already.
void XxYxZ_assign(X_root_header* root, int i) {
  TripleKind::assign(*static_cast<XxYxZ_header*>(root), i, current_triple);
}

// Two passes over the reclaimed chain: mark every reclaimed triple in every
// list, then walk each list once from its head unlinking the marked ones;
// an unlinked triple's link word becomes 0, so later triples of the chain
// that shared the list find nothing left to do.
void XxYxZ_suppress(X_root_header* root, int head) {
  XxYxZ_header* h = static_cast<XxYxZ_header*>(root);
  // The mark is the sign bit of the link word; the remaining bits still hold the next index, so
  // the lists stay walkable. Marking the complete batch first lets one walk per list remove
  // several triples.
  for (int e = head; e != 0; e = next_of(h->hash_lnk, e))
    for (int k = 0; k < 6; k++)
      if (h->lnk_hd[k] != nullptr) h->lnk[k][e] |= X_root_80;
  for (int e = head; e != 0; e = next_of(h->hash_lnk, e)) {
    Triple t = TripleKind::key(*h, e);
    for (int k = 0; k < 6; k++) {
      // A link that is not negative belongs to a kind without a mark on e, meaning that an earlier
      // triple's walk has already unlinked it.
      if (h->lnk_hd[k] == nullptr || h->lnk[k][e] >= 0) continue;
      // The lookup must succeed: a sub-table entry is erased only when its list becomes empty, and
      // e is still on this one.
      int a = sub_is_set(*h, k, t);
      if (a == 0) kdtrap("XxYxZ_mngr", "XYZ_orig");
      int* lnk = h->lnk[k];
      int* link = &h->lnk_hd[k][a];
      while (*link != 0) {
        int cur = *link;
        // After a removal link stays where it is, so neighbouring marked triples are caught too.
        // In the list 5, 4, 2 with 5 and 4 marked, the head becomes 4, then 2, and both their
        // links end as 0.
        if (lnk[cur] < 0) {
          *link = lnk[cur] & X_root_7F;
          lnk[cur] = 0;
        } else {
          link = &lnk[cur];
        }
      }
      // An empty list means that no triple uses the entry any more, so it is erased and a later
      // insertion will treat it as new.
      if (h->lnk_hd[k][a] == 0) {
        if (k < 3)
          X_erase(*h->X_hd[k], a);
        else
          XxY_erase(*h->XxY_hd[k - 3], a);
      }
    }
  }
}

void XxYxZ_system_oflw(X_root_header* root, int old_size) {
  XxYxZ_header* h = static_cast<XxYxZ_header*>(root);
  bool is_static = h->is_static != 0;
  // The core has already stored the new capacity in h->size; old_size tells how much the arrays
  // held before.
  h->display = resize_array(h->display, old_size, h->size, is_static);
  if (h->suppress == nullptr) return;
  for (int k = 0; k < 6; k++)
    if (h->lnk[k] != nullptr) h->lnk[k] = resize_array(h->lnk[k], old_size, h->size, is_static);
}

bool has_lists(const XxYxZ_header* h) {
  for (int k = 0; k < 6; k++)
    if (h->lnk_hd[k] != nullptr) return true;
  return false;
}

// Shared by XxYxZ_reuse and XxYxZ_read. In a read no lists exist yet, so suppress starts out null
// and is set as lists arrive.
void install(XxYxZ_header* h, const char* name, void (*user_oflw)(int, int), FILE* stat_file) {
  X_root_reuse(h, name, XxYxZ_system_oflw, user_oflw, XxYxZ_cmp, XxYxZ_scrmbl, has_lists(h) ? XxYxZ_suppress : nullptr,
               XxYxZ_assign, stat_file);
}

int sub_top(const XxYxZ_header* h, int k) { return k < 3 ? h->X_hd[k]->top : h->XxY_hd[k - 3]->top; }
int sub_size(const XxYxZ_header* h, int k) { return k < 3 ? h->X_hd[k]->size : h->XxY_hd[k - 3]->size; }

// Brings the list fields to the state "nothing kept, headers owned here", from which alloc and
// read build the kinds they need.
void clear_kinds(XxYxZ_header* h) {
  for (int k = 0; k < 6; k++) h->lnk_hd[k] = h->lnk[k] = nullptr;
  for (int k = 0; k < 3; k++) {
    h->X_hd[k] = nullptr;
    h->XxY_hd[k] = nullptr;
    h->X_is_static[k] = h->XxY_is_static[k] = 0;
  }
}

}  // namespace

void XxYxZ_alloc(XxYxZ_header* h, const char* name, int init_size, int average_chain, const int assoc[6],
                 void (*user_oflw)(int, int), FILE* stat_file) {
  X_root_alloc(h, name, init_size, average_chain, XxYxZ_system_oflw, user_oflw, XxYxZ_cmp, XxYxZ_scrmbl, nullptr,
               XxYxZ_assign, stat_file);
  h->display = new_array<XxYxZ_elem>(h->size + 1L);
  h->display[0] = {0, 0, 0};
  int b = kdlast_bit(h->size);
  // Must come before the loop, which skips kinds with assoc 0 and relies on their pointers being
  // null already.
  clear_kinds(h);
  for (int k = 0; k < 6; k++) {
    if (assoc[k] == 0) continue;
    if (k < 3) {
      h->X_hd[k] = new_array<X_header>(1);
      // Value tables grow roughly with the cube root of the capacity, pair tables with its
      // two-thirds power. If b is 9, a value table is asked for (1 << 3) + 1 = 9 entries and a
      // pair table for (1 << 6) + 1 = 65.
      X_alloc(h->X_hd[k], name, (1 << ((b + 1) / 3)) + 1, assoc[k], XxYxZ_assoc_oflw, stat_file);
    } else {
      h->XxY_hd[k - 3] = new_array<XxY_header>(1);
      // The zeros keep the pair table free of lists of its own; the triples sharing a pair are
      // listed in this table's lnk_hd and lnk.
      XxY_alloc(h->XxY_hd[k - 3], name, (1 << ((2 * b + 2) / 3)) + 1, assoc[k], 0, 0, XxYxZ_assoc_oflw, stat_file);
    }
    // Reads the capacity back from the finished sub-table, so the sub-table has to be allocated
    // first.
    h->lnk_hd[k] = new_array<int>(sub_size(h, k) + 1L);
    h->lnk[k] = new_array<int>(h->size + 1L);
    // Index 0 stands for "absent" and "end of list", so both entries must be 0.
    h->lnk_hd[k][0] = h->lnk[k][0] = 0;
    h->suppress = XxYxZ_suppress;
  }
}

bool XxYxZ_set(XxYxZ_header* h, int x, int y, int z, int* index) {
  return X_root_impl::set<TripleKind>(*h, {x, y, z}, index);
}

int XxYxZ_is_set(const XxYxZ_header* h, int x, int y, int z) {
  return X_root_impl::is_set<TripleKind>(*h, {x, y, z});
}

// Reclaimed triples are taken off their lists before X_root_append_free reuses their chain.
// Without kept lists the middle step drops out.
void XxYxZ_gc(XxYxZ_header* h) {
  if (h->has_free_buckets == 0) return;
  int head = X_root_gc(h);
  if (head != 0 && h->suppress != nullptr) XxYxZ_suppress(h, head);
  X_root_append_free(h, head);
}

// Only the sub-tables are emptied; old heads may stay, as a sub-table entry added later gets its
// head overwritten by its first triple.
void XxYxZ_clear(XxYxZ_header* h) {
  if (h->top == 0) return;
  X_root_clear(h);
  for (int k = 0; k < 3; k++) {
    if (h->X_hd[k] != nullptr) X_clear(h->X_hd[k]);
    if (h->XxY_hd[k] != nullptr) XxY_clear(h->XxY_hd[k]);
  }
}

void XxYxZ_lock(XxYxZ_header* h) {
  if (h->is_locked) return;
  for (int k = 0; k < 6; k++) {
    if (h->lnk_hd[k] == nullptr) continue;
    // Locking a sub-table can resize it, so the callback's target is set again for each kind.
    served_header = h;
    served_kind = k;
    if (k < 3)
      X_lock(h->X_hd[k]);
    else
      XxY_lock(h->XxY_hd[k - 3]);
  }
  X_root_lock(h);
}

// Pair tables go through XxY_unlock and value tables just have their flag reset. Capacities do not
// change, so the callback needs no target here.
void XxYxZ_unlock(XxYxZ_header* h) {
  if (!h->is_locked) return;
  for (int k = 0; k < 3; k++) {
    if (h->X_hd[k] != nullptr) h->X_hd[k]->is_locked = 0;
    if (h->XxY_hd[k] != nullptr) XxY_unlock(h->XxY_hd[k]);
  }
  h->is_locked = 0;
}

void XxYxZ_free(XxYxZ_header* h) {
  if (!h->is_allocated) return;
  // Copied before X_root_free works on the header, because the loop below still needs it.
  bool is_static = h->is_static != 0;
  if (!is_static) {
    if (h->stat_file != nullptr) XxYxZ_stat(h->stat_file, h);
    free_if(h->display);
    h->display = nullptr;
    X_root_free(h);
  }
  for (int k = 0; k < 6; k++) {
    bool present = k < 3 ? h->X_hd[k] != nullptr : h->XxY_hd[k - 3] != nullptr;
    // Asked before the sub-table is freed. lnk_hd shares the sub-table's ownership, while lnk
    // follows the triple table, so a static table can still release sub-tables that are not
    // static.
    if (present && !sub_is_static(h, k)) {
      free_if(h->lnk_hd[k]);
      h->lnk_hd[k] = nullptr;
      if (k < 3) {
        X_free(h->X_hd[k]);
        if (!h->X_is_static[k]) {
          kdcont_free(h->X_hd[k]);
          h->X_hd[k] = nullptr;
        }
      } else {
        XxY_free(h->XxY_hd[k - 3]);
        // The contents and the header are owned separately: a compiled header may stay in place,
        // and then its pointer is kept as well.
        if (!h->XxY_is_static[k - 3]) {
          kdcont_free(h->XxY_hd[k - 3]);
          h->XxY_hd[k - 3] = nullptr;
        }
      }
    }
    if (!is_static) {
      free_if(h->lnk[k]);
      h->lnk[k] = nullptr;
    }
  }
}

// install derives suppress from the lists present; the loop then reconnects each sub-table to
// XxYxZ_assoc_oflw, so that its growth resizes the heads again.
void XxYxZ_reuse(XxYxZ_header* h, const char* name, void (*user_oflw)(int, int), FILE* stat_file) {
  install(h, name, user_oflw, stat_file);
  for (int k = 0; k < 6; k++) {
    if (h->lnk_hd[k] == nullptr) continue;
    if (k < 3)
      X_reuse(h->X_hd[k], name, XxYxZ_assoc_oflw, stat_file);
    else
      XxY_reuse(h->XxY_hd[k - 3], name, XxYxZ_assoc_oflw, stat_file);
  }
}

void XxYxZ_stat(FILE* stream, const XxYxZ_header* h) {
  if (stream == nullptr) return;
  X_root_stat(stream, h);
  if (h->top == 0) return;
  for (int k = 0; k < 6; k++) {
    if (h->lnk_hd[k] == nullptr) continue;
    const char* prefix = k < 3 ? "X" : "XY";
    fprintf(stream, "%s_statistics\n", prefix);
    if (k < 3)
      X_stat(stream, h->X_hd[k]);
    else
      XxY_stat(stream, h->XxY_hd[k - 3]);
    int top = sub_top(h, k);
    // With no entries the minimum is reported as 0 and not as the large starting value; the
    // division below is guarded for the same case.
    long minl = top > 0 ? X_root_7F : 0, maxl = 0, total = 0;
    for (int a = 1; a <= top; a++) {
      long l = 0;
      for (int i = h->lnk_hd[k][a]; i != 0; i = h->lnk[k][i]) l++;
      total += l;
      if (l < minl) minl = l;
      if (l > maxl) maxl = l;
    }
    fprintf(stream, "%s_minl = %ld, %s_maxl = %ld, %s_meanl = %ld\n", prefix, minl, prefix, maxl, prefix,
            top > 0 ? total / top : 0L);
  }
}

bool XxYxZ_write(const XxYxZ_header* h, int fd) {
  // Depends on XxYxZ_elem being three consecutive ints. Element 0 is included, so top = 2 writes 9
  // ints.
  if (!X_root_write(h, fd) || !X_root_write_ints(fd, &h->display[0].X, 3 * (h->top + 1L))) return false;
  for (int k = 0; k < 6; k++) {
    // One byte per kind tells the reader whether a sub-table, its heads and its links follow. The
    // reader expects the six kinds in this same order.
    char has = h->lnk_hd[k] != nullptr ? 1 : 0;
    if (write(fd, &has, 1) != 1) return false;
    if (!has) continue;
    bool ok = k < 3 ? X_write(h->X_hd[k], fd) : XxY_write(h->XxY_hd[k - 3], fd);
    if (!ok || !X_root_write_ints(fd, h->lnk_hd[k], sub_top(h, k) + 1L) ||
        !X_root_write_ints(fd, h->lnk[k], h->top + 1L))
      return false;
  }
  return true;
}

// Reads in the order XxYxZ_write uses and returns false at the first failure. The pairs of checks
// are ordered so that data is loaded before it is tested.
bool XxYxZ_read(XxYxZ_header* h, int fd, const char* name, void (*user_oflw)(int, int), FILE* stat_file) {
  h->display = nullptr;
  clear_kinds(h);
  if (!X_root_read(h, fd)) return false;
  install(h, name, user_oflw, stat_file);
  h->display = new_array<XxYxZ_elem>(h->size + 1L);
  if (!X_root_read_ints(fd, &h->display[0].X, 3 * (h->top + 1L)) || !chains_are_ordered<TripleKind>(*h))
    return false;
  for (int k = 0; k < 6; k++) {
    char has;
    if (read(fd, &has, 1) != 1) return false;
    if (has == 0) continue;
    if (has != 1) return false;
    // A pointer to the common base lets the lock comparison and the list check treat both sorts of
    // sub-table alike.
    const X_root_header* sub;
    bool ok;
    if (k < 3) {
      X_header* x = h->X_hd[k] = new_array<X_header>(1);
      *x = X_header{};
      ok = X_read(x, fd, name, XxYxZ_assoc_oflw, stat_file);
      sub = x;
    } else {
      XxY_header* xy = h->XxY_hd[k - 3] = new_array<XxY_header>(1);
      *xy = XxY_header{};
      // A pair table keeps no lists of its own.
      ok = XxY_read(xy, fd, name, XxYxZ_assoc_oflw, stat_file) && xy->suppress == nullptr;
      sub = xy;
    }
    if (!ok) return false;
    // Possible only now, since the number of heads comes from the sub-table just read; the links
    // are sized by the triple table.
    h->lnk_hd[k] = new_array<int>(sub_size(h, k) + 1L);
    h->lnk[k] = new_array<int>(h->size + 1L);
    h->suppress = XxYxZ_suppress;
    // Locking and unlocking move the sub-tables with the table.
    if ((sub->is_locked != 0) != (h->is_locked != 0)) return false;
    // Tells whether triple e belongs on the list of entry v by comparing its coordinates with
    // those stored in the sub-table.
    auto own_value = [h, k](int e, int v) {
      Triple t = TripleKind::key(*h, e);
      if (k < 3) return first_of(t, k) == h->X_hd[k]->display[v].X;
      const XxY_elem& p = h->XxY_hd[k - 3]->display[v];
      return first_of(t, k) == p.X && second_of(t, k) == p.Y;
    };
    // Both arrays must be complete before lists_are_sound follows them, which the short-circuit
    // order ensures.
    if (!X_root_read_ints(fd, h->lnk_hd[k], sub_top(h, k) + 1L) || !X_root_read_ints(fd, h->lnk[k], h->top + 1L) ||
        !lists_are_sound(*h, *sub, h->lnk_hd[k], h->lnk[k], own_value))
      return false;
  }
  return true;
}

// ---------------------------------------------------------------- C source

namespace {

// The name of the sub-table of kind k: the table's name cut to 120
// characters and "_X_hd_k" (kinds 0-2), or cut to 118 and "_XxY_hd_(k-3)".
// The header's initialiser refers to the same text.
std::string sub_table_name(const char* name, int k) {
  return k < 3 ? std::string(name).substr(0, 120) + "_X_hd_" + std::to_string(k)
               : std::string(name).substr(0, 118) + "_XxY_hd_" + std::to_string(k - 3);
}

}  // namespace

// Emits the data that the header initialiser names, so it has to be written ahead of it. The index
// comment appears before every fourth triple.
void XxYxZ_array_to_c(const XxYxZ_header* h, FILE* f, const char* name) {
  fprintf(f, "\n\nstatic struct XxYxZ_elem %s_display [%ld] = {", name, h->size + 1L);
  for (long i = 0; i <= h->top; i++) {
    if (i % 4 == 0) fprintf(f, "\n/* %ld */ ", i);
    const XxYxZ_elem& e = h->display[i];
    fprintf(f, "{%ld, %ld, %ld}, ", static_cast<long>(e.X), static_cast<long>(e.Y), static_cast<long>(e.Z));
  }
  fputs("\n};\n", f);
  for (int k = 0; k < 6; k++) {
    if (h->lnk_hd[k] == nullptr) continue;
    if (k < 3)
      X_to_c(h->X_hd[k], f, sub_table_name(name, k).c_str(), true);
    else
      XxY_to_c(h->XxY_hd[k - 3], f, sub_table_name(name, k).c_str(), true);
    X_root_lists_to_c(f, name, k, h->lnk_hd[k], sub_size(h, k), sub_top(h, k), h->lnk[k], h->size, h->top);
  }
  X_root_array_to_c(h, f, name);
}

// Writes positional initialisers, so the order of the lines is tied to the field order of
// XxYxZ_header. Kinds that are not kept become NULL.
void XxYxZ_header_to_c(const XxYxZ_header* h, FILE* f, const char* name) {
  X_root_header_to_c(h, f, name);
  fprintf(f, "%s_display, /* display */\n", name);
  // One initialiser line of n entries: "{a, b, c}, /* comment */".
  auto line = [f](const std::string* e, int n, const char* comment) {
    fputc('{', f);
    for (int i = 0; i < n; i++) fprintf(f, i + 1 < n ? "%s, " : "%s", e[i].c_str());
    fprintf(f, "}, /* %s */\n", comment);
  };
  std::string e[6];
  for (int k = 0; k < 3; k++) e[k] = h->lnk_hd[k] != nullptr ? "&" + sub_table_name(name, k) : "NULL";
  line(e, 3, "X_hd [3]");
  // Reuses the first three strings for kinds 3 to 5, which is why the index is shifted by 3.
  for (int k = 3; k < 6; k++) e[k - 3] = h->lnk_hd[k] != nullptr ? "&" + sub_table_name(name, k) : "NULL";
  line(e, 3, "XxY_hd [3]");
  for (int k = 0; k < 6; k++) e[k] = h->lnk_hd[k] != nullptr ? std::string(name) + "_lnk_hd_" + std::to_string(k) : "NULL";
  line(e, 6, "lnk_hd [6]");
  for (int k = 0; k < 6; k++) e[k] = h->lnk_hd[k] != nullptr ? std::string(name) + "_lnk_" + std::to_string(k) : "NULL";
  line(e, 6, "lnk [6]");
  // The compiled sub-table headers are marked static so that XxYxZ_free leaves them in place.
  fputs("{KDTRUE, KDTRUE, KDTRUE}, /* X_is_static [3] */\n", f);
  fputs("{KDTRUE, KDTRUE, KDTRUE} /* XxY_is_static [3] */\n", f);
  fputc('}', f);
}

// The arrays come first because C requires the names used in the header's initialiser to be
// declared before it.
void XxYxZ_to_c(const XxYxZ_header* h, FILE* f, const char* name, bool is_static) {
  XxYxZ_array_to_c(h, f, name);
  fprintf(f, "\n\n%sXxYxZ_header %s =\n", is_static ? "static " : "", name);
  XxYxZ_header_to_c(h, f, name);
  fprintf(f, " /* End XxYxZ_header %s */;\n", name);
}

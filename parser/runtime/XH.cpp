// Hash-consing tables of int lists: see XH.h.
#include "XH.h"

#include <climits>
#include <cstdint>
#include <cstring>

#include "kderr.h"
#include "kdc_to_str.h"
#include "kdmem.h"

namespace {

// Bit 31 of a link word tells whether the element that owns the word is erased; it says nothing
// about the element linked to. A word is therefore rewritten as (old & ERASED) | target and
// followed through & LINK, which gives 0 at the end of a chain.
constexpr int ERASED = INT_MIN;
constexpr int LINK = INT_MAX;

template <class T>
T* new_array(long n) {
  return static_cast<T*>(kdcont_malloc(sizeof(T) * static_cast<size_t>(n)));
}

// The block may move, so addresses of entries in the old array must be taken again after the call.
template <class T>
T* resize(T* a, long n) {
  return static_cast<T*>(kdcont_realloc(a, sizeof(T) * static_cast<size_t>(n)));
}

template <class T>
T* copy_of(const T* a, long n) {
  T* c = new_array<T>(n);
  memcpy(c, a, sizeof(T) * static_cast<size_t>(n));
  return c;
}

// Bucket of a list hash: the high half of a 64-bit product depends on every
// bit of the hash, and its low bits pick the bucket, so that doubling the
// bucket count splits bucket b into b and b + old count.
unsigned bucket_of(int hash, int hash_size) {
  // For hash 1 the high half is 0x9E3779B9: 8 buckets give bucket 1, 16 buckets give 9, which is 1
  // + 8. The mask needs hash_size to be a power of two. XH2c writes out bucket heads placed by
  // this function, so changing it makes tables generated earlier unsearchable.
  uint64_t m = static_cast<uint64_t>(static_cast<uint32_t>(hash)) * 0x9E3779B97F4A7C15ull;
  return static_cast<unsigned>(m >> 32) & static_cast<unsigned>(hash_size - 1);
}

int top_of(const XH_header* h) { return h->display[0].lnk; }

// Compiled-in arrays become owned copies before anything reallocates them.
void own_arrays(XH_header* h) {
  if (h->is_allocated) return;
  h->hash_display = copy_of(h->hash_display, h->hash_size);
  // The full capacity is copied, not just the part below top: the entry written just before growth
  // can be the last one, display[size] or list[list_size].
  h->display = copy_of(h->display, h->display[0].X + 1L);
  h->list = copy_of(h->list, h->list_size + 1L);
  h->is_allocated = 1;
}

void overflow_message(const XH_header* h, const char* array, long old_size, long new_size) {
  if (h->stat_file != nullptr)
    fprintf(h->stat_file, "%s: %s.%s of size %ld overflowed: reallocation with size %ld.\n", "XH_mngr", h->name,
            array, old_size, new_size);
}

// Order of chains: hash (unsigned), then length, then contents.  Compares
// element e with the pushed list (hash s, positions start .. start+len-1).
int compare(const XH_header* h, int e, unsigned s, int start, int len) {
  unsigned es = static_cast<unsigned>(h->display[e].scrmbl);
  if (es != s) return es < s ? -1 : 1;
  // Entry e + 1 exists even for the last element, because entry top holds the start of the pushed
  // list, which is also the end of list top - 1.
  int from = h->display[e].X, elen = h->display[e + 1].X - from;
  if (elen != len) return elen < len ? -1 : 1;
  const int* a = h->list + from;
  const int* b = h->list + start;
  for (int p = 0; p < len; p++)
    if (a[p] != b[p]) return a[p] < b[p] ? -1 : 1;
  return 0;
}

// Finds the pushed list: returns its element or 0; *prev is the element
// after which it goes (0: the bucket head).
int find(const XH_header* h, unsigned b, int* prev) {
  // Erased elements are found as well, so callers test the sign of lnk. The pushed list is left in
  // place; dropping or keeping it is up to the caller.
  int top = top_of(h);
  int start = h->display[top].X, len = h->list[0] - start;
  unsigned s = static_cast<unsigned>(h->scrmbl);
  int p = 0;
  for (int e = h->hash_display[b]; e != 0; e = h->display[e].lnk & LINK) {
    int c = compare(h, e, s, start, len);
    if (c == 0) {
      *prev = p;
      return e;
    }
    // Chains ascend, so the first element that sorts after the pushed list ends the search, and p
    // is its predecessor.
    if (c > 0) break;
    p = e;
  }
  *prev = p;
  return 0;
}

// Doubles display and the buckets after a new list filled display.
void grow(XH_header* h) {
  own_arrays(h);
  // XH_set has already linked the new list and advanced top: with size 4, growth comes once
  // element 3 is stored and top is 4.
  int old_size = h->display[0].X;
  if (old_size > INT_MAX / 2 - 1) kdtrap("XH_mngr", h->name);
  int new_size = 2 * old_size;
  int top = top_of(h);
  h->display = resize(h->display, new_size + 1L);
  h->display[0].X = new_size;
  // XH_set leaves this entry to grow, since entry top can lie beyond the old array. It closes the
  // new list and starts the next one.
  h->display[top].X = h->list[0];
  int old_buckets = h->hash_size;
  // 2^30 buckets cannot be doubled within an int; from there only display grows and the chains get
  // longer.
  if (old_buckets <= INT_MAX / 2) {
    int buckets = 2 * old_buckets;
    overflow_message(h, "display", old_size, new_size);
    overflow_message(h, "hash_display", old_buckets, buckets);
    h->hash_display = resize(h->hash_display, buckets);
    h->hash_size = buckets;
    // Split every chain in two, keeping the relative order (so both stay
    // sorted); each element keeps its own erased bit.
    for (int b = 0; b < old_buckets; b++) {
      // Each tail is the address of the word that will receive the next element of its half. Both
      // arrays were resized before this point, so the addresses stay valid during the split.
      int* tail[2] = {&h->hash_display[b], &h->hash_display[b + old_buckets]};
      int e = h->hash_display[b];
      // The upper half of the resized bucket array holds no defined values yet.
      h->hash_display[b + old_buckets] = 0;
      while (e != 0) {
        // The successor must be read first, because this lnk becomes a tail and may be overwritten
        // in the next round.
        int next = h->display[e].lnk & LINK;
        int side = bucket_of(h->display[e].scrmbl, buckets) == static_cast<unsigned>(b) ? 0 : 1;
        *tail[side] = (*tail[side] & ERASED) | e;
        tail[side] = &h->display[e].lnk;
        e = next;
      }
      *tail[0] &= ERASED;
      *tail[1] &= ERASED;
    }
  } else {
    overflow_message(h, "display", old_size, new_size);
  }
  // The callback runs last, when the table is consistent again and both sizes are final.
  if (h->oflw != nullptr) h->oflw(old_size, new_size);
}

// The word that links to element e in its chain.
int* link_to(XH_header* h, int e) {
  // Element e must still be in its chain, erased or not: the walk has no test for the end of the
  // chain.
  int* link = &h->hash_display[bucket_of(h->display[e].scrmbl, h->hash_size)];
  while ((*link & LINK) != e) link = &h->display[*link & LINK].lnk;
  return link;
}

}  // namespace

void XH_alloc(XH_header* h, const char* name, int init_elem_nb, int average_chain, int average_list_length,
              void (*oflw)(int, int), FILE* stat_file) {
  (void)average_chain;  // the bucket count follows the element count
  if (init_elem_nb < 1) init_elem_nb = 1;
  if (average_list_length < 1) average_list_length = 1;
  // For 100 elements of average length 4 this gives 400 list positions, and the loop below settles
  // on 128 buckets.
  long list_size = static_cast<long>(init_elem_nb) * average_list_length;
  if (init_elem_nb > INT_MAX / 2 || list_size > INT_MAX / 2) kdtrap("XH_mngr", name);
  int buckets = 2;
  while (buckets < init_elem_nb) buckets <<= 1;
  // Only the pointer is kept, so the name must outlive the table. Arrays the header held before
  // are overwritten, not freed.
  h->name = name;
  h->hash_size = buckets;
  // find reads bucket heads before anything has been written to them, so they have to start as 0.
  h->hash_display = static_cast<int*>(kdcont_alloc(static_cast<size_t>(buckets), sizeof(int)));
  h->display = new_array<XH_elem>(init_elem_nb + 1L);
  h->display[0] = {1, 0, init_elem_nb};
  h->display[1].X = 1;
  h->list_size = static_cast<int>(list_size);
  h->list = new_array<int>(list_size + 1);
  h->list[0] = 1;
  h->scrmbl = 0;
  h->oflw = oflw;
  h->stat_file = stat_file;
  h->is_locked = 0;
  h->is_allocated = 1;
}

int XH_oflw(XH_header* h) {
  if (h->is_locked) kdtrap("XH_push", h->name);
  own_arrays(h);
  // XH_push calls this after storing its int at position list_size, the last word of the area.
  // Doubling restores list[0] <= list_size, which lets the next push write without checking first.
  int old_size = h->list_size;
  if (old_size > INT_MAX / 2 - 1) kdtrap("XH_mngr", h->name);
  int new_size = old_size > 0 ? 2 * old_size : 1;
  overflow_message(h, "list", old_size, new_size);
  h->list = resize(h->list, new_size + 1L);
  h->list_size = new_size;
  return 1;
}

bool XH_set(XH_header* h, int* index) {
  unsigned b = bucket_of(h->scrmbl, h->hash_size);
  int prev;
  int top = top_of(h);
  int e = find(h, b, &prev);
  if (e != 0) {
    // Moving list[0] back to the start of the pushed list is enough to drop it; its ints are
    // simply overwritten by later pushes.
    h->list[0] = h->display[top].X;  // the pushed copy is dropped
    h->scrmbl = 0;
    *index = e;
    if (h->display[e].lnk >= 0) return true;
    if (h->is_locked) kdtrap("XH_set", h->name);
    // Reviving only clears the bit: the element never left its chain, so its index, hash and
    // position still hold.
    h->display[e].lnk &= LINK;
    return false;
  }
  if (h->is_locked) kdtrap("XH_set", h->name);
  // The word to change belongs to the predecessor, or is the bucket head if the list sorts first.
  // Its erased bit describes the predecessor and must not pass to the new element.
  int* link = prev != 0 ? &h->display[prev].lnk : &h->hash_display[b];
  h->display[top].lnk = *link & LINK;
  h->display[top].scrmbl = h->scrmbl;
  *link = (*link & ERASED) | top;
  h->scrmbl = 0;
  *index = top;
  // The ints already lie where the list will stay, so nothing is copied: the list is closed by
  // making the next entry start at list[0].
  h->display[0].lnk = ++top;
  if (top < h->display[0].X)
    h->display[top].X = h->list[0];
  else
    grow(h);
  return false;
}

int XH_is_set(XH_header* h) {
  int prev;
  int e = find(h, bucket_of(h->scrmbl, h->hash_size), &prev);
  // The pushed list is dropped whether or not it was found, so the next push starts a fresh list.
  h->list[0] = h->display[top_of(h)].X;
  h->scrmbl = 0;
  return e != 0 && h->display[e].lnk >= 0 ? e : 0;
}

void XH_clear(XH_header* h) {
  if (top_of(h) == 1) return;
  memset(h->hash_display, 0, sizeof(int) * static_cast<size_t>(h->hash_size));
  h->display[0].lnk = 1;
  h->display[1].X = 1;
  h->list[0] = 1;
  h->scrmbl = 0;
  // Emptying a table that held lists also lifts its lock; the arrays keep their capacity.
  h->is_locked = 0;
}

void XH_lock(XH_header* h) {
  if (h->is_locked) return;
  h->is_locked = 1;
  if (!h->is_allocated) return;  // compiled-in arrays cannot shrink
  int top = top_of(h), old_size = h->display[0].X;
  h->list_size = h->list[0];
  h->list = resize(h->list, h->list_size + 1L);
  // Entry top is kept because it marks the end of the last list. The bucket array keeps its size,
  // since another bucket count would move elements to other buckets.
  h->display = resize(h->display, top + 1L);
  h->display[0].X = top;
  if (h->oflw != nullptr) h->oflw(old_size, top);
}

void XH_pack(XH_header* h, int first, void (*move)(int, int)) {
  int top = top_of(h);
  if (first < 1) first = 1;
  int slot = 0, pos = 0;  // next free slot and list position, once an erased list was met
  for (int i = first; i < top; i++) {
    // Both bounds are read before anything is written: storing the end of a moved list in entry
    // slot + 1 can overwrite the start of list i.
    int start = h->display[i].X, end = h->display[i + 1].X;
    if (h->display[i].lnk < 0) {
      // The predecessor may itself be erased, either below first or not reached yet, so its own
      // bit is kept while i is unlinked.
      int* link = link_to(h, i);
      *link = (*link & ERASED) | (h->display[i].lnk & LINK);
      if (slot == 0) {
        slot = i;
        pos = start;
      }
      continue;
    }
    if (slot == 0) continue;
    int* link = link_to(h, i);
    *link = (*link & ERASED) | slot;
    // Hash and contents do not change, so the element keeps its place in the sorted chain and only
    // its number differs.
    h->display[slot].lnk = h->display[i].lnk;
    h->display[slot].scrmbl = h->display[i].scrmbl;
    h->display[slot].X = pos;
    memmove(h->list + pos, h->list + start, sizeof(int) * static_cast<size_t>(end - start));
    pos += end - start;
    // Say lists 1, 2 and 3 start at 1, 2 and 4, end at 7, and list 2 is erased. List 3 moves to
    // position 2 as element 2, and entry 3 becomes 5, the new top's start.
    h->display[slot + 1].X = pos;
    slot++;
    // Entry slot - 1 is complete here, but top and list[0] still have their old values, so the
    // callback must not add lists to this table.
    if (move != nullptr) move(i, slot - 1);
  }
  if (slot == 0) return;
  // A list being pushed moves down with the rest.
  int pushed = h->list[0] - h->display[top].X;
  memmove(h->list + pos, h->list + h->display[top].X, sizeof(int) * static_cast<size_t>(pushed));
  h->display[0].lnk = slot;
  h->display[slot].X = pos;
  h->list[0] = pos + pushed;
}

void XH_free(XH_header* h) {
  if (!h->is_allocated) return;
  // The statistics read the arrays, so they come before the frees.
  if (h->stat_file != nullptr) XH_stat(h->stat_file, h);
  kdcont_free(h->list);
  kdcont_free(h->display);
  kdcont_free(h->hash_display);
  h->list = nullptr;
  h->display = nullptr;
  h->hash_display = nullptr;
  // A second XH_free now does nothing; other calls need XH_alloc first.
  h->is_allocated = 0;
}

void XH_stat(FILE* stream, const XH_header* h) {
  if (stream == nullptr) return;
  int top = top_of(h), size = h->display[0].X;
  if (top < 2) {
    fprintf(stream, "name = %s, hash_size = %ld, size = %ld, list_size = %ld is empty.\n", h->name,
            static_cast<long>(h->hash_size), static_cast<long>(size), static_cast<long>(h->list_size));
    return;
  }
  long used = 0, chained = 0, minl = LONG_MAX, maxl = 0, minll = LONG_MAX, maxll = 0;
  for (int b = 0; b < h->hash_size; b++) {
    long l = 0;
    // Erased elements are still chained and therefore counted.
    for (int e = h->hash_display[b]; e != 0; e = h->display[e].lnk & LINK) {
      l++;
      long ll = h->display[e + 1].X - h->display[e].X;
      if (ll < minll) minll = ll;
      if (ll > maxll) maxll = ll;
    }
    // Empty buckets are left out, so minl and meanl describe only buckets in use.
    if (l == 0) continue;
    used++;
    chained += l;
    if (l < minl) minl = l;
    if (l > maxl) maxl = l;
  }
  if (used == 0) minl = minll = 0;
  long list_top = h->list[0];
  long total = 4L * h->hash_size + 12L * size + 4L * h->list_size + 56;
  fprintf(stream,
          "name = %s, hash_size = %ld (%ld%%), size = %ld (%ld%%), minl = %ld, maxl = %ld, meanl = %ld, "
          "list_size = %ld (%ld%%), minll = %ld, maxll = %ld, meanll = %ld, Total_size (byte) = %ld (%ld%%)\n",
          h->name, static_cast<long>(h->hash_size), 100 * used / h->hash_size, static_cast<long>(size),
          100L * top / size, minl, maxl, used > 0 ? chained / used : 0L, static_cast<long>(h->list_size),
          h->list_size > 0 ? 100 * list_top / h->list_size : 0L, minll, maxll, list_top / top, total,
          100 * (4 * list_top + 12L * top + 4L * h->hash_size + 56) / total);
}

// ---------------------------------------------------------------- C source

void XH2c(const XH_header* h, FILE* f, const char* name, bool is_static) {
  long top = h->display[0].lnk;
  fprintf(f, "/* Begin XH_header %s */;\n", name);
  fprintf(f, "static KDINT %s_hash_display [%ld] = {", name, static_cast<long>(h->hash_size));
  for (long b = 0; b < h->hash_size; b++) {
    if (b % 10 == 0) fprintf(f, "\n/* %ld */ ", b);
    fprintf(f, "%ld, ", static_cast<long>(h->hash_display[b]));
  }
  fprintf(f, "\n} /* End %s_hash_display */;\n", name);

  // Only entries 0 to top are written out; C fills the rest of the array with zeros.
  fprintf(f, "static struct XH_elem %s_display [%ld] = {\n", name, h->display[0].X + 1L);
  fprintf(f, "/* top, unused, size */ {%ld, 0, %ld},\n", top, static_cast<long>(h->display[0].X));
  for (long i = 1; i < top; i++) {
    const XH_elem& e = h->display[i];
    fprintf(f, "/* %ld */ {%ld, %ld, %ld},\n", i, static_cast<long>(e.lnk), static_cast<long>(e.scrmbl),
            static_cast<long>(e.X));
  }
  fprintf(f, "/* top==%ld */ {0, 0, %ld},\n", top, static_cast<long>(h->display[top].X));
  fprintf(f, "} /* End %s_display */;\n", name);

  // Lists are contiguous from position 1, so printing them in index order puts each int back at
  // its position. Call this between lists: a half-pushed one is counted in list_top but its ints
  // are not printed.
  fprintf(f, "static KDINT %s_list [%ld] = {\n", name, h->list_size + 1L);
  fprintf(f, "/* list_top */ %ld,", static_cast<long>(h->list[0]));
  for (long i = 1; i < top; i++) {
    fprintf(f, "\n/* %ld */ ", i);
    for (int p = h->display[i].X; p < h->display[i + 1].X; p++) fprintf(f, "%ld, ", static_cast<long>(h->list[p]));
  }
  fprintf(f, "\n/* list_top==%ld */ 0,\n", static_cast<long>(h->list[0]));
  fprintf(f, "} /* End %s_list */;\n", name);

  fprintf(f, "%sXH_header %s = {\n", is_static ? "static " : "", name);
  fputs("/* name */ \"", f);
  for (const char* c = h->name != nullptr ? h->name : ""; *c != '\0'; c++) fputs(kdc_form(*c), f);
  fputs("\",\n", f);
  fprintf(f, "/* hash_display */ &(%s_hash_display [0]),\n", name);
  fprintf(f, "/* display */ &(%s_display [0]),\n", name);
  fprintf(f, "/* list */ &(%s_list [0]),\n", name);
  fprintf(f, "/* hash_size */ %ld,\n", static_cast<long>(h->hash_size));
  fprintf(f, "/* list_size */ %ld,\n", static_cast<long>(h->list_size));
  fprintf(f, "/* scrmbl */ %i,\n", 0);
  fprintf(f, "/* (*oflw)() */ %s,\n", "NULL");
  fprintf(f, "/* stat_file */ %s,\n", "NULL");
  fprintf(f, "/* is_locked */ %s,\n", "KDTRUE");
  // Marked as not owned, the static arrays are never handed to kdcont_free or kdcont_realloc.
  fprintf(f, "/* is_allocated */ %s,\n", "KDFALSE");
  fprintf(f, "} /* End %s */;\n", name);
  fprintf(f, "/* End XH_header %s */;\n", name);
}

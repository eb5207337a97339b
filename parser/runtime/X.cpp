// Hash-consing core and X tables: see X.h.
#include "X.h"

#include <unistd.h>

#include <cstring>

#include "X_root.h"
#include "kderr.h"
#include "kdmem.h"
#include "kdc_to_str.h"
#include "kdutil.h"

using namespace X_root_impl;

// The binary form moves `display` as an array of ints.
static_assert(sizeof(X_elem) == sizeof(int), "X_elem is one int");

namespace {

int* int_array(long n) { return new_array<int>(n); }

struct XKind {
  using Header = X_header;
  using Key = int;
  static uint64_t hash(int x) { return static_cast<uint64_t>(static_cast<uint32_t>(x)) * 0x9E3779B97F4A7C15ull; }
  static int key(const X_header& h, int i) { return h.display[i].X; }
  static int cmp(const X_header& h, int i, int x) { return h.display[i].X < x ? -1 : (h.display[i].X > x ? 1 : 0); }
  static void assign(X_header& h, int i, int x) { h.display[i].X = x; }
  static const char* set_name() { return "X_set"; }
};

// The key the element callbacks work on (see X_root_header).
int current_x;

int X_cmp(X_root_header* root, int i) { return XKind::cmp(*static_cast<X_header*>(root), i, current_x); }

unsigned X_scrmbl(X_root_header* root, int i) {
  current_x = XKind::key(*static_cast<X_header*>(root), i);
  return static_cast<unsigned>(current_x);
}

void X_assign(X_root_header* root, int i) { XKind::assign(*static_cast<X_header*>(root), i, current_x); }

}  // namespace

// ---------------------------------------------------------------- core

int X_root_bucket_count(int size) {
  unsigned n = 2;
  while (n < static_cast<unsigned>(size) && n < (1u << 30)) n <<= 1;
  return static_cast<int>(n);
}

void X_root_int_cpy(const int* from, int* to, int n) {
  if (n >= 0) memcpy(to, from, sizeof(int) * (static_cast<size_t>(n) + 1));
}

int* X_root_resize(int* array, int old, int n, bool is_static) { return resize_array(array, old, n, is_static); }

void X_root_alloc(X_root_header* h, const char* name, int init_size, int average_chain,
                  void (*system_oflw)(X_root_header*, int), void (*user_oflw)(int, int),
                  int (*cmp)(X_root_header*, int), unsigned (*scrmbl)(X_root_header*, int),
                  void (*suppress)(X_root_header*, int), void (*assign)(X_root_header*, int), FILE* stat_file) {
  if (average_chain < 1) average_chain = 1;
  if (init_size < 0) init_size = 0;
  long size = static_cast<long>(average_chain) * kdnext_prime(init_size / average_chain);
  if (size > X_root_7F / 2) kdtrap("X_root_mngr", "X_root_alloc");
  h->name = name;
  h->size = static_cast<int>(size);
  h->hash_size = X_root_bucket_count(h->size);
  h->hash_display = static_cast<int*>(kdcont_alloc(static_cast<size_t>(h->hash_size), sizeof(int)));
  h->hash_lnk = int_array(size + 1);
  h->hash_lnk[0] = 0;
  h->top = 0;
  h->free_buckets = X_root_80;
  h->has_free_buckets = 0;
  X_root_reuse(h, name, system_oflw, user_oflw, cmp, scrmbl, suppress, assign, stat_file);
  h->is_locked = h->is_static = 0;
  h->is_allocated = 1;
}

void X_root_reuse(X_root_header* h, const char* name, void (*system_oflw)(X_root_header*, int),
                  void (*user_oflw)(int, int), int (*cmp)(X_root_header*, int),
                  unsigned (*scrmbl)(X_root_header*, int), void (*suppress)(X_root_header*, int),
                  void (*assign)(X_root_header*, int), FILE* stat_file) {
  h->name = name;
  h->system_oflw = system_oflw;
  h->user_oflw = user_oflw;
  h->cmp = cmp;
  h->scrmbl = scrmbl;
  h->suppress = suppress;
  h->assign = assign;
  h->stat_file = stat_file;
}

void X_root_grow(X_root_header* h) {
  int old_size = h->size;
  if (old_size > X_root_7F / 2) kdtrap("X_root_mngr", h->name);
  int new_size = old_size > 0 ? 2 * old_size : 1;
  if (h->stat_file != nullptr)
    fprintf(h->stat_file, "%s: %s of size %ld overflowed: reallocation with size %ld.\n", "X_root_mngr",
            h->name, static_cast<long>(old_size), static_cast<long>(new_size));
  int buckets = X_root_bucket_count(new_size);
  if (buckets != h->hash_size) {
    // The chains are rebuilt from scratch: nothing to copy.
    if (!h->is_static) kdcont_free(h->hash_display);
    h->hash_display = int_array(buckets);
    h->hash_size = buckets;
  } else if (h->is_static) {
    h->hash_display = int_array(buckets);
  }
  h->hash_lnk = X_root_resize(h->hash_lnk, old_size, new_size, h->is_static);
  h->size = new_size;
  h->system_oflw(h, old_size);
}

int X_root_gc(X_root_header* h) {
  if (h->has_free_buckets == 0) return 0;
  // First unlink the erased elements from their chains, marking them with a
  // link word no live or free element can have; then chain them by index,
  // so that the order of reuse (smallest index first) does not depend on
  // the hash function or the bucket count.
  const int unlinked = -1;
  int* lnk = h->hash_lnk;
  bool any = false;
  for (int b = h->hash_size - 1; b >= 0; b--) {
    int* link = &h->hash_display[b];  // the live word that points at cur
    for (int cur = *link; cur != 0;) {
      int next = next_of(lnk, cur);
      if (lnk[cur] < 0) {
        *link = next;
        lnk[cur] = unlinked;
        any = true;
      } else {
        link = &lnk[cur];
      }
      cur = next;
    }
  }
  h->has_free_buckets = 0;
  int head = 0;
  if (any) {
    for (int e = h->top; e >= 1; e--) {
      if (lnk[e] != unlinked) continue;
      lnk[e] = head != 0 ? (head | X_root_80) : X_root_80;
      head = e;
    }
  }
  return head;
}

void X_root_append_free(X_root_header* h, int head) {
  if (head == 0) return;
  if (h->free_buckets == X_root_80) {
    h->free_buckets = head | X_root_80;
    return;
  }
  int e = h->free_buckets & X_root_7F;
  while (next_of(h->hash_lnk, e) != 0) e = next_of(h->hash_lnk, e);
  h->hash_lnk[e] = head | X_root_80;
}

void X_root_lock(X_root_header* h) {
  h->is_locked = 1;
  if (h->is_static || h->top >= h->size) return;
  h->size = h->top;
  h->hash_lnk = static_cast<int*>(kdcont_realloc(h->hash_lnk, sizeof(int) * (static_cast<size_t>(h->top) + 1)));
  h->system_oflw(h, h->top);
  if (h->user_oflw != nullptr) h->user_oflw(h->top, h->top);
}

void X_root_clear(X_root_header* h) {
  if (h->top == 0) return;
  memset(h->hash_display, 0, sizeof(int) * static_cast<size_t>(h->hash_size));
  h->top = 0;
  h->free_buckets = X_root_80;
  h->has_free_buckets = 0;
  h->is_locked = 0;
}

void X_root_free(X_root_header* h) {
  free_if(h->hash_display);
  free_if(h->hash_lnk);
  h->hash_display = h->hash_lnk = nullptr;
  h->hash_size = h->top = h->size = 0;
  h->is_allocated = 0;
}

void X_root_stat(FILE* stream, const X_root_header* h) {
  if (stream == nullptr) return;
  if (h->top == 0) {
    fprintf(stream, "name = %s, hash_size = %ld, size = %ld is empty.\n", h->name, static_cast<long>(h->hash_size),
            static_cast<long>(h->size));
    return;
  }
  long used = 0, total = 0, minl = X_root_7F, maxl = 0;
  for (int b = 0; b < h->hash_size; b++) {
    long l = 0;
    for (int i = h->hash_display[b]; i != 0; i = next_of(h->hash_lnk, i)) l++;
    if (l == 0) continue;
    used++;
    total += l;
    if (l < minl) minl = l;
    if (l > maxl) maxl = l;
  }
  if (used == 0) minl = 0;
  fprintf(stream,
          "name = %s, hash_size = %ld (%ld%%), size = %ld (%ld%%), minl = %ld, maxl = %ld, meanl = %ld\n", h->name,
          static_cast<long>(h->hash_size), 100 * used / h->hash_size, static_cast<long>(h->size),
          h->size > 0 ? 100L * h->top / h->size : 0L, minl, maxl, used > 0 ? total / used : 0L);
}

bool X_root_write_ints(int fd, const int* from, long n) {
  return n <= 0 || kdfile_write(fd, from, sizeof(int) * static_cast<size_t>(n));
}

bool X_root_read_ints(int fd, int* to, long n) {
  return n <= 0 || kdfile_read(fd, to, sizeof(int) * static_cast<size_t>(n));
}

bool X_root_write(const X_root_header* h, int fd) {
  int fields[5] = {h->hash_size, h->top, h->size, h->free_buckets, h->has_free_buckets};
  return X_root_write_ints(fd, fields, 5) && write(fd, &h->is_locked, 1) == 1 &&
         X_root_write_ints(fd, h->hash_display, h->hash_size) && X_root_write_ints(fd, h->hash_lnk, h->top + 1L);
}

namespace {

// A stored table's chains and free list, checked before it is used: every
// bucket head and every link followed names an element 0..top, the free
// list's head and links carry bit 31 (as every free word does), and every
// element 1..top is met exactly once over all the chains and the free list.
// So every walk a lookup, an insertion or a reclamation makes stays inside
// the arrays and ends, and a reclamation meets every element that is not
// free.  An erased element in a chain comes with has_free_buckets set, as
// erasing sets it: a growth, which only happens when nothing is left to
// reclaim, would otherwise drop that element from the chains for good.
// What this code writes always passes.
bool links_are_sound(const X_root_header* h) {
  const int top = h->top;
  const int* lnk = h->hash_lnk;
  char* seen = static_cast<char*>(kdcont_alloc(static_cast<size_t>(top) + 1, 1));
  long met = 0;
  bool ok = true;
  for (int b = 0; ok && b < h->hash_size; b++) {
    int i = h->hash_display[b];
    if (i < 0 || i > top) ok = false;
    while (ok && i != 0) {
      if (seen[i] || (lnk[i] < 0 && h->has_free_buckets == 0)) {
        ok = false;
        break;
      }
      seen[i] = 1;
      met++;
      i = next_of(lnk, i);
      if (i > top) ok = false;
    }
  }
  if (ok && h->free_buckets >= 0) ok = false;
  for (int i = h->free_buckets & X_root_7F; ok && i != 0; i = next_of(lnk, i)) {
    if (i > top || seen[i] || lnk[i] >= 0) {
      ok = false;
      break;
    }
    seen[i] = 1;
    met++;
  }
  kdcont_free(seen);
  return ok && met == top;
}

}  // namespace

bool X_root_read(X_root_header* h, int fd) {
  int fields[5];
  if (!X_root_read_ints(fd, fields, 5) || read(fd, &h->is_locked, 1) != 1) return false;
  // The lock byte is written as 0 or 1; any other byte is a damaged file
  // (read as locked, it would make the first insertion of a new key trap).
  if (h->is_locked != 0 && h->is_locked != 1) return false;
  int hash_size = fields[0], top = fields[1], size = fields[2];
  // Only what this code writes is accepted: a power-of-two bucket count and top <= size.
  if (hash_size < 2 || (hash_size & (hash_size - 1)) != 0 || top < 0 || size < top || size > X_root_7F / 2)
    return false;
  // A file too short for the buckets and links it declares is refused
  // before room is taken for them.
  if (!kdfile_holds(fd, 4ull * static_cast<uint64_t>(hash_size) + 4ull * (static_cast<uint64_t>(top) + 1)))
    return false;
  h->hash_size = hash_size;
  h->top = top;
  h->size = size;
  h->free_buckets = fields[3];
  h->has_free_buckets = fields[4];
  h->hash_display = int_array(hash_size);
  h->hash_lnk = int_array(size + 1L);
  h->is_static = 0;
  h->is_allocated = 1;
  return X_root_read_ints(fd, h->hash_display, hash_size) && X_root_read_ints(fd, h->hash_lnk, top + 1L) &&
         links_are_sound(h);
}

// ---------------------------------------------------------------- X tables

void X_system_oflw(X_root_header* root, int old_size) {
  X_header* h = static_cast<X_header*>(root);
  h->display = resize_array(h->display, old_size, h->size, h->is_static != 0);
}

void X_alloc(X_header* h, const char* name, int init_size, int average_chain, void (*user_oflw)(int, int),
             FILE* stat_file) {
  X_root_alloc(h, name, init_size, average_chain, X_system_oflw, user_oflw, X_cmp, X_scrmbl, nullptr, X_assign,
               stat_file);
  h->display = new_array<X_elem>(h->size + 1L);
  h->display[0].X = 0;
}

bool X_set(X_header* h, int x, int* index) { return X_root_impl::set<XKind>(*h, x, index); }

int X_is_set(const X_header* h, int x) { return X_root_impl::is_set<XKind>(*h, x); }

void X_gc(X_header* h) { X_root_append_free(h, X_root_gc(h)); }

void X_clear(X_header* h) { X_root_clear(h); }

void X_lock(X_header* h) {
  if (!h->is_locked) X_root_lock(h);
}

void X_stat(FILE* stream, const X_header* h) { X_root_stat(stream, h); }

void X_free(X_header* h) {
  if (h->is_static || !h->is_allocated) return;
  if (h->stat_file != nullptr) X_stat(h->stat_file, h);
  free_if(h->display);
  h->display = nullptr;
  X_root_free(h);
}

void X_reuse(X_header* h, const char* name, void (*user_oflw)(int, int), FILE* stat_file) {
  X_root_reuse(h, name, X_system_oflw, user_oflw, X_cmp, X_scrmbl, nullptr, X_assign, stat_file);
}

bool X_write(const X_header* h, int fd) {
  return X_root_write(h, fd) && X_root_write_ints(fd, &h->display[0].X, h->top + 1L);
}

bool X_read(X_header* h, int fd, const char* name, void (*user_oflw)(int, int), FILE* stat_file) {
  h->display = nullptr;
  if (!X_root_read(h, fd)) return false;
  X_reuse(h, name, user_oflw, stat_file);
  h->display = new_array<X_elem>(h->size + 1L);
  return X_root_read_ints(fd, &h->display[0].X, h->top + 1L) && chains_are_ordered<XKind>(*h);
}

// ---------------------------------------------------------------- C source

void X_root_ints_to_c(FILE* f, const int* a, long last, int per_line) {
  for (long i = 0; i <= last; i++) {
    if (i % per_line == 0) fprintf(f, "\n/* %ld */ ", i);
    fprintf(f, "%ld, ", static_cast<long>(a[i]));
  }
}

void X_root_lists_to_c(FILE* f, const char* name, int k, const int* lnk_hd, int sub_size, int sub_top,
                       const int* lnk, int size, int top) {
  fprintf(f, "\n\nstatic KDINT %s_lnk_hd_%ld [%ld] = {", name, static_cast<long>(k), sub_size + 1L);
  X_root_ints_to_c(f, lnk_hd, sub_top, 8);
  fputs("\n};\n", f);
  fprintf(f, "\n\nstatic KDINT %s_lnk_%ld [%ld] = {", name, static_cast<long>(k), size + 1L);
  X_root_ints_to_c(f, lnk, top, 8);
  fputs("\n};\n", f);
}

void X_root_array_to_c(const X_root_header* h, FILE* f, const char* name) {
  long last = h->hash_size - 1L;
  while (last >= 0 && h->hash_display[last] == 0) last--;
  if (last < 0) {
    // Sized like the table's bucket count, so that a lookup in the compiled
    // table reads inside the array.
    fprintf(f, "\n\nstatic KDINT %s_hash_display [%ld] /* empty */;\n", name, static_cast<long>(h->hash_size > 0 ? h->hash_size : 1));
  } else {
    fprintf(f, "\n\nstatic KDINT %s_hash_display [%ld] = {", name, static_cast<long>(h->hash_size > 0 ? h->hash_size : 1));
    X_root_ints_to_c(f, h->hash_display, last, 8);
    fputs("\n}", f);
  }
  fprintf(f, ";\n\n\nstatic KDINT %s_hash_lnk [%ld]", name, h->size + 1L);
  last = h->top;
  while (last >= 0 && h->hash_lnk[last] == 0) last--;
  if (last < 0) {
    fputs(" /* empty */", f);
  } else {
    fputs(" = {", f);
    X_root_ints_to_c(f, h->hash_lnk, last, 8);
    fputs("\n}", f);
  }
  fputs(";\n", f);
}

void X_root_header_to_c(const X_root_header* h, FILE* f, const char* name) {
  fputc('{', f);
  fputc('"', f);
  for (const char* c = h->name != nullptr ? h->name : ""; *c != '\0'; c++) fputs(kdc_form(*c), f);
  fputs("\", /* name */\n", f);
  fprintf(f, "%s_hash_display, /* hash_display */\n", name);
  fprintf(f, "%s_hash_lnk, /* hash_lnk */\n", name);
  fprintf(f, "%ld, /* hash_size */\n", static_cast<long>(h->hash_size));
  fprintf(f, "%ld, /* top */\n", static_cast<long>(h->top));
  fprintf(f, "%ld, /* size */\n", static_cast<long>(h->size));
  if (h->free_buckets == X_root_80)
    fputs("X_root_80, /* free_buckets */\n", f);
  else
    fprintf(f, "%ld, /* free_buckets */\n", static_cast<long>(h->free_buckets));
  fprintf(f, "%ld, /* has_free_buckets */\n", static_cast<long>(h->has_free_buckets));
  fputs("NULL, /* (*system_oflw) () */\n", f);
  fputs("NULL, /* (*user_oflw) () */\n", f);
  fputs("NULL, /* (*cmp) () */\n", f);
  fputs("NULL, /* (*scrmbl) () */\n", f);
  fputs("NULL, /* (*suppress) () */\n", f);
  fputs("NULL, /* (*assign) () */\n", f);
  fputs("NULL, /* stat_file */\n", f);
  fprintf(f, "%ld, /* is_locked */\n", h->is_locked ? 1L : 0L);
  fputs("KDTRUE, /* is_static */\n", f);
  fputs("KDTRUE, /* is_allocated */\n", f);
}

void X_array_to_c(const X_header* h, FILE* f, const char* name) {
  fprintf(f, "\n\nstatic struct X_elem %s_display [%ld] = {", name, h->size + 1L);
  for (long i = 0; i <= h->top; i++) {
    if (i % 8 == 0) fprintf(f, "\n/* %ld */ ", i);
    fprintf(f, "{%ld}, ", static_cast<long>(h->display[i].X));
  }
  fputs("\n};\n", f);
  X_root_array_to_c(h, f, name);
}

void X_header_to_c(const X_header* h, FILE* f, const char* name) {
  X_root_header_to_c(h, f, name);
  fprintf(f, "%s_display /* display */\n", name);
  fputc('}', f);
}

void X_to_c(const X_header* h, FILE* f, const char* name, bool is_static) {
  X_array_to_c(h, f, name);
  fprintf(f, "\n\n%sX_header %s =\n", is_static ? "static " : "", name);
  X_header_to_c(h, f, name);
  fprintf(f, " /* End X_header %s */;\n", name);
}

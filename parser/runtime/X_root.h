// X_root.h: lookup and insertion of the hash-consing core (X.h), written once
// as templates over a kind's key so that the hot path makes no indirect call.
// Internal to the table kinds (X.cpp, XxY.cpp, XxYxZ.cpp).
//
// A kind K supplies:
//   using Header, Key;
//   static uint64_t hash(const Key&);                  any good 64-bit mix
//   static Key key(const Header&, int i);              key of element i
//   static int cmp(const Header&, int i, const Key&);  element i vs key: -1, 0, 1
//   static void assign(Header&, int i, const Key&);    stores the key in element i
//   static const char* set_name();                     trap text of a locked insertion
#pragma once

#include <cstdint>
#include <cstring>

#include "X.h"
#include "kderr.h"
#include "kdmem.h"

namespace X_root_impl {

constexpr unsigned ERASED = 0x80000000u;
constexpr unsigned LINK = 0x7fffffffu;

inline int next_of(const int* lnk, int i) { return static_cast<int>(static_cast<unsigned>(lnk[i]) & LINK); }

inline unsigned bucket(const X_root_header& h, uint64_t hv) {
  return static_cast<unsigned>(hv >> (64 - __builtin_ctz(static_cast<unsigned>(h.hash_size))));
}

// Resizes a per-element array to n + 1 entries, keeping entries 0..old; a
// static (compiled-in) array is copied into owned memory instead.
template <class T>
T* resize_array(T* a, int old, int n, bool is_static) {
  size_t bytes = sizeof(T) * (static_cast<size_t>(n) + 1);
  if (!is_static) return static_cast<T*>(kdcont_realloc(a, bytes));
  T* copy = static_cast<T*>(kdcont_malloc(bytes));
  if (a != nullptr) memcpy(copy, a, sizeof(T) * (static_cast<size_t>(old < n ? old : n) + 1));
  return copy;
}

template <class T>
T* new_array(long n) {
  return static_cast<T*>(kdcont_malloc(sizeof(T) * static_cast<size_t>(n)));
}

inline void free_if(void* p) {
  if (p != nullptr) kdcont_free(p);
}

// Walks the chain of bucket b: returns the element equal to k (erased or
// not) or 0; *prev receives the element after which k goes (0: at the head).
template <class K>
inline int find(const typename K::Header& h, const typename K::Key& k, unsigned b, int* prev) {
  const int* lnk = h.hash_lnk;
  int p = 0;
  for (int i = h.hash_display[b]; i != 0; i = next_of(lnk, i)) {
    int c = K::cmp(h, i, k);
    if (c == 0) {
      *prev = p;
      return i;
    }
    if (c < 0) break;
    p = i;
  }
  *prev = p;
  return 0;
}

// Links element n after prev (whose erased bit stays) or at the bucket head.
inline void link_after(X_root_header& h, unsigned b, int prev, int n) {
  if (prev != 0) {
    h.hash_lnk[n] = next_of(h.hash_lnk, prev);
    h.hash_lnk[prev] = (h.hash_lnk[prev] & X_root_80) | n;
  } else {
    h.hash_lnk[n] = h.hash_display[b];
    h.hash_display[b] = n;
  }
}

// After growth: every element that is not erased goes back into its sorted
// chain under the new bucket count.
template <class K>
void rebuild(typename K::Header& h) {
  memset(h.hash_display, 0, sizeof(int) * static_cast<size_t>(h.hash_size));
  for (int e = h.top; e >= 1; e--) {
    if (h.hash_lnk[e] < 0) continue;
    typename K::Key k = K::key(h, e);
    unsigned b = bucket(h, K::hash(k));
    int prev;
    find<K>(h, k, b, &prev);
    link_after(h, b, prev, e);
  }
}

// A stored table's chains, checked once its keys are read (the links were
// checked by X_root_read): each chain strictly decreasing under cmp and
// each element in the bucket of its key, so that a lookup of any element's
// key finds that element and no key is held twice.  One hash and one
// comparison per element.
template <class K>
bool chains_are_ordered(const typename K::Header& h) {
  for (int b = 0; b < h.hash_size; b++) {
    int prev = 0;
    for (int i = h.hash_display[b]; i != 0; i = next_of(h.hash_lnk, i)) {
      typename K::Key k = K::key(h, i);
      if (bucket(h, K::hash(k)) != static_cast<unsigned>(b) || (prev != 0 && K::cmp(h, prev, k) <= 0)) return false;
      prev = i;
    }
  }
  return true;
}

// The lists of one kind of a stored table, checked once the table and the
// sub-table of the kind's values are read (and passed the checks above):
// heads lnk_hd[0..sub.top], links lnk[0..h.top].  The head of entry 0 (a
// value not in the sub-table) is 0; only a live value of the sub-table has
// a list; a list names elements 1..top in a chain (not free), holds(e, v)
// is true for each element e of the list of value v (v is e's own value),
// and every element in a chain is met exactly once over all the lists.  So
// the lists end, a reclamation finds every element it removes in the list
// of its value, and that value in the sub-table.
template <class Holds>
bool lists_are_sound(const X_root_header& h, const X_root_header& sub, const int* lnk_hd, const int* lnk,
                     Holds holds) {
  if (lnk_hd[0] != 0) return false;
  const int top = h.top;
  // 1 for an element in a chain that no list has named yet.
  char* open = static_cast<char*>(kdcont_malloc(static_cast<size_t>(top) + 1));
  memset(open, 1, static_cast<size_t>(top) + 1);
  long members = top;
  for (int i = h.free_buckets & X_root_7F; i != 0; i = next_of(h.hash_lnk, i)) {
    open[i] = 0;
    members--;
  }
  bool ok = true;
  for (int v = 1; ok && v <= sub.top; v++) {
    int i = lnk_hd[v];
    if (i != 0 && sub.hash_lnk[v] < 0) ok = false;  // a free or erased value
    for (; ok && i != 0; i = lnk[i]) {
      if (i < 1 || i > top || !open[i] || !holds(i, v)) {
        ok = false;
        break;
      }
      open[i] = 0;
      members--;
    }
  }
  kdcont_free(open);
  return ok && members == 0;
}

template <class K>
inline int is_set(const typename K::Header& h, const typename K::Key& k) {
  if (h.hash_size == 0) return 0;  // never allocated
  int prev;
  int i = find<K>(h, k, bucket(h, K::hash(k)), &prev);
  return (i != 0 && h.hash_lnk[i] >= 0) ? i : 0;
}

template <class K>
bool set(typename K::Header& h, const typename K::Key& k, int* index) {
  unsigned b = bucket(h, K::hash(k));
  int prev;
  int i = find<K>(h, k, b, &prev);
  if (i != 0) {
    *index = i;
    if (h.hash_lnk[i] >= 0) return true;
    if (h.is_locked) kdtrap(K::set_name(), h.name);
    h.hash_lnk[i] &= X_root_7F;  // revived: same index, same key
    return false;
  }
  if (h.is_locked) kdtrap(K::set_name(), h.name);
  int n;
  if (h.free_buckets != X_root_80) {
    n = h.free_buckets & X_root_7F;
    h.free_buckets = h.hash_lnk[n];
  } else if (h.top < h.size) {
    n = ++h.top;
  } else {
    int head = h.has_free_buckets ? X_root_gc(&h) : 0;
    if (head != 0) {
      if (h.suppress != nullptr) h.suppress(&h, head);
      n = head;
      h.free_buckets = h.hash_lnk[head];
      find<K>(h, k, b, &prev);  // the insertion point may have been reclaimed
    } else {
      int old_size = h.size;
      X_root_grow(&h);
      n = ++h.top;
      h.hash_lnk[n] = 0;
      *index = n;
      K::assign(h, n, k);
      rebuild<K>(h);
      if (h.user_oflw != nullptr) h.user_oflw(old_size, h.size);
      h.is_static = 0;
      return false;
    }
  }
  link_after(h, b, prev, n);
  *index = n;
  K::assign(h, n, k);
  return false;
}

}  // namespace X_root_impl

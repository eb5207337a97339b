// fsa_work.h: work storage shared by the automata operations (internal).
//
// The operations run inside the sentence loop, where a time-out may leave
// them by a long jump at any allocation: their work storage is therefore
// plain data allocated through the per-sentence allocators (kdmem.h), so that
// the memory signatures free whatever a jump leaves behind, and no object
// with a destructor is ever alive in their frames.
//
//   fsa_ivec v = {};
//   fsa_ivec_push(&v, 3);       // amortised O(1), doubles the capacity
//   fsa_ivec_free(&v);          // back to {}
#pragma once

#include <cstddef>
#include <cstring>

#include "kdmem.h"

// A growable array of plain values (no constructor, no destructor).
template <class T>
struct fsa_vec {
  T* a;
  int n;
  int cap;
};
typedef fsa_vec<int> fsa_ivec;

template <class T>
inline void fsa_vec_reserve(fsa_vec<T>* v, int cap) {
  if (cap <= v->cap) return;
  int c = v->cap < 8 ? 8 : v->cap;
  while (c < cap) c = c > (1 << 29) ? cap : c * 2;
  v->a = static_cast<T*>(kdcont_realloc(v->a, static_cast<size_t>(c) * sizeof(T)));
  v->cap = c;
}

template <class T>
inline void fsa_vec_push(fsa_vec<T>* v, T x) {
  if (v->n == v->cap) fsa_vec_reserve(v, v->n + 1);
  v->a[v->n++] = x;
}

// Sets the length to n; new entries read `fill`.
template <class T>
inline void fsa_vec_resize(fsa_vec<T>* v, int n, T fill) {
  fsa_vec_reserve(v, n);
  for (int i = v->n; i < n; i++) v->a[i] = fill;
  v->n = n;
}

template <class T>
inline void fsa_vec_free(fsa_vec<T>* v) {
  if (v->a) kdcont_free(v->a);
  *v = fsa_vec<T>{};
}

inline void fsa_ivec_push(fsa_ivec* v, int x) { fsa_vec_push(v, x); }
inline void fsa_ivec_resize(fsa_ivec* v, int n, int fill) { fsa_vec_resize(v, n, fill); }
inline void fsa_ivec_free(fsa_ivec* v) { fsa_vec_free(v); }

// Sorts a[0, n) by `less`, equal elements keeping their order: insertion
// sorts of short runs, then merges through a buffer of the per-sentence
// allocator.  std::stable_sort would take its buffer from operator new and
// give it back in a destructor: a time-out that jumps out of it leaves that
// buffer behind, and one that lands inside the allocator leaves the heap
// half-updated for the rest of the run.  T is a plain value.
template <class T, class Less>
void fsa_stable_sort(T* a, int n, Less less) {
  const long run = 16;
  for (long lo = 0; lo < n; lo += run) {
    long hi = lo + run < n ? lo + run : n;
    for (long i = lo + 1; i < hi; i++) {
      T x = a[i];
      long j = i;
      for (; j > lo && less(x, a[j - 1]); j--) a[j] = a[j - 1];
      a[j] = x;
    }
  }
  if (n <= run) return;
  T* buffer = static_cast<T*>(kdcont_malloc(static_cast<size_t>(n) * sizeof(T)));
  T* from = a;
  T* to = buffer;
  for (long width = run; width < n; width *= 2) {
    for (long lo = 0; lo < n; lo += 2 * width) {
      long mid = lo + width < n ? lo + width : n;
      long hi = lo + 2 * width < n ? lo + 2 * width : n;
      long i = lo, j = mid, k = lo;
      // An element of the right run goes first only when it is smaller.
      while (i < mid && j < hi) to[k++] = less(from[j], from[i]) ? from[j++] : from[i++];
      while (i < mid) to[k++] = from[i++];
      while (j < hi) to[k++] = from[j++];
    }
    T* t = from;
    from = to;
    to = t;
  }
  if (from != a) memcpy(a, from, static_cast<size_t>(n) * sizeof(T));
  kdcont_free(buffer);
}

// A zeroed array of n ints through the per-sentence allocator.
inline int* fsa_ints(size_t n) { return static_cast<int*>(kdcont_alloc(n ? n : 1, sizeof(int))); }

// An open-addressing map from 64-bit keys (pairs of states) to positive
// ints; 0 reads "absent".  Growth doubles the slots (load at most 1/2).
struct fsa_pairmap {
  unsigned long long* keys;  // key + 1, 0 = empty slot
  int* vals;
  int mask;
  int count;
};

inline unsigned long long fsa_pair_key(int x, int y) {
  return (static_cast<unsigned long long>(static_cast<unsigned>(x)) << 32) | static_cast<unsigned>(y);
}

inline int fsa_pairmap_slot(const fsa_pairmap* m, unsigned long long k) {
  unsigned long long h = (k + 1) * 0x9E3779B97F4A7C15ull;
  int i = static_cast<int>(h >> 33) & m->mask;
  while (m->keys[i] != 0 && m->keys[i] != k + 1) i = (i + 1) & m->mask;
  return i;
}

inline void fsa_pairmap_init(fsa_pairmap* m, int expected) {
  int slots = 16;
  while (slots < 2 * expected) slots *= 2;
  m->keys = static_cast<unsigned long long*>(kdcont_alloc(static_cast<size_t>(slots), sizeof(unsigned long long)));
  m->vals = fsa_ints(static_cast<size_t>(slots));
  m->mask = slots - 1;
  m->count = 0;
}

inline int fsa_pairmap_get(const fsa_pairmap* m, unsigned long long k) {
  int i = fsa_pairmap_slot(m, k);
  return m->keys[i] ? m->vals[i] : 0;
}

// Sets the value of k (a value 0 keeps the slot: the key reads absent).
inline void fsa_pairmap_put(fsa_pairmap* m, unsigned long long k, int v) {
  if (2 * (m->count + 1) > m->mask + 1) {
    fsa_pairmap old = *m;
    fsa_pairmap_init(m, old.mask + 1);
    for (int i = 0; i <= old.mask; i++)
      if (old.keys[i]) {
        int j = fsa_pairmap_slot(m, old.keys[i] - 1);
        m->keys[j] = old.keys[i];
        m->vals[j] = old.vals[i];
        m->count++;
      }
    kdcont_free(old.keys);
    kdcont_free(old.vals);
  }
  int i = fsa_pairmap_slot(m, k);
  if (!m->keys[i]) {
    m->keys[i] = k + 1;
    m->count++;
  }
  m->vals[i] = v;
}

inline void fsa_pairmap_free(fsa_pairmap* m) {
  if (m->keys) kdcont_free(m->keys);
  if (m->vals) kdcont_free(m->vals);
  *m = fsa_pairmap{};
}

// A choice list of the regular-expression writers: alternative k is the
// item list items[start[k] .. start[k + 1] - 1] (items are the writer's own
// node or list codes).
struct fsa_alts {
  fsa_ivec items, start;
};

inline void fsa_alts_add(fsa_alts* s, const int* items, int n) {
  if (s->start.n == 0) fsa_ivec_push(&s->start, 0);
  for (int i = 0; i < n; i++) fsa_ivec_push(&s->items, items[i]);
  fsa_ivec_push(&s->start, s->items.n);
}
inline int fsa_alts_count(const fsa_alts& s) { return s.start.n ? s.start.n - 1 : 0; }
inline const int* fsa_alt(const fsa_alts& s, int k) { return s.items.a + s.start.a[k]; }
inline int fsa_alt_len(const fsa_alts& s, int k) { return s.start.a[k + 1] - s.start.a[k]; }
inline void fsa_alts_free(fsa_alts* s) {
  fsa_ivec_free(&s->items);
  fsa_ivec_free(&s->start);
}

// The item shared by the largest group of alternatives at their front
// (at_end false) or their end, the first group found winning ties; `none`
// when no two alternatives share one.  *size := the group's size (1 for
// none).  O(n^2) in the number of alternatives.
inline int fsa_alts_largest_group(const fsa_alts& s, bool at_end, int none, int* size) {
  int best = none, best_n = 1;
  const int n = fsa_alts_count(s);
  for (int k = 0; k < n; k++) {
    if (fsa_alt_len(s, k) == 0) continue;
    int x = at_end ? fsa_alt(s, k)[fsa_alt_len(s, k) - 1] : fsa_alt(s, k)[0];
    int c = 0;
    bool earlier = false;
    for (int j = 0; j < n; j++) {
      if (fsa_alt_len(s, j) == 0) continue;
      int y = at_end ? fsa_alt(s, j)[fsa_alt_len(s, j) - 1] : fsa_alt(s, j)[0];
      if (y == x) {
        if (j < k) earlier = true;
        c++;
      }
    }
    if (!earlier && c > best_n) {
      best_n = c;
      best = x;
    }
  }
  *size = best_n;
  return best;
}

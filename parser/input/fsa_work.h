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

// A zeroed array of n ints through the per-sentence allocator.
inline int* fsa_ints(size_t n) { return static_cast<int*>(kdcont_alloc(n ? n : 1, sizeof(int))); }

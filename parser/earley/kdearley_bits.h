// kdearley_bits.h: operations on bit arrays of different lengths, for the
// origin and backward sets of the Earley tables (a set at state q has q+1
// bits).  The shorter array's words count; no operation allocates.
// Internal to the Earley parser.
#pragma once

#include "kdba.h"

inline int kdba_min_words(const KDBA_ELT* a, const KDBA_ELT* b) {
  int wa = kdba_words(static_cast<int>(a[0])), wb = kdba_words(static_cast<int>(b[0]));
  return wa < wb ? wa : wb;
}

// Any common bit.
inline bool IS_AND(const KDBA_ELT* a, const KDBA_ELT* b) {
  for (int w = 1, e = kdba_min_words(a, b); w <= e; w++)
    if (a[w] & b[w]) return true;
  return false;
}

// a |= b; whether a changed.
inline bool OR(KDBA a, const KDBA_ELT* b) {
  KDBA_ELT changed = 0;
  for (int w = 1, e = kdba_min_words(a, b); w <= e; w++) {
    KDBA_ELT d = b[w] & ~a[w];
    a[w] |= d;
    changed |= d;
  }
  return changed != 0;
}

// a |= b & c; whether a changed.
inline bool OR_AND(KDBA a, const KDBA_ELT* b, const KDBA_ELT* c) {
  int e = kdba_min_words(a, b), ec = kdba_words(static_cast<int>(c[0]));
  if (ec < e) e = ec;
  KDBA_ELT changed = 0;
  for (int w = 1; w <= e; w++) {
    KDBA_ELT d = b[w] & c[w] & ~a[w];
    a[w] |= d;
    changed |= d;
  }
  return changed != 0;
}

// a := b & c, the rest of a cleared.
inline void AND_INTO(KDBA a, const KDBA_ELT* b, const KDBA_ELT* c) {
  int e = kdba_min_words(a, b), ec = kdba_words(static_cast<int>(c[0])), ea = kdba_words(static_cast<int>(a[0]));
  if (ec < e) e = ec;
  int w = 1;
  for (; w <= e; w++) a[w] = b[w] & c[w];
  for (; w <= ea; w++) a[w] = 0;
}

// a := b, the rest of a cleared.
inline void COPY(KDBA a, const KDBA_ELT* b) {
  int e = kdba_min_words(a, b), ea = kdba_words(static_cast<int>(a[0]));
  int w = 1;
  for (; w <= e; w++) a[w] = b[w];
  for (; w <= ea; w++) a[w] = 0;
}

// Calls f(i) for each set bit i of a, lowest first.  A word is read once,
// when it is reached: f must not change the words still ahead.
template <class F>
inline void for_each_bit(const KDBA_ELT* a, F&& f) {
  for (int w = 1, e = kdba_words(static_cast<int>(a[0])); w <= e; w++)
    for (KDBA_ELT b = a[w]; b != 0; b &= b - 1) f(((w - 1) << 5) + __builtin_ctz(b));
}

// The same, highest first, over the bits below a's length.
template <class F>
inline void for_each_bit_down(const KDBA_ELT* a, F&& f) {
  int n = static_cast<int>(a[0]), top = kdba_words(n);
  for (int w = top; w >= 1; w--) {
    KDBA_ELT b = a[w];
    if (w == top && (n & 31) != 0) b &= (KDBA_ELT(1) << (n & 31)) - 1;
    while (b != 0) {
      int k = 31 - __builtin_clz(b);
      b &= ~(KDBA_ELT(1) << k);
      f(((w - 1) << 5) + k);
    }
  }
}

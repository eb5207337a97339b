// kdba.h: bit arrays, the parser's sets of small non-negative integers.
//
// A KDBA is one heap block of 32-bit words.  Word 0 holds the length n (in
// bits); bit i lives in word 1 + i/32 at position i%32 from the least
// significant end; W = (n + 31) / 32 data words follow, none for n = 0.
//
//   KDBA s = kdba_calloc(100);          // {} over 0..99
//   kdba_1_bit(s, 3); kdba_1_bit(s, 70);
//   for (int i = -1; (i = kdba_scan(s, i)) >= 0;) use(i);      // 3, 70
//   for (int i = 100; (i = kdba_1_rlscan(s, i)) >= 0;) use(i); // 70, 3
//   kdcont_free(s);
//
// Invariant: no bit at a position >= n is ever set, so the scans never
// report one.  Every operation keeps it except the complement codes (5) of
// kdba_2op, whose caller answers for the high bits of the last word.
//
// Binary operations take arrays of equal length and use the word count of
// the first argument (kdba_or_with_test: of rhs; kdba_2op: of rhs2).  No
// operation checks a length or an index: an index outside 0..n-1 is the
// caller's fault.
//
// Cost: single bits O(1); every whole-array operation is one pass over the
// words, with no allocation; a scan costs one step per word it skips.  Only
// kdba_calloc and kdba_resize allocate (through kdmem.h).
#pragma once

#include <cstdint>

typedef uint32_t KDBA_ELT;
typedef KDBA_ELT* KDBA;

// Nibble and byte tables: lowest and highest set bit of a 4-bit value (entry
// 0 is 0) and number of set bits of a byte.  The operations below use the
// processor's bit instructions, which give the same answers.
extern const unsigned char FIRSTBIT[16];
extern const unsigned char LASTBIT[16];
extern const unsigned char NBBITS[256];

// Number of data words of an array of n bits.
inline int kdba_words(int n) { return static_cast<int>((static_cast<unsigned>(n) + 31u) >> 5); }
// The bits of the last data word that lie below the length n (the whole
// word when n is a multiple of 32); the others are always 0.
inline KDBA_ELT kdba_tail_mask(int n) { return (n & 31) ? (KDBA_ELT(1) << (n & 31)) - 1 : ~KDBA_ELT(0); }

// Allocation and shape.
KDBA kdba_calloc(int n);             // n zero bits; never null; free with kdcont_free
KDBA kdba_resize(KDBA a, int new_n); // keeps bits below min(n, new_n); may move the array
inline int kdba_cast(int x) { return x; }

// Single bits.
inline KDBA kdba_1_bit(KDBA a, int i) {
  a[1 + (i >> 5)] |= KDBA_ELT(1) << (i & 31);
  return a;
}
inline KDBA kdba_0_bit(KDBA a, int i) {
  a[1 + (i >> 5)] &= ~(KDBA_ELT(1) << (i & 31));
  return a;
}
inline int kdba_bit_is_set(const KDBA_ELT* a, int i) { return (a[1 + (i >> 5)] >> (i & 31)) & 1; }

// Whole arrays; all return their first argument.
KDBA kdba_empty(KDBA a);
KDBA kdba_fill(KDBA a);
KDBA kdba_copy(KDBA lhs, const KDBA_ELT* rhs);
KDBA kdba_and(KDBA lhs, const KDBA_ELT* rhs);
KDBA kdba_or(KDBA lhs, const KDBA_ELT* rhs);
KDBA kdba_xor(KDBA lhs, const KDBA_ELT* rhs);
KDBA kdba_minus(KDBA lhs, const KDBA_ELT* rhs);  // lhs and not rhs
KDBA kdba_not(KDBA a);                          // complement of bits 0..n-1

// lhs |= rhs over rhs's words; true when a bit was added to lhs.
bool kdba_or_with_test(KDBA lhs, const KDBA_ELT* rhs);
bool kdba_is_empty(const KDBA_ELT* a);
bool kdba_is_full(const KDBA_ELT* a);
bool kdba_is_subset(const KDBA_ELT* a, const KDBA_ELT* b);  // a included in b
unsigned kdba_cardinal(const KDBA_ELT* a);
// Lowest index where a and b differ, -1 when equal.
int kdba_first_difference(const KDBA_ELT* a, const KDBA_ELT* b);

// Bits lhs_start.. of lhs := bits rhs_start.. of rhs, count of them, cut so
// that neither array is passed; count <= 0 does nothing.  lhs and rhs are
// distinct arrays.
KDBA kdba_substr(KDBA lhs, const KDBA_ELT* rhs, int lhs_start, int rhs_start, int count);
// Set / clear bits first..first+count-1, stopping at n-1; count <= 0 does nothing.
KDBA kdba_range(KDBA a, int first, int count);
KDBA kdba_clear_range(KDBA a, int first, int count);

// lhs := rhs shifted k >= 0 places up (incr: bit i -> i+k) or down (decr:
// bit i -> i-k); bits pushed past either end are dropped, the vacated ones
// are zero.  lhs may be rhs.  Result: whether lhs has a bit set.
bool kdba_incr(KDBA lhs, const KDBA_ELT* rhs, int k);
bool kdba_decr(KDBA lhs, const KDBA_ELT* rhs, int k);

// Word by word over rhs2's words: t := rhs1 op2 rhs2, then lhs := lhs op1 t.
//   code  op2 (t)            op1 (lhs)
//   1     rhs1 & rhs2        lhs & t
//   2     rhs1 | rhs2        lhs | t
//   3     rhs1 ^ rhs2        lhs ^ t
//   4     rhs1 & ~rhs2       lhs & ~t
//   5     ~rhs2              ~t
//   6     rhs2               t
//   other rhs2               nothing stored (lhs may be null)
// Result: whether a stored word (or, when nothing is stored, t) has a bit
// set.  rhs1 may be null when op2 does not read it.  Code 5 complements whole
// words, bits past the length included.
bool kdba_2op(KDBA lhs, int op1, const KDBA_ELT* rhs1, int op2, const KDBA_ELT* rhs2);

// Scans; each returns an index in 0..n-1 or -1.
//   kdba_scan(a, i)       lowest set bit > i (i < 0: from bit 0)
//   kdba_scan_reset(a, i) the same, and clears it
//   kdba_0_lrscan(a, i)   lowest clear bit > i
//   kdba_1_rlscan(a, i)   highest set bit < i (i > n counts as n; i <= 0: -1)
//   kdba_0_rlscan(a, i)   highest clear bit < i, same rules
inline int kdba_scan(const KDBA_ELT* a, int i) {
  int n = static_cast<int>(a[0]);
  if (n == 0 || i >= n - 1) return -1;
  int start = i < 0 ? 0 : i + 1;
  const KDBA_ELT* w = a + 1 + (start >> 5);
  const KDBA_ELT* end = a + 1 + kdba_words(n);
  KDBA_ELT c = *w & (~KDBA_ELT(0) << (start & 31));
  while (c == 0) {
    if (++w == end) return -1;
    c = *w;
  }
  return static_cast<int>((w - a - 1) << 5) + __builtin_ctz(c);
}
inline int kdba_scan_reset(KDBA a, int i) {
  int j = kdba_scan(a, i);
  if (j >= 0) a[1 + (j >> 5)] &= ~(KDBA_ELT(1) << (j & 31));
  return j;
}
int kdba_0_lrscan(const KDBA_ELT* a, int i);
inline int kdba_1_rlscan(const KDBA_ELT* a, int i) {
  int n = static_cast<int>(a[0]);
  if (i > n) i = n;
  if (i <= 0) return -1;
  int w = (i - 1) >> 5;
  KDBA_ELT c = a[1 + w] & (~KDBA_ELT(0) >> (31 - ((i - 1) & 31)));
  while (c == 0) {
    if (--w < 0) return -1;
    c = a[1 + w];
  }
  return (w << 5) + 31 - __builtin_clz(c);
}
int kdba_0_rlscan(const KDBA_ELT* a, int i);

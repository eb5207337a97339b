// Bit arrays: see kdba.h.  Every pass works a whole 32-bit word at a time
// and locates bits with the processor's count-zero instructions.
#include "kdba.h"

#include <cstring>

#include "kdmem.h"

const unsigned char FIRSTBIT[16] = {0, 0, 1, 0, 2, 0, 1, 0, 3, 0, 1, 0, 2, 0, 1, 0};
const unsigned char LASTBIT[16] = {0, 0, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3};
#define KD_B2(k) k, k + 1, k + 1, k + 2
#define KD_B4(k) KD_B2(k), KD_B2(k + 1), KD_B2(k + 1), KD_B2(k + 2)
#define KD_B6(k) KD_B4(k), KD_B4(k + 1), KD_B4(k + 1), KD_B4(k + 2)
const unsigned char NBBITS[256] = {KD_B6(0), KD_B6(1), KD_B6(1), KD_B6(2)};
#undef KD_B6
#undef KD_B4
#undef KD_B2

namespace {

const KDBA_ELT ALL = ~KDBA_ELT(0);

inline int length(const KDBA_ELT* a) { return static_cast<int>(a[0]); }

// Bits lo..hi (0 <= lo <= hi <= 31) of one word.
inline KDBA_ELT span_mask(int lo, int hi) { return (ALL >> (31 - hi)) & (ALL << lo); }

inline int lowest(int word_index, KDBA_ELT c) { return (word_index << 5) + __builtin_ctz(c); }
inline int highest(int word_index, KDBA_ELT c) { return (word_index << 5) + 31 - __builtin_clz(c); }

// Sets (set = true) or clears bits first..end-1 of a, 0 <= first < end <= n.
void write_run(KDBA a, int first, int end, bool set) {
  int fw = first >> 5, lw = (end - 1) >> 5;
  KDBA_ELT* d = a + 1;
  if (fw == lw) {
    KDBA_ELT m = span_mask(first & 31, (end - 1) & 31);
    d[fw] = set ? d[fw] | m : d[fw] & ~m;
    return;
  }
  KDBA_ELT head = ALL << (first & 31), tail = ALL >> (31 - ((end - 1) & 31));
  d[fw] = set ? d[fw] | head : d[fw] & ~head;
  for (int w = fw + 1; w < lw; w++) d[w] = set ? ALL : 0;
  d[lw] = set ? d[lw] | tail : d[lw] & ~tail;
}

// Clips the run first..first+count-1 to the length; false when nothing is left.
bool clip_run(const KDBA_ELT* a, int first, int count, int* end) {
  if (count <= 0 || first >= length(a)) return false;
  long long e = static_cast<long long>(first) + count;
  *end = e < length(a) ? static_cast<int>(e) : length(a);
  return true;
}

// The 32 bits of a (of W words) starting at bit pos; bits past the array read 0.
inline KDBA_ELT bits_at(const KDBA_ELT* a, int words, int pos) {
  int q = pos >> 5, s = pos & 31;
  KDBA_ELT v = a[1 + q] >> s;
  if (s && q + 1 < words) v |= a[2 + q] << (32 - s);
  return v;
}

// kdba_2op's word kernel, one instance per pair of (normalised) codes.
template <int OP1, int OP2>
bool two_op(KDBA lhs, const KDBA_ELT* r1, const KDBA_ELT* r2, int words) {
  KDBA_ELT any = 0;
  for (int w = words; w >= 1; w--) {
    KDBA_ELT t;
    switch (OP2) {
      case 1: t = r1[w] & r2[w]; break;
      case 2: t = r1[w] | r2[w]; break;
      case 3: t = r1[w] ^ r2[w]; break;
      case 4: t = r1[w] & ~r2[w]; break;
      case 5: t = ~r2[w]; break;
      default: t = r2[w]; break;
    }
    switch (OP1) {
      case 1: any |= lhs[w] &= t; break;
      case 2: any |= lhs[w] |= t; break;
      case 3: any |= lhs[w] ^= t; break;
      case 4: any |= lhs[w] &= ~t; break;
      case 5: any |= lhs[w] = ~t; break;
      case 6: any |= lhs[w] = t; break;
      default:
        if (t) return true;  // test only: the first non-zero word decides
        break;
    }
  }
  return any != 0;
}

typedef bool (*TwoOpKernel)(KDBA, const KDBA_ELT*, const KDBA_ELT*, int);

template <int OP1>
constexpr TwoOpKernel kernel_row[6] = {two_op<OP1, 1>, two_op<OP1, 2>, two_op<OP1, 3>,
                                       two_op<OP1, 4>, two_op<OP1, 5>, two_op<OP1, 6>};
// Rows: op1 0 (nothing stored) .. 6; columns: op2 1 .. 6.
const TwoOpKernel* const two_op_kernels[7] = {kernel_row<0>, kernel_row<1>, kernel_row<2>,
                                              kernel_row<3>, kernel_row<4>, kernel_row<5>,
                                              kernel_row<6>};

}  // namespace

KDBA kdba_calloc(int n) {
  KDBA a = static_cast<KDBA>(kdcont_alloc(static_cast<size_t>(kdba_words(n)) + 1, sizeof(KDBA_ELT)));
  a[0] = static_cast<KDBA_ELT>(n);
  return a;
}

KDBA kdba_resize(KDBA a, int new_n) {
  int old_n = length(a), old_w = kdba_words(old_n), new_w = kdba_words(new_n);
  if (new_w != old_w) {
    a = static_cast<KDBA>(kdcont_realloc(a, (static_cast<size_t>(new_w) + 1) * sizeof(KDBA_ELT)));
    if (new_w > old_w) memset(a + 1 + old_w, 0, static_cast<size_t>(new_w - old_w) * sizeof(KDBA_ELT));
  }
  a[0] = static_cast<KDBA_ELT>(new_n);
  if (new_n < old_n && (new_n & 31)) a[new_w] &= kdba_tail_mask(new_n);
  return a;
}

KDBA kdba_empty(KDBA a) {
  memset(a + 1, 0, static_cast<size_t>(kdba_words(length(a))) * sizeof(KDBA_ELT));
  return a;
}

KDBA kdba_fill(KDBA a) {
  int words = kdba_words(length(a));
  if (words == 0) return a;
  memset(a + 1, 0xff, static_cast<size_t>(words) * sizeof(KDBA_ELT));
  a[words] = kdba_tail_mask(length(a));
  return a;
}

KDBA kdba_copy(KDBA lhs, const KDBA_ELT* rhs) {
  memmove(lhs + 1, rhs + 1, static_cast<size_t>(kdba_words(length(lhs))) * sizeof(KDBA_ELT));
  return lhs;
}

KDBA kdba_and(KDBA lhs, const KDBA_ELT* rhs) {
  for (int w = kdba_words(length(lhs)); w >= 1; w--) lhs[w] &= rhs[w];
  return lhs;
}

KDBA kdba_or(KDBA lhs, const KDBA_ELT* rhs) {
  for (int w = kdba_words(length(lhs)); w >= 1; w--) lhs[w] |= rhs[w];
  return lhs;
}

KDBA kdba_xor(KDBA lhs, const KDBA_ELT* rhs) {
  for (int w = kdba_words(length(lhs)); w >= 1; w--) lhs[w] ^= rhs[w];
  return lhs;
}

KDBA kdba_minus(KDBA lhs, const KDBA_ELT* rhs) {
  for (int w = kdba_words(length(lhs)); w >= 1; w--) lhs[w] &= ~rhs[w];
  return lhs;
}

KDBA kdba_not(KDBA a) {
  int words = kdba_words(length(a));
  if (words == 0) return a;
  for (int w = words; w >= 1; w--) a[w] = ~a[w];
  a[words] &= kdba_tail_mask(length(a));
  return a;
}

bool kdba_or_with_test(KDBA lhs, const KDBA_ELT* rhs) {
  KDBA_ELT added = 0;
  for (int w = kdba_words(length(rhs)); w >= 1; w--) {
    added |= rhs[w] & ~lhs[w];
    lhs[w] |= rhs[w];
  }
  return added != 0;
}

bool kdba_is_empty(const KDBA_ELT* a) {
  for (int w = kdba_words(length(a)); w >= 1; w--)
    if (a[w]) return false;
  return true;
}

bool kdba_is_full(const KDBA_ELT* a) {
  int words = kdba_words(length(a));
  if (words == 0) return true;
  if (a[words] != kdba_tail_mask(length(a))) return false;
  for (int w = words - 1; w >= 1; w--)
    if (a[w] != ALL) return false;
  return true;
}

bool kdba_is_subset(const KDBA_ELT* a, const KDBA_ELT* b) {
  for (int w = kdba_words(length(a)); w >= 1; w--)
    if (a[w] & ~b[w]) return false;
  return true;
}

// Bit count of one word by halving (pairs, nibbles, bytes, then one multiply
// to add the bytes).  Without a population-count instruction in the target
// baseline, __builtin_popcount is a library call; this form vectorises.
inline unsigned ones(KDBA_ELT x) {
  x = x - ((x >> 1) & 0x55555555u);
  x = (x & 0x33333333u) + ((x >> 2) & 0x33333333u);
  x = (x + (x >> 4)) & 0x0f0f0f0fu;
  return (x * 0x01010101u) >> 24;
}

unsigned kdba_cardinal(const KDBA_ELT* a) {
  unsigned count = 0;
  for (int w = kdba_words(length(a)); w >= 1; w--) count += ones(a[w]);
  return count;
}

int kdba_first_difference(const KDBA_ELT* a, const KDBA_ELT* b) {
  int words = kdba_words(length(a));
  for (int w = 1; w <= words; w++)
    if (KDBA_ELT d = a[w] ^ b[w]) return lowest(w - 1, d);
  return -1;
}

KDBA kdba_substr(KDBA lhs, const KDBA_ELT* rhs, int lhs_start, int rhs_start, int count) {
  if (count > length(lhs) - lhs_start) count = length(lhs) - lhs_start;
  if (count > length(rhs) - rhs_start) count = length(rhs) - rhs_start;
  if (count <= 0) return lhs;
  kdba_clear_range(lhs, lhs_start, count);
  int lwords = kdba_words(length(lhs)), rwords = kdba_words(length(rhs));
  for (int done = 0; done < count; done += 32) {
    int chunk = count - done < 32 ? count - done : 32;
    KDBA_ELT v = bits_at(rhs, rwords, rhs_start + done);
    if (chunk < 32) v &= (KDBA_ELT(1) << chunk) - 1;
    int pos = lhs_start + done, p = pos >> 5, t = pos & 31;
    lhs[1 + p] |= v << t;
    if (t && p + 1 < lwords) lhs[2 + p] |= v >> (32 - t);
  }
  return lhs;
}

KDBA kdba_range(KDBA a, int first, int count) {
  int end;
  if (clip_run(a, first, count, &end)) write_run(a, first, end, true);
  return a;
}

KDBA kdba_clear_range(KDBA a, int first, int count) {
  int end;
  if (clip_run(a, first, count, &end)) write_run(a, first, end, false);
  return a;
}

// Both shifts build each result word from the two source words it straddles
// and mask the last word, so nothing is left at or above the length.  incr
// walks down and decr walks up, so that lhs may be rhs.  A shift by a whole
// number of words moves words: shifting a word by 32 is undefined.
bool kdba_incr(KDBA lhs, const KDBA_ELT* rhs, int k) {
  int words = kdba_words(length(lhs));
  if (words == 0) return false;
  int offset = k >> 5, shift = k & 31;
  int d = words - 1;  // 0-based result word; its source words are d - offset and the one below
  if (shift == 0) {
    for (; d >= offset; d--) lhs[1 + d] = rhs[1 + d - offset];
  } else {
    for (; d > offset; d--) lhs[1 + d] = (rhs[1 + d - offset] << shift) | (rhs[d - offset] >> (32 - shift));
    if (d == offset) lhs[1 + d--] = rhs[1] << shift;
  }
  for (; d >= 0; d--) lhs[1 + d] = 0;
  lhs[words] &= kdba_tail_mask(length(lhs));
  KDBA_ELT any = 0;
  for (int w = words; w >= 1; w--) any |= lhs[w];
  return any != 0;
}

bool kdba_decr(KDBA lhs, const KDBA_ELT* rhs, int k) {
  int words = kdba_words(length(lhs));
  if (words == 0) return false;
  int offset = k >> 5, shift = k & 31;
  int kept = offset < words ? words - offset : 0;  // result words fed by the source
  int d = 0;
  if (shift == 0) {
    for (; d < kept; d++) lhs[1 + d] = rhs[1 + d + offset];
  } else if (kept > 0) {
    for (; d < kept - 1; d++) lhs[1 + d] = (rhs[1 + d + offset] >> shift) | (rhs[2 + d + offset] << (32 - shift));
    lhs[1 + d] = rhs[1 + d + offset] >> shift;
    d++;
  }
  for (; d < words; d++) lhs[1 + d] = 0;
  lhs[words] &= kdba_tail_mask(length(lhs));
  KDBA_ELT any = 0;
  for (int w = words; w >= 1; w--) any |= lhs[w];
  return any != 0;
}

bool kdba_2op(KDBA lhs, int op1, const KDBA_ELT* rhs1, int op2, const KDBA_ELT* rhs2) {
  if (op1 < 1 || op1 > 6) op1 = 0;
  if (op2 < 1 || op2 > 5) op2 = 6;
  return two_op_kernels[op1][op2 - 1](lhs, rhs1, rhs2, kdba_words(length(rhs2)));
}

int kdba_0_lrscan(const KDBA_ELT* a, int i) {
  int n = length(a);
  if (n == 0 || i >= n - 1) return -1;
  int start = i < 0 ? 0 : i + 1;
  int w = start >> 5, last = kdba_words(n) - 1;
  KDBA_ELT c = ~a[1 + w] & (ALL << (start & 31));
  for (;;) {
    if (w == last) c &= kdba_tail_mask(n);
    if (c) return lowest(w, c);
    if (++w > last) return -1;
    c = ~a[1 + w];
  }
}

int kdba_0_rlscan(const KDBA_ELT* a, int i) {
  if (i > length(a)) i = length(a);
  if (i <= 0) return -1;
  int w = (i - 1) >> 5;
  KDBA_ELT c = ~a[1 + w] & (ALL >> (31 - ((i - 1) & 31)));
  while (c == 0) {
    if (--w < 0) return -1;
    c = ~a[1 + w];
  }
  return highest(w, c);
}

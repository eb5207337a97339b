// Bit arrays against a plain std::vector<bool> model, over random sets of
// lengths around the word boundaries, plus the cases the model cannot show.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "kdba.h"
#include "kdmem.h"

namespace {

// One bool per bit, so expected results are worked out index by index, without the word arithmetic
// the arrays depend on.
typedef std::vector<bool> Model;

// Both sides of the 32-bit and 64-bit word boundaries, the empty array, and 257, which leaves a
// single bit in its ninth word.
const int LENGTHS[] = {0, 1, 2, 31, 32, 33, 63, 64, 65, 100, 257};
// 0.0 and 1.0 give wholly clear and wholly set arrays, the inputs on which the empty and full
// tests must answer true.
const double DENSITIES[] = {0.0, 0.03, 0.5, 0.97, 1.0};

// Owns one array and frees it at the end of the scope. Copying is deleted because two owners would
// free the same array twice.
struct Bits {
  KDBA a;
  explicit Bits(int n) : a(kdba_calloc(n)) {}
  explicit Bits(const Model& m) : a(kdba_calloc(static_cast<int>(m.size()))) {
    for (size_t i = 0; i < m.size(); i++)
      if (m[i]) kdba_1_bit(a, static_cast<int>(i));
  }
  ~Bits() { kdcont_free(a); }
  Bits(const Bits&) = delete;
  Bits& operator=(const Bits&) = delete;
};

int len(const KDBA_ELT* a) { return static_cast<int>(a[0]); }

// Reads only the bits below the length, so a stray bit above it goes unseen here; tail_clean
// covers that part.
Model model_of(const KDBA_ELT* a) {
  Model m(len(a));
  for (int i = 0; i < len(a); i++) m[i] = kdba_bit_is_set(a, i);
  return m;
}

// No bit at or above the length in the last word.
bool tail_clean(const KDBA_ELT* a) {
  int n = len(a), w = kdba_words(n);
  // Element 0 is the length, so the last data word is a[w]. With w == 0 that would be the length
  // itself, and when n is a multiple of 32 the last word has no spare bits. For n = 33, w is 2 and
  // a[2] >> 1 must be 0.
  return w == 0 || (n & 31) == 0 || (a[w] >> (n & 31)) == 0;
}

Model random_model(std::mt19937& rng, int n, double density) {
  std::bernoulli_distribution bit(density);
  Model m(n);
  for (int i = 0; i < n; i++) m[i] = bit(rng);
  return m;
}

// Checks the bits below the length and those above it together. Each use needs a string named
// where in scope for the failure message.
#define EXPECT_SET(a, want)                        \
  do {                                             \
    EXPECT_EQ(model_of(a), (want)) << where;       \
    EXPECT_TRUE(tail_clean(a)) << where;           \
  } while (0)

class BitArrayModel : public testing::Test {
 protected:
  // The fixed seed makes a failure repeatable, and gtest builds a new fixture for each test, so
  // the order of the tests does not change their data.
  std::mt19937 rng{20261215};
  // Calls f(x, y, where) on pairs of random models of every length and mix
  // of densities.
  template <class F>
  void for_pairs(F f) {
    // 11 lengths by 5 by 5 densities: 275 calls of f. Both models of a pair have the same length.
    for (int n : LENGTHS)
      for (double dx : DENSITIES)
        for (double dy : DENSITIES) {
          Model x = random_model(rng, n, dx), y = random_model(rng, n, dy);
          std::string where = "n=" + std::to_string(n) + " dx=" + std::to_string(dx) +
                              " dy=" + std::to_string(dy);
          f(x, y, where);
        }
  }
};

TEST_F(BitArrayModel, WordWiseOperations) {
  for_pairs([](const Model& x, const Model& y, const std::string& where) {
    int n = static_cast<int>(x.size());
    Model andm(n), orm(n), xorm(n), minusm(n), notm(n);
    for (int i = 0; i < n; i++) {
      andm[i] = x[i] && y[i];
      orm[i] = x[i] || y[i];
      xorm[i] = x[i] != y[i];
      minusm[i] = x[i] && !y[i];
      notm[i] = !x[i];
    }
    // The operations write into their left operand, so each block below starts from a fresh copy
    // of x, while bx and by stay unchanged for the queries at the end.
    Bits bx(x), by(y);
    { Bits r(x); EXPECT_SET(kdba_and(r.a, by.a), andm); }
    { Bits r(x); EXPECT_SET(kdba_or(r.a, by.a), orm); }
    { Bits r(x); EXPECT_SET(kdba_xor(r.a, by.a), xorm); }
    { Bits r(x); EXPECT_SET(kdba_minus(r.a, by.a), minusm); }
    { Bits r(x); EXPECT_SET(kdba_not(r.a), notm); }
    { Bits r(x); EXPECT_SET(kdba_copy(r.a, by.a), y); }
    { Bits r(x); EXPECT_SET(kdba_empty(r.a), Model(n, false)); }
    { Bits r(x); EXPECT_SET(kdba_fill(r.a), Model(n, true)); }

    bool y_in_x = true, x_in_y = true;
    // Stays -1 when the two sets are equal, which is also the answer expected from
    // kdba_first_difference.
    int first_diff = -1;
    unsigned card = 0;
    for (int i = 0; i < n; i++) {
      if (y[i] && !x[i]) y_in_x = false;
      if (x[i] && !y[i]) x_in_y = false;
      if (first_diff < 0 && x[i] != y[i]) first_diff = i;
      card += x[i];
    }
    {
      Bits r(x);
      // The result tells whether the union added a bit to the left operand: true exactly when y
      // has a member that x lacks.
      EXPECT_EQ(kdba_or_with_test(r.a, by.a), !y_in_x) << where;
      EXPECT_SET(r.a, orm);
    }
    EXPECT_EQ(kdba_is_subset(bx.a, by.a), x_in_y) << where;
    EXPECT_EQ(kdba_first_difference(bx.a, by.a), first_diff) << where;
    EXPECT_EQ(kdba_cardinal(bx.a), card) << where;
    EXPECT_EQ(kdba_is_empty(bx.a), card == 0) << where;
    // At length 0 the cardinal and the length are both 0, so the array must count as empty and as
    // full.
    EXPECT_EQ(kdba_is_full(bx.a), card == static_cast<unsigned>(n)) << where;
  });
}

TEST_F(BitArrayModel, ScansFromEveryStart) {
  for_pairs([](const Model& x, const Model&, const std::string& where) {
    int n = static_cast<int>(x.size());
    Bits b(x);
    // Starts run from below the first bit to beyond the length, since the scans must accept both.
    for (int i = -2; i <= n + 2; i++) {
      int up1 = -1, up0 = -1, down1 = -1, down0 = -1;
      // Scans exclude their start: upward ones begin at i + 1, or at 0 for any negative i, and
      // downward ones at i - 1, or at n - 1 when i is past the length. -1 means nothing was found.
      for (int j = i < 0 ? 0 : i + 1; j < n && (up1 < 0 || up0 < 0); j++) {
        if (x[j] && up1 < 0) up1 = j;
        if (!x[j] && up0 < 0) up0 = j;
      }
      for (int j = (i > n ? n : i) - 1; j >= 0 && (down1 < 0 || down0 < 0); j--) {
        if (x[j] && down1 < 0) down1 = j;
        if (!x[j] && down0 < 0) down0 = j;
      }
      EXPECT_EQ(kdba_scan(b.a, i), up1) << where << " i=" << i;
      EXPECT_EQ(kdba_0_lrscan(b.a, i), up0) << where << " i=" << i;
      EXPECT_EQ(kdba_1_rlscan(b.a, i), down1) << where << " i=" << i;
      EXPECT_EQ(kdba_0_rlscan(b.a, i), down0) << where << " i=" << i;
    }
    // Enumerating with kdba_scan_reset visits every member once and empties the set.
    Model seen(n);
    // The condition stores the new index in i before the body runs, and that index is the start of
    // the next call. A negative result ends the loop.
    for (int i = -1; (i = kdba_scan_reset(b.a, i)) >= 0;) seen[i] = true;
    EXPECT_EQ(seen, x) << where;
    EXPECT_TRUE(kdba_is_empty(b.a)) << where;
  });
}

TEST_F(BitArrayModel, RunsSubstringsAndResize) {
  // Covers negative and zero counts, which must change nothing, and counts beyond the longest
  // array, which must be cut at its end.
  std::uniform_int_distribution<int> pick(-3, 300);
  for_pairs([&](const Model& x, const Model& y, const std::string& where) {
    int n = static_cast<int>(x.size());
    for (int trial = 0; trial < 8; trial++) {
      // The test on n avoids a modulo by zero for the empty array.
      int first = n ? static_cast<int>(rng() % n) : 0, count = pick(rng);
      Model set = x, clear = x;
      for (long j = first; j < static_cast<long>(first) + count && j < n; j++) set[j] = true, clear[j] = false;
      { Bits r(x); EXPECT_SET(kdba_range(r.a, first, count), set); }
      { Bits r(x); EXPECT_SET(kdba_clear_range(r.a, first, count), clear); }

      // The source has another length, so the cut against either array shows.
      Model src = random_model(rng, static_cast<int>(rng() % 300), 0.5);
      int ls = n ? static_cast<int>(rng() % n) : 0;
      int rs = src.empty() ? 0 : static_cast<int>(rng() % src.size());
      Model sub = x;
      // The count is cut to the room left in the target and then to the bits left in the source.
      // With n = 33, ls = 30 and count = 10, at most bits 30 to 32 change. A negative count copies
      // nothing.
      int cut = count;
      if (cut > n - ls) cut = n - ls;
      if (cut > static_cast<int>(src.size()) - rs) cut = static_cast<int>(src.size()) - rs;
      for (int j = 0; j < cut; j++) sub[ls + j] = src[rs + j];
      Bits r(x), bs(src);
      EXPECT_SET(kdba_substr(r.a, bs.a, ls, rs, count), sub);
    }
    int new_n = LENGTHS[rng() % (sizeof LENGTHS / sizeof LENGTHS[0])];
    Model resized(new_n);
    for (int i = 0; i < new_n && i < n; i++) resized[i] = y[i];
    KDBA r = kdba_calloc(n);
    for (int i = 0; i < n; i++)
      if (y[i]) kdba_1_bit(r, i);
    // Resizing hands back the array to use from then on, so r is a plain pointer rather than a
    // Bits, whose destructor would free the pointer it was built with. Bits below both lengths
    // survive and added ones read 0.
    r = kdba_resize(r, new_n);
    EXPECT_SET(r, resized);
    kdcont_free(r);
  });
}

TEST_F(BitArrayModel, ShiftsDropWhatLeavesTheArray) {
  for_pairs([](const Model& x, const Model&, const std::string& where) {
    int n = static_cast<int>(x.size());
    for (int k : {0, 1, 5, 31, 32, 33, 63, 64, 65, n - 1, n, n + 1, 1000}) {
      // n - 1 is -1 for the empty array, and negative shifts are not tested.
      if (k < 0) continue;
      Model up(n), down(n);
      for (int i = 0; i < n; i++) {
        if (i >= k) up[i] = x[i - k];
        if (static_cast<long>(i) + k < n) down[i] = x[i + k];
      }
      bool any_up = false, any_down = false;
      // Both shifts return whether any bit is left in the result, not whether one was dropped.
      for (int i = 0; i < n; i++) any_up |= up[i], any_down |= down[i];
      std::string at = where + " k=" + std::to_string(k);
      Bits src(x), lhs(n), same(x);
      EXPECT_EQ(kdba_incr(lhs.a, src.a, k), any_up) << at;
      EXPECT_EQ(model_of(lhs.a), up) << at;
      EXPECT_TRUE(tail_clean(lhs.a)) << at;
      // lhs still holds the upward shift here, so this also shows that the old content of the
      // target is overwritten.
      EXPECT_EQ(kdba_decr(lhs.a, src.a, k), any_down) << at;
      EXPECT_EQ(model_of(lhs.a), down) << at;
      EXPECT_TRUE(tail_clean(lhs.a)) << at;
      // In place.
      kdba_incr(same.a, same.a, k);
      EXPECT_EQ(model_of(same.a), up) << at;
      // The first in-place shift has changed same, so x is restored before shifting the other way.
      kdba_copy(same.a, src.a);
      kdba_decr(same.a, same.a, k);
      EXPECT_EQ(model_of(same.a), down) << at;
    }
  });
}

TEST_F(BitArrayModel, TwoOperandCodes) {
  for_pairs([](const Model& x, const Model& y, const std::string& where) {
    int n = static_cast<int>(x.size());
    Model l = x, r1 = y;
    Model r2(n);
    // Flips y at every third index, so from length 2 on the right operands agree at some bits and
    // differ at others, even when y is all 0 or all 1.
    for (int i = 0; i < n; i++) r2[i] = (i % 3 == 0) != y[i];
    // op2 combines the right operands into t, then op1 combines t with the left one. Codes outside
    // the handled ones are included: such an op1 stores nothing, and such an op2 passes the second
    // right operand through.
    for (int op1 : {-1, 0, 1, 2, 3, 4, 5, 6, 7, 9})
      for (int op2 : {-1, 0, 1, 2, 3, 4, 5, 6, 7, 9}) {
        Model t(n), out = l;
        bool stores = op1 >= 1 && op1 <= 6;
        for (int i = 0; i < n; i++) {
          switch (op2) {
            case 1: t[i] = r1[i] && r2[i]; break;
            case 2: t[i] = r1[i] || r2[i]; break;
            case 3: t[i] = r1[i] != r2[i]; break;
            case 4: t[i] = r1[i] && !r2[i]; break;
            case 5: t[i] = !r2[i]; break;
            default: t[i] = r2[i]; break;
          }
          switch (op1) {
            case 1: out[i] = l[i] && t[i]; break;
            case 2: out[i] = l[i] || t[i]; break;
            case 3: out[i] = l[i] != t[i]; break;
            case 4: out[i] = l[i] && !t[i]; break;
            case 5: out[i] = !t[i]; break;
            case 6: out[i] = t[i]; break;
            default: break;
          }
        }
        bool any = false;
        // The expected result is whether any bit is set in what was stored, or in t when nothing
        // is stored.
        for (int i = 0; i < n; i++) any |= stores ? out[i] : t[i];
        std::string at = where + " op1=" + std::to_string(op1) + " op2=" + std::to_string(op2);
        Bits lhs(l), b1(r1), b2(r2);
        bool reads_rhs1 = op2 >= 1 && op2 <= 4;
        // Operands that the codes do not use are passed as null, so reading one of them would show
        // up.
        bool got = kdba_2op(stores ? lhs.a : nullptr, op1, reads_rhs1 ? b1.a : nullptr, op2, b2.a);
        EXPECT_EQ(model_of(lhs.a), out) << at;
        // The complement codes reach the bits past the length, which the
        // result then counts; only the bits below it are defined.
        if (op1 != 5 && op2 != 5) {
          EXPECT_EQ(got, any) << at;
          EXPECT_TRUE(tail_clean(lhs.a)) << at;
        }
      }
  });
}

TEST(BitArray, NibbleAndByteTablesAgreeWithTheBitInstructions) {
  // Starts at 1 because the two builtins are undefined for 0. For v = 5, the lowest set bit is 0
  // and the highest is 31 - 29 = 2.
  for (unsigned v = 1; v < 16; v++) {
    EXPECT_EQ(FIRSTBIT[v], __builtin_ctz(v)) << v;
    EXPECT_EQ(LASTBIT[v], 31 - __builtin_clz(v)) << v;
  }
  EXPECT_EQ(FIRSTBIT[0] + LASTBIT[0] + NBBITS[0], 0);
  for (unsigned v = 0; v < 256; v++) EXPECT_EQ(NBBITS[v], __builtin_popcount(v)) << v;
}

TEST(BitArray, EdgeCases) {
  Bits a(33);
  kdba_fill(a.a);
  EXPECT_EQ(a.a[1], 0xffffffffu);
  EXPECT_EQ(a.a[2], 1u);
  EXPECT_TRUE(kdba_is_full(a.a));
  kdba_not(a.a);
  EXPECT_TRUE(kdba_is_empty(a.a));
  EXPECT_FALSE(kdba_is_full(a.a));

  Bits b(70);
  kdba_1_bit(b.a, 3);
  kdba_1_bit(b.a, 69);
  // A start past the length is taken as the end of the array, so bit 69 itself is found; starting
  // at 69 excludes it and gives 3.
  EXPECT_EQ(kdba_1_rlscan(b.a, 1000), 69);
  EXPECT_EQ(kdba_1_rlscan(b.a, 69), 3);
  EXPECT_EQ(kdba_1_rlscan(b.a, 0), -1);

  Bits c(64), d(64);
  kdba_1_bit(c.a, 5);
  // A shift by exactly one word moves bit 5 to 37 with no shift inside the word, the case where a
  // carry computed as a shift by 32 would be undefined.
  kdba_incr(d.a, c.a, 32);
  EXPECT_EQ(kdba_scan(d.a, -1), 37);
  EXPECT_EQ(kdba_scan(d.a, 37), -1);
  kdba_decr(c.a, d.a, 32);
  EXPECT_EQ(kdba_scan(c.a, -1), 5);
  EXPECT_EQ(kdba_scan(c.a, 5), -1);
}

// Shifting up drops the bits pushed past the length instead of leaving them
// in the high end of the last word, where scans would report them.
TEST(BitArray, ShiftUpLeavesNothingPastTheLength) {
  Bits src(40), dst(40);
  kdba_range(src.a, 30, 10);  // bits 30..39
  EXPECT_TRUE(kdba_incr(dst.a, src.a, 5));
  // Bits 30..39 move to 35..44 and 40..44 fall off. The second word begins at bit 32, so 35..39
  // are its bits 3 to 7, which is 0xf8.
  EXPECT_EQ(dst.a[2], 0xf8u);  // bits 35..39 only
  EXPECT_EQ(kdba_scan(dst.a, 39), -1);
  EXPECT_EQ(kdba_cardinal(dst.a), 5u);
  // By 10, the lowest bit goes from 30 to 40, already past the end, so the result is false and the
  // five bits left in dst from before must be gone.
  EXPECT_FALSE(kdba_incr(dst.a, src.a, 10));
  EXPECT_TRUE(kdba_is_empty(dst.a));
}

}  // namespace

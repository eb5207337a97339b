/*
 * Checks the helpers of kdutil.h against small tables of expected results, and the tree sort
 * against std::sort on seeded random input.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "kdutil.h"

TEST(KdUtil, LastBitAndNextPrime) {
  // The result is the highest set bit's position counted from 1, so 255 gives 8, 256 gives 9 and 0
  // gives 0.
  struct { int x, bits; } bits[] = {{0, 0}, {1, 1}, {255, 8}, {256, 9}, {65536, 17}, {0x7fffffff, 31}};
  for (auto c : bits) EXPECT_EQ(kdlast_bit(c.x), c.bits) << c.x;
  // The results need not be the nearest primes: 17 gives 37, not 19.
  struct { int x, prime; } primes[] = {{0, 1},       {1, 1},       {2, 2},       {3, 5},
                                       {4, 5},       {5, 11},      {8, 11},      {16, 17},
                                       {17, 37},     {1000, 1031}, {1024, 1031}, {1025, 2053},
                                       {2097152, 2097169}, {2097153, 2097169}, {2097160, 2097169},
                                       {2097169, 4194339}};
  for (auto c : primes) EXPECT_EQ(kdnext_prime(c.x), c.prime) << c.x;
}

static bool int_less(int a, int b) { return a < b; }

TEST(KdUtil, SortByTreeMatchesStdSort) {
  std::mt19937 rng(7);
  // n = 0 sorts the empty range 1..0; above 20 elements, the 20 possible values force duplicates.
  for (int n = 0; n < 40; n++) {
    std::vector<int> v(n + 2, -99);
    for (int i = 1; i <= n; i++) v[i] = static_cast<int>(rng() % 20);
    std::vector<int> want = v;
    std::sort(want.begin() + 1, want.begin() + 1 + n);
    sort_by_tree(v.data(), 1, n, int_less);
    EXPECT_EQ(v, want) << "n=" << n;  // the guards around the range stay untouched
  }
}

TEST(KdUtil, GetBitSearchesTheSortedVector) {
  // Element 0 is the count; positions start at 1, leaving 0 for absent values.
  const int v[] = {3, 2, 5, 9};
  struct { int x, pos; } cases[] = {{2, 1}, {5, 2}, {9, 3}, {4, 0}, {10, 0}, {1, 0}};
  for (auto c : cases) EXPECT_EQ(kdgetbit(v, c.x), c.pos) << c.x;
  // The 0 after the zero count must not be found.
  const int empty[] = {0, 0};
  EXPECT_EQ(kdgetbit(empty, 0), 0);
  EXPECT_EQ(kdcheck_magic_number(52113, 52113, "PARSER"), 52113);
}

TEST(KdUtilDeathTest, GarbledTablesExitWithThree) {
  EXPECT_EXIT(kdcheck_magic_number(7, 52113, "SCANNER"), testing::ExitedWithCode(3),
              "\nSCANNER: Tables garbled, code 7.\n");
}

// The walks over the set bits of the Earley tables' bit arrays, across word
// boundaries and at lengths that end a word or fall inside one.
#include <gtest/gtest.h>

#include <vector>

#include "kdearley_bits.h"

namespace {

struct walk_case {
  const char* name;
  int length;
  std::vector<int> bits;  // ascending
};

const walk_case walk_cases[] = {
    {"empty array", 0, {}},
    {"no bit set", 70, {}},
    {"one word", 20, {0, 3, 19}},
    {"a length that ends a word", 32, {0, 31}},
    {"bits on both sides of word boundaries", 97, {30, 31, 32, 33, 63, 64, 96}},
    {"a word with no bit between two with bits", 100, {5, 70, 71}},
};

std::vector<KDBA_ELT> array_of(const walk_case& c) {
  std::vector<KDBA_ELT> a(static_cast<size_t>(kdba_words(c.length)) + 1, 0);
  a[0] = static_cast<KDBA_ELT>(c.length);
  for (int i : c.bits) a[1 + (i >> 5)] |= KDBA_ELT(1) << (i & 31);
  return a;
}

TEST(EarleyBits, EveryWalkMeetsTheSetBitsOnceInItsOrder) {
  for (const walk_case& c : walk_cases) {
    SCOPED_TRACE(c.name);
    std::vector<KDBA_ELT> a = array_of(c);
    std::vector<int> up, down;
    for_each_bit(a.data(), [&](int i) { up.push_back(i); });
    for_each_bit_down(a.data(), [&](int i) { down.push_back(i); });
    EXPECT_EQ(up, c.bits);
    EXPECT_EQ(down, std::vector<int>(c.bits.rbegin(), c.bits.rend()));
  }
}

// Bits of the last word past the length are not the array's: the downward
// walk leaves them out, as the right-to-left scan does.
TEST(EarleyBits, TheDownwardWalkStopsAtTheLength) {
  std::vector<KDBA_ELT> a = {40, 0x1u, 0x1u | (KDBA_ELT(1) << 8) | (KDBA_ELT(1) << 31)};
  std::vector<int> down;
  for_each_bit_down(a.data(), [&](int i) { down.push_back(i); });
  EXPECT_EQ(down, (std::vector<int>{32, 0}));
}

}  // namespace

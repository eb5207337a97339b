#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kdbag.h"
#include "kdmem.h"

namespace {

TEST(BitArrayBag, FirstBlockIsCapped) {
  kdba_bag bag;
  kdba_bag_alloc(&bag, "big", 20000000, nullptr);
  EXPECT_EQ(bag.blocks[0].size, 10000000);
  EXPECT_EQ(bag.room, 10000000);
  kdba_bag_free(&bag);
}

TEST(BitArrayBag, CarvesConsecutivelyAndReusesBlocksAfterClear) {
  kdba_bag bag;
  kdba_bag_alloc(&bag, "b", 10, nullptr);
  // 32 bits take 2 words: five arrays fill the 10-word block.
  KDBA first[6];
  for (int i = 0; i < 6; i++) {
    first[i] = kdba_bag_get(&bag, 32);
    EXPECT_EQ(first[i][0], 32u);
    kdba_fill(first[i]);
  }
  for (int i = 1; i < 5; i++) EXPECT_EQ(first[i], first[i - 1] + 2) << i;
  EXPECT_EQ(first[5], bag.blocks[1].block + 1);  // the sixth opens block 1
  EXPECT_EQ(bag.blocks[1].size, 10);
  // Larger than any block: a new block of the first doubling that fits (40).
  KDBA big = kdba_bag_get(&bag, 32 * 20);
  EXPECT_EQ(bag.last_block, 2);
  EXPECT_EQ(bag.blocks[2].size, 40);
  EXPECT_EQ(big, bag.blocks[2].block + 1);
  kdba_fill(big);

  kdba_bag_clear(&bag);
  for (int i = 0; i < 6; i++) {
    KDBA again = kdba_bag_get(&bag, 32);
    EXPECT_EQ(again, first[i]) << i;
    EXPECT_TRUE(kdba_is_empty(again)) << i;
  }
  // Block 1 has no room for 21 words: the kept 40-word block serves it.
  KDBA big_again = kdba_bag_get(&bag, 32 * 20);
  EXPECT_EQ(big_again, big);
  EXPECT_TRUE(kdba_is_empty(big_again));
  EXPECT_EQ(bag.last_block, 2);
  kdba_bag_free(&bag);
}

TEST(BitArrayBag, StatisticsLines) {
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  ASSERT_NE(out, nullptr);
  kdba_bag bag;
  kdba_bag_alloc(&bag, "stats", 10, out);
  for (int i = 0; i < 6; i++) kdba_bag_get(&bag, 32);  // 2 words each
  kdba_bag_clear(&bag);
  kdba_bag_get(&bag, 1);
  kdba_bag_free(&bag);
  fclose(out);
  // The new block is twice the 10 words that fit; used 12 words at most,
  // 2 list entries, 13 + 23 words of blocks.
  EXPECT_EQ(std::string(text),
            "Bag stats: New bag of size 20 is created.\n"
            "Bag stats: used_size = 64 bytes, total_size = 160 bytes\n");
  free(text);
}

// A bag created with no room still serves requests (its first block gets
// one word) instead of doubling a zero size for ever.
TEST(BitArrayBag, ZeroFirstSizeStillServes) {
  kdba_bag bag;
  kdba_bag_alloc(&bag, "zero", 0, nullptr);
  KDBA a = kdba_bag_get(&bag, 100);
  EXPECT_EQ(a[0], 100u);
  EXPECT_TRUE(kdba_is_empty(a));
  kdba_1_bit(a, 99);
  EXPECT_EQ(kdba_scan(a, -1), 99);
  kdba_bag_free(&bag);
}

// A kept bag grows by what it already holds, so that a large sentence ends
// in a few large blocks.  A block of 256 KiB or more is a whole large page,
// and one of 2 MiB or more hands out all of its whole large-page extents;
// both start on a large page.  Its arrays read empty when handed out, in
// fresh and in cleared blocks alike.
TEST(BitArrayBag, KeptBagGrowsByWhatItHoldsAndServesEmptyArrays) {
  kdba_bag bag;
  kdba_bag_alloc_kept(&bag, "kept", 1 << 14, nullptr);
  const int bits = 32 * 1000 - 1;  // 1,000 words and the length word
  std::vector<KDBA> handed;
  for (int round = 0; round < 2; round++) {
    for (int i = 0; i < 2000; i++) {
      KDBA a = kdba_bag_get(&bag, bits);
      ASSERT_TRUE(kdba_is_empty(a)) << round << " " << i;
      if (round == 0) {
        handed.push_back(a);
      } else {
        ASSERT_EQ(a, handed[i]) << i;  // the same room again
      }
      kdba_fill(a);
    }
    kdba_bag_clear(&bag);
  }
  // Each block is as large as all before it.  The fourth would be 2^16
  // words, a little over 256 KiB: it is a large page, less the 4 words of
  // length and spare.  The next would be a little over 2 MiB and takes
  // 4 MiB, the last a little over 6 MiB and takes 8 MiB.
  const size_t words_of = kdrun_large_page / sizeof(KDBA_ELT);
  const int sizes[] = {1 << 14, 1 << 14, 1 << 15, int(words_of - 4), int(2 * words_of - 4), int(4 * words_of - 4)};
  ASSERT_EQ(bag.last_block, 5);
  for (int i = 0; i <= bag.last_block; i++) {
    EXPECT_EQ(bag.blocks[i].size, sizes[i]) << i;
    bool large = (static_cast<size_t>(sizes[i]) + 4) * sizeof(KDBA_ELT) >= kdrun_large_page;
    if (large) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(bag.blocks[i].block) % kdrun_large_page, 0u) << i;
    }
  }
  kdba_bag_free(&bag);
}

}  // namespace

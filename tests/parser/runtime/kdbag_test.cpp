#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "kdbag.h"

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

}  // namespace

// The recogniser's store of item sets: entries over chunk ends, the growth
// of its chunks, and the clear that lets the next sentence reuse them.
#include <gtest/gtest.h>

#include <vector>

#include "kdearley_item_store.h"
#include "kdmem.h"

namespace {

struct taken {
  uint32_t at;
  int n;
};

// Entry k gets a pattern of its own in every data word of both sets.
KDBA_ELT pattern(size_t k, int w) { return static_cast<KDBA_ELT>(k * 7919 + static_cast<size_t>(w) + 1); }

void fill(KDBA origins, size_t k) {
  KDBA backward = earley_backward_of(origins);
  for (int w = 1; w <= kdba_words(static_cast<int>(origins[0])); w++) {
    origins[w] = pattern(k, w);
    backward[w] = ~pattern(k, w);
  }
}

int chunks_taken(const earley_item_store& s) {
  int c = 0;
  while (c < earley_store_chunks && s.chunk[c] != nullptr) c++;
  return c;
}

class ItemStore : public ::testing::Test {
 protected:
  void TearDown() override { kdearley_store_free(&s); }

  // Takes entries of the given lengths in turn, checks that each is clear
  // and named by its offset, and fills it.
  std::vector<taken> take(const std::vector<int>& lengths) {
    std::vector<taken> all;
    for (int n : lengths) {
      taken t{0, n};
      KDBA origins = kdearley_store_new(&s, n, &t.at);
      EXPECT_EQ(kdearley_store_at(s, t.at), origins) << "n=" << n;
      KDBA backward = earley_backward_of(origins);
      EXPECT_EQ(origins[0], static_cast<KDBA_ELT>(n));
      EXPECT_EQ(backward[0], static_cast<KDBA_ELT>(n));
      for (int w = 1; w <= kdba_words(n); w++) {
        EXPECT_EQ(origins[w], 0u) << "n=" << n << " word " << w;
        EXPECT_EQ(backward[w], 0u) << "n=" << n << " word " << w;
      }
      fill(origins, all.size());
      all.push_back(t);
    }
    return all;
  }

  // Every entry still holds its own pattern: none overlaps another.
  void expect_intact(const std::vector<taken>& all) {
    for (size_t k = 0; k < all.size(); k++) {
      KDBA origins = kdearley_store_at(s, all[k].at);
      KDBA backward = earley_backward_of(origins);
      ASSERT_EQ(origins[0], static_cast<KDBA_ELT>(all[k].n)) << "entry " << k;
      ASSERT_EQ(backward[0], static_cast<KDBA_ELT>(all[k].n)) << "entry " << k;
      for (int w = 1; w <= kdba_words(all[k].n); w++) {
        ASSERT_EQ(origins[w], pattern(k, w)) << "entry " << k << " word " << w;
        ASSERT_EQ(backward[w], ~pattern(k, w)) << "entry " << k << " word " << w;
      }
    }
  }

  earley_item_store s = {};
};

// Lengths that take 2, 4 and 6 words and one entry that exceeds the chunks
// taken so far, with a first chunk of 10 words: most entries meet a chunk
// end that leaves too little room.
TEST_F(ItemStore, EntriesOverChunkEndsStayApartAndAreNamedByTheirOffsets) {
  kdearley_store_open(&s, 10);
  std::vector<int> lengths = {0, 1, 32, 33, 64, 65, 40, 1, 500, 31, 7, 2000, 3, 96, 97};
  for (int k = 0; k < 200; k++) lengths.push_back(k % 70);
  std::vector<taken> all = take(lengths);
  EXPECT_EQ(kdearley_store_at(s, all[0].at), s.chunk[0]) << "the first chunk is used from its start";
  EXPECT_GT(chunks_taken(s), 3);
  expect_intact(all);
}

// Each new chunk is as large as all the chunks before it, so a store that
// grows to 600,000 words from 16 takes 17 chunks or so, not one per first
// chunk's worth.
TEST_F(ItemStore, ChunksDoubleAsTheStoreGrows) {
  kdearley_store_open(&s, 16);
  std::vector<int> lengths(100000, 40);  // 6 words each
  std::vector<taken> all = take(lengths);
  EXPECT_LE(chunks_taken(s), 20);
  uint64_t words = 0;
  for (int c = 0; c < chunks_taken(s); c++) words += s.chunk_words[c];
  EXPECT_LT(words, uint64_t(4) * 6 * 100000);
  expect_intact(all);
}

// A chunk of an eighth of a large page or more takes a whole one, all of
// it room: it faults in once rather than page by page.
TEST_F(ItemStore, AChunkOfAnEighthOfALargePageTakesAllOfOne) {
  uint32_t eighth = static_cast<uint32_t>(kdrun_large_page / 8 / sizeof(KDBA_ELT));
  kdearley_store_open(&s, eighth);
  EXPECT_EQ(s.chunk_words[0], kdrun_large_page / sizeof(KDBA_ELT));
  std::vector<taken> all = take(std::vector<int>(kdrun_large_page / 4 / 24, 40));
  EXPECT_EQ(chunks_taken(s), 1);
  expect_intact(all);
}

// After a clear the same chunks serve again, and the words the last
// sentence filled read zero in the new entries, over any lengths.
TEST_F(ItemStore, ClearReusesTheChunksWithEveryWordZeroAgain) {
  kdearley_store_open(&s, 12);
  std::vector<int> first, second;
  for (int k = 0; k < 300; k++) first.push_back(k % 90);
  // Fewer words than the first sentence took, so no new chunk is needed.
  for (int k = 0; k < 250; k++) second.push_back((k * 37) % 90);
  take(first);
  std::vector<KDBA_ELT*> chunks(s.chunk, s.chunk + chunks_taken(s));
  kdearley_store_clear(&s);
  std::vector<taken> again = take(second);  // checks that each is clear
  ASSERT_GE(chunks.size(), static_cast<size_t>(chunks_taken(s)));
  for (int c = 0; c < chunks_taken(s); c++) EXPECT_EQ(s.chunk[c], chunks[static_cast<size_t>(c)]) << "chunk " << c;
  expect_intact(again);
}

}  // namespace

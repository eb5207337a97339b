// The automata's stable sort against std::stable_sort: runs shorter and
// longer than its insertion runs, an odd number of merge passes (the result
// then lies in the buffer), keys with many and with no repeats.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "fsa_work.h"

namespace {

struct Item {
  int key, order;
};

TEST(FsaStableSort, KeepsTheOrderOfEqualKeys) {
  std::mt19937 random(7);
  for (int n : {0, 1, 2, 15, 16, 17, 31, 32, 33, 64, 65, 100, 1000, 4099}) {
    for (int keys : {1, 3, 1000000}) {
      std::vector<Item> items(static_cast<size_t>(n));
      for (int i = 0; i < n; i++) items[static_cast<size_t>(i)] = {static_cast<int>(random() % keys), i};
      std::vector<Item> expected = items;
      auto less = [](const Item& x, const Item& y) { return x.key < y.key; };
      std::stable_sort(expected.begin(), expected.end(), less);
      fsa_stable_sort(items.data(), n, less);
      for (int i = 0; i < n; i++) {
        ASSERT_EQ(items[static_cast<size_t>(i)].key, expected[static_cast<size_t>(i)].key) << n << " items, at " << i;
        ASSERT_EQ(items[static_cast<size_t>(i)].order, expected[static_cast<size_t>(i)].order) << n << " items, at " << i;
      }
    }
  }
}

}  // namespace

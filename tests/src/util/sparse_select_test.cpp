// Vector tables: selections of best values and feature slices, checked
// against plain references on random tables of every kind.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "MKutil_sparse.h"
#include "random_tables.h"
#include "table_builders.h"
#include "util_test_support.h"

namespace {

// Recomputes each selection in a slow, plain way and compares the table with it. The source is
// first flattened to (feature, value) elements, which are then filtered, sorted or strided to form
// the expected answer. Targets often start with a lone element at index 99, so a call that must
// leave its target alone can be told from one that empties it. Where equal values allow several
// right answers, the comparison accepts any of them. Fixed seeds drive the random tables, and
// small literal cases follow.
const std::string kUserAdvice = "Please verify first your input model and your data\n";

typedef std::vector<std::pair<int, float>> Elems;

// src's elements as (feature number, value), in src's order.
Elems features(const TableValIdx& src) {
  Elems e;
  // A dense table is numbered by position; the stored index is used for a sparse one only.
  for (int k = 0; k < src.nitems; k++) e.push_back({src.sparse ? src.data[k].index : k, src.data[k].value});
  return e;
}

// Takes a copy, so the caller's elements keep their order.
std::vector<float> sorted_values(Elems e, bool largest_first) {
  std::vector<float> v;
  for (auto& x : e) v.push_back(x.second);
  std::sort(v.begin(), v.end());
  if (largest_first) std::reverse(v.begin(), v.end());
  return v;
}

// Every kept element is one of the candidates, and their values are the m
// first of the order: the choice among equal values is the algorithm's.
void expect_best(const TableValIdx& t, const Elems& cand, int m, bool largest, const std::string& what) {
  ASSERT_EQ(t.nitems, m) << what;
  std::vector<float> want = sorted_values(cand, largest);
  // m must not exceed the number of candidates: resize would otherwise pad the expected list with
  // zeros.
  want.resize(m);
  Elems got;
  for (int k = 0; k < t.nitems; k++) got.push_back({t.data[k].index, t.data[k].value});
  // Counts copies of each (index, value) pair, so an element kept more often than the source holds
  // it fails as well. A pair that was never there starts at 0 and fails at once.
  std::map<std::pair<int, float>, int> pool;
  for (auto& c : cand) pool[c]++;
  for (auto& g : got) EXPECT_GT(pool[g]--, 0) << what << " kept an element not in the source";
  EXPECT_EQ(sorted_values(got, largest), want) << what;
}

TEST(SparseSelect, NBestKeepsTheLargestValuesLargestFirst) {
  std::mt19937 rng(17);
  for (TablePick p : every_pick()) {
    for (int n : {1, 2, 3, 8, 20}) {
      TableValIdx t = random_table(rng, p.kind, p.n, 30);
      Elems cand;
      // This selection works in place on the stored elements, so the stored index is compared for
      // dense tables too.
      for (int k = 0; k < t.nitems; k++) cand.push_back({t.data[k].index, t.data[k].value});
      std::string what = describe(t) + " n=" + std::to_string(n);
      t.select_nbest(n);
      expect_best(t, cand, std::min(n, static_cast<int>(cand.size())), true, what);
      for (int k = 1; k < t.nitems; k++) EXPECT_GE(t.data[k - 1].value, t.data[k].value) << what;
    }
  }
  TableValIdx t = sp({{0, 0.5}, {1, 0.9}, {2, 0.1}, {3, 0.7}});
  TableValIdx all = t;
  t.select_nbest(2);
  EXPECT_EQ(pairs(t), (Pairs{{1, 0.9f}, {3, 0.7f}}));
  // Asking for more than there is keeps all four elements but still orders them by value.
  all.select_nbest(10);
  EXPECT_EQ(pairs(all), (Pairs{{1, 0.9f}, {3, 0.7f}, {0, 0.5f}, {2, 0.1f}}));
}

// A count below 1 is raised to 1 after a warning that shows the requested count and the table's
// size. An empty table warns too and stays empty.
TEST(SparseSelect, NBestBelowOneWarnsAndKeepsOne) {
  std::string err = warnings_during([] {
    TableValIdx t = sp({{0, 0.5}, {1, 0.9}, {2, 0.1}});
    t.select_nbest(0);
    EXPECT_EQ(pairs(t), (Pairs{{1, 0.9f}}));
    TableValIdx empty;
    empty.select_nbest(-1);
    EXPECT_EQ(empty.nitems, 0);
  });
  EXPECT_EQ(err, "n_best_values: at lest one value 0 3\nn_best_values: at lest one value -1 0\n");
}

// The sign of n picks the end: a positive n takes the n largest, a negative one the |n| smallest.
// Whichever is chosen, the result is in index order, not in value order. An empty source leaves
// the target's elements alone, whereas a source whose candidates are all filtered out empties it.
TEST(SparseSelect, MaxValuesOfEveryKindInFeatureOrder) {
  std::mt19937 rng(19);
  for (TablePick p : every_pick()) {
    for (int n : {-7, -2, -1, 1, 2, 4, 12}) {
      for (bool positive : {false, true}) {
        TableValIdx src = random_table(rng, p.kind, p.n, 30);
        std::string what = describe(src) + " n=" + std::to_string(n) + (positive ? " positive" : "");
        TableValIdx t = sp({{99, 9}});
        t.get_max_value(src, n, positive);
        EXPECT_TRUE(t.sparse) << what;
        if (src.nitems == 0) {
          EXPECT_EQ(pairs(t), (Pairs{{99, 9}})) << what;
          continue;
        }
        Elems cand;
        for (auto& e : features(src))
          if (!positive || e.second > 0) cand.push_back(e);
        int m = std::abs(n);
        // With fewer candidates than asked for, all of them are kept in source order.
        if (static_cast<int>(cand.size()) < m) {
          EXPECT_EQ(pairs(t), cand) << what;
          continue;
        }
        expect_best(t, cand, m, n > 0, what);
        for (int k = 1; k < t.nitems; k++) EXPECT_LT(t.data[k - 1].index, t.data[k].index) << what;
      }
    }
  }
  TableValIdx src = sp({{3, 0.5}, {8, 0.9}, {11, 0.7}}), t;
  t.get_max_value(src, 2, false);
  EXPECT_EQ(pairs(t), (Pairs{{8, 0.9f}, {11, 0.7f}}));
  t.get_max_value(src, -2, false);
  // The two smallest of 0.5, 0.9 and 0.7 are 0.5 at 3 and 0.7 at 11.
  EXPECT_EQ(pairs(t), (Pairs{{3, 0.5f}, {11, 0.7f}}));
  TableValIdx d = dense({-1, 2, 0, 3});
  t.get_max_value(d, 3, true);
  // Three were requested, but only 2 and 3 are above zero.
  EXPECT_EQ(pairs(t), (Pairs{{1, 2}, {3, 3}}));
  // A NaN is no number that is not positive: positive_only keeps it.
  t.get_max_value(sp({{1, -1}, {2, std::nanf("")}, {5, 2}}), 3, true);
  ASSERT_EQ(t.nitems, 2);
  EXPECT_EQ(t.data[0].index, 2);
  // NaN is unequal even to itself, so this element cannot go through the usual comparison of
  // pairs.
  EXPECT_TRUE(std::isnan(t.data[0].value));
  EXPECT_EQ(t.data[1].index, 5);
}

// The threshold is strict: a value equal to it is left out. The extreme value is the one largest
// in magnitude, returned with its sign, and the table becomes a single entry of value 1 at its
// index.
TEST(SparseSelect, LargerThanAndExtremeValue) {
  std::mt19937 rng(23);
  for (TablePick p : every_pick()) {
    for (double th : {-1.0, 0.0, 0.5, 2.0}) {
      TableValIdx src = random_table(rng, p.kind, p.n);
      std::string what = describe(src) + " t=" + std::to_string(th);
      TableValIdx t = sp({{99, 9}});
      t.get_larger_than_value(src, th);
      Elems want;
      for (auto& e : features(src))
        if (e.second > th) want.push_back(e);
      if (src.nitems == 0) want = {{99, 9}};
      EXPECT_EQ(pairs(t), want) << what;
    }
    TableValIdx src = random_table(rng, p.kind, p.n);
    std::string what = describe(src);
    TableValIdx t = sp({{99, 9}});
    double got = t.get_extreme_value(src);
    double best = 0;
    // Stays -1 when no magnitude exceeds 0. The strict comparison below lets the first of equal
    // magnitudes win, so -3 at 4 beats 3 at 7.
    int at = -1;
    Elems e = features(src);
    for (size_t k = 0; k < e.size(); k++)
      if (std::fabs(e[k].second) > best) best = std::fabs(e[k].second), at = static_cast<int>(k);
    if (src.nitems == 0) {
      EXPECT_EQ(got, 0) << what;
      EXPECT_EQ(pairs(t), (Pairs{{99, 9}})) << what;
    } else if (at < 0) {
      // An all-zero source still yields an entry, at the index stored in its first element.
      EXPECT_EQ(got, 0) << what;
      EXPECT_EQ(pairs(t), (Pairs{{src.data[0].index, 1}})) << what;
    } else {
      EXPECT_EQ(got, e[at].second) << what;
      EXPECT_EQ(pairs(t), (Pairs{{e[at].first, 1}})) << what;
    }
  }
  TableValIdx t;
  EXPECT_EQ(t.get_extreme_value(sp({{4, -3}, {7, 3}, {9, 1}})), -3);
  EXPECT_EQ(pairs(t), (Pairs{{4, 1}}));
  // The source may be the table itself.
  TableValIdx self = sp({{2, 0.5}, {5, -4}});
  EXPECT_EQ(self.get_extreme_value(self), -4);
  EXPECT_EQ(pairs(self), (Pairs{{5, 1}}));
}

// An even count gives the mean of the two middle values: 1, 2, 4, 5 has median 3. An empty table
// gives 0.
TEST(SparseSelect, MedianOfTheStoredValues) {
  struct Case {
    std::vector<float> v;
    double median;
  } cases[] = {{{}, 0}, {{4}, 4}, {{3, 1, 2}, 2}, {{5, 1, 4, 2}, 3}, {{2, 2, 9}, 2}};
  for (const Case& c : cases) EXPECT_EQ(dense(c.v).get_median_value(), c.median);
}

// A slice keeps the indexes whose remainder by the step equals start, with value 0. The step is
// first cut to the index range, so step 10 over 5 indexes works as step 5, and start 2 selects
// just index 2.
TEST(SparseSelect, SlicesByStride) {
  std::mt19937 rng(29);
  for (TablePick p : every_pick()) {
    for (int step : {1, 2, 3, 50}) {
      for (int start : {0, 1, 2}) {
        TableValIdx src = random_table(rng, p.kind, p.n);
        std::string what = describe(src) + " step " + std::to_string(step) + " start " +
                           std::to_string(start);
        Elems e = features(src);
        int range = e.empty() ? 0 : e.back().first + 1;
        int s = std::min(step, range);
        Elems want;
        // When start reaches the reduced step, nothing is written and the target keeps its
        // content. As start is never negative here, this test also keeps the remainder below from
        // dividing by zero for an empty source.
        if (s > start) {
          for (auto& x : e)
            if (x.first % s == start) want.push_back({x.first, 0});
        } else {
          want = {{99, 9}};
        }
        TableValIdx t = sp({{99, 9}});
        t.extract_slice(src, step, start);
        EXPECT_EQ(pairs(t), want) << what;
      }
    }
  }
  struct Case {
    int n, step, start;
    std::vector<int> want;
  } cases[] = {{10, 3, 1, {1, 4, 7}}, {10, 3, 3, {99}}, {5, 10, 2, {2}}, {0, 2, 0, {99}}};
  for (const Case& c : cases) {
    TableValIdx t = sp({{99, 0}});
    t.create_slice(c.n, c.step, c.start);
    Pairs want;
    for (int i : c.want) want.push_back({i, 0});
    EXPECT_EQ(pairs(t), want) << c.n << " " << c.step << " " << c.start;
    EXPECT_TRUE(t.sparse);
  }
  TableValIdx all = sp({{99, 0}});
  // For create_slice a step of -1 is accepted and means the whole range, delivered as a dense
  // table of zeros; a step of 0 is an error.
  all.create_slice(4, -1, 0);
  EXPECT_FALSE(all.sparse);
  EXPECT_EQ(pairs(all), (Pairs{{0, 0}, {1, 0}, {2, 0}, {3, 0}}));
  TableValIdx t;
  EXPECT_EXIT(t.create_slice(10, 0, 0), testing::ExitedWithCode(1),
              exactly("TableValIdx::create_slice: Slice step 0 must be at least 1 and start 0 at "
                      "least 0\n\n" + kUserAdvice));
  EXPECT_EXIT(t.extract_slice(dense({1}), 2, -1), testing::ExitedWithCode(1),
              containing("Slice step 2 must be at least 1 and start -1 at least 0"));
  EXPECT_EXIT(t.create_slice_random(10, -3), testing::ExitedWithCode(1),
              containing("Slice step -3 must be at least 1"));
}

TEST(SparseSelect, RandomSlicesAscendAndStayUnderTheCap) {
  for (int n : {0, 1, 7, 100}) {
    for (int step : {1, 2, 5, 1000}) {
      // Seeding from n and step gives each combination a fixed rand() sequence.
      std::srand(static_cast<unsigned>(n * 31 + step));
      TableValIdx t = sp({{99, 9}});
      t.create_slice_random(n, step);
      std::string what = std::to_string(n) + " step " + std::to_string(step);
      EXPECT_TRUE(t.sparse);
      // The step is capped at n here as well. For n = 7, step 2 allows at most 2 x (7 / 2) = 6
      // elements, and step 1000 counts as 7 and allows 2.
      int s = std::min(step, std::max(n, 1));
      EXPECT_LE(t.nitems, n == 0 ? 0 : 2 * (n / s)) << what;
      for (int k = 0; k < t.nitems; k++) {
        EXPECT_TRUE(t.data[k].index >= 0 && t.data[k].index < n) << what;
        EXPECT_EQ(t.data[k].value, 0) << what;
        if (k > 0) {
          EXPECT_LT(t.data[k - 1].index, t.data[k].index) << what;
        }
      }
      if (step == 1) {
        // With strictly ascending indexes inside 0 to n - 1, a count of n means that step 1
        // selects each index once.
        EXPECT_EQ(t.nitems, n) << what;
      }
    }
  }
}

}  // namespace

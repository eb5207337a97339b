// Vector tables: stump profiles, dense expansion and the stump sumator,
// checked against the profile formula written out in the test.
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "MKutil_sparse.h"
#include "MKutil_uhandler.h"
#include "random_tables.h"
#include "table_builders.h"
#include "util_test_support.h"

namespace {

const std::string kUserAdvice = "Please verify first your input model and your data\n";

// The dense sum of w x the stump profile of every (levels, w), position by
// position: feature i at level v gives position offsets[i] + k the value
// scales[i] (sizes[i] - 1 - 2 |k - v|).
std::vector<double> profile_sum(const StumpData& r,
                                const std::vector<std::pair<std::vector<int>, double>>& samples) {
  std::vector<double> out(r.offsets[r.offsets.nitems - 1], 0.0);
  for (auto& [lv, w] : samples)
    for (size_t i = 0; i < lv.size(); i++)
      for (int k = 0; k < r.sizes[static_cast<int>(i)]; k++)
        out[r.offsets[static_cast<int>(i)] + k] +=
            w * r.scales[static_cast<int>(i)] *
            (r.sizes[static_cast<int>(i)] - 1 - 2 * std::abs(k - lv[i]));
  return out;
}

StumpData random_ranges(std::mt19937& rng) {
  std::vector<int> sizes;
  for (int n = 1 + rng() % 4; n > 0; n--) sizes.push_back(2 + rng() % 4);
  return ranges(sizes);
}

std::vector<int> random_levels(std::mt19937& rng, const StumpData& r) {
  std::vector<int> lv;
  for (int i = 0; i < r.sizes.nitems; i++) lv.push_back(rng() % r.sizes[i]);
  return lv;
}

TEST(StumpWeights, ProfileOfRandomStumpLists) {
  std::mt19937 rng(47);
  for (int round = 0; round < 40; round++) {
    StumpData r = random_ranges(rng);
    std::vector<int> lv = random_levels(rng, r);
    TableValIdx t = sp({{3, 9}, {8, 1}}, true);
    t.stump2weights(idx(lv, &r));
    std::vector<double> want = profile_sum(r, {{lv, 1.0}});
    ASSERT_EQ(t.nitems, static_cast<int>(want.size()));
    EXPECT_FALSE(t.sparse);
    EXPECT_TRUE(t.binary);  // left as it was
    for (int k = 0; k < t.nitems; k++) {
      EXPECT_EQ(t[k].index, k);
      EXPECT_EQ(t[k].value, static_cast<float>(want[k])) << "position " << k;
    }
  }
  StumpData r43 = ranges({4, 3});
  TableValIdx t;
  t.stump2weights(idx({1, 0}, &r43));
  EXPECT_EQ(pairs(t), (Pairs{{0, 1.0f / 3}, {1, 1}, {2, 1.0f / 3}, {3, -1.0f / 3}, {4, 1}, {5, 0}, {6, -1}}));
  EXPECT_EXIT(t.stump2weights(idx({1})), testing::ExitedWithCode(1),
              exactly("TableValIdx::stump2weights: initial vector must be stump\n" + kUserAdvice));
}

TEST(StumpWeights, LevelsOutsideTheirFeatureNeverWritePastTheTable) {
  StumpData r = ranges({3, 2});  // offsets 0 3 5
  struct Case {
    std::vector<int> levels;
    const char* warnings;
  } cases[] = {
      {{5, 0}, "5 3\n"},     // feature 0 runs to position 5; feature 1 starts late
      {{0, 9}, ""},          // the last feature runs past the table
      {{-2, 1}, "5 3\n"},    // a negative level also lengthens its run
      {{1, 1, 1}, ""},       // levels beyond the stump features are not read
  };
  for (const Case& c : cases) {
    TableValIdx t;
    std::string w = warnings_during([&] { t.stump2weights(idx(c.levels, &r)); });
    EXPECT_EQ(w, c.warnings);
    EXPECT_EQ(t.nitems, 5);
  }
  TableValIdx t;
  warnings_during([&] { t.stump2weights(idx({5, 0}, &r)); });
  // Feature 0 at level 5 writes 0.5 (2 - 2 x 5 .. 2 - 2 x 1) = -4 .. -1 at 0 .. 4.
  EXPECT_EQ(pairs(t), (Pairs{{0, -4}, {1, -3}, {2, -2}, {3, -1}, {4, 0}}));
}

TEST(StumpWeights, ExpandWritesTheListedEntries) {
  std::mt19937 rng(53);
  for (TablePick p : every_pick()) {
    TableValIdx t = random_table(rng, p.kind, p.n);
    for (int before : {0, 3, 20}) {
      TableVal out;
      for (int k = 0; k < before; k++) out.append() = 7;
      t.expand(out);
      std::map<int, double> m = as_map(t);
      int want_len = std::max(before, m.empty() ? 0 : m.rbegin()->first + 1);
      ASSERT_EQ(out.nitems, want_len) << describe(t);
      for (int k = 0; k < out.nitems; k++) EXPECT_EQ(out[k], m.count(k) ? m[k] : 0.0) << describe(t);
      for (int k = out.nitems; k < out.nalloc; k++) EXPECT_EQ(out[k], 0.0);

      TableIdx list;
      for (auto [i, v] : m) list.append().index = i;
      TableVal bin;
      for (int k = 0; k < before; k++) bin.append() = 7;
      list.expand(bin);
      ASSERT_EQ(bin.nitems, want_len);
      for (int k = 0; k < bin.nitems; k++) EXPECT_EQ(bin[k], m.count(k) ? 1.0 : 0.0);
    }
  }
  TableVal out;
  idx({2, 5}).expand(out);
  EXPECT_EQ(values(out), (std::vector<double>{0, 0, 1, 0, 0, 1}));
  // Unsorted lists, a negative index.
  TableVal u;
  idx({4, 1, -3}).expand(u);
  EXPECT_EQ(values(u), (std::vector<double>{0, 1, 0, 0, 1}));
}

TEST(StumpSumator, EqualsTheSumOfProfiles) {
  std::mt19937 rng(59);
  for (int round = 0; round < 40; round++) {
    StumpData r = random_ranges(rng);
    std::vector<std::pair<std::vector<int>, double>> samples;
    TableSumator sum;
    for (int n = rng() % 5; n > 0; n--) {
      std::vector<int> lv = random_levels(rng, r);
      double w = static_cast<int>(rng() % 9) - 4;
      samples.push_back({lv, w});
      if (n % 2)
        sum.incr_stump2sumator(idx(lv, &r), w);
      else
        sum.incr_stump2sumator(levels(lv, &r), w);
    }
    std::vector<double> want = profile_sum(r, samples);
    TableVal out;
    sum.conv_sumator2vec(out);
    if (samples.empty()) {
      EXPECT_EQ(out.nitems, 0);
      continue;
    }
    ASSERT_EQ(out.nitems, static_cast<int>(want.size()));
    for (int k = 0; k < out.nitems; k++) EXPECT_NEAR(out[k], want[k], 1e-9) << "position " << k;

    TableVal acc;
    for (size_t k = 0; k < want.size(); k++) acc.append() = 1;
    sum.incr_sumator2vec(acc);
    for (int k = 0; k < acc.nitems; k++) EXPECT_NEAR(acc[k], 1 + want[k], 1e-9);
    sum.incr_sumator2vec(acc);  // emptied: adds nothing
    for (int k = 0; k < acc.nitems; k++) EXPECT_NEAR(acc[k], 1 + want[k], 1e-9);
    EXPECT_EQ(sum.weight_sum, 0);
  }
}

TEST(StumpSumator, WorkedExampleAndBounds) {
  StumpData r4 = ranges({4});
  TableSumator s;
  s.incr_stump2sumator(idx({1}, &r4), 3);
  s.incr_stump2sumator(idx({3}, &r4), 1);
  EXPECT_EQ(s.weight_sum, 4);
  ASSERT_EQ(s.sums.nitems, 4);
  for (int k = 0; k < 4; k++) EXPECT_NEAR(s.sums[k], (std::vector<double>{-4, 8.0 / 3, -4, 0})[k], 1e-12);
  TableVal out;
  s.conv_sumator2vec(out);
  for (int k = 0; k < 4; k++) EXPECT_NEAR(out[k], (std::vector<double>{0, 8.0 / 3, 4.0 / 3, 0})[k], 1e-12);

  // A sample shorter than the ranges, then one longer: the sums span every
  // feature, and the extra level is not read.
  StumpData r32 = ranges({3, 2});
  TableSumator t;
  t.incr_stump2sumator(idx({0}, &r32), 1);
  t.incr_stump2sumator(idx({2, 1, 7}, &r32), 1);
  TableVal o;
  t.conv_sumator2vec(o);
  std::vector<double> want = profile_sum(r32, {{{0}, 1}, {{2, 1}, 1}});
  // The short sample still adds its constant part to feature 1.
  want[3] += 1, want[4] += 1;
  ASSERT_EQ(o.nitems, 5);
  for (int k = 0; k < 5; k++) EXPECT_NEAR(o[k], want[k], 1e-12) << k;

  TableSumator none;
  EXPECT_EXIT(none.incr_stump2sumator(idx({1}), 1), testing::ExitedWithCode(1),
              containing("initial vector must be stump"));
  StumpData bad = ranges({3, 2});
  bad.offsets[1] = 2;
  TableSumator b;
  b.incr_stump2sumator(idx({1, 1}, &bad), 1);
  EXPECT_EXIT(b.conv_sumator2vec(o), testing::KilledBySignal(SIGABRT),
              containing("TableSumator::conv_sumator2vec: stump feature 1 starts at 2"));
}

}  // namespace

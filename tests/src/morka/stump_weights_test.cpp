// Linear weights from support vectors over a stump field: the weights score
// every sample as the support vectors' decision value does.
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "clf_test_support.h"

namespace {

// The saved support vectors of tests/data/clf/stump: field 0 features and
// field 1 levels (stump features of 3 and 4 levels).
const std::vector<Features> kSv0 = {{1, 2}, {2, 3}, {1, 3, 4}, {5}};
const std::vector<std::vector<int>> kSv1 = {{0, 3}, {2, 1}, {1, 0}, {2, 3}};
const std::vector<int> kSizes = {3, 4};

// The stump product written out: sum over the stump features of
// (sizes - 1 - 2 |a - b|) / (sizes - 1).
double stump_product(const std::vector<int>& a, const std::vector<int>& b) {
  double s = 0;
  for (size_t i = 0; i < kSizes.size(); i++)
    s += (kSizes[i] - 1 - 2.0 * std::abs(a[i] - b[i])) / (kSizes[i] - 1);
  return s;
}

class StumpWeights : public MKEventGuard {
 protected:
  void SetUp() override {
    MKEventGuard::SetUp();
    MKEvent::tracefile = nullptr;
    model.load(std::string(TEST_DATA_DIR) + "/clf/stump", {"sv", "svn"});
  }

  // A two-field sample normalised the way the fields normalise theirs.
  Mvec<TableIdx> sample(const Features& f0, const std::vector<int>& f1) {
    Mvec<TableIdx> s(2);
    for (int i : f0) s[0].append().index = i;
    for (int v : f1) s[1].append().index = v;
    s[1].stump = &model.cont.field_sets[1].input_handler;
    for (int f = 0; f < 2; f++) model.cont.field_sets[f].normalize_samp(s[f]);
    return s;
  }

  LoadedModel model;
};

TEST_F(StumpWeights, WeightsScoreLikeTheSupportVectors) {
  std::mt19937 rng(61);
  for (int m = 0; m < 2; m++) {
    ClassifierModel& clf = model.models[m];
    const KernelParmList& kp = *clf.kernel;
    const bool norm = kp.norm.value;
    const double fw0 = kp.field_weights[0], fw1 = kp.field_weights[1];
    auto kernel = [&](const Features& a0, const std::vector<int>& a1, const Features& b0,
                      const std::vector<int>& b1) {
      return fw0 * common(a0, b0) + fw1 * stump_product(a1, b1);
    };
    // Stored sample k is the saved line named by entry k of the set (now
    // addressed by position), its coefficient the entry's value.
    const TableValIdx& alphas = clf.vec_sets[0].index_values;
    ASSERT_FALSE(alphas.sparse);
    KernelVecData& kd = clf.kernel_data[0];
    ASSERT_EQ(kd.sample_count, 4);
    Mvec<TableValIdx> weights;
    kd.compute_weights(const_cast<TableValIdx&>(alphas), weights);
    ASSERT_EQ(weights.nitems, 2);
    EXPECT_TRUE(weights[0].sparse);
    EXPECT_FALSE(weights[1].sparse);
    EXPECT_EQ(weights[1].nitems, 7);  // the expanded space of the stump field

    for (int round = 0; round < 20; round++) {
      Features x0;
      for (int i = 0; i < 6; i++)
        if (rng() % 2) x0.push_back(i);
      std::vector<int> x1 = {static_cast<int>(rng() % 3), static_cast<int>(rng() % 4)};
      Mvec<TableIdx> x = sample(x0, x1);
      double want = 0;
      for (int k = 0; k < alphas.nitems; k++) {
        const int line = alphas[k].index;
        double value = kernel(x0, x1, kSv0[line], kSv1[line]);
        if (norm)
          value /= std::sqrt(kernel(kSv0[line], kSv1[line], kSv0[line], kSv1[line]) *
                             kernel(x0, x1, x0, x1));
        want += alphas[k].value * value;
      }
      double got = kp.weight_prod(x, weights);
      if (norm) got *= 1.0 / std::sqrt(kp.compute_knorm(x));
      EXPECT_NEAR(got, want, 1e-5) << (norm ? "normalised " : "raw ") << round;
    }
  }
}

TEST_F(StumpWeights, SupportVectorOutOfRange) {
  KernelVecData& kd = model.models[0].kernel_data[0];
  Mvec<TableValIdx> weights;
  TableValIdx alphas(true, false);
  alphas.append() = ElemValIdx{4, 1.0f};
  EXPECT_EXIT(kd.compute_weights(alphas, weights), testing::ExitedWithCode(1),
              containing("support vector 4 is out of range (the data hold 4 samples)"));
}

}  // namespace

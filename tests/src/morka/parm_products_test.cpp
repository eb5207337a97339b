// The per-sample products of the parameter sets: sample normalisation, kernel
// norms and linear scores.
#include <string>

#include "MKdata_kernel_parms.h"
#include "parm_test_support.h"

namespace {

using SampleProducts = ParmSetTest;

// With norm on, the scale becomes one over the root of the squared norm, and the squared norm
// becomes 1: four features give 4, hence 0.5. A sample without features counts as 1e-10 and not 0,
// which keeps the division finite and gives 1/sqrt(1e-10) = 100000.
TEST_F(SampleProducts, NormalizeSample) {
  struct Case {
    int features;
    bool norm;
    float scale, sqnorm;
  } cases[] = {
      {0, false, 1.0f, 1e-10f}, {0, true, 100000.0f, 1.0f},
      {4, true, 0.5f, 1.0f},    {4, false, 1.0f, 4.0f},
  };
  for (const Case& c : cases) {
    FieldParmList f;
    f.norm.value = c.norm;
    TableIdx s;
    for (int k = 0; k < c.features; k++) s.append().index = 3 * k;
    f.normalize_samp(s);
    EXPECT_FLOAT_EQ(s.scale, c.scale) << c.features << c.norm;
    EXPECT_FLOAT_EQ(s.sqnorm, c.sqnorm) << c.features << c.norm;
    EXPECT_EQ(s.nitems, c.features);
  }
}

TEST_F(SampleProducts, KernelNormsAndLinearScores) {
  Mvec<FieldParmList> fields;
  fields.set_nitems(3);
  const char* names[] = {"f0", "f1", "f2"};
  for (int f = 0; f < 3; f++) fields[f].refer.init(names[f]);
  Mvec<TableIdx> sample;
  sample.set_nitems(3);
  float sqnorms[] = {2, 3, 5}, scales[] = {1, 0.5f, 2};
  for (int f = 0; f < 3; f++) {
    sample[f].sqnorm = sqnorms[f];
    sample[f].scale = scales[f];
    sample[f].append().index = 1;
    sample[f].append().index = 4;
  }
  // Weights per field: feature 1 -> 10 (field f), feature 4 -> 1.
  Mvec<TableValIdx> weights;
  // The same weights once as a sparse list and once as a full array; weight_prod must give one
  // score for both. The array needs five slots because the highest feature index is 4.
  Mvec<TableVal> dense;
  weights.set_nitems(3);
  dense.set_nitems(3);
  for (int f = 0; f < 3; f++) {
    ElemValIdx& a = weights[f].append();
    a.index = 1;
    a.value = 10.0f * static_cast<float>(f + 1);
    ElemValIdx& b = weights[f].append();
    b.index = 4;
    b.value = 1.0f;
    dense[f].set_nitems(5);
    for (int i = 0; i < 5; i++) dense[f][i] = 0.0;
    dense[f][1] = 10.0 * (f + 1);
    dense[f][4] = 1.0;
  }
  // The second case comes to 0.25*11*1 + 0.75*31*2 = 49.25, with the norm 0.25*2 + 0.75*5 = 4.25.
  // The first leaves its weight 7 out: 21*0.5 = 10.5.
  struct Case {
    const char* keys;
    double knorm, score;
  } cases[] = {
      // one field: its squared norm, its product times its scale, no weight
      {"fields = {f1} weights = {7}", 3.0, (20 + 1) * 0.5},
      // two fields: weighted sums
      {"fields = {f0,f2} weights = {0.25,0.75}", 0.25 * 2 + 0.75 * 5,
       0.25 * (10 + 1) * 1 + 0.75 * (30 + 1) * 2},
  };
  for (const Case& c : cases) {
    KernelParmList k;
    load(k, std::string("kernel k { type = linear ") + c.keys + " }");
    // Matches the kernel's field names with the refer names set above: f0 and f2 must pick entries
    // 0 and 2 of the sample, not 0 and 1.
    k.check_field_weights(fields);
    EXPECT_DOUBLE_EQ(k.compute_knorm(sample), c.knorm) << c.keys;
    EXPECT_DOUBLE_EQ(k.weight_prod(sample, weights), c.score) << c.keys;
    EXPECT_DOUBLE_EQ(k.weight_prod(sample, dense), c.score) << c.keys;
  }
}

}  // namespace

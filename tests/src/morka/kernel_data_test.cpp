// Kernel data: kernel values between stored samples, their differences,
// the dense kernel line against the sparse one, the field-count checks and
// the errors of a line without kernel norms.
#include <cmath>
#include <string>
#include <vector>

#include "MKdata_kernel.h"
#include "trace_capture.h"

namespace {

class KernelData : public TraceCapture {
 protected:
  // Two fields of three samples (no "norm"):
  //   field 0: {1 2 3} {2 3} {9}     field 1: {1} {1 4} {4}
  VecData data;
  KernelParmList kernel;

  void SetUp() override {
    TraceCapture::SetUp();
    const std::vector<std::vector<int> > fields[2] = {{{1, 2, 3}, {2, 3}, {9}},
                                                       {{1}, {1, 4}, {4}}};
    data.copy_field_parms(Mvec<FieldParmList>(2));
    for (int f = 0; f < 2; f++) {
      FieldData& field = data.fields[f];
      field.samples.set_nitems(3);
      field.nsamp = 3;
      for (int i = 0; i < 3; i++) set(field.samples[i], fields[f][i], field.parms);
    }
    data.sample_count = 3;
    data.transpose_store(true, false, false, false, tmul_merge);
    use_kernel("linear", false, {0.25, 0.75}, -1);
  }

  static void set(TableIdx& t, const std::vector<int>& features, FieldParmList& parms) {
    t.set_nitems(static_cast<int>(features.size()));
    for (size_t k = 0; k < features.size(); k++) t[static_cast<int>(k)].index = features[k];
    parms.normalize_samp(t);
  }

  void use_kernel(const char* type, bool norm, const std::vector<double>& weights, int single) {
    kernel.kertype.set(type);
    kernel.a.value = 1;
    kernel.b.value = 1;
    kernel.pow.value = 3;
    kernel.norm.value = norm;
    kernel.field_weights.set_nitems(static_cast<int>(weights.size()));
    for (size_t f = 0; f < weights.size(); f++)
      kernel.field_weights[static_cast<int>(f)] = weights[f];
    kernel.single_field = single;
  }

  Mvec<TableIdx> sample(const std::vector<int>& f0, const std::vector<int>& f1) {
    Mvec<TableIdx> s(2);
    set(s[0], f0, data.fields[0].parms);
    set(s[1], f1, data.fields[1].parms);
    return s;
  }
};

TEST_F(KernelData, KernelOfStoredSamplesAndDifferences) {
  KernelVecData kd(data, kernel);
  EXPECT_EQ(kd.sample_count, 3);
  struct {
    int i, j;
    double want;  // 0.25 x common in field 0 + 0.75 x common in field 1
  } cases[] = {{0, 1, 1.25}, {1, 0, 1.25}, {1, 2, 0.75}, {0, 2, 0}, {0, 0, 0.75 + 0.75}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(kd.kernel(c.i, c.j), c.want) << c.i << c.j;
  EXPECT_DOUBLE_EQ(kd.diff_kernel(0, 2, 1), 1.25 - 0.75);
  EXPECT_DOUBLE_EQ(kd.diff_kernel(2, 0, 1), 0.75 - 1.25);
  for (int k = 0; k < 3; k++) EXPECT_EQ(kd.diff_kernel(1, 1, k), 0) << k;

  // A single-field kernel reads its field only.
  use_kernel("linear", false, {0, 1}, 1);
  EXPECT_DOUBLE_EQ(kd.kernel(0, 1), 1);
  EXPECT_DOUBLE_EQ(kd.kernel(1, 2), 1);
  EXPECT_DOUBLE_EQ(kd.diff_kernel(0, 1, 1), 1 - 2);

  // Normalised: a sample against itself is the cosine 1 before the formula,
  // (1 + 1)^3 - 1 = 7 for this polynomial.
  use_kernel("poly", true, {0.25, 0.75}, -1);
  for (int i = 0; i < 3; i++) EXPECT_NEAR(kd.kernel(i, i), 7, 1e-5) << i;
  EXPECT_NEAR(kd.kernel(0, 2), 0, 1e-6);

  // Normalised, a field whose weight is not positive adds nothing to the
  // product (the kernel norms still count it): samples 0 and 1 share one
  // feature in field 1 (weight 1) and two in field 0 (weight -0.25).
  use_kernel("linear", true, {-0.25, 1}, -1);
  Mvec<TableIdx> x, y;
  kd.get_samp(0, x);
  kd.get_samp(1, y);
  const double d = 1.0 / std::sqrt(kernel.compute_knorm(x)) / std::sqrt(kernel.compute_knorm(y));
  EXPECT_DOUBLE_EQ(kd.kernel(0, 1), KernelParmListComp(kernel).prenorm_kernel(d));
}

// The dense line, the sparse line and the kernel of two samples agree.
TEST_F(KernelData, DenseLineAgreesWithTheSparseLine) {
  use_kernel("poly", true, {0.25, 0.75}, -1);
  KernelVecData kd(data, kernel);
  kd.compute_rknorms();
  ASSERT_EQ(kd.rknorms.nitems, 3);
  const Mvec<TableIdx> inputs[] = {sample({1, 2, 3}, {1}), sample({2, 9}, {4, 6}),
                                   sample({5}, {7})};
  for (const auto& x : inputs) {
    TableVal dense(1);
    kd.set_kline(dense, x);
    TableValIdx sparse(true, false);
    kd.set_kline(sparse, x);
    ASSERT_EQ(dense.nitems, 3);
    std::vector<double> from_sparse(3, 0.0);
    for (int k = 0; k < sparse.nitems; k++) from_sparse[sparse.data[k].index] = sparse.data[k].value;
    for (int i = 0; i < 3; i++) {
      Mvec<TableIdx> y;
      kd.get_samp(i, y);
      EXPECT_NEAR(dense[i], from_sparse[i], 1e-5) << i;
      EXPECT_NEAR(dense[i], kd.kernel(x, y), 1e-5) << i;
    }
  }
  Mvec<TableIdx> same = sample({1, 2, 3}, {1});
  TableVal dense;
  kd.set_kline(dense, same);
  EXPECT_NEAR(dense[0], 7, 1e-5);

  use_kernel("poly", false, {0.25, 0.75}, -1);
  EXPECT_EXIT(
      {
        TableVal line;
        kd.set_kline(line, same);
        std::exit(0);
      },
      testing::ExitedWithCode(1), containing("KernelVecData::set_kline: not implemented yet"));
}

TEST_F(KernelData, LinesWithoutKernelNorms) {
  Mvec<TableIdx> x = sample({2, 3}, {1});
  // A single field with "norm" needs no norms.
  data.fields[1].parms.norm.value = true;
  use_kernel("poly", false, {0, 1}, 1);
  {
    KernelVecData kd(data, kernel);
    TableValIdx line(true, false);
    kd.set_kline(line, x);
    EXPECT_EQ(line.nitems, 2);  // samples 0 and 1 share feature 1
    EXPECT_EQ(kd.rknorms.nitems, 0);
  }
  struct {
    bool field_norm;
    int single;
    bool dense;
  } cases[] = {{false, 1, false}, {false, -1, false}, {true, -1, false}, {false, -1, true}};
  for (const auto& c : cases) {
    data.fields[1].parms.norm.value = c.field_norm;
    use_kernel("poly", false, c.single < 0 ? std::vector<double>{0.25, 0.75}
                                           : std::vector<double>{0, 1},
               c.single);
    EXPECT_EXIT(
        {
          KernelVecData kd(data, kernel);
          TableValIdx sparse(true, false);
          TableVal dense;
          if (c.dense) {
            kd.set_kline(dense, x);
          } else {
            kd.set_kline(sparse, x);
          }
          std::exit(0);
        },
        testing::ExitedWithCode(1),
        containing("KernelVecData::set_kline: rknorms must be precomputed"))
        << c.field_norm << c.single << c.dense;
  }
}

// A single normalised field: its cosines with the stored samples, through
// the kernel formula.  Field 1 normalised scales {1} {1 4} {4} by 1, 1/sqrt 2
// and 1; the sample {4} shares feature 4 with samples 1 and 2 (cosines
// 1/sqrt 2 and 1), none with sample 0.  With a = b = 1, p = 3: poly
// (x + 1)^3 - 1, exp e^(x - 1) - e^-1.  Once with the dot products taken
// sample by sample, once through the field's transposed index.
TEST_F(KernelData, SingleNormalisedFieldLineTakesTheKernelFormula) {
  FieldData& field = data.fields[1];
  field.parms.norm.value = true;
  for (int i = 0; i < field.nsamp; i++) field.parms.normalize_samp(field.samples[i]);
  const double cosine1 = 1 / std::sqrt(2.0);
  struct {
    const char* type;
    double want1, want2;  // samples 1 and 2
  } kernels[] = {
      {"poly", std::pow(cosine1 + 1, 3) - 1, 7},
      {"exp", std::exp(cosine1 - 1) - std::exp(-1.0), 1 - std::exp(-1.0)},
  };
  for (bool transposed : {true, false}) {
    field.parms.transpose.value = transposed;
    data.transpose_store(true, false, false, false, tmul_merge);
    if (!transposed) {
      Mvec<TableIdx> none;
      field.transposer.store(none, false);  // no index: sample by sample
    }
    ASSERT_EQ(field.transposer.ncolumns() > 0, transposed);
    for (const auto& k : kernels) {
      use_kernel(k.type, false, {0, 1}, 1);
      KernelVecData kd(data, kernel);
      Mvec<TableIdx> x = sample({2, 3}, {4});
      TableValIdx line(true, false);
      kd.set_kline(line, x);
      ASSERT_EQ(line.nitems, 2) << k.type << transposed;
      EXPECT_EQ(line[0].index, 1);
      EXPECT_EQ(line[1].index, 2);
      EXPECT_NEAR(line[0].value, k.want1, 1e-6) << k.type << transposed;
      EXPECT_NEAR(line[1].value, k.want2, 1e-6) << k.type << transposed;
    }
  }
}

TEST_F(KernelData, EmptyDataSetGivesAnEmptyLine) {
  VecData empty;
  empty.copy_field_parms(Mvec<FieldParmList>(2));
  KernelVecData kd(empty, kernel);
  Mvec<TableIdx> x = sample({1}, {1});
  for (bool norm : {false, true}) {
    kernel.norm.value = norm;
    TableValIdx sparse(true, false);
    sparse.set_nitems(2);
    kd.set_kline(sparse, x);
    EXPECT_EQ(sparse.nitems, 0);
    TableVal dense(4);
    kd.set_kline(dense, x);
    EXPECT_EQ(dense.nitems, 0);
  }
  EXPECT_EQ(kd.rknorms.nitems, 0);
}

TEST_F(KernelData, FieldCountCheck) {
  KernelVecData kd(data, kernel);
  EXPECT_EQ(kd.nfield_check(), 2);
  struct {
    std::vector<double> weights;
    int single;
    const char* message;
  } cases[] = {
      {{0, 1}, 1, "number of fields should not be used with single field kernel"},
      {{1}, -1, "Number of field weights is 1 and should be 2"},
      {{1, 1, 1}, -1, "Number of field weights is 3 and should be 2"},
  };
  for (const auto& c : cases) {
    use_kernel("linear", false, c.weights, c.single);
    EXPECT_EXIT(
        {
          kd.nfield_check();
          std::exit(0);
        },
        testing::ExitedWithCode(1),
        containing(std::string("KernelVecData::nfield_check: ") + c.message));
  }
}

}  // namespace

// The pieces a classifier is loaded and inspected with: taking a named
// "classifier" block out of a table, the vector sets of a vector table, and
// the squared norm of a kernel model's weight vector.
#include <cmath>
#include <string>
#include <vector>

#include "trace_capture.h"

namespace {

class ClassifierParts : public TraceCapture {
 protected:
  void SetUp() override {
    TraceCapture::SetUp();
    ParmList::first_warn = true;
    FieldParmList::filecount = 0;
  }
  void load_text(AnyParmListTable& table, const std::string& text) {
    std::string dir = scratch_dir();
    write_file(dir + "/t.parm", text);
    table.load_parameter_table((dir + "/t.parm").c_str());
    traced();
  }
};

const char* refer_of(const AnyParmList& b) { return b.refer.data ? b.refer.data : ""; }

TEST_F(ClassifierParts, StealParmTakesTheFirstClassifierOfTheName) {
  AnyParmListTable table;
  load_text(table,
            "kernel b { type = linear }\n"
            "classifier a { bias = 1 }\n"
            "classifier b { bias = 0.5 weights = {2} kernels = {k1} vecfile = {v.parm} }\n"
            "classifier B { bias = 4 }\n"
            "classifier b { bias = 2 }\n");
  ASSERT_EQ(table.blocks.nitems, 5);

  ClassifierParmListIO io;
  ASSERT_TRUE(steal_parm(table, io, "b"));
  EXPECT_STREQ(io.refer_name(), "b");
  EXPECT_EQ(io.bias.value, 0.5);
  ASSERT_EQ(io.weights.values.nitems, 1);
  EXPECT_EQ(io.weights.values[0], 2);
  ASSERT_EQ(io.kernels.values.nitems, 1);
  EXPECT_STREQ(io.kernels.values[0].data, "k1");
  ASSERT_EQ(io.vecfile.values.nitems, 1);
  EXPECT_STREQ(io.vecfile.values[0].data, "v.parm");
  // The block stays in its place, emptied; the others are untouched.
  ASSERT_EQ(table.blocks.nitems, 5);
  EXPECT_EQ(table.blocks[2].type, nullptr);
  EXPECT_STREQ(refer_of(table.blocks[2]), "");
  EXPECT_EQ(table.blocks[2].entries.nitems, 0);
  EXPECT_STREQ(table.blocks[0].type, "kernel");
  EXPECT_STREQ(refer_of(table.blocks[4]), "b");

  // The next call takes the next block of the name (case counts), then none.
  ClassifierParmListIO second;
  ASSERT_TRUE(steal_parm(table, second, "b"));
  EXPECT_EQ(second.bias.value, 2);
  EXPECT_EQ(table.blocks[4].type, nullptr);
  EXPECT_STREQ(refer_of(table.blocks[3]), "B");

  for (const char* missing : {"b", "c", static_cast<const char*>(nullptr)}) {
    ClassifierParmListIO none;
    none.bias.value = 7;
    EXPECT_FALSE(steal_parm(table, none, missing)) << (missing ? missing : "null");
    EXPECT_EQ(none.bias.value, 7);
  }
  EXPECT_STREQ(refer_of(table.blocks[1]), "a");
  EXPECT_EQ(table.blocks[1].entries.nitems, 1);
  EXPECT_STREQ(refer_of(table.blocks[3]), "B");
}

TEST_F(ClassifierParts, FetchSupvecsParmsReadsTheVectorBlocksOnly) {
  AnyParmListTable table;
  load_text(table,
            "vector s { type = supvec field = 0  4 = 0.5  1 = -1 }\n"
            "classifier c { bias = 1 }\n"
            "vector w { type = weight field = 1  2 = 3 }\n");
  Mvec<VecParmList> sets;
  fetch_supvecs_parms(table, sets);
  ASSERT_EQ(sets.nitems, 2);
  EXPECT_EQ(sets[0].get_vec_type(), VEC_SUPVEC);
  EXPECT_EQ(sets[1].get_vec_type(), VEC_WEIGHT);
  EXPECT_EQ(sets[1].field.value, 1);
  const TableValIdx& e = sets[0].index_values;
  ASSERT_EQ(e.nitems, 2);  // reading order, unsorted
  EXPECT_EQ(e.data[0].index, 4);
  EXPECT_FLOAT_EQ(e.data[0].value, 0.5f);
  EXPECT_EQ(e.data[1].index, 1);
  EXPECT_FLOAT_EQ(e.data[1].value, -1.0f);
  ASSERT_EQ(sets[1].index_values.nitems, 1);
  EXPECT_FLOAT_EQ(sets[1].index_values.data[0].value, 3.0f);
  // The table is only read.
  ASSERT_EQ(table.blocks.nitems, 3);
  EXPECT_STREQ(table.blocks[0].type, "vector");
  EXPECT_STREQ(refer_of(table.blocks[2]), "w");

  AnyParmListTable no_vector;
  load_text(no_vector, "classifier c { bias = 1 }\n");
  Mvec<VecParmList> none;
  fetch_supvecs_parms(no_vector, none);
  EXPECT_EQ(none.nitems, 0);
}

// sum over the pairs of support vectors of alpha_j alpha_k K(x_j, x_k).
double ref_norm(RefKernel k, const std::vector<std::pair<int, double> >& alphas) {
  double s = 0;
  for (const auto& a : alphas)
    for (const auto& b : alphas)
      s += a.second * b.second *
           ref_kernel(k, fixture_supvecs()[a.first], fixture_supvecs()[b.first]);
  return s;
}

TEST_F(ClassifierParts, WeightNormOfKernelModels) {
  const std::vector<std::pair<int, double> > sv = {{0, 0.5}, {1, -0.25}, {3, 1.5}, {2, 0.125}};
  const std::vector<std::pair<int, double> > lin = {{0, 0.5}, {2, -1}, {4, 0.75}};
  struct {
    const char* classifier;
    RefKernel kernel;
    const std::vector<std::pair<int, double> >& alphas;
  } cases[] = {
      {"lin_sv", REF_LINEAR, lin}, {"poly", REF_POLY, sv},     {"polyn", REF_POLY_NORM, sv},
      {"rad", REF_EXP, sv},        {"radn", REF_EXP_NORM, sv},
  };
  for (const auto& c : cases) {
    LoadedModel m;
    m.load(fixture_model_dir(), {c.classifier});
    const ClassifierModel& clf = m.models[0];
    ASSERT_EQ(clf.kernel_data.nitems, 1) << c.classifier;
    traced();
    double want = ref_norm(c.kernel, c.alphas);
    EXPECT_NEAR(clf.wght_norm(), want, 1e-5 * (1 + std::fabs(want))) << c.classifier;
    EXPECT_EQ(traced(), ".") << c.classifier;  // one dot per set
  }
}

// The linear form's weight vector: |W|^2 for a one-field kernel (a
// normalised kernel divides the sample only); nothing for a classifier
// without kernel weights.
TEST_F(ClassifierParts, WeightNormOfLinearModels) {
  const std::string shipped = std::string(TEST_SOURCE_DIR) + "/examples/tagger/model";
  struct {
    std::string dir;
    const char* classifier;
    double want;
  } cases[] = {
      {shipped, "c0", 0.5 * 0.5 + 1.0 * 1.0},                           // 3 = 0.5 7 = 1.0
      {fixture_model_dir(), "lin_w", 1.25 * 1.25 + 0.75 * 0.75 + 1.0},  // 1:1.25 3:0.75 5:-1
      {fixture_model_dir(), "blank", 0},
      {fixture_model_dir(), "trivial_b", 0},
  };
  for (const auto& c : cases)
    for (bool restricted : {true, false}) {
      // Loaded but not restricted, the norm is that of the weights loaded.
      LoadedModel m;
      m.load(c.dir, {c.classifier}, nullptr, restricted);
      const ClassifierModel& clf = m.models[0];
      ASSERT_EQ(clf.kernel_data.nitems, 0) << c.classifier;
      EXPECT_DOUBLE_EQ(clf.wght_norm(), c.want) << c.classifier << (restricted ? "" : " unrestricted");
      if (!restricted) {
        EXPECT_EQ(clf.field_weights.nitems, 0);  // the norm builds nothing in the model
      }
    }
  // Support vectors have their samples in the data that restriction reads:
  // before it, nothing to measure.
  LoadedModel m;
  m.load(fixture_model_dir(), {"poly"}, nullptr, false);
  EXPECT_EQ(m.models[0].wght_norm(), 0);
}

}  // namespace

// The base behaviour of the learner interface: the learned model as vector
// sets, the output remap, the transposed training data, the set-up views.
#include <string>
#include <vector>

#include "MKdata_learner.h"
#include "clf_test_support.h"

namespace {

// A learner with nothing to learn.
class Fixed : public MultiLearner {
 public:
  // These overrides give constant answers, so what the tests observe comes from the base class.
  int FullTrain(bool) override { return 0; }
  int GetTrainInfo() override { return 1; }
  double TestSample(const Mvec<TableIdx>&) const override { return 0.0; }
};

// Builds a table of (index, value) entries in the order given. The first constructor flag makes it
// sparse, in contrast to the dense table made with init(false, false) further down.
TableValIdx sparse_table(const std::vector<std::pair<int, float> >& entries) {
  TableValIdx t(true, false);
  for (const auto& e : entries) {
    ElemValIdx& x = t.append();
    x.index = e.first;
    x.value = e.second;
  }
  return t;
}

class LearnerBase : public MKEventGuard {
 protected:
  // The learner works on these objects and not on copies of their settings: tests change the
  // kernel type or a field's norm flag after the set-up and expect the learner to notice. They are
  // declared before the learner, so they are destroyed after it.
  VecData data;
  KernelParmList kernel;
  KernelVecData kd;
  Fixed learner;
  std::string said;

  // Three fields (the second of kind bstump) of three samples each.
  void SetUp() override {
    MKEventGuard::SetUp();
    MKEvent::tracefile = nullptr;
    data.fields.set_nitems(3);
    data.fields[1].parms.datatype.set("bstump");
    for (int f = 0; f < 3; f++) {
      FieldData& field = data.fields[f];
      field.parms.norm.value = false;
      field.samples.set_nitems(3);
      for (int i = 0; i < 3; i++) {
        field.samples[i].set_nitems(1);
        // Sample i of field f has the single feature i + f, so the features of field 1 are 1, 2
        // and 3. The shift lets a test tell row numbers from feature numbers.
        field.samples[i][0].index = i + f;
      }
      field.nsamp = 3;
    }
    data.sample_count = 3;
    kernel.kertype.set("linear");
    // The fields are filled first, because the kernel view is built over them and the learner then
    // takes its counts from that view.
    kd.init(data, kernel);
    learner.InitData(kd, 0.5);
  }

  // Runs the body with trace and warning output going to one scratch file, then keeps the text in
  // said. The file is closed before it is read so that buffered output is complete, and warnings
  // go back to stderr.
  template <class Body>
  void traced(Body body) {
    std::string path = scratch_dir() + "/trace";
    FILE* f = std::fopen(path.c_str(), "w");
    MKEvent::tracefile = f;
    MKEvent::warnfile = f;
    body();
    std::fclose(f);
    MKEvent::tracefile = nullptr;
    MKEvent::warnfile = stderr;
    said = read_file(path);
  }
};

TEST_F(LearnerBase, InitDataTakesTheCounts) {
  EXPECT_TRUE(learner.has_data);
  EXPECT_EQ(learner.nsamp, 3);
  EXPECT_EQ(learner.nfield, 3);
  EXPECT_EQ(learner.data_param, 0.5);
}

// GetWeights turns each learned table into one vector set. The field of kind bstump gives a
// "stump" set and the others a "weight" set. A restriction adds one more set at the end, and no
// weights give no sets.
TEST_F(LearnerBase, WeightsBecomeVectorSets) {
  struct Case {
    int restrict;
    int nweights;
    std::vector<std::string> types;
  } cases[] = {
      {-1, 3, {"weight", "stump", "weight"}},
      {1, 3, {"weight", "stump", "weight", "restrict"}},
      {-1, 0, {}},
  };
  for (const Case& c : cases) {
    kernel.restrict.value = c.restrict;
    // The restriction list is filled in each case, also where restrict is -1, to show that the
    // list alone does not produce a set.
    kd.restriction.set_nitems(2);
    kd.restriction[0].index = 4;
    kd.restriction[1].index = 9;
    learner.learned_weights.set_nitems(c.nweights);
    for (int f = 0; f < c.nweights; f++) learner.learned_weights[f] = sparse_table({{f, 1.5f}});
    Mvec<VecParmList> sets;
    traced([&] { learner.GetWeights(sets); });
    ASSERT_EQ(sets.nitems, static_cast<int>(c.types.size()));
    for (int k = 0; k < sets.nitems; k++) {
      SCOPED_TRACE(k);
      EXPECT_EQ(sets[k].vectype.text(), c.types[k]);
      const bool restrict_set = c.types[k] == "restrict";
      EXPECT_STREQ(sets[k].refer_name(), restrict_set ? "rfld" : "wght");
      // A weight set carries the number of its own field. The restriction set is at position 3 but
      // carries field 1, the field it restricts.
      EXPECT_EQ(sets[k].field.value, restrict_set ? 1 : k);
      EXPECT_EQ(sets[k].maxindex.value, 0);
      EXPECT_EQ(sets[k].binsize.value, 0);
    }
    if (c.restrict >= 0) {
      const TableValIdx& r = sets[3].index_values;
      ASSERT_EQ(r.nitems, 2);
      EXPECT_EQ(r[0].index, 4);
      EXPECT_EQ(r[1].index, 9);
      EXPECT_EQ(r[1].value, 1.0f);
      EXPECT_NE(said.find("Restriction along field 1 to 2 features\n"), std::string::npos);
    }
    if (c.nweights) {
      // A result of 0 means that the trace begins with this line, not just that it contains it.
      EXPECT_EQ(said.find("Field 0: Produced 1 weights\n"), 0u) << said;
    }
  }

  // A dense table keeps its non-zero entries, indexed by position.
  kernel.restrict.value = -1;
  learner.learned_weights.set_nitems(1);
  TableValIdx& dense = learner.learned_weights[0];
  // Zeros are dropped and the rest become sparse entries: {0, 2.5, 0, -1} is stored as 2.5 at
  // index 1 and -1 at index 3.
  dense.init(false, false);
  for (float v : {0.0f, 2.5f, 0.0f, -1.0f}) {
    ElemValIdx& e = dense.append();
    // The append has already raised the count, so the position of the new entry is the count less
    // one.
    e.index = dense.nitems - 1;
    e.value = v;
  }
  Mvec<VecParmList> sets;
  learner.GetWeights(sets);
  ASSERT_EQ(sets[0].index_values.nitems, 2);
  EXPECT_EQ(sets[0].index_values[0].index, 1);
  EXPECT_EQ(sets[0].index_values[0].value, 2.5f);
  EXPECT_EQ(sets[0].index_values[1].index, 3);
  EXPECT_TRUE(sets[0].index_values.sparse);

  kernel.kertype.set("poly");
  EXPECT_EXIT(learner.GetWeights(sets), testing::ExitedWithCode(1),
              containing("Learner: This type of learner requires a linear kernel. Please verify "
                         "your morka.parm file\n"));
}

// A bias that was given is left alone, even when it is 0.0, so zero does not mean unset. Without
// one, GetRemap fills in a single weight of 1 and the trained bias.
TEST_F(LearnerBase, RemapOnlyWithoutABias) {
  learner.trained_bias = -0.75;
  ClassifierParmList given;
  given.refer.init("c1");
  given.bias.value = 0.0;
  learner.GetRemap(given);
  EXPECT_EQ(given.get_nker(), 0);
  EXPECT_EQ(given.bias.value, 0.0);

  ClassifierParmList fresh;
  fresh.refer.init("c2");
  learner.GetRemap(fresh);
  ASSERT_EQ(fresh.get_nker(), 1);
  EXPECT_EQ(fresh.weights.values[0], 1.0);
  EXPECT_EQ(fresh.bias.value, -0.75);
  EXPECT_STREQ(fresh.refer_name(), "c2");  // its files are named after it
}

TEST_F(LearnerBase, TransposedTrainingDataWithABiasFeature) {
  learner.InitTransposeBias(false);
  EXPECT_EQ(learner.transposers.nitems, 3);
  // The second call starts afresh: three transposers become four, not seven. The extra one stands
  // for a bias feature that each sample has, so its column 0 lists rows 0, 1 and 2.
  learner.InitTransposeBias(true);
  ASSERT_EQ(learner.transposers.nitems, 4);
  const TransposeMatrix<ElemIdx, TableIdx>& bias = learner.transposers[3];
  ASSERT_GE(bias.ncolumns(), 1);
  ASSERT_EQ(bias.column(0).nitems, 3);
  for (int r = 0; r < 3; r++) EXPECT_EQ(bias.column(0)[r].index, r);
  // Field 1's index lists row i under feature i + 1.
  EXPECT_EQ(learner.transposers[1].column(2).nitems, 1);
  // Row 1 of field 1 holds feature 1 + 1 = 2, so column 2 contains row 1 and nothing else.
  EXPECT_EQ(learner.transposers[1].column(2)[0].index, 1);

  data.fields[2].parms.norm.value = true;
  EXPECT_EXIT(learner.InitTransposeBias(true), testing::ExitedWithCode(1),
              containing("Learner::FullTrain: No normalization with this type of classifiers!"));
}

TEST_F(LearnerBase, SetUpViewsAndTheBaseEntryPoints) {
  Mvec<double> ratios(3);
  ratios[0] = 1.0;
  ratios[1] = 2.0;
  ratios[2] = 0.5;
  MKEvent::verbose = 1;
  // The traced total is the sum of the ratios, 1 + 2 + 0.5 = 3.5, next to the number of samples.
  traced([&] { learner.InitOversampling(ratios); });
  EXPECT_EQ(said, "Using oversampling: 3 actual examples, 3.5 oversample\n");
  // The learner points at the caller's ratios and does not copy them, so they must live as long as
  // the learner uses them.
  EXPECT_TRUE(learner.oversample.borrowed);
  EXPECT_EQ(learner.oversample.data, ratios.data);

  // The lists differ in length so that the second InitClass has to replace the whole view of the
  // first. Labels are shared by pointer as well.
  Mvec<int> labels(3), other(2);
  learner.InitClass(labels, "c");
  learner.InitClass(other, "d");
  EXPECT_EQ(learner.labels.data, other.data);
  EXPECT_STREQ(learner.class_name, "d");
  learner.InitTestData(data, labels);
  EXPECT_EQ(learner.test_data, &data);
  EXPECT_EQ(learner.test_labels.data, labels.data);

  // The base MultiTrain just reports that no training outputs are available and returns, whereas
  // calling SaveTrainingOutputs directly, as below, ends the program.
  traced([&] { EXPECT_EQ(learner.MultiTrain(labels), 1); });
  EXPECT_EQ(said, "Learner::SaveTrainingOutputs was not defined\n");
  Mvec<double> outs;
  EXPECT_EXIT(learner.SaveTrainingOutputs(outs), testing::ExitedWithCode(1),
              containing("MaxentLearner::SaveTrainingOutputs: not implemented yet"));
}

}  // namespace

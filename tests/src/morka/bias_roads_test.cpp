// A classifier whose bias was never set (1e37): every road that remaps or
// exports its outputs counts the bias as 0, so the roads agree.
#include <string>
#include <vector>

#include "MKdata_learner.h"
#include "MKmdata_api.h"
#include "clf_test_support.h"
#include "parm_test_support.h"

namespace {

// A learner that only hands back fixed raw training outputs.
class FixedOutputs : public Learner {
 public:
  int FullTrain(bool) override { return 0; }
  int GetTrainInfo() override { return 0; }
  double TestSample(const Mvec<TableIdx>&) const override { return 0; }
  void SaveTrainingOutputs(Mvec<double>& outputs) const override {
    outputs.set_nitems(3);
    outputs[0] = 1.5;
    outputs[1] = -2;
    outputs[2] = 0;
  }
};

class BiasRoads : public ParmSetTest {
 protected:
  std::string dir;
  std::vector<std::string> names;

  void SetUp() override {
    ParmSetTest::SetUp();
    MKEvent::tracefile = nullptr;
    dir = scratch_dir();
    // unset: kernels, no bias; set: kernels, bias 0.5; blank: neither
    // kernels nor bias (its constant output); fixed: no kernels, bias 0.5.
    write_file(dir + "/morka.parm",
               "field f0 { type = bsparse }\n"
               "kernel k0 { type = linear fields = {f0} weights = {1} }\n"
               "classifier unset { weights = {2} kernels = {k0} vecfile = {w.parm} }\n"
               "classifier set { weights = {2} bias = 0.5 kernels = {k0} vecfile = {w.parm} }\n"
               "classifier blank { trivial = true }\n"
               "classifier fixed { trivial = true bias = 0.5 }\n");
    write_file(dir + "/w.parm", "vector w0 { type = weight field = 0 1 = 0.25 3 = -1 }\n");
  }

  void load(MultiCategData& m, bool allow_index) {
    AnyParmListTable t;
    t.directory.init((dir + "/").c_str());
    t.load_parameter_table((dir + "/morka.parm").c_str());
    Mvec<const char*> loaded;
    ASSERT_TRUE(m.load_mdl_parms(t, loaded, allow_index));
    ASSERT_EQ(loaded.nitems, 4);
    names.assign(loaded.data, loaded.data + loaded.nitems);
  }

  static Mvec<TableIdx> sample(const std::vector<int>& features) {
    Mvec<TableIdx> s(1);
    s[0].set_nitems(static_cast<int>(features.size()));
    for (size_t k = 0; k < features.size(); k++) s[0][static_cast<int>(k)].index = features[k];
    return s;
  }
};

// Expected remapped outputs of the four classifiers for raw sums r of the
// weight vector: 2 r, 2 r + 0.5, -85, 0.5.
TEST_F(BiasRoads, ScoringRoadsAgree) {
  const std::vector<std::vector<int>> samples = {{1}, {1, 3}, {2}, {}};
  const std::vector<double> raw = {0.25, -0.75, 0, 0};
  for (bool allow_index : {false, true}) {
    MultiCategData m;
    load(m, allow_index);
    for (size_t k = 0; k < samples.size(); k++) {
      const std::vector<double> want = {2 * raw[k], 2 * raw[k] + 0.5, -85, 0.5};
      Mvec<TableIdx> s = sample(samples[k]);
      Mvec<double> outs(4);
      m.test_samp(s, outs, SIGMOID_RAW);
      for (int c = 0; c < 4; c++) {
        const ClassifierModel& clf = m.models[c];
        EXPECT_EQ(outs[c], want[c]) << names[c] << " index " << allow_index << " sample " << k;
        Mvec<TableIdx> again = sample(samples[k]);
        EXPECT_EQ(clf.test_samp(again, true), want[c]) << names[c];
        Mvec<double> one(1);
        one[0] = clf.test_samp(again, false);
        if (clf.parms.get_nker() > 0) {
          clf.parms.apply_remap(one);
          EXPECT_EQ(one[0], want[c]) << names[c] << " apply_remap";
        }
      }
    }
  }
}

TEST_F(BiasRoads, TrainingOutputsAndExportsAgree) {
  MultiCategData m;
  load(m, false);
  // Training outputs 1.5, -2, 0 remapped like scores.
  const std::vector<std::vector<double>> want = {{3, -4, 0}, {3.5, -3.5, 0.5}, {-85, -85, -85},
                                                 {0.5, 0.5, 0.5}};
  for (int c = 0; c < 4; c++) {
    ClassifierModel& clf = m.models[c];
    if (!clf.kernel) clf.kernel = m.models[0].kernel;  // the learner's holder
    clf.kernel->adopt_learner(new FixedOutputs);
    Mvec<double> outs;
    clf.save_train_outputs(outs);
    ASSERT_EQ(outs.nitems, 3) << names[c];
    for (int i = 0; i < 3; i++) EXPECT_EQ(outs[i], want[c][i]) << names[c] << " output " << i;
    clf.kernel->adopt_learner(static_cast<FixedOutputs*>(nullptr));
  }
  // The ASCII export gives every classifier the bias it scores with.
  Mvec<string_t> labels(4), dict;
  for (int c = 0; c < 4; c++) labels[c].init(names[c].c_str());
  const std::string path = dir + "/model.txt";
  m.save_ascii(path.c_str(), labels, dict);
  const std::string text = read_file(path);
  for (const char* line : {"unset bias:0", "set bias:0.5", "blank bias:-85", "fixed bias:0.5"})
    EXPECT_NE(text.find(std::string("\n") + line), std::string::npos) << line << " in\n" << text;
}

// A threshold shifts an unset bias from 0; a classifier without kernels and
// without bias keeps its constant output.
TEST_F(BiasRoads, ThresholdsShiftAnUnsetBiasFromZero) {
  MultiCategData m;
  load(m, false);
  Mvec<string_t> labels(4);
  for (int c = 0; c < 4; c++) labels[c].init(names[c].c_str());
  const std::string path = dir + "/thresholds.txt";
  write_file(path, "unset 0.25\nset 0.25\nblank 0.25\nfixed 0.25\n");
  m.shift_bias(path.c_str(), labels);
  Mvec<TableIdx> s = sample({1});  // raw sum 0.25
  const double want[] = {0.25, 0.75, -85, 0.25};
  for (int c = 0; c < 4; c++) EXPECT_EQ(m.models[c].test_samp(s, true), want[c]) << names[c];
}

}  // namespace

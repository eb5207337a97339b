// Training classifiers through the learner interface and writing them out:
// a model trained by the test perceptron, saved, and loaded back by the
// tagger's loader gives the same decision values as the classifier in
// memory, whether its entries went to text or to the binary entry file.
#include <signal.h>
#include <sys/resource.h>

#include <cmath>
#include <string>
#include <vector>

#include "MKmdata_api.h"
#include "Morka_api.h"
#include "clf_test_support.h"
#include "perceptron_learner.h"

namespace {

using Features = std::vector<int>;

// Twelve training samples over features 1..9 and three label rules: "has
// 1 or 3 but not 5", "has more than two features", and a single class (the
// perceptron fails on it and leaves a constant classifier).
const std::vector<Features> kTrain = {{1, 2},    {3},       {5, 1},    {2, 4, 6}, {7},
                                      {1, 3, 9}, {5},       {4, 8},    {3, 8, 9}, {2},
                                      {6, 7, 9}, {1, 5, 3}};
const std::vector<Features> kTest = {{1}, {3, 4}, {5}, {2, 6, 7}, {}, {9, 10, 11}, {1, 5}};

int rule(int k, const Features& x) {
  auto has = [&](int f) {
    for (int g : x)
      if (g == f) return true;
    return false;
  };
  if (k == 0) return (has(1) || has(3)) && !has(5) ? 1 : -1;
  if (k == 1) return x.size() > 2 ? 1 : -1;
  return 1;
}

const char* const kNames[] = {"cA", "cB", "cC"};

class TrainExport : public MKEventGuard {
 protected:
  std::string dir;
  AnyParmListTable table;
  ModelParmCont cont;
  VecData data;
  KernelVecData kd;
  Learner* learner = nullptr;
  Perceptron* perceptron = nullptr;  // the learner, when it is the linear one
  Mvec<ClassifierModel> models;
  std::vector<std::vector<double> > in_memory;  // per classifier, per test sample

  void SetUp() override {
    MKEventGuard::SetUp();
    MKEvent::tracefile = nullptr;
    ParmList::first_warn = true;
    FieldParmList::filecount = 0;
    dir = scratch_dir();
    write_file(dir + "/morka.parm",
               std::string("field f0 { type = bsparse zlib = false protofile = \"f0.txt\" }\n") +
                   kernel_block());
    table.load_parameter_table((dir + "/morka.parm").c_str());
    table.directory.init((dir + "/").c_str());
    cont.init_parameters(table);
    data.copy_field_parms(cont.field_sets);
    FieldData& f = data.fields[0];
    f.samples.set_nitems(static_cast<int>(kTrain.size()));
    for (size_t i = 0; i < kTrain.size(); i++) f.samples[static_cast<int>(i)] = sample(kTrain[i])[0];
    f.nsamp = data.sample_count = static_cast<int>(kTrain.size());
    kd.init(data, cont.kernel_sets[0]);
    learner = make_learner();
    cont.kernel_sets[0].adopt_learner(learner);
    learner->InitData(kd, 0.0);
  }

  virtual std::string kernel_block() const {
    return "kernel k0 { type = linear fields = {f0} weights = {1} }\n";
  }
  virtual Learner* make_learner() { return perceptron = new Perceptron; }

  Mvec<TableIdx> sample(const Features& x) {
    Mvec<TableIdx> s(1);
    s[0].set_nitems(static_cast<int>(x.size()));
    for (size_t k = 0; k < x.size(); k++) s[0][static_cast<int>(k)].index = x[k];
    s[0].sort_feat();  // as the sample readers leave them
    cont.field_sets[0].normalize_samp(s[0]);
    return s;
  }

  // Trains the three classifiers and keeps their decision values on the
  // test samples, checked against the learner's own outputs.
  void train() {
    models.set_nitems(3);
    for (int k = 0; k < 3; k++) {
      ClassifierModel& m = models[k];
      m.kernel = &cont.kernel_sets[0];
      m.parms.refer.init(kNames[k]);
      Mvec<int> labels(static_cast<int>(kTrain.size()));
      for (size_t i = 0; i < kTrain.size(); i++) labels[static_cast<int>(i)] = rule(k, kTrain[i]);
      const int r = m.full_train(kNames[k], labels, nullptr);
      EXPECT_EQ(r < 0, k == 2) << kNames[k];
      EXPECT_STREQ(m.parms.refer_name(), kNames[k]);
      if (r >= 0) {
        EXPECT_TRUE(m.compute_weights());
        // The training samples are separated.
        for (size_t i = 0; i < kTrain.size(); i++)
          EXPECT_GT(m.test_samp(sample(kTrain[i]), true) * rule(k, kTrain[i]), 0) << i;
      }
      std::vector<double> outs;
      for (const Features& x : kTest) {
        const double s = m.test_samp(sample(x), true);
        if (r >= 0) {
          EXPECT_EQ(s, learner->TestSample(sample(x)) + learner->trained_bias);
        }
        outs.push_back(s);
      }
      in_memory.push_back(outs);
    }
  }

  // The model directory as a multiclass export writes it: fields, kernels,
  // then every classifier.
  void save(int threshold) {
    AnyParmListTable out;
    out.directory = table.directory;
    cont.save_prepro(out);
    for (int k = 0; k < models.nitems; k++) models[k].save_model(out, threshold);
    MKIO io;
    io.force_open((dir + "/morka.parm").c_str(), "w", false);
    out.save(io);
    io.clean_close();
  }
};

TEST_F(TrainExport, SavedModelScoresAsTheModelInMemory) {
  for (int threshold : {-1, 0, 1000}) {
    SCOPED_TRACE("threshold " + std::to_string(threshold));
    in_memory.clear();
    models.init(0);
    train();
    save(threshold);
    for (int k = 0; k < 3; k++) EXPECT_EQ(models[k].vec_sets.nitems, 0);  // saving empties them
    const bool binary = threshold == 0;
    EXPECT_EQ(MKIO::isfile((dir + "/cA.bin").c_str()), binary);
    EXPECT_FALSE(MKIO::isfile((dir + "/cC.parm").c_str()));  // constant: no vector file
    const std::string parm = read_file(dir + "/morka.parm");
    EXPECT_NE(parm.find("# Trivial classifier with constant output\n"), std::string::npos);
    EXPECT_EQ(parm.find("binfile=\"cA.bin\"") != std::string::npos, binary) << parm;

    MorkaModelAPI api;
    MKEvent::verbose = 0;  // the loader's traces
    api.load_mdl_parms(dir.c_str());
    MKEvent::tracefile = nullptr;
    ASSERT_EQ(api.get_nfiers(), 3);
    for (size_t s = 0; s < kTest.size(); s++) {
      Mvec<TableIdx> x(1);
      x[0].set_nitems(static_cast<int>(kTest[s].size()));
      for (size_t j = 0; j < kTest[s].size(); j++) x[0][static_cast<int>(j)].index = kTest[s][j];
      Mvec<double> outs;
      api.priv->test_samp(x, outs, SIGMOID_RAW);
      for (int k = 0; k < 3; k++)
        EXPECT_EQ(outs[k], in_memory[k][s]) << kNames[k] << " on test sample " << s;
    }
    for (const char* f : {"/cA.parm", "/cB.parm", "/cA.bin", "/cB.bin"}) std::remove((dir + f).c_str());
  }
}

TEST_F(TrainExport, TrainingOutputsAreRemapped) {
  // The outputs are those of the classifier trained last; a constant one
  // answers its constant.
  train();
  Mvec<double> outs;
  models[2].save_train_outputs(outs);
  ASSERT_EQ(outs.nitems, static_cast<int>(kTrain.size()));
  for (int i = 0; i < outs.nitems; i++) EXPECT_EQ(outs[i], models[2].parms.bias.value);
  Mvec<int> labels(static_cast<int>(kTrain.size()));
  for (size_t i = 0; i < kTrain.size(); i++) labels[static_cast<int>(i)] = rule(1, kTrain[i]);
  ClassifierModel& m = models[1];
  m.vec_sets.init(0);
  m.full_train("cB", labels, nullptr);
  m.compute_weights();
  m.save_train_outputs(outs);
  for (size_t i = 0; i < kTrain.size(); i++)
    EXPECT_EQ(outs[static_cast<int>(i)], m.test_samp(sample(kTrain[i]), true));
}

// A classifier whose one weight set holds 2000 entries: 16 kB in binary,
// more in text.
void make_large(ClassifierModel& m, KernelParmList& kernel) {
  m.kernel = &kernel;
  m.parms.refer.init("cL");
  m.parms.set_nker(1);
  m.parms.weights.values[0] = 1.0;
  m.parms.bias.value = 0.0;
  VecParmList& set = m.vec_sets.append();
  for (int k = 0; k < 2000; k++) {
    ElemValIdx& e = set.index_values.append();
    e.index = k;
    e.value = 0.25f * static_cast<float>(k);
  }
}

TEST_F(TrainExport, FailedWritesLeaveNoModelFile) {
  // A file size limit of 8 kB stands for a full disk (the message of the
  // failure still fits in the file the death test reads it from): the model
  // files cannot be written whole, the save fails naming the file, and
  // nothing is left under its name, nor under the temporary one.
  auto full_disk = [&](int threshold) {
    struct rlimit limit = {8192, 8192};
    signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &limit);
    ClassifierModel m;
    make_large(m, cont.kernel_sets[0]);
    AnyParmListTable out;
    out.directory = table.directory;
    m.save_model(out, threshold);
  };
  EXPECT_EXIT(full_disk(-1), testing::ExitedWithCode(1),
              containing("ClassifierModel::save_weights: Cannot write " + dir + "/cL.parm\n"));
  EXPECT_EXIT(full_disk(0), testing::ExitedWithCode(1),
              containing("ClassifierModel::save_weights: Cannot write " + dir + "/cL.bin\n"));
  for (const char* f : {"/cL.parm", "/cL.bin", "/cL.parm.part", "/cL.bin.part"})
    EXPECT_FALSE(MKIO::isfile((dir + f).c_str())) << f;

  // An older model file stays as it was.
  write_file(dir + "/cL.parm", "old");
  EXPECT_EXIT(full_disk(-1), testing::ExitedWithCode(1), containing("Cannot write"));
  EXPECT_EQ(read_file(dir + "/cL.parm"), "old");

  // A folder that does not exist.
  auto no_folder = [&] {
    ClassifierModel m;
    make_large(m, cont.kernel_sets[0]);
    AnyParmListTable out;
    out.directory.init((dir + "/missing/").c_str());
    m.save_model(out, -1);
  };
  EXPECT_EXIT(no_folder(), testing::ExitedWithCode(1),
              containing("MKIO::force_open: Cannot open " + dir +
                         "/missing/cL.parm for [w]\n"));

  // Without a limit the same model is written whole.
  ClassifierModel m;
  make_large(m, cont.kernel_sets[0]);
  AnyParmListTable out;
  out.directory = table.directory;
  m.save_model(out, 0);
  EXPECT_EQ(read_file(dir + "/cL.bin").size(), 16000u);
  EXPECT_FALSE(MKIO::isfile((dir + "/cL.bin.part").c_str()));
}

TEST_F(TrainExport, FailedLearningLeavesATrivialClassifier) {
  std::string path = dir + "/trace";
  FILE* f = std::fopen(path.c_str(), "w");
  MKEvent::tracefile = f;
  ClassifierModel m;
  m.kernel = &cont.kernel_sets[0];
  m.parms.refer.init("one");
  perceptron->mode = 2;
  Mvec<int> labels(static_cast<int>(kTrain.size()));
  for (int i = 0; i < labels.nitems; i++) labels[i] = -1;
  EXPECT_EQ(m.full_train("one", labels, nullptr), -1);
  std::fclose(f);
  MKEvent::tracefile = nullptr;
  EXPECT_EQ(read_file(path), "Could not learn one\n");
  EXPECT_EQ(m.parms.get_nker(), 0);
  EXPECT_TRUE(m.parms.trivial.value);
  EXPECT_EQ(m.parms.sigmoid.value, 2);
  EXPECT_EQ(m.parms.bias.value, -1.0);  // the perceptron's constant for one class
}

TEST_F(TrainExport, AKernelWithoutLearnerCannotTrain) {
  auto body = [&] {
    ClassifierModel m;
    m.kernel = &cont.kernel_sets[0];
    cont.kernel_sets[0].adopt_learner<Learner>(nullptr);
    Mvec<int> labels(1);
    m.full_train("x", labels, nullptr);
  };
  EXPECT_EXIT(body(), testing::ExitedWithCode(1),
              containing("ClassifierModel::full_train: Classifier x: kernel k0 has no learner"));
}

// The same road for a kernel classifier: a polynomial kernel, support
// vectors renumbered to the samples used, saved as the field's data file.
class TrainKernelExport : public TrainExport {
 protected:
  std::string kernel_block() const override {
    return "kernel k3 { type = poly pow = 3 a = 0.5 b = 1 fields = {f0} weights = {1} }\n";
  }
  Learner* make_learner() override { return new KernelPerceptron; }
};

TEST_F(TrainKernelExport, SavedSupportVectorsScoreAsTheModelInMemory) {
  models.set_nitems(2);
  for (int k = 0; k < 2; k++) {
    ClassifierModel& m = models[k];
    m.kernel = &cont.kernel_sets[0];
    m.parms.refer.init(kNames[k]);
    Mvec<int> labels(static_cast<int>(kTrain.size()));
    for (size_t i = 0; i < kTrain.size(); i++) labels[static_cast<int>(i)] = rule(k, kTrain[i]);
    ASSERT_GE(m.full_train(kNames[k], labels, nullptr), 0);
    ASSERT_EQ(m.vec_sets.nitems, 1);
    m.restrict_support_vectors(data);
    std::vector<double> outs;
    for (const Features& x : kTest) {
      const double s = m.test_samp(sample(x), true);
      EXPECT_NEAR(s, learner->TestSample(sample(x)) + learner->trained_bias, 1e-9);
      outs.push_back(s);
    }
    in_memory.push_back(outs);
  }
  // Only the samples some classifier uses are saved, renumbered.
  Mvec<int> lines;
  const int highest = ClassifierModel::gather_support_vectors(models, lines);
  ASSERT_GT(lines.nitems, 0);
  EXPECT_EQ(highest, lines[lines.nitems - 1] + 1);
  EXPECT_LT(lines.nitems, static_cast<int>(kTrain.size()));
  VecData used;
  used.restrict_examples_to_veclist(data, lines, true);
  used.save_data((dir + "/").c_str());
  save(0);
  EXPECT_TRUE(models[0].has_supvecs);
  EXPECT_TRUE(MKIO::isfile((dir + "/cA.bin").c_str()));

  MorkaModelAPI api;
  MKEvent::verbose = 0;
  api.load_mdl_parms(dir.c_str());
  ASSERT_EQ(api.get_nfiers(), 2);
  for (size_t s = 0; s < kTest.size(); s++) {
    Mvec<TableIdx> x(1);
    x[0].set_nitems(static_cast<int>(kTest[s].size()));
    for (size_t j = 0; j < kTest[s].size(); j++) x[0][static_cast<int>(j)].index = kTest[s][j];
    Mvec<double> outs;
    api.priv->test_samp(x, outs, SIGMOID_RAW);
    for (int k = 0; k < 2; k++)
      EXPECT_EQ(outs[k], in_memory[k][s]) << kNames[k] << " on test sample " << s;
  }
}

}  // namespace

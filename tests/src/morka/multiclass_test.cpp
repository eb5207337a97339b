// The multiclass model: blank models, stream scoring, partial ranking, the
// text exports.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "MKmdata_api.h"
#include "Morka_api.h"
#include "clf_test_support.h"
#include "parm_test_support.h"

namespace {

// One classifier of a written model: output factor, bias (none: not
// written), weight sets of field 0 as (feature, weight) lists; without
// kernels it is written as a trivial block.
struct Clf {
  std::string name;
  double a = 1;
  bool has_bias = true;
  double bias = 0;
  std::vector<std::vector<std::pair<int, float> > > sets;
  bool kernels = true;
};

std::string number(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.9g", v);
  return buf;
}

// Writes dir/morka.parm and one vector file per classifier: one binary field
// and one linear kernel.
void write_model(const std::string& dir, const std::vector<Clf>& clfs,
                 const std::string& extra = "") {
  std::ostringstream parm;
  parm << "field f0 { type = bsparse }\n"
       << "kernel k0 { type = linear fields = {f0} weights = {1} }\n"
       << extra;
  for (const Clf& c : clfs) {
    if (!c.kernels) {
      parm << "classifier " << c.name << " { trivial = true"
           << (c.has_bias ? " bias = " + number(c.bias) : "") << " }\n";
      continue;
    }
    parm << "classifier " << c.name << " { weights = {" << number(c.a) << "}"
         << (c.has_bias ? " bias = " + number(c.bias) : "") << " kernels = {k0} vecfile = {"
         << c.name << ".parm} }\n";
    std::ostringstream vec;
    for (size_t s = 0; s < c.sets.size(); s++) {
      vec << "vector w" << s << " { type = weight field = 0";
      for (const auto& e : c.sets[s]) vec << " " << e.first << " = " << number(e.second);
      vec << " }\n";
    }
    write_file(dir + "/" + c.name + ".parm", vec.str());
  }
  write_file(dir + "/morka.parm", parm.str());
}

class MulticlassTest : public ParmSetTest {
 protected:
  void SetUp() override {
    ParmSetTest::SetUp();
    MKEvent::tracefile = nullptr;  // the loader's traces
  }

  // Loads dir's model as the tagger does, without supervisors.
  void load(MultiCategData& m, const std::string& model_dir, bool allow_index,
            Mvec<const char*>* names_out = nullptr) {
    AnyParmListTable t;
    t.directory.init((model_dir + "/").c_str());
    t.load_parameter_table((model_dir + "/morka.parm").c_str());
    Mvec<const char*> names;
    ASSERT_TRUE(m.load_mdl_parms(t, names, allow_index));
    if (names_out) *names_out = names;
  }

  static Mvec<TableIdx> sample(const std::vector<int>& features) {
    Mvec<TableIdx> s(1);
    s[0].set_nitems(static_cast<int>(features.size()));
    for (size_t k = 0; k < features.size(); k++) s[0][static_cast<int>(k)].index = features[k];
    return s;
  }
};

// Random classifiers over features 0..19; a few share their weights and
// bias, so that ties occur, and one has no kernels.
std::vector<Clf> random_classifiers(std::mt19937& rng, int K) {
  std::vector<Clf> clfs;
  for (int i = 0; i < K; i++) {
    Clf c;
    c.name = "c" + std::to_string(i);
    if (i % 5 == 3 && i > 0) {
      c = clfs[i - 1];
      c.name = "c" + std::to_string(i);
      clfs.push_back(c);
      continue;
    }
    c.a = 0.5 + (rng() % 4) * 0.5;
    c.bias = -1.0 + (rng() % 5) * 0.5;
    int nsets = 1 + static_cast<int>(rng() % 2);
    for (int s = 0; s < nsets; s++) {
      std::vector<std::pair<int, float> > set;
      for (int f = 0; f < 20; f++)
        if (rng() % 4 == 0) set.push_back({f, static_cast<float>(static_cast<int>(rng() % 9) - 4) / 4});
      c.sets.push_back(set);
    }
    clfs.push_back(c);
  }
  clfs[K / 2].kernels = false;
  clfs[K / 2].has_bias = (K % 2) == 0;
  return clfs;
}

// ---------------------------------------------------------------- ranking

TEST_F(MulticlassTest, PartialRankingIsTheHeadOfTheFullRanking) {
  std::mt19937 rng(2626);
  for (int K : {6, 14}) {  // the direct road, then the inverted index
    std::string mdir = dir + "/m" + std::to_string(K);
    MKIO::mkdir(mdir.c_str(), true);
    write_model(mdir, random_classifiers(rng, K));
    MultiCategData m;
    load(m, mdir, true);
    EXPECT_EQ(m.use_index, K > 10);
    for (int round = 0; round < 60; round++) {
      std::vector<int> f;
      for (int j = 0; j < 22; j++)
        if (rng() % 5 == 0) f.push_back(j);  // features 20, 21 belong to no classifier
      const sigmoid_mode_t mode =
          std::vector<sigmoid_mode_t>{SIGMOID_RAW, SIGMOID_LOGISTIC, SIGMOID_SOFTMAX,
                                      SIGMOID_NOREMAP}[round % 4];
      Mvec<TableIdx> s1 = sample(f);
      Mvec<double> full;
      m.test_samp(s1, full, mode);
      Mvec<int> order(K);
      for (int i = 0; i < K; i++) order[i] = i;
      sort_double_down(full, order);
      for (int k : {0, 1, 3, K}) {
        std::vector<double> out(K + 1, -7.0);
        std::vector<int> idx(K + 1, -7);
        Mvec<TableIdx> s2 = sample(f);
        m.rank_samp(s2, mode, k, out.data(), idx.data());
        for (int i = 0; i < k; i++) {
          EXPECT_EQ(out[i], full[i]) << "K " << K << " round " << round << " k " << k << " place " << i;
          EXPECT_EQ(idx[i], order[i]) << "K " << K << " round " << round << " k " << k << " place " << i;
        }
        EXPECT_EQ(idx[k], -7);  // nothing written beyond k
      }
    }
  }
}

// ---------------------------------------------------------------- blank models, streams

TEST_F(MulticlassTest, BlankModelHasOneKernelAndNamedEmptyClassifiers) {
  struct Case {
    std::string kernels;
    const char* first_kernel;  // refer name of the one kernel set
  } cases[] = {
      {"", "foo"},
      {"kernel ka { type = linear fields = {f0} weights = {1} }\n"
       "kernel kb { type = linear fields = {f0} weights = {1} }\n"
       "kernel kc { type = linear fields = {f0} weights = {1} }\n",
       "ka"},
  };
  for (const Case& c : cases) {
    AnyParmListTable t;
    std::string path = dir + "/blank.parm";
    write_file(path, "field f0 { type = bsparse }\n" + c.kernels);
    t.load_parameter_table(path.c_str());
    const char* given[] = {"x", "y"};
    Mvec<const char*> names(given, 2);
    MultiCategData m;
    std::string trace_path = dir + "/trace";
    FILE* f = std::fopen(trace_path.c_str(), "w");
    MKEvent::tracefile = f;
    m.blank_model(t, names);
    MKEvent::tracefile = nullptr;
    std::fclose(f);
    std::string trace = read_file(trace_path);
    EXPECT_EQ(trace.substr(trace.find("Build")), "Build  2 empty models\n");
    ASSERT_EQ(m.kernel_sets.nitems, 1);
    EXPECT_STREQ(m.kernel_sets[0].refer_name(), c.first_kernel);
    ASSERT_EQ(m.models.nitems, 2);
    EXPECT_STREQ(m.models[1].parms.refer_name(), "y");
    EXPECT_EQ(m.models[1].kernel, &m.kernel_sets[0]);
    EXPECT_EQ(m.models[1].parms.get_nker(), 0);
    EXPECT_EQ(m.models[1].vec_sets.nitems, 0);
    EXPECT_EQ(m.models[1].parms.bias.value, kUnsetBias);
    // Empty classifiers score the constant of a classifier without weights.
    Mvec<TableIdx> s = sample({1, 2});
    Mvec<double> outs;
    m.test_samp(s, outs, SIGMOID_RAW);
    EXPECT_EQ(outs[0], kNoKernelOutput);
  }
}

TEST_F(MulticlassTest, SingleFieldStreamScoring) {
  std::string mdir = dir + "/m";
  MKIO::mkdir(mdir.c_str(), true);
  std::vector<Clf> clfs(2);
  clfs[0].name = "c0";
  clfs[0].sets = {{{1, 0.5f}, {2, 1.0f}}};
  clfs[1].name = "c1";
  clfs[1].a = 2;
  clfs[1].sets = {{{3, 1.0f}}};
  write_model(mdir, clfs);
  MultiCategData m;
  load(m, mdir, true);
  std::string lines = dir + "/lines";
  write_file(lines, "2 3\n1\n");
  MKIO io;
  io.force_open(lines.c_str(), "r", false);
  Mvec<double> outs;
  ASSERT_TRUE(m.unifield_test_samp(io, outs, SIGMOID_RAW));
  ASSERT_EQ(outs.nitems, 2);
  EXPECT_DOUBLE_EQ(outs[0], 1.0);
  EXPECT_DOUBLE_EQ(outs[1], 2.0);
  ASSERT_TRUE(m.unifield_test_samp(io, outs, SIGMOID_RAW));
  EXPECT_DOUBLE_EQ(outs[0], 0.5);
  outs[0] = 42;
  EXPECT_FALSE(m.unifield_test_samp(io, outs, SIGMOID_RAW));
  EXPECT_EQ(outs[0], 42);  // untouched at the end of the input
  io.clean_close();

  MultiCategData none;
  MKIO empty;
  empty.buf_open("", 1);
  EXPECT_EXIT(none.unifield_test_samp(empty, outs, SIGMOID_RAW), testing::ExitedWithCode(1),
              containing(user_error("MultiCategData::test_samp", "Only one filed allowed")));
  empty.clean_close();
}

// ---------------------------------------------------------------- text exports

class ExportTest : public MulticlassTest {
 protected:
  Mvec<string_t> names, dict, nodict;

  void SetUp() override {
    MulticlassTest::SetUp();
    for (const char* n : {"A", "B", "C"}) names.append().init(n);
    for (const char* d : {"f0", "", "f2", "f3"}) dict.append().init(d);
  }

  // A: 2 x (two sets of field 0: 1 = 0.5 + 0.25, 3 = -1) + 1; B: 0.5 x
  // (0 = 4, 3 = 2, 5 = 0) - 2; C: no kernels, bias 0.5.
  std::string small_model() {
    std::string mdir = dir + "/small";
    MKIO::mkdir(mdir.c_str(), true);
    std::vector<Clf> clfs(3);
    clfs[0] = {"c0", 2, true, 1, {{{1, 0.5f}, {3, -1.0f}}, {{1, 0.25f}}}, true};
    clfs[1] = {"c1", 0.5, true, -2, {{{0, 4.0f}, {3, 2.0f}, {5, 0.0f}}}, true};
    clfs[2] = {"c2", 1, true, 0.5, {}, false};
    write_model(mdir, clfs);
    return mdir;
  }

  std::string exported(MultiCategData& m, int which, Mvec<string_t>& d,
                       const std::string& suffix = "") {
    std::string path = dir + "/out";
    std::string w = warnings([&] {
      if (which == 0) m.save_ascii(path.c_str(), names, d);
      if (which == 1) m.save_featlist(path.c_str(), names, d);
      if (which == 2) m.save_shyp(path.c_str(), names, d);
    });
    last_warning = w;
    return read_file(path + suffix);
  }
  std::string last_warning;
};

TEST_F(ExportTest, SmallModelByteForByte) {
  MultiCategData m;
  load(m, small_model(), true);
  // Loading already summed A's two weight sets: the export counts them once.
  EXPECT_EQ(exported(m, 0, dict),
            "6 features\n3 classifiers\n"
            "A bias:1 f3:-2\n"
            "B bias:-2 f0:2 f3:1\n"
            "C bias:0.5\n");
  EXPECT_EQ(last_warning, "");
  EXPECT_EQ(exported(m, 0, nodict),
            "6 features\n3 classifiers\n"
            "A bias:1 1:1.5 3:-2\n"
            "B bias:-2 0:2 3:1\n"
            "C bias:0.5\n");
  // With the dictionary feature 1 has an empty entry and 5 none.
  EXPECT_EQ(exported(m, 1, dict), "2\n\n\nA 1\nB 1\nC 0\nf0\nf3\n");
  EXPECT_EQ(exported(m, 1, nodict), "3\n\n\nA 2\nB 1\nC 0\n0\n1\n3\n");
  EXPECT_EQ(exported(m, 2, nodict, ".names"), "A,B,C.\ninput:text.\n");
  EXPECT_EQ(exported(m, 2, nodict, ".shyp"),
            "3\n\n\n"
            "\n\t1 Text:SGRAM:0\n\n"
            "0.333333 -0.666667 0.166667 \n\n"
            "0.333333 1.33333 0.166667 \n\n"
            "\n\t1 Text:SGRAM:1\n\n"
            "0.333333 -0.666667 0.166667 \n\n"
            "1.83333 -0.666667 0.166667 \n\n"
            "\n\t1 Text:SGRAM:3\n\n"
            "0.333333 -0.666667 0.166667 \n\n"
            "-1.66667 0.333333 0.166667 \n\n");
  EXPECT_EQ(exported(m, 2, dict, ".shyp"),
            "2\n\n\n"
            "\n\t1 Text:SGRAM:f0\n\n"
            "0.5 -1 0.25 \n\n"
            "0.5 1 0.25 \n\n"
            "\n\t1 Text:SGRAM:f3\n\n"
            "0.5 -1 0.25 \n\n"
            "-1.5 0 0.25 \n\n");
  // Exporting again gives the same files.
  EXPECT_EQ(exported(m, 1, nodict), "3\n\n\nA 2\nB 1\nC 0\n0\n1\n3\n");
}

// A weight that is not a number (no load gives one: set here in B's set,
// in place of its weight 0 at 5) is written, and makes its feature used,
// where a weight 0 is neither.
TEST_F(ExportTest, NotANumberWeightIsWrittenAndUsed) {
  MultiCategData m;
  load(m, small_model(), true);
  TableValIdx& b = m.models[1].vec_sets[0].index_values;
  ASSERT_EQ(b.nitems, 3);
  ASSERT_EQ(b.data[2].index, 5);
  b.data[2].value = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(exported(m, 0, nodict),
            "6 features\n3 classifiers\n"
            "A bias:1 1:1.5 3:-2\n"
            "B bias:-2 0:2 3:1 5:nan\n"
            "C bias:0.5\n");
  EXPECT_EQ(exported(m, 1, nodict), "4\n\n\nA 2\nB 2\nC 0\n0\n1\n3\n5\n");
}

TEST_F(ExportTest, ModelsWithoutLinearWeights) {
  // No classifier with kernels: F and U are 0.
  std::string mdir = dir + "/flat";
  MKIO::mkdir(mdir.c_str(), true);
  std::vector<Clf> clfs(2);
  clfs[0] = {"c0", 1, true, 1, {}, false};
  clfs[1] = {"c1", 1, false, 0, {}, false};
  write_model(mdir, clfs);
  MultiCategData m;
  load(m, mdir, true);
  // B's unset bias is written as the constant it scores, as in the SHYP rules.
  EXPECT_EQ(exported(m, 0, nodict), "0 features\n2 classifiers\nA bias:1\nB bias:-85\n");
  EXPECT_EQ(exported(m, 1, nodict), "0\n\n\nA 0\nB 0\n");
  EXPECT_EQ(exported(m, 2, nodict, ".shyp"), "0\n\n\n");
  EXPECT_EQ(exported(m, 2, nodict, ".names"), "A,B.\ninput:text.\n");

  // No classifiers and no kernel: the warning, and an empty class line.
  MultiCategData empty;
  EXPECT_EQ(exported(empty, 2, nodict, ".names"), ".\ninput:text.\n");
  EXPECT_EQ(last_warning, "cannot save SHYP when using multiple kernels");
  EXPECT_EQ(exported(empty, 0, nodict), "0 features\n0 classifiers\n");
  EXPECT_EQ(last_warning, "cannot save ASCII when using multiple kernels");
}

TEST_F(ExportTest, IndexedModelExportsAsTheDirectOne) {
  std::mt19937 rng(7);
  std::string mdir = dir + "/big";
  MKIO::mkdir(mdir.c_str(), true);
  write_model(mdir, random_classifiers(rng, 13));
  MultiCategData direct, indexed;
  load(direct, mdir, false);
  load(indexed, mdir, true);
  ASSERT_FALSE(direct.use_index);
  ASSERT_TRUE(indexed.use_index);
  names.init(0);
  for (int i = 0; i < 13; i++) names.append().init(("n" + std::to_string(i)).c_str());
  for (int which = 0; which < 3; which++) {
    std::string suffix = which == 2 ? ".shyp" : "";
    std::string want = exported(direct, which, nodict, suffix);
    EXPECT_EQ(exported(indexed, which, nodict, suffix), want) << which;
  }
  // The index still scores as before.
  Mvec<TableIdx> s1 = sample({1, 4, 9}), s2 = sample({1, 4, 9});
  Mvec<double> a, b;
  direct.test_samp(s1, a, SIGMOID_RAW);
  indexed.test_samp(s2, b, SIGMOID_RAW);
  for (int i = 0; i < 13; i++) EXPECT_NEAR(a[i], b[i], 1e-5) << i;
}

TEST_F(ExportTest, MaxIndexOfTheVectorSets) {
  MultiCategData none;
  EXPECT_EQ(none.get_max_index(), 0);
  MultiCategData m;
  load(m, small_model(), true);
  EXPECT_EQ(m.get_max_index(), 0);  // no set says
  m.models[0].vec_sets[0].maxindex.value = 7;
  m.models[1].vec_sets[0].maxindex.value = 12;
  EXPECT_EQ(m.get_max_index(), 12);
  m.models[1].vec_sets[0].maxindex.value = -3;
  m.models[0].vec_sets[0].maxindex.value = -1;
  EXPECT_EQ(m.get_max_index(), 0);
}

}  // namespace

namespace {

// The facade's stream and text scoring read one sample line and score it
// as the feature-array road does.
TEST_F(MulticlassTest, FacadeScoresTextsAsFeatureArrays) {
  MorkaModelAPI api;
  MKEvent::tracefile = nullptr;
  std::string model = std::string(TEST_SOURCE_DIR) + "/tests/cli/tagger/worked_example/m";
  {
    // load_mdl_parms points the traces at standard error; keep them quiet.
    int saved = MKEvent::verbose;
    MKEvent::verbose = 0;
    api.load_mdl_parms(model.c_str());
    MKEvent::verbose = saved;
  }
  ASSERT_EQ(api.get_nfiers(), 2);
  const int feats[] = {7, 3};
  double want[2], got[2];
  int wi[2], gi[2];
  api.test_samp(feats, 2, want, wi);
  EXPECT_TRUE(api.test_samp("3 7", got, gi));
  EXPECT_EQ(got[0], want[0]);
  EXPECT_EQ(got[1], want[1]);
  EXPECT_EQ(gi[0], wi[0]);
  std::string path = dir + "/line";
  write_file(path, "7 3\n");
  double fromfile[2] = {0, 0};
  EXPECT_TRUE(api.test_samp(std::fopen(path.c_str(), "r"), fromfile, nullptr));
  EXPECT_EQ(fromfile[wi[0]], want[0]);  // unranked without idxs
  EXPECT_EQ(fromfile[wi[1]], want[1]);
  write_file(path, "");
  EXPECT_FALSE(api.test_samp(std::fopen(path.c_str(), "r"), fromfile, nullptr));
}

}  // namespace

namespace {

// ---------------------------------------------------------------- names, thresholds, poly2

TEST_F(ExportTest, ClassifierStringsTakeEveryClassifierBlockOnce) {
  read("classifier a { weights = {1} }\n"
       "kernel k { type = linear }\n"
       "classifier b { bias = 2 }\n");
  Mvec<string_t> list;
  list.append().init("before");
  MultiCategData m;
  m.load_classifier_strings(table, list);
  m.load_classifier_strings(table, list);  // the blocks are gone
  ASSERT_EQ(list.nitems, 3);
  EXPECT_STREQ(list[0].data, "before");
  EXPECT_STREQ(list[1].data, "a");
  EXPECT_STREQ(list[2].data, "b");
  EXPECT_EQ(table.blocks[0].type, nullptr);
  EXPECT_STREQ(table.blocks[1].type, "kernel");
  EXPECT_EQ(table.blocks[2].entries.nitems, 0);
}

TEST_F(ExportTest, ThresholdsShiftTheBiases) {
  const std::string model = small_model();
  struct Case {
    const char* file;
    double b0, b1, b2;      // biases afterwards
    const char* error;      // or the message that ends the program
  } cases[] = {
      {"A 0.5\nB -1\nC 0.5\nnot read\n", 0.5, -1, 0, nullptr},
      {"A\t0.25 \r\nB 0\nC 1e1\n", 0.75, -2, -9.5, nullptr},
      {"A 0.5\nB 1\n", 0, 0, 0, "not enough lines in file %s"},
      {"A 0.5\n\nC 1\n", 0, 0, 0, "%s: lines must have class name and threshold"},
      {"A 0.5 x\n", 0, 0, 0, "%s: lines must have class name and threshold"},
      {"a 0.5\n", 0, 0, 0, "classes do not agree A a\n"},
  };
  for (const Case& c : cases) {
    MultiCategData m;
    load(m, model, true);
    const std::string path = dir + "/thresholds";
    write_file(path, c.file);
    if (!c.error) {
      m.shift_bias(path.c_str(), names);
      EXPECT_DOUBLE_EQ(m.models[0].parms.bias.value, c.b0) << c.file;
      EXPECT_DOUBLE_EQ(m.models[1].parms.bias.value, c.b1) << c.file;
      EXPECT_DOUBLE_EQ(m.models[2].parms.bias.value, c.b2) << c.file;
      continue;
    }
    char message[256];
    std::snprintf(message, sizeof message, c.error, path.c_str());
    EXPECT_EXIT(m.shift_bias(path.c_str(), names), testing::ExitedWithCode(1),
                containing(user_error("shift_bias", message)))
        << c.file;
  }
  MultiCategData m;
  load(m, model, true);
  const std::string path = dir + "/thresholds";
  // A threshold is a whole number: one that only begins with a number is
  // none.
  for (const char* bad : {"x", "0.5abc", "0x1p-1"}) {
    write_file(path, std::string("A ") + bad + "\n");
    EXPECT_EXIT(m.shift_bias(path.c_str(), names), testing::ExitedWithCode(1),
                containing(data_error("MKString::atof", std::string(bad) + " is not an double number\n")));
  }
  // An unset bias adds 0 to the scores, so a threshold shifts it from 0.
  m.models[0].parms.bias.value = kUnsetBias;
  write_file(path, "A 1\nB 0\nC 0\n");
  m.shift_bias(path.c_str(), names);
  EXPECT_EQ(m.models[0].parms.bias.value, -1);
}

// Weight sets of one field, with repeated and unsorted indexes, add up to
// the same float weights on both roads: the same scores to the last bit, and
// where the index road's own order of additions would pass the float range
// (2e38 + 2e38 first, beside -2e38 - 2e38), a finite score on both.
TEST_F(MulticlassTest, WeightSetsOfOneFieldSumAlikeOnBothRoads) {
  const int K = 11;  // over 10 slots: the index road
  std::string mdir = dir + "/sums";
  MKIO::mkdir(mdir.c_str(), true);
  std::vector<Clf> clfs(K);
  for (int i = 0; i < K; i++) {
    clfs[i].name = "c" + std::to_string(i);
    clfs[i].sets = {{{1, 0.1f * static_cast<float>(i)}}};
  }
  clfs[0].sets = {{{1, 2e38f}, {2, -2e38f}}, {{1, 2e38f}, {1, -2e38f}, {2, -2e38f}, {2, 2e38f}}};
  clfs[1].sets = {{{3, 0.1f}, {1, 0.7f}}, {{3, 0.2f}, {1, 1e-8f}, {3, 0.3f}}, {{1, 0.3f}, {3, 1e-7f}}};
  write_model(mdir, clfs);
  std::vector<std::vector<double> > scores;
  for (bool allow_index : {false, true}) {
    MultiCategData m;
    load(m, mdir, allow_index);
    ASSERT_EQ(m.use_index, allow_index);
    Mvec<TableIdx> s = sample({1, 2, 3});
    Mvec<double> outs;
    m.test_samp(s, outs, SIGMOID_RAW);
    scores.emplace_back(outs.data, outs.data + outs.nitems);
  }
  EXPECT_EQ(scores[0][0], 0.0);
  EXPECT_EQ(scores[1], scores[0]);
}

// A shift moves the scores of both roads alike, also those the index road
// keeps from one sample to the next (slots that share no feature with the
// sample, and the ranking of the best places).
TEST_F(MulticlassTest, ThresholdsShiftTheScoresOfBothRoads) {
  const int K = 11;  // over 10 slots: the index road
  std::string mdir = dir + "/shift";
  MKIO::mkdir(mdir.c_str(), true);
  std::vector<Clf> clfs(K);
  std::string thresholds;
  for (int i = 0; i < K; i++) {
    clfs[i].name = "c" + std::to_string(i);
    clfs[i].bias = 0.5;
    clfs[i].sets = {{{1, 2.0f}}};
    thresholds += clfs[i].name + " " + number(0.25 * (10 - i)) + "\n";
  }
  write_model(mdir, clfs);
  const std::string path = dir + "/thresholds";
  write_file(path, thresholds);
  for (bool allow_index : {false, true}) {
    MultiCategData m;
    Mvec<const char*> loaded;
    load(m, mdir, allow_index, &loaded);
    ASSERT_EQ(m.use_index, allow_index);
    Mvec<string_t> names(K);
    for (int i = 0; i < K; i++) names[i].init(loaded[i]);
    // Scored and ranked once before the shift: every slot at 2.5 or 0.5.
    for (const std::vector<int>& f : std::vector<std::vector<int> >{{1}, {5}}) {
      Mvec<TableIdx> s = sample(f);
      Mvec<double> outs;
      m.test_samp(s, outs, SIGMOID_RAW);
      for (int i = 0; i < K; i++) ASSERT_EQ(outs[i], f[0] == 1 ? 2.5 : 0.5) << i;
      double best[3];
      int at[3];
      Mvec<TableIdx> r = sample(f);
      m.rank_samp(r, SIGMOID_LOGISTIC, 3, best, at);
    }
    m.shift_bias(path.c_str(), names);
    // Bias 0.5 - 0.25 (10 - i) = -2 + 0.25 i: c10 is now the best.  The
    // first sample touches no slot, in the mode last ranked.
    for (const std::vector<int>& f : std::vector<std::vector<int> >{{5}, {1}}) {
      const double product = f[0] == 1 ? 2 : 0;
      for (sigmoid_mode_t mode : {SIGMOID_LOGISTIC, SIGMOID_RAW}) {
        Mvec<TableIdx> s = sample(f);
        Mvec<double> outs;
        m.test_samp(s, outs, mode);
        for (int i = 0; i < K; i++) {
          const double raw = product - 2 + 0.25 * i;
          EXPECT_DOUBLE_EQ(outs[i], mode == SIGMOID_RAW ? raw : 1 / (1 + std::exp(-raw)))
              << "index " << allow_index << " feature " << f[0] << " mode " << mode << " c" << i;
        }
        double best[3];
        int at[3];
        Mvec<TableIdx> r = sample(f);
        m.rank_samp(r, mode, 3, best, at);
        for (int k = 0; k < 3; k++) {
          EXPECT_EQ(at[k], 10 - k) << "index " << allow_index << " feature " << f[0] << " place " << k;
          EXPECT_EQ(best[k], outs[10 - k]) << "index " << allow_index << " place " << k;
        }
      }
    }
  }
}

// A normalised linear kernel over two fields, f0 plain and f1 normalised,
// scored on both roads.  The sample f0 = {1 2 3 4} (scale 1, squared norm
// 4), f1 = {1 3 5 7} (scale 1/2, squared norm 1).  Three weight files:
//   A  f0: 1 = 2 2 = 1 9 = 5     f1: 1 = 1 3 = 2 8 = 4
//   B                            f1: 3 = 2 5 = -1
//   C  f0: 2 = 4 4 = 1
// Kernel weights 0.25 and 3: the kernel norm is 0.25 x 4 + 3 x 1 = 4, and
//   A  (0.25 x 1 x 3 + 3 x 0.5 x 3) / 2 = 2.625
//   B  (3 x 0.5 x 1) / 2 = 0.75
//   C  (0.25 x 1 x 5) / 2 = 0.625
// Over f1 alone (weight 1, kernel norm 1): A 0.5 x 3 = 1.5, B 0.5 x 1 = 0.5,
// C nothing.  Classifier i reads file i % 3 and remaps by a = 1 + i / 2,
// b = -1 + i / 4.
TEST_F(MulticlassTest, NormalisedKernelOverTwoFieldsOnBothRoads) {
  const int K = 11;
  const char* files[3] = {"vector w0 { type = weight field = 0 1 = 2 2 = 1 9 = 5 }\n"
                          "vector w1 { type = weight field = 1 1 = 1 3 = 2 8 = 4 }\n",
                          "vector w1 { type = weight field = 1 3 = 2 5 = -1 }\n",
                          "vector w0 { type = weight field = 0 2 = 4 4 = 1 }\n"};
  struct {
    const char* kernel;
    double raw[3];        // scores of A, B, C before the remap
    double wght_norm[3];  // sum over the fields of w_f |W_f|^2
  } cases[] = {
      {"fields = {f0, f1} weights = {0.25, 3}", {2.625, 0.75, 0.625},
       {0.25 * 30 + 3 * 21, 3 * 5, 0.25 * 17}},
      {"fields = {f1} weights = {1}", {1.5, 0.5, 0}, {21, 5, 0}},
  };
  for (const auto& c : cases) {
    std::string mdir = dir + "/two" + std::to_string(&c - cases);
    MKIO::mkdir(mdir.c_str(), true);
    std::string parm = "field f0 { type = bsparse }\n"
                       "field f1 { type = bsparse norm = true }\n"
                       "kernel k0 { type = linear norm = true " + std::string(c.kernel) + " }\n";
    for (int f = 0; f < 3; f++) write_file(mdir + "/w" + std::to_string(f) + ".parm", files[f]);
    for (int i = 0; i < K; i++)
      parm += "classifier c" + std::to_string(i) + " { weights = {" + number(1 + 0.5 * i) +
              "} bias = " + number(-1 + 0.25 * i) + " kernels = {k0} vecfile = {w" +
              std::to_string(i % 3) + ".parm} }\n";
    write_file(mdir + "/morka.parm", parm);
    for (bool allow_index : {false, true}) {
      MultiCategData m;
      load(m, mdir, allow_index);
      ASSERT_EQ(m.use_index, allow_index);
      for (sigmoid_mode_t mode : {SIGMOID_NOREMAP, SIGMOID_RAW}) {
        Mvec<TableIdx> s(2);
        const int f0[] = {1, 2, 3, 4}, f1[] = {1, 3, 5, 7};
        s[0].set_nitems(4);
        s[1].set_nitems(4);
        for (int k = 0; k < 4; k++) {
          s[0][k].index = f0[k];
          s[1][k].index = f1[k];
        }
        Mvec<double> outs;
        m.test_samp(s, outs, mode);
        ASSERT_EQ(outs.nitems, K);
        for (int i = 0; i < K; i++) {
          const double raw = c.raw[i % 3];
          const double want = mode == SIGMOID_RAW ? (1 + 0.5 * i) * raw - 1 + 0.25 * i : raw;
          EXPECT_NEAR(outs[i], want, 1e-6)
              << c.kernel << " index " << allow_index << " mode " << mode << " c" << i;
        }
      }
      if (!allow_index) {
        for (int i = 0; i < 3; i++)
          EXPECT_DOUBLE_EQ(m.models[i].wght_norm(), c.wght_norm[i]) << c.kernel << " c" << i;
      }
    }
  }
}

TEST_F(ExportTest, SecondDegreeScoresOfLinearModels) {
  // Without quadratic rows the second-degree score is twice the linear one.
  MultiCategData m;
  load(m, small_model(), true);
  const double a[] = {2, 0.5}, b[] = {1, -2};
  for (const std::vector<int>& f : std::vector<std::vector<int> >{{1, 3}, {0}, {2, 5, 9}, {}}) {
    Mvec<TableIdx> s = sample(f), t = sample(f);
    Mvec<double> lin, raw, remapped, prob;
    m.test_samp(s, lin, SIGMOID_NOREMAP);
    m.test_poly2(t, raw, SIGMOID_NOREMAP);
    m.test_poly2(t, remapped, SIGMOID_RAW);
    m.test_poly2(t, prob, SIGMOID_LOGISTIC);
    ASSERT_EQ(raw.nitems, 3);
    for (int i = 0; i < 2; i++) {
      EXPECT_DOUBLE_EQ(raw[i], 2 * lin[i]) << i;
      EXPECT_DOUBLE_EQ(remapped[i], a[i] * 2 * lin[i] + b[i]) << i;
      EXPECT_DOUBLE_EQ(prob[i], 1 / (1 + std::exp(-remapped[i]))) << i;
    }
    EXPECT_EQ(raw[2], 0.0);       // no kernels: as test_samp gives it
    EXPECT_EQ(remapped[2], 0.5);
  }
  MultiCategData empty;
  Mvec<TableIdx> s = sample({1});
  Mvec<double> outs;
  empty.test_poly2(s, outs, SIGMOID_SOFTMAX);
  EXPECT_EQ(outs.nitems, 0);

  // The indexed model scores as the direct one.
  std::mt19937 rng(11);
  std::string mdir = dir + "/big";
  MKIO::mkdir(mdir.c_str(), true);
  write_model(mdir, random_classifiers(rng, 12));
  MultiCategData direct, indexed;
  load(direct, mdir, false);
  load(indexed, mdir, true);
  ASSERT_TRUE(indexed.use_index);
  for (int round = 0; round < 2; round++) {
    Mvec<TableIdx> s1 = sample({2, 3, 11}), s2 = sample({2, 3, 11});
    Mvec<double> x, y;
    direct.test_poly2(s1, x, SIGMOID_RAW);
    indexed.test_poly2(s2, y, SIGMOID_RAW);
    for (int i = 0; i < 12; i++) EXPECT_DOUBLE_EQ(x[i], y[i]) << i;
  }
}

}  // namespace

// Generated models with weights that do not add up exactly, repeated and
// unsorted indexes inside a set and several sets per field: the index road
// scores every sample as the direct road does.  It adds a sample's terms in
// another order and precision, so the two agree to the float weights'
// precision, not always to the last bit of the double score.
TEST_F(MulticlassTest, BothRoadsScoreGeneratedModelsAlike) {
  std::mt19937 rng(4242);
  for (int model = 0; model < 20; model++) {
    const int K = 11 + model % 5;  // over 10 slots: the index road where allowed
    std::vector<Clf> clfs = random_classifiers(rng, K);
    for (Clf& c : clfs)
      for (auto& set : c.sets) {
        for (auto& e : set) e.second = static_cast<float>(static_cast<int>(rng() % 20001) - 10000) / 9973.0f;
        if (!set.empty() && rng() % 2) set.push_back(set[rng() % set.size()]);
        std::shuffle(set.begin(), set.end(), rng);
      }
    std::string mdir = dir + "/generated" + std::to_string(model);
    MKIO::mkdir(mdir.c_str(), true);
    write_model(mdir, clfs);
    MultiCategData roads[2];
    for (int r = 0; r < 2; r++) {
      load(roads[r], mdir, r == 1);
      ASSERT_EQ(roads[r].use_index, r == 1);
    }
    for (int round = 0; round < 30; round++) {
      std::vector<int> f;
      for (int j = 0; j < 22; j++)
        if (rng() % 4 == 0) f.push_back(j);  // features 20, 21 belong to no classifier
      std::vector<double> scores[2];
      for (int r = 0; r < 2; r++) {
        Mvec<TableIdx> s = sample(f);
        Mvec<double> outs;
        roads[r].test_samp(s, outs, SIGMOID_RAW);
        scores[r].assign(outs.data, outs.data + outs.nitems);
      }
      ASSERT_EQ(scores[1].size(), scores[0].size());
      for (size_t i = 0; i < scores[0].size(); i++)
        EXPECT_NEAR(scores[1][i], scores[0][i], 1e-5) << "model " << model << " round " << round << " class " << i;
    }
  }
}

// A multiclass model saved back into a model directory and read again by
// the tagger's loader scores every input as the original.
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Morka_api.h"
#include "clf_test_support.h"
#include "loadfeats.h"
#include "parm_test_support.h"

namespace {

// The strings live in the dictionary's text, which the loader keeps.
void free_dict(HBKHashTable ht) { HBKHashFree(ht); }

// Each test saves a loaded model into a fresh directory under dir, loads that directory into
// another model object and compares the two by their outputs.
class ModelSaveTest : public ParmSetTest {
 protected:
  void SetUp() override {
    ParmSetTest::SetUp();
    // The counter is static, so a value left by an earlier test would otherwise carry into this
    // one.
    SupervisorParmList::filecount = 0;
    MKEvent::verbose = 0;  // the loader points the traces at standard error
  }

  // Writes the loaded model into out as a model directory: field and kernel
  // sets, supervisors, classifiers.
  void save(MorkaModelAPI& m, const std::string& out, int threshold, std::string* trace) {
    MKIO::mkdir(out.c_str(), true);
    // The save calls below all add to this one table, and morka.parm is written from it at the
    // end, so t.save has to come after them.
    AnyParmListTable t;
    t.directory.init((out + "/").c_str());
    m.priv->save_prepro(t);
    m.super->save_supervisors(t);
    Mvec<const char*> names;
    m.super->get_classifier_names(names);
    // Stays empty: the models saved through here hold no support vectors, which the caller checks
    // in the trace.
    VecData unused;
    std::string path = dir + "/trace";
    FILE* f = std::fopen(path.c_str(), "w");
    MKEvent::tracefile = f;
    MKEvent::verbose = 1;
    m.priv->save_model(t, unused, true, names, threshold);
    // Tracing stops before the file is closed, so no later trace can reach a closed FILE. The
    // close also flushes the text that read_file then reads.
    MKEvent::verbose = 0;
    MKEvent::tracefile = nullptr;
    std::fclose(f);
    *trace = read_file(path);
    MKIO io;
    io.force_open((out + "/morka.parm").c_str(), "w", false);
    t.save(io);
    io.clean_close();
  }

  // Both models rank the features alike, to the last bit.
  static void same_scores(const MorkaModelAPI& a, const MorkaModelAPI& b, std::vector<int> f,
                          const std::string& what) {
    const int n = a.get_nfiers();
    std::vector<double> oa(n), ob(n);
    std::vector<int> ia(n), ib(n);
    // An empty list is thus compared as the list {0} in both models.
    if (f.empty()) f.push_back(0);  // test_samp wants an array
    a.test_samp(f.data(), static_cast<int>(f.size()), oa.data(), ia.data());
    b.test_samp(f.data(), static_cast<int>(f.size()), ob.data(), ib.data());
    EXPECT_EQ(oa, ob) << what;
    EXPECT_EQ(ia, ib) << what;
  }
};

TEST_F(ModelSaveTest, SavedModelsScoreAsTheOriginals) {
  struct Case {
    const char* example;
    int threshold;  // -1 text entries; 0 a binary entry file
    bool indexed;
  } cases[] = {{"worked_example", -1, false}, {"worked_example", 0, false},
               {"index_road_11", -1, true}};
  // The fixed seed makes the lists repeatable. The generator runs on across the cases, so each
  // case draws its own lists.
  std::mt19937 rng(26);
  for (const Case& c : cases) {
    const std::string example = std::string(TEST_SOURCE_DIR) + "/tests/cli/tagger/" + c.example;
    // original is never saved, so whatever saving might change in saved cannot reach the reference
    // scores.
    MorkaModelAPI original, saved, back;
    original.load_mdl_parms((example + "/m").c_str());
    saved.load_mdl_parms((example + "/m").c_str());
    ASSERT_EQ(saved.priv->use_index, c.indexed);
    // The threshold is part of the name because worked_example is saved twice:
    // out_worked_example-1 and out_worked_example0.
    const std::string out = dir + "/out_" + c.example + std::to_string(c.threshold);
    std::string trace;
    save(saved, out, c.threshold, &trace);
    EXPECT_EQ(trace.find("supvecs"), std::string::npos);
    EXPECT_EQ(trace.find("training data"), std::string::npos);
    EXPECT_EQ(MKIO::isfile((out + "/c0.bin").c_str()), c.threshold == 0) << c.example;
    back.load_mdl_parms(out.c_str());
    // Has to hold before same_scores runs, which sizes the arrays of both models by the count of
    // the first.
    ASSERT_EQ(back.get_nfiers(), original.get_nfiers());
    EXPECT_EQ(back.priv->use_index, c.indexed);
    for (int i = 0; i < original.get_nfiers(); i++)
      EXPECT_STREQ(back.classifier_name(i), original.classifier_name(i));

    // Every line of the example, then random feature lists.
    HBKHashTable dict = LoadFeats((example + "/dict.txt").c_str(), 0);
    std::string input = read_file(example + "/stdin");
    size_t at = 0;
    while (at < input.size()) {
      size_t end = input.find('\n', at);
      if (end == std::string::npos) end = input.size();
      std::string line = input.substr(at, end - at);
      // Moves on before the skip below, which would otherwise loop forever. For "ab\ncd" at
      // becomes 3, then 6, which ends the loop.
      at = end + 1;
      if (line.find("...EOS...") != std::string::npos) continue;
      // A writable copy of the line; the iterators leave out the terminator, so it is added by
      // hand.
      std::vector<char> buf(line.begin(), line.end());
      buf.push_back('\0');
      Mvec<int> feats;
      GenerateUptoTrigrams(buf.data(), dict, feats);
      same_scores(original, back, std::vector<int>(feats.data, feats.data + feats.nitems),
                  c.example + std::string(": ") + line);
    }
    // Each of the features 0 to 11 is taken with chance 1/3, in ascending order and without
    // repeats. A list comes out empty with chance (2/3)^12, about 0.8%, so one or two of the 200
    // are likely.
    for (int round = 0; round < 200; round++) {
      std::vector<int> f;
      for (int j = 0; j < 12; j++)
        if (rng() % 3 == 0) f.push_back(j);
      same_scores(original, back, f, c.example + std::string(" random ") + std::to_string(round));
    }
    free_dict(dict);
  }
}

}  // namespace

namespace {

// Covers both kinds in one model: poly is saved as support vectors and needs the training data,
// lin_w is not.
TEST_F(ModelSaveTest, SupportVectorModelsTakeTheirTrainingData) {
  const std::string model = fixture_model_dir();
  // Returns nothing, as ASSERT_TRUE inside it requires.
  auto load = [&](MultiCategData& m, const std::string& d, AnyParmListTable& t) {
    t.directory.init((d + "/").c_str());
    t.load_parameter_table((d + "/morka.parm").c_str());
    const char* wanted[] = {"poly", "lin_w"};
    Mvec<const char*> names(wanted, 2);
    ASSERT_TRUE(m.load_mdl_parms(t, names, true));
  };
  MultiCategData original, saved, back;
  AnyParmListTable t1, t2, t3;
  load(original, model, t1);
  load(saved, model, t2);
  VecData data;  // the training data the support vectors index
  // The field sets come first, so that the vectors are read under the same field parameters as the
  // model's.
  data.copy_field_parms(saved.field_sets);
  data.load_supvec_data(t2);

  const std::string out = dir + "/out";
  MKIO::mkdir(out.c_str(), true);
  AnyParmListTable t;
  t.directory.init((out + "/").c_str());
  saved.save_prepro(t);
  const char* given[] = {"poly", "lin_w"};
  Mvec<const char*> names(given, 2);
  std::string path = dir + "/trace";
  FILE* f = std::fopen(path.c_str(), "w");
  MKEvent::tracefile = f;
  MKEvent::verbose = 1;
  saved.save_model(t, data, true, names, -1);
  MKEvent::verbose = 0;
  MKEvent::tracefile = nullptr;
  std::fclose(f);
  std::string trace = read_file(path);
  EXPECT_NE(trace.find("Classifier poly is supvecs\n"), std::string::npos);
  EXPECT_EQ(trace.find("Classifier lin_w is supvecs"), std::string::npos);
  EXPECT_NE(trace.find("We save training data as support vectors\n"), std::string::npos);
  EXPECT_TRUE(MKIO::isfile((out + "/sv.txt").c_str()));  // read back below
  MKIO io;
  io.force_open((out + "/morka.parm").c_str(), "w", false);
  t.save(io);
  io.clean_close();
  std::string parm = read_file(out + "/morka.parm");
  // The header comment of the written file counts the classifiers and lists them in the order
  // given, poly first.
  EXPECT_NE(parm.find("\n# 2 classifiers\n# poly\n"), std::string::npos) << parm;

  load(back, out, t3);
  for (const std::vector<int>& x : std::vector<std::vector<int> >{{1, 2}, {3}, {4, 7, 8}, {5, 9}}) {
    // Each model scores its own copy, so nothing the first call does to its sample can affect the
    // second.
    Mvec<TableIdx> s1(1), s2(1);
    for (int v : x) s1[0].append().index = v;
    s2[0] = s1[0];
    Mvec<double> a, b;
    original.test_samp(s1, a, SIGMOID_RAW);
    back.test_samp(s2, b, SIGMOID_RAW);
    ASSERT_EQ(b.nitems, 2);
    // Exact equality is meant: the text files must give back the same numbers, not merely close
    // ones.
    EXPECT_EQ(a[0], b[0]);
    EXPECT_EQ(a[1], b[1]);
  }
}

}  // namespace

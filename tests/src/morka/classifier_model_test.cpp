// Binary classifiers: loading, reduction to the linear or the kernel form,
// scoring against a reference computed in plain double arithmetic, the
// restriction, the output remap, and the loader's input errors.
#include <cmath>
#include <string>
#include <vector>

#include "clf_test_support.h"

namespace {

class ClassifierModelTest : public MKEventGuard {
 protected:
  LoadedModel model;

  void SetUp() override {
    MKEventGuard::SetUp();
    MKEvent::tracefile = nullptr;
    ParmList::first_warn = true;
    FieldParmList::filecount = 0;
  }

  const ClassifierModel& load(const std::string& name) {
    model.load(fixture_model_dir(), {name});
    return model.models[0];
  }
};

// Loading classifier c of the model in dir ends the process with status 1
// and a message that contains `message`.
void expect_load_exits(const std::string& dir, const std::string& message) {
  EXPECT_EXIT(
      {
        LoadedModel m;
        m.load(dir, {"c"});
        std::exit(0);
      },
      testing::ExitedWithCode(1), containing(message));
}

const std::vector<Features> kSamples = {{1, 2}, {2, 4, 5}, {3}, {6}, {1, 2, 3, 4, 5, 7}};

const std::vector<std::pair<int, double> > kSupvecs = {{0, 0.5}, {1, -0.25}, {3, 1.5}, {2, 0.125}};

struct KernelCase {
  const char* classifier;
  RefKernel kernel;
  double a, b;  // remap
};

TEST_F(ClassifierModelTest, KernelFormMatchesReference) {
  const KernelCase cases[] = {
      {"poly", REF_POLY, 1.5, 0.25},   {"polyn", REF_POLY_NORM, 1.5, 0.25},
      {"rad", REF_EXP, 1.5, 0.25},     {"radn", REF_EXP_NORM, 1.5, 0.25},
      {"rad_bin", REF_EXP, 1.5, 0.0},  // binary entries, unset bias counts as 0
  };
  for (const KernelCase& c : cases) {
    LoadedModel m;
    m.load(fixture_model_dir(), {c.classifier});
    const ClassifierModel& clf = m.models[0];
    ASSERT_EQ(clf.kernel_data.nitems, clf.vec_sets.nitems) << c.classifier;
    EXPECT_EQ(clf.field_weights.nitems, 0) << c.classifier;
    for (const Features& x : kSamples) {
      Mvec<TableIdx> s = m.sample(x);
      double want = ref_decision(c.kernel, kSupvecs, x, c.a, c.b);
      EXPECT_NEAR(clf.test_samp(s, true), want, 1e-5 * (1 + std::fabs(want)))
          << c.classifier << " sample of " << x.size();
      EXPECT_NEAR(clf.test_samp(s, false), (want - c.b) / c.a, 1e-5 * (1 + std::fabs(want)))
          << c.classifier;
    }
  }
}

// A radial kernel over an unnormalised field gives support vectors that share
// no feature with the sample a value that is not 0: they must be scored.
TEST_F(ClassifierModelTest, RadialKernelScoresSupportVectorsWithoutCommonFeatures) {
  const ClassifierModel& clf = load("rad");
  Mvec<TableIdx> s = model.sample({6});  // shares nothing with any support vector
  double want = ref_decision(REF_EXP, kSupvecs, {6}, 1.5, 0.25);
  ASSERT_GT(std::fabs(want - 0.25), 0.1);
  EXPECT_NEAR(clf.test_samp(s, true), want, 1e-5);
}

// Both reduced forms: the weight vector of lin_w and the support vectors of
// lin_sv against their references; and lin_sv's support vectors folded into
// weights score like its kernel form.
TEST_F(ClassifierModelTest, LinearAndSupportVectorFormsAgreeWithReference) {
  model.load(fixture_model_dir(), {"lin_w", "lin_sv"});
  const ClassifierModel& lin_w = model.models[0];
  ClassifierModel& lin_sv = model.models[1];
  EXPECT_EQ(lin_w.kernel_data.nitems, 0);
  ASSERT_EQ(lin_w.field_weights.nitems, 1);
  const TableValIdx& w = lin_w.field_weights[0];
  ASSERT_EQ(w.nitems, 3);  // sorted, index 3 summed
  const int idx[] = {1, 3, 5};
  const float val[] = {1.25f, 0.75f, -1.0f};
  for (int k = 0; k < 3; k++) {
    EXPECT_EQ(w.data[k].index, idx[k]);
    EXPECT_FLOAT_EQ(w.data[k].value, val[k]);
  }

  const std::vector<std::pair<int, double> > sv = {{0, 0.5}, {2, -1}, {4, 0.75}};
  TableValIdx alphas(true, false);
  for (const auto& e : sv) {
    ElemValIdx& a = alphas.append();
    a.index = static_cast<int>(&e - &sv[0]);
    a.value = static_cast<float>(e.second);
  }
  Mvec<TableValIdx> folded;
  lin_sv.kernel_data[0].compute_weights(alphas, folded);

  for (const Features& x : kSamples) {
    Mvec<TableIdx> s = model.sample(x);
    double wsum = 0;
    for (int f : x) wsum += f == 1 ? 1.25 : f == 3 ? 0.75 : f == 5 ? -1 : 0;
    EXPECT_NEAR(lin_w.test_samp(s, true), 2 * wsum - 0.5, 1e-6);
    double want = ref_decision(REF_LINEAR, sv, x, 2, -0.5);
    EXPECT_NEAR(lin_sv.test_samp(s, true), want, 1e-5);
    EXPECT_NEAR(2 * lin_sv.kernel->weight_prod(s, folded) - 0.5, want, 1e-5);
  }
}

TEST_F(ClassifierModelTest, RestrictionTakesLastSetSortedAndExcludesSamples) {
  const ClassifierModel& clf = load("restricted");
  ASSERT_EQ(clf.restriction.nitems, 2);
  EXPECT_EQ(clf.restriction[0].index, 2);
  EXPECT_EQ(clf.restriction[1].index, 4);
  struct {
    Features x;
    double remapped, raw;
  } cases[] = {
      {{1, 2}, 3, 3},
      {{4}, 0, 0},
      {{1, 3}, -1e37, -1e37},  // outside: whatever the remap
      {{}, -1e37, -1e37},
  };
  for (const auto& c : cases) {
    Mvec<TableIdx> s = model.sample(c.x);
    EXPECT_EQ(clf.test_samp(s, true), c.remapped);
    EXPECT_EQ(clf.test_samp(s, false), c.raw);
  }
}

TEST_F(ClassifierModelTest, RemapAndUnsetBias) {
  model.load(fixture_model_dir(), {"blank", "trivial", "trivial_b", "rad_bin"});
  Mvec<TableIdx> s = model.sample({1, 2});
  struct {
    int model;
    double remapped, raw;
  } cases[] = {
      {0, 0.0, 0.0},      // kernel weight 0, bias unset: 0, not 1e37
      {1, -85.0, -85.0},  // no kernel weights, bias unset
      {2, 0.5, 0.0},      // no kernel weights, bias 0.5
  };
  for (const auto& c : cases) {
    EXPECT_EQ(model.models[c.model].test_samp(s, true), c.remapped) << c.model;
    EXPECT_EQ(model.models[c.model].test_samp(s, false), c.raw) << c.model;
  }
  EXPECT_EQ(model.models[0].kernel, &model.cont.kernel_sets[0]);  // the first kernel
  EXPECT_EQ(model.models[1].kernel, nullptr);
  EXPECT_EQ(model.models[1].get_bias(), -85.0);
  EXPECT_EQ(model.models[2].get_bias(), 0.5);
  const ClassifierModel& rad_bin = model.models[3];
  EXPECT_LT(std::fabs(rad_bin.test_samp(s, true)), 1e30);
  EXPECT_NEAR(rad_bin.test_samp(s, true), 1.5 * rad_bin.test_samp(s, false), 1e-6);
}

TEST_F(ClassifierModelTest, TakesBlocksOnceByNameOrInOrder) {
  std::string dir = fixture_model_dir();
  model.table.load_parameter_table((dir + "/morka.parm").c_str());
  model.table.directory.init((dir + "/").c_str());
  model.cont.init_parameters(model.table);
  const int nblocks = model.table.blocks.nitems;
  ClassifierModel a, b, c;
  EXPECT_TRUE(a.load_parms(model.table, "poly", model.cont.kernel_sets));
  EXPECT_FALSE(b.load_parms(model.table, "poly", model.cont.kernel_sets));
  EXPECT_FALSE(b.load_parms(model.table, "klin", model.cont.kernel_sets));  // not a classifier
  EXPECT_EQ(b.kernel, nullptr);
  EXPECT_TRUE(c.load_parms(model.table, nullptr, model.cont.kernel_sets));
  EXPECT_STREQ(c.parms.refer_name(), "lin_w");
  EXPECT_EQ(model.table.blocks.nitems, nblocks);
  int left = 0;
  for (;;) {
    ClassifierModel m;
    if (!m.load_parms(model.table, nullptr, model.cont.kernel_sets)) break;
    EXPECT_STRNE(m.parms.refer_name(), "poly");
    left++;
  }
  EXPECT_EQ(left, 9);
}

// The blocks found for a list of names in one pass are those that loading
// the names one by one would take: repeated names, names of other blocks'
// types, missing names, blocks cleared before.
TEST_F(ClassifierModelTest, BlocksOfAllNamesAtOnceAreTheBlocksTakenOneByOne) {
  std::string path = scratch_dir() + "/m.parm";
  write_file(path,
             "classifier b { }\nsupervisor a { }\nclassifier a { }\nclassifier c { }\n"
             "classifier a { }\nkernel b { }\nclassifier b { }\nclassifier gone { }\n"
             "classifier a { }\n");
  const std::vector<std::vector<const char*> > lists = {
      {"a", "b", "a", "a", "zz", "b", "a", "c", "gone", "b"}, {"b", "b", "b"}, {}, {"c"}};
  for (const auto& list : lists) {
    AnyParmListTable t;
    t.load_parameter_table(path.c_str());
    t.blocks[7].clear();  // taken before
    Mvec<const char*> names;
    for (const char* n : list) names.append() = n;
    Mvec<int> at;
    ASSERT_TRUE(classifier_block_indexes(t, names, at));
    ASSERT_EQ(at.nitems, names.nitems);
    for (int i = 0; i < names.nitems; i++) {
      int want = classifier_block_index(t, names[i]);
      EXPECT_EQ(at[i], want) << i << " " << names[i];
      if (want >= 0) t.blocks[want].clear();
    }
  }
  AnyParmListTable t;
  Mvec<const char*> missing;
  missing.append() = nullptr;
  Mvec<int> at;
  EXPECT_FALSE(classifier_block_indexes(t, missing, at));
}

// ---------------------------------------------------------------- input errors

// Writes a model directory: the fixture's support vectors, a morka.parm with
// one field, one kernel and the classifier c, and the vector file c.parm.
std::string write_model(const std::string& dir, const std::string& fields_and_kernel,
                        const std::string& vectors) {
  write_file(dir + "/sv.txt", read_file(fixture_model_dir() + "/sv.txt"));
  write_file(dir + "/sv1.txt", read_file(fixture_model_dir() + "/sv.txt"));
  write_file(dir + "/morka.parm",
             fields_and_kernel + "\nclassifier c { weights = {1} bias = 0 kernels = {k} vecfile = {c.parm} }\n");
  write_file(dir + "/c.parm", vectors);
  return dir;
}

const char* const kOneField =
    "field f0 { type = bsparse zlib = false protofile = sv.txt }\n"
    "kernel k { type = exp a = 0.3 fields = {f0} weights = {1} }\n";

struct ErrorCase {
  const char* what;
  const char* fields_and_kernel;
  const char* vectors;
  int sample_fields;  // passed to check_sample_fields
  const char* message;
};

TEST_F(ClassifierModelTest, InputErrorsNameTheFile) {
  const ErrorCase cases[] = {
      {"support vector beyond the saved samples", kOneField,
       "vector sv { type = supvec field = 0  1 = 0.5  5 = 1 }\n", 1,
       "c.parm: support vector 5 of set sv of classifier c is out of range (the saved data hold 5 "
       "samples)"},
      {"negative support vector", kOneField, "vector sv { type = supvec field = 0  -1 = 0.5 }\n", 1,
       "c.parm:1: vector set sv: -1 = 0.5: the index -1 is not an integer from 0 to 2147483647"},
      {"negative field of a weight set", kOneField,
       "vector w { type = weight field = -1  1 = 0.5 }\n", 1,
       "c.parm: vector set w of classifier c has the negative field number -1"},
      {"field of a weight set beyond the model's fields", kOneField,
       "vector w { type = weight field = 1  1 = 0.5 }\n", 1,
       "c.parm: vector set w of classifier c has the field number 1, but the model has 1 data "
       "fields"},
      {"largest field of a stump set", kOneField,
       "vector w { type = stump field = 2147483647  1 = 0.5 }\n", 1,
       "c.parm: vector set w of classifier c has the field number 2147483647, but the model has 1 "
       "data fields"},
      {"field of a stump set beyond an int", kOneField,
       "vector w { type = stump\n field = 99999999999  1 = 0.5 }\n", 1,
       "c.parm:2: field = 99999999999: 99999999999 is not an integer from -2147483648 to 2147483647"},
      {"kernel over a second field", 
       "field f0 { type = bsparse zlib = false protofile = sv.txt }\n"
       "field f1 { type = bsparse zlib = false protofile = sv1.txt }\n"
       "kernel k { type = linear fields = {f0, f1} weights = {0.5, 0.5} }\n",
       "vector w { type = weight field = 0  1 = 0.5 }\n", 1,
       "ClassifierModel::check_sample_fields: Classifier c: kernel k reads data field 1, but "
       "samples have 1 fields"},
      {"kernel over the second field only",
       "field f0 { type = bsparse zlib = false protofile = sv.txt }\n"
       "field f1 { type = bsparse zlib = false protofile = sv1.txt }\n"
       "kernel k { type = linear fields = {f1} weights = {1} }\n",
       "vector w { type = weight field = 1  1 = 0.5 }\n", 1,
       "kernel k reads data field 1, but samples have 1 fields"},
      {"restriction on a field the sample lacks",
       "field f0 { type = bsparse zlib = false protofile = sv.txt }\n"
       "kernel k { type = linear fields = {f0} weights = {1} restrict = 1 }\n",
       "vector w { type = weight field = 0  1 = 0.5 }\n", 1,
       "Classifier c: kernel k restricts on data field 1, but samples have 1 fields"},
  };
  for (const ErrorCase& c : cases) {
    std::string dir = write_model(scratch_dir(), c.fields_and_kernel, c.vectors);
    EXPECT_EXIT(
        {
          LoadedModel m;
          m.load(dir, {"c"});
          m.models[0].check_sample_fields(c.sample_fields);
          std::exit(0);
        },
        testing::ExitedWithCode(1), containing(c.message))
        << c.what;
    remove_scratch_dir();
  }
}

// A name of any length is quoted as the other quotes are: its first 256
// bytes and "...", so that a message stays bounded whatever the file holds.
TEST_F(ClassifierModelTest, MessagesQuoteALongSetNameBounded) {
  const std::string name(5000, 'n');
  const std::string cut = name.substr(0, 256) + "...";
  struct {
    std::string vectors, message;
  } cases[] = {
      {"vector " + name + " { type = supvec field = 0  -1 = 0.5 }\n",
       "c.parm:1: vector set " + cut + ": -1 = 0.5: the index -1 is not"},
      {"vector " + name + " { type = weight field = -1  1 = 0.5 }\n",
       "c.parm: vector set " + cut + " of classifier c has the negative field number -1"},
  };
  for (const auto& c : cases) {
    std::string dir = write_model(scratch_dir(), kOneField, c.vectors);
    expect_load_exits(dir, c.message);
    remove_scratch_dir();
  }
}

TEST_F(ClassifierModelTest, SampleFieldCheckAcceptsWhatTheSampleCarries) {
  std::string dir = write_model(scratch_dir(),
                                "field f0 { type = bsparse zlib = false protofile = sv.txt }\n"
                                "field f1 { type = bsparse zlib = false protofile = sv1.txt }\n"
                                "kernel k { type = linear fields = {f0} weights = {1} restrict = 0 }\n",
                                "vector w { type = weight field = 0  1 = 0.5 }\n");
  LoadedModel m;
  m.load(dir, {"c"});
  m.models[0].check_sample_fields(1);
  m.models[0].check_sample_fields(2);
}

// A kernel that no block defines and a second kernel: the whole message,
// said once while the trace stream is standard error (as in the tagger),
// with the file and the line of the entry at fault.
TEST_F(ClassifierModelTest, UndefinedKernelAndSeveralKernels) {
  struct {
    const char* block;
    const char* message;
  } cases[] = {
      {"classifier c { weights = {1}\n  kernels = {K} vecfile = {c.parm} }",
       ":4: Classifier c kernel K is not defined"},
      {"classifier c {\n weights = {1}\n kernels = {\n K9 }\n vecfile = {c.parm} }",
       ":6: Classifier c kernel K9 is not defined"},
      {"classifier c { kernels = {k}\n\n weights = {1, 1} vecfile = {c.parm} }",
       ":5: Classifier c has 2 kernels: not supported yet"},
  };
  for (const auto& c : cases) {
    std::string dir = scratch_dir();
    write_file(dir + "/morka.parm", std::string(kOneField) + c.block + "\n");
    EXPECT_EXIT(
        {
          MKEvent::tracefile = stderr;
          MKEvent::verbose = 0;  // the loader's progress lines
          LoadedModel m;
          m.load(dir, {"c"});
          std::exit(0);
        },
        testing::ExitedWithCode(1),
        exactly("ClassifierModel::load_parms: " + dir + "/morka.parm" + c.message +
                "\nPlease verify first your input model and your data\n"))
        << c.block;
    remove_scratch_dir();
  }
}

}  // namespace

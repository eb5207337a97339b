// Data sets: field sets from another data set, sampling ratios, loading by
// data key, multipliers, storing and comparing samples by position, handing
// fields over and viewing them, and links to the data files.
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "MKdata_io.h"
#include "trace_capture.h"

namespace {

// Checks how a VecData is filled, compared, handed over and linked to its files. Field sets come
// first, since they size the field array; samples then arrive from files by data key or one
// position at a time through put_samp, and multipliers are derived from the samples' scale
// factors. Stealing moves the field array to another data set, while borrowing only points at it.
// Failing input ends the process with code 1, so those cases run inside EXPECT_EXIT, whose child
// process leaves the test's own objects unchanged.
class DataSetSamples : public TraceCapture {};

std::vector<int> indexes(const TableIdx& t) {
  std::vector<int> v;
  for (int k = 0; k < t.nitems; k++) v.push_back(t[k].index);
  return v;
}

// The squared norm is the number of features, as it is when each feature counts as 1: {1, 4} gets
// 2.
TableIdx sample_of(const std::vector<int>& features, float scale = 1.0f) {
  TableIdx s;
  s.set_nitems(static_cast<int>(features.size()));
  for (size_t k = 0; k < features.size(); k++) s[static_cast<int>(k)].index = features[k];
  s.scale = scale;
  s.sqnorm = static_cast<float>(features.size());
  return s;
}

// A data set of `nfields` fields, each with n empty sample slots.
void make_slots(VecData& d, int nfields, int n) {
  // The field array gets its size here, so this has to come before the slots of a field are
  // touched.
  d.copy_field_parms(Mvec<FieldParmList>(nfields));
  for (int f = 0; f < nfields; f++) {
    d.fields[f].samples.set_nitems(n);
    d.fields[f].nsamp = n;
  }
  d.sample_count = n;
}

// Builds one sample per field in the form put_samp takes; each has scale 0.5, a value other than
// the default of sample_of, so that a lost scale shows up.
Mvec<TableIdx> per_field(const std::vector<std::vector<int> >& fields) {
  Mvec<TableIdx> s(static_cast<int>(fields.size()));
  for (size_t f = 0; f < fields.size(); f++) {
    TableIdx t = sample_of(fields[f], 0.5f);
    s[static_cast<int>(f)].set_nitems(t.nitems);
    for (int k = 0; k < t.nitems; k++) s[static_cast<int>(f)][k] = t[k];
    s[static_cast<int>(f)].scale = t.scale;
    s[static_cast<int>(f)].sqnorm = t.sqnorm;
  }
  return s;
}

TEST_F(DataSetSamples, InitFieldsCopiesTheFieldSetsOnly) {
  VecData src;
  Mvec<FieldParmList> parms(2);
  parms[0].protofile.set("p0");
  parms[1].norm.value = true;
  parms[1].file.set("/d/%s.f1");
  src.copy_field_parms(parms);
  // The source gets a sample and counts of its own, so that a copy of more than the field sets
  // would be seen in the zero checks below.
  src.fields[0].samples.set_nitems(1);
  src.fields[0].nsamp = 1;
  src.sample_count = 1;

  VecData d;
  d.init_fields(src);
  ASSERT_EQ(d.fields.nitems, 2);
  EXPECT_STREQ(d.fields[0].parms.protofile.text(), "p0");
  EXPECT_TRUE(d.fields[1].parms.norm.value);
  EXPECT_STREQ(d.fields[1].parms.file.text(), "/d/%s.f1");
  EXPECT_EQ(d.sample_count, 0);
  EXPECT_EQ(d.fields[0].nsamp, 0);
  EXPECT_EQ(d.fields[0].samples.nitems, 0);
  // A deep copy: changing the source's text leaves the copy's.
  src.fields[0].parms.protofile.set("other");
  EXPECT_STREQ(d.fields[0].parms.protofile.text(), "p0");
}

TEST_F(DataSetSamples, SamplingRatios) {
  std::string dir = scratch_dir();
  write_file(dir + "/two", "0.5\n2\n");
  write_file(dir + "/x", "0.5x\n");  // a leading number suffices
  write_file(dir + "/none", "");
  struct {
    const char* file;
    std::vector<double> want;
    const char* average;
  } cases[] = {
      {"two", {0.5, 2}, "1.25"},
      {"x", {0.5}, "0.5"},
      {"none", {}, "nan"},  // the average of no value: 0 / 0
  };
  for (const auto& c : cases) {
    std::string file = dir + "/" + c.file;
    Mvec<double> ratios(3);  // emptied first, whatever it held
    VecData::load_data_samp(file.c_str(), ratios);
    // The range is built from the raw table, so an empty file, which leaves nitems at 0, compares
    // equal to the empty list.
    EXPECT_EQ(std::vector<double>(ratios.data, ratios.data + ratios.nitems), c.want) << c.file;
    std::string t = traced();
    EXPECT_EQ(t.find("Load sampling from " + file + "\n"), 0u) << t;
    EXPECT_NE(t.find("Loaded sampling data from " + file + ", with an average resampling of "),
              std::string::npos)
        << t;
    // The blank and line end after the number pin its last digit: for 0.5 and 2 the text must end
    // in "1.25 ", the sum 2.5 divided by 2.
    EXPECT_NE(t.find(std::string(c.average) + " \n"), std::string::npos) << t;
  }
  // No file name: nothing read, nothing traced, the table kept.
  for (const char* none : {static_cast<const char*>(nullptr), ""}) {
    Mvec<double> ratios(2);
    ratios[0] = 7;
    VecData::load_data_samp(none, ratios);
    EXPECT_EQ(ratios.nitems, 2);
    EXPECT_EQ(ratios[0], 7);
    // Reading the trace also empties it, so this sees only what the call just above has written.
    EXPECT_EQ(traced(), "");
  }
}

TEST_F(DataSetSamples, SamplingRatioFileErrors) {
  std::string dir = scratch_dir();
  struct {
    const char* text;
    std::string message;
  } cases[] = {
      {"0.5 1\n", "Line 0 if file " + dir + "/bad must contain a float, but is [0.5]"},
      {"1\n2\n\n", "Line 2 if file " + dir + "/bad must contain a float, but is []"},
      {"1\nabc\n", "Line 1 if file " + dir + "/bad must contain a float, but is [abc]"},
  };
  for (const auto& c : cases) {
    write_file(dir + "/bad", c.text);
    EXPECT_EXIT(
        {
          Mvec<double> r;
          VecData::load_data_samp((dir + "/bad").c_str(), r);
          std::exit(0);
        },
        testing::ExitedWithCode(1), containing("VecData::load_data_samp: " + c.message));
  }
  EXPECT_EXIT(
      {
        Mvec<double> r;
        VecData::load_data_samp((dir + "/missing").c_str(), r);
        std::exit(0);
      },
      testing::ExitedWithCode(1), containing("Cannot open " + dir + "/missing for [r]"));
}

// Two fields read by data key, with or without a sampling-ratio file.
TEST_F(DataSetSamples, LoadPreproDataReadsFieldsAndRatios) {
  std::string dir = scratch_dir();
  write_file(dir + "/train.f0", "1 2\n3\n4 5 6\n");
  write_file(dir + "/train.f1", "7\n8 9\n10\n");
  write_file(dir + "/three", "1\n0.5\n2\n");
  write_file(dir + "/two", "1\n0.5\n");
  AnyParmListTable table;
  // Each load gets a fresh set, because load_prepro_data writes the field sets it has used back
  // into the caller's table.
  auto parms_for = [&dir]() {
    Mvec<FieldParmList> parms(2);
    for (int f = 0; f < 2; f++) {
      parms[f].file.set((dir + "/%s.f" + std::to_string(f)).c_str());
      parms[f].zlib.value = false;
      parms[f].norm.value = true;
    }
    return parms;
  };
  for (const char* ratios : {static_cast<const char*>(nullptr), "three"}) {
    Mvec<FieldParmList> parms = parms_for();
    VecData d;
    std::string file = ratios ? dir + "/" + ratios : "";
    // The data key replaces %s in each file pattern, so "train" opens train.f0 and train.f1. A
    // null ratio file means that no ratios are read.
    d.load_prepro_data(table, parms, "train", ratios ? file.c_str() : nullptr);
    EXPECT_EQ(d.sample_count, 3);
    EXPECT_STREQ(d.data_key.data, "train");
    ASSERT_EQ(d.fields.nitems, 2);
    EXPECT_EQ(indexes(d.fields[1].samples[1]), (std::vector<int>{8, 9}));
    // The first line, "1 2", has two features, and with norm set its scale factor is one over the
    // square root of 2.
    EXPECT_FLOAT_EQ(d.fields[0].samples[0].scale, 1 / std::sqrt(2.0f));
    EXPECT_EQ(d.sampling_ratios.nitems, ratios ? 3 : 0);
    EXPECT_EQ(d.line_numbers.nitems, 3);
  }
  EXPECT_EXIT(
      {
        Mvec<FieldParmList> parms = parms_for();
        VecData d;
        d.load_prepro_data(table, parms, "train", (dir + "/two").c_str());
        std::exit(0);
      },
      testing::ExitedWithCode(1),
      containing("load sampling rates: labels=3 and sampling ratios=2 disagree!"));
  EXPECT_EXIT(
      {
        VecData d;
        d.copy_field_parms(parms_for());
        d.load_data(nullptr);
        std::exit(0);
      },
      testing::ExitedWithCode(1), containing("VecData::load_data: No datakey"));
}

// The loaded sets go back to the caller: a stump field without "stumps"
// takes its stump sizes from the levels it reads, and the caller's set
// carries them afterwards.
TEST_F(DataSetSamples, LoadPreproDataHandsTheFieldSetsBack) {
  std::string dir = scratch_dir();
  write_file(dir + "/k.f0", "0 3\n2 1\n");
  AnyParmListTable table;
  Mvec<FieldParmList> parms(1);
  parms[0].file.set((dir + "/%s.f0").c_str());
  parms[0].zlib.value = false;
  parms[0].datatype.set("bstump");
  // The handler has a datatype of its own beside the text parameter, and the test sets both by
  // hand since no parameter table is parsed here.
  parms[0].input_handler.datatype = DATA_BSTUMP;
  VecData d;
  d.load_prepro_data(table, parms, "k", nullptr);
  // This refers to the data set's own sets; both lines of the file have two columns, so two stump
  // sizes are expected.
  const Mvec<int>& read = d.fields[0].parms.stumps.values;
  ASSERT_EQ(read.nitems, 2);
  ASSERT_EQ(parms[0].stumps.values.nitems, 2);
  ASSERT_EQ(parms[0].input_handler.sizes.nitems, 2);
  for (int j = 0; j < 2; j++) {
    EXPECT_EQ(parms[0].stumps.values[j], read[j]);
    // The sizes must agree in three places: the data set's parameters, the caller's parameters and
    // the caller's input handler. A later reader built from the caller's set depends on the last
    // two.
    EXPECT_EQ(parms[0].input_handler.sizes[j], read[j]);
  }
  EXPECT_NE(parms[0].stumps.values.data, read.data);  // a copy, not a view
}

TEST_F(DataSetSamples, GetMultipliersFillsOnlyEmptyTables) {
  VecData d;
  make_slots(d, 2, 4);
  for (int f = 0; f < 2; f++)
    for (int i = 0; i < 4; i++) d.fields[f].samples[i].scale = 0.5f * static_cast<float>(i + f);
  // An entry that no sample could produce marks this table as already filled; it must still be
  // there after the call.
  d.fields[1].multipliers.set_nitems(1);
  d.fields[1].multipliers.data[0].index = 9;
  d.fields[1].multipliers.data[0].value = 9;

  Mvec<int> list(2);
  list[0] = 3;
  list[1] = 1;
  // Scale factors are 0.5 * (i + f), so in field 0 sample 3 gives 1.5 and sample 1 gives 0.5.
  d.get_multipliers(&list);
  EXPECT_EQ(traced(), "Computing multiplier for 2 examples\n");
  const TableValIdx& m = d.fields[0].multipliers;
  ASSERT_EQ(m.nitems, 2);
  EXPECT_EQ(m.data[0].index, 3);  // list order, not sorted
  EXPECT_FLOAT_EQ(m.data[0].value, 1.5f);
  EXPECT_EQ(m.data[1].index, 1);
  EXPECT_FLOAT_EQ(m.data[1].value, 0.5f);
  ASSERT_EQ(d.fields[1].multipliers.nitems, 1);  // not empty: skipped
  EXPECT_EQ(d.fields[1].multipliers.data[0].index, 9);

  VecData all;
  make_slots(all, 1, 3);
  // A null list stands for all samples in their order, here 0, 1 and 2.
  all.get_multipliers(nullptr);
  ASSERT_EQ(all.fields[0].multipliers.nitems, 3);
  for (int k = 0; k < 3; k++) EXPECT_EQ(all.fields[0].multipliers.data[k].index, k);
}

TEST_F(DataSetSamples, PutSampStoresOnceAndChecksOccupiedSlots) {
  VecData d;
  make_slots(d, 2, 3);
  Mvec<TableIdx> s = per_field({{1, 4}, {2}});
  // Storing copies the index lists as well as scale and squared norm, so the caller may reuse or
  // drop its sample table afterwards.
  d.put_samp(1, s);
  EXPECT_EQ(indexes(d.fields[0].samples[1]), (std::vector<int>{1, 4}));
  EXPECT_EQ(indexes(d.fields[1].samples[1]), (std::vector<int>{2}));
  EXPECT_FLOAT_EQ(d.fields[0].samples[1].scale, 0.5f);
  EXPECT_FLOAT_EQ(d.fields[0].samples[1].sqnorm, 2.0f);
  EXPECT_FALSE(d.fields[0].samples[1].borrowed);
  EXPECT_NE(d.fields[0].samples[1].data, s[0].data);  // a copy
  EXPECT_EQ(d.fields[0].samples[0].nitems, 0);

  // The same length again at an occupied slot changes nothing.
  Mvec<TableIdx> same_length = per_field({{5, 6}, {7}});
  d.put_samp(1, same_length);
  EXPECT_EQ(indexes(d.fields[0].samples[1]), (std::vector<int>{1, 4}));

  struct {
    std::vector<std::vector<int> > sample;
    const char* message;
  } errors[] = {
      {{{1, 4, 5}, {2}}, "VecData::put_samp:  2 classes with same SV postion but different SV!"},
      {{{1, 4}}, "VecData::put_samp: # field mismatch 2 1"},
  };
  // Slot 1 is still occupied by {1, 4} and {2}. The first case brings three features where two are
  // stored, and the second brings one field to a data set of two.
  for (const auto& e : errors) {
    EXPECT_EXIT(
        {
          Mvec<TableIdx> bad = per_field(e.sample);
          d.put_samp(1, bad);
          std::exit(0);
        },
        testing::ExitedWithCode(1), containing(e.message));
  }
}

TEST_F(DataSetSamples, IdenticalComparesEveryField) {
  VecData d;
  make_slots(d, 2, 4);
  d.put_samp(0, per_field({{1, 2}, {3}}));
  d.put_samp(1, per_field({{1, 2}, {3}}));
  d.put_samp(2, per_field({{1, 2}, {4}}));  // differs in the second field only
  d.put_samp(3, per_field({{1, 5}, {3}}));
  struct {
    int i, j;
    bool want;
  } cases[] = {{0, 1, true}, {0, 2, false}, {0, 3, false}, {2, 2, true}};
  // Sample 2 equals sample 0 in the first field and differs only in the second, so a comparison
  // that stopped after one field would wrongly give true for that pair. A sample is identical to
  // itself.
  for (const auto& c : cases) EXPECT_EQ(d.identical(c.i, c.j, nullptr), c.want) << c.i << c.j;
  EXPECT_EQ(traced(), "");

  // The text is traced as it stands, never as a format.
  EXPECT_TRUE(d.identical(0, 1, "100% sure: "));
  EXPECT_EQ(traced(), "100% sure: Samples 0 and 1 found identical\n");
  // The text is written only for a match, so a caller can pass it without testing the result
  // first.
  EXPECT_FALSE(d.identical(0, 2, "never shown"));
  EXPECT_EQ(traced(), "");
  // Verbosity rules the trace alone and leaves the result as it is. The value is static and
  // shared, hence it is set back to 1 right after the call.
  MKEvent::verbose = 0;
  EXPECT_TRUE(d.identical(0, 1, "quiet"));
  MKEvent::verbose = 1;
  EXPECT_EQ(traced(), "");

  VecData none;
  // With no fields there is nothing that could differ, so the answer is true even for positions
  // that do not exist.
  EXPECT_TRUE(none.identical(0, 5, nullptr));
}

TEST_F(DataSetSamples, StealDataTakesTheFieldArray) {
  VecData src;
  make_slots(src, 2, 3);
  src.put_samp(2, per_field({{4}, {5, 6}}));
  src.sampling_ratios.set_nitems(3);
  // The address is kept to show that the array itself changes hands and is not copied.
  const FieldData* array = src.fields.data;
  {
    VecData d;
    // The target already has a field and a sample, which the stolen array must replace.
    make_slots(d, 1, 1);
    d.steal_data(src);
    EXPECT_EQ(d.sample_count, 3);
    EXPECT_EQ(d.fields.data, array);
    ASSERT_EQ(d.fields.nitems, 2);
    EXPECT_EQ(indexes(d.fields[1].samples[2]), (std::vector<int>{5, 6}));
    EXPECT_EQ(d.sampling_ratios.nitems, 0);  // ratios stay
  }
  // The new owner has been destroyed by now and its samples with it. The source must therefore be
  // left with a null array, or both would free the same memory.
  EXPECT_EQ(src.fields.nitems, 0);
  EXPECT_EQ(src.fields.nalloc, 0);
  EXPECT_EQ(src.fields.data, nullptr);
  EXPECT_EQ(src.sampling_ratios.nitems, 3);

  VecData self;
  make_slots(self, 2, 2);
  self.sample_count = 5;
  // Taking from itself must change nothing; cleared as an ordinary source, the set would lose its
  // own fields. The odd count 5 would show a recount.
  self.steal_data(self);
  EXPECT_EQ(self.sample_count, 5);
  EXPECT_EQ(self.fields.nitems, 2);
}

TEST_F(DataSetSamples, BorrowDataViewsFieldsAndRatios) {
  VecData src;
  make_slots(src, 2, 2);
  src.put_samp(0, per_field({{1}, {2, 3}}));
  src.sampling_ratios.set_nitems(2);
  src.sampling_ratios[1] = 0.25;
  src.line_numbers.set_nitems(2);
  {
    VecData view;
    view.line_numbers.set_nitems(1);
    // The view shares memory with the source, so the source has to live longer and keep its arrays
    // in place while the view is used.
    view.borrow_data(src);
    EXPECT_EQ(view.sample_count, 2);
    EXPECT_TRUE(view.fields.borrowed);
    EXPECT_TRUE(view.sampling_ratios.borrowed);
    EXPECT_EQ(view.fields.data, src.fields.data);
    EXPECT_EQ(view.sampling_ratios[1], 0.25);
    EXPECT_EQ(view.line_numbers.nitems, 1);  // its own
    Mvec<TableIdx> s;
    view.get_samp(0, s);
    EXPECT_EQ(indexes(s[1]), (std::vector<int>{2, 3}));
  }
  // The view freed nothing of the source.
  EXPECT_FALSE(src.fields.borrowed);
  // Read after the view is gone: a destructor that freed borrowed arrays would have destroyed
  // these samples.
  EXPECT_EQ(indexes(src.fields[1].samples[0]), (std::vector<int>{2, 3}));
  EXPECT_EQ(src.sampling_ratios[1], 0.25);
}

TEST_F(DataSetSamples, LinkDataPointsAtTheDataFilesOfTheKey) {
  std::string dir = scratch_dir();
  char cwd[PATH_MAX];
  // A relative key is expected to be completed with the working directory, since a relative link
  // target would be resolved from the directory that holds the link.
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  struct {
    std::string key;
    std::string target;
  } cases[] = {
      {"/data/train", "/data/train.f0"},
      {"rel/train", std::string(cwd) + "/rel/train.f0"},
  };
  for (const auto& c : cases) {
    VecData d;
    Mvec<FieldParmList> parms(1);
    parms[0].file.set("%s.f0");
    parms[0].protofile.set("data0");
    d.copy_field_parms(parms);
    // The key is set directly and no data is loaded: linking needs the key and the field sets, and
    // the files named need not exist.
    d.data_key.init(c.key.c_str());
    write_file(dir + "/data0", "a regular file is replaced");
    d.link_data((dir + "/").c_str());
    // readlink writes no terminating zero; the zeroed buffer and the byte held back supply it.
    char target[PATH_MAX] = {0};
    ASSERT_GT(readlink((dir + "/data0").c_str(), target, sizeof target - 1), 0) << c.key;
    EXPECT_EQ(std::string(target), c.target);
    // The link goes before the next case, because opening data0 for writing would otherwise follow
    // it to its target.
    unlink((dir + "/data0").c_str());
  }
  EXPECT_EXIT(
      {
        VecData d;
        d.copy_field_parms(Mvec<FieldParmList>(1));
        d.link_data("x");
        std::exit(0);
      },
      testing::ExitedWithCode(1), containing("VecData::link_data: No datakey"));
}

}  // namespace

// Data fields and data sets: data-field files (plain and gzip), line lists,
// restriction, multipliers, transposition and the sparse dot-product line.
#include <algorithm>
#include <string>
#include <vector>

#include "MKdata_io.h"
#include "clf_test_support.h"

namespace {

// Loads small data files into FieldData and VecData and follows the samples through saving,
// restriction, transposition and dot products. A line list selects samples by their 0-based line,
// and an empty one stands for the whole file. Restriction copies or views the chosen samples, and
// transpose_store turns them into rows found by feature, along with multipliers taken from their
// scale factors. A data set's fields must keep the same number of samples, which is why support
// vector loading lets the first field decide the lines. The fixture resets static settings before
// each test.
class DataSetTest : public MKEventGuard {
 protected:
  void SetUp() override {
    MKEventGuard::SetUp();
    MKEvent::tracefile = nullptr;
    // With pedantic set, lines left over after the end of a list are an error, so the case that
    // loads lines {0, 4} of a six-line file needs it off.
    MKEvent::pedantic = 0;
  }
};

std::string fields_dir() { return std::string(TEST_DATA_DIR) + "/clf/fields"; }

std::vector<int> indexes(const TableIdx& t) {
  std::vector<int> v;
  for (int k = 0; k < t.nitems; k++) v.push_back(t[k].index);
  return v;
}

// Counts by nsamp and not by the size of the sample table, so only samples the field reports as
// loaded are compared.
std::vector<std::vector<int> > all_samples(const FieldData& f) {
  std::vector<std::vector<int> > v;
  for (int i = 0; i < f.nsamp; i++) v.push_back(indexes(f.samples[i]));
  return v;
}

Mvec<int> list_of(const std::vector<int>& v) {
  Mvec<int> m(static_cast<int>(v.size()));
  for (size_t k = 0; k < v.size(); k++) m[static_cast<int>(k)] = v[k];
  return m;
}

// six.txt: "1 5 9", "8", "3", "0 2 4", "4 17 90", "6".
const std::vector<std::vector<int> > kSix = {{1, 5, 9}, {8}, {3}, {0, 2, 4}, {4, 17, 90}, {6}};

TEST_F(DataSetTest, LoadsPlainAndGzipFilesByLineList) {
  struct {
    const char* file;
    bool zlib;
    std::vector<int> list;
    std::vector<std::vector<int> > want;
  } cases[] = {
      {"six.txt", false, {}, kSix},
      {"six.txt.gz", true, {}, kSix},
      {"six.txt", true, {}, kSix},  // the gzip reader reads plain text too
      {"six.txt.gz", true, {2, 2, 5}, {{3}, {3}, {6}}},
      {"six.txt", false, {0, 4}, {{1, 5, 9}, {4, 17, 90}}},
  };
  for (const auto& c : cases) {
    FieldData f;
    f.parms.zlib.value = c.zlib;
    Mvec<int> list = list_of(c.list);
    // The list is both input and output: an empty one selects the whole file and comes back with
    // an entry for each line read, six for six.txt.
    f.load_data(list, (fields_dir() + "/" + c.file).c_str());
    EXPECT_EQ(all_samples(f), c.want) << c.file;
    EXPECT_EQ(list.nitems, static_cast<int>(c.want.size()));
    if (c.list.size() == 3) {  // a repeated line shares the previous slot's indexes
      EXPECT_TRUE(f.samples[1].borrowed);
      EXPECT_EQ(f.samples[1].data, f.samples[0].data);
    }
  }
}

TEST_F(DataSetTest, SavedFilesReadBack) {
  std::string dir = scratch_dir();
  for (bool zlib : {false, true}) {
    FieldData f;
    f.parms.zlib.value = zlib;
    Mvec<int> all;
    f.load_data(all, (fields_dir() + "/six.txt").c_str());
    std::string out = dir + (zlib ? "/out.gz" : "/out.txt");
    Mvec<int> none;
    f.save_data(none, out.c_str());
    std::string bytes = read_file(out);
    if (zlib) {
      ASSERT_GE(bytes.size(), 2u);
      // A gzip file starts with these two bytes, so this shows that the output was really
      // compressed; reading it back could not, as the gzip reader takes plain text too.
      EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0x1f);
      EXPECT_EQ(static_cast<unsigned char>(bytes[1]), 0x8b);
    } else {
      // Each index is written with a blank before it, the first one included, and the reader has
      // to accept that leading blank.
      EXPECT_EQ(bytes, " 1 5 9\n 8\n 3\n 0 2 4\n 4 17 90\n 6\n");
    }
    FieldData g;
    g.parms.zlib.value = zlib;
    Mvec<int> again;
    g.load_data(again, out.c_str());
    EXPECT_EQ(all_samples(g), kSix);

    // Saving takes lines in any order and more than once: {3, 0, 3} writes three lines, and the
    // new file numbers them 0 to 2. The earlier output at this path is overwritten.
    Mvec<int> some = list_of({3, 0, 3});
    f.save_data(some, out.c_str());
    FieldData h;
    h.parms.zlib.value = zlib;
    Mvec<int> fresh;
    h.load_data(fresh, out.c_str());
    EXPECT_EQ(all_samples(h), (std::vector<std::vector<int> >{{0, 2, 4}, {1, 5, 9}, {0, 2, 4}}));
  }
}

TEST_F(DataSetTest, ShortFileAndPedanticSurplus) {
  std::string six = fields_dir() + "/six.txt";
  EXPECT_EXIT(
      {
        FieldData f;
        f.parms.zlib.value = false;
        Mvec<int> list = list_of({0, 7});
        f.load_data(list, six.c_str());
        std::exit(0);
      },
      testing::ExitedWithCode(1),
      containing("IOFieldData::load_data: " + six +
                 ": Could only read 1 samples out of a list that had 2 samples"));
  EXPECT_EXIT(
      {
        MKEvent::pedantic = 1;
        FieldData f;
        f.parms.zlib.value = false;
        Mvec<int> list = list_of({0, 1, 2, 3});
        f.load_data(list, six.c_str());
        std::exit(0);
      },
      testing::ExitedWithCode(1),
      containing("File " + six + " has too many lines\nData with 3 features. First is 4:1 . Last is 90:1 \n"));
}

TEST_F(DataSetTest, RestrictionCopiesOrViews) {
  FieldData src;
  src.parms.zlib.value = false;
  Mvec<int> all;
  src.load_data(all, (fields_dir() + "/six.txt").c_str());
  Mvec<int> list = list_of({4, 0});
  FieldData copied, viewed;
  copied.restrict_examples_to_veclist(src.samples, list, true);
  viewed.restrict_examples_to_veclist(src.samples, list, false);
  // Changing the source after the restriction tells the two kinds apart: slot 0 of both comes from
  // source sample 4, but only the view sees its first index turn from 4 to 3.
  src.samples[4][0].index = 3;
  EXPECT_EQ(all_samples(copied), (std::vector<std::vector<int> >{{4, 17, 90}, {1, 5, 9}}));
  EXPECT_EQ(all_samples(viewed), (std::vector<std::vector<int> >{{3, 17, 90}, {1, 5, 9}}));
  EXPECT_FALSE(copied.samples[0].borrowed);
  EXPECT_TRUE(viewed.samples[0].borrowed);
}

// Transposition by the data set's line list: without renumbering every
// sample has its row (those off the list empty) and the multipliers follow
// the list; renumbered, the rows are the list's and the multipliers stay as
// they were; with steal the rows take the samples' index lists over.
TEST_F(DataSetTest, TransposeStoreRowsAndMultipliersByTheLineList) {
  typedef std::vector<std::pair<int, float> > Pairs;
  struct {
    std::vector<int> list;
    bool renumber, steal;
    int nrows;
    Pairs rows;         // (row, features of {4, 8, 17, 90} it holds)
    Pairs multipliers;  // (sample, scale); (-1, 0) when left as they were
  } cases[] = {
      {{4, 1}, false, false, 6, {{1, 1}, {4, 3}}, {{4, 0.5f}, {1, 0.2f}}},
      {{4, 1}, true, false, 2, {{0, 3}, {1, 1}}, {{-1, 0}}},
      {{}, false, true, 6, {{1, 1}, {3, 1}, {4, 3}}, {{0, 0.1f}, {1, 0.2f}, {2, 0.3f}, {3, 0.4f}, {4, 0.5f}, {5, 0.6f}}},
      {{4, 1}, false, true, 6, {{1, 1}, {4, 3}}, {{4, 0.5f}, {1, 0.2f}}},
  };
  // The probe {4, 8, 17, 90} shares three features with sample 4, one with sample 1 and one with
  // sample 3. With list {4, 1} kept in place these are rows 4 and 1; renumbered, row 0 is sample 4
  // and row 1 is sample 1. Sample 3 counts only when the list is empty.
  for (const auto& c : cases) {
    VecData d;
    Mvec<FieldParmList> p(1);
    p[0].zlib.value = false;
    d.copy_field_parms(p);
    FieldData& f = d.fields[0];
    Mvec<int> all;
    f.load_data(all, (fields_dir() + "/six.txt").c_str());
    d.sample_count = f.nsamp;
    // Each sample gets its own scale, 0.1 for sample 0 up to 0.6 for sample 5, so a multiplier
    // shows which sample it came from.
    for (int i = 0; i < f.nsamp; i++) f.samples[i].scale = 0.1f * static_cast<float>(i + 1);
    d.line_numbers = list_of(c.list);
    f.multipliers.set_nitems(1);
    // This marker entry matches no sample. If it survives, transpose_store left the multipliers
    // alone; otherwise they were built anew.
    f.multipliers.data[0] = ElemValIdx{-1, 0};
    d.transpose_store(false, true, c.renumber, c.steal, static_cast<tmul_method_t>(1));

    const std::string what = std::to_string(c.list.size()) + (c.renumber ? " renumbered" : "") +
                             (c.steal ? " stolen" : "");
    EXPECT_EQ(f.transposer.nrows, c.nrows) << what;
    TableIdx x;
    for (int feature : {4, 8, 17, 90}) x.append().index = feature;
    TableValIdx out(true, false);
    // Adds up, for each row, the features it shares with x, so the values are plain counts here.
    f.transposer.transpose_product_add(x, out);
    Pairs rows, multipliers;
    // Rows with nothing in common may be present with value 0 and are left out, so that only the
    // matching rows are compared.
    for (int k = 0; k < out.nitems; k++)
      if (out.data[k].value != 0) rows.push_back({out.data[k].index, out.data[k].value});
    for (int k = 0; k < f.multipliers.nitems; k++)
      multipliers.push_back({f.multipliers.data[k].index, f.multipliers.data[k].value});
    EXPECT_EQ(rows, c.rows) << what;
    EXPECT_EQ(multipliers, c.multipliers) << what;
    // Stolen samples keep their scale factors only; viewed ones their lists.
    for (int i = 0; i < f.nsamp; i++) {
      // An empty list takes every sample. With {4, 1} only samples 1 and 4 lose their indexes, and
      // the rest keep their full length.
      const bool taken = c.steal && (c.list.empty() || std::find(c.list.begin(), c.list.end(), i) != c.list.end());
      EXPECT_EQ(f.samples[i].nitems, taken ? 0 : static_cast<int>(kSix[i].size())) << what << " sample " << i;
      EXPECT_EQ(f.samples[i].scale, 0.1f * static_cast<float>(i + 1)) << what;
    }
  }
}

// Two fields over the fixture's support vectors; the second file longer.
class SupvecData : public DataSetTest {
 protected:
  AnyParmListTable table;
  Mvec<FieldParmList> parms;
  std::string dir;

  void make(const std::string& second, bool norm) {
    // The directory is made once and kept, since a test may call make again with other parameters
    // and then rewrites the same files.
    if (dir.empty()) dir = scratch_dir();
    write_file(dir + "/a.txt", "1 2\n2 3\n1 3 4\n");
    write_file(dir + "/b.txt", second);
    table.directory.init((dir + "/").c_str());
    parms.set_nitems(2);
    const char* files[] = {"a.txt", "b.txt"};
    for (int f = 0; f < 2; f++) {
      // Support vectors are found through protofile, relative to the table's directory, and not
      // through the file pattern that data keys use.
      parms[f].protofile.set(files[f]);
      parms[f].zlib.value = false;
      parms[f].norm.value = norm;
    }
  }
};

TEST_F(SupvecData, ReadsTheFirstFieldsLinesAndMakesMultipliers) {
  // The second file has two lines more than the first, and these must be left unread without an
  // error.
  make("5\n6\n7\n8\n9\n", true);
  VecData data;
  data.copy_field_parms(parms);
  data.load_supvec_data(table);
  EXPECT_EQ(data.sample_count, 3);
  // The three lines read for the first field become the line list for the fields after it.
  ASSERT_EQ(data.line_numbers.nitems, 3);
  EXPECT_EQ(data.fields[1].nsamp, 3);
  for (int f = 0; f < 2; f++) {
    const TableValIdx& m = data.fields[f].multipliers;
    ASSERT_EQ(m.nitems, 3);
    for (int k = 0; k < 3; k++) {
      EXPECT_EQ(m.data[k].index, k);
      EXPECT_FLOAT_EQ(m.data[k].value, data.fields[f].samples[k].scale);
    }
  }
  // The third vector, "1 3 4", has three features, hence one over the square root of 3.
  EXPECT_FLOAT_EQ(data.fields[0].multipliers.data[2].value, 1 / std::sqrt(3.0f));

  Mvec<TableIdx> s;
  data.get_samp(2, s);
  ASSERT_EQ(s.nitems, 2);
  // get_samp hands out views, so the data set must outlive s and must not change its samples while
  // s is in use.
  EXPECT_TRUE(s[0].borrowed);
  EXPECT_EQ(s[0].data, data.fields[0].samples[2].data);
  EXPECT_EQ(indexes(s[1]), std::vector<int>{7});
}

TEST_F(SupvecData, FieldWithTooFewLinesFails) {
  // The first field asks for three lines and this file has two, so reading the second field
  // already fails, before any counts are compared.
  make("5\n6\n", false);
  EXPECT_EXIT(
      {
        VecData data;
        data.copy_field_parms(parms);
        data.load_supvec_data(table);
        std::exit(0);
      },
      testing::ExitedWithCode(1), containing("Could only read 2 samples out of a list that had 3"));
}

// An empty first field gives the second no line list: the second then reads
// all its lines, and its count must still be compared with the first's 0.
TEST_F(SupvecData, EmptyFirstFieldDiffersFromALongerSecond) {
  make("5\n6\n", false);
  // Written after make, which would otherwise put the three usual vectors back.
  write_file(dir + "/a.txt", "");
  EXPECT_EXIT(
      {
        VecData data;
        data.copy_field_parms(parms);
        data.load_supvec_data(table);
        std::exit(0);
      },
      testing::ExitedWithCode(1),
      containing("VecData::check_nidx: Fields have different number of examples 2 0"));
}

TEST_F(SupvecData, FieldCountsMustAgree) {
  make("5\n", false);
  EXPECT_EXIT(
      {
        VecData data;
        data.copy_field_parms(parms);
        data.copy_field_parms(Mvec<FieldParmList>(3));
        std::exit(0);
      },
      testing::ExitedWithCode(1), containing("VecData::copy_field_parms: Number of fields varies"));
}

// Restriction to support vectors and their transposition, as a classifier
// makes its kernel data.
TEST_F(SupvecData, TransposeStoreOnRestrictedSets) {
  make("5\n6\n7\n", false);
  VecData data;
  data.copy_field_parms(parms);
  data.load_supvec_data(table);
  struct {
    std::vector<int> list;
    bool transposed;
  } cases[] = {{{2}, false}, {{2, 0}, true}, {{}, false}};
  // One vector or none is not transposed here, two are, and transpose.value reports what was done.
  // Multipliers are made in each case, one per listed vector.
  for (const auto& c : cases) {
    VecData kd;
    Mvec<int> list = list_of(c.list);
    // The copy flag is on, so kd owns its index lists and none may be marked borrowed below.
    kd.restrict_examples_to_veclist(data, list, true);
    kd.transpose_store(true, false, false, false, static_cast<tmul_method_t>(1));
    EXPECT_EQ(kd.sample_count, static_cast<int>(c.list.size()));
    for (int f = 0; f < 2; f++) {
      EXPECT_EQ(kd.fields[f].parms.transpose.value, c.transposed);
      EXPECT_EQ(kd.fields[f].transposer.ncolumns() > 0, c.transposed);
      EXPECT_EQ(kd.fields[f].multipliers.nitems, static_cast<int>(c.list.size()));
      EXPECT_FALSE(kd.fields[f].samples.nitems > 0 && kd.fields[f].samples[0].borrowed);
    }
    if (c.transposed) {
      EXPECT_EQ(kd.fields[0].transposer.nrows, 2);
      // Slots follow the list and not the source: with {2, 0}, slot 0 holds source vector 2.
      EXPECT_EQ(indexes(kd.fields[0].samples[0]), (std::vector<int>{1, 3, 4}));
    }
  }
}

TEST_F(DataSetTest, TransposeRejectsUnorderedSamples) {
  // Indexes must ascend and must not be negative: {7, 3} breaks the first rule, {-1, 2} only the
  // second. The data set has two samples because a single one is not transposed at all.
  for (const std::vector<int>& bad : {std::vector<int>{7, 3}, std::vector<int>{-1, 2}}) {
    EXPECT_EXIT(
        {
          VecData d;
          Mvec<FieldParmList> p(1);
          d.copy_field_parms(p);
          FieldData& f = d.fields[0];
          f.samples.set_nitems(2);
          f.nsamp = 2;
          d.sample_count = 2;
          f.samples[0].set_nitems(static_cast<int>(bad.size()));
          for (size_t k = 0; k < bad.size(); k++) f.samples[0][static_cast<int>(k)].index = bad[k];
          d.transpose_store(true, false, false, false, static_cast<tmul_method_t>(1));
          std::exit(0);
        },
        testing::ExitedWithCode(1), containing("VecData::transpose_store: wrong index order"));
  }
}

// The sparse dot-product line is the same through the transposed index and
// without it; "norm" scales it by both scale factors.
TEST_F(SupvecData, SparseDotProductLine) {
  for (bool norm : {false, true}) {
    make("5\n6\n7\n", norm);
    VecData data;
    data.copy_field_parms(parms);
    data.load_supvec_data(table);
    TableIdx x;
    x.set_nitems(2);
    x[0].index = 2;
    x[1].index = 4;
    // The sample is normalised with the field's own parameters, so x.scale is one over the square
    // root of 2 when norm is on.
    data.fields[0].parms.normalize_samp(x);
    const double counts[] = {1, 1, 1};  // {1 2}, {2 3}, {1 3 4} against {2 4}
    // The plain pass has to come first: transpose_store changes data, and nothing here takes the
    // index away again.
    for (bool indexed : {false, true}) {
      if (indexed) data.transpose_store(true, false, false, false, static_cast<tmul_method_t>(1));
      TableValIdx line(true, false);
      Mvec<int> none;
      // An empty list asks for the products with all vectors, so the line has three entries in
      // order, whichever way they are computed.
      data.fields[0].set_dpline(line, x, none);
      ASSERT_EQ(line.nitems, 3) << indexed;
      for (int k = 0; k < 3; k++) {
        // With norm on, vector 0 gives 1 * 0.707 * 0.707 = 0.5, and vector 2 with its three
        // features gives 0.707 * 0.577, about 0.408.
        double scale = norm ? x.scale * data.fields[0].samples[k].scale : 1.0;
        EXPECT_EQ(line.data[k].index, k);
        EXPECT_NEAR(line.data[k].value, counts[k] * scale, 1e-6) << norm << indexed;
      }
    }
  }
}

}  // namespace

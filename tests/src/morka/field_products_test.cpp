// One data field: loading into a field that has samples, empty and stump
// files, its memory estimate, and the products over it (scaled dot
// products, kernels, the dense dot-product line, the second-degree score).
#include <cmath>
#include <string>
#include <vector>

#include "MKdata_io.h"
#include "trace_capture.h"

namespace {

// Checks a single FieldData against values small enough to work out by hand. The helpers turn
// plain int vectors into library types and back, and fill() builds a field in memory, so the
// product tests need no file, while the loading tests write small text files to a scratch
// directory and read them with load_data. Where a load's messages matter, they are read through
// traced(). Calls that are expected to end the process run inside EXPECT_EXIT, which keeps the
// exit out of the test program itself.
class FieldProducts : public TraceCapture {};

std::vector<int> indexes(const TableIdx& t) {
  std::vector<int> v;
  for (int k = 0; k < t.nitems; k++) v.push_back(t[k].index);
  return v;
}

Mvec<int> list_of(const std::vector<int>& v) {
  Mvec<int> m(static_cast<int>(v.size()));
  for (size_t k = 0; k < v.size(); k++) m[static_cast<int>(k)] = v[k];
  return m;
}

// Sets the feature indexes only. A caller that needs a scale sets it by hand or calls
// normalize_samp on the result.
TableIdx sample_of(const std::vector<int>& features) {
  TableIdx s;
  s.set_nitems(static_cast<int>(features.size()));
  for (size_t k = 0; k < features.size(); k++) s[static_cast<int>(k)].index = features[k];
  return s;
}

// A field of the given samples, normalised by its own set.
void fill(FieldData& f, const std::vector<std::vector<int> >& samples, bool norm) {
  // Must come before the loop, since normalize_samp is called on these same parms for each sample.
  f.parms.norm.value = norm;
  f.samples.set_nitems(static_cast<int>(samples.size()));
  // No load runs here, so the count is set by hand to agree with samples.nitems.
  f.nsamp = static_cast<int>(samples.size());
  for (size_t i = 0; i < samples.size(); i++) {
    TableIdx& t = f.samples[static_cast<int>(i)];
    t.set_nitems(static_cast<int>(samples[i].size()));
    for (size_t k = 0; k < samples[i].size(); k++) t[static_cast<int>(k)].index = samples[i][k];
    f.parms.normalize_samp(t);
  }
}

struct KernelKeys {
  const char* type;
  double a, b;
  int pow;
  bool norm;
};

void set_kernel(KernelParmList& k, const KernelKeys& keys) {
  k.kertype.set(keys.type);
  k.a.value = keys.a;
  k.b.value = keys.b;
  k.pow.value = keys.pow;
  k.norm.value = keys.norm;
}

// The first load gets an empty list and takes all three lines. The second names lines by 0-based
// number, so {1, 2} appends {3} and {4, 5, 6} as samples 3 and 4.
TEST_F(FieldProducts, SecondLoadAppendsAndNormalisesOnlyItsSamples) {
  std::string dir = scratch_dir();
  std::string file = dir + "/f";
  write_file(file, "0 9\n3\n4 5 6\n");
  struct {
    std::vector<int> list;
    std::vector<std::vector<int> > added;
    const char* range;
  } cases[] = {
      {{1, 2}, {{3}, {4, 5, 6}}, "Features indexes range from 3 to 6\n"},
      {{0, 0}, {{0, 9}, {0, 9}}, "Features indexes range from 0 to 9\n"},
  };
  for (const auto& c : cases) {
    FieldData f;
    f.parms.zlib.value = false;
    f.parms.norm.value = true;
    Mvec<int> all;
    f.load_data(all, file.c_str());
    ASSERT_EQ(f.nsamp, 3);
    // Kept to show that growing the sample table leaves the features of old samples at the same
    // address.
    const int* first_data = &f.samples[0][0].index;
    f.samples[0].scale = 7.0f;  // a normalisation of the old slots would reset it
    // Drops the first load's messages. Its index range is also 0 to 9, so it could otherwise
    // satisfy the second case.
    traced();
    Mvec<int> list = list_of(c.list);
    f.load_data(list, file.c_str());
    std::string t = traced();
    EXPECT_EQ(f.nsamp, 5);
    EXPECT_EQ(f.samples.nitems, 5);
    EXPECT_EQ(indexes(f.samples[0]), (std::vector<int>{0, 9}));
    EXPECT_EQ(indexes(f.samples[2]), (std::vector<int>{4, 5, 6}));
    EXPECT_EQ(&f.samples[0][0].index, first_data);
    EXPECT_EQ(f.samples[0].scale, 7.0f);
    for (int k = 0; k < 2; k++) {
      const TableIdx& s = f.samples[3 + k];
      EXPECT_EQ(indexes(s), c.added[k]);
      // With "norm" a sample of n features is scaled by 1/sqrt(n), so its squared norm is n * 1/n
      // = 1. For {4, 5, 6} the scale is 1/sqrt(3).
      EXPECT_FLOAT_EQ(s.scale, 1 / std::sqrt(static_cast<float>(s.nitems)));
      EXPECT_FLOAT_EQ(s.sqnorm, 1.0f);
    }
    EXPECT_NE(t.find("2 (total 5) userdata examples read\n"), std::string::npos) << t;
    EXPECT_NE(t.find(c.range), std::string::npos) << t;
    if (c.list[0] == c.list[1]) {  // a repeated line is a view of the slot before
      EXPECT_FALSE(f.samples[3].borrowed);
      EXPECT_TRUE(f.samples[4].borrowed);
      EXPECT_EQ(f.samples[4].data, f.samples[3].data);
      EXPECT_NE(f.samples[3].data, f.samples[0].data);
    }
  }
}

TEST_F(FieldProducts, EmptyFileLoadsNothing) {
  std::string dir = scratch_dir();
  write_file(dir + "/empty", "");
  FieldData f;
  f.parms.zlib.value = false;
  Mvec<int> list;
  f.load_data(list, (dir + "/empty").c_str());
  EXPECT_EQ(list.nitems, 0);
  EXPECT_EQ(f.nsamp, 0);
  EXPECT_EQ(f.samples.nitems, 0);
  // With no index read, the range keeps its starting bounds, so the minimum is printed above the
  // maximum.
  EXPECT_EQ(traced(), dir + "/empty: Loaded  data\n0 (total 0) userdata examples read\n" +
                          "Features indexes range from 9999999 to -1\n");
}

// Without "stumps" the key takes, per stump position, one more than the
// largest level read there, over the lines long enough to have it.
TEST_F(FieldProducts, StumpFieldWithoutStumpsKeyTakesItsSizesFromTheLevels) {
  std::string dir = scratch_dir();
  // Position 0 reads levels 0, 2, 1, 0 and gives 3; position 1 reads 3, 1, 0 and gives 4; position
  // 2 is only on the last line, with level 5, and gives 6.
  write_file(dir + "/s", "0 3\n2 1\n1\n0 0 5\n");
  FieldData f;
  f.parms.zlib.value = false;
  f.parms.datatype.set("bstump");
  f.parms.input_handler.datatype = DATA_BSTUMP;
  Mvec<int> list;
  f.load_data(list, (dir + "/s").c_str());
  ASSERT_EQ(f.nsamp, 4);
  const Mvec<int>& st = f.parms.stumps.values;
  EXPECT_EQ(std::vector<int>(st.data, st.data + st.nitems), (std::vector<int>{3, 4, 6}));
  const Mvec<int>& sizes = f.parms.input_handler.sizes;
  EXPECT_EQ(std::vector<int>(sizes.data, sizes.data + sizes.nitems), (std::vector<int>{3, 4, 6}));
  EXPECT_NE(f.samples[0].stump, nullptr);
}

TEST_F(FieldProducts, DataSizeCountsRecordsAndIndexesInUse) {
  FieldData f;
  EXPECT_EQ(f.data_size(), static_cast<double>(sizeof(FieldData)));
  fill(f, {{1, 2}, {}, {3, 4, 5}}, false);
  f.samples[0].resize(50);  // capacity is not counted
  // The empty sample still counts as a record: three records, and 2 + 0 + 3 indexes.
  double want = sizeof(FieldData) + 3 * sizeof(TableIdx) + 5 * sizeof(int);
  EXPECT_EQ(f.data_size(), want);
}

// Samples 0 and 1 share features 2 and 4, so the raw product is 2. Normalised it is 2 / (sqrt(4) *
// sqrt(9)) = 2/6, in either order.
TEST_F(FieldProducts, ScaledDotProducts) {
  for (bool norm : {false, true}) {
    FieldData f;
    fill(f, {{1, 2, 3, 4}, {2, 4, 7, 8, 9, 10, 11, 12, 13}, {5}}, norm);
    struct {
      int i, j;
      double raw, normed;
    } cases[] = {
        {0, 0, 4, 1},
        {0, 1, 2, 2.0 / 6},
        {1, 0, 2, 2.0 / 6},
        {0, 2, 0, 0},
    };
    for (const auto& c : cases)
      EXPECT_NEAR(f.dot_prod(c.i, c.j), norm ? c.normed : c.raw, 1e-7) << norm << c.i << c.j;
  }
}

// Samples of 4 and 9 features sharing 2, in a field without "norm".
TEST_F(FieldProducts, KernelOfTwoSamples) {
  // The field is left unnormalised so that the kernel's own norm key decides. In the unnormalised
  // "exp" case 6.5 is (4 + 9) / 2, the mean of the two squared norms. The subtracted constants
  // make the poly and the normalised exp kernels 0 when no feature is shared.
  FieldData f;
  fill(f, {{1, 2, 3, 4}, {2, 4, 7, 8, 9, 10, 11, 12, 13}}, false);
  struct {
    KernelKeys keys;
    double want;
  } cases[] = {
      {{"poly", 1, 1, 3, true}, std::pow(1 + 1.0 / 3, 3) - 1},  // cosine 1/3
      {{"poly", 1, 1, 3, false}, 26},                           // (2 + 1)^3 - 1
      {{"exp", 0.3, 0, 1, true}, std::exp(0.3 * (1.0 / 3 - 1)) - std::exp(-0.3)},
      {{"exp", 0.3, 0, 1, false}, std::exp(0.3 * (2 - 6.5)) - std::exp(-0.3)},
      {{"linear", 1, 0, 1, false}, 2},
  };
  for (const auto& c : cases) {
    KernelParmList k;
    set_kernel(k, c.keys);
    double got = FieldData::kernel(f.samples[0], f.samples[1], k);
    EXPECT_NEAR(got, c.want, 1e-6) << c.keys.type << c.keys.norm;
    EXPECT_EQ(f.kernel(0, 1, k), got);
    EXPECT_EQ(f.kernel(1, 0, k), got);
  }
}

TEST_F(FieldProducts, DenseDotProductLine) {
  // The field lives in a VecData because transpose_store, needed further down, is called on the
  // whole data set.
  VecData d;
  d.copy_field_parms(Mvec<FieldParmList>(1));
  FieldData& f = d.fields[0];
  fill(f, {{1, 2}, {2, 3, 5}, {7}}, true);  // scales are not applied to this line
  d.sample_count = 3;
  TableIdx x = sample_of({2, 5, 7});
  f.parms.normalize_samp(x);

  f.parms.transpose.value = false;
  // Starts with the wrong length on purpose: the call must resize it to one entry per sample.
  TableVal line(9);
  Mvec<int> none;
  f.set_dpline(line, x, none);
  EXPECT_EQ(std::vector<double>(line.data, line.data + line.nitems),
            (std::vector<double>{1, 2, 1}));

  Mvec<int> list = list_of({2});
  EXPECT_EXIT(
      {
        TableVal out;
        f.set_dpline(out, x, list);
        std::exit(0);
      },
      testing::ExitedWithCode(1), containing("FieldData::set_dpline: not implemented yet"));

  // Through the stored index the list is not consulted.
  f.parms.transpose.value = true;
  d.transpose_store(false, false, false, false, tmul_merge);
  // If transpose had been switched off, the next call would take the path that exits on a
  // non-empty list.
  ASSERT_TRUE(f.parms.transpose.value);
  TableVal indexed;
  f.set_dpline(indexed, x, list);
  EXPECT_EQ(std::vector<double>(indexed.data, indexed.data + indexed.nitems),
            (std::vector<double>{1, 2, 1}));
}

// Rows: 0 sparse {1: 2, 2: 0.5}; 1 empty, dense [0.25 3 4 0 0 1]; 2 sparse
// {0: 1}.  x = {0 1 2 5} with scale 0.5; feature 5 has no row.
TEST_F(FieldProducts, SecondDegreeScore) {
  // Row 0 gives 2 + 0.5 = 2.5, row 2 gives 1 and dense row 1 gives 0.25 + 3 + 4 + 1 = 8.25. The
  // sum is multiplied by the scale squared, 0.25.
  FieldData f;
  f.poly2_sparse.set_nitems(3);
  auto put = [](TableValIdx& row, std::vector<std::pair<int, float> > e) {
    row.set_nitems(static_cast<int>(e.size()));
    for (size_t k = 0; k < e.size(); k++)
      row.data[k] = ElemValIdx{e[k].first, e[k].second};
  };
  put(f.poly2_sparse[0], {{1, 2.0f}, {2, 0.5f}});
  put(f.poly2_sparse[2], {{0, 1.0f}});
  TableIdx x = sample_of({0, 1, 2, 5});
  x.scale = 0.5f;
  // The same sample as x spread out as 0 and 1, unscaled, and long enough to be indexed by feature
  // 5.
  TableVal xd(6);
  for (int k = 0; k < 6; k++) xd[k] = 0;
  for (int k = 0; k < x.nitems; k++) xd[x[k].index] = 1;
  EXPECT_DOUBLE_EQ(f.test_poly2(x, xd), (2.5 + 1.0) * 0.25);  // no dense rows

  f.poly2_dense.set_nitems(3);
  const double dense1[] = {0.25, 3, 4, 0, 0, 1};
  for (int r = 0; r < 3; r++) {
    f.poly2_dense[r].set_nitems(6);
    // The 100s would show up in the score if a dense row were read where a sparse one has entries.
    for (int k = 0; k < 6; k++) f.poly2_dense[r][k] = r == 1 ? dense1[k] : 100;  // 0 and 2 unused
  }
  EXPECT_DOUBLE_EQ(f.test_poly2(x, xd), (2.5 + 8.25 + 1.0) * 0.25);

  TableIdx empty;
  EXPECT_EQ(f.test_poly2(empty, xd), 0);
  // Both features lie past the three rows, so nothing is added even though xd still holds the
  // earlier sample.
  TableIdx beyond = sample_of({3, 4});
  EXPECT_EQ(f.test_poly2(beyond, xd), 0);
}

}  // namespace

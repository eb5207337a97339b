// Transposed indexes made for another data set, removal of samples from an
// index, and the feature information of every field.
#include <string>
#include <vector>

#include "MKdata_io.h"
#include "trace_capture.h"

namespace {

// Builds small data sets in memory, indexes them by feature, and compares the index columns, the
// multipliers and the sample views with values worked out by hand. make_data fills a VecData and a
// transpose call builds its indexes; column_rows and pairs_of then turn the results into plain
// vectors that compare with ==. The store-ext and removal tests run transpose_store first, since
// they work on an existing index, while the info test leaves the building to transpose_info.
class TransposeExt : public TraceCapture {};

typedef std::vector<std::vector<int> > Samples;

// One field per entry of `fields`, each with its samples (scale 1 / (k + 1)
// for sample k, so that the multipliers tell the samples apart).
void make_data(VecData& d, const std::vector<Samples>& fields) {
  // Sizes d.fields to one default field per entry; the loop below indexes into it.
  d.copy_field_parms(Mvec<FieldParmList>(static_cast<int>(fields.size())));
  for (size_t f = 0; f < fields.size(); f++) {
    FieldData& field = d.fields[static_cast<int>(f)];
    const Samples& s = fields[f];
    field.samples.set_nitems(static_cast<int>(s.size()));
    field.nsamp = static_cast<int>(s.size());
    for (size_t i = 0; i < s.size(); i++) {
      TableIdx& t = field.samples[static_cast<int>(i)];
      t.set_nitems(static_cast<int>(s[i].size()));
      for (size_t k = 0; k < s[i].size(); k++) t[static_cast<int>(k)].index = s[i][k];
      t.scale = 1.0f / static_cast<float>(i + 1);
    }
    // The last field's count wins, so give all fields the same number of samples.
    d.sample_count = field.nsamp;
  }
}

// The rows in the column of `feature` (none when it has no column).
std::vector<int> column_rows(const TransposeMatrix<ElemIdx, TableIdx>& m, int feature) {
  std::vector<int> rows;
  for (int c = 0; c < m.stored_columns(); c++) {
    // Columns are searched by feature because a column's position need not be its feature number.
    // An empty column and a missing one both give an empty result.
    if (m.column_feature(c) != feature) continue;
    ColumnEntries<ElemIdx> col = m.column(c);
    for (int e = 0; e < col.nitems; e++) rows.push_back(col[e].index);
  }
  return rows;
}

typedef std::vector<std::pair<int, float> > Pairs;

Pairs pairs_of(const TableValIdx& m) {
  Pairs p;
  // Keeps the stored order, so comparing two Pairs also checks the order of the entries.
  for (int k = 0; k < m.nitems; k++) p.push_back({m.data[k].index, m.data[k].value});
  return p;
}

Mvec<int> list_of(const std::vector<int>& v) {
  Mvec<int> m(static_cast<int>(v.size()));
  for (size_t k = 0; k < v.size(); k++) m[static_cast<int>(k)] = v[k];
  return m;
}

// By feature: 1 is in samples 0 and 2, 2 in 0 and 1, 3 in 1 and 2, 4 in sample 3 only.
const Samples kFour = {{1, 2}, {2, 3}, {1, 3}, {4}};

TEST_F(TransposeExt, StoreExtCopiesOrRebuildsTheIndex) {
  VecData src;
  make_data(src, {kFour});
  // Two markers set before the copy: norm has to reach the other data set, protofile must not.
  src.fields[0].parms.norm.value = true;
  src.fields[0].parms.protofile.set("not copied");
  src.transpose_store(false, false, false, false, tmul_merge);
  ASSERT_EQ(src.fields[0].transposer.nrows, 4);

  struct {
    std::vector<int> list;
    bool copied;  // the source's index has one row per list entry
    // For the list {2, 0}, samples 1 and 3 drop out: feature 2 keeps row 0 and feature 4 has no
    // rows. Rows ascend whatever the order of the list.
    std::vector<std::vector<int> > columns;  // rows of features 1 to 4
  } cases[] = {
      {{0, 1, 2, 3}, true, {{0, 2}, {0, 1}, {1, 2}, {3}}},
      {{2, 0}, false, {{0, 2}, {0}, {2}, {}}},
  };
  for (const auto& c : cases) {
    VecData ext;
    make_data(ext, {{{9}}, {{9}}, {{9}}});  // three old fields: all replaced
    ext.sample_count = 7;
    Mvec<int> list = list_of(c.list);
    src.transpose_store_ext(ext, list, tmul_list);
    ASSERT_EQ(ext.fields.nitems, 1);
    EXPECT_EQ(ext.sample_count, 7);  // left as it was
    const FieldData& d = ext.fields[0];
    EXPECT_TRUE(d.parms.norm.value);
    EXPECT_TRUE(d.parms.transpose.value);
    EXPECT_STRNE(d.parms.protofile.text(), "not copied");
    EXPECT_EQ(d.transposer.method, tmul_list);
    // Still 4 for the two-entry list, because rows keep the source's sample numbers.
    EXPECT_EQ(d.transposer.nrows, 4);
    for (int f = 1; f <= 4; f++)
      EXPECT_EQ(column_rows(d.transposer, f), c.columns[f - 1]) << f << " " << c.copied;
    if (c.copied) {
      // Equal columns would also pass with shared storage; the pointers show that the entries were
      // copied.
      EXPECT_NE(d.transposer.entries.data, src.fields[0].transposer.entries.data);
    }
    // The samples are a view of all the source's samples.
    EXPECT_TRUE(d.samples.borrowed);
    EXPECT_EQ(d.samples.data, src.fields[0].samples.data);
    EXPECT_EQ(d.samples.nitems, 4);
    Pairs want;
    // Multipliers follow the list's order, unlike the rows: {2, 0} gives (2, 1/3), then (0, 1).
    for (int i : c.list) want.push_back({i, 1.0f / static_cast<float>(i + 1)});
    EXPECT_EQ(pairs_of(d.multipliers), want);
  }
  // The source is untouched.
  EXPECT_EQ(column_rows(src.fields[0].transposer, 2), (std::vector<int>{0, 1}));
  EXPECT_FALSE(src.fields[0].samples.borrowed);
}

TEST_F(TransposeExt, StoreExtWithoutTransposeMakesOnlyMultipliers) {
  VecData src;
  make_data(src, {kFour, kFour});
  // Set before transpose_store, so field 1 has no index to pass on.
  src.fields[1].parms.transpose.value = false;
  src.fields[0].parms.input_handler.datatype = DATA_SPARSE;
  src.transpose_store(false, false, false, false, tmul_merge);
  VecData ext;
  Mvec<int> list = list_of({3, 1});
  src.transpose_store_ext(ext, list, tmul_merge);
  ASSERT_EQ(ext.fields.nitems, 2);
  EXPECT_EQ(ext.fields[0].parms.input_handler.datatype, DATA_SPARSE);
  EXPECT_GT(ext.fields[0].transposer.ncolumns(), 0);
  EXPECT_FALSE(ext.fields[1].parms.transpose.value);
  EXPECT_EQ(ext.fields[1].transposer.ncolumns(), 0);
  // Samples 3 and 1 have scales 1/4 and 1/2, in list order.
  EXPECT_EQ(pairs_of(ext.fields[1].multipliers), (Pairs{{3, 0.25f}, {1, 0.5f}}));
}

TEST_F(TransposeExt, RemoveListDropsRowsAndMultipliers) {
  const Samples seven = {{0, 1}, {1}, {1, 2}, {3}, {0}, {2, 3}, {4}};
  VecData d;
  make_data(d, {seven});
  d.transpose_store(false, false, false, false, tmul_merge);
  Pairs before = pairs_of(d.fields[0].multipliers);
  ASSERT_EQ(before.size(), 7u);

  TableIdx none;
  d.transpose_remove_list(none);
  EXPECT_EQ(pairs_of(d.fields[0].multipliers), before);
  EXPECT_EQ(column_rows(d.fields[0].transposer, 2), (std::vector<int>{2, 5}));

  TableIdx removed;
  removed.set_nitems(2);
  removed[0].index = 2;
  removed[1].index = 5;
  d.transpose_remove_list(removed);
  // Survivors keep their numbers: sample 6 stays 6. Feature 2 occurs only in the removed samples,
  // so its column ends up empty, while feature 3 loses row 5 and keeps row 3.
  Pairs want = {before[0], before[1], before[3], before[4], before[6]};
  EXPECT_EQ(pairs_of(d.fields[0].multipliers), want);
  const std::vector<std::vector<int> > columns = {{0, 4}, {0, 1}, {}, {3}, {6}};
  for (int f = 0; f < 5; f++) EXPECT_EQ(column_rows(d.fields[0].transposer, f), columns[f]) << f;
  // The samples themselves stay.
  EXPECT_EQ(d.fields[0].samples[5].nitems, 2);
  EXPECT_EQ(d.sample_count, 7);
}

TEST_F(TransposeExt, InfoForcesARenumberedIndexPerField) {
  VecData d;
  make_data(d, {kFour, {{0}, {7}, {1}, {2}}});
  // With transposing off in both fields, an index found afterwards shows that transpose_info
  // forced it.
  for (int f = 0; f < 2; f++) d.fields[f].parms.transpose.value = false;
  // Position 0 stands for sample 3 and position 1 for sample 0, so feature 1 is expected in row 1
  // and feature 4 in row 0.
  d.line_numbers = list_of({3, 0});
  TableValIdx sample(true, false);
  ActSampFieldList out;
  // Starts with one list of one entry for two fields, so the call has to grow both the outer list
  // and the inner one.
  out.set_nitems(1);
  out[0].set_nitems(1);
  out[0].data[0].value = 5;  // kept: entries within the old count keep their value
  d.transpose_info(sample, out, 2.0);
  ASSERT_EQ(out.nitems, 2);
  // Renumbered: rows are list positions, one per line number.
  EXPECT_EQ(d.fields[0].transposer.nrows, 2);
  EXPECT_EQ(column_rows(d.fields[0].transposer, 1), (std::vector<int>{1}));
  EXPECT_EQ(column_rows(d.fields[0].transposer, 4), (std::vector<int>{0}));
  for (int f = 0; f < 2; f++) {
    const TableValIdx& o = out[f];
    EXPECT_FALSE(o.sparse);
    // One output entry per index column, numbered by position; entries added by the call start at
    // zero.
    ASSERT_EQ(o.nitems, d.fields[f].transposer.ncolumns()) << f;
    for (int k = 0; k < o.nitems; k++) {
      EXPECT_EQ(o.data[k].index, k);
      EXPECT_EQ(o.data[k].value, f == 0 && k == 0 ? 5.0f : 0.0f) << f << " " << k;
    }
  }
  // With no entries the loop above would pass without ever checking the kept 5.
  EXPECT_GT(out[0].nitems, 0);
}

}  // namespace

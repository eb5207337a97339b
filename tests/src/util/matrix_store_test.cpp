// A transposed index over a feature range far wider than its entries: it
// stores the columns reached only, but without compaction it answers as the
// index of every column: column count, traces, products, feature table.
#include <cstdio>
#include <string>
#include <vector>

#include "MKutil_transposer.h"
#include "table_builders.h"
#include "trace_capture.h"
#include "util_test_support.h"

namespace {

typedef TransposeMatrix<ElemIdx, TableIdx> IndexInt;
typedef TransposeMatrix<ElemValIdx, TableValIdx> IndexFloat;

class WideIndex : public TraceCapture {
 protected:
  // Rows over features 0 .. 100000: 100,001 columns, 4 entries.
  static Mvec<TableIdx> wide_rows() {
    return rows_of(std::vector<TableIdx>{idx({0, 100000}), idx({50000}), idx({100000})});
  }
};

TEST_F(WideIndex, BuildShowsTheWholeRange) {
  struct {
    const char* what;
    bool compact;
    int columns;
    const char* trace;
  } cases[] = {
      {"not compacted", false, 100001,
       "Creating a transpose table with 100001 columns and 3 depth\n"
       "Average column size is 0<=3.99996e-05<=2\n"},
      {"compacted", true, 3,
       "Creating a transpose table with 100001 columns and 3 depth\n"
       "Compressed matrix 3 from 100001\nAverage column size is 1<=1.33333<=2\n"},
  };
  for (const auto& c : cases) {
    Mvec<TableIdx> rows = wide_rows();
    IndexInt m;
    traced();
    m.store(rows, c.compact);
    EXPECT_EQ(traced(), c.trace) << c.what;
    EXPECT_EQ(m.ncolumns(), c.columns) << c.what;
    EXPECT_EQ(m.stored_columns(), 3) << c.what;  // the range costs nothing
    TableValIdx info;
    m.feat_info(TableValIdx(), info, 1.0);
    EXPECT_EQ(info.nitems, c.columns) << c.what;
  }
}

// Without compaction nothing is renumbered: no remap, the input itself as
// its translation, and a trivial product that counts every input feature,
// those without a column too.  Compacted, the index translates through its
// remap and counts the features that have a column.
TEST_F(WideIndex, OnlyACompactionRenumbers) {
  for (bool compact : {false, true}) {
    Mvec<TableIdx> rows = wide_rows();
    IndexInt m;
    m.store(rows, compact);
    const std::vector<int> remap(m.remap.data, m.remap.data + m.remap.nitems);
    EXPECT_EQ(remap, compact ? (std::vector<int>{0, 50000, 100000}) : std::vector<int>{}) << compact;
    const TableIdx in = idx({7, 100000});  // 7 reaches no row
    TableIdx scratch;
    const TableIdx* t = m.apply_remap(in, scratch);
    if (compact) {
      ASSERT_EQ(t, &scratch);
      ASSERT_EQ(t->nitems, 1);
      EXPECT_EQ(t->data[0].index, 2);
    } else {
      EXPECT_EQ(t, &in);
    }
    const TableValIdx valued = sp({{7, 0.5f}, {100000, 2}});
    TableValIdx vscratch;
    EXPECT_EQ(m.apply_remap(valued, vscratch) == &valued, !compact) << compact;

    TableValIdx out;
    out.sparse = true;
    m.transpose_product_add(in, out);
    EXPECT_EQ(pairs(out), (Pairs{{0, 1}, {2, 1}})) << compact;
    m.trivial = 1;
    m.transpose_product_add(in, out);
    EXPECT_EQ(pairs(out), (Pairs{{0, compact ? 1.0f : 2.0f}})) << compact;
    m.transpose_product_add(valued, out);
    EXPECT_EQ(pairs(out), (Pairs{{0, compact ? 2.0f : 2.5f}})) << compact;
  }
}

// Every product of the wide index equals the product of the same rows
// built narrow (features divided by 50000, input likewise).
TEST_F(WideIndex, ProductsEqualThoseOfTheFullIndex) {
  Mvec<TableValIdx> wide_rows_v = rows_of(std::vector<TableValIdx>{
      sp({{0, 0.5f}, {100000, 2}}), sp({{50000, -1}}), sp({{100000, 0.25f}})});
  Mvec<TableValIdx> narrow_rows = rows_of(std::vector<TableValIdx>{
      sp({{0, 0.5f}, {2, 2}}), sp({{1, -1}}), sp({{2, 0.25f}})});
  IndexFloat wide, narrow;
  wide.store(wide_rows_v, false);
  narrow.store(narrow_rows, false);
  ASSERT_EQ(narrow.remap.nitems, 0);
  const TableValIdx in_wide = sp({{0, 1}, {7, 3}, {50000, 0.5f}, {100000, -2}, {200000, 9}});
  const TableValIdx in_narrow = sp({{0, 1}, {1, 0.5f}, {2, -2}, {4, 9}});
  for (tmul_method_t method : {tmul_add, tmul_merge, tmul_list}) {
    wide.method = narrow.method = method;
    TableValIdx a, b;
    a.sparse = b.sparse = true;
    wide.transpose_product_add(in_wide, a);
    narrow.transpose_product_add(in_narrow, b);
    EXPECT_EQ(pairs(a), pairs(b)) << "method " << method;
  }
  TableVal da, db;
  wide.transpose_product_add(in_wide, da);
  narrow.transpose_product_add(in_narrow, db);
  EXPECT_EQ(values(da), values(db));
}

// A compaction asked for later drops what a removal emptied too, and its
// columns keep their features.
TEST_F(WideIndex, LaterCompactionKeepsTheFeatures) {
  Mvec<TableIdx> rows = wide_rows();
  IndexInt m;
  m.store(rows, false);
  m.remove_list(idx({1}), idx({50000}));  // column of feature 50000 now empty
  ASSERT_EQ(m.ncolumns(), 100001);
  traced();
  m.try_compact();
  EXPECT_EQ(traced(), "Compressed matrix 2 from 100001\n");
  EXPECT_EQ(m.ncolumns(), 2);
  EXPECT_EQ(std::vector<int>(m.remap.data, m.remap.data + m.remap.nitems),
            (std::vector<int>{0, 100000}));
  TableValIdx out;
  out.sparse = true;
  m.transpose_product_add(idx({50000, 100000}), out);
  EXPECT_EQ(pairs(out), (Pairs{{0, 1}, {2, 1}}));
}

}  // namespace

// Transposed feature index: build, compaction, remap, row removal, the three
// sparse product methods, the dense product and the linked accumulator list.
#include <sys/resource.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "MKutil_transposer.h"
#include "table_builders.h"
#include "trace_capture.h"
#include "util_test_support.h"

namespace {

typedef TransposeMatrix<ElemIdx, TableIdx> IndexInt;
typedef TransposeMatrix<ElemValIdx, TableValIdx> IndexFloat;

// The stored columns.
std::vector<std::vector<int>> columns_of(const IndexInt& m) {
  std::vector<std::vector<int>> c;
  for (int k = 0; k < m.stored_columns(); k++) {
    const ColumnEntries<ElemIdx> col = m.column(k);
    c.push_back(std::vector<int>());
    for (int e = 0; e < col.nitems; e++) c.back().push_back(col[e].index);
  }
  return c;
}

Pairs column_pairs(const IndexFloat& m, int k) {
  Pairs p;
  const ColumnEntries<ElemValIdx> col = m.column(k);
  for (int e = 0; e < col.nitems; e++) p.push_back({col[e].index, col[e].value});
  return p;
}

std::vector<int> remap_of(const IndexInt& m) {
  return std::vector<int>(m.remap.data, m.remap.data + m.remap.nitems);
}

class TransposerTrace : public TraceCapture {};

TEST_F(TransposerTrace, BuildAndCompaction) {
  StumpData r = ranges({3, 2});  // offsets 0 3 5
  StumpData wide = ranges({3, 10000000, 2});  // offsets 0 3 10000003 10000005
  struct Case {
    const char* what;
    std::vector<TableIdx> rows;
    bool compact;
    std::vector<std::vector<int>> columns;
    std::vector<int> remap;
    std::string trace;  // empty: not checked
    std::vector<int> stored = {};  // features of the stored columns, when not the remap's
  } cases[] = {
      {"plain", {idx({1, 3}), idx({3}), idx({})}, false, {{}, {0}, {}, {0, 1}}, {},
       "Creating a transpose table with 4 columns and 3 depth\nAverage column size is 0<=0.75<=2\n"},
      {"compacted", {idx({1, 3}), idx({3}), idx({})}, true, {{0}, {0, 1}}, {1, 3},
       "Creating a transpose table with 4 columns and 3 depth\nCompressed matrix 2 from 4\n"
       "Average column size is 1<=1.5<=2\n"},
      {"two of three kept", {idx({0, 2}), idx({2})}, true, {{0}, {}, {0, 1}}, {},
       "Creating a transpose table with 3 columns and 2 depth\nAverage column size is 0<=1<=2\n"},
      {"all empty", {idx({0, 0}, &r), idx({0, 0}, &r)}, true, {}, {},
       "Creating a transpose table with 5 columns and 2 depth\nCompressed matrix 0 from 5\n"
       "Average column size is 10000000<=-nan<=0\n"},
      {"no rows", {}, false, {}, {},
       "Creating a transpose table with 0 columns and 0 depth\nAverage column size is 10000000<=-nan<=0\n"},
      {"stump", {idx({2, 0}, &r), idx({3, 2}, &r)}, false, {{0, 1}, {0, 1}, {1}, {1}, {1}}, {}, ""},
      // Every entry stays inside its feature and inside the column count.
      {"stump level past range, row longer than ranges", {idx({9, 0}, &r), idx({1, 1, 1}, &r)}, false,
       {{0, 1}, {0}, {0}, {1}, {}}, {}, ""},
      // The plain first row fixes the count (the stump row's last level, 2,
      // counts as a feature): the stump row's columns past it are dropped.
      {"stump row after a plain row", {idx({1}), idx({3, 2}, &r)}, false, {{1}, {0, 1}, {1}}, {}, ""},
      // The largest index counts, wherever it stands in its row.
      {"negative and unsorted indexes", {idx({-1, 1}), idx({5, 2})}, false, {{}, {0}, {1}, {}, {}, {1}}, {}, ""},
      // A row longer than the fill's look-ahead, features out of range on
      // both sides of it.
      {"long row with negative indexes",
       {idx({5, -1, 0, 1, 2, 3, 4, 0, 1, 2, 3, 4, 0, 1, 2, 3, 4, -2, 5, -3}), idx({4, -1, 5})}, false,
       {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0, 1}, {0, 0, 1}}, {}, ""},
      // A few large feature numbers: columns stored for the features reached
      // only, compacted or not; without compaction nothing was compacted (no
      // remap) and the trace still counts every column of the range.
      {"range far wider than the entries", {idx({1, 2147483647}), idx({100000000})}, false,
       {{0}, {1}, {0}}, {},
       "Creating a transpose table with 2147483648 columns and 2 depth\n"
       "Average column size is 0<=1.39698e-09<=1\n",
       {1, 100000000, 2147483647}},
      {"wide range, compacted", {idx({70000}), idx({-1, 70000, 300000})}, true, {{0, 1}, {1}},
       {70000, 300000}, ""},
      // Stump sizes far beyond the levels the rows hold: columns for the
      // positions reached only, the last feature's after the wide one.
      {"stump sizes far wider than the levels", {idx({2, 1, 2}, &wide), idx({1, 0, 1}, &wide)}, false,
       {{0, 1}, {0}, {0}, {0, 1}, {0}}, {},
       "Creating a transpose table with 10000005 columns and 2 depth\n"
       "Average column size is 0<=7e-07<=2\n",
       {0, 1, 3, 10000003, 10000004}},
  };
  for (Case& c : cases) {
    Mvec<TableIdx> rows = rows_of(c.rows);
    IndexInt m;
    traced();
    m.store(rows, c.compact);
    std::string trace = traced();
    EXPECT_EQ(columns_of(m), c.columns) << c.what;
    EXPECT_EQ(remap_of(m), c.remap) << c.what;
    std::vector<int> features, want = c.stored.empty() ? c.remap : c.stored;
    for (int k = 0; k < m.stored_columns(); k++) {
      features.push_back(m.column_feature(k));
      if (want.size() < features.size()) want.push_back(k);  // column k is feature k
    }
    EXPECT_EQ(features, want) << c.what;
    EXPECT_EQ(m.nrows, static_cast<int>(c.rows.size())) << c.what;
    if (!c.trace.empty()) {
      EXPECT_EQ(trace, c.trace) << c.what;
    }
    // The block holds exactly the entries, the columns one after another.
    int at = 0;
    for (int k = 0; k < m.stored_columns(); k++) at += m.column(k).nitems;
    if (m.stored_columns() > 0) {
      EXPECT_EQ(m.starts[0], 0) << c.what;
      EXPECT_EQ(m.starts[m.stored_columns()], at) << c.what;
    }
    EXPECT_EQ(m.entries.nitems, at) << c.what;
    EXPECT_EQ(m.entries.nalloc, at) << c.what;
    for (int k = 0; k < rows.nitems; k++)
      if (c.rows[k].nitems > 0) {
        EXPECT_EQ(rows[k].nitems, 0) << c.what;
        EXPECT_EQ(rows[k].nalloc, 0) << c.what;
        EXPECT_EQ(rows[k].data, nullptr) << c.what;
      }
  }
}

TEST_F(TransposerTrace, RowsAreConsumedExceptEmptyOnesAndViews) {
  TableIdx lender = idx({0, 2});
  Mvec<TableIdx> rows = rows_of(std::vector<TableIdx>{idx({1}), idx({}), idx({})});
  rows[1].resize(4);                      // an empty row keeps its storage
  rows[2].borrow(lender);                 // a view is dropped, the lender keeps its list
  IndexInt m;
  m.store(rows, false);
  EXPECT_EQ(rows[0].nalloc, 0);
  EXPECT_EQ(rows[1].nalloc, 4);
  EXPECT_EQ(rows[2].nalloc, 0);
  EXPECT_FALSE(rows[2].borrowed);
  EXPECT_EQ(indexes(lender), (std::vector<int>{0, 2}));
  EXPECT_EQ(columns_of(m), (std::vector<std::vector<int>>{{2}, {0}, {2}}));
}

TEST_F(TransposerTrace, ValuedRows) {
  StumpData r = ranges({2});
  TableValIdx stump = levels({2}, &r);
  Mvec<TableValIdx> rows = rows_of(std::vector<TableValIdx>{
      dense({0.5, 0, 2}), stump, TableValIdx(), TableValIdx(), sp({{2, 0.5}, {7, -1}})});
  IndexFloat m;
  m.store(rows, false);
  ASSERT_EQ(m.ncolumns(), 8);
  std::vector<Pairs> expected = {{{0, 0.5}, {1, 1}}, {{0, 0}, {1, 1}}, {{0, 2}, {4, 0.5}}, {}, {}, {}, {},
                                 {{4, -1}}};
  for (int c = 0; c < 8; c++) EXPECT_EQ(column_pairs(m, c), expected[c]) << "column " << c;
}

// A valued row's entries may come in any order (a vector file lists them
// so): the columns reach the largest index of every row, not its last one
// (binary rows: the table of BuildAndCompaction).
TEST_F(TransposerTrace, RowsInAnyOrderKeepTheirLargestFeatures) {
  Mvec<TableValIdx> valued = rows_of(std::vector<TableValIdx>{sp({{7, -1}, {2, 0.5}}), sp({{1, 2}})});
  IndexFloat f;
  f.store(valued, false);
  ASSERT_EQ(f.ncolumns(), 8);
  EXPECT_EQ(column_pairs(f, 7), (Pairs{{0, -1}}));
  EXPECT_EQ(column_pairs(f, 2), (Pairs{{0, 0.5}}));
}

TEST_F(TransposerTrace, ARebuildForgetsTheRemapOfAnEarlierCompaction) {
  IndexInt m;
  Mvec<TableIdx> first = rows_of(std::vector<TableIdx>{idx({1, 3}), idx({3})});
  m.store(first, true);
  ASSERT_EQ(remap_of(m), (std::vector<int>{1, 3}));
  Mvec<TableIdx> second = rows_of(std::vector<TableIdx>{idx({0}), idx({1})});
  m.store(second, false);
  EXPECT_EQ(remap_of(m), std::vector<int>{});
  TableValIdx out;
  m.transpose_product_add(idx({0}), out);
  EXPECT_EQ(pairs(out), (Pairs{{0, 1}}));
}

TEST_F(TransposerTrace, RemapRemovalAndFeatureInformation) {
  IndexInt plain, compacted;
  Mvec<TableIdx> a = rows_of(std::vector<TableIdx>{idx({1, 3}), idx({3}), idx({})});
  Mvec<TableIdx> b = rows_of(std::vector<TableIdx>{idx({1, 3}), idx({3}), idx({})});
  plain.store(a, false);
  compacted.store(b, true);

  TableIdx in = idx({0, 1, 2, 3, 5}), scratch;
  EXPECT_EQ(plain.apply_remap(in, scratch), &in);
  const TableIdx* t = compacted.apply_remap(in, scratch);
  EXPECT_EQ(t, &scratch);
  EXPECT_EQ(indexes(*t), (std::vector<int>{0, 1}));
  TableValIdx vin = sp({{1, 0.5}, {2, 7}, {3, -2}}, true), vscratch(true, false);
  EXPECT_EQ(pairs(*compacted.apply_remap(vin, vscratch)), (Pairs{{0, 0.5}, {1, -2}}));
  EXPECT_TRUE(vscratch.binary);

  plain.remove_list(idx({1}), idx({3}));
  EXPECT_EQ(columns_of(plain), (std::vector<std::vector<int>>{{}, {0}, {}, {0}}));
  compacted.remove_list(idx({1}), idx({3}));
  EXPECT_EQ(columns_of(compacted), (std::vector<std::vector<int>>{{0}, {0}}));
  EXPECT_EQ(plain.nrows, 3);

  // Entries beyond out's old count are defined (0); older ones keep theirs.
  TableValIdx info = sp({{9, 7}, {9, 7}});
  plain.feat_info(TableValIdx(), info, 1.0);
  EXPECT_FALSE(info.sparse);
  EXPECT_EQ(pairs(info), (Pairs{{0, 7}, {1, 7}, {2, 0}, {3, 0}}));
}

// A view of another index's columns (as the learner takes them) edits its
// own copy: the lender's columns stay as they were.
TEST_F(TransposerTrace, RemovalAndCompactionThroughAViewLeaveTheLenderAlone) {
  IndexInt lender;
  Mvec<TableIdx> rows = rows_of(std::vector<TableIdx>{idx({1, 3}), idx({3}), idx({1})});
  lender.store(rows, false);
  const std::vector<std::vector<int>> built = {{}, {0, 2}, {}, {0, 1}};
  ASSERT_EQ(columns_of(lender), built);
  struct Case {
    const char* what;
    std::function<void(IndexInt&)> edit;
    std::vector<std::vector<int>> columns;
  };
  std::vector<Case> cases = {
      {"removal", [](IndexInt& v) { v.remove_list(idx({0}), idx({1, 3})); }, {{}, {2}, {}, {1}}},
      // The later columns move down into the room given back.
      {"removal from one column", [](IndexInt& v) { v.remove_list(idx({0}), idx({1})); },
       {{}, {2}, {}, {0, 1}}},
      {"removal, features in any order", [](IndexInt& v) { v.remove_list(idx({0, 1}), idx({3, 1, 7})); },
       {{}, {2}, {}, {}}},
      {"compaction", [](IndexInt& v) { v.try_compact(); }, {{0, 2}, {0, 1}}},
  };
  for (const Case& c : cases) {
    IndexInt view;
    view.starts.borrow(lender.starts);
    view.entries.borrow(lender.entries);
    view.nrows = lender.nrows;
    view.width = lender.width;
    c.edit(view);
    EXPECT_EQ(columns_of(view), c.columns) << c.what;
    EXPECT_EQ(columns_of(lender), built) << c.what;
    EXPECT_EQ(remap_of(lender), std::vector<int>{}) << c.what;
  }
}

#if !defined(__SANITIZE_ADDRESS__)
TEST(TransposerBuildDeathTest, ColumnsGetExactlyTheirEntries) {
  // 1,000,000 single-entry columns fit in 1 GB of address space: about 100 MB
  // with exact columns, 2 GB had every column reserved 256 entries.
  auto build = [] {
    struct rlimit lim = {1u << 30, 1u << 30};
    setrlimit(RLIMIT_AS, &lim);
    MKEvent::tracefile = nullptr;
    Mvec<TableValIdx> rows;
    rows.set_nitems(1);
    rows[0].set_nitems(1000000);
    for (int k = 0; k < 1000000; k++) rows[0].data[k] = ElemValIdx{k, 1.0f};
    IndexFloat m;
    m.store(rows, false);
    std::exit(m.ncolumns() == 1000000 ? 0 : 2);
  };
  EXPECT_EXIT(build(), testing::ExitedWithCode(0), "");
}
#endif

// ================================================================ products

TEST(TransposerProducts, SmallIndexes) {
  Mvec<TableValIdx> wrows = rows_of(std::vector<TableValIdx>{sp({{3, 2}}), sp({{1, 1}, {3, -1}})});
  IndexFloat w;
  w.store(wrows, false);
  Mvec<TableIdx> srows = rows_of(std::vector<TableIdx>{idx({1, 2}), idx({2}), idx({5})});
  IndexInt s;
  s.store(srows, false);

  struct Case {
    const char* what;
    std::function<void(TableValIdx&)> product;
    Pairs add, merge, list;
  } cases[] = {
      {"weights x binary", [&](TableValIdx& o) { w.transpose_product_add(idx({1, 3}), o); },
       {{0, 2}}, {{0, 2}, {1, 0}}, {{0, 2}, {1, 0}}},
      {"weights x values", [&](TableValIdx& o) { w.transpose_product_add(sp({{1, 0.5}, {3, 2}}), o); },
       {{0, 4}, {1, -1.5}}, {{0, 4}, {1, -1.5}}, {{0, 4}, {1, -1.5}}},
      {"samples x binary", [&](TableValIdx& o) { s.transpose_product_add(idx({2, 5, 9}), o); },
       {{0, 1}, {1, 1}, {2, 1}}, {{0, 1}, {1, 1}, {2, 1}}, {{0, 1}, {1, 1}, {2, 1}}},
      {"samples x values", [&](TableValIdx& o) { s.transpose_product_add(sp({{1, 3}, {2, 0.5}}), o); },
       {{0, 3.5}, {1, 0.5}}, {{0, 3.5}, {1, 0.5}}, {{0, 3.5}, {1, 0.5}}},
      // A negative feature has no column.
      {"negative feature", [&](TableValIdx& o) { s.transpose_product_add(idx({-1, 5}), o); },
       {{2, 1}}, {{2, 1}}, {{2, 1}}},
      {"empty input", [&](TableValIdx& o) { s.transpose_product_add(idx({}), o); }, {}, {}, {}},
  };
  for (const Case& c : cases) {
    for (tmul_method_t method : {tmul_add, tmul_merge, tmul_list}) {
      w.method = s.method = method;
      TableValIdx out = sp({{7, 7}});
      out.scale = 5.0f;
      c.product(out);
      const Pairs& expected = method == tmul_add ? c.add : method == tmul_merge ? c.merge : c.list;
      EXPECT_EQ(pairs(out), expected) << c.what << " method " << method;
      // Only the merge method writes the header, and only for a non-empty input.
      bool reset = method == tmul_merge && std::string(c.what) != "empty input";
      EXPECT_EQ(out.scale, reset ? 1.0f : 5.0f) << c.what << " method " << method;
    }
  }

  TableVal d = vec({9, 9, 9, 9});
  d.resize(6);
  w.transpose_product_add(idx({1, 3}), d);
  EXPECT_EQ(values(d), (std::vector<double>{2, 0, 0, 0}));
  EXPECT_EQ(d.data[5], 0.0);  // every allocated entry is cleared
  TableVal e;
  s.transpose_product_add(idx({2, 5, 9}), e);
  EXPECT_EQ(values(e), (std::vector<double>{1, 1, 1}));
  s.transpose_product_add(idx({}), e);
  EXPECT_EQ(values(e), (std::vector<double>{0, 0, 0}));

  // A trivial index answers one entry, without emptying out first.
  s.trivial = 1;
  TableValIdx out = sp({{4, 1}, {6, 1}});
  s.transpose_product_add(idx({1, 2, 9}), out);
  EXPECT_EQ(pairs(out), (Pairs{{0, 3}}));
  s.transpose_product_add(sp({{1, 0.5}, {2, 2}}), out);
  EXPECT_EQ(pairs(out), (Pairs{{0, 2.5}}));
}

TEST(TransposerProductsDeathTest, Misuse) {
  IndexInt s;
  Mvec<TableIdx> rows = rows_of(std::vector<TableIdx>{idx({1})});
  s.store(rows, false);
  const std::string label = "TransposeMatrix<TransElem,TransTable>::transpose_product_add: ";
  TableValIdx dense_out(false, false);
  EXPECT_EXIT(s.transpose_product_add(idx({}), dense_out), testing::ExitedWithCode(1),
              exactly(label + "should not be used on non sparse data\n" +
                      "Please verify first your input model and your data\n"));
  s.method = static_cast<tmul_method_t>(3);
  TableValIdx out;
  EXPECT_EXIT(s.transpose_product_add(idx({1}), out), testing::ExitedWithCode(1),
              "unknown column combination algorithm");
}

// Property: on random indexes the three methods, the dense product and the
// per-row dot products agree with brute-force sums over the rows, to the bit:
// merge and list add each row's contributions from the last input feature to
// the first, rounding to float after each; add from the first to the last,
// starting at 0; the dense product and the dot products in double, first to
// last.
typedef std::vector<std::pair<int, float>> Sparse;

Sparse random_sparse(std::mt19937& rng, int universe, int density_pct, bool binary) {
  Sparse s;
  for (int f = 0; f < universe; f++) {
    if (static_cast<int>(rng() % 100) >= density_pct) continue;
    float v = binary ? 1.0f : std::ldexp(static_cast<float>(static_cast<int>(rng() % 2001) - 1000) / 997.0f,
                                         static_cast<int>(rng() % 9) - 4);
    s.push_back({f, v});
  }
  return s;
}

template <class T>
T table_of(const Sparse& s);
template <>
TableIdx table_of<TableIdx>(const Sparse& s) {
  TableIdx t;
  for (auto e : s) t.append().index = e.first;
  return t;
}
template <>
TableValIdx table_of<TableValIdx>(const Sparse& s) {
  return sp(Pairs(s.begin(), s.end()));
}

std::vector<std::pair<int, uint32_t>> bits(const TableValIdx& t) {
  std::vector<std::pair<int, uint32_t>> b;
  for (int k = 0; k < t.nitems; k++) {
    uint32_t u;
    std::memcpy(&u, &t.data[k].value, sizeof u);
    b.push_back({t.data[k].index, u});
  }
  return b;
}

uint32_t bits_of(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

template <class E, class TT, class T>
void check_random_products(uint32_t seed) {
  constexpr bool row_values = std::is_same<TT, TableValIdx>::value;
  constexpr bool in_values = std::is_same<T, TableValIdx>::value;
  std::mt19937 rng(seed);
  for (int round = 0; round < 40; round++) {
    int nrows = 1 + static_cast<int>(rng() % 60);
    int universe = 20 + static_cast<int>(rng() % 200);
    int density = 2 + static_cast<int>(rng() % 15);
    std::vector<Sparse> rows(nrows);
    for (Sparse& r : rows) r = random_sparse(rng, universe, density, !row_values);
    // Every fourth round spreads the features over a range far wider than
    // the entries: the build keeps only the columns reached.
    const int stride = round % 4 == 3 ? 50000 : 1;
    for (Sparse& r : rows)
      for (auto& e : r) e.first *= stride;
    std::vector<TT> tables;
    for (const Sparse& r : rows) tables.push_back(table_of<TT>(r));
    Mvec<TT> consumed = rows_of(tables);
    TransposeMatrix<E, TT> m;
    MKEvent::tracefile = nullptr;
    m.store(consumed, rng() % 2 == 0);

    Sparse input = random_sparse(rng, universe + 10, 10 + static_cast<int>(rng() % 30), !in_values);
    for (auto& e : input) e.first *= stride;
    if (stride > 1) {
      ASSERT_LE(m.stored_columns(), universe) << "seed " << seed << " round " << round;
    }
    T in = table_of<T>(input);

    std::vector<std::pair<int, uint32_t>> descending, ascending;
    std::vector<double> dense(nrows, 0.0);
    for (int r = 0; r < nrows; r++) {
      std::vector<double> x;  // contributions of the shared features, ascending
      size_t i = 0, j = 0;
      while (i < rows[r].size() && j < input.size()) {
        if (rows[r][i].first < input[j].first) {
          i++;
        } else if (rows[r][i].first > input[j].first) {
          j++;
        } else {
          x.push_back(static_cast<double>(input[j].second) * rows[r][i].second);
          i++;
          j++;
        }
      }
      if (x.empty()) continue;
      float down = static_cast<float>(x.back());
      for (size_t k = x.size() - 1; k-- > 0;) down = static_cast<float>(x[k] + down);
      descending.push_back({r, bits_of(down)});
      float up = 0.0f;
      for (double v : x) up = static_cast<float>(up + v);
      if (up != 0.0f) ascending.push_back({r, bits_of(up)});
      for (double v : x) dense[r] = row_values && in_values ? v + dense[r] : dense[r] + v;
    }

    TableValIdx out;
    m.method = tmul_add;
    m.transpose_product_add(in, out);
    ASSERT_EQ(bits(out), ascending) << "add, seed " << seed << " round " << round;
    m.method = tmul_merge;
    m.transpose_product_add(in, out);
    ASSERT_EQ(bits(out), descending) << "merge, seed " << seed << " round " << round;
    m.method = tmul_list;
    m.transpose_product_add(in, out);
    ASSERT_EQ(bits(out), descending) << "list, seed " << seed << " round " << round;
    TableVal d;
    m.transpose_product_add(in, d);
    ASSERT_GE(d.nitems, nrows);
    for (int r = 0; r < nrows; r++) {
      ASSERT_EQ(d.data[r], dense[r]) << "dense, seed " << seed << " round " << round << " row " << r;
      double dot;
      if constexpr (!row_values && in_values)
        dot = in.dot_prod(tables[r]);
      else
        dot = tables[r].dot_prod(in);
      ASSERT_EQ(dot, dense[r]) << "dot product, seed " << seed << " round " << round << " row " << r;
    }
  }
}

class TransposerRandom : public MKEventGuard {};

TEST_F(TransposerRandom, IndexesAgreeWithBruteForceSums) {
  check_random_products<ElemIdx, TableIdx, TableIdx>(1);
  check_random_products<ElemIdx, TableIdx, TableValIdx>(2);
  check_random_products<ElemValIdx, TableValIdx, TableIdx>(3);
  check_random_products<ElemValIdx, TableValIdx, TableValIdx>(4);
}

// ============================================================ linked list

std::vector<std::pair<int, float>> chain(const AVlist& l) {
  std::vector<std::pair<int, float>> c;
  for (int p = l.head; p != -1; p = l.entries.data[p].next)
    c.push_back({l.entries.data[p].index, l.entries.data[p].value});
  return c;
}

TEST(AccumulatorList, MergesLinkNewEntriesWithoutMovingOldOnes) {
  AVlist l;
  l.merge(sp({{2, 1}, {5, 1}}), 2.0);
  EXPECT_EQ(chain(l), (Pairs{{2, 2}, {5, 2}}));
  EXPECT_EQ(l.head, 0);
  l.merge(sp({{1, 1}, {5, 3}, {9, 1}}), 1.0);
  EXPECT_EQ(chain(l), (Pairs{{1, 1}, {2, 2}, {5, 5}, {9, 1}}));
  EXPECT_EQ(l.head, 2);
  EXPECT_EQ(l.entries.data[2].index, 1);
  EXPECT_EQ(l.entries.data[3].index, 9);
  EXPECT_EQ(l.entries.nalloc, 2 + 8 * 3);
  l.merge(sp({}), 1.0);
  EXPECT_EQ(l.entries.nitems, 4);
  TableValIdx out = sp({{0, 0}}, true);
  l.dump(out);
  EXPECT_EQ(pairs(out), (Pairs{{1, 1}, {2, 2}, {5, 5}, {9, 1}}));
  EXPECT_TRUE(out.binary);  // only the elements are written

  AVlist b;
  b.merge(sp({{2, 1}}), 1.0);
  b.merge(idx({2, 3}), 0.5);
  EXPECT_EQ(chain(b), (Pairs{{2, 1.5}, {3, 0.5}}));

  AVlist empty;
  empty.merge(idx({}), 1.0);
  EXPECT_EQ(empty.head, -1);
  empty.dump(out);
  EXPECT_EQ(out.nitems, 0);
}

TEST(AccumulatorListDeathTest, BrokenChains) {
  AVlist l;
  l.entries.set_nitems(2);
  l.entries.data[0].index = 5;
  l.entries.data[0].next = 1;
  l.entries.data[1].index = 3;
  l.entries.data[1].next = -1;
  l.head = 0;
  EXPECT_DEATH(l.check_seq(), "AVlist::check_seq: wrong seq order");
  l.entries.data[0].index = 1;
  l.entries.data[0].next = -1;
  TableValIdx out;
  EXPECT_EXIT(l.dump(out), testing::ExitedWithCode(1),
              "AVlist::dump: List of 2 elements: only 1 seen");
}

}  // namespace

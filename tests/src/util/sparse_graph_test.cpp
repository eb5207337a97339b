// Vector tables: unions, removals, compression and common prefix, checked
// against plain references on random tables of every kind.
#include <map>
#include <random>
#include <string>
#include <vector>

#include "MKutil_sparse.h"
#include "random_tables.h"
#include "table_builders.h"
#include "util_test_support.h"

namespace {

// Checks each operation against an answer worked out separately: the union, removal and
// compression tests edit a std::map keyed by feature number, while the prefix test counts equal
// leading elements itself. Random tables come from generators with fixed seeds, and the text in
// `what` names the tables of a failed check. Small hand-written tables follow some of the loops to
// pin exact numbers, storage handling and the calls that must end the process with exit code 1.
const std::string kUserAdvice = "Please verify first your input model and your data\n";

double add(double a, double b) { return a + b; }

// A std::map iterates in key order, so the pairs come out ascending by feature. The cast brings
// sums formed in double down to the single precision in which they are compared.
Pairs as_pairs(const std::map<int, double>& m) {
  Pairs p;
  for (auto [i, v] : m) p.push_back({i, static_cast<float>(v)});
  return p;
}

// Feature numbers and values, whatever the table's kind.
Pairs feature_pairs(const TableValIdx& t) { return as_pairs(as_map(t)); }

TEST(SparseGraph, UnionOfEveryPairOfKinds) {
  std::mt19937 rng(31);
  for (TablePick p : every_pick()) {
    for (TablePick q : every_pick()) {
      TableValIdx t = random_table(rng, p.kind, p.n), o = random_table(rng, q.kind, q.n);
      // A scale other than the 1 expected of t shows later which operand's header the result
      // carries.
      o.scale = 0.5f;
      std::string what = describe(t) + " U " + describe(o);
      for (bool with_f : {true, false}) {
        if (!t.sparse && t.nitems > 0 && !with_f) continue;  // an error, below
        std::map<int, double> want = as_map(t), om = as_map(o);
        // On a shared index f combines the two values, t's first; with a null f t's own value
        // stays. Indexes found only in o enter with o's value.
        for (auto [i, v] : om) want[i] = want.count(i) ? (with_f ? want[i] + v : want[i]) : v;
        // A dense table is lengthened with zeros to a sparse o's last index.
        if (!t.sparse && t.nitems > 0 && o.sparse && o.nitems > 0)
          for (int i = t.nitems; i < o[o.nitems - 1].index; i++) want.emplace(i, 0.0);
        TableValIdx r = t;
        r.graph_union(o, with_f ? add : nullptr);
        EXPECT_EQ(feature_pairs(r), as_pairs(want)) << what << (with_f ? "" : " null f");
        // An empty t takes over o's kind and scale, while a t with elements keeps its own.
        if (t.nitems == 0) {
          EXPECT_EQ(r.sparse, o.sparse) << what;
          EXPECT_EQ(r.binary, o.binary) << what;
          EXPECT_EQ(r.scale, 0.5f) << what;
        } else {
          EXPECT_EQ(r.sparse, t.sparse) << what;
          EXPECT_EQ(r.binary, t.binary) << what;
          EXPECT_EQ(r.scale, 1.0f) << what;
        }
        if (r.sparse) {
          for (int k = 1; k < r.nitems; k++) EXPECT_LT(r[k - 1].index, r[k].index) << what;
        }
      }
    }
  }
  TableValIdx u = sp({{2, 1}, {5, 1}});
  u.graph_union(sp({{1, 4}, {5, 2}, {9, 3}}), add);
  EXPECT_EQ(pairs(u), (Pairs{{1, 4}, {2, 1}, {5, 3}, {9, 3}}));
  // The dense operand counts as indexes 0, 1 and 2, so an entry at 7 stays behind them and the
  // result remains sparse.
  TableValIdx past = sp({{7, 1}});
  past.graph_union(dense({4, 5, 6}), add);
  EXPECT_EQ(pairs(past), (Pairs{{0, 4}, {1, 5}, {2, 6}, {7, 1}}));
  TableValIdx d = dense({1});
  EXPECT_EXIT(d.graph_union(dense({2}), nullptr), testing::ExitedWithCode(1),
              exactly("TableValIdx::graph_union: operation required on non-sparse data\n" +
                      kUserAdvice));
}

TEST(SparseGraph, RemoveDropsTheIndexesOfASparseTable) {
  std::mt19937 rng(37);
  for (TablePick p : every_pick()) {
    for (TablePick q : every_pick()) {
      TableValIdx t = random_table(rng, p.kind, p.n), o = random_table(rng, q.kind, q.n);
      std::string what = describe(t) + " - " + describe(o);
      std::map<int, double> want = as_map(t);
      // Only a sparse o names indexes to drop. With a dense o the expected content is t unchanged,
      // yet the result must still be sparse.
      if (o.sparse)
        for (auto [i, v] : as_map(o)) want.erase(i);
      TableValIdx r = t;
      r.graph_remove(o);
      EXPECT_TRUE(r.sparse) << what;
      EXPECT_EQ(r.binary, t.binary) << what;
      EXPECT_EQ(pairs(r), as_pairs(want)) << what;
    }
  }
}

TEST(SparseGraph, CompressKeepsTheNonZeroValues) {
  std::mt19937 rng(41);
  for (TablePick p : every_pick()) {
    TableValIdx src = random_table(rng, p.kind, p.n);
    // A marker value: it shows whether the header was copied, reset or left alone.
    src.sqnorm = 4;
    std::string what = describe(src);
    std::map<int, double> want = as_map(src);
    // Zeros are dropped from a dense source only; a sparse source is expected back whole.
    if (!src.sparse)
      for (auto it = want.begin(); it != want.end();) it = it->second == 0 ? want.erase(it) : ++it;

    TableValIdx into = dense({7, 7});
    into.sparse_compress(&src, 0);
    EXPECT_TRUE(into.sparse) << what;
    EXPECT_EQ(pairs(into), as_pairs(want)) << what;
    EXPECT_EQ(into.sqnorm, src.sparse ? 4.0f : 1.0f) << what;  // a sparse source is copied exactly

    // A null source makes the table compress itself, and then sqnorm survives even for a dense
    // table, unlike the compression into another table above.
    TableValIdx self = src;
    self.sparse_compress(nullptr, 0);
    EXPECT_TRUE(self.sparse) << what;
    EXPECT_EQ(pairs(self), as_pairs(want)) << what;
    EXPECT_EQ(self.sqnorm, 4.0f) << what;
  }
  // A borrowed dense table is compressed into storage of its own.
  ElemValIdx lent[] = {{0, 0}, {1, 2.5f}, {2, 0}, {3, -1}};
  TableValIdx view(false, false);
  view.nalloc = view.nitems = 4;
  view.data = lent;
  view.borrowed = true;
  view.sparse_compress(nullptr, 0);
  EXPECT_EQ(pairs(view), (Pairs{{1, 2.5f}, {3, -1}}));
  // The table must give up the lent array and leave its elements as they were, since packing in
  // place would overwrite entries the lender still uses.
  EXPECT_FALSE(view.borrowed);
  EXPECT_EQ(lent[2].index, 2);
  EXPECT_EQ(lent[1].value, 2.5f);
}

TEST(SparseGraph, TaildiffCountsWhatFollowsTheCommonPrefix) {
  std::mt19937 rng(43);
  for (TableKind kind : {KIND_INDEX_ONLY, KIND_INDEX_VALUE, KIND_VALUE_ONLY}) {
    for (int round = 0; round < 30; round++) {
      // Both tables share one kind because mixed kinds end the process, as the last check shows.
      TableValIdx a = random_table(rng, kind, rng() % 6, 6), b = random_table(rng, kind, rng() % 6, 6);
      if (round % 3 == 0) b = a;  // long common prefixes too
      if (round % 3 == 1 && b.nitems > 0) b.nitems--;
      std::string what = describe(a) + " ~ " + describe(b);
      int k = 0;
      while (k < a.nitems && k < b.nitems && a[k].index == b[k].index &&
             (kind == KIND_INDEX_ONLY || a[k].value == b[k].value))
        k++;
      TableValIdx t;
      // Each table contributes what lies beyond the k shared elements. For {1, 2, 3, 4} and {1, 2,
      // 5} k is 2, so the count is 4 + 3 - 4 = 3, and t receives the two shared elements.
      EXPECT_EQ(t.taildiff(a, b), a.nitems + b.nitems - 2 * k) << what;
      ASSERT_EQ(t.nitems, k) << what;
      for (int i = 0; i < k; i++) EXPECT_EQ(t[i].index, a[i].index) << what;
      EXPECT_EQ(t.binary, kind == KIND_INDEX_ONLY) << what;
    }
  }
  TableValIdx t;
  EXPECT_EQ(t.taildiff(dense({1, 2, 3, 4}), dense({1, 2, 5})), 3);
  EXPECT_EQ(pairs(t), (Pairs{{0, 1}, {1, 2}}));
  EXPECT_EXIT(t.taildiff(sp({{1, 1}}), dense({1})), testing::ExitedWithCode(1),
              containing("TableValIdx::taildiff: Same data types"));
}

}  // namespace

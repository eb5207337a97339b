// Vector tables: products, norms, overlaps, merges, increments and mul.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "MKutil_sparse.h"
#include "MKutil_uhandler.h"
#include "table_builders.h"
#include "util_test_support.h"

namespace {

// Pins the arithmetic of the table operations with small literal cases rather than random ones.
// Most groups are arrays of a label, a lambda that builds its tables and runs one operation, and
// the expected result; a loop then runs them and prints the label on failure. Stump tables are
// built with a pointer to a StumpData local to the test, so those ranges have to outlive the
// lambdas that capture them by reference. Misuse is checked separately by expecting exit code 1
// and the message.
const std::string kUserAdvice = "Please verify first your input model and your data\n";

// Two stump lists with factors add scale x (size - 1 - 2 |a - b|) per feature: levels {0, 3} and
// {2, 1} over sizes 3 and 4 give 0.5 (2 - 4) + (3 - 4) / 3 = -1 - 1/3. Without factors they add
// the smaller level, min(0, 2) + min(3, 1) = 1. A dense operand is read at offset + level instead,
// here positions 0 + 2 and 3 + 1, hence 12 + 14.
TEST(SparseProducts, EveryPairingOfTableKinds) {
  StumpData r34 = ranges({3, 4});                 // offsets 0 3 7
  StumpData r34_plain = ranges({3, 4}, false);    // no factors
  TableValIdx seven = dense({10, 11, 12, 13, 14, 15, 16});
  TableValIdx four = dense({10, 11, 12, 13});
  TableVal v7 = vec({10, 11, 12, 13, 14, 15, 16});
  // The product is stored as a callable so that tables of different classes fit in one array.
  struct Case {
    const char* what;
    std::function<double()> product;
    double expected;
  } cases[] = {
      {"idx.idx", [] { return idx({1, 3, 5}).dot_prod(idx({3, 4, 5})); }, 2},
      {"idx.empty", [] { return idx({1, 3, 5}).dot_prod(idx({})); }, 0},
      {"idx.stump counts", [&] { return idx({2, 3}).dot_prod(idx({2, 1}, &r34)); }, 1},
      {"stump.stump", [&] { return idx({0, 3}, &r34).dot_prod(idx({2, 1}, &r34)); }, -1 - 1.0 / 3},
      {"stump.stump min", [&] { return idx({0, 3}, &r34_plain).dot_prod(idx({2, 1}, &r34_plain)); }, 1},
      {"stump.shorter", [&] { return idx({0, 3}, &r34).dot_prod(idx({2}, &r34)); }, -1},
      {"stump longer than ranges", [&] { return idx({0, 3, 1}, &r34).dot_prod(idx({2, 1, 1}, &r34)); },
       -1 - 1.0 / 3},
      {"idx.vec", [&] { return idx({0, 6, 9}).dot_prod(v7); }, 26},
      {"sparse.sparse", [] { return sp({{1, 2}, {4, 3}, {6, 1}}).dot_prod(sp({{4, 0.5}, {6, 4}, {8, 9}})); }, 5.5},
      {"sparse.dense", [] { return sp({{2, 0.5}, {9, 2}}).dot_prod(dense({1, 1, 4})); }, 2},
      {"dense.sparse", [] { return dense({1, 1, 4}).dot_prod(sp({{2, 0.5}, {9, 2}})); }, 2},
      {"dense.dense", [] { return dense({1, 2}).dot_prod(dense({3, 4, 5})); }, 11},
      {"dense.stump idx", [&] { return seven.dot_prod(idx({2, 1}, &r34)); }, 12 + 14},
      {"short dense.stump idx", [&] { return four.dot_prod(idx({2, 1}, &r34)); }, 12},
      {"dense.stump vals", [&] { return seven.dot_prod(levels({2, 1}, &r34)); }, 12 + 14},
      {"stump vals.stump vals", [&] { return levels({0, 3}, &r34).dot_prod(levels({2, 1}, &r34)); }, -1 - 1.0 / 3},
      {"sparse.idx", [] { return sp({{1, 2}, {4, 3}, {6, 1}}).dot_prod(idx({0, 4, 6})); }, 4},
      {"dense.idx", [] { return dense({1, 2, 3}).dot_prod(idx({1, 2, 7})); }, 5},
      {"sparse.vec", [&] { return sp({{1, 2}, {8, 3}}).dot_prod(v7); }, 22},
      {"vec.idx", [&] { return v7.dot_prod(idx({0, 6, 9})); }, 26},
      {"vec.stump idx", [&] { return v7.dot_prod(idx({2, 1}, &r34)); }, 12 + 14},
      {"vec.sparse", [&] { return v7.dot_prod(sp({{1, 2}, {8, 3}})); }, 22},
      {"vec.vec", [] { return vec({1, 2, 3}).dot_prod(vec({4, 5})); }, 14},
      // A level outside its feature stays in it; a negative index reads nothing.
      {"dense.stump level past range", [&] { return seven.dot_prod(idx({9, -4}, &r34)); }, 12 + 13},
      {"vec.stump level past range", [&] { return v7.dot_prod(idx({9, 8}, &r34)); }, 12 + 16},
      {"sparse negative.dense", [] { return sp({{-1, 5}, {1, 2}}).dot_prod(dense({1, 1})); }, 2},
      {"dense.negative idx", [] { return dense({1, 2}).dot_prod(idx({-1, 1})); }, 2},
      {"sparse negative.vec", [] { return sp({{-1, 5}, {1, 2}}).dot_prod(vec({1, 1})); }, 2},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(c.product(), c.expected) << c.what;

  // A dense vector clamps the stump levels of a valued table to the last one.
  EXPECT_DOUBLE_EQ(v7.dot_prod(levels({5, 1}, &r34)), 12 + 14);
}

// A stump table multiplies neither a plain index list nor a sparse table. The message depends on
// which operand is on the left, so both orders are tried.
TEST(SparseProductsDeathTest, UnsupportedStumpMixtures) {
  StumpData r = ranges({3, 4});
  TableIdx stump = idx({1, 1}, &r), plain = idx({1});
  TableValIdx vstump = dense({1, 1}, &r), vsparse = sp({{1, 1}});
  EXPECT_EXIT(stump.dot_prod(plain), testing::ExitedWithCode(1),
              exactly("TableIdx::dot_prod: stump-nostump dotprod not implemented\n" + kUserAdvice));
  EXPECT_EXIT(vstump.dot_prod(vsparse), testing::ExitedWithCode(1),
              exactly("TableValIdx::dot_prod: stump-nostump dotprod not implemented\n" + kUserAdvice));
  EXPECT_EXIT(vsparse.dot_prod(vstump), testing::ExitedWithCode(1),
              exactly("TableValIdx::dot_prod: product sparse/stump not implemented yet\n" + kUserAdvice));
  EXPECT_EXIT(vsparse.dot_prod(stump), testing::ExitedWithCode(1),
              exactly("TableValIdx::dot_prod: product sparse/stump not implemented yet\n" + kUserAdvice));
}

// With ranges, the expected norm is the sum of squared half steps between neighbouring positions
// inside a feature: 1, 2, 4 gives 0.25 + 1, and 0, 1 gives 0.25, in total 1.5. The jump from 4 to
// 0 crosses a feature border and does not count. Without ranges it is the plain sum of squares, 1
// + 4 + 16 + 0 + 1 = 22.
TEST(SparseProducts, NormsOverlapsAndFeatureInformation) {
  StumpData r = ranges({3, 2});  // offsets 0 3 5
  TableVal v = vec({1, 2, 4, 0, 1});
  EXPECT_DOUBLE_EQ(v.norm(&r), 1.5);
  EXPECT_DOUBLE_EQ(v.norm(nullptr), 22);
  TableVal shorter = vec({1, 2, 4, 0});  // the last step of feature 1 is not read
  EXPECT_DOUBLE_EQ(shorter.norm(&r), 1.25);

  EXPECT_FALSE(idx({2, 4}).overlap(idx({3, 5})));
  EXPECT_TRUE(idx({2, 4}).overlap(idx({4})));
  EXPECT_FALSE(idx({}).overlap(idx({4})));
  // A dense table overlaps a list as soon as one listed index lies below its length, here 3.
  EXPECT_FALSE(dense({1, 1, 1}).overlap(idx({5, 6})));
  EXPECT_TRUE(dense({1, 1, 1}).overlap(idx({2, 9})));
  EXPECT_TRUE(sp({{1, 1}, {6, 1}}).overlap(idx({3, 6})));
  EXPECT_FALSE(sp({{1, 1}, {6, 1}}).overlap(idx({3, 7})));

  // nsamp 10, x = {0 1 2 3}, y = {0 1 5}: H(3,7) - H(2,2) 0.4 - H(1,5) 0.6.
  TableValIdx x = sp({{0, 1}, {1, 1}, {2, 1}, {3, 1}}), y = sp({{0, 1}, {1, 1}, {5, 1}});
  // Indexes act as sample numbers here: 2 of the 4 samples in x are also in y, and 1 of the 6
  // others is. The tolerance allows for the expected value being written with seven decimals.
  EXPECT_NEAR(x.feat_info(y, 10, false), 0.0632687, 1e-6);
  // Identical halves of 4 samples: mutual information ln 2, over px = 0.5.
  TableValIdx h = sp({{0, 1}, {1, 1}});
  EXPECT_NEAR(h.feat_info(h, 4, true), 2 * std::log(2.0), 1e-12);
}

// An index list counts as value 1 at each of its indexes, so weight 3 on {2, 5} gives 3 at 2 and 1
// + 3 = 4 at 5. In the rounding case the exact sum lies just above the midpoint between 1 and the
// next float, so a single rounding goes up, whereas an early one would land on the midpoint and
// fall back to 1.
TEST(SparseMerges, ValuedMerges) {
  struct Case {
    const char* what;
    std::function<TableValIdx()> run;
    Pairs expected;
  } cases[] = {
      {"this + w o", [] { TableValIdx t = sp({{1, 1}, {4, 2}}); t.merge(sp({{4, 6}, {9, 2}}), 0.5); return t; },
       {{1, 1}, {4, 5}, {9, 1}}},
      {"this + w s", [] { TableValIdx t = sp({{5, 1}, {7, 1}}); t.merge(idx({2, 5}), 3.0); return t; },
       {{2, 3}, {5, 4}, {7, 1}}},
      {"a + w b", [] { TableValIdx t; t.merge(sp({{0, 1}, {3, 1}}), sp({{3, 2}, {4, 1}}), -1.0); return t; },
       {{0, 1}, {3, -1}, {4, -1}}},
      {"a + w s", [] { TableValIdx t; t.merge(sp({{0, 1}, {3, 1}}), idx({1, 3}), 0.25); return t; },
       {{0, 1}, {1, 0.25}, {3, 1.25}}},
      // w r + l is rounded once: rounding w r to float first would give 1.
      {"rounded once", [] { TableValIdx t = sp({{0, 1}}); t.merge(sp({{0, 1}}), 0x1p-24 + 0x1p-48); return t; },
       {{0, 1.0f + 0x1p-23f}}},
  };
  for (const Case& c : cases) EXPECT_EQ(pairs(c.run()), c.expected) << c.what;

  // Into an empty table: w = 1 copies o exactly, another w keeps o's header
  // and binary flag with the weighted values.
  TableValIdx o = sp({{3, 1}, {8, 1}}, true);
  // Values other than the defaults, so that a header that was copied can be told from one that was
  // reset.
  o.scale = 0.5f;
  o.sqnorm = 4.0f;
  TableValIdx twice;
  twice.merge(o, 2.0);
  EXPECT_EQ(pairs(twice), (Pairs{{3, 2}, {8, 2}}));
  EXPECT_TRUE(twice.binary);
  EXPECT_EQ(twice.scale, 0.5f);
  // The weight reaches the values but not sqnorm, which is carried over as it stood.
  EXPECT_EQ(twice.sqnorm, 4.0f);
  TableValIdx once;
  once.merge(o, 1.0);
  EXPECT_TRUE(TableValIdx::identical(once, o));
  EXPECT_TRUE(once.binary);

  // a + w b with an empty a resets the header; with an empty b it copies a.
  TableValIdx target = dense({1, 2});
  // The target starts dense, with two elements and an odd scale, so anything left over from its
  // former state would show in the checks below.
  target.scale = 3.0f;
  target.merge(TableValIdx(false, true), sp({{2, 4}}), 0.5);
  EXPECT_EQ(pairs(target), (Pairs{{2, 2}}));
  EXPECT_TRUE(target.sparse);
  EXPECT_FALSE(target.binary);
  EXPECT_EQ(target.scale, 1.0f);
  TableValIdx copy;
  // With b empty the weight has nothing to act on: a factor of 5 must leave the copy of o
  // unscaled.
  copy.merge(o, TableValIdx(), 5.0);
  EXPECT_EQ(pairs(copy), pairs(o));
  EXPECT_TRUE(copy.binary);
  EXPECT_EQ(copy.scale, 0.5f);
}

// In a union a stump level v stands for the first v positions of its feature, not for one
// position. Levels {2, 0, 1} at offsets 0, 3 and 5 yield 0 and 1, nothing, and 5; joined with {4}
// that makes {0, 1, 4, 5}. The result is sorted and holds a shared index once.
TEST(SparseMerges, IndexListUnions) {
  StumpData r = ranges({3, 2, 3});  // offsets 0 3 5 8
  struct Case {
    std::vector<int> a;
    TableIdx o;
    std::vector<int> expected;
  } cases[] = {
      {{1, 4, 9}, idx({4, 5}), {1, 4, 5, 9}},
      {{}, idx({4, 5}), {4, 5}},
      {{1, 4, 9}, idx({}), {1, 4, 9}},
      {{4}, idx({2, 0, 1}, &r), {0, 1, 4, 5}},
      // A level past its feature reaches only the feature's own positions.
      {{}, idx({5, 0, 1}, &r), {0, 1, 2, 5}},
      {{7}, idx({0, 0, 0}, &r), {7}},
  };
  for (Case& c : cases) {
    TableIdx t = idx(c.a);
    t.merge(c.o);
    EXPECT_EQ(indexes(t), c.expected);
    // The union holds expanded positions, not levels, so it must not point to any stump ranges.
    EXPECT_EQ(t.stump, nullptr);
  }
}

// A list that itself holds levels is refused as the target, even though a stump list is accepted
// as the argument.
TEST(SparseMergesDeathTest, StumpListCannotTakeAUnion) {
  StumpData r = ranges({3});
  TableIdx t = idx({1}, &r);
  EXPECT_EXIT(t.merge(idx({2})), testing::ExitedWithCode(1),
              exactly("TableIdx::merge: not implemented yet\n" + kUserAdvice));
}

// Plain increments add missing indexes, while the restricted ones touch just the indexes already
// present. As in the unions, a stump level v fills the first v positions of its feature: {2, 1}
// raises 0, 1 and 3. That increment also sets the length to the 5 positions of the ranges, so a
// table of 7 comes back with 5. A binary operand counts as 1 whatever value it stores, which is
// why a stored 7 with weight 3 adds 3.
TEST(SparseIncrements, InPlaceIncrements) {
  StumpData r = ranges({3, 2});  // offsets 0 3 5
  struct Case {
    const char* what;
    std::function<TableValIdx()> run;
    Pairs expected;
    // Expected kind afterwards. It differs from the starting kind in one case, a sparse table
    // incremented by a dense one, which turns dense.
    bool sparse;
  } cases[] = {
      {"sparse += w s", [] { TableValIdx t = sp({{2, 1}}); t.incr(idx({0, 2, 7}), 1.5); return t; },
       {{0, 1.5}, {2, 2.5}, {7, 1.5}}, true},
      {"sparse restrict", [] { TableValIdx t = sp({{2, 1}}); t.restrict_incr(idx({0, 2, 7}), 1.5); return t; },
       {{2, 2.5}}, true},
      {"dense += w s", [] { TableValIdx t(false, false); t.incr(idx({3}), 1.0); return t; },
       {{0, 0}, {1, 0}, {2, 0}, {3, 1}}, false},
      {"dense += stump", [&] { TableValIdx t = dense({1, 1, 1, 1, 1, 1, 1}); t.incr(idx({2, 1}, &r), 0.5); return t; },
       {{0, 1.5}, {1, 1.5}, {2, 1}, {3, 1.5}, {4, 1}}, false},
      {"dense += stump past range", [&] { TableValIdx t(false, false); t.incr(idx({7, 9}, &r), 1); return t; },
       {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}}, false},
      {"sparse += w o", [] { TableValIdx t = sp({{1, 1}, {5, 1}}); t.incr(sp({{0, 2}, {5, 3}, {6, 1}}), 2.0); return t; },
       {{0, 4}, {1, 1}, {5, 7}, {6, 2}}, true},
      {"sparse restrict o", [] { TableValIdx t = sp({{1, 1}, {5, 1}}); t.restrict_incr(sp({{0, 2}, {5, 3}}), 2.0); return t; },
       {{1, 1}, {5, 7}}, true},
      {"sparse restrict dense", [] { TableValIdx t = sp({{1, 1}, {5, 1}}); t.restrict_incr(dense({1, 2, 3}), 2.0); return t; },
       {{1, 5}, {5, 1}}, true},
      {"sparse += dense", [] { TableValIdx t = sp({{1, 1}, {3, 1}}); t.incr(dense({1, 1, 1, 1, 1}), 2.0); return t; },
       {{0, 2}, {1, 3}, {2, 2}, {3, 3}, {4, 2}}, false},
      {"dense += longer dense", [] { TableValIdx t = dense({1}); t.incr(dense({1, 2}), 3.0); return t; },
       {{0, 4}, {1, 6}}, false},
      {"dense += binary sparse", [] { TableValIdx t = dense({1}); t.incr(sp({{2, 7}}, true), 3.0); return t; },
       {{0, 1}, {1, 0}, {2, 3}}, false},
      {"dense += w a b", [] { TableValIdx t = dense({1}); t.incr(dense({1, 2, 3}), dense({2, 2}), 0.5); return t; },
       {{0, 2}, {1, 2}}, false},
      {"sparse += w a b", [] { TableValIdx t = sp({{1, 1}, {4, 1}}); t.incr(dense({1, 2, 3}), dense({2, 2, 2}), 0.5); return t; },
       {{1, 3}, {4, 1}}, true},
  };
  for (const Case& c : cases) {
    TableValIdx t = c.run();
    EXPECT_EQ(pairs(t), c.expected) << c.what;
    EXPECT_EQ(t.sparse, c.sparse) << c.what;
  }

  // Sparse + dense takes the dense table's header.
  TableValIdx t = sp({{1, 1}});
  TableValIdx o = dense({1, 1});
  o.scale = 0.25f;
  o.sqnorm = 2.0f;
  t.incr(o, 1.0);
  EXPECT_EQ(t.scale, 0.25f);
  EXPECT_EQ(t.sqnorm, 2.0f);
}

// A dense vector receives the full stump profile instead of filled positions: level 1 of a 4-level
// feature with weight 3 gives 3 x 1/3 x (3 - 2 |k - 1|) = 1, 3, 1, -1. Short vectors are
// lengthened with zeros, so index 3 added to a single element gives {3, 0, 0, 2}.
TEST(SparseIncrements, DenseVectorIncrements) {
  StumpData r4 = ranges({4});
  StumpData r32 = ranges({3, 2});
  struct Case {
    const char* what;
    std::function<TableVal()> run;
    std::vector<double> expected;
  } cases[] = {
      {"stump profile", [&] { TableVal v; v.incr(idx({1}, &r4), 3.0); return v; }, {1, 3, 1, -1}},
      {"index list", [] { TableVal v = vec({1}); v.incr(idx({0, 3}), 2.0); return v; }, {3, 0, 0, 2}},
      {"dense o", [] { TableVal v = vec({1}); v.incr(dense({1, 2}), 2.0); return v; }, {3, 4}},
      {"sparse o", [] { TableVal v = vec({1, 1, 1}); v.incr(sp({{1, 2}}), 2.0); return v; }, {1, 5, 1}},
      {"binary o", [] { TableVal v; v.incr(sp({{1, 2}}, true), 2.0); return v; }, {0, 2}},
  };
  for (const Case& c : cases) {
    TableVal v = c.run();
    // The length has to match before the loop, which reads v.data directly up to the expected
    // size.
    ASSERT_EQ(values(v).size(), c.expected.size()) << c.what;
    for (size_t k = 0; k < c.expected.size(); k++) EXPECT_DOUBLE_EQ(v.data[k], c.expected[k]) << c.what;
  }
}

class SparseStumpProfile : public MKEventGuard {};

TEST_F(SparseStumpProfile, ALevelPastItsFeatureRunsOnWithoutWritingPastTheTable) {
  // Level 4 of a 3-level feature writes 4 positions; the next feature then
  // starts one late (warning "p offset"), and its last position would lie
  // past the expanded space of 5 entries.
  StumpData r = ranges({3, 2});
  // The warning goes to a temporary file so that its exact text can be read back.
  FILE* warn = std::tmpfile();
  MKEvent::warnfile = warn;
  TableVal v;
  v.incr(idx({4, 0}, &r), 1.0);
  // Feature 0 gives 0.5 (2 - 2 |k - 4|) = -3, -2, -1, 0 for k = 0 to 3. Feature 1 then writes its
  // first value, 1, at position 4, and its second, -1, has no place left.
  EXPECT_EQ(values(v), (std::vector<double>{-3, -2, -1, 0, 1}));
  // Switching one stream from writing to reading needs a repositioning call in between.
  std::rewind(warn);
  // Zero-filled and read one byte short of its size, so the text is always terminated. The two
  // numbers expected are the position reached, 4, and the feature's own offset, 3.
  char text[32] = {0};
  EXPECT_EQ(std::fread(text, 1, sizeof text - 1, warn), 4u);
  EXPECT_STREQ(text, "4 3\n");
  std::fclose(warn);
}

// Sparse tables take no stump increment, restricted or not. The three-operand form needs both
// factors dense, and the prefix of its message follows the kind of the table being incremented,
// not the kind of the offending factor.
TEST(SparseIncrementsDeathTest, Misuse) {
  StumpData r = ranges({3});
  TableIdx stump = idx({1}, &r);
  TableValIdx s = sp({{1, 1}});
  TableValIdx d = dense({1, 1});
  EXPECT_EXIT(s.incr(stump, 1.0), testing::ExitedWithCode(1),
              exactly("TableValIdx::incr: Cannot be sparse\n" + kUserAdvice));
  EXPECT_EXIT(s.restrict_incr(stump, 1.0), testing::ExitedWithCode(1),
              exactly("TableValIdx::restrict_incr: not defined yet\n" + kUserAdvice));
  EXPECT_EXIT(s.incr(d, s, 1.0), testing::ExitedWithCode(1),
              exactly("SparseFeatVec::incr: continuous only\n" + kUserAdvice));
  EXPECT_EXIT(d.incr(s, d, 1.0), testing::ExitedWithCode(1),
              exactly("ContFeatVec::incr: applied to continuous only\n" + kUserAdvice));
}

// Entries without a partner become 0 but stay in the table; index 3 becomes 4 x 10 x 0.5 = 20.
TEST(SparseMul, PairedValuesOnlyKeepTheirProduct) {
  TableValIdx t = sp({{1, 2}, {3, 4}, {8, 5}, {9, 6}});
  t.mul(sp({{3, 10}}), 0.5);
  EXPECT_EQ(pairs(t), (Pairs{{1, 0}, {3, 20}, {8, 0}, {9, 0}}));
  // The other table's indexes that this one lacks are passed over, before,
  // between and after this table's own (a kernel line against every
  // sample's multiplier).
  TableValIdx line = sp({{2, 1}, {5, 2}, {6, 3}});
  line.mul(sp({{0, 7}, {1, 3}, {2, 4}, {3, 9}, {4, 9}, {5, 0.5f}, {6, 2}, {7, 5}}), 2);
  // Each result is own value x partner x weight: 1 x 4 x 2, 2 x 0.5 x 2 and 3 x 2 x 2.
  EXPECT_EQ(pairs(line), (Pairs{{2, 8}, {5, 2}, {6, 12}}));
  // An empty partner is different: it empties the table instead of leaving zeros behind.
  t.mul(TableValIdx(), 1.0);
  EXPECT_EQ(t.nitems, 0);
  TableValIdx d = dense({1});
  EXPECT_EXIT(d.mul(t, 1.0), testing::ExitedWithCode(1),
              exactly(std::string("TableValIdx::mul: only implemented for sparse so far\n") + memory_advice()));
}

}  // namespace

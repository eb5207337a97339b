// Vector tables: element-wise arithmetic, checked against plain references
// on random tables of every kind.
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "MKutil_sparse.h"
#include "random_tables.h"
#include "table_builders.h"
#include "util_test_support.h"

namespace {

// Shared tail of each error text that the exit tests below expect, so a change in this wording
// shows up in all of them at once.
const std::string kUserAdvice = "Please verify first your input model and your data\n";

// Float equality that takes two NaNs (and two zeros of either sign) as equal.
void expect_same_value(double got, double want, const std::string& what) {
  // NaN compares unequal to itself, so it needs its own branch. The square root of a negative
  // value gets here with NaN on both sides.
  if (std::isnan(want)) {
    EXPECT_TRUE(std::isnan(got)) << what;
  } else {
    // Both sides are narrowed to float because the references are computed in double: 1/3.0 and
    // its float rounding differ as doubles but agree here.
    EXPECT_EQ(static_cast<float>(got), static_cast<float>(want)) << what;
  }
}

// The table's elements against (feature, value) pairs expected in order.
void expect_elements(const TableValIdx& t, const std::vector<std::pair<int, double>>& want,
                     const std::string& what) {
  // The size check comes first because the loop indexes want by the table's count. A failed ASSERT
  // leaves only this helper, and the calling test goes on.
  ASSERT_EQ(t.nitems, static_cast<int>(want.size())) << what << " " << describe(t);
  for (int k = 0; k < t.nitems; k++) {
    // A dense table's feature number is its position, so the stored index is compared only for
    // sparse ones.
    EXPECT_EQ(t.sparse ? t.data[k].index : k, want[k].first) << what << " element " << k;
    expect_same_value(t.data[k].value, want[k].second, what + " element " + std::to_string(k));
  }
}

// Builds the reference result by applying f to each stored element. The std::map yields ascending
// features, the order in which expect_elements walks the table. f is a plain function pointer, so
// lambdas passed here cannot capture.
std::vector<std::pair<int, double>> mapped(const TableValIdx& t, double (*f)(double)) {
  std::vector<std::pair<int, double>> v;
  for (auto [i, x] : as_map(t)) v.push_back({i, f(x)});
  return v;
}

TEST(SparseArith, EverySelectorOnEveryKindOfTable) {
  // Each selector is paired with a plain double version of its function. The limits matter: 'S'
  // gives -85 for zero and negative values and 85 from 1 upwards, instead of infinities or NaN,
  // while '/' and 'L' have no such limit, so a zero entry gives an infinity. 'g' returns a zero
  // itself, which keeps its sign.
  struct Op {
    char op;
    double (*ref)(double);
  } ops[] = {
      {'-', [](double v) { return -v; }},
      {'/', [](double v) { return 1 / v; }},
      {'2', [](double v) { return v * v; }},
      {'L', [](double v) { return std::log(v); }},
      {'S', [](double v) { return v <= 1e-37 ? -85 : 1 - v <= 1e-37 ? 85 : std::log(v / (1 - v)); }},
      {'a', [](double v) { return std::fabs(v); }},
      {'e', [](double v) { return std::exp(v); }},
      {'g', [](double v) { return v > 0 ? 1 : v == 0 ? v : -1; }},
      {'n', [](double v) { return v > 0 ? 0 : v; }},
      {'p', [](double v) { return v < 0 ? 0 : v; }},
      {'r', [](double v) { return std::sqrt(v); }},
      {'s', [](double v) { return v < -85 ? 1e-37 : v > 85 ? 1 : 1 / (1 + std::exp(-v)); }},
  };
  // A fixed seed draws the same tables on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (const Op& o : ops) {
    for (TablePick p : every_pick()) {
      TableValIdx t = random_table(rng, p.kind, p.n);
      TableValIdx before = t;
      t.arith(o.op);
      std::string what = std::string("op ") + o.op + " on " + describe(before);
      // logf and expf may differ from the double functions in the last bit.
      if (o.op == 'L' || o.op == 'e') {
        ASSERT_EQ(t.nitems, before.nitems) << what;
        for (auto [i, x] : as_map(before)) {
          double want = o.ref(x), got = as_map(t)[i];
          // The tolerance is relative, so log(1) = 0 must match exactly. For log(0) and log(-1)
          // there is no finite reference, and only being NaN or not is compared.
          if (std::isfinite(want))
            EXPECT_NEAR(got, want, 1e-6 * std::fabs(want)) << what;
          else
            EXPECT_EQ(std::isnan(got), std::isnan(want)) << what;
        }
      } else {
        expect_elements(t, mapped(before, o.ref), what);
      }
      // The flag must be cleared for empty tables too, unlike apply_func, which leaves an empty
      // binary table binary.
      EXPECT_FALSE(t.binary) << what;
      EXPECT_EQ(t.sparse, before.sparse) << what;
    }
  }
}

TEST(SparseArith, SelectorEdgeValues) {
  // The limits are strict: -86 becomes 1e-37, while -85 still goes through the formula and gives
  // about 1.2e-37.
  TableValIdx s = dense({-86, -85, 85, 86});
  s.arith('s');
  expect_elements(s, {{0, 1e-37}, {1, 1 / (1 + std::exp(85.0))}, {2, 1 / (1 + std::exp(-85.0))}, {3, 1}},
                  "sigmoid");
  TableValIdx logit = dense({0, 1, 0.5f});
  logit.arith('S');
  expect_elements(logit, {{0, -85}, {1, 85}, {2, 0}}, "logit");
  // NaN is neither above nor equal to zero, so it falls through to -1.
  TableValIdx sign = dense({2.5f, -0.1f, -0.0f, NAN});
  sign.arith('g');
  expect_elements(sign, {{0, 1}, {1, -1}, {2, 0}, {3, -1}}, "sign");
  // expect_elements takes zeros of either sign as equal, so the kept minus sign needs a check of
  // its own.
  EXPECT_TRUE(std::signbit(sign.data[2].value));
  // An absent index of a sparse table stays absent whatever the function.
  TableValIdx e = sp({{3, 0}, {7, 1}});
  e.arith('e');
  EXPECT_EQ(pairs(e), (Pairs{{3, 1}, {7, expf(1)}}));
}

TEST(SparseArith, UnknownSelectorEndsTheProcess) {
  TableValIdx t(true, true);
  // The statement runs in a child process, so the exit does not end the test program. The table
  // has no elements: the selector is rejected even when there is nothing to compute.
  EXPECT_EXIT(t.arith('x'), testing::ExitedWithCode(1),
              exactly("TableValIdx::Arith: Selector x does not correspond to any operation\n" +
                      kUserAdvice));
}

TEST(SparseArith, AffineFillSumAndFunction) {
  std::mt19937 rng(11);
  for (TablePick p : every_pick()) {
    TableValIdx t = random_table(rng, p.kind, p.n);
    std::string what = describe(t);
    double want_sum = 0;
    for (auto [i, x] : as_map(t)) want_sum += x;
    // The pool values are exact binary fractions, so the order of summation cannot change the
    // result.
    EXPECT_DOUBLE_EQ(t.sum_values(), want_sum) << what;

    TableValIdx a = t;
    a.muladd(2, -0.5);
    expect_elements(a, mapped(t, [](double v) { return 2 * v - 0.5; }), "muladd " + what);
    EXPECT_FALSE(a.binary);

    TableValIdx f = t;
    f.apply_func([](double v) { return v * 10 + 1; });
    expect_elements(f, mapped(t, [](double v) { return v * 10 + 1; }), "apply_func " + what);
    EXPECT_EQ(f.binary, t.binary && t.nitems == 0) << what;  // the values are no longer 1
    // With the identity function the ones stay ones, so the binary flag must survive: it depends
    // on the resulting values, not on the call.
    TableValIdx same = t;
    same.apply_func([](double v) { return v; });
    EXPECT_EQ(same.binary, t.binary) << what;

    TableValIdx zero = t, one = t;
    zero.init_all_value(0);
    one.init_all_value(1);
    expect_elements(one, mapped(t, [](double) { return 1.0; }), "fill " + what);
    EXPECT_EQ(zero.binary, t.binary) << what;  // the test is against 0, not 1
    EXPECT_FALSE(one.binary) << what;
  }
  TableVal v = vec({1, -2});
  v.muladd(3, 0.25);
  EXPECT_EQ(values(v), (std::vector<double>{3.25, -5.75}));
}

// Not symmetric, so swapped operands show: 2 with 3 gives 23, 3 with 2 gives 32.
double combine(double a, double b) { return a * 10 + b; }

TEST(SparseArith, TwoTableFunctionKeepsTheCommonSupport) {
  std::mt19937 rng(5);
  for (TablePick p : every_pick()) {
    for (TablePick q : every_pick()) {
      TableValIdx t = random_table(rng, p.kind, p.n), o = random_table(rng, q.kind, q.n);
      if (!t.sparse && o.sparse) continue;  // an error, below
      std::string what = describe(t) + " with " + describe(o);
      std::map<int, double> om = as_map(o);
      std::vector<std::pair<int, double>> want, restricted;
      for (auto [i, x] : as_map(t)) {
        // Presence is looked up with count before om[i] is read, since operator[] would insert a
        // missing feature.
        bool held = om.count(i) > 0;
        // A sparse table drops what the other lacks: {1:2, 4:3} with {4:0.5} leaves {4:30.5}. A
        // dense one keeps its length and its old value there: {2, 3} with {1} gives {21, 3}.
        if (t.sparse && !held) continue;
        want.push_back({i, held ? combine(x, om[i]) : x});
        restricted.push_back({i, x});
      }
      TableValIdx r = t;
      r.apply_func2(o, combine);
      expect_elements(r, want, what);
      if (t.sparse) {
        EXPECT_FALSE(r.binary) << what;
        TableValIdx n = t;
        // A null function only restricts the table to the common features and leaves the values as
        // they were.
        n.apply_func2(o, nullptr);
        expect_elements(n, restricted, "null function " + what);
      }
    }
  }
  TableValIdx d = dense({1});
  EXPECT_EXIT(d.apply_func2(sp({{0, 1}}), combine), testing::ExitedWithCode(1),
              exactly("ContFeatVec::apply_func: All datatypes must be continuous\n" + kUserAdvice));
}

// Each operand has its own power of ten, so a swapped or skipped one shows in the digits: f5(1, 2,
// 3, 4, 5) is 54321.
double f3(double v, double a, double b) { return v + 10 * a + 100 * b; }
double f4(double v, double a, double b, double c) { return f3(v, a, b) + 1000 * c; }
double f5(double v, double a, double b, double c, double d) { return f4(v, a, b, c) + 1e4 * d; }

TEST(SparseArith, ThreeToFiveTablesReadTheOperandsByIndex) {
  std::mt19937 rng(3);
  for (TablePick p : every_pick()) {
    TableValIdx t = random_table(rng, p.kind, p.n);
    // Operand lengths run from 1 to 12 against features 0 to 11, so operands often end before t's
    // features do.
    TableValIdx a = random_table(rng, KIND_VALUE_ONLY, 1 + rng() % 12);
    TableValIdx b = random_table(rng, KIND_VALUE_ONLY, 1 + rng() % 12);
    TableValIdx c = random_table(rng, KIND_VALUE_ONLY, 1 + rng() % 12);
    TableValIdx d = random_table(rng, KIND_VALUE_ONLY, 1 + rng() % 12);
    std::string what = describe(t);
    std::vector<std::pair<int, double>> w3, w4, w5;
    for (auto [i, v] : as_map(t)) {
      // Elements at or past the end of the shortest operand are dropped, even from a dense table,
      // where apply_func2 would keep them: five elements with operands of 3 and 8 leave three.
      if (i < std::min(a.nitems, b.nitems)) w3.push_back({i, f3(v, a[i].value, b[i].value)});
      if (i < std::min({a.nitems, b.nitems, c.nitems}))
        w4.push_back({i, f4(v, a[i].value, b[i].value, c[i].value)});
      if (i < std::min({a.nitems, b.nitems, c.nitems, d.nitems}))
        w5.push_back({i, f5(v, a[i].value, b[i].value, c[i].value, d[i].value)});
    }
    TableValIdx r3 = t, r4 = t, r5 = t;
    r3.apply_func3(a, b, f3);
    r4.apply_func4(a, b, c, f4);
    r5.apply_func5(a, b, c, d, f5);
    expect_elements(r3, w3, "apply_func3 " + what);
    expect_elements(r4, w4, "apply_func4 " + what);
    expect_elements(r5, w5, "apply_func5 " + what);
    EXPECT_FALSE(r3.binary || r4.binary || r5.binary) << what;
  }
  // The sparse operand sits in a different place in each call below. In the last one the 0 1 0 of
  // the message lines up with the final three operands, of which only the middle one is sparse.
  TableValIdx t = dense({1}), de = dense({1}), s = sp({{0, 1}});
  EXPECT_EXIT(t.apply_func3(de, s, f3), testing::ExitedWithCode(1),
              exactly("TableValIdx::apply_fun: Last 2 arguments must be continuous\n" + kUserAdvice));
  EXPECT_EXIT(t.apply_func4(s, de, de, f4), testing::ExitedWithCode(1),
              exactly("TableValIdx::apply_func4: Last 3 arguments must be continuous\n" + kUserAdvice));
  EXPECT_EXIT(t.apply_func5(de, de, s, de, f5), testing::ExitedWithCode(1),
              exactly("TableValIdx::apply_func5: Last 3 arguments must be continuous 0 1 0\n" +
                      kUserAdvice));
}

TEST(SparseArith, MultiplyTakesAnAbsentIndexAsZero) {
  std::mt19937 rng(9);
  for (TablePick p : every_pick()) {
    for (TablePick q : every_pick()) {
      TableValIdx t = random_table(rng, p.kind, p.n), o = random_table(rng, q.kind, q.n);
      std::string what = describe(t) + " times " + describe(o);
      std::map<int, double> tm = as_map(t), om = as_map(o);
      if (!t.sparse) {
        // A dense table covers o's feature range, lengthened with zeros.
        int range = o.nitems == 0 ? 0 : (o.sparse ? o.data[o.nitems - 1].index + 1 : o.nitems);
        // One dense element times a sparse table whose last feature is 7 becomes eight elements,
        // the seven new ones zero.
        for (int i = t.nitems; i < range; i++) tm[i] = 0;
      }
      std::vector<std::pair<int, double>> want;
      // A feature the other table lacks is kept with value 0, not removed.
      for (auto [i, x] : tm) want.push_back({i, om.count(i) ? x * om[i] : 0.0});
      TableValIdx r = t;
      r.multiply(o);
      expect_elements(r, want, what);
      EXPECT_EQ(r.binary, t.sparse ? false : t.binary) << what;
    }
  }
  TableValIdx s = sp({{1, 2}, {3, 4}, {8, 5}});
  // Feature 5 exists only in the operand and is not added; feature 8 lies past the operand's last
  // element and must still become 0.
  s.multiply(sp({{3, 10}, {5, 1}}));
  EXPECT_EQ(pairs(s), (Pairs{{1, 0}, {3, 40}, {8, 0}}));
}

TEST(SparseArith, BoolFilterGivesTheBinarySetOfPassingFeatures) {
  std::mt19937 rng(13);
  for (TablePick p : every_pick()) {
    TableValIdx src = random_table(rng, p.kind, p.n);
    // The target starts with feature 40, outside the random range of 12, so any leftover of its
    // old content would show.
    TableValIdx t = sp({{40, 2}});
    // Zeros do not pass, and passing features get value 1 whatever they held: a dense {-1, 2, 0,
    // 3} gives {1:1, 3:1}.
    t.bool_filter(src, [](double v) { return v > 0; });
    std::vector<std::pair<int, double>> want;
    for (auto [i, x] : as_map(src))
      if (x > 0) want.push_back({i, 1});
    expect_elements(t, want, describe(src));
    // The result is a sparse binary table even when the source is dense or nothing passes.
    EXPECT_TRUE(t.sparse && t.binary);
  }
}

}  // namespace

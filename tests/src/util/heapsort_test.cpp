// Heap sorts: the order of equal elements (it shows in the tagger's ranking)
// and plain correctness of all ten entry points.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "MKutil_vec.h"
#include "util_test_support.h"

namespace {

template <class T>
Mvec<T> make(const std::vector<T>& xs) {
  Mvec<T> v;
  for (T x : xs) v.append() = x;
  return v;
}

template <class T>
std::vector<T> items(const Mvec<T>& v, int n) {
  return std::vector<T>(v.data, v.data + n);
}

TEST(HeapSort, OrderOfEqualElements) {
  struct Case {
    bool down;
    std::vector<double> in, out;
    std::vector<int> idx;
  } cases[] = {
      {true, {0.5, 0.9, 0.5}, {0.9, 0.5, 0.5}, {1, 2, 0}},
      {true, {0.4, 0.4, 0.4}, {0.4, 0.4, 0.4}, {1, 2, 0}},
      {false, {0.4, 0.4, 0.4}, {0.4, 0.4, 0.4}, {1, 2, 0}},
      {false, {0.3, 0.7, 0.7, 0.1}, {0.1, 0.3, 0.7, 0.7}, {3, 0, 2, 1}},
      {true, {0.3, 0.7, 0.7, 0.1}, {0.7, 0.7, 0.3, 0.1}, {1, 2, 0, 3}},
      {true, {0.2, 0.1}, {0.2, 0.1}, {0, 1}},
      {true, {0.1, 0.2}, {0.2, 0.1}, {1, 0}},
  };
  for (const Case& c : cases) {
    Mvec<double> v = make(c.in);
    Mvec<int> idx;
    for (size_t k = 0; k < c.in.size(); k++) idx.append() = static_cast<int>(k);
    if (c.down)
      sort_double_down(v, idx);
    else
      sort_double_up(v, idx);
    EXPECT_EQ(items(v, v.nitems), c.out);
    EXPECT_EQ(items(idx, idx.nitems), c.idx);
  }
}

TEST(HeapSort, ShortVectorsAndSlotsPastTheCountAreUntouched) {
  Mvec<int> v = make<int>({1, 2, 3, 4, 9});
  Mvec<int> idx = make<int>({5, 6, 7, 8, 9});
  v.set_nitems(1);
  sort_int_down(v, idx);
  EXPECT_EQ(items(v, 5), (std::vector<int>{1, 2, 3, 4, 9}));
  EXPECT_EQ(items(idx, 5), (std::vector<int>{5, 6, 7, 8, 9}));
  v.set_nitems(0);
  sort_int_up(v);
  EXPECT_EQ(v[0], 1);

  v.set_nitems(4);
  sort_int_down(v);
  EXPECT_EQ(items(v, 5), (std::vector<int>{4, 3, 2, 1, 9}));

  // The companion is used at the sorted positions whatever its own count.
  Mvec<int> w = make<int>({3, 1, 2});
  Mvec<int> tags = make<int>({30, 10, 20});
  tags.set_nitems(0);
  sort_int_up(w, tags);
  EXPECT_EQ(items(tags, 3), (std::vector<int>{10, 20, 30}));
}

TEST(HeapSort, NaNStopsTheSift) {
  // A comparison with NaN is false both ways: the NaN is left where the
  // procedure puts it and the other elements are still heap-ordered.
  Mvec<double> v = make<double>({NAN, 2.0, 1.0});
  sort_double_up(v);
  EXPECT_EQ(v[0], 1.0);
  EXPECT_EQ(v[1], 2.0);
  EXPECT_TRUE(std::isnan(v[2]));
}

TEST(HeapSort, AllEntryPointsSort) {
  std::mt19937 gen(7);
  std::uniform_int_distribution<int> pick(0, 40);  // many ties
  for (int n : {2, 3, 10, 257, 1000}) {
    std::vector<int> in(n);
    for (int& x : in) x = pick(gen);
    std::vector<int> up = in, down = in;
    std::sort(up.begin(), up.end());
    std::sort(down.rbegin(), down.rend());

    auto check_idx = [&](const Mvec<int>& idx, auto key) {
      std::vector<int> seen = items(idx, n);
      for (int k = 0; k < n; k++) ASSERT_EQ(key(k), in[seen[k]]);
      std::sort(seen.begin(), seen.end());
      for (int k = 0; k < n; k++) ASSERT_EQ(seen[k], k);
    };
    auto iota = [&]() {
      Mvec<int> idx;
      for (int k = 0; k < n; k++) idx.append() = k;
      return idx;
    };

    Mvec<int> vi = make(in), ii = iota();
    sort_int_up(vi, ii);
    EXPECT_EQ(items(vi, n), up);
    check_idx(ii, [&](int k) { return vi[k]; });
    vi = make(in);
    ii = iota();
    sort_int_down(vi, ii);
    EXPECT_EQ(items(vi, n), down);
    check_idx(ii, [&](int k) { return vi[k]; });
    vi = make(in);
    sort_int_up(vi);
    EXPECT_EQ(items(vi, n), up);
    vi = make(in);
    sort_int_down(vi);
    EXPECT_EQ(items(vi, n), down);

    std::vector<double> ind(in.begin(), in.end());
    std::vector<double> upd(up.begin(), up.end()), downd(down.begin(), down.end());
    Mvec<double> vd = make(ind);
    Mvec<int> id = iota();
    sort_double_up(vd, id);
    EXPECT_EQ(items(vd, n), upd);
    check_idx(id, [&](int k) { return static_cast<int>(vd[k]); });
    vd = make(ind);
    id = iota();
    sort_double_down(vd, id);
    EXPECT_EQ(items(vd, n), downd);
    check_idx(id, [&](int k) { return static_cast<int>(vd[k]); });
    vd = make(ind);
    sort_double_up(vd);
    EXPECT_EQ(items(vd, n), upd);
    vd = make(ind);
    sort_double_down(vd);
    EXPECT_EQ(items(vd, n), downd);

    std::vector<float> inf(in.begin(), in.end());
    std::vector<float> upf(up.begin(), up.end()), downf(down.begin(), down.end());
    Mvec<float> vf = make(inf);
    sort_float_up(vf);
    EXPECT_EQ(items(vf, n), upf);
    vf = make(inf);
    sort_float_down(vf);
    EXPECT_EQ(items(vf, n), downf);
  }
}

// The first k places of the heap sort's ranking, picked without a full sort
// when that cannot change them: checked against the heap sort itself on
// vectors with many ties, signed zeros and NaN, with every position looked
// at and with the candidate lists a sparse scorer passes (the touched
// positions plus the k + 1 best of the untouched ones).
TEST(HeapSort, BestPlacesAreTheHeapSortsOwn) {
  std::mt19937 gen(11);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  auto draw = [&](bool allow_nan) {
    double u = unit(gen);
    if (u < 0.45) return std::vector<double>{0.25, 0.5, 0.75}[gen() % 3];  // ties
    if (u < 0.48) return (gen() % 2) ? 0.0 : -0.0;
    if (allow_nan && u < 0.50) return static_cast<double>(NAN);
    return unit(gen);
  };
  auto same_bits = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
  int fast_answers = 0;
  for (int trial = 0; trial < 600; trial++) {
    const int n = std::vector<int>{1, 2, 3, 6, 40, 300}[trial % 6];
    const bool sparse = trial % 2 == 1;
    // Sparse vectors: few touched positions over a background of levels,
    // NaN only where touched, as the candidate promise requires.
    std::vector<double> v(n);
    std::vector<bool> touched(n, !sparse);
    for (int i = 0; i < n; i++) {
      if (sparse && gen() % 4 == 0) touched[i] = true;
      v[i] = draw(touched[i] && trial % 3 == 0);
      if (!touched[i] && trial % 5 != 0) v[i] = 0.25 * (gen() % 3);  // background ties
    }
    Mvec<double> sorted = make(v);
    Mvec<int> order;
    for (int i = 0; i < n; i++) order.append() = i;
    sort_double_down(sorted, order);
    for (int k : {-1, 0, 1, 2, 3, 5, n - 1, n, n + 2}) {
      std::vector<int> cand;
      if (sparse) {
        std::vector<int> rest;
        for (int i = 0; i < n; i++) (touched[i] ? cand : rest).push_back(i);
        std::shuffle(rest.begin(), rest.end(), gen);
        std::stable_sort(rest.begin(), rest.end(), [&](int a, int b) { return v[a] > v[b]; });
        for (int i = 0; i < static_cast<int>(rest.size()) && i <= k; i++) cand.push_back(rest[i]);
        std::shuffle(cand.begin(), cand.end(), gen);
      }
      const int places = std::max(0, std::min(k, n));
      std::vector<double> out(n + 3, -7.0);
      std::vector<int> idx(n + 3, -7);
      rank_double_down(v.data(), n, k, sparse ? cand.data() : nullptr,
                       static_cast<int>(cand.size()), out.data(), idx.data());
      for (int i = 0; i < places; i++) {
        ASSERT_TRUE(same_bits(out[i], sorted[i])) << "trial " << trial << " k " << k << " at " << i;
        ASSERT_EQ(idx[i], order[i]) << "trial " << trial << " k " << k << " at " << i;
      }
      for (int i = places; i < n + 3; i++) ASSERT_EQ(idx[i], -7) << "written past the k places";
      bool distinct_top = places > 0 && places < n;
      for (int i = 0; distinct_top && i < places; i++)
        distinct_top = sorted[i] > sorted[i + 1];
      if (distinct_top) fast_answers++;
    }
  }
  EXPECT_GT(fast_answers, 200);  // the ranking without a full sort is exercised, not only the fallback
}

}  // namespace

// Heap sorts: the order of equal elements (it shows in the tagger's ranking)
// and plain correctness of all ten entry points.
#include <algorithm>
#include <cmath>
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

}  // namespace

// MKutil_sparse_select.cpp: the selections of a valued table (the n best or
// worst values, the values above a threshold, the extreme value, the median)
// and the feature slices.  See MKutil_sparse.h.
//
// The n best are found by a partial quickselect (median of three, the
// pivot's neighbours as sentinels) and then heap-sorted; both steps are
// fixed, so the order of equal values is reproducible.  Cost: O(N) expected
// for the selection, O(k log k) for the sort of the k kept.
#include <cmath>
#include <cstdlib>

#include "MKutil_sparse.h"

namespace {

inline int feature_of(const TableValIdx& t, int k) { return t.sparse ? t.data[k].index : k; }

struct Larger {
  bool operator()(const ElemValIdx& x, const ElemValIdx& y) const { return x.value > y.value; }
};
struct Smaller {
  bool operator()(const ElemValIdx& x, const ElemValIdx& y) const { return x.value < y.value; }
};
struct IndexBefore {
  bool operator()(const ElemValIdx& x, const ElemValIdx& y) const { return x.index < y.index; }
};

inline void swap_elems(ElemValIdx& x, ElemValIdx& y) {
  ElemValIdx t = x;
  x = y;
  y = t;
}

// Brings the k first elements of the order `ahead` to a[0 .. k-1]
// (1 <= k <= n), in no particular order among themselves.
template <class Ahead>
void partial_select(ElemValIdx* a, int n, int k, Ahead ahead) {
  const int t = k - 1;
  int l = 0, r = n - 1;
  while (l + 1 < r) {
    const int mid = (l + r) / 2;
    swap_elems(a[mid], a[l + 1]);
    if (ahead(a[r], a[l + 1])) swap_elems(a[r], a[l + 1]);
    if (ahead(a[r], a[l])) swap_elems(a[r], a[l]);
    if (ahead(a[l], a[l + 1])) swap_elems(a[l], a[l + 1]);
    // a[l + 1] is not behind the pivot a[l], a[r] not ahead of it: they stop
    // both scans (the bounds only guard against a comparison that is not an
    // order).
    const ElemValIdx p = a[l];
    int i = l + 1, j = r;
    for (;;) {
      do i++; while (i < r && ahead(a[i], p));
      do j--; while (j > l + 1 && ahead(p, a[j]));
      if (j < i) break;
      swap_elems(a[i], a[j]);
    }
    a[l] = a[j];
    a[j] = p;
    if (j >= t) r = j - 1;
    if (j <= t) l = i;
  }
  if (l + 1 == r && ahead(a[r], a[l])) swap_elems(a[r], a[l]);
}

void check_slice(const char* label, int step, int start) {
  if (step < 1 || start < 0)
    MKEvent::user_input_err(label, "Slice step %d must be at least 1 and start %d at least 0\n",
                            step, start);
}

}  // namespace

void TableValIdx::select_nbest(int n) {
  const int N = nitems;
  if (N <= n) {
    mk_heapsort(data, nullptr, N, Larger());
    return;
  }
  int k = n;
  if (n < 1) {
    MKEvent::warn("n_best_values: at lest one value %d %d\n", n, N);
    if (N == 0) return;
    k = 1;
  }
  partial_select(data, N, k, Larger());
  nitems = k;
  mk_heapsort(data, nullptr, k, Larger());
}

void TableValIdx::get_max_value(const TableValIdx& src, int n, bool positive_only) {
  if (&src == this) {
    TableValIdx copy(src);
    get_max_value(copy, n, positive_only);
    return;
  }
  sparse = true;
  if (n == 0 || src.nitems == 0) return;
  set_nitems(src.nitems);
  int c = 0;
  for (int k = 0; k < src.nitems; k++) {
    const float v = src.data[k].value;
    if (positive_only && !(v > 0) && !std::isnan(v)) continue;
    data[c++] = ElemValIdx{feature_of(src, k), v};
  }
  nitems = c;
  const long long m = n < 0 ? -static_cast<long long>(n) : n;
  if (c < m) return;
  if (n > 0)
    partial_select(data, c, static_cast<int>(m), Larger());
  else
    partial_select(data, c, static_cast<int>(m), Smaller());
  nitems = static_cast<int>(m);
  mk_heapsort(data, nullptr, nitems, IndexBefore());
}

void TableValIdx::get_larger_than_value(const TableValIdx& src, double t) {
  if (&src == this) {
    TableValIdx copy(src);
    get_larger_than_value(copy, t);
    return;
  }
  sparse = true;
  if (src.nitems == 0) return;
  const float ft = static_cast<float>(t);
  set_nitems(src.nitems);
  int c = 0;
  for (int k = 0; k < src.nitems; k++) {
    const float v = src.data[k].value;
    if (v > ft || std::isnan(v)) data[c++] = ElemValIdx{feature_of(src, k), v};
  }
  nitems = c;
}

double TableValIdx::get_extreme_value(const TableValIdx& src) {
  sparse = true;
  if (src.nitems == 0) return 0;
  float best = 0.0f;
  int at = -1;
  for (int k = 0; k < src.nitems; k++) {
    if (std::fabs(src.data[k].value) > best) {
      best = std::fabs(src.data[k].value);
      at = k;
    }
  }
  // Read before this table's block goes: src may be this very table.
  const int feature = at >= 0 ? feature_of(src, at) : src.data[0].index;
  const double value = at >= 0 ? src.data[at].value : 0.0;
  Mvec<ElemValIdx>::init(1);
  data[0] = ElemValIdx{feature, 1.0f};
  return value;
}

double TableValIdx::get_median_value() const {
  if (nitems == 0) return 0;
  Mvec<double> v(nitems);
  for (int k = 0; k < nitems; k++) v.data[k] = data[k].value;
  sort_double_up(v);
  const int n = v.nitems;
  if (n % 2 == 1) return v.data[n / 2];
  return 0.5 * (v.data[n / 2 - 1] + v.data[n / 2]);
}

void TableValIdx::extract_slice(const TableValIdx& src, int step, int start) {
  check_slice("TableValIdx::extract_slice", step, start);
  if (&src == this) {
    TableValIdx copy(src);
    extract_slice(copy, step, start);
    return;
  }
  sparse = true;
  long long N = 0;
  if (src.nitems > 0) N = src.sparse ? src.data[src.nitems - 1].index + 1LL : src.nitems;
  if (step > N) step = static_cast<int>(N < 0 ? 0 : N);
  if (step <= start) return;
  int c = 0;
  for (int k = 0; k < src.nitems; k++)
    if (feature_of(src, k) % step == start) c++;
  set_nitems(c);
  c = 0;
  for (int k = 0; k < src.nitems; k++) {
    const int f = feature_of(src, k);
    if (f % step == start) data[c++] = ElemValIdx{f, 0.0f};
  }
}

void TableValIdx::create_slice(int n, int step, int start) {
  if (n < 0) n = 0;
  if (step == -1) {
    sparse = false;
    set_nitems(n);
    for (int k = 0; k < n; k++) data[k] = ElemValIdx{k, 0.0f};
    return;
  }
  check_slice("TableValIdx::create_slice", step, start);
  sparse = true;
  if (step > n) step = n;
  if (start >= step) return;
  set_nitems((n - 1 - start) / step + 1);
  int c = 0;
  for (long long f = start; f < n; f += step) data[c++] = ElemValIdx{static_cast<int>(f), 0.0f};
}

void TableValIdx::create_slice_random(int n, int step) {
  check_slice("TableValIdx::create_slice_random", step, 0);
  sparse = true;
  nitems = 0;
  if (n <= 0) return;
  if (step > n) step = n;
  const long long cap = 2LL * (n / step);
  const long long limit = 1LL << 31;
  resize(static_cast<int>(cap < n ? cap : n));
  long long i = 0;
  int c = 0;
  for (;;) {
    long long r = std::rand();
    while (r * step >= limit) {
      i++;
      r = std::rand();
    }
    if (i >= n) break;
    data[c++] = ElemValIdx{static_cast<int>(i), 0.0f};
    if (c >= cap) break;
    if (++i >= n) break;
  }
  nitems = c;
}

// Small builders and views of vector tables for the unit tests.
#pragma once

#include <utility>
#include <vector>

#include "MKutil_sparse.h"
#include "MKutil_uhandler.h"

// Builds index, valued, dense and stump tables, row arrays and stump ranges from plain vectors,
// and turns tables back into vectors so that tests can compare them whole. The builders append in
// the given order without sorting or removing duplicates, which lets tests pass rows in any order.
typedef std::vector<std::pair<int, float>> Pairs;

inline Pairs pairs(const TableValIdx& t) {
  Pairs p;
  for (int k = 0; k < t.nitems; k++) p.push_back({t.data[k].index, t.data[k].value});
  return p;
}

inline std::vector<int> indexes(const TableIdx& t) {
  std::vector<int> v;
  for (int k = 0; k < t.nitems; k++) v.push_back(t.data[k].index);
  return v;
}

inline std::vector<double> values(const TableVal& t) {
  return std::vector<double>(t.data, t.data + t.nitems);
}

inline TableIdx idx(std::vector<int> v, const StumpData* stump = nullptr) {
  TableIdx t;
  for (int i : v) t.append().index = i;
  // Only the pointer is stored, so the ranges must outlive the table and its use.
  t.stump = stump;
  return t;
}

inline TableValIdx sp(Pairs p, bool binary = false) {
  TableValIdx t(true, binary);
  for (auto [i, v] : p) t.append() = ElemValIdx{i, v};
  return t;
}

inline TableValIdx dense(std::vector<float> v, const StumpData* stump = nullptr) {
  TableValIdx t(false, false);
  for (size_t k = 0; k < v.size(); k++) t.append() = ElemValIdx{static_cast<int>(k), v[k]};
  t.stump = stump;
  return t;
}

// A valued table holding stump levels in its indexes.
inline TableValIdx levels(std::vector<int> lv, const StumpData* stump) {
  TableValIdx t(false, false);
  // The value 0.25 is a filler: the transposer's test of valued rows expects 1 for such entries.
  for (int v : lv) t.append() = ElemValIdx{v, 0.25f};
  t.stump = stump;
  return t;
}

inline TableVal vec(std::vector<double> v) {
  TableVal t;
  for (double x : v) t.append() = x;
  return t;
}

// A row array holding the given rows.
template <class T>
Mvec<T> rows_of(std::vector<T> v) {
  Mvec<T> rows;
  rows.set_nitems(static_cast<int>(v.size()));
  for (size_t k = 0; k < v.size(); k++) rows[static_cast<int>(k)] = v[k];
  return rows;
}

// Stump ranges for the given level counts.
inline StumpData ranges(std::vector<int> sizes, bool with_scales = true) {
  // The offsets are running sums with the total as one extra last item: sizes {3, 2} give offsets
  // 0, 3, 5 and scales 0.5 and 1.
  StumpData r;
  int total = 0;
  for (int s : sizes) {
    r.sizes.append() = s;
    r.offsets.append() = total;
    total += s;
    if (with_scales) r.scales.append() = 1.0 / (s - 1.0);
  }
  r.offsets.append() = total;
  return r;
}

// MKutil_sparse.cpp: construction, kinds, copies, comparison and lookup of
// the vector tables. See MKutil_sparse.h.
#include "MKutil_sparse.h"

#include <cstdlib>

// ---------------------------------------------------------------- TableIdx

void TableIdx::init(feature_data_t kind) {
  if (kind != DATA_BSPARSE && kind != DATA_BSTUMP)
    MKEvent::data_input_err("TableIdx::init", "Only bsparse datatype supported by binary MORKA");
}

void TableIdx::copy(const TableValIdx& v) {
  if (stump != nullptr) MKEvent::user_input_err("TableIdx::copy", "not implemented yet");
  scale = v.scale;
  sqnorm = v.sqnorm;
  set_nitems(v.nitems);
  for (int k = 0; k < v.nitems; k++) data[k].index = v.data[k].index;
}

bool TableIdx::identical(const TableIdx& a, const TableIdx& b) {
  if (a.nitems != b.nitems) return false;
  for (int k = 0; k < a.nitems; k++)
    if (a.data[k].index != b.data[k].index) return false;
  return true;
}

bool TableIdx::order(const TableIdx& a, const TableIdx& b) {
  int n = a.nitems < b.nitems ? a.nitems : b.nitems;
  for (int k = 0; k < n; k++) {
    if (a.data[k].index > b.data[k].index) return false;
    if (a.data[k].index < b.data[k].index) return true;
  }
  // Reached when the shorter list is a prefix of the longer one: {1, 4, 7} against {1, 4} tests 3
  // >= 2 and goes first, while the swapped call tests 2 >= 3 and gives false.
  return a.nitems >= b.nitems;
}

// ------------------------------------------------------------- TableValIdx

TableValIdx::TableValIdx(int n) : sparse(true), binary(false) { Mvec<ElemValIdx>::init(n); }

void TableValIdx::init(bool sparse_, bool binary_) {
  sparse = sparse_;
  binary = binary_;
  release();
  scale = 1.0f;
  sqnorm = 1.0f;
}

void TableValIdx::init(feature_data_t kind) {
  switch (kind) {
    case DATA_BSPARSE: init(true, true); break;
    case DATA_SPARSE: init(true, false); break;
    case DATA_CONTINUOUS: init(false, false); break;
    default: MKEvent::data_input_err("TableValIdx::init", "unknown data type %d", static_cast<int>(kind));
  }
}

void TableValIdx::copy(const TableIdx& s) {
  scale = s.scale;
  sqnorm = s.sqnorm;
  sparse = true;
  binary = true;
  set_nitems(s.nitems);
  for (int k = 0; k < s.nitems; k++) data[k] = ElemValIdx{s.data[k].index, 1.0f};
}

void TableValIdx::copy(const Mvec<double>& d) {
  sparse = false;
  binary = false;
  set_nitems(d.nitems);
  for (int k = 0; k < d.nitems; k++) data[k] = ElemValIdx{k, static_cast<float>(d.data[k])};
}

void TableValIdx::extend_feat(int n) {
  // The old count is kept because set_nitems changes nitems and the loop must start at the first
  // new element. New indexes equal their positions, which suits a dense table; a sparse {2, 5}
  // extended to 4 would gain 2 and 3 after the 5 and lose its ascending order.
  int old = nitems;
  if (old >= n) return;
  set_nitems(n);
  for (int k = old; k < n; k++) data[k] = ElemValIdx{k, 0.0f};
}

bool TableValIdx::identical(const TableValIdx& a, const TableValIdx& b) {
  if (a.sparse != b.sparse)
    MKEvent::memory_or_implement_err("TableValIdx::identical", "Same data types");
  if (a.nitems != b.nitems) return false;
  // Dense tables match by position, so their stored indexes are not compared. A NaN value makes
  // the result false, even for a table compared with itself.
  if (!a.sparse) {
    for (int k = 0; k < a.nitems; k++)
      if (!(a.data[k].value == b.data[k].value)) return false;
    return true;
  }
  if (a.binary) {
    if (!b.binary) return false;
    for (int k = 0; k < a.nitems; k++)
      if (a.data[k].index != b.data[k].index) return false;
    return true;
  }
  for (int k = 0; k < a.nitems; k++)
    if (a.data[k].index != b.data[k].index || !(a.data[k].value == b.data[k].value)) return false;
  return true;
}

bool TableValIdx::order(const TableValIdx& a, const TableValIdx& b) {
  if (a.sparse != b.sparse) MKEvent::memory_or_implement_err("TableValIdx::order", "Same data types");
  // Dense tables compare by values alone. For sparse ones only b's flag decides: with a binary b
  // the values are skipped and the indexes settle the order.
  bool values = !a.sparse || !b.binary;
  int n = a.nitems < b.nitems ? a.nitems : b.nitems;
  for (int k = 0; k < n; k++) {
    if (a.sparse) {
      if (a.data[k].index > b.data[k].index) return false;
      if (a.data[k].index < b.data[k].index) return true;
    }
    // A NaN satisfies neither test, so the walk moves on to the next element.
    if (values) {
      if (a.data[k].value > b.data[k].value) return true;
      if (a.data[k].value < b.data[k].value) return false;
    }
  }
  return a.nitems >= b.nitems;
}

bool TableValIdx::present(int i) const {
  // Both bounds are inclusive; an empty table starts with hi = -1 and skips the loop.
  int lo = 0, hi = nitems - 1;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    if (data[mid].index == i) return true;
    if (data[mid].index > i)
      hi = mid - 1;
    else
      lo = mid + 1;
  }
  return false;
}

double TableValIdx::index2value(int i) const {
  // Positions count from 1 here, and the starting bounds 0 and nitems + 1 are never read as
  // elements. The loop keeps data[lo - 1].index <= i < data[hi - 1].index wherever those elements
  // exist. For indexes 2, 5, 9 and i = 5: mid 2 sets lo = 2, mid 3 sets hi = 3, and data[1] is the
  // match.
  int lo = 0, hi = nitems + 1;
  while (lo + 1 < hi) {
    int mid = (lo + hi) / 2;
    if (data[mid - 1].index > i)
      hi = mid;
    else
      lo = mid;
  }
  // lo stays 0 for an empty table or an i below the first index, so that test must come before the
  // read of data[lo - 1].
  if (lo == 0 || data[lo - 1].index != i) return 0;
  return data[lo - 1].value;
}

void TableValIdx::randomize() {
  for (int k = 0; k < nitems; k++) data[k].value = static_cast<float>(std::rand() % 2);
}

// MKutil_sparse_arith.cpp: element-wise arithmetic of the vector tables:
// unary operations by selector, affine maps, fills, sums, caller functions
// over one to five aligned tables, the element-wise product and the boolean
// filter.  See MKutil_sparse.h.
//
// Every operation is one pass over the stored elements (two-pointer walks
// for two sparse tables) and creates no element for an absent index, so in
// a sparse table a function that does not map 0 to 0 changes the stored
// elements only.  Values are read as floats, combined in double (long double
// where a single rounding of a longer expression matters) and rounded once
// when stored.
#include <cmath>
#include <initializer_list>

#include "MKutil_sparse.h"

namespace {

// The count that keeps exactly the elements whose index is below n (indexes
// ascending): trailing elements at or past n are dropped.
int count_below(const TableValIdx& t, int n) {
  int c = t.nitems;
  while (c > 0 && t.data[c - 1].index >= n) c--;
  return c;
}

// The feature number of element k of t.
inline int feature_of(const TableValIdx& t, int k) { return t.sparse ? t.data[k].index : k; }

// Lengthens a dense table to n elements, the added ones (position, 0).
void lengthen_dense(TableValIdx& t, int n) {
  if (n > t.nitems) t.extend_feat(n);
}

float unary(char op, float v) {
  switch (op) {
    case '-': return -v;
    case '/': return static_cast<float>(1.0 / static_cast<double>(v));
    case '2': return static_cast<float>(static_cast<double>(v) * v);
    case 'L': return logf(v);
    case 'S': {
      double d = v;
      if (d <= 1e-37) return -85.0f;
      if (1.0 - d <= 1e-37) return 85.0f;
      return static_cast<float>(std::log(d / (1.0 - d)));
    }
    case 'a': return std::fabs(v);
    case 'e': return expf(v);
    case 'g':
      if (v > 0) return 1.0f;
      if (v == 0) return v;
      return -1.0f;
    case 'n': return v > 0 ? 0.0f : v;
    case 'p': return v < 0 ? 0.0f : v;
    case 'r': return static_cast<float>(std::sqrt(static_cast<double>(v)));
    case 's':
      if (v < -85.0f) return static_cast<float>(1e-37);
      if (v > 85.0f) return 1.0f;
      return static_cast<float>(1.0 / (1.0 + std::exp(-static_cast<double>(v))));
  }
  return v;
}

bool valid_selector(char op) {
  switch (op) {
    case '-': case '/': case '2': case 'L': case 'S': case 'a':
    case 'e': case 'g': case 'n': case 'p': case 'r': case 's':
      return true;
  }
  return false;
}

}  // namespace

void TableValIdx::arith(char op) {
  binary = false;
  if (!valid_selector(op))
    MKEvent::user_input_err("TableValIdx::Arith", "Selector %c does not correspond to any operation",
                            op);
  for (int k = 0; k < nitems; k++) data[k].value = unary(op, data[k].value);
}

void TableValIdx::muladd(double a, double b) {
  for (int k = 0; k < nitems; k++)
    data[k].value = static_cast<float>(static_cast<long double>(a) * data[k].value + b);
  binary = false;
}

void TableVal::muladd(double a, double b) {
  for (int k = 0; k < nitems; k++) data[k] = data[k] * a + b;
}

void TableValIdx::init_all_value(double v) {
  const float f = static_cast<float>(v);
  for (int k = 0; k < nitems; k++) data[k].value = f;
  if (!(v == 0)) binary = false;
}

double TableValIdx::sum_values() const {
  long double sum = 0;
  for (int k = 0; k < nitems; k++) sum += data[k].value;
  return static_cast<double>(sum);
}

// A binary table stays binary only while every value stays 1: the text form
// of a binary table carries no values, so a saved table would lose them.
void TableValIdx::apply_func(double (*f)(double)) {
  bool ones = true;
  for (int k = 0; k < nitems; k++) {
    data[k].value = static_cast<float>(f(data[k].value));
    if (data[k].value != 1.0f) ones = false;
  }
  if (!ones) binary = false;
}

void TableValIdx::apply_func2(const TableValIdx& o, double (*f)(double, double)) {
  if (!sparse) {
    if (o.sparse)
      MKEvent::user_input_err("ContFeatVec::apply_func", "All datatypes must be continuous");
    if (!f) return;
    const int n = nitems < o.nitems ? nitems : o.nitems;
    for (int i = 0; i < n; i++) data[i].value = static_cast<float>(f(data[i].value, o.data[i].value));
    return;
  }
  binary = false;
  if (!o.sparse) {
    nitems = count_below(*this, o.nitems);
    if (!f) return;
    for (int i = 0; i < nitems; i++) {
      const int k = data[i].index;
      if (k >= 0 && k < o.nitems)
        data[i].value = static_cast<float>(f(data[i].value, o.data[k].value));
    }
    return;
  }
  // The intersection walk: the elements that o lacks are dropped, the kept
  // ones close up in one pass.
  int i = 0, j = 0, kept = 0;
  while (i < nitems && j < o.nitems) {
    if (data[i].index < o.data[j].index) {
      i++;
    } else if (o.data[j].index < data[i].index) {
      j++;
    } else {
      ElemValIdx e = data[i];
      if (f) e.value = static_cast<float>(f(e.value, o.data[j].value));
      data[kept++] = e;
      i++;
      j++;
    }
  }
  nitems = kept;
}

namespace {

// The common part of apply_func3..5: drops the elements whose index is past
// the shortest operand and calls apply(element, k) on the others.
template <class Apply>
void apply_aligned(TableValIdx& t, int n, Apply apply) {
  t.nitems = count_below(t, n);
  for (int i = 0; i < t.nitems; i++) {
    const int k = t.data[i].index;
    if (k >= 0 && k < n) apply(t.data[i], k);
  }
}

int min_count(std::initializer_list<const TableValIdx*> ops) {
  int n = -1;
  for (const TableValIdx* o : ops)
    if (n < 0 || o->nitems < n) n = o->nitems;
  return n < 0 ? 0 : n;
}

}  // namespace

void TableValIdx::apply_func3(const TableValIdx& a, const TableValIdx& b,
                              double (*f)(double, double, double)) {
  binary = false;
  if (a.sparse || b.sparse)
    MKEvent::user_input_err("TableValIdx::apply_fun", "Last 2 arguments must be continuous");
  apply_aligned(*this, min_count({&a, &b}), [&](ElemValIdx& e, int k) {
    e.value = static_cast<float>(f(e.value, a.data[k].value, b.data[k].value));
  });
}

void TableValIdx::apply_func4(const TableValIdx& a, const TableValIdx& b, const TableValIdx& c,
                              double (*f)(double, double, double, double)) {
  binary = false;
  if (a.sparse || b.sparse || c.sparse)
    MKEvent::user_input_err("TableValIdx::apply_func4", "Last 3 arguments must be continuous");
  apply_aligned(*this, min_count({&a, &b, &c}), [&](ElemValIdx& e, int k) {
    e.value = static_cast<float>(f(e.value, a.data[k].value, b.data[k].value, c.data[k].value));
  });
}

void TableValIdx::apply_func5(const TableValIdx& a, const TableValIdx& b, const TableValIdx& c,
                              const TableValIdx& d,
                              double (*f)(double, double, double, double, double)) {
  binary = false;
  if (a.sparse || b.sparse || c.sparse || d.sparse)
    MKEvent::user_input_err("TableValIdx::apply_func5", "Last 3 arguments must be continuous %d %d %d",
                            b.sparse ? 1 : 0, c.sparse ? 1 : 0, d.sparse ? 1 : 0);
  apply_aligned(*this, min_count({&a, &b, &c, &d}), [&](ElemValIdx& e, int k) {
    e.value = static_cast<float>(
        f(e.value, a.data[k].value, b.data[k].value, c.data[k].value, d.data[k].value));
  });
}

// An index that o does not hold has the value 0 in o, so the product there
// is 0 as well: every stored element without a partner becomes 0 (and stays
// stored), past o's last index too.
void TableValIdx::multiply(const TableValIdx& o) {
  auto times = [](ElemValIdx& e, float w) {
    e.value = static_cast<float>(static_cast<double>(e.value) * w);
  };
  if (sparse) {
    binary = false;
    if (o.sparse) {
      int i = 0, j = 0;
      while (i < nitems && j < o.nitems) {
        if (data[i].index == o.data[j].index) {
          times(data[i++], o.data[j++].value);
        } else if (data[i].index < o.data[j].index) {
          data[i++].value = 0.0f;
        } else {
          j++;
        }
      }
      for (; i < nitems; i++) data[i].value = 0.0f;
    } else {
      for (int i = 0; i < nitems; i++) {
        const int k = data[i].index;
        if (k >= 0 && k < o.nitems)
          times(data[i], o.data[k].value);
        else
          data[i].value = 0.0f;
      }
    }
    return;
  }
  if (o.sparse) {
    if (o.nitems > 0 && o.data[o.nitems - 1].index >= 0)
      lengthen_dense(*this, o.data[o.nitems - 1].index + 1);
    int j = 0;
    for (int i = 0; i < nitems; i++) {
      while (j < o.nitems && o.data[j].index < i) j++;
      if (j < o.nitems && o.data[j].index == i)
        times(data[i], o.data[j].value);
      else
        data[i].value = 0.0f;
    }
    return;
  }
  const int old = nitems;
  lengthen_dense(*this, o.nitems);
  for (int i = 0; i < old; i++) {
    if (i < o.nitems)
      times(data[i], o.data[i].value);
    else
      data[i].value = 0.0f;
  }
}

void TableValIdx::bool_filter(const TableValIdx& src, bool (*pred)(double)) {
  if (&src == this) {
    TableValIdx copy(src);
    bool_filter(copy, pred);
    return;
  }
  sparse = true;
  binary = true;
  nitems = 0;
  for (int k = 0; k < src.nitems; k++)
    if (pred(src.data[k].value)) append() = ElemValIdx{feature_of(src, k), 1.0f};
}

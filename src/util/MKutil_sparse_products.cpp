// MKutil_sparse_products.cpp: products, norms, overlaps, merges, increments
// and the element-wise product `mul` of the vector tables. See MKutil_sparse.h.
//
// Every sum is accumulated in double in the order of the elements; a value
// stored back into a table is computed in double from the float operands and
// the double weight and rounded once to float.  The library is built with
// -ffp-contract=off, so `w * r + l` is a product then a sum, never a fused
// multiply-add: the rounding of every step is fixed.
//
// Stump lists hold one level per stump feature.  A level always stays inside
// its own feature: in the products it is clamped to the feature's levels
// 0 .. sizes[i] - 1, in the binary expansion it reaches at most the feature's
// sizes[i] positions, and elements beyond the features of the ranges are not
// read.  Negative indexes never read a dense operand.
//
// Cost: products, overlaps and merges are one walk of both lists (merges
// allocate once); sparse increments insert in place, count x inserted moves.
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "MKutil_sparse.h"
#include "MKutil_uhandler.h"

namespace {

// Exchanges the element storage of two lists (count, capacity, block and
// borrowed mark); the table headers stay where they are.
template <class T>
void swap_lists(Mvec<T>& a, Mvec<T>& b) {
  Mvec<T> t;
  t.nalloc = a.nalloc, t.nitems = a.nitems, t.data = a.data, t.borrowed = a.borrowed;
  a.nalloc = b.nalloc, a.nitems = b.nitems, a.data = b.data, a.borrowed = b.borrowed;
  b.nalloc = t.nalloc, b.nitems = t.nitems, b.data = t.data, b.borrowed = t.borrowed;
  t.nalloc = 0, t.nitems = 0, t.data = nullptr, t.borrowed = false;
}

// An element count that must fit the 32-bit counts of the lists.
int checked_count(long long n, int elem_size) {
  if (n > INT_MAX)
    MKEvent::memory_or_implement_err("REALLOC", "Cannot allocate %d elems of size %d\n", INT_MAX,
                                     elem_size);
  return n < 0 ? 0 : static_cast<int>(n);
}

// The length a dense table needs to hold index `last`.
int length_for(int last) { return checked_count(static_cast<long long>(last) + 1, 8); }

// Number of stump features the ranges describe.
int stump_features(const StumpData& r) {
  int n = r.sizes.nitems;
  if (r.offsets.nitems - 1 < n) n = r.offsets.nitems - 1;
  return n < 0 ? 0 : n;
}

// Position of `level` of stump feature i in the expanded space, the level
// clamped into the feature's levels; -1 when the feature has none.
long long stump_position(const StumpData& r, int i, int level) {
  int size = r.sizes[i];
  if (size <= 0) return -1;
  if (level < 0) level = 0;
  if (level > size - 1) level = size - 1;
  return static_cast<long long>(r.offsets[i]) + level;
}

// Calls f(position) for every position of the binary expansion of a stump
// list: feature i reaches offsets[i] .. offsets[i] + level - 1, at most its
// own sizes[i] positions.
template <class F>
void for_each_expanded(const StumpData& r, const ElemIdx* levels, int n, F f) {
  int nf = stump_features(r);
  if (n > nf) n = nf;
  for (int i = 0; i < n; i++) {
    int v = levels[i].index;
    if (v > r.sizes[i]) v = r.sizes[i];
    for (int t = 0; t < v; t++) f(static_cast<long long>(r.offsets[i]) + t);
  }
}

// The stump product of two level lists with the ranges r: the sum over the
// common features of scales[i] x (sizes[i] - 1 - 2 |a_i - b_i|), or of
// min(a_i, b_i) when the ranges have no factors.
template <class A, class B>
double stump_product(const StumpData& r, const A* a, int na, const B* b, int nb) {
  int n = na < nb ? na : nb;
  double sum = 0.0;
  if (r.scales.nitems > 0) {
    int nf = r.scales.nitems < r.sizes.nitems ? r.scales.nitems : r.sizes.nitems;
    if (n > nf) n = nf;
    for (int i = 0; i < n; i++) {
      long long d = static_cast<long long>(a[i].index) - b[i].index;
      if (d < 0) d = -d;
      sum += r.scales[i] * static_cast<double>(static_cast<long long>(r.sizes[i]) - 1 - 2 * d);
    }
  } else {
    for (int i = 0; i < n; i++) sum += a[i].index < b[i].index ? a[i].index : b[i].index;
  }
  return sum;
}

// The sum over the stump features i of s of dense[position of level i],
// ending at the first position not below the dense length.
template <class Get>
double stump_dense_sum(const StumpData& r, const ElemIdx* levels, int n, int dense_len, Get get) {
  int nf = stump_features(r);
  if (n > nf) n = nf;
  double sum = 0.0;
  for (int i = 0; i < n; i++) {
    long long p = stump_position(r, i, levels[i].index);
    if (p < 0) continue;
    if (p >= dense_len) break;
    sum += get(static_cast<int>(p));
  }
  return sum;
}

// Walks two index-ascending lists in step and returns the sum of
// term(i, j) over the pairs with a[i].index == b[j].index, accumulated in
// the type term returns.
template <class A, class B, class Term>
inline auto sum_common(const A* a, int na, const B* b, int nb, Term term) {
  decltype(term(0, 0)) sum{};
  int i = 0, j = 0;
  while (i < na && j < nb) {
    if (a[i].index < b[j].index) {
      i++;
    } else if (a[i].index > b[j].index) {
      j++;
    } else {
      sum += term(i, j);
      i++;
      j++;
    }
  }
  return sum;
}

// Whether two index-ascending lists share an index.
template <class A, class B>
inline bool any_common(const A* a, int na, const B* b, int nb) {
  int i = 0, j = 0;
  while (i < na && j < nb) {
    if (a[i].index < b[j].index)
      i++;
    else if (a[i].index > b[j].index)
      j++;
    else
      return true;
  }
  return false;
}

inline double value_of(const ElemValIdx& e) { return e.value; }
inline double value_of(const ElemIdx&) { return 1.0; }

// The merge walk of L (copied) and R (weighted) into out, which has room for
// both: R's element alone gives (index, w x r), equal indexes (index,
// w x r + l).  `walk` gives r inside the walk, `tail` after L is exhausted.
template <class RElem, class Walk, class Tail>
int merge_walk(const ElemValIdx* L, int nl, const RElem* R, int nr, double w, Walk walk,
               Tail tail, ElemValIdx* out) {
  int i = 0, j = 0, k = 0;
  while (i < nl && j < nr) {
    int li = L[i].index, ri = R[j].index;
    if (li < ri) {
      out[k++] = L[i++];
    } else if (ri < li) {
      out[k++] = ElemValIdx{ri, static_cast<float>(w * walk(R[j]))};
      j++;
    } else {
      out[k++] = ElemValIdx{li, static_cast<float>(w * walk(R[j]) + L[i].value)};
      i++;
      j++;
    }
  }
  while (i < nl) out[k++] = L[i++];
  for (; j < nr; j++) out[k++] = ElemValIdx{R[j].index, static_cast<float>(w * tail(R[j]))};
  return k;
}

}  // namespace

// ================================================================ products

double TableIdx::dot_prod(const TableIdx& o) const {
  if (stump == nullptr) return sum_common(data, nitems, o.data, o.nitems, [](int, int) { return 1; });
  if (o.stump == nullptr)
    MKEvent::user_input_err("TableIdx::dot_prod", "stump-nostump dotprod not implemented");
  return stump_product(*stump, data, nitems, o.data, o.nitems);
}

double TableIdx::dot_prod(const TableVal& v) const {
  double sum = 0.0;
  for (int k = 0; k < nitems; k++) {
    int x = data[k].index;
    if (x >= 0 && x < v.nitems) sum += v.data[x];
  }
  return sum;
}

bool TableIdx::overlap(const TableIdx& o) const { return any_common(data, nitems, o.data, o.nitems); }

double TableValIdx::dot_prod(const TableValIdx& o) const {
  if (stump != nullptr) {
    if (o.stump == nullptr)
      MKEvent::user_input_err("TableValIdx::dot_prod", "stump-nostump dotprod not implemented");
    return stump_product(*stump, data, nitems, o.data, o.nitems);
  }
  if (o.stump != nullptr) {
    if (sparse)
      MKEvent::user_input_err("TableValIdx::dot_prod", "product sparse/stump not implemented yet");
    double sum = 0.0;
    int nf = stump_features(*o.stump);
    int n = o.nitems < nf ? o.nitems : nf;
    for (int i = 0; i < n; i++) {
      long long p = stump_position(*o.stump, i, o.data[i].index);
      if (p < 0) continue;
      if (p >= nitems) break;
      sum += data[p].value;
    }
    return sum;
  }
  double sum = 0.0;
  if (sparse && o.sparse) {
    sum = sum_common(data, nitems, o.data, o.nitems, [this, &o](int i, int j) {
      return static_cast<double>(data[i].value) * o.data[j].value;
    });
  } else if (sparse || o.sparse) {
    const TableValIdx& s = sparse ? *this : o;
    const TableValIdx& d = sparse ? o : *this;
    for (int k = 0; k < s.nitems; k++) {
      int x = s.data[k].index;
      if (x < 0) continue;
      if (x >= d.nitems) break;
      sum += static_cast<double>(s.data[k].value) * d.data[x].value;
    }
  } else {
    int n = nitems < o.nitems ? nitems : o.nitems;
    for (int k = 0; k < n; k++) sum += static_cast<double>(data[k].value) * o.data[k].value;
  }
  return sum;
}

double TableValIdx::dot_prod(const TableIdx& s) const {
  if (s.stump != nullptr) {
    if (sparse)
      MKEvent::user_input_err("TableValIdx::dot_prod", "product sparse/stump not implemented yet");
    return stump_dense_sum(*s.stump, s.data, s.nitems, nitems,
                           [this](int p) { return static_cast<double>(data[p].value); });
  }
  double sum = 0.0;
  if (sparse) {
    sum = sum_common(data, nitems, s.data, s.nitems,
                     [this](int i, int) { return static_cast<double>(data[i].value); });
  } else {
    for (int k = 0; k < s.nitems; k++) {
      int x = s.data[k].index;
      if (x >= 0 && x < nitems) sum += data[x].value;
    }
  }
  return sum;
}

double TableValIdx::dot_prod(const TableVal& v) const {
  double sum = 0.0;
  for (int k = 0; k < nitems; k++) {
    int x = data[k].index;
    if (x < 0) continue;
    if (x >= v.nitems) break;
    sum += v.data[x] * data[k].value;
  }
  return sum;
}

bool TableValIdx::overlap(const TableIdx& s) const {
  if (nitems == 0 || s.nitems == 0) return false;
  if (!sparse) return s.data[0].index < nitems;
  return any_common(data, nitems, s.data, s.nitems);
}

double TableValIdx::feat_info(const TableValIdx& y, double nsamp, bool normalised) const {
  double c = sum_common(data, nitems, y.data, y.nitems, [](int, int) { return 1.0; });
  double nx = nitems, ny = y.nitems;
  if (normalised) {
    double px = nx / nsamp, py = ny / nsamp, pxy = c / nsamp;
    auto t = [](double p, double q) { return p >= 1e-10 ? p * std::log(p / q) : 0.0; };
    double t1 = t(pxy, py * px);
    double t2 = t(py - pxy, (1 - px) * py);
    double t3 = t(px - pxy, (1 - py) * px);
    double t4 = t(1 - px - py + pxy, (1 - py) * (1 - px));
    return (t1 + t2 + t3 + t4) / px;
  }
  double a = ny - c, b = nx - c, d = nsamp - c - a - b;
  auto h = [](double u, double v) {
    if (!(u > 0 && v > 0)) return 0.0;
    return (-u * std::log(u / (u + v)) - v * std::log(v / (u + v))) / (u + v);
  };
  return h(ny, nsamp - ny) - h(c, b) * nx / nsamp - h(a, d) * (a + d) / nsamp;
}

double TableVal::dot_prod(const TableIdx& s) const {
  if (s.stump != nullptr)
    return stump_dense_sum(*s.stump, s.data, s.nitems, nitems, [this](int p) { return data[p]; });
  double sum = 0.0;
  for (int k = 0; k < s.nitems; k++) {
    int x = s.data[k].index;
    if (x >= 0 && x < nitems) sum += data[x];
  }
  return sum;
}

double TableVal::dot_prod(const TableValIdx& w) const {
  double sum = 0.0;
  if (w.stump != nullptr) {
    int nf = stump_features(*w.stump);
    int n = w.nitems < nf ? w.nitems : nf;
    for (int i = 0; i < n; i++) {
      long long p = stump_position(*w.stump, i, w.data[i].index);
      if (p < 0) continue;
      if (p >= nitems) break;
      sum += data[p];
    }
    return sum;
  }
  for (int k = 0; k < w.nitems; k++) {
    int x = w.data[k].index;
    if (x >= 0 && x < nitems) sum += data[x] * w.data[k].value;
  }
  return sum;
}

double TableVal::dot_prod(const TableVal& v) const {
  int n = nitems < v.nitems ? nitems : v.nitems;
  double sum = 0.0;
  for (int k = 0; k < n; k++) sum += data[k] * v.data[k];
  return sum;
}

double TableVal::norm(const StumpData* ranges) const {
  double sum = 0.0;
  if (ranges == nullptr) {
    for (int k = 0; k < nitems; k++) sum += data[k] * data[k];
    return sum;
  }
  int nf = ranges->offsets.nitems - 1;
  for (int f = 0; f < nf; f++) {
    for (long long k = ranges->offsets[f]; k + 1 < ranges->offsets[f + 1]; k++) {
      if (k < 0) continue;
      if (k + 1 >= nitems) break;
      double d = data[k + 1] - data[k];
      sum += d * d;
    }
  }
  return 0.25 * sum;
}

// ================================================================== merges

// Exact copy of a: header, flags and elements.
static void copy_table(TableValIdx& t, const TableValIdx& a) {
  if (&t == &a) return;
  t.scale = a.scale;
  t.sqnorm = a.sqnorm;
  t.stump = a.stump;
  t.sparse = a.sparse;
  t.binary = a.binary;
  t.set_nitems(a.nitems);
  if (a.nitems > 0) std::memcpy(static_cast<void*>(t.data), a.data, sizeof(ElemValIdx) * a.nitems);
}

// Shared by merge(a, b, w) and merge(a, s, w): a + w x r into new storage.
template <class R>
static void merge_into(TableValIdx& t, const TableValIdx& a, const R& r, double w) {
  if (r.nitems == 0) {
    copy_table(t, a);
    return;
  }
  auto val = [](const auto& e) { return value_of(e); };
  Mvec<ElemValIdx> fresh;
  if (a.nitems == 0) {
    fresh.resize(r.nitems);
    for (int k = 0; k < r.nitems; k++)
      fresh.data[k] = ElemValIdx{r.data[k].index, static_cast<float>(w * value_of(r.data[k]))};
    fresh.nitems = r.nitems;
    t.sparse = true;
    t.binary = false;
    t.scale = 1.0f;
    t.sqnorm = 1.0f;
  } else {
    fresh.resize(checked_count(static_cast<long long>(a.nitems) + r.nitems, 8));
    fresh.nitems = merge_walk(a.data, a.nitems, r.data, r.nitems, w, val, val, fresh.data);
  }
  swap_lists(static_cast<Mvec<ElemValIdx>&>(t), fresh);  // fresh releases the old storage
}

void TableValIdx::merge(const TableValIdx& a, const TableValIdx& b, double w) {
  merge_into(*this, a, b, w);
}

void TableValIdx::merge(const TableValIdx& a, const TableIdx& s, double w) {
  merge_into(*this, a, s, w);
}

void TableValIdx::merge(const TableIdx& s, double w) {
  if (s.nitems == 0) return;
  Mvec<ElemValIdx> fresh;
  if (nitems == 0) {
    merge_into(*this, TableValIdx(), s, w);
    return;
  }
  fresh.resize(checked_count(static_cast<long long>(nitems) + s.nitems, 8));
  auto one = [](const ElemIdx&) { return 1.0; };
  fresh.nitems = merge_walk(data, nitems, s.data, s.nitems, w, one, one, fresh.data);
  swap_lists(static_cast<Mvec<ElemValIdx>&>(*this), fresh);
}

void TableValIdx::merge(const TableValIdx& o, double w) {
  if (o.nitems == 0) return;
  if (nitems == 0) {
    if (w == 1.0) {
      copy_table(*this, o);
      return;
    }
    sparse = o.sparse;
    stump = o.stump;
    sqnorm = o.sqnorm;
    scale = o.scale;
    binary = o.binary;
    set_nitems(o.nitems);
    for (int k = 0; k < o.nitems; k++)
      data[k] = ElemValIdx{o.data[k].index, static_cast<float>(w * o.data[k].value)};
    return;
  }
  Mvec<ElemValIdx> fresh;
  fresh.resize(checked_count(static_cast<long long>(nitems) + o.nitems, 8));
  // A binary o counts 1 inside the walk; its tail is written from the
  // stored values (which are 1 in a binary table).
  bool bin = o.binary;
  auto walk = [bin](const ElemValIdx& e) { return bin ? 1.0 : static_cast<double>(e.value); };
  auto tail = [](const ElemValIdx& e) { return static_cast<double>(e.value); };
  fresh.nitems = merge_walk(data, nitems, o.data, o.nitems, w, walk, tail, fresh.data);
  swap_lists(static_cast<Mvec<ElemValIdx>&>(*this), fresh);
}

void TableIdx::merge(const TableIdx& o) {
  if (stump != nullptr) MKEvent::user_input_err("TableIdx::merge", "not implemented yet");
  if (o.nitems == 0) return;
  const TableIdx* src = &o;
  TableIdx expanded;
  if (o.stump != nullptr) {
    for_each_expanded(*o.stump, o.data, o.nitems,
                      [&expanded](long long p) { expanded.append().index = static_cast<int>(p); });
    if (expanded.nitems == 0) return;
    src = &expanded;
  }
  if (nitems == 0) {
    scale = src->scale;
    sqnorm = src->sqnorm;
    stump = src->stump;
    set_nitems(src->nitems);
    std::memcpy(static_cast<void*>(data), src->data, sizeof(ElemIdx) * src->nitems);
    return;
  }
  Mvec<ElemIdx> fresh;
  fresh.resize(checked_count(static_cast<long long>(nitems) + src->nitems, 4));
  int i = 0, j = 0, k = 0;
  const ElemIdx* b = src->data;
  while (i < nitems && j < src->nitems) {
    if (data[i].index < b[j].index) {
      fresh.data[k++] = data[i++];
    } else if (b[j].index < data[i].index) {
      fresh.data[k++] = b[j++];
    } else {
      fresh.data[k++] = data[i++];
      j++;
    }
  }
  while (i < nitems) fresh.data[k++] = data[i++];
  while (j < src->nitems) fresh.data[k++] = b[j++];
  fresh.nitems = k;
  swap_lists(static_cast<Mvec<ElemIdx>&>(*this), fresh);
}

// ============================================================== increments

// Inserts e before element i of a sparse table (append-rule growth).
static void insert_at(TableValIdx& t, int i, ElemValIdx e) {
  int n = t.nitems;
  t.append();
  if (n > i) std::memmove(static_cast<void*>(&t.data[i + 1]), &t.data[i], sizeof(ElemValIdx) * (n - i));
  t.data[i] = e;
}

// The insertion walk of the sparse increments: amount(j) is added at s's
// index j, inserting it when this table lacks it.
template <class Src, class Amount>
static void insertion_walk(TableValIdx& t, const Src& s, Amount amount) {
  int i = 0, j = 0;
  while (i < t.nitems && j < s.nitems) {
    int a = t.data[i].index, b = s.data[j].index;
    if (a == b) {
      t.data[i].value = static_cast<float>(t.data[i].value + amount(j));
      i++;
      j++;
    } else if (b < a) {
      insert_at(t, i, ElemValIdx{b, static_cast<float>(amount(j))});
      i++;
      j++;
    } else {
      i++;
    }
  }
  for (; j < s.nitems; j++)
    t.append() = ElemValIdx{s.data[j].index, static_cast<float>(amount(j))};
}

// Adds amount(j) at s's indexes present in this sparse table, nothing else.
template <class Src, class Amount>
static void restricted_walk(TableValIdx& t, const Src& s, Amount amount) {
  int i = 0, j = 0;
  while (i < t.nitems && j < s.nitems) {
    int a = t.data[i].index, b = s.data[j].index;
    if (b < a) {
      j++;
    } else if (a == b) {
      t.data[i].value = static_cast<float>(t.data[i].value + amount(j));
      i++;
      j++;
    } else {
      i++;
    }
  }
}

// Dense table: value k += amount(j) for every index k of the sparse source,
// lengthened first to hold its last index.
template <class Src, class Amount>
static void dense_add(TableValIdx& t, const Src& s, Amount amount) {
  if (s.nitems == 0) return;
  t.extend_feat(length_for(s.data[s.nitems - 1].index));
  for (int j = 0; j < s.nitems; j++) {
    int k = s.data[j].index;
    if (k >= 0 && k < t.nitems) t.data[k].value = static_cast<float>(t.data[k].value + amount(j));
  }
}

void TableValIdx::incr(const TableIdx& s, double w) {
  if (s.stump != nullptr) {
    if (sparse) MKEvent::user_input_err("TableValIdx::incr", "Cannot be sparse");
    const StumpData& r = *s.stump;
    int len = r.offsets.nitems > 0 ? r.offsets[r.offsets.nitems - 1] : 0;
    if (len < 0) len = 0;
    if (len > nitems)
      extend_feat(len);
    else
      nitems = len;
    for_each_expanded(r, s.data, s.nitems, [this, w](long long p) {
      if (p >= 0 && p < nitems) data[p].value = static_cast<float>(data[p].value + w);
    });
    return;
  }
  auto amount = [w](int) { return w; };
  if (sparse)
    insertion_walk(*this, s, amount);
  else
    dense_add(*this, s, amount);
}

void TableValIdx::restrict_incr(const TableIdx& s, double w) {
  if (s.stump != nullptr) MKEvent::user_input_err("TableValIdx::restrict_incr", "not defined yet");
  if (!sparse) {
    incr(s, w);
    return;
  }
  restricted_walk(*this, s, [w](int) { return w; });
}

void TableValIdx::incr(const TableValIdx& o, double w) {
  binary = false;
  auto weighted = [&o, w](int j) { return w * o.data[j].value; };
  if (!sparse) {
    if (o.nitems == 0) return;
    if (!o.sparse) {
      int n = nitems < o.nitems ? nitems : o.nitems;
      for (int i = 0; i < n; i++) data[i].value = static_cast<float>(data[i].value + weighted(i));
      if (o.nitems > nitems) {
        int old = nitems;
        set_nitems(o.nitems);
        for (int i = old; i < o.nitems; i++) data[i] = ElemValIdx{i, static_cast<float>(weighted(i))};
      }
    } else if (o.binary) {
      dense_add(*this, o, [w](int) { return w; });
    } else {
      dense_add(*this, o, weighted);
    }
    return;
  }
  if (o.sparse) {
    insertion_walk(*this, o, weighted);
    return;
  }
  // A sparse table incremented by a dense one becomes dense: w x o, then the
  // old elements added back.
  Mvec<ElemValIdx> aside;
  swap_lists(static_cast<Mvec<ElemValIdx>&>(*this), aside);
  scale = o.scale;
  sqnorm = o.sqnorm;
  stump = o.stump;
  sparse = false;
  set_nitems(o.nitems);
  for (int k = 0; k < o.nitems; k++)
    data[k] = ElemValIdx{o.data[k].index, static_cast<float>(o.data[k].value * w)};
  binary = false;
  dense_add(*this, aside, [&aside](int j) { return 1.0 * aside.data[j].value; });
}

void TableValIdx::restrict_incr(const TableValIdx& o, double w) {
  if (!sparse) {
    incr(o, w);
    return;
  }
  if (!o.sparse) {
    for (int i = 0; i < nitems; i++) {
      int k = data[i].index;
      if (k >= 0 && k < o.nitems)
        data[i].value = static_cast<float>(data[i].value + w * o.data[k].value);
    }
    return;
  }
  restricted_walk(*this, o, [&o, w](int j) { return w * o.data[j].value; });
}

void TableValIdx::incr(const TableValIdx& a, const TableValIdx& b, double w) {
  binary = false;
  if (a.sparse || b.sparse) {
    if (sparse) MKEvent::user_input_err("SparseFeatVec::incr", "continuous only");
    MKEvent::user_input_err("ContFeatVec::incr", "applied to continuous only");
  }
  int n = a.nitems < b.nitems ? a.nitems : b.nitems;
  if (sparse) {
    for (int i = 0; i < nitems; i++) {
      int k = data[i].index;
      if (k >= 0 && k < n)
        data[i].value = static_cast<float>(data[i].value + w * a.data[k].value * b.data[k].value);
    }
    return;
  }
  extend_feat(n);
  for (int i = 0; i < n; i++)
    data[i].value = static_cast<float>(data[i].value + w * a.data[i].value * b.data[i].value);
}

// Lengthens a dense vector to n entries, the new ones 0.
static void lengthen(TableVal& v, int n) {
  if (n <= v.nitems) return;
  int old = v.nitems;
  v.set_nitems(n);
  for (int k = old; k < n; k++) v.data[k] = 0.0;
}

void TableVal::incr(const TableIdx& s, double w) {
  if (s.stump == nullptr) {
    if (s.nitems == 0) return;
    lengthen(*this, length_for(s.data[s.nitems - 1].index));
    for (int j = 0; j < s.nitems; j++) {
      int k = s.data[j].index;
      if (k >= 0 && k < nitems) data[k] += w;
    }
    return;
  }
  // The stump profile: feature i writes w x scales[i] x (sizes[i] - 1 -
  // 2 |k - v|) from the running position p, for k = 0 .. v - 1 and then
  // v .. sizes[i] - 1, that is k from min(0, v) to max(v, sizes[i]) - 1.
  // Positions past the table are not written; p runs on regardless.
  const StumpData& r = *s.stump;
  int nf = stump_features(r);
  int n = s.nitems < nf ? s.nitems : nf;
  lengthen(*this, r.offsets.nitems > n ? r.offsets[n] : 0);
  long long p = 0;
  for (int i = 0; i < n; i++) {
    if (r.offsets[i] != p) MKEvent::warn("%d %d\n", static_cast<int>(p), r.offsets[i]);
    long long v = s.data[i].index, size = r.sizes[i];
    long long k = v < 0 ? v : 0, end = v > size ? v : size;
    for (; k < end; k++, p++) {
      if (p >= nitems) {
        p += end - k;
        break;
      }
      long long d = k > v ? k - v : v - k;
      data[p] += w * r.scales[i] * static_cast<double>(size - 1 - 2 * d);
    }
  }
}

void TableVal::incr(const TableValIdx& o, double w) {
  if (o.nitems == 0) return;
  if (!o.sparse) {
    if (o.nitems > nitems) {
      int old = nitems;
      set_nitems(o.nitems);
      for (int i = 0; i < old; i++) data[i] += w * o.data[i].value;
      for (int i = old; i < o.nitems; i++) data[i] = w * o.data[i].value;
    } else {
      for (int i = 0; i < o.nitems; i++) data[i] += w * o.data[i].value;
    }
    return;
  }
  lengthen(*this, length_for(o.data[o.nitems - 1].index));
  for (int j = 0; j < o.nitems; j++) {
    int k = o.data[j].index;
    if (k >= 0 && k < nitems) data[k] += o.binary ? w : w * o.data[j].value;
  }
}

// ===================================================== element-wise product

void TableValIdx::mul(const TableValIdx& o, double w) {
  if (!sparse || !o.sparse)
    MKEvent::memory_or_implement_err("TableValIdx::mul", "only implemented for sparse so far");
  if (nitems == 0) return;
  if (o.nitems == 0) {
    nitems = 0;
    return;
  }
  int i = 0, j = 0;
  while (i < nitems && j < o.nitems) {
    if (data[i].index == o.data[j].index) {
      data[i].value = static_cast<float>(w * o.data[j].value * data[i].value);
      i++;
      j++;
    } else if (data[i].index < o.data[j].index) {
      data[i++].value = 0.0f;
    } else {
      j++;
    }
  }
  for (; i < nitems; i++) data[i].value = 0.0f;
}

// MKutil_transposer.cpp: building, compacting and querying the transposed
// index, and the linked accumulator list. See MKutil_transposer.h.
#include "MKutil_transposer.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <type_traits>
#include <vector>

#include "MKutil_mem.h"
#include "MKutil_uhandler.h"

namespace {

// Look-ahead distances (input features) of the merge method's prefetches.
constexpr int kRecordAhead = 16;
constexpr int kEntriesAhead = 8;

// Up to this many columns (or four per row element) the columns of a build
// cover the whole feature range; beyond, only the features reached.
constexpr long long kDenseColumns = 1 << 16;

// From this size on, the column starts get a block of at least
// kLargeBlockBytes, which starts on a huge page (MKutil_mem.h).
constexpr size_t kLargeStartsBytes = size_t{256} << 10;

const char kProductLabel[] = "TransposeMatrix<TransElem,TransTable>::transpose_product_add";

// The room to give a block of n elements that a build fills: below
// `from_bytes` n itself; from there at least kLargeBlockBytes (a block that
// starts on a huge page), rounded up to whole huge pages.  The huge-page
// advice covers the block only, so a block ending inside a huge page would
// get 4 KiB pages there, one fault each.  Only the elements in use are
// written: the rest of the room costs address space, and at most the rest
// of the last huge page.
template <class E>
int huge_page_room(int n, size_t from_bytes) {
  size_t bytes = static_cast<size_t>(n) * sizeof(E);
  if (n <= 0 || bytes < from_bytes) return n;
  if (bytes < kLargeBlockBytes) bytes = kLargeBlockBytes;
  bytes = (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
  const size_t room = bytes / sizeof(E);
  return room > static_cast<size_t>(INT_MAX) ? n : static_cast<int>(room);
}

// Releases a list's storage (unless borrowed): no elements, capacity 0, no view.
template <class E>
void drop_storage(Mvec<E>& v) {
  v.Mvec<E>::init(0);
}

// Gives a borrowed list a block of its own holding the same elements; an
// owned list is left alone.
template <class E>
void own_storage(Mvec<E>& v) {
  if (!v.borrowed) return;
  Mvec<E> copy(v);
  v.Mvec<E>::init(0);
  v.nalloc = copy.nalloc;
  v.nitems = copy.nitems;
  v.data = copy.data;
  copy.nalloc = copy.nitems = 0;
  copy.data = nullptr;
}

int stump_features(const StumpData& r) {
  int n = r.sizes.nitems;
  if (r.offsets.nitems - 1 < n) n = r.offsets.nitems - 1;
  return n < 0 ? 0 : n;
}

inline double value_of(const ElemIdx&) { return 1.0; }
inline double value_of(const ElemValIdx& e) { return e.value; }

inline double weight_of(const TableIdx&, int) { return 1.0; }
inline double weight_of(const TableValIdx& t, int k) { return t.data[k].value; }

inline void set_entry(ElemIdx& e, int row, float) { e.index = row; }
inline void set_entry(ElemValIdx& e, int row, float v) { e = ElemValIdx{row, v}; }

// Fills scratch with the elements of `in` whose feature has a column under
// `remap` (features strictly ascending), each renumbered to its column and
// keeping its value; the others are dropped.  The cursor into the remap
// only moves forward, as far as the first feature not below the element's
// (found by a binary search: an input is far shorter than a wide remap).
template <class Table>
void remap_features(const Mvec<int>& remap, const Table& in, Table& scratch) {
  scratch.set_nitems(in.nitems);
  int n = 0;
  const int* const first = remap.data;
  const int* const last = remap.data + remap.nitems;
  const int* at = first;
  for (int k = 0; k < in.nitems && at != last; k++) {
    int x = in.data[k].index;
    if (*at < x) at = std::lower_bound(at + 1, last, x);
    if (at != last && *at == x) {
      scratch.data[n] = in.data[k];
      scratch.data[n++].index = static_cast<int>(at - first);
      ++at;
    }
  }
  scratch.nitems = n;
}

inline void copy_binary(const TableIdx&, TableIdx&) {}
inline void copy_binary(const TableValIdx& in, TableValIdx& out) { out.binary = in.binary; }

// The input (features after apply_remap) with its features turned into
// stored column numbers: itself when every feature is its column, else
// `scratch` filled through the stored columns' features.
template <class T>
const T* stored_input(const Mvec<int>& stored_features, const T& s, T& scratch) {
  if (stored_features.nitems == 0) return &s;
  remap_features(stored_features, s, scratch);
  copy_binary(s, scratch);
  return &scratch;
}

// The largest feature a row holds: the largest index of a sparse row, whose
// indexes need not ascend (a vector file may list its entries in any order,
// and each of them counts; a row of stump levels counts its last one), a
// dense row's last position, -1 for an empty row.
template <class Row>
int largest_index(const Row& r) {
  if (r.stump != nullptr) return r.data[r.nitems - 1].index;
  int largest = -1;
  for (int k = 0; k < r.nitems; k++)
    if (r.data[k].index > largest) largest = r.data[k].index;
  return largest;
}
inline int largest_feature(const TableIdx& r) { return r.nitems > 0 ? largest_index(r) : -1; }
inline int largest_feature(const TableValIdx& r) {
  if (r.nitems == 0) return -1;
  return r.sparse ? largest_index(r) : r.nitems - 1;
}

// Calls f(column, value) for every column that a row reaches, within
// [0, ncols). A stump row reaches offsets[i] .. offsets[i] + level_i - 1 for
// each of its stump features, at most the feature's own positions, value 1;
// any other row the column of each element's index, with its value.
template <class Row, class F>
void for_each_reach(const Row& row, long long ncols, F f) {
  if (row.stump != nullptr) {
    const StumpData& r = *row.stump;
    int nf = stump_features(r);
    int n = row.nitems < nf ? row.nitems : nf;
    for (int i = 0; i < n; i++) {
      long long v = row.data[i].index;
      if (v > r.sizes[i]) v = r.sizes[i];
      for (long long t = 0; t < v; t++) {
        long long c = r.offsets[i] + t;
        if (c >= 0 && c < ncols) f(static_cast<int>(c), 1.0f);
      }
    }
    return;
  }
  // The count and the elements are read once: f's stores (counts of ints)
  // could otherwise be the row's count for all the compiler knows.
  // One unsigned comparison takes both bounds: a negative index wraps to
  // above every limit.
  const int n = row.nitems;
  const auto* const data = row.data;
  const unsigned long long limit = ncols > 0 ? static_cast<unsigned long long>(ncols) : 0;
  for (int k = 0; k < n; k++) {
    int c = data[k].index;
    if (static_cast<unsigned long long>(static_cast<long long>(c)) < limit)
      f(c, static_cast<float>(value_of(data[k])));
  }
}

// Look-ahead distance (row elements) of the fill over dense columns.
constexpr int kSlotAhead = 16;

// The fill of a plain row (no stump) whose features are their columns, as
// for_each_reach gives its elements to the fill: each element in [0, limit)
// goes to the next slot of its column, as row r.  The slots lie anywhere in
// the block: the slot of the element kSlotAhead on is fetched ahead (an
// element in between that moves its column's start only makes it miss).
template <class Row, class Elem>
void fill_dense_row(const Row& row, int r, unsigned long long limit, int* start, Elem* out) {
  const int n = row.nitems;
  const auto* const data = row.data;
  auto in_range = [limit](int c) {
    return static_cast<unsigned long long>(static_cast<long long>(c)) < limit;
  };
  auto fill = [&](int k) {
    const int c = data[k].index;
    if (in_range(c)) set_entry(out[start[c]++], r, static_cast<float>(value_of(data[k])));
  };
  int k = 0;
  for (; k + kSlotAhead < n; k++) {
    const int ahead = data[k + kSlotAhead].index;
    if (in_range(ahead)) __builtin_prefetch(out + start[ahead], 1);
    fill(k);
  }
  for (; k < n; k++) fill(k);
}

// Function-local scratch of one product pair: float accumulators and a bit
// per row telling whether the row has been reached yet. The bits are all
// clear between calls.
struct RowAccumulator {
  Mvec<float> sum;
  Mvec<unsigned long long> reached;

  void fit(int nrows) {
    if (sum.nitems < nrows) sum.set_nitems(nrows);
    int words = (nrows + 63) / 64;
    if (reached.nitems < words) {
      int old = reached.nitems;
      reached.set_nitems(words);
      std::memset(static_cast<void*>(reached.data + old), 0,
                  sizeof(unsigned long long) * (words - old));
    }
  }
};

}  // namespace

// ==================================================================== build

template <class TransElem, class TransTable>
void TransposeMatrix<TransElem, TransTable>::store(Mvec<TransTable>& rows, bool compact) {
  // A remap belongs to the columns of the build that made it.
  remap.init(0);
  stored_features.init(0);

  long long ncols = 0;
  if (rows.nitems > 0 && rows[0].stump != nullptr) {
    const Mvec<int>& off = rows[0].stump->offsets;
    ncols = off.nitems > 0 ? off[off.nitems - 1] : 0;
  } else {
    long long last = -1;
    for (int r = 0; r < rows.nitems; r++) {
      long long f = largest_feature(rows[r]);
      if (f > last) last = f;
    }
    ncols = last + 1;
  }
  if (ncols < 0) ncols = 0;
  MKEvent::trace("Creating a transpose table with %lld columns and %d depth\n", ncols, rows.nitems);

  // A feature range far wider than the rows' elements (a few large feature
  // numbers, or stump features declared with far more levels than the rows
  // use): only the features reached get a column, numbered as a compaction
  // would number them, so that nothing is sized by the range.  A stump
  // row's elements are the positions it reaches.
  long long elements = 0;
  for (int r = 0; r < rows.nitems; r++) {
    if (rows[r].stump != nullptr)
      for_each_reach(rows[r], ncols, [&elements](int, float) { elements++; });
    else
      elements += rows[r].nitems;
  }
  const bool sparse_range = ncols > kDenseColumns && ncols > 4 * elements;
  if (!sparse_range && ncols > INT_MAX)
    MKEvent::memory_or_implement_err("init", "Cannot allocate %d elems of size %d\n", INT_MAX,
                                     static_cast<int>(sizeof(TransTable)));
  int nc = static_cast<int>(ncols);
  Mvec<int>& reached = stored_features;
  if (sparse_range) {
    for (int r = 0; r < rows.nitems; r++)
      for_each_reach(rows[r], ncols, [&reached](int c, float) { reached.append() = c; });
    std::sort(reached.data, reached.data + reached.nitems);
    reached.set_nitems(
        static_cast<int>(std::unique(reached.data, reached.data + reached.nitems) - reached.data));
    reached.compress();
    nc = reached.nitems;
  }
  const long long range = ncols;

  starts.init(0);
  if (nc > 0) {
    const int n = nc + 1;
    starts.resize(huge_page_room<int>(n, kLargeStartsBytes));
    starts.set_nitems(n);
    std::memset(static_cast<void*>(starts.data), 0, sizeof(int) * n);
  }
  int* start = starts.data;
  // Counts the entries of every column (column c's count in start[c + 1]),
  // sums the counts up to the start of each column, and fills the columns;
  // column_of(c) is the column of feature c.
  auto count_and_fill = [&](auto column_of) {
    long long reached = 0;
    for (int r = 0; r < rows.nitems; r++)
      for_each_reach(rows[r], range, [start, &reached, &column_of](int c, float) {
        start[column_of(c) + 1]++;
        reached++;
      });
    if (reached > INT_MAX)
      MKEvent::memory_or_implement_err("init", "Cannot allocate %d elems of size %d\n", INT_MAX,
                                       static_cast<int>(sizeof(TransElem)));
    entries.init(0);
    entries.resize(huge_page_room<TransElem>(static_cast<int>(reached), kLargeBlockBytes));
    entries.set_nitems(static_cast<int>(reached));
    for (int c = 1; c <= nc; c++) start[c] += start[c - 1];
    // While filling, start[c] is the position of column c's next entry, so
    // it ends where column c + 1 starts: one step back puts every start in
    // place.
    for (int r = 0; r < rows.nitems; r++) {
      TransTable& row = rows[r];
      if (row.nitems == 0) continue;
      TransElem* const out = entries.data;
      if (!sparse_range && row.stump == nullptr)
        fill_dense_row(row, r, static_cast<unsigned long long>(range), start, out);
      else
        for_each_reach(row, range, [out, r, start, &column_of](int c, float v) {
          set_entry(out[start[column_of(c)]++], r, v);
        });
      drop_storage(static_cast<Mvec<TransElem>&>(row));
    }
  };
  // Over a sparse range the remap numbers the columns; else each feature is
  // its column.
  if (sparse_range)
    count_and_fill([&reached](int c) {
      return static_cast<int>(std::lower_bound(reached.data, reached.data + reached.nitems, c) -
                              reached.data);
    });
  else
    count_and_fill([](int c) { return c; });
  if (nc > 0) {
    std::memmove(static_cast<void*>(start + 1), start, sizeof(int) * nc);
    start[0] = 0;
  }
  nrows = rows.nitems;
  // The callers see every column of the range, stored or not.
  width = ncols > INT_MAX ? INT_MAX : static_cast<int>(ncols);
  long long shown = ncols;

  if (compact && sparse_range) {
    // A compaction would keep just the stored columns, all of them
    // non-empty, and the range is over four times their number: their
    // features become the remap.
    MKEvent::trace("Compressed matrix %d from %lld\n", nc, ncols);
    remap.take_storage(stored_features);
    width = nc;
    shown = nc;
  } else if (compact) {
    try_compact();
    shown = width;
  }

  int lo = 10000000, hi = 0;
  double total = 0.0;
  const int stored = stored_columns();
  for (int c = 0; c < stored; c++) {
    int k = starts.data[c + 1] - starts.data[c];
    if (k < lo) lo = k;
    if (k > hi) hi = k;
    total += k;
  }
  if (shown > stored) lo = 0;  // the columns not stored are empty
  MKEvent::trace("Average column size is %d<=%g<=%d\n", lo, total / static_cast<double>(shown), hi);
}

template <class TransElem, class TransTable>
void TransposeMatrix<TransElem, TransTable>::try_compact() {
  // The columns not stored are empty: only stored ones can be kept.
  const int old = width;
  const int stored = stored_columns();
  int kept = 0;
  for (int c = 0; c < stored; c++)
    if (starts[c + 1] > starts[c]) kept++;
  if (2LL * kept > old) return;

  // The empty columns take no room: the kept ones still tile the block.
  // Column j's feature is its stored column's (through an earlier remap, or
  // the features of the columns a wide range stored).
  own_storage(starts);
  if (remap.nitems == 0 && stored_features.nitems > 0) {
    remap.init(0);
    remap.take_storage(stored_features);
  }
  const bool remapped = remap.nitems > 0;
  if (remapped)
    own_storage(remap);  // rewritten from the front: j never passes c
  else
    remap.init(stored);
  int j = 0;
  for (int c = 0; c < stored; c++) {
    if (starts[c + 1] == starts[c]) continue;
    starts[j] = starts[c];
    remap[j++] = remapped ? remap[c] : c;
  }
  if (stored > 0) starts[j] = starts[stored];
  MKEvent::trace("Compressed matrix %d from %d\n", kept, old);
  remap.set_nitems(kept);
  remap.compress();
  starts.set_nitems(kept > 0 ? kept + 1 : 0);
  starts.compress();
  width = kept;
}

template <class TransElem, class TransTable>
const TableIdx* TransposeMatrix<TransElem, TransTable>::apply_remap(const TableIdx& in,
                                                                    TableIdx& scratch) const {
  if (remap.nitems == 0) return &in;
  remap_features(remap, in, scratch);
  return &scratch;
}

template <class TransElem, class TransTable>
const TableValIdx* TransposeMatrix<TransElem, TransTable>::apply_remap(
    const TableValIdx& in, TableValIdx& scratch) const {
  if (remap.nitems == 0) return &in;
  remap_features(remap, in, scratch);
  scratch.binary = in.binary;
  return &scratch;
}

template <>
void TransposeMatrix<ElemIdx, TableIdx>::remove_list(const TableIdx& rows,
                                                     const TableIdx& features) {
  TableIdx scratch, stored_scratch;
  const TableIdx* f = apply_remap(features, scratch);
  f = stored_input(stored_features, *f, stored_scratch);
  if (rows.nitems == 0) return;
  const int nc = stored_columns();
  std::vector<int> listed;
  for (int k = 0; k < f->nitems; k++) {
    int c = f->data[k].index;
    if (c >= 0 && c < nc && starts[c + 1] > starts[c]) listed.push_back(c);
  }
  if (listed.empty()) return;
  std::sort(listed.begin(), listed.end());
  own_storage(starts);
  own_storage(entries);
  // One walk from the first listed column on: listed columns keep the rows
  // not removed, the others move down as they are, each start follows.
  ElemIdx* e = entries.data;
  int to = starts[listed[0]];
  size_t next = 0;
  for (int c = listed[0]; c < nc; c++) {
    const int from = starts[c], end = starts[c + 1];
    starts[c] = to;
    if (next < listed.size() && listed[next] == c) {
      while (next < listed.size() && listed[next] == c) next++;
      for (int i = from, j = 0; i < end; i++) {
        int r = e[i].index;
        while (j < rows.nitems && rows.data[j].index < r) j++;
        if (j < rows.nitems && rows.data[j].index == r) continue;
        e[to++].index = r;
      }
    } else {
      if (to != from) std::memmove(static_cast<void*>(e + to), e + from, sizeof(ElemIdx) * (end - from));
      to += end - from;
    }
  }
  starts[nc] = to;
  entries.nitems = to;
}

template <>
void TransposeMatrix<ElemIdx, TableIdx>::feat_info(const TableValIdx&, TableValIdx& out,
                                                   double) const {
  out.sparse = false;
  int old = out.nitems;
  const int nc = ncolumns();
  out.set_nitems(nc);
  for (int i = 0; i < nc; i++) {
    out.data[i].index = i;
    if (i >= old) out.data[i].value = 0.0f;
  }
}

// ================================================================ products

template <class TransElem, class TransTable>
template <class T>
void TransposeMatrix<TransElem, TransTable>::transpose_product_add(const T& in,
                                                                   TableValIdx& out) const {
  T scratch;
  const T* s = apply_remap(in, scratch);
  if (trivial) {
    double v = 0.0;
    if (std::is_same<T, TableIdx>::value) {
      v = s->nitems;
    } else {
      for (int k = 0; k < s->nitems; k++) v += weight_of(*s, k);
    }
    out.set_nitems(1);
    out.data[0] = ElemValIdx{0, static_cast<float>(v)};
    return;
  }
  if (!out.sparse) MKEvent::user_input_err(kProductLabel, "should not be used on non sparse data");
  drop_storage(static_cast<Mvec<ElemValIdx>&>(out));
  switch (method) {
    case tmul_add: tadd(*s, out); break;
    case tmul_merge: tmrg(*s, out); break;
    case tmul_list: tlist(*s, out); break;
    default: MKEvent::user_input_err(kProductLabel, "unknown column combination algorithm\n");
  }
}

template <class TransElem, class TransTable>
template <class T>
void TransposeMatrix<TransElem, TransTable>::tadd(const T& in, TableValIdx& out) const {
  static Mvec<float> y;
  out.sparse = true;
  if (in.nitems == 0) return;
  T scratch;
  const T& s = *stored_input(stored_features, in, scratch);
  const int ncols = stored_columns();
  y.set_nitems(nrows);
  if (nrows > 0) std::memset(static_cast<void*>(y.data), 0, sizeof(float) * nrows);
  for (int k = 0; k < s.nitems; k++) {
    int c = s.data[k].index;
    if (c < 0 || c >= ncols) continue;
    double w = weight_of(s, k);
    const ColumnEntries<TransElem> col = column(c);
    for (int e = 0; e < col.nitems; e++) {
      float& acc = y.data[col.data[e].index];
      acc = static_cast<float>(acc + w * value_of(col.data[e]));
    }
  }
  out.resize(nrows);
  out.nitems = 0;
  for (int r = 0; r < nrows; r++)
    if (y.data[r] != 0.0f) out.data[out.nitems++] = ElemValIdx{r, y.data[r]};  // NaN is kept
  out.compress();
}

// The pairwise merges of the columns, from the last input feature to the
// first, give each row the float sum, in that order, of w x contribution over
// the columns that hold it: the first one rounded alone, each further one as
// w x r + l rounded once.  Accumulating every row in place in the same order
// gives the same bits without copying the running result at every column.
template <class TransElem, class TransTable>
template <class T>
void TransposeMatrix<TransElem, TransTable>::tmrg(const T& in, TableValIdx& out) const {
  static RowAccumulator acc;
  if (in.nitems == 0) return;
  T scratch;
  const T& s = *stored_input(stored_features, in, scratch);
  acc.fit(nrows);
  float* sum = acc.sum.data;
  unsigned long long* reached = acc.reached.data;
  int touched = 0, lo = INT_MAX, hi = -1;
  const int ncols = stored_columns();
  const TransElem* block = entries.data;
  // The start of the column of input feature k (its end follows it).
  auto column_at = [&](int k) -> const int* {
    int c = s.data[k].index;
    return c < 0 || c >= ncols ? nullptr : &starts.data[c];
  };
  // The first columns have no look-ahead of their own: ask for them all
  // at once before the walk starts.
  for (int k = s.nitems - 1; k >= 0 && k >= s.nitems - kRecordAhead; k--)
    if (const int* p = column_at(k)) __builtin_prefetch(p);
  for (int k = s.nitems - 1; k >= 0 && k >= s.nitems - kEntriesAhead; k--)
    if (const int* p = column_at(k)) __builtin_prefetch(block + *p);
  for (int k = s.nitems - 1; k >= 0; k--) {
    // The columns lie in scattered memory: ask for the column starts a few
    // features ahead and for their entries a few less, so that the misses
    // of several columns overlap.
    if (k >= kRecordAhead) {
      if (const int* p = column_at(k - kRecordAhead)) __builtin_prefetch(p);
    }
    if (k >= kEntriesAhead) {
      if (const int* p = column_at(k - kEntriesAhead)) __builtin_prefetch(block + *p);
    }
    const int* pc = column_at(k);
    if (!pc) continue;
    double w = weight_of(s, k);
    const TransElem* col = block + pc[0];
    const int n = pc[1] - pc[0];
    for (int e = 0; e < n; e++) {
      int r = col[e].index;
      double x = w * value_of(col[e]);
      int word = r >> 6;
      unsigned long long bit = 1ULL << (r & 63);
      if (reached[word] & bit) {
        sum[r] = static_cast<float>(x + sum[r]);
      } else {
        reached[word] |= bit;
        sum[r] = static_cast<float>(x);
        touched++;
        if (word < lo) lo = word;
        if (word > hi) hi = word;
      }
    }
  }
  out.scale = 1.0f;
  out.sqnorm = 1.0f;
  out.stump = nullptr;
  out.sparse = true;
  out.binary = false;
  out.set_nitems(touched);
  int n = 0;
  for (int word = lo; word <= hi; word++) {
    unsigned long long bits = reached[word];
    reached[word] = 0;
    while (bits) {
      int r = word * 64 + __builtin_ctzll(bits);
      out.data[n++] = ElemValIdx{r, sum[r]};
      bits &= bits - 1;
    }
  }
}

template <class TransElem, class TransTable>
template <class T>
void TransposeMatrix<TransElem, TransTable>::tlist(const T& in, TableValIdx& out) const {
  if (in.nitems == 0) return;
  T scratch;
  const T& s = *stored_input(stored_features, in, scratch);
  AVlist list;
  const int ncols = stored_columns();
  for (int k = s.nitems - 1; k >= 0; k--) {
    int c = s.data[k].index;
    if (c < 0 || c >= ncols) continue;
    list.merge(column(c), weight_of(s, k));
  }
  list.dump(out);
}

template <class TransElem, class TransTable>
template <class T>
void TransposeMatrix<TransElem, TransTable>::transpose_product_add(const T& in,
                                                                   TableVal& out) const {
  // Only the dot product of two valued tables adds the product first.
  constexpr bool valued = std::is_same<T, TableValIdx>::value &&
                          std::is_same<TransElem, ElemValIdx>::value;
  if (out.nitems < nrows) out.set_nitems(nrows);
  for (int k = 0; k < out.nalloc; k++) out.data[k] = 0.0;
  T scratch, stored_scratch;
  const T* s = apply_remap(in, scratch);
  s = stored_input(stored_features, *s, stored_scratch);
  const int ncols = stored_columns();
  for (int k = 0; k < s->nitems; k++) {
    int c = s->data[k].index;
    if (c < 0 || c >= ncols) continue;
    double w = weight_of(*s, k);
    const ColumnEntries<TransElem> col = column(c);
    for (int e = 0; e < col.nitems; e++) {
      double& y = out.data[col.data[e].index];
      double x = w * value_of(col.data[e]);
      y = valued ? x + y : y + x;
    }
  }
}

// ============================================================ linked list

template <class T>
void AVlist::copy(const T& table, double weight) {
  int n = table.nitems;
  entries.set_nitems(n);
  for (int i = 0; i < n; i++) {
    elem<ElemValIdx>& e = entries.data[i];
    e.index = table.data[i].index;
    e.value = static_cast<float>(weight * value_of(table.data[i]));
    e.next = i + 1;
  }
  if (n > 0) entries.data[n - 1].next = -1;
  head = n > 0 ? 0 : -1;
}

template <class T>
void AVlist::merge(const T& table, double weight) {
  int m = table.nitems, n = entries.nitems;
  if (m == 0) return;
  if (n == 0) {
    copy(table, weight);
    return;
  }
  if (static_cast<long long>(n) + m > entries.nalloc) {
    long long room = static_cast<long long>(n) + 8LL * m;
    if (room > INT_MAX) room = INT_MAX;
    if (room < static_cast<long long>(n) + m)
      MKEvent::memory_or_implement_err("REALLOC", "Cannot allocate %d elems of size %d\n", INT_MAX,
                                       static_cast<int>(sizeof(elem<ElemValIdx>)));
    entries.resize(static_cast<int>(room));
  }
  elem<ElemValIdx>* a = entries.data;
  int created = n;
  int cur = head, prev = -1, j = 0;
  while (j < m && cur != -1) {
    int x = table.data[j].index;
    if (x > a[cur].index) {
      prev = cur;
      cur = a[cur].next;
    } else if (x == a[cur].index) {
      a[cur].value = static_cast<float>(weight * value_of(table.data[j]) + a[cur].value);
      j++;
      prev = cur;
      cur = a[cur].next;
    } else {
      elem<ElemValIdx>& e = a[created];
      e.index = x;
      e.value = static_cast<float>(weight * value_of(table.data[j]));
      e.next = cur;
      if (prev == -1)
        head = created;
      else
        a[prev].next = created;
      prev = created++;
      j++;
    }
  }
  // What is left is beyond the last entry (prev).
  for (; j < m; j++) {
    elem<ElemValIdx>& e = a[created];
    e.index = table.data[j].index;
    e.value = static_cast<float>(weight * value_of(table.data[j]));
    e.next = -1;
    a[prev].next = created;
    prev = created++;
  }
  entries.nitems = created;
}

void AVlist::dump(TableValIdx& out) const {
  out.set_nitems(entries.nitems);
  int seen = 0;
  for (int p = head; p != -1 && seen < entries.nitems; p = entries.data[p].next)
    out.data[seen++] = ElemValIdx{entries.data[p].index, entries.data[p].value};
  check_seq();
  if (seen != entries.nitems)
    MKEvent::user_input_err("AVlist::dump", "List of %d elements: only %d seen\n", entries.nitems,
                            seen);
}

int AVlist::check_seq() const {
  int prev = -1;
  for (int p = head; p != -1; p = entries.data[p].next) {
    if (entries.data[p].index <= prev) MKEvent::abort_err("AVlist::check_seq", "wrong seq order");
    prev = entries.data[p].index;
  }
  return 0;
}

template class TransposeMatrix<ElemIdx, TableIdx>;
template class TransposeMatrix<ElemValIdx, TableValIdx>;

MK_TRANSPOSER_PRODUCTS(, ElemIdx, TableIdx, TableIdx)
MK_TRANSPOSER_PRODUCTS(, ElemIdx, TableIdx, TableValIdx)
MK_TRANSPOSER_PRODUCTS(, ElemValIdx, TableValIdx, TableIdx)
MK_TRANSPOSER_PRODUCTS(, ElemValIdx, TableValIdx, TableValIdx)

template void AVlist::copy<TableIdx>(const TableIdx&, double);
template void AVlist::copy<TableValIdx>(const TableValIdx&, double);
template void AVlist::merge<TableIdx>(const TableIdx&, double);
template void AVlist::merge<TableValIdx>(const TableValIdx&, double);
template void AVlist::merge<ColumnEntries<ElemIdx>>(const ColumnEntries<ElemIdx>&, double);
template void AVlist::merge<ColumnEntries<ElemValIdx>>(const ColumnEntries<ElemValIdx>&, double);

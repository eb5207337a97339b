// MKutil_sparse_stump.cpp: dense forms of sparse tables: the stump profile
// of a stump list (stump2weights), the expansion of index lists and valued
// tables, and the stump sumator.  See MKutil_sparse.h and, for the stump
// ranges, MKutil_uhandler.h.
//
// Stump levels come from data files and are not checked when read, so every
// position computed from a level is bounded here: nothing is written past
// the table being filled, and a stump feature with fewer than 2 levels has
// no slope in the sumator.
#include <cstdlib>

#include "MKutil_sparse.h"
#include "MKutil_uhandler.h"

namespace {

// Number of stump features the ranges describe.
int stump_features(const StumpData& r) {
  int n = r.sizes.nitems;
  if (r.offsets.nitems - 1 < n) n = r.offsets.nitems - 1;
  if (r.scales.nitems < n) n = r.scales.nitems;
  return n < 0 ? 0 : n;
}

// Length of the expanded space of the first n stump features.
int expanded_length(const StumpData& r, int n) {
  int len = r.offsets.nitems > n ? r.offsets[n] : 0;
  return len < 0 ? 0 : len;
}

// out's whole storage zeroed; out lengthened to hold index `largest`.
void zeroed_to_hold(TableVal& out, int largest) {
  if (largest >= 0 && out.nitems <= largest) out.set_nitems(largest + 1);
  for (int k = 0; k < out.nalloc; k++) out.data[k] = 0.0;
}

template <class E>
int largest_index(const E* e, int n) {
  int m = -1;
  for (int k = 0; k < n; k++)
    if (e[k].index > m) m = e[k].index;
  return m;
}

}  // namespace

void TableValIdx::stump2weights(const TableIdx& s) {
  if (s.stump == nullptr)
    MKEvent::user_input_err("TableValIdx::stump2weights", "initial vector must be stump");
  const StumpData& r = *s.stump;
  const int nf = stump_features(r);
  const int n = s.nitems < nf ? s.nitems : nf;
  const int T = expanded_length(r, n);
  sparse = false;
  set_nitems(T);
  for (int k = 0; k < T; k++) data[k] = ElemValIdx{k, 0.0f};
  // Feature i with level v writes from the running position p, for k from
  // min(0, v) to max(v, sizes[i]) - 1; a level outside the feature's range
  // shifts the later features, which then warn.
  long long p = 0;
  for (int i = 0; i < n; i++) {
    if (r.offsets[i] != p) MKEvent::warn("%d %d\n", static_cast<int>(p), r.offsets[i]);
    const long long v = s.data[i].index, size = r.sizes[i];
    const long long from = v < 0 ? v : 0, end = v > size ? v : size;
    for (long long k = from; k < end; k++, p++) {
      if (p >= T) {
        p += end - k;
        break;
      }
      const long long d = k > v ? k - v : v - k;
      data[p].value = static_cast<float>(r.scales[i] * static_cast<double>(size - 1 - 2 * d));
    }
  }
}

void TableIdx::expand(TableVal& out) const {
  zeroed_to_hold(out, largest_index(data, nitems));
  for (int k = 0; k < nitems; k++)
    if (data[k].index >= 0) out.data[data[k].index] = 1.0;
}

void TableValIdx::expand(TableVal& out) const {
  zeroed_to_hold(out, largest_index(data, nitems));
  for (int k = 0; k < nitems; k++)
    if (data[k].index >= 0) out.data[data[k].index] = data[k].value;
}

// ================================================================ sumator

namespace {

// The sumator update of one sample whose level of feature i is level(i).
template <class Level>
void sumator_add(TableSumator& t, const StumpData* sample_ranges, int count, Level level, double w) {
  if (t.stump == nullptr) t.stump = sample_ranges;
  if (t.stump == nullptr)
    MKEvent::user_input_err("TableSumator::incr_stump2sumator", "initial vector must be stump");
  const StumpData& r = *t.stump;
  const int nf = stump_features(r);
  // sums spans the whole expanded space, so that a conversion never reads
  // past it, whatever the length of the samples.
  const int T = expanded_length(r, nf);
  if (t.sums.nitems < T) {
    const int old = t.sums.nitems;
    t.sums.set_nitems(T);
    for (int k = old; k < T; k++) t.sums.data[k] = 0.0;
  }
  t.weight_sum += w;
  const int n = count < nf ? count : nf;
  for (int i = 0; i < n; i++) {
    const int o = r.offsets[i], size = r.sizes[i];
    if (size < 2 || o < 0 || o + size > t.sums.nitems) continue;
    const long long v = level(i);
    const double d = 2 * w * r.scales[i];
    if (v > 0) {
      t.sums.data[o] += -static_cast<double>(v) * d;
      t.sums.data[o + 1] += d;
      if (v + 1 < size) t.sums.data[o + v + 1] -= 2 * d;
    } else if (v == 0) {
      t.sums.data[o + 1] -= d;
    }
  }
}

// Writes (or adds, when `add`) the accumulated profiles into out; flush,
// when given, is the sumator's own sums table, zeroed once read.
void sumator_out(const TableSumator& t, TableVal& out, bool add, TableVal* flush) {
  if (out.nitems < t.sums.nitems) {
    const int old = out.nitems;
    out.set_nitems(t.sums.nitems);
    for (int k = old; k < out.nitems; k++) out.data[k] = 0.0;
  }
  if (t.stump == nullptr) return;
  const StumpData& r = *t.stump;
  const int nf = stump_features(r);
  const double* sums = t.sums.data;
  long long p = 0;
  for (int i = 0; i < nf; i++) {
    const int size = r.sizes[i];
    if (r.offsets[i] != p)
      MKEvent::abort_err("TableSumator::conv_sumator2vec",
                         "stump feature %d starts at %d, not at position %d of its ranges", i,
                         r.offsets[i], static_cast<int>(p));
    if (size < 1 || p + size > t.sums.nitems) break;
    const double K = t.weight_sum * (size - 1) * r.scales[i];
    double prev = K + sums[p];
    double slope = 0;
    for (int k = 0; k < size; k++) {
      if (k == 1) {
        slope = sums[p + 1];
        prev += slope;
      } else if (k >= 2) {
        slope += sums[p + k];
        prev += slope;
      }
      if (add)
        out.data[p + k] += prev;
      else
        out.data[p + k] = prev;
    }
    if (flush)
      for (int k = 0; k < size; k++) flush->data[p + k] = 0.0;
    p += size;
  }
}

}  // namespace

void TableSumator::incr_stump2sumator(const TableValIdx& s, double w) {
  sumator_add(*this, s.stump, s.nitems, [&s](int i) { return s.data[i].index; }, w);
}

void TableSumator::incr_stump2sumator(const TableIdx& s, double w) {
  sumator_add(*this, s.stump, s.nitems, [&s](int i) { return s.data[i].index; }, w);
}

void TableSumator::conv_sumator2vec(TableVal& out) const {
  sumator_out(*this, out, false, nullptr);
}

void TableSumator::incr_sumator2vec(TableVal& out) {
  sumator_out(*this, out, true, &sums);
  weight_sum = 0.0;
}

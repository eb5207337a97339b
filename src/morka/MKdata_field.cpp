// MKdata_field.cpp: data fields, their files and products.  See MKdata_field.h.
#include "MKdata_field.h"

#include <climits>
#include <cmath>

#include "MKutil_event.h"
#include "MKutil_sys.h"
#include "MKutil_uhandler.h"

namespace {

// Shared by check_read and load_data, so that all load errors carry the same label.
const char* const kLoadLabel = "IOFieldData::load_data";

// Copies neither elements nor flags, so it serves both a borrowed view and a deep copy.
void copy_header(TableBase& to, const TableBase& from) {
  to.scale = from.scale;
  to.sqnorm = from.sqnorm;
  to.stump = from.stump;
}

}  // namespace

void table_view(TableIdx& slot, const TableIdx& src) {
  copy_header(slot, src);
  // Borrowing first releases what the slot owned, which here would be the very storage to be
  // borrowed.
  if (&slot == &src) return;
  slot.borrow(src);
}

// ---------------------------------------------------------------- files

// A stream that could not be read to its end is a data error: the samples
// read so far would make a data set that looks whole.
static void check_read(MKIO& io, const char* name) {
  // A null result means that no read failed, so the earlier stop was a plain end of input.
  const char* why = io.read_failure();
  if (why) MKEvent::data_input_err(kLoadLabel, "%s: cannot be read to its end: %s\n", name, why);
}

void FieldData::load_data(Mvec<int>& list, const char* name) {
  const InputDataHandler& handler = parms.input_handler;
  MKIO io;
  // Counting pass: every line is parsed into a scratch table and dropped, only to learn how many
  // slots are needed. The caller's list is then filled in, so the second pass treats both cases
  // alike.
  if (list.nitems == 0) {
    io.force_open(name, "r", parms.zlib.value);
    int n = 0;
    for (;;) {
      TableIdx scratch;
      if (!handler.Read(io, scratch, name, n)) break;
      n++;
    }
    // Read returns false both at the end and on a failure, so the stream is asked before it is
    // closed; otherwise a damaged file would just count as a shorter one.
    check_read(io, name);
    io.clean_close();
    list.set_nitems(n);
    for (int k = 0; k < n; k++) list[k] = k;
  }

  io.force_open(name, "r", parms.zlib.value);
  // New samples go after those already loaded; slots below base are not touched by the reading
  // loop.
  const int base = nsamp;
  nsamp = base + list.nitems;
  samples.set_nitems(nsamp);
  int last = -1;
  int done = 0;
  // The stump levels read: one past the largest level of each stump feature
  // (the feature's size when the field declares none).
  Mvec<long long> maxima;
  for (int k = 0; k < list.nitems; k++) {
    const int t = list[k];
    bool ended = false;
    while (last + 1 < t) {
      TableIdx scratch;
      if (!handler.Read(io, scratch, name, k)) {
        ended = true;
        break;
      }
      last++;
    }
    if (ended || last + 1 < t) break;
    TableIdx& slot = samples[base + k];
    if (last + 1 == t) {
      if (!handler.Read(io, slot, name, k)) break;
      // Position j in the line is stump feature j and the index there is its level, so a line "3 0
      // 5" raises maxima to at least 4, 1, 6. The sum uses long long because an index of INT_MAX
      // plus one does not fit an int. Skipped lines do not count.
      if (handler.datatype == DATA_BSTUMP) {
        int old = maxima.nitems;
        if (slot.nitems > old) {
          maxima.set_nitems(slot.nitems);
          for (int j = old; j < slot.nitems; j++) maxima[j] = 0;
        }
        for (int j = 0; j < slot.nitems; j++)
          if (slot[j].index + 1LL > maxima[j]) maxima[j] = slot[j].index + 1LL;
      }
      last++;
      if (MKEvent::verbose > 1 && k % 1000 == 0) MKEvent::trace("%d.", k);
      if (MKEvent::verbose > 2) MKEvent::trace(".");
    } else {
      // A line already consumed: share the previous slot's indexes.
      table_view(slot, samples[base + k - 1]);
    }
    done++;
  }
  // After a full load in pedantic mode the check waits until the extra read below, which may
  // itself run into the failure. In the other cases nothing more is read, or the failure explains
  // the shortfall and so is reported before it.
  if (done != list.nitems || !MKEvent::pedantic) check_read(io, name);
  if (done != list.nitems)
    MKEvent::memory_or_implement_err(
        kLoadLabel, "%s: Could only read %d samples out of a list that had %d samples\n", name,
        done, list.nitems);
  if (MKEvent::pedantic) {
    TableIdx extra;
    // One read past the last line used. An explicit list that stops before the end of the file is
    // reported here as well.
    if (handler.Read(io, extra, name, list.nitems)) {
      string_t text;
      string_t part;
      MKString::stprintf(text, "Data with %d features. ", extra.nitems);
      if (extra.nitems != 0) {
        // The features are binary and store no value, so 1.0 is printed for each.
        MKString::stprintf(part, "First is %d:%g . Last is %d:%g \n", extra[0].index, 1.0,
                           extra[extra.nitems - 1].index, 1.0);
        text.concat(part.data);
      }
      MKEvent::pedantic_err(kLoadLabel, "File %s has too many lines\n%s", name, text.data);
    }
    check_read(io, name);
  }
  // Bytes after the last gzip member would be lost without a word.
  if (const char* why = io.gz ? MKIO::gzip_trailing_data(name) : nullptr)
    MKEvent::data_input_err(kLoadLabel, "%s: %s\n", name, why);
  MKEvent::trace("%s: Loaded  data\n", name);
  MKEvent::trace("%d (total %d) userdata examples read\n", list.nitems, nsamp);
  io.clean_close();

  if (nsamp > 0 && samples[0].stump) {
    // Sizes taken from the levels must fit the expanded space, whose
    // positions are ints.
    Mvec<int> sizes_read(maxima.nitems);
    // Summed in long long: two features of 2^30 levels each already need 2^31 positions, one more
    // than INT_MAX.
    long long positions = 0;
    for (int j = 0; j < maxima.nitems; j++) positions += maxima[j];
    // An error only when the field declares no sizes, because only then would the levels just read
    // have to define the expanded space. Must run before update_stump, which is given the sizes
    // read.
    if (parms.input_handler.sizes.nitems == 0 && positions > INT_MAX)
      MKEvent::user_input_err(kLoadLabel,
                              "%s: the stump levels of the samples need %lld positions, more "
                              "than %d\n",
                              name, positions, INT_MAX);
    // When the sum fits, each single maximum fits an int too. When it does not, the field has
    // declared its own sizes and zeros are passed instead of values that the cast could not hold.
    for (int j = 0; j < maxima.nitems; j++)
      sizes_read[j] = static_cast<int>(positions > INT_MAX ? 0 : maxima[j]);
    parms.input_handler.update_stump(sizes_read);
    // Fetched after update_stump, so that the stump values follow whatever sizes that call leaves.
    const Mvec<int>& sizes = parms.input_handler.sizes;
    parms.stumps.values.set_nitems(sizes.nitems);
    for (int j = 0; j < sizes.nitems; j++) parms.stumps.values[j] = sizes[j];
  }
  // hi is one past the largest index, which may itself be INT_MAX.
  int lo = 9999999;
  long long hi = 0;
  // Starts at base, so samples from an earlier load are not normalized a second time.
  for (int i = base; i < nsamp; i++) {
    TableIdx& s = samples[i];
    // A repeated line shares its indexes but has its own scale and squared norm, so each slot is
    // normalized on its own.
    parms.normalize_samp(s);
    if (s.nitems == 0) continue;
    // Indexes ascend within a sample, so its first and last elements are enough to give the range.
    if (s[0].index < lo) lo = s[0].index;
    if (s[s.nitems - 1].index + 1LL > hi) hi = s[s.nitems - 1].index + 1LL;
  }
  MKEvent::trace("Features indexes range from %d to %lld\n", lo, hi - 1);
}

void FieldData::save_data(const Mvec<int>& list, const char* name) const {
  MKIO io;
  io.force_open(name, "wb", parms.zlib.value);
  append_data(list, io, name);
  io.clean_close();
}

// The caller opens and closes the stream, so several calls can write to the same one. name is only
// passed on to Write.
void FieldData::append_data(const Mvec<int>& list, MKIO& io, const char* name) const {
  const InputDataHandler& handler = parms.input_handler;
  // An empty list selects all samples, so a call cannot ask for none.
  if (list.nitems > 0) {
    for (int k = 0; k < list.nitems; k++) handler.Write(io, samples[list[k]], name, k);
  } else {
    for (int i = 0; i < nsamp; i++) handler.Write(io, samples[i], name, i);
  }
}

// src must not be this field's own samples, which are resized and overwritten while src is being
// read.
void FieldData::restrict_examples_to_veclist(Mvec<TableIdx>& src, const Mvec<int>& list,
                                             bool copy) {
  nsamp = list.nitems;
  samples.set_nitems(nsamp);
  for (int k = 0; k < list.nitems; k++) {
    const TableIdx& s = src[list[k]];
    TableIdx& d = samples[k];
    // The copy owns its indexes and may outlive src; the view may not. Both take over the scale
    // and squared norm, so nothing is normalized again.
    if (copy) {
      copy_header(d, s);
      d.set_nitems(s.nitems);
      for (int j = 0; j < s.nitems; j++) d[j] = s[j];
    } else {
      table_view(d, s);
    }
  }
}

// Counts the elements in use, not the reserved capacity, and a view's shared indexes count again
// for each view. Storage behind the multipliers, the poly2 rows and the transposer is not
// included.
double FieldData::data_size() const {
  double size = static_cast<double>(sizeof(FieldData));
  for (int i = 0; i < samples.nitems; i++)
    size += static_cast<double>(sizeof(TableIdx)) +
            static_cast<double>(sizeof(int)) * samples[i].nitems;
  return size;
}

// ---------------------------------------------------------------- products

double FieldData::dot_prod(int i, int j) const {
  const TableIdx& x = samples[i];
  const TableIdx& y = samples[j];
  // TableIdx::dot_prod leaves the scales out, so both are applied here, in double to avoid
  // rounding their product to float.
  return static_cast<double>(x.scale) * static_cast<double>(y.scale) * x.dot_prod(y);
}

double FieldData::kernel(const TableIdx& x, const TableIdx& y, const KernelParmList& kp) {
  KernelParmListComp comp(kp);
  double d = (static_cast<double>(x.scale) * static_cast<double>(y.scale)) * x.dot_prod(y);
  if (!kp.norm.value) return comp.base_kernel(d, y.sqnorm, x.sqnorm);
  // Dividing by both norms turns d into a cosine, so both squared norms must be above zero. With d
  // = 4 and squared norms 4 and 16 the value passed on is 4 * 0.5 * 0.25 = 0.5. The factors are
  // rounded to float first, so reordering this arithmetic can change the last digits.
  float rx = static_cast<float>(1.0 / std::sqrt(static_cast<double>(x.sqnorm)));
  float ry = static_cast<float>(1.0 / std::sqrt(static_cast<double>(y.sqnorm)));
  return comp.prenorm_kernel((d * rx) * ry);
}

double FieldData::kernel(int i, int j, const KernelParmList& kp) const {
  return kernel(samples[i], samples[j], kp);
}

void FieldData::set_dpline(TableVal& out, const TableIdx& x, const Mvec<int>& list) const {
  // Follows the transpose key, so the index must already be stored when the key is on. This path
  // returns without looking at list.
  if (parms.transpose.value) {
    transposer.transpose_product_add(x, out);
    return;
  }
  if (list.nitems > 0) MKEvent::user_input_err("FieldData::set_dpline", "not implemented yet");
  out.set_nitems(nsamp);
  for (int i = 0; i < nsamp; i++) out[i] = x.dot_prod(samples[i]);
}

void FieldData::set_dpline(TableValIdx& out, const TableIdx& x, const Mvec<int>& list) const {
  // Chosen by whether an index is stored, not by the transpose key as in the dense form. The
  // transposed product takes no account of list.
  if (transposer.ncolumns() > 0) {
    transposer.transpose_product_add(x, out);
  } else {
    out.sparse = true;
    const int candidates = list.nitems > 0 ? list.nitems : nsamp;
    // Reserves for the worst case, in which every candidate shares a feature with x.
    out.resize(candidates);
    int n = 0;
    for (int k = 0; k < candidates; k++) {
      int j = list.nitems > 0 ? list[k] : k;
      double d = x.dot_prod(samples[j]);
      // Zero counts are dropped: counts 2, 0, 1 for samples 0, 1, 2 leave the entries 0:2 and 2:1.
      // n counts the kept entries and becomes nitems after the loop.
      if (d == 0) continue;
      out.data[n].index = j;
      out.data[n].value = static_cast<float>(d);
      n++;
    }
    out.nitems = n;
  }
  // multipliers holds the scale of each sample, so the data set must have filled it before a line
  // is computed with norm on.
  if (parms.norm.value) out.mul(multipliers, x.scale);
}

double FieldData::test_poly2(const TableIdx& x, const TableVal& xd) const {
  double s = 0;
  for (int k = 0; k < x.nitems; k++) {
    int i = x[k].index;
    // Indexes ascend, so once one lies past the last row, all later ones do too.
    if (i >= poly2_sparse.nitems) break;
    // Each feature of x selects one quadratic row. A filled sparse row is multiplied with the
    // dense xd; otherwise the dense row is multiplied with the sparse x. When dense rows are used,
    // there must be one for every such index below poly2_sparse.nitems.
    if (poly2_sparse[i].nitems > 0)
      s += poly2_sparse[i].dot_prod(xd);
    else if (poly2_dense.nitems > 0)
      s += x.dot_prod(poly2_dense[i]);
  }
  // x enters the quadratic form twice, so its scale does too: a sum of 8 with scale 0.5 gives 2.
  // xd must therefore hold unscaled values.
  return s * x.scale * x.scale;
}

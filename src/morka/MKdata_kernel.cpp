// MKdata_kernel.cpp: kernel data.  See MKdata_kernel.h.
#include "MKdata_kernel.h"

#include <cmath>

#include "MKutil_event.h"

namespace {

const char* const kLineLabel = "KernelVecData::set_kline";

// First and one-past-last data field of the kernel's field range.
void field_range(const KernelParmList& kp, int nfields, int& from, int& to) {
  // A single field 2 gives the range 2 to 3. Fields whose weight is not positive are then left out
  // altogether, whereas the full range includes them.
  if (kp.single_field >= 0) {
    from = kp.single_field;
    to = kp.single_field + 1;
  } else {
    from = 0;
    to = nfields;
  }
}

// The part both kernel lines share: when the kernel reads a single
// normalised field, fills the whole line from it and returns true; else
// empties the line for the caller to fill, once sure the stored samples'
// kernel norms are there.
template <class Line>
bool single_field_kline(const KernelVecData& d, Line& line, const Mvec<TableIdx>& sample,
                        const KernelParmListComp& comp) {
  const int s = d.kernel_parms->single_field;
  if (s >= 0 && d.fields[s].parms.norm.value) {
    // The field's own normalisation makes the kernel norms unnecessary, so this path works before
    // compute_rknorms has run.
    d.fields[s].set_dpline(line, sample[s], d.line_numbers);
    comp.prenorm_kernel(line);
    return true;
  }
  line.set_nitems(0);
  if (d.rknorms.nitems == 0) MKEvent::user_input_err(kLineLabel, "rknorms must be precomputed");
  return false;
}

// Gives a sparse line an element for every stored sample 0 .. n-1, the
// missing ones with the value 0 (ascending indexes kept).
void complete_line(TableValIdx& line, int n) {
  // The line must ascend, as one cursor k follows i through it. For n = 4, the elements (1, 0.5)
  // and (3, 0.2) become the values 0, 0.5, 0, 0.2 at indexes 0 to 3. The result is built aside
  // because line is still being read.
  TableValIdx full(true, line.binary);
  full.set_nitems(n);
  int k = 0;
  for (int i = 0; i < n; i++) {
    full.data[i].index = i;
    if (k < line.nitems && line.data[k].index == i) {
      full.data[i].value = line.data[k].value;
      k++;
    } else {
      full.data[i].value = 0.0f;
    }
  }
  line.set_nitems(n);
  for (int i = 0; i < n; i++) line.data[i] = full.data[i];
}

}  // namespace

KernelVecData::KernelVecData(VecData& data, KernelParmList& kernel) : KernelVecData() {
  init(data, kernel);
}

void KernelVecData::init(VecData& data, KernelParmList& kernel) {
  // Neither argument is copied: both the kernel and the data must outlive this object. The kernel
  // norms are not computed here.
  kernel_parms = &kernel;
  borrow_data(data);
}

bool KernelVecData::is_normalized() const {
  if (kernel_parms->norm.value) return true;
  for (int f = 0; f < fields.nitems; f++)
    if (fields[f].parms.norm.value) return true;
  return false;
}

int KernelVecData::nfield_check() const {
  static const char* const label = "KernelVecData::nfield_check";
  // With a single-field kernel the caller should be working on that field alone, so asking for the
  // count is treated as a programming error.
  if (kernel_parms->single_field >= 0)
    MKEvent::memory_or_implement_err(label,
                                     "number of fields should not be used with single field kernel");
  if (kernel_parms->field_weights.nitems != fields.nitems)
    MKEvent::memory_or_implement_err(label, "Number of field weights is %d and should be %d",
                                     kernel_parms->field_weights.nitems, fields.nitems);
  return fields.nitems;
}

double KernelVecData::kernel(const Mvec<TableIdx>& x, const Mvec<TableIdx>& y) const {
  const KernelParmList& kp = *kernel_parms;
  KernelParmListComp comp(kp);
  const int s = kp.single_field;
  if (s >= 0 && fields[s].parms.norm.value) return FieldData::kernel(x[s], y[s], kp);
  // These are squared norms; the square root is taken where they are used, unlike in rknorms,
  // which holds the roots.
  const double kx = kp.compute_knorm(x);
  const double ky = kp.compute_knorm(y);
  int from, to;
  field_range(kp, fields.nitems, from, to);
  double d = 0;
  if (!kp.norm.value) {
    for (int f = from; f < to; f++)
      d += kp.field_weights[f] *
           (static_cast<double>(x[f].scale) * static_cast<double>(y[f].scale)) *
           x[f].dot_prod(y[f]);
    // The raw formula gets the unnormalised sum and both squared norms, whose mean the exponential
    // kernel needs.
    return comp.base_kernel(d, kx, ky);
  }
  for (int f = from; f < to; f++) {
    double w = kp.field_weights[f];
    // Written as a negation so that a weight that is not a number is skipped as well.
    if (!(w > 0)) continue;
    // Each field's product is divided by both norms. With weight and scales 1, a dot product of 3
    // and squared norms 4 and 9, the term is 3 / (2 * 3) = 0.5.
    d += x[f].dot_prod(y[f]) *
         (static_cast<double>(x[f].scale) * static_cast<double>(y[f].scale)) * w *
         (1.0 / std::sqrt(kx)) * (1.0 / std::sqrt(ky));
  }
  return comp.prenorm_kernel(d);
}

double KernelVecData::kernel(int i, int j) const {
  const int s = kernel_parms->single_field;
  // With a single field no per-field views are needed; the field evaluates its own two samples,
  // normalised or not.
  if (s >= 0) return fields[s].kernel(i, j, *kernel_parms);
  Mvec<TableIdx> x;
  Mvec<TableIdx> y;
  get_samp(i, x);
  get_samp(j, y);
  return kernel(x, y);
}

double KernelVecData::diff_kernel(int i, int j, int k) const { return kernel(i, k) - kernel(j, k); }

void KernelVecData::set_kline(TableValIdx& line, const Mvec<TableIdx>& sample) const {
  // Tested before the norms, so a data set with no samples gives an empty line and not the error
  // about missing norms.
  if (sample_count == 0) {
    line.set_nitems(0);
    return;
  }
  const KernelParmList& kp = *kernel_parms;
  KernelParmListComp comp(kp);
  if (single_field_kline(*this, line, sample, comp)) return;
  int from, to;
  field_range(kp, fields.nitems, from, to);
  if (!kp.norm.value) {
    for (int f = from; f < to; f++) {
      const double w = kp.field_weights[f];
      TableValIdx part(true, false);
      fields[f].set_dpline(part, sample[f], line_numbers);
      // A binary line stands for elements of value 1 without storing them, so the field weight
      // itself becomes the value. The merge below then uses the factor 1, as the weight is already
      // in.
      if (part.binary) {
        part.binary = false;
        for (int k = 0; k < part.nitems; k++) part.data[k].value = static_cast<float>(w);
      } else {
        for (int k = 0; k < part.nitems; k++)
          part.data[k].value = static_cast<float>(w * part.data[k].value);
      }
      line.merge(part, 1.0);
    }
    // At a dot product of 0 the raw exponential kernel is 0 only if the mean squared norm is 1.
    // With a = 1 and norms 3 and 1 the mean is 2, giving exp(-2) - exp(-1), about -0.23. Samples
    // without an element would lose that value, so they are added before the formula runs.
    if (comp.type == KERNEL_EXP) complete_line(line, sample_count);
    comp.base_kernel(line, rknorms, kp.compute_knorm(sample));
    return;
  }
  for (int f = from; f < to; f++) {
    TableValIdx part(true, false);
    fields[f].set_dpline(part, sample[f], line_numbers);
    line.merge(part, kp.field_weights[f]);
  }
  const double r = std::sqrt(kp.compute_knorm(sample));
  for (int k = 0; k < line.nitems; k++) {
    ElemValIdx& e = line.data[k];
    // The line is sparse, so the norm is looked up by the element's sample number and not by its
    // position k.
    e.value = static_cast<float>((1.0 / (rknorms[e.index] * r)) * e.value);
  }
  // Comes last, because the formula expects the normalised sum over all fields.
  comp.prenorm_kernel(line);
}

void KernelVecData::set_kline(TableVal& line, const Mvec<TableIdx>& sample) const {
  if (sample_count == 0) {
    line.set_nitems(0);
    return;
  }
  const KernelParmList& kp = *kernel_parms;
  KernelParmListComp comp(kp);
  if (single_field_kline(*this, line, sample, comp)) return;
  // The dense line handles raw kernels in no case; only the sparse overload does.
  if (!kp.norm.value) MKEvent::user_input_err(kLineLabel, "not implemented yet");
  int from, to;
  field_range(kp, fields.nitems, from, to);
  line.set_nitems(sample_count);
  for (int i = 0; i < sample_count; i++) line[i] = 0;
  for (int f = from; f < to; f++) {
    TableVal part;
    fields[f].set_dpline(part, sample[f], line_numbers);
    // A field's line may be shorter than the data set; the samples past its end get nothing from
    // that field.
    const int n = part.nitems < sample_count ? part.nitems : sample_count;
    for (int i = 0; i < n; i++) line[i] += kp.field_weights[f] * part[i];
  }
  const double r = std::sqrt(kp.compute_knorm(sample));
  for (int i = 0; i < sample_count; i++) line[i] *= 1.0 / (rknorms[i] * r);
  comp.prenorm_kernel(line);
}

void KernelVecData::compute_rknorms() {
  rknorms.set_nitems(sample_count);
  Mvec<TableIdx> x;
  for (int i = 0; i < sample_count; i++) {
    get_samp(i, x);
    // Stored as roots, so that a normalised line divides by them directly; the raw kernel formula
    // squares them again.
    rknorms[i] = std::sqrt(kernel_parms->compute_knorm(x));
  }
}

void KernelVecData::compute_weights(TableValIdx& alphas, Mvec<TableValIdx>& weights) {
  const bool norm = kernel_parms->norm.value;
  weights.set_nitems(fields.nitems);
  for (int f = 0; f < fields.nitems; f++)
    if (fields[f].parms.input_handler.sizes.nitems > 0) weights[f].sparse = false;
  // Norms that are already there are reused, so they must belong to the present samples and
  // kernel.
  if (norm && rknorms.nitems == 0) compute_rknorms();
  for (int k = 0; k < alphas.nitems; k++) {
    // In a dense table the position is the support vector's number; in a sparse one the element
    // carries it.
    const int i = alphas.sparse ? alphas.data[k].index : k;
    // Checked before i is used to read the norms and the samples.
    if (i < 0 || i >= sample_count)
      MKEvent::user_input_err("KernelVecData::compute_weights",
                              "support vector %d is out of range (the data hold %d samples)\n", i,
                              sample_count);
    double c = static_cast<double>(alphas.data[k].value);
    // The norm goes into the coefficient once for all fields. An alpha of 0.6 with root norm 2
    // gives 0.3, and a sample scale of 0.5 then adds 0.15 times the sample. The kernel's field
    // weights do not enter here.
    if (norm) c = (1.0 / rknorms[i]) * c;
    for (int f = 0; f < fields.nitems; f++) {
      const TableIdx& t = fields[f].samples[i];
      if (fields[f].parms.input_handler.sizes.nitems > 0) {
        // A stump sample adds its profile: the weight of each level of each
        // stump feature is the stump product of that level with the sample.
        TableValIdx profile(true, false);
        profile.stump2weights(t);
        weights[f].incr(profile, c * t.scale);
      } else {
        weights[f].incr(t, c * t.scale);
      }
    }
  }
}

// MKdata_parm_products.cpp: the per-sample products of the parameter sets,
// run for every scored sample: a field's normalisation of a sample, and a
// kernel's norm and linear score of a sample over its fields.  Each is one
// product per field, no allocation.
#include <cmath>

#include "MKdata_kernel_parms.h"

void FieldParmList::normalize_samp(TableIdx& sample) {
  double x = sample.dot_prod(sample);
  if (x < 1e-10) x = 1e-10;
  if (!norm.value) {
    sample.sqnorm = static_cast<float>(x);
    sample.scale = 1.0f;
  } else {
    sample.sqnorm = 1.0f;
    sample.scale = static_cast<float>(1.0 / std::sqrt(x));
  }
}

double KernelParmList::compute_knorm(const Mvec<TableIdx>& sample) const {
  if (single_field >= 0) return sample[single_field].sqnorm;
  double sum = 0.0;
  for (int f = 0; f < field_weights.nitems; f++)
    sum += static_cast<double>(sample[f].sqnorm) * field_weights[f];
  return sum;
}

namespace {

// The linear score of a sample under per-field weight vectors of either
// storage: each field's dot product, scaled by the sample's field scale and
// the kernel's field weight (only the single field when there is one).
template <class Weights>
double weight_prod_of(const KernelParmList& kp, const Mvec<TableIdx>& sample,
                      const Mvec<Weights>& w) {
  if (kp.single_field >= 0) {
    int s = kp.single_field;
    return w[s].dot_prod(sample[s]) * static_cast<double>(sample[s].scale);
  }
  double sum = 0.0;
  for (int f = 0; f < kp.field_weights.nitems; f++)
    sum += w[f].dot_prod(sample[f]) * static_cast<double>(sample[f].scale) * kp.field_weights[f];
  return sum;
}

}  // namespace

double KernelParmList::weight_prod(const Mvec<TableIdx>& sample,
                                   const Mvec<TableValIdx>& w) const {
  return weight_prod_of(*this, sample, w);
}

double KernelParmList::weight_prod(const Mvec<TableIdx>& sample, const Mvec<TableVal>& w) const {
  return weight_prod_of(*this, sample, w);
}

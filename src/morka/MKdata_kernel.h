// MKdata_kernel.h: kernel data, a data set bound to one kernel.
//
// KernelVecData {VecData base, restriction, kernel_parms, rknorms}
//   - kernel_parms: the kernel the samples are evaluated with; not owned, it
//     lives in the model's kernel list.
//   - rknorms[i]: square root of stored sample i's kernel norm, computed once
//     (compute_rknorms) after the samples are final and the kernel is bound.
//   - Lives in Mvec lists that move it bitwise: it keeps no pointer into
//     itself.  With init() or the two-argument constructor the data-set part
//     is a borrowed view of another data set.
//
// The field range of the kernel is its single positively weighted field
// when it has one, else every data field in order.
//
// Sparse kernel line of a sample: one transposed product (or one merge per
// stored sample) per field of the range, then the kernel formula over the
// elements found.  A stored sample that shares no feature with the sample
// has no element: its kernel value is 0 for every prenormalised kernel and
// every raw kernel but the raw exponential one, whose value at a zero dot
// product depends on both norms; for that kernel every stored sample is
// evaluated.
#pragma once

#include "MKdata_io.h"
#include "MKdata_kernel_parms.h"

class KernelVecData : public VecData {
 public:
  TableIdx restriction;
  KernelParmList* kernel_parms;
  Mvec<double> rknorms;

  KernelVecData() : kernel_parms(nullptr) {}
  KernelVecData(VecData& data, KernelParmList& kernel);
  ~KernelVecData() = default;

  void init(VecData& data, KernelParmList& kernel);
  bool is_normalized() const;
  int nfield_check() const;
  double kernel(const Mvec<TableIdx>& x, const Mvec<TableIdx>& y) const;
  double kernel(int i, int j) const;
  double diff_kernel(int i, int j, int k) const;
  void set_kline(TableValIdx& line, const Mvec<TableIdx>& sample) const;
  void set_kline(TableVal& line, const Mvec<TableIdx>& sample) const;
  void compute_rknorms();
  void compute_weights(TableValIdx& alphas, Mvec<TableValIdx>& weights);
};

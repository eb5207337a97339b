// MKdata_kernel_parms.h: a model's kernel sets with their per-field weights,
// the numeric kernel formulas, and the model's parameter container.
//
//   KernelParmList      a "kernel" set plus one weight per data field of the
//                       model and the single positively weighted field (or -1),
//                       fixed once by check_field_weights at model load
//   KernelParmListComp  the compiled numeric kernel, rebuilt for every value or
//                       line; every prenormalised kernel is 0 at a 0 cosine
//   ModelParmCont       a model's field sets and kernel sets, in table order
//
// Kernel formulas, y = a x + b, n the power rule of p (1 when p is exactly 1,
// else the least whole number >= 2 not below p), offset = the value at x = 0:
//   poly       y^n - offset              exp (prenormalised)  e^(a (x - 1)) - offset
//   linear     x                         exp (raw)            e^(a (x - (nu + nv)/2)) - offset
//   quadratic  (x + b)^2 - offset
// Classifiers point into kernel_sets: the container must not grow it once
// classifiers are bound.
#pragma once

#include "MKdata_parms.h"

class KernelParmList : public KerParmList {
 public:
  Mvec<double> field_weights;  // one per data field; 0 for fields not named
  int single_field;            // the only positively weighted field, or -1

  KernelParmList() : single_field(-1) {}
  ~KernelParmList() override = default;

  // Ties "fields" and "weights" to the model's field sets (by refer name);
  // returns single_field.  Every mismatch is a user input error.
  int check_field_weights(const Mvec<FieldParmList>& fields);
  // The sample's kernel norm (one index list per data field).
  double compute_knorm(const Mvec<TableIdx>& sample) const;
  // Linear score of a sample against one weight vector per data field.
  double weight_prod(const Mvec<TableIdx>& sample, const Mvec<TableValIdx>& weights) const;
  double weight_prod(const Mvec<TableIdx>& sample, const Mvec<TableVal>& weights) const;
};

class KernelParmListComp {
 public:
  int type;
  bool norm;
  double b;
  double a;
  double p;
  double offset;

  explicit KernelParmListComp(const KerParmList& kernel);

  double prenorm_kernel(double x) const;
  void prenorm_kernel(TableValIdx& line) const;
  void prenorm_kernel(TableVal& line) const;
  double base_kernel(double x, double nu, double nv) const;
  // Values are raw dot products with stored sample i = the element's index;
  // rknorms[i] is the square root of that sample's kernel norm, n the
  // sample's own kernel norm.
  void base_kernel(TableValIdx& line, const Mvec<double>& rknorms, double n) const;

 private:
  double power(double y) const;
  double formula(double x, double centre, const char* label) const;
  // The user input error of a kernel value at x that is not finite.
  [[noreturn]] void not_computable(double x, const char* label) const;
  float stored(double v, double x, const char* label) const;
};

class ModelParmCont {
 public:
  Mvec<KernelParmList> kernel_sets;
  Mvec<FieldParmList> field_sets;

  // Every "field" block, then every "kernel" block, in table order; then each
  // kernel is checked against the fields.
  void init_parameters(const AnyParmListTable& table);
  void save_prepro(AnyParmListTable& table);
};

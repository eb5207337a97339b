// MKdata_kernel_parms.cpp: kernel sets with field weights, kernel formulas,
// the model's parameter container.  See MKdata_kernel_parms.h.
#include "MKdata_kernel_parms.h"

#include <cmath>
#include <cstring>

// ---------------------------------------------------------------- kernel sets

int KernelParmList::check_field_weights(const Mvec<FieldParmList>& fields_of_model) {
  static const char* const label = "KernelParmList::check_field_weights";
  string_t d;
  single_field = -1;
  if (fields_of_model.nitems == 0)
    MKEvent::user_input_err(label, "No data fields when loading kernel\n%s", dump(d));
  const Mvec<string_t>& names = fields.values;
  Mvec<double>& w = weights.values;
  if (names.nitems == 0)
    MKEvent::user_input_err(label, "Kernel requires at list one field!\n%s", dump(d));
  if (w.nitems != names.nitems)
    MKEvent::user_input_err(
        label, "Number of  field weights (%d) does not match number of fields names (%d)\n%s",
        w.nitems, names.nitems, dump(d));
  if (w.nitems == 1) {
    w[0] = 1.0;
  } else {
    for (int i = 0; i < w.nitems; i++)
      if (w[i] == 0.0) MKEvent::user_input_err(label, "Field %d with NULL weight not allowed\n", i);
  }
  if (weights_sum_one.value) {
    double sum = 0.0;
    for (int i = 0; i < w.nitems; i++) sum += w[i];
    if (sum - 1.0 > 1e-7 || sum - 1.0 < -1e-7) {
      MKEvent::warn("Field weights do not sum up to 1: %g\n", sum);
      for (int i = 0; i < w.nitems; i++) w[i] = sum == 0.0 ? 1.0 / w.nitems : w[i] / sum;
    }
  }
  field_weights.set_nitems(fields_of_model.nitems);
  for (int f = 0; f < field_weights.nitems; f++) field_weights[f] = 0.0;
  int positive = 0;
  for (int i = 0; i < names.nitems; i++) {
    const char* name = names[i].data ? names[i].data : "";
    int at = -1;
    for (int f = 0; f < fields_of_model.nitems && at < 0; f++)
      if (std::strcmp(fields_of_model[f].refer_name(), name) == 0) at = f;
    if (at < 0) MKEvent::user_input_err(label, "Field names %s does not exist\n%s", Quoted(name).c_str(), dump(d));
    if (w[i] > 0) {
      positive++;
      single_field = at;
    }
    field_weights[at] = w[i];
  }
  if (positive != 1) single_field = -1;
  return single_field;
}

// ---------------------------------------------------------------- kernel formulas

KernelParmListComp::KernelParmListComp(const KerParmList& k)
    : type(k.get_kernel_type()),
      norm(k.norm.value),
      b(k.b.value),
      a(k.a.value),
      p(static_cast<double>(k.pow.value)),
      offset(0.0) {
  offset = prenorm_kernel(0.0);
}

namespace {

// Degrees up to this one multiply by y one factor at a time, the rounding
// that every model has been scored with; a higher degree is taken by
// squaring, in as many steps as it has bits.
constexpr double kStepwiseDegree = 64;

}  // namespace

double KernelParmListComp::power(double y) const {
  if (p == 1.0) return y;
  double r = y * y;
  if (p <= kStepwiseDegree) {
    for (int k = 2; p > k; k++) r *= y;
    return r;
  }
  // p > 64: y^n, n the least whole number not below p.
  unsigned long long n = static_cast<unsigned long long>(std::ceil(p < 1e18 ? p : 1e18));
  r = 1.0;
  for (double base = y; n > 0; n >>= 1) {
    if (n & 1) r *= base;
    if (n > 1) base *= base;
  }
  return r;
}

// The kernel formula of a dot product x; centre is the mean of the two
// samples' kernel norms, which only the exponential kernel reads.
// A value that is not finite (a degree whose power overflows a double, an
// exponent too large) would make every score built on it infinite or not a
// number: the kernel cannot be computed with these parameters.
double KernelParmListComp::formula(double x, double centre, const char* label) const {
  double v;
  switch (type) {
    case KERNEL_POLY:
      v = power(a * x + b) - offset;
      break;
    case KERNEL_EXP:
      v = std::exp(a * (x - centre)) - offset;
      break;
    case KERNEL_LINEAR:
      return x;
    case KERNEL_QUADRATIC:
      v = (x + b) * (x + b) - offset;
      break;
    default:
      MKEvent::memory_or_implement_err(label, "undefined kernel type %d", type);
  }
  if (!std::isfinite(v)) not_computable(x, label);
  return v;
}

void KernelParmListComp::not_computable(double x, const char* label) const {
  static const char* const kNames[] = {"poly", "exp", "linear", "quadratic"};
  MKEvent::user_input_err(label,
                          "The %s kernel (a = %g, b = %g, pow = %g) is not finite at %g: it "
                          "cannot be computed with this degree and these coefficients\n",
                          kNames[type], a, b, p, x);
}

// A kernel line keeps its values as floats: a value beyond their range is
// as uncomputable as an infinite one.
float KernelParmListComp::stored(double v, double x, const char* label) const {
  const float f = static_cast<float>(v);
  if (!std::isfinite(f)) not_computable(x, label);
  return f;
}

double KernelParmListComp::prenorm_kernel(double x) const {
  return formula(x, 1.0, "kernel_prenorm");
}

double KernelParmListComp::base_kernel(double x, double nu, double nv) const {
  return formula(x, (nu + nv) / 2, "kernel_nonorm");
}

static void check_line_type(int type) {
  if (type < KERNEL_POLY || type > KERNEL_QUADRATIC)
    MKEvent::memory_or_implement_err("KernelVecData::set_kline", "undefined kernel type %d", type);
}

void KernelParmListComp::prenorm_kernel(TableValIdx& line) const {
  check_line_type(type);
  if (type == KERNEL_LINEAR) return;
  for (int i = 0; i < line.nitems; i++) {
    const double x = static_cast<double>(line.data[i].value);
    line.data[i].value = stored(prenorm_kernel(x), x, "kernel_prenorm");
  }
}

void KernelParmListComp::prenorm_kernel(TableVal& line) const {
  check_line_type(type);
  if (type == KERNEL_LINEAR) return;
  for (int i = 0; i < line.nitems; i++) line.data[i] = prenorm_kernel(line.data[i]);
}

void KernelParmListComp::base_kernel(TableValIdx& line, const Mvec<double>& rknorms,
                                     double n) const {
  if (rknorms.nitems == 0)
    MKEvent::memory_or_implement_err("KernelParmListComp::base_kernel", "norm not allocated %d %d",
                                     rknorms.nitems, line.nitems);
  check_line_type(type);
  if (type == KERNEL_LINEAR) return;
  for (int i = 0; i < line.nitems; i++) {
    double r = rknorms[line.data[i].index];
    const double x = static_cast<double>(line.data[i].value);
    line.data[i].value = stored(base_kernel(x, r * r, n), x, "kernel_nonorm");
  }
}

// ---------------------------------------------------------------- container

void ModelParmCont::init_parameters(const AnyParmListTable& table) {
  table.fetch_typed_parms(field_sets, nullptr);
  table.fetch_typed_parms(kernel_sets, nullptr);
  for (int k = 0; k < kernel_sets.nitems; k++) kernel_sets[k].check_field_weights(field_sets);
  // A coefficient or field weight that is not finite makes every kernel value
  // infinite or not a number, where the kernel uses it: "a" in the poly and
  // exp formulas, "b" in the poly and quadratic ones, the field weights as
  // the check left them (the only positively weighted field's, or all).  A
  // number the kernel never reads (a linear kernel's "a", the weight of a
  // kernel's only field, which becomes 1) is no fault of the model.
  const char* file = table.file_name.data ? table.file_name.data : "";
  for (int k = 0; k < kernel_sets.nitems; k++) {
    const KernelParmList& set = kernel_sets[k];
    const int type = set.get_kernel_type();
    const double a = set.a.value, b = set.b.value;
    const bool uses_a = type == KERNEL_POLY || type == KERNEL_EXP;
    const bool uses_b = type == KERNEL_POLY || type == KERNEL_QUADRATIC;
    const char* what = uses_a && !std::isfinite(a) ? "a" : uses_b && !std::isfinite(b) ? "b" : nullptr;
    double bad = what && what[0] == 'a' ? a : b;
    const Mvec<double>& w = set.field_weights;
    const int s = set.single_field;
    const int first = s >= 0 ? s : 0, end = s >= 0 ? s + 1 : w.nitems;
    for (int f = first; f < end && !what; f++)
      if (!std::isfinite(w[f])) {
        what = "field weight";
        bad = w[f];
      }
    if (what)
      MKEvent::data_input_err("ModelParmCont::init_parameters",
                              "%s: kernel %s has the %s %g, which is not finite\n", Quoted(file).c_str(),
                              Quoted(set.refer_name()).c_str(), what, bad);
  }
}

void ModelParmCont::save_prepro(AnyParmListTable& table) {
  table.fprintf("\n# %d field parameters\n", field_sets.nitems);
  for (int f = 0; f < field_sets.nitems; f++) field_sets[f].save_prepro(table);
  table.fprintf("\n# %d kernel parameters\n", kernel_sets.nitems);
  for (int k = 0; k < kernel_sets.nitems; k++) {
    const KernelParmList& kernel = kernel_sets[k];
    kernel.ParmList::save(table);
    const AnyParmList& lb = kernel.learner_block;
    const char* name = lb.refer.data ? lb.refer.data : "";
    if (!table.refer_exist(name)) table.blocks.append() = lb;
  }
}

// MKmdata_api.cpp: multiclass model loading, the inverted index, scoring.
#include "MKmdata_api.h"

#include <cmath>

namespace {

constexpr int kIndexMinSlots = 10;  // the index pays off above this many slots

bool has_supvecs(const ClassifierModel& m) {
  for (int k = 0; k < m.vec_sets.nitems; k++)
    if (m.vec_sets[k].get_vec_type() == VEC_SUPVEC) return true;
  return false;
}

}  // namespace

MultiCategData::~MultiCategData() {
  index.init(0);
  models.init(0);
  field_sets.init(0);
  kernel_sets.init(0);
}

bool MultiCategData::load_mdl_parms(AnyParmListTable& table, Mvec<const char*>& names,
                                    bool allow_index) {
  VecData shared;
  int n = names.nitems;
  init_parameters(table);
  bool any_loaded = false;
  bool any_supvecs = false;
  if (n == 0) {
    for (;;) {
      ClassifierModel& m = models.append();
      if (!m.load_parms(table, nullptr, kernel_sets)) break;
      any_loaded = true;
      any_supvecs = any_supvecs || has_supvecs(m);
    }
    models.nitems--;
    n = models.nitems;
    names.set_nitems(n);
    for (int i = 0; i < n; i++) names[i] = models[i].parms.refer_name();
  } else {
    models.set_nitems(n);
    for (int i = 0; i < n; i++) {
      if (!models[i].load_parms(table, names[i], kernel_sets)) continue;
      any_loaded = true;
      any_supvecs = any_supvecs || has_supvecs(models[i]);
    }
  }
  if (!any_loaded) {
    MKEvent::trace("MultiCategData::load_mdl_parms: no classes to load\n");
    return false;
  }
  if (kernel_sets.nitems == 0)
    MKEvent::user_input_err("MultiCategData::load_mdl_parms", "Parameter file contains no kernel");
  MKEvent::trace("%d shared data\n", kernel_sets.nitems);
  if (any_supvecs) {
    shared.copy_field_parms(field_sets);
    shared.load_supvec_data(table);
  } else {
    MKEvent::trace("no global support vectors\n");
  }
  use_index = n > kIndexMinSlots && kernel_sets.nitems == 1 && allow_index;
  int nfields = 0;
  for (int m = 0; use_index && m < n; m++) {
    const ClassifierModel& c = models[m];
    for (int k = 0; k < c.vec_sets.nitems; k++) {
      if (c.parms.get_nker() != 0 && c.vec_sets[k].get_vec_type() != VEC_WEIGHT) {
        MKEvent::trace("No inverted index: fier %d not linear\n", m);
        use_index = false;
        break;
      }
      int f = c.vec_sets[k].field.value;
      if (f >= nfields) nfields = f + 1;
    }
  }
  if (use_index) {
    build_index(nfields);
  } else {
    for (int m = 0; m < n; m++)
      if (models[m].kernel) models[m].restrict_support_vectors(shared);
  }
  for (int k = 0; k < kernel_sets.nitems; k++) {
    int count = 0;
    for (int m = 0; m < models.nitems; m++) {
      if (models[m].kernel != &kernel_sets[k]) continue;
      MKEvent::trace("%s ", models[m].parms.refer_name());
      count++;
    }
    MKEvent::trace("\nData %d: %d classifiers \n", k, count);
  }
  MKEvent::trace("********** LOADED %d models\n", models.nitems);
  MKEvent::trace("\n");
  return true;
}

void MultiCategData::build_index(int nfields) {
  MKEvent::trace("Building inverted index for %d fields\n", nfields);
  index.set_nitems(nfields);
  const int n = models.nitems;
  for (int f = 0; f < nfields; f++) {
    Mvec<TableValIdx> rows(n);
    for (int m = 0; m < n; m++) {
      rows[m].init(true, false);
      const ClassifierModel& c = models[m];
      if (c.parms.get_nker() == 0) continue;
      // Several weight sets of one field add up, as in the classifier's own
      // linear weights.
      for (int k = 0; k < c.vec_sets.nitems; k++)
        if (c.vec_sets[k].field.value == f) rows[m].incr(c.vec_sets[k].index_values, 1.0);
    }
    index[f].method = static_cast<tmul_method_t>(1);
    index[f].store(rows, false);
  }
  for (int m = 0; m < n; m++) models[m].kernel_data.init(0);
}

void MultiCategData::index_scores(const Mvec<TableIdx>& samp, Mvec<double>& outs,
                                  bool remap) const {
  const KernelParmList& k = kernel_sets[0];
  TableValIdx acc(true, false);
  double s = 1.0;
  if (k.single_field < 0) {
    for (int f = 0; f < samp.nitems && f < index.nitems; f++) {
      TableValIdx tmp(true, false);
      index[f].transpose_product_add(samp[f], tmp);
      double w = f < k.field_weights.nitems ? k.field_weights[f] : 0.0;
      acc.merge(tmp, static_cast<double>(samp[f].scale) * w);
    }
  } else if (k.single_field < samp.nitems && k.single_field < index.nitems) {
    index[k.single_field].transpose_product_add(samp[k.single_field], acc);
    s = samp[k.single_field].scale;
  }
  if (k.norm.value) s = s / std::sqrt(k.compute_knorm(samp));
  for (int m = 0; m < models.nitems; m++) {
    const ClassifierParmList& p = models[m].parms;
    double b = p.bias.value;
    if (p.get_nker() == 0 && b == kUnsetBias)
      outs[m] = kNoKernelOutput;
    else if (!remap)
      outs[m] = 0.0;
    else
      outs[m] = b == kUnsetBias ? 0.0 : b;  // an unset bias adds nothing, as on the direct road
  }
  for (int e = 0; e < acc.nitems; e++) {
    int m = acc[e].index;
    double v = acc[e].value;
    const ClassifierParmList& p = models[m].parms;
    if (remap)
      outs[m] += s * v * (p.get_nker() > 0 ? p.weights.values[0] : 1.0);
    else
      outs[m] += s * v;
  }
}

void MultiCategData::test_samp(Mvec<TableIdx>& samp, Mvec<double>& outs, sigmoid_mode_t mode) {
  outs.set_nitems(models.nitems);
  for (int f = 0; f < samp.nitems && f < field_sets.nitems; f++)
    field_sets[f].normalize_samp(samp[f]);
  const bool remap = mode != SIGMOID_NOREMAP;
  if (use_index) {
    index_scores(samp, outs, remap);
  } else {
    for (int i = 0; i < models.nitems; i++) outs[i] = models[i].test_samp(samp, remap);
  }
  if (mode != SIGMOID_NOREMAP) apply_sigmoid(outs, mode);
}

void apply_sigmoid(Mvec<double>& outs, sigmoid_mode_t mode) {
  switch (mode) {
    case SIGMOID_RAW:
    case SIGMOID_NOREMAP:
      return;
    case SIGMOID_LOGISTIC:
      for (int i = 0; i < outs.nitems; i++) {
        double x = outs[i];
        outs[i] = x < -85 ? 1e-37 : x > 85 ? 1.0 : 1.0 / (1.0 + std::exp(-x));
      }
      return;
    case SIGMOID_SOFTMAX: {
      double sum = 0.0;
      for (int i = 0; i < outs.nitems; i++) sum += (outs[i] = std::exp(outs[i]));
      for (int i = 0; i < outs.nitems; i++) outs[i] /= sum;
      return;
    }
  }
  MKEvent::user_input_err("apply_sigmoid", "unknown sigmoid mode %d", static_cast<int>(mode));
}

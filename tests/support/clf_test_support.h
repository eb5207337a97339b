// Helpers of the data-set and classifier tests: a loaded model directory,
// samples, and the reference kernels in plain double arithmetic.
#pragma once

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "util_test_support.h"
#include "MKdata_kernel_parms.h"
#include "MKdata_model.h"

// A regular expression that matches `text` anywhere (for EXPECT_EXIT).
inline std::string containing(const std::string& text) {
  std::string re;
  for (char c : text) {
    if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) re += '\\';
    re += c;
  }
  return re;
}

// A model directory loaded the way the tagger loads one: parameter table,
// field and kernel sets, the shared support-vector data, then one classifier
// per requested name, each reduced to its scoring form.
class LoadedModel {
 public:
  AnyParmListTable table;
  ModelParmCont cont;
  VecData data;
  Mvec<ClassifierModel> models;

  // dir ends without "/".  With an arena, the vector sets are read into it
  // (and still view it when load returns).  Without restrict the models stay
  // as loaded.
  void load(const std::string& dir, const std::vector<std::string>& names,
            LoadArena* arena = nullptr, bool restrict = true) {
    std::string parm = dir + "/morka.parm";
    table.load_parameter_table(parm.c_str());
    table.directory.init((dir + "/").c_str());
    cont.init_parameters(table);
    models.set_nitems(static_cast<int>(names.size()));
    bool supvecs = false;
    std::optional<VecParmList::ArenaScope> scope;
    if (arena) scope.emplace(*arena);
    for (size_t k = 0; k < names.size(); k++) {
      ClassifierModel& m = models[static_cast<int>(k)];
      if (!m.load_parms(table, names[k].c_str(), cont.kernel_sets)) ADD_FAILURE() << names[k];
      for (int i = 0; i < m.vec_sets.nitems; i++)
        if (m.vec_sets[i].get_vec_type() == VEC_SUPVEC) supvecs = true;
    }
    if (supvecs) {
      data.copy_field_parms(cont.field_sets);
      data.load_supvec_data(table);
    }
    for (int k = 0; restrict && k < models.nitems; k++)
      if (models[k].kernel) models[k].restrict_support_vectors(data);
  }

  // A one-field sample with the given features, normalised by field 0.
  Mvec<TableIdx> sample(const std::vector<int>& features) {
    Mvec<TableIdx> s(1);
    s[0].set_nitems(static_cast<int>(features.size()));
    for (size_t k = 0; k < features.size(); k++) s[0][static_cast<int>(k)].index = features[k];
    cont.field_sets[0].normalize_samp(s[0]);
    return s;
  }
};

// ---------------------------------------------------------------- reference

using Features = std::vector<int>;

inline double common(const Features& x, const Features& y) {
  double n = 0;
  for (int a : x)
    for (int b : y)
      if (a == b) n++;
  return n;
}

enum RefKernel { REF_LINEAR, REF_POLY, REF_POLY_NORM, REF_EXP, REF_EXP_NORM };

// Kernel value of two binary samples of an unnormalised field; poly with
// a = 0.5, b = 1, degree 3; exp with a = 0.3.
inline double ref_kernel(RefKernel k, const Features& x, const Features& y) {
  const double d = common(x, y);
  const double nx = static_cast<double>(x.size());
  const double ny = static_cast<double>(y.size());
  const double cosine = d / std::sqrt(nx * ny);
  switch (k) {
    case REF_LINEAR:
      return d;
    case REF_POLY:
      return std::pow(0.5 * d + 1, 3) - 1;
    case REF_POLY_NORM:
      return std::pow(0.5 * cosine + 1, 3) - 1;
    case REF_EXP:
      return std::exp(0.3 * (d - (nx + ny) / 2)) - std::exp(-0.3);
    case REF_EXP_NORM:
      return std::exp(0.3 * (cosine - 1)) - std::exp(-0.3);
  }
  return 0;
}

// The saved support vectors of the model fixture, sv.txt.
inline const std::vector<Features>& fixture_supvecs() {
  static const std::vector<Features> sv = {{1, 2}, {2, 3}, {1, 3, 4}, {7, 8}, {5}};
  return sv;
}

// a * sum_j alpha_j K(x, sv_j) + b over (sample number, alpha) pairs.
inline double ref_decision(RefKernel k, const std::vector<std::pair<int, double> >& alphas,
                           const Features& x, double a, double b) {
  double s = 0;
  for (const auto& e : alphas) s += e.second * ref_kernel(k, x, fixture_supvecs()[e.first]);
  return a * s + b;
}

inline std::string fixture_model_dir() { return std::string(TEST_DATA_DIR) + "/clf/model"; }

// MKmdata_export.cpp: writing a multiclass model out: the ASCII weight file,
// the feature list, the class names and SHYP files, and the largest feature
// index of the model.
//
// The three text writers export the linear part of every classifier with
// kernels over data field 0: w(i, j), the weight of feature j, is computed
// afresh from the classifier's vector sets (weight sets added once, a stump
// set copied), so a model that loading already reduced to linear weights is
// not counted twice.  A model loaded with its inverted index first gets back
// the vector sets that the index took over.
//
//   F     1 + the highest field-0 weight index over the classifiers with
//         kernels (0 when none)
//   used  a feature j < F with some w(i, j) != 0 (NaN counts) that, given a
//         dictionary, has a non-empty entry; U of them
//   first the lowest classifier with kernels giving a used feature a
//         non-zero weight; c_i counts the features classifier i comes first for
//
// save_model writes the classifiers back into a parameter table: a comment
// with their count, then per classifier a comment with its name and its own
// block and vector files; when some classifier has support vectors, the
// training data they index go to the table's directory (copied or linked).
// Saving releases the classifiers' vector sets.
//
// Cost: O(K F) for the ASCII file, O(K + weights + F) for the used features,
// O(U K) for the SHYP rows, K classifiers.
#include "MKmdata_api.h"

namespace {

// Field-0 weights of one classifier, ascending: (feature, weight).
struct WeightList {
  Mvec<ElemValIdx> entries;
  int feature_count = 0;  // 1 + the highest index; 0 when empty
};

void field0_weights(const ClassifierModel& m, WeightList& out) {
  out.entries.set_nitems(0);
  out.feature_count = 0;
  if (m.field_weights.nitems == 0) return;
  const TableValIdx& w = m.field_weights[0];
  out.entries.set_nitems(w.nitems);
  for (int k = 0; k < w.nitems; k++) {
    out.entries[k].index = w.sparse ? w.data[k].index : k;
    out.entries[k].value = w.data[k].value;
  }
  if (w.nitems > 0) out.feature_count = out.entries[w.nitems - 1].index + 1;
}

// The text of dictionary entry j; null when it has none (an empty entry, or
// j beyond a non-empty dictionary).  With an empty dictionary every feature
// is written as its number, which `numbered` tells.
const char* dictionary_entry(const Mvec<string_t>& dict, int j) {
  if (j < 0 || j >= dict.nitems) return nullptr;
  const string_t& e = dict[j];
  return e.data && e.nitems > 0 ? e.data : nullptr;
}

bool nonzero(float w) { return !(w == 0.0f); }  // NaN counts as non-zero

bool has_supvec_set(const ClassifierModel& m) {
  for (int k = 0; k < m.vec_sets.nitems; k++)
    if (m.vec_sets[k].get_vec_type() == VEC_SUPVEC) return true;
  return false;
}

// The bias a classifier scores with, for the exports whose readers add it
// to the weighted features: an unset bias adds nothing to a classifier with
// kernels and leaves one without kernels at its constant output.
double scoring_bias(const ClassifierParmList& p) {
  if (p.bias.value != kUnsetBias) return p.bias.value;
  return p.get_nker() > 0 ? 0.0 : kNoKernelOutput;
}

}  // namespace

// What the three text writers share: the field-0 weights of every
// classifier with kernels, F, and the used features with their first
// classifiers.
struct MultiCategData::LinearExport {
  Mvec<WeightList> weights;  // per classifier; empty for one without kernels
  int F = 0;
  Mvec<int> first;           // per feature j < F: its first classifier, or -1 unused
  Mvec<int> used;            // the used features, ascending
  Mvec<int> first_counts;    // c_i per classifier
};

void MultiCategData::prepare_linear_export(const char* warning, const Mvec<string_t>& dict,
                                           LinearExport& x) {
  if (kernel_sets.nitems != 1) MKEvent::warn("%s", warning);
  restore_index_sets();
  const int K = models.nitems;
  x.weights.set_nitems(K);
  for (int i = 0; i < K; i++) {
    ClassifierModel& m = models[i];
    if (m.parms.get_nker() == 0) continue;
    m.compute_weights();
    field0_weights(m, x.weights[i]);
    if (x.weights[i].feature_count > x.F) x.F = x.weights[i].feature_count;
  }
  x.first.set_nitems(x.F);
  for (int j = 0; j < x.F; j++) x.first[j] = -1;
  x.first_counts.set_nitems(K);
  for (int i = 0; i < K; i++) {
    x.first_counts[i] = 0;
    if (models[i].parms.get_nker() == 0) continue;
    const Mvec<ElemValIdx>& e = x.weights[i].entries;
    for (int k = 0; k < e.nitems; k++) {
      const int j = e[k].index;
      if (j < 0 || x.first[j] >= 0 || !nonzero(e[k].value)) continue;
      if (dict.nitems > 0 && !dictionary_entry(dict, j)) continue;
      x.first[j] = i;
    }
  }
  x.used.set_nitems(0);
  for (int j = 0; j < x.F; j++)
    if (x.first[j] >= 0) {
      x.used.append() = j;
      x.first_counts[x.first[j]]++;
    }
}

void MultiCategData::restore_index_sets() {
  if (!use_index) return;
  const int n = models.nitems;
  for (int f = 0; f < index.nitems; f++) {
    // The sets the index took over: a classifier's only set of the field,
    // sparse and now without entries.  An originally empty set gets back an
    // empty row, which changes nothing.
    Mvec<int> taken(n);
    bool any = false;
    for (int m = 0; m < n; m++) {
      taken[m] = -1;
      const ClassifierModel& c = models[m];
      if (c.parms.get_nker() == 0) continue;
      int sets = 0;
      for (int k = 0; k < c.vec_sets.nitems; k++)
        if (c.vec_sets[k].field.value == f) {
          sets++;
          taken[m] = k;
        }
      const int k = taken[m];
      const TableValIdx& v = c.vec_sets[k].index_values;
      if (sets != 1 || !v.sparse || v.borrowed || v.nitems != 0) {
        taken[m] = -1;
        continue;
      }
      any = true;
    }
    if (!any) continue;
    // Columns list (row, value) by ascending feature, so each row comes back
    // in ascending feature order.
    const TransposeMatrix<ElemValIdx, TableValIdx>& ix = index[f];
    for (int c = 0; c < ix.stored_columns(); c++) {
      const int feature = ix.column_feature(c);
      const ColumnEntries<ElemValIdx> col = ix.column(c);
      for (int e = 0; e < col.nitems; e++) {
        const int m = col.data[e].index;
        if (m < 0 || m >= n || taken[m] < 0) continue;
        ElemValIdx& to = models[m].vec_sets[taken[m]].index_values.append();
        to.index = feature;
        to.value = col.data[e].value;
      }
    }
  }
}

int MultiCategData::get_max_index() const {
  int best = 0;
  for (int i = 0; i < models.nitems; i++)
    for (int k = 0; k < models[i].vec_sets.nitems; k++)
      if (models[i].vec_sets[k].maxindex.value > best) best = models[i].vec_sets[k].maxindex.value;
  return best;
}

void MultiCategData::save_ascii(const char* path, Mvec<string_t>& names, Mvec<string_t>& dict) {
  LinearExport x;
  prepare_linear_export("cannot save ASCII when using multiple kernels", dict, x);
  MKIO io;
  io.force_open(path, "w", false);
  io.fprintf("%d features\n", x.F);
  io.fprintf("%d classifiers\n", models.nitems);
  for (int i = 0; i < models.nitems; i++) {
    const ClassifierParmList& p = models[i].parms;
    io.fprintf("%s bias:%g", names[i].data ? names[i].data : "", scoring_bias(p));
    if (p.get_nker() > 0) {
      const double a = p.weights.values[0];
      const Mvec<ElemValIdx>& e = x.weights[i].entries;
      for (int k = 0; k < e.nitems; k++) {
        const int j = e[k].index;
        if (j < 0 || !nonzero(e[k].value)) continue;
        const double w = a * e[k].value;
        if (dict.nitems == 0) {
          io.fprintf(" %d:%g", j, w);
        } else if (const char* s = dictionary_entry(dict, j)) {
          io.fprintf(" %s:%g", s, w);
        }
      }
    }
    io.fprintf("\n");
  }
  io.clean_close();
}

void MultiCategData::save_featlist(const char* path, Mvec<string_t>& names,
                                   Mvec<string_t>& dict) {
  LinearExport x;
  prepare_linear_export("cannot save SHYP when using multiple kernels", dict, x);
  MKIO io;
  io.force_open(path, "w", false);
  io.fprintf("%d\n\n\n", x.used.nitems);
  for (int i = 0; i < models.nitems; i++)
    io.fprintf("%s %d\n", names[i].data ? names[i].data : "", x.first_counts[i]);
  for (int u = 0; u < x.used.nitems; u++) {
    const int j = x.used[u];
    if (dict.nitems > 0)
      io.fprintf("%s\n", dictionary_entry(dict, j));
    else
      io.fprintf("%d\n", j);
  }
  io.clean_close();
}

void MultiCategData::save_shyp(const char* path, Mvec<string_t>& names, Mvec<string_t>& dict) {
  LinearExport x;
  prepare_linear_export("cannot save SHYP when using multiple kernels", dict, x);
  const int K = models.nitems;
  // Multiplier and bias per classifier.  The bias is the one the classifier
  // scores with, so that the rules add up to its score.
  Mvec<double> a(K), b(K);
  for (int i = 0; i < K; i++) {
    const ClassifierParmList& p = models[i].parms;
    a[i] = p.get_nker() > 0 ? p.weights.values[0] : 1.0;
    b[i] = scoring_bias(p);
  }

  string_t file;
  file.init(path, ".names");
  MKIO io;
  io.force_open(file.data, "w", false);
  for (int i = 0; i + 1 < K; i++) io.fprintf("%s,", names[i].data ? names[i].data : "");
  // Without classifiers the class line is empty.
  io.fprintf("%s.\n", K > 0 && names[K - 1].data ? names[K - 1].data : "");
  io.fprintf("input:text.\n");
  io.clean_close();

  file.init(path, ".shyp");
  io.force_open(file.data, "w", false);
  const int U = x.used.nitems;
  io.fprintf("%d\n\n\n", U);
  Mvec<int> cursor(K);  // per classifier, its next weight entry
  for (int i = 0; i < K; i++) cursor[i] = 0;
  for (int u = 0; u < U; u++) {
    const int j = x.used[u];
    if (dict.nitems > 0)
      io.fprintf("\n\t1 Text:SGRAM:%s\n\n", dictionary_entry(dict, j));
    else
      io.fprintf("\n\t1 Text:SGRAM:%d\n\n", j);
    for (int i = 0; i < K; i++) io.fprintf("%g ", b[i] / U);
    io.fprintf("\n\n");
    for (int i = 0; i < K; i++) {
      double w = 0.0;
      if (models[i].parms.get_nker() > 0) {
        const Mvec<ElemValIdx>& e = x.weights[i].entries;
        int& c = cursor[i];
        while (c < e.nitems && e[c].index < j) c++;
        if (c < e.nitems && e[c].index == j) w = e[c].value;
      }
      io.fprintf("%g ", b[i] / U + a[i] * w);
    }
    io.fprintf("\n\n");
  }
  io.clean_close();
}

void MultiCategData::save_model(AnyParmListTable& table, VecData& data, bool save_data,
                                Mvec<const char*>& names, int threshold) {
  restore_index_sets();
  table.fprintf("\n# %d classifiers\n", models.nitems);
  bool any_supvecs = false;
  for (int i = 0; i < models.nitems; i++) {
    table.fprintf("# %s\n", names[i]);
    // Decided before the classifier's save, which releases its sets.
    if (has_supvec_set(models[i])) {
      any_supvecs = true;
      MKEvent::trace("Classifier %s is supvecs\n", names[i]);
    }
    models[i].save_model(table, threshold);
  }
  if (!any_supvecs) return;
  const char* prefix = table.directory.data ? table.directory.data : "";
  if (save_data) {
    MKEvent::trace("We save training data as support vectors\n");
    data.save_data(prefix);
  } else {
    MKEvent::trace("We link training data as support vectors\n");
    data.link_data(prefix);
  }
}

// MKmdata_api.cpp: multiclass model loading, the inverted index, scoring.
#include "MKmdata_api.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "MKutil_readahead.h"

namespace {

constexpr int kIndexMinSlots = 10;  // the index pays off above this many slots
// The vector files are read ahead from this many classes on: with fewer
// (larger) files the system calls cost little next to the parsing.
constexpr int kReadAheadMinFiles = 64;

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

void MultiCategData::blank_model(const AnyParmListTable& table, Mvec<const char*> names) {
  const int n = names.nitems;
  init_parameters(table);
  kernel_sets.set_nitems(1);  // a default kernel set when the table has none
  models.set_nitems(n);
  MKEvent::trace("Build  %d empty models\n", n);
  for (int i = 0; i < n; i++) {
    models[i].kernel = &kernel_sets[0];
    models[i].parms.refer.init(names[i]);
  }
}

bool MultiCategData::load_mdl_parms(AnyParmListTable& table, Mvec<const char*>& names,
                                    bool allow_index) {
  // The entries of every vector set go into one arena while the models load
  // (a few large blocks rather than one small block per set). The index
  // takes them from there; whatever the models still keep gets storage of
  // its own before the arena goes, on every way out.
  LoadArena lists;
  struct OwnEntriesAtEnd {
    Mvec<ClassifierModel>& models;
    ~OwnEntriesAtEnd() {
      for (int m = 0; m < models.nitems; m++)
        for (int k = 0; k < models[m].vec_sets.nitems; k++) models[m].vec_sets[k].own_entries();
    }
  } own_entries{models};
  VecData shared;
  int n = names.nitems;
  init_parameters(table);
  bool any_loaded = false;
  bool any_supvecs = false;
  {
    VecParmList::ArenaScope scope(lists);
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
      // Every model is written: their array fills whole huge pages.
      if (models.nalloc < n) models.resize(whole_huge_pages_room<ClassifierModel>(n));
      models.set_nitems(n);
      // Loading a classifier only clears its own block: the blocks of all the
      // names are found at once.
      Mvec<int> at;
      const bool found = classifier_block_indexes(table, names, at);
      // The vector files mostly lie in the table's directory: opened
      // through one descriptor of it.  It is a static, opened again by each
      // load: a load ended by the error road leaves no frame to close it.
      static DirectoryFiles vector_dir;
      // A model of many classes has as many small vector files, whose system
      // calls cost about as much as their parsing: a thread reads them ahead
      // (a static too, so that a load ended by the error road leaves a
      // thread that the next load, or the process's exit, ends).  It is
      // stopped before the directory it reads through is opened again.
      static FileReadAhead vector_read_ahead;
      vector_read_ahead.stop();
      vector_dir.open(table.directory.data);
      if (found && n >= kReadAheadMinFiles) {
        ParmStringTable files(string_t(), "vecfile", PARM_LIBRARY_NAME);
        for (int i = 0; i < n; i++)
          if (const char* file = at[i] >= 0 ? classifier_vector_file(table.blocks[at[i]], files) : nullptr)
            vector_read_ahead.add_name(table.directory.data, file);
        if (vector_read_ahead.start(&vector_dir)) vector_dir.set_read_ahead(&vector_read_ahead);
      }
      for (int i = 0; i < n; i++) {
        bool loaded = found ? models[i].load_parms_at(table, at[i], names[i], kernel_sets,
                                                      &vector_dir)
                            : models[i].load_parms(table, names[i], kernel_sets);
        if (!loaded) continue;
        any_loaded = true;
        any_supvecs = any_supvecs || has_supvecs(models[i]);
      }
      vector_read_ahead.stop();
      vector_dir.close();
    }
  }
  // The vector files are read: their reading storage goes back before the
  // index is built.
  ParmFileView::release_storage();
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
    // The names in one trace, as a model may have thousands of them.
    int count = 0;
    size_t bytes = 1;
    for (int m = 0; m < models.nitems; m++)
      if (models[m].kernel == &kernel_sets[k]) bytes += std::strlen(models[m].parms.refer_name()) + 1;
    string_t names;
    names.fresize(static_cast<int>(bytes));
    names.init("");
    for (int m = 0; m < models.nitems; m++) {
      if (models[m].kernel != &kernel_sets[k]) continue;
      names.concat(models[m].parms.refer_name());
      names.concat(" ");
      count++;
    }
    MKEvent::trace("%s\nData %d: %d classifiers \n", names.data, k, count);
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
      ClassifierModel& c = models[m];
      if (c.parms.get_nker() == 0) continue;
      // Several weight sets of one field add up, as in the classifier's own
      // linear weights.  A field's only set, a sparse one, is the row as it
      // stands (1 x each value): its storage moves into the row instead of
      // being copied, as the index road never reads the sets again (a view
      // of the load's arena moves as a view: the index drops it).
      int sets = 0, only = -1;
      for (int k = 0; k < c.vec_sets.nitems; k++)
        if (c.vec_sets[k].field.value == f) {
          sets++;
          only = k;
        }
      if (sets == 1 && c.vec_sets[only].index_values.sparse) {
        rows[m].take_storage(c.vec_sets[only].index_values);
        continue;
      }
      // The sets as the classifier's own weights add them (canonical
      // entries, one after the other): the same float sums.
      TableValIdx entries;
      for (int k = 0; k < c.vec_sets.nitems; k++)
        if (c.vec_sets[k].field.value == f) {
          canonical_entries(c.vec_sets[k].index_values, entries);
          rows[m].incr(entries, 1.0);
        }
    }
    index[f].method = static_cast<tmul_method_t>(1);
    index[f].store(rows, false);
  }
  for (int m = 0; m < n; m++) models[m].kernel_data.init(0);
  compute_starts();
}

void MultiCategData::compute_starts() {
  const int n = models.nitems;
  starts.remapped.set_nitems(n);
  starts.plain.set_nitems(n);
  starts.factor.set_nitems(n);
  for (int m = 0; m < n; m++) {
    const ClassifierParmList& p = models[m].parms;
    double b = p.bias.value;
    if (p.get_nker() == 0 && b == kUnsetBias) {
      starts.remapped[m] = starts.plain[m] = kNoKernelOutput;
    } else {
      starts.remapped[m] = p.remap_bias();
      starts.plain[m] = 0.0;
    }
    starts.factor[m] = p.get_nker() > 0 ? p.weights.values[0] : 1.0;
  }
  // The resting outputs follow the start values: made again when next asked.
  for (RestingOutputs& r : resting) r.ready = false;
  scratch.ranked_mode = -1;
}

void MultiCategData::index_products(const Mvec<TableIdx>& samp, TableValIdx& acc, double& s) {
  const KernelParmList& k = kernel_sets[0];
  acc.sparse = true;
  acc.binary = false;
  acc.set_nitems(0);
  s = 1.0;
  if (k.single_field < 0) {
    for (int f = 0; f < samp.nitems && f < index.nitems; f++) {
      TableValIdx& tmp = scratch.field;
      tmp.sparse = true;
      tmp.binary = false;
      tmp.set_nitems(0);
      index[f].transpose_product_add(samp[f], tmp);
      double w = f < k.field_weights.nitems ? k.field_weights[f] : 0.0;
      acc.merge(tmp, static_cast<double>(samp[f].scale) * w);
    }
  } else if (k.single_field < samp.nitems && k.single_field < index.nitems) {
    const auto& ix = index[k.single_field];
    // The merge product straight into acc, keeping acc's storage from one
    // sample to the next; anything else goes the general way.
    if (ix.method == tmul_merge && !ix.trivial && ix.remap.nitems == 0)
      ix.tmrg(samp[k.single_field], acc);
    else
      ix.transpose_product_add(samp[k.single_field], acc);
    s = samp[k.single_field].scale;
  }
  if (k.norm.value) s = s / std::sqrt(k.compute_knorm(samp));
}

void MultiCategData::index_scores(const Mvec<TableIdx>& samp, Mvec<double>& outs, bool remap) {
  TableValIdx& acc = scratch.acc;
  double s = 1.0;
  index_products(samp, acc, s);
  const Mvec<double>& start = remap ? starts.remapped : starts.plain;
  for (int m = 0; m < models.nitems; m++) outs[m] = start[m];
  for (int e = 0; e < acc.nitems; e++) {
    int m = acc[e].index;
    double v = acc[e].value;
    outs[m] += s * v * (remap ? starts.factor[m] : 1.0);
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

bool MultiCategData::unifield_test_samp(MKIO io, Mvec<double>& outs, sigmoid_mode_t mode) {
  if (field_sets.nitems != 1)
    MKEvent::user_input_err("MultiCategData::test_samp", "Only one filed allowed");
  Mvec<TableIdx> samp(1);
  if (!field_sets[0].input_handler.Read(io, samp[0], nullptr, 0)) return false;
  test_samp(samp, outs, mode);
  return true;
}

void MultiCategData::test_poly2(Mvec<TableIdx>& samp, Mvec<double>& outs, sigmoid_mode_t mode) {
  outs.set_nitems(models.nitems);
  if (use_index && !poly2_weights) {
    // The index road keeps the weights in the index only.
    restore_index_sets();
    for (int i = 0; i < models.nitems; i++)
      if (models[i].parms.get_nker() > 0) models[i].compute_weights();
    poly2_weights = true;
  }
  Mvec<TableVal> dense(samp.nitems);
  for (int f = 0; f < samp.nitems; f++) {
    if (f < field_sets.nitems) field_sets[f].normalize_samp(samp[f]);
    samp[f].expand(dense[f]);
  }
  const bool remap = mode != SIGMOID_NOREMAP;
  for (int i = 0; i < models.nitems; i++) {
    const ClassifierModel& m = models[i];
    if (!m.kernel || m.parms.get_nker() == 0)
      outs[i] = m.test_samp(samp, remap);  // no kernel to take a second degree of
    else
      outs[i] = m.test_poly2(samp, dense, remap);
  }
  if (mode != SIGMOID_NOREMAP) apply_sigmoid(outs, mode);
}

const MultiCategData::RestingOutputs& MultiCategData::resting_outputs(sigmoid_mode_t mode) {
  RestingOutputs& r = resting[mode];
  if (r.ready) return r;
  const int n = models.nitems;
  const Mvec<double>& start = mode == SIGMOID_NOREMAP ? starts.plain : starts.remapped;
  r.value.set_nitems(n);
  r.order.set_nitems(n);
  r.any_nan = false;
  for (int m = 0; m < n; m++) {
    r.value[m] = transform_output(start[m], mode);
    r.order[m] = m;
    if (std::isnan(r.value[m])) r.any_nan = true;
  }
  if (!r.any_nan)
    std::sort(r.order.data, r.order.data + n,
              [&r](int a, int b) { return r.value.data[a] > r.value.data[b]; });
  r.ready = true;
  return r;
}

void MultiCategData::rank_samp(Mvec<TableIdx>& samp, sigmoid_mode_t mode, int k, double* out,
                               int* idx) {
  const int n = models.nitems;
  const bool per_slot =
      mode == SIGMOID_RAW || mode == SIGMOID_LOGISTIC || mode == SIGMOID_NOREMAP;
  if (!use_index || !per_slot) {
    test_samp(samp, scratch.outs, mode);
    rank_double_down(scratch.outs.data, n, k, nullptr, 0, out, idx);
    return;
  }
  for (int f = 0; f < samp.nitems && f < field_sets.nitems; f++)
    field_sets[f].normalize_samp(samp[f]);
  const bool remap = mode != SIGMOID_NOREMAP;
  const RestingOutputs& rest = resting_outputs(mode);
  TableValIdx& acc = scratch.acc;
  double s = 1.0;
  index_products(samp, acc, s);

  // Between samples `ranked` holds the resting outputs and no slot is marked.
  Mvec<double>& ranked = scratch.ranked;
  Mvec<double>& raw = scratch.raw;
  Mvec<unsigned char>& touched = scratch.touched;
  if (scratch.ranked_mode != mode) {
    scratch.ranked_mode = mode;
    ranked = rest.value;
    raw.set_nitems(n);
    touched.set_nitems(n);
    for (int m = 0; m < n; m++) touched[m] = 0;
  }
  const Mvec<double>& start = remap ? starts.remapped : starts.plain;
  Mvec<int>& slots = scratch.touched_slots;
  slots.set_nitems(0);
  // The same sums as index_scores, slot by slot in product order.
  for (int e = 0; e < acc.nitems; e++) {
    int m = acc[e].index;
    double v = acc[e].value;
    if (!touched[m]) {
      touched[m] = 1;
      raw[m] = start[m];
      slots.append() = m;
    }
    raw[m] += s * v * (remap ? starts.factor[m] : 1.0);
  }
  for (int i = 0; i < slots.nitems; i++) {
    int m = slots[i];
    ranked[m] = transform_output(raw[m], mode);
  }

  if (rest.any_nan) {
    rank_double_down(ranked.data, n, k, nullptr, 0, out, idx);
  } else {
    // Candidates: the touched slots, then the k + 1 best untouched ones;
    // every other slot rests at a value no better than those.
    Mvec<int>& cand = scratch.cand;
    cand.set_nitems(0);
    for (int i = 0; i < slots.nitems; i++) cand.append() = slots[i];
    int untouched = 0;
    for (int j = 0; j < n && untouched <= k; j++) {
      int m = rest.order[j];
      if (touched[m]) continue;
      cand.append() = m;
      untouched++;
    }
    rank_double_down(ranked.data, n, k, cand.data, cand.nitems, out, idx);
  }

  for (int i = 0; i < slots.nitems; i++) {
    int m = slots[i];
    ranked[m] = rest.value[m];
    touched[m] = 0;
  }
}

double transform_output(double x, sigmoid_mode_t mode) {
  if (mode != SIGMOID_LOGISTIC) return x;
  return x < -85 ? 1e-37 : x > 85 ? 1.0 : 1.0 / (1.0 + std::exp(-x));
}

void apply_sigmoid(Mvec<double>& outs, sigmoid_mode_t mode) {
  switch (mode) {
    case SIGMOID_RAW:
    case SIGMOID_NOREMAP:
      return;
    case SIGMOID_LOGISTIC:
      for (int i = 0; i < outs.nitems; i++) outs[i] = transform_output(outs[i], mode);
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

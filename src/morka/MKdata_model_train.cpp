// MKdata_model_train.cpp: training one binary classifier through its
// kernel's learner, renumbering support vectors, and writing the classifier
// out.  See MKdata_model.h.
//
// Files of a classifier named N under the table's directory D:
//   D N.parm   the vector file: per vector set "\n#Set %d of %s used by the
//              classifier\n" and the set's "vector" block
//   D N.bin    the binary entry file, the records of every set in set order,
//              when the sets hold more entries than the threshold
// The classifier's block names N.parm in "vecfile", the kernel in "kernels"
// and N.bin (or nothing) in "binfile", so that the model loader reads back
// exactly what was written.
#include <cstring>

#include "MKdata_learner.h"
#include "MKdata_model.h"
#include "MKutil_event.h"

namespace {

const char* text_of(const string_t& s) { return s.data ? s.data : ""; }

bool is_supvec(const VecParmList& set) {
  return set.vectype.value.data && std::strcmp(set.vectype.value.data, "supvec") == 0;
}

void set_one_name(ParmStringTable& list, const char* name) {
  list.values.set_nitems(1);
  list.values[0].init(name);
}

}  // namespace

// ---------------------------------------------------------------- training

int ClassifierModel::full_train(const char* name, Mvec<int> labels, Mvec<double>* ratios) {
  if (!kernel || !kernel->learner_object)
    MKEvent::user_input_err("ClassifierModel::full_train",
                            "Classifier %s: kernel %s has no learner to train it\n",
                            Quoted(name ? name : "").c_str(), Quoted(kernel ? kernel->refer_name() : "(none)").c_str());
  Learner& learner = *kernel->learner_object;
  if (ratios && ratios->nitems > 0) learner.InitOversampling(*ratios);
  // The learner views the labels: they live with the model, not in this
  // call's copy.
  train_labels = labels;
  learner.InitClass(train_labels, name);
  const int r = learner.FullTrain(true);
  learner.GetWeights(vec_sets);
  learner.GetRemap(parms);
  if (r < 0) {
    MKEvent::trace("Could not learn %s\n", name ? name : "");
    parms.set_nker(0);
    parms.trivial.value = true;
  }
  parms.sigmoid.value = learner.GetTrainInfo();
  return r;
}

void ClassifierModel::save_train_outputs(Mvec<double>& outputs) const {
  if (!kernel || !kernel->learner_object)
    MKEvent::user_input_err("ClassifierModel::save_train_outputs",
                            "Classifier %s: kernel %s has no learner\n", Quoted(name()).c_str(),
                            Quoted(kernel ? kernel->refer_name() : "(none)").c_str());
  kernel->learner_object->SaveTrainingOutputs(outputs);
  if (parms.get_nker() == 0) {
    // A classifier without kernel weights answers its constant.
    const double c = get_bias();
    for (int i = 0; i < outputs.nitems; i++) outputs[i] = c;
    return;
  }
  for (int i = 0; i < outputs.nitems; i++) outputs[i] = remap(outputs[i]);
}

// ---------------------------------------------------------------- support vectors

void ClassifierModel::synchronize_full(const Mvec<int>& map) {
  for (int s = 0; s < vec_sets.nitems; s++) {
    VecParmList& set = vec_sets[s];
    if (!is_supvec(set)) continue;
    if (map.nitems == 0)
      MKEvent::user_input_err("ClassifierModel::synchronize", "index %d not found among %d linenums",
                              0, 0);
    set.maxindex.value = map[map.nitems - 1];
    for (int j = 0; j < set.index_values.nitems; j++) {
      const int i = set.index_values.data[j].index;
      const int v = i >= 0 && i < map.nitems ? map[i] - 1 : -1;
      if (v < 0)
        MKEvent::user_input_err("ClassifierModel::synchronize",
                                "index %d not found among %d linenums", j, map.nitems);
      set.index_values.data[j].index = v;
    }
  }
}

void ClassifierModel::gather_support_vectors(Mvec<int>& used) const {
  if (MKEvent::verbose > 2)
    MKEvent::trace("Classifier %s: saved %d set of support vectors\n", name(), vec_sets.nitems);
  for (int s = 0; s < vec_sets.nitems; s++) {
    const VecParmList& set = vec_sets[s];
    if (!is_supvec(set)) continue;
    for (int j = 0; j < set.index_values.nitems; j++) {
      const int i = set.index_values.data[j].index;
      if (i < 0)
        MKEvent::user_input_err("ClassifierModel::gather_support_vectors",
                                "Classifier %s: support vector %d has the negative sample number "
                                "%d\n",
                                Quoted(name()).c_str(), j, i);
      if (used.nalloc <= i) used.resize(i + 256);
      if (used.nitems <= i) {
        for (int k = used.nitems; k <= i; k++) used.data[k] = 0;
        used.nitems = i + 1;
      }
      used[i] = 1;
    }
  }
}

int ClassifierModel::gather_support_vectors(Mvec<ClassifierModel>& models, Mvec<int>& lines) {
  Mvec<int> map;
  for (int m = 0; m < models.nitems; m++) models[m].gather_support_vectors(map);
  lines.set_nitems(0);
  for (int k = 0; k < map.nitems; k++) {
    if (map[k] == 0) continue;
    lines.append() = k;
    map[k] = lines.nitems;
  }
  for (int m = 0; m < models.nitems; m++) models[m].synchronize_full(map);
  return map.nitems;
}

// ---------------------------------------------------------------- export

void ClassifierModel::save_weights(const string_t& dir, MKOutputFile& bin) {
  static const char* const label = "ClassifierModel::save_weights";
  string_t path;
  path.init(text_of(dir), name());
  path.concat(".parm");
  MKOutputFile vec;
  vec.force_open(path.data);
  for (int i = 0; i < vec_sets.nitems; i++) {
    VecParmList& set = vec_sets[i];
    vec.io.fprintf("\n#Set %d of %s used by the classifier\n", i, set.vectype.text());
    MKEvent::trace("Field %d: saving %d weights\n", i, set.index_values.nitems);
    if (bin.is_open() && set.save_bin_data(bin.io) != set.binsize.value) bin.failed = true;
    set.save(vec.io);
  }
  vec_sets.init(0);
  // Both files are checked before either is put in place.
  const bool bin_ok = bin.finish();
  const bool vec_ok = vec.finish();
  if (!bin_ok || !vec_ok) {
    string_t failed(bin_ok ? vec.name : bin.name);
    bin.discard();
    vec.discard();
    write_failed(label, failed.data);
  }
  bin.install(label);
  vec.install(label);
}

void ClassifierModel::save_model(AnyParmListTable& table, int threshold) {
  static const char* const label = "ClassifierModel::save_model";
  if (parms.get_nker() > 0 && parms.weights.values[0] == 0.0) {
    parms.set_nker(0);
    parms.trivial.value = true;
  }
  if (parms.get_nker() == 0) {
    table.fprintf("# Trivial classifier with constant output\n");
    parms.save(table);
    return;
  }
  if (parms.get_nker() > 1)
    MKEvent::user_input_err(label, "Classifier %s has %d kernels: not supported yet\n", name(),
                            parms.get_nker());
  if (!kernel) MKEvent::user_input_err(label, "Classifier %s has no kernel\n", name());

  // Without vector sets no vector file is written, and the block names none.
  string_t vecfile;
  vecfile.init(vec_sets.nitems > 0 ? name() : "");
  if (vec_sets.nitems > 0) vecfile.concat(".parm");
  string_t dir(table.directory);
  if (!dir.data) dir.init("");

  // The binary entry file, when the entries exceed the threshold.  Whenever
  // none is written the block names none, so that a reload reads the text
  // entries (and not a binary file left from an earlier load).
  MKOutputFile bin;
  int total = 0;
  for (int i = 0; i < vec_sets.nitems; i++) total += vec_sets[i].index_values.nitems;
  string_t binname;
  binname.init("");
  if (threshold >= 0 && total > threshold) {
    string_t path;
    binname.init(name(), ".bin");
    path.init(dir.data, binname.data);
    if (!bin.try_open(path.data)) binname.init("");
  }
  parms.binfile.set(binname.data);

  has_supvecs = false;
  for (int i = 0; i < vec_sets.nitems; i++) has_supvecs = has_supvecs || is_supvec(vec_sets[i]);

  ClassifierParmListIO io(parms);
  set_one_name(io.kernels, kernel->refer_name());
  set_one_name(io.vecfile, vecfile.data);
  if (vec_sets.nitems > 0) save_weights(dir, bin);
  io.save(table);
}

// MKdata_model.h: one binary classifier of a multiclass model: loading from
// the model's parameter table, reduction to its scoring form, scoring.
//
// ClassifierModel {kernel, kernel_data, extra_values, field_weights,
//                  vec_sets, parms, restriction, has_supvecs, vec_path}
//   - kernel points into the model's kernel list (not owned), which must not
//     move while classifiers are bound to it.
//   - vec_sets: the "vector" sets of the classifier's vector file, in file
//     order; their entries come from the text or from the binary entry file.
//   - After restrict_support_vectors the record is in one of two forms:
//       linear: field_weights[f] is the sum of the weight sets of field f (a
//               stump set replaces the field's table), indexes ascending and
//               distinct; kernel_data is empty;
//       kernel: for every "supvec" set i, alphas holds the coefficients and
//               kernel_data[i] deep copies of the support vectors, their
//               transposed index and their kernel norms.
//     restriction is the last "restrict" set's features, ascending, distinct.
//   - parms: "weights"[0] and "bias" remap an output s to a s + b; a bias of
//     1e37 means none was set and counts as 0 in the remap (a classifier
//     without kernel weights answers -85 then).
//   - vec_path: the vector file the sets came from, for messages.
//
// The record lives in an Mvec that moves it bitwise; it points nowhere into
// itself.  Scoring is read-only, but the kernel form runs transposed products
// whose scratch tables are shared: one scoring at a time.
//
// Cost of test_samp: the restriction test is one merge walk; the linear form
// one sparse product per data field; the kernel form one kernel line per
// "supvec" set (one transposed product per field) and one dense product.
#pragma once

#include "MKdata_kernel.h"
#include "MKdata_kernel_parms.h"
#include "MKdata_parms.h"
#include "MKutil_outfile.h"
#include "MKutil_parm.h"
#include "MKutil_sparse.h"

class ClassifierModel {
 public:
  KernelParmList* kernel;
  Mvec<KernelVecData> kernel_data;
  TableValIdx extra_values;
  Mvec<TableValIdx> field_weights;
  Mvec<VecParmList> vec_sets;
  ClassifierParmList parms;
  TableIdx restriction;
  bool has_supvecs;
  string_t vec_path;

  ClassifierModel() : kernel(nullptr), extra_values(true, false), has_supvecs(false) {}
  ClassifierModel(const ClassifierModel&) = delete;
  ClassifierModel& operator=(const ClassifierModel&) = delete;
  ~ClassifierModel() = default;

  // Takes the "classifier" block named `name` (null: the next one) out of
  // the table, binds its kernel among `kernels` and reads its vector sets.
  // False, changing nothing, when no such block is left.
  bool load_parms(AnyParmListTable& table, const char* name, Mvec<KernelParmList>& kernels);
  // The same for the block at position `at` of the table, found beforehand
  // (classifier_block_indexes); at < 0: no such block ("No classifier named"
  // when a name is given), false.  A vector file under `vector_dir` is
  // opened through its descriptor.
  bool load_parms_at(AnyParmListTable& table, int at, const char* name,
                     Mvec<KernelParmList>& kernels, const DirectoryFiles* vector_dir = nullptr);

  // Reduces a loaded classifier with a kernel to its scoring form; `data` is
  // the shared support-vector data set.
  void restrict_support_vectors(VecData& data);
  // Builds field_weights from scratch when every set is a weight, stump or
  // restrict set; false, changing nothing, otherwise.
  bool compute_weights();

  // A user input error unless the classifier reads only fields below
  // `nfields`: the loader calls it with the number of fields its samples
  // carry.
  void check_sample_fields(int nfields) const;
  // A user input error, labelled `label`, unless the weight or stump set
  // names a data field of the model: one of the bound kernel's fields.
  void check_set_field(const VecParmList& set, const char* label) const;

  double test_samp(const Mvec<TableIdx>& samp, bool remap) const;
  bool test_samp_lin(const Mvec<TableIdx>& samp, double& score, bool remap) const;
  double test_poly2(const Mvec<TableIdx>& samp, const Mvec<TableVal>& dense, bool remap) const;
  double get_bias() const;
  // The squared norm of the weight vector in the kernel's feature space: in
  // the kernel form sum alpha_j alpha_k K(x_j, x_k) over the pairs of each
  // support-vector set, in the linear form sum_f w_f |W_f|^2 over the
  // kernel's field weights w_f (|W_j|^2 for a single-field kernel); 0 for a
  // classifier without kernel weights or weights.  A classifier loaded but
  // not yet restricted answers the norm of its loaded weight and stump sets
  // (the tables restriction builds from them), or 0 when it holds support
  // vectors, whose samples only restriction reads.
  double wght_norm() const;

  // ---- training and export (MKdata_model_train.cpp)
  //
  // Trains through the learner of the kernel (KerParmList::adopt_learner):
  // appends the learned vector sets, sets the remap and takes the learner's
  // GetTrainInfo as the "sigmoid" mode; a negative answer (learning failed)
  // leaves a trivial classifier without kernel weights.  The labels are kept
  // in train_labels, which the learner views.  A kernel without a learner
  // is a user input error.
  int full_train(const char* name, Mvec<int> labels, Mvec<double>* ratios);
  // The learner's outputs on its training samples, remapped as test_samp
  // remaps (a classifier without kernel weights gives its constant output).
  void save_train_outputs(Mvec<double>& outputs) const;
  // Renumbers the "supvec" entries through map (sample number -> 1-based
  // position among the used samples, 0 unused): entry index i becomes
  // map[i] - 1, "maxindex" the last element of map.  An index outside the
  // map or unused is the user input error "index %d not found among %d
  // linenums".
  void synchronize_full(const Mvec<int>& map);
  // Marks used[i] = 1 for every "supvec" entry index i (used grows with 0s).
  void gather_support_vectors(Mvec<int>& used) const;
  // lines := the sample numbers that some model's "supvec" sets use,
  // ascending; every model is renumbered to positions in lines.  Answers one
  // more than the highest number used (0 when none).
  static int gather_support_vectors(Mvec<ClassifierModel>& models, Mvec<int>& lines);
  // Writes the vector file dir + name + ".parm" (and, when bin is open, the
  // entries into bin), then empties vec_sets.  Both files are put in place
  // only once written whole; a failure is "Cannot write %s\n" naming it.
  void save_weights(const string_t& dir, MKOutputFile& bin);
  // Appends the classifier's block to the table and writes its files under
  // the table's directory: "# Trivial classifier with constant output\n" and
  // the block alone for a classifier without kernel weights (a first weight
  // of 0 makes it one); otherwise the vector file, and the binary entry file
  // name + ".bin" when the sets hold more than `threshold` entries (a
  // threshold below 0: never).  Saving empties vec_sets.
  void save_model(AnyParmListTable& table, int threshold);

  Mvec<int> train_labels;  // labels of the last training, viewed by the learner

 private:
  double remap(double s) const;
  // The tables compute_weights builds, into out (emptied first); false,
  // leaving out untouched, when some set is neither a weight, stump nor
  // restrict set.
  bool weights_of_sets(Mvec<TableValIdx>& out) const;
  const char* name() const { return parms.refer_name(); }
};

// Output of a sample outside the classifier's restriction.
constexpr double kOutsideRestriction = -1e37;
// Output of a classifier without kernel weights and without a bias.
constexpr double kNoKernelOutput = -85.0;

// Position of the first "classifier" block named `name` (an unset name
// matches only an unset refer name), or -1.
int classifier_block_index(const AnyParmListTable& table, const char* name);

// out := the entries of a sparse table in ascending index order, equal
// indexes summed (in double, then kept as a float); a dense table, or one
// already ascending, as it is.  Both scoring roads add up a classifier's
// weight sets of one field in this form, so that they sum alike.
void canonical_entries(const TableValIdx& in, TableValIdx& out);
// at[i] := the block that load_parms(table, names[i], ...) would take when
// called for every name in order (each call clears the block it takes), for
// all the names in one pass: O((blocks + names) log blocks).  False, with at
// unset, when a name is missing (such a call takes the next block of any
// name: the calls must be made one by one).
bool classifier_block_indexes(const AnyParmListTable& table, const Mvec<const char*>& names,
                              Mvec<int>& at);
// The name of the vector file that load_parms_at reads for the classifier
// block `block` (its first "vecfile" name, which load_parms_at puts after
// the table's directory), read from the block into `files` without loading
// the block; null when the block names none.  Only a guess for a block that
// does not load cleanly.
const char* classifier_vector_file(const AnyParmList& block, ParmStringTable& files);
// Loads the first "classifier" block named `name` into io and clears it in
// the table; false when there is none.
bool steal_parm(AnyParmListTable& table, ClassifierParmListIO& io, const char* name);
// The "vector" sets of a vector table, entries from the text; the table is
// only read.
void fetch_supvecs_parms(const AnyParmListTable& table, Mvec<VecParmList>& sets);

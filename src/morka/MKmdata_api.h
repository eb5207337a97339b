// MKmdata_api.h: one multiclass model in memory, its loading and its scoring.
//
// MultiCategData : ModelParmCont {models, index, use_index}
//   - models: one binary classifier per output slot; slot i gives output i of
//     every score vector and belongs to name i of the list loading used.
//   - index: with use_index, entry f indexes for data field f the weights of
//     every classifier (row m = slot m); built for models of more than 10
//     slots sharing one kernel whose kernel classifiers hold only "weight"
//     sets.  A row is the sum of the classifier's weight sets of that field,
//     as the per-classifier road sums them, so both roads give one score.
//     The index road never reads the classifiers' sets again: a field's only
//     set moves into its row, leaving the set's own list empty, and the
//     kernel data are freed.
//   - Classifiers point into kernel_sets, which never change after loading.
//
// Scoring: test_samp normalises every sample field with its field set, then
// scores every slot, directly (one classifier evaluation each) or through the
// index (one merge-method transposed product per sample field), and applies
// the sigmoid mode.  rank_samp gives the first places of the outputs ranked
// best first, as sort_double_down ranks the whole output vector.  Not
// reentrant: the products and the scorer share scratch tables.
//
// On the index road a slot that shares no feature with the sample outputs
// its start value (its bias, 0 or -85, see index_scores), whatever the
// sample.  rank_samp therefore keeps, per output transform, the transformed
// start values and the slots ordered by them: a sample then costs its
// touched slots and the k + 1 best untouched ones, not a pass over every
// slot, unless ties at the top call for the full heap sort.
#pragma once

#include "MKdata_io.h"
#include "MKdata_kernel_parms.h"
#include "MKdata_model.h"
#include "MKutil_transposer.h"

// Output transform, one for all outputs.
enum sigmoid_mode_t : int {
  SIGMOID_RAW = 0,       // a s + b
  SIGMOID_LOGISTIC = 1,  // 1 / (1 + e^-x): 1e-37 below -85, 1 above 85
  SIGMOID_SOFTMAX = 2,   // e^x / sum e^x, no shift by the maximum
  SIGMOID_NOREMAP = 3,   // s, without the classifiers' factor and bias
};

void apply_sigmoid(Mvec<double>& outs, sigmoid_mode_t mode);

class MultiCategData : public ModelParmCont {
 public:
  Mvec<ClassifierModel> models;
  Mvec<TransposeMatrix<ElemValIdx, TableValIdx> > index;
  bool use_index;

  MultiCategData() : use_index(false) {}
  MultiCategData(const MultiCategData&) = delete;
  MultiCategData& operator=(const MultiCategData&) = delete;
  ~MultiCategData();

  // A model of one empty classifier per name, all bound to one kernel set:
  // the table's first, or a default one when it has none.  The classifiers
  // get their names and nothing else (no vector sets, no kernel weights,
  // unset bias).
  void blank_model(const AnyParmListTable& table, Mvec<const char*> names);

  // Loads one classifier per name (a name that fails keeps its slot), or,
  // with no names, the "classifier" blocks in table order up to the first
  // that fails, filling names.  True when some classifier loaded.
  bool load_mdl_parms(AnyParmListTable& table, Mvec<const char*>& names, bool allow_index);

  void test_samp(Mvec<TableIdx>& samp, Mvec<double>& outs, sigmoid_mode_t mode);
  // For a model of one data field: reads the next sample line of io with the
  // field's reader and scores it like test_samp.  False at the end of the
  // input, outs untouched.  Any other number of field sets is a user input
  // error.
  bool unifield_test_samp(MKIO io, Mvec<double>& outs, sigmoid_mode_t mode);
  // Scores samp like test_samp and writes the first k places of its ranked
  // outputs: out[i] the i-th best output and idx[i] its slot, exactly what
  // sort_double_down leaves there (ties included).  Both arrays hold k
  // entries (nothing is written for k <= 0; k is at most the slot count).
  void rank_samp(Mvec<TableIdx>& samp, sigmoid_mode_t mode, int k, double* out, int* idx);

  // Scores every classifier in second-degree form: twice the linear part
  // plus the quadratic rows of its support-vector sets (empty rows add 0),
  // over the sample's kernel norm when the kernel normalises; then, unless
  // mode is 3, the remap and the transform.  A classifier without kernels
  // gives what test_samp gives it.  An indexed model first computes its
  // classifiers' linear weights (once).
  void test_poly2(Mvec<TableIdx>& samp, Mvec<double>& outs, sigmoid_mode_t mode);

  // ---- class names and thresholds (MKmdata_thresholds.cpp)
  // Appends the refer name of every "classifier" block of the table, in
  // table order, clearing each block.
  void load_classifier_strings(AnyParmListTable& table, Mvec<string_t>& list);
  // bias_i -= t_i from the threshold file: line i holds name i and t_i.
  // Missing lines, lines of other than two words and names that differ are
  // user input errors (the classifiers before have been shifted).  Both
  // scoring roads score with the shifted biases.
  void shift_bias(const char* path, Mvec<string_t>& names);

  // ---- export (MKmdata_export.cpp)
  // Appends "# K classifiers", then per classifier "# name" and its block
  // (ClassifierModel::save_model with the binary threshold, which writes its
  // vector files under the table's directory and releases its sets).  When a
  // classifier has support-vector sets, `data`, the training data that they
  // index, is saved into that directory (save_data) or linked there.
  void save_model(AnyParmListTable& table, VecData& data, bool save_data,
                  Mvec<const char*>& names, int threshold);
  // The largest "maxindex" of any vector set; 0 when none is above 0.
  int get_max_index() const;
  // Text exports of the field-0 linear weights of the classifiers with
  // kernels, one name per classifier and a dictionary of feature strings by
  // feature number (empty: features are written as numbers).
  //   save_ascii    "F features", "K classifiers", then per classifier its
  //                 name, "bias:b" and " feature:a*w" for every non-zero w
  //   save_featlist the used features: their count, per classifier the
  //                 number it brings in first, then the features
  //   save_shyp     path.names (the class names) and path.shyp (one rule per
  //                 used feature: a row of b/U for the feature absent, one
  //                 of b/U + a*w for it present)
  // A kernel count other than 1 only warns.
  void save_ascii(const char* path, Mvec<string_t>& names, Mvec<string_t>& dict);
  void save_featlist(const char* path, Mvec<string_t>& names, Mvec<string_t>& dict);
  void save_shyp(const char* path, Mvec<string_t>& names, Mvec<string_t>& dict);

 private:
  struct LinearExport;
  void prepare_linear_export(const char* warning, const Mvec<string_t>& dict, LinearExport& x);
  // Gives back to the classifiers the vector sets that the index took over
  // (see build_index), so that the model can be written out.
  void restore_index_sets();

  // Start values of the slots on the index road (remap or not) and the
  // factor of their products; filled by build_index.
  struct SlotStarts {
    Mvec<double> remapped;
    Mvec<double> plain;
    Mvec<double> factor;
  };
  // The untouched outputs of one transform: per slot, and the slots ordered
  // from the best down (ties in any order); any_nan when one of them is NaN.
  struct RestingOutputs {
    bool ready = false;
    bool any_nan = false;
    Mvec<double> value;
    Mvec<int> order;
  };
  // Scratch of the scorer, kept from one sample to the next.
  struct Scratch {
    TableValIdx acc;
    TableValIdx field;
    Mvec<double> outs;    // full output vector of the general road
    Mvec<double> raw;     // raw output of the touched slots
    Mvec<double> ranked;  // outputs of every slot: resting values between samples
    int ranked_mode = -1;  // the transform whose resting values `ranked` holds
    Mvec<unsigned char> touched;
    Mvec<int> touched_slots;
    Mvec<int> cand;
  };

  bool poly2_weights = false;  // the indexed model's linear weights are computed

  SlotStarts starts;
  RestingOutputs resting[4];  // by sigmoid mode 0, 1, 3 (2 is not per slot)
  Scratch scratch;

  void build_index(int nfields);
  void compute_starts();
  // The index product of the sample: acc holds (slot, summed product) for the
  // touched slots, s the factor every product takes.
  void index_products(const Mvec<TableIdx>& samp, TableValIdx& acc, double& s);
  void index_scores(const Mvec<TableIdx>& samp, Mvec<double>& outs, bool remap);
  const RestingOutputs& resting_outputs(sigmoid_mode_t mode);
};

// The output transform of one raw output in modes 0, 1 and 3.
double transform_output(double x, sigmoid_mode_t mode);

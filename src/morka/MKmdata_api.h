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
//   - Classifiers point into kernel_sets, which never change after loading.
//
// Scoring: test_samp normalises every sample field with its field set, then
// scores every slot, directly (one classifier evaluation each) or through the
// index (one merge-method transposed product per sample field), and applies
// the sigmoid mode.  Not reentrant: the products share scratch tables.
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

  // Loads one classifier per name (a name that fails keeps its slot), or,
  // with no names, the "classifier" blocks in table order up to the first
  // that fails, filling names.  True when some classifier loaded.
  bool load_mdl_parms(AnyParmListTable& table, Mvec<const char*>& names, bool allow_index);

  void test_samp(Mvec<TableIdx>& samp, Mvec<double>& outs, sigmoid_mode_t mode);

 private:
  void build_index(int nfields);
  void index_scores(const Mvec<TableIdx>& samp, Mvec<double>& outs, bool remap) const;
};

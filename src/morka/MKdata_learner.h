// MKdata_learner.h: the interface through which one binary classifier is
// trained.
//
// Learner {train_data, has_data, labels, test_data, test_labels, oversample,
//          class_name, nsamp, nfield, data_param, trained_bias,
//          learned_weights, aux_weights, transposers}
//   A concrete learning algorithm derives from Learner and is owned by a
//   kernel set (KerParmList::adopt_learner), which deletes it.  The library
//   holds no algorithm of its own.  A classifier model trains through the
//   learner of its kernel (ClassifierModel::full_train):
//
//     learner.InitData(training data bound to the kernel, parameter)  // once
//     InitOversampling(ratios)       only with ratios
//     InitClass(labels, name)        labels of this classifier, +1 / -1
//     r = FullTrain(true)            negative: learning failed
//     GetWeights(model's vector sets)
//     GetRemap(model's classifier set)
//     GetTrainInfo()                 kept as the classifier's sigmoid mode
//
//   A linear learner fills learned_weights (one table per data field, never
//   more than the training data has fields) and trained_bias, and lets the
//   base GetWeights and GetRemap turn them into "weight"/"stump" vector sets
//   and the output remap s * 1 + bias.  A learner of another form overrides
//   GetWeights (for instance with "supvec" sets).
//
//   labels, test_labels and oversample are borrowed views of the caller's
//   vectors, which must stay alive and keep their size while the learner
//   uses them; the learner never frees them, nor the data sets.
//
// Cost: GetWeights copies each learned table once; InitTransposeBias builds
// one transposed index per field (views of the data set's own) and, for the
// bias, one more of one column over every row.
#pragma once

#include "MKdata_io.h"
#include "MKdata_kernel.h"
#include "MKdata_parms.h"

class Learner {
 public:
  KernelVecData* train_data;
  bool has_data;
  Mvec<int> labels;
  VecData* test_data;
  Mvec<int> test_labels;
  Mvec<double> oversample;
  const char* class_name;
  int nsamp;
  int nfield;
  double data_param;
  double trained_bias;
  ActSampFieldList learned_weights;
  ActSampFieldList aux_weights;
  TransposerInt transposers;

  Learner();
  Learner(const Learner&) = delete;
  Learner& operator=(const Learner&) = delete;
  // The members go in reverse order (transposers first, labels last); the
  // borrowed views free nothing.
  virtual ~Learner();

  virtual void CleanCache() {}
  // Trains the classifier of the current labels; negative when it failed.
  virtual int FullTrain(bool final_model) = 0;
  // The sigmoid mode of the trained classifier's outputs (0 raw, 1 logistic,
  // 2 softmax), which the model keeps.
  virtual int GetTrainInfo() = 0;
  // The raw output (before the remap) of the trained classifier on one
  // sample, one table per data field: what the model built from GetWeights
  // computes, so that a caller can check the one against the other.
  virtual double TestSample(const Mvec<TableIdx>& sample) const = 0;
  // One raw output per training sample; the base has none to give.
  virtual void SaveTrainingOutputs(Mvec<double>& outputs) const;
  // Appends the learned linear model to `sets`: per field f of
  // learned_weights a "weight" set ("stump" for a bstump field) named "wght",
  // then, when the kernel restricts on a field, a "restrict" set "rfld" of
  // the training data's restriction features.  Needs a linear kernel.
  virtual void GetWeights(Mvec<VecParmList>& sets) const;

  void InitData(KernelVecData& data, double value);
  void InitTestData(VecData& data, Mvec<int>& labels);
  void InitClass(Mvec<int>& labels, const char* name);
  void InitOversampling(Mvec<double>& ratios);
  // A classifier set without a bias gets the weight 1 and trained_bias; one
  // with a bias (0 included) is left alone.
  void GetRemap(ClassifierParmList& set) const;
  // transposers := one index per data field and, with a bias, one more with
  // the single feature 0 in every row.  Normalised data are refused.
  void InitTransposeBias(bool with_bias);
};

// Two multi-class entry points; the base versions only warn.
class MultiLearner : public Learner {
 public:
  virtual int MultiTrain(Mvec<int>& labels);
  virtual void InitDataMulti(KernelVecData& data, Mvec<int>& labels, VecData& test,
                             TableValIdx& weights, ClassifierParmList& set, const char* name);
};

// A small linear learner for the training tests: the perceptron over the
// binary samples of every data field of its training data.
//
// Each epoch visits the samples in order; a sample on the wrong side (or on
// the boundary) moves the weights of its features and the bias by rate x y,
// y = +1 for a positive label, -1 otherwise.  Training ends after an epoch
// without mistakes or after `epochs` epochs; it fails (-1) when the labels
// hold a single class.  The weights are floats, as vector sets hold them,
// and the bias a double, so that both test what the saved model keeps.
#pragma once

#include <vector>

#include "MKdata_learner.h"

class Perceptron : public Learner {
 public:
  double rate = 0.1;
  int epochs = 50;
  int mode = 0;  // GetTrainInfo: raw outputs

  int FullTrain(bool) override {
    int pos = 0;
    for (int i = 0; i < labels.nitems; i++) pos += labels[i] > 0;
    if (pos == 0 || pos == labels.nitems) {
      // One class only: a constant classifier answering that class.
      learned_weights.set_nitems(0);
      trained_bias = pos ? 1.0 : -1.0;
      return -1;
    }
    std::vector<std::vector<float> > w(nfield);
    double bias = 0.0;
    int epoch = 0;
    for (bool mistakes = true; mistakes && epoch < epochs; epoch++) {
      mistakes = false;
      for (int i = 0; i < nsamp; i++) {
        const double y = labels[i] > 0 ? 1.0 : -1.0;
        double s = bias;
        for (int f = 0; f < nfield; f++) {
          const TableIdx& x = train_data->fields[f].samples[i];
          for (int k = 0; k < x.nitems; k++)
            if (x[k].index < static_cast<int>(w[f].size())) s += w[f][x[k].index];
        }
        if (y * s > 0) continue;
        mistakes = true;
        bias += rate * y;
        for (int f = 0; f < nfield; f++) {
          const TableIdx& x = train_data->fields[f].samples[i];
          for (int k = 0; k < x.nitems; k++) {
            const int j = x[k].index;
            if (j >= static_cast<int>(w[f].size())) w[f].resize(j + 1, 0.0f);
            w[f][j] = static_cast<float>(w[f][j] + rate * y);
          }
        }
      }
    }
    learned_weights.set_nitems(nfield);
    for (int f = 0; f < nfield; f++) {
      TableValIdx& t = learned_weights[f];
      t.init(true, false);
      for (size_t j = 0; j < w[f].size(); j++) {
        if (w[f][j] == 0.0f) continue;
        ElemValIdx& e = t.append();
        e.index = static_cast<int>(j);
        e.value = w[f][j];
      }
    }
    trained_bias = bias;
    return epoch;
  }

  int GetTrainInfo() override { return mode; }

  double TestSample(const Mvec<TableIdx>& sample) const override {
    double s = 0.0;
    for (int f = 0; f < learned_weights.nitems && f < sample.nitems; f++)
      s += learned_weights[f].dot_prod(sample[f]);
    return s;
  }

  void SaveTrainingOutputs(Mvec<double>& outputs) const override {
    outputs.set_nitems(nsamp);
    Mvec<TableIdx> x;
    for (int i = 0; i < nsamp; i++) {
      train_data->get_samp(i, x);
      outputs[i] = TestSample(x);
    }
  }
};

// The kernel perceptron: one coefficient per training sample, the decision
// sum_j alpha_j K(x, x_j) + bias under the training data's kernel.  Its
// model is a "supvec" set of the samples with a non-zero coefficient,
// numbered as in the training data.
class KernelPerceptron : public Learner {
 public:
  double rate = 0.25;
  int epochs = 50;
  std::vector<float> alpha;

  int FullTrain(bool) override {
    alpha.assign(nsamp, 0.0f);
    double bias = 0.0;
    Mvec<TableIdx> x;
    int epoch = 0;
    for (bool mistakes = true; mistakes && epoch < epochs; epoch++) {
      mistakes = false;
      for (int i = 0; i < nsamp; i++) {
        const double y = labels[i] > 0 ? 1.0 : -1.0;
        train_data->get_samp(i, x);
        if (y * (TestSample(x) + bias) > 0) continue;
        mistakes = true;
        alpha[i] = static_cast<float>(alpha[i] + rate * y);
        bias += rate * y;
      }
    }
    trained_bias = bias;
    return epoch;
  }

  int GetTrainInfo() override { return 1; }

  double TestSample(const Mvec<TableIdx>& sample) const override {
    double s = 0.0;
    Mvec<TableIdx> sv;
    for (int j = 0; j < static_cast<int>(alpha.size()); j++) {
      if (alpha[j] == 0.0f) continue;
      train_data->get_samp(j, sv);
      s += alpha[j] * train_data->kernel(sample, sv);
    }
    return s;
  }

  void GetWeights(Mvec<VecParmList>& sets) const override {
    VecParmList& set = sets.append();
    set = VecParmList();
    set.refer.init("sv");
    set.vectype.set("supvec");
    set.maxindex.value = nsamp;
    for (int j = 0; j < static_cast<int>(alpha.size()); j++) {
      if (alpha[j] == 0.0f) continue;
      ElemValIdx& e = set.index_values.append();
      e.index = j;
      e.value = alpha[j];
    }
  }
};

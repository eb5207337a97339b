// Morka_api.h: the facade through which the tagger uses one multiclass model.
//
// MorkaModelAPI {priv, super} owns the model data (classifiers, parameter
// sets, inverted index) and the supervision side (categories, supervisors,
// display strings).  Call load_mdl_parms once, then any number of
// get_nfiers, classifier_name and test_samp.  Every load error ends the
// process through MKEvent.  Scores are logistic probabilities in [1e-37, 1].
#pragma once

#include <cstdio>

#include "MKmdata_api.h"
#include "MKmult_api.h"

class MorkaModelAPI {
 public:
  MultiCategData* priv;
  MultiSuper* super;

  MorkaModelAPI();
  MorkaModelAPI(const MorkaModelAPI&) = delete;
  MorkaModelAPI& operator=(const MorkaModelAPI&) = delete;
  ~MorkaModelAPI();

  // Reads dir/morka.parm and the files its blocks name; traces go to
  // standard error from here on.  The samples scored here have one data
  // field, so a classifier whose kernel reads or restricts on another field
  // is a load error.
  void load_mdl_parms(const char* dir);
  int get_nfiers() const { return priv->models.nitems; }
  // Display string i; the empty text outside 0 .. get_nfiers() - 1.
  const char* classifier_name(int i) const;

  // Scores the feature numbers feats[0..n) as a one-field sample.  They are
  // sorted and repeats dropped first (the products need ascending distinct
  // lists); feats itself is left alone.  outs gets one probability per
  // classifier; with idxs, outs is ranked best first (the library's heap
  // sort, not stable) and idxs names the classifier of each entry.
  bool test_samp(const int* feats, int n, double* outs, int* idxs) const;
  // The same scoring, keeping only the first nbest places of the ranking:
  // outs[i] and idxs[i] for i < min(nbest, get_nfiers()), exactly as the
  // full ranking of test_samp gives them; the arrays need hold only that
  // many entries.  Costs the classifiers the sample touches rather than a
  // pass over all of them when the model has its inverted index.
  bool test_samp_nbest(const int* feats, int n, int nbest, double* outs, int* idxs) const;
  // The next sample line of fp (closed afterwards), or of a text.
  bool test_samp(FILE* fp, double* outs, int* idxs) const;
  bool test_samp(const char* text, double* outs, int* idxs) const;

 private:
  void rank(double* outs, int* idxs) const;
  bool test_io(MKIO io, double* outs, int* idxs) const;
};

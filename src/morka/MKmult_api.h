// MKmult_api.h: the supervision side of a multiclass model.
//
//   SupervisorParmList  one "supervisor" block: the positive category "p",
//                       the optional negative category "n", the classifier
//                       block "clf" it governs and training statistics; it
//                       derives the classifier's mode and display name
//   MultiSuper          the category names, one supervisor per classifier,
//                       the classifiers' display strings, training outputs
//
// Display names: mode 2 (p only, one versus the rest) the name of p; mode 1
// (p and n, a pair) "p#n"; mode 0 (no p) the empty text.  A supervisor
// without "clf" gets "clf0", "clf1", ... from one counter for the whole
// process, in the order supervisors are post-processed.
//
// Every supervisor of a collection points at the collection's category list,
// so a category index means the same name everywhere; the list only grows.
// Supervisors are held by value in an Mvec that moves them bitwise: nothing
// here points into itself.
#pragma once

#include "MKmdata_api.h"
#include "MKutil_parm.h"
#include "MKutil_sparse.h"
#include "MKutil_vec.h"

class SupervisorParmList : public ParmList {
 public:
  ParmCateg p;
  ParmCateg n;
  ParmString clf;
  ParmInt ntrain;
  ParmInt niter;
  ParmFloat prior;
  ParmFloat bin_err;  // key "bin-err"
  int mode;           // 0 no positive category, 1 pair, 2 one versus the rest
  Mvec<double> outputs;
  string_t display_name;

  // Counter of the automatic classifier names; tests set it back to 0.
  static int filecount;

  // A null list makes a holder of defaults that never reads "p" or "n".
  explicit SupervisorParmList(Mvec<string_t>* categories = nullptr);
  SupervisorParmList(const SupervisorParmList&) = default;
  SupervisorParmList& operator=(const SupervisorParmList&) = default;
  ~SupervisorParmList() override = default;

  void special_prepro() override;
  int store(AnyParmList& block, Mvec<ParmDescription>* descriptions) const override;
  void init_parm(const KeyValue& kv) override;
  void build_description(Mvec<ParmDescription>& out) const override;

  const char* display_text() const { return display_name.data ? display_name.data : ""; }

  // ---- labels (MKmult_labels.cpp)
  // A sample's label list holds (category index, weight) entries.  Label
  // codes: 1 positive, 0 negative, 2 neither (or both, or a weight above 1),
  // -1 no label.
  //
  // Whether the positive (negative) category is a word of the text, an index
  // of the list, the index of an entry of the label list.  An unset category
  // is never a word; as an index it is -1, compared like any other.
  bool is_positive(const string_t& text) const;
  bool is_negative(const string_t& text) const;
  bool is_positive(const Mvec<int>& indices) const;
  bool is_negative(const Mvec<int>& indices) const;
  bool is_positive(const Mvec<ElemValIdx>& labels) const;
  bool is_negative(const Mvec<ElemValIdx>& labels) const;
  // The label code of one sample.  Pair: 1 for p without n, 0 for n without
  // p, else 2.  One versus the rest: the weight w of the first p entry gives
  // -1 below 0, 0 up to 0.5, 1 up to 1, else 2; no p entry gives 0.  Mode 0
  // gives -1; another mode warns and gives -1.
  int get_label(const Mvec<ElemValIdx>& labels) const;
  // Whether the sample belongs to class 1 (positive) or 0 (negative) of this
  // supervisor; weights are not looked at.
  bool contain_label(const Mvec<ElemValIdx>& labels, int label) const;
  // ntrain := the number of samples, prior := positives / samples; only for
  // a one-versus-rest supervisor.  No samples is a user input error.
  void divide_1vsR(const Mvec<Mvec<ElemValIdx> >& labels, int positives);
  // ntrain := the samples of code 0 or 1, prior := the share of code 1 among
  // them (kept when there are none).  No samples is a user input error.
  void divide_1vs1(const Mvec<Mvec<ElemValIdx> >& labels);
  // codes := one label code per sample; a sample without one is a user
  // input error.  only_first only adds a trace line.
  void create_labels(const Mvec<Mvec<ElemValIdx> >& labels, Mvec<int>& codes,
                     bool only_first) const;
  // Position of the first supervisor whose positive category is named
  // `name` (an unset one is named ""); none is a user input error.
  static int find_categP(const Mvec<SupervisorParmList>& sups, const char* name);
  static void remove_categP(Mvec<SupervisorParmList>& sups, const char* name);
  // Orders by min(prior, 1 - prior), the most balanced first (a heap sort:
  // the order of equal keys is fixed, not kept).  Returns true.
  static bool sort_by_best_prior(Mvec<SupervisorParmList>& sups);
};

// How supervisors are built for a model that has none.
enum classifier_t : int {
  CLASSIFIER_UNSET = 0,     // no scheme given: one versus the rest, after a trace
  CLASSIFIER_1VS1 = 1,      // one supervisor per pair of categories
  CLASSIFIER_1VSR = 2,      // one supervisor per category against the rest
};

// How pair outputs pool into category scores.
enum pool1vs1_t : int {
  POOL_VOTES = 0,    // a category gains 1 per output above the threshold for it
  POOL_MINIMUM = 1,  // the smallest output that speaks for the category
};

// Layout of a posterior file.
enum output_format_t : int {
  OUTPUT_CATEGORIES = 0,  // one pooled score per category
  OUTPUT_DECISIONS = 1,   // one output per classifier
};

class MultiSuper {
 public:
  Mvec<string_t> categs;
  Mvec<string_t> classifier_strings;
  Mvec<SupervisorParmList> supervisors;
  Mvec<Mvec<double> > train_outs;

  // Loads and clears every "supervisor" block of the table, in table order,
  // after the supervisors already held; true when there is any supervisor.
  bool init_categs(AnyParmListTable& table);
  // One pointer per supervisor to its "clf" text (resp. display name), valid
  // while the supervisor list is unchanged.
  void get_classifier_names(Mvec<const char*>& names) const;
  void get_supervisor_names(Mvec<const char*>& names) const;
  // One display string per name: supervisor i's display name, or without
  // supervisors a copy of names[i].  Supervisors beyond the list of names
  // get no string; names beyond the supervisors get the empty text.
  void set_classifier_strings(Mvec<const char*>& names);

  // ---- training side (MKmult_train.cpp)
  // A user input error unless every supervisor holds n outputs.
  void check_samp_outs(int n) const;
  // Without supervisors: one per category (1vsR; also for CLASSIFIER_UNSET,
  // after a trace) or one per pair (j < i, i positive), named "clfN" and
  // "clfN_sup"; an empty result is a user input error.  With supervisors
  // nothing is built.  Returns the scheme used.
  classifier_t build_classifiers(classifier_t scheme);
  // Sets ntrain and prior of every supervisor from the samples' label lists;
  // a one-versus-rest supervisor takes its positive count from counts at its
  // own position.  Then orders counts (the first min(counts, supervisors)
  // positions) from the largest down, moving the supervisor of each position
  // with its count.  Fewer counts than one-versus-rest positions need is a
  // user input error.
  void compute_priors(const Mvec<Mvec<ElemValIdx> >& labels, Mvec<int>& counts);
  // Drops the supervisors whose prior is below the threshold.
  void remove_low_prior(double threshold);
  // Keeps supervisor i only when category name i is among names.
  void restrict(Mvec<string_t>& names);

  // ---- posteriors (MKmult_posteriors.cpp)
  // One score per category from one output per supervisor: p takes x, a
  // pair's n takes the complement (1 - x, or -x for raw outputs).  Votes
  // count outputs strictly above the threshold (0.5, or 0 for raw outputs);
  // the minimum starts at 1e37.  Supervisors without a positive category
  // add nothing; outs must hold one value per supervisor.
  void pool1vs1(const Mvec<double>& outs, Mvec<double>& pooled, pool1vs1_t how,
                sigmoid_mode_t sigmoid) const;
  // Writes train_outs to the file that the parameter names (nothing when it
  // is empty or there are no outputs): per category, pooled by the minimum,
  // or per classifier.  Logistic outputs only for sigmoid mode 1.
  void save_posteriors(ParmString file, output_format_t format, sigmoid_mode_t sigmoid) const;
  void save_categ_posteriors(ParmString file, sigmoid_mode_t sigmoid) const;
  void save_decision_posteriors(ParmString& file, sigmoid_mode_t sigmoid) const;
  // Appends a comment and one "supervisor" block per supervisor.
  void save_supervisors(AnyParmListTable& table);

 private:
  // The checks both posterior writers make; true when the file is to be
  // written.
  bool posteriors_to_write(const ParmString& file) const;
};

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

#include "MKutil_parm.h"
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
};

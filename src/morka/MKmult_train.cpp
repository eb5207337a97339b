// MKmult_train.cpp: the training-side operations of the supervisor
// collection: building supervisors for the categories, their priors, and
// thinning the list by prior or by category name.
//
// These operations index categories and counts by supervisor position, which
// is the layout build_classifiers gives one versus the rest: supervisor i is
// the one of category i.  Each is one pass over the supervisors (copies of
// them), except the count sort (k log k).
#include <cstring>

#include "MKmult_api.h"

namespace {

// Texts compare exactly; two missing texts are equal, a missing text never
// equals a present one.
bool same_text(const string_t& a, const string_t& b) {
  if (!a.data || !b.data) return !a.data && !b.data;
  return std::strcmp(a.data, b.data) == 0;
}

}  // namespace

void MultiSuper::check_samp_outs(int n) const {
  for (int i = 0; i < supervisors.nitems; i++) {
    const SupervisorParmList& s = supervisors[i];
    if (s.outputs.nitems != n)
      MKEvent::user_input_err("MultiSuper::check_samp_outs",
                              "classifier %s has not the required number of output values: "
                              "%d!=%d\n",
                              s.display_text(), s.outputs.nitems, n);
  }
}

classifier_t MultiSuper::build_classifiers(classifier_t scheme) {
  if (supervisors.nitems > 0) return scheme;
  const int c = categs.nitems;
  if (scheme == CLASSIFIER_UNSET) {
    MKEvent::trace("NO MODE SPECIFIED WITH -tm: ASSUME YOU WANT 1VSR\n");
    if (c == 2)
      MKEvent::warn(
          "2 categories: we train separate 1vsR classifiers for each one of them. If they are "
          "complement to each other, defining a single category would be equivalent and 2x "
          "faster.\n");
    scheme = CLASSIFIER_1VSR;
  }
  // One new supervisor: categories set, then mode, display name and "clf"
  // derived, and the block named after its classifier.
  auto add = [this](int pos, int neg) {
    SupervisorParmList s(&categs);
    s.p.index = pos;
    s.n.index = neg;
    s.special_prepro();
    MKString::stprintf(s.refer, "%s_sup", s.clf.text());
    supervisors.append() = s;
  };
  if (scheme == CLASSIFIER_1VSR) {
    supervisors.resize(c);
    for (int i = 0; i < c; i++) add(i, -1);
  } else if (scheme == CLASSIFIER_1VS1) {
    supervisors.resize(c * c / 2);
    for (int i = 0; i < c; i++)
      for (int j = 0; j < i; j++) add(i, j);
  }
  if (supervisors.nitems == 0)
    MKEvent::user_input_err("MultiSuper::build_classifiers",
                            "Nothing to classify: probably only one lable in the label file!\n");
  MKEvent::trace("Creating %d classifiers\n", supervisors.nitems);
  return scheme;
}

void MultiSuper::compute_priors(const Mvec<Mvec<ElemValIdx> >& labels, Mvec<int>& counts) {
  // Every count a one-versus-rest supervisor reads must be there, checked
  // before any supervisor changes.
  for (int i = counts.nitems; i < supervisors.nitems; i++)
    if (supervisors[i].mode == 2)
      MKEvent::user_input_err("MultiSuper::compute_priors",
                              "no category count for classifier %d (%s): %d counts for %d "
                              "classifiers\n",
                              i, supervisors[i].display_text(), counts.nitems,
                              supervisors.nitems);
  for (int i = 0; i < supervisors.nitems; i++) {
    SupervisorParmList& s = supervisors[i];
    switch (s.mode) {
      case 2:
        s.divide_1vsR(labels, counts[i]);
        break;
      case 1:
        s.divide_1vs1(labels);
        break;
      default:
        MKEvent::user_input_err("SupervisorParmList::divide", "cannot divide initialized classifier");
    }
  }
  // Largest count first, each position's supervisor moving with its count;
  // only positions that have both take part.
  const int k = counts.nitems < supervisors.nitems ? counts.nitems : supervisors.nitems;
  if (k < 2) return;
  Mvec<int> from(k);
  for (int i = 0; i < k; i++) from[i] = i;
  Mvec<int> sorted(counts.data, k);
  sort_int_down(sorted, from);
  Mvec<SupervisorParmList> moved(k);
  for (int i = 0; i < k; i++) moved[i] = supervisors[from[i]];
  for (int i = 0; i < k; i++) supervisors[i] = moved[i];
}

void MultiSuper::remove_low_prior(double threshold) {
  Mvec<SupervisorParmList> old(supervisors);
  supervisors.set_nitems(0);
  for (int i = 0; i < old.nitems; i++)
    if (!(old[i].prior.value < threshold)) supervisors.append() = old[i];
}

void MultiSuper::restrict(Mvec<string_t>& names) {
  Mvec<SupervisorParmList> old(supervisors);
  supervisors.set_nitems(0);
  for (int i = 0; i < old.nitems; i++) {
    MKEvent::trace(" %d\n", i);
    if (i >= categs.nitems) continue;  // no category at this position: not among names
    for (int j = 0; j < names.nitems; j++)
      if (same_text(names[j], categs[i])) {
        supervisors.append() = old[i];
        break;
      }
  }
  MKEvent::trace("Restrict supervisors from %d down to %d\n", old.nitems, supervisors.nitems);
}

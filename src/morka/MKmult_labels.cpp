// MKmult_labels.cpp: what a labelled sample is for one supervisor, prior
// counting, and finding, removing and ordering supervisors.
//
// A label list names the categories of one sample with a weight each; a
// supervisor reads it through its mode: a pair (1) looks only at whether p
// and n occur, one versus the rest (2) at the weight of the first p entry.
// Every operation here is linear in the labels or the supervisors it looks
// at, except the heap sort (n log n supervisor copies).
#include <cstring>

#include "MKmult_api.h"

namespace {

const char* const kDivideLabel = "SupervisorParmList::divide";

bool has_index(const Mvec<int>& indices, int c) {
  for (int i = 0; i < indices.nitems; i++)
    if (indices[i] == c) return true;
  return false;
}

bool has_index(const Mvec<ElemValIdx>& labels, int c) {
  for (int i = 0; i < labels.nitems; i++)
    if (labels[i].index == c) return true;
  return false;
}

// The balance of a supervisor's prior: the share of its smaller side.
double prior_key(const SupervisorParmList& s) {
  double p = s.prior.value;
  return p < 1 - p ? p : 1 - p;
}

}  // namespace

bool SupervisorParmList::is_positive(const string_t& text) const {
  return MKString::string_in_list(p.text(), text, MK_WHITESPACE);
}

bool SupervisorParmList::is_negative(const string_t& text) const {
  return MKString::string_in_list(n.text(), text, MK_WHITESPACE);
}

bool SupervisorParmList::is_positive(const Mvec<int>& indices) const {
  return has_index(indices, p.index);
}

bool SupervisorParmList::is_negative(const Mvec<int>& indices) const {
  return has_index(indices, n.index);
}

bool SupervisorParmList::is_positive(const Mvec<ElemValIdx>& labels) const {
  return has_index(labels, p.index);
}

bool SupervisorParmList::is_negative(const Mvec<ElemValIdx>& labels) const {
  return has_index(labels, n.index);
}

int SupervisorParmList::get_label(const Mvec<ElemValIdx>& labels) const {
  switch (mode) {
    case 1: {
      const bool pos = has_index(labels, p.index);
      const bool neg = has_index(labels, n.index);
      if (pos && !neg) return 1;
      if (neg && !pos) return 0;
      return 2;
    }
    case 2:
      for (int i = 0; i < labels.nitems; i++) {
        if (labels[i].index != p.index) continue;
        const float w = labels[i].value;
        if (w < 0) return -1;
        if (w <= 0.5f) return 0;
        if (w <= 1) return 1;
        return 2;  // above 1, or not a number
      }
      return 0;
    case 0:
      return -1;
  }
  MKEvent::warn("SupervisorParmList::get_label: Unknown class label %d", mode);
  return -1;
}

bool SupervisorParmList::contain_label(const Mvec<ElemValIdx>& labels, int label) const {
  switch (mode) {
    case 1:
      if (label == 1) return has_index(labels, p.index);
      if (label == 0) return has_index(labels, n.index);
      return false;
    case 2:
      return label == 1 ? has_index(labels, p.index) : !has_index(labels, p.index);
    case 0:
      return false;
  }
  MKEvent::user_input_err("SupervisorParmList::contain_label", "Unknown class label %d", mode);
}

void SupervisorParmList::divide_1vsR(const Mvec<Mvec<ElemValIdx> >& labels, int positives) {
  if (labels.nitems == 0) MKEvent::user_input_err(kDivideLabel, "Need at least one label");
  if (mode != 2) return;
  ntrain.value = labels.nitems;
  prior.value = static_cast<double>(positives) / labels.nitems;
}

void SupervisorParmList::divide_1vs1(const Mvec<Mvec<ElemValIdx> >& labels) {
  if (labels.nitems == 0) MKEvent::user_input_err(kDivideLabel, "Need at least one label");
  int count[3] = {0, 0, 0};
  for (int s = 0; s < labels.nitems; s++) {
    int code = get_label(labels[s]);
    if (code >= 0) count[code]++;
  }
  ntrain.value = count[0] + count[1];
  if (ntrain.value != 0) prior.value = static_cast<double>(count[1]) / ntrain.value;
}

void SupervisorParmList::create_labels(const Mvec<Mvec<ElemValIdx> >& labels, Mvec<int>& codes,
                                       bool only_first) const {
  codes.set_nitems(labels.nitems);
  if (only_first) MKEvent::trace("Only look at first label\n");
  for (int s = 0; s < labels.nitems; s++) {
    codes[s] = get_label(labels[s]);
    if (codes[s] == -1)
      MKEvent::user_input_err("SupervisorParmList::create_label",
                              "Cannot get label for index %d/%d\n", s, labels.nitems);
  }
}

int SupervisorParmList::find_categP(const Mvec<SupervisorParmList>& sups, const char* name) {
  for (int i = 0; i < sups.nitems; i++)
    if (std::strcmp(sups[i].p.text(), name) == 0) return i;
  MKEvent::user_input_err("find_categP", "cannot find class %s among %d classifiers\n", name,
                          sups.nitems);
}

void SupervisorParmList::remove_categP(Mvec<SupervisorParmList>& sups, const char* name) {
  sups.remove(find_categP(sups, name));
}

bool SupervisorParmList::sort_by_best_prior(Mvec<SupervisorParmList>& sups) {
  // The library's heap sort, smallest key on top: the smallest keys end at
  // the back.
  mk_heapsort(sups.data, nullptr, sups.nitems,
              [](const SupervisorParmList& a, const SupervisorParmList& b) {
                return prior_key(a) > prior_key(b);
              });
  return true;
}

// MKdata_active_set_ops.cpp: the element-wise operations and selections of
// the per-field sample tables, and the per-field slices of the transposers.
// See MKdata_active_set.h.
#include <cmath>

#include "MKdata_active_set.h"

namespace {

// Table f of a list, an empty one when the list has no table f.
const TableValIdx& table_or_empty(const Mvec<TableValIdx>& l, int f) {
  // One shared object that outlives the call, so the returned reference stays valid.
  static const TableValIdx empty;
  return f < l.nitems ? l.data[f] : empty;
}

template <class Index>
void slices(const Mvec<Index>& fields, Mvec<TableValIdx>& out, int first, int second) {
  out.set_nitems(fields.nitems);
  for (int f = 0; f < fields.nitems; f++) {
    // Each field is sliced over its own column count, so the same first and second can select
    // different amounts per field.
    const int ncols = fields.data[f].ncolumns();
    // The sign of second is the switch, the same for all fields; a negative value never reaches
    // create_slice.
    if (second >= 0)
      out.data[f].create_slice(ncols, first, second);
    else
      out.data[f].create_slice_random(ncols, first);
  }
}

}  // namespace

void ActSampFieldList::arith(char op) {
  for (int f = 0; f < nitems; f++) data[f].arith(op);
}

void ActSampFieldList::multiply(const ActSampFieldList& other) {
  // The loop below indexes other by this list's count, so a shorter other would be read past its
  // end and a longer one would lose its last tables.
  if (other.nitems != nitems)
    MKEvent::user_input_err("ActSampFieldList::apply_func",
                            "Trying to add sample with bad number of fields %d %d", other.nitems,
                            nitems);
  for (int f = 0; f < nitems; f++) data[f].multiply(other.data[f]);
}

void ActSampFieldList::get_max_values(const ActSampFieldList& other, int k, bool flag) {
  // If this list already has 3 tables and other has 2, init leaves the 3 alone and table 2 is then
  // computed from the shared empty table.
  init(other.nitems, true);
  for (int f = 0; f < nitems; f++) data[f].get_max_value(table_or_empty(other, f), k, flag);
}

double ActSampFieldList::get_extreme_value(const ActSampFieldList& other) {
  init(other.nitems, true);
  int best = 0;
  double best_value = 0.0;
  for (int f = 0; f < nitems; f++) {
    const double v = data[f].get_extreme_value(table_or_empty(other, f));
    // The strict comparison keeps the first field on ties: values 2, -5, 5 select field 1 and
    // return -5, sign included. Values that differ only beyond float precision count as ties.
    if (std::fabs(static_cast<float>(v)) > std::fabs(static_cast<float>(best_value))) {
      best = f;
      best_value = v;
    }
  }
  // Runs only after all fields are compared, because the winner is not known earlier. When no
  // value is nonzero, best is still 0 and field 0's table is the one left alone.
  for (int f = 0; f < nitems; f++)
    if (f != best) data[f].Mvec<ElemValIdx>::init(0);
  return best_value;
}

void TransposerInt::extract_slice(Mvec<TableValIdx>& out, int first, int second) const {
  slices(*this, out, first, second);
}

void TransposerFloat::extract_slice(Mvec<TableValIdx>& out, int first, int second) const {
  slices(*this, out, first, second);
}

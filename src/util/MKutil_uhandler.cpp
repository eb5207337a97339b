// MKutil_uhandler.cpp: stump ranges, sample reading and writing, and the
// canonical form of index lists.
#include "MKutil_uhandler.h"

#include <climits>

#include "MKutil_sys.h"

// Lays out the position ranges of a field's stump features, and turns sample lines into index
// lists and back. Read takes one of two paths: a stump sample is bound to this handler and keeps
// its elements in line order, while other samples pass through sort_feat, which leaves their
// indexes strictly ascending. update_stump goes over all the sizes before it writes the first
// range.
void InputDataHandler::update_stump(const Mvec<int>& stump_sizes) {
  if (stump_sizes.nitems == 0 || sizes.nitems != 0) {
    MKEvent::trace("Using old stump range\n");
    return;
  }
  // The levels of all the stump features are the positions of the field's
  // expanded space: none negative, and their sum an int.
  long long levels = 0;
  for (int i = 0; i < stump_sizes.nitems; i++) {
    if (stump_sizes.data[i] < 0)
      MKEvent::data_input_err("InputDataHandler::update_stump",
                              "the stump size %d of stump feature %d is negative\n",
                              stump_sizes.data[i], i);
    levels += stump_sizes.data[i];
  }
  if (levels > INT_MAX)
    MKEvent::data_input_err("InputDataHandler::update_stump",
                            "the stump sizes add up to %lld levels, more than %d\n", levels, INT_MAX);
  MKEvent::trace("New stump range: ");
  int n = stump_sizes.nitems;
  offsets.set_nitems(n + 1);
  sizes.set_nitems(n);
  // The running total can be an int because the sum was held against INT_MAX above. Sizes 3 and 2
  // give offsets 0, 3, 5 and a first scale of 0.5.
  int total = 0;
  for (int i = 0; i < n; i++) {
    MKEvent::trace("%d ", stump_sizes.data[i]);
    sizes.data[i] = stump_sizes.data[i];
    offsets.data[i] = total;
    total += stump_sizes.data[i];
  }
  offsets.data[n] = total;
  scales.set_nitems(n);
  for (int i = 0; i < n; i++) scales.data[i] = 1.0 / (stump_sizes.data[i] - 1.0);
  MKEvent::trace("\n");
}

bool InputDataHandler::Read(MKIO& io, TableIdx& t, const char*, int) const {
  if (datatype == DATA_BSTUMP)
    t.stump = this;
  else
    t.init(datatype);
  if (!t.load(io)) return false;
  if (t.stump != nullptr)
    t.compress();  // stump levels keep their feature order
  else
    t.sort_feat();
  return true;
}

bool InputDataHandler::Write(MKIO& io, const TableIdx& t, const char*, int) const {
  return t.save(io);
}

template <>
void MTable<ElemIdx>::sort_feat() {
  for (int k = 0; k < nitems; k++)
    if (data[k].index < 0)
      MKEvent::data_input_err("TableValIdx::sort_feat", "Negative index %d", data[k].index);

  bool sorted = true, repeats = false;
  // Equal neighbours pass as sorted, so a list such as 2, 5, 5 skips the sort and only loses its
  // repeat below.
  for (int k = 1; k < nitems && sorted; k++) sorted = data[k - 1].index <= data[k].index;
  if (!sorted)
    mk_heapsort(data, nullptr, nitems,
                [](const ElemIdx& a, const ElemIdx& b) { return a.index < b.index; });
  // Comparing neighbours finds every repeat, since equal indexes are adjacent by now.
  for (int k = 1; k < nitems && !repeats; k++) repeats = data[k - 1].index == data[k].index;

  if (repeats) {
    Mvec<ElemIdx> distinct(nitems);
    int m = 0;
    for (int k = 0; k < nitems; k++)
      if (m == 0 || distinct.data[m - 1].index != data[k].index) distinct.data[m++] = data[k];
    distinct.set_nitems(m);
    distinct.compress();
    release();
    nalloc = distinct.nalloc;
    nitems = distinct.nitems;
    data = distinct.data;
    // The block now belongs to this table; distinct must let go of it before it goes out of scope.
    distinct.nalloc = distinct.nitems = 0;
    distinct.data = nullptr;
  } else {
    compress();
  }
}

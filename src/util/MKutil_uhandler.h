// MKutil_uhandler.h: a data field's reader and writer of sample lines, and
// its stump ranges.
//
// StumpData {offsets, scales, sizes}: for n stump features, sizes[i] levels of
// feature i; offsets (n + 1 entries) the cumulative sums, so that feature i
// occupies positions offsets[i] .. offsets[i+1] - 1 of the expanded space and
// offsets[n] is its length; scales[i] = 1 / (sizes[i] - 1). Empty lists mean
// "not set". The ranges are set once and never change afterwards.
//
// InputDataHandler is a StumpData plus the field's kind of data. Read binds a
// sample of a "bstump" field to the handler's ranges (the handler must
// outlive the samples and must not move), otherwise it brings the sample into
// canonical form (MTable<ElemIdx>::sort_feat). Each sample read keeps exactly
// the storage of its elements.
#pragma once

#include "MKutil_sparse.h"
#include "MKutil_vec.h"

class MKIO;

struct StumpData {
  Mvec<int> offsets;
  Mvec<double> scales;
  Mvec<int> sizes;
};

class InputDataHandler : public StumpData {
 public:
  // Set by the owner (the field's parameter set) before the first Read.
  feature_data_t datatype = DATA_BSPARSE;

  // Sets the ranges from the sizes, unless sizes is empty or the ranges are
  // already set (then traces "Using old stump range\n").
  void update_stump(const Mvec<int>& stump_sizes);
  // The next sample line into t; false at end of input or on a bad token.
  // Kinds other than "bsparse" and "bstump" are a data error. The last two
  // arguments are not used.
  bool Read(MKIO& io, TableIdx& t, const char* label, int n) const;
  // t's text line; true.
  bool Write(MKIO& io, const TableIdx& t, const char* label, int n) const;
};

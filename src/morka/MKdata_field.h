// MKdata_field.h: one data field of a data set, its data-field files and
// the products computed over it.
//
// FieldData {nsamp, parms, samples, multipliers, poly2_sparse, poly2_dense,
//            transposer}
//   - samples[0 .. nsamp) are ascending binary feature lists (TableIdx), each
//     carrying the scale and squared norm that the field's normalisation gave
//     it.  A slot owns its index storage or is a borrowed view of another
//     slot's (a repeated line of a load, a restriction without copy); a view
//     frees nothing and must not outlive its owner.
//   - multipliers: one (sample, scale) entry per sample, filled by the data
//     set; read by the sparse dot-product line when "norm" is on.
//   - transposer: feature-major index of the samples, stored by the data set.
//   - The record is moved bitwise by the data set's field table and is never
//     copied as a whole.
//
// Data-field file: text, one sample line per sample (" %d" per index, then a
// newline), no header; gzip when the field's "zlib" key is on (the gzip
// reader also reads plain text).  Loading with an empty line list reads the
// file twice (a counting pass, then the samples); skipped lines are parsed
// and dropped, a repeated line number costs no read.
//
// Products: dot_prod(i, j) and kernel() are one merge walk; the sparse
// dot-product line is one transposed product when the index is stored, else
// one merge per candidate sample.
#pragma once

#include "MKdata_kernel_parms.h"
#include "MKdata_parms.h"
#include "MKutil_sparse.h"
#include "MKutil_transposer.h"
#include "MKutil_vec.h"

class MKIO;

class FieldData {
 public:
  int nsamp;
  FieldParmList parms;
  Mvec<TableIdx> samples;
  TableValIdx multipliers;  // sparse, not binary
  Mvec<TableValIdx> poly2_sparse;
  Mvec<TableVal> poly2_dense;
  TransposeMatrix<ElemIdx, TableIdx> transposer;

  FieldData() : nsamp(0), multipliers(true, false) {}
  FieldData(const FieldData&) = delete;
  FieldData& operator=(const FieldData&) = delete;
  ~FieldData() = default;

  // Appends the lines of file `name` whose zero-based numbers `list` holds
  // (non-decreasing; a repeat shares the previous slot's storage).  An empty
  // list means every line and is filled with 0 .. n-1.
  void load_data(Mvec<int>& list, const char* name);
  // Writes the samples at the positions in `list` (all when empty) to `name`.
  void save_data(const Mvec<int>& list, const char* name) const;
  void append_data(const Mvec<int>& list, MKIO& io, const char* name) const;
  // Sample k := src[list[k]], a deep copy or a borrowed view.
  void restrict_examples_to_veclist(Mvec<TableIdx>& src, const Mvec<int>& list, bool copy);
  // Bytes held by the samples (records and indexes in use).
  double data_size() const;

  // Scaled dot product of stored samples i and j.
  double dot_prod(int i, int j) const;
  // Kernel value of two samples of one field under kp.
  static double kernel(const TableIdx& x, const TableIdx& y, const KernelParmList& kp);
  double kernel(int i, int j, const KernelParmList& kp) const;
  // Dense line of unscaled common-feature counts of x with every sample.
  void set_dpline(TableVal& out, const TableIdx& x, const Mvec<int>& list) const;
  // Sparse line (sample, common-feature count) of the samples sharing a
  // feature with x (all samples, or those of `list` in list order), scaled by
  // both scale factors when "norm" is on.
  void set_dpline(TableValIdx& out, const TableIdx& x, const Mvec<int>& list) const;
  // Second-degree score of x over the quadratic rows; xd is x expanded dense.
  double test_poly2(const TableIdx& x, const TableVal& xd) const;
};

// Makes slot a borrowed view of src's index storage (after releasing what the
// slot owned), with src's scale, squared norm and stump binding.
void table_view(TableIdx& slot, const TableIdx& src);

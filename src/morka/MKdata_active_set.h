// MKdata_active_set.h: per-field lists of sample tables and of transposed
// indexes.
//
// A sample or weight vector of several data fields is one table per field,
// field f in position f.
//
// ActSampFieldList: one TableValIdx per field, with the table operations
// lifted to the list: the product with another list (the sum of the per-field
// dot products, in field order), copying and a text summary.  Fields that the
// other list lacks count as empty.
//
// TransposerInt / TransposerFloat: one transposed index per field
// (MKutil_transposer.h), all over the same rows; the product of a sample with
// every row is the sum over the fields of the field's product.  The sparse
// form skips fields whose sample table is empty and merges each further
// field's product into out, so whatever out holds when called is added to:
// pass an empty out for the bare product.  The dense form writes field 0's
// product and adds the others entry by entry.  A sample with fewer tables
// than the transposer has indexes counts the missing ones as empty.  Cost:
// the per-field products plus one merge of the running sum per field.
#pragma once

#include "MKutil_sparse.h"
#include "MKutil_transposer.h"
#include "MKutil_vec.h"

class ActSampFieldList : public Mvec<TableValIdx> {
 public:
  ActSampFieldList() = default;
  ActSampFieldList(const ActSampFieldList& other) : Mvec<TableValIdx>() { copy(other); }
  ActSampFieldList& operator=(const ActSampFieldList& other) {
    if (this != &other) copy(other);
    return *this;
  }
  // n empty tables, each with the given sparse flag.
  ActSampFieldList(int n, bool sparse);

  // An empty list gets n empty tables with the sparse flag; a list that has
  // at least n tables is left alone; a non-empty shorter one is an error.
  void init(int n, bool sparse);
  // Deep copy of every table: header, flags and elements.
  void copy(const ActSampFieldList& other);
  double product(const ActSampFieldList& other) const;
  double product(const Mvec<TableIdx>& other) const;
  // Appends, per table: "Sparse " when sparse, "Data with %d features. ",
  // and for a non-empty table "First is %d:%g . Last is %d:%g \n".
  void info(string_t& text) const;

  // Element-wise operations and selections, table by table
  // (MKdata_active_set_ops.cpp):
  //   arith: TableValIdx::arith(op) on every table.
  //   multiply: table f := table f x other's table f; the lists must have
  //     the same number of tables.
  //   get_max_values: init(other's count, sparse), then table f := the k
  //     best of other's table f (TableValIdx::get_max_value with flag).
  //   get_extreme_value: init as above, each table f := the extreme element
  //     of other's table f; only the field of largest magnitude (compared as
  //     floats, the first one on ties) keeps it, the others are emptied and
  //     lose their storage. Returns that value, 0 when there is none.
  // A table of this list that other lacks is taken against an empty table.
  void arith(char op);
  void multiply(const ActSampFieldList& other);
  void get_max_values(const ActSampFieldList& other, int k, bool flag);
  double get_extreme_value(const ActSampFieldList& other);
};

// extract_slice(out, first, second): one feature slice per field, over the
// field's column count: TableValIdx::create_slice(ncols, first, second) when
// second >= 0, else create_slice_random(ncols, first).
class TransposerInt : public Mvec<TransposeMatrix<ElemIdx, TableIdx>> {
 public:
  void extract_slice(Mvec<TableValIdx>& out, int first, int second) const;
  void transpose_product_add(const Mvec<TableIdx>& samples, TableVal& out) const;
  void transpose_product_add(const Mvec<TableValIdx>& samples, TableVal& out) const;
  void transpose_product_add(const Mvec<TableIdx>& samples, TableValIdx& out) const;
  void transpose_product_add(const Mvec<TableValIdx>& samples, TableValIdx& out) const;
};

class TransposerFloat : public Mvec<TransposeMatrix<ElemValIdx, TableValIdx>> {
 public:
  void extract_slice(Mvec<TableValIdx>& out, int first, int second) const;
  void transpose_product_add(const Mvec<TableIdx>& samples, TableVal& out) const;
  void transpose_product_add(const Mvec<TableValIdx>& samples, TableVal& out) const;
  void transpose_product_add(const Mvec<TableIdx>& samples, TableValIdx& out) const;
  void transpose_product_add(const Mvec<TableValIdx>& samples, TableValIdx& out) const;
};

// MKutil_transposer.h: the transposed (feature-major) index of a set of
// sparse rows, its products with one input against every row, and the linked
// accumulator list of the list product method.
//
// TransposeMatrix<TransElem, TransTable> {starts, entries, nrows, trivial, remap, method,
//                                          width, stored_features}
//   <ElemIdx, TableIdx>         built from binary samples; a column lists row
//                               numbers
//   <ElemValIdx, TableValIdx>   built from valued rows (sparse or dense); a
//                               column lists (row number, row's value)
//   Without compaction column c belongs to feature c; after compaction column
//   j belongs to feature remap[j] (strictly ascending). Column entries are in
//   ascending row order for rows with ascending non-negative indexes.
//
//   The entries of all columns lie in one block (`entries`), column after
//   column; column c is entries[starts[c] .. starts[c + 1] - 1], so a column
//   costs one int (a wide index has far more columns than entries per
//   column: records per column would outweigh the entries). `starts` has one
//   element more than there are columns, none when there are no columns.
//   column(c) reads one column's entries in place.
//
//   store(rows, compact) consumes the rows (their element storage is
//   released, views are only dropped) and builds the columns: one pass to
//   count the entries of every column, one pass to fill them, so the block
//   holds exactly the entries, column after column (a block of megabytes
//   gets room up to the end of its last huge page, never written, so that
//   none of it falls back to 4 KiB pages). Stump rows reach the columns offsets[i] ..
//   offsets[i] + level_i - 1; every entry is bounded to the feature's own
//   positions and to the column count, negative indexes reach nothing. A
//   store clears any remap of an earlier build. Cost O(entries + columns).
//   Rows whose feature range is far wider than their elements (over 65536
//   features and over four per element; a stump row's elements are the
//   positions it reaches) get columns for the features reached only,
//   whatever `compact` says: a few large feature numbers, or stump features
//   declared with far more levels than the rows hold, cost their entries,
//   not the range. Cost O(entries log entries). With `compact` the stored
//   columns are those a compaction keeps, numbered through the remap.
//   Without it nothing was compacted and the index shows the whole range:
//   the remap stays empty, apply_remap gives the input itself, and
//   ncolumns(), the traces, the slices and the products (the trivial one
//   included) are those of the index with every column stored; the stored
//   columns' features are kept apart, in stored_features, through which the
//   products find the columns of the input's features (a binary search per
//   input feature).
//
// Products (const, templated on the input type TableIdx or TableValIdx); the
// product of the input with row r sums, over shared features, a contribution:
//   index \ input       TableIdx        TableValIdx
//   <ElemIdx,...>       1               input value
//   <ElemValIdx,...>    row value       input value x row value
// The sparse product writes (row, product) in ascending row order into a
// sparse out, combining the visited columns by `method`:
//   tmul_add   float accumulators over all rows, columns in ascending order;
//              keeps the rows whose sum is not 0. O(touched entries + nrows)
//   tmul_merge the columns in descending order, each merged into the running
//              sum (value = w x r + l rounded to float); keeps every touched
//              row. O(touched entries + touched rows / 64)
//   tmul_list  as tmul_merge through an AVlist. O(columns x touched rows)
// The dense product writes doubles into a TableVal of at least nrows entries.
// Input features without a column are ignored. The products keep function-
// local scratch storage: they are not reentrant.
#pragma once

#include "MKutil_sparse.h"
#include "MKutil_vec.h"

enum tmul_method_t : int {
  tmul_add = 0,
  tmul_merge = 1,
  tmul_list = 2,
};

// The entries of one column, read in place.
template <class E>
struct ColumnEntries {
  const E* data;
  int nitems;
  const E& operator[](int i) const { return data[i]; }
};

template <class TransElem, class TransTable>
class TransposeMatrix {
 public:
  Mvec<int> starts;         // column c: entries[starts[c] .. starts[c + 1] - 1]
  Mvec<TransElem> entries;  // every column's entries, column after column
  int nrows;
  int trivial;  // sparse products answer one entry (0, input count or sum)
  Mvec<int> remap;
  tmul_method_t method;
  int width;  // the column count the callers see (see ncolumns)
  // Empty unless a wide range was stored without compaction: then the
  // feature of every stored column, strictly ascending (the remap stays
  // empty, as nothing was compacted).
  Mvec<int> stored_features;

  TransposeMatrix() : nrows(0), trivial(0), method(tmul_merge), width(0) {}

  // The build's column count (1 + the largest feature, or the stump
  // positions), the kept count after a compaction; capped at INT_MAX.
  int ncolumns() const { return width; }
  // The columns held in `starts`: ncolumns() unless a wide feature range got
  // columns for the features reached only (then remap[j] is the feature of
  // stored column j, and the other columns are empty).
  int stored_columns() const { return starts.nitems > 0 ? starts.nitems - 1 : 0; }
  // Stored column c.
  ColumnEntries<TransElem> column(int c) const {
    return {entries.data + starts.data[c], starts.data[c + 1] - starts.data[c]};
  }
  // The feature of stored column c.
  int column_feature(int c) const {
    return remap.nitems > 0 ? remap.data[c] : stored_features.nitems > 0 ? stored_features.data[c] : c;
  }
  // True when stored column c is the column of feature c, for every c.
  bool columns_are_features() const { return remap.nitems == 0 && stored_features.nitems == 0; }

  void store(Mvec<TransTable>& rows, bool compact);
  // Drops the empty columns when at least half of them are empty.
  void try_compact();
  // The input with its features translated to column numbers: `in` itself
  // without a remap, else `scratch` filled with the features that have a
  // column. Inputs must be ascending.
  const TableIdx* apply_remap(const TableIdx& in, TableIdx& scratch) const;
  const TableValIdx* apply_remap(const TableValIdx& in, TableValIdx& scratch) const;

  // <ElemIdx, TableIdx> only: removes the listed rows from the columns of
  // the listed features, closing the gaps in the block: O(entries + columns)
  // a call. A borrowed block is copied first, so that the lender's columns
  // stay as they are.
  void remove_list(const TableIdx& rows, const TableIdx& features);
  // <ElemIdx, TableIdx> only: out := a dense table of one entry per column,
  // entry i holding index i; entries beyond out's old count get the value 0.
  void feat_info(const TableValIdx& sample, TableValIdx& out, double weight) const;

  template <class T>
  void transpose_product_add(const T& in, TableValIdx& out) const;
  template <class T>
  void transpose_product_add(const T& in, TableVal& out) const;
  // The column-combination methods: s already translated by apply_remap
  // (features still, when nothing was compacted), out emptied.
  template <class T>
  void tadd(const T& s, TableValIdx& out) const;
  template <class T>
  void tmrg(const T& s, TableValIdx& out) const;
  template <class T>
  void tlist(const T& s, TableValIdx& out) const;
};

template <class E>
struct elem : public E {
  int next;  // array position of the entry with the next larger index, -1 last
};

// AVlist: a sparse sum that never moves its entries. Entries stay in the
// array in creation order and are chained in ascending index order from
// `head` (-1 when empty). A merge walks the chain once and links new
// entries in; the array grows to n + 8 m when m more may not fit.
class AVlist {
 public:
  Mvec<elem<ElemValIdx>> entries;
  int head = -1;

  // The list := table x weight (a TableIdx element counts as 1).
  template <class T>
  void copy(const T& table, double weight);
  // The list += table x weight; equal indexes give weight x v + current.
  template <class T>
  void merge(const T& table, double weight);
  // out's elements := the chain in order; the rest of out is not touched.
  void dump(TableValIdx& out) const;
  // Aborts when the chain is not strictly ascending; returns 0.
  int check_seq() const;
};

// The two indexes, their products and the list operations are compiled
// once, in MKutil_transposer.cpp.
template <>
void TransposeMatrix<ElemIdx, TableIdx>::remove_list(const TableIdx& rows,
                                                     const TableIdx& features);
template <>
void TransposeMatrix<ElemIdx, TableIdx>::feat_info(const TableValIdx& sample, TableValIdx& out,
                                                   double weight) const;

extern template class TransposeMatrix<ElemIdx, TableIdx>;
extern template class TransposeMatrix<ElemValIdx, TableValIdx>;

#define MK_TRANSPOSER_PRODUCTS(ext, E, TT, T)                                          \
  ext template void TransposeMatrix<E, TT>::transpose_product_add<T>(const T&,          \
                                                                     TableValIdx&) const; \
  ext template void TransposeMatrix<E, TT>::transpose_product_add<T>(const T&, TableVal&) \
      const;                                                                             \
  ext template void TransposeMatrix<E, TT>::tadd<T>(const T&, TableValIdx&) const;        \
  ext template void TransposeMatrix<E, TT>::tmrg<T>(const T&, TableValIdx&) const;        \
  ext template void TransposeMatrix<E, TT>::tlist<T>(const T&, TableValIdx&) const;

MK_TRANSPOSER_PRODUCTS(extern, ElemIdx, TableIdx, TableIdx)
MK_TRANSPOSER_PRODUCTS(extern, ElemIdx, TableIdx, TableValIdx)
MK_TRANSPOSER_PRODUCTS(extern, ElemValIdx, TableValIdx, TableIdx)
MK_TRANSPOSER_PRODUCTS(extern, ElemValIdx, TableValIdx, TableValIdx)

extern template void AVlist::copy<TableIdx>(const TableIdx&, double);
extern template void AVlist::copy<TableValIdx>(const TableValIdx&, double);
extern template void AVlist::merge<TableIdx>(const TableIdx&, double);
extern template void AVlist::merge<TableValIdx>(const TableValIdx&, double);
extern template void AVlist::merge<ColumnEntries<ElemIdx>>(const ColumnEntries<ElemIdx>&, double);
extern template void AVlist::merge<ColumnEntries<ElemValIdx>>(const ColumnEntries<ElemValIdx>&,
                                                              double);

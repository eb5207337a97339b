// MKutil_sparse.h: the vector tables of the classifier library.
//
//   TableIdx     binary sample: ascending distinct feature numbers (each
//                present feature has the value 1); with stump ranges, one
//                level per stump feature in feature order instead (unsorted)
//   TableValIdx  (feature number, value) pairs, sparse (present features only,
//                ascending indexes; an absent feature is 0) or dense (element
//                k is feature k), optionally binary (every value 1)
//   TableVal     dense vector of doubles, element k is feature k
//
// TableIdx and TableValIdx start with a TableBase {scale, sqnorm, stump}:
// scale and sqnorm are set by the tables' owners and only copied here; stump
// points at the field's ranges (never owned). Values are stored as floats.
//
// Every list is an Mvec (MKutil_vec.h): flat, relocated by byte copy, possibly
// borrowed. No operation returns an error status: misuse ends the process
// through MKEvent. The readers warn and answer false on a bad token instead.
//
// Text form, one table per line ending in "\n", one blank before every entry:
//   TableIdx " %d"; TableValIdx dense " %g", sparse binary " %d",
//   sparse " %d:%g". An empty table is a bare newline.
// Reading splits at " \t\n\r\f" (runs count as one). An integer token is
// one that begins with a strtol base-0 integer, a number token one that begins
// with a strtod number; the rest of the token is ignored. A TableValIdx line
// may start with kind tokens (first character s: sparse, b: sparse binary,
// c: dense; the last one wins). A line with no entry reads as feature 0 (with
// value 1). Readers never sort; the sample reader (MKutil_uhandler.h) does.
#pragma once

#include "MKutil_event.h"
#include "MKutil_vec.h"

class MKIO;
struct StumpData;

// Kinds of sample data, as the "type" word of a field block names them.
enum feature_data_t {
  DATA_BSPARSE = 0,     // "bsparse": TableIdx
  DATA_SPARSE = 1,      // "sparse": sparse, non-binary TableValIdx
  DATA_CONTINUOUS = 2,  // "continuous": dense TableValIdx
  DATA_BSTUMP = 3,      // "bstump": TableIdx bound to stump ranges
};

struct ElemIdx {
  int index;
};

struct ElemValIdx {
  int index;
  float value;
};

struct TableBase {
  float scale = 1.0f;
  float sqnorm = 1.0f;
  const StumpData* stump = nullptr;
};

// The element list of a table.
template <class T>
class MTable : public Mvec<T> {
 public:
  using Mvec<T>::Mvec;
  // Canonical form of an index list: distinct non-negative indexes in
  // ascending order, exact storage; a negative index is a data error.
  // Exists for ElemIdx only (MKutil_uhandler.cpp).
  void sort_feat();
};

template <>
void MTable<ElemIdx>::sort_feat();

class TableIdx;
class TableValIdx;

class TableVal : public Mvec<double> {
 public:
  using Mvec<double>::Mvec;

  // Products, norms and increments (MKutil_sparse_products.cpp): sums in
  // double, in element order; indexes at or beyond this vector's length add
  // nothing. A stump list reads the positions offsets[i] + level_i.
  double dot_prod(const TableIdx& s) const;
  double dot_prod(const TableValIdx& w) const;  // stump levels clamped to the feature
  double dot_prod(const TableVal& v) const;     // over the common length
  // Squared norm; with ranges, 0.25 x the squared steps between neighbouring
  // level weights of each stump feature.
  double norm(const StumpData* ranges) const;
  // entry k += w at s's indexes (lengthened as needed), or the stump profile
  // of weight w for a stump list.
  void incr(const TableIdx& s, double w);
  void incr(const TableValIdx& o, double w);  // += w x o, lengthened as needed

  // entry := entry x a + b for every entry (MKutil_sparse_arith.cpp).
  void muladd(double a, double b);
};

class TableIdx : public TableBase, public MTable<ElemIdx> {
 public:
  TableIdx() = default;

  // Kinds 0 and 3 are accepted and change nothing; any other is a data error.
  void init(feature_data_t kind);
  // The indexes of v in its order, with v's scale and sqnorm; values and flags
  // are dropped. A table bound to stump ranges cannot take a copy.
  void copy(const TableValIdx& v);

  static bool identical(const TableIdx& a, const TableIdx& b);
  // Lexicographic, a list that extends another first; equal lists give true
  // (not a strict order).
  static bool order(const TableIdx& a, const TableIdx& b);

  bool save(MKIO& io) const;
  // Replaces the list with the next line's numbers; false at end of input
  // (list unchanged) or on a bad token (the numbers before it stay).
  bool load(MKIO& io);

  // Products and merges (MKutil_sparse_products.cpp). No scale or sqnorm is
  // applied. Number of common features; with stump ranges on this list, the
  // stump product with o (o must have ranges too).
  double dot_prod(const TableIdx& o) const;
  double dot_prod(const TableVal& v) const;  // sum of v at this list's features
  bool overlap(const TableIdx& o) const;     // some feature in common
  // this := the ascending union with o (o's binary expansion when o is a
  // stump list); this list must not be a stump list.
  void merge(const TableIdx& o);

  // out := 1.0 at this list's indexes, 0 elsewhere (MKutil_sparse_stump.cpp).
  // Every slot of out's storage is zeroed; out is lengthened to hold the
  // largest index and never shortened; negative indexes are skipped. A stump
  // list is expanded as it stands (levels taken as indexes).
  void expand(TableVal& out) const;
};

class TableValIdx : public TableBase, public MTable<ElemValIdx> {
 public:
  bool sparse;
  bool binary;

  TableValIdx(bool sparse = true, bool binary = false) : sparse(sparse), binary(binary) {}
  // Count and capacity n, contents not set; sparse, not binary.
  explicit TableValIdx(int n);
  TableValIdx(const TableValIdx&) = default;
  TableValIdx& operator=(const TableValIdx&) = default;
  virtual ~TableValIdx() {}

  // Sets the flags and empties the table into an owned list; scale and
  // sqnorm := 1, stump kept.
  void init(bool sparse, bool binary);
  // 0 sparse binary, 1 sparse, 2 dense; any other kind is a data error.
  void init(feature_data_t kind);
  const char* dataname() const { return sparse ? "sparse" : "continuous"; }

  // Sparse binary copy of s's indexes (values 1) with s's scale and sqnorm.
  void copy(const TableIdx& s);
  // Dense copy of d, values rounded to float; the header is left alone.
  void copy(const Mvec<double>& d);
  // Appends (k, 0) for every k from the count up to n - 1.
  void extend_feat(int n);

  // Tables of different sparseness are an implementation error in both.
  static bool identical(const TableValIdx& a, const TableValIdx& b);
  // As TableIdx::order, larger values first at equal indexes.
  static bool order(const TableValIdx& a, const TableValIdx& b);
  // Binary searches; the indexes must be ascending.
  bool present(int i) const;
  double index2value(int i) const;
  // Every value := rand() % 2, one draw per element in element order.
  void randomize();

  bool save(MKIO& io) const;
  // Replaces the elements with the next line's; kind tokens set the flags.
  bool load(MKIO& io);
  // Appends one element per token by the current flags; a dense table's new
  // indexes are the token numbers, so give it an empty table.
  bool load(const Mvec<const char*>& tokens);
  bool load(const Mvec<string_t>& tokens);

  // Products (MKutil_sparse_products.cpp): doubles, summed in element order;
  // flags, scale and sqnorm are not consulted. A dense operand ends the sum
  // at the first index not below its length.
  double dot_prod(const TableValIdx& o) const;
  double dot_prod(const TableIdx& s) const;
  double dot_prod(const TableVal& v) const;
  bool overlap(const TableIdx& s) const;
  // Information shared by the index sets of this table and y over nsamp
  // samples, in nats (mutual information / px when normalised, else the
  // information gain about y).
  double feat_info(const TableValIdx& y, double nsamp, bool normalised) const;

  // Merges: one walk of two ascending lists into new storage (room for
  // both). this := a + w x b, a + w x s (every index of s counts 1),
  // this + w x s, this + w x o. Equal indexes give w x r + l rounded once.
  void merge(const TableValIdx& a, const TableValIdx& b, double w);
  void merge(const TableValIdx& a, const TableIdx& s, double w);
  void merge(const TableIdx& s, double w);
  void merge(const TableValIdx& o, double w);
  // Increments in place: sparse tables take new indexes by insertion, dense
  // ones are lengthened. restrict_incr adds no index to a sparse table.
  void incr(const TableIdx& s, double w);
  void restrict_incr(const TableIdx& s, double w);
  void incr(const TableValIdx& o, double w);
  void restrict_incr(const TableValIdx& o, double w);
  void incr(const TableValIdx& a, const TableValIdx& b, double w);  // += w a b, a b dense
  // Element-wise product with w x o for two sparse tables: values without a
  // partner in o become 0 and stay stored.
  void mul(const TableValIdx& o, double w);

  // Element-wise arithmetic (MKutil_sparse_arith.cpp). Only stored elements
  // change; an absent element of a sparse table stays absent (0), even when
  // the function does not map 0 to 0. scale, sqnorm and stump never change.
  //   arith: v := op(v) for op one of
  //     '-' -v   '/' 1/v   '2' v*v   'L' logf(v)   'e' expf(v)   'a' |v|
  //     'r' sqrt(v)   'S' logit (-85 / 85 at the ends)   's' sigmoid
  //     (1e-37 below -85, 1 above 85)   'g' sign (0 kept, NaN gives -1)
  //     'n' negative part   'p' positive part
  //   Any other selector is a user error. Clears binary.
  void arith(char op);
  void muladd(double a, double b);  // v := a v + b; clears binary
  // Every stored value := v; binary cleared unless v == 0.
  void init_all_value(double v);
  double sum_values() const;  // in element order, 0 when empty
  void apply_func(double (*f)(double));  // clears binary unless every value stays 1
  // this := f(this, o) on the indexes both hold: a sparse table loses the
  // elements that o lacks (f may then be null: restriction only); a dense
  // one needs a dense o and keeps its elements past o's count.
  void apply_func2(const TableValIdx& o, double (*f)(double, double));
  // v := f(v, a[k], b[k], ...) at every element's index k, the operands
  // dense; the elements whose index is past the shortest operand are dropped.
  void apply_func3(const TableValIdx& a, const TableValIdx& b,
                   double (*f)(double, double, double));
  void apply_func4(const TableValIdx& a, const TableValIdx& b, const TableValIdx& c,
                   double (*f)(double, double, double, double));
  void apply_func5(const TableValIdx& a, const TableValIdx& b, const TableValIdx& c,
                   const TableValIdx& d, double (*f)(double, double, double, double, double));
  // Element-wise product with o: a stored element whose index o does not
  // hold becomes 0 and stays stored; a dense table shorter than o is first
  // lengthened with zeros. Clears binary on a sparse table.
  void multiply(const TableValIdx& o);
  // this := the sparse binary set of src's feature numbers whose value
  // passes pred (storage kept).
  void bool_filter(const TableValIdx& src, bool (*pred)(double));

  // Selections and slices (MKutil_sparse_select.cpp). Values compare as
  // floats, a NaN never compares; the feature number of a src element is its
  // index (sparse src) or its position (dense src). Ties resolve by a fixed
  // median-of-three quickselect followed by the library heap sort.
  //   select_nbest: keeps the n largest values, largest first (n < 1 warns
  //     and keeps 1).
  //   get_max_value: this := the |n| largest (n > 0) or smallest (n < 0) of
  //     src's elements (only the positive ones, NaN included, with
  //     positive_only), in feature order; fewer than |n| candidates are all
  //     kept, in src's order.
  //   get_larger_than_value: this := src's elements above t (NaN included).
  //   get_extreme_value: returns the first value of largest magnitude (0
  //     when every value is 0 or NaN); this := the single element (its
  //     feature, 1.0), or (src's first index, 1.0) without one.
  //   get_median_value: the median of the stored values (the mean of the two
  //     middle ones for an even count), 0 when empty.
  //   extract_slice: this := (f, 0) for src's feature numbers f with
  //     f % step == start, step clamped to src's feature range.
  //   create_slice: this := (start, 0), (start + step, 0), ... below n, step
  //     clamped to n; step -1 gives the dense table of all n features.
  //   create_slice_random: every feature below n kept with probability
  //     1/step (rand()), ascending, at most 2 (n / step) of them.
  // Every operation but select_nbest marks this table sparse (create_slice
  // with step -1 marks it dense); a step below 1 or a negative start is a
  // user error. An empty src leaves this table's elements as they were.
  void select_nbest(int n);
  void get_max_value(const TableValIdx& src, int n, bool positive_only);
  void get_larger_than_value(const TableValIdx& src, double t);
  double get_extreme_value(const TableValIdx& src);
  double get_median_value() const;
  void extract_slice(const TableValIdx& src, int step, int start);
  void create_slice(int n, int step, int start);
  void create_slice_random(int n, int step);

  // Structural operations (MKutil_sparse_graph.cpp); o is never this table.
  //   graph_union: this := this U o, f(this value, o value) at the common
  //     indexes (null f keeps this table's value; a dense table needs f).
  //     An empty table becomes an exact copy of o.
  //   graph_remove: this becomes sparse (a dense table's indexes are its
  //     positions) and loses the indexes of a sparse o.
  //   sparse_compress: this := the sparse form of src, or of itself when src
  //     is null: a dense table keeps its non-zero values (NaN included) as
  //     (position, value); a sparse src is copied exactly, zeros included.
  //     The integer argument is unused.
  //   taildiff: this := the common prefix of a and b (same sparseness);
  //     returns count(a) + count(b) - 2 x its length.
  void graph_union(const TableValIdx& o, double (*f)(double, double));
  void graph_remove(const TableValIdx& o);
  void sparse_compress(const TableValIdx* src, int unused);
  int taildiff(const TableValIdx& a, const TableValIdx& b);

  // Dense forms (MKutil_sparse_stump.cpp).
  //   stump2weights: this := the dense stump profile of the stump list s:
  //     stump feature i with level v gives its positions k the value
  //     scales[i] x (sizes[i] - 1 - 2 |k - v|), written from a running
  //     position (an offset that differs from it warns "%d %d\n"); nothing
  //     is written past the offsets[n] elements of the table.
  //   expand: as TableIdx::expand, with the stored values.
  void stump2weights(const TableIdx& s);
  void expand(TableVal& out) const;
};

// Accumulator of weighted stump profiles (MKutil_sparse_stump.cpp). The sum
// over the samples of w x the stump profile of s is kept per stump feature as
// a constant part (weight_sum x (sizes[i] - 1) x scales[i]) and the second
// differences of the rest in sums, which costs at most three updates per
// stump feature and sample, whatever the number of levels:
//   sums[o] = g(0), sums[o + 1] = g(1) - g(0), sums[o + k] (k >= 2) the
//   change of slope at k, for the feature at offset o.
// The first sample fixes the stump ranges; conv_sumator2vec writes the dense
// sum, incr_sumator2vec adds it into out and empties the sumator.
struct TableSumator {
  TableVal sums;
  const StumpData* stump = nullptr;
  double weight_sum = 0.0;

  void incr_stump2sumator(const TableValIdx& s, double w);  // levels in the indexes
  void incr_stump2sumator(const TableIdx& s, double w);
  void conv_sumator2vec(TableVal& out) const;
  void incr_sumator2vec(TableVal& out);
};

template <class T>
inline void SWAP(T& a, T& b) {
  T t = a;
  a = b;
  b = t;
}

// "index:value", or an integer token alone (value left as the caller set it).
// The two parts of "index:value" are numbers only as a whole (an integer
// within 32 bits, a real number in decimal: MKString::read_int and
// read_real): "3:0.5x", "3.9:0.5", "3:0x10" and "99999999999:1" end the
// process with a data error that quotes the entry (and, from a line reader,
// the line).  An integer token alone is read as its leading integer, as
// in index lines.  Anything else that is not an entry warns and gives false.
bool get_index_val(const char* token, int& index, double& value);
// A sparse entry (binary: an integer token, value 1).
bool load_sparse_feature(ElemValIdx& e, const char* token, bool binary);
// A dense entry's value; e's index is 0, the caller sets it.
bool load_cont_feature(ElemValIdx& e, const char* token);

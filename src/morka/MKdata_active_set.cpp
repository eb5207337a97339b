// MKdata_active_set.cpp: per-field sample tables and per-field transposers.
// See MKdata_active_set.h.
#include "MKdata_active_set.h"

#include <cstring>

#include "MKutil_sys.h"

// ================================================================= samples

ActSampFieldList::ActSampFieldList(int n, bool sparse) : Mvec<TableValIdx>(n) {
  for (int f = 0; f < nitems; f++) data[f].sparse = sparse;
}

void ActSampFieldList::init(int n, bool sparse) {
  int c = nitems;
  // A list of 3 tables stays at 3 after init(2), so callers that loop over nitems may go past the
  // count they asked for.
  if (n <= c) return;
  if (c != 0)
    MKEvent::user_input_err("ActSampFieldList::init",
                            "Trying to initialize a sample with different size %d %d", n, c);
  set_nitems(n);
  for (int f = 0; f < n; f++) {
    data[f].sparse = sparse;
    // Makes the table empty whatever set_nitems left in the slot.
    data[f].nitems = 0;
  }
}

void ActSampFieldList::copy(const ActSampFieldList& other) {
  // Copying onto itself would hand memcpy overlapping areas.
  if (this == &other) return;
  set_nitems(other.nitems);
  for (int f = 0; f < other.nitems; f++) {
    TableValIdx& t = data[f];
    const TableValIdx& o = other.data[f];
    t.scale = o.scale;
    t.sqnorm = o.sqnorm;
    t.stump = o.stump;
    t.sparse = o.sparse;
    t.binary = o.binary;
    t.set_nitems(o.nitems);
    // Elements are copied byte by byte, so ElemValIdx must stay plain data: a member that owned
    // storage would end up shared by both tables. The test keeps a null data pointer of an empty
    // table away from memcpy.
    if (o.nitems > 0) std::memcpy(static_cast<void*>(t.data), o.data, sizeof(ElemValIdx) * o.nitems);
  }
}

// The sum of the per-field products over the fields both lists have; a
// one-table list uses only the first tables.
template <class Other>
static double field_product(const ActSampFieldList& l, const Mvec<Other>& other) {
  // A field that only one list has adds nothing, just as an empty table would.
  int n = l.nitems < other.nitems ? l.nitems : other.nitems;
  if (l.nitems == 1) n = other.nitems > 0 ? 1 : 0;
  double sum = 0.0;
  for (int f = 0; f < n; f++) sum += l.data[f].dot_prod(other.data[f]);
  return sum;
}

double ActSampFieldList::product(const ActSampFieldList& other) const { return field_product(*this, other); }

double ActSampFieldList::product(const Mvec<TableIdx>& other) const { return field_product(*this, other); }

// A sparse table holding 3:0.5 and 9:2 gives "Sparse Data with 2 features. First is 3:0.5 . Last
// is 9:2 \n". An empty table writes no newline, so the next table's text follows on the same line.
void ActSampFieldList::info(string_t& text) const {
  string_t piece;
  for (int f = 0; f < nitems; f++) {
    const TableValIdx& t = data[f];
    if (t.sparse) text.concat("Sparse ");
    MKString::stprintf(piece, "Data with %d features. ", t.nitems);
    text.concat(piece.data);
    if (t.nitems > 0) {
      const ElemValIdx& a = t.data[0];
      const ElemValIdx& b = t.data[t.nitems - 1];
      MKString::stprintf(piece, "First is %d:%g . Last is %d:%g \n", a.index, a.value, b.index, b.value);
      text.concat(piece.data);
    }
  }
}

// ============================================================ transposers

namespace {

// Field f's sample table, an empty one when the sample has no table f.
template <class S>
const S& field_sample(const Mvec<S>& samples, int f) {
  // Static, because the caller gets a reference that must outlive this call. It is shared by later
  // calls, hence const.
  static const S empty;
  return f < samples.nitems ? samples.data[f] : empty;
}

// Works for both transposer classes and both sample types; the overloads of the field's
// transpose_product_add do the real work.
template <class Index, class S>
void sparse_sum(const Mvec<Index>& fields, const Mvec<S>& samples, TableValIdx& out) {
  for (int f = 0; f < fields.nitems; f++) {
    const S& s = field_sample(samples, f);
    if (s.nitems == 0) continue;
    // While out is still empty the product goes straight into it, which saves a merge. The test is
    // repeated per field, so if field 0 yields nothing, field 1 can still take this path.
    if (out.nitems == 0) {
      fields.data[f].transpose_product_add(s, out);
      continue;
    }
    // A fresh table for each field, so that nothing of the previous field's product is merged
    // twice.
    TableValIdx part(true, false);
    fields.data[f].transpose_product_add(s, part);
    if (part.nitems > 0) out.merge(part, 1.0);
  }
}

// With no fields out is left as it was. Otherwise field 0 is computed even when its sample table
// is empty, so that out receives its rows before the other fields are added.
template <class Index, class S>
void dense_sum(const Mvec<Index>& fields, const Mvec<S>& samples, TableVal& out) {
  if (fields.nitems == 0) return;
  fields.data[0].transpose_product_add(field_sample(samples, 0), out);
  // Reused from field to field, which relies on the dense product writing its target afresh rather
  // than adding to it.
  TableVal part;
  for (int f = 1; f < fields.nitems; f++) {
    fields.data[f].transpose_product_add(field_sample(samples, f), part);
    // Rows that out lacks are set to zero before the sum. If out has 4 rows and part has 6, rows 4
    // and 5 start at 0.0 and then take part's values.
    if (part.nitems > out.nitems) {
      int old = out.nitems;
      out.set_nitems(part.nitems);
      for (int r = old; r < part.nitems; r++) out.data[r] = 0.0;
    }
    for (int r = 0; r < part.nitems; r++) out.data[r] = out.data[r] + part.data[r];
  }
}

}  // namespace

// The type of out picks the algorithm: a TableVal goes to dense_sum, a TableValIdx to sparse_sum.
// The type of samples only selects the matching per-field product.
void TransposerInt::transpose_product_add(const Mvec<TableIdx>& samples, TableVal& out) const {
  dense_sum(*this, samples, out);
}
void TransposerInt::transpose_product_add(const Mvec<TableValIdx>& samples, TableVal& out) const {
  dense_sum(*this, samples, out);
}
// Needs an empty out for the bare product, since sparse_sum merges into what is already there.
void TransposerInt::transpose_product_add(const Mvec<TableIdx>& samples, TableValIdx& out) const {
  sparse_sum(*this, samples, out);
}
void TransposerInt::transpose_product_add(const Mvec<TableValIdx>& samples, TableValIdx& out) const {
  sparse_sum(*this, samples, out);
}

// These four mirror TransposerInt; only the type of the per-field index differs, and the templates
// absorb that.
void TransposerFloat::transpose_product_add(const Mvec<TableIdx>& samples, TableVal& out) const {
  dense_sum(*this, samples, out);
}
void TransposerFloat::transpose_product_add(const Mvec<TableValIdx>& samples, TableVal& out) const {
  dense_sum(*this, samples, out);
}
void TransposerFloat::transpose_product_add(const Mvec<TableIdx>& samples, TableValIdx& out) const {
  sparse_sum(*this, samples, out);
}
void TransposerFloat::transpose_product_add(const Mvec<TableValIdx>& samples, TableValIdx& out) const {
  sparse_sum(*this, samples, out);
}

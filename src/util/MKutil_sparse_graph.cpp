// MKutil_sparse_graph.cpp: operations that change which indexes a valued
// table holds: the union with a combining function, the removal of another
// table's indexes, the sparse form of a dense table and the common prefix of
// two tables.  See MKutil_sparse.h.
//
// Cost: one walk of both tables each; the union builds its result in one
// scratch block and copies it back, a removal closes up in place.
#include <cstring>

#include "MKutil_sparse.h"

namespace {

inline int feature_of(const TableValIdx& t, int k) { return t.sparse ? t.data[k].index : k; }

// this := an exact copy of o: header, flags and elements.
void exact_copy(TableValIdx& t, const TableValIdx& o) {
  t.scale = o.scale;
  t.sqnorm = o.sqnorm;
  t.stump = o.stump;
  t.sparse = o.sparse;
  t.binary = o.binary;
  t.set_nitems(o.nitems);
  if (o.nitems > 0) std::memmove(static_cast<void*>(t.data), o.data, sizeof(ElemValIdx) * o.nitems);
}

}  // namespace

void TableValIdx::graph_union(const TableValIdx& o, double (*f)(double, double)) {
  if (&o == this) {
    TableValIdx copy(o);
    graph_union(copy, f);
    return;
  }
  if (nitems == 0) {
    exact_copy(*this, o);
    return;
  }
  if (sparse) {
    // The ascending union, o's feature numbers being its positions when it
    // is dense: common indexes combine, the others are taken as they are.
    const long long room = static_cast<long long>(nitems) + o.nitems;
    if (room > 0x7fffffffLL)
      MKEvent::memory_or_implement_err("REALLOC", "Cannot allocate %d elems of size %d\n", 0x7fffffff,
                                       static_cast<int>(sizeof(ElemValIdx)));
    Mvec<ElemValIdx> out;
    out.resize(static_cast<int>(room));
    int i = 0, j = 0, c = 0;
    while (i < nitems && j < o.nitems) {
      const int a = data[i].index, b = feature_of(o, j);
      if (a < b) {
        out.data[c++] = data[i++];
      } else if (b < a) {
        out.data[c++] = ElemValIdx{b, o.data[j++].value};
      } else {
        ElemValIdx e = data[i++];
        if (f) e.value = static_cast<float>(f(e.value, o.data[j].value));
        j++;
        out.data[c++] = e;
      }
    }
    while (i < nitems) out.data[c++] = data[i++];
    for (; j < o.nitems; j++) out.data[c++] = ElemValIdx{feature_of(o, j), o.data[j].value};
    set_nitems(c);
    std::memcpy(static_cast<void*>(data), out.data, sizeof(ElemValIdx) * c);
    return;
  }
  if (!f)
    MKEvent::user_input_err("TableValIdx::graph_union", "operation required on non-sparse data");
  if (o.nitems == 0) return;
  if (!o.sparse) {
    const int n = nitems < o.nitems ? nitems : o.nitems;
    for (int i = 0; i < n; i++) data[i].value = static_cast<float>(f(data[i].value, o.data[i].value));
    const int old = nitems;
    if (o.nitems > old) {
      set_nitems(o.nitems);
      for (int i = old; i < o.nitems; i++)
        data[i] = ElemValIdx{i, static_cast<float>(f(0.0, o.data[i].value))};
    }
    return;
  }
  const int last = o.data[o.nitems - 1].index;
  if (last >= nitems) extend_feat(last + 1);
  for (int j = 0; j < o.nitems; j++) {
    const int k = o.data[j].index;
    if (k >= 0 && k < nitems) data[k].value = static_cast<float>(f(data[k].value, o.data[j].value));
  }
}

void TableValIdx::graph_remove(const TableValIdx& o) {
  if (&o == this) {
    TableValIdx copy(o);
    graph_remove(copy);
    return;
  }
  if (!sparse) {
    sparse = true;
    for (int k = 0; k < nitems; k++) data[k].index = k;
  }
  if (!o.sparse) return;
  int i = 0, j = 0, kept = 0;
  while (i < nitems) {
    while (j < o.nitems && o.data[j].index < data[i].index) j++;
    if (j < o.nitems && o.data[j].index == data[i].index) {
      i++;
      j++;
    } else {
      data[kept++] = data[i++];
    }
  }
  nitems = kept;
}

void TableValIdx::sparse_compress(const TableValIdx* src, int) {
  if (src == this) src = nullptr;
  if (!src) {
    if (sparse) return;
    sparse = true;
    if (borrowed) {
      // The block is someone else's: the compressed elements go to a block
      // of this table's own.
      Mvec<ElemValIdx> kept;
      for (int k = 0; k < nitems; k++)
        if (data[k].value != 0) kept.append() = ElemValIdx{k, data[k].value};
      Mvec<ElemValIdx>::init(kept.nitems);
      if (kept.nitems > 0)
        std::memcpy(static_cast<void*>(data), kept.data, sizeof(ElemValIdx) * kept.nitems);
      return;
    }
    int c = 0;
    for (int k = 0; k < nitems; k++)
      if (data[k].value != 0) data[c++] = ElemValIdx{k, data[k].value};
    nitems = c;
    return;
  }
  if (src->sparse) {
    exact_copy(*this, *src);
    return;
  }
  sparse = true;
  int n = 0;
  for (int k = 0; k < src->nitems; k++)
    if (src->data[k].value != 0) n++;
  set_nitems(n);
  int c = 0;
  for (int k = 0; k < src->nitems; k++)
    if (src->data[k].value != 0) data[c++] = ElemValIdx{k, src->data[k].value};
}

int TableValIdx::taildiff(const TableValIdx& a, const TableValIdx& b) {
  if (a.sparse != b.sparse)
    MKEvent::memory_or_implement_err("TableValIdx::taildiff", "Same data types");
  const int na = a.nitems, nb = b.nitems;
  const int m = na < nb ? na : nb;
  const bool both_binary = a.binary && b.binary;
  int k = 0;
  for (; k < m; k++) {
    const ElemValIdx &x = a.data[k], &y = b.data[k];
    if (a.sparse && x.index != y.index) break;
    if ((!a.sparse || !both_binary) && !(x.value == y.value)) break;
  }
  if (a.sparse) {
    sparse = true;
    if (both_binary) binary = true;
  }
  if (this != &a) {
    set_nitems(k);
    if (k > 0) std::memmove(static_cast<void*>(data), a.data, sizeof(ElemValIdx) * k);
  } else {
    nitems = k;
  }
  return na + nb - 2 * k;
}

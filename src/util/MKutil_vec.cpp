// MKutil_vec.cpp: out-of-line parts of Mvec, the string_t text operations
// and the heap sorts.  See MKutil_vec.h.
#include "MKutil_vec.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "MKutil_mem.h"

namespace mkvec_detail {

void* grow_block(void* old, int old_n, int n, size_t elem_size, bool keep_old,
                 const char* label) {
  // A byte size that size_t cannot hold counts as an allocation failure.
  void* fresh = nullptr;
  if (n > 0 && static_cast<size_t>(n) <= SIZE_MAX / elem_size) {
    size_t bytes = static_cast<size_t>(n) * elem_size;
    if (old && !keep_old) {
      fresh = std::realloc(old, bytes);  // byte copy of the old slots, old block released
    } else {
      fresh = alloc_large_block(bytes);
      if (fresh && old && old_n > 0)
        std::memcpy(fresh, old, static_cast<size_t>(old_n < n ? old_n : n) * elem_size);
    }
  }
  if (!fresh)
    MKEvent::memory_or_implement_err(label, "Cannot allocate %d elems of size %d\n", n,
                                     static_cast<int>(elem_size));
  // A block grown where it lies keeps its advice: no call per growth step.
  if (fresh != old || static_cast<size_t>(old_n) * elem_size < kLargeBlockBytes)
    advise_large_block(fresh, static_cast<size_t>(n) * elem_size);
  return fresh;
}

void count_too_large(long long n, size_t elem_size, const char* label) {
  MKEvent::memory_or_implement_err(label, "Cannot allocate %lld elems of size %d\n", n,
                                   static_cast<int>(elem_size));
}

void expand_borrowed(const char* label) {
  MKEvent::abort_err(label, "Cannot expand borrowed data");
}

void remove_out_of_range(int i, int nitems) {
  MKEvent::memory_or_implement_err("Mvec[]", "trying to remove element out of range %d>%d", i,
                                   nitems);
}

}  // namespace mkvec_detail

// ---------------------------------------------------------------- string_t

int string_t::text_block(size_t a, size_t b) {
  // a + b + 1 cannot wrap: both are lengths of texts in memory.
  const size_t n = a + b + 1;
  if (n > 0x7fffffffu)
    mkvec_detail::count_too_large(n > 0x7fffffffffffffffull ? 0x7fffffffffffffffll : static_cast<long long>(n), 1,
                                  "REALLOC");
  return static_cast<int>(n);
}

void string_t::stop_borrowing(bool keep_text) {
  const char* lent = data;
  int n = nitems;
  nalloc = nitems = 0;
  data = nullptr;
  borrowed = false;
  if (!keep_text || !lent) return;
  fresize(text_block(static_cast<size_t>(n), 0));
  std::memcpy(data, lent, static_cast<size_t>(n));
  data[n] = '\0';
  nitems = n;
}

void string_t::init(const char* s) {
  if (!s) s = "";
  init_bytes(s, std::strlen(s));
}

void string_t::init(char c) {
  if (borrowed) stop_borrowing(false);
  fresize(2);
  data[0] = c;
  data[1] = '\0';
  nitems = 1;
}

void string_t::init(const char* a, const char* b) {
  if (borrowed) stop_borrowing(false);
  size_t la = std::strlen(a), lb = std::strlen(b);
  const int n = text_block(la, lb);
  fresize(n);
  std::memcpy(data, a, la);
  std::memcpy(data + la, b, lb);
  data[la + lb] = '\0';
  nitems = n - 1;
}

void string_t::init_bytes(const char* p, size_t n) {
  if (borrowed) stop_borrowing(false);
  const int block = text_block(n, 0);
  // p may lie inside this very buffer: remember its offset across growth.
  const bool inside = data && p >= data && p < data + nalloc;
  const ptrdiff_t off = inside ? p - data : 0;
  fresize(block);
  if (inside) p = data + off;
  std::memmove(data, p, n);
  data[n] = '\0';
  nitems = block - 1;
}

void string_t::init(int n) {
  if (n < 0) mkvec_detail::count_too_large(n, 1, "REALLOC");
  if (borrowed) stop_borrowing(false);
  fresize(n);
  nitems = n > 0 ? n : 0;
}

void string_t::concat(const char* s) {
  if (!s) return;
  if (borrowed) stop_borrowing(true);
  size_t len = std::strlen(s);
  size_t old = static_cast<size_t>(nitems);
  const size_t need = static_cast<size_t>(text_block(old, len));
  if (need > static_cast<size_t>(nalloc)) {
    // At least twice the block: a text built by appends is copied a bounded
    // number of times per byte (an exact growth would copy the whole text
    // at every append where realloc moves it).  s may lie inside this very
    // buffer: its offset is kept across the growth.
    const bool inside = data && s >= data && s < data + nalloc;
    const ptrdiff_t off = inside ? s - data : 0;
    size_t room = 2 * static_cast<size_t>(nalloc);
    if (room < need) room = need;
    if (room > 0x7fffffffu) room = need;
    fresize(static_cast<int>(room));
    if (inside) s = data + off;
  }
  std::memmove(data + old, s, len);
  data[old + len] = '\0';
  nitems = static_cast<int>(need - 1);
}

namespace {

string_t join(const char* a, const char* b) {
  string_t r;
  r.init(a ? a : "", b ? b : "");
  return r;
}

}  // namespace

string_t operator+(const string_t& a, const string_t& b) { return join(a.data, b.data); }
string_t operator+(const string_t& a, const char* b) { return join(a.data, b); }

// ---------------------------------------------------------------- heap sorts

namespace {

struct Up {
  template <class T>
  bool operator()(const T& a, const T& b) const { return a < b; }
};
struct Down {
  template <class T>
  bool operator()(const T& a, const T& b) const { return a > b; }
};

}  // namespace

void sort_int_up(Mvec<int>& v, Mvec<int>& idx) { mk_heapsort(v.data, idx.data, v.nitems, Up()); }
void sort_int_up(Mvec<int>& v) { mk_heapsort<int>(v.data, nullptr, v.nitems, Up()); }
void sort_int_down(Mvec<int>& v, Mvec<int>& idx) {
  mk_heapsort(v.data, idx.data, v.nitems, Down());
}
void sort_int_down(Mvec<int>& v) { mk_heapsort<int>(v.data, nullptr, v.nitems, Down()); }
void sort_float_up(Mvec<float>& v) { mk_heapsort<float>(v.data, nullptr, v.nitems, Up()); }
void sort_float_down(Mvec<float>& v) { mk_heapsort<float>(v.data, nullptr, v.nitems, Down()); }
void sort_double_up(Mvec<double>& v, Mvec<int>& idx) {
  mk_heapsort(v.data, idx.data, v.nitems, Up());
}
void sort_double_up(Mvec<double>& v) { mk_heapsort<double>(v.data, nullptr, v.nitems, Up()); }
void sort_double_down(Mvec<double>& v, Mvec<int>& idx) {
  mk_heapsort(v.data, idx.data, v.nitems, Down());
}
void sort_double_down(Mvec<double>& v) {
  mk_heapsort<double>(v.data, nullptr, v.nitems, Down());
}

namespace {

struct Ranked {
  double value;
  int pos;
};

// The heap sort's own answer, on a copy of v.
void rank_by_heapsort(const double* v, int n, int k, double* out, int* idx) {
  static Mvec<double> values;
  static Mvec<int> order;
  values.set_nitems(n);
  order.set_nitems(n);
  for (int i = 0; i < n; i++) {
    values.data[i] = v[i];
    order.data[i] = i;
  }
  sort_double_down(values, order);
  for (int i = 0; i < k; i++) {
    out[i] = values.data[i];
    idx[i] = order.data[i];
  }
}

}  // namespace

void rank_double_down(const double* v, int n, int k, const int* cand, int c, double* out,
                      int* idx) {
  if (k <= 0) return;
  if (k > n) k = n;
  if (!cand) c = n;
  // The k + 1 best candidates, best first; the last one shows whether the
  // k-th best is strictly above everything else.
  const int want = k + 1;
  if (k == n || c < want) {
    rank_by_heapsort(v, n, k, out, idx);
    return;
  }
  static Mvec<Ranked> top;
  constexpr int kInsertionLimit = 16;
  if (want <= kInsertionLimit) {
    top.set_nitems(want);
    int held = 0;
    for (int j = 0; j < c; j++) {
      int p = cand ? cand[j] : j;
      double x = v[p];
      if (std::isnan(x)) {
        rank_by_heapsort(v, n, k, out, idx);
        return;
      }
      if (held == want && !(x > top.data[want - 1].value)) continue;
      int i = held < want ? held++ : want - 1;
      for (; i > 0 && x > top.data[i - 1].value; i--) top.data[i] = top.data[i - 1];
      top.data[i] = Ranked{x, p};
    }
  } else {
    top.set_nitems(c);
    for (int j = 0; j < c; j++) {
      int p = cand ? cand[j] : j;
      double x = v[p];
      if (std::isnan(x)) {
        rank_by_heapsort(v, n, k, out, idx);
        return;
      }
      top.data[j] = Ranked{x, p};
    }
    std::partial_sort(top.data, top.data + want, top.data + c,
                      [](const Ranked& a, const Ranked& b) { return a.value > b.value; });
  }
  for (int i = 0; i < k; i++)
    if (!(top.data[i].value > top.data[i + 1].value)) {
      rank_by_heapsort(v, n, k, out, idx);
      return;
    }
  for (int i = 0; i < k; i++) {
    out[i] = top.data[i].value;
    idx[i] = top.data[i].pos;
  }
}

// MKutil_vec.h: the classifier library's growable vector `Mvec`, its string
// `string_t`, and the heap sorts of int, float and double vectors.
//
// Mvec<T> {nalloc, nitems, data, borrowed}
//   - Every slot in [0, nalloc) always holds a constructed T; nitems is only a
//     mark inside the block.  Lowering the count destroys nothing, and raising
//     it again gives back the elements exactly as they were left.
//   - Growth relocates the block by a plain byte copy and releases the old
//     block raw: no element is copied or destroyed.  Element types therefore
//     must not point into themselves, and pointers to elements die when the
//     block grows.
//   - append() grows a full vector to 2 * nitems + 256 (256, 768, 1792, ...);
//     resize() and set_nitems() grow to exactly what is asked; compress()
//     trims the block to the count.  Nothing else ever shrinks a block.
//   - A borrowed vector views a block that someone else owns (another vector
//     or a caller's array): it never releases, destroys or grows it.  Asking
//     it to grow is an internal error (abort).
//   - Every allocation failure ends the process through MKEvent, and so does
//     a count that an int cannot hold (a text or vector past 2^31 - 1
//     elements): it is found before anything is allocated or written.
//
// string_t is an Mvec<char> whose count is the text length and whose block
// holds a NUL after the text.  A default string has no buffer at all (data is
// null), which callers read as "no text"; every text operation gives it one.
// Text operations grow through fresize(): the ones that set the text,
// exactly to length + 1; concat() to at least twice the block, so that a
// text built by n appends costs O(n) copies in all.  A text operation on a
// borrowed string first gives it a block of its own: the lender's text is
// never written.
//
// Heap sorts: sort_{int,float,double}_{up,down} sort the elements in use in
// place, O(n log n), no allocation, optionally applying the same moves to a
// companion index vector.  They are not stable, and the order they leave
// equal elements in is part of the tagger's output: do not replace them.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "MKutil_event.h"

// Out-of-line helpers of the vector template (MKutil_vec.cpp).
namespace mkvec_detail {
// Returns a raw block of n slots of elem_size bytes holding the first
// old_n slots of old (byte copy); releases old unless keep_old.  On failure
// reports "Cannot allocate %d elems of size %d\n" under label and ends.
void* grow_block(void* old, int old_n, int n, size_t elem_size, bool keep_old,
                 const char* label);
[[noreturn]] void expand_borrowed(const char* label);
// A count of n slots that no vector can hold (past INT_MAX, or negative
// from an int computation that went past it): the allocation failure
// "Cannot allocate %lld elems of size %d\n" under label, raised before
// anything is allocated or written.
[[noreturn]] void count_too_large(long long n, size_t elem_size, const char* label);
[[noreturn]] void remove_out_of_range(int i, int nitems);
}  // namespace mkvec_detail

template <class T>
class Mvec {
 public:
  int nalloc;     // slots in the block, all constructed
  int nitems;     // elements in use, 0 <= nitems <= nalloc
  T* data;        // the block; null when nalloc is 0
  bool borrowed;  // the block belongs to someone else

  Mvec() : nalloc(0), nitems(0), data(nullptr), borrowed(false) {}
  explicit Mvec(int n) : Mvec() { init(n); }
  // A view of a caller's array; the array stays the caller's.
  Mvec(T* p, int n) : nalloc(n), nitems(n), data(p), borrowed(true) {}
  // The copy owns a block of exactly the source's count, even when the source
  // is borrowed.
  Mvec(const Mvec& v) : Mvec() {
    if (v.nitems <= 0) return;
    data = static_cast<T*>(
        mkvec_detail::grow_block(nullptr, 0, v.nitems, sizeof(T), false, "init"));
    for (int k = 0; k < v.nitems; k++) new (&data[k]) T(v.data[k]);
    nalloc = nitems = v.nitems;
  }
  // Sets the count by the set_nitems rule, then assigns element by element.
  Mvec& operator=(const Mvec& v) {
    if (this == &v) return *this;
    set_nitems(v.nitems);
    for (int k = 0; k < v.nitems; k++) data[k] = v.data[k];
    return *this;
  }
  ~Mvec() { release(); }

  // Sized construction: releases what the vector held, then a block of n
  // default-made elements, count n.  A negative n is a count past INT_MAX
  // in the caller's arithmetic: an allocation failure.
  void init(int n) {
    if (n < 0) mkvec_detail::count_too_large(n, sizeof(T), "init");
    release();
    if (n > 0) {
      data = static_cast<T*>(mkvec_detail::grow_block(nullptr, 0, n, sizeof(T), false, "init"));
      for (int k = 0; k < n; k++) new (&data[k]) T;
    }
    nalloc = nitems = n > 0 ? n : 0;
  }

  // Takes over from's block as it stands (owned or borrowed, with its
  // counts); this vector must hold no block of its own.  from is left empty.
  void take_storage(Mvec& from) {
    nalloc = from.nalloc;
    nitems = from.nitems;
    data = from.data;
    borrowed = from.borrowed;
    from.nalloc = from.nitems = 0;
    from.data = nullptr;
    from.borrowed = false;
  }

  // Releases this vector's own storage, then views v's block.
  void borrow(const Mvec& v) {
    release();
    nalloc = v.nalloc;
    nitems = v.nitems;
    data = v.data;
    borrowed = true;
  }

  // Grows the block to exactly n slots when it is smaller; the count stays.
  void resize(int n) {
    if (nalloc >= n) return;
    if (borrowed) mkvec_detail::expand_borrowed("Mvec::resize");
    int old = nalloc;
    data = static_cast<T*>(mkvec_detail::grow_block(data, old, n, sizeof(T), false, "REALLOC"));
    for (int k = old; k < n; k++) new (&data[k]) T;
    nalloc = n;
  }

  // Byte-block growth of a character vector: no construction step.
  void fresize(int n) {
    static_assert(std::is_same<T, char>::value, "fresize is for character vectors");
    if (nalloc >= n) return;
    if (borrowed) mkvec_detail::expand_borrowed("Mvec::fresize");
    data = static_cast<T*>(mkvec_detail::grow_block(data, nalloc, n, 1, false, "REALLOC"));
    nalloc = n;
  }

  // A negative count is none that a vector can hold: the allocation failure
  // of a count that went past INT_MAX in the caller's arithmetic.
  void set_nitems(int n) {
    if (n == nitems) return;
    if (n < 0) mkvec_detail::count_too_large(n, sizeof(T), "REALLOC");
    nitems = n;
    if (n > nalloc) {
      if (borrowed) mkvec_detail::expand_borrowed("Mvec::set_nitems");
      resize(n);
    }
  }

  // Trims the block to the count.  A borrowed vector gets a block of its own
  // holding copies of the elements in use (properly copied, so that lender
  // and borrower never share an element's resources) and stops borrowing.
  void compress() {
    if (nalloc <= nitems) return;
    if (borrowed) {
      T* fresh = nullptr;
      if (nitems > 0) {
        fresh = static_cast<T*>(
            mkvec_detail::grow_block(nullptr, 0, nitems, sizeof(T), false, "compress"));
        for (int k = 0; k < nitems; k++) new (&fresh[k]) T(data[k]);
      }
      data = fresh;
      nalloc = nitems;
      borrowed = false;
      return;
    }
    for (int k = nitems; k < nalloc; k++) data[k].~T();
    T* fresh = nullptr;
    if (nitems > 0)
      fresh = static_cast<T*>(
          mkvec_detail::grow_block(data, nitems, nitems, sizeof(T), true, "compress"));
    std::free(data);
    data = fresh;
    nalloc = nitems;
  }

  // Adds one element at the end and returns its slot.  The slot is not reset:
  // it holds a default-made element, or whatever earlier use left there.
  T& append() {
    if (nitems >= nalloc) {
      // A vector of INT_MAX elements has no room for one more.
      if (nitems == 0x7fffffff) mkvec_detail::count_too_large(nitems + 1LL, sizeof(T), "REALLOC");
      resize(grown_capacity());
    }
    return data[nitems++];
  }

  // Removes element i, closing the gap by element assignment.  The slot past
  // the new count keeps a valid element for later reuse.
  void remove(int i) {
    if (i < 0 || i >= nitems) mkvec_detail::remove_out_of_range(i, nitems);
    data[i].~T();
    new (&data[i]) T;
    nitems--;
    for (int k = i; k < nitems; k++) data[k] = data[k + 1];
  }

  T& operator[](int i) { return data[i]; }
  const T& operator[](int i) const { return data[i]; }

 protected:
  // Destruction: an owned block has all nalloc slots destroyed in ascending
  // order and is released; in every case the vector is left empty and owned.
  void release() {
    if (nalloc != 0 && !borrowed) {
      for (int k = 0; k < nalloc; k++) data[k].~T();
      std::free(data);
    }
    nalloc = 0;
    nitems = 0;
    data = nullptr;
    borrowed = false;
  }

 private:
  int grown_capacity() const {
    long long n = 2LL * nitems + 256;
    return n > 0x7fffffffLL ? 0x7fffffff : static_cast<int>(n);
  }
};

class string_t : public Mvec<char> {
 public:
  string_t() = default;
  string_t(const string_t& s) : Mvec<char>() { assign_text(s); }
  string_t& operator=(const string_t& s) {
    if (this != &s) assign_text(s);
    return *this;
  }
  ~string_t() = default;

  void init(const char* s);             // copy of s; null gives the empty text
  void init(char c);                    // the one-character text
  void init(const char* a, const char* b);  // a then b; neither may be null
  // The n bytes at p (which may lie in this text), sized by text_block: a
  // count that an int cannot measure ends the process before any byte is
  // read.
  void init_bytes(const char* p, size_t n);
  // n bytes of unset contents, length n, no terminator written.  A negative
  // n (a length past INT_MAX in the caller's arithmetic) ends the process.
  void init(int n);
  void concat(const char* s);           // appends s (may be a part of this text); null changes nothing
  void free_all() { release(); }

  // The block that a text of a + b bytes needs, its NUL included, as an
  // int.  A text that an int cannot measure ends the process as an
  // allocation failure, before anything is allocated: every text operation
  // sizes its block here.
  static int text_block(size_t a, size_t b);

 private:
  void assign_text(const string_t& s) { init(s.data ? s.data : ""); }
  // A borrowed string becomes an empty string of its own (the lender's
  // block stays as it is), or with keep_text a copy of its text.
  void stop_borrowing(bool keep_text);
};

string_t operator+(const string_t& a, const string_t& b);
string_t operator+(const string_t& a, const char* b);

// The one heap sort behind the ten sort_* functions.  Sorts a[0..n) so that
// no element is `before` an earlier one; x, when not null, undergoes the
// same moves.  `before` must be a strict comparison: an element stops
// sifting at the first child that is not strictly before it, and the left
// child is taken unless the right one is strictly before it.  These two
// rules fix the order of equal elements.
template <class T, class Before>
void mk_heapsort(T* a, int* x, int n, Before before) {
  if (n < 2) return;
  int l = n / 2;
  int ir = n - 1;
  for (;;) {
    T r;
    int rx = 0;
    if (l > 0) {
      l--;
      r = a[l];
      if (x) rx = x[l];
    } else {
      r = a[ir];
      a[ir] = a[0];
      if (x) {
        rx = x[ir];
        x[ir] = x[0];
      }
      if (--ir == 0) {
        a[0] = r;
        if (x) x[0] = rx;
        return;
      }
    }
    int i = l;
    int j = 2 * l + 1;
    while (j <= ir) {
      if (j < ir && before(a[j], a[j + 1])) j++;
      if (!before(r, a[j])) break;
      a[i] = a[j];
      if (x) x[i] = x[j];
      i = j;
      j = 2 * j + 1;
    }
    a[i] = r;
    if (x) x[i] = rx;
  }
}

// The companion vector is read and written at the positions [0, v.nitems),
// whatever its own count; it must have at least that many slots.
void sort_int_up(Mvec<int>& v, Mvec<int>& idx);
void sort_int_up(Mvec<int>& v);
void sort_int_down(Mvec<int>& v, Mvec<int>& idx);
void sort_int_down(Mvec<int>& v);
void sort_float_up(Mvec<float>& v);
void sort_float_down(Mvec<float>& v);
void sort_double_up(Mvec<double>& v, Mvec<int>& idx);
void sort_double_up(Mvec<double>& v);
void sort_double_down(Mvec<double>& v, Mvec<int>& idx);
void sort_double_down(Mvec<double>& v);

// The first k places of the ranking that sort_double_down(v, idx) leaves,
// idx starting as 0, 1, ..., n - 1: out[i] and idx[i] for i < k, where
// k is at most n (nothing is written for k <= 0).  When the k best values
// are distinct and strictly above every other value, and none is NaN, the
// heap sort cannot place them otherwise than by value, so they are picked
// without sorting; otherwise (ties at the top, NaN, k = n) the heap sort
// runs on a copy and its first k places are returned.
//   cand, when not null, lists the c positions worth looking at: the caller
//   promises that every other position holds a number (not NaN) that is at
//   most the values of k + 1 of the listed positions.  With cand null every
//   position is looked at.
// Cost: O(c) for small k (O(c log k) beyond), or the heap sort of n values
// when it falls back.  Not reentrant: the fallback keeps scratch storage.
void rank_double_down(const double* v, int n, int k, const int* cand, int c, double* out,
                      int* idx);

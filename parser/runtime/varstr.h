// varstr.h: growable NUL-terminated text buffers.
//
// A varstr is built by appending; its capacity doubles on demand, so an
// append costs O(1) amortised per byte.  Every appending operation returns
// the varstr, whose text block may have moved: keep using the returned one
// and never a pointer into the old text.
//
// Invariant: first <= current <= last, *current == '\0', and the block holds
// last - first + 1 bytes (varstr_catchar may leave current == last for an
// instant; it grows the block at once).
//
//   varstr* v = varstr_alloc(16);
//   v = varstr_lcatenate(v, "ab", 2);
//   v = varstr_quote(v, "\t");        // ab"\t"
//   varstr_free(v);
#pragma once

#include <cstddef>

struct varstr {
  char* first;    // the text
  char* current;  // its end, where the NUL is
  char* last;     // the end of the capacity
};

varstr* varstr_alloc(size_t n);  // capacity n (at least 1), empty text
varstr* varstr_realloc(varstr* v);  // doubles the capacity
varstr* varstr_raz(varstr* v);      // empties the text
void varstr_free(varstr* v);
// Appends n bytes as a bounded string copy does: a NUL among them ends the
// text and the rest of the n bytes are NULs.
varstr* varstr_lcatenate(varstr* v, const char* bytes, size_t n);
varstr* varstr_rcatenate(varstr* v, const char* bytes, size_t n);  // n bytes, last first
// Appends n bytes with a backslash before each one that is in `specials`.
varstr* varstr_lcatenate_with_escape(varstr* v, const char* bytes, size_t n, const char* specials);
// A quoted text (more than two bytes between double quotes) is appended with
// its inner characters in their C spelling; any other text as it is.
varstr* varstr_lcat_cstring(varstr* v, const char* text, size_t n);
varstr* varstr_cat_cstring(varstr* v, const char* text);
varstr* varstr_quote(varstr* v, const char* text);  // "text" in its C spelling
// Replaces old_length bytes at offset by new_length bytes.
varstr* varstr_modify(varstr* v, size_t offset, size_t old_length, const char* bytes, size_t new_length);
// Bounded string copy of n bytes between possibly overlapping areas.
void vncpy(char* to, const char* from, size_t n);

inline char* varstr_tostr(varstr* v) { return v->first; }
inline size_t varstr_length(const varstr* v) { return static_cast<size_t>(v->current - v->first); }
// Stores c at the end without writing the NUL: the caller appends more or
// writes the NUL itself.
inline varstr* varstr_catchar(varstr* v, char c) {
  *v->current++ = c;
  return v->current == v->last ? varstr_realloc(v) : v;
}

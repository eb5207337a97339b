// Growable NUL-terminated text buffers.
#include "varstr.h"

#include <cstring>

#include "kdc_to_str.h"
#include "kderr.h"
#include "kdmem.h"

namespace {
size_t capacity(const varstr* v) { return static_cast<size_t>(v->last - v->first); }
size_t room(const varstr* v) { return static_cast<size_t>(v->last - v->current); }

// Doubles the capacity until more than n bytes are free.
varstr* make_room(varstr* v, size_t n) {
  while (room(v) <= n) v = varstr_realloc(v);
  // More than n free bytes, not just n, keeps current below last after the append, as
  // varstr_catchar needs for its next write. With capacity 4, 3 bytes used and n = 6, room goes 1,
  // 5, 13.
  return v;
}

// Goes through varstr_lcatenate, which writes the NUL again after a varstr_catchar that left it
// out.
varstr* cat_form(varstr* v, char c) {
  const char* form = kdc_form(c);
  return varstr_lcatenate(v, form, strlen(form));
}
}  // namespace

varstr* varstr_alloc(size_t n) {
  if (n == 0) n = 1;  // a capacity of 0 could never double
  varstr* v = static_cast<varstr*>(kdcont_malloc(sizeof(varstr)));
  // The extra byte holds the NUL when the text fills the whole capacity.
  v->first = v->current = static_cast<char*>(kdcont_malloc(n + 1));
  v->last = v->first + n;
  *v->current = '\0';
  return v;
}

varstr* varstr_realloc(varstr* v) {
  size_t cap = capacity(v), used = varstr_length(v);
  // Checked before the multiplication, so that 2 * cap + 1 cannot wrap round to a small block.
  if (cap > (static_cast<size_t>(-1) - 1) / 2) kdtrap("varstr", "varstr_realloc (too long)");
  v->first = static_cast<char*>(kdcont_realloc(v->first, 2 * cap + 1));
  // The block may have moved, so both pointers are rebuilt from the offsets saved above. The
  // length comes from the pointers, so this also works while varstr_catchar has left the NUL
  // unwritten.
  v->current = v->first + used;
  v->last = v->first + 2 * cap;
  return v;
}

varstr* varstr_raz(varstr* v) {
  // The block keeps its capacity, so refilling it up to that size needs no reallocation.
  v->current = v->first;
  *v->current = '\0';
  return v;
}

void varstr_free(varstr* v) {
  kdcont_free(v->first);
  kdcont_free(v);
}

varstr* varstr_lcatenate(varstr* v, const char* bytes, size_t n) {
  if (n == 0) return v;
  v = make_room(v, n);
  strncpy(v->current, bytes, n);
  // Advances by n even when strncpy met a NUL early, so varstr_length counts the padding too.
  v->current += n;
  *v->current = '\0';
  return v;
}

varstr* varstr_rcatenate(varstr* v, const char* bytes, size_t n) {
  if (n == 0) return v;
  v = make_room(v, n);
  // "abc" is appended as "cba". Unlike varstr_lcatenate, a NUL is copied like any other byte and
  // does not stop the copy.
  for (size_t i = 0; i < n; i++) v->current[i] = bytes[n - 1 - i];
  v->current += n;
  *v->current = '\0';
  return v;
}

varstr* varstr_lcatenate_with_escape(varstr* v, const char* bytes, size_t n, const char* specials) {
  for (size_t i = 0; i < n; i++) {
    // strchr also matches the terminator of specials, so without the first test each NUL byte
    // would get a backslash.
    if (bytes[i] != '\0' && strchr(specials, bytes[i]) != nullptr) v = varstr_catchar(v, '\\');
    v = varstr_catchar(v, bytes[i]);
  }
  *v->current = '\0';
  return v;
}

varstr* varstr_lcat_cstring(varstr* v, const char* text, size_t n) {
  if (n == 0) return v;
  // For n == 1 a lone quote would match as both ends. For n == 2 there is nothing inside to spell,
  // and the plain append gives the same two quotes.
  if (n > 2 && text[0] == '"' && text[n - 1] == '"') {
    v = varstr_catchar(v, '"');
    for (size_t i = 1; i + 1 < n; i++) v = cat_form(v, text[i]);
    v = varstr_catchar(v, '"');
    *v->current = '\0';
    return v;
  }
  return varstr_lcatenate(v, text, n);
}

varstr* varstr_cat_cstring(varstr* v, const char* text) { return varstr_lcat_cstring(v, text, strlen(text)); }

varstr* varstr_quote(varstr* v, const char* text) {
  v = varstr_catchar(v, '"');
  for (const char* p = text; *p; p++) v = cat_form(v, *p);
  v = varstr_catchar(v, '"');
  *v->current = '\0';
  return v;
}

varstr* varstr_modify(varstr* v, size_t offset, size_t old_length, const char* bytes, size_t new_length) {
  size_t length = varstr_length(v);
  // The offset is tested first, so that length - offset cannot wrap below zero.
  if (offset > length || old_length > length - offset) kdtrap("varstr", "varstr_modify (out of the text)");
  if (new_length > old_length) v = make_room(v, new_length - old_length);
  // Taken after make_room, which may have moved the block.
  char* tail = v->first + offset + old_length;
  // The tail moves before the new bytes go in, or a longer replacement would overwrite it. In
  // "abcdef", offset 1, old_length 2 and "XYZ" move "def" from 3 to 4, giving "aXYZdef" with
  // length 6 - 2 + 3 = 7.
  memmove(v->first + offset + new_length, tail, static_cast<size_t>(v->current - tail));
  v->current = v->first + length - old_length + new_length;
  *v->current = '\0';
  if (new_length) memcpy(v->first + offset, bytes, new_length);
  return v;
}

void vncpy(char* to, const char* from, size_t n) {
  size_t k = strnlen(from, n);  // read before any byte is overwritten
  memmove(to, from, k);
  // Copying "ab" with n = 5 leaves three NULs. When from has no NUL in its first n bytes, k == n
  // and to gets no terminator.
  memset(to + k, 0, n - k);
}

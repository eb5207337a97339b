// The token buffer and the comment store.
#include <cstring>

#include "kdmem.h"
#include "kdparse.h"
#include "kdtkn.h"
#include "varstr.h"

namespace {

kdtoken* new_block() {
  return static_cast<kdtoken*>(kdrun_alloc(KDTKN_BLOCK, sizeof(kdtoken)));
}

kdtoken* slot(int token_no) {
  kdplocals_record& p = kdplocals;
  return &p.blocks[token_no / KDTKN_BLOCK - p.left_border][token_no % KDTKN_BLOCK];
}

}  // namespace

void kdtkn_mngr(int code, int n) {
  kdplocals_record& p = kdplocals;
  switch (code) {
    case KD_INIT:
      p.blocks = static_cast<kdtoken**>(kdrun_alloc(static_cast<size_t>(n), sizeof(kdtoken*)));
      for (int k = 0; k < n; k++) p.blocks[k] = new_block();
      p.abs_bound = n;
      p.left_border = 0;
      p.min_kept = 0;
      break;
    case KD_BEGIN:
      p.Mtok_no = p.ptok_no = p.atok_no = 0;
      break;
    case KD_END:
      p.abs_bound -= p.left_border;
      p.left_border = 0;
      break;
    case KD_CLOSE:
      if (p.blocks) {
        for (int k = 0; k < p.abs_bound - p.left_border; k++) kdrun_free(p.blocks[k]);
        kdrun_free(p.blocks);
      }
      p.blocks = nullptr;
      p.abs_bound = p.left_border = 0;
      break;
    default:
      break;
  }
}

bool kdtknzoom(int token_no) {
  kdplocals_record& p = kdplocals;
  int held = p.abs_bound - p.left_border;
  // Blocks wholly below the lowest token kept move after the last block.
  int keep_from = p.min_kept / KDTKN_BLOCK;
  int recycled = keep_from - p.left_border;
  if (recycled > 0 && recycled < held) {
    kdtoken** moved = static_cast<kdtoken**>(kdrun_alloc(static_cast<size_t>(recycled), sizeof(kdtoken*)));
    memcpy(moved, p.blocks, sizeof(kdtoken*) * static_cast<size_t>(recycled));
    memmove(p.blocks, p.blocks + recycled, sizeof(kdtoken*) * static_cast<size_t>(held - recycled));
    memcpy(p.blocks + held - recycled, moved, sizeof(kdtoken*) * static_cast<size_t>(recycled));
    kdrun_free(moved);
    p.left_border = keep_from;
    p.abs_bound += recycled;
  }
  int block = token_no / KDTKN_BLOCK;
  if (block >= p.abs_bound) {
    int old_held = p.abs_bound - p.left_border;
    int new_held = block - p.left_border + 1;
    p.blocks = static_cast<kdtoken**>(
        kdrun_realloc(p.blocks, sizeof(kdtoken*) * static_cast<size_t>(new_held)));
    // One block at a time: an exhausted memory that abandons the sentence
    // here leaves the blocks made so far counted.
    for (int k = old_held; k < new_held; k++) {
      p.blocks[k] = new_block();
      p.abs_bound = p.left_border + k + 1;
    }
  }
  return true;
}

void kdtkn_release(int blocks) {
  kdplocals_record& p = kdplocals;
  const int last = p.Mtok_no / KDTKN_BLOCK - p.left_border + 1;
  if (blocks < last) blocks = last;
  while (p.abs_bound - p.left_border > blocks) {
    kdrun_free(p.blocks[p.abs_bound - p.left_border - 1]);
    p.abs_bound--;
  }
}

kdtoken* kdget_token_slow(int token_no) {
  kdplocals_record& p = kdplocals;
  if (token_no / KDTKN_BLOCK < p.left_border) return nullptr;
  while (token_no > p.Mtok_no) {
    kdtoken* last = slot(p.Mtok_no);
    if (last->code == p.tables.eof_code) {
      kdtoken copy = *last;
      kdtkn_append(copy);
    } else {
      p.tables.scan_it();
    }
  }
  return slot(token_no);
}

int kdtknmdf(const kdtoken* tokens, int n, int first, int old_n) {
  kdplocals_record& p = kdplocals;
  int delta = n - old_n;
  int last = p.Mtok_no;
  if (delta > 0) {
    kdtknzoom(last + delta);
    for (int i = last; i >= first + old_n; i--) *slot(i + delta) = *slot(i);
  } else if (delta < 0) {
    for (int i = first + old_n; i <= last; i++) *slot(i + delta) = *slot(i);
  }
  p.Mtok_no = last + delta;
  for (int k = 0; k < n; k++) *slot(first + k) = tokens[k];
  return first;
}

// ------------------------------------------------------------- comments
//
// The store lives for the whole run, but its strings are varstrs, which come
// from the logged allocators: their allocations are made with signature
// logging off, so that an abandoned sentence never frees them.  (With logging
// off an exhausted memory ends the run instead of jumping, so nothing here is
// left half done by a jump.)

namespace {

bool logging_off() {
  bool was = mem_signature_mode;
  mem_signature_mode = false;
  return was;
}

}  // namespace

void kdcomment_alloc(kdcomment* store, int size) {
  store->capacity = 1;
  store->current = 0;
  store->strings = static_cast<varstr**>(kdrun_alloc(1, sizeof(varstr*)));
  bool logging = logging_off();
  store->strings[0] = varstr_alloc(static_cast<size_t>(size) + 1);
  mem_signature_mode = logging;
}

char* kdcomment_book(kdcomment* store, int length) {
  varstr* v = store->strings[store->current];
  size_t need = static_cast<size_t>(length);
  if (static_cast<size_t>(v->last - v->current) <= need) {
    size_t previous_capacity = static_cast<size_t>(v->last - v->first);
    // The store is whole at each allocation: one that an exhausted memory
    // leaves abandons the sentence, and the store serves the next one.
    if (store->current + 1 == store->capacity) {
      int old = store->capacity;
      store->strings = static_cast<varstr**>(kdrun_recalloc(
          store->strings, sizeof(varstr*) * static_cast<size_t>(old),
          sizeof(varstr*) * static_cast<size_t>(old) * 2));
      store->capacity = old * 2;
    }
    v = store->strings[store->current + 1];
    bool logging = logging_off();
    if (v) {
      while (static_cast<size_t>(v->last - v->current) <= need) v = varstr_realloc(v);
    } else {
      size_t capacity = 2 * previous_capacity;
      if (capacity < need + 1) capacity = need + 1;
      v = varstr_alloc(capacity);
    }
    mem_signature_mode = logging;
    store->strings[++store->current] = v;
  }
  char* text = v->current;
  text[length] = '\0';
  v->current += length + 1;
  return text;
}

void kdcomment_clear(kdcomment* store) {
  if (!store->strings) return;
  for (int k = 0; k < store->capacity; k++)
    if (store->strings[k]) varstr_raz(store->strings[k]);
  store->current = 0;
}

void kdcomment_free(kdcomment* store) {
  if (!store->strings) return;
  bool logging = logging_off();
  for (int k = 0; k < store->capacity; k++)
    if (store->strings[k]) varstr_free(store->strings[k]);
  mem_signature_mode = logging;
  kdrun_free(store->strings);
  store->strings = nullptr;
  store->capacity = store->current = 0;
}

void kdcomment_mngr(int code, int size) {
  if (code == KD_INIT)
    kdcomment_alloc(&kdplocals.comment, size);
  else if (code == KD_CLOSE)
    kdcomment_free(&kdplocals.comment);
}

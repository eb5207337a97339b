// kdtkn.h: tokens, the token buffer and the comment store.
//
// The scanner appends every token it reads to one growing buffer; the parse
// driver, the recoveries and the readers address tokens by number.  Token 0
// is the pseudo token set by the parser's begin.  Token i lives in block
// (i / 1024) - left border, at index i % 1024; blocks never move while a text
// is read, so a token pointer stays valid until the block array grows.
//
// Comments read by the scanner are booked as NUL-terminated texts inside the
// varstrs of the comment store and attached to the next token; they stay
// valid until the store is cleared (kdcomment_clear keeps the strings).
//
// The buffer and the store live in the parser state kdplocals (kdparse.h) for
// the whole run and are allocated without signature logging.
//
// Costs: appending a token and fetching one are O(1) (amortised over block
// growth); kdtknmdf is O(tokens after the change).
#pragma once

#include "kdsrc.h"

struct varstr;

constexpr int KDTKN_BLOCK = 1024;

struct kdtoken {
  int code;       // terminal code (later a dictionary id on the input side)
  int string_id;  // string-table id of its text; 1 = the empty string
  kdsource_index source_index;
  char* comment;  // the comment read before it, or null
};

struct kdcomment {
  varstr** strings;  // texts are booked inside these
  int current;       // the one being filled
  int capacity;      // entries of the array
};

// -3 init with n blocks; -4 begin (token numbers 0); -8 end (renumber the
// blocks from 0); -10 close.  Other codes: nothing.
void kdtkn_mngr(int code, int n);
bool kdtknzoom(int token_no);
// Frees the blocks past the first `blocks` (and past the last token's),
// which a sentence too large for the memory left: the run goes on with
// the room they took.
void kdtkn_release(int blocks);
int kdtknmdf(const kdtoken* tokens, int n, int first, int old_n);
// kdget_token (the token of a number, read on demand; null below the blocks
// held) and kdtkn_append (appends a token: the last token number grows by 1)
// are inline in kdparse.h, beside the token buffer's state.

void kdcomment_alloc(kdcomment* store, int size);
char* kdcomment_book(kdcomment* store, int length);
void kdcomment_clear(kdcomment* store);
void kdcomment_free(kdcomment* store);
// -3 allocates the store of kdplocals with the given size; -10 frees it.
void kdcomment_mngr(int code, int size);

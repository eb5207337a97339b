// kdearley_repair_ranges.cpp: the repair strings of each range and the text
// the outputs show for a repaired range (see kdearley_repair_ranges.h).
//
// store_rcvr_string_hd numbers the triples (string id, left, right), the
// string ids being those of a private word table; rcvr_out_range_memo holds
// the ranges already given out.  Strings of one range are found by a scan
// of the triples in their numbering order, which is the order in which
// they were stored: a sentence has a few repairs, not enough to pay for a
// list per range.
#include "kdearley_repair_ranges.h"

#include <cstring>

#include "XxY.h"
#include "XxYxZ.h"
#include "idag.h"
#include "idag_index.h"
#include "kdmem.h"
#include "kdword.h"

namespace {

const int no_list[6] = {0, 0, 0, 0, 0, 0};

XxYxZ_header store_rcvr_string_hd;
XxY_header rcvr_out_range_memo;
kdword_header rcvr_strings;
varstr* comments;
bool is_registered;

void* zeroed_block(size_t count, size_t size) { return kdcont_alloc(count, size); }

void register_for_reset() {
  if (!mem_signature_mode || is_registered) return;
  is_registered = true;
  KDPUSH_TOBERESET(is_registered);
  KDPUSH_TOBERESET(store_rcvr_string_hd);
  KDPUSH_TOBERESET(rcvr_out_range_memo);
  KDPUSH_TOBERESET(rcvr_strings);
  KDPUSH_TOBERESET(comments);
}

// One string of the range: each terminal name as "C _error__name", joined
// by blanks.
varstr* write_string(varstr* text, const char* names, int length) {
  const char* end = names + length;
  bool first = true;
  for (const char* at = names; at < end;) {
    const char* stop = static_cast<const char*>(memchr(at, ' ', static_cast<size_t>(end - at)));
    if (stop == nullptr) stop = end;
    if (stop > at) {
      if (!first) text = varstr_catchar(text, ' ');
      first = false;
      if (varstr_length(comments) > 0) {
        text = varstr_lcatenate(text, varstr_tostr(comments), varstr_length(comments));
        text = varstr_catchar(text, ' ');
      }
      text = varstr_lcatenate(text, "_error__", 8);
      text = varstr_lcatenate(text, at, static_cast<size_t>(stop - at));
    }
    at = stop + 1;
  }
  return text;
}

}  // namespace

void earley_rcvr_store_string(int left, int right, const char* names, size_t length) {
  register_for_reset();
  if (!store_rcvr_string_hd.is_allocated) {
    XxYxZ_alloc(&store_rcvr_string_hd, "store_rcvr_string_hd", 16, 1, no_list, nullptr, nullptr);
    kdword_alloc(&rcvr_strings, "rcvr_strings", 16, 1, 16, kdcont_malloc, zeroed_block, kdcont_realloc, nullptr,
                 kdcont_free, nullptr, nullptr);
  }
  int id = kdword_2save(&rcvr_strings, names, length);
  int index;
  XxYxZ_set(&store_rcvr_string_hd, id, left, right, &index);
}

varstr* rcvr_out_range(varstr* text, int left, int right) {
  text = varstr_raz(text);
  register_for_reset();
  if (!rcvr_out_range_memo.is_allocated) XxY_alloc(&rcvr_out_range_memo, "rcvr_out_range_memo", 16, 1, 0, 0, nullptr, nullptr);
  int index;
  if (XxY_set(&rcvr_out_range_memo, left, right, &index)) return text;
  if (comments == nullptr) comments = varstr_alloc(64);
  comments = varstr_raz(comments);
  // Tokens exist once the readers made the sentence.
  if (idag.transition_to_token != nullptr) comments = sub_dag_to_comment(comments, left, right);
  int strings = 0, non_empty = 0;
  bool has_empty = false;
  int top = store_rcvr_string_hd.is_allocated ? XxYxZ_top(store_rcvr_string_hd) : 0;
  for (int k = 1; k <= top; k++) {
    if (XxYxZ_Y(store_rcvr_string_hd, k) != left || XxYxZ_Z(store_rcvr_string_hd, k) != right) continue;
    strings++;
    if (kdword_len(&rcvr_strings, XxYxZ_X(store_rcvr_string_hd, k)) == 0)
      has_empty = true;
    else
      non_empty++;
  }
  if (non_empty == 0) return varstr_lcatenate(text, varstr_tostr(comments), varstr_length(comments));
  if (strings > 1) text = varstr_catchar(text, has_empty ? '[' : '(');
  bool first = true;
  for (int k = 1; k <= top; k++) {
    if (XxYxZ_Y(store_rcvr_string_hd, k) != left || XxYxZ_Z(store_rcvr_string_hd, k) != right) continue;
    int id = XxYxZ_X(store_rcvr_string_hd, k);
    if (kdword_len(&rcvr_strings, id) == 0) continue;
    if (!first) text = varstr_lcatenate(text, " | ", 3);
    first = false;
    text = write_string(text, kdword_get(&rcvr_strings, id), kdword_len(&rcvr_strings, id));
  }
  if (strings > 1) text = varstr_catchar(text, has_empty ? ']' : ')');
  return text;
}

void earley_rcvr_out_range_free() {
  if (store_rcvr_string_hd.is_allocated) {
    XxYxZ_free(&store_rcvr_string_hd);
    kdword_free(&rcvr_strings);
  }
  if (rcvr_out_range_memo.is_allocated) XxY_free(&rcvr_out_range_memo);
  if (comments != nullptr) varstr_free(comments);
  store_rcvr_string_hd = {};
  rcvr_out_range_memo = {};
  rcvr_strings = {};
  comments = nullptr;
  is_registered = false;
}

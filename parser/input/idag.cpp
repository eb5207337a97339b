// idag.cpp: the input DAG record, its allocation and release, and the
// located messages about the sentence it holds.
#include "idag.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "kderr.h"
#include "kdmem.h"
#include "kdparse.h"
#include "kdtkn.h"

// Static storage starts this record zeroed, and a null state_to_first_transition reads as "nothing
// allocated": idag_free called before the first idag_alloc returns at once.
idag_record idag;
int n;
bool idag_is_rejected = false;

namespace {

// The severity indexes the title tables directly, so it must be 0, 1 or 2. The fallback titles
// serve messages printed while no language record is set.
const char* title(int severity) {
  static const char* const fallback[3] = {"", "\001Warning:\t", "\002Error:\t"};
  const language_tables* r = kdplocals.record;
  return r ? r->err_titles[severity] : fallback[severity];
}

void vmessage(int token, int severity, const char* format, va_list ap) {
  // The format has no title.  A text longer than the local buffer is
  // formatted again into a block of its size, never cut.
  char local[512];
  // The first vsnprintf uses up ap, so a second pass over the arguments needs a copy taken before
  // it.
  va_list again;
  va_copy(again, ap);
  int length = vsnprintf(local, sizeof local, format, ap);
  char* text = local;
  if (length < 0) {
    // A formatting error leaves an empty text: the message still goes out with its position and
    // title.
    local[0] = '\0';
  } else if (static_cast<size_t>(length) >= sizeof local) {
    // The length leaves out the closing NUL: 511 characters still fit the local buffer, while 512
    // need a block of 513 bytes.
    text = static_cast<char*>(kdcont_malloc(static_cast<size_t>(length) + 1));
    vsnprintf(text, static_cast<size_t>(length) + 1, format, again);
  }
  va_end(again);
  // A message may come before the token blocks exist; it then carries a null file name and
  // position 0, 0.
  const kdtoken* t = kdplocals.blocks ? kdget_token(token) : nullptr;
  kdsource_index at = t ? t->source_index : kdsource_index{nullptr, 0, 0};
  kdput_error(at.file_name, static_cast<unsigned long>(at.line), static_cast<unsigned long>(at.column), "%s%s",
              title(severity), text);
  if (text != local) kdcont_free(text);
}

}  // namespace

void idag_message(int token, int severity, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  vmessage(token, severity, format, ap);
  va_end(ap);
}

// Only prints and raises the flag, then returns: the caller goes on running and has to stop by
// itself or test idag_is_rejected.
void idag_reject(int token, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  vmessage(token, 2, format, ap);
  va_end(ap);
  idag_is_rejected = true;
}

void idag_alloc(int size, bool is_sdag) {
  if (mem_signature_mode) KDPUSH_TOBERESET(idag);
  // Clearing drops the old pointers without freeing them, so the previous sentence's blocks must
  // already be released. It also resets the derived views, which are rebuilt when their pointer is
  // null.
  memset(&idag, 0, sizeof idag);
  if (size < 0) size = 0;
  idag.state_to_first_transition = kdstack_alloc(size + 2);
  idag.transition_to_target = kdstack_alloc(size + 2);
  idag.transition_to_token = kdstack_alloc(size + 2);
  idag.token_lists = kdstack_alloc(2 * size + 2);
  idag.token_to_terminal_list = kdstack_alloc(2 * size + 1);
  idag.state_room = size + 2;
  // These entries must start at zero because 0 means "no row for this state". For size 5 the room
  // is 7, covering states 0 to 6.
  idag.state_to_row = static_cast<int*>(kdcont_alloc(static_cast<size_t>(idag.state_room), sizeof(int)));
  idag.rows = kdstack_alloc(size + 2);
  if (is_sdag)
    idag.state_to_head_word = static_cast<int*>(kdcont_alloc(static_cast<size_t>(idag.state_room), sizeof(int)));
}

void idag_reserve_state(int state) {
  // Valid indices end at state_room - 1, so a state equal to the room already needs growth.
  if (state < idag.state_room) return;
  // Doubled at least: a sentence whose sources climb one by one past the
  // room copies its rows a logarithmic number of times.
  long room = 2L * idag.state_room;
  // With room 7, state 7 gives 14 entries by doubling; state 40 lies past 14 and gives exactly 41.
  if (room <= state) room = static_cast<long>(state) + 1;
  if (room > 0x7FFFFFFF) room = 0x7FFFFFFF;
  const size_t old_bytes = sizeof(int) * static_cast<size_t>(idag.state_room);
  const size_t new_bytes = sizeof(int) * static_cast<size_t>(room);
  // The added tail has to read 0, "no row", just like a fresh allocation. Both arrays grow
  // together because the single state_room describes them both.
  idag.state_to_row = static_cast<int*>(kdcont_recalloc(idag.state_to_row, old_bytes, new_bytes));
  if (idag.state_to_head_word)
    idag.state_to_head_word = static_cast<int*>(kdcont_recalloc(idag.state_to_head_word, old_bytes, new_bytes));
  idag.state_room = static_cast<int>(room);
}

void idag_free(idag_record* r) {
  if (!r->state_to_first_transition) return;
  kdstack_free(r->state_to_first_transition);
  kdstack_free(r->transition_to_target);
  kdstack_free(r->transition_to_token);
  kdstack_free(r->token_lists);
  kdstack_free(r->token_to_terminal_list);
  kdstack_free(r->rows);
  kdstack_free(r->transition_terminal_lists);
  // The saved list may be the same block as the current one; the comparison keeps it from being
  // freed twice.
  if (r->saved_transition_terminal_lists &&
      r->saved_transition_terminal_lists != r->transition_terminal_lists)
    kdstack_free(r->saved_transition_terminal_lists);
  kdstack_free(r->token_terminal_lists);
  kdstack_free(r->state_to_ending_transitions);
  if (r->state_to_row) kdcont_free(r->state_to_row);
  if (r->transition_to_terminal_list) kdcont_free(r->transition_to_terminal_list);
  if (r->state_to_ending_transitions_hd) kdcont_free(r->state_to_ending_transitions_hd);
  if (r->transition_to_source) kdcont_free(r->transition_to_source);
  if (r->terminal_transition_to_transition) kdcont_free(r->terminal_transition_to_transition);
  if (r->state_to_head_word) kdcont_free(r->state_to_head_word);
  for (int** per_state : {r->state_terminal_to_targets, r->state_terminal_to_sources}) {
    if (!per_state) continue;
    // Every row points into one shared block held by entry 0.
    if (per_state[0]) kdcont_free(per_state[0]);
    kdcont_free(per_state);
  }
  if (r->input_terminal_set) kdcont_free(r->input_terminal_set);
  if (r->saved_input_terminal_set && r->saved_input_terminal_set != r->input_terminal_set)
    kdcont_free(r->saved_input_terminal_set);
  if (r->reachability) kdbm_free(r->reachability);
  if (r->inside_terminal_sets) kdbm_free(r->inside_terminal_sets);
  // X_free is followed by a free of the header, which is a block of its own.
  for (X_header* table : {r->terminal_numbering, r->range_numbering}) {
    if (!table) continue;
    X_free(table);
    kdcont_free(table);
  }
  // Zeroing makes a second call return at the first test, and lets the views be built afresh.
  memset(r, 0, sizeof *r);
}

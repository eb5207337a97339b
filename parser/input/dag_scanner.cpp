// The DAG scanner: per-input phases and the callbacks that store a
// sentence's transitions into idag.
#include "dag_scanner.h"

#include <cstring>

#include "dag_readers.h"
#include "idag.h"
#include "kderr.h"
#include "kdmem.h"
#include "kdoptions.h"
#include "kdparse.h"
#include "kdstr.h"
#include "kdtime.h"
#include "kdutil.h"
#include "re_reader.h"
#include "terminal_lookup.h"

int input_end_terminal = 0;
unknown_word_ids unknown_words;
bool idag_is_a_dag = false;
int (*read_a_re_hook)() = read_a_re;

namespace {

// Highest state number a sentence of the current token count may use.
int state_bound = 0;

// The whole-word id of text in the dictionary, 0 when it is none.
int whole_word_id(const char* text) {
  if (!text) return 0;
  int length = static_cast<int>(strlen(text));
  int id = kddfa_comb_seek_a_string(terminal_dico, text, &length);
  return length == 0 ? id : 0;
}

const char* kind_name(int kind) {
  switch (kind) {
    case KD_INPUT_DAG: return "Dag";
    case KD_INPUT_UDAG: return "Udag";
    case KD_INPUT_SDAG: return "Sdag";
    case KD_INPUT_STRING: return "String";
    default: return "??";
  }
}

// Appends a transition (target q, token) and answers its number.
int new_transition(int q, int token) {
  idag.transition_to_target = kdstack_reserve(idag.transition_to_target, 1);
  idag.transition_to_token = kdstack_reserve(idag.transition_to_token, 1);
  int pq = ++idag.transition_to_target[0];
  idag.transition_to_target[pq] = q;
  idag.transition_to_token[0] = pq;
  idag.transition_to_token[pq] = token;
  return pq;
}

// Records pq as the first transition of every state from the last source
// stored up to p (the states in between are dead ends).
void new_source(int p, int pq) {
  int* first = idag.state_to_first_transition =
      kdstack_reserve(idag.state_to_first_transition, p - idag.state_to_first_transition[0]);
  for (int s = first[0] + 1; s <= p; s++) first[s] = pq;
  first[0] = p;
}

// A state of the transition being stored as the message shows it: as
// written when the reader gave its text (a long one cut as messages quote
// tokens), else in decimal.  text points into the record itself.
struct state_text {
  char digits[16];
  kderr_quote room;
  const char* text;
};

void shown_state(state_text* s, int value, const char* written) {
  snprintf(s->digits, sizeof s->digits, "%d", value);
  s->text = written ? kderr_quoted(written, &s->room) : s->digits;
}

}  // namespace

const char* idag_written_states[2] = {nullptr, nullptr};
long idag_unread_states = 0, idag_unread_pairs = 0, idag_unread_tokens = 0;
int idag_unread_final = 0;

long idag_state_bound() { return state_bound; }

void resolve_unknown_word_options() {
  unknown_words = {};
  unknown_words.has_digits = digits_name_ptr != nullptr;
  unknown_words.digits = whole_word_id(digits_name_ptr);
  unknown_words.ciu = whole_word_id(ciu_name_ptr);
  unknown_words.has_ciu = unknown_words.ciu != 0;
  unknown_words.lciu = whole_word_id(lciu_name_ptr);
  unknown_words.has_lciu = unknown_words.lciu != 0;
}

void raz_idag() {
  idag_free(&idag);
  int size = kdplocals.Mtok_no;
  // The tokens that the reader did not keep count: the bound is that of
  // the sentence as written.
  state_bound = static_cast<int>(size + 1 + idag_unread_tokens);
  idag_is_rejected = false;
  idag_is_a_dag = false;  // a property of each sentence
  idag_alloc(size, dag_kind == KD_INPUT_SDAG);
}

void store_idag(int p, int token, int q) {
  const char* written_p = idag_written_states[0];
  const char* written_q = idag_written_states[1];
  idag_written_states[0] = idag_written_states[1] = nullptr;
  if (idag_is_rejected) return;
  // The states as a message shows them, made only for a message.
  state_text wp, wq;
  auto show = [&]() {
    shown_state(&wp, p, written_p);
    shown_state(&wq, q, written_q);
  };
  if (p < 1 || q < 1) {
    show();
    idag_reject(token, IDAG_STATE_ZERO, wp.text, wq.text);
    return;
  }
  if (q <= p) {
    show();
    idag_reject(token, IDAG_NOT_LATER, wp.text, wq.text);
    return;
  }
  if (q > state_bound) {
    show();
    idag_reject(token, IDAG_OUT_OF_RANGE, wq.text, static_cast<long>(state_bound));
    return;
  }
  int last_source = idag.state_to_first_transition[0];
  if (p < last_source) {
    show();
    idag_reject(token, IDAG_SOURCE_ORDER, wp.text, last_source);
    return;
  }
  if (p > last_source) {
    int pq = new_transition(q, token);
    new_source(p, pq);
    idag_reserve_state(p);
    idag.rows = kdstack_reserve(idag.rows, q - p + 1);
    int r = idag.rows[0] + 1;
    idag.state_to_row[p] = r;
    idag.rows[r] = q;
    for (int k = 1; k < q - p; k++) idag.rows[r + k] = 0;
    idag.rows[r + q - p] = pq;
    idag.rows[0] = r + q - p;
    return;
  }
  int last = idag.transition_to_target[0];
  int last_q = idag.transition_to_target[last];
  int r = idag.state_to_row[p];
  if (q > last_q) {
    idag_is_a_dag = true;
    int pq = new_transition(q, token);
    idag.rows = kdstack_reserve(idag.rows, q - last_q);
    for (int k = last_q + 1; k < q; k++) idag.rows[r + k - p] = 0;
    idag.rows[r + q - p] = pq;
    idag.rows[r] = q;
    idag.rows[0] = r + q - p;
    return;
  }
  if (q < last_q) {
    show();
    idag_reject(token, IDAG_TARGET_ORDER, wp.text, wq.text, p, last_q);
    return;
  }
  // One more token on the last transition.
  int& slot = idag.transition_to_token[last];
  if (slot > 0) {
    idag.token_lists = kdstack_reserve(idag.token_lists, 3);
    int k = idag.token_lists[0] + 1;
    idag.token_lists[k] = 2;
    idag.token_lists[k + 1] = slot;
    idag.token_lists[k + 2] = token;
    idag.token_lists[0] = k + 2;
    slot = -k;
  } else {
    idag.token_lists = kdstack_push(idag.token_lists, token);
    idag.token_lists[-slot]++;
  }
}

void store_sdag_trans(int p, int stack_index, int q) {
  int pq = new_transition(q, stack_index);
  new_source(p, pq);
  idag_reserve_state(p);
  if (idag.state_to_row[p] == 0) {
    idag.rows = kdstack_reserve(idag.rows, 2);
    int r = idag.rows[0] + 1;
    idag.state_to_row[p] = r;
    idag.rows[r] = q;
    idag.rows[r + 1] = pq;
    idag.rows[0] = r + 1;
  }
}

int after_last_idag_trans() {
  if (idag_is_rejected) return 0;
  int count = idag.transition_to_target[0];
  int end_token = kdplocals.Mtok_no;
  if (count == 0) {
    idag_message(end_token, 1, "The sentence is empty; it is skipped.");
    idag_is_rejected = true;
    return 0;
  }
  idag.init_state = 1;
  int final_state = idag.transition_to_target[count];
  // That of the sentence as written, when its reader did not keep its end.
  const int sentence_final = idag_unread_final > 0 ? idag_unread_final : final_state;
  for (int pq = 1; pq <= count; pq++) {
    if (idag.transition_to_target[pq] <= sentence_final) continue;
    int tokens;
    const int* t = idag_tokens(pq, &tokens);
    idag_reject(tokens ? t[0] : end_token, IDAG_AFTER_FINAL, idag.transition_to_target[pq], sentence_final);
    return 0;
  }
  idag.final_state = final_state;
  // The lookups by state pair read the rows of every state before the
  // final one, and a sentence DAG's head words reach it.
  idag_reserve_state(final_state);
  // The sentinel: first(n) and the first transition of every state without
  // transitions after the last source.
  int sentinel = new_transition(0, 0);
  int* first = idag.state_to_first_transition =
      kdstack_reserve(idag.state_to_first_transition, final_state - idag.state_to_first_transition[0]);
  for (int s = first[0] + 1; s <= final_state; s++) first[s] = sentinel;

  int end = idag_end_terminal();
  kdget_token(0)->code = end;
  kdget_token(end_token)->code = end;
  idag.last_tok = end_token;
  idag.end_terminal = end;
  int capacity = 2 * end_token;
  idag.transition_terminal_lists = kdstack_alloc(capacity);
  idag.token_terminal_lists = kdstack_alloc(capacity);
  idag.transition_to_terminal_list =
      static_cast<int*>(kdcont_alloc(static_cast<size_t>(sentinel) + 1, sizeof(int)));
  n = final_state;
  return final_state;
}


int check_udag() {
  const long states = idag.final_state + idag_unread_states;
  const long pairs = idag.terminal_transition_count + idag_unread_pairs;
  bool oversized = idag_unread_pairs > 0 ||
                   static_cast<unsigned>(idag.terminal_transition_count) > static_cast<unsigned>(maximum_input_size);
  if (is_print_time) {
    char label[160];
    // The label names the shape of the sentence read: "String" for a linear
    // one, whatever its language, else the language ("Dag", "Udag", "Sdag").
    snprintf(label, sizeof label, "\t%s Scanner[final_state=%ld, terminal_transition_nb=%ld%s]", kind_name(idag.kind),
             states, pairs, oversized ? "(oversized)" : "");
    kdtime(-5, label);
  }
  return oversized ? 7 : 0;
}

bool string_parser(int code, language_tables* record) {
  if (code != KD_ACTION) return kdparser(code, record);
  // Begin and end lines only delimit sentences: every other token is a word.
  int state = 1;
  for (int i = 1; i < kdplocals.Mtok_no; i++) {
    int c = kdget_token(i)->code;
    if (c == 1 || c == 2 || c == record->parser_tables.eof_code) continue;  // "bodag", "eodag"
    store_idag(state, i, state + 1);
    state++;
  }
  return true;
}

int dag_scanner(int code) {
  switch (code) {
    case KD_OPEN:
      kderr_mngr(KD_OPEN);
      kdstr_mngr(-2);
      return 0;
    case KD_INIT:
      idag_is_a_dag = false;
      return 0;
    case KD_ACTION: {
      if (is_print_time) kdtime(-4, nullptr);
      resolve_unknown_word_options();
      lookup_scratch_alloc();
      int result;
      switch (dag_kind) {
        case KD_INPUT_SDAG:
          result = read_a_sdag(store_sdag_trans, after_last_idag_trans, fill_idag_infos, check_udag, raz_idag,
                               sdag_parser);
          break;
        case KD_INPUT_STRING:
          result = read_a_udag(store_idag, after_last_idag_trans, fill_idag_infos, check_udag, raz_idag,
                               string_parser);
          break;
        case KD_INPUT_UDAG:
          result = read_a_udag(store_idag, after_last_idag_trans, fill_idag_infos, check_udag, raz_idag,
                               kdparser);
          break;
        default:
          result = read_a_re_hook ? read_a_re_hook() : 2;
          break;
      }
      idag_free(&idag);
      lookup_scratch_free();
      return result;
    }
    case KD_FINAL:
      kderr_mngr(KD_FINAL);
      kdstr_mngr(-11);
      return 0;
    default:
      return 0;
  }
}

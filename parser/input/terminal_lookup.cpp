// Terminal lookup: dictionary ids of token texts and the terminal lists of
// idag.
#include "terminal_lookup.h"

#include <cstdlib>
#include <cstring>

#include "dag_readers.h"
#include "dag_scanner.h"
#include "idag.h"
#include "kderr.h"
#include "kdmem.h"
#include "kdoptions.h"
#include "kdparse.h"
#include "kdstr.h"
#include "kdutil.h"

const kddfa_comb* terminal_dico = &kddfa_comb_inflected_form;

namespace {

constexpr bool is_upper(int c) { return (c >= 'A' && c <= 'Z') || (c >= 192 && c <= 222 && c != 215); }
constexpr bool is_lower(int c) { return (c >= 'a' && c <= 'z') || (c >= 224 && c <= 254 && c != 247); }

struct case_maps {
  unsigned char lower[256], upper[256];
};
constexpr case_maps make_case_maps() {
  case_maps m{};
  for (int c = 0; c < 256; c++) {
    m.lower[c] = static_cast<unsigned char>(is_upper(c) ? c + 32 : c);
    m.upper[c] = static_cast<unsigned char>(is_lower(c) ? c - 32 : c);
  }
  return m;
}
constexpr case_maps maps = make_case_maps();

char* scratch = nullptr;
int scratch_capacity = 0;

// Room for a copy of `length` characters and its NUL.
char* scratch_for(int length) {
  if (length + 1 > scratch_capacity) {
    int capacity = scratch_capacity ? scratch_capacity : 128;
    while (capacity < length + 1) capacity *= 2;
    scratch = static_cast<char*>(kdrun_realloc(scratch, static_cast<size_t>(capacity)));
    scratch_capacity = capacity;
  }
  return scratch;
}

int whole(const char* text, int length) { return kddfa_comb_seek_whole_string(terminal_dico, text, length); }

// The id of the case-mapped copy, when mapping changes a character.
int mapped(const char* text, int length, const unsigned char* map) {
  char* copy = scratch_for(length);
  bool changed = false;
  for (int k = 0; k < length; k++) {
    unsigned char c = static_cast<unsigned char>(text[k]);
    copy[k] = static_cast<char>(map[c]);
    changed |= map[c] != c;
  }
  copy[length] = '\0';
  return changed ? whole(copy, length) : 0;
}

bool is_nonzero_integer(const char* text, int length) {
  char* copy = scratch_for(length);
  memcpy(copy, text, static_cast<size_t>(length));
  copy[length] = '\0';
  char* end;
  long value = strtol(copy, &end, 10);
  if (end == copy || *end != '\0') return false;
  // strtol takes blanks and a sign with no digit after them for 0.
  return value != 0;
}

// The lists being filled.
KDBA scratch_set = nullptr;  // terminals already on the current transition
int distinct_terminals = 0;

void push_terminal_list_open(int** lists, int* index_slot) {
  *lists = kdstack_push(*lists, 0);
  *index_slot = (*lists)[0];
}

void add_to_list(int** lists, int list, int t) {
  *lists = kdstack_push(*lists, t);
  (*lists)[list]++;
}

// Puts t on the transition's list (once) and the token's list.  A word's
// terminal (counted) also makes a terminal transition and goes into the
// input terminal set; the end terminal of an end-marker token does neither:
// the set gets it once the sentence is filled, and the input terminal count
// has it as its "+ 1".
inline void add_terminal(int pq_list, int token_list, int t, bool counted) {
  if (!kdba_bit_is_set(scratch_set, t)) {
    kdba_1_bit(scratch_set, t);
    add_to_list(&idag.transition_terminal_lists, pq_list, t);
    if (counted) idag.terminal_transition_count++;
  }
  add_to_list(&idag.token_terminal_lists, token_list, t);
  if (counted && !kdba_bit_is_set(idag.input_terminal_set, t)) {
    kdba_1_bit(idag.input_terminal_set, t);
    distinct_terminals++;
  }
}

inline int open_token_list(int token) {
  int*& to_list = idag.token_to_terminal_list;
  if (token > to_list[-1]) to_list = kdstack_reserve(to_list, token - to_list[0]);
  if (token > to_list[0]) to_list[0] = token;
  int index;
  push_terminal_list_open(&idag.token_terminal_lists, &index);
  to_list[token] = index;
  return index;
}

// The lookups past the whole text (look_token_up).
int look_text_up(int token, kdtoken* tok) {
  int out = 0;
  int id = string2dico_id(0, kdstrget(tok->string_id), kdstrlen(tok->string_id), &out);
  if (id == 0) return 0;
  tok->code = id;
  if (out == -1) {
    kderr_quote room;
    idag_reject(token, COMPONENT_STRING_REFUSED,
                kderr_quoted(kdstrget(tok->string_id), static_cast<size_t>(kdstrlen(tok->string_id)), &room),
                component_string_length, component_string);
    return -1;
  }
  return out > 0 ? out : id;
}

// Looks token `token` (at tok) up: its terminal code becomes the dictionary
// id; answers the terminal of the transition (the suffix id of
// "prefix__suffix"), 0 when unknown, -1 when the sentence was rejected.
// `whole_id`, when not 0, is the dictionary's id of the whole text, looked
// up beforehand (the first answer string2dico_id would give).
inline int look_token_up(int token, kdtoken* tok, int whole_id) {
  tok->code = 0;
  if (tok->string_id == 0) return 0;
  if (whole_id != 0) return tok->code = whole_id;
  return look_text_up(token, tok);
}

// The tokens of a sentence-DAG position become the transition's tokens.
// A form adds at most one terminal to the transition's list, a list of one
// terminal to the token lists and an entry to the transition's tokens: the
// room is taken once for the position, and the lists' tops are held in
// locals (given back before a return).
void fill_position(int p, int pq, int pq_list) {
  const int* stack = sdag_get_t_tok_no_stack(idag.transition_to_token[pq]);
  int entries = stack[0];
  int head = stack[1];
  idag.state_to_head_word[p] = head ? kdget_token(head)->string_id : 1;
  const int forms = entries / 2;
  int* const tokens = idag.token_lists = kdstack_reserve(idag.token_lists, entries);
  int* const terminals = idag.transition_terminal_lists = kdstack_reserve(idag.transition_terminal_lists, forms);
  int* const token_terminals = idag.token_terminal_lists = kdstack_reserve(idag.token_terminal_lists, 2 * forms);
  int*& to_list = idag.token_to_terminal_list;
  if (forms > 0 && stack[2 * forms] > to_list[-1]) to_list = kdstack_reserve(to_list, stack[2 * forms] - to_list[0]);
  int* const token_to_list = to_list;
  // The known forms, in order; none known: an empty token list.
  int list = tokens[0] + 1;
  tokens[list] = 0;
  int tokens_top = list, terminals_top = terminals[0], token_terminals_top = token_terminals[0];
  int last_token = token_to_list[0];
  bool rejected = false;
  for (int k = 2; k + 1 <= entries; k += 2) {
    int form = stack[k], annotation = stack[k + 1];
    kdtoken* tok = kdget_token(form);
    int id = tok->string_id;
    int whole_id = id == 0 ? 0 : whole(kdstrget(id), kdstrlen(id));
    if (annotation) kdget_token(annotation)->code = SEMLEX_TOKEN_MARK;
    if (form > last_token) last_token = form;
    int token_list = ++token_terminals_top;
    token_terminals[token_list] = 0;
    token_to_list[form] = token_list;
    int t = look_token_up(form, tok, whole_id);
    if (t < 0) {
      rejected = true;
      break;
    }
    if (tok->code == 0) continue;
    if (!kdba_bit_is_set(scratch_set, t)) {
      kdba_1_bit(scratch_set, t);
      terminals[++terminals_top] = t;
      terminals[pq_list]++;
      idag.terminal_transition_count++;
    }
    token_terminals[++token_terminals_top] = t;
    token_terminals[token_list]++;
    if (!kdba_bit_is_set(idag.input_terminal_set, t)) {
      kdba_1_bit(idag.input_terminal_set, t);
      distinct_terminals++;
    }
    tokens[++tokens_top] = form;
    tokens[list]++;
  }
  tokens[0] = tokens_top;
  terminals[0] = terminals_top;
  token_terminals[0] = token_terminals_top;
  token_to_list[0] = last_token;
  if (rejected) return;
  if (tokens[list] == 1) {
    // A single token is stored directly.
    idag.transition_to_token[pq] = tokens[list + 1];
    tokens[0] = list - 1;
  } else {
    idag.transition_to_token[pq] = -list;
  }
}

void fill_tokens(int pq, int pq_list, int end_of_sentence) {
  int count;
  const int* tokens = idag_tokens(pq, &count);
  for (int k = 0; k < count; k++) {
    int token = tokens[k];
    int token_list = open_token_list(token);
    kdtoken* tok = kdget_token(token);
    int id = tok->string_id;
    if (id == end_of_sentence) {
      // The end marker's name stands for the end terminal, which the
      // grammar knows only at the sentence's end.
      // The final state of the sentence as written, when its reader did
      // not keep its end.
      const int final_state = idag_unread_final > 0 ? idag_unread_final : idag.final_state;
      if (idag.transition_to_target[pq] != final_state) {
        idag_reject(token, "%s", END_MARKER_MISPLACED);
        return;
      }
      tok->code = -1;
      add_terminal(pq_list, token_list, idag.end_terminal, false);
      continue;
    }
    int t = look_token_up(token, tok, id == 0 ? 0 : whole(kdstrget(id), kdstrlen(id)));
    if (t < 0) return;
    if (tok->code == 0) {
      int word = tok->string_id ? tok->string_id : 1;
      kderr_quote room;
      idag_message(token, 1, "Unknown word \"%s\".",
                   kderr_quoted(kdstrget(word), static_cast<size_t>(kdstrlen(word)), &room));
      add_terminal(pq_list, token_list, 0, true);
    } else {
      add_terminal(pq_list, token_list, t, true);
    }
  }
}

}  // namespace

const unsigned char KDL[256] = {
#define R(c) maps.lower[c]
#define R8(c) R(c), R(c + 1), R(c + 2), R(c + 3), R(c + 4), R(c + 5), R(c + 6), R(c + 7)
#define R64(c) R8(c), R8(c + 8), R8(c + 16), R8(c + 24), R8(c + 32), R8(c + 40), R8(c + 48), R8(c + 56)
    R64(0), R64(64), R64(128), R64(192)};
#undef R
#define R(c) maps.upper[c]
const unsigned char KDU[256] = {R64(0), R64(64), R64(128), R64(192)};
#undef R
#undef R8
#undef R64

const char* component_string = nullptr;
int component_string_length = 0;

int string2dico_id(int dictionary, const char* text, int length, int* out) {
  (void)dictionary;  // one dictionary: the terminal names
  int id = whole(text, length);
  if (id) return id;
  if ((default_set & 1) && (id = mapped(text, length, KDL)) != 0) return id;
  if ((default_set & 2) && (id = mapped(text, length, KDU)) != 0) return id;
  // "prefix__suffix": the last "__".
  int cut = -1;
  for (int k = length - 2; k >= 0; k--)
    if (text[k] == '_' && text[k + 1] == '_') {
      cut = k;
      break;
    }
  if (cut >= 0) {
    int prefix = whole(text, cut);
    const char* suffix = text + cut + 2;
    int suffix_length = length - cut - 2;
    if (prefix) {
      if (suffix_length > 0 && suffix[suffix_length - 1] == '*') {
        component_string = suffix;
        component_string_length = suffix_length;
        *out = -1;
        return prefix;
      }
      int suffix_id = whole(suffix, suffix_length);
      if (suffix_id) {
        *out = suffix_id;
        return prefix;
      }
    }
  }
  if (unknown_words.has_digits && unknown_words.digits != 0 && is_nonzero_integer(text, length))
    return unknown_words.digits;
  if (!unknown_words.has_ciu && !unknown_words.has_lciu) return 0;
  unsigned char first = length > 0 ? static_cast<unsigned char>(text[0]) : 0;
  if (KDL[first] == first) return unknown_words.has_lciu ? unknown_words.lciu : 0;
  return unknown_words.has_ciu ? unknown_words.ciu : 0;
}

void fill_idag_infos() {
  if (idag_is_rejected) return;
  int end_of_sentence = kdstrsave(END_MARKER_NAME);
  int set_size = idag.end_terminal + 1;
  scratch_set = kdba_calloc(set_size);
  idag.input_terminal_set = kdba_calloc(set_size);
  idag.kind = idag_is_a_dag ? dag_kind : KD_INPUT_STRING;
  idag.terminal_transition_count = 0;
  distinct_terminals = 0;
  const int* first = idag.state_to_first_transition;
  for (int p = idag.init_state; p < idag.final_state; p++) {
    for (int pq = first[p]; pq < first[p + 1]; pq++) {
      int pq_list;
      push_terminal_list_open(&idag.transition_terminal_lists, &pq_list);
      idag.transition_to_terminal_list[pq] = pq_list;
      if (dag_kind == KD_INPUT_SDAG)
        fill_position(p, pq, pq_list);
      else
        fill_tokens(pq, pq_list, end_of_sentence);
      if (idag_is_rejected) break;
      const int* list = idag.transition_terminal_lists + pq_list;
      for (int k = 1; k <= list[0]; k++) kdba_0_bit(scratch_set, list[k]);
    }
    if (idag_is_rejected) break;
  }
  kdcont_free(scratch_set);
  scratch_set = nullptr;
  idag.last_tok_with_repairs = idag.last_tok;
  kdba_1_bit(idag.input_terminal_set, idag.end_terminal);
  idag.input_terminal_count = distinct_terminals + 1;
  idag.final_state_bits = kdlast_bit(idag.final_state);
  idag.transition_count = idag.transition_to_target[0];
}

int put_repair_tok(const char* form, char* comment, kdsource_index position) {
  char text[136];
  snprintf(text, sizeof text, "_error__%s", form ? form : "");
  int text_id = kdstrsave(text);
  int out = 0;
  int id = string2dico_id(0, "_error", 6, &out);
  kdtkn_append({id, text_id, position, comment});
  idag.last_tok_with_repairs = kdplocals.Mtok_no;
  return kdplocals.Mtok_no;
}

void lookup_scratch_alloc() { scratch_for(127); }

void lookup_scratch_free() {
  if (scratch) kdrun_free(scratch);
  scratch = nullptr;
  scratch_capacity = 0;
}

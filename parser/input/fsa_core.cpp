// List-form deterministic automata: storage, walk and lookup.
#include "fsa_core.h"

#include <climits>

#include "kderr.h"
#include "kdmem.h"

// Reads without a bounds check: kddfa_seek calls it only while *length is above 0. Going through
// unsigned char keeps bytes from 128 up positive, as labels must be.
int string_get_next_symb(kdfsa_walk* walk) {
  const unsigned char* p = static_cast<const unsigned char*>(walk->ptr);
  int symb = *p;
  walk->ptr = walk->from_left_to_right ? p + 1 : p - 1;
  return symb;
}

int word_get_next_symb(kdfsa_walk* walk) {
  const int* p = static_cast<const int*>(walk->ptr);
  int symb = *p;
  walk->ptr = walk->from_left_to_right ? p + 1 : p - 1;
  return symb;
}

void kddfa_alloc(kddfa_struct* a, int expected_states, int expected_trans, const char* name, FILE* stats) {
  // With last_state at 0 the automaton holds no state yet, so init_state names one that must be
  // added before any lookup.
  a->init_state = 1;
  a->last_state = 0;
  a->number_of_out_trans = 0;
  a->final_state_nb = 0;
  a->max_path_lgth = 0;
  a->max_arity = 0;
  a->max_t_val = 0;
  a->name = name ? name : "";
  a->stats = stats;
  a->states = kdstack_alloc(expected_states + 1);
  a->next_state_list = kdstack_alloc(expected_states + expected_trans + 1);
  a->trans_list = kdstack_alloc(expected_states + 1);
  a->is_static = false;
  a->is_a_dag = false;
  a->walk.from_left_to_right = true;
  a->walk.ptr = nullptr;
}

void kddfa_free(kddfa_struct* a) {
  if (a->stats) {
    // Counted before the arrays go, and ahead of the is_static test, so static automata report
    // their size too.
    long entries = (a->states ? a->states[0] : 0) + (a->next_state_list ? a->next_state_list[0] : 0) +
                   (a->trans_list ? a->trans_list[0] : 0);
    fprintf(a->stats, "// Statistics for \"%s\": total size (in bytes) = %ld\n", a->name ? a->name : "",
            4 * entries + 72);
  }
  if (a->is_static) return;
  kdstack_free(a->states);
  kdstack_free(a->next_state_list);
  kdstack_free(a->trans_list);
  a->states = a->next_state_list = a->trans_list = nullptr;
}

namespace {
// The leading entries of state s: identifier (1 when final without one, 0
// when not final), tail identifier, and the index of the label-list entry.
struct state_view {
  bool final;
  int id;
  int tail;
  int list;  // index in next_state_list of the label-list index
};

state_view read_state(const kddfa_struct* a, int s) {
  const int* nsl = a->next_state_list;
  // The low bit is the final flag, the rest the index: 13 means final, with entries from index 6.
  int p = a->states[s] >> 1;
  state_view v{(a->states[s] & 1) != 0, 0, 0, 0};
  if (v.final) {
    v.id = 1;
    // The order matters: on a final state the first negative entry is taken as the identifier, and
    // only the next one as the tail.
    if (nsl[p] < 0) v.id = -nsl[p++];
  }
  if (nsl[p] < 0) v.tail = -nsl[p++];
  v.list = p;
  return v;
}

// Position (0-based) of label among the k sorted labels, -1 when absent.
int find_label(const int* labels, int k, int label) {
  // An empty list gives hi = -1, so the loop is skipped and the result is -1.
  int lo = 0, hi = k - 1;
  while (lo <= hi) {
    int mid = (lo + hi) >> 1;
    if (labels[mid] == label) return mid;
    if (labels[mid] < label) lo = mid + 1;
    else hi = mid - 1;
  }
  return -1;
}
}  // namespace

void kddfa_extract_trans(kddfa_struct* a, int s, bool (*fill)(kddfa_struct*, int, int, int)) {
  state_view v = read_state(a, s);
  if (v.final && !fill(a, s, -v.id, 0)) return;
  // This pointer is kept across the calls, so fill must not make trans_list move.
  const int* labels = a->trans_list + a->next_state_list[v.list];
  int k = labels[0];
  for (int j = 1; j <= k; j++)
    if (!fill(a, s, labels[j], a->next_state_list[v.list + j])) return;
}

int kddfa_seek(kddfa_struct* a, kdfsa_next_symb next, int* length) {
  if (*length < 0) return 0;
  int s = a->init_state;
  int best = 0, best_left = 0, tail = 0;
  for (;;) {
    state_view v = read_state(a, s);
    if (v.tail) tail = v.tail;
    if (v.final) {
      best = v.id;
      best_left = *length;
    }
    if (*length == 0) {
      // With words "a" (identifier 3) and "abc", the text "ab" ends on a non-final state: *length
      // goes back to 1 and 3 is returned.
      if (v.final) return v.id;
      *length = best_left;
      return best;
    }
    const int* labels = a->trans_list + a->next_state_list[v.list];
    int j = find_label(labels + 1, labels[0], next(&a->walk));
    if (j < 0) {
      if (v.final) return -best;  // stopped on a final state with symbols left
      // An earlier final state still counts as a matched prefix, so the result is positive and
      // *length returns to its value there.
      if (best) *length = best_left;
      return best;
    }
    --*length;
    int e = a->next_state_list[v.list + 1 + j];
    if (e <= 0) {
      // A final state without transitions: its identifier, or the tail
      // identifier recorded on the way (1 without one).
      int id = e < 0 ? -e : (tail ? tail : 1);
      // If "abc" has identifier 7, "abcd" arrives here with one symbol left and gives -7.
      return *length == 0 ? id : -id;
    }
    s = e;
  }
}

int kddfa_seek_a_string(kddfa_struct* a, const char* text, int* length) {
  a->walk.ptr = a->walk.from_left_to_right ? text : text + *length - 1;
  return kddfa_seek(a, string_get_next_symb, length);
}

int kddfa_seek_a_word(kddfa_struct* a, int* word) {
  // word[0] doubles as the length that kddfa_seek updates, so restore it before looking up the
  // same array again.
  a->walk.ptr = a->walk.from_left_to_right ? word + 1 : word + word[0];
  return kddfa_seek(a, word_get_next_symb, word);
}

int get_eodag_code() { return 2; }

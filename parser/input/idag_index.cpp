// Derived views of idag.
#include "idag_index.h"

#include <cstring>

#include "dag_scanner.h"
#include "kdbm.h"
#include "kderr.h"
#include "kdmem.h"
#include "kdparse.h"
#include "kdstr.h"

namespace {

// Entry 0 counts the sentinel too: a stored count of 5 means real transitions 1 to 4, with the
// sentinel at 5.
int transition_total() { return idag.transition_to_target[0] - 1; }  // the sentinel aside

int* int_array(int count) { return static_cast<int*>(kdcont_alloc(static_cast<size_t>(count), sizeof(int))); }

// Valid only once fill_idag_path has built the matrix.
bool reaches(int p, int q) { return kdba_bit_is_set(idag.reachability[p], q); }

// Per-state rows of (terminal, count, states ...) groups for a, b.
int** terminal_rows(bool by_target) {
  int states = idag.final_state;
  int pairs = idag.terminal_transition_count + idag.transition_count;
  // Per state: the group count, then per group terminal and count (at most
  // one group per (transition, terminal) pair) and one state per pair.
  int* area = int_array(states + 1 + 3 * pairs + 1);
  int** rows = static_cast<int**>(kdcont_alloc(static_cast<size_t>(states) + 1, sizeof(int*)));
  rows[0] = area;  // the shared block (state 0 has no row of its own)
  int end = idag_end_terminal();
  KDBA seen = kdba_calloc(end + 1);
  int top = 1;
  for (int s = idag.init_state; s <= states; s++) {
    int* row = area + top;
    rows[s] = row;
    row[0] = 0;
    int at = 1;
    // The transitions of s: leaving it (targets) or ending in it (sources).
    const int* list = nullptr;
    int count = 0;
    if (by_target) {
      // The final state has no outgoing transitions, and the entry after its own is not a slice
      // bound, so its target row is just [0].
      count = s < states ? idag.state_to_first_transition[s + 1] - idag.state_to_first_transition[s] : 0;
    } else {
      list = idag.state_to_ending_transitions + idag.state_to_ending_transitions_hd[s];
      count = list[0];
    }
    auto transition = [&](int k) {
      return by_target ? idag.state_to_first_transition[s] + k : list[1 + k];
    };
    // One set serves every state, so it must be emptied before each.
    kdba_empty(seen);
    for (int k = 0; k < count; k++) {
      const int* terms = idag_terminals(transition(k));
      for (int j = 1; j <= terms[0]; j++) kdba_1_bit(seen, terms[j]);
    }
    for (int t = -1; (t = kdba_scan(seen, t)) >= 0;) {
      row[at] = t;
      int& n_states = row[at + 1];
      n_states = 0;
      for (int k = 0; k < count; k++) {
        int pq = transition(k);
        const int* terms = idag_terminals(pq);
        for (int j = 1; j <= terms[0]; j++)
          if (terms[j] == t) {
            row[at + 2 + n_states++] = by_target ? idag.transition_to_target[pq] : idag.transition_to_source[pq];
            // A terminal repeated in the list of one transition must add the state once only.
            break;
          }
      }
      at += 2 + n_states;
      row[0]++;
    }
    top += at;
  }
  kdcont_free(seen);
  return rows;
}

// Rows of inside_terminal_sets hold the transitions first and the numbered ranges after them. With
// final state 5, range (2, 5) has key 2 * 6 + 5 = 17; if that key is number 3 and there are 6
// transitions, its row is 9.
int range_row(int p, int q) {
  int key = p * (idag.final_state + 1) + q;
  return transition_total() + X_is_set(idag.range_numbering, key);
}

// Set only while fill_more_idag_infos fills the ranges. When it is null, fill_inside_t_set takes
// the range rows as they stand and does not recurse.
KDBA computed = nullptr;  // ranges whose inside set is filled

// ORs into set the inside numbers of pq's terminals.
void add_transition(KDBA set, int pq) { kdba_or(set, idag.inside_terminal_sets[pq]); }

}  // namespace

// Marks the direct transitions, then closes the relation in place. Built once per record: a
// non-null matrix is kept as it is. Row 0 belongs to no state.
void fill_idag_path() {
  if (idag.reachability) return;
  int size = idag.final_state + 1;
  idag.reachability = kdbm_calloc(size, size);
  for (int p = idag.init_state; p < idag.final_state; p++)
    for (int pq = idag.state_to_first_transition[p]; pq < idag.state_to_first_transition[p + 1]; pq++)
      kdba_1_bit(idag.reachability[p], idag.transition_to_target[pq]);
  fermer2(idag.reachability, size);
}

// Inverts the per-state slices of transition numbers. Entry 0 keeps the count with the sentinel
// included, and the sentinel's own entry stays 0.
void fill_idag_pq2p() {
  if (idag.transition_to_source) return;
  int count = idag.transition_to_target[0];
  idag.transition_to_source = int_array(count + 1);
  idag.transition_to_source[0] = count;
  for (int p = idag.init_state; p < idag.final_state; p++)
    for (int pq = idag.state_to_first_transition[p]; pq < idag.state_to_first_transition[p + 1]; pq++)
      idag.transition_to_source[pq] = p;
}

// A counting sort by target state: count the transitions per target, lay out the lists, then fill
// them in transition order. With transitions 1: 1 to 2, 2: 1 to 3 and 3: 2 to 3, the starts for
// states 1, 2, 3 are 1, 2, 4 and the lists read [0], [1, 1], [2, 2, 3].
void fill_idag_q2pq_stack() {
  if (idag.state_to_ending_transitions) return;
  fill_idag_pq2p();
  int states = idag.final_state;
  int transitions = transition_total();
  int* hd = idag.state_to_ending_transitions_hd = int_array(states + 1);
  int* count = int_array(states + 1);
  for (int pq = 1; pq <= transitions; pq++) count[idag.transition_to_target[pq]]++;
  int* stack = kdstack_alloc(states + transitions + 1);
  int top = 0;
  for (int q = idag.init_state; q <= states; q++) {
    hd[q] = top + 1;
    // The count must start at 0 because the filling pass below uses it as its write position. A
    // state where nothing ends keeps this empty list.
    stack[top + 1] = 0;
    top += count[q] + 1;
  }
  for (int pq = 1; pq <= transitions; pq++) {
    int* list = stack + hd[idag.transition_to_target[pq]];
    list[++list[0]] = pq;
  }
  // The lists were written directly and not pushed, so the stack's top is set by hand.
  stack[0] = top;
  kdcont_free(count);
  idag.state_to_ending_transitions = stack;
}

// Inverts transition_to_terminal_list by position: from a place in the terminal lists one gets
// back its transition. The lists are returned whether or not the map was already there.
const int* fill_idag_Tpq2pq() {
  if (!idag.terminal_transition_to_transition) {
    int* lists = idag.transition_terminal_lists;
    int* to = idag.terminal_transition_to_transition = int_array(lists[0] + 1);
    for (int pq = 1; pq <= transition_total(); pq++) {
      int at = idag.transition_to_terminal_list[pq];
      // Starts at k = 0 so that the count entry of a list maps to its transition as well.
      for (int k = 0; k <= lists[at]; k++) to[at + k] = pq;
    }
  }
  return idag.transition_terminal_lists;
}

// Answers a position in transition_terminal_lists, usable as an index into the map of
// fill_idag_Tpq2pq. 0 can mean "absent" since entry 0 is the stack's count. A pq of 0 gives 0, so
// an answer of idag_p_q2pq can be passed without a test.
int idag_pq_t2Tpq(int pq, int t) {
  if (pq == 0) return 0;
  int at = idag.transition_to_terminal_list[pq];
  const int* list = idag.transition_terminal_lists + at;
  // The lists keep the order of the tokens: a linear search.
  for (int k = 1; k <= list[0]; k++)
    if (list[k] == t) return at + k;
  return 0;
}

// Constant-time lookup through the row of p, whose head is its largest target. With p = 2 and its
// row at 10, the transition to 4 is in rows[12]; 0 there means no transition. The range tests come
// first because p indexes state_to_row.
int idag_p_q2pq(int p, int q) {
  if (p < idag.init_state || p >= idag.final_state || q <= p) return 0;
  int r = idag.state_to_row[p];
  if (r == 0 || q > idag.rows[r]) return 0;
  return idag.rows[r + q - p];
}

// Appends to what the stack already holds. The stack is passed by address because a push can move
// it when it grows.
void idag_p_t_q2tok_no_stack(int** stack, int p, int t, int q) {
  int pq = idag_p_q2pq(p, q);
  if (pq == 0) return;
  int count;
  const int* tokens = idag_tokens(pq, &count);
  for (int k = 0; k < count; k++) {
    const int* list = idag.token_terminal_lists + idag.token_to_terminal_list[tokens[k]];
    for (int j = 1; j <= list[0]; j++)
      if (list[j] == t) {
        *stack = kdstack_push(*stack, tokens[k]);
        // One match is enough: a token goes on the stack once per occurrence in the transition,
        // even if its list repeats t.
        break;
      }
  }
}

// Going down from the final state works in one pass because a transition leads to a larger state,
// whose sets are complete by then. For 1 -a- 2 -b- 3 with t at the end, after[b] = {t} and
// after[a] = {b, t}, while next[a] = {b} only. Bits are added to whatever the sets hold. A
// non-null after needs suffix, and next is used only along with leaving.
void idag_source_processing(int t, KDBA* after, KDBA* suffix, KDBA* leaving, KDBA* next) {
  int n_state = idag.final_state;
  if (after) kdba_1_bit(suffix[n_state], t);
  if (leaving) {
    kdba_1_bit(leaving[n_state], t);
    kdba_1_bit(leaving[0], t);
  }
  for (int p = n_state - 1; p >= idag.init_state; p--)
    for (int pq = idag.state_to_first_transition[p]; pq < idag.state_to_first_transition[p + 1]; pq++) {
      int q = idag.transition_to_target[pq];
      const int* terms = idag_terminals(pq);
      if (after) {
        for (int k = 1; k <= terms[0]; k++) {
          kdba_or(after[terms[k]], suffix[q]);
          kdba_1_bit(suffix[p], terms[k]);
        }
        kdba_or(suffix[p], suffix[q]);
      }
      if (leaving)
        for (int k = 1; k <= terms[0]; k++) {
          kdba_1_bit(leaving[p], terms[k]);
          if (next) kdba_or(next[terms[k]], leaving[q]);
        }
    }
}

// Calls f(p, token, target) for each token of each transition leaving p. A transition whose token
// list is empty makes no call, and a p outside the source states does nothing.
void dag_extract_trans(int p, void (*f)(int, int, int)) {
  if (p < idag.init_state || p >= idag.final_state) return;
  for (int pq = idag.state_to_first_transition[p]; pq < idag.state_to_first_transition[p + 1]; pq++) {
    int count;
    const int* tokens = idag_tokens(pq, &count);
    for (int k = 0; k < count; k++) f(p, tokens[k], idag.transition_to_target[pq]);
  }
}

const char* sub_dag_edges(int token) {
  // The names go into a message: a long token is cut as messages quote it.
  static kderr_quote room;
  int id = kdget_token(token)->string_id;
  return kderr_quoted(kdstrget(id), static_cast<size_t>(kdstrlen(id)), &room);
}

// Gathers the comments of all transitions lying on some path from p to q, alternatives included,
// not those of a single path. The bit set is a work list taken smallest state first; as
// transitions only go up, no state comes back once it has been handled.
varstr* sub_dag_to_comment(varstr* vstr, int p, int q) {
  fill_idag_path();
  if (p >= q || !reaches(p, q)) return vstr;
  KDBA work = idag.reachability[0];  // row 0: no state 0, free for scratch
  kdba_empty(work);
  kdba_1_bit(work, p);
  bool first = true;
  for (int s; (s = kdba_scan(work, -1)) >= 0;) {
    kdba_0_bit(work, s);
    for (int pq = idag.state_to_first_transition[s]; pq < idag.state_to_first_transition[s + 1]; pq++) {
      int r = idag.transition_to_target[pq];
      // Drops transitions that leave the range or lead to a state from which q cannot be reached.
      if (r != q && !(r < q && reaches(r, q))) continue;
      int count;
      const int* tokens = idag_tokens(pq, &count);
      for (int k = 0; k < count; k++) {
        const char* comment = kdget_token(tokens[k])->comment;
        if (!comment || !*comment) continue;
        if (first) {
          vstr = varstr_lcatenate(vstr, comment, strlen(comment));
          first = false;
        } else {
          // Merges two delimited comments into one: the last character so far becomes a space and
          // the first of the new comment is skipped, so "(a)" and "(b)" give "(a b)".
          if (vstr->current > vstr->first) vstr->current[-1] = ' ';
          vstr = varstr_lcatenate(vstr, comment + 1, strlen(comment + 1));
        }
      }
      if (r < q) kdba_1_bit(work, r);
    }
  }
  return vstr;
}

kdtoken* tok_no2tok(int token_no) { return kdget_token(token_no); }

const char* const* idag_get_t2string() { return nullptr; }

void fill_more_idag_infos(bool targets, bool sources, bool inside_sets) {
  if (targets && !idag.state_terminal_to_targets) idag.state_terminal_to_targets = terminal_rows(true);
  if (sources && !idag.state_terminal_to_sources) {
    fill_idag_q2pq_stack();
    idag.state_terminal_to_sources = terminal_rows(false);
  }
  // The numbering pointer stands for the whole group of inside-set fields, which are built
  // together below.
  if (!inside_sets || idag.terminal_numbering) return;
  fill_idag_path();
  int states = idag.final_state;
  idag.terminal_numbering = static_cast<X_header*>(kdcont_alloc(1, sizeof(X_header)));
  X_alloc(idag.terminal_numbering, "global_t2inside_t", idag.input_terminal_count + 1, 4, nullptr, nullptr);
  int number;
  // Small consecutive numbers keep the bit rows as wide as the sentence's own terminals require,
  // not the whole grammar.
  for (int t = -1; (t = kdba_scan(idag.input_terminal_set, t)) >= 0;) X_set(idag.terminal_numbering, t, &number);
  idag.range_numbering = static_cast<X_header*>(kdcont_alloc(1, sizeof(X_header)));
  X_alloc(idag.range_numbering, "ranges", states + 1, 4, nullptr, nullptr);
  // A key p * (n + 1) + q must fit an int.
  if (static_cast<long long>(states + 1) * (states + 1) < 0x7FFFFFFF)
    for (int p = idag.init_state; p < states; p++)
      for (int q = kdba_scan(idag.reachability[p], p); q >= 0; q = kdba_scan(idag.reachability[p], q))
        if (idag_p_q2pq(p, q) == 0) X_set(idag.range_numbering, p * (states + 1) + q, &number);
  int transitions = transition_total();
  // Both numberings must be finished here, since their tops fix the matrix size. With 6
  // transitions and 4 ranges there are 11 rows: 0 unused, 1 to 6 for transitions, 7 to 10 for
  // ranges.
  int rows = transitions + idag.range_numbering->top + 1;
  idag.inside_terminal_sets = kdbm_calloc(rows, idag.terminal_numbering->top + 1);
  for (int pq = 1; pq <= transitions; pq++) {
    const int* terms = idag_terminals(pq);
    for (int k = 1; k <= terms[0]; k++)
      kdba_1_bit(idag.inside_terminal_sets[pq], X_is_set(idag.terminal_numbering, terms[k]));
  }
  computed = kdba_calloc(idag.range_numbering->top + 1);
  for (int range = 1; range <= idag.range_numbering->top; range++) {
    int key = X_X(*idag.range_numbering, range);
    // Undoes the key: with final state 5, key 17 gives p = 17 / 6 = 2 and q = 17 % 6 = 5.
    int p = key / (states + 1), q = key % (states + 1);
    // The recursion for an earlier range may have filled this one already.
    if (!kdba_bit_is_set(computed, range)) {
      fill_inside_t_set(p, q, idag.inside_terminal_sets[transitions + range]);
      kdba_1_bit(computed, range);
    }
  }
  kdcont_free(computed);
  computed = nullptr;
}

// ORs into set the terminals found from p towards q, taking the remainder after each first
// transition from the row of (r, q). Recursion ends because r is always larger than p. It needs
// the reachability matrix and both numberings.
void fill_inside_t_set(int p, int q, KDBA set) {
  for (int pq = idag.state_to_first_transition[p]; pq < idag.state_to_first_transition[p + 1]; pq++) {
    int r = idag.transition_to_target[pq];
    if (r == q) {
      add_transition(set, pq);
    } else if (r < q && reaches(r, q)) {
      add_transition(set, pq);
      int direct = idag_p_q2pq(r, q);
      if (direct) {
        add_transition(set, direct);
        continue;
      }
      int row = range_row(r, q);
      int range = row - transition_total();
      if (computed && range > 0 && !kdba_bit_is_set(computed, range)) {
        fill_inside_t_set(r, q, idag.inside_terminal_sets[row]);
        // Marking after the call is enough: the recursion only visits larger start states, so it
        // cannot meet this range again.
        kdba_1_bit(computed, range);
      }
      kdba_or(set, idag.inside_terminal_sets[row]);
    }
  }
}

// fsa_kddfa.cpp: the list-form variants of determinisation, minimisation
// and normalisation.  See fsa_kddfa.h.
#include "fsa_kddfa.h"

#include <algorithm>

#include "XH.h"
#include "fsa_work.h"

namespace {

struct Trans {
  int from, label, to;
};

// A list-form automaton as callbacks: states 1 .. last, leaf states after
// them (one per distinct leaf entry), then the extra final state F.
struct {
  fsa_vec<Trans> trans;
  int* first;  // CSR over states 1 .. F
  int max_t, max_id, final_state;
  int last;
  // Property labels.
  int final0() const { return max_t + 1; }
  int final_id(int i) const { return max_t + 1 + i; }
  int tail(int t) const { return max_t + 2 + max_id + t; }
  // A state that is not final and has no transitions: without a label of
  // its own it would look like the extra final state and merge with it.
  int dead() const { return max_t + 3 + 2 * max_id; }
  int eof() const { return dead(); }
} L;

fsa_vec<Trans> result;
void collect(int p, int l, int q) { fsa_vec_push(&result, Trans{p, l, q}); }

void list_extract(int s, fsa_fill fill) {
  for (int i = L.first[s]; i < L.first[s + 1]; i++) fill(s, L.trans.a[i].label, L.trans.a[i].to);
}

void index_by_source(fsa_vec<Trans>* t, int** first, int states) {
  fsa_stable_sort(t->a, t->n, [](const Trans& x, const Trans& y) { return x.from < y.from; });
  *first = fsa_ints(static_cast<size_t>(states) + 2);
  for (int i = 0; i < t->n; i++) (*first)[t->a[i].from + 1]++;
  for (int s = 0; s <= states; s++) (*first)[s + 1] += (*first)[s];
}

// Describes the list-form automaton a through L.
void describe(const kddfa_struct* a) {
  L.trans = {};
  L.max_t = a->max_t_val;
  L.last = a->last_state;
  const int* nsl = a->next_state_list;
  // Largest identifier, and the distinct leaf entries (0 and -i).
  L.max_id = 1;
  for (int i = 1; i <= nsl[0]; i++)
    if (nsl[i] < 0 && -nsl[i] > L.max_id) L.max_id = -nsl[i];
  // Leaf states: index 0 for entry 0, i for entry -i.
  int* leaf_state = fsa_ints(static_cast<size_t>(L.max_id) + 1);
  int next = a->last_state;
  for (int s = 1; s <= a->last_state; s++) {
    int e = a->states[s] >> 1, end = a->states[s + 1] >> 1;
    bool final = (a->states[s] & 1) != 0;
    int before = L.trans.n;
    if (final && nsl[e] < 0) {
      fsa_vec_push(&L.trans, Trans{s, L.final_id(-nsl[e]), 0});
      e++;
    } else if (final) {
      fsa_vec_push(&L.trans, Trans{s, L.final0(), 0});
    }
    if (e < end && nsl[e] < 0) {
      fsa_vec_push(&L.trans, Trans{s, L.tail(-nsl[e]), 0});
      e++;
    }
    const int* labels = e < end ? a->trans_list + nsl[e] : nullptr;
    if (!labels || labels[0] == 0) {
      if (L.trans.n == before) fsa_vec_push(&L.trans, Trans{s, L.dead(), 0});
      continue;
    }
    for (int j = 1; j <= labels[0] && e + j < end; j++) {
      int target = nsl[e + j];
      if (target <= 0) {
        int id = -target;
        if (!leaf_state[id]) leaf_state[id] = ++next;
        target = -leaf_state[id];  // patched below
      }
      fsa_vec_push(&L.trans, Trans{s, labels[j], target});
    }
  }
  L.final_state = next + 1;
  for (int id = 0; id <= L.max_id; id++)
    if (leaf_state[id]) fsa_vec_push(&L.trans, Trans{leaf_state[id], id ? L.final_id(id) : L.final0(), 0});
  for (int i = 0; i < L.trans.n; i++) {
    Trans& t = L.trans.a[i];
    if (t.to == 0) t.to = L.final_state;
    else if (t.to < 0) t.to = -t.to;
  }
  kdcont_free(leaf_state);
  index_by_source(&L.trans, &L.first, L.final_state);
}

// Rebuilds a from `result` (states 1 .. n, n the extra final state).
void rebuild(kddfa_struct* a, int n, bool sort_check_dag) {
  int* first;
  index_by_source(&result, &first, n);
  // Per result state: final entry, tail, real transitions; leaf-like states
  // (only a final label) become leaf entries.
  int* own = fsa_ints(static_cast<size_t>(n) + 1);   // 0 not final, -1 final0, i final id i
  int* tail = fsa_ints(static_cast<size_t>(n) + 1);
  int* real = fsa_ints(static_cast<size_t>(n) + 1);
  for (int i = 0; i < result.n; i++) {
    const Trans& t = result.a[i];
    if (t.label <= L.max_t) real[t.from]++;
    else if (t.label == L.final0()) own[t.from] = -1;
    else if (t.label <= L.final_id(L.max_id)) own[t.from] = t.label - L.max_t - 1;
    else if (t.label == L.dead()) continue;  // stays a state without transitions
    else tail[t.from] = t.label - L.max_t - 2 - L.max_id;
  }
  int* number = fsa_ints(static_cast<size_t>(n) + 1);
  int states = 0;
  for (int r = 1; r < n; r++) {
    bool leaf = r != 1 && real[r] == 0 && own[r] != 0 && tail[r] == 0;
    if (!leaf) number[r] = ++states;
  }
  const char* name = a->name;
  FILE* stats = a->stats;
  kdfsa_walk walk = a->walk;
  bool was_dag = a->is_a_dag;
  int max_path = a->max_path_lgth;
  a->stats = nullptr;  // an in-place rebuild prints no statistics
  kddfa_free(a);
  kddfa_alloc(a, states, result.n, name, stats);
  a->walk = walk;
  a->max_t_val = L.max_t;
  XH_header lists = {};
  XH_alloc(&lists, "trans_list_hd", states + 8, 4, 4, nullptr, nullptr);
  fsa_ivec list_index = {};  // XH list number -> index in trans_list
  fsa_ivec_push(&list_index, 0);
  int transitions = 0, finals = 0, arity = 0;
  bool dag = true;
  for (int r = 1; r < n; r++) {
    if (!number[r]) continue;
    int s = number[r];
    int start = a->next_state_list[0] + 1;
    a->states = kdstack_push(a->states, start * 2 + (own[r] != 0 ? 1 : 0));
    if (own[r] != 0) finals++;
    if (own[r] > 0) a->next_state_list = kdstack_push(a->next_state_list, -own[r]);
    if (tail[r] > 0) a->next_state_list = kdstack_push(a->next_state_list, -tail[r]);
    int li, k;
    {
      // Labels come grouped by target: the list is sorted here.
      fsa_ivec labels = {};
      for (int i = first[r]; i < first[r + 1]; i++)
        if (result.a[i].label <= L.max_t) fsa_ivec_push(&labels, i);
      std::sort(labels.a, labels.a + labels.n, [](int x, int y) { return result.a[x].label < result.a[y].label; });
      k = labels.n;
      for (int j = 0; j < labels.n; j++) XH_push(lists, result.a[labels.a[j]].label);
      if (!XH_set(&lists, &li)) {
        fsa_ivec_resize(&list_index, li + 1, 0);
        list_index.a[li] = a->trans_list[0] + 1;
        a->trans_list = kdstack_push(a->trans_list, k);
        for (int j = 0; j < labels.n; j++) a->trans_list = kdstack_push(a->trans_list, result.a[labels.a[j]].label);
      }
      a->next_state_list = kdstack_push(a->next_state_list, list_index.a[li]);
      for (int j = 0; j < labels.n; j++) {
        int to = result.a[labels.a[j]].to;
        int entry;
        if (number[to]) {
          entry = number[to];
          if (entry <= s) dag = false;
        } else {
          entry = own[to] > 0 ? -own[to] : 0;
          finals++;
        }
        a->next_state_list = kdstack_push(a->next_state_list, entry);
      }
      fsa_ivec_free(&labels);
    }
    transitions += k;
    arity = std::max(arity, k);
  }
  a->states = kdstack_push(a->states, (a->next_state_list[0] + 1) * 2);
  a->init_state = 1;
  a->last_state = states;
  a->number_of_out_trans = transitions;
  a->final_state_nb = finals;
  a->max_arity = arity;
  a->is_a_dag = sort_check_dag ? dag : was_dag;
  a->max_path_lgth = max_path;
  if (sort_check_dag && dag) {
    // Longest path in labels, states being in topological order.
    int* len = fsa_ints(static_cast<size_t>(states) + 2);
    int longest = 0;
    for (int s = 1; s <= states; s++) {
      int e = a->states[s] >> 1, end = a->states[s + 1] >> 1;
      while (e < end && a->next_state_list[e] < 0) e++;
      if (e >= end) continue;
      const int* labels = a->trans_list + a->next_state_list[e];
      for (int j = 1; j <= labels[0]; j++) {
        int to = a->next_state_list[e + j];
        int l = len[s] + 1;
        if (to > 0) len[to] = std::max(len[to], l);
        longest = std::max(longest, l);
      }
    }
    a->max_path_lgth = longest;
    kdcont_free(len);
  }
  XH_free(&lists);
  fsa_ivec_free(&list_index);
  kdcont_free(first);
  kdcont_free(own);
  kdcont_free(tail);
  kdcont_free(real);
  kdcont_free(number);
}

void release() {
  fsa_vec_free(&L.trans);
  if (L.first) kdcont_free(L.first);
  L.first = nullptr;
  fsa_vec_free(&result);
}

fsa_vec<Trans> dfa_out;
void collect_dfa(int p, int l, int q, bool) { fsa_vec_push(&dfa_out, Trans{p, l, q}); }

}  // namespace

void kddfa_minimize(kddfa_struct* a, bool normalise) {
  describe(a);
  result = {};
  int n = dfa_minimize(1, L.final_state, L.eof(), list_extract, collect, normalise);
  rebuild(a, n, normalise);
  release();
}

void kddfa_normalize(kddfa_struct* a) {
  describe(a);
  result = {};
  fsa_normalize(1, L.final_state, L.eof(), list_extract, collect);
  rebuild(a, L.final_state, true);
  release();
}

void nfa2kddfa(int init, int final_state, int last, int eof, int expected_trans, fsa_empty empty,
               fsa_extract extract, kddfa_struct* a, bool minimise, bool normalise) {
  dfa_out = {};
  // A DFA state whose set holds the NFA's final state is final, whether or
  // not it also meets the end-of-input label: nfa2dfa gives such a state its
  // end-of-input transition only when it is told the last state, which is
  // the final state when last is 0.
  int F = nfa2dfa(init, final_state, last > 0 ? last : final_state, eof, empty, extract, collect_dfa, nullptr, false);
  // Describe the DFA as a list form would be: the end transitions mark the
  // final states.
  L = {};
  L.max_t = eof - 1;
  L.max_id = 1;
  L.last = F - 1;
  L.final_state = F;
  L.trans = {};
  int largest = 0;
  for (int i = 0; i < dfa_out.n; i++) {
    Trans t = dfa_out.a[i];
    if (t.label == eof) t.label = L.final0();
    else largest = std::max(largest, t.label);
    fsa_vec_push(&L.trans, t);
  }
  fsa_vec_free(&dfa_out);
  index_by_source(&L.trans, &L.first, L.final_state);
  result = {};
  for (int s = 1; s <= F; s++) list_extract(s, collect);
  *a = kddfa_struct{};
  kddfa_alloc(a, F, expected_trans > 0 ? expected_trans : L.trans.n, "nfa2kddfa", nullptr);
  rebuild(a, F, false);
  a->max_t_val = largest;
  a->is_a_dag = false;
  a->walk.from_left_to_right = true;
  release();
  if (minimise) kddfa_minimize(a, normalise);
}

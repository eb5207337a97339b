// kdspf_yield.cpp: the forest's yield automaton (see kdspf_yield.h).
//
// Sub-automata live in one triple table of transitions (from, label, to),
// label 0 being an empty transition; each Aij owns the states of its
// automaton {init, final, min_state, max_state, size}.  States are handed
// out increasingly (cur_max_state), so an automaton's states lie in
// min_state .. max_state; states of other automata in that range are not
// reachable from its initial state and do no harm.  Minimising a
// sub-automaton adds its minimal automaton as fresh states and leaves the
// old transitions unreachable.  Everything is allocated per call and freed
// at its end; a long jump out of it leaves the blocks to the memory
// signatures and the statics registered for zeroing.
#include <cstring>

#include "XxYxZ.h"
#include "dag2re.h"
#include "fsa_dfa.h"
#include "kdearley_repair_ranges.h"
#include "kdmem.h"
#include "kdspf.h"
#include "kdspf_yield.h"
#include "kdstr.h"
#include "kdword.h"

namespace {

// Sizes past which a sub-automaton is minimised: before it is copied for a
// shared use, and once its Aij is complete.
constexpr int DUPLICATION_SIZE = 12;
constexpr int AIJ_SIZE = 100;

struct sub_dag {
  int init, final, min_state, max_state, size;  // init 0: empty
};

struct yield_state {
  bool UDAG_wanted;
  int yield_eof_Tpq;
  kdword_header transition_names;
  int* Tpq2ste;
  int yield_eof_ste;
  KDBA yield_valid_Aij_set, yield_Tpq_set;
  // The Tij met by the first pass, in order: labelled once the pass has
  // attached the texts of repaired ranges to their comments.
  int* Tpq_to_label;
  int Tpq_to_label_nb;
  int* Aij2rhs_occ_nb;
  int* Aij2visited_rhs_occ_nb;
  sub_dag* Aij2subDAG;
  XxYxZ_header yield_fsa_XxYxZ_hd;
  int cur_max_state;
  KDBA state_already_duplicated;
  int* oldDAG2newDAG;
  int duplication_size;  // entries of the two above
  int* duplication_stack;
  XxYxZ_header spf_dag_yield_hd;
  int minDAG_final_state;
  KDBA pseudofinal_state_set;
  int pseudofinal_set_size;
  // The renumbering of the automaton being determinised: state s of the
  // call is state s + shift of yield_fsa_XxYxZ_hd.
  int shift;
  int new_base;  // minimised sub-automaton: its states start after this
  int new_top;
  varstr* label_vstr;
};

yield_state Y;

spf_outputG& G() { return spf.outputG; }

const int x_list[6] = {1, 0, 0, 0, 0, 0};

void* zeroed_block(size_t count, size_t size) { return kdcont_alloc(count, size); }

int* int_array(size_t n) { return static_cast<int*>(kdcont_alloc(n, sizeof(int))); }

void ensure_duplication_room() {
  if (Y.cur_max_state + 1 <= Y.duplication_size) return;
  size_t old_size = static_cast<size_t>(Y.duplication_size);
  size_t size = static_cast<size_t>(Y.cur_max_state) * 2 + 2;
  Y.oldDAG2newDAG = static_cast<int*>(kdcont_recalloc(Y.oldDAG2newDAG, old_size * sizeof(int), size * sizeof(int)));
  Y.duplication_stack =
      static_cast<int*>(kdcont_recalloc(Y.duplication_stack, old_size * sizeof(int), size * sizeof(int)));
  Y.state_already_duplicated =
      Y.state_already_duplicated == nullptr ? kdba_calloc(static_cast<int>(size))
                                            : kdba_resize(Y.state_already_duplicated, static_cast<int>(size));
  Y.duplication_size = static_cast<int>(size);
}

void add_trans(int from, int label, int to) {
  int index;
  XxYxZ_set(&Y.yield_fsa_XxYxZ_hd, from, label, to, &index);
}

// ------------------------------------------------------------- labels

void label_Tij(int Tij) {
  Y.label_vstr = varstr_raz(Y.label_vstr);
  Y.label_vstr = spf_Tpq2varstr_catenate(Y.label_vstr, Tij);
  Y.Tpq2ste[Tij] = kdword_2save(&Y.transition_names, varstr_tostr(Y.label_vstr), varstr_length(Y.label_vstr));
}

int keep_every_Pij(int) { return 1; }

int abs_state(int s) { return s < 0 ? -s : s; }

// A range of the input that no instance of a Pij covers: a repair replaced
// it, and the recovery's text for it goes to the Tij next to it.
void repaired_gap(int p, int q) {
  if (p > q) return;
  Y.label_vstr = rcvr_out_range(Y.label_vstr, p, q);
  if (varstr_length(Y.label_vstr) > 0) spf_complete_Tpq2comment(Y.label_vstr, p, q);
}

// Follows the input positions across Pij from its Aij's start state: a
// repair instance has negative states, the first one of a repair spanning
// the replaced range (-left, -right), so its end leaves a gap.
void find_repaired_gaps(int Pij) {
  spf_outputG& g = G();
  int A = g.outputG_lhs[Pij].lhs;
  int position = abs_state(XxYxZ_Y(g.Axixj2Aij_hd, A));
  for (int k = g.outputG_lhs[Pij].init_prod; g.outputG_rhs[k].lispro != 0; k++) {
    int X = g.outputG_rhs[k].lispro;
    const XxYxZ_header& hd = X > 0 ? g.Axixj2Aij_hd : g.Txixj2Tij_hd;
    int i = XxYxZ_Y(hd, X > 0 ? X : -X), j = XxYxZ_Z(hd, X > 0 ? X : -X);
    if (i < 0) {
      position = -i;
    } else if (i > position) {
      repaired_gap(position, i);
      position = i;
    }
    if (j < 0) {
      repaired_gap(position, -j);
      position = -j;
    } else if (j > 0) {
      position = j;
    }
  }
  int end = abs_state(XxYxZ_Z(g.Axixj2Aij_hd, A));
  if (position < end) repaired_gap(position, end);
}

// First pass (top-down): the valid Aij, the uses of each Aij, the Tij to
// label (in the order met) and, in a repaired forest, the texts of the
// repaired ranges.  Instances with a state that is not positive (repair
// instances) are neither counted nor labelled.
int count_pass(int Pij) {
  spf_outputG& g = G();
  kdba_1_bit(Y.yield_valid_Aij_set, g.outputG_lhs[Pij].lhs);
  for (int k = g.outputG_lhs[Pij].init_prod; g.outputG_rhs[k].lispro != 0; k++) {
    int X = g.outputG_rhs[k].lispro;
    if (X > 0) {
      if (XxYxZ_Y(g.Axixj2Aij_hd, X) > 0 && XxYxZ_Z(g.Axixj2Aij_hd, X) > 0) Y.Aij2rhs_occ_nb[X]++;
      continue;
    }
    int T = -X;
    if (XxYxZ_Y(g.Txixj2Tij_hd, T) <= 0 || XxYxZ_Z(g.Txixj2Tij_hd, T) <= 0) continue;
    if (kdba_bit_is_set(Y.yield_Tpq_set, T)) continue;
    kdba_1_bit(Y.yield_Tpq_set, T);
    Y.Tpq_to_label[++Y.Tpq_to_label_nb] = T;
  }
  if (g.has_repair_ranges) find_repaired_gaps(Pij);
  return 1;
}

// ------------------------------------------------- minimal automata

void shifted_extract(int state, fsa_fill fill) {
  int from = state + Y.shift, t;
  XxYxZ_Xforeach(Y.yield_fsa_XxYxZ_hd, from, t) {
    int label = XxYxZ_Y(Y.yield_fsa_XxYxZ_hd, t);
    if (label != 0) fill(state, label, XxYxZ_Z(Y.yield_fsa_XxYxZ_hd, t) - Y.shift);
  }
}

bool shifted_empty(int state, KDBA set) {
  int from = state + Y.shift, t;
  bool added = false;
  XxYxZ_Xforeach(Y.yield_fsa_XxYxZ_hd, from, t) {
    if (XxYxZ_Y(Y.yield_fsa_XxYxZ_hd, t) != 0) continue;
    int to = XxYxZ_Z(Y.yield_fsa_XxYxZ_hd, t) - Y.shift;
    if (!kdba_bit_is_set(set, to)) {
      kdba_1_bit(set, to);
      added = true;
    }
  }
  return added;
}

// A transition of a minimised sub-automaton: stored after new_base, the
// end-of-input ones as empty transitions to the final state.
void minsubDAG_fill_trans(int from, int label, int to) {
  if (to <= from) return;
  add_trans(from + Y.new_base, label == Y.yield_eof_ste ? 0 : label, to + Y.new_base);
  if (to + Y.new_base > Y.new_top) Y.new_top = to + Y.new_base;
}

// The states of S renumbered from 1 (min_state - 1 being the shift).
int determinise(const sub_dag& S, fsa_output out) {
  Y.shift = S.min_state - 1;
  return nfa2dfa(S.init - Y.shift, S.final - Y.shift, S.max_state - Y.shift, Y.yield_eof_ste, shifted_empty,
                 shifted_extract, nullptr, out, true);
}

void reduce(sub_dag* S) {
  if (S->init == 0) return;
  Y.new_base = Y.new_top = Y.cur_max_state;
  determinise(*S, minsubDAG_fill_trans);
  *S = {Y.new_base + 1, Y.new_top, Y.new_base + 1, Y.new_top, 0};
  Y.cur_max_state = Y.new_top;
}

// A fresh copy of the states reachable from S's initial state.
sub_dag duplicate(const sub_dag& S) {
  ensure_duplication_room();
  int first_new = Y.cur_max_state + 1;
  int top = 0;
  Y.duplication_stack[++top] = S.init;
  kdba_1_bit(Y.state_already_duplicated, S.init);
  Y.oldDAG2newDAG[S.init] = ++Y.cur_max_state;
  // Old states are below first_new, so the map needs no room for new ones
  // while the copy runs.
  while (top > 0) {
    int s = Y.duplication_stack[top--];
    int t;
    XxYxZ_Xforeach(Y.yield_fsa_XxYxZ_hd, s, t) {
      int to = XxYxZ_Z(Y.yield_fsa_XxYxZ_hd, t);
      if (to >= first_new) continue;  // a transition added by this copy
      if (!kdba_bit_is_set(Y.state_already_duplicated, to)) {
        kdba_1_bit(Y.state_already_duplicated, to);
        Y.oldDAG2newDAG[to] = ++Y.cur_max_state;
        Y.duplication_stack[++top] = to;
      }
    }
    // Copied after the walk over s's list, which the new transitions join
    // only for new states.
    XxYxZ_Xforeach(Y.yield_fsa_XxYxZ_hd, s, t) {
      int to = XxYxZ_Z(Y.yield_fsa_XxYxZ_hd, t);
      if (to >= first_new) continue;
      add_trans(Y.oldDAG2newDAG[s], XxYxZ_Y(Y.yield_fsa_XxYxZ_hd, t), Y.oldDAG2newDAG[to]);
    }
  }
  sub_dag copy = {Y.oldDAG2newDAG[S.init], Y.oldDAG2newDAG[S.final], first_new, Y.cur_max_state, S.size};
  // Clear the marks for the next copy.
  for (int s = S.min_state; s <= S.max_state; s++) kdba_0_bit(Y.state_already_duplicated, s);
  return copy;
}

// --------------------------------------------------- sub-automata

void concatenate(sub_dag* running, const sub_dag& part) {
  if (running->init == 0) {
    *running = part;
    return;
  }
  add_trans(running->final, 0, part.init);
  running->final = part.final;
  if (part.min_state < running->min_state) running->min_state = part.min_state;
  if (part.max_state > running->max_state) running->max_state = part.max_state;
  running->size += part.size + 1;
}

// Second pass (bottom-up): the automaton of each production instance,
// united into its Aij's.
int build_pass(int Pij) {
  spf_outputG& g = G();
  int A = g.outputG_lhs[Pij].lhs;
  if (!kdba_bit_is_set(Y.yield_valid_Aij_set, A)) return 1;
  sub_dag running = {};
  for (int k = g.outputG_lhs[Pij].init_prod; g.outputG_rhs[k].lispro != 0; k++) {
    int X = g.outputG_rhs[k].lispro;
    sub_dag part;
    if (X < 0) {
      int T = -X;
      if (Y.Tpq2ste[T] == 0) continue;
      int s = ++Y.cur_max_state, t = ++Y.cur_max_state;
      add_trans(s, Y.Tpq2ste[T], t);
      part = {s, t, s, t, 1};
    } else {
      sub_dag& B = Y.Aij2subDAG[X];
      if (B.init == 0) continue;
      if (++Y.Aij2visited_rhs_occ_nb[X] < Y.Aij2rhs_occ_nb[X]) {
        if (B.size > DUPLICATION_SIZE) reduce(&B);
        part = duplicate(B);
      } else {
        part = B;
      }
    }
    concatenate(&running, part);
  }
  if (running.init == 0) return 1;
  sub_dag& S = Y.Aij2subDAG[A];
  if (S.init == 0) {
    S = running;
  } else {
    add_trans(S.init, 0, running.init);
    add_trans(running.final, 0, S.final);
    if (running.min_state < S.min_state) S.min_state = running.min_state;
    if (running.max_state > S.max_state) S.max_state = running.max_state;
    S.size += running.size + 2;
  }
  return 1;
}

int post_build(int A, bool ok) {
  if (ok && Y.Aij2subDAG[A].size > AIJ_SIZE) reduce(&Y.Aij2subDAG[A]);
  return 1;
}

// ---------------------------------------------------------- output

void spf_mindfa_fill_trans(int from, int label, int to) {
  if (label == Y.yield_eof_ste) {
    if (to - 1 > Y.minDAG_final_state) Y.minDAG_final_state = to - 1;
    if (from >= Y.pseudofinal_set_size) {
      int size = (from + 1) * 2;
      Y.pseudofinal_state_set = kdba_resize(Y.pseudofinal_state_set, size);
      Y.pseudofinal_set_size = size;
    }
    kdba_1_bit(Y.pseudofinal_state_set, from);
    return;
  }
  if (to <= from) return;
  int index;
  XxYxZ_set(&Y.spf_dag_yield_hd, from, label, to, &index);
}

bool is_pseudofinal(int state) {
  return state < Y.pseudofinal_set_size && kdba_bit_is_set(Y.pseudofinal_state_set, state);
}

bool has_own_transitions(int state) {
  int t;
  XxYxZ_Xforeach(Y.spf_dag_yield_hd, state, t) if (!XxYxZ_is_erased(Y.spf_dag_yield_hd, t)) return true;
  return false;
}

void spf_dag_yield_extract_trans(int state, fsa_fill fill) {
  int t;
  XxYxZ_Xforeach(Y.spf_dag_yield_hd, state, t) {
    if (XxYxZ_is_erased(Y.spf_dag_yield_hd, t)) continue;
    fill(state, XxYxZ_Y(Y.spf_dag_yield_hd, t), XxYxZ_Z(Y.spf_dag_yield_hd, t));
  }
}

const char* spf_get_yield_trans_name(int label) { return kdword_get(&Y.transition_names, label); }

void print_line(FILE* stream, int from, int label, int to) {
  fprintf(stream, "%ld\t%s\t%ld\n", static_cast<long>(from), spf_get_yield_trans_name(label), static_cast<long>(to));
}

void print_minimal_dag(FILE* stream, const sub_dag& root) {
  XxYxZ_alloc(&Y.spf_dag_yield_hd, "spf_dag_yield_hd", 2 * (root.max_state - root.min_state) + 2, 1, x_list, nullptr,
              nullptr);
  Y.pseudofinal_set_size = 64;
  Y.pseudofinal_state_set = kdba_calloc(Y.pseudofinal_set_size);
  Y.minDAG_final_state = 0;
  determinise(root, spf_mindfa_fill_trans);
  int final_state = Y.minDAG_final_state;
  if (Y.UDAG_wanted) fputs("##DAG BEGIN\n", stream);
  int top = XxYxZ_top(Y.spf_dag_yield_hd);
  for (int i = 1; i < final_state; i++) {
    int t;
    XxYxZ_Xforeach(Y.spf_dag_yield_hd, i, t) {
      if (t > top || XxYxZ_is_erased(Y.spf_dag_yield_hd, t)) continue;
      int label = XxYxZ_Y(Y.spf_dag_yield_hd, t), to = XxYxZ_Z(Y.spf_dag_yield_hd, t);
      if (!is_pseudofinal(to)) {
        if (Y.UDAG_wanted) print_line(stream, i, label, to);
        continue;
      }
      bool goes_on = has_own_transitions(to);
      if (Y.UDAG_wanted) {
        print_line(stream, i, label, final_state);
        if (goes_on && to != final_state) print_line(stream, i, label, to);
      } else {
        int index;
        if (!goes_on) XxYxZ_erase(Y.spf_dag_yield_hd, t);
        XxYxZ_set(&Y.spf_dag_yield_hd, i, label, final_state, &index);
      }
    }
  }
  if (Y.UDAG_wanted) {
    fputs("##DAG END\n", stream);
  } else {
    varstr* text = varstr_alloc(128);
    text = dag2re(text, 1, final_state, Y.yield_eof_ste, spf_dag_yield_extract_trans, spf_get_yield_trans_name);
    fputs(varstr_tostr(text), stream);
    putc('\n', stream);
    varstr_free(text);
  }
  XxYxZ_free(&Y.spf_dag_yield_hd);
  kdcont_free(Y.pseudofinal_state_set);
  Y.pseudofinal_state_set = nullptr;
}

void free_yield_state() {
  if (Y.transition_names.table != nullptr) kdword_free(&Y.transition_names);
  if (Y.yield_fsa_XxYxZ_hd.is_allocated) XxYxZ_free(&Y.yield_fsa_XxYxZ_hd);
  void* arrays[] = {Y.Tpq2ste,        Y.Tpq_to_label,        Y.yield_valid_Aij_set, Y.yield_Tpq_set,        Y.Aij2rhs_occ_nb,
                    Y.Aij2visited_rhs_occ_nb, Y.Aij2subDAG,   Y.state_already_duplicated, Y.oldDAG2newDAG,
                    Y.duplication_stack};
  for (void* a : arrays)
    if (a != nullptr) kdcont_free(a);
  if (Y.label_vstr != nullptr) varstr_free(Y.label_vstr);
  Y = {};
}

}  // namespace

void spf_yield2dfa(FILE* stream, bool udag_wanted) {
  spf_outputG& g = G();
  if (g.root == 0) {
    fputs(udag_wanted ? "##DAG BEGIN\n##DAG END\n" : "% empty DAG\n", stream);
    return;
  }
  if (mem_signature_mode) KDPUSH_TOBERESET(Y);
  Y = {};
  Y.UDAG_wanted = udag_wanted;
  spf_fill_Tij2tok_no();
  int T = -g.minus_Tij_nb;
  Y.yield_eof_Tpq = T + 1;
  size_t Aijs = static_cast<size_t>(g.maxxnt) + 1;
  Y.label_vstr = varstr_alloc(64);
  Y.Tpq2ste = int_array(static_cast<size_t>(T) + 2);
  Y.yield_valid_Aij_set = kdba_calloc(g.maxxnt + 1);
  Y.yield_Tpq_set = kdba_calloc(T + 2);
  Y.Tpq_to_label = int_array(static_cast<size_t>(T) + 1);
  Y.Aij2rhs_occ_nb = int_array(Aijs);
  Y.Aij2visited_rhs_occ_nb = int_array(Aijs);
  Y.Aij2subDAG = static_cast<sub_dag*>(kdcont_alloc(Aijs, sizeof(sub_dag)));
  XxYxZ_alloc(&Y.yield_fsa_XxYxZ_hd, "yield_fsa_XxYxZ_hd", g.maxxnt + 1, 1, x_list, nullptr, nullptr);
  kdword_alloc(&Y.transition_names, "transition_names", T + 2, 1, 32, kdcont_malloc, zeroed_block, kdcont_realloc,
               nullptr, kdcont_free, nullptr, nullptr);

  // The top-down walk reaches an instance only after all its parents, so
  // it cannot enter a cycle (A -> B -> A over one span); a bottom-up walk
  // first erases the productions that close cycles, as every bottom-up
  // walk does.
  spf_topological_bottom_up_walk(g.root, keep_every_Pij, nullptr, nullptr);
  spf_topological_top_down_walk(g.root, count_pass, nullptr, nullptr);
  for (int k = 1; k <= Y.Tpq_to_label_nb; k++) label_Tij(Y.Tpq_to_label[k]);
  Y.yield_eof_ste = kdword_save(&Y.transition_names, "<EOF>");
  Y.Tpq2ste[Y.yield_eof_Tpq] = Y.yield_eof_ste;
  Y.cur_max_state = 1;
  spf_topological_bottom_up_walk(g.root, build_pass, nullptr, post_build);

  const sub_dag root = Y.Aij2subDAG[g.root];
  if (root.init != 0)
    print_minimal_dag(stream, root);
  else
    fputs(udag_wanted ? "##DAG BEGIN\n##DAG END\n" : "% empty DAG\n", stream);
  free_yield_state();
}

// kdlexicalizer_filters.cpp: the right-side sequence check and the dynamic
// set automaton (see kdlexicalizer_filters.h).
#include "kdlexicalizer_filters.h"

#include <cstring>

#include "compiled_grammar.h"
#include "idag.h"
#include "idag_index.h"
#include "kdlexicalizer.h"
#include "kdmem.h"
#include "kdoptions.h"
#include "kdtime.h"

KDBM dsa_la_tset;
int dsa_la_rows;

namespace {

bool is_and(const KDBA_ELT* a, const KDBA_ELT* b) { return kdba_2op(nullptr, 0, a, 1, b); }

bool nullable_nt(const insideG_record& G, int X) { return insideG_nullable_nt(G, X); }
bool prod_is_allowed(const insideG_record& G, int p) { return basic_prod_is_allowed(G, p); }

void erase_prod(const insideG_record& G, int p) {
  kdba_clear_range(basic_item_set, G.prolon[p], G.prolon[p + 1] - G.prolon[p]);
}

bool axiom_has_a_prod(const insideG_record& G) {
  for (int g = G.npg[1]; g < G.npg[2]; g++)
    if (prod_is_allowed(G, G.numpg[g])) return true;
  return false;
}

// The items of p's first and last symbols that are not nullable
// non-terminals; -1 when p has none.
int left_item(const insideG_record& G, int p) {
  for (int i = G.prolon[p]; G.lispro[i] != 0; i++)
    if (!nullable_nt(G, G.lispro[i])) return i;
  return -1;
}
int right_item(const insideG_record& G, int p) {
  for (int i = G.prolon[p + 1] - 2; i >= G.prolon[p]; i--)
    if (!nullable_nt(G, G.lispro[i])) return i;
  return -1;
}

void phase_line(const char* label) {
  if (is_print_time) kdtime(1, label);
}

// Verdicts of the right-side sequence check per segment slot, valid for one
// pass (seg_stamp).  Run-lifetime memory, sized on the compiled grammar.
struct seg_scratch {
  unsigned stamp;
  int verdict;  // 1 the sequence can occur in the DAG, 2 it cannot
};
seg_scratch* segs;
int seg_nb = -1;
unsigned seg_stamp;

// A new pass of verdicts: every slot reads as unknown.
void next_segment_pass() {
  int want = lexicalizer_tables->segment_area_size;
  if (segs == nullptr || seg_nb != want) {
    lexicalizer_filters_forget_grammar();
    segs = static_cast<seg_scratch*>(kdrun_alloc(static_cast<size_t>(want) + 1, sizeof(seg_scratch)));
    seg_nb = want;
    seg_stamp = 0;
  }
  if (++seg_stamp == 0) {
    memset(segs, 0, sizeof(seg_scratch) * (static_cast<size_t>(seg_nb) + 1));
    seg_stamp = 1;
  }
}

// ------------------------------------------------------ right-side sequences

// The sets of the sequence check, all over the sentence terminals.  For a
// terminal t: next[t] the terminals right after it on some path, after[t]
// those anywhere after it; the end-of-input terminal, read before the axiom,
// gets the sets of the initial state.  For a non-terminal A, over its allowed
// productions: first[A] and last[A] the terminals its non-empty yields begin
// and end with, la[A] and suf[A] the unions of next and after over last[A];
// lc[A] the terminals that may begin A's yield after whatever stands left of
// it, rc[A] the terminals right after its yield.
struct rhs_check {
  const insideG_record& G;
  int eof, tbits, nts;
  KDBM after, next, suffix, leaving, unit;
  KDBM first, last, la, suf, lc, rc;
  KDBA between, F, acc;

  KDBA first_of(int X) const { return X > 0 ? first[X] : unit[-X]; }
  KDBA la_of(int X) const { return X > 0 ? la[X] : next[-X]; }
  KDBA suf_of(int X) const { return X > 0 ? suf[X] : after[-X]; }

  explicit rhs_check(const insideG_record& grammar) : G(grammar) {
    int tn = -G.minus_t_nb;
    eof = tn;
    tbits = tn + 1;
    nts = G.nt_nb + 1;
    int states = idag.final_state + 1;
    after = kdbm_calloc(tbits, tbits);
    next = kdbm_calloc(tbits, tbits);
    suffix = kdbm_calloc(states, tbits);
    leaving = kdbm_calloc(states, tbits);
    idag_source_processing(eof, after, suffix, leaving, next);
    kdba_copy(after[eof], suffix[idag.init_state]);
    kdba_copy(next[eof], leaving[idag.init_state]);
    unit = kdbm_calloc(tbits, tbits);
    for (int t = 1; t < tbits; t++) kdba_1_bit(unit[t], t);
    first = kdbm_calloc(nts, tbits);
    last = kdbm_calloc(nts, tbits);
    la = kdbm_calloc(nts, tbits);
    suf = kdbm_calloc(nts, tbits);
    lc = kdbm_calloc(nts, tbits);
    rc = kdbm_calloc(nts, tbits);
    between = kdba_calloc(tbits);
    F = kdba_calloc(tbits);
    acc = kdba_calloc(tbits);
  }

  // Frees the sets (no destructor: a time-out may leave by a long jump).
  void free_sets() {
    kdcont_free(acc);
    kdcont_free(F);
    kdcont_free(between);
    kdbm_free(rc);
    kdbm_free(lc);
    kdbm_free(suf);
    kdbm_free(la);
    kdbm_free(last);
    kdbm_free(first);
    kdbm_free(unit);
    kdbm_free(leaving);
    kdbm_free(suffix);
    kdbm_free(next);
    kdbm_free(after);
  }

  // first and last of every non-terminal, to a fixpoint over the allowed
  // productions; then la and suf from last.
  void compute_yield_borders() {
    kdbm_empty(first, nts);
    kdbm_empty(last, nts);
    for (bool changed = true; changed;) {
      changed = false;
      for (int p = 1; p <= G.prod_nb; p++) {
        if (!prod_is_allowed(G, p)) continue;
        int A = G.lhs[p];
        for (int i = G.prolon[p]; G.lispro[i] != 0; i++) {
          int X = G.lispro[i];
          if (kdba_or_with_test(first[A], first_of(X))) changed = true;
          if (!nullable_nt(G, X)) break;
        }
        for (int i = G.prolon[p + 1] - 2; i >= G.prolon[p]; i--) {
          int X = G.lispro[i];
          if (kdba_or_with_test(last[A], X > 0 ? last[X] : unit[-X])) changed = true;
          if (!nullable_nt(G, X)) break;
        }
      }
    }
    for (int A = 1; A < nts; A++) {
      kdba_empty(la[A]);
      kdba_empty(suf[A]);
      for (int t = -1; (t = kdba_scan(last[A], t)) >= 0;) {
        kdba_or(la[A], next[t]);
        kdba_or(suf[A], after[t]);
      }
    }
  }

  // Whether the symbols of items L .. R can follow one another on some path.
  bool sequence_can_occur(int L, int R) {
    int Y = G.lispro[L];
    kdba_copy(F, suf_of(Y));
    kdba_empty(between);
    for (int i = L + 1; i <= R; i++) {
      int X = G.lispro[i];
      if (nullable_nt(G, X)) {
        kdba_or(between, first[X]);
        continue;
      }
      // Right after Y's yield comes the first terminal of a stepped-over
      // nullable symbol that derives something, or of X.
      if (!is_and(la_of(Y), first_of(X)) && !is_and(la_of(Y), between)) return false;
      if (!is_and(F, first_of(X))) return false;
      kdba_and(F, suf_of(X));
      kdba_empty(between);
      Y = X;
    }
    return true;
  }

  // Erases the productions whose right side cannot occur; answers how many.
  // Productions with the same segment slot have the same right side, so one
  // verdict serves them all within the pass.
  int erase_impossible_sequences() {
    const int* segment = lexicalizer_tables->segment;
    const kdgrammar_tables& C = spf.compiledG;
    int erased = 0;
    next_segment_pass();
    for (int p = 1; p <= G.prod_nb; p++) {
      if (!prod_is_allowed(G, p)) continue;
      int L = left_item(G, p), R = right_item(G, p);
      if (L < 0 || L == R) continue;
      int slot = segment[C.prolon[G.prod2old_prod[p]]];
      seg_scratch* v = slot > 0 && slot <= seg_nb ? &segs[slot] : nullptr;
      int verdict;
      if (v != nullptr && v->stamp == seg_stamp) {
        verdict = v->verdict;
      } else {
        verdict = sequence_can_occur(L, R) ? 1 : 2;
        if (v != nullptr) *v = {seg_stamp, verdict};
      }
      if (verdict == 2) {
        erase_prod(G, p);
        erased++;
      }
    }
    return erased;
  }

  // lc and rc of every non-terminal, to a fixpoint over the allowed
  // productions.
  void compute_contexts() {
    kdbm_empty(lc, nts);
    kdbm_empty(rc, nts);
    kdba_copy(lc[1], after[eof]);
    kdba_1_bit(rc[1], eof);
    for (bool changed = true; changed;) {
      changed = false;
      for (int p = 1; p <= G.prod_nb; p++) {
        if (!prod_is_allowed(G, p)) continue;
        int A = G.lhs[p];
        const KDBA_ELT* left_context = lc[A];
        for (int i = G.prolon[p]; G.lispro[i] != 0; i++) {
          int X = G.lispro[i];
          if (X > 0 && kdba_or_with_test(lc[X], left_context)) changed = true;
          if (!nullable_nt(G, X)) left_context = suf_of(X);
        }
        kdba_empty(acc);
        bool at_end = true;  // only nullable symbols to the right
        for (int i = G.prolon[p + 1] - 2; i >= G.prolon[p]; i--) {
          int X = G.lispro[i];
          if (X > 0) {
            if (kdba_or_with_test(rc[X], acc)) changed = true;
            if (at_end && kdba_or_with_test(rc[X], rc[A])) changed = true;
          }
          if (nullable_nt(G, X)) {
            kdba_or(acc, first[X]);
          } else {
            kdba_copy(acc, first_of(X));
            at_end = false;
          }
        }
      }
    }
  }

  // Erases the productions whose yield cannot begin after what stands left
  // of their left side or end before what stands right of it; answers how
  // many.
  int erase_out_of_context() {
    int erased = 0;
    for (int p = 1; p <= G.prod_nb; p++) {
      if (!prod_is_allowed(G, p)) continue;
      int L = left_item(G, p), R = right_item(G, p);
      if (L < 0) continue;
      int A = G.lhs[p];
      if (!is_and(first_of(G.lispro[L]), lc[A]) || !is_and(suf_of(G.lispro[R]), rc[A])) {
        erase_prod(G, p);
        erased++;
      }
    }
    return erased;
  }
};

// ------------------------------------------------------ dynamic set automaton

// The state of the automaton.  Per DAG state q: active[q] the items that may
// hold at q; control[q] the items of the states before q whose non-terminal
// may be completed at q.  The mirror pass uses back[q] and rcontrol[q] the
// same way.  The closure of the state being processed (cur) runs over queue.
struct set_automaton {
  const insideG_record& G;
  int items, nts, tbits, init, fin;
  KDBM active, control, back, rcontrol;
  KDBA pq_t_set, predicted, completed, corner_done;
  int *rc_hd, *rc_items;  // per non-terminal, its right-corner final items
  int* queue;
  int qn, cur;

  explicit set_automaton(const insideG_record& grammar) : G(grammar) {
    items = G.item_nb + 1;
    nts = G.nt_nb + 1;
    tbits = -G.minus_t_nb + 1;
    init = idag.init_state;
    fin = idag.final_state;
    int rows = fin + 1;
    active = kdbm_calloc(rows, items);
    control = kdbm_calloc(rows, items);
    back = kdbm_calloc(rows, items);
    rcontrol = kdbm_calloc(rows, items);
    if (mem_signature_mode) KDPUSH_TOBERESET(dsa_la_tset);
    dsa_la_rows = rows;
    dsa_la_tset = kdbm_calloc(rows, tbits);
    pq_t_set = kdba_calloc(tbits);
    predicted = kdba_calloc(nts);
    completed = kdba_calloc(nts);
    corner_done = kdba_calloc(nts);
    rc_hd = static_cast<int*>(kdcont_alloc(static_cast<size_t>(nts) + 1, sizeof(int)));
    rc_items = static_cast<int*>(kdcont_alloc(static_cast<size_t>(items), sizeof(int)));
    insideG_final_item_lists(G, rc_hd, rc_items, nullptr);
    queue = static_cast<int*>(kdcont_alloc(static_cast<size_t>(items), sizeof(int)));
    qn = 0;
    cur = -1;
  }

  // Frees the work storage (no destructor: a time-out may leave by a long
  // jump); dsa_la_tset stays.
  void free_work() {
    kdcont_free(queue);
    kdcont_free(rc_items);
    kdcont_free(rc_hd);
    kdcont_free(corner_done);
    kdcont_free(completed);
    kdcont_free(predicted);
    kdcont_free(pq_t_set);
    kdbm_free(rcontrol);
    kdbm_free(back);
    kdbm_free(control);
    kdbm_free(active);
  }

  // pq_t_set := the terminals of transition pq.
  void terminals_of(int pq) {
    kdba_empty(pq_t_set);
    const int* list = idag_terminals(pq);
    for (int k = 1; k <= list[0]; k++)
      if (list[k] > 0 && list[k] < tbits) kdba_1_bit(pq_t_set, list[k]);
  }

  // i, then the items after it over nullable symbols.
  void add(int q, int i) {
    for (;; i++) {
      if (!kdba_bit_is_set(basic_item_set, i) || kdba_bit_is_set(active[q], i)) return;
      kdba_1_bit(active[q], i);
      if (q == cur) queue[qn++] = i;
      if (!nullable_nt(G, G.lispro[i])) return;
    }
  }

  // i, then the items before it over nullable symbols.
  void add_back(int q, int i) {
    for (;; i--) {
      if (!kdba_bit_is_set(active[q], i) || kdba_bit_is_set(back[q], i)) return;
      kdba_1_bit(back[q], i);
      if (q == cur) queue[qn++] = i;
      if (i == G.prolon[G.prolis[i]] || !nullable_nt(G, G.lispro[i - 1])) return;
    }
  }

  void start_closure(int q, KDBA set) {
    cur = q;
    qn = 0;
    for (int i = -1; (i = kdba_scan(set, i)) >= 0;) queue[qn++] = i;
    kdba_empty(predicted);
    kdba_empty(completed);
    kdba_empty(corner_done);
  }

  // The closure of active[q]: predictions, one left corner at a time (the
  // initial items of each left corner enter once per state), and
  // completions of the non-terminals whose final items hold.
  void close_forward(int q) {
    start_closure(q, active[q]);
    for (int k = 0; k < qn; k++) {
      int i = queue[k], X = G.lispro[i];
      if (X > 0) {
        if (kdba_bit_is_set(predicted, X)) continue;
        kdba_1_bit(predicted, X);
        for (int B = -1; (B = kdba_scan(G.left_corner[X], B)) >= 0;) {
          if (kdba_bit_is_set(corner_done, B)) continue;
          kdba_1_bit(corner_done, B);
          for (int m = G.nt2lc_initial_hd[B]; m < G.nt2lc_initial_hd[B + 1]; m++) add(q, G.nt2lc_initial_items[m]);
        }
      } else if (X == 0 && G.prolis[i] != 0) {
        int D = G.lhs[G.prolis[i]];
        if (kdba_bit_is_set(completed, D)) continue;
        kdba_1_bit(completed, D);
        for (int m = G.npd[D]; G.numpd[m] != 0; m++)
          if (kdba_bit_is_set(control[q], G.numpd[m])) add(q, G.numpd[m] + 1);
      }
    }
    cur = -1;
  }

  // Scans the terminals of q's transitions into their targets.
  void shift_forward(int q) {
    for (int pq = idag_first_transition(q); q < fin && pq < idag_first_transition(q + 1); pq++) {
      int r = idag_target(pq);
      terminals_of(pq);
      for (int i = -1; (i = kdba_scan(active[q], i)) >= 0;)
        if (G.lispro[i] < 0 && kdba_bit_is_set(pq_t_set, -G.lispro[i])) add(r, i + 1);
      kdba_or(control[r], control[q]);
      kdba_or(control[r], active[q]);
    }
  }

  // Left to right; true when the final item of production 0 holds at the end.
  bool forward_pass() {
    add(init, 1);
    for (int q = init; q <= fin; q++) {
      if (kdba_is_empty(active[q])) continue;
      close_forward(q);
      shift_forward(q);
    }
    return kdba_bit_is_set(active[fin], 2) != 0;
  }

  // State q pulls from the states its transitions reach the items whose
  // terminal the transition carries, noting the terminal as q's look-ahead.
  void shift_backward(int q) {
    for (int pq = idag_first_transition(q); q < fin && pq < idag_first_transition(q + 1); pq++) {
      int r = idag_target(pq);
      terminals_of(pq);
      for (int i = -1; (i = kdba_scan(back[r], i)) >= 0;) {
        if (i == G.prolon[G.prolis[i]]) continue;
        int t = -G.lispro[i - 1];
        if (t <= 0 || !kdba_bit_is_set(pq_t_set, t) || !kdba_bit_is_set(active[q], i - 1)) continue;
        kdba_1_bit(dsa_la_tset[q], t);
        add_back(q, i - 1);
      }
      kdba_or(rcontrol[q], rcontrol[r]);
      kdba_or(rcontrol[q], back[r]);
    }
  }

  // The mirror closure of back[q]: initial items complete their left side
  // backwards, items after a non-terminal predict its right corners' final
  // items.
  void close_backward(int q) {
    start_closure(q, back[q]);
    for (int k = 0; k < qn; k++) {
      int i = queue[k];
      if (i == G.prolon[G.prolis[i]]) {
        if (G.prolis[i] == 0) continue;
        int D = G.lhs[G.prolis[i]];
        if (kdba_bit_is_set(completed, D)) continue;
        kdba_1_bit(completed, D);
        for (int m = G.npd[D]; G.numpd[m] != 0; m++)
          if (kdba_bit_is_set(rcontrol[q], G.numpd[m] + 1)) add_back(q, G.numpd[m]);
      } else {
        int Y = G.lispro[i - 1];
        if (Y <= 0 || kdba_bit_is_set(predicted, Y)) continue;
        kdba_1_bit(predicted, Y);
        for (int B = -1; (B = kdba_scan(G.right_corner[Y], B)) >= 0;) {
          if (kdba_bit_is_set(corner_done, B)) continue;
          kdba_1_bit(corner_done, B);
          for (int m = rc_hd[B]; m < rc_hd[B + 1]; m++) add_back(q, rc_items[m]);
        }
      }
    }
    cur = -1;
  }

  // Right to left, restricted at every state to what the first pass had
  // there; true when the first item of production 0 holds at the start.
  bool backward_pass() {
    add_back(fin, 2);
    for (int q = fin; q >= init; q--) {
      shift_backward(q);
      if (kdba_is_empty(back[q])) continue;
      close_backward(q);
    }
    return kdba_bit_is_set(back[init], 1) != 0;
  }

  // basic_item_set := the items both passes reached (with production 0 and
  // the nullable items); the end terminal is look-ahead at both ends.
  void keep_reached_items() {
    kdba_empty(basic_item_set);
    for (int q = init; q <= fin; q++) kdba_or(basic_item_set, back[q]);
    kdba_range(basic_item_set, 0, 4);
    if (G.nullable_item_set != nullptr) kdba_or(basic_item_set, G.nullable_item_set);
    kdba_1_bit(dsa_la_tset[fin], -G.minus_t_nb);
    kdba_1_bit(dsa_la_tset[0], -G.minus_t_nb);
  }
};

}  // namespace

void lexicalizer_filters_forget_grammar() {
  if (segs != nullptr) kdrun_free(segs);
  segs = nullptr;
  seg_nb = -1;
}

bool check_rhs_sequences(int passes) {
  rhs_check c(spf.insideG);
  bool ok = true;
  for (int pass = 0; passes < 0 || pass < passes; pass++) {
    c.compute_yield_borders();
    int erased = c.erase_impossible_sequences();
    // The contexts are taken over the productions the sequences left.
    c.compute_contexts();
    erased += c.erase_out_of_context();
    if (erased == 0) break;
    if (!axiom_has_a_prod(spf.insideG) || make_a_next_reduced_grammar() == 0) {
      ok = false;
      break;
    }
  }
  c.free_sets();
  phase_line(ok ? "\t\tCheck RHS Sequences (TRUE)" : "\t\tCheck RHS Sequences (FALSE)");
  return ok;
}

// An Earley recognition without origins over the DAG, left to right, then
// its mirror right to left: the items that both passes reach are the only
// ones a derivation of a path can use.
bool dynamic_set_automaton() {
  RC_construction();
  set_automaton a(spf.insideG);
  bool ok = a.forward_pass();
  if (ok) ok = a.backward_pass();
  if (ok) a.keep_reached_items();
  a.free_work();
  phase_line(ok ? "\t\tDynamic Set Automaton (TRUE)" : "\t\tDynamic Set Automaton (FALSE)");
  return ok;
}

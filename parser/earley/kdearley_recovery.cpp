// kdearley_recovery.cpp: the range search of the global error recovery and
// the resumption records (see kdearley_recovery.h).
//
// Cost of a range: its candidate resumptions (per item of the left end, at
// most one for each later item of its production) plus one
// closure of the right end's row, the cost of one Earley state.
// Candidates are filtered first: the symbol after the resumed item must be
// readable at the right end (for a non-terminal, one of its first
// terminals), and a completion needs some item waiting for its left side at
// one of its origins before it is validated (one closure of the second
// scratch row).  The later items of a production are looked at word
// by word of the items readable at the right end.  The work of the whole
// search is counted, one unit per item looked at; past
// earley_rcvr_work_budget the trivial recovery ends it.  The items readable
// at a right end are made once per state of the sentence: a pass over the
// items and one over the FOLLOW edges (O(items + non-terminals x
// terminals / 32)), for the few states that are right ends.
#include "kdearley_recovery.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "XxY.h"
#include "idag.h"
#include "for_semact.h"
#include "kdearley_bits.h"
#include "kdearley_recognizer.h"
#include "kderr.h"
#include "kdlexicalizer.h"
#include "kdmem.h"
#include "kdspf.h"

const rcvr_spec_record rcvr_spec_default = {10, 10, 5, 1, 3, 1, 1, 4, true, true};
rcvr_spec_record rcvr_spec = rcvr_spec_default;

void rcvr_spec_set_manager_values() {
  rcvr_spec.range_strategy = 3;
  rcvr_spec.repair_choice = 1;
  rcvr_spec.derivation_bound = 1;
  rcvr_spec.generate_strings = true;
  rcvr_spec.record_derivations = true;
}

void rcvr_spec_set_dependency_values() {
  rcvr_spec.insertion_cost = -1;
  rcvr_spec.deletion_cost = -1;
  rcvr_spec.replacement_cost = 1;
  rcvr_spec.displacement_factor = 2;
}

long earley_rcvr_work_budget = 2000000;

namespace {

rcvr_resumption* recs;  // [1 .. rec_nb]
int rec_nb, rec_cap;
XxY_header resume_hd;  // (right, resume) -> its chain head in resume_head
int* resume_head;
int* resume_tail;  // the chain's last record, where the next one is linked
// The slot in resume_hd of (slot_right, resume), per resumed item, when
// slot_stamp[resume] is slot_serial: the records of a range share their
// right end, and the same resumed items come back range after range.
int* slot_of;
int* slot_stamp;
int slot_right, slot_serial;
KDBA xcld_left;   // states excluded as left ends
KDBM reach;       // p reaches q in the input DAG
KDBM first_t;     // per non-terminal, its first terminals (when first_done)
KDBA first_done;
KDBM direct_t;    // per non-terminal, the terminals that begin one of its productions
KDBA w2item;      // items_read_at(w2item_state), one of w2item_rows
int w2item_state;
// items_read_at per right end, made when first asked (null until then),
// for the w2item_row_nb states of the sentence.
KDBA* w2item_rows;
int w2item_row_nb;
// What items_read_at is made from, per sentence: the items whose rest
// derives the empty string, and the edges "FOLLOW(B) is in FOLLOW(A)"
// (B's production ends with an occurrence of A and nullable symbols), from
// B: edge_to[edge_hd[B] .. edge_hd[B + 1] - 1].
KDBA rest_nullable;
int* edge_hd;
int* edge_to;
// Scratch of items_read_at over a terminal set: the set, the non-terminals
// whose own productions begin with one of them (direct) and those whose
// FIRST or FOLLOW meets it, and a work stack of non-terminals.
KDBA la_terminals, direct_meets, first_meets, follow_meets;
int* nt_stack;
// may_go_on(t, w2item_state), item by item: whether it was asked, and its
// answer.  The kinds of resumption ask it of the same items again and again
// over one right end.
KDBA go_on_asked, go_on_answer;
// The same answers chained per production: next_go[s] is the first item t
// after s, before the final item of s's production, that is in w2item and
// may go on at w2item_state (0 when none).  A production's chain is made
// when one of its items first asks, go_on_made[p] then being go_serial,
// which changes with w2item_state.
int* next_go;
int* go_on_made;
int go_serial;
// The productions holding a kernel item of the range's left end: those
// whose kernel_mark is kernel_serial.
int* kernel_mark;
int kernel_serial;
long work;
bool is_set_up;
// Scratch sets of the taken test: one origin, and the origins a record takes.
KDBA single_origin, taken_origins;

// What the kinds make of a range's predicted items at one right end, kept
// while the left ends come with the same predictions (as the ranges to the
// final state from one left end after another do): the set predicted_list
// (below) was made from, predicted_copy, emptied for each sentence, whose
// grammar numbers its items anew; then, made for go_serial predicted_serial
// (-1: not made), the work of kind_predicted if no production had a kernel
// item (predicted_work) and the items whose production goes on at the
// right end after them (predicted_going_on).
std::vector<KDBA_ELT> predicted_copy;
std::vector<int> predicted_going_on;
long predicted_work;
// The validations made while validation_serial holds (the rows they read
// unchanged: one range's kinds), by left side, ends and origins (in the
// store; null: {left}): a table of open addressing over a power of two,
// where an entry of an older serial is free, at most half full.
struct validation_memo {
  int serial = 0, D = 0, left = -1, right = -1;  // (serial 0: free, before any range)
  uint64_t hash = 0;
  const KDBA_ELT* origins = nullptr;
  long awaited_work = 0;  // the work of finding whether something waits for D
  bool answer = false;
};
std::vector<validation_memo> validation_memos;
int validation_serial;
size_t validation_memo_count;  // the entries of validation_serial
int predicted_serial = -1;

const insideG_record& G() { return spf.insideG; }

void resume_hd_oflw(int old_size, int new_size) {
  resume_head = static_cast<int*>(kdcont_recalloc(resume_head, (static_cast<size_t>(old_size) + 1) * sizeof(int),
                                                  (static_cast<size_t>(new_size) + 1) * sizeof(int)));
  resume_tail = static_cast<int*>(kdcont_recalloc(resume_tail, (static_cast<size_t>(old_size) + 1) * sizeof(int),
                                                  (static_cast<size_t>(new_size) + 1) * sizeof(int)));
}

// The capacity the records of an earlier sentence grew to (at most
// rec_start_cap_max): a sentence's records start there, so that a run of
// alike sentences does not grow and copy them again each time.
const int rec_start_cap_max = 1 << 17;
int rec_start_cap = 64;

__attribute__((noinline)) void grow_records() {
  if (rec_cap > (1 << 29)) kdtrap("earley_glbl_rcvr", "too many resumptions");
  rec_cap = rec_cap == 0 ? rec_start_cap : rec_cap * 2;
  if (rec_cap > rec_start_cap && rec_cap <= rec_start_cap_max) rec_start_cap = rec_cap;
  // Records past rec_nb are never read: the new ones need no clearing.
  recs = static_cast<rcvr_resumption*>(kdcont_realloc(recs, static_cast<size_t>(rec_cap) * sizeof(rcvr_resumption)));
}

// Links record k into the chain of its (right, resume), after those linked
// before it.
inline void link_record(int k) {
  int slot, resume = recs[k].resume;
  if (recs[k].right != slot_right) {
    slot_right = recs[k].right;
    slot_serial++;
  }
  if (slot_stamp[resume] == slot_serial) {
    slot = slot_of[resume];
  } else {
    XxY_set(&resume_hd, slot_right, resume, &slot);
    slot_of[resume] = slot;
    slot_stamp[resume] = slot_serial;
  }
  int last = resume_tail[slot];
  (last == 0 ? resume_head[slot] : recs[last].next) = k;
  resume_tail[slot] = k;
}

inline int add_record(int left, int start, int right, int resume) {
  if (rec_nb + 1 >= rec_cap) grow_records();
  rcvr_resumption& r = recs[++rec_nb];
  r = {left, start, right, resume, 0, 0, false, false};
  return rec_nb;
}

// Links records from..rec_nb into their chains, in order.
void commit_records(int from) {
  for (int k = from; k <= rec_nb; k++) link_record(k);
}

bool is_nullable(int X) {
  return X > 0 && G().nullable_nt_set != nullptr && kdba_bit_is_set(G().nullable_nt_set, X);
}

const KDBA_ELT* first_terminals(int A) {
  const insideG_record& g = G();
  if (!kdba_bit_is_set(first_done, A)) {
    kdba_1_bit(first_done, A);
    KDBA f = first_t[A];
    const KDBA_ELT* lc = g.left_corner[A];
    for (int C = -1; (C = kdba_scan(lc, C)) >= 0;) {
      const KDBA_ELT* d = direct_t[C];
      for (int w = 1, e = kdba_words(static_cast<int>(f[0])); w <= e; w++) f[w] |= d[w];
    }
    // A itself, should the left corners not hold it.
    for (int w = 1, e = kdba_words(static_cast<int>(f[0])); w <= e; w++) f[w] |= direct_t[A][w];
  }
  return first_t[A];
}

// The parts of items_read_at that do not depend on the terminals: which
// items' rests derive the empty string, and the FOLLOW edges.
void set_up_look_ahead_items() {
  const insideG_record& g = G();
  int nt = g.nt_nb + 1, items = g.item_nb + 1;
  rest_nullable = kdba_calloc(items);
  for (int p = 0; p <= g.prod_nb; p++) {
    int f = g.prolon[p + 1] - 1;
    kdba_1_bit(rest_nullable, f);
    for (int i = f - 1; i >= g.prolon[p]; i--) {
      int X = g.lispro[i];
      if (X > 0 && is_nullable(X) && kdba_bit_is_set(rest_nullable, i + 1)) kdba_1_bit(rest_nullable, i);
    }
  }
  // The left side B of each occurrence of A whose rest after it derives
  // the empty string, grouped by B (productions of left side 0 pass no
  // FOLLOW on).
  auto edge_from = [&](int i) {
    int A = g.lispro[i];
    if (A <= 0 || !kdba_bit_is_set(rest_nullable, i + 1)) return 0;
    int B = g.lhs[g.prolis[i]];
    return B > 0 ? B : 0;
  };
  edge_hd = static_cast<int*>(kdcont_alloc(static_cast<size_t>(nt) + 1, sizeof(int)));
  for (int i = 0; i < items; i++)
    if (int B = edge_from(i)) edge_hd[B]++;
  for (int B = 1; B <= nt; B++) edge_hd[B] += edge_hd[B - 1];
  edge_to = static_cast<int*>(kdcont_alloc(static_cast<size_t>(edge_hd[nt]) + 1, sizeof(int)));
  for (int i = items - 1; i >= 0; i--)
    if (int B = edge_from(i)) edge_to[--edge_hd[B]] = g.lispro[i];
  la_terminals = kdba_calloc(-g.minus_t_nb + 1);
  direct_meets = kdba_calloc(nt);
  first_meets = kdba_calloc(nt);
  follow_meets = kdba_calloc(nt);
  nt_stack = static_cast<int*>(kdcont_alloc(static_cast<size_t>(nt) + 1, sizeof(int)));
}

// Fills `into`, empty, with the items at which a terminal of la_terminals can be
// the next input symbol: those whose rest's FIRST holds one, and those
// whose rest derives the empty string and whose left side's FOLLOW holds
// one.  FIRST(A) is the union of the direct terminals of A's left corners;
// FOLLOW(A) holds FIRST of the rest after each occurrence of A, and
// FOLLOW(B) along the edges from B.  Each of them is only asked whether it
// meets the set, so the sets are never made: a pass over the items (from
// the end of each production), and one over the FOLLOW edges from the
// non-terminals that meet it by an occurrence.
void look_ahead_items(KDBA into) {
  const insideG_record& g = G();
  int nt = g.nt_nb + 1, items = g.item_nb + 1;
  kdba_empty(direct_meets);
  for (int C = 1; C < nt; C++)
    if (IS_AND(direct_t[C], la_terminals)) kdba_1_bit(direct_meets, C);
  kdba_empty(first_meets);
  for (int A = 1; A < nt; A++)
    if (IS_AND(g.left_corner[A], direct_meets)) kdba_1_bit(first_meets, A);
  auto has_terminal = [&](int t) { return t <= -g.minus_t_nb && kdba_bit_is_set(la_terminals, t); };
  if (g.lispro[0] < 0 && has_terminal(-g.lispro[0])) kdba_1_bit(into, 0);
  for (int p = 0; p <= g.prod_nb; p++) {
    bool meets = false;  // at the final item
    for (int i = g.prolon[p + 1] - 2; i >= g.prolon[p]; i--) {
      int X = g.lispro[i];
      if (X < 0)
        meets = has_terminal(-X);
      else
        meets = kdba_bit_is_set(first_meets, X) || (is_nullable(X) && meets);
      if (meets) kdba_1_bit(into, i);
    }
  }
  kdba_empty(follow_meets);
  int top = 0;
  for (int i = 0; i < items; i++) {
    int X = g.lispro[i];
    if (X > 0 && !kdba_bit_is_set(follow_meets, X) && kdba_bit_is_set(into, i + 1)) {
      kdba_1_bit(follow_meets, X);
      nt_stack[top++] = X;
    }
  }
  while (top > 0) {
    int B = nt_stack[--top];
    for (int e = edge_hd[B]; e < edge_hd[B + 1]; e++) {
      int A = edge_to[e];
      if (kdba_bit_is_set(follow_meets, A)) continue;
      kdba_1_bit(follow_meets, A);
      nt_stack[top++] = A;
    }
  }
  for (int i = 0; i < items; i++) {
    if (!kdba_bit_is_set(rest_nullable, i) || kdba_bit_is_set(into, i)) continue;
    int A = g.lhs[g.prolis[i]];
    if (A > 0 && kdba_bit_is_set(follow_meets, A)) kdba_1_bit(into, i);
  }
}

void set_up() {
  const insideG_record& g = G();
  int rows = RT_rows;
  int eof = -g.minus_t_nb;
  if (mem_signature_mode) {
    KDPUSH_TOBERESET(recs);
    KDPUSH_TOBERESET(rec_nb);
    KDPUSH_TOBERESET(rec_cap);
    KDPUSH_TOBERESET(resume_hd);
    KDPUSH_TOBERESET(resume_head);
    KDPUSH_TOBERESET(resume_tail);
    KDPUSH_TOBERESET(xcld_left);
    KDPUSH_TOBERESET(reach);
    KDPUSH_TOBERESET(first_t);
    KDPUSH_TOBERESET(first_done);
    KDPUSH_TOBERESET(direct_t);
    KDPUSH_TOBERESET(w2item);
    KDPUSH_TOBERESET(w2item_state);
    KDPUSH_TOBERESET(w2item_rows);
    KDPUSH_TOBERESET(w2item_row_nb);
    KDPUSH_TOBERESET(rest_nullable);
    KDPUSH_TOBERESET(edge_hd);
    KDPUSH_TOBERESET(edge_to);
    KDPUSH_TOBERESET(la_terminals);
    KDPUSH_TOBERESET(direct_meets);
    KDPUSH_TOBERESET(first_meets);
    KDPUSH_TOBERESET(follow_meets);
    KDPUSH_TOBERESET(nt_stack);
    KDPUSH_TOBERESET(go_on_asked);
    KDPUSH_TOBERESET(go_on_answer);
    KDPUSH_TOBERESET(next_go);
    KDPUSH_TOBERESET(go_on_made);
    KDPUSH_TOBERESET(go_serial);
    KDPUSH_TOBERESET(kernel_mark);
    KDPUSH_TOBERESET(kernel_serial);
    KDPUSH_TOBERESET(slot_of);
    KDPUSH_TOBERESET(slot_stamp);
    KDPUSH_TOBERESET(slot_right);
    KDPUSH_TOBERESET(slot_serial);
    KDPUSH_TOBERESET(is_set_up);
    KDPUSH_TOBERESET(single_origin);
    KDPUSH_TOBERESET(taken_origins);
  }
  is_set_up = true;
  XxY_alloc(&resume_hd, "glbl_dag_rcvr_resume_kitems", 256, 1, 0, 0, resume_hd_oflw, nullptr);
  resume_head = static_cast<int*>(kdcont_alloc(static_cast<size_t>(resume_hd.size) + 1, sizeof(int)));
  resume_tail = static_cast<int*>(kdcont_alloc(static_cast<size_t>(resume_hd.size) + 1, sizeof(int)));
  xcld_left = kdba_calloc(rows);
  reach = kdbm_calloc(rows, rows);
  int init = idag.init_state, final = idag.final_state;
  for (int p = final; p >= init; p--) {
    kdba_1_bit(reach[p], p);
    if (p == final) continue;
    for (int pq = idag_first_transition(p); pq < idag_first_transition(p + 1); pq++) {
      int q = idag_target(pq);
      if (q > p && q < rows) kdba_or_with_test(reach[p], reach[q]);
    }
  }
  first_t = kdbm_calloc(g.nt_nb + 1, eof + 1);
  first_done = kdba_calloc(g.nt_nb + 1);
  direct_t = kdbm_calloc(g.nt_nb + 1, eof + 1);
  fill_nt2min_gen_lgth();
  w2item = nullptr;
  w2item_state = -1;
  w2item_rows = static_cast<KDBA*>(kdcont_alloc(static_cast<size_t>(rows), sizeof(KDBA)));
  w2item_row_nb = rows;
  set_up_look_ahead_items();
  go_on_asked = kdba_calloc(g.item_nb + 1);
  go_on_answer = kdba_calloc(g.item_nb + 1);
  next_go = static_cast<int*>(kdcont_alloc(static_cast<size_t>(g.item_nb) + 1, sizeof(int)));
  go_on_made = static_cast<int*>(kdcont_alloc(static_cast<size_t>(g.prod_nb) + 1, sizeof(int)));
  kernel_mark = static_cast<int*>(kdcont_alloc(static_cast<size_t>(g.prod_nb) + 1, sizeof(int)));
  go_serial = kernel_serial = 0;
  slot_of = static_cast<int*>(kdcont_alloc(static_cast<size_t>(g.item_nb) + 1, sizeof(int)));
  slot_stamp = static_cast<int*>(kdcont_alloc(static_cast<size_t>(g.item_nb) + 1, sizeof(int)));
  slot_right = -1;
  slot_serial = 0;
  predicted_copy.clear();
  predicted_serial = -1;
  // (Grown before any range, out of reach of a time-out.)
  kdcritical_zone_enter();
  validation_memos.assign(1024, validation_memo{});
  kdcritical_zone_leave();
  validation_serial = 0;
  validation_memo_count = 0;
  for (int p = 1; p <= g.prod_nb; p++) {
    for (int it = g.prolon[p]; g.lispro[it] != 0; it++) {
      int X = g.lispro[it];
      if (X < 0) {
        kdba_1_bit(direct_t[g.lhs[p]], -X);
        break;
      }
      if (!is_nullable(X)) break;
    }
  }
  work = 0;
}

bool readable(int r, int t) {
  if (r == idag.final_state) return t == -G().minus_t_nb;
  return mlstn2look_ahead_t_set != nullptr && kdba_bit_is_set(mlstn2look_ahead_t_set[r], t);
}

// Something waits for D at one of the origins (null: at `left`).
inline __attribute__((always_inline)) bool is_awaited(int D, const KDBA_ELT* origins, int left) {
  if (origins == nullptr) return RT[left].items_stack != nullptr && RT[left].shift_NT_hd[D] != 0;
  for (int w = 1, e = kdba_words(static_cast<int>(origins[0])); w <= e; w++) {
    for (KDBA_ELT bits = origins[w]; bits != 0; bits &= bits - 1) {
      int o = ((w - 1) << 5) + __builtin_ctz(bits);
      work++;
      if (RT[o].items_stack != nullptr && RT[o].shift_NT_hd[D] != 0) return true;
    }
  }
  return false;
}

// The resumed item t may go on at r: its next terminal can be read there,
// or its next non-terminal can start with a terminal readable there (a
// nullable one too: what follows it is not looked at).  No non-terminal
// starts with the end of input.
bool next_symbol_readable(int t, int r) {
  int X = G().lispro[t];
  if (X == 0) return false;
  if (X < 0) return readable(r, -X);
  if (r == idag.final_state) return false;
  return IS_AND(first_terminals(X), mlstn2look_ahead_t_set[r]);
}

// The same, kept per item for the right end of items_read_at.
bool may_go_on(int t, int r) {
  if (r != w2item_state) return next_symbol_readable(t, r);
  if (kdba_bit_is_set(go_on_asked, t)) return kdba_bit_is_set(go_on_answer, t);
  bool answer = next_symbol_readable(t, r);
  kdba_1_bit(go_on_asked, t);
  if (answer) kdba_1_bit(go_on_answer, t);
  return answer;
}

// Makes next_go's chain of production p for r (the right end of
// items_read_at).
__attribute__((noinline)) void chain_going_on(int p, int r) {
  const insideG_record& g = G();
  go_on_made[p] = go_serial;
  int f = g.prolon[p + 1] - 1, t = 0;
  next_go[f] = 0;
  for (int i = f - 1; i >= g.prolon[p]; i--) {
    next_go[i] = t;
    if (kdba_bit_is_set(w2item, i) && may_go_on(i, r)) t = i;
  }
}

// The first item after s that may go on at r (the right end of
// items_read_at) in next_go's chain, 0 when none.
inline int next_going_on(int s, int r) {
  int p = G().prolis[s];
  if (go_on_made[p] != go_serial) chain_going_on(p, r);
  return next_go[s];
}

bool row_has_items(int l) {
  const earley_row& row = RT[l];
  return row.items_stack != nullptr && (!kdba_is_empty(row.has_sets) || !kdba_is_empty(store_non_kernel_item_sets[l]));
}

// The items at which a terminal readable at r can come next (from the
// look-ahead items per terminal); only they may be resumed at r.  Kept for
// the last r asked.
const KDBA_ELT* items_read_at(int r) {
  if (w2item_state == r) return w2item;
  const insideG_record& g = G();
  w2item_state = r;
  go_serial++;
  kdba_empty(go_on_asked);
  kdba_empty(go_on_answer);
  if (w2item_rows[r] == nullptr) {
    // The row outlives this call: it is made whole before a time-out can
    // jump out of the sentence.
    kdcritical_zone_enter();
    KDBA row = kdba_calloc(g.item_nb + 1);
    int eof = -g.minus_t_nb;
    kdba_empty(la_terminals);
    if (r == idag.final_state) {
      kdba_1_bit(la_terminals, eof);
    } else if (mlstn2look_ahead_t_set != nullptr) {
      // Terminal 0 stands for all of them.
      const KDBA_ELT* la = mlstn2look_ahead_t_set[r];
      for (int t = -1; (t = kdba_scan(la, t)) >= 0 && t <= eof;) {
        if (t > 0) kdba_1_bit(la_terminals, t);
        else
          for (int u = 1; u <= eof; u++) kdba_1_bit(la_terminals, u);
      }
    }
    if (!kdba_is_empty(la_terminals)) look_ahead_items(row);
    w2item_rows[r] = row;
    kdcritical_zone_leave();
  }
  w2item = w2item_rows[r];
  return w2item;
}

// Whether the kinds of resumption that only delete input are allowed.
bool deletes() { return rcvr_spec.deletion_cost != -1; }

// The left end of the range being tried and the row its items are read
// from: the left end's own, or, when the range's attempt may have to be
// undone at that state, its copy in the scratch row.
int rcvr_left = -1, rcvr_left_row = -1;

// The origins of item start at the left end `left` (null: {left}).
const KDBA_ELT* start_origins(int left, int start) {
  return RT_origins(left == rcvr_left ? rcvr_left_row : left, start);
}

// The entries of the range being tried, made in the right end's row once
// every kind has been tried: the kinds read the rows of the left end and
// of the origins only, and the validations of the completions fill the
// second scratch row, which leaves nothing pending for another row.
struct range_entry {
  int item;
  const KDBA_ELT* origins;  // null: {from}
  int from;
};
std::vector<range_entry> range_entries;

// The resumption (l, s) -> (r, t): its entry of t at r, with s's origins
// at l, and its record.  The entries only grow to the range's resumptions;
// a time-out is held off while they grow.
void make_resumption(int l, int s, int r, int t) {
  if (range_entries.size() == range_entries.capacity()) {
    kdcritical_zone_enter();
    range_entries.reserve(2 * range_entries.capacity() + 64);
    kdcritical_zone_leave();
  }
  range_entries.push_back({t, start_origins(l, s), l});
  add_record(l, s, r, t);
}

// The items of the right end a validation looks at: those at which a
// terminal readable there can come next.
const KDBA_ELT* validation_items;

// Item i, put on the scratch row by a validation, goes on at r.
bool goes_on_after_completion(int i, int r) {
  return G().lispro[i] != 0 && kdba_bit_is_set(validation_items, i) && may_go_on(i, r);
}

// The kinds of resumption of a range, in the order they are tried.
enum rcvr_kind {
  kind_deletion = 1,       // a kernel item resumed unchanged: the input is deleted
  kind_predicted,          // a predicted item resumed at a later item of its production
  kind_kernel,             // a kernel item resumed at a later item of its production
  kind_left_completion,    // a production completed at the left end, completed at the right end
  kind_kernel_completion,  // a kernel item's production completed at the right end
  kind_last = kind_kernel_completion
};

// The items of left_items, listed once per range.
std::vector<int> kernel_list, predicted_list;

// The left end's items for the kinds: those shifted into it (kernel) and
// their predictions.
struct left_items {
  const KDBA_ELT* shifted;
  const KDBA_ELT* predicted;
  int words;

  // Word w (from 0) of the kernel items: those shifted, less the predicted.
  KDBA_ELT kernel_word(int w) const {
    KDBA_ELT p = 0;
    int n = static_cast<int>(predicted[0]);
    if (w < kdba_words(n)) {
      p = predicted[1 + w];
      if (w == (n - 1) >> 5 && ((n - 1) & 31) != 31) p &= (KDBA_ELT(2) << ((n - 1) & 31)) - 1;
    }
    return shifted[1 + w] & ~p;
  }

  // Calls f on each item of the production items (the kernel, or the
  // predictions) in increasing order, from the lists that collect made.
  template <class F>
  void each(bool kernel, F f) const {
    for (int s : kernel ? kernel_list : predicted_list) f(s);
  }

  // Lists the items that each goes over: the kinds go over them again and
  // again, and the sets do not change while a range is tried (only the
  // right end's row takes items).
  // The lists live for the run and only grow to the grammar's item count;
  // a time-out is held off while they grow, so that no jump leaves the
  // heap in the middle of a reallocation.
  // The predicted items are listed again only when they are not those
  // predicted_list was made from.
  void collect() const {
    kdcritical_zone_enter();
    kernel_list.clear();
    scan(true, [](int s) { kernel_list.push_back(s); });
    if (!same_predictions()) {
      size_t n = static_cast<size_t>(kdba_words(static_cast<int>(predicted[0]))) + 1;
      predicted_copy.assign(predicted, predicted + n);
      predicted_serial = -1;
      predicted_list.clear();
      scan(false, [](int s) { predicted_list.push_back(s); });
    }
    kdcritical_zone_leave();
  }

  // The predicted items are those predicted_list was made from.
  bool same_predictions() const {
    size_t n = static_cast<size_t>(kdba_words(static_cast<int>(predicted[0]))) + 1;
    return predicted_copy.size() == n && memcmp(predicted_copy.data(), predicted, n * sizeof(KDBA_ELT)) == 0;
  }

  // Makes what the kinds keep of predicted_list at r (go_serial), unless
  // made.  Called after collect.
  void keep_predictions(int r) const {
    if (predicted_serial == go_serial) return;
    const insideG_record& g = G();
    kdcritical_zone_enter();
    predicted_going_on.clear();
    predicted_work = 0;
    for (int s : predicted_list) {
      if (g.lispro[s] == 0) continue;
      int f = g.prolon[g.prolis[s] + 1] - 1;
      predicted_work += f - 1 - s;
      if (next_going_on(s, r) != 0) predicted_going_on.push_back(s);
    }
    predicted_serial = go_serial;
    kdcritical_zone_leave();
  }

  template <class F>
  void scan(bool kernel, F f) const {
    const KDBA_ELT* set = kernel ? shifted : predicted;
    int n = kernel ? words : kdba_words(static_cast<int>(predicted[0]));
    int item_nb = G().item_nb;
    for (int w = 1; w <= n; w++) {
      for (KDBA_ELT bits = kernel ? kernel_word(w - 1) : set[w]; bits != 0; bits &= bits - 1) {
        int s = ((w - 1) << 5) + __builtin_ctz(bits);
        if (s > item_nb || G().prolis[s] == 0) continue;  // production 0: the trivial recovery only
        f(s);
      }
    }
  }
};

// The lowest t in [lo, hi] whose bit is set in the words that word(w)
// gives (bit t in word t / 32), -1 when none is.
template <class W>
inline int first_bit_in(int lo, int hi, W word) {
  if (lo > hi) return -1;
  int w = lo >> 5, last = hi >> 5;
  KDBA_ELT c = word(w) & (~KDBA_ELT(0) << (lo & 31));
  for (;;) {
    if (w == last) c &= (KDBA_ELT(2) << (hi & 31)) - 1;
    if (c != 0) return (w << 5) + __builtin_ctz(c);
    if (w == last) return -1;
    c = word(++w);
  }
}

// The final item of item s's production.
inline int final_item_of(int s) { return G().prolon[G().prolis[s] + 1] - 1; }

// Makes the resumptions from start item s at each later item t of its
// production up to `last`, in order (those that are resumable at r), and
// counts one unit of work per item looked at.
inline void resume_later_items(int l, int s, int r, int last) {
  work += last - s;
  for (int t = next_going_on(s, r); t != 0 && t <= last; t = next_go[t]) earley_glbl_rcvr_set(l, s, r, t);
}

// Makes the resumptions of one kind for the range (l, r): each through
// earley_glbl_rcvr_set, each completion once earley_glbl_rcvr_reduce_pre
// has validated it.  The later items of a production are looked at word by
// word of those that may go on at r, the work counted as if one by one.
void try_kind(int kind, int l, int r, const left_items& items, const KDBA_ELT* w2item) {
  const insideG_record& g = G();
  switch (kind) {
    case kind_deletion:
      if (r == l) return;
      items.each(true, [&](int s) {
        work++;
        earley_glbl_rcvr_set(l, s, r, s);
      });
      return;
    case kind_predicted:
      // Up to the next item that is itself a kernel item of the left end:
      // from there on the kernel kinds resume it.
      // Only productions with a kernel item are searched for one.
      // The work is that of the productions without a kernel item, less in
      // those with one the items after it; only the items whose production
      // goes on at r after them are looked at for resumptions.
      kernel_serial++;
      items.each(true, [&](int s) { kernel_mark[g.prolis[s]] = kernel_serial; });
      items.keep_predictions(r);
      work += predicted_work;
      {
        auto up_to = [&](int s, int last) {
          if (kernel_mark[g.prolis[s]] != kernel_serial) return last;
          int kernel = first_bit_in(s + 1, last, [&](int w) { return items.kernel_word(w); });
          return kernel >= 0 ? kernel : last;
        };
        // The kernel items of a production are listed one after the other.
        int p = -1, n = static_cast<int>(items.predicted[0]);
        for (int k : kernel_list) {
          if (g.prolis[k] == p) continue;
          p = g.prolis[k];
          int last = g.prolon[p + 1] - 2;
          for (int s = g.prolon[p]; s <= last && s < n; s++)
            if (kdba_bit_is_set(items.predicted, s)) work -= last - up_to(s, last);
        }
        for (int s : predicted_going_on) {
          int last = up_to(s, final_item_of(s) - 1);
          for (int t = next_going_on(s, r); t != 0 && t <= last; t = next_go[t]) earley_glbl_rcvr_set(l, s, r, t);
        }
      }
      return;
    case kind_kernel:
      items.each(true, [&](int s) {
        if (g.lispro[s] != 0) resume_later_items(l, s, r, final_item_of(s) - 1);
      });
      return;
    case kind_left_completion:
      // The input between the ends goes and nothing is generated: a
      // deletion, which field 2 at -1 forbids.
      if (r == l || !deletes()) return;
      items.each(true, [&](int s) {
        work++;
        if (g.lispro[s] == 0 && earley_glbl_rcvr_reduce_pre(l, s, r, w2item)) make_resumption(l, s, r, s);
      });
      return;
    default:
      // The production of each kernel item, its rest generated.
      items.each(true, [&](int s) {
        if (g.lispro[s] == 0) return;
        int f = final_item_of(s);
        work += f - s;
        if (earley_glbl_rcvr_reduce_pre(l, s, r, w2item)) make_resumption(l, s, r, f);
      });
      return;
  }
}

// The highest dead end, where the range search started.
int rcvr_dead_end = -1;

// Tries the resumptions of one range; answers whether it won.  The rows of
// the dead end hold the left ends of the later ranges: for an insertion
// there they are first copied into the scratch row, where the left end's
// items are read, and a failed attempt copies them back; a range of width
// > 0 that ends there trades them with the scratch row's, and a failed
// attempt trades them back.  Before a range of width > 0 the right end's
// rows are emptied, so that they hold the range's resumptions alone; a
// failed attempt empties them again.
//
// The kinds are tried in order; once one has made a resumption, rcvr_spec
// field 8 more kinds are still tried (none for an insertion).  The axiom's
// own resumption (the trivial recovery) is made only when no kind made
// anything over the whole sentence.
bool try_range(int l, int r) {
  const insideG_record& g = G();
  work++;
  // Also skipped: a right end that the left end does not reach, with no
  // input between them, where a resumption would join two paths of the
  // lattice that no path links.
  if (kdba_bit_is_set(xcld_left, l) || !row_has_items(l) || !kdba_bit_is_set(reach[l], r)) return false;
  if (r != idag.final_state && kdba_is_empty(mlstn2look_ahead_t_set[r])) return false;
  const KDBA_ELT* w2item = items_read_at(r);
  bool keep = r == rcvr_dead_end || l == r;
  if (l == r) {
    earley_rcvr_copy_row(working_rcvr_mlstn, r);
  } else {
    if (keep) earley_rcvr_swap_rows(working_rcvr_mlstn, r);
    earley_rcvr_clear_row(r);
  }
  int from = l == r ? working_rcvr_mlstn : l;
  rcvr_left = l;
  rcvr_left_row = from;
  int mark = rec_nb + 1;
  range_entries.clear();
  validation_serial++;
  validation_memo_count = 0;
  left_items items = {RT[from].has_sets, store_non_kernel_item_sets[from], kdba_words(g.item_nb + 1)};
  items.collect();
  int after = rcvr_spec.kinds_after_success;
  int first_found = 0;
  for (int kind = kind_deletion; kind <= kind_last; kind++) {
    if (first_found != 0 && (l == r || kind > first_found + after)) break;
    int before = rec_nb;
    try_kind(kind, l, r, items, w2item);
    if (first_found == 0 && rec_nb > before) first_found = kind;
  }
  if (first_found == 0 && l == idag.init_state && r == idag.final_state) earley_glbl_rcvr_set(l, 1, r, 2);
  rcvr_left = -1;
  if (rec_nb >= mark) {
    earley_rcvr_open_row(r);
    bool completed = false;
    for (const range_entry& en : range_entries) completed |= earley_rcvr_enter(en.item, en.origins, en.from);
    earley_rcvr_close_row(r, completed);
    work += RT[r].shift_NT_hd[0];
    if (earley_rcvr_row_goes_on(r)) {
      commit_records(mark);
      for (int q = l + 1; q < r; q++) kdba_1_bit(xcld_left, q);
      earley_rcvr_activate(r);
      return true;
    }
  } else if (!(keep && l < r)) {
    // Nothing was entered: the row is as the range found it.
    return false;
  }
  rec_nb = mark - 1;
  if (l == r)
    earley_rcvr_copy_row(r, working_rcvr_mlstn);
  else if (keep)
    earley_rcvr_swap_rows(working_rcvr_mlstn, r);
  else
    earley_rcvr_clear_row(r);
  return false;
}

// The whole sentence replaced by a string of the axiom.
int trivial_recovery() {
  int s = idag.init_state, f = idag.final_state;
  int mark = rec_nb + 1;
  earley_rcvr_open_row(f);
  earley_rcvr_enter(2, RT_origins(s, 1), s);
  add_record(s, 1, f, 2);
  commit_records(mark);
  earley_rcvr_activate(f);
  return f;
}

// The candidate ranges after the first one, (e, e), in the order of a range
// strategy (rcvr_spec field 5), with s and f the DAG's initial and final
// states.  `next` moves (l, r) to the range after it and answers false past
// the last one, which is always (s, f).  Widths are those of the windows
// (strategies 3 and 4).
struct range_walk {
  int strategy, e, s, f;
  int l, r, delta;
  bool started;

  // The first right end above e (e itself when e is the final state).
  int right_start() const { return e + 1 <= f ? e + 1 : f; }

  void window_start() {
    if (strategy == 3) {
      l = e;
      r = e + delta;
      if (r > f) {
        r = f;
        l = f - delta;
      }
    } else {
      l = e - delta;
      r = e;
      if (l < s) {
        l = s;
        r = s + delta;
      }
    }
  }

  bool next() {
    if (!started) {
      started = true;
      delta = 1;
      switch (strategy) {
        case 1:
        case 2:
          l = e;
          r = right_start();
          if (l == r) l--;
          break;
        default: window_start(); break;
      }
      return l >= s && r <= f && l < r;
    }
    if (l == s && r == f) return false;
    switch (strategy) {
      case 1:
        // Widen to the right; at f, one state further left, from e+1 again.
        if (r < f) {
          r++;
        } else {
          l--;
          r = right_start();
        }
        return true;
      case 2:
        // For each right end from e+1 up, the left end from e down to s.
        if (l > s) {
          l--;
        } else {
          r++;
          l = r > e ? e : r - 1;
        }
        return true;
      case 4:
        // Windows from (e - delta, e), sliding right up to the left end e
        // or the right end f.
        if (l < e && r < f) {
          l++;
          r++;
          return true;
        }
        delta++;
        window_start();
        return true;
      default:
        // Windows from (e, e + delta), sliding left while the right end
        // stays above e + 1 (or is f) and the left end at s or above.
        if (r > e + 1) {
          l--;
          r--;
          if (l >= s && (r >= e + 1 || r == f)) return true;
        }
        do {
          delta++;
          if (delta > f - s) return false;
          window_start();
        } while (!(l >= s && (r >= e + 1 || r == f)));
        return true;
    }
  }
};

}  // namespace

bool earley_glbl_rcvr_set(int left, int start, int right, int resume) {
  const insideG_record& g = G();
  if (!deletes() && start == resume && left < right) return false;
  if (g.lispro[resume] == 0 || !kdba_bit_is_set(items_read_at(right), resume) || !may_go_on(resume, right))
    return false;
  make_resumption(left, start, right, resume);
  return true;
}

bool earley_glbl_rcvr_reduce_pre(int left, int item, int right, const KDBA_ELT* w2titem) {
  const insideG_record& g = G();
  int D = g.lhs[g.prolis[item]];
  const KDBA_ELT* origins = start_origins(left, item);
  work++;
  // The answer depends on D and the origins only: kept for each D and
  // origins asked over the same ends, with the work of the search for an
  // origin that waits for D, which a second asking counts again.
  size_t words = origins == nullptr ? 0 : static_cast<size_t>(kdba_words(static_cast<int>(origins[0]))) + 1;
  uint64_t hash = (static_cast<uint64_t>(D) * 0x9e3779b97f4a7c15ULL) ^ static_cast<uint64_t>(left) ^
                  (static_cast<uint64_t>(right) << 32);
  for (size_t w = 0; w < words; w++) hash = (hash ^ origins[w]) * 0x100000001b3ULL;
  hash ^= hash >> 29;
  auto same = [&](const validation_memo& m) {
    if (m.hash != hash || m.D != D || m.left != left || m.right != right) return false;
    if (origins == nullptr || m.origins == nullptr) return origins == m.origins;
    return memcmp(m.origins, origins, words * sizeof(KDBA_ELT)) == 0;
  };
  // The entry of this key, or the free one where it goes.
  auto slot = [&]() -> validation_memo& {
    size_t mask = validation_memos.size() - 1;
    for (size_t at = static_cast<size_t>(hash) & mask;; at = (at + 1) & mask) {
      validation_memo& m = validation_memos[at];
      if (m.serial != validation_serial || same(m)) return m;
    }
  };
  {
    const validation_memo& m = slot();
    if (m.serial == validation_serial) {
      work += m.awaited_work;
      return m.answer;
    }
  }
  // Nothing can follow where nothing waits for D.
  long before = work;
  bool answer = is_awaited(D, origins, left);
  long awaited_work = work - before;
  if (answer) {
    validation_items = w2titem != nullptr ? w2titem : items_read_at(right);
    is_during_reduce_rcvr_validation = true;
    answer = earley_rcvr_validate(working_rcvr_mlstn + 1, right, final_item_of(item), origins, left,
                                  goes_on_after_completion);
    is_during_reduce_rcvr_validation = false;
  }
  if (2 * (validation_memo_count + 1) > validation_memos.size()) {
    // Twice as many entries, this range's moved over (out of reach of a
    // time-out).
    kdcritical_zone_enter();
    std::vector<validation_memo> old(2 * validation_memos.size());
    old.swap(validation_memos);
    size_t mask = validation_memos.size() - 1;
    for (const validation_memo& m : old) {
      if (m.serial != validation_serial) continue;
      size_t at = static_cast<size_t>(m.hash) & mask;
      while (validation_memos[at].serial == validation_serial) at = (at + 1) & mask;
      validation_memos[at] = m;
    }
    kdcritical_zone_leave();
  }
  slot() = {validation_serial, D, left, right, hash, origins, awaited_work, answer};
  validation_memo_count++;
  return answer;
}

int earley_glbl_rcvr(int e) {
  if (!is_set_up) set_up();
  is_error_detected = true;
  is_during_error_rcvr_processing = true;
  // From now on every terminal of a state is a look-ahead.
  if (mlstn2la_tset != nullptr) mlstn2look_ahead_t_set = mlstn2la_tset;
  int s = idag.init_state, f = idag.final_state;
  int found = -1;
  if (for_semact.error_range != nullptr) {
    // A module proposes the ranges, each from the previous one; a false
    // answer ends the search.
    int l = e, r = e;
    rcvr_dead_end = e;
    while (found < 0 && for_semact.error_range(e, l, r, &l, &r)) {
      if (work > earley_rcvr_work_budget) {
        found = trivial_recovery();
      } else if (l >= s && r <= f && l < r && try_range(l, r)) {
        found = r;
      }
    }
    is_during_error_rcvr_processing = false;
    return found;
  }
  // First an insertion where recognition stopped, unless insertions are
  // forbidden.
  rcvr_dead_end = e;
  if (rcvr_spec.insertion_cost != -1 && try_range(e, e)) found = e;
  int strategy = rcvr_spec.range_strategy >= 1 && rcvr_spec.range_strategy <= 4 ? rcvr_spec.range_strategy : 3;
  range_walk walk = {strategy, e, s, f, e, e, 0, false};
  while (found < 0 && walk.next()) {
    if (work > earley_rcvr_work_budget) {
      found = trivial_recovery();
      break;
    }
    if (try_range(walk.l, walk.r)) found = walk.r;
  }
  is_during_error_rcvr_processing = false;
  return found;
}

int earley_rcvr_first(int right, int resume) {
  if (!is_set_up) return 0;
  int slot = XxY_is_set(&resume_hd, right, resume);
  return slot == 0 ? 0 : resume_head[slot];
}

rcvr_resumption& earley_rcvr_record(int k) { return recs[k]; }

namespace {

KDBA scratch_of(KDBA* a, int n) {
  if (*a == nullptr) {
    *a = kdba_calloc(n);
  } else if (static_cast<int>((*a)[0]) != n) {
    kdcont_free(*a);
    *a = kdba_calloc(n);
  }
  return *a;
}

// Some record of k's (right, resume) before k, from the same left end,
// meets the origins.
bool earlier_meets(int k, bool (*meets)(int, const KDBA_ELT*), const KDBA_ELT* origins) {
  for (int m = earley_rcvr_first(recs[k].right, recs[k].resume); m != 0 && m != k; m = recs[m].next)
    if (recs[m].left == recs[k].left && meets(m, origins)) return true;
  return false;
}

// k is the first record of its left end whose start meets origin o.
bool takes(int k, bool (*meets)(int, const KDBA_ELT*), int n, int o) {
  KDBA one = scratch_of(&single_origin, n);
  kdba_empty(one);
  kdba_1_bit(one, o);
  return meets(k, one) && !earlier_meets(k, meets, one);
}

}  // namespace

const KDBA_ELT* earley_rcvr_taken_origins(int k, bool (*meets)(int, const KDBA_ELT*), const KDBA_ELT* origins) {
  if (!meets(k, origins)) return nullptr;
  if (!earlier_meets(k, meets, origins)) return origins;
  // Earlier records of the same left end meet some of the origins: k takes
  // those that none of them meets, so that each origin has its record.
  int n = static_cast<int>(origins[0]);
  KDBA mine = scratch_of(&taken_origins, n);
  kdba_empty(mine);
  bool any = false;
  for (int o = -1; (o = kdba_scan(origins, o)) >= 0;) {
    if (!takes(k, meets, n, o)) continue;
    kdba_1_bit(mine, o);
    any = true;
  }
  return any ? mine : nullptr;
}

bool earley_rcvr_is_taken(int k, bool (*meets)(int, const KDBA_ELT*), const KDBA_ELT* origins) {
  return earley_rcvr_taken_origins(k, meets, origins) != nullptr;
}

void earley_rcvr_free_search() {
  if (!is_set_up) return;
  if (resume_hd.is_allocated) XxY_free(&resume_hd);
  memset(&resume_hd, 0, sizeof resume_hd);
  if (w2item_rows != nullptr)
    for (int q = 0; q < w2item_row_nb; q++)
      if (w2item_rows[q] != nullptr) kdcont_free(w2item_rows[q]);
  void* blocks[] = {recs,         resume_head,  resume_tail,  xcld_left,     first_done,    w2item_rows,
                    go_on_asked,  go_on_answer, single_origin, taken_origins, next_go,      go_on_made,
                    kernel_mark,  slot_of,      slot_stamp,   rest_nullable, edge_hd,       edge_to,
                    la_terminals, direct_meets, first_meets,  follow_meets,  nt_stack};
  for (void* b : blocks)
    if (b != nullptr) kdcont_free(b);
  recs = nullptr;
  resume_head = resume_tail = nullptr;
  xcld_left = first_done = w2item = go_on_asked = go_on_answer = single_origin = taken_origins = nullptr;
  rest_nullable = la_terminals = direct_meets = first_meets = follow_meets = nullptr;
  w2item_rows = nullptr;
  w2item_row_nb = 0;
  next_go = go_on_made = kernel_mark = slot_of = slot_stamp = edge_hd = edge_to = nt_stack = nullptr;
  w2item_state = -1;
  if (reach != nullptr) kdbm_free(reach);
  if (first_t != nullptr) kdbm_free(first_t);
  if (direct_t != nullptr) kdbm_free(direct_t);
  reach = first_t = direct_t = nullptr;
  rec_nb = rec_cap = 0;
  is_set_up = false;
}

int earley_rcvr_record_count() { return rec_nb; }

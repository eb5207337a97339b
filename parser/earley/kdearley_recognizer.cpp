// kdearley_recognizer.cpp: Earley recognition of the input DAG with the
// sentence grammar.
//
// States are processed in increasing order (every transition goes up).  When
// state q is taken, every transition into it has been shifted, so its kernel
// is complete; its predictions (precomputed left-corner closures) are then
// entered, and its transitions shifted into their targets, where the
// completions are done at once, origin by origin from the highest down.
// Nullable symbols are stepped over when an item is entered, so an empty
// derivation never needs a completion.  Each item is stored once per state
// with one origin set; an item that gains origins passes only the new ones
// on (to the item after a nullable symbol, or to the pending completions of
// its left side).
//
// Cost per state: its predicted items once, plus for every shift the items
// of one list; each (item, state, origin) triple is propagated at most once.
#include <cstring>

#include "idag.h"
#include "kdearley_bits.h"
#include "kdearley_recognizer.h"
#include "kderr.h"
#include "kdlexicalizer.h"
#include "kdmem.h"
#include "kdoptions.h"
#include "kdspf.h"
#include "kdtime.h"

earley_row* RT;
int RT_rows;
KDBM non_kernel_item_sets;
KDBM store_non_kernel_item_sets;
KDBM RT_left_corner;
KDBM mlstn2look_ahead_t_set;
kdba_bag shift_bag;
bool is_error_detected;
bool is_during_error_rcvr_processing;
bool is_during_reduce_rcvr_validation;
int working_rcvr_mlstn;

source_coord (*earley_token_coord)(int tok_no);

namespace {

const size_t first_bag_words_cap = size_t(1) << 16;

KDBA pq_t_set, mlstn_active_set, dead_ends, lhs_order_set;
KDBM ntXindex_set;
int ntXindex_rows;
int row_size;

// The row being filled.
int T2_state;
earley_row* T2;
KDBA T2_left_corner, T2_non_kernel_item_set, T2_store_non_kernel_item_set, T2_look_ahead_t_set;

const insideG_record& G() { return spf.insideG; }

earley_row& row(int q) {
  earley_row& r = RT[q];
  if (r.items_stack == nullptr) {
    const insideG_record& g = G();
    size_t nts = static_cast<size_t>(g.nt_nb) + 1;
    r.shift_NT_hd = static_cast<int*>(kdcont_alloc(nts, sizeof(int)));
    r.reduce_NT_hd = static_cast<int*>(kdcont_alloc(nts, sizeof(int)));
    r.items_stack = static_cast<int*>(kdcont_malloc((static_cast<size_t>(row_size) + 1) * sizeof(int)));
    size_t items = static_cast<size_t>(g.item_nb) + 1;
    r.index_sets = static_cast<KDBA*>(kdcont_malloc(items * sizeof(KDBA)));
    r.backward_index_sets = static_cast<KDBA*>(kdcont_malloc(items * sizeof(KDBA)));
    r.has_sets = kdba_calloc(static_cast<int>(items));
  }
  return r;
}

void set_T2(int q) {
  T2_state = q;
  T2 = &row(q);
  T2_left_corner = RT_left_corner[q];
  T2_non_kernel_item_set = non_kernel_item_sets[q];
  T2_store_non_kernel_item_set = store_non_kernel_item_sets[q];
  T2_look_ahead_t_set = mlstn2look_ahead_t_set != nullptr ? mlstn2look_ahead_t_set[q] : nullptr;
}

void list_terminal_item(int item) { T2->items_stack[T2->shift_NT_hd[0]++] = item; }

// Appends item to list B of the row; the first use of the list predicts B:
// every left corner of B not yet predicted in the row adds its initial
// items (the row's predictions then hold the closure of B's prediction).
void list_nt_item(int B, int item) {
  const insideG_record& g = G();
  if (T2->shift_NT_hd[B] == 0 && !kdba_bit_is_set(T2_left_corner, B)) {
    const KDBA_ELT* lc = g.left_corner[B];
    for (int w = 1, e = kdba_words(static_cast<int>(lc[0])); w <= e; w++) {
      KDBA_ELT fresh = lc[w] & ~T2_left_corner[w];
      if (fresh == 0) continue;
      T2_left_corner[w] |= fresh;
      for (; fresh != 0; fresh &= fresh - 1) {
        int C = ((w - 1) << 5) + __builtin_ctz(fresh);
        for (int k = g.nt2lc_initial_hd[C]; k < g.nt2lc_initial_hd[C + 1]; k++)
          kdba_1_bit(T2_non_kernel_item_set, g.nt2lc_initial_items[k]);
      }
    }
  }
  T2->items_stack[g.nt2item_base[B] + T2->shift_NT_hd[B]++] = item;
}

void list_final_item(int D, int item) {
  T2->items_stack[G().nt2prod_base[D] + T2->reduce_NT_hd[D]++] = item;
}

bool is_nullable(int X) {
  return X > 0 && G().nullable_nt_set != nullptr && kdba_bit_is_set(G().nullable_nt_set, X);
}

// Enters `item` in the row being filled with the origins `origins` (null:
// {from}) and the backward state `back`.  Answers whether a final item
// gained origins.
bool enter_item(int item, const KDBA_ELT* origins, int from, int back) {
  const insideG_record& g = G();
  int r = T2_state;
  bool is_new = !kdba_bit_is_set(T2->has_sets, item);
  if (is_new) {
    kdba_1_bit(T2->has_sets, item);
    T2->index_sets[item] = kdba_bag_get(&shift_bag, r + 1);
    T2->backward_index_sets[item] = kdba_bag_get(&shift_bag, r + 1);
  }
  KDBA set = T2->index_sets[item];
  kdba_1_bit(T2->backward_index_sets[item], back);
  // The origins this item gains: only those travel on.
  int X = g.lispro[item];
  bool gained;
  if (X == 0) {
    int D = g.lhs[g.prolis[item]];
    KDBA pending = ntXindex_set[D];
    if (origins == nullptr) {
      gained = !kdba_bit_is_set(set, from);
      if (gained) {
        kdba_1_bit(set, from);
        kdba_1_bit(pending, from);
      }
    } else {
      KDBA_ELT any = 0;
      for (int w = 1, e = kdba_min_words(set, origins); w <= e; w++) {
        KDBA_ELT d = origins[w] & ~set[w];
        set[w] |= d;
        pending[w] |= d;
        any |= d;
      }
      gained = any != 0;
    }
    if (is_new) list_final_item(D, item);
    if (gained) kdba_1_bit(lhs_order_set, D);
    return gained;
  }
  if (origins == nullptr) {
    gained = !kdba_bit_is_set(set, from);
    kdba_1_bit(set, from);
  } else {
    gained = OR(set, origins);
  }
  if (is_new) {
    if (X < 0) {
      if (T2_look_ahead_t_set == nullptr || kdba_bit_is_set(T2_look_ahead_t_set, -X)) list_terminal_item(item);
    } else {
      list_nt_item(X, item);
    }
  }
  if (gained && is_nullable(X)) return enter_item(item + 1, set, r, r);
  return false;
}

// Advances the items of row q waiting for A (A = 0: for a terminal of
// pq_t_set) into row r, newest first.
bool shift(int A, int r, int q, bool* completed) {
  const insideG_record& g = G();
  (void)r;  // the row being filled (set_T2)
  earley_row& from = RT[q];
  int base = A == 0 ? 0 : g.nt2item_base[A];
  int count = A == 0 ? from.shift_NT_hd[0] : from.shift_NT_hd[A];
  bool advanced = false;
  for (int k = count - 1; k >= 0; k--) {
    int i = from.items_stack[base + k];
    if (A == 0 && !kdba_bit_is_set(pq_t_set, -g.lispro[i])) continue;
    advanced = true;
    if (enter_item(i + 1, RT_origins(q, i), q, q)) *completed = true;
  }
  return advanced;
}

// Completes at r the left sides with pending origins, from origin q down.
void scan_reduce(int origin, int r) {
  const insideG_record& g = G();
  bool completed = false;
  while (origin >= 0) {
    bool again = true;
    while (again) {
      again = false;
      for (int D = g.nt_nb + 1; (D = kdba_1_rlscan(lhs_order_set, D)) > 0;) {
        if (!kdba_bit_is_set(ntXindex_set[D], origin)) continue;
        kdba_0_bit(ntXindex_set[D], origin);
        if (RT[origin].items_stack != nullptr && RT[origin].shift_NT_hd[D] != 0) shift(D, r, origin, &completed);
        again = true;
      }
    }
    int next = -1;
    for (int D = g.nt_nb + 1; (D = kdba_1_rlscan(lhs_order_set, D)) > 0;) {
      int o = kdba_1_rlscan(ntXindex_set[D], origin);
      if (o < 0) {
        kdba_0_bit(lhs_order_set, D);
        continue;
      }
      if (o > next) next = o;
    }
    origin = next;
  }
}

void process_non_kernel(int q) {
  const insideG_record& g = G();
  for (int i = -1; (i = kdba_scan_reset(T2_non_kernel_item_set, i)) >= 0;) {
    kdba_1_bit(T2_store_non_kernel_item_set, i);
    int X = g.lispro[i];
    int p = g.prolis[i];
    bool first = i == g.prolon[p];
    bool present = kdba_bit_is_set(T2->has_sets, i);
    if (!first) {
      if (!present) {
        kdba_1_bit(T2->has_sets, i);
        T2->index_sets[i] = kdba_bag_get(&shift_bag, q + 1);
        T2->backward_index_sets[i] = kdba_bag_get(&shift_bag, q + 1);
      }
      kdba_1_bit(T2->index_sets[i], q);
      kdba_1_bit(T2->backward_index_sets[i], q);
    }
    if (present) continue;
    if (X < 0) {
      if (T2_look_ahead_t_set == nullptr || kdba_bit_is_set(T2_look_ahead_t_set, -X)) list_terminal_item(i);
    } else if (X > 0) {
      list_nt_item(X, i);
    } else {
      list_final_item(g.lhs[p], i);
    }
  }
}

// After an error, a state revisited processes only its new predictions.
void process_non_kernel_filtering() {
  if (is_error_detected) kdba_minus(T2_non_kernel_item_set, T2_store_non_kernel_item_set);
}

void free_kdbm(KDBM* m) {
  if (*m != nullptr) {
    kdbm_free(*m);
    *m = nullptr;
  }
}
void free_kdba(KDBA* a) {
  if (*a != nullptr) {
    kdcont_free(*a);
    *a = nullptr;
  }
}

}  // namespace

void earley_allocate_recognizer() {
  const insideG_record& g = G();
  if (mem_signature_mode) {
    KDPUSH_TOBERESET(RT);
    KDPUSH_TOBERESET(RT_rows);
    KDPUSH_TOBERESET(non_kernel_item_sets);
    KDPUSH_TOBERESET(store_non_kernel_item_sets);
    KDPUSH_TOBERESET(RT_left_corner);
    KDPUSH_TOBERESET(shift_bag);
    KDPUSH_TOBERESET(ntXindex_set);
    KDPUSH_TOBERESET(lhs_order_set);
    KDPUSH_TOBERESET(pq_t_set);
    KDPUSH_TOBERESET(mlstn_active_set);
    KDPUSH_TOBERESET(dead_ends);
  }
  RT_rows = n + 4;
  row_size = g.nt2prod_base[g.nt_nb] + (g.npg[g.nt_nb + 1] - g.npg[g.nt_nb]);
  RT = static_cast<earley_row*>(kdcont_alloc(static_cast<size_t>(RT_rows), sizeof(earley_row)));
  non_kernel_item_sets = kdbm_calloc(RT_rows, g.item_nb + 1);
  store_non_kernel_item_sets = kdbm_calloc(RT_rows, g.item_nb + 1);
  RT_left_corner = kdbm_calloc(RT_rows, g.nt_nb + 1);
  ntXindex_rows = g.nt_nb + 1;
  ntXindex_set = kdbm_calloc(ntXindex_rows, RT_rows);
  lhs_order_set = kdba_calloc(g.nt_nb + 1);
  // The bag grows by blocks: start small whatever the sentence's size.
  size_t words = static_cast<size_t>(RT_rows) * static_cast<size_t>(g.prod_nb + 1);
  size_t per = static_cast<size_t>(n + 34) / 32;
  words = words > first_bag_words_cap / per ? first_bag_words_cap : words * per;
  kdba_bag_alloc(&shift_bag, "shift_bag", static_cast<int>(words), nullptr);
}

void earley_free_recognizer() {
  if (RT != nullptr) {
    for (int q = 0; q < RT_rows; q++) {
      earley_row& r = RT[q];
      if (r.items_stack == nullptr) continue;
      kdcont_free(r.shift_NT_hd);
      kdcont_free(r.reduce_NT_hd);
      kdcont_free(r.items_stack);
      kdcont_free(r.index_sets);
      kdcont_free(r.backward_index_sets);
      kdcont_free(r.has_sets);
    }
    kdcont_free(RT);
    RT = nullptr;
  }
  RT_rows = 0;
  free_kdbm(&non_kernel_item_sets);
  free_kdbm(&store_non_kernel_item_sets);
  free_kdbm(&RT_left_corner);
  free_kdbm(&ntXindex_set);
  free_kdba(&lhs_order_set);
  free_kdba(&pq_t_set);
  free_kdba(&mlstn_active_set);
  free_kdba(&dead_ends);
  if (shift_bag.blocks != nullptr) kdba_bag_free(&shift_bag);
  memset(&shift_bag, 0, sizeof shift_bag);
}

void report_parsing_stops() {
  source_coord where = {earley_input_name, 0, 0};
  if (earley_token_coord != nullptr) where = earley_token_coord(idag.last_tok);
  kderror(where, 2, "%sParsing stops on end of file.", "Error:\t");
}

bool recognize() {
  const insideG_record& g = G();
  int eof = -g.minus_t_nb;
  int init = idag.init_state, final = idag.final_state;
  pq_t_set = kdba_calloc(eof + 1);
  mlstn_active_set = kdba_calloc(RT_rows);
  dead_ends = kdba_calloc(RT_rows);
  set_T2(0);
  list_terminal_item(0);
  int q = 0;
  for (;;) {
    bool done = false, shifted = false;
    if (!kdba_is_empty(non_kernel_item_sets[q])) {
      set_T2(q);
      process_non_kernel_filtering();
      process_non_kernel(q);
    }
    if (q == 0) {
      kdba_empty(pq_t_set);
      kdba_1_bit(pq_t_set, eof);
      set_T2(init);
      bool completed = false;
      if (shift(0, init, 0, &completed)) {
        kdba_1_bit(mlstn_active_set, init);
        shifted = true;
        if (completed) scan_reduce(0, init);
      }
    } else if (q == final) {
      done = RT_origins(q, 2) != nullptr && kdba_bit_is_set(RT_origins(q, 2), 0);
    } else if (RT[q].items_stack != nullptr && RT[q].shift_NT_hd[0] != 0) {
      for (int pq = idag_first_transition(q); pq < idag_first_transition(q + 1); pq++) {
        int r = idag_target(pq);
        const int* list = idag_terminals(pq);
        kdba_empty(pq_t_set);
        bool any = false;
        for (int k = 1; k <= list[0]; k++) {
          int t = list[k];
          if (t > 0 && (mlstn2look_ahead_t_set == nullptr || kdba_bit_is_set(mlstn2look_ahead_t_set[q], t))) {
            kdba_1_bit(pq_t_set, t);
            any = true;
          }
        }
        if (!any) continue;
        set_T2(r);
        bool completed = false;
        if (shift(0, r, q, &completed)) {
          kdba_1_bit(mlstn_active_set, r);
          shifted = true;
          if (completed) scan_reduce(q, r);
        }
      }
    }
    if (!done && !shifted) kdba_1_bit(dead_ends, q);
    // Global error recovery would restart from the highest dead end here;
    // without it the next active state is taken, if any.
    int next = kdba_scan(mlstn_active_set, q);
    if (next < 0) break;
    kdba_0_bit(mlstn_active_set, next);
    q = next;
  }
  bool ok = RT_origins(final, 2) != nullptr && kdba_bit_is_set(RT_origins(final, 2), 0);
  if (!ok) report_parsing_stops();
  if (is_print_time)
    kdtime(1, ok && !is_error_detected ? "\tDAG Earley Recognizer (TRUE)" : "\tDAG Earley Recognizer (FALSE)");
  return ok;
}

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
#include <climits>
#include <cstring>
#include <utility>

#include "idag.h"
#include "kdarena.h"
#include "kdearley_bits.h"
#include "kdearley_recognizer.h"
#include "kdearley_recovery.h"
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
earley_item_store RT_store;
kdba_bag shift_bag;
bool is_error_detected;
bool is_during_error_rcvr_processing;
bool is_during_reduce_rcvr_validation;
int working_rcvr_mlstn;

source_coord (*earley_token_coord)(int tok_no);

namespace {

const size_t first_bag_words_cap = size_t(1) << 16;

KDBA pq_t_set, mlstn_active_set, dead_ends, lhs_order_set;
// The first items of the productions that begin with a terminal, and
// scratch for those of them whose terminal a state's look-ahead holds.
KDBA first_t_item_set, looked_item_set;
// The first items of all productions: predicted at a state, they hold no
// sets there.
KDBA first_item_set;
// While the look-ahead holds (until the first recovery), a prediction does
// not set the first items before a terminal: those whose terminal a state's
// look-ahead holds are added when the state is processed; the others, which
// would only go to the store, are set there for the recovery
// (complete_stores).  Per non-terminal C its other initial items:
// lc_other_items[lc_other_hd[C] .. lc_other_hd[C+1]-1].  pending_rows: the
// states that gained left corners since they were last processed.
bool lazy_predictions;
int *lc_other_hd, *lc_other_items;
KDBA pending_rows;
KDBM ntXindex_set;
int pending_count;  // bits set in ntXindex_set
int ntXindex_rows;
int row_size;

// Completion memos.  Without nullable symbols, completing D from origin o
// at a row, when D is taken there with nothing else pending, enters the same
// items with the same origins and backward states whatever the row: only
// the rows up to o, which no longer change, are read.  The first such
// completion of (D, o) is recorded; a later one enters the record (its
// items in the order they first arrived, so that each block of the row
// gets its new items in the order the completion would give them) where
// none of the row's items already holds an origin the record brings,
// since those items would gain less and pass less on.  A right-recursive
// chain that each row completes again from every origin below it then
// costs one record per row.  memos[o]: the record of origin o (D 0: none
// yet, -1: none to be made).
struct completion_memo {
  int D;
  int count;
  int words;         // data words of each set: origins 0 .. o
  const int* items;  // in the order of first arrival
  KDBA_ELT* sets;    // per item its origins, then its backward set (KDBAs)
};
completion_memo* memos;
bool memos_on;
// The completion being recorded (rec_D 0: none): its items, each once,
// with the origins and backward states they got (rec_sets, 2 * rec_stride
// words per item; clear from the record's end up to rec_clean words),
// rec_slot[item] their place where rec_mark is set.
// rec_spoilt: an item of the row held an origin that the completion would
// have entered, so the row saw less than the record would hold.
const int rec_capacity = 1024;
int rec_D, rec_origin, rec_count, rec_stride, rec_cap;
bool rec_spoilt;
KDBA rec_mark;
int *rec_slot, *rec_items;
KDBA_ELT* rec_sets;
size_t rec_clean;

// The completions that the recovery's closings of one row r made: (D, o)
// is set in done_set[D] once the items of row o waiting for D (o < r) have
// been advanced into r.  While only row r changes (the ranges that end at r
// one after the other, each that fails keeping what it entered), doing it
// again would enter the same items with origins they hold: nothing.  Valid
// for done_row; done_lhs: the D whose sets hold something.  Carved at a
// sentence's first recovery (null until then): a sentence without an error
// does not clear them.
KDBM done_set;
KDBA done_lhs;
int done_row = -1;

void forget_done() {
  done_row = -1;
  if (done_lhs == nullptr) return;
  for (int D = -1; (D = kdba_scan(done_lhs, D)) >= 0;) kdba_empty(done_set[D]);
  kdba_empty(done_lhs);
}

// The recogniser's tables of a sentence, rows included, are carved from one
// arena kept for the run: only what the sentence uses is cleared, and a row
// is carved when first filled.  The shift bag is kept too, and cleared.
kdarena recognizer_arena;
int arena_nts, arena_items;  // a row's shape for the current sentence

size_t kdba_bytes(int n) { return kdarena_round((static_cast<size_t>(kdba_words(n)) + 1) * sizeof(KDBA_ELT)); }
size_t kdbm_bytes(int rows, int n) {
  return kdarena_round(static_cast<size_t>(rows) * sizeof(KDBA)) +
         kdarena_round(static_cast<size_t>(rows) * (static_cast<size_t>(kdba_words(n)) + 1) * sizeof(KDBA_ELT));
}
size_t row_bytes() {
  size_t nts = static_cast<size_t>(arena_nts), items = static_cast<size_t>(arena_items);
  return 2 * kdarena_round(nts * sizeof(int)) + kdarena_round((static_cast<size_t>(row_size) + 1) * sizeof(int)) +
         kdarena_round(items * sizeof(uint32_t)) + kdba_bytes(arena_items);
}

template <typename T>
T* carve(size_t count) {
  return static_cast<T*>(kdarena_carve(&recognizer_arena, count * sizeof(T)));
}
template <typename T>
T* carve_zeroed(size_t count) {
  T* p = carve<T>(count);
  memset(p, 0, count * sizeof(T));
  return p;
}
KDBA arena_kdba(int n) {
  KDBA a = carve_zeroed<KDBA_ELT>(static_cast<size_t>(kdba_words(n)) + 1);
  a[0] = static_cast<KDBA_ELT>(n);
  return a;
}
// The layout of kdbm_calloc: rows one after the other in one block.
KDBM arena_kdbm(int rows, int n) {
  KDBM m = carve<KDBA>(static_cast<size_t>(rows));
  size_t row_words = static_cast<size_t>(kdba_words(n)) + 1;
  KDBA_ELT* block = carve_zeroed<KDBA_ELT>(static_cast<size_t>(rows) * row_words);
  for (int i = 0; i < rows; i++) {
    m[i] = block + static_cast<size_t>(i) * row_words;
    m[i][0] = static_cast<KDBA_ELT>(n);
  }
  return m;
}

// The row being filled.
int T2_state;
earley_row* T2;
KDBA T2_left_corner, T2_non_kernel_item_set, T2_store_non_kernel_item_set, T2_look_ahead_t_set;

const insideG_record& G() { return spf.insideG; }

earley_row& row(int q) {
  earley_row& r = RT[q];
  if (r.items_stack == nullptr) {
    size_t nts = static_cast<size_t>(arena_nts), items = static_cast<size_t>(arena_items);
    r.shift_NT_hd = carve_zeroed<int>(nts);
    r.reduce_NT_hd = carve_zeroed<int>(nts);
    r.sets = carve<uint32_t>(items);
    r.has_sets = arena_kdba(arena_items);
    // Last: a row is in use once it has its stack.
    r.items_stack = carve<int>(static_cast<size_t>(row_size) + 1);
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

// An item's origin and backward sets over 0 .. n-1, a new entry of the
// store named in `at`: the origins, the backward set after them.
inline KDBA new_item_sets(uint32_t& at, int n) { return kdearley_store_new(&RT_store, n, &at); }
inline KDBA item_origins(const earley_row& row, int item) { return kdearley_store_at(RT_store, row.sets[item]); }

void list_terminal_item(int item) { T2->items_stack[T2->shift_NT_hd[0]++] = item; }

// Predicts B in the row being filled: every left corner of B not yet
// predicted in the row adds its initial items (the row's predictions then
// hold the closure of B's prediction).
__attribute__((noinline)) void predict_nt(int B) {
  const insideG_record& g = G();
  const KDBA_ELT* lc = g.left_corner[B];
  // Held in locals: the sets written below may alias the tables read.
  const int* hd = lazy_predictions ? lc_other_hd : g.nt2lc_initial_hd;
  const int* items = lazy_predictions ? lc_other_items : g.nt2lc_initial_items;
  KDBA todo = T2_non_kernel_item_set;
  KDBA row_lc = T2_left_corner;
  bool fresh_any = false;
  for (int w = 1, e = kdba_words(static_cast<int>(lc[0])); w <= e; w++) {
    KDBA_ELT fresh = lc[w] & ~row_lc[w];
    if (fresh == 0) continue;
    row_lc[w] |= fresh;
    fresh_any = true;
    for (; fresh != 0; fresh &= fresh - 1) {
      int C = ((w - 1) << 5) + __builtin_ctz(fresh);
      for (int k = hd[C], end = hd[C + 1]; k < end; k++) kdba_1_bit(todo, items[k]);
    }
  }
  if (fresh_any && lazy_predictions) kdba_1_bit(pending_rows, T2_state);
}

// Appends item to list B of the row; the first use of the list predicts B
// unless the row already has.
inline void list_nt_item(int B, int item) {
  int& count = T2->shift_NT_hd[B];
  if (count == 0 && !kdba_bit_is_set(T2_left_corner, B)) predict_nt(B);
  T2->items_stack[G().nt2item_base[B] + count++] = item;
}

void list_final_item(int D, int item) {
  T2->items_stack[G().nt2prod_base[D] + T2->reduce_NT_hd[D]++] = item;
}

// The bits set in x, one step each: the origins an item gains in one go
// are few (and the build has no population-count instruction).
inline int few_bits(KDBA_ELT x) {
  int count = 0;
  for (; x != 0; x &= x - 1) count++;
  return count;
}

// The grammar has a nullable non-terminal (set by recognize).
bool any_nullable;

bool is_nullable(int X) {
  return any_nullable && X > 0 && kdba_bit_is_set(G().nullable_nt_set, X);
}

bool enter_item(int item, const KDBA_ELT* origins, int from, int back);

// enter_item for an item the row does not hold yet: its sets are new, so
// every origin it is given is gained, and it is listed in its block.
bool enter_new_item(int item, const KDBA_ELT* origins, int from, int back) {
  const insideG_record& g = G();
  int r = T2_state;
  earley_row& row = *T2;
  kdba_1_bit(row.has_sets, item);
  KDBA set = new_item_sets(row.sets[item], r + 1);
  if (back >= 0) kdba_1_bit(earley_backward_of(set), back);
  int X = g.lispro[item];
  if (X == 0) {
    int D = g.lhs[g.prolis[item]];
    KDBA pending = ntXindex_set[D];
    KDBA_ELT any = 1;
    if (origins == nullptr) {
      kdba_1_bit(set, from);
      if (!kdba_bit_is_set(pending, from)) {
        kdba_1_bit(pending, from);
        pending_count++;
      }
    } else {
      any = 0;
      for (int w = 1, e = kdba_min_words(set, origins); w <= e; w++) {
        KDBA_ELT d = origins[w];
        set[w] = d;
        pending_count += few_bits(d & ~pending[w]);
        pending[w] |= d;
        any |= d;
      }
    }
    list_final_item(D, item);
    if (any == 0) return false;
    kdba_1_bit(lhs_order_set, D);
    return true;
  }
  bool gained = true;
  if (origins == nullptr) {
    kdba_1_bit(set, from);
  } else {
    KDBA_ELT any = 0;
    for (int w = 1, e = kdba_min_words(set, origins); w <= e; w++) {
      set[w] = origins[w];
      any |= origins[w];
    }
    gained = any != 0;
  }
  if (X < 0) {
    if (T2_look_ahead_t_set == nullptr || kdba_bit_is_set(T2_look_ahead_t_set, -X)) list_terminal_item(item);
  } else {
    list_nt_item(X, item);
  }
  if (gained && is_nullable(X)) return enter_item(item + 1, set, r, r);
  return false;
}

// enter_new_item(item, nullptr, q, q): an item advanced from one that was
// predicted at q (the most common entry), new to the row.
inline bool enter_new_from_predicted(int item, int q) {
  const insideG_record& g = G();
  earley_row& row = *T2;
  kdba_1_bit(row.has_sets, item);
  KDBA set = new_item_sets(row.sets[item], T2_state + 1);
  kdba_1_bit(set, q);
  kdba_1_bit(earley_backward_of(set), q);
  int X = g.lispro[item];
  if (X == 0) {
    int D = g.lhs[g.prolis[item]];
    KDBA pending = ntXindex_set[D];
    if (!kdba_bit_is_set(pending, q)) {
      kdba_1_bit(pending, q);
      pending_count++;
    }
    list_final_item(D, item);
    kdba_1_bit(lhs_order_set, D);
    return true;
  }
  if (X < 0) {
    if (T2_look_ahead_t_set == nullptr || kdba_bit_is_set(T2_look_ahead_t_set, -X)) list_terminal_item(item);
  } else {
    list_nt_item(X, item);
  }
  if (is_nullable(X)) return enter_item(item + 1, set, T2_state, T2_state);
  return false;
}

// The origins (null: {from}) that final item `item`, held by the row being
// filled with the origin set `set`, gains: they are added, and its left
// side is pending at them.  Answers whether it gained any.
inline bool gain_final_origins(KDBA set, int item, const KDBA_ELT* origins, int from) {
  const insideG_record& g = G();
  int D = g.lhs[g.prolis[item]];
  KDBA pending = ntXindex_set[D];
  bool gained;
  if (origins == nullptr) {
    gained = !kdba_bit_is_set(set, from);
    if (gained) {
      kdba_1_bit(set, from);
      if (!kdba_bit_is_set(pending, from)) {
        kdba_1_bit(pending, from);
        pending_count++;
      }
    }
  } else {
    KDBA_ELT any = 0;
    for (int w = 1, e = kdba_min_words(set, origins); w <= e; w++) {
      KDBA_ELT d = origins[w] & ~set[w];
      set[w] |= d;
      pending_count += few_bits(d & ~pending[w]);
      pending[w] |= d;
      any |= d;
    }
    gained = any != 0;
  }
  if (gained) kdba_1_bit(lhs_order_set, D);
  return gained;
}

// Enters `item` in the row being filled with the origins `origins` (null:
// {from}) and the backward state `back` (none when negative: an item
// resumed by the recovery).  Answers whether a final item gained origins.
bool enter_item(int item, const KDBA_ELT* origins, int from, int back);

// enter_item for an item the row being filled holds already.
__attribute__((always_inline)) inline bool enter_held_item(int item, const KDBA_ELT* origins, int from, int back) {
  const insideG_record& g = G();
  int r = T2_state;
  KDBA set = item_origins(*T2, item);
  if (back >= 0) kdba_1_bit(earley_backward_of(set), back);
  // The origins this item gains: only those travel on.
  int X = g.lispro[item];
  bool gained;
  if (X == 0) return gain_final_origins(set, item, origins, from);
  if (origins == nullptr) {
    gained = !kdba_bit_is_set(set, from);
    kdba_1_bit(set, from);
  } else {
    gained = OR(set, origins);
  }
  if (gained && is_nullable(X)) return enter_item(item + 1, set, r, r);
  return false;
}

bool enter_item(int item, const KDBA_ELT* origins, int from, int back) {
  if (!kdba_bit_is_set(T2->has_sets, item)) return enter_new_item(item, origins, from, back);
  return enter_held_item(item, origins, from, back);
}

// Lists a new item of the row being filled in its block (a terminal item
// only where the row's look-ahead holds its terminal).
void list_item(int item) {
  const insideG_record& g = G();
  int X = g.lispro[item];
  if (X == 0) {
    list_final_item(g.lhs[g.prolis[item]], item);
  } else if (X < 0) {
    if (T2_look_ahead_t_set == nullptr || kdba_bit_is_set(T2_look_ahead_t_set, -X)) list_terminal_item(item);
  } else {
    list_nt_item(X, item);
  }
}

// The completion being recorded: the record's two sets of `item` (its
// place made at its first entry), null when the record is full.
inline KDBA_ELT* rec_entry(int item) {
  if (kdba_bit_is_set(rec_mark, item)) return rec_sets + static_cast<size_t>(rec_slot[item]) * 2 * rec_stride;
  if (rec_count == rec_cap) {
    rec_spoilt = true;
    return nullptr;
  }
  kdba_1_bit(rec_mark, item);
  int k = rec_count++;
  rec_slot[item] = k;
  rec_items[k] = item;
  KDBA_ELT* e = rec_sets + static_cast<size_t>(k) * 2 * rec_stride;
  // Below rec_clean the words are clear (finish_record clears those it
  // used); the arena's are cleared as the entries first reach them.
  size_t end = static_cast<size_t>(k + 1) * 2 * rec_stride;
  if (end > rec_clean) {
    memset(rec_sets + rec_clean, 0, (end - rec_clean) * sizeof(KDBA_ELT));
    rec_clean = end;
  }
  e[0] = e[rec_stride] = static_cast<KDBA_ELT>(rec_origin + 1);
  return e;
}

// Records the entry of `item` with `origins` (null: {from}) and backward
// state `back`, before the row takes it.
void record_entry(int item, const KDBA_ELT* origins, int from, int back) {
  if (rec_spoilt) return;
  KDBA_ELT* e = rec_entry(item);
  if (e == nullptr) return;
  const KDBA_ELT* held = kdba_bit_is_set(T2->has_sets, item) ? item_origins(*T2, item) : nullptr;
  if (origins == nullptr) {
    if (held != nullptr && kdba_bit_is_set(held, from) && !kdba_bit_is_set(e, from)) rec_spoilt = true;
    kdba_1_bit(e, from);
  } else {
    for (int w = 1, end = kdba_min_words(e, origins); w <= end; w++) {
      if (held != nullptr && (origins[w] & held[w] & ~e[w]) != 0) rec_spoilt = true;
      e[w] |= origins[w];
    }
  }
  kdba_1_bit(e + rec_stride, back);
}

void start_record(int D, int origin) {
  rec_D = D;
  rec_origin = origin;
  rec_stride = kdba_words(origin + 1) + 1;
  rec_count = 0;
  rec_spoilt = false;
}

// Keeps the record in memos[its origin] (in the shift bag), or marks the
// origin as one without a record when the row spoilt it.
void finish_record() {
  completion_memo& m = memos[rec_origin];
  size_t set_words = 2 * static_cast<size_t>(rec_count) * static_cast<size_t>(rec_stride);
  size_t bits = 32 * (static_cast<size_t>(rec_count) + set_words);
  // A record larger than one request to the bag can hold is not kept.
  if (rec_spoilt || bits > static_cast<size_t>(INT_MAX)) {
    m.D = -1;
  } else {
    KDBA block = kdba_bag_get(&shift_bag, static_cast<int>(bits));
    int* items = reinterpret_cast<int*>(block + 1);
    memcpy(items, rec_items, static_cast<size_t>(rec_count) * sizeof(int));
    KDBA_ELT* sets = block + 1 + rec_count;
    memcpy(sets, rec_sets, set_words * sizeof(KDBA_ELT));
    m.count = rec_count;
    m.words = rec_stride - 1;
    m.items = items;
    m.sets = sets;
    m.D = rec_D;
  }
  for (int k = 0; k < rec_count; k++) kdba_0_bit(rec_mark, rec_items[k]);
  memset(rec_sets, 0, set_words * sizeof(KDBA_ELT));
  rec_count = 0;
  rec_D = 0;
}

// Enters memo m into the row being filled, unless one of the row's items
// already holds an origin that m brings to it (then nothing is entered).
__attribute__((noinline)) bool enter_memo(const completion_memo& m) {
  // In locals: the sets written below may alias the memo's fields.
  const int words = m.words, stride = words + 1, count = m.count;
  const int* items = m.items;
  const KDBA_ELT* memo_sets = m.sets;
  earley_row& row = *T2;
  KDBA has_sets = row.has_sets;
  for (int k = 0; k < count; k++) {
    int item = items[k];
    if (!kdba_bit_is_set(has_sets, item)) continue;
    const KDBA_ELT* held = item_origins(row, item);
    const KDBA_ELT* origins = memo_sets + static_cast<size_t>(k) * 2 * stride;
    for (int w = 1; w <= words; w++)
      if ((held[w] & origins[w]) != 0) return false;
  }
  bool recording = rec_D != 0;
  int row_words = kdba_words(T2_state + 1);
  for (int k = 0; k < count; k++) {
    int item = items[k];
    const KDBA_ELT* origins = memo_sets + static_cast<size_t>(k) * 2 * stride;
    const KDBA_ELT* backward = origins + stride;
    // Every set these go into is at least as long as the record's.
    if (recording && !rec_spoilt) {
      KDBA_ELT* e = rec_entry(item);
      if (e != nullptr) {
        KDBA_ELT* e_backward = e + rec_stride;
        for (int w = 1; w <= words; w++) {
          e[w] |= origins[w];
          e_backward[w] |= backward[w];
        }
      }
    }
    if (!kdba_bit_is_set(has_sets, item)) {
      kdba_1_bit(has_sets, item);
      KDBA into = new_item_sets(row.sets[item], T2_state + 1), into_backward = into + row_words + 1;
      for (int w = 1; w <= words; w++) {
        into[w] = origins[w];
        into_backward[w] = backward[w];
      }
      list_item(item);
    } else {
      KDBA into = item_origins(row, item), into_backward = into + row_words + 1;
      for (int w = 1; w <= words; w++) {
        into[w] |= origins[w];
        into_backward[w] |= backward[w];
      }
    }
  }
  return true;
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
    const KDBA_ELT* origins = RT_origins(q, i);
    if (rec_D != 0) record_entry(i + 1, origins, q, q);
    bool gained;
    if (origins != nullptr) {
      gained = enter_item(i + 1, origins, q, q);
    } else if (!kdba_bit_is_set(T2->has_sets, i + 1)) {
      gained = enter_new_from_predicted(i + 1, q);
    } else {
      gained = enter_held_item(i + 1, nullptr, q, q);
    }
    if (gained) *completed = true;
  }
  return advanced;
}

// Completes at r the left sides with pending origins, from origin q down.
// When D at an origin is taken with nothing else pending, the rest is the
// completion of D from there alone: it is entered from its record, or
// recorded.  With `skip_done` (the recovery's closing of done_row), a
// completion done_set holds is not made again, and those made are noted.
void scan_reduce(int origin, int r, bool skip_done = false) {
  const insideG_record& g = G();
  bool completed = false, finished = false;
  while (origin >= 0) {
    bool again = true;
    // The next origin, from the last pass (which takes nothing, so that
    // nothing changes after it): the highest one pending below.  A left
    // side pending at none is dropped from lhs_order_set as it is met: one
    // that gains origins later is set there again.
    int next = -1;
    while (again && !finished) {
      again = false;
      next = -1;
      for (int D = g.nt_nb + 1; (D = kdba_1_rlscan(lhs_order_set, D)) > 0;) {
        if (!kdba_bit_is_set(ntXindex_set[D], origin)) {
          int o = kdba_1_rlscan(ntXindex_set[D], origin);
          if (o < 0)
            kdba_0_bit(lhs_order_set, D);
          else if (o > next)
            next = o;
          continue;
        }
        kdba_0_bit(ntXindex_set[D], origin);
        pending_count--;
        again = true;
        if (memos_on && pending_count == 0) {
          const completion_memo& m = memos[origin];
          if (m.D == D && enter_memo(m)) {
            kdba_empty(lhs_order_set);
            finished = true;
            break;
          }
          if (m.D == 0 && rec_D == 0) start_record(D, origin);
        }
        if (RT[origin].items_stack == nullptr || RT[origin].shift_NT_hd[D] == 0) continue;
        if (skip_done && origin < r) {
          if (kdba_bit_is_set(done_set[D], origin)) continue;
          kdba_1_bit(done_set[D], origin);
          kdba_1_bit(done_lhs, D);
        }
        shift(D, r, origin, &completed);
      }
    }
    if (finished) break;
    origin = next;
  }
  if (rec_D != 0) finish_record();
}

// Marks in looked_item_set the first items whose terminal is in the
// look-ahead set, or clears them again.
void mark_looked_items(const KDBA_ELT* look_ahead, bool on) {
  const insideG_record& g = G();
  for (int t = 0; (t = kdba_scan(look_ahead, t)) >= 0;) {
    if (t > -g.minus_t_nb) break;
    for (int k = g.tpd[t]; k < g.tpd[t + 1]; k++) {
      int i = g.tnumpd[k];
      if (!kdba_bit_is_set(first_t_item_set, i)) continue;
      if (on)
        kdba_1_bit(looked_item_set, i);
      else
        kdba_0_bit(looked_item_set, i);
    }
  }
}

// The first items before a terminal of the look-ahead of row q whose left
// side is a left corner of the row: the predictions that lazy_predictions
// holds back and that do more than go to the store.
void add_looked_first_items(int q) {
  const insideG_record& g = G();
  const KDBA_ELT* look_ahead = mlstn2look_ahead_t_set[q];
  const KDBA_ELT* lc = RT_left_corner[q];
  KDBA todo = non_kernel_item_sets[q];
  for (int t = 0; (t = kdba_scan(look_ahead, t)) >= 0;) {
    if (t > -g.minus_t_nb) break;
    for (int k = g.tpd[t]; k < g.tpd[t + 1]; k++) {
      int i = g.tnumpd[k];
      if (kdba_bit_is_set(first_t_item_set, i) && kdba_bit_is_set(lc, g.lhs[g.prolis[i]])) kdba_1_bit(todo, i);
    }
  }
}

// Leaves lazy_predictions: every row gets the first items before a
// terminal that its left corners predict, in its store when the row was
// processed (where the old way would have put them, looked or not), else
// among the items still to process.
void complete_stores() {
  const insideG_record& g = G();
  for (int q = 0; q < RT_rows; q++) {
    if (RT[q].items_stack == nullptr || kdba_is_empty(RT_left_corner[q])) continue;
    KDBA into = kdba_bit_is_set(pending_rows, q) ? non_kernel_item_sets[q] : store_non_kernel_item_sets[q];
    for (int C = 0; (C = kdba_scan(RT_left_corner[q], C)) >= 0;)
      for (int k = g.nt2lc_initial_hd[C]; k < g.nt2lc_initial_hd[C + 1]; k++) {
        int i = g.nt2lc_initial_items[k];
        if (kdba_bit_is_set(first_t_item_set, i)) kdba_1_bit(into, i);
      }
  }
  kdba_empty(pending_rows);
  lazy_predictions = false;
}

// The predicted items of the row, in increasing order, each taken out of
// the set as it is processed (a prediction made meanwhile above it is
// processed too) and kept in the row's store.  A first item before a
// terminal that the look-ahead excludes does nothing else: those go to the
// store a word at a time.
void process_non_kernel(int q) {
  const insideG_record& g = G();
  KDBA todo = T2_non_kernel_item_set;
  KDBA store = T2_store_non_kernel_item_set;
  earley_row& row = *T2;
  const KDBA_ELT* look_ahead = T2_look_ahead_t_set;
  // Held-back predictions hold no item to skip.
  bool skips = look_ahead != nullptr && !lazy_predictions;
  if (skips) mark_looked_items(look_ahead, true);
  for (int w = 1, e = kdba_words(static_cast<int>(todo[0])); w <= e; w++) {
    KDBA_ELT inert = skips ? first_t_item_set[w] & ~looked_item_set[w] : 0;
    // Bits at or below the last one taken in this word are not looked at.
    KDBA_ELT above = ~KDBA_ELT(0);
    for (KDBA_ELT bits; (bits = todo[w] & above) != 0;) {
      KDBA_ELT skipped = bits & inert;
      if (skipped != 0) {
        todo[w] &= ~skipped;
        store[w] |= skipped;
        bits &= ~skipped;
        if (bits == 0) break;
      }
      int b = __builtin_ctz(bits);
      KDBA_ELT bit = KDBA_ELT(1) << b;
      todo[w] &= ~bit;
      store[w] |= bit;
      above = ~((bit << 1) - 1);  // 0 after bit 31
      int i = ((w - 1) << 5) + b;
      int X = g.lispro[i];
      bool present = (row.has_sets[w] & bit) != 0;
      if ((first_item_set[w] & bit) == 0) {
        KDBA set;
        if (!present) {
          row.has_sets[w] |= bit;
          set = new_item_sets(row.sets[i], q + 1);
        } else {
          set = item_origins(row, i);
        }
        kdba_1_bit(set, q);
        kdba_1_bit(earley_backward_of(set), q);
      }
      if (present) continue;
      if (X < 0) {
        if (look_ahead == nullptr || kdba_bit_is_set(look_ahead, -X)) list_terminal_item(i);
      } else if (X > 0) {
        list_nt_item(X, i);
      } else {
        list_final_item(g.lhs[g.prolis[i]], i);
      }
    }
  }
  if (skips) mark_looked_items(look_ahead, false);
}

// After an error, a state revisited processes only its new predictions.
void process_non_kernel_filtering() {
  if (is_error_detected) kdba_minus(T2_non_kernel_item_set, T2_store_non_kernel_item_set);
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
    KDPUSH_TOBERESET(ntXindex_set);
    KDPUSH_TOBERESET(lhs_order_set);
    KDPUSH_TOBERESET(pq_t_set);
    KDPUSH_TOBERESET(mlstn_active_set);
    KDPUSH_TOBERESET(dead_ends);
    KDPUSH_TOBERESET(first_t_item_set);
    KDPUSH_TOBERESET(first_item_set);
    KDPUSH_TOBERESET(looked_item_set);
    KDPUSH_TOBERESET(lc_other_hd);
    KDPUSH_TOBERESET(lc_other_items);
    KDPUSH_TOBERESET(pending_rows);
    KDPUSH_TOBERESET(memos);
    KDPUSH_TOBERESET(pending_count);
    KDPUSH_TOBERESET(memos_on);
    KDPUSH_TOBERESET(rec_D);
    KDPUSH_TOBERESET(rec_count);
    KDPUSH_TOBERESET(rec_mark);
    KDPUSH_TOBERESET(rec_slot);
    KDPUSH_TOBERESET(rec_items);
    KDPUSH_TOBERESET(rec_sets);
    KDPUSH_TOBERESET(done_set);
    KDPUSH_TOBERESET(done_lhs);
    KDPUSH_TOBERESET(done_row);
  }
  // A sentence abandoned while it held the arena may have left the kept
  // bag and store half-updated: they go back to the system, as the arena
  // does.
  if (recognizer_arena.busy) {
    if (shift_bag.blocks != nullptr) {
      kdba_bag_free(&shift_bag);
      memset(&shift_bag, 0, sizeof shift_bag);
    }
    kdearley_store_free(&RT_store);
  }
  int rows = n + 4;
  row_size = g.nt2prod_base[g.nt_nb] + (g.npg[g.nt_nb + 1] - g.npg[g.nt_nb]);
  arena_nts = g.nt_nb + 1;
  arena_items = g.item_nb + 1;
  int eof = -g.minus_t_nb;
  // The initial items other than those before a terminal are at most all.
  int others = g.nt2lc_initial_hd[g.nt_nb + 1];
  size_t bound = kdarena_round(static_cast<size_t>(rows) * sizeof(earley_row)) + 2 * kdbm_bytes(rows, g.item_nb + 1) +
                 kdbm_bytes(rows, g.nt_nb + 1) + 2 * kdbm_bytes(g.nt_nb + 1, rows) + 2 * kdba_bytes(g.nt_nb + 1) +
                 kdba_bytes(eof + 1) + 3 * kdba_bytes(rows) + 3 * kdba_bytes(g.item_nb + 1) +
                 kdarena_round((static_cast<size_t>(g.nt_nb) + 2) * sizeof(int)) +
                 kdarena_round((static_cast<size_t>(others) + 1) * sizeof(int)) + static_cast<size_t>(rows) * row_bytes();
  rec_cap = g.item_nb + 1 < rec_capacity ? g.item_nb + 1 : rec_capacity;
  size_t rec_set_words = 2 * static_cast<size_t>(rec_cap) * (static_cast<size_t>(kdba_words(rows)) + 1);
  bound += kdarena_round(static_cast<size_t>(rows) * sizeof(completion_memo)) + kdba_bytes(g.item_nb + 1) +
           kdarena_round((static_cast<size_t>(g.item_nb) + 1) * sizeof(int)) +
           kdarena_round(static_cast<size_t>(rec_cap) * sizeof(int)) + kdarena_round(rec_set_words * sizeof(KDBA_ELT));
  kdarena_begin(&recognizer_arena, bound);
  RT = carve_zeroed<earley_row>(static_cast<size_t>(rows));
  RT_rows = rows;
  non_kernel_item_sets = arena_kdbm(RT_rows, g.item_nb + 1);
  store_non_kernel_item_sets = arena_kdbm(RT_rows, g.item_nb + 1);
  RT_left_corner = arena_kdbm(RT_rows, g.nt_nb + 1);
  ntXindex_rows = g.nt_nb + 1;
  ntXindex_set = arena_kdbm(ntXindex_rows, RT_rows);
  pending_count = 0;
  lhs_order_set = arena_kdba(g.nt_nb + 1);
  done_set = nullptr;
  done_lhs = nullptr;
  done_row = -1;
  first_t_item_set = arena_kdba(g.item_nb + 1);
  first_item_set = arena_kdba(g.item_nb + 1);
  kdba_1_bit(first_item_set, g.prolon[0]);
  for (int p = 1; p <= g.prod_nb; p++) {
    int i = g.prolon[p];
    kdba_1_bit(first_item_set, i);
    if (g.lispro[i] < 0) kdba_1_bit(first_t_item_set, i);
  }
  looked_item_set = arena_kdba(g.item_nb + 1);
  lc_other_hd = carve<int>(static_cast<size_t>(g.nt_nb) + 2);
  lc_other_items = carve<int>(static_cast<size_t>(others) + 1);
  int top = 0;
  for (int C = 1; C <= g.nt_nb; C++) {
    lc_other_hd[C] = top;
    for (int k = g.nt2lc_initial_hd[C], end = g.nt2lc_initial_hd[C + 1]; k < end; k++) {
      int i = g.nt2lc_initial_items[k];
      if (!kdba_bit_is_set(first_t_item_set, i)) lc_other_items[top++] = i;
    }
  }
  lc_other_hd[0] = 0;
  lc_other_hd[g.nt_nb + 1] = top;
  pending_rows = arena_kdba(rows);
  lazy_predictions = false;
  memos = carve_zeroed<completion_memo>(static_cast<size_t>(rows));
  memos_on = false;
  rec_mark = arena_kdba(g.item_nb + 1);
  rec_slot = carve<int>(static_cast<size_t>(g.item_nb) + 1);
  rec_items = carve<int>(static_cast<size_t>(rec_cap));
  rec_sets = carve<KDBA_ELT>(rec_set_words);
  rec_clean = 0;
  rec_D = rec_count = 0;
  // The store and the bag grow by chunks: start small whatever the
  // sentence's size.
  size_t first_words = static_cast<size_t>(RT_rows) * static_cast<size_t>(g.prod_nb + 1);
  size_t per = static_cast<size_t>(n + 34) / 32;
  first_words = first_words > first_bag_words_cap / per ? first_bag_words_cap : first_words * per;
  if (RT_store.chunk[0] == nullptr)
    kdearley_store_open(&RT_store, static_cast<uint32_t>(first_words));
  else
    kdearley_store_clear(&RT_store);
  if (shift_bag.blocks == nullptr)
    kdba_bag_alloc_kept(&shift_bag, "shift_bag", static_cast<int>(first_words), nullptr);
  else
    kdba_bag_clear(&shift_bag);
}

// The tables are the arena's: they are dropped, not freed.  Without RT this
// sentence took nothing (RT reads null after an abandoned sentence too, whose
// arena must stay marked busy until the next sentence releases it).
void earley_free_recognizer() {
  if (RT == nullptr) return;
  RT = nullptr;
  RT_rows = 0;
  non_kernel_item_sets = store_non_kernel_item_sets = RT_left_corner = ntXindex_set = nullptr;
  lhs_order_set = pq_t_set = mlstn_active_set = dead_ends = first_t_item_set = looked_item_set = first_item_set = pending_rows = nullptr;
  lc_other_hd = lc_other_items = nullptr;
  lazy_predictions = false;
  memos = nullptr;
  memos_on = false;
  rec_mark = nullptr;
  rec_slot = rec_items = nullptr;
  rec_sets = nullptr;
  rec_D = rec_count = 0;
  done_set = nullptr;
  done_lhs = nullptr;
  done_row = -1;
  kdarena_end(&recognizer_arena);
}

void earley_rcvr_open_row(int r) {
  if (r != done_row) forget_done();
  set_T2(r);
}

bool earley_rcvr_enter(int item, const KDBA_ELT* origins, int from) {
  // A final item the row holds already, the recovery's most common entry
  // (its completions), without the general entry's frame.
  if (G().lispro[item] == 0 && kdba_bit_is_set(T2->has_sets, item))
    return gain_final_origins(item_origins(*T2, item), item, origins, from);
  return enter_item(item, origins, from, -1);
}

void earley_rcvr_close_row(int r, bool completed) {
  if (r != done_row) {
    forget_done();
    done_row = r;
  }
  if (completed) scan_reduce(r, r, true);
  set_T2(r);
  if (!kdba_is_empty(T2_non_kernel_item_set)) process_non_kernel(r);
}

bool earley_rcvr_row_goes_on(int r) {
  if (r == idag.final_state) return RT_origins(r, 2) != nullptr && kdba_bit_is_set(RT_origins(r, 2), 0);
  return RT[r].items_stack != nullptr && RT[r].shift_NT_hd[0] != 0;
}

bool earley_rcvr_row_is_empty(int r) {
  const earley_row& row = RT[r];
  return row.items_stack == nullptr ||
         (row.shift_NT_hd[0] == 0 && kdba_is_empty(row.has_sets) && kdba_is_empty(non_kernel_item_sets[r]) &&
          kdba_is_empty(store_non_kernel_item_sets[r]));
}

// Empties row r (a range of the recovery that failed).  Its origin sets
// stay in the bag until the sentence ends.
void earley_rcvr_clear_row(int r) {
  forget_done();
  earley_row& row = RT[r];
  if (row.items_stack == nullptr) return;
  size_t nts = static_cast<size_t>(G().nt_nb) + 1;
  memset(row.shift_NT_hd, 0, nts * sizeof(int));
  memset(row.reduce_NT_hd, 0, nts * sizeof(int));
  kdba_empty(row.has_sets);
  kdba_empty(non_kernel_item_sets[r]);
  kdba_empty(store_non_kernel_item_sets[r]);
  kdba_empty(RT_left_corner[r]);
}

void earley_rcvr_activate(int r) { kdba_1_bit(mlstn_active_set, r); }

void earley_rcvr_swap_rows(int a, int b) {
  forget_done();
  row(a);
  row(b);
  std::swap(RT[a], RT[b]);
  std::swap(non_kernel_item_sets[a], non_kernel_item_sets[b]);
  std::swap(store_non_kernel_item_sets[a], store_non_kernel_item_sets[b]);
  std::swap(RT_left_corner[a], RT_left_corner[b]);
  if (T2_state == a || T2_state == b) set_T2(T2_state);
}

bool earley_rcvr_validate(int scratch, int r, int item, const KDBA_ELT* origins, int from,
                          bool (*goes_on)(int item, int r)) {
  int back_to = T2_state;
  // The scratch row is filled as row r would be, with r's look-ahead, but
  // without predictions (its left corners read as all predicted): only the
  // items that completions advance matter.  The entries of its sets are
  // given back to the store afterwards, zeroed, unless they opened a chunk.
  earley_row& sr = row(scratch);
  KDBA lc = RT_left_corner[scratch];
  for (int w = 1, e = kdba_words(static_cast<int>(lc[0])); w <= e; w++) lc[w] = ~KDBA_ELT(0);
  KDBA_ELT* free = RT_store.free;
  uint32_t free_at = RT_store.free_at, room = RT_store.room;
  int chunk = RT_store.current;
  set_T2(scratch);
  T2_look_ahead_t_set = mlstn2look_ahead_t_set != nullptr ? mlstn2look_ahead_t_set[r] : nullptr;
  if (enter_item(item, origins, from, -1)) scan_reduce(scratch, scratch);
  bool answer = false;
  for (int i = -1; !answer && (i = kdba_scan(sr.has_sets, i)) >= 0;) answer = goes_on(i, r);
  size_t nts = static_cast<size_t>(G().nt_nb) + 1;
  memset(sr.shift_NT_hd, 0, nts * sizeof(int));
  memset(sr.reduce_NT_hd, 0, nts * sizeof(int));
  kdba_empty(sr.has_sets);
  kdba_empty(lc);
  if (RT_store.current == chunk) {
    memset(free, 0, static_cast<size_t>(RT_store.free - free) * sizeof(KDBA_ELT));
    RT_store.free = free;
    RT_store.free_at = free_at;
    RT_store.room = room;
  }
  set_T2(back_to);
  return answer;
}

// Row q is copied whole into `into`: its lists, its predictions and, for
// each item it holds, a copy of the item's sets in an entry of its own, so
// that nothing done to q later reaches the copy.
void earley_rcvr_copy_row(int into, int q) {
  forget_done();
  earley_row& from = row(q);
  earley_row& to = row(into);
  size_t nts = static_cast<size_t>(arena_nts);
  memcpy(to.shift_NT_hd, from.shift_NT_hd, nts * sizeof(int));
  memcpy(to.reduce_NT_hd, from.reduce_NT_hd, nts * sizeof(int));
  memcpy(to.items_stack, from.items_stack, (static_cast<size_t>(row_size) + 1) * sizeof(int));
  kdba_copy(to.has_sets, from.has_sets);
  for (int item = -1; (item = kdba_scan(from.has_sets, item)) >= 0;) {
    KDBA old_sets = item_origins(from, item);
    int n = static_cast<int>(old_sets[0]);
    KDBA sets = new_item_sets(to.sets[item], n);
    memcpy(sets, old_sets, (2 * static_cast<size_t>(kdba_words(n)) + 2) * sizeof(KDBA_ELT));
  }
  kdba_copy(non_kernel_item_sets[into], non_kernel_item_sets[q]);
  kdba_copy(store_non_kernel_item_sets[into], store_non_kernel_item_sets[q]);
  kdba_copy(RT_left_corner[into], RT_left_corner[q]);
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
  pq_t_set = arena_kdba(eof + 1);
  mlstn_active_set = arena_kdba(RT_rows);
  dead_ends = arena_kdba(RT_rows);
  set_T2(0);
  list_terminal_item(0);
  lazy_predictions = mlstn2look_ahead_t_set != nullptr;
  any_nullable = g.nullable_nt_set != nullptr && !kdba_is_empty(g.nullable_nt_set);
  memos_on = !any_nullable;
  int q = 0;
  for (;;) {
    bool done = false, shifted = false;
    if (lazy_predictions && kdba_bit_is_set(pending_rows, q)) {
      kdba_0_bit(pending_rows, q);
      add_looked_first_items(q);
    }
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
    int next = kdba_scan(mlstn_active_set, q);
    if (next < 0 && !done) {
      // Nothing more to shift: the global recovery from the highest dead
      // end, then the lowest active state.
      if (lazy_predictions) complete_stores();
      // The recovery changes rows that the records read.
      memos_on = false;
      if (done_set == nullptr) {
        done_set = arena_kdbm(ntXindex_rows, RT_rows);
        done_lhs = arena_kdba(g.nt_nb + 1);
      }
      forget_done();
      if (earley_glbl_rcvr(kdba_1_rlscan(dead_ends, RT_rows)) >= 0) next = kdba_scan(mlstn_active_set, -1);
    }
    if (next < 0) break;
    kdba_0_bit(mlstn_active_set, next);
    q = next;
  }
  lazy_predictions = false;
  memos_on = false;
  bool ok = RT_origins(final, 2) != nullptr && kdba_bit_is_set(RT_origins(final, 2), 0);
  if (!ok) report_parsing_stops();
  if (is_print_time)
    kdtime(1, ok && !is_error_detected ? "\tDAG Earley Recognizer (TRUE)" : "\tDAG Earley Recognizer (FALSE)");
  return ok;
}

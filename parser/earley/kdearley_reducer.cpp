// kdearley_reducer.cpp: the reduction of the recogniser's tables to the
// derivations of the whole sentence, and the construction of the forest.
//
// The reduction walks the states from the final one down.  At state j it
// knows, per item, the origins that a complete parse needs (the "useful"
// origins); it passes each need to the item before the dot at the states
// where that symbol began, and when the symbol is a non-terminal X, records
// the left states of the instances of X ending at j (ap_sets) so that X's
// productions completed at j are reduced in turn.  The forest construction
// then walks the states up and, per state, the reduced productions from the
// highest number down, and stores every instantiation of each in the forest
// (an empty production at p: (D, p, p) with no right side).  Those two
// orders fix the Pij numbering.
//
// Production 0 is read as EOF AXIOM EOF starting at item 0: item 2 at the
// final state goes back to item 1 at state 1, where the axiom began, so the
// root is (AXIOM, 1, final).
//
// Cost: every (item, state, origin) kept by the recogniser is visited at
// most once by the reduction; the construction enumerates only useful
// choices, so it is linear in the size of the forest it stores.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "for_semact.h"
#include "idag.h"
#include "kdearley_bits.h"
#include "kdearley_recognizer.h"
#include "kdearley_recovery.h"
#include "kdearley_reducer.h"
#include "kderr.h"
#include "kdmem.h"
#include "kdoptions.h"
#include "kdspf.h"
#include "kdtime.h"

int special_Apq_name() { return 0; }
int special_Tpq_name() { return -1; }

namespace {

struct pt2_row {
  int* items;  // [0] count, then the useful entries of the items to reduce (null: row unused)
  int capacity;
};

pt2_row* PT2;
int PT2_rows;
kdba_bag pt2_bag;
bool pt2_bag_busy;  // taken by a sentence that has not reached earley_free_reducer
KDBM ap_sets;
KDBA RL_nt_set, prod_order_set;
// No production of prod_order_set is below prod_order_low: its scans start
// there.
int prod_order_low;
KDBM red_order_sets;
// Per non-terminal X, the bits of ap_sets[X] in the order they were set at
// the state being reduced: a list through ap_log_pool (its first and last
// entries + 1 in ap_log_ends[X], 0: none, and its length); per production,
// the last of its left side's entries that it met at a state (+ 1, 0: none)
// and how many (ap_seen_mark), so that a production's new origins are
// looked for among the new left states only.
struct int_list {
  int* a;
  int n, cap;
};
struct ap_log_ends {
  int first, last, count;
};
struct ap_seen_mark {
  int last, count;
  int state1;  // the state + 1 where they were met
};
int_list ap_log_pool;  // pairs: a left state, the next entry + 1 (0: none)
ap_log_ends* ap_logs;
// Whether the left states are logged: a sentence whose sets are a few words
// long looks at a production's whole set, which costs less than the log.
bool ap_logged;
constexpr int ap_unlogged_words = 4;
ap_seen_mark* ap_seen;
// The indexes by origin of the entries of the state being reduced (see
// RL_mreduction_item), emptied after each state.
int_list by_origin_pool;
// Per non-terminal X and left state o, the state j + 1 when the instance
// (X, o, j) was made at j: the states are reduced once each, from the last
// down, so an older mark never reads as made.
int* made_Aij_marks;
// Per production, the useful entry of its final item at the state being
// reduced, 0 or an entry of another state when not yet looked up there.
int* final_entries;
int* rhs_left;
int* rhs_right;
int* iprod_stack;
int* rhs_instance;  // per right-side position: a repair instance, 0: looked up
// The instances the forest construction looked up, one per non-terminal and
// left state: the last one's right state + 1 (0: none) and its number.  An
// instance keeps its number for the sentence, so a match needs no look-up.
struct Aij_memo {
  int right1, Aij;
};
Aij_memo* Aij_memos;
KDBA* origin_scratch;  // one per right-side position

const size_t first_bag_words_cap = size_t(1) << 16;

// The fixed-size arrays of the reduction (PT2, the rows' first lists, the
// marks, the bit sets and matrices) and those of the forest construction
// each come carved from one zeroed block.
void* reduce_block;
void* forest_block;
int* first_row_lists;  // per row, room for a list of first_row_capacity entries
const int first_row_capacity = 16;

size_t carved_bytes(size_t count, size_t size) { return (count * size + 7) & ~size_t(7); }
template <class T>
T* carve(char** next, size_t count) {
  T* a = reinterpret_cast<T*>(*next);
  *next += carved_bytes(count, sizeof(T));
  return a;
}
// Bit sets of n bits and matrices of rows such sets, zero as carved.
size_t set_bytes(int n) { return carved_bytes(static_cast<size_t>(kdba_words(n)) + 1, sizeof(KDBA_ELT)); }
size_t matrix_bytes(int rows, int n) {
  return carved_bytes(static_cast<size_t>(rows), sizeof(KDBA)) + static_cast<size_t>(rows) * set_bytes(n);
}
KDBA carve_set(char** next, int n) {
  KDBA a = carve<KDBA_ELT>(next, static_cast<size_t>(kdba_words(n)) + 1);
  a[0] = static_cast<KDBA_ELT>(n);
  return a;
}
KDBM carve_matrix(char** next, int rows, int n) {
  KDBM m = carve<KDBA>(next, static_cast<size_t>(rows));
  for (int i = 0; i < rows; i++) m[i] = carve_set(next, n);
  return m;
}

const insideG_record& G() { return spf.insideG; }

pt2_row& pt2(int j) {
  pt2_row& r = PT2[j];
  if (r.items == nullptr) {
    r.capacity = first_row_capacity;
    r.items = first_row_lists + static_cast<size_t>(j) * (first_row_capacity + 1);
  }
  return r;
}

// A list longer than the first room moves to an array of its own.
void list_item(pt2_row& r, int entry) {
  if (r.items[0] == r.capacity) {
    size_t old = static_cast<size_t>(r.capacity) + 1;
    int* grown = static_cast<int*>(kdcont_alloc(2 * static_cast<size_t>(r.capacity) + 1, sizeof(int)));
    memcpy(grown, r.items, old * sizeof(int));
    if (r.capacity > first_row_capacity) kdcont_free(r.items);
    r.items = grown;
    r.capacity *= 2;
  }
  r.items[++r.items[0]] = entry;
}

// The useful sets, per (state, item) pair: the pairs' entries one after the
// other (entry 0 unused).  Far fewer pairs are useful than the recogniser
// holds, so they are not kept dense.  An entry's number holds for the
// sentence; a reference to it only until the next entry is made.
//
// A pair's entry is found through a direct index of the pairs when the
// sentence has few enough of them (states x items), else through an
// open-addressed table of entry numbers (linear probing, at most half full,
// doubled when it would be more; 0: a free slot).  The direct index is kept
// for the run and never cleared: a cell is believed only when it names an
// entry of this sentence with the same pair, so the cells another sentence
// (or an abandoned one) left read as empty.
struct useful_sets {
  int state, item;                 // the key
  KDBA useful = nullptr;           // origins that lead to a complete parse
  KDBA useful_backward = nullptr;  // backward states on those parses
  // Passing the need on (see RL_mreduction_item): the origins that arrived
  // after the first pass and are not passed on yet (words pending_lo ..
  // pending_hi, 0: none), the passes made, the words they tested, the pairs
  // (backward state, origin) of the item before the dot (-1: not counted)
  // and the index of those pairs by origin (1 + its offset in
  // by_origin_pool, 0: none).
  KDBA pending = nullptr;
  int pending_lo = 0, pending_hi = 0;
  int passes = 0;
  int pairs = -1;
  long tested = 0;
  int by_origin = 0;
};
useful_sets* useful_entries;  // [useful_capacity + 1]
int useful_capacity;
int useful_count;
int* useful_slots;     // hashed: [useful_mask + 1]
unsigned useful_mask;  // capacity - 1, the capacity a power of two
int* useful_index;     // direct: [state * useful_row + item], run lifetime
size_t useful_index_cells;
size_t useful_row;  // the items per state of the direct index, 0: hashed

const unsigned first_useful_capacity = 1024;
// The largest direct index (cells), 256 KiB.  The index lives for the run
// and its pages stay resident: beyond this the memory costs more than the
// lookups save (a scale-grammar sentence of 10 words may ask for 1 MiB).
const size_t useful_index_bound = size_t(1) << 16;

inline unsigned useful_hash(int state, int item, unsigned mask) {
  uint32_t h = static_cast<uint32_t>(state) * 0x9E3779B1u ^ static_cast<uint32_t>(item) * 0x85EBCA77u;
  return (h ^ (h >> 15)) & mask;
}

inline useful_sets& U(int e) { return useful_entries[e]; }

inline int* useful_cell(int state, int item) {
  return &useful_index[static_cast<size_t>(state) * useful_row + static_cast<size_t>(item)];
}
// Whether the cell's number is the pair's entry.
inline bool names_entry(int e, int state, int item) {
  return static_cast<unsigned>(e - 1) < static_cast<unsigned>(useful_count) && U(e).state == state && U(e).item == item;
}

// The slot of the pair: the one holding its entry, or the free one where it
// would go.
inline int* useful_slot(int state, int item) {
  for (unsigned k = useful_hash(state, item, useful_mask);; k = (k + 1) & useful_mask) {
    int e = useful_slots[k];
    if (e == 0 || (U(e).state == state && U(e).item == item)) return &useful_slots[k];
  }
}

// Twice the entries (and, hashed, twice the slots).  The new arrays are
// filled before they are installed, so that an abandon at any point leaves
// a valid table.
void grow_useful_table() {
  size_t capacity = 2 * static_cast<size_t>(useful_capacity);
  if (capacity > (size_t(1) << 29)) kdtrap("earley_parser", "too many useful items");
  useful_sets* entries = static_cast<useful_sets*>(kdcont_alloc(capacity + 1, sizeof(useful_sets)));
  memcpy(entries, useful_entries, (static_cast<size_t>(useful_count) + 1) * sizeof(useful_sets));
  int* old_slots = useful_slots;
  if (useful_row == 0) {
    size_t slots_nb = 2 * (static_cast<size_t>(useful_mask) + 1);
    int* slots = static_cast<int*>(kdcont_alloc(slots_nb, sizeof(int)));
    unsigned mask = static_cast<unsigned>(slots_nb - 1);
    for (int e = 1; e <= useful_count; e++) {
      unsigned k = useful_hash(entries[e].state, entries[e].item, mask);
      while (slots[k] != 0) k = (k + 1) & mask;
      slots[k] = e;
    }
    useful_slots = slots;
    useful_mask = mask;
  }
  useful_sets* old_entries = useful_entries;
  useful_entries = entries;
  useful_capacity = static_cast<int>(capacity);
  if (useful_row == 0) kdcont_free(old_slots);
  kdcont_free(old_entries);
}

// The entry of the pair, 0 when it has none.
inline int useful_find(int state, int item) {
  if (useful_row != 0) {
    int e = *useful_cell(state, item);
    return names_entry(e, state, item) ? e : 0;
  }
  return *useful_slot(state, item);
}
// The same, made (with no sets) when absent: through the hashed table, and
// (made where it is asked for) through the direct index.
int hashed_useful_entry(int state, int item) {
  int* at = useful_slot(state, item);
  if (*at != 0) return *at;
  if (useful_count == useful_capacity) {
    grow_useful_table();
    at = useful_slot(state, item);
  }
  int e = ++useful_count;
  U(e) = {state, item};
  *at = e;
  return e;
}
__attribute__((always_inline)) inline int useful_entry(int state, int item) {
  if (useful_row == 0) return hashed_useful_entry(state, item);
  int* at = useful_cell(state, item);
  if (names_entry(*at, state, item)) return *at;
  if (useful_count == useful_capacity) grow_useful_table();
  int e = ++useful_count;
  U(e) = {state, item};
  *at = e;
  return e;
}

// The direct index for the sentence's rows when they are few enough (the
// index grows to the largest such sentence of the run), else the hashed
// table.
void allocate_useful_sets(int rows, int items) {
  size_t row = static_cast<size_t>(items), cells = static_cast<size_t>(rows) * row;
  useful_count = 0;
  useful_capacity = static_cast<int>(first_useful_capacity / 2);
  useful_entries = static_cast<useful_sets*>(kdcont_malloc((static_cast<size_t>(useful_capacity) + 1) * sizeof(useful_sets)));
  if (cells <= useful_index_bound) {
    if (cells > useful_index_cells) {
      // Dropped before it is freed: a jump out of the allocation leaves no
      // dangling index.
      int* old = useful_index;
      useful_index = nullptr;
      useful_index_cells = 0;
      if (old != nullptr) kdrun_free(old);
      useful_index = static_cast<int*>(kdrun_alloc(cells, sizeof(int)));
      useful_index_cells = cells;
    }
    useful_row = row;
    useful_slots = nullptr;
    useful_mask = 0;
  } else {
    useful_row = 0;
    useful_slots = static_cast<int*>(kdcont_alloc(first_useful_capacity, sizeof(int)));
    useful_mask = first_useful_capacity - 1;
  }
}

// The useful sets of an item at a state, null when it has none.
KDBA useful_of(int state, int item) {
  int e = useful_find(state, item);
  return e == 0 ? nullptr : U(e).useful;
}
// The sets of an entry, made when absent.
KDBA useful_in(int e) {
  useful_sets& s = U(e);
  if (s.useful == nullptr) s.useful = kdba_bag_get(&pt2_bag, s.state + 1);
  return s.useful;
}
KDBA useful_backward_in(int e) {
  useful_sets& s = U(e);
  if (s.useful_backward == nullptr) s.useful_backward = kdba_bag_get(&pt2_bag, s.state + 1);
  return s.useful_backward;
}

// First item of the production of `item`: production 0 starts at item 0.
int first_item(int item) {
  int p = G().prolis[item];
  return p == 0 ? 0 : G().prolon[p];
}

// Room for `more` ints after the list's (doubled, from `first_cap`); the
// offset of the first of them, which the list now counts.
int int_list_extend(int_list* l, int more, int first_cap) {
  if (l->n + more > l->cap) {
    int cap = l->cap < first_cap ? first_cap : l->cap;
    while (cap < l->n + more) cap *= 2;
    l->a = static_cast<int*>(kdcont_realloc(l->a, static_cast<size_t>(cap) * sizeof(int)));
    l->cap = cap;
  }
  int at = l->n;
  l->n += more;
  return at;
}
void int_list_push(int_list* l, int x) {
  int at = int_list_extend(l, 1, 16);
  l->a[at] = x;
}

void ap_sets_grew(int X, int j) {
  kdba_1_bit(RL_nt_set, X);
  const earley_row& row = RT[j];
  const insideG_record& g = G();
  for (int k = 0; k < row.reduce_NT_hd[X]; k++) {
    int p = g.prolis[row.items_stack[g.nt2prod_base[X] + k]];
    kdba_1_bit(prod_order_set, p);
    if (p < prod_order_low) prod_order_low = p;
  }
}

inline void ap_log(int X, int e) {
  int k = ap_log_pool.n / 2 + 1;
  int_list_push(&ap_log_pool, e);
  int_list_push(&ap_log_pool, 0);
  ap_log_ends& l = ap_logs[X];
  if (l.last == 0)
    l.first = k;
  else
    ap_log_pool.a[2 * l.last - 1] = k;
  l.last = k;
  l.count++;
}
// e becomes a left state of X at the state being reduced; whether it is new.
bool ap_add(int X, int e) {
  if (kdba_bit_is_set(ap_sets[X], e)) return false;
  kdba_1_bit(ap_sets[X], e);
  if (ap_logged) ap_log(X, e);
  return true;
}
// The same for the bits of word w.
bool ap_add_word(int X, int w, KDBA_ELT bits) {
  KDBA a = ap_sets[X];
  if (w > kdba_words(static_cast<int>(a[0]))) return false;
  KDBA_ELT fresh = bits & ~a[w];
  a[w] |= fresh;
  if (ap_logged)
    for (KDBA_ELT b = fresh; b != 0; b &= b - 1) ap_log(X, ((w - 1) << 5) + __builtin_ctz(b));
  return fresh != 0;
}

// Origins passed on by one pass: the words lo .. hi of a set (word w at
// base[w - lo]), the others empty.
struct origin_words {
  const KDBA_ELT* base;
  int lo, hi;
  KDBA_ELT at(int w) const { return base[w - lo]; }
};
// A whole set, from its first word with a bit to its last (none: lo > hi).
origin_words whole_set(const KDBA_ELT* a) {
  int lo = 1, hi = kdba_words(static_cast<int>(a[0]));
  while (hi >= 1 && a[hi] == 0) hi--;
  while (lo < hi && a[lo] == 0) lo++;
  return {a + lo, lo, hi};
}
template <class F>
void for_each_origin(const origin_words& d, F&& f) {
  for (int w = d.lo; w <= d.hi; w++)
    for (KDBA_ELT b = d.at(w); b != 0; b &= b - 1) f(((w - 1) << 5) + __builtin_ctz(b));
}

// Bits that reach the need of an entry after its first pass are kept as
// pending too: the next pass passes on those alone.
inline void note_pending(int u, int w, KDBA_ELT bits) {
  useful_sets& s = U(u);
  if (s.pending == nullptr) s.pending = kdba_bag_get(&pt2_bag, s.state + 1);
  s.pending[w] |= bits;
  if (s.pending_lo == 0 || w < s.pending_lo) s.pending_lo = w;
  if (w > s.pending_hi) s.pending_hi = w;
}
// The need of entry u gains the origins of d that are in prev; whether it
// grew.
inline bool add_need(int u, const origin_words& d, const KDBA_ELT* prev) {
  KDBA need = useful_in(u);
  bool passed = U(u).passes != 0;
  int hi = d.hi, wn = kdba_words(static_cast<int>(need[0])), wp = kdba_words(static_cast<int>(prev[0]));
  if (wn < hi) hi = wn;
  if (wp < hi) hi = wp;
  KDBA_ELT grew = 0;
  for (int w = d.lo; w <= hi; w++) {
    KDBA_ELT fresh = d.at(w) & prev[w] & ~need[w];
    if (fresh == 0) continue;
    need[w] |= fresh;
    grew |= fresh;
    if (passed) note_pending(u, w, fresh);
  }
  return grew != 0;
}
inline bool add_need_bit(int u, int o) {
  KDBA need = useful_in(u);
  if (kdba_bit_is_set(need, o)) return false;
  kdba_1_bit(need, o);
  if (U(u).passes != 0) note_pending(u, (o >> 5) + 1, KDBA_ELT(1) << (o & 31));
  return true;
}

void RL_mreduction_item(int i, int entry, int j);

// The final item of production p at j (its useful entry u, its origins org)
// is needed with the left states of p's left side that are among org;
// whether its need grew.  The left states met before at this state are
// among its need already: only the new ones are looked at, one by one when
// they are fewer than the words of a set.
bool need_left_states(int p, int u, const KDBA_ELT* org, int j) {
  int D = G().lhs[p];
  KDBA a = ap_sets[D];
  int words = kdba_words(static_cast<int>(a[0]));
  if (!ap_logged) return add_need(u, {a + 1, 1, words}, org);
  const ap_log_ends& lefts = ap_logs[D];
  ap_seen_mark& seen = ap_seen[p];
  bool met = seen.state1 == j + 1;
  int k = met && seen.last != 0 ? ap_log_pool.a[2 * seen.last - 1] : lefts.first;
  bool whole = lefts.count - (met ? seen.count : 0) > words;
  seen = {lefts.last, lefts.count, j + 1};
  if (whole) return add_need(u, {a + 1, 1, words}, org);
  bool grew = false;
  for (; k != 0; k = ap_log_pool.a[2 * k - 1])
    if (kdba_bit_is_set(org, ap_log_pool.a[2 * k - 2]) && add_need_bit(u, ap_log_pool.a[2 * k - 2])) grew = true;
  return grew;
}

bool is_first_item(int s) { return G().prolis[s] != 0 && s == G().prolon[G().prolis[s]]; }

// The start of record k holds with some of the useful origins (the forest
// construction).
bool start_meets_useful(int k, const KDBA_ELT* origins) {
  const rcvr_resumption& rec = earley_rcvr_record(k);
  if (is_first_item(rec.start)) return kdba_bit_is_set(origins, rec.left) != 0;
  KDBA o = useful_of(rec.left, rec.start);
  return o != nullptr && IS_AND(origins, o);
}
// The same in the recogniser's table for one origin, and whether record k
// takes origin o: no earlier record of its left end holds with it.
bool start_holds(int k, int o) {
  const rcvr_resumption& rec = earley_rcvr_record(k);
  if (is_first_item(rec.start)) return o == rec.left;
  KDBA s = RT_origins(rec.left, rec.start);
  return s == nullptr ? o == rec.left : kdba_bit_is_set(s, o) != 0;
}
bool takes_origin(int k, int o) {
  if (!start_holds(k, o)) return false;
  const rcvr_resumption& rec = earley_rcvr_record(k);
  for (int m = earley_rcvr_first(rec.right, rec.resume); m != 0 && m != k; m = earley_rcvr_record(m).next)
    if (earley_rcvr_record(m).left == rec.left && start_holds(m, o)) return false;
  return true;
}

// Item i at j, resumed by the recovery, is needed with the given origins:
// pass the need across the jumped symbols to the start item of each
// resumption taken.  Each origin goes to the first record of its left end
// whose start holds with it.
void trace_resumptions(int i, const origin_words& d, int j) {
  for (int k = earley_rcvr_first(j, i); k != 0; k = earley_rcvr_record(k).next) {
    int u = 0, l = 0, s = 0;
    bool taken = false, was_listed = false, changed = false, first = false;
    KDBA prev = nullptr;
    for_each_origin(d, [&](int o) {
      if (first || !takes_origin(k, o)) return;
      if (!taken) {
        taken = true;
        rcvr_resumption& rec = earley_rcvr_record(k);
        rec.used = true;
        if (is_first_item(rec.start)) {
          first = true;
          return;
        }
        l = rec.left;
        s = rec.start;
        // A production complete at the left end, completed at the right
        // end instead: it is reduced at the left end too, with the origins
        // needed here (a later need of the same origins there adds nothing
        // new, and would not mark it).
        if (G().lispro[s] == 0) kdba_1_bit(red_order_sets[l], G().prolis[s]);
        prev = RT_origins(l, s);
        u = useful_entry(l, s);
        was_listed = U(u).useful != nullptr;
      }
      if (add_need_bit(u, prev == nullptr ? l : o)) changed = true;
    });
    if (!taken || first) continue;
    // An insertion resumes at its own state, whose list is being reduced:
    // the start item's need is passed on at once.
    if (l == j) {
      if (changed) RL_mreduction_item(s, u, j);
    } else if (!was_listed) {
      list_item(pt2(l), u);
    }
  }
}

// Pairs (e, o) of entry's item i at j: e a backward state of i, o an origin
// of item i - 1 at e ({e} when it has no set).
int count_pairs(int i, const KDBA_ELT* back) {
  int pairs = 0;
  for_each_bit(back, [&](int e) {
    KDBA prev = RT_origins(e, i - 1);
    pairs += prev == nullptr ? 1 : static_cast<int>(kdba_cardinal(prev));
  });
  return pairs;
}
// Those pairs by origin, in by_origin_pool from offset `at`: the lowest and
// highest origin o0 and o1, then o1 - o0 + 2 starts, then the backward
// states (negated minus 1 for an item with no set), lowest first for each
// origin.
int index_by_origin(int i, const KDBA_ELT* back, int pairs) {
  auto each_pair = [&](auto&& f) {
    for_each_bit(back, [&](int e) {
      KDBA prev = RT_origins(e, i - 1);
      if (prev == nullptr)
        f(e, -e - 1);
      else
        for_each_bit(prev, [&](int o) { f(o, e); });
    });
  };
  int o0 = -1, o1 = -1;
  each_pair([&](int o, int) {
    if (o0 < 0 || o < o0) o0 = o;
    if (o > o1) o1 = o;
  });
  if (o0 < 0) o0 = o1 = 0;
  int c = o1 - o0 + 1, size = 2 + c + 1 + pairs;
  int at = int_list_extend(&by_origin_pool, size, 1024);
  int* a = by_origin_pool.a + at;
  memset(a, 0, static_cast<size_t>(size) * sizeof(int));
  a[0] = o0;
  a[1] = o1;
  int* start = a + 2;
  each_pair([&](int o, int) { start[o - o0 + 1]++; });
  for (int k = 0; k < c; k++) start[k + 1] += start[k];
  int* fill = start + c + 1;
  each_pair([&](int o, int e) { fill[start[o - o0]++] = e; });
  // The fill moved each start to the next origin's: move them back.
  for (int k = c; k > 0; k--) start[k] = start[k - 1];
  start[0] = 0;
  return at;
}

// Item i at j (its useful entry: the origins it is needed with) is needed:
// pass the need to the item before the dot.
//
// An item's need may grow many times at its state (a left recursion, or a
// recursion through a nullable symbol, completes it again with each new
// left state), so a pass passes on only the origins that arrived since the
// last one: the first pass all of them, later ones the pending origins.
// Passing on some origins means finding, among the backward states e, those
// where item i - 1 holds with one of them: a walk over the backward states,
// or, once the walks have cost more than that, an index of the pairs
// (e, origin of i - 1 at e) by origin, which a pass reads for its own
// origins only.  The sets met and their order of growth are those of a
// pass with the whole need each time.
void RL_mreduction_item(int i, int entry, int j) {
  const insideG_record& g = G();
  int X = g.lispro[i - 1];
  bool first = U(entry).passes == 0;
  origin_words d;
  KDBA_ELT local[8];
  KDBA_ELT* copied = nullptr;
  if (first) {
    d = whole_set(U(entry).useful);
  } else {
    useful_sets& s = U(entry);
    if (s.pending_lo == 0) return;
    int lo = s.pending_lo, hi = s.pending_hi;
    KDBA_ELT* words = local;
    if (hi - lo + 1 > 8) words = copied = static_cast<KDBA_ELT*>(kdcont_alloc(static_cast<size_t>(hi - lo + 1), sizeof(KDBA_ELT)));
    for (int w = lo; w <= hi; w++) {
      words[w - lo] = s.pending[w];
      s.pending[w] = 0;
    }
    s.pending_lo = s.pending_hi = 0;
    d = {words, lo, hi};
  }
  U(entry).passes++;
  bool grew = false;
  if (i - 1 == first_item(i)) {
    if (is_error_detected) {
      // A resumed item has origins that its first symbol does not span:
      // only its backward states are left states of that symbol.
      KDBA back = RT_backward(j, i);
      if (back != nullptr) {
        KDBA uback = useful_backward_in(entry);
        int hi = d.hi, wb = kdba_words(static_cast<int>(back[0])), wu = kdba_words(static_cast<int>(uback[0]));
        if (wb < hi) hi = wb;
        if (wu < hi) hi = wu;
        for (int w = d.lo; w <= hi; w++) {
          KDBA_ELT left = d.at(w) & back[w];
          uback[w] |= left;
          if (X > 0 && ap_add_word(X, w, left)) grew = true;
        }
      }
    } else if (X > 0) {
      // The first symbol's left states are the item's useful origins: the
      // forest construction reads them there.
      for (int w = d.lo; w <= d.hi; w++)
        if (ap_add_word(X, w, d.at(w))) grew = true;
    }
  } else if (KDBA back = d.lo <= d.hi ? RT_backward(j, i) : nullptr) {
    KDBA uback = useful_backward_in(entry);
    // e is a left state of X for some of the origins: item i - 1 at e is
    // needed with those of its own (null: the origin o = e).
    auto reach = [&](int e, const KDBA_ELT* prev, int o) __attribute__((always_inline)) {
      kdba_1_bit(uback, e);
      if (X > 0 && ap_add(X, e)) grew = true;
      int u = useful_entry(e, i - 1);
      bool was_listed = U(u).useful != nullptr;
      bool changed = prev == nullptr ? add_need_bit(u, e) : o >= 0 ? add_need_bit(u, o) : add_need(u, d, prev);
      if (e == j) {
        if (changed) RL_mreduction_item(i - 1, u, j);
      } else if (!was_listed) {
        list_item(pt2(e), u);
      }
    };
    if (!first && U(entry).by_origin == 0) {
      useful_sets& s = U(entry);
      if (s.pairs < 0) {
        s.pairs = count_pairs(i, back);
        s.tested += kdba_words(static_cast<int>(back[0]));
      }
      if (s.tested >= s.pairs) {
        int at = index_by_origin(i, back, s.pairs);
        U(entry).by_origin = at + 1;
      }
    }
    if (int index = U(entry).by_origin) {
      // (The pool may move under the calls at j: read through offsets.)
      for_each_origin(d, [&](int o) {
        int at = index - 1, o0 = by_origin_pool.a[at], o1 = by_origin_pool.a[at + 1];
        if (o < o0 || o > o1) return;
        int starts = at + 2, fill = starts + o1 - o0 + 2;
        for (int k = by_origin_pool.a[starts + o - o0]; k < by_origin_pool.a[starts + o - o0 + 1]; k++) {
          int e = by_origin_pool.a[fill + k];
          if (e < 0)
            reach(-e - 1, nullptr, -1);
          else
            reach(e, RT_origins(e, i - 1), o);
        }
      });
    } else {
      // The origins of item i - 1 at e are states up to e: the walk starts
      // at the first word of the origins passed on.
      long tested = 0;
      int words = d.hi - d.lo + 1;
      for (int w = d.lo, top = kdba_words(static_cast<int>(back[0])); w <= top; w++) {
        for (KDBA_ELT b = back[w]; b != 0; b &= b - 1) {
          int e = ((w - 1) << 5) + __builtin_ctz(b);
          KDBA prev = RT_origins(e, i - 1);
          tested += words;
          bool meets = false;
          if (prev == nullptr) {
            int we = (e >> 5) + 1;
            meets = we >= d.lo && we <= d.hi && (d.at(we) >> (e & 31) & 1) != 0;
          } else {
            for (int v = d.lo, hi = std::min(d.hi, kdba_words(static_cast<int>(prev[0]))); v <= hi && !meets; v++)
              meets = (d.at(v) & prev[v]) != 0;
          }
          if (meets) reach(e, prev, -1);
        }
      }
      U(entry).tested += tested;
    }
  }
  if (grew) ap_sets_grew(X, j);
  if (is_error_detected) trace_resumptions(i, d, j);
  if (copied != nullptr) kdcont_free(copied);
}

// The instance of the sentence grammar's non-terminal X from state i to
// state j, made by the reduction: from the memo when it holds it, else
// looked up and memoised.
int look_instance_up(int X, int i, int j) {
  int A = XxYxZ_is_set(&spf.outputG.Axixj2Aij_hd, G().nt2old_nt[X], i, j);
  if (A == 0) kdtrap("earley_parser", "put_in_shared_parse_forest");
  if (static_cast<unsigned>(i) < static_cast<unsigned>(PT2_rows)) Aij_memos[X * PT2_rows + i] = {j + 1, A};
  return A;
}
inline int instance_of(int X, int i, int j) {
  if (static_cast<unsigned>(i) < static_cast<unsigned>(PT2_rows)) {
    const Aij_memo& m = Aij_memos[X * PT2_rows + i];
    if (m.right1 == j + 1) return m.Aij;
  }
  return look_instance_up(X, i, j);
}

void put_in_shared_parse_forest(int prod, int left, int right) {
  const insideG_record& g = G();
  spf_outputG& f = spf.outputG;
  int lgth = g.prolon[prod + 1] - g.prolon[prod] - 1;
  int lhs = instance_of(g.lhs[prod], left, right);
  int top = lgth + 2;
  iprod_stack[0] = top;
  iprod_stack[1] = lhs;
  for (int m = 1; m <= lgth; m++) {
    int X = g.lispro[g.prolon[prod] + m - 1];
    int instance;
    if (rhs_instance[m] != 0) {
      instance = rhs_instance[m];
    } else if (X > 0) {
      instance = instance_of(X, rhs_left[m], rhs_right[m]);
    } else {
      XxYxZ_set(&f.Txixj2Tij_hd, -g.t2old_t[-X], rhs_left[m], rhs_right[m], &instance);
      instance = -instance;
    }
    iprod_stack[top - m] = instance;
  }
  iprod_stack[top] = g.prod2old_prod[prod];
  spf_put_an_iprod(iprod_stack);
  if (is_print_prod) spf_print_iprod(kdstdout, f.maxprod, "", "\n");
  if (for_semact.prod_hook != nullptr) for_semact.prod_hook(f.maxprod);
}

// Enumerates, from item i at state j back to the first item of its
// production, every useful choice of states for the symbols before the dot
// (origins: the origins still possible; null when the next symbol is the
// first one and its left state is j itself; entry: the useful entry of item
// i at j, unused at a first item).
void parse_item(int i, const KDBA_ELT* origins, int j, int end, int entry) {
  const insideG_record& g = G();
  int prod = g.prolis[i];
  int first = g.prolon[prod];
  if (i == first) {
    put_in_shared_parse_forest(prod, j, end);
    return;
  }
  int pos = i - first;
  if (is_error_detected) {
    // Across the resumptions taken here: the jumped symbols get the
    // repair's instances.
    for (int k = earley_rcvr_first(j, i); k != 0; k = earley_rcvr_record(k).next) {
      if (!earley_rcvr_record(k).used || !earley_rcvr_is_taken(k, start_meets_useful, origins)) continue;
      const rcvr_resumption& rec = earley_rcvr_record(k);
      int s = rec.start, l = rec.left;
      // Once per form of the repair (the answer is asked again after each
      // descent, which may have made other repairs).
      int form = earley_glbl_rcvr_message(s, i, l, j, 2, true);
      int form_nb = earley_rcvr_forms(form)[0];
      for (int f = 0, at = 1; f < form_nb; f++) {
        const int* jumped = earley_rcvr_forms(form) + at;
        int count = jumped[0];
        for (int m = 0; m < count; m++) rhs_instance[s - first + 1 + m] = jumped[1 + m];
        if (s == first) {
          parse_item(s, nullptr, l, end, 0);
        } else {
          int u = useful_find(l, s);
          KDBA next = origin_scratch[pos];
          AND_INTO(next, U(u).useful, earley_rcvr_taken_origins(k, start_meets_useful, origins));
          parse_item(s, next, l, end, u);
        }
        for (int m = 0; m < count; m++) rhs_instance[s - first + 1 + m] = 0;
        at += count + 1;
      }
    }
  }
  // Without a recovery, the first symbol's left states are the useful
  // origins (a call for each change of them has passed them on): those of
  // `origins`, which every caller takes among them.
  if (i - 1 == first && !is_error_detected) {
    for_each_bit(origins, [&](int e) {
      rhs_left[pos] = e;
      rhs_right[pos] = j;
      put_in_shared_parse_forest(prod, e, end);
    });
    return;
  }
  KDBA uback = U(entry).useful_backward;
  if (uback == nullptr) return;
  for_each_bit(uback, [&](int e) {
    rhs_left[pos] = e;
    rhs_right[pos] = j;
    if (i - 1 == first) {
      if (kdba_bit_is_set(origins, e)) put_in_shared_parse_forest(prod, e, end);
      return;
    }
    int u = useful_find(e, i - 1);
    if (u == 0) return;
    KDBA need = U(u).useful;
    if (need == nullptr || !IS_AND(need, origins)) return;
    KDBA next = origin_scratch[pos];
    AND_INTO(next, need, origins);
    parse_item(i - 1, next, e, end, u);
  });
}

}  // namespace

void earley_reduce() {
  const insideG_record& g = G();
  int final = idag.final_state;
  if (mem_signature_mode) {
    KDPUSH_TOBERESET(PT2);
    KDPUSH_TOBERESET(reduce_block);
    KDPUSH_TOBERESET(forest_block);
    KDPUSH_TOBERESET(first_row_lists);
    KDPUSH_TOBERESET(PT2_rows);
    KDPUSH_TOBERESET(ap_sets);
    KDPUSH_TOBERESET(RL_nt_set);
    KDPUSH_TOBERESET(prod_order_set);
    KDPUSH_TOBERESET(red_order_sets);
    KDPUSH_TOBERESET(ap_logs);
    KDPUSH_TOBERESET(ap_log_pool);
    KDPUSH_TOBERESET(ap_seen);
    KDPUSH_TOBERESET(by_origin_pool);
    KDPUSH_TOBERESET(made_Aij_marks);
    KDPUSH_TOBERESET(final_entries);
    KDPUSH_TOBERESET(rhs_left);
    KDPUSH_TOBERESET(rhs_right);
    KDPUSH_TOBERESET(iprod_stack);
    KDPUSH_TOBERESET(rhs_instance);
    KDPUSH_TOBERESET(origin_scratch);
    KDPUSH_TOBERESET(Aij_memos);
    KDPUSH_TOBERESET(useful_entries);
    KDPUSH_TOBERESET(useful_capacity);
    KDPUSH_TOBERESET(useful_slots);
    KDPUSH_TOBERESET(useful_mask);
    KDPUSH_TOBERESET(useful_count);
    KDPUSH_TOBERESET(useful_row);
  }
  PT2_rows = final + 1;
  allocate_useful_sets(PT2_rows, g.item_nb + 1);
  size_t rows = static_cast<size_t>(PT2_rows), marks = static_cast<size_t>(g.nt_nb + 1) * rows;
  size_t finals = static_cast<size_t>(g.prod_nb) + 1;
  int nts = g.nt_nb + 1, prods = g.prod_nb + 1;
  ap_logged = kdba_words(PT2_rows) > ap_unlogged_words;
  size_t seen = ap_logged ? static_cast<size_t>(prods) : 0;
  reduce_block = kdcont_alloc(carved_bytes(rows, sizeof(pt2_row)) + carved_bytes(rows * (first_row_capacity + 1), sizeof(int)) +
                                  carved_bytes(marks, sizeof(int)) + carved_bytes(finals, sizeof(int)) +
                                  matrix_bytes(nts, PT2_rows) + set_bytes(nts) + set_bytes(prods) +
                                  matrix_bytes(PT2_rows, prods) + carved_bytes(static_cast<size_t>(nts), sizeof(ap_log_ends)) +
                                  carved_bytes(seen, sizeof(ap_seen_mark)),
                              1);
  char* next = static_cast<char*>(reduce_block);
  PT2 = carve<pt2_row>(&next, rows);
  first_row_lists = carve<int>(&next, rows * (first_row_capacity + 1));
  made_Aij_marks = carve<int>(&next, marks);
  final_entries = carve<int>(&next, finals);
  ap_sets = carve_matrix(&next, nts, PT2_rows);
  RL_nt_set = carve_set(&next, nts);
  prod_order_set = carve_set(&next, prods);
  red_order_sets = carve_matrix(&next, PT2_rows, prods);
  ap_logs = carve<ap_log_ends>(&next, static_cast<size_t>(nts));
  ap_log_pool = {};
  ap_seen = carve<ap_seen_mark>(&next, seen);
  by_origin_pool = {};
  size_t words = static_cast<size_t>(PT2_rows + 1) * static_cast<size_t>(g.prod_nb + 1);
  size_t per = static_cast<size_t>(final + 33) / 32;
  words = words > first_bag_words_cap / per ? first_bag_words_cap : words * per;
  // The bag is kept from sentence to sentence and cleared; one that an
  // abandoned sentence left (PT2 was reset, the bag still busy) may be
  // half-updated and goes back to the system.
  if (pt2_bag_busy && pt2_bag.blocks != nullptr) {
    kdba_bag_free(&pt2_bag);
    memset(&pt2_bag, 0, sizeof pt2_bag);
  }
  pt2_bag_busy = true;
  if (pt2_bag.blocks == nullptr)
    kdba_bag_alloc_kept(&pt2_bag, "pt2_bag", static_cast<int>(words), nullptr);
  else
    kdba_bag_clear(&pt2_bag);
  prod_order_low = 0;
  spf_allocate_Aij(4, 2);
  n--;
  int root;
  XxYxZ_set(&spf.outputG.Axixj2Aij_hd, 1, 1, n + 1, &root);
  spf.outputG.root = root;
  // Seed: item 2 at the final state, with origin 0.
  int seed = useful_entry(final, 2);
  kdba_1_bit(useful_in(seed), 0);
  list_item(pt2(final), seed);
  for (int j = final; j >= 0; j--) {
    if (PT2[j].items == nullptr) continue;
    pt2_row& r = PT2[j];
    for (int k = r.items[0]; k >= 1; k--) RL_mreduction_item(U(r.items[k]).item, r.items[k], j);
    for (int p; (p = kdba_scan_reset(prod_order_set, prod_order_low - 1)) >= 0;) {
      prod_order_low = p;
      int D = g.lhs[p];
      int f = g.prolon[p + 1] - 1;
      if (f > g.prolon[p]) {
        KDBA org = RT_origins(j, f);
        if (org == nullptr) continue;
        int u = final_entries[p];
        if (u == 0 || U(u).state != j) final_entries[p] = u = useful_entry(j, f);
        if (need_left_states(p, u, org, j)) {
          RL_mreduction_item(f, u, j);
          kdba_1_bit(red_order_sets[j], p);
        }
      } else if (kdba_bit_is_set(ap_sets[D], j)) {
        int A;
        XxYxZ_set(&spf.outputG.Axixj2Aij_hd, g.nt2old_nt[D], j, j, &A);
        kdba_1_bit(red_order_sets[j], p);
      }
    }
    for_each_bit(red_order_sets[j], [&](int p) {
      int f = g.prolon[p + 1] - 1;
      if (f == g.prolon[p]) return;
      // The productions of a non-terminal share its instances: each is
      // made once.
      int X = g.lhs[p], D = g.nt2old_nt[X];
      int* made = made_Aij_marks + static_cast<size_t>(X) * static_cast<size_t>(PT2_rows);
      // (A production marked by a resumption has no entry of this state yet.)
      int u = final_entries[p];
      if (u == 0 || U(u).state != j) final_entries[p] = u = useful_entry(j, f);
      KDBA useful = U(u).useful;
      for_each_bit(useful, [&](int o) {
        if (made[o] == j + 1) return;
        made[o] = j + 1;
        int A;
        XxYxZ_set(&spf.outputG.Axixj2Aij_hd, D, o, j, &A);
      });
    });
    for (int X = -1; (X = kdba_scan_reset(RL_nt_set, X)) >= 0;) {
      // Most rows are one word long: that word is cleared in place.
      KDBA a = ap_sets[X];
      if (kdba_words(static_cast<int>(a[0])) == 1)
        a[1] = 0;
      else
        kdba_empty(a);
      ap_logs[X] = {};
    }
    ap_log_pool.n = 0;
    by_origin_pool.n = 0;
  }
  if (is_print_time) kdtime(1, "\tEarley Reducer");
}

void earley_build_forest() {
  const insideG_record& g = G();
  spf_allocate_spf(g.prod_nb);
  int lg = g.rhs_lgth_max + 2;
  size_t l = static_cast<size_t>(lg), memos = static_cast<size_t>(g.nt_nb + 1) * static_cast<size_t>(PT2_rows);
  forest_block = kdcont_alloc(3 * carved_bytes(l, sizeof(int)) + carved_bytes(l + 2, sizeof(int)) +
                                  carved_bytes(l, sizeof(KDBA)) + carved_bytes(memos, sizeof(Aij_memo)),
                              1);
  char* next = static_cast<char*>(forest_block);
  rhs_left = carve<int>(&next, l);
  rhs_right = carve<int>(&next, l);
  iprod_stack = carve<int>(&next, l + 2);
  rhs_instance = carve<int>(&next, l);
  origin_scratch = carve<KDBA>(&next, l);
  Aij_memos = carve<Aij_memo>(&next, memos);
  earley_rcvr_reduced_Aij_nb = XxYxZ_top(spf.outputG.Axixj2Aij_hd);
  for (int k = 0; k < lg; k++) origin_scratch[k] = kdba_bag_get(&pt2_bag, PT2_rows + 1);
  for (int p = 0; p < PT2_rows; p++) {
    if (PT2[p].items == nullptr) continue;
    for_each_bit_down(red_order_sets[p], [&](int prod) {
      int f = g.prolon[prod + 1] - 1;
      if (f == g.prolon[prod]) {
        parse_item(f, nullptr, p, p, 0);
      } else {
        int u = useful_find(p, f);
        parse_item(f, U(u).useful, p, p, u);
      }
    });
  }
}

void earley_free_reducer() {
  if (PT2 != nullptr) pt2_bag_busy = false;
  if (PT2 != nullptr) {
    for (int j = 0; j < PT2_rows; j++) {
      pt2_row& r = PT2[j];
      if (r.items != nullptr && r.capacity > first_row_capacity) kdcont_free(r.items);
    }
    PT2 = nullptr;
  }
  ap_logs = nullptr;
  if (ap_log_pool.a != nullptr) kdcont_free(ap_log_pool.a);
  ap_log_pool = {};
  if (by_origin_pool.a != nullptr) kdcont_free(by_origin_pool.a);
  by_origin_pool = {};
  ap_seen = nullptr;
  if (reduce_block != nullptr) kdcont_free(reduce_block);
  if (forest_block != nullptr) kdcont_free(forest_block);
  reduce_block = forest_block = nullptr;
  first_row_lists = made_Aij_marks = final_entries = nullptr;
  rhs_left = rhs_right = iprod_stack = rhs_instance = nullptr;
  origin_scratch = nullptr;
  Aij_memos = nullptr;
  PT2_rows = 0;
  if (useful_slots != nullptr) kdcont_free(useful_slots);
  if (useful_entries != nullptr) kdcont_free(useful_entries);
  useful_slots = nullptr;
  useful_entries = nullptr;
  useful_mask = 0;
  useful_count = useful_capacity = 0;
  useful_row = 0;
  ap_sets = red_order_sets = nullptr;
  RL_nt_set = prod_order_set = nullptr;
}

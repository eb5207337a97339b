// kdearley_repair.cpp: the messages of the resumptions that complete
// derivations use, and their repair material in the forest (see
// kdearley_recovery.h).
//
// The strings of a repair have one length: when the replaced range spans c
// states and the jumped symbols can derive exactly c terminals, c;
// otherwise their minimal length.  They are enumerated by
// a leftmost derivation that expands each non-terminal
// by each of its productions in turn (npg/numpg order) while the minimal
// lengths of what remains still fit, and steps back on failure; a
// (non-terminal, room) pair, room being the length left to it (the
// remaining length less the minimal lengths after it), is not expanded
// inside itself.  For exact lengths, bit rows per non-terminal and per item
// of the lengths that derive from it cut every expansion after which the
// stack cannot derive the remaining length: they only prune, the order is
// the grammar's, and the first string found is the first of that order.
// The rows belong to the sentence: each length is filled once, length by
// length (an item's length k takes k / 64 + 1 words: its symbol's row ANDed
// with the rest's reversed row), and the rows double when a repair needs a
// longer one.  A repair whose jumped symbols cannot be as long as the range
// (their maximal lengths) asks for no rows; one whose rows would take more
// than exact_work_cap word operations takes the minimal length, as does one
// whose exact enumeration finds no string within its bounds.  Each
// expansion keeps, on its frame, the row of the lengths that what follows
// its symbol can derive: the sum of the rest of the production's lengths
// and the row below, made by shifted ORs of whole words (one per length of
// the sparser row, stopping once every reachable length is in), and a
// production fits when its reversed row ANDed with that row is not empty.
//
// Bounds per repair: at most candidate_cap distinct strings, at most field
// 7 derivations per string (derivation_cap when field 7 is 0), at most
// generation_fail_cap derivation steps that fail and fails_per_terminal
// more per terminal the string has reached (the steps on the way to a
// string recorded are free: a long string is not cut for its length; the
// steps are kept on a trail of their own, not on the call stack, so that no
// length is too deep).  With field 6 = 1 the first string
// is taken and the enumeration afterwards only looks for more derivations
// of it (a prefix that differs is cut).  Otherwise every candidate gets its
// distance to the closest path of the input between the two states by one
// pass over the DAG: O(states x transitions x length), no path is listed.
//
// Each derivation of the chosen string is instantiated (the repair
// productions, each distinct one stored once) and its instances of the
// jumped symbols become a repair form of the resumption; the forest
// construction fills the jumped symbols once per form.  A production that
// would close a cycle with those stored before it is stored too, and
// erased from the forest before it is made proper: finding one is a search
// below the new production's children, through the repair productions of
// the instances they reach (those of the repairs that share their states),
// made only for an instance that has a production already.
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <type_traits>

#include "idag.h"
#include "idag_index.h"
#include "dag2re.h"
#include "for_semact.h"
#include "kdearley_recovery.h"
#include "kdearley_recognizer.h"
#include "kdearley_repair_ranges.h"
#include "kderr.h"
#include "kdlexicalizer.h"
#include "kdmem.h"
#include "kdoptions.h"
#include "kdspf.h"
#include "kdsrc.h"
#include "kdtkn.h"
#include "kdutil.h"
#include "terminal_lookup.h"
#include "varstr.h"

int earley_rcvr_reduced_Aij_nb;

namespace {

// Word operations that filling the exact-length tables up to a repair's
// length may take (past it, the repair takes the minimal length).
const double exact_work_cap = double(1 << 26);
const int length_infinity = 1 << 28;
const int candidate_cap = 16;
const int derivation_cap = 16;
// The derivation steps of one repair that may fail (return without a
// string or derivation recorded below them): generation_fail_cap, and
// fails_per_terminal more per terminal of the furthest the string has
// reached.  A search that is linear in its length fails a few steps per
// terminal (where the loop guard blocks an expansion of a symbol inside
// itself with the same room, or unwinding an alternative that failed at
// its end), far fewer than fails_per_terminal, and keeps its whole string;
// one that explodes piles its failures up behind its furthest terminal, and
// its work stays linear in that length.  The steps on the way to what was
// recorded are not counted, so a long string costs no more of the bound
// than a short one.
const long generation_fail_cap = 20000;
const long fails_per_terminal = 64;
// Cells of the distance table of one repair: (states of the range) x
// (string length + 1); a larger repair takes the first string.
const size_t distance_cells_cap = size_t(1) << 18;
const int max_jumped = 256;

int* min_prod;        // per non-terminal, a production of minimal length
int* item_rest_min;   // per item, the minimal length of the rest of its production
// The exact-length tables, for the lengths 0 .. exact_width - 1 (none while
// exact_width is 0), as bit rows of row_words words (table_cap lengths):
// per non-terminal the lengths it derives, per item those that the items
// from it to the end of its production derive, and the same reversed (bit
// table_cap - 1 - k for length k).  They only cut what cannot reach a
// length: they choose nothing.
typedef unsigned long long bits;
int exact_width, table_cap, row_words;
bits* sym_bits;
bits* seq_bits;
bits* seq_rev;
long table_items;  // items with a non-terminal, the unit of the tables' work
int table_work;    // table_items counted
// One bit per item, for the passes of exact_tables_cover: in at_block, the
// items that derive the empty string, then two rows that take turns as
// those of the length being filled and of the one below it (at_swapped
// says which is which); below_filled is that length + 1 (0: not filled),
// unfinished_filled the length + 1 whose passes stopped at the bound of
// work (0: none).
bits* at_block;
int at_swapped, below_filled, unfinished_filled;
int* open_items;  // the items a pass left open
int open_items_cap;
int* nt_max;         // per non-terminal, its maximal length (length_infinity: none; -1: no string)
int* item_rest_max;  // per item, that of the rest of its production
// Some production's symbol can take the production's whole length (all the
// others can derive the empty string): a length then needs passes until no
// left side gains it.
bool unit_links;

// The enumeration of one repair: a leftmost derivation of `gen.left`
// terminals still to emit from a stack of frames, leftmost on top.  A frame
// holds [x, end, A, room, below, below_min]: the items x .. end-1 still to
// derive (end 0: to the end of x's production); the expansion of
// non-terminal A (0 for the jumped items, the bottom frame) with `room` the
// length that was left to A, the remaining length less the minimal lengths
// of what follows it; with exact lengths, at `below` in below_pool, the
// lengths that the frames under it can derive (bits 0 .. the length), and
// in any case their minimal length.  The open expansions are the frames'.
enum { f_x, f_end, f_A, f_room, f_below, f_below_min, frame_ints };
int* frames;
int frame_top, frame_cap;  // frame_top in frames, frame_cap in ints
// The enumeration without recursion: `trail` holds one record per
// derivation step still open, [kind, recorded, then the step's own ints]:
//   step_close  the frame that the step closed (frame_ints ints from
//               t_closed), put back when the step is done;
//   step_emit   the frame and item of the terminal emitted;
//   step_expand the expansion of a non-terminal: its frame, item, symbol,
//               room, minimal length after it, the remaining length, its
//               row of what follows (-1: none), the next production to try
//               (in npg/numpg order) and whether one is on the stack.
// `recorded` is the count of strings and derivations when the step began: a
// step after which it is unchanged failed.
enum { step_close = 1, step_emit, step_expand };
enum {
  t_kind,
  t_recorded,
  t_frame,
  t_item,
  t_symbol,
  t_room,
  t_after_min,
  t_left,
  t_rest,
  t_next,
  t_pushed,
  trail_ints
};
constexpr int t_closed = t_frame;
static_assert(t_closed + frame_ints <= trail_ints, "a closed frame fits in its step");
int* trail;
int trail_top, trail_cap;  // trail_top in records, trail_cap in ints
bits* below_pool;  // one row of below_words per expansion being tried
int below_top, below_cap, below_words;
int* gen_string;  // the terminals emitted so far
int gen_string_top, gen_string_cap;
int* gen_prods;  // the productions expanded so far, leftmost order
int gen_prods_top, gen_prods_cap;
bits* jumped_fit;  // exact lengths: per jumped position m, the lengths that items s+m .. t-1 derive
int jumped_fit_cap, jumped_words;
int jumped_min[max_jumped + 1];  // minimal length of the jumped items s+m .. t-1
// Strings found: cand_pool holds [length, t1 .. tlength] per string (codes
// of the sentence grammar), cand_at the position of each (1-based).
int* cand_pool;
int cand_pool_top, cand_pool_cap;
int cand_at[candidate_cap + 1];
int cand_derivs[candidate_cap + 1];
long cand_distance[candidate_cap + 1];
int cand_nb, cand_full;  // full: those with their bound of derivations
// Derivations: [string number, count, p1 .. pcount] in the order found.
int* deriv_pool;
int deriv_pool_top, deriv_pool_cap;
int chosen;  // the string taken
long* dist;  // the distance table
size_t dist_cap;
struct generation {
  int s, t;  // the jumped items s .. t-1
  bool exact;
  bool first_only;
  int deriv_bound;
  long fails;     // derivation steps that returned without recording anything
  int furthest;   // the most terminals the string has had
  int recorded;  // strings and derivations recorded
  bool stop;
  int left;  // terminals still to emit
} gen;

// Repair material.
int* td_open;  // the instances being made of one derivation (td_instance)
int td_open_cap;
int* td_kids;
int td_kids_cap;
int* forms;  // per used record: [form count, then per form: count, X1 .. Xcount]
int forms_top, forms_cap;
int* pij_pool;  // repair productions, each [top, lhs, rhs from last to first, prod]
int pij_top, pij_cap, pij_nb;
int* pij_pos;   // per repair production (1-based), its position in pij_pool
int* pij_next;  // the next repair production of the same left side
int pij_index_cap;
int* pij_closing;  // per repair production, 1 when it closes a cycle
int* lhs_first;  // per Aij, its first repair production
int* lhs_stamp;  // per Aij, the last cycle search that met it
int* search_stack;  // the Aij a cycle search has still to look below
int lhs_first_cap;
int search_serial;
bool may_cycle;
bool repairs_stored;  // the forest has taken the repair productions,
int repairs_base;     // after its production repairs_base
KDBA empty_Aij;  // instances of jumped non-terminals without productions
int* tij2tok;  // per Tij, its repair token (0: none)
int tij2tok_size;
varstr* text;
// The former texts of the sentence's ranges: the messages of one range (one
// per resumption that a derivation uses) all show the same text, which is
// made once.  former_keys holds [left, right, offset, length] per range, the
// texts in former_pool.
int* former_keys;
int former_top, former_cap;
varstr* former_pool;
// The repair being instantiated.
int gen_left, gen_right, gen_count, gen_tok;
char* gen_comment;
kdsource_index gen_position;

const insideG_record& G() { return spf.insideG; }

int* grow_ints(int* a, int* cap, int need) {
  if (need < *cap) return a;
  size_t old = static_cast<size_t>(*cap);
  size_t c = old == 0 ? 64 : old;
  while (c <= static_cast<size_t>(need)) {
    if (c > (size_t(1) << 29)) kdtrap("earley_glbl_rcvr_message", "repair tables overflow");
    c *= 2;
  }
  *cap = static_cast<int>(c);
  return static_cast<int*>(kdcont_recalloc(a, old * sizeof(int), c * sizeof(int)));
}

bool is_registered;

void register_for_reset() {
  if (!mem_signature_mode || is_registered) return;
  is_registered = true;
  KDPUSH_TOBERESET(is_registered);
  KDPUSH_TOBERESET(min_prod);
  KDPUSH_TOBERESET(exact_width);
  KDPUSH_TOBERESET(item_rest_min);
  KDPUSH_TOBERESET(table_cap);
  KDPUSH_TOBERESET(row_words);
  KDPUSH_TOBERESET(sym_bits);
  KDPUSH_TOBERESET(seq_bits);
  KDPUSH_TOBERESET(seq_rev);
  KDPUSH_TOBERESET(table_items);
  KDPUSH_TOBERESET(table_work);
  KDPUSH_TOBERESET(at_block);
  KDPUSH_TOBERESET(at_swapped);
  KDPUSH_TOBERESET(below_filled);
  KDPUSH_TOBERESET(unfinished_filled);
  KDPUSH_TOBERESET(open_items);
  KDPUSH_TOBERESET(open_items_cap);
  KDPUSH_TOBERESET(nt_max);
  KDPUSH_TOBERESET(item_rest_max);
  KDPUSH_TOBERESET(frames);
  KDPUSH_TOBERESET(frame_cap);
  KDPUSH_TOBERESET(trail);
  KDPUSH_TOBERESET(trail_cap);
  KDPUSH_TOBERESET(td_open);
  KDPUSH_TOBERESET(td_open_cap);
  KDPUSH_TOBERESET(td_kids);
  KDPUSH_TOBERESET(td_kids_cap);
  KDPUSH_TOBERESET(below_pool);
  KDPUSH_TOBERESET(below_cap);
  KDPUSH_TOBERESET(gen_string);
  KDPUSH_TOBERESET(gen_string_cap);
  KDPUSH_TOBERESET(gen_prods);
  KDPUSH_TOBERESET(gen_prods_cap);
  KDPUSH_TOBERESET(jumped_fit);
  KDPUSH_TOBERESET(jumped_fit_cap);
  KDPUSH_TOBERESET(cand_pool);
  KDPUSH_TOBERESET(cand_pool_cap);
  KDPUSH_TOBERESET(deriv_pool);
  KDPUSH_TOBERESET(deriv_pool_cap);
  KDPUSH_TOBERESET(dist);
  KDPUSH_TOBERESET(dist_cap);
  KDPUSH_TOBERESET(forms);
  KDPUSH_TOBERESET(forms_top);
  KDPUSH_TOBERESET(forms_cap);
  KDPUSH_TOBERESET(pij_pool);
  KDPUSH_TOBERESET(pij_top);
  KDPUSH_TOBERESET(pij_cap);
  KDPUSH_TOBERESET(pij_nb);
  KDPUSH_TOBERESET(pij_pos);
  KDPUSH_TOBERESET(pij_next);
  KDPUSH_TOBERESET(pij_index_cap);
  KDPUSH_TOBERESET(pij_closing);
  KDPUSH_TOBERESET(lhs_first);
  KDPUSH_TOBERESET(lhs_stamp);
  KDPUSH_TOBERESET(search_stack);
  KDPUSH_TOBERESET(lhs_first_cap);
  KDPUSH_TOBERESET(search_serial);
  KDPUSH_TOBERESET(may_cycle);
  KDPUSH_TOBERESET(repairs_stored);
  KDPUSH_TOBERESET(repairs_base);
  KDPUSH_TOBERESET(empty_Aij);
  KDPUSH_TOBERESET(tij2tok);
  KDPUSH_TOBERESET(tij2tok_size);
  KDPUSH_TOBERESET(text);
  KDPUSH_TOBERESET(former_keys);
  KDPUSH_TOBERESET(former_top);
  KDPUSH_TOBERESET(former_cap);
  KDPUSH_TOBERESET(former_pool);
}

int sym_min(int X) { return X < 0 ? 1 : X == 0 ? 0 : G().nt2min_gen_lgth[X]; }

int sat_add(int a, int b) { return a >= length_infinity - b ? length_infinity : a + b; }

}  // namespace

// Minimal length of what each non-terminal of the sentence grammar derives.
void fill_nt2min_gen_lgth() {
  insideG_record& g = spf.insideG;
  if (g.nt2min_gen_lgth != nullptr) return;
  register_for_reset();
  size_t nts = static_cast<size_t>(g.nt_nb) + 1;
  g.nt2min_gen_lgth = static_cast<int*>(kdcont_alloc(nts, sizeof(int)));
  min_prod = static_cast<int*>(kdcont_alloc(nts, sizeof(int)));
  for (int A = 0; A <= g.nt_nb; A++) g.nt2min_gen_lgth[A] = length_infinity;
  for (bool changed = true; changed;) {
    changed = false;
    for (int p = 1; p <= g.prod_nb; p++) {
      int sum = 0;
      for (int it = g.prolon[p]; g.lispro[it] != 0; it++) sum = sat_add(sum, sym_min(g.lispro[it]));
      int A = g.lhs[p];
      if (sum < g.nt2min_gen_lgth[A]) {
        g.nt2min_gen_lgth[A] = sum;
        min_prod[A] = p;
        changed = true;
      }
    }
  }
  item_rest_min = static_cast<int*>(kdcont_alloc(static_cast<size_t>(g.item_nb) + 1, sizeof(int)));
  unit_links = false;
  for (int p = 0; p <= g.prod_nb; p++) {
    int f = g.prolon[p + 1] - 1;
    item_rest_min[f] = 0;
    for (int i = f - 1; i >= g.prolon[p]; i--) item_rest_min[i] = sat_add(item_rest_min[i + 1], sym_min(g.lispro[i]));
    if (p == 0) continue;
    int all = item_rest_min[g.prolon[p]];
    for (int i = g.prolon[p]; i < f; i++)
      if (g.lispro[i] > 0 && all == sym_min(g.lispro[i])) unit_links = true;
  }
}

namespace {

// Minimal length of the items from..end-1 (end 0: to the production's end).
int rest_min(int item, int end = 0) {
  if (end == 0) return item_rest_min[item];
  int sum = 0;
  for (; item != end && G().lispro[item] != 0; item++) sum = sat_add(sum, sym_min(G().lispro[item]));
  return sum;
}

bool bit_at(const bits* row, int k) { return (row[k >> 6] >> (k & 63)) & 1; }
void set_bit(bits* row, int k) { row[k >> 6] |= 1ULL << (k & 63); }

bits* sym_row(int A) { return sym_bits + static_cast<size_t>(A) * static_cast<size_t>(row_words); }
bits* seq_row(int item) { return seq_bits + static_cast<size_t>(item) * static_cast<size_t>(row_words); }
bits* rev_row(int item) { return seq_rev + static_cast<size_t>(item) * static_cast<size_t>(row_words); }

bool can_sym(int A, int k) { return k >= 0 && k < exact_width && bit_at(sym_row(A), k); }

// The bits of v in the opposite order (bit j at 63 - j).
bits reversed(bits v) {
  v = ((v >> 1) & 0x5555555555555555ULL) | ((v & 0x5555555555555555ULL) << 1);
  v = ((v >> 2) & 0x3333333333333333ULL) | ((v & 0x3333333333333333ULL) << 2);
  v = ((v >> 4) & 0x0f0f0f0f0f0f0f0fULL) | ((v & 0x0f0f0f0f0f0f0f0fULL) << 4);
  return __builtin_bswap64(v);
}

// The 64 bits of row from bit `pos` on (bits past the row are 0).
bits bits_from(const bits* row, int pos) {
  int q = pos >> 6, r = pos & 63;
  bits v = q < row_words ? row[q] >> r : 0;
  if (r != 0 && q + 1 < row_words) v |= row[q + 1] << (64 - r);
  return v;
}

// The maximal lengths (length_infinity: no bound; -1: none), per
// non-terminal and per item (to the end of its production): the longest
// derivation tree needs no non-terminal twice on a path, so after as many
// passes as non-terminals every bounded value is known, and a value that
// still grows has none (and gives none to what uses it).
void fill_max_lengths() {
  const insideG_record& g = G();
  nt_max = static_cast<int*>(kdcont_alloc(static_cast<size_t>(g.nt_nb) + 1, sizeof(int)));
  item_rest_max = static_cast<int*>(kdcont_alloc(static_cast<size_t>(g.item_nb) + 1, sizeof(int)));
  for (int A = 0; A <= g.nt_nb; A++) nt_max[A] = -1;
  for (int pass = 1, changed = 1; changed; pass++) {
    changed = 0;
    for (int p = 1; p <= g.prod_nb; p++) {
      int sum = 0;
      for (int it = g.prolon[p]; g.lispro[it] != 0 && sum >= 0; it++) {
        int X = g.lispro[it];
        sum = X < 0 ? sat_add(sum, 1) : nt_max[X] < 0 ? -1 : sat_add(sum, nt_max[X]);
      }
      int A = g.lhs[p];
      if (sum > nt_max[A]) {
        nt_max[A] = pass > g.nt_nb + 1 ? length_infinity : sum;
        changed = 1;
      }
    }
  }
  for (int p = 0; p <= g.prod_nb; p++) {
    int f = g.prolon[p + 1] - 1;
    item_rest_max[f] = 0;
    for (int i = f - 1; i >= g.prolon[p]; i--) {
      int X = g.lispro[i], next = item_rest_max[i + 1];
      int m = X < 0 ? 1 : nt_max[X];
      item_rest_max[i] = m < 0 || next < 0 ? -1 : sat_add(next, m);
    }
  }
}

// The maximal length of the jumped items s..t-1 (-1: none).
int jumped_max(int s, int t) {
  if (nt_max == nullptr) fill_max_lengths();
  int sum = 0;
  for (int it = s; it < t; it++) {
    int X = G().lispro[it];
    int m = X < 0 ? 1 : nt_max[X];
    if (m < 0) return -1;
    sum = sat_add(sum, m);
  }
  return sum;
}

// Makes the exact-length tables hold the lengths 0 .. c, unless that asks
// for more than exact_work_cap word operations; each length is filled once a
// sentence, the rows grow by doubling.  Length by length: the items of each
// production from the last to the first, then its left side; a length
// depends only on smaller ones, but through unit links, which take passes
// until no left side gains it.  An item X Y.. at length k: some a with X
// deriving a and the rest k - a, the AND of X's row with the rest's row
// reversed, k / 64 + 1 words.
bool exact_tables_cover(int c) {
  const insideG_record& g = G();
  if (c < exact_width) return true;
  if (nt_max == nullptr) fill_max_lengths();
  size_t items = static_cast<size_t>(g.item_nb) + 1, nts = static_cast<size_t>(g.nt_nb) + 1;
  // The work: per length k and item that can take it, k / 64 + 1 words.
  if (table_work == 0) {
    for (int p = 1; p <= g.prod_nb; p++)
      for (int i = g.prolon[p]; g.lispro[i] != 0; i++) table_items += g.lispro[i] > 0 ? 1 : 0;
    table_work = 1;
  }
  double work = 0;
  for (long k = exact_width; k <= c; k++) work += static_cast<double>(table_items) * static_cast<double>(k / 64 + 1);
  if (work > exact_work_cap) return false;
  if (c >= table_cap) {
    // Wider rows: the lengths held are copied, the reversed rows made anew.
    // (A time-out between the frees and the new tables leaves them unset.)
    int cap = table_cap == 0 ? 64 : table_cap;
    while (cap <= c) cap *= 2;
    int words = cap / 64, old_words = row_words;
    kdcritical_zone_enter();
    auto widen = [&](bits* old, size_t rows) {
      bits* wide = static_cast<bits*>(kdcont_alloc(rows * static_cast<size_t>(words), sizeof(bits)));
      if (old != nullptr) {
        for (size_t i = 0; i < rows; i++)
          memcpy(wide + i * static_cast<size_t>(words), old + i * static_cast<size_t>(old_words),
                 static_cast<size_t>(old_words) * sizeof(bits));
        kdcont_free(old);
      }
      return wide;
    };
    sym_bits = widen(sym_bits, nts);
    seq_bits = widen(seq_bits, items);
    if (seq_rev != nullptr) kdcont_free(seq_rev);
    seq_rev = static_cast<bits*>(kdcont_alloc(items * static_cast<size_t>(words), sizeof(bits)));
    row_words = words;
    table_cap = cap;
    for (size_t i = 0; i < items; i++)
      for (int k = 0; k < exact_width; k++)
        if (bit_at(seq_row(static_cast<int>(i)), k)) set_bit(rev_row(static_cast<int>(i)), cap - 1 - k);
    kdcritical_zone_leave();
  }
  const int top = table_cap - 1;
  // The items' bits at the length being filled, at the one below and at 0,
  // one bit per item: the passes read these instead of a word of each
  // item's row.
  size_t item_words = items / 64 + 1;
  if (at_block == nullptr) {
    at_block = static_cast<bits*>(kdcont_alloc(3 * item_words + items, sizeof(bits)));
    below_filled = unfinished_filled = 0;
  }
  bits* at_zero = at_block;
  bits* at_length = at_block + item_words * static_cast<size_t>(1 + at_swapped);
  bits* at_below = at_block + item_words * static_cast<size_t>(2 - at_swapped);
  // Per item, the 64 lengths up to the one being filled, k - j at bit j:
  // what its reversed row holds from top - k on.  The passes set the bits of
  // the length being filled here, and the rows take them a block of 64
  // lengths at a time (write_recent), so that a length writes no row.
  bits* recent = at_block + 3 * item_words;
  for (size_t i = 0; i < items; i++) recent[i] = bits_from(rev_row(static_cast<int>(i)), top - exact_width);
  // The lengths 64 q .. k of `recent` (k in block q) into the rows.
  auto write_recent = [&](int k) {
    int q = k >> 6, up = k & 63;
    bits mask = up == 63 ? ~0ULL : (1ULL << (up + 1)) - 1;
    for (size_t i = 0; i < items; i++) {
      bits v = recent[i] & mask;
      if (v == 0) continue;
      rev_row(static_cast<int>(i))[row_words - 1 - q] |= v << (63 - up);
      seq_row(static_cast<int>(i))[q] |= reversed(v) >> (63 - up);
    }
  };
  auto items_at = [&](bits* to, int k) {
    memset(to, 0, item_words * sizeof(bits));
    for (size_t i = 0; i < items; i++)
      if (bit_at(seq_row(static_cast<int>(i)), k)) set_bit(to, static_cast<int>(i));
  };
  if (exact_width > 0 && below_filled != exact_width) {
    items_at(at_below, exact_width - 1);
    items_at(at_zero, 0);
    below_filled = exact_width;
  }
  // A length left in the middle of its passes keeps what they set.
  if (unfinished_filled == exact_width + 1)
    items_at(at_length, exact_width);
  else
    memset(at_length, 0, item_words * sizeof(bits));
  // The items of the length left open by a pass (in range, not derived),
  // in the order of the passes: the later passes look at those alone.
  open_items = grow_ints(open_items, &open_items_cap, static_cast<int>(items));
  // A later pass: the lengths below k are final and were tried in the first
  // one, so only a split that puts all of k on one side (the other deriving
  // the empty string) can have become true; a terminal's item cannot.
  auto later_ok = [&](int i, int k) {
    int X = g.lispro[i];
    if (g.lispro[i + 1] == 0) return bit_at(sym_row(X), k);
    return (bit_at(sym_row(X), k) && bit_at(k == 0 ? at_length : at_zero, i + 1)) ||
           (bit_at(sym_row(X), 0) && bit_at(at_length, i + 1));
  };
  double done = 0;
  for (int k = exact_width; k <= c; k++) {
    int open_nb = 0;
    for (bool grew = true, again = false; grew; again = true) {
      grew = false;
      // (Passes over unit links count too: the lengths filled stay.)
      done += static_cast<double>(table_items) * static_cast<double>(k / 64 + 1);
      if (done > exact_work_cap) {
        write_recent(k);
        unfinished_filled = again ? k + 1 : 0;
        return false;
      }
      if (again) {
        // In the first pass's order: the items of each production from the
        // last to the first, its left side after its first item.
        int kept = 0;
        for (int n = 0; n < open_nb; n++) {
          int i = open_items[n];
          if (!later_ok(i, k)) {
            open_items[kept++] = i;
            continue;
          }
          recent[i] |= 1;
          set_bit(at_length, i);
          int p = g.prolis[i];
          if (i == g.prolon[p] && !bit_at(sym_row(g.lhs[p]), k)) {
            set_bit(sym_row(g.lhs[p]), k);
            grew = unit_links;
          }
        }
        open_nb = kept;
        continue;
      }
      for (int p = 1; p <= g.prod_nb; p++) {
        int f = g.prolon[p + 1] - 1;
        for (int i = f - 1; i >= g.prolon[p]; i--) {
          if (k < item_rest_min[i] || (item_rest_max[i] >= 0 && k > item_rest_max[i])) continue;
          if (bit_at(at_length, i)) continue;
          int X = g.lispro[i];
          bool next_final = g.lispro[i + 1] == 0;
          bool ok = false;
          if (X < 0) {
            ok = next_final ? k == 1 : k >= 1 && bit_at(at_below, i + 1);
          } else if (next_final) {
            ok = bit_at(sym_row(X), k);
          } else {
            // Some a <= k with X deriving a and the rest k - a: the rest's
            // reversed row holds length k - a at top - k + a (the first 64
            // in `recent`, the others in blocks the row has).  Only the
            // words of the a that X's and the rest's bounds allow can hold
            // one.
            const bits* x = sym_row(X);
            const bits* rest = rev_row(i + 1);
            int rest_max = item_rest_max[i + 1], x_max = nt_max[X];
            int lo = rest_max >= 0 && rest_max < k ? k - rest_max : 0;
            int hi = k - item_rest_min[i + 1];
            if (x_max >= 0 && x_max < hi) hi = x_max;
            int m = lo >> 6;
            if (m == 0) {
              ok = (x[0] & recent[i + 1]) != 0;
              m = 1;
            }
            for (int last = hi >> 6; m <= last && !ok; m++)
              ok = (x[m] & bits_from(rest, (m << 6) + top - k)) != 0;
          }
          if (ok) {
            recent[i] |= 1;
            set_bit(at_length, i);
          } else if (X > 0) {
            open_items[open_nb++] = i;
          }
        }
        bool derives = g.lispro[g.prolon[p]] == 0 ? k == 0 : bit_at(at_length, g.prolon[p]);
        int A = g.lhs[p];
        if (derives && !bit_at(sym_row(A), k)) {
          set_bit(sym_row(A), k);
          grew = unit_links;
        }
      }
    }
    if ((k & 63) == 63) write_recent(k);
    for (size_t i = 0; i < items; i++) recent[i] <<= 1;
    exact_width = k + 1;
    unfinished_filled = 0;
    if (k == 0) memcpy(at_zero, at_length, item_words * sizeof(bits));
    std::swap(at_length, at_below);
    at_swapped = 1 - at_swapped;
    below_filled = k + 1;
    memset(at_length, 0, item_words * sizeof(bits));
  }
  if ((c & 63) != 63) {
    for (size_t i = 0; i < items; i++) recent[i] >>= 1;
    write_recent(c);
  }
  return true;
}

// r |= src shifted up by `shift` bits, over the words 0 .. words-1 of r (src
// has src_words words).
void or_shifted(bits* r, int words, const bits* src, int src_words, int shift) {
  int q = shift >> 6, b = shift & 63;
  for (int j = words - 1; j >= q; j--) {
    int i = j - q;
    bits v = i < src_words ? src[i] << b : 0;
    if (b != 0 && i >= 1 && i - 1 < src_words) v |= src[i - 1] >> (64 - b);
    r[j] |= v;
  }
}

// The jumped items s..t-1 can derive exactly c terminals, and the rows of
// the lengths 0 .. c that their suffixes can derive.
bool fill_jumped_fit(int s, int t, int c) {
  const insideG_record& g = G();
  int w = c / 64 + 1;
  jumped_words = w;
  int cells = (t - s + 1) * w;
  if (cells > jumped_fit_cap) {
    if (jumped_fit != nullptr) kdcont_free(jumped_fit);
    jumped_fit = static_cast<bits*>(kdcont_alloc(static_cast<size_t>(cells), sizeof(bits)));
    jumped_fit_cap = cells;
  }
  bits* last = jumped_fit + static_cast<size_t>(t - s) * static_cast<size_t>(w);
  for (int m = 0; m < w; m++) last[m] = 0;
  last[0] = 1;
  for (int m = t - s - 1; m >= 0; m--) {
    int X = g.lispro[s + m];
    bits* row = jumped_fit + static_cast<size_t>(m) * static_cast<size_t>(w);
    const bits* next = row + w;
    for (int j = 0; j < w; j++) row[j] = 0;
    // The next row shifted by each length a of X, cut at c.
    for (int a = X < 0 ? 1 : 0; a <= c; a++) {
      if (X < 0 ? a != 1 : !can_sym(X, a)) continue;
      or_shifted(row, w, next, w, a);
      if (X < 0) break;
    }
    int extra = (w << 6) - 1 - c;
    if (extra > 0) row[w - 1] &= ~0ULL >> extra;
  }
  return bit_at(jumped_fit, c);
}

int* frame_at(int f) { return frames + static_cast<size_t>(f) * frame_ints; }

// A record of `ints` ints pushed on `pool` (top: its records, cap: its
// ints), its first ints set to `fields`.
int* push_record(int** pool, int* cap, int* top, int ints, std::initializer_list<int> fields) {
  *pool = grow_ints(*pool, cap, (*top + 1) * ints);
  int* e = *pool + static_cast<size_t>((*top)++) * static_cast<size_t>(ints);
  std::copy(fields.begin(), fields.end(), e);
  return e;
}

void push_frame(int x, int end, int A, int room, int below, int below_min) {
  push_record(&frames, &frame_cap, &frame_top, frame_ints, {x, end, A, room, below, below_min});
}

// A row of below_pool for the lengths under a new frame.
int new_below_row() {
  int at = below_top;
  int need = below_top + below_words;
  if (need > below_cap) {
    size_t old = static_cast<size_t>(below_cap);
    size_t c = old == 0 ? 64 : old;
    while (c < static_cast<size_t>(need)) c *= 2;
    if (c > (size_t(1) << 29)) kdtrap("earley_glbl_rcvr_message", "repair tables overflow");
    below_pool = static_cast<bits*>(kdcont_recalloc(below_pool, old * sizeof(bits), c * sizeof(bits)));
    below_cap = static_cast<int>(c);
  }
  below_top = need;
  return at;
}

// Appends terminal t to the string being generated.
void emit(int t) {
  gen_string = grow_ints(gen_string, &gen_string_cap, gen_string_top + 1);
  gen_string[gen_string_top++] = t;
}

bool is_open(int A, int room) {
  for (int f = 0; f < frame_top; f++)
    if (frame_at(f)[f_A] == A && frame_at(f)[f_room] == room) return true;
  return false;
}

int cand_length(int c) { return cand_pool[cand_at[c]]; }
const int* cand_terminals(int c) { return cand_pool + cand_at[c] + 1; }

int derivations_bound() {
  int b = rcvr_spec.derivation_bound;
  return b > 0 ? b : derivation_cap;
}

// A complete string: a new candidate or one more derivation of a known one.
void found_string() {
  int c = 1;
  for (; c <= cand_nb; c++)
    if (cand_length(c) == gen_string_top &&
        (gen_string_top == 0 ||
         memcmp(cand_terminals(c), gen_string, static_cast<size_t>(gen_string_top) * sizeof(int)) == 0))
      break;
  if (c > cand_nb) {
    if (cand_nb == candidate_cap) return;
    cand_pool = grow_ints(cand_pool, &cand_pool_cap, cand_pool_top + gen_string_top + 1);
    cand_at[++cand_nb] = cand_pool_top;
    cand_pool[cand_pool_top++] = gen_string_top;
    for (int m = 0; m < gen_string_top; m++) cand_pool[cand_pool_top++] = gen_string[m];
    cand_derivs[c] = 0;
  }
  if (cand_derivs[c] >= gen.deriv_bound) return;
  deriv_pool = grow_ints(deriv_pool, &deriv_pool_cap, deriv_pool_top + gen_prods_top + 2);
  deriv_pool[deriv_pool_top++] = c;
  deriv_pool[deriv_pool_top++] = gen_prods_top;
  for (int m = 0; m < gen_prods_top; m++) deriv_pool[deriv_pool_top++] = gen_prods[m];
  gen.recorded++;
  if (++cand_derivs[c] == gen.deriv_bound) cand_full++;
  if (gen.first_only ? cand_full == 1 : cand_full == candidate_cap) gen.stop = true;
}

// The set bits of a word (without a library call).
int ones(bits v) {
  v = v - ((v >> 1) & 0x5555555555555555ULL);
  v = (v & 0x3333333333333333ULL) + ((v >> 2) & 0x3333333333333333ULL);
  v = (v + (v >> 4)) & 0x0f0f0f0f0f0f0f0fULL;
  return static_cast<int>((v * 0x0101010101010101ULL) >> 56);
}

// The set bits of row (of `words` words) up to bit k, and the lowest (-1:
// none).
int count_to(const bits* row, int words, int k, int* lowest) {
  int n = 0;
  *lowest = -1;
  for (int m = 0; m < words && (m << 6) <= k; m++) {
    bits v = row[m];
    if ((m << 6) + 63 > k) v &= ~0ULL >> (63 - (k - (m << 6)));
    if (v != 0 && *lowest < 0) *lowest = (m << 6) + __builtin_ctzll(v);
    n += ones(v);
  }
  return n;
}

// Every bit from lo to k of row is set.
bool all_set(const bits* row, int lo, int k) {
  for (int m = lo >> 6; m <= k >> 6; m++) {
    bits want = ~0ULL;
    if (m == lo >> 6) want &= ~0ULL << (lo & 63);
    if (m == k >> 6) want &= ~0ULL >> (63 - (k & 63));
    if ((row[m] & want) != want) return false;
  }
  return true;
}

// r (words 0 .. k / 64, the rest of its below_words zeroed): the lengths up
// to k of a sum, a length of row a (a_words words) plus one of row b (the
// lengths under a frame).  Each set bit of the sparser row ORs the other
// one shifted by it, k / 64 + 1 words, until every length that the sum can
// reach is there.
void sum_lengths(bits* r, const bits* a, int a_words, const bits* b, int k) {
  for (int m = 0; m < below_words; m++) r[m] = 0;
  int a_low, b_low;
  int na = count_to(a, a_words, k, &a_low), nb = count_to(b, below_words, k, &b_low);
  if (na == 0 || nb == 0 || a_low + b_low > k) return;
  const bits* sparse = na <= nb ? a : b;
  const bits* dense = na <= nb ? b : a;
  int sparse_words = na <= nb ? a_words : below_words, dense_words = na <= nb ? below_words : a_words;
  int words = (k >> 6) + 1, lo = a_low + b_low;
  long done = 0, check = 1;
  for (int m = 0; m < sparse_words && (m << 6) <= k; m++) {
    for (bits v = sparse[m]; v != 0; v &= v - 1) {
      int shift = (m << 6) + __builtin_ctzll(v);
      if (shift > k) return;
      or_shifted(r, words, dense, dense_words, shift);
      // (Checked after 1, 2, 4 .. shifts: a few words more than the shifts.)
      if (++done == check) {
        if (all_set(r, lo, k)) return;
        check *= 2;
      }
    }
  }
}

// Production p's items can derive a length a, within [its minimal length,
// room], with row rest holding k - a.  The item's reversed row holds length
// a at top - a, that is at top - k + (k - a): the AND of rest with that row
// shifted, over k - room .. k - min.
bool production_fits(int p, const bits* rest, int k, int room) {
  int first = G().prolon[p];
  if (G().lispro[first] == 0) return bit_at(rest, k);
  int lo = k - room, hi = k - item_rest_min[first];
  const bits* rev = rev_row(first);
  int shift = table_cap - 1 - k;
  for (int m = lo >> 6; m <= hi >> 6; m++) {
    bits v = rest[m] & bits_from(rev, (m << 6) + shift);
    if (m == lo >> 6) v &= ~0ULL << (lo & 63);
    if (m == hi >> 6) v &= ~0ULL >> (63 - (hi & 63));
    if (v != 0) return true;
  }
  return false;
}

int* trail_at(int n) { return trail + static_cast<size_t>(n) * trail_ints; }

// A step of the given kind, with the given ints from t_frame on.
int* push_step(int kind, std::initializer_list<int> fields = {}) {
  int* e = push_record(&trail, &trail_cap, &trail_top, trail_ints, {kind, gen.recorded});
  std::copy(fields.begin(), fields.end(), e + t_frame);
  return e;
}

// A step is done: it failed when it recorded nothing, and the enumeration
// stops past its bounds of failed steps (the steps unwound after a stop are
// not counted).
void step_done(int recorded) {
  if (gen.stop || gen.recorded != recorded) return;
  if (++gen.fails > generation_fail_cap + fails_per_terminal * gen.furthest) gen.stop = true;
}

// Starts the expansion of X, the symbol of the top frame's item (false: it
// cannot fit, the step failed at once).  Exact lengths: the row of the
// lengths 0 .. k that what follows X can derive, the rest of the frame's
// items over the frames under it.
bool begin_expand(int X) {
  const insideG_record& g = G();
  int f = frame_top - 1;
  int x = frame_at(f)[f_x], end = frame_at(f)[f_end], below = frame_at(f)[f_below];
  bool jumped = f == 0;
  int after_min = sat_add(jumped ? jumped_min[x + 1 - gen.s] : rest_min(x + 1, end), frame_at(f)[f_below_min]);
  int k = gen.left;
  int room = k - after_min;
  if (room < 0 || is_open(X, room)) return false;
  int rest = -1;
  if (gen.exact) {
    rest = new_below_row();
    bits* r = below_pool + rest;
    const bits* b = below_pool + below;
    if (jumped) {
      sum_lengths(r, jumped_fit + static_cast<size_t>(x + 1 - gen.s) * static_cast<size_t>(jumped_words), jumped_words, b, k);
    } else if (g.lispro[x + 1] == 0) {
      memcpy(r, b, static_cast<size_t>(below_words) * sizeof(bits));
    } else {
      sum_lengths(r, seq_row(x + 1), row_words, b, k);
    }
  }
  frame_at(f)[f_x] = x + 1;
  push_step(step_expand, {f, x, X, room, after_min, k, rest, g.npg[X], 0});
  return true;
}

// The next production of the expansion on top of the trail whose minimal
// length fits its room and, with exact lengths, that can make the whole
// stack derive the remaining length, put on the stack (false: none left,
// the expansion is undone and taken off the trail).
bool next_production() {
  const insideG_record& g = G();
  int* e = trail_at(trail_top - 1);
  if (e[t_pushed]) {
    gen_prods_top--;
    frame_top--;
    e[t_pushed] = 0;
  }
  int X = e[t_symbol], room = e[t_room], k = e[t_left], rest = e[t_rest];
  for (int m = e[t_next]; m < g.npg[X + 1] && !gen.stop; m++) {
    int p = g.numpg[m];
    int first = g.prolon[p];
    if (item_rest_min[first] > room) continue;
    if (gen.exact && !production_fits(p, below_pool + rest, k, room)) continue;
    push_frame(first, 0, X, room, rest, e[t_after_min]);
    gen_prods = grow_ints(gen_prods, &gen_prods_cap, gen_prods_top + 1);
    gen_prods[gen_prods_top++] = p;
    e = trail_at(trail_top - 1);  // (the trail does not move, the frames may)
    e[t_next] = m + 1;
    e[t_pushed] = 1;
    return true;
  }
  frame_at(e[t_frame])[f_x] = e[t_item];
  if (rest >= 0) below_top = rest;
  trail_top--;
  step_done(e[t_recorded]);
  return false;
}

// Begins one leftmost derivation step from the top frame: true when it
// leaves a record on the trail (a step below it comes next), false when it
// is done already.
bool begin_step() {
  const insideG_record& g = G();
  if (gen.stop) return false;
  int recorded = gen.recorded;
  if (frame_top == 0) {
    if (gen.left == 0) found_string();
    step_done(recorded);
    return false;
  }
  int f = frame_top - 1;
  int x = frame_at(f)[f_x], end = frame_at(f)[f_end];
  if (x == end || g.lispro[x] == 0) {
    // The frame's items are derived: its expansion closes, and the frame is
    // put back for the other choices under it.
    int* e = push_step(step_close);
    memcpy(e + t_closed, frame_at(f), frame_ints * sizeof(int));
    frame_top--;
    return true;
  }
  int X = g.lispro[x];
  if (X > 0) {
    if (begin_expand(X)) return next_production();
    step_done(recorded);
    return false;
  }
  int t = -X;
  // With the first string taken, only its other derivations are looked for.
  if (gen.left == 0 ||
      (gen.first_only && cand_nb > 0 && (gen_string_top >= cand_length(1) || cand_terminals(1)[gen_string_top] != t))) {
    step_done(recorded);
    return false;
  }
  emit(t);
  if (gen_string_top > gen.furthest) gen.furthest = gen_string_top;
  frame_at(f)[f_x] = x + 1;
  gen.left--;
  push_step(step_emit, {f, x});
  return true;
}

// The enumeration from the stack of frames: each step begun, then, when it
// is done, the one under it resumed (a closed frame put back, an emitted
// terminal taken back, an expansion's next production) until the trail is
// empty.
void generate() {
  trail_top = 0;
  bool down = begin_step();
  while (trail_top > 0) {
    if (down) {
      down = begin_step();
      continue;
    }
    int* e = trail_at(trail_top - 1);
    switch (e[t_kind]) {
      case step_close:
        memcpy(frame_at(frame_top++), e + t_closed, frame_ints * sizeof(int));
        trail_top--;
        step_done(e[t_recorded]);
        break;
      case step_emit:
        frame_at(e[t_frame])[f_x] = e[t_item];
        gen.left++;
        gen_string_top--;
        trail_top--;
        step_done(e[t_recorded]);
        break;
      default:
        down = next_production();
    }
  }
}

// Without any string within the bounds: the productions of minimal
// length that the minimal lengths were found by (a derivation that always
// ends), as one derivation.
void choice_derivation(int A) {
  const insideG_record& g = G();
  int p = min_prod[A];
  if (p == 0) kdtrap("earley_glbl_rcvr_message", "earley_glbl_rcvr_message");
  gen_prods = grow_ints(gen_prods, &gen_prods_cap, gen_prods_top + 1);
  gen_prods[gen_prods_top++] = p;
  for (int it = g.prolon[p]; g.lispro[it] != 0; it++) {
    int X = g.lispro[it];
    if (X < 0)
      emit(-X);
    else
      choice_derivation(X);
  }
}

void choices_only() {
  const insideG_record& g = G();
  gen_string_top = gen_prods_top = 0;
  for (int it = gen.s; it < gen.t; it++) {
    int X = g.lispro[it];
    if (X < 0)
      emit(-X);
    else
      choice_derivation(X);
  }
  found_string();
}

// Enumerates the strings of the jumped items s..t-1 of the given length:
// of exactly `length` terminals when `exact` (the tables then cover it),
// else of their minimal length `min_length`; when the exact enumeration
// finds nothing within its bounds, the minimal length is taken.
void call_generate(int s, int t, int length, bool exact, int min_length) {
  const insideG_record& g = G();
  jumped_min[t - s] = 0;
  for (int m = t - s - 1; m >= 0; m--) jumped_min[m] = sat_add(jumped_min[m + 1], sym_min(g.lispro[s + m]));
  for (int pass = exact ? 0 : 1; pass < 2; pass++) {
    gen = {s, t, pass == 0, rcvr_spec.repair_choice == 1, derivations_bound(), 0, 0, 0, false,
           pass == 0 ? length : min_length};
    cand_nb = cand_full = 0;
    cand_pool_top = deriv_pool_top = 0;
    frame_top = gen_string_top = gen_prods_top = 0;
    below_top = 0;
    int bottom = -1;
    if (gen.exact) {
      below_words = length / 64 + 1;
      bottom = new_below_row();
      for (int m = 0; m < below_words; m++) below_pool[bottom + m] = 0;
      below_pool[bottom] = 1;  // nothing under the jumped items: the length 0
    }
    push_frame(s, t, 0, gen.left, bottom, 0);
    generate();
    if (cand_nb > 0) return;
  }
  gen.exact = false;
  gen.left = min_length;
  choices_only();
}

// The compiled terminal t is one of the transition's.
bool transition_has(int pq, int t) {
  const int* lists =
      idag.saved_transition_terminal_lists != nullptr ? idag.saved_transition_terminal_lists : idag.transition_terminal_lists;
  const int* list = lists + idag.transition_to_terminal_list[pq];
  for (int k = 1; k <= list[0]; k++)
    if ((list[k] < 0 ? -list[k] : list[k]) == t) return true;
  return false;
}

long cost(int field) { return field < 0 ? -1 : field; }

void relax(long* cell, long from, long c) {
  if (from < 0 || c < 0) return;
  if (*cell < 0 || from + c < *cell) *cell = from + c;
}

// The smallest weighted distance between string c and a path of the input
// from l to r: inserted generated terminals (field 1), deleted input ones
// (field 2), replaced ones (field 3), two neighbours swapped (field 4);
// a cost of -1 forbids its kind.  -1 when no alignment is allowed.
long distance_to_input(int c, int l, int r) {
  const insideG_record& g = G();
  int L = cand_length(c);
  const int* w = cand_terminals(c);
  size_t cols = static_cast<size_t>(L) + 1;
  size_t cells = static_cast<size_t>(r - l + 1) * cols;
  if (cells > distance_cells_cap) return -1;
  if (cells > dist_cap) {
    if (dist != nullptr) kdcont_free(dist);
    dist = static_cast<long*>(kdcont_alloc(cells, sizeof(long)));
    dist_cap = cells;
  }
  for (size_t m = 0; m < cells; m++) dist[m] = -1;
  auto at = [&](int q, int j) { return dist + static_cast<size_t>(q - l) * cols + static_cast<size_t>(j); };
  long ins = cost(rcvr_spec.insertion_cost), del = cost(rcvr_spec.deletion_cost);
  long rep = cost(rcvr_spec.replacement_cost), disp = cost(rcvr_spec.displacement_factor);
  *at(l, 0) = 0;
  for (int p = l; p <= r; p++) {
    for (int j = 0; j < L; j++) relax(at(p, j + 1), *at(p, j), ins);
    if (p == r || p >= idag.final_state) continue;
    for (int pq = idag_first_transition(p); pq < idag_first_transition(p + 1); pq++) {
      int q = idag_target(pq);
      if (q > r) continue;
      for (int j = 0; j <= L; j++) {
        long here = *at(p, j);
        if (here < 0) continue;
        relax(at(q, j), here, del);
        if (j == L) continue;
        relax(at(q, j + 1), here, transition_has(pq, g.t2old_t[w[j]]) ? 0 : rep);
        if (j + 1 == L || q >= r || q >= idag.final_state) continue;
        for (int qq = idag_first_transition(q); qq < idag_first_transition(q + 1); qq++) {
          if (idag_target(qq) > r) continue;
          if (transition_has(pq, g.t2old_t[w[j + 1]]) && transition_has(qq, g.t2old_t[w[j]]))
            relax(at(idag_target(qq), j + 2), here, disp);
        }
      }
    }
  }
  return *at(r, L);
}

// The string of the repair: the first found, or the closest to the input
// and then the module's choice (for_semact slot 13).
int choose_string(int l, int r) {
  chosen = 1;
  if (rcvr_spec.repair_choice == 1) return 1;
  int best = 1;
  for (int c = 1; c <= cand_nb; c++) {
    cand_distance[c] = distance_to_input(c, l, r);
    long d = cand_distance[c], b = cand_distance[best];
    if (d >= 0 && (b < 0 || d < b)) best = c;
  }
  chosen = best;
  if (for_semact.repair_choice != nullptr) {
    int m = for_semact.repair_choice();
    if (m >= 1 && m <= cand_nb) best = m;
  }
  return best;
}

int state_here() { return gen_count == 0 ? -gen_left : -gen_right; }

int repair_Tij(int t) {
  const insideG_record& g = G();
  int old = g.t2old_t[t];
  int Tij;
  int i = state_here();
  XxYxZ_set(&spf.outputG.Txixj2Tij_hd, -old, i, -gen_right, &Tij);
  gen_count++;
  if (Tij >= tij2tok_size) tij2tok = grow_ints(tij2tok, &tij2tok_size, Tij + 1);
  if (tij2tok[Tij] == 0 && idag.transition_to_token != nullptr && gen_tok > 0)
    tij2tok[Tij] = put_repair_tok(spf.compiledG.tstring[old], gen_comment, gen_position);
  return -Tij;
}

// Whether lhs is met below the instances of rhs through the stored repair
// productions that close no cycle: then [lhs, rhs] would close one.  An
// instance without productions is the child of none (each child's
// productions are stored before its parent's), so only an lhs that has
// some can be met.
bool closes_cycle(int lhs, const int* rhs, int count) {
  if (lhs_first[lhs] == 0) return false;
  search_serial++;
  int sp = 0;
  auto meet = [&](int B) {
    if (B == lhs) return true;
    if (B <= 0 || B >= lhs_first_cap || lhs_first[B] == 0 || lhs_stamp[B] == search_serial) return false;
    lhs_stamp[B] = search_serial;
    search_stack[sp++] = B;
    return false;
  };
  for (int k = 0; k < count; k++)
    if (meet(rhs[k])) return true;
  while (sp > 0) {
    int B = search_stack[--sp];
    for (int m = lhs_first[B]; m != 0; m = pij_next[m]) {
      if (pij_closing[m] != 0) continue;
      const int* at = pij_pool + pij_pos[m];
      for (int c = 2; c < at[0]; c++)
        if (meet(at[c])) return true;
    }
  }
  return false;
}

// Stores the repair production [lhs, rhs, prod] unless it is stored
// already: every distinct production of every recorded derivation.
// Repair instances share states (every generated terminal but the first
// lies at the right end), so one derivation can reach the same instance
// at several lengths, and the repairs of one right end share instances:
// an instance gets several productions, which may close a cycle.  Each
// production that closes one, given those stored before it, is noted;
// the forest drops those (earley_rcvr_cut_cycles), and every instance
// keeps the productions it was first given, which close none.
void push_pij(int lhs, const int* rhs, int count, int prod) {
  int old_prod = spf.insideG.prod2old_prod[prod];
  if (lhs >= lhs_first_cap) {
    int cap = lhs_first_cap, cap2 = lhs_first_cap;
    lhs_stamp = grow_ints(lhs_stamp, &cap, lhs + 1);
    search_stack = grow_ints(search_stack, &cap2, lhs + 1);
    lhs_first = grow_ints(lhs_first, &lhs_first_cap, lhs + 1);
  }
  for (int m = lhs_first[lhs]; m != 0; m = pij_next[m]) {
    const int* at = pij_pool + pij_pos[m];
    if (at[0] != count + 2 || at[count + 2] != old_prod) continue;
    bool same = true;
    for (int k = 0; k < count && same; k++) same = at[count + 1 - k] == rhs[k];
    if (same) return;
  }
  // A second production of one instance: together they may close a cycle.
  if (lhs_first[lhs] != 0) may_cycle = true;
  bool closing = closes_cycle(lhs, rhs, count);
  pij_pool = grow_ints(pij_pool, &pij_cap, pij_top + count + 4);
  int* at = pij_pool + pij_top;
  at[0] = count + 2;
  at[1] = lhs;
  for (int m = 0; m < count; m++) at[count + 1 - m] = rhs[m];
  at[count + 2] = old_prod;
  pij_nb++;
  if (pij_nb >= pij_index_cap) {
    int cap = pij_index_cap, cap2 = pij_index_cap;
    pij_pos = grow_ints(pij_pos, &cap, pij_nb + 1);
    pij_closing = grow_ints(pij_closing, &cap2, pij_nb + 1);
    pij_next = grow_ints(pij_next, &pij_index_cap, pij_nb + 1);
  }
  pij_closing[pij_nb] = closing ? 1 : 0;
  pij_pos[pij_nb] = pij_top;
  pij_next[pij_nb] = lhs_first[lhs];
  lhs_first[lhs] = pij_nb;
  pij_top += count + 3;
}

// The instance of A in one recorded derivation (`*next`: its next
// production, leftmost order), its production stored after those of its
// children.  top_instance: that instance instead of a new one.  Without
// recursion (a derivation can be as deep as its string is long): td_open
// holds per instance being made [production, item, left state, its first
// child in td_kids, top instance], td_kids the children made so far.
int td_instance(int A, const int** next, int top_instance) {
  const insideG_record& g = G();
  enum { o_p, o_it, o_from, o_kids, o_top, open_ints };
  int open = 0, kids = 0;
  auto begin = [&](int B, int top) {
    int p = *(*next)++;
    if (g.lhs[p] != B) kdtrap("earley_glbl_rcvr_message", "earley_glbl_rcvr_message");
    td_open = grow_ints(td_open, &td_open_cap, (open + 1) * open_ints);
    int* e = td_open + open++ * open_ints;
    e[o_p] = p;
    e[o_it] = g.prolon[p];
    e[o_from] = state_here();
    e[o_kids] = kids;
    e[o_top] = top;
  };
  auto add_kid = [&](int inst) {
    td_kids = grow_ints(td_kids, &td_kids_cap, kids + 1);
    td_kids[kids++] = inst;
  };
  begin(A, top_instance);
  for (;;) {
    int* e = td_open + (open - 1) * open_ints;
    int X = g.lispro[e[o_it]];
    if (X != 0) {
      if (kids - e[o_kids] >= max_jumped) kdtrap("earley_glbl_rcvr_message", "earley_glbl_rcvr_message");
      if (X > 0) {
        begin(X, 0);
        continue;
      }
      e[o_it]++;
      add_kid(repair_Tij(-X));
      continue;
    }
    int p = e[o_p], inst = e[o_top], first = e[o_kids];
    if (inst == 0) XxYxZ_set(&spf.outputG.Axixj2Aij_hd, g.nt2old_nt[g.lhs[p]], e[o_from], state_here(), &inst);
    push_pij(inst, td_kids + first, kids - first, p);
    kids = first;
    if (--open == 0) return inst;
    td_open[(open - 1) * open_ints + o_it]++;
    add_kid(inst);
  }
}

// Instantiates one derivation of the jumped items s..t-1 (at deriv_pool's
// position `at`) into the instances of the jumped symbols (out).
void td_unique_parse(int at, int s, int t, int* out) {
  const insideG_record& g = G();
  const int* next = deriv_pool + at + 2;
  gen_count = 0;
  for (int it = s, m = 0; it < t; it++, m++) {
    int X = g.lispro[it];
    // The trivial recovery's axiom is the root itself.
    int top = s == 1 && t == 2 ? spf.outputG.root : 0;
    out[m] = X < 0 ? repair_Tij(-X) : td_instance(X, &next, top);
  }
}

// Without repair productions: instances of the jumped symbols s..t-1
// with non-positive states (the first spans the range, the others lie at
// its right end) and nothing below them; the non-terminal ones are noted
// to become leaves of the forest.
void empty_instances(int s, int t, int* out) {
  const insideG_record& g = G();
  out[0] = t - s;
  gen_count = 0;
  for (int it = s, m = 1; it < t; it++, m++) {
    int X = g.lispro[it];
    int i = state_here();
    gen_count++;
    int inst;
    if (X < 0) {
      XxYxZ_set(&spf.outputG.Txixj2Tij_hd, -g.t2old_t[-X], i, -gen_right, &inst);
      out[m] = -inst;
      continue;
    }
    XxYxZ_set(&spf.outputG.Axixj2Aij_hd, g.nt2old_nt[X], i, -gen_right, &inst);
    if (empty_Aij == nullptr) empty_Aij = kdba_calloc(inst + 64);
    if (inst >= static_cast<int>(empty_Aij[0])) empty_Aij = kdba_resize(empty_Aij, 2 * inst + 64);
    kdba_1_bit(empty_Aij, inst);
    out[m] = inst;
  }
}

// The terminal instances of every transition between l and r, so that the
// input a repair without productions replaced is still in the forest.
void xt_complete(int l, int r) {
  const int* lists =
      idag.saved_transition_terminal_lists != nullptr ? idag.saved_transition_terminal_lists : idag.transition_terminal_lists;
  for (int p = l; p < r && p < idag.final_state; p++) {
    for (int pq = idag_first_transition(p); pq < idag_first_transition(p + 1); pq++) {
      int q = idag_target(pq);
      if (q > r) continue;
      const int* list = lists + idag.transition_to_terminal_list[pq];
      for (int k = 1; k <= list[0]; k++) {
        int Tij;
        XxYxZ_set(&spf.outputG.Txixj2Tij_hd, -(list[k] < 0 ? -list[k] : list[k]), p, q, &Tij);
      }
    }
  }
}

void append_symbol(int X) {
  const insideG_record& g = G();
  text = varstr_catchar(text, ' ');
  if (X < 0) {
    text = varstr_cat_cstring(text, "\"");
    text = varstr_cat_cstring(text, spf.compiledG.tstring[g.t2old_t[-X]]);
    text = varstr_cat_cstring(text, "\"");
  } else {
    text = varstr_cat_cstring(text, "<");
    text = varstr_cat_cstring(text, spf.compiledG.ntstring[g.nt2old_nt[X]]);
    text = varstr_cat_cstring(text, ">");
  }
}

// The input between l and r as text: the expression of its tokens, or,
// without tokens, the terminal names of its transitions.
void make_former(int l, int r) {
  if (idag.transition_to_token != nullptr) {
    text = sub_dag_to_re(text, l, r);
    return;
  }
  bool first = true;
  for (int p = l; p < r; p++) {
    for (int pq = idag_first_transition(p); pq < idag_first_transition(p + 1); pq++) {
      if (idag_target(pq) > r) continue;
      // The compiled codes, kept aside while the lists are recoded.
      const int* lists = idag.saved_transition_terminal_lists != nullptr ? idag.saved_transition_terminal_lists
                                                                          : idag.transition_terminal_lists;
      const int* list = lists + idag.transition_to_terminal_list[pq];
      if (!first) text = varstr_catchar(text, ' ');
      first = false;
      if (list[0] > 1) text = varstr_catchar(text, '(');
      for (int k = 1; k <= list[0]; k++) {
        if (k > 1) text = varstr_cat_cstring(text, " | ");
        int t = list[k] < 0 ? -list[k] : list[k];
        text = varstr_cat_cstring(text, spf.compiledG.tstring[t]);
      }
      if (list[0] > 1) text = varstr_catchar(text, ')');
    }
  }
}

// Appends the digits of v, as "%lu" prints them.
void append_unsigned(unsigned long v) {
  char digits[24];
  const char* first = kdulong_digits(v, digits);
  text = varstr_lcatenate(text, first, static_cast<size_t>(digits + sizeof digits - first));
}

// Appends the former text of the range (l, r), made at its first message
// of the sentence and copied at the next ones.
void append_former(int l, int r) {
  for (int at = former_top - 4; at >= 0; at -= 4)
    if (former_keys[at] == l && former_keys[at + 1] == r) {
      text = varstr_lcatenate(text, varstr_tostr(former_pool) + former_keys[at + 2],
                              static_cast<size_t>(former_keys[at + 3]));
      return;
    }
  size_t from = varstr_length(text);
  make_former(l, r);
  if (former_pool == nullptr) former_pool = varstr_alloc(256);
  former_keys = grow_ints(former_keys, &former_cap, former_top + 4);
  former_keys[former_top++] = l;
  former_keys[former_top++] = r;
  former_keys[former_top++] = static_cast<int>(varstr_length(former_pool));
  former_keys[former_top++] = static_cast<int>(varstr_length(text) - from);
  former_pool = varstr_lcatenate(former_pool, varstr_tostr(text) + from, varstr_length(text) - from);
}

// The first token after state l, for the place of a message: that of the
// first transition of l, or, when its word has no known form (no token),
// of the next transition that has one, up to the right end; else the
// sentence's end token.
int token_after(int l, int r) {
  if (l >= idag.final_state || idag.transition_to_token == nullptr) return idag.last_tok;
  for (int p = l; p < r && p < idag.final_state; p++) {
    for (int pq = idag_first_transition(p); pq < idag_first_transition(p + 1); pq++) {
      int count;
      const int* toks = idag_tokens(pq, &count);
      if (count > 0 && toks[0] > 0) return toks[0];
    }
  }
  return idag.last_tok;
}

}  // namespace

namespace {

// The message of record k (written once) and, with the forest, its repair
// material (made once): answers the position of its forms in `forms`, 0
// without the forest.
int repair_of(int k, int severity, bool with_forest) {
  rcvr_resumption& rec = earley_rcvr_record(k);
  if (rec.form != 0) return rec.form;
  if (rec.reported && !with_forest) return 0;
  const insideG_record& g = G();
  register_for_reset();
  fill_nt2min_gen_lgth();
  if (text == nullptr) text = varstr_alloc(128);
  int l = rec.left, r = rec.right, s = rec.start, t = rec.resume;
  int jumped = t - s;
  // Where it is reported: the first token after the left state.
  int tok = token_after(l, r);
  source_coord where = {earley_input_name, 0, 0};
  if (earley_token_coord != nullptr) {
    where = earley_token_coord(tok);
  } else if (tok > 0 && idag.transition_to_token != nullptr) {
    kdsource_index si = tok_no2tok(tok)->source_index;
    where = {si.file_name != nullptr ? si.file_name : earley_input_name, static_cast<unsigned long>(si.line),
             static_cast<unsigned long>(si.column)};
  }
  gen_tok = tok;
  gen_comment = nullptr;
  gen_position = {where.file_name, static_cast<int>(where.line), static_cast<int>(where.column)};
  if (tok > 0 && idag.transition_to_token != nullptr) {
    kdtoken* tk = tok_no2tok(tok);
    gen_comment = tk->comment;
    gen_position = tk->source_index;
  }
  // The message's text is made only when the message will show it (it is
  // not beyond the sentence's share of messages); the names of the chosen
  // string are made in any case, for the outputs.
  const bool shown = !rec.reported && kderr_is_shown(severity);
  const char* title = severity >= 2 ? "Error:\t" : severity == 1 ? "Warning:\t" : "";
  text = varstr_raz(text);
  if (shown) {
    text = varstr_cat_cstring(text, title);
    text = varstr_cat_cstring(text, s == 1 && t == 2 ? "Global Earley trivial recovery " : "Global Earley recovery ");
    if (r > l) {
      text = varstr_cat_cstring(text, "replaces the former \"");
      append_former(l, r);
      text = varstr_cat_cstring(text, "\" starting at line ");
      append_unsigned(where.line);
      text = varstr_cat_cstring(text, " column ");
      append_unsigned(where.column);
      text = varstr_cat_cstring(text, " by ");
    } else {
      text = varstr_cat_cstring(text, "inserts ");
    }
  }
  // The strings: exact length first, else the minimum.
  if (jumped > max_jumped) kdtrap("earley_glbl_rcvr_message", "right side too long");
  bool generates = rcvr_spec.generate_strings;
  int best = 0;
  if (generates) {
    int min_total = 0;
    for (int it = s; it < t; it++) min_total = sat_add(min_total, sym_min(g.lispro[it]));
    if (min_total >= length_infinity) kdtrap("earley_glbl_rcvr_message", "earley_glbl_rcvr_message");
    int c = r - l;
    bool exact = false;
    if (c > min_total && (rcvr_spec.insertion_cost == -1 || rcvr_spec.deletion_cost == -1) && c <= jumped_max(s, t) &&
        exact_tables_cover(c))
      exact = fill_jumped_fit(s, t, c);
    call_generate(s, t, exact ? c : min_total, exact, min_total);
    best = choose_string(l, r);
  }
  if (!generates) {
    if (shown) text = varstr_cat_cstring(text, "a string");
  } else if (cand_length(best) == 0) {
    if (shown) text = varstr_cat_cstring(text, "the empty string");
  } else {
    // (Each piece through varstr_cat_cstring, which keeps the text ended.)
    if (shown) text = varstr_cat_cstring(text, "\"");
    size_t names_start = varstr_length(text);
    for (int m = 0; m < cand_length(best); m++) {
      if (m > 0) text = varstr_cat_cstring(text, " ");
      text = varstr_cat_cstring(text, spf.compiledG.tstring[g.t2old_t[cand_terminals(best)[m]]]);
    }
    // The chosen string, for the text the outputs show for the range.
    earley_rcvr_store_string(l, r, varstr_tostr(text) + names_start, varstr_length(text) - names_start);
    if (shown) text = varstr_cat_cstring(text, "\"");
  }
  if (generates && cand_length(best) == 0) earley_rcvr_store_string(l, r, "", 0);
  if (shown) {
    bool has_nt = false;
    for (int it = s; it < t; it++) has_nt |= g.lispro[it] > 0;
    if (has_nt) {
      text = varstr_cat_cstring(text, " generated by");
      for (int it = s; it < t; it++) append_symbol(g.lispro[it]);
    }
  }
  // A message not shown is still counted.
  if (shown) {
    text = varstr_cat_cstring(text, ".");
    kderror_text(where, severity, varstr_tostr(text));
  } else if (!rec.reported) {
    kderror(where, severity, "%s.", title);
  }
  rec.reported = true;
  if (!with_forest) return 0;
  gen_left = l;
  gen_right = r;
  forms = grow_ints(forms, &forms_cap, forms_top + jumped + 3);
  int head = forms_top + 1;
  forms[head] = 0;
  forms_top++;
  if (!generates || !rcvr_spec.record_derivations) {
    // No repair productions: the jumped symbols get instances of their own
    // with nothing below them, and the replaced input stays in the forest.
    empty_instances(s, t, forms + head + 1);
    forms[head] = 1;
    forms_top += jumped + 1;
    if (!rcvr_spec.record_derivations) xt_complete(l, r);
    rec.form = head;
    return head;
  }
  // Each derivation of the string: its productions, and its instances of
  // the jumped symbols as a form (the same instances are one form).
  for (int at = 0; at < deriv_pool_top; at += deriv_pool[at + 1] + 2) {
    if (deriv_pool[at] != best) continue;
    forms = grow_ints(forms, &forms_cap, forms_top + jumped + 2);
    int* form = forms + forms_top + 1;
    form[0] = jumped;
    td_unique_parse(at, s, t, form + 1);
    bool known = false;
    for (int m = 0, pos = head + 1; m < forms[head] && !known; m++, pos += jumped + 1)
      known = memcmp(forms + pos, form, static_cast<size_t>(jumped + 1) * sizeof(int)) == 0;
    if (known) continue;
    forms[head]++;
    forms_top += jumped + 1;
  }
  spf.outputG.has_repair_ranges = 1;
  rec.form = head;
  return head;
}

}  // namespace

int earley_glbl_rcvr_message(int start, int resume, int left, int right, int severity, bool with_forest) {
  for (int k = earley_rcvr_first(right, resume); k != 0; k = earley_rcvr_record(k).next) {
    const rcvr_resumption& rec = earley_rcvr_record(k);
    if (rec.left == left && rec.start == start) return -repair_of(k, severity, with_forest);
  }
  return 0;
}

const int* earley_rcvr_forms(int form) { return forms - form; }

int earley_rcvr_repair_count() { return cand_nb; }

int earley_rcvr_repair_length(int k) { return cand_length(k); }

int earley_rcvr_repair_terminal(int k, int m) { return G().t2old_t[cand_terminals(k)[m]]; }

long earley_rcvr_repair_distance(int k) { return cand_distance[k]; }

int earley_rcvr_closest_repair() { return chosen; }

bool earley_rcvr_repairs_may_cycle() { return may_cycle; }

bool earley_rcvr_cut_cycles() {
  spf_outputG& f = spf.outputG;
  bool any = false;
  for (int m = 1; m <= pij_nb && repairs_stored && !any; m++) any = pij_closing[m] != 0;
  if (!any) return spf_make_proper();
  // The repair productions went into the forest in their order, after
  // repairs_base.
  KDBA cut = kdba_calloc(f.maxxprod + 1);
  for (int m = 1; m <= pij_nb; m++)
    if (pij_closing[m] != 0 && repairs_base + m <= f.maxxprod) kdba_1_bit(cut, repairs_base + m);
  bool ok = spf_erase(cut);
  kdcont_free(cut);
  return ok;
}

void earley_rcvr_free_search();

void earley_rcvr_axiom_repairs() {
  for (int k = 1, nb = earley_rcvr_record_count(); k <= nb; k++) {
    const rcvr_resumption& rec = earley_rcvr_record(k);
    if (rec.used && rec.start == 1 && rec.resume == 2) earley_glbl_rcvr_message(1, 2, rec.left, rec.right, 2, true);
  }
}

int earley_rcvr_repair_Pij_nb() { return pij_nb; }

int earley_rcvr_Tpq2tok_no(int Tij) { return Tij > 0 && Tij < tij2tok_size ? tij2tok[Tij] : 0; }

void earley_rcvr_store_repairs() {
  spf_outputG& f = spf.outputG;
  if (empty_Aij != nullptr) {
    // The jumped non-terminals of repairs without productions are leaves.
    int top = XxYxZ_top(f.Axixj2Aij_hd);
    if (f.repair_Aij_set == nullptr) f.repair_Aij_set = kdba_calloc(top + 1);
    for (int A = -1; (A = kdba_scan(empty_Aij, A)) >= 0;)
      if (A <= top) kdba_1_bit(f.repair_Aij_set, A);
  }
  if (!f.has_repair_ranges && forms_top == 0) return;
  if (is_print_prod && pij_nb > 0)
    fputs("********************************  X P R O D S  ********************************\n", kdstdout);
  repairs_stored = true;
  repairs_base = f.maxprod;
  for (int pos = 0; pos < pij_top; pos += pij_pool[pos] + 1) {
    spf_put_an_iprod(pij_pool + pos);
    if (is_print_prod) spf_print_iprod(kdstdout, f.maxprod, "", "\n");
  }
  int top = XxYxZ_top(f.Txixj2Tij_hd);
  if (f.repair_Tij_set == nullptr) f.repair_Tij_set = kdba_calloc(top + 1);
  f.Tpq_repair_nb = 0;
  for (int T = 1; T <= top; T++) {
    if (XxYxZ_Y(f.Txixj2Tij_hd, T) >= 0) continue;
    kdba_1_bit(f.repair_Tij_set, T);
    f.Tpq_repair_nb++;
  }
  get_repair_Tpq2tok_no = earley_rcvr_Tpq2tok_no;
}

void print_symb(FILE* file, int symbol, int left, int right) {
  auto outside = [](int i) { return i < 0 || i > idag.final_state; };
  if (symbol < 0)
    fprintf(file, "\"%s\"[", spf.compiledG.tstring[-symbol]);
  else
    fprintf(file, "<%s[", spf.compiledG.ntstring[symbol]);
  spf_print_state(file, left);
  fputs(outside(left) || outside(right) ? "::" : "..", file);
  spf_print_state(file, right);
  fputs(symbol < 0 ? "] " : "]> ", file);
}

void earley_rcvr_free() {
  earley_rcvr_free_search();
  void** blocks[] = {reinterpret_cast<void**>(&min_prod),   reinterpret_cast<void**>(&sym_bits),
                     reinterpret_cast<void**>(&item_rest_min), reinterpret_cast<void**>(&seq_rev),
                     reinterpret_cast<void**>(&nt_max),     reinterpret_cast<void**>(&item_rest_max),
                     reinterpret_cast<void**>(&seq_bits),   reinterpret_cast<void**>(&at_block),
                     reinterpret_cast<void**>(&open_items), reinterpret_cast<void**>(&frames),
                     reinterpret_cast<void**>(&below_pool), reinterpret_cast<void**>(&trail),
                     reinterpret_cast<void**>(&td_open),    reinterpret_cast<void**>(&td_kids),
                     reinterpret_cast<void**>(&gen_string), reinterpret_cast<void**>(&gen_prods),
                     reinterpret_cast<void**>(&jumped_fit), reinterpret_cast<void**>(&cand_pool),
                     reinterpret_cast<void**>(&deriv_pool), reinterpret_cast<void**>(&dist),
                     reinterpret_cast<void**>(&forms),      reinterpret_cast<void**>(&pij_pool),
                     reinterpret_cast<void**>(&pij_pos),    reinterpret_cast<void**>(&pij_next),
                     reinterpret_cast<void**>(&lhs_first),  reinterpret_cast<void**>(&search_stack),
                     reinterpret_cast<void**>(&lhs_stamp),  reinterpret_cast<void**>(&tij2tok),
                     reinterpret_cast<void**>(&pij_closing),
                     reinterpret_cast<void**>(&empty_Aij)};
  for (void** b : blocks) {
    if (*b != nullptr) kdcont_free(*b);
    *b = nullptr;
  }
  if (text != nullptr) varstr_free(text);
  text = nullptr;
  if (former_keys != nullptr) kdcont_free(former_keys);
  former_keys = nullptr;
  former_top = former_cap = 0;
  if (former_pool != nullptr) varstr_free(former_pool);
  former_pool = nullptr;
  trail_top = trail_cap = td_open_cap = td_kids_cap = 0;
  frame_top = frame_cap = below_top = below_cap = gen_string_top = gen_string_cap = gen_prods_top = gen_prods_cap = 0;
  jumped_fit_cap = cand_pool_top = cand_pool_cap = deriv_pool_top = deriv_pool_cap = 0;
  cand_nb = cand_full = chosen = 0;
  dist_cap = 0;
  forms_top = forms_cap = pij_top = pij_cap = pij_nb = pij_index_cap = lhs_first_cap = tij2tok_size = 0;
  search_serial = 0;
  repairs_stored = false;
  repairs_base = 0;
  exact_width = table_cap = row_words = table_work = 0;
  at_swapped = below_filled = unfinished_filled = open_items_cap = 0;
  table_items = 0;
  may_cycle = false;
  earley_rcvr_reduced_Aij_nb = 0;
  is_registered = false;
}

// kdearley_repair.cpp: the messages of the resumptions that complete
// derivations use, and their repair material in the forest (see
// kdearley_recovery.h).
//
// The strings of a repair have one length: when the replaced range spans c
// states and the jumped symbols can derive exactly c terminals, c;
// otherwise their minimal length.  They are enumerated as leftmost
// derivations whose every step is known to lead to a string of the length:
// per (non-terminal, length) and (item, length) a table of what derives it
// exactly (filled length by length up to c, O(c^2 x items)), or the minimal
// lengths per non-terminal (a fixpoint).  So the enumeration has no dead
// ends except where a (non-terminal, length) pair would be expanded inside
// itself, which is refused.  The productions are tried in the grammar's
// order, the table's own choice first, so that the first string found is
// the one the choices alone give, at the cost of one derivation.  Tables
// of more than exact_cells_cap cells are not made: such a repair takes the
// minimal length.
//
// Bounds per repair: at most candidate_cap distinct strings, at most field
// 7 derivations per string (derivation_cap when field 7 is 0), at most
// generation_step_cap expansion steps.  With field 6 = 1 the first string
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
#include <cstring>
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

// Cells of the exact-length tables: (items + 1) x (length + 1); a repair
// whose tables would pass it takes strings of the minimal length.
const size_t exact_cells_cap = size_t(1) << 23;
const int length_infinity = 1 << 28;
const int candidate_cap = 16;
const int derivation_cap = 16;
const long generation_step_cap = 20000;
// Cells of the distance table of one repair: (states of the range) x
// (string length + 1); a larger repair takes the first string.
const size_t distance_cells_cap = size_t(1) << 18;
const int max_jumped = 256;

int* min_prod;        // per non-terminal, a production of minimal length
// The exact-length tables, for the lengths 0 .. exact_width - 1 (none while
// exact_width is 0): (nt, k) whether nt derives exactly k terminals, and the
// production that first did; (item, k) whether the items from `item` to the
// end of its production do, and the length its symbol first took.
int exact_width;
signed char* sym_memo;
int* sym_choice;
signed char* seq_memo;
int* seq_choice;
int* item_rest_min;  // per item, the minimal length of the rest of its production
// Some production's symbol can take the production's whole length (all the
// others can derive the empty string): a length then needs passes until no
// left side gains it.
bool unit_links;

// The enumeration of one repair.  The proto stack holds, leftmost on top,
// entries [kind, x, end, length]: kind 0 the items x .. end-1 deriving
// `length` terminals (jumped: the jumped symbols), kind 1 the end of an
// expansion of non-terminal x at `length` (so the open expansions are the
// kind-1 entries on the stack).
enum { seq_entry = 0, jumped_entry = 1, close_entry = 2 };
int* proto;
int proto_top, proto_cap;
int* gen_string;  // the terminals emitted so far
int gen_string_top, gen_string_cap;
int* gen_prods;  // the productions expanded so far, leftmost order
int gen_prods_top, gen_prods_cap;
bool* jumped_fit;  // exact lengths: (jumped position m, k) items s+m .. t-1 derive exactly k
int jumped_fit_cap;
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
  long steps;
  bool stop;
} gen;

// Repair material.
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
  KDPUSH_TOBERESET(sym_memo);
  KDPUSH_TOBERESET(sym_choice);
  KDPUSH_TOBERESET(seq_memo);
  KDPUSH_TOBERESET(seq_choice);
  KDPUSH_TOBERESET(proto);
  KDPUSH_TOBERESET(proto_cap);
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
}

namespace {

// Minimal length of the items from..end-1 (end 0: to the production's end).
int rest_min(int item, int end = 0) {
  int sum = 0;
  for (; item != end && G().lispro[item] != 0; item++) sum = sat_add(sum, sym_min(G().lispro[item]));
  return sum;
}

bool can_sym(int A, int k) { return k >= 0 && k < exact_width && sym_memo[static_cast<size_t>(A) * exact_width + k] != 0; }

bool can_seq(int item, int k) {
  if (G().lispro[item] == 0) return k == 0;
  return k >= 0 && k < exact_width && seq_memo[static_cast<size_t>(item) * exact_width + k] != 0;
}

// Makes the exact-length tables hold the lengths 0 .. c, unless their cells
// would pass exact_cells_cap.  Length by length, from 0: the items of each
// production from the last to the first, then its left side; a length
// depends only on smaller ones, but through unit links, which take passes
// until no left side gains it.  O(c^2 x items) at most per pass.
bool exact_tables_cover(int c) {
  const insideG_record& g = G();
  if (c < exact_width) return true;
  size_t w = static_cast<size_t>(c) + 1;
  size_t items = static_cast<size_t>(g.item_nb) + 1, nts = static_cast<size_t>(g.nt_nb) + 1;
  if (items * w > exact_cells_cap) return false;
  if (item_rest_min == nullptr) {
    item_rest_min = static_cast<int*>(kdcont_alloc(items, sizeof(int)));
    unit_links = false;
    for (int p = 0; p <= g.prod_nb; p++) {
      int f = g.prolon[p + 1] - 1;
      for (int i = f - 1; i >= g.prolon[p]; i--) item_rest_min[i] = sat_add(item_rest_min[i + 1], sym_min(g.lispro[i]));
      if (p == 0) continue;
      int all = item_rest_min[g.prolon[p]];
      for (int i = g.prolon[p]; i < f; i++)
        if (g.lispro[i] > 0 && all == sym_min(g.lispro[i])) unit_links = true;
    }
  }
  // The lengths the tables hold already are copied into the wider ones.
  // (A time-out between the frees and the new tables leaves them unset.)
  size_t old_w = static_cast<size_t>(exact_width);
  kdcritical_zone_enter();
  auto widen = [&](auto* old, size_t rows) {
    using T = std::remove_pointer_t<decltype(old)>;
    T* wide = static_cast<T*>(kdcont_alloc(rows * w, sizeof(T)));
    if (old != nullptr) {
      for (size_t i = 0; i < rows; i++) memcpy(wide + i * w, old + i * old_w, old_w * sizeof(T));
      kdcont_free(old);
    }
    return wide;
  };
  sym_memo = widen(sym_memo, nts);
  sym_choice = widen(sym_choice, nts);
  seq_memo = widen(seq_memo, items);
  seq_choice = widen(seq_choice, items);
  exact_width = 0;
  kdcritical_zone_leave();
  for (int k = static_cast<int>(old_w); k <= c; k++) {
    for (bool grew = true; grew;) {
      grew = false;
      for (int p = 1; p <= g.prod_nb; p++) {
        int f = g.prolon[p + 1] - 1;
        for (int i = f - 1; i >= g.prolon[p]; i--) {
          size_t at = static_cast<size_t>(i) * w + static_cast<size_t>(k);
          if (seq_memo[at] != 0 || k < item_rest_min[i]) continue;
          int X = g.lispro[i];
          size_t next = static_cast<size_t>(i + 1) * w;
          bool next_final = g.lispro[i + 1] == 0;
          auto rest = [&](int m) { return next_final ? m == 0 : seq_memo[next + static_cast<size_t>(m)] != 0; };
          if (X < 0) {
            if (k >= 1 && rest(k - 1)) {
              seq_memo[at] = 1;
              seq_choice[at] = 1;
            }
            continue;
          }
          size_t row = static_cast<size_t>(X) * w;
          for (int a = g.nt2min_gen_lgth[X]; a + item_rest_min[i + 1] <= k; a++) {
            if (sym_memo[row + static_cast<size_t>(a)] != 0 && rest(k - a)) {
              seq_memo[at] = 1;
              seq_choice[at] = a;
              break;
            }
          }
        }
        size_t first = static_cast<size_t>(g.prolon[p]) * w + static_cast<size_t>(k);
        bool derives = g.lispro[g.prolon[p]] == 0 ? k == 0 : seq_memo[first] != 0;
        size_t lhs = static_cast<size_t>(g.lhs[p]) * w + static_cast<size_t>(k);
        if (derives && sym_memo[lhs] == 0) {
          sym_memo[lhs] = 1;
          sym_choice[lhs] = p;
          grew = unit_links;
        }
      }
    }
  }
  exact_width = static_cast<int>(w);
  return true;
}

// The jumped items s..t-1 can derive exactly c terminals, and the table of
// which of their suffixes can derive which lengths.
bool fill_jumped_fit(int s, int t, int c) {
  const insideG_record& g = G();
  int w = exact_width;
  int cells = (t - s + 1) * w;
  if (cells > jumped_fit_cap) {
    if (jumped_fit != nullptr) kdcont_free(jumped_fit);
    jumped_fit = static_cast<bool*>(kdcont_alloc(static_cast<size_t>(cells), sizeof(bool)));
    jumped_fit_cap = cells;
  }
  for (int k = 0; k < w; k++) jumped_fit[(t - s) * w + k] = k == 0;
  for (int m = t - s - 1; m >= 0; m--) {
    int X = g.lispro[s + m];
    for (int k = 0; k < w; k++) {
      bool ok = false;
      if (X < 0) {
        ok = k >= 1 && jumped_fit[(m + 1) * w + k - 1];
      } else {
        for (int a = g.nt2min_gen_lgth[X]; a <= k && !ok; a++) ok = can_sym(X, a) && jumped_fit[(m + 1) * w + k - a];
      }
      jumped_fit[m * w + k] = ok;
    }
  }
  return jumped_fit[c];
}

bool sym_fits(int X, int a) { return gen.exact ? can_sym(X, a) : a == sym_min(X); }

bool seq_fits(int kind, int item, int end, int k) {
  if (!gen.exact) return k == rest_min(item, end);
  if (kind == jumped_entry) return k < exact_width && jumped_fit[(item - gen.s) * exact_width + k];
  return can_seq(item, k);
}

void push_entry(int kind, int x, int end, int length) {
  proto = grow_ints(proto, &proto_cap, proto_top + 4);
  int* e = proto + proto_top;
  e[0] = kind;
  e[1] = x;
  e[2] = end;
  e[3] = length;
  proto_top += 4;
}

// Appends terminal t to the string being generated.
void emit(int t) {
  gen_string = grow_ints(gen_string, &gen_string_cap, gen_string_top + 1);
  gen_string[gen_string_top++] = t;
}

bool is_open(int A, int a) {
  for (int at = 0; at < proto_top; at += 4)
    if (proto[at] == close_entry && proto[at + 1] == A && proto[at + 3] == a) return true;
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
  if (++cand_derivs[c] == gen.deriv_bound) cand_full++;
  if (gen.first_only ? cand_full == 1 : cand_full == candidate_cap) gen.stop = true;
}

void generate();

// The expansions of A deriving a terminals, each followed by the rest of
// the stack.
void expand(int A, int a) {
  const insideG_record& g = G();
  if (is_open(A, a)) return;
  // The memo's own choice first: the first string is then found without
  // any step back.
  int preferred = gen.exact ? sym_choice[static_cast<size_t>(A) * exact_width + static_cast<size_t>(a)]
                            : min_prod[A];
  for (int m = g.npg[A] - 1; m < g.npg[A + 1] && !gen.stop; m++) {
    int p = m < g.npg[A] ? preferred : g.numpg[m];
    if (p == 0 || (m >= g.npg[A] && p == preferred)) continue;
    if (!seq_fits(seq_entry, g.prolon[p], 0, a)) continue;
    push_entry(close_entry, A, 0, a);
    push_entry(seq_entry, g.prolon[p], 0, a);
    gen_prods = grow_ints(gen_prods, &gen_prods_cap, gen_prods_top + 1);
    gen_prods[gen_prods_top++] = p;
    generate();
    gen_prods_top--;
    proto_top -= 8;
  }
}

// Leftmost derivation steps from the proto stack's top.
void generate() {
  const insideG_record& g = G();
  if (gen.stop) return;
  if (++gen.steps > generation_step_cap) {
    gen.stop = true;
    return;
  }
  if (proto_top == 0) {
    found_string();
    return;
  }
  proto_top -= 4;
  int kind = proto[proto_top], x = proto[proto_top + 1], end = proto[proto_top + 2], k = proto[proto_top + 3];
  if (kind == close_entry || x == end || g.lispro[x] == 0) {
    generate();
  } else if (g.lispro[x] < 0) {
    int t = -g.lispro[x];
    // With the first string taken, only its other derivations are looked for.
    bool cut = gen.first_only && cand_nb > 0 &&
               (gen_string_top >= cand_length(1) || cand_terminals(1)[gen_string_top] != t);
    if (!cut) {
      emit(t);
      push_entry(kind, x + 1, end, k - 1);
      generate();
      proto_top -= 4;
      gen_string_top--;
    }
  } else {
    int X = g.lispro[x];
    int hi = gen.exact ? k - rest_min(x + 1, end) : sym_min(X);
    for (int a = sym_min(X); a <= hi && !gen.stop; a++) {
      if (!sym_fits(X, a) || !seq_fits(kind, x + 1, end, k - a)) continue;
      push_entry(kind, x + 1, end, k - a);
      expand(X, a);
      proto_top -= 4;
    }
  }
  // Put the entry back for the caller's other choices.
  push_entry(kind, x, end, k);
}

// Without any string within the step bound: the memo's choices alone (a
// derivation that always ends), as one derivation.
void choice_derivation(int A, int k) {
  const insideG_record& g = G();
  int p = gen.exact ? sym_choice[static_cast<size_t>(A) * exact_width + static_cast<size_t>(k)] : min_prod[A];
  if (p == 0) kdtrap("earley_glbl_rcvr_message", "earley_glbl_rcvr_message");
  gen_prods = grow_ints(gen_prods, &gen_prods_cap, gen_prods_top + 1);
  gen_prods[gen_prods_top++] = p;
  for (int it = g.prolon[p]; g.lispro[it] != 0; it++) {
    int X = g.lispro[it];
    if (X < 0) {
      emit(-X);
      k--;
      continue;
    }
    int a = gen.exact ? seq_choice[static_cast<size_t>(it) * exact_width + static_cast<size_t>(k)] : 0;
    choice_derivation(X, a);
    k -= a;
  }
}

void choices_only(int length) {
  const insideG_record& g = G();
  gen_string_top = gen_prods_top = 0;
  int k = length;
  for (int it = gen.s; it < gen.t; it++) {
    int X = g.lispro[it];
    if (X < 0) {
      emit(-X);
      k--;
      continue;
    }
    int a = 0;
    if (gen.exact)
      while (!(can_sym(X, a) && jumped_fit[(it + 1 - gen.s) * exact_width + k - a])) a++;
    choice_derivation(X, a);
    k -= a;
  }
  found_string();
}

// Enumerates the strings of the jumped items s..t-1 of the given length.
void call_generate(int s, int t, int length, bool exact) {
  gen = {s, t, exact, rcvr_spec.repair_choice == 1, derivations_bound(), 0, false};
  cand_nb = cand_full = 0;
  cand_pool_top = deriv_pool_top = 0;
  proto_top = gen_string_top = gen_prods_top = 0;
  push_entry(jumped_entry, s, t, length);
  generate();
  if (cand_nb == 0) choices_only(length);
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
// children.  top_instance: that instance instead of a new one.
int td_instance(int A, const int** next, int top_instance) {
  const insideG_record& g = G();
  int from = state_here();
  int p = *(*next)++;
  if (g.lhs[p] != A) kdtrap("earley_glbl_rcvr_message", "earley_glbl_rcvr_message");
  int kids[max_jumped];
  int count = 0;
  for (int it = g.prolon[p]; g.lispro[it] != 0; it++) {
    int X = g.lispro[it];
    if (count >= max_jumped) kdtrap("earley_glbl_rcvr_message", "earley_glbl_rcvr_message");
    kids[count++] = X < 0 ? repair_Tij(-X) : td_instance(X, next, 0);
  }
  int to = state_here();
  int inst = top_instance;
  if (inst == 0) XxYxZ_set(&spf.outputG.Axixj2Aij_hd, g.nt2old_nt[A], from, to, &inst);
  push_pij(inst, kids, count, p);
  return inst;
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
    if (c > min_total && (rcvr_spec.insertion_cost == -1 || rcvr_spec.deletion_cost == -1) && exact_tables_cover(c))
      exact = fill_jumped_fit(s, t, c);
    call_generate(s, t, exact ? c : min_total, exact);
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
  void** blocks[] = {reinterpret_cast<void**>(&min_prod),   reinterpret_cast<void**>(&sym_memo),
                     reinterpret_cast<void**>(&item_rest_min),
                     reinterpret_cast<void**>(&sym_choice), reinterpret_cast<void**>(&seq_memo),
                     reinterpret_cast<void**>(&seq_choice), reinterpret_cast<void**>(&proto),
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
  proto_top = proto_cap = gen_string_top = gen_string_cap = gen_prods_top = gen_prods_cap = 0;
  jumped_fit_cap = cand_pool_top = cand_pool_cap = deriv_pool_top = deriv_pool_cap = 0;
  cand_nb = cand_full = chosen = 0;
  dist_cap = 0;
  forms_top = forms_cap = pij_top = pij_cap = pij_nb = pij_index_cap = lhs_first_cap = tij2tok_size = 0;
  search_serial = 0;
  repairs_stored = false;
  repairs_base = 0;
  exact_width = 0;
  may_cycle = false;
  earley_rcvr_reduced_Aij_nb = 0;
  is_registered = false;
}

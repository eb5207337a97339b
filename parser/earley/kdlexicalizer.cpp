// kdlexicalizer.cpp: the sentence grammar of one sentence (see
// kdlexicalizer.h).
#include "kdlexicalizer.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

#include "compiled_grammar.h"
#include "idag.h"
#include "idag_index.h"
#include "kdearley_recognizer.h"
#include "kdlexicalizer_filters.h"
#include "kderr.h"
#include "kdmem.h"
#include "kdoptions.h"
#include "kdstack.h"
#include "kdtime.h"


KDBA basic_item_set;
KDBA basic_nt_set;
int* basic_prod_stack;
int* nrg_init_tprod_stack;
KDBM mlstn2la_tset;
KDBM mlstn2lex_la_tset;
const char* earley_input_name;

namespace {

int mlstn2la_rows;

// Stamped scratch over the compiled grammar: an entry whose stamp is not the
// current one reads as all zero.  Run-lifetime memory, rebuilt only when a
// different grammar is installed.
//
// A production's entry also holds, for the run, what the walks read of the
// compiled production besides its right side: its left side and the number
// of non-nullable non-terminals of its right side.  A sentence selects a few
// hundred productions scattered over a grammar that may have tens of
// thousands: each walk then reads one line per production instead of one in
// each of the grammar's tables.  The entries are a line's quarter, aligned,
// so that a grammar of 100,000 productions keeps them in one large page.
// Their stamp has 16 bits: the stamps start again from 1 every 65,535
// sentences.
const int rhs_nts_many = 255;
struct prod_scratch {
  unsigned short stamp;
  unsigned char kept : 1, examined : 1, counted : 1;
  unsigned char rhs_nts;  // run: its non-nullable non-terminals, up to rhs_nts_many
  int count;              // non-terminals of the right side not yet known productive
  int new_prod;           // number in the sentence grammar, 0 when not in it
  int lhs;                // run
};
static_assert(sizeof(prod_scratch) == 16, "four entries a line");
const unsigned stamp_max = std::numeric_limits<decltype(prod_scratch::stamp)>::max();
struct nt_scratch {
  unsigned stamp;
  unsigned char productive, reached;
  int new_code;
  int occ_head;               // first link of its chain of occurrences in kept productions
  int kept_first, kept_nb;    // its kept productions, a range of the sorted kept stack
};
// A terminal's entry holds for the run the productions it occurs in: the
// only one (first, with end 0), or their range of t2prod_list [first, end)
// (end is then not 0, or the range is empty).  Its sentence code is -1
// while the terminal is counted but not numbered yet.  Four entries a line:
// a sentence reads a few hundred of a table that may hold tens of
// thousands.
struct t_scratch {
  unsigned stamp;
  int new_code;
  int first, end;  // run
};
static_assert(sizeof(t_scratch) == 16, "four entries a line");

const int* scratch_lispro;
int scratch_prod_nb = -1, scratch_nt_nb, scratch_t_nb;
unsigned stamp;
void *prods_block, *ts_block;  // prods and ts, before their alignment on a line
size_t prods_bytes;            // the size prods_block was asked for
prod_scratch* prods;
nt_scratch* nts;
t_scratch* ts;

// The work lists of one sentence's selection and walks, in the layout of a
// counted int stack (count in [0], entries from [1]).  Run-lifetime: each
// use starts the list empty, and it only grows, so a sentence allocates
// none of them; an abandoned sentence leaves them to the next one.
struct work_list {
  int* s = nullptr;
  int cap = 0;
};
work_list terminals_list, candidates_list, kept_list, productive_list, occ_list, sides_list, walk_list,
    grouped_list, order_list;
// Arrays of the sentence grammar's construction, indexed by its symbols.
work_list nt_occ_array, t_occ_array, nt_fill_array, t_fill_array;

void grow(work_list& w, int need) {
  int cap = w.cap > 0 ? w.cap : 64;
  while (cap < need) cap *= 2;
  w.s = static_cast<int*>(kdrun_realloc(w.s, (static_cast<size_t>(cap) + 1) * sizeof(int)));
  w.cap = cap;
}
// An array of entries 0 .. n, uninitialised or all zero.
int* array(work_list& w, int n) {
  if (w.s == nullptr || n > w.cap) grow(w, n);
  return w.s;
}
// The list, empty, with room for `room` entries.
int* start(work_list& w, int room = 0) {
  int* s = array(w, room);
  s[0] = 0;
  return s;
}
int* zeroed(work_list& w, int n) {
  int* a = array(w, n);
  memset(a, 0, sizeof(int) * (static_cast<size_t>(n) + 1));
  return a;
}
inline void push(work_list& w, int x) {
  if (w.s[0] == w.cap) grow(w, w.cap + 1);
  w.s[++w.s[0]] = x;
}
// Appends to a work list, started empty, through copies of its fields that
// can stay in registers; done() writes the count back and answers the list.
class appender {
 public:
  explicit appender(work_list& w) : w_(w), s_(start(w)), n_(0), cap_(w.cap) {}
  void operator()(int x) {
    if (n_ == cap_) more();
    s_[++n_] = x;
  }
  int* done() {
    s_[0] = n_;
    return s_;
  }

 private:
  void more() {
    s_[0] = n_;
    grow(w_, n_ + 1);
    s_ = w_.s;
    cap_ = w_.cap;
  }
  work_list& w_;
  int* s_;
  int n_, cap_;
};
void free_work_lists() {
  for (work_list* w : {&terminals_list, &candidates_list, &kept_list, &productive_list, &occ_list, &sides_list,
                       &walk_list, &grouped_list, &order_list, &nt_occ_array, &t_occ_array, &nt_fill_array,
                       &t_fill_array}) {
    if (w->s != nullptr) kdrun_free(w->s);
    *w = work_list{};
  }
}

// Run-lifetime indexes of the unlexicalized productions (those without a
// terminal, which no terminal list selects), built with the scratch: A's
// unlexicalized productions, increasing, are unlex_prods[unlex_hd[A]] ..
// unlex_prods[unlex_hd[A+1]-1]; for every occurrence of B in the right side
// of an unlexicalized production, in item order, unlex_occ[unlex_occ_hd[B]]
// .. unlex_occ[unlex_occ_hd[B+1]-1] holds that production.  With them and
// the kept productions of the sentence, the walks from the productive
// non-terminals and from the axiom never read the full lists of a symbol
// (npd/numpd, npg/numpg), which grow with the compiled grammar.
const uint32_t* scratch_unlexicalized;
int *unlex_hd, *unlex_prods, *unlex_occ_hd, *unlex_occ;

// Both indexes come from the unlexicalized productions alone, taken in
// increasing order: production numbers increase with their items, so each
// list is in the order the full lists (numpg, numpd) would give it.  Reading
// only these productions keeps the occurrence lists and the item-to-
// production table of the compiled grammar out of memory, megabytes on a
// large grammar that a run would otherwise map whole at its start.
void build_unlexicalized_index() {
  const kdgrammar_tables& C = spf.compiledG;
  const uint32_t* U = lexicalizer_tables->unlexicalized_prod_set;
  size_t nt = static_cast<size_t>(C.nt_nb) + 2;
  // Counts first (A's productions at [A+1], B's occurrences at [B+1]), then
  // running starts, then the lists, each head moved one list on as it fills.
  unlex_hd = static_cast<int*>(kdrun_alloc(nt, sizeof(int)));
  unlex_occ_hd = static_cast<int*>(kdrun_alloc(nt, sizeof(int)));
  for (int p = kdba_scan(U, 0); p > 0; p = kdba_scan(U, p)) {
    unlex_hd[C.lhs[p] + 1]++;
    for (const int* X = &C.lispro[C.prolon[p]]; *X != 0; X++)
      if (*X > 0) unlex_occ_hd[*X + 1]++;
  }
  for (int A = 1; A <= C.nt_nb; A++) {
    unlex_hd[A + 1] += unlex_hd[A];
    unlex_occ_hd[A + 1] += unlex_occ_hd[A];
  }
  unlex_prods = static_cast<int*>(kdrun_alloc(static_cast<size_t>(unlex_hd[C.nt_nb + 1]) + 1, sizeof(int)));
  unlex_occ = static_cast<int*>(kdrun_alloc(static_cast<size_t>(unlex_occ_hd[C.nt_nb + 1]) + 1, sizeof(int)));
  for (int p = kdba_scan(U, 0); p > 0; p = kdba_scan(U, p)) {
    unlex_prods[unlex_hd[C.lhs[p]]++] = p;
    for (const int* X = &C.lispro[C.prolon[p]]; *X != 0; X++)
      if (*X > 0) unlex_occ[unlex_occ_hd[*X]++] = p;
  }
  // Each head now stands where the next list starts: shift them back.
  for (int A = C.nt_nb; A >= 1; A--) {
    unlex_hd[A + 1] = unlex_hd[A];
    unlex_occ_hd[A + 1] = unlex_occ_hd[A];
  }
  unlex_hd[1] = unlex_occ_hd[1] = 0;
}

void free_scratch() {
  if (prods == nullptr) return;
  kdrun_block_free(prods_block, prods_bytes);
  kdrun_free(nts);
  kdrun_free(ts_block);
  kdrun_free(unlex_hd);
  kdrun_free(unlex_prods);
  kdrun_free(unlex_occ_hd);
  kdrun_free(unlex_occ);
  prods_block = ts_block = nullptr;
  prods = nullptr;
  nts = nullptr;
  ts = nullptr;
  unlex_hd = unlex_prods = unlex_occ_hd = unlex_occ = nullptr;
  scratch_lispro = nullptr;
  scratch_unlexicalized = nullptr;
  scratch_prod_nb = -1;
  lexicalizer_filters_forget_grammar();
  free_work_lists();
}

// The run-lifetime part of the production and terminal entries.
void fill_grammar_facts() {
  const kdgrammar_tables& C = spf.compiledG;
  const kdlexicalizer_tables& L = *lexicalizer_tables;
  for (int t = 1; t <= -C.minus_t_nb; t++) {
    t_scratch& e = ts[t];
    e.first = L.t2prod_hd[t];
    e.end = L.t2prod_hd[t + 1];
    if (e.end - e.first == 1) {
      e.first = L.t2prod_list[e.first];
      e.end = 0;
    }
  }
  for (int p = 0; p <= C.prod_nb; p++) {
    prod_scratch& s = prods[p];
    s.lhs = C.lhs[p];
    int nts = 0;
    for (int i = C.prolon[p]; C.lispro[i] != 0 && nts < rhs_nts_many; i++)
      if (C.lispro[i] > 0 && kdba_bit_is_set(C.BVIDE, C.lispro[i]) == 0) nts++;
    s.rhs_nts = static_cast<unsigned char>(nts);
  }
}

// The first address of block on a cache line (a block from kdrun_alloc
// is aligned on 16 bytes).
void* on_a_line(void* block) {
  uintptr_t at = reinterpret_cast<uintptr_t>(block);
  return reinterpret_cast<void*>((at + 63) & ~uintptr_t(63));
}

void prepare_scratch() {
  const kdgrammar_tables& C = spf.compiledG;
  int tn = -C.minus_t_nb;
  if (scratch_lispro != C.lispro || scratch_unlexicalized != lexicalizer_tables->unlexicalized_prod_set ||
      scratch_prod_nb != C.prod_nb || scratch_nt_nb != C.nt_nb || scratch_t_nb != tn) {
    free_scratch();
    // Entries 0 .. prod_nb+1, and a line's worth more for the alignment.
    // The block is written whole at the start of the run, so from an eighth
    // of a large page on it is whole large pages.
    prods_bytes = kdrun_filled_block_room((static_cast<size_t>(C.prod_nb) + 6) * sizeof(prod_scratch));
    prods_block = kdrun_block_alloc(prods_bytes);
    prods = static_cast<prod_scratch*>(on_a_line(prods_block));
    nts = static_cast<nt_scratch*>(kdrun_alloc(static_cast<size_t>(C.nt_nb) + 2, sizeof(nt_scratch)));
    ts_block = kdrun_alloc(static_cast<size_t>(tn) + 6, sizeof(t_scratch));
    ts = static_cast<t_scratch*>(on_a_line(ts_block));
    fill_grammar_facts();
    scratch_lispro = C.lispro;
    scratch_prod_nb = C.prod_nb;
    scratch_nt_nb = C.nt_nb;
    scratch_t_nb = tn;
    scratch_unlexicalized = lexicalizer_tables->unlexicalized_prod_set;
    build_unlexicalized_index();
    stamp = 0;
  }
  if (++stamp > stamp_max) {
    memset(prods, 0, sizeof(prod_scratch) * (static_cast<size_t>(C.prod_nb) + 2));
    memset(nts, 0, sizeof(nt_scratch) * (static_cast<size_t>(C.nt_nb) + 2));
    memset(ts, 0, sizeof(t_scratch) * (static_cast<size_t>(tn) + 2));
    fill_grammar_facts();
    stamp = 1;
  }
}

prod_scratch& P(int p) {
  prod_scratch& s = prods[p];
  if (s.stamp != stamp) {
    s.stamp = stamp;
    s.kept = s.examined = s.counted = 0;
    s.count = s.new_prod = 0;
  }
  return s;
}

// The left side and the 0-ended right side of compiled production p.
int lhs_of(int p) { return prods[p].lhs; }
const int* rhs_of(int p) {
  return &spf.compiledG.lispro[spf.compiledG.prolon[p]];
}
nt_scratch& NT(int A) {
  nt_scratch& s = nts[A];
  if (s.stamp != stamp) {
    s = nt_scratch{};
    s.stamp = stamp;
  }
  return s;
}
t_scratch& T(int t) {
  t_scratch& s = ts[t];
  if (s.stamp != stamp) {
    s.stamp = stamp;
    s.new_code = 0;
  }
  return s;
}

bool is_nullable_compiled(int A) { return kdba_bit_is_set(spf.compiledG.BVIDE, A) != 0; }

// Sizes gathered by the top-down walk.
struct walk_counts {
  int prod_nb, nt_nb, t_nb, item_count, nt_occ, t_occ, rhs_lgth_max, rhs_nt_max;
  bool has_empty_prod;
} counts;

// Adds compiled production p to the sizes of the sentence grammar; its
// non-terminals are counted by the caller, to which each occurrence is
// handed (see(X)).
template <class See>
inline void count_production(int p, See see) {
  int lgth = 0, nt_in_rhs = 0;
  for (const int* x = rhs_of(p); *x != 0; x++, lgth++) {
    int X = *x;
    if (X > 0) {
      nt_in_rhs++;
      counts.nt_occ++;
      see(X);
    } else {
      counts.t_occ++;
      t_scratch& t = T(-X);
      if (t.new_code == 0) {
        t.new_code = -1;
        counts.t_nb++;
      }
    }
  }
  counts.prod_nb++;
  counts.item_count += lgth + 1;
  if (lgth > counts.rhs_lgth_max) counts.rhs_lgth_max = lgth;
  if (nt_in_rhs > counts.rhs_nt_max) counts.rhs_nt_max = nt_in_rhs;
  if (lgth == 0) counts.has_empty_prod = true;
}

void phase_line(const char* label) {
  if (is_print_time) kdtime(1, label);
}

}  // namespace

// ---------------------------------------------------------------------------
// Steps of t_set2basic_item_set and make_insideG.

namespace {

// The compiled productions whose terminals all occur in the sentence, each
// once, in the order the terminal lists give them.  The candidates are
// gathered first, level by level, each level's entries fetched ahead (they
// lie anywhere in the compiled grammar), then examined in the same order.
int* select_by_terminals() {
  const kdgrammar_tables& C = spf.compiledG;
  const kdlexicalizer_tables& L = *lexicalizer_tables;
  KDBA input = idag.input_terminal_set;
  appender add_terminal(terminals_list);
  for (int t = -1; (t = kdba_scan(input, t)) >= 0;) {
    if (t < 1 || t > -C.minus_t_nb) continue;
    __builtin_prefetch(&ts[t], 1);
    add_terminal(t);
  }
  const int* terminals = add_terminal.done();
  for (int j = 1; j <= terminals[0]; j++) {
    const t_scratch& e = ts[terminals[j]];
    if (e.end != 0) __builtin_prefetch(&L.t2prod_list[e.first]);
  }
  appender add_candidate(candidates_list);
  for (int j = 1; j <= terminals[0]; j++) {
    const t_scratch& e = ts[terminals[j]];
    if (e.end == 0) {
      if (e.first == 0) continue;  // in no production
      __builtin_prefetch(&prods[e.first], 1);
      add_candidate(e.first);
      continue;
    }
    for (int k = e.first; k < e.end; k++) {
      int p = L.t2prod_list[k];
      __builtin_prefetch(&prods[p], 1);
      add_candidate(p);
    }
  }
  const int* candidates = add_candidate.done();
  int* kept = start(kept_list, candidates[0]);
  for (int c = 1; c <= candidates[0]; c++) {
    int p = candidates[c];
    prod_scratch& s = P(p);
    if (s.kept || s.examined) continue;
    if (kdba_bit_is_set(L.multiple_t_prod_set, p)) {
      s.examined = 1;
      bool all = true;
      for (const int* x = rhs_of(p); *x != 0; x++) {
        int X = *x;
        if (X < 0 && !kdba_bit_is_set(input, -X)) {
          all = false;
          break;
        }
      }
      if (!all) continue;
    }
    s.kept = 1;
    __builtin_prefetch(&C.lispro[C.prolon[p]]);
    kept[++kept[0]] = p;
  }
  return kept;
}

// The non-nullable non-terminals of p's right side.
int count_rhs(int p) {
  if (prods[p].rhs_nts < rhs_nts_many) return prods[p].rhs_nts;
  int c = 0;
  for (const int* x = rhs_of(p); *x != 0; x++) {
    int X = *x;
    if (X > 0 && !is_nullable_compiled(X)) c++;
  }
  return c;
}

// The bottom-up walk: productive_list holds the non-terminals found
// productive, in order (the work list), and occ_list each kept production's
// right-side occurrences of non-nullable non-terminals, chained per
// non-terminal: occ[k] the production, occ[k + 1] the next link (0 ends
// the chain).
void make_productive(int A) {
  nt_scratch& a = NT(A);
  if (!a.productive) {
    a.productive = 1;
    push(productive_list, A);
  }
}

// Counts each kept production's non-terminals still to be found productive,
// seeds the walk with those that have none (nrg_init_tprod_stack) and
// chains the occurrences, in one pass over each right side.
void seed_productive(const int* kept) {
  for (int k = 1; k <= kept[0]; k++) {
    int p = kept[k];
    prod_scratch& s = P(p);
    int count = 0;
    if (s.rhs_nts != 0) {
      for (const int* y = rhs_of(p); *y != 0; y++) {
        int X = *y;
        if (X <= 0 || is_nullable_compiled(X)) continue;
        count++;
        nt_scratch& x = NT(X);
        int link = occ_list.s[0] + 1;
        push(occ_list, p);
        push(occ_list, x.occ_head);
        x.occ_head = link;
      }
    }
    s.counted = 1;
    s.count = count;
    if (count == 0 && !is_nullable_compiled(s.lhs)) {
      nrg_init_tprod_stack[++nrg_init_tprod_stack[0]] = p;
      make_productive(s.lhs);
    }
  }
}

// A production whose right side holds a productive non-terminal, once per
// occurrence: one more of its non-terminals is productive.
void occurrence_of_productive(int p) {
  int D = lhs_of(p);
  if (is_nullable_compiled(D) || NT(D).productive) return;
  prod_scratch& s = P(p);
  if (!s.counted) {
    s.counted = 1;
    s.count = count_rhs(p);
  }
  if (--s.count == 0) make_productive(D);
}

// Marks the non-terminals that derive something from the kept and the
// unlexicalized productions (NT(A).productive) and fills
// nrg_init_tprod_stack with the kept productions that need none.
void mark_productive(const int* kept) {
  const int* productive = start(productive_list);
  const int* occ = start(occ_list);
  if (mem_signature_mode) KDPUSH_TOBERESET(nrg_init_tprod_stack);
  nrg_init_tprod_stack = kdstack_alloc(kept[0]);  // each kept production at most once
  seed_productive(kept);
  occ = occ_list.s;
  for (int top = 1; top <= productive_list.s[0]; top++) {
    productive = productive_list.s;
    int B = productive[top];
    for (int k = NT(B).occ_head; k != 0; k = occ[k + 1]) occurrence_of_productive(occ[k]);
    for (int k = unlex_occ_hd[B]; k < unlex_occ_hd[B + 1]; k++) occurrence_of_productive(unlex_occ[k]);
  }
}

// The kept productions sorted by left side, increasing within each (the
// new kept list), with each non-terminal's range noted: merged with the
// unlexicalized ones they give each non-terminal's productions in
// npg/numpg order, which fixes the numbering of the sentence grammar.
int* group_kept_by_lhs(const int* kept) {
  // A counting sort by left side: the left sides met (few) are sorted, then
  // every production goes to its left side's range, in the order of the
  // list; a range that is not increasing then (the terminal lists need not
  // give increasing numbers) is sorted.
  int nb = kept[0];
  int* sides = start(sides_list);
  for (int k = 1; k <= nb; k++) {
    int A = lhs_of(kept[k]);
    nt_scratch& a = NT(A);
    if (a.kept_nb++ == 0) {
      push(sides_list, A);
      sides = sides_list.s;
    }
  }
  std::sort(sides + 1, sides + 1 + sides[0]);
  int next = 1;
  for (int s = 1; s <= sides[0]; s++) {
    nt_scratch& a = NT(sides[s]);
    a.kept_first = next;
    next += a.kept_nb;
    a.kept_nb = 0;  // counts again while the range fills
  }
  int* grouped = start(grouped_list, nb);
  grouped[0] = nb;
  for (int k = 1; k <= nb; k++) {
    nt_scratch& a = NT(lhs_of(kept[k]));
    grouped[a.kept_first + a.kept_nb++] = kept[k];
  }
  for (int s = 1; s <= sides[0]; s++) {
    const nt_scratch& a = NT(sides[s]);
    int* first = grouped + a.kept_first;
    int* last = first + a.kept_nb;
    if (!std::is_sorted(first, last)) std::sort(first, last);
  }
  std::swap(kept_list, grouped_list);
  return grouped;
}

// All of p's non-terminals derive something.
bool rhs_is_productive(int p) {
  if (prods[p].rhs_nts == 0) return true;
  for (const int* x = rhs_of(p); *x != 0; x++) {
    int X = *x;
    if (X > 0 && !is_nullable_compiled(X) && !NT(X).productive) return false;
  }
  return true;
}

// Top-down from the axiom (a LIFO work stack): basic_prod_stack := 0, then
// the productive productions of every non-terminal reached, in merged
// order; counts := the sizes of the sentence grammar.
void walk_from_axiom(const int* kept) {
  // The order is made in a work list, then copied to a stack of its size.
  appender add_production(order_list);
  add_production(0);
  counts = {};
  int* work = start(walk_list);
  NT(1).reached = 1;
  counts.nt_nb = 1;
  push(walk_list, 1);
  auto reach = [](int X) {
    nt_scratch& b = NT(X);
    if (!b.reached) {
      b.reached = 1;
      counts.nt_nb++;
      push(walk_list, X);
    }
  };
  while ((work = walk_list.s)[0] > 0) {
    int A = work[work[0]--];
    int k = NT(A).kept_first, k_end = k + NT(A).kept_nb;
    int u = unlex_hd[A], u_end = unlex_hd[A + 1];
    while (k < k_end || u < u_end) {
      int p = u == u_end || (k < k_end && kept[k] < unlex_prods[u]) ? kept[k++] : unlex_prods[u++];
      if (!rhs_is_productive(p)) continue;
      add_production(p);
      count_production(p, reach);
    }
  }
  const int* order = add_production.done();
  if (mem_signature_mode) KDPUSH_TOBERESET(basic_prod_stack);
  basic_prod_stack = kdstack_alloc(order[0]);
  memcpy(basic_prod_stack, order, sizeof(int) * (static_cast<size_t>(order[0]) + 1));
}

// Frees the previous sentence grammar and allocates G for the sizes in counts.
void allocate_insideG(insideG_record& G) {
  spf_free_insideG(&G);
  G = {};
  int t_nb = counts.t_nb + 1;  // with the end terminal
  G.prod_nb = counts.prod_nb;
  G.nt_nb = counts.nt_nb;
  G.minus_t_nb = -t_nb;
  G.item_nb = counts.item_count + 4 - 1;
  G.rhs_nt_max = counts.rhs_nt_max > 1 ? counts.rhs_nt_max : 1;
  G.rhs_lgth_max = counts.rhs_lgth_max > 2 ? counts.rhs_lgth_max : 2;
  G.numpd_size = counts.nt_occ + 1 + G.nt_nb + 2;
  G.tnumpd_size = counts.t_occ + 4;
  G.has_empty_prod = counts.has_empty_prod;
  spf_allocate_insideG(&G, false, IS_DYNAMIC_SET_AUTOMATON);
}

// Production 0 (EOF axiom EOF), then the productions of basic_prod_stack in
// order, their symbols coded by first appearance (the axiom 1, the end
// terminal last).  On the way, the productions of each left side are
// counted in npg (at A + 1), the occurrences of each symbol in nt_occ and
// t_occ, and the sentence codes of the terminals noted for the recode.
void renumber_productions(insideG_record& G, int* prod_map, int* nt_occ, int* t_occ) {
  const kdgrammar_tables& C = spf.compiledG;
  int eof = -G.minus_t_nb;
  int next_nt = 1, next_t = 0;
  nt_occ[1] = 1;
  t_occ[eof] = 2;
  NT(1).new_code = 1;
  G.nt2old_nt[1] = 1;
  G.t2old_t[eof] = -C.minus_t_nb;
  G.lispro[0] = -eof;
  G.prolon[0] = 1;
  G.lispro[1] = 1;
  G.lispro[2] = -eof;
  G.lispro[3] = 0;
  int item = 4;
  for (int k = 2; k <= basic_prod_stack[0]; k++) {
    int p = basic_prod_stack[k];
    int np = k - 1;
    G.prod2old_prod[np] = p;
    prod_scratch& s = P(p);
    s.new_prod = np;
    if (prod_map != nullptr) prod_map[p] = np;
    int A = s.lhs;
    nt_scratch& a = NT(A);
    if (a.new_code == 0) {
      a.new_code = ++next_nt;
      G.nt2old_nt[next_nt] = A;
    }
    G.lhs[np] = a.new_code;
    G.npg[a.new_code + 1]++;
    G.prolon[np] = item;
    for (const int* x = rhs_of(p);; x++) {
      int X = *x;
      int Y = 0;
      if (X > 0) {
        nt_scratch& b = NT(X);
        if (b.new_code == 0) {
          b.new_code = ++next_nt;
          G.nt2old_nt[next_nt] = X;
        }
        Y = b.new_code;
        nt_occ[Y]++;
      } else if (X < 0) {
        t_scratch& t = T(-X);
        if (t.new_code <= 0) {
          t.new_code = ++next_t;
          G.t2old_t[next_t] = -X;
        }
        Y = -t.new_code;
        t_occ[-Y]++;
      }
      G.lispro[item] = Y;
      G.prolis[item] = np;
      item++;
      if (X == 0) break;
    }
  }
  G.prolon[G.prod_nb + 1] = item;
}

// npg/numpg: the productions by left side (npg holds their counts).
void index_by_left_side(insideG_record& G) {
  G.npg[1] = 1;
  for (int A = 1; A <= G.nt_nb; A++) G.npg[A + 1] += G.npg[A];
  int* fill = array(nt_fill_array, G.nt_nb + 1);
  memcpy(fill, G.npg, sizeof(int) * (static_cast<size_t>(G.nt_nb) + 2));
  for (int p = 1; p <= G.prod_nb; p++) G.numpg[fill[G.lhs[p]]++] = p;
  G.numpg[G.prod_nb + 1] = 0;
}

// npd/numpd (0-terminated lists) and tpd/tnumpd: the items of every
// non-terminal's and terminal's occurrences; titem_set; and the block
// offsets of the recogniser's per-state item lists: terminal items first,
// then per non-terminal its occurrences, then per non-terminal its final
// items.  nt_occ and t_occ: the occurrences of each symbol.
void index_occurrences(insideG_record& G, const int* nt_occ, const int* t_occ) {
  int t_nb = -G.minus_t_nb;
  G.npd[1] = 1;
  for (int A = 1; A <= G.nt_nb; A++) G.npd[A + 1] = G.npd[A] + nt_occ[A] + 1;
  G.tpd[1] = 1;
  for (int t = 1; t <= t_nb; t++) G.tpd[t + 1] = G.tpd[t] + t_occ[t];
  int* fill = array(nt_fill_array, G.nt_nb + 1);
  memcpy(fill, G.npd, sizeof(int) * (static_cast<size_t>(G.nt_nb) + 2));
  int* tfill = array(t_fill_array, t_nb + 1);
  memcpy(tfill, G.tpd, sizeof(int) * (static_cast<size_t>(t_nb) + 2));
  for (int i = 0; i <= G.item_nb; i++) {
    int X = G.lispro[i];
    if (X > 0) G.numpd[fill[X]++] = i;
    if (X < 0) {
      G.tnumpd[tfill[-X]++] = i;
      kdba_1_bit(G.titem_set, i);
    }
  }
  int base = G.tpd[t_nb + 1] - G.tpd[1];  // the terminal items
  G.nt2item_base[0] = base;
  for (int A = 1; A <= G.nt_nb; A++) {
    G.nt2item_base[A] = base;
    base += nt_occ[A];
  }
  G.nt2prod_base[0] = base;
  for (int A = 1; A <= G.nt_nb; A++) {
    G.nt2prod_base[A] = base;
    base += G.npg[A + 1] - G.npg[A];
  }
}

// Nullable non-terminals by propagation from the empty productions, and the
// items of the productions that derive the empty word.
void mark_nullable(insideG_record& G) {
  if (!G.has_empty_prod) return;
  int* left = static_cast<int*>(kdcont_alloc(static_cast<size_t>(G.prod_nb) + 1, sizeof(int)));
  int* queue = static_cast<int*>(kdcont_alloc(static_cast<size_t>(G.nt_nb) + 1, sizeof(int)));
  int qn = 0;
  for (int p = 1; p <= G.prod_nb; p++) {
    left[p] = G.prolon[p + 1] - G.prolon[p] - 1;
    if (left[p] == 0 && !kdba_bit_is_set(G.nullable_nt_set, G.lhs[p])) {
      kdba_1_bit(G.nullable_nt_set, G.lhs[p]);
      queue[qn++] = G.lhs[p];
    }
  }
  for (int q = 0; q < qn; q++) {
    int B = queue[q];
    for (int k = G.npd[B]; G.numpd[k] != 0; k++) {
      int p = G.prolis[G.numpd[k]];
      if (p == 0) continue;
      if (--left[p] == 0 && !kdba_bit_is_set(G.nullable_nt_set, G.lhs[p])) {
        kdba_1_bit(G.nullable_nt_set, G.lhs[p]);
        queue[qn++] = G.lhs[p];
      }
    }
  }
  for (int p = 1; p <= G.prod_nb; p++)
    if (left[p] == 0) kdba_range(G.nullable_item_set, G.prolon[p], G.prolon[p + 1] - G.prolon[p]);
  kdcont_free(queue);
  kdcont_free(left);
}

// The item sets over terminals that the set automaton and the recogniser
// read, when allocated: the items after a terminal, and per terminal the
// items of the productions holding it.
void fill_terminal_item_sets(insideG_record& G) {
  if (G.dsa_item_set != nullptr)
    for (int i = 0; i < G.item_nb; i++)
      if (G.lispro[i] < 0) kdba_1_bit(G.dsa_item_set, i + 1);
  if (G.t2item_set != nullptr) {
    for (int p = 1; p <= G.prod_nb; p++)
      for (int i = G.prolon[p]; i < G.prolon[p + 1]; i++)
        if (G.lispro[i] < 0) kdba_range(G.t2item_set[-G.lispro[i]], G.prolon[p], G.prolon[p + 1] - G.prolon[p]);
  }
}

// idag_t_stack_recode with code(t) the sentence code of compiled terminal t
// (1 <= t <= the compiled terminals' number).
template <class Code>
void recode_idag(Code code) {
  if (mem_signature_mode) KDPUSH_TOBERESET(idag);
  if (idag.saved_transition_terminal_lists == nullptr) {
    idag.saved_transition_terminal_lists = idag.transition_terminal_lists;
    idag.saved_input_terminal_set = idag.input_terminal_set;
  } else {
    kdcont_free(idag.transition_terminal_lists - 1);
    kdcont_free(idag.input_terminal_set);
  }
  const int* from = idag.saved_transition_terminal_lists;
  size_t entries = static_cast<size_t>(from[0]) + 1;
  int* to = static_cast<int*>(kdcont_alloc(entries + 1, sizeof(int))) + 1;
  memcpy(to - 1, from - 1, (entries + 1) * sizeof(int));
  to[-1] = static_cast<int>(entries) - 1;
  int t_nb = -spf.insideG.minus_t_nb;
  KDBA set = kdba_calloc(t_nb + 1);
  int tn = -spf.compiledG.minus_t_nb;
  for (int pq = 1; pq < idag.transition_count; pq++) {
    int at = idag.transition_to_terminal_list[pq];
    for (int k = 1; k <= from[at]; k++) {
      int t = from[at + k];
      if (t < 0) t = -t;
      int c = t >= 1 && t <= tn ? code(t) : 0;
      to[at + k] = c;
      if (c > 0) kdba_1_bit(set, c);
    }
  }
  kdba_1_bit(set, t_nb);
  idag.transition_terminal_lists = to;
  idag.input_terminal_set = set;
}

// The DAG's terminals in sentence codes: those the renumbering gave (the
// terminal entries of this sentence), the end terminal's last.
void recode_dag_terminals(const insideG_record& G) {
  int eof = -G.minus_t_nb, compiled_eof = G.t2old_t[eof];
  recode_idag([eof, compiled_eof](int t) {
    const t_scratch& e = ts[t];
    return t == compiled_eof ? eof : e.stamp == stamp && e.new_code > 0 ? e.new_code : 0;
  });
}

}  // namespace

bool t_set2basic_item_set() {
  prepare_scratch();
  int* kept = select_by_terminals();
  mark_productive(kept);
  if (!NT(1).productive && !is_nullable_compiled(1)) return false;
  kept = group_kept_by_lhs(kept);
  walk_from_axiom(kept);
  if (counts.prod_nb == 0) return false;
  make_insideG(nullptr);
  insideG_record& G = spf.insideG;
  if (mem_signature_mode) {
    KDPUSH_TOBERESET(basic_item_set);
    KDPUSH_TOBERESET(basic_nt_set);
  }
  basic_item_set = kdba_fill(kdba_calloc(G.item_nb + 1));
  basic_nt_set = kdba_fill(kdba_calloc(G.nt_nb + 1));
  phase_line("\t\tBasic (TRUE)");
  return true;
}

void make_insideG(int* prod_map) {
  insideG_record& G = spf.insideG;
  allocate_insideG(G);
  int* nt_occ = zeroed(nt_occ_array, G.nt_nb + 1);
  int* t_occ = zeroed(t_occ_array, -G.minus_t_nb + 1);
  renumber_productions(G, prod_map, nt_occ, t_occ);
  index_by_left_side(G);
  index_occurrences(G, nt_occ, t_occ);
  mark_nullable(G);
  fill_terminal_item_sets(G);
  LC_construction(&G);
  recode_dag_terminals(G);
}

void LC_construction(insideG_record* grammar) {
  insideG_record& G = *grammar;
  int nt = G.nt_nb + 1;
  auto nullable = [&](int X) { return X > 0 && G.nullable_nt_set != nullptr && kdba_bit_is_set(G.nullable_nt_set, X); };
  if (G.left_corner != nullptr) kdbm_free(G.left_corner);
  if (G.nt2lc_item_set != nullptr) kdbm_free(G.nt2lc_item_set);
  G.nt2lc_item_set = nullptr;
  if (G.left_recursive_set != nullptr) kdcont_free(G.left_recursive_set);
  if (G.nt2lc_initial_hd != nullptr) kdcont_free(G.nt2lc_initial_hd);
  if (G.nt2lc_initial_items != nullptr) kdcont_free(G.nt2lc_initial_items);
  G.left_corner = kdbm_calloc(nt, nt);
  G.left_recursive_set = kdba_calloc(nt);
  // Initial items, grouped by left side (productions are numbered in
  // groups by npg/numpg).
  G.nt2lc_initial_hd = static_cast<int*>(kdcont_alloc(static_cast<size_t>(nt) + 1, sizeof(int)));
  G.nt2lc_initial_items = static_cast<int*>(kdcont_alloc(static_cast<size_t>(G.item_nb) + 1, sizeof(int)));
  int top = 0;
  for (int A = 1; A < nt; A++) {
    G.nt2lc_initial_hd[A] = top;
    for (int g = G.npg[A]; g < G.npg[A + 1]; g++) {
      int p = G.numpg[g];
      int i = G.prolon[p];
      G.nt2lc_initial_items[top++] = i;
      for (;; i++) {
        int X = G.lispro[i];
        if (X <= 0) break;
        kdba_1_bit(G.left_corner[A], X);
        if (!nullable(X)) break;
        G.nt2lc_initial_items[top++] = i + 1;
      }
    }
  }
  G.nt2lc_initial_hd[nt] = top;
  fermer2(G.left_corner, nt);
  for (int A = 1; A < nt; A++) {
    if (kdba_bit_is_set(G.left_corner[A], A)) kdba_1_bit(G.left_recursive_set, A);
    kdba_1_bit(G.left_corner[A], A);
  }
}

void fill_nt2lc_item_set(insideG_record* grammar) {
  insideG_record& G = *grammar;
  if (G.nt2lc_item_set != nullptr) return;
  int nt = G.nt_nb + 1;
  G.nt2lc_item_set = kdbm_calloc(nt, G.item_nb + 1);
  for (int A = 1; A < nt; A++)
    for (int B = -1; (B = kdba_scan(G.left_corner[A], B)) >= 0;)
      for (int k = G.nt2lc_initial_hd[B]; k < G.nt2lc_initial_hd[B + 1]; k++) kdba_1_bit(G.nt2lc_item_set[A], G.nt2lc_initial_items[k]);
}

// ---------------------------------------------------------------------------
// Re-reduction and the rebuilding of the sentence grammar after the filters
// (kdlexicalizer_filters.h) cleared items of basic_item_set.

namespace {

bool nullable_nt(const insideG_record& G, int X) { return insideG_nullable_nt(G, X); }
bool prod_is_allowed(const insideG_record& G, int p) { return basic_prod_is_allowed(G, p); }

}  // namespace

void insideG_final_item_lists(const insideG_record& G, int* hd, int* items, KDBM corner) {
  int top = 0;
  for (int A = 1; A <= G.nt_nb; A++) {
    hd[A] = top;
    for (int g = G.npg[A]; g < G.npg[A + 1]; g++) {
      int p = G.numpg[g];
      int f = G.prolon[p + 1] - 1;
      items[top++] = f;
      for (int i = f - 1; i >= G.prolon[p]; i--) {
        int X = G.lispro[i];
        if (X <= 0) break;
        if (corner != nullptr) kdba_1_bit(corner[A], X);
        if (!nullable_nt(G, X)) break;
        items[top++] = i;
      }
    }
  }
  hd[G.nt_nb + 1] = top;
}

int make_a_next_reduced_grammar() {
  const insideG_record& G = spf.insideG;
  int nt = G.nt_nb + 1;
  KDBA productive = kdba_calloc(nt);
  int* left = static_cast<int*>(kdcont_alloc(static_cast<size_t>(G.prod_nb) + 1, sizeof(int)));
  int* stack = static_cast<int*>(kdcont_alloc(static_cast<size_t>(nt) + 1, sizeof(int)));
  int top = 0;
  auto make_productive = [&](int A) {
    if (!kdba_bit_is_set(productive, A)) {
      kdba_1_bit(productive, A);
      stack[top++] = A;
    }
  };
  // Bottom-up from the seeds still allowed.  A count is the number of
  // non-nullable non-terminal occurrences not yet seen productive.
  for (int k = 1; k <= nrg_init_tprod_stack[0]; k++) {
    int p = P(nrg_init_tprod_stack[k]).new_prod;
    if (p > 0 && prod_is_allowed(G, p)) make_productive(G.lhs[p]);
  }
  for (int p = 1; p <= G.prod_nb; p++) left[p] = -1;
  for (int s = 0; s < top; s++) {
    int B = stack[s];
    for (int k = G.npd[B]; G.numpd[k] != 0; k++) {
      int p = G.prolis[G.numpd[k]];
      if (p == 0) continue;
      int D = G.lhs[p];
      if (nullable_nt(G, D) || kdba_bit_is_set(productive, D) || !prod_is_allowed(G, p)) continue;
      if (left[p] < 0) {
        left[p] = 0;
        for (int i = G.prolon[p]; G.lispro[i] != 0; i++)
          if (G.lispro[i] > 0 && !nullable_nt(G, G.lispro[i])) left[p]++;
      }
      if (--left[p] == 0) make_productive(D);
    }
  }
  int kept_nb = 0;
  if (kdba_bit_is_set(productive, 1) || nullable_nt(G, 1)) {
    // Top-down from the axiom over the allowed productions whose
    // non-terminals all derive something.
    KDBA reached = kdba_calloc(nt);
    KDBA kept = kdba_calloc(G.prod_nb + 1);
    kdba_1_bit(reached, 1);
    top = 0;
    stack[top++] = 1;
    while (top > 0) {
      int A = stack[--top];
      for (int g = G.npg[A]; g < G.npg[A + 1]; g++) {
        int p = G.numpg[g];
        if (!prod_is_allowed(G, p)) continue;
        bool ok = true;
        for (int i = G.prolon[p]; G.lispro[i] != 0; i++) {
          int X = G.lispro[i];
          if (X > 0 && !nullable_nt(G, X) && !kdba_bit_is_set(productive, X)) {
            ok = false;
            break;
          }
        }
        if (!ok) continue;
        kdba_1_bit(kept, p);
        kept_nb++;
        for (int i = G.prolon[p]; G.lispro[i] != 0; i++) {
          int X = G.lispro[i];
          if (X > 0 && !kdba_bit_is_set(reached, X)) {
            kdba_1_bit(reached, X);
            stack[top++] = X;
          }
        }
      }
    }
    kdba_empty(basic_item_set);
    kdba_range(basic_item_set, 0, 4);
    for (int p = -1; (p = kdba_scan(kept, p)) >= 0;) kdba_range(basic_item_set, G.prolon[p], G.prolon[p + 1] - G.prolon[p]);
    kdba_copy(basic_nt_set, reached);
    kdcont_free(kept);
    kdcont_free(reached);
  }
  kdcont_free(stack);
  kdcont_free(left);
  kdcont_free(productive);
  return kept_nb;
}

namespace {

// Rebuilds insideG from its allowed productions, renumbered as the first
// time (same production order, symbols by first appearance).
void compact_insideG() {
  const insideG_record& G = spf.insideG;
  int kept_nb = 1;
  for (int np = 1; np <= G.prod_nb; np++) {
    int p = basic_prod_stack[np + 1];
    P(p).new_prod = 0;
    if (prod_is_allowed(G, np)) basic_prod_stack[++kept_nb] = p;
  }
  basic_prod_stack[0] = kept_nb;
  for (int A = 1; A <= G.nt_nb; A++) {
    nt_scratch& a = NT(G.nt2old_nt[A]);
    a.new_code = 0;
    a.reached = 0;
  }
  for (int t = 1; t <= -G.minus_t_nb; t++) {
    T(G.t2old_t[t]).new_code = 0;
  }
  counts = {};
  auto see = [](int A) {
    nt_scratch& a = NT(A);
    if (!a.reached) {
      a.reached = 1;
      counts.nt_nb++;
    }
  };
  see(1);
  for (int k = 2; k <= basic_prod_stack[0]; k++) {
    int p = basic_prod_stack[k];
    see(lhs_of(p));
    count_production(p, see);
  }
  kdcont_free(basic_item_set);
  kdcont_free(basic_nt_set);
  make_insideG(nullptr);
  basic_item_set = kdba_fill(kdba_calloc(spf.insideG.item_nb + 1));
  basic_nt_set = kdba_fill(kdba_calloc(spf.insideG.nt_nb + 1));
}

}  // namespace

void RC_construction() {
  insideG_record& G = spf.insideG;
  if (G.right_corner != nullptr) return;
  int nt = G.nt_nb + 1;
  G.right_corner = kdbm_calloc(nt, nt);
  G.right_recursive_set = kdba_calloc(nt);
  int* hd = static_cast<int*>(kdcont_alloc(static_cast<size_t>(nt) + 1, sizeof(int)));
  int* finals = static_cast<int*>(kdcont_alloc(static_cast<size_t>(G.item_nb) + 1, sizeof(int)));
  insideG_final_item_lists(G, hd, finals, G.right_corner);
  fermer2(G.right_corner, nt);
  for (int A = 1; A < nt; A++) {
    if (kdba_bit_is_set(G.right_corner[A], A)) kdba_1_bit(G.right_recursive_set, A);
    kdba_1_bit(G.right_corner[A], A);
  }
  G.nt2rc_item_set = kdbm_calloc(nt, G.item_nb + 1);
  for (int A = 1; A < nt; A++)
    for (int B = -1; (B = kdba_scan(G.right_corner[A], B)) >= 0;)
      for (int k = hd[B]; k < hd[B + 1]; k++) kdba_1_bit(G.nt2rc_item_set[A], finals[k]);
  kdcont_free(finals);
  kdcont_free(hd);
}

void idag_t_stack_recode(const int* map, size_t stride) {
  recode_idag([map, stride](int t) {
    return *reinterpret_cast<const int*>(reinterpret_cast<const char*>(map) + static_cast<size_t>(t) * stride);
  });
}

void idag_t_stack_restore() {
  if (idag.saved_transition_terminal_lists == nullptr) return;
  kdcont_free(idag.transition_terminal_lists - 1);
  kdcont_free(idag.input_terminal_set);
  idag.transition_terminal_lists = idag.saved_transition_terminal_lists;
  idag.input_terminal_set = idag.saved_input_terminal_set;
  idag.saved_transition_terminal_lists = nullptr;
  idag.saved_input_terminal_set = nullptr;
}

void lexicalizer_forget_grammar() { free_scratch(); }

void lexicalizer_free() {
  if (basic_item_set != nullptr) kdcont_free(basic_item_set);
  if (basic_nt_set != nullptr) kdcont_free(basic_nt_set);
  basic_item_set = basic_nt_set = nullptr;
  kdstack_free(basic_prod_stack);
  kdstack_free(nrg_init_tprod_stack);
  basic_prod_stack = nrg_init_tprod_stack = nullptr;
  if (mlstn2lex_la_tset != nullptr && mlstn2lex_la_tset != mlstn2la_tset) kdbm_free(mlstn2lex_la_tset);
  if (mlstn2la_tset != nullptr) kdbm_free(mlstn2la_tset);
  mlstn2la_tset = mlstn2lex_la_tset = nullptr;
}

bool lexicalizer2basic_item_set(bool for_dsa, bool with_look_ahead, bool compact_grammar) {
  if (is_print_time) fputs("\tLexicalizer\n", kdtty);
  bool ok = t_set2basic_item_set();
  bool built = ok;
  bool filtered = false;
  if (ok && IS_CHECK_RHS_SEQUENCES != 0) {
    filtered = true;
    ok = check_rhs_sequences(IS_CHECK_RHS_SEQUENCES);
  }
  if (ok && IS_DYNAMIC_SET_AUTOMATON) {
    filtered = true;
    ok = dynamic_set_automaton() && make_a_next_reduced_grammar() > 0;
  }
  if (!ok) {
    if (built) {
      // The filters proved that no path of the DAG has a derivation: the
      // sentence is rejected as the recogniser would reject it.
      report_parsing_stops();
    } else {
      kdtmsg(earley_input_name, "%sNo reduced sub-grammar can be constructed from the input text.", "\002Error:\t");
    }
  }
  // The compaction renumbers the terminals: keep the codes the set
  // automaton's look-ahead was made in.
  int* dsa_t2old_t = nullptr;
  int dsa_t_nb = -spf.insideG.minus_t_nb;
  if (ok && dsa_la_tset != nullptr) {
    dsa_t2old_t = static_cast<int*>(kdcont_alloc(static_cast<size_t>(dsa_t_nb) + 1, sizeof(int)));
    memcpy(dsa_t2old_t, spf.insideG.t2old_t, sizeof(int) * (static_cast<size_t>(dsa_t_nb) + 1));
  }
  if (ok && compact_grammar && filtered && !kdba_is_full(basic_item_set)) compact_insideG();
  if (ok && with_look_ahead) {
    int t_nb = -spf.insideG.minus_t_nb;
    if (mem_signature_mode) {
      KDPUSH_TOBERESET(mlstn2la_tset);
      KDPUSH_TOBERESET(mlstn2lex_la_tset);
    }
    mlstn2la_rows = n + 4;
    mlstn2la_tset = kdbm_calloc(mlstn2la_rows, t_nb + 1);
    for (int p = idag.init_state; p < idag.final_state; p++) {
      for (int pq = idag_first_transition(p); pq < idag_first_transition(p + 1); pq++) {
        const int* list = idag_terminals(pq);
        for (int k = 1; k <= list[0]; k++)
          if (list[k] > 0) kdba_1_bit(mlstn2la_tset[p], list[k]);
      }
    }
    kdba_1_bit(mlstn2la_tset[idag.final_state], t_nb);
    kdba_1_bit(mlstn2la_tset[0], t_nb);
    if (for_dsa && dsa_t2old_t != nullptr) {
      mlstn2lex_la_tset = kdbm_calloc(mlstn2la_rows, t_nb + 1);
      for (int t = 1; t <= dsa_t_nb; t++) {
        int c = T(dsa_t2old_t[t]).new_code;
        if (c <= 0) continue;
        for (int q = 0; q < dsa_la_rows && q < mlstn2la_rows; q++)
          if (kdba_bit_is_set(dsa_la_tset[q], t)) kdba_1_bit(mlstn2lex_la_tset[q], c);
      }
    } else if (for_dsa) {
      mlstn2lex_la_tset = mlstn2la_tset;
    }
  }
  if (dsa_t2old_t != nullptr) kdcont_free(dsa_t2old_t);
  if (dsa_la_tset != nullptr) kdbm_free(dsa_la_tset);
  dsa_la_tset = nullptr;
  if (!ok) lexicalizer_free();
  phase_line(ok ? "\tEnd Lexicalizer (TRUE)" : "\tEnd Lexicalizer (FALSE)");
  return ok;
}

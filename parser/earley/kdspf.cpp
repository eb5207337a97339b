// kdspf.cpp: storage, finalisation, printing and freeing of the shared
// parse forest, and the tables of the sentence grammar.
//
// First sizes are small and every array doubles on demand, so a sentence
// pays for what it stores; all size arithmetic is done in size_t and checked.
#include "kdspf.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "idag.h"
#include "idag_index.h"
#include "kderr.h"
#include "kdmem.h"
#include "kdspf_yield.h"
#include "kdstr.h"
#include "varstr.h"

// Builds one sentence's forest in growing arrays, then turns it into an indexed grammar that can
// be printed, queried for tokens and released. spf_allocate_Aij comes first because
// spf_allocate_spf sizes its counters from the instance table; spf_put_an_iprod then appends
// productions and counts them per left side. Once the caller has set maxxprod, maxxnt and root,
// spf_finalize uses those counts to lay out the list of productions of each Aij behind the right
// sides. The token and evaluation tables are made on first request, and spf_free returns the
// forest to its zero state. All of it works on the global spf, with the array capacities kept
// beside it.
spf_record spf;
// Capacities of outputG_lhs and outputG_rhs as the code compares them; the blocks themselves hold
// two entries more, which is why every resize adds 2 to the old and the new size.
int outputG_lhs_size, outputG_rhs_size;
// Number of Pij per Aij, counted while productions are added. It exists only from spf_allocate_spf
// to spf_finalize, which needs it to lay out the lists and then frees it.
int* Aij2lhs_nb;
int (*get_repair_Tpq2tok_no)(int Tij);

namespace {

const char ME[] = "kdspf_mngr";

// Entries of the first forest arrays: the arrays double, so a small start
// costs a few copies on big sentences and nothing on small ones.
const size_t first_lhs_cap = 256;
const size_t first_instance_cap = 1024;

// The largest instance counts the finished forests of the run reached: the
// next sentence's instance tables start there (up to the bounds), so that a
// run of like sentences does not grow them by doubling each time.  The
// bounds keep one large sentence from making every later one allocate and
// clear big tables.  The production arrays keep their small first sizes:
// started at the largest size (and cut to fit at each sentence's end), they
// made a run's heap grow with its sentences.
struct forest_sizes {
  size_t Aij, Tij;
};
// Carried from sentence to sentence: neither spf_free nor the reset registrations in
// spf_allocate_Aij touch it.
forest_sizes reached;
const forest_sizes reached_bound = {4096, 4096};

// The larger of first and last, with last cut to bound beforehand: for first 1024 and bound 4096,
// a last of 300 gives 1024, 3000 gives 3000 and 9000 gives 4096.
size_t at_least_reached(size_t first, size_t last, size_t bound) {
  if (last > bound) last = bound;
  return first > last ? first : last;
}

// The test divides instead of multiplying because an unsigned product wraps silently; the check
// for a == 0 avoids a division by zero.
size_t checked_mul(size_t a, size_t b) {
  if (a != 0 && b > SIZE_MAX / a) kdtrap(ME, "size overflow");
  return a * b;
}

// The margin of 4 keeps small additions made later in int, such as p + 1 or a table size + 1, from
// overflowing.
int to_int(size_t v) {
  if (v > static_cast<size_t>(INT32_MAX) - 4) kdtrap(ME, "size overflow");
  return static_cast<int>(v);
}

// Sizes are entries, not bytes, and old_entries must be the real size of the block, spare entries
// included. Counters such as Aij2lhs_nb are incremented without being set first, so they rely on
// added entries reading zero.
template <class T>
T* grow(T* a, size_t old_entries, size_t new_entries) {
  return static_cast<T*>(kdcont_recalloc(a, checked_mul(old_entries, sizeof(T)), checked_mul(new_entries, sizeof(T))));
}

// Takes the address of the pointer, not the pointer. The void* parameter lets either compile, so a
// forgotten & would free whatever the block's first word holds. A null pointer is skipped, which
// makes repeated calls harmless.
void free_and_null(void* p) {
  void** q = static_cast<void**>(p);
  if (*q != nullptr) {
    kdcont_free(*q);
    *q = nullptr;
  }
}

void free_kdbm(KDBM* m) {
  if (*m != nullptr) {
    kdbm_free(*m);
    *m = nullptr;
  }
}

// Passed to the Aij table as its overflow hook: the arrays indexed by Aij must grow with the
// table, or a new Aij number would index past their end. Both may be null, since the table exists
// before spf_allocate_spf makes them and Aij2lhs_nb is gone after spf_finalize. The + 1 matches
// the first allocation, entry 0 being unused by instances.
void Axixj2Aij_hd_oflw(int old_size, int new_size) {
  size_t o = static_cast<size_t>(old_size) + 1, w = static_cast<size_t>(new_size) + 1;
  if (Aij2lhs_nb != nullptr) Aij2lhs_nb = grow(Aij2lhs_nb, o, w);
  if (spf.outputG.Aij2occ_nb != nullptr) spf.outputG.Aij2occ_nb = grow(spf.outputG.Aij2occ_nb, o, w);
  spf.outputG.maxnt = new_size + 1;
}

void Txixj2Tij_hd_oflw(int, int new_size) {
  if (spf.outputG.repair_Tij_set != nullptr)
    spf.outputG.repair_Tij_set = kdba_resize(spf.outputG.repair_Tij_set, new_size + 1);
}

}  // namespace

// A null lispro is the sign that no grammar was installed, so a grammar assigned earlier is kept
// and a second call changes nothing.
void spf_install_compiled_grammar() {
  if (spf.compiledG.lispro == nullptr) spf.compiledG = compiled_grammar_tables;
}

void spf_allocate_Aij(int Aij_factor, int Tij_factor) {
  // Registered before the first allocation, so that a jump out of any later step leaves these
  // records reading zero rather than pointing at freed blocks.
  if (mem_signature_mode) {
    KDPUSH_TOBERESET(spf.outputG);
    KDPUSH_TOBERESET(spf.walk);
    KDPUSH_TOBERESET(Aij2lhs_nb);
    KDPUSH_TOBERESET(outputG_lhs_size);
    KDPUSH_TOBERESET(outputG_rhs_size);
  }
  size_t states = static_cast<size_t>(n > 0 ? n : 1);
  size_t a = checked_mul(static_cast<size_t>(Aij_factor > 0 ? Aij_factor : 1), states);
  size_t t = checked_mul(static_cast<size_t>(Tij_factor > 0 ? Tij_factor : 1), states);
  // The cut comes before the lift: a request for 2000 entries starts at 1024, but at 3000 if an
  // earlier forest reached 3000 instances.
  if (a > first_instance_cap) a = first_instance_cap;
  if (t > first_instance_cap) t = first_instance_cap;
  a = at_least_reached(a, reached.Aij, reached_bound.Aij);
  t = at_least_reached(t, reached.Tij, reached_bound.Tij);
  static const int no_list[6] = {0, 0, 0, 0, 0, 0};
  static const int y_list[6] = {0, 1, 0, 0, 0, 0};
  XxYxZ_alloc(&spf.outputG.Axixj2Aij_hd, "Axixj2Aij_hd", to_int(a + 1), 1, no_list, Axixj2Aij_hd_oflw, nullptr);
  // While the forest is built maxnt follows the capacity of the table, not the number of instances
  // in use; the overflow hook keeps the same relation.
  spf.outputG.maxnt = XxYxZ_size(spf.outputG.Axixj2Aij_hd) + 1;
  XxYxZ_alloc(&spf.outputG.Txixj2Tij_hd, "Txixj2Tij_hd", to_int(t + 1), 1, y_list, Txixj2Tij_hd_oflw, nullptr);
}

// Needs the Aij table of spf_allocate_Aij, whose size gives the length of the two counter arrays.
void spf_allocate_spf(int factor) {
  spf_outputG& g = spf.outputG;
  size_t lhs = checked_mul(static_cast<size_t>(factor > 0 ? factor : 1), static_cast<size_t>(n > 0 ? n : 1));
  if (lhs > first_lhs_cap) lhs = first_lhs_cap;
  // Room for the longest right side plus its end entry, for each production of the first
  // allotment.
  size_t rhs = checked_mul(static_cast<size_t>(spf.compiledG.rhs_lgth_bound) + 1, lhs);
  outputG_lhs_size = to_int(lhs);
  outputG_rhs_size = to_int(rhs);
  g.outputG_lhs = static_cast<spf_lhs_elem*>(kdcont_alloc(lhs + 2, sizeof(spf_lhs_elem)));
  g.outputG_rhs = static_cast<spf_rhs_elem*>(kdcont_alloc(rhs + 2, sizeof(spf_rhs_elem)));
  g.outputG_lhs[0] = {0, 0, 0};
  // Entries 0 and 1 are set aside, so right sides start at index 2; spf_finalize later puts the
  // root in entry 0.
  g.outputG_rhs[0] = g.outputG_rhs[1] = {0, 0};
  g.outputG_lhs[1].init_prod = 2;
  g.rhs_top = 2;
  g.maxprod = 0;
  g.minus_Tij_nb = 0;
  g.is_proper = 1;
  size_t aij = static_cast<size_t>(XxYxZ_size(g.Axixj2Aij_hd)) + 1;
  Aij2lhs_nb = static_cast<int*>(kdcont_alloc(aij, sizeof(int)));
  g.Aij2occ_nb = static_cast<int*>(kdcont_alloc(aij, sizeof(int)));
}

// Appends one Pij and leaves the start of the next one ready in outputG_lhs. For stack {4, 7, -3,
// 5, 12}, the lhs is 7, the production 12 and the right side is written as 5, -3, 0. With p = 1 it
// fills entries 2 to 4, so rhs_top and the start of Pij 2 become 5. It must not be called after
// spf_finalize, which frees Aij2lhs_nb and places the Aij lists behind the last production.
void spf_put_an_iprod(const int* stack) {
  spf_outputG& g = spf.outputG;
  int top = stack[0];
  int prod = stack[top];
  // Length of the compiled right side, the end item not counted. It bounds the space reserved
  // below, so the stack must not carry more symbols than that.
  int lgth = spf.compiledG.prolon[prod + 1] - spf.compiledG.prolon[prod] - 1;
  int lhs = stack[1];
  Aij2lhs_nb[lhs]++;
  int p = ++g.maxprod;
  // Tests p + 1 because the start of the following Pij is written at that index: with capacity
  // 256, adding Pij 256 doubles the array to 512.
  if (p + 1 > outputG_lhs_size) {
    size_t old = static_cast<size_t>(outputG_lhs_size) + 2;
    outputG_lhs_size = to_int(checked_mul(static_cast<size_t>(outputG_lhs_size), 2));
    g.outputG_lhs = grow(g.outputG_lhs, old, static_cast<size_t>(outputG_lhs_size) + 2);
  }
  size_t need = static_cast<size_t>(g.rhs_top) + static_cast<size_t>(lgth) + 1;
  if (need > static_cast<size_t>(outputG_rhs_size)) {
    size_t old = static_cast<size_t>(outputG_rhs_size) + 2;
    size_t cap = static_cast<size_t>(outputG_rhs_size);
    while (cap < need) cap = checked_mul(cap, 2);
    outputG_rhs_size = to_int(cap);
    g.outputG_rhs = grow(g.outputG_rhs, old, cap + 2);
  }
  g.outputG_lhs[p].lhs = lhs;
  g.outputG_lhs[p].prod = prod;
  int top_rhs = g.rhs_top;
  // Walks down because the stack holds the right side from last to first. Only Aij are counted in
  // Aij2occ_nb; a Tij is negative and would be no valid index.
  for (int k = top - 1; k >= 2; k--) {
    int X = stack[k];
    g.outputG_rhs[top_rhs++] = {X, p};
    if (X > 0) g.Aij2occ_nb[X]++;
  }
  g.outputG_rhs[top_rhs++] = {0, p};
  g.rhs_top = top_rhs;
  g.outputG_lhs[p + 1].init_prod = top_rhs;
}

// Only grows: a request at or below the current capacity leaves that array as it is.
void spf_reallocate_lhs_rhs(int lhs_size, int rhs_size) {
  spf_outputG& g = spf.outputG;
  if (lhs_size > outputG_lhs_size) {
    g.outputG_lhs = grow(g.outputG_lhs, static_cast<size_t>(outputG_lhs_size) + 2, static_cast<size_t>(lhs_size) + 2);
    outputG_lhs_size = lhs_size;
  }
  if (rhs_size > outputG_rhs_size) {
    g.outputG_rhs = grow(g.outputG_rhs, static_cast<size_t>(outputG_rhs_size) + 2, static_cast<size_t>(rhs_size) + 2);
    outputG_rhs_size = rhs_size;
  }
}

// Builds the Aij lists by a counting sort over the Pij. The counters maxxprod, maxxnt and root
// must be set before, and Aij2lhs_nb must match the left sides stored.
void spf_finalize() {
  spf_outputG& g = spf.outputG;
  // One entry per Pij and per Aij, plus entry 0 and the closing entry after the last Aij.
  size_t lhs_need = static_cast<size_t>(g.maxxprod) + static_cast<size_t>(g.maxxnt) + 2;
  // Behind the right sides each Pij appears once in a list and each Aij adds one end entry.
  size_t rhs_need = static_cast<size_t>(g.rhs_top) + static_cast<size_t>(g.maxxprod) + static_cast<size_t>(g.maxxnt) + 2;
  // Sized to hold the Aij lists: shrink the spare room, or grow to fit.
  if (lhs_need != static_cast<size_t>(outputG_lhs_size) + 2) {
    g.outputG_lhs = grow(g.outputG_lhs, static_cast<size_t>(outputG_lhs_size) + 2, lhs_need);
    outputG_lhs_size = to_int(lhs_need - 2);
  }
  if (rhs_need != static_cast<size_t>(outputG_rhs_size) + 2) {
    g.outputG_rhs = grow(g.outputG_rhs, static_cast<size_t>(outputG_rhs_size) + 2, rhs_need);
    outputG_rhs_size = to_int(rhs_need - 2);
  }
  g.minus_Tij_nb = -XxYxZ_top(g.Txixj2Tij_hd);
  reached = {std::max(reached.Aij, static_cast<size_t>(XxYxZ_top(g.Axixj2Aij_hd))),
             std::max(reached.Tij, static_cast<size_t>(XxYxZ_top(g.Txixj2Tij_hd)))};
  g.outputG_rhs[0].lispro = g.root;
  int next = g.rhs_top;
  // Reserves each list and points init_prod at its end entry. With rhs_top 10, two Pij for Aij 1
  // and one for Aij 2, the ends fall at 12 and 14 and next finishes at 15.
  for (int A = 1; A <= g.maxxnt; A++) {
    next += Aij2lhs_nb[A];
    g.outputG_rhs[next] = {0, 0};
    g.outputG_lhs[g.maxxprod + A] = {next, A, 0};
    next++;
  }
  // Fills each list backwards from its end, so init_prod finishes on the first element. Continuing
  // the example, if Pij 1 and 3 belong to Aij 1, Pij 1 goes to entry 11 and Pij 3 to entry 10: the
  // list reads 3, 1, 0. This is what gives the decreasing order the forest layout promises.
  for (int p = 1; p <= g.maxxprod; p++) {
    int A = g.outputG_lhs[p].lhs;
    int first = --g.outputG_lhs[g.maxxprod + A].init_prod;
    g.outputG_rhs[first] = {p, 0};
  }
  // One more entry so that the list of the last Aij ends at the next start.
  g.outputG_lhs[g.maxxprod + g.maxxnt + 1] = {next, 0, 0};
  spf.walk.max_Aij = g.maxprod >= g.maxxprod ? g.maxnt : g.maxxnt;
  free_and_null(&Aij2lhs_nb);
}

// Leaves spf.compiledG and spf.insideG alone; the latter has its own spf_free_insideG.
void spf_free() {
  spf_outputG& g = spf.outputG;
  if (g.Axixj2Aij_hd.is_allocated) {
    XxYxZ_free(&g.Axixj2Aij_hd);
    if (g.Txixj2Tij_hd.is_allocated) XxYxZ_free(&g.Txixj2Tij_hd);
    free_and_null(&g.repair_Tij_set);
    free_and_null(&g.Pij2eval);
    free_and_null(&g.repair_Aij_set);
    free_and_null(&g.Pij2gen_lgth);
  }
  free_and_null(&g.Tij2tok_no);
  free_and_null(&g.tok_no2Tij);
  if (g.Tij2tok_no_stack != nullptr) {
    // The block starts one int before the pointer kept here, so the pointer itself must not be
    // passed to the free.
    kdcont_free(g.Tij2tok_no_stack - 1);
    g.Tij2tok_no_stack = nullptr;
  }
  free_and_null(&g.Tpq2comment);
  free_and_null(&g.outputG_lhs);
  free_and_null(&g.outputG_rhs);
  free_and_null(&g.Aij2occ_nb);
  // Pij2tree_nb and Aij2tree_nb point into the tree count's tables, which
  // live for the run.
  free_and_null(&Aij2lhs_nb);
  spf_walk_record& w = spf.walk;
  free_and_null(&w.Aij2parent_nb);
  free_and_null(&w.Aij_stack);
  free_and_null(&w.Aij_set);
  free_and_null(&w.active_Aij_set);
  free_and_null(&w.invalid_Aij_set);
  free_and_null(&w.status_set);
  // Every counter goes back to zero: a later sentence that fails before its
  // forest is built must see an empty forest, not this one's counts.
  memset(&g, 0, sizeof g);
  memset(&w, 0, sizeof w);
  outputG_lhs_size = outputG_rhs_size = 0;
}

// Fills all Tij in one pass into a single stack, whose element 0 is the index of its top. The
// tables are indexed by the Tij known at this moment, so it belongs after the last instance was
// added.
void spf_fill_Tij2tok_no() {
  spf_outputG& g = spf.outputG;
  if (g.Tij2tok_no != nullptr) return;
  int Tij_nb = g.Txixj2Tij_hd.is_allocated ? XxYxZ_top(g.Txixj2Tij_hd) : 0;
  size_t Tijs = static_cast<size_t>(Tij_nb) + 1;
  // Tokens made by recovery can carry numbers beyond last_tok, so the larger bound sizes
  // tok_no2Tij.
  int last_tok = idag.last_tok_with_repairs > idag.last_tok ? idag.last_tok_with_repairs : idag.last_tok;
  int list_nb = idag.token_lists != nullptr ? idag.token_lists[0] : 0;
  g.Tij2tok_no = static_cast<int*>(kdcont_alloc(Tijs, sizeof(int)));
  g.tok_no2Tij = static_cast<int*>(kdcont_alloc(static_cast<size_t>(last_tok) + 1, sizeof(int)));
  g.Tpq2comment = static_cast<int*>(kdcont_alloc(Tijs, sizeof(int)));
  int* stack = kdstack_alloc(to_int(static_cast<size_t>(list_nb) + static_cast<size_t>(last_tok) + Tijs + 1));
  varstr* comment = varstr_alloc(32);
  for (int T = 1; T <= Tij_nb; T++) {
    // The pushed 0 holds the place of the count, known only once the tokens are on the stack. If
    // it lands at index 5 and two tokens follow at 6 and 7, element 5 becomes 2 and Tij2tok_no[T]
    // is 5.
    stack = kdstack_push(stack, 0);
    // An index is kept rather than a pointer, because a push may return another stack.
    int at = stack[0];
    g.Tij2tok_no[T] = at;
    comment = varstr_raz(comment);
    bool has_comment = false;
    if (g.repair_Tij_set != nullptr && kdba_bit_is_set(g.repair_Tij_set, T)) {
      // The token the recovery made for it.
      int tok = get_repair_Tpq2tok_no != nullptr ? get_repair_Tpq2tok_no(T) : 0;
      if (tok > 0) {
        stack = kdstack_push(stack, tok);
        const char* c = tok_no2tok(tok)->comment;
        if (c != nullptr && *c != '\0') {
          comment = varstr_cat_cstring(comment, c);
          has_comment = true;
        }
      }
    } else {
      // The Tij table stores terminals negated, hence the sign change to get the terminal's code.
      int t = -XxYxZ_X(g.Txixj2Tij_hd, T), p = XxYxZ_Y(g.Txixj2Tij_hd, T), q = XxYxZ_Z(g.Txixj2Tij_hd, T);
      // An input DAG built without tokens or without its transition rows
      // (by a test or a tool) gives Tij without tokens.
      if (idag.transition_to_token != nullptr && idag.state_to_row != nullptr)
        idag_p_t_q2tok_no_stack(&stack, p, t, q);
      // The first token's comment, and those of the following tokens that
      // differ from it merged in: {a} and {b} give {a b}.
      const char* first = nullptr;
      for (int k = at + 1; k <= stack[0]; k++) {
        const char* c = tok_no2tok(stack[k])->comment;
        if (k == at + 1) first = c;
        if (c == nullptr || *c == '\0') continue;
        if (k > at + 1 && first != nullptr && strcmp(c, first) == 0) continue;
        if (!has_comment) {
          comment = varstr_cat_cstring(comment, c);
          has_comment = true;
        } else {
          // Overwrites the closing brace of the text so far with a blank, and the next line skips
          // the opening brace of c; this relies on each comment being enclosed in braces.
          comment->current[-1] = ' ';
          comment = varstr_cat_cstring(comment, c + 1);
        }
      }
    }
    stack[at] = stack[0] - at;
    g.Tpq2comment[T] = has_comment ? kdstr2save(varstr_tostr(comment), varstr_length(comment)) : 0;
    // T increases, so a token listed under several Tij ends up with the highest of them.
    for (int k = at + 1; k <= stack[0]; k++)
      if (stack[k] <= last_tok) g.tok_no2Tij[stack[k]] = T;
  }
  varstr_free(comment);
  // Stored only now, since each push could have replaced the stack.
  g.Tij2tok_no_stack = stack;
}

// Builds the tables on the first call. The result points into the forest's own stack and is valid
// until spf_free.
const int* spf_get_Tij2tok_no_stack(int Tij) {
  spf_fill_Tij2tok_no();
  return spf.outputG.Tij2tok_no_stack + spf.outputG.Tij2tok_no[Tij];
}

// Packs into one int, for each Pij, which of its Aij whose non-terminal is in BVIDE cover some
// input. The leftmost such Aij gives the highest bit: spans 2..2, 2..4 and 4..4 give 0, 1, 0,
// hence 2. Leading zeros are not visible in the value, so a reader must take the number of bits
// from the production.
void spf_fill_Pij2eval() {
  spf_outputG& g = spf.outputG;
  if (g.Pij2eval != nullptr) return;
  g.Pij2eval = static_cast<int*>(kdcont_alloc(static_cast<size_t>(g.maxxprod) + 1, sizeof(int)));
  for (int p = 1; p <= g.maxxprod; p++) {
    int v = 0;
    for (int k = g.outputG_lhs[p].init_prod; g.outputG_rhs[k].lispro != 0; k++) {
      int X = g.outputG_rhs[k].lispro;
      if (X <= 0) continue;
      int A = XxYxZ_X(g.Axixj2Aij_hd, X);
      if (A <= 0 || !kdba_bit_is_set(spf.compiledG.BVIDE, A)) continue;
      v = (v << 1) + (XxYxZ_Y(g.Axixj2Aij_hd, X) != XxYxZ_Z(g.Axixj2Aij_hd, X) ? 1 : 0);
    }
    g.Pij2eval[p] = v;
  }
}

void spf_print_state(FILE* stream, int i) {
  if (i == 0)
    fputs("*", stream);
  else
    fprintf(stream, "%ld", static_cast<long>(i < 0 ? -i : i));
}

// States joined by ".." mark an ordinary instance, "::" one from recovery: states 2 and 5 print as
// [2..5], -2 and 5 as [2::5].
void spf_print_Xpq(FILE* stream, int X) {
  const spf_outputG& g = spf.outputG;
  if (X > 0) {
    int A = XxYxZ_X(g.Axixj2Aij_hd, X), i = XxYxZ_Y(g.Axixj2Aij_hd, X), j = XxYxZ_Z(g.Axixj2Aij_hd, X);
    fprintf(stream, "<%s[", spf.compiledG.ntstring[A]);
    spf_print_state(stream, i);
    fputs(X > g.maxnt || i < 0 || j < 0 ? "::" : "..", stream);
    spf_print_state(stream, j);
    fputs("]> ", stream);
    return;
  }
  int T = -X;
  int t = -XxYxZ_X(g.Txixj2Tij_hd, T), i = XxYxZ_Y(g.Txixj2Tij_hd, T), j = XxYxZ_Z(g.Txixj2Tij_hd, T);
  bool is_repair = (g.repair_Tij_set != nullptr && kdba_bit_is_set(g.repair_Tij_set, T)) || i < 0 || j < 0;
  // Once the token tables exist, a Tij shows the label of its tokens.
  varstr* label = nullptr;
  // Only looks whether the token tables exist and does not build them, so printing a forest has no
  // effect on it.
  if (g.Tij2tok_no != nullptr && !is_repair) label = spf_Tpq2varstr_catenate(varstr_alloc(64), T);
  if (label != nullptr && varstr_length(label) > 0)
    fprintf(stream, "\"%s/%s\"[", varstr_tostr(label), spf.compiledG.tstring[t]);
  else
    fprintf(stream, "\"%s\"[", spf.compiledG.tstring[t]);
  if (label != nullptr) varstr_free(label);
  spf_print_state(stream, i);
  fputs(is_repair ? "::" : "..", stream);
  spf_print_state(stream, j);
  fputs("] ", stream);
}

int spf_print_iprod(FILE* stream, int Pij, const char* prefix, const char* suffix) {
  const spf_outputG& g = spf.outputG;
  const spf_lhs_elem& e = g.outputG_lhs[Pij];
  fprintf(stream, "%s%ld/%ld:", prefix, static_cast<long>(Pij), static_cast<long>(e.prod));
  spf_print_Xpq(stream, e.lhs);
  fputs("\t= ", stream);
  // cur is the state reached so far, used to show input skipped between the symbols when an error
  // was detected.
  int cur = XxYxZ_Y(g.Axixj2Aij_hd, e.lhs);
  if (cur < 0) cur = -cur;
  for (int k = e.init_prod; g.outputG_rhs[k].lispro != 0; k++) {
    int X = g.outputG_rhs[k].lispro;
    if (g.is_error_detected) {
      const XxYxZ_header& h = X > 0 ? g.Axixj2Aij_hd : g.Txixj2Tij_hd;
      int x = X > 0 ? X : -X;
      int i = XxYxZ_Y(h, x), j = XxYxZ_Z(h, x);
      if (i < 0) i = -i;
      if (j < 0) j = -j;
      // For a left side from 1 to 6 with children 1..3 and 4..6, the second child starts at 4
      // while cur is 3, so [3::4] is printed before it. A state 0 is unknown: it prints no gap
      // here and leaves cur unchanged below.
      if (i > 0 && i != cur) fprintf(stream, "[%ld::%ld] ", static_cast<long>(cur), static_cast<long>(i));
      if (j > 0) cur = j;
    }
    spf_print_Xpq(stream, X);
  }
  if (g.is_error_detected) {
    int j = XxYxZ_Z(g.Axixj2Aij_hd, e.lhs);
    if (j < 0) j = -j;
    if (cur != j) fprintf(stream, "[%ld::%ld] ", static_cast<long>(cur), static_cast<long>(j));
  }
  fprintf(stream, ";%s", suffix);
  return 1;
}

// The counts, numpd_size, tnumpd_size and has_empty_prod must be set before the call, as they size
// the tables. The arrays are only allocated here, apart from a few first entries.
void spf_allocate_insideG(insideG_record* G, bool with_t2item_a, bool with_t2item_b) {
  // Registered before the flag is set, so an abandoned sentence does not leave a record that
  // claims to own freed tables.
  if (mem_signature_mode) kdpush_in_tobereset_signature(G, sizeof *G);
  G->is_allocated = true;
  size_t items = static_cast<size_t>(G->item_nb) + 1;
  size_t prods = static_cast<size_t>(G->prod_nb) + 1;
  size_t nts = static_cast<size_t>(G->nt_nb) + 1;
  // Terminal counts are kept negative, like terminal codes, so the sign is turned for a size.
  size_t ts = static_cast<size_t>(-G->minus_t_nb) + 1;
  G->lispro = static_cast<int*>(kdcont_alloc(items, sizeof(int)));
  G->prolis = static_cast<int*>(kdcont_alloc(items, sizeof(int)));
  // One entry more than the other production arrays, so that prolon[p + 1] exists for the last p
  // too.
  G->prolon = static_cast<int*>(kdcont_alloc(prods + 1, sizeof(int)));
  G->lhs = static_cast<int*>(kdcont_alloc(prods, sizeof(int)));
  G->t2old_t = static_cast<int*>(kdcont_alloc(ts, sizeof(int)));
  G->nt2old_nt = static_cast<int*>(kdcont_alloc(nts, sizeof(int)));
  G->prod2old_prod = static_cast<int*>(kdcont_alloc(prods, sizeof(int)));
  G->npg = static_cast<int*>(kdcont_alloc(nts + 1, sizeof(int)));
  G->npg[1] = 1;
  G->numpg = static_cast<int*>(kdcont_alloc(prods + 1, sizeof(int)));
  G->npd = static_cast<int*>(kdcont_alloc(nts + 1, sizeof(int)));
  G->npd[1] = 1;
  G->numpd = static_cast<int*>(kdcont_alloc(static_cast<size_t>(G->numpd_size), sizeof(int)));
  G->tpd = static_cast<int*>(kdcont_alloc(ts + 1, sizeof(int)));
  G->tpd[0] = G->tpd[1] = 1;
  G->tnumpd = static_cast<int*>(kdcont_alloc(static_cast<size_t>(G->tnumpd_size), sizeof(int)));
  G->nt2item_base = static_cast<int*>(kdcont_alloc(nts, sizeof(int)));
  G->nt2prod_base = static_cast<int*>(kdcont_alloc(nts, sizeof(int)));
  // Without empty productions these two sets are not allocated, so has_empty_prod must be tested
  // before using them.
  if (G->has_empty_prod) {
    G->nullable_nt_set = kdba_calloc(static_cast<int>(nts));
    G->nullable_item_set = kdba_calloc(static_cast<int>(items));
  }
  G->titem_set = kdba_calloc(static_cast<int>(items));
  if (with_t2item_b) G->dsa_item_set = kdba_calloc(static_cast<int>(items));
  if (with_t2item_a || with_t2item_b) {
    G->t2item_set = kdbm_calloc(static_cast<int>(ts), static_cast<int>(items));
    kdba_range(G->t2item_set[-G->minus_t_nb], 0, 4);
  }
}

// Also frees tables that spf_allocate_insideG does not make, such as nt2min_gen_lgth and the
// nt2lc_initial pair; those never filled are null and skipped. A table added to the record must be
// added to one of the lists here. The counts keep their values; only the pointers and is_allocated
// are cleared.
void spf_free_insideG(insideG_record* G) {
  if (!G->is_allocated) return;
  int* insideG_record::*arrays[] = {
      &insideG_record::lispro,  &insideG_record::prolis,        &insideG_record::prolon,
      &insideG_record::lhs,     &insideG_record::t2old_t,       &insideG_record::nt2old_nt,
      &insideG_record::prod2old_prod, &insideG_record::npg,     &insideG_record::numpg,
      &insideG_record::npd,     &insideG_record::numpd,         &insideG_record::tpd,
      &insideG_record::tnumpd,  &insideG_record::nt2item_base,  &insideG_record::nt2prod_base,
      &insideG_record::nt2min_gen_lgth, &insideG_record::nt2lc_initial_hd,
      &insideG_record::nt2lc_initial_items};
  for (auto a : arrays) free_and_null(&(G->*a));
  KDBA insideG_record::*sets[] = {&insideG_record::nullable_nt_set,   &insideG_record::titem_set,
                                  &insideG_record::dsa_item_set,      &insideG_record::nullable_item_set,
                                  &insideG_record::left_recursive_set, &insideG_record::right_recursive_set};
  for (auto s : sets) free_and_null(&(G->*s));
  // Bit matrices go through kdbm_free, unlike the bit sets above, which are released as plain
  // blocks.
  free_kdbm(&G->left_corner);
  free_kdbm(&G->nt2lc_item_set);
  free_kdbm(&G->right_corner);
  free_kdbm(&G->nt2rc_item_set);
  free_kdbm(&G->t2item_set);
  free_kdbm(&G->t2la_item_set);
  G->is_allocated = false;
}

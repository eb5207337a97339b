// kdearley_repair.cpp: the messages of the resumptions that complete
// derivations use, and their repair material in the forest (see
// kdearley_recovery.h).
//
// The string of a repair: when the replaced range spans c states and the
// jumped symbols can derive exactly c terminals (c at most
// exact_length_cap), such a string; otherwise one of minimal length.  Both
// are found without enumeration: minimal lengths per non-terminal by a
// fixpoint that records, per non-terminal, a production reaching its
// minimum (a choice that always ends); exact lengths by a memo per
// (non-terminal, length) and (item, length) that records the choice that
// made an answer true, never one that relied on an entry being computed,
// so that following the choices always ends.  One string and one
// derivation per repair; a repair instance gets its productions once.
#include <cstring>

#include "idag.h"
#include "idag_index.h"
#include "dag2re.h"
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
#include "terminal_lookup.h"
#include "varstr.h"

int earley_rcvr_reduced_Aij_nb;

namespace {

const int exact_length_cap = 8;
const int length_infinity = 1 << 28;

int* min_prod;        // per non-terminal, a production of minimal length
signed char* sym_memo;  // (nt, k): 0 unknown, 1 being computed, 2 no, 3 yes
int* sym_choice;
signed char* seq_memo;  // (item, k), the items from `item` to the end of its production
int* seq_choice;

// Repair material.
int* forms;  // per used record, the instances of its jumped symbols: [count, X1 .. Xcount]
int forms_top, forms_cap;
int* pij_pool;  // repair productions, each [top, lhs, rhs from last to first, prod]
int pij_top, pij_cap, pij_nb;
int* tij2tok;  // per Tij, its repair token (0: none)
int tij2tok_size;
KDBA derived;  // repair Aij that have their productions
varstr* text;
// The repair being generated.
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
  KDPUSH_TOBERESET(sym_memo);
  KDPUSH_TOBERESET(sym_choice);
  KDPUSH_TOBERESET(seq_memo);
  KDPUSH_TOBERESET(seq_choice);
  KDPUSH_TOBERESET(forms);
  KDPUSH_TOBERESET(forms_top);
  KDPUSH_TOBERESET(forms_cap);
  KDPUSH_TOBERESET(pij_pool);
  KDPUSH_TOBERESET(pij_top);
  KDPUSH_TOBERESET(pij_cap);
  KDPUSH_TOBERESET(pij_nb);
  KDPUSH_TOBERESET(tij2tok);
  KDPUSH_TOBERESET(tij2tok_size);
  KDPUSH_TOBERESET(derived);
  KDPUSH_TOBERESET(text);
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

int rest_min(int item) {
  int sum = 0;
  for (; G().lispro[item] != 0; item++) sum = sat_add(sum, sym_min(G().lispro[item]));
  return sum;
}

bool can_seq(int item, int k);

bool can_sym(int A, int k) {
  const insideG_record& g = G();
  if (k < g.nt2min_gen_lgth[A]) return false;
  size_t at = static_cast<size_t>(A) * (exact_length_cap + 1) + static_cast<size_t>(k);
  if (sym_memo[at] != 0) return sym_memo[at] == 3;
  sym_memo[at] = 1;
  for (int m = g.npg[A]; m < g.npg[A + 1]; m++) {
    int p = g.numpg[m];
    if (can_seq(g.prolon[p], k)) {
      sym_choice[at] = p;
      sym_memo[at] = 3;
      return true;
    }
  }
  sym_memo[at] = 2;
  return false;
}

bool can_seq(int item, int k) {
  const insideG_record& g = G();
  int X = g.lispro[item];
  if (X == 0) return k == 0;
  if (k < rest_min(item)) return false;
  size_t at = static_cast<size_t>(item) * (exact_length_cap + 1) + static_cast<size_t>(k);
  if (seq_memo[at] != 0) return seq_memo[at] == 3;
  seq_memo[at] = 1;
  bool ok = false;
  if (X < 0) {
    ok = can_seq(item + 1, k - 1);
    seq_choice[at] = 1;
  } else {
    int rest = rest_min(item + 1);
    for (int a = g.nt2min_gen_lgth[X]; a + rest <= k && !ok; a++) {
      if (can_sym(X, a) && can_seq(item + 1, k - a)) {
        seq_choice[at] = a;
        ok = true;
      }
    }
  }
  seq_memo[at] = ok ? 3 : 2;
  return ok;
}

void alloc_exact_memo() {
  if (sym_memo != nullptr) return;
  const insideG_record& g = G();
  size_t w = exact_length_cap + 1;
  sym_memo = static_cast<signed char*>(kdcont_alloc((static_cast<size_t>(g.nt_nb) + 1) * w, 1));
  sym_choice = static_cast<int*>(kdcont_alloc((static_cast<size_t>(g.nt_nb) + 1) * w, sizeof(int)));
  seq_memo = static_cast<signed char*>(kdcont_alloc((static_cast<size_t>(g.item_nb) + 1) * w, 1));
  seq_choice = static_cast<int*>(kdcont_alloc((static_cast<size_t>(g.item_nb) + 1) * w, sizeof(int)));
}

// The lengths given to the jumped items from..to-1 for a total of k (exact),
// written into lengths; false when impossible.
bool split_jumped(int from, int to, int k, int* lengths) {
  const insideG_record& g = G();
  if (from == to) return k == 0;
  int X = g.lispro[from];
  if (X < 0) {
    lengths[0] = 1;
    return k >= 1 && split_jumped(from + 1, to, k - 1, lengths + 1);
  }
  for (int a = g.nt2min_gen_lgth[X]; a <= k; a++) {
    if (!can_sym(X, a)) continue;
    lengths[0] = a;
    if (split_jumped(from + 1, to, k - a, lengths + 1)) return true;
  }
  return false;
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
  text = varstr_catchar(text, ' ');
  text = varstr_cat_cstring(text, spf.compiledG.tstring[old]);
  return -Tij;
}

bool is_derived(int A) { return derived != nullptr && A < static_cast<int>(derived[0]) && kdba_bit_is_set(derived, A); }
void mark_derived(int A) {
  if (derived == nullptr) derived = kdba_calloc(A + 64);
  if (A >= static_cast<int>(derived[0])) derived = kdba_resize(derived, 2 * A + 64);
  kdba_1_bit(derived, A);
}

void push_pij(int lhs, const int* rhs, int count, int prod) {
  pij_pool = grow_ints(pij_pool, &pij_cap, pij_top + count + 4);
  int* at = pij_pool + pij_top;
  at[0] = count + 2;
  at[1] = lhs;
  for (int m = 0; m < count; m++) at[count + 1 - m] = rhs[m];
  at[count + 2] = spf.insideG.prod2old_prod[prod];
  pij_top += count + 3;
  pij_nb++;
}

// The repair instance of A deriving k terminals (exact), or its minimum,
// with its production pushed after those of its children (the pool is
// bottom-up).  top_instance: that instance instead of a new one.
int gen_nt(int A, int k, bool exact, int top_instance) {
  const insideG_record& g = G();
  int from = state_here();
  int p;
  if (exact) {
    if (k > exact_length_cap || !can_sym(A, k)) kdtrap("earley_glbl_rcvr_message", "earley_glbl_rcvr_message");
    p = sym_choice[static_cast<size_t>(A) * (exact_length_cap + 1) + static_cast<size_t>(k)];
  } else {
    p = min_prod[A];
  }
  if (p == 0) kdtrap("earley_glbl_rcvr_message", "earley_glbl_rcvr_message");
  int kids[256];
  int count = 0;
  for (int it = g.prolon[p]; g.lispro[it] != 0; it++) {
    int X = g.lispro[it];
    if (count >= 256) kdtrap("earley_glbl_rcvr_message", "earley_glbl_rcvr_message");
    if (X < 0) {
      kids[count++] = repair_Tij(-X);
      k--;
      continue;
    }
    int a = exact ? seq_choice[static_cast<size_t>(it) * (exact_length_cap + 1) + static_cast<size_t>(k)] : 0;
    kids[count++] = gen_nt(X, a, exact, 0);
    k -= a;
  }
  int to = state_here();
  int inst = top_instance;
  if (inst == 0) XxYxZ_set(&spf.outputG.Axixj2Aij_hd, g.nt2old_nt[A], from, to, &inst);
  if (!is_derived(inst)) {
    mark_derived(inst);
    push_pij(inst, kids, count, p);
  }
  return inst;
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
void append_former(int l, int r) {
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

const int* earley_glbl_rcvr_message(int k) {
  rcvr_resumption& rec = earley_rcvr_record(k);
  if (rec.form != 0) return forms + rec.form;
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
  text = varstr_raz(text);
  text = varstr_cat_cstring(text, s == 1 && t == 2 ? "Global Earley trivial recovery " : "Global Earley recovery ");
  if (r > l) {
    text = varstr_cat_cstring(text, "replaces the former \"");
    append_former(l, r);
    char pos[96];
    snprintf(pos, sizeof pos, "\" starting at line %lu column %lu by ", where.line, where.column);
    text = varstr_cat_cstring(text, pos);
  } else {
    text = varstr_cat_cstring(text, "inserts ");
  }
  // The string: exact length first, else the minimum.
  int min_total = 0;
  for (int it = s; it < t; it++) min_total = sat_add(min_total, sym_min(g.lispro[it]));
  if (min_total >= length_infinity) kdtrap("earley_glbl_rcvr_message", "earley_glbl_rcvr_message");
  int c = r - l;
  int lengths[256];
  bool exact = false;
  if (jumped > 256) kdtrap("earley_glbl_rcvr_message", "right side too long");
  if (c > min_total && c <= exact_length_cap &&
      (rcvr_spec.insertion_cost == -1 || rcvr_spec.deletion_cost == -1)) {
    alloc_exact_memo();
    exact = split_jumped(s, t, c, lengths);
  }
  // Instances of the jumped symbols.
  forms = grow_ints(forms, &forms_cap, forms_top + jumped + 2);
  int form = forms_top + 1;
  forms[form] = jumped;
  forms_top += jumped + 1;
  gen_left = l;
  gen_right = r;
  gen_count = 0;
  size_t before = varstr_length(text);
  text = varstr_cat_cstring(text, "\"");
  size_t string_start = varstr_length(text);
  for (int it = s, m = 0; it < t; it++, m++) {
    int X = g.lispro[it];
    int inst;
    if (X < 0) {
      inst = repair_Tij(-X);
    } else {
      // The trivial recovery's axiom is the root itself.
      int top = s == 1 && t == 2 ? spf.outputG.root : 0;
      inst = gen_nt(X, exact ? lengths[m] : 0, exact, top);
    }
    forms[form + 1 + m] = inst;
  }
  // The chosen string, for the text the outputs show for the range.
  size_t names_start = string_start + (gen_count > 0 ? 1 : 0);
  earley_rcvr_store_string(l, r, varstr_tostr(text) + names_start, varstr_length(text) - names_start);
  if (gen_count == 0) {
    text = varstr_modify(text, before, varstr_length(text) - before, "the empty string", 16);
  } else {
    // The terminal names were written each after a blank: drop the first.
    text = varstr_modify(text, string_start, 1, "", 0);
    text = varstr_cat_cstring(text, "\"");
  }
  bool has_nt = false;
  for (int it = s; it < t; it++) has_nt |= g.lispro[it] > 0;
  if (has_nt) {
    text = varstr_cat_cstring(text, " generated by");
    for (int it = s; it < t; it++) append_symbol(g.lispro[it]);
  }
  kderror(where, 2, "%s%s.", "Error:\t", varstr_tostr(text));
  spf.outputG.has_repair_ranges = 1;
  rec.form = form;
  return forms + form;
}

int earley_rcvr_record_count();
void earley_rcvr_free_search();

void earley_rcvr_axiom_repairs() {
  for (int k = 1, nb = earley_rcvr_record_count(); k <= nb; k++) {
    const rcvr_resumption& rec = earley_rcvr_record(k);
    if (rec.used && rec.start == 1 && rec.resume == 2) earley_glbl_rcvr_message(k);
  }
}

int earley_rcvr_repair_Pij_nb() { return pij_nb; }

int earley_rcvr_Tpq2tok_no(int Tij) { return Tij > 0 && Tij < tij2tok_size ? tij2tok[Tij] : 0; }

void earley_rcvr_store_repairs() {
  spf_outputG& f = spf.outputG;
  if (!f.has_repair_ranges) return;
  if (is_print_prod && pij_nb > 0)
    fputs("********************************  X P R O D S  ********************************\n", kdstdout);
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

void earley_rcvr_free() {
  earley_rcvr_free_search();
  void** blocks[] = {reinterpret_cast<void**>(&min_prod),   reinterpret_cast<void**>(&sym_memo),
                     reinterpret_cast<void**>(&sym_choice), reinterpret_cast<void**>(&seq_memo),
                     reinterpret_cast<void**>(&seq_choice), reinterpret_cast<void**>(&forms),
                     reinterpret_cast<void**>(&pij_pool),   reinterpret_cast<void**>(&tij2tok),
                     reinterpret_cast<void**>(&derived)};
  for (void** b : blocks) {
    if (*b != nullptr) kdcont_free(*b);
    *b = nullptr;
  }
  if (text != nullptr) varstr_free(text);
  text = nullptr;
  forms_top = forms_cap = pij_top = pij_cap = pij_nb = tij2tok_size = 0;
  earley_rcvr_reduced_Aij_nb = 0;
  is_registered = false;
}

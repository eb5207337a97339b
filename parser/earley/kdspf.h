// kdspf.h: the shared parse forest `spf` of one sentence, and the sentence
// grammar it carries.
//
// The forest is a grammar of its own.  Its non-terminals are instances
// (A, i, j), the Aij: A derives the input between DAG states i and j; its
// terminals are instances (t, i, j), the Tij; its productions are production
// instances, the Pij.  All codes stored in the forest are codes of the
// compiled grammar (spf.compiledG); the recogniser and the reducer work in
// the codes of the per-sentence grammar spf.insideG and map back through its
// t2old_t, nt2old_nt and prod2old_prod tables.
//
// Layout (after spf_finalize):
//   outputG_lhs[p], p = 1..maxxprod: {first, Aij, prod}: the right side of
//     Pij p is outputG_rhs[first] .. up to the entry {0, p}; each entry is
//     {X, p}, X > 0 an Aij, X < 0 minus a Tij.
//   outputG_lhs[maxxprod + A], A = 1..maxxnt: {first, A, 0}: A's Pij list is
//     outputG_rhs[first] .. up to {0, 0}, in decreasing Pij order; an entry
//     {-p, x} is an erased Pij (its second word is scratch for the walks).
//   outputG_rhs[0].lispro = root.
// The root Aij is 1.  Instance and Pij numbers are stable for the sentence.
//
// Costs: spf_put_an_iprod is O(right side) amortised (arrays double);
// spf_finalize is one pass over the Pij; the walks (kdspf_walk) visit every
// live Pij once.
#pragma once

#include <cstdio>

#include "XxYxZ.h"
#include "compiled_grammar.h"
#include "kdba.h"
#include "kdbm.h"
#include "varstr.h"

// The per-sentence grammar (the lexicalizer fills it, this module allocates
// and frees its tables).  Numbering as in the compiled grammar, densely
// renumbered from 1; production 0 and items 0..3 keep their roles.
struct insideG_record {
  int grammar_stamp;
  int prod_nb, minus_t_nb, nt_nb, item_nb;
  int rhs_nt_max, rhs_lgth_max;
  int numpd_size, tnumpd_size;
  int *lispro, *prolis, *prolon, *lhs;
  int *t2old_t, *nt2old_nt, *prod2old_prod;
  int *npg, *numpg;
  int *npd, *numpd;
  int *tpd, *tnumpd;
  int *nt2item_base, *nt2prod_base;
  int* nt2min_gen_lgth;
  KDBA nullable_nt_set;
  KDBA titem_set;
  KDBA dsa_item_set;
  KDBA nullable_item_set;
  KDBM left_corner, nt2lc_item_set;
  KDBM right_corner, nt2rc_item_set;
  void* reserved[2];
  KDBM t2item_set, t2la_item_set;
  KDBA left_recursive_set, right_recursive_set;
  bool is_allocated, has_empty_prod, is_cyclic;
  // The initial items of each non-terminal C (first item of each of its
  // productions, and the items after their leading nullable symbols):
  // nt2lc_initial_items[nt2lc_initial_hd[C] .. nt2lc_initial_hd[C+1]-1].
  // The recogniser predicts from these, one new left corner at a time.
  int* nt2lc_initial_hd;
  int* nt2lc_initial_items;
};

struct spf_rhs_elem {
  int lispro;  // X: Aij > 0, minus Tij < 0, 0 ends a list
  int prolis;  // the Pij (right sides), or scratch (Aij lists)
};

struct spf_lhs_elem {
  int init_prod;  // first entry in outputG_rhs
  int lhs;        // the Aij
  int prod;       // the compiled production (0 for an Aij list)
};

struct spf_outputG {
  int maxprod, maxxprod, minus_Tij_nb, maxnt, maxxnt, rhs_top, root;
  int Tpq_repair_nb, repair_mlstn_top;
  char is_proper, has_repair_ranges, is_error_detected;
  spf_rhs_elem* outputG_rhs;
  spf_lhs_elem* outputG_lhs;
  int* Aij2occ_nb;
  XxYxZ_header Axixj2Aij_hd;
  XxYxZ_header Txixj2Tij_hd;
  KDBA repair_Tij_set;
  KDBA repair_Aij_set;
  int* Tij2tok_no;
  int* Tij2tok_no_stack;
  int* tok_no2Tij;
  int* Tpq2comment;
  int* Pij2gen_lgth;
  int* Pij2eval;
  double* Pij2tree_nb;
  double* Aij2tree_nb;
};

struct spf_walk_record {
  int prev_Aij, prev_td_Aij, prev_bu_Aij, cur_Aij, cur_Pij, max_Aij;
  int* Aij2parent_nb;
  int* Aij_stack;
  KDBA Aij_set, active_Aij_set, invalid_Aij_set, status_set;
  int (*td_Pij_pass)(int Pij);
  int (*bu_Pij_pass)(int Pij);
  int (*pre_Aij_pass)(int Aij);
  int (*post_Aij_pass)(int Aij, bool is_valid);
};

struct spf_record {
  kdgrammar_tables compiledG;
  spf_outputG outputG;
  spf_walk_record walk;
  insideG_record insideG;
};

extern spf_record spf;
extern int outputG_lhs_size, outputG_rhs_size;
extern int* Aij2lhs_nb;

// Points spf.compiledG at the compiled-in grammar when nothing else was
// installed (a test installs its own grammar by assigning spf.compiledG).
void spf_install_compiled_grammar();

// Construction, in this order: instance tables, production tables, one
// spf_put_an_iprod per Pij, the counters, spf_finalize.
void spf_allocate_Aij(int Aij_factor, int Tij_factor);
void spf_allocate_spf(int factor);
// stack[0] = t, stack[1] = lhs Aij, stack[2..t-1] the right side from last
// to first (Aij > 0, minus Tij < 0), stack[t] = the compiled production.
void spf_put_an_iprod(const int* stack);
void spf_reallocate_lhs_rhs(int lhs_size, int rhs_size);
void spf_finalize();
// Frees the whole forest and zeroes every counter; harmless when nothing is
// allocated.
void spf_free();
void spf_fill_Pij2eval();

// Token tables (made once per forest): per Tij, the input tokens of its
// transition that carry its terminal, as a list [count, tokens ...] at
// Tij2tok_no_stack + Tij2tok_no[Tij]; per token, its Tij (tok_no2Tij); per
// Tij, its tokens' comments merged into one interned text (Tpq2comment, 0
// when none).  A repair Tij has the one token get_repair_Tpq2tok_no gives
// (none while no recovery provides it).
void spf_fill_Tij2tok_no();
const int* spf_get_Tij2tok_no_stack(int Tij);
extern int (*get_repair_Tpq2tok_no)(int Tij);

// Aij and Tij numbers of an instance, 0 when absent.
inline int spf_Aij(int A, int i, int j) { return XxYxZ_is_set(&spf.outputG.Axixj2Aij_hd, A, i, j); }

// Printing.  "<A[i..j]> " for an Aij, "\"t\"[i..j] " for a Tij.
// Writes a state of an instance: "*" for 0 (not known), else its absolute
// value (repair instances carry negative states).
void spf_print_state(FILE* stream, int i);
void spf_print_Xpq(FILE* stream, int X);
// "%s%ld/%ld:" prefix, Pij, production; the lhs; "\t= "; the right side;
// ";%s" suffix.  Answers 1.
int spf_print_iprod(FILE* stream, int Pij, const char* prefix, const char* suffix);

void spf_allocate_insideG(insideG_record* insideG, bool with_t2item_a, bool with_t2item_b);
void spf_free_insideG(insideG_record* insideG);

// Walks, properness, forest states, tree counts and listings.
bool spf_topological_walk(int Aij, int (*td_Pij_pass)(int), int (*bu_Pij_pass)(int));
bool spf_topological_top_down_walk(int Aij, int (*td_Pij_pass)(int), int (*pre_Aij_pass)(int),
                                   int (*post_Aij_pass)(int, bool));
bool spf_topological_bottom_up_walk(int Aij, int (*bu_Pij_pass)(int), int (*pre_Aij_pass)(int),
                                    int (*post_Aij_pass)(int, bool));
bool spf_make_proper();
// The valid Aij below the root, each after all its children, written to
// `order` (room for max_Aij + 1); answers their number.  The walk erases the
// entries that spf_topological_bottom_up_walk erases, and leaves the forest
// as they made it: the caller makes it proper again (spf_make_proper) when
// is_proper is off.
int spf_bottom_up_order(int* order);
bool spf_erase(KDBA Pij_set);
void spf_push_status();
void spf_pop_status();
void spf_save_status(KDBA set);
void spf_restore_status(KDBA set);
bool spf_tree_count(double* count);
double spf_print_signature(FILE* stream, const char* text);
int spf_print_tree_count();
bool spf_dag2tree(unsigned long k, int Aij, bool (*callback)(int Pij, int Aij));
bool spf_unfold();
void spf_print_bu_forest(FILE* stream, int Aij);
bool spf_print_td_forest(FILE* stream, int Aij);

// Helpers over the finalised forest.
inline int spf_Aij_list_first(int A) { return spf.outputG.outputG_lhs[spf.outputG.maxxprod + A].init_prod; }
// Special Aij (made by recovery with a non-positive state) are leaves.
inline bool spf_is_special_Aij(int A) {
  return A > spf.outputG.maxnt && spf.outputG.repair_Aij_set != nullptr && kdba_bit_is_set(spf.outputG.repair_Aij_set, A);
}

// kdlexicalizer.h: cuts the sentence grammar spf.insideG out of the compiled
// grammar.
//
// A compiled production survives when every terminal of its right side is
// in the sentence, every non-terminal of its right side can derive
// something from the surviving productions (nullable non-terminals of the
// compiled grammar always can), and it is reachable from the axiom.  The
// survivors are renumbered densely (production 0 first, then in the order of
// a top-down walk from the axiom with a LIFO work stack; symbols in order of
// first appearance, the axiom 1 and the end terminal last), the input DAG's
// terminal lists are recoded to the new terminal codes, and the per-state
// look-ahead sets are computed from the DAG.
//
// Two optional filters (kdlexicalizer_filters.h) then clear items of
// basic_item_set, each erasing only productions that no path of the DAG can
// use: the right-side sequence check (-crs n: n passes, -1 until nothing changes; consecutive
// symbols of a right side must be able to follow one another, and a
// production must fit what can stand left and right of its left side) and
// the dynamic set automaton (-dsa: Earley items without origins, left to
// right over the DAG and back, keeping what both passes reach; its per-state
// terminals become the recogniser's look-ahead).  After each erasure the
// grammar is re-reduced, and at the end rebuilt from what is left, in the
// same order.  A sentence they leave without a derivation is rejected with
// the recogniser's message.
//
// Cost: the selection reads only the productions listed under the
// sentence's terminals (each multi-terminal production once); the
// bottom-up and top-down walks read the kept productions (sorted by left
// side: k log k for k kept) and the unlexicalized productions and
// occurrences of the non-terminals they reach, through indexes built once
// per grammar.  Per-symbol scratch over the compiled grammar is stamped,
// and cleared only once every 65,535 sentences, so nothing per sentence is
// proportional to the compiled grammar.  Building the sentence grammar is
// linear in its size, plus the left-corner closure (bit matrices over its
// non-terminals).
#pragma once

#include "kdba.h"
#include "kdbm.h"
#include "kdspf.h"

extern KDBA basic_item_set;     // items of insideG still allowed
extern KDBA basic_nt_set;       // non-terminals of insideG still allowed
extern int* basic_prod_stack;   // [0] count, then compiled productions
extern int* nrg_init_tprod_stack;
extern KDBM mlstn2la_tset;      // per state (n+4 rows), the terminals that may come next
extern KDBM mlstn2lex_la_tset;  // the look-ahead the recogniser uses

// The per-sentence entry; false when no sentence grammar can be built (the
// whole-input error is then reported).
bool lexicalizer2basic_item_set(bool for_dsa, bool with_look_ahead, bool compact_grammar);
bool t_set2basic_item_set();
// Builds insideG from basic_prod_stack; prod_map, when given, receives per
// compiled production its sentence-grammar number (0: not kept).
void make_insideG(int* prod_map);
// Fills left_corner (reflexive-transitive), left_recursive_set and the
// initial-item lists; nt2lc_item_set (the closure of a prediction as one
// item set per non-terminal) is made on demand by fill_nt2lc_item_set, as
// it costs a bit row over the items per left corner.
void LC_construction(insideG_record* grammar);
void fill_nt2lc_item_set(insideG_record* grammar);
// Fills right_corner (reflexive-transitive), right_recursive_set and
// nt2rc_item_set (per A, the final items of its right corners' productions
// and the items before their trailing nullable symbols); nothing when they
// exist.
void RC_construction();
// Made on demand for the global recovery (kdlexicalizer_demand.cpp,
// kdearley_repair.cpp); each does nothing when its table exists.
// t2la_item_set, row t: the items at which terminal t can be the next
// input symbol (FIRST of the rest of the production, then FOLLOW of its left
// side when that rest derives the empty string); row 0: the union.  A
// library function: the recovery asks, per right end, only which items meet
// that end's terminals (kdearley_recovery.cpp) and makes no such table.
void fill_t2item_set();
// nt2min_gen_lgth: the minimal number of terminals each non-terminal
// derives.
void fill_nt2min_gen_lgth();
// Whether some non-terminal of spf.insideG derives itself alone (every
// other symbol of the productions on the way being nullable); sets
// insideG.is_cyclic.  A library function: the parser does not call it.
bool cycle_detection();
// Re-reduces spf.insideG after items were cleared from basic_item_set (a
// production stays allowed while all its items are): keeps the allowed
// productions reachable from the axiom whose non-terminals all derive
// something; answers how many, 0 (changing nothing) when the axiom derives
// nothing.
int make_a_next_reduced_grammar();
// Rewrites idag's terminal lists and input terminal set in sentence codes
// (t_map: compiled code -> sentence code, 0 when absent; the code of t
// `stride` bytes after that of t - 1), keeping the compiled ones aside;
// idag_t_stack_restore puts them back.
void idag_t_stack_recode(const int* t_map, size_t stride = sizeof(int));
void idag_t_stack_restore();
// Frees the lexicalizer's sets and look-ahead matrices.
void lexicalizer_free();
// Drops the run-lifetime scratch and indexes kept over the compiled grammar
// in force.  They are rebuilt on the next sentence, and by themselves only
// when the installed tables' addresses or sizes change: whoever installs
// another grammar whose tables may reuse the memory of a freed one (a test
// compiling grammars one after another) calls this first.
void lexicalizer_forget_grammar();

// ---------------------------------------- shared with the filters
// X is a nullable non-terminal of G.
inline bool insideG_nullable_nt(const insideG_record& G, int X) {
  return X > 0 && G.nullable_nt_set != nullptr && kdba_bit_is_set(G.nullable_nt_set, X) != 0;
}
// Production p of G is still allowed: all its items are in basic_item_set.
inline bool basic_prod_is_allowed(const insideG_record& G, int p) {
  for (int i = G.prolon[p]; i < G.prolon[p + 1]; i++)
    if (!kdba_bit_is_set(basic_item_set, i)) return false;
  return true;
}
// Per non-terminal A of G, the final items of its productions and the items
// before their trailing nullable symbols: items[hd[A] .. hd[A+1]-1] (hd has
// nt_nb + 2 entries, items item_nb + 1).  When corner is given, the right
// corners met on the way are set in its rows.
void insideG_final_item_lists(const insideG_record& G, int* hd, int* items, KDBM corner);

// The name the whole-input messages are given (the current input); may be
// set by the readers, null by default.
extern const char* earley_input_name;

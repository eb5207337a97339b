// kdlexicalizer_filters.h: the two optional filters of the sentence grammar.
// Internal to the lexicalizer (kdlexicalizer.h), which runs them after it
// built spf.insideG.
//
// Both work on the sentence grammar as make_insideG built it and only clear
// items of basic_item_set: a production is allowed while all its items are.
// Each erases only productions that no path of the DAG can use, so the
// analyses of the sentence never change, only the size of the grammar the
// recogniser runs on.
//
//   check_rhs_sequences(n)   -crs n: n passes (-1: until a pass erases
//                            nothing); consecutive symbols of a right side
//                            must be able to follow one another on a path,
//                            and a production must fit what can stand left
//                            and right of its left side.  The grammar is
//                            re-reduced after every pass that erased.
//   dynamic_set_automaton()  -dsa: Earley items without origins, left to
//                            right over the DAG and back, keeping what both
//                            passes reach; its per-state terminals are left
//                            in dsa_la_tset for the recogniser's look-ahead.
//
// Both answer false when the sentence grammar is left without a derivation
// (the caller reports it).  Costs: a pass of the sequence check is a few
// fixpoints over the allowed productions with bit rows over the sentence
// terminals; the automaton is O(states x items) bit work per direction.
#pragma once

#include "kdbm.h"

bool check_rhs_sequences(int passes);
bool dynamic_set_automaton();

// The per-state terminals the set automaton used, in the codes of the grammar
// it ran on (rows 0 .. final state); null until it ran.  The caller frees them.
extern KDBM dsa_la_tset;
extern int dsa_la_rows;

// Drops the run-lifetime scratch of the sequence check (one verdict per
// segment slot of the compiled grammar); with the lexicalizer's own scratch
// when another grammar is installed.
void lexicalizer_filters_forget_grammar();

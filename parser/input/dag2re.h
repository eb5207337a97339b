// dag2re.h: an acyclic automaton printed as one regular expression.
//
// The expression uses juxtaposition for sequence, " | " for choice, "?" for
// an optional part and parentheses; the alternatives of a choice share their
// common parts, so that
//   1 -a-> 2 -b-> 4, 1 -a-> 3 -c-> 4, 4 -end-> 5     prints   a (b | c)
//   1 -a-> 2 -b-> 3, 2 -end-> 4, 3 -end-> 4           prints   a b?
//   a b d | a c d | e b d | e c d (as separate paths) prints   (a | e) (b | c) d
// Label names go through the caller's naming callback; "?", "*" and "+" in
// a name are escaped with a backslash; the end-of-input label is never
// printed.  A top-level choice has no parentheses; a choice inside a
// sequence has.
//
// Method: every pair of states gets one expression code (the labels between
// them, a second label making a choice); the states other than the initial
// and final ones are eliminated one by one, each incoming code followed by
// each outgoing one being added to the pair they join.  A state that does not
// lie on a path from the initial to the final state is dropped with its
// transitions, so a sub-DAG may be given with transitions that bypass the
// final state.  Codes are hash-consed lists, so equal sub-expressions are
// shared.  A choice is factored through the trie of its alternatives: the
// subtree or branch that the most paths share (weighed by its size, less the
// prefix items that would be printed twice) is printed once after the choice
// of the prefixes leading to it, repeatedly, and what remains is grouped by
// first items, each part factored in turn.  When some choice has
// alternatives of several items, the elimination is run twice, once with the
// choices only grouped by common first or last items, and the shorter text
// is printed, so the trie never makes a text longer.
// Cost: O(pairs joined) code operations for the elimination, each
// O(items) (a sequence is copied when it is extended, so a chain of n states
// costs O(n^2) item copies).  The grouping of a choice of n alternatives is
// O(n^2 x items) per level, its depth capped (past the cap a choice is
// printed as collected); each round of the trie costs O(paths x depth) and
// takes at least two alternatives out; the trie work of one call is bounded
// by dag2re_factor_work_max, past which choices are only grouped.
// The printed text can grow much faster than the automaton on dense DAGs
// with many skipping transitions (shared parts are printed at each use):
// it is cut at dag2re_text_max bytes.  Printing is iterative, so nesting
// depth never costs stack.
#pragma once

#include "fsa_dfa.h"
#include "fsa_core.h"
#include "varstr.h"

typedef const char* (*fsa_label_name)(int label);

// The work allowed to the factorisation of the choices in one call (trie
// steps); past it the remaining choices are only grouped by common first
// or last items, which is cheaper on very large choices.  At 0 every choice
// is grouped that way.
extern long dag2re_factor_work_max;

// The longest text appended for one automaton (at most 0: no bound).  A
// longer expression is cut before the item that would pass the bound, and
// " ..." is appended to it.
extern long dag2re_text_max;

// Appends the expression of the automaton of states init .. final to v and
// returns v (possibly moved).  Nothing is appended when the final state is
// not reachable.
varstr* dag2re(varstr* v, int init, int final_state, int eof, fsa_extract extract, fsa_label_name name);

// The same on a list-form automaton (the end of a word is its own label 0,
// never printed).
varstr* kddfadag2re(varstr* v, kddfa_struct* automaton, fsa_label_name name);

// The expression of every path of the current sentence's idag from p to q,
// the tokens named by their text; appended when p reaches q (the
// reachability matrix is filled first), otherwise v comes back unchanged.
// Transitions that leave the range or do not reach q are left out.
varstr* sub_dag_to_re(varstr* v, int p, int q);

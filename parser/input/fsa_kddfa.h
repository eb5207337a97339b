// fsa_kddfa.h: determinisation, minimisation and normalisation straight
// into or on the list form (fsa_core.h).
//
// They ride on the callback operations of fsa_dfa.h: a list-form automaton
// is described to them with its properties as labels of their own (a final
// state without identifier, a final state with identifier i, a tail
// identifier t: each a transition to one extra final state, above the real
// labels, and one more for a state that is neither final nor has
// transitions), so that two states merge only when their words, identifiers
// and tails agree; final states without transitions (the 0 / -identifier next
// entries) become states of their own for the time of the operation and
// leaf entries again in the result.  Label lists are shared between states
// as in the list form.
//
//   kddfa_struct a;
//   nfa2kddfa(1, final, 0, eof, 100, nullptr, extract, &a, true, true);
//   int len = 2, id = kddfa_seek_a_word(&a, word);   // 1 when the word is accepted
//
// Costs: those of fsa_dfa.h plus O(entries) for each conversion.
#pragma once

#include "fsa_core.h"
#include "fsa_dfa.h"

// Subset construction into a list-form automaton named "nfa2kddfa"
// (a DFA state is final when its set holds the final NFA state or it meets
// the end-of-input label `eof`, which is not a transition); with minimise,
// then kddfa_minimize(automaton, normalise).
void nfa2kddfa(int init, int final_state, int last, int eof, int expected_trans, fsa_empty empty,
               fsa_extract extract, kddfa_struct* automaton, bool minimise, bool normalise);
// Minimises in place (states 1 .. class count), then optionally normalises.
void kddfa_minimize(kddfa_struct* automaton, bool normalise);
// Renumbers in place by longest path; sets is_a_dag when no cycle is met,
// and then max_path_lgth to the longest path (in labels).
void kddfa_normalize(kddfa_struct* automaton);

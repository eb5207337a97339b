// fsa_dfa.h: determinisation, minimisation and normalisation of automata
// given by callbacks.
//
// The automata here have one initial and one final state and mark the end
// of a sentence with a reserved end-of-input label (usually the largest)
// whose transitions lead to the final state.  The three operations chain:
// nfa2dfa determinises and, when given an output callback, hands its DFA to
// dfa_minimize, which with the normalise flag hands its result to
// fsa_normalize.  The result is canonical: the same language always gives
// the same numbering; states are numbered in order of longest path from the
// initial state (1), the final state last, and transitions are delivered
// grouped by source, by target, several labels towards one target in
// increasing label order.
//
//   // a b | a c, end-of-input label 4: NFA 1 -a-> 2 -b-> 4, 1 -a-> 3 -c-> 4, 4 -4-> 5
//   nfa2dfa(1, 5, 0, 4, nullptr, extract, nullptr, out, true);
//   // out receives (1, a, 2) (2, b, 3) (2, c, 3) (3, 4, 4)
//
// Costs: nfa2dfa O(sum over DFA states of their NFA members' transitions x
// log) plus the closures; dfa_minimize O(passes x worklisted transitions)
// with splits costing what they move (the largest group of a block keeps its
// number and never moves); fsa_normalize O(states + transitions) on acyclic
// automata (longest paths in topological order, then a sort), a depth-first
// search that may revisit states when cycles are present.
// None of them is reentrant: the work state is module-level and freed
// before return (a long jump leaves it to the memory signatures).
#pragma once

#include "kdba.h"

typedef void (*fsa_fill)(int from, int label, int to);
// Calls fill(state, label, next) once per non-empty transition of the state.
typedef void (*fsa_extract)(int state, fsa_fill fill);
// Adds to the set every state reached by one empty transition; true when it
// added any.
typedef bool (*fsa_empty)(int state, KDBA set);
typedef void (*fsa_output)(int from, int label, int to);
typedef void (*fsa_output_dfa)(int from, int label, int to, bool is_final);

// Subset construction over NFA states 1 .. (last state, or the final state
// when last is 0).  With last > 0 a DFA state holding the final NFA state
// gets an end-of-input transition too.  Each DFA transition goes to
// output_dfa when given (the end-of-input ones, to the final DFA state, with
// is_final true); with output, the DFA is then minimised (and normalised)
// through dfa_minimize.  Labels outside 1 .. eof and states outside the
// range are ignored.  Returns the final DFA state, which is also the DFA's
// state count: the final state always gets a number of its own, the highest.
int nfa2dfa(int init, int final_state, int last, int eof, fsa_empty empty, fsa_extract extract,
            fsa_output_dfa output_dfa, fsa_output output, bool normalise);

// Minimises a DFA of states init .. final (the final state the highest and
// the only one without transitions, labels <= eof).  Result states are
// numbered 1, 2, ... in order of the lowest input state of each class;
// without normalise each one's transitions go out in label order.  Returns
// the result's state count.
int dfa_minimize(int init, int final_state, int eof, fsa_extract extract, fsa_output output, bool normalise);

// Renumbers the states init .. final by longest path (the final state last)
// and delivers the transitions under the new numbers.  States that the
// initial state does not reach sort just before the final state.
void fsa_normalize(int init, int final_state, int max_label, fsa_extract extract, fsa_output output);

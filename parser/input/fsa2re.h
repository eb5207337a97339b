// fsa2re.h: a general automaton (cycles allowed) printed as a regular
// expression, by state elimination.
//
// The automaton is given as two bit matrices over states 0 .. last state
// (kdbm.h): row i of `transitions` holds j when there is a transition i -> j,
// row i of `reachable` holds j when j is reachable from i (the transitive
// closure).  The label callback gives the leaf of the transitions from i to
// j: its text (null or "" for an empty transition).  Loops print with the
// star and plus brackets, optional parts with the option brackets:
//   default  {x} star, {x}+ plus, [x] option, " | " choice, blank sequence,
//            a choice inside a sequence in parentheses
//   1 -b-> 2 -a-> 2 -c-> 3   prints   b {a} c
//   1 -a-> 3, 1 -b-> 2 -> 3 -a-> 3   prints   (b | a) {a}   (a {a} | b {a} factored)
// Expression nodes are hash-consed (equal sub-expressions are one node) and
// built through simplifying rules: star of a star, plus or option is the star
// of its operand; {c {c | r}} and [c {c | r}] are {c {r}}; x {x} and {x} x
// become {x}+; y {x y} rotates to {y x} y (so that a copy further left can
// merge); of two neighbours such as {x} [x], {x} {x}+ or {x | y} {x}, the one
// that the other contains goes; an option among choices makes the choice
// optional; alternatives are flattened and kept once; in the end common first
// or last elements of alternatives are factored.
//
// Cost: O(states) eliminations, each joining the eliminated state's
// predecessors and successors; nodes O(joins x list lengths).  Recursion:
// the factorisation of a choice, its depth capped; the test that a star
// contains a neighbour, on a fixed budget of steps; a constructor rebuilding
// a node it rewrites, as deep as the stars nest in it.
// Not reentrant.
#pragma once

#include "kdbm.h"
#include "varstr.h"

struct fsa2re_leaf {
  const char* text;
};
typedef void (*fsa2re_label)(int from, int to, fsa2re_leaf* out);

// Star open, star close, plus open, plus close, option open, option close.
struct fsa2re_brackets {
  const char* text[6];
};

// Appends the expression of the paths from init to final to v and returns v
// (possibly moved); nothing when final is not reachable from init.  Null
// brackets: the defaults.
varstr* fsa2re(varstr* v, KDBM reachable, KDBM transitions, int last_state, int init, int final_state,
               fsa2re_label label, const fsa2re_brackets* brackets);
varstr* fsa_to_re(varstr* v, KDBM reachable, KDBM transitions, int last_state, int init, int final_state,
                  fsa2re_label label);

// The junction rule for two concatenated lists, by the operator of the left
// list's last element and of the right list's first (1 leaf, 2
// concatenation, 3 star, 4 choice, 5 plus, 6 option).  A pair that no list
// can show (a concatenation inside a flattened list, an unknown operator)
// prints "Constructor error in fsa_to_re: unexpected node operator." on the
// message stream and ends the process with status 1.
int fsa2re_junction(int left_op, int right_op);

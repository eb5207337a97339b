// fsa_intersection.h: the product of two non-deterministic automata.
//
// nfa_intersection explores the product lazily: a product state is a pair of
// empty-closed state sets, one per operand, and only labels that both sets
// can take are followed (in increasing order).  The product is then trimmed
// to the states that are reachable and reach its final state F, and
// delivered through the output callback grouped by source in increasing
// order; F is entered from every final product state by a transition
// labelled with operand 2's largest label.
//
//   if (!nfa_intersection(1, f1, 0, e1, 1, f2, 0, e2, nullptr, nullptr, x1, x2, out))
//     puts("the languages do not meet");
//
// An operand's "last state" is 0 when its final state is the highest and may
// be expanded; otherwise the final state's empty transitions are not
// followed, and a final product state is not explored further when operand
// 1's last state is non-zero.  Cost: O(product transitions x closure size),
// plus a sort of each product state's operand transitions.  Not reentrant.
#pragma once

#include "fsa_dfa.h"

typedef void (*fsa_output_final)(int from, int label, int to, bool to_is_final);

// False (and nothing output) when the languages do not intersect.
bool nfa_intersection(int init1, int final1, int last1, int max_label1, int init2, int final2, int last2,
                      int max_label2, fsa_empty empty1, fsa_empty empty2, fsa_extract extract1,
                      fsa_extract extract2, fsa_output_final output);

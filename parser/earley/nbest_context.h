// nbest_context.h: the contexts of the n-best module's contextual levels
// (-cp 2-5, nbest.h) and the weight a Pij gets in a context from the
// context tables (logprob_tables->context, compiled_grammar.h).
//
// At these levels ranks belong to items, the right-hand entries of the
// forest's Pij (spf.outputG.outputG_rhs), item 0 standing for the root.
// An item's context is its parent Pij f (0 for the root): f's non-terminal
// (level 2), its production (3), its extended production (4), or that and
// the item's position in f's right side (5).  A Pij p under the item is
// weighed by the first table, from the item's first level down, that has
// an entry for p's extended production in that context; level 1 is the
// extended production's own weight, level 0 the production's, always known.
//
//   int level = ctxt_first_level(cpk, item);
//   double w;
//   while (!ctxt_logprob(level, item, ctxt_parent_Pij(item), p, &w)) level--;
//
// Costs: every function is O(1) expected (at most two pair look-ups).
#pragma once

#include <cstdio>

// The parent Pij of a right-hand entry (0 for item 0, the root).
int ctxt_parent_Pij(int item);
// The extended production of a Pij (0: none, always without context
// tables); Pij 0, the root's parent, counts as extended production 1.
int Pij2eprod(int Pij);
// The level at which the weights of `item` start: `level` lowered to 4
// when the item has no full context, to 3 when its parent has no extended
// production.
int ctxt_first_level(int level, int item);
// The weight of the Pij p in the context of `item` (parent f) from the
// table of `level`; false when that table has no entry.
bool ctxt_logprob(int level, int item, int f, int p, double* w);
// Writes " in ctxt " and the context of `item` as the table of `level`
// saw it ("[no ctxt]" at levels 0-1).
void ctxt_print(FILE* out, int item, int level);

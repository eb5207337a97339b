// idag_index.h: views of the current sentence's idag that the readers do
// not build, each made on first request and kept until idag is freed.
//
//   reachability        fill_idag_path: (n+1) x (n+1) bits, p reaches q;
//                       O(transitions + closure)
//   sources             fill_idag_pq2p: the source state of each transition
//   ending transitions  fill_idag_q2pq_stack: per state q, the transitions
//                       ending in q, increasing
//   list positions      fill_idag_Tpq2pq: per position of the transition
//                       terminal lists (count slots included), its transition
//   per-terminal lists  fill_more_idag_infos: targets and sources per state
//                       and terminal, and the terminals inside every range
//
// Rows of the per-terminal lists (state_terminal_to_targets[p] and
// state_terminal_to_sources[q]): [k, then k groups (terminal, count, states
// ...)], terminals in increasing order, states increasing.  Ranges are the
// pairs (p, q), p reaching q without a transition p -> q, numbered in the X
// table "ranges" in increasing (p, q) order; the input terminals are
// numbered 1, 2, ... in increasing code in "global_t2inside_t".  The bit
// matrix inside_terminal_sets has one row per transition (row pq) and then
// one per range (row transition_count + range), over those numbers.
//
// The regular-expression text of a sub-DAG (sub_dag_to_re) belongs with the
// automata library and is not part of this module.
#pragma once

#include "idag.h"
#include "kdba.h"
#include "kdtkn.h"
#include "varstr.h"

void fill_idag_path();
void fill_idag_pq2p();
void fill_idag_q2pq_stack();
const int* fill_idag_Tpq2pq();

// Position of t in pq's terminal list, 0 when pq is 0 or t not on it.
int idag_pq_t2Tpq(int pq, int t);
// The transition p -> q, 0 when there is none.
int idag_p_q2pq(int p, int q);
// Pushes on *stack (a counted stack with its capacity at entry -1) every
// token of p -> q whose terminal list holds t.
void idag_p_t_q2tok_no_stack(int** stack, int p, int t, int q);

// Right-to-left summaries of the terminals (per-terminal arrays after and
// next, per-state arrays suffix and leaving; after, leaving and next may be
// null, suffix goes with after): suffix[p] every terminal on a path from p
// to the end (t included), after[a] the terminals that may come after a,
// leaving[p] the terminals leaving p, next[a] those right after a.
void idag_source_processing(int t, KDBA* after, KDBA* suffix, KDBA* leaving, KDBA* next);

// Calls f(p, token, q) for every token of every transition of p.
void dag_extract_trans(int p, void (*f)(int p, int token, int q));
const char* sub_dag_edges(int token);
// Appends the comments of the tokens on the paths from p to q (brace
// comments merge: "{a}" and "{b}" give "{a b}"); answers the varstr, as it
// was when p does not reach q.
varstr* sub_dag_to_comment(varstr* vstr, int p, int q);
kdtoken* tok_no2tok(int token_no);
// The input side keeps no table of terminal names.
const char* const* idag_get_t2string();

void fill_more_idag_infos(bool targets, bool sources, bool inside_sets);
// ORs into set the inside numbers of the terminals on the paths from p to q.
void fill_inside_t_set(int p, int q, KDBA set);

// nbest.h: the n-best module: the k best derivations of a sentence's forest.
//
// A derivation weighs the sum of the log10 probabilities of its productions
// (logprob_tables; level 1 weighs every production 0 because the extended
// production tables of this build are empty) plus, for every word whose
// form carries a number annotation ("[|x|]" in sentence-DAG input), log10 x
// times the fudge factor (-ff).  An annotation that is not a finite positive
// number draws a warning and adds nothing.
//
// One pass (per sentence, from the module map's letter n):
//   1. a bottom-up walk gives every Aij its best derivation (rank 1); among
//      equal weights the first Pij of the Aij's list (the highest number)
//      wins;
//   2. ranks 2, 3, ... of the root are enumerated lazily, each Aij computing
//      only the ranks its parents ask for: every Pij keeps a list of
//      candidate signatures (the rank used at each right-hand position)
//      sorted by decreasing weight, and the next rank of an Aij is the best
//      head over its Pij lists;
//   3. the trees kept (at most -n, cut by -b and -mw) may be printed (-pnt),
//      the forest reduced to them (on unless -nf) and printed (-pnf), the
//      weights written to the -obw file and the best weight line (-on).
//
// Costs: rank 1 is one walk, O(live Pij + right sides).  Each further rank
// of an Aij costs, per right-hand Aij, one recursive rank and one weight
// (O(right side)), plus the insertion into a candidate list: a binary
// search over its signposts (one per 64 candidates, rebuilt in O(list) when
// that count changes), then a scan from the signpost found, short unless
// many candidates weigh the same.
//
// Contextual levels 2-5 (-cp) weigh a production in the context of its
// parent (the parent's non-terminal, production, extended production, or
// that and the position), backing off a level at a time to the production
// weight when the context table has no entry (the context tables of
// logprob_tables, compiled_grammar.h; the compiled grammar has none, so
// every level ends at the production weights and gives level 0's trees).  Their ranks belong to items, the occurrences of an Aij in the
// right sides (item 0: the root), so that an Aij used in two places has two
// independent rank lists; their prints show each node's context.
//
// Results live from the pass until the module's final hook.  At levels 2-5 no
// Aij has dedications of its own (get_dedication_ptr answers null); the root's
// are reached through nbest_get_weight, nbest_get_Pij and
// nbest_seek_kth_best_tree, and whole trees (the dependency output) through
// the node accessors, which serve every level.
#pragma once

#include <cstdio>

#include "XH.h"
#include "XxY.h"

struct dedication_elem {
  double weight;  // the derivation's weight
  int Pij;        // minus the Pij at its top; at levels 2-5 its PijK (Pij, item)
  int signature;  // ranks used at the right-hand positions (signatures_hd)
  int k;          // the rank
  int prev;       // the dedication of rank k - 1 of the same Aij, 0 for rank 1
};

extern int nbest;                       // -n: trees wanted (0 disables the module)
extern XxY_header dedication_hd;        // (Aij, k) -> dedication index
extern dedication_elem* dedication_list;
extern XH_header signatures_hd;

// The code of annotation tokens (the sentence-DAG reader's, by default).
extern int (*nbest_SEMLEX_lahead)();

// Upper bound of -n: larger values are refused (the tables the value sizes
// stay far from int overflow; no forest of a sentence reaches it).
constexpr int NBEST_MAX = 100000000;

// The highest contextual level of -cp (0 to 5, or every level).
constexpr int CONTEXT_LEVEL_MAX = 5;

// Bound of |-ff|: a larger factor is refused (status 6), so that no weight
// the module forms overflows to -inf or inf.  An annotation is a positive
// finite double, so |log10 x| <= 323.31 (the smallest subnormal; the
// largest double gives 308.26), and a tree has at most one annotated
// terminal per input transition of its path from state 1 to n, fewer than
// 2^31.  So the annotations add at most 1e296 x 323.31 x 2^31 < 7e307 to a
// tree's weight, or to any part of it that the ranks compare, leaving more
// than 1e308 for the production weights (-9.36 at most per node).
constexpr double FUDGE_FACTOR_MAX = 1e296;

// Registration (from the module manager): defaults and the hook record.
// Ends the process with status 1 when the log-probability table does not
// match the grammar.
void nbest_semact();

int get_nbest();
int get_cpk();
// The rank-k dedication of Aij, or null when fewer than k exist (always at
// levels 2-5).
dedication_elem* get_dedication_ptr(int Aij, int k);
// Highest computed rank of Aij (0: none).
int get_dedication_top(int Aij);
// The same results keyed by rank node, for readers that walk whole trees at
// every level: the node of the root Aij (itself at levels 0-1, item 0 above),
// the rank-k dedication of a node, the Pij a dedication chose, and the node
// whose ranks the right-hand entry `item` holding Aij B uses.
int nbest_root_node(int root_Aij);
dedication_elem* nbest_node_dedication(int node, int k);
int nbest_dedication_Pij(const dedication_elem* d);
int nbest_child_node(int item, int B);
double nbest_get_weight(int Aij, int k, int level);
int nbest_get_Pij(int Aij, int k, int level);
// Number of trees of the root that the last pass kept (after -n, -b, -mw).
int nbest_get_kept_tree_nb();
// Calls callback(Pij, weight) for each node of the k-th tree of Aij in
// pre-order; false when rank k does not exist.
bool nbest_seek_kth_best_tree(int Aij, int k, void (*callback)(int Pij, double weight));
// One pass with these settings, the module's own restored afterwards.
bool nbest_perform(int Aij, int n, int beam, int level, bool filtering);

// The module's hooks, for tests.
void nbest_sem_init();
bool nbest_sem_pass();
void nbest_sem_final();
void nbest_sem_close();
bool nbest_args_decode(int* i, int argc, char** argv);
const char* nbest_args_usage();
const char* nbest_ME();

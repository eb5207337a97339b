// Global error recovery on small grammars: the messages and the repaired
// forest (-pp) of sentences that need each kind of resumption, and checks
// that do not depend on how the repair was found: every tree of a repaired
// forest has a yield that the grammar derives (an independent recogniser
// over the yield), and a sentence of the language is never repaired.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>

#include "compiled_grammar.h"
#include "earley_support.h"
#include "kdearley_recognizer.h"
#include "kdearley_recovery.h"
#include "kdsem_mngr.h"
#include "kdspf.h"

using namespace earley_test;

namespace {

// The "Error:\t..." texts of the messages, one per line.
std::string messages(const std::string& err) {
  std::string out;
  size_t at = 0;
  while ((at = err.find("Error:\t", at)) != std::string::npos) {
    size_t end = err.find('\n', at);
    out += err.substr(at + 7, end - at - 7) + "\n";
    at = end;
  }
  return out;
}

// Does the grammar derive the terminal string from its axiom?  (Every
// symbol's spans by a fixpoint; empty productions included.)
bool derives(const kdgrammar_tables& G, const std::vector<int>& w) {
  int N = static_cast<int>(w.size());
  std::set<std::tuple<int, int, int>> d;  // (symbol, i, j), terminals as -t
  for (int i = 0; i < N; i++) d.insert({-w[static_cast<size_t>(i)], i, i + 1});
  std::function<bool(int, size_t, int, int)> seq = [&](int p, size_t k, int at, int j) -> bool {
    int X = G.lispro[G.prolon[p] + static_cast<int>(k)];
    if (X == 0) return at == j;
    for (int b = at; b <= j; b++)
      if (d.count({X, at, b}) && seq(p, k + 1, b, j)) return true;
    return false;
  };
  for (bool grew = true; grew;) {
    grew = false;
    for (int p = 1; p <= G.prod_nb; p++)
      for (int i = 0; i <= N; i++)
        for (int j = i; j <= N; j++)
          if (!d.count({G.lhs[p], i, j}) && seq(p, 0, i, j)) {
            d.insert({G.lhs[p], i, j});
            grew = true;
          }
  }
  return d.count({1, 0, N}) != 0;
}

// Yields of trees of the finished forest, as terminal codes: per instance
// at most `limit` of them, each from a tree without a repeated instance on
// a path (an instance being expanded contributes none).  Filled by the
// pass hook.
std::vector<std::vector<int>> yields;
const size_t limit = 16;

std::vector<std::vector<int>> instance_yields(int A, std::map<int, std::vector<std::vector<int>>>& memo,
                                              std::set<int>& busy) {
  const spf_outputG& g = spf.outputG;
  auto known = memo.find(A);
  if (known != memo.end()) return known->second;
  if (busy.count(A)) return {};
  busy.insert(A);
  std::vector<std::vector<int>> out;
  for (int k = spf_Aij_list_first(A); g.outputG_rhs[k].lispro != 0 && out.size() < limit; k++) {
    int P = g.outputG_rhs[k].lispro;
    if (P < 0) continue;
    std::vector<std::vector<int>> partial{{}};
    for (int m = g.outputG_lhs[P].init_prod; g.outputG_rhs[m].lispro != 0 && !partial.empty(); m++) {
      int X = g.outputG_rhs[m].lispro;
      std::vector<std::vector<int>> parts;
      if (X < 0)
        parts = {{-XxYxZ_X(g.Txixj2Tij_hd, -X)}};
      else
        parts = instance_yields(X, memo, busy);
      std::vector<std::vector<int>> next;
      for (const auto& a : partial)
        for (const auto& b : parts) {
          if (next.size() >= limit) break;
          std::vector<int> w = a;
          w.insert(w.end(), b.begin(), b.end());
          next.push_back(w);
        }
      partial = next;
    }
    for (const auto& w : partial)
      if (out.size() < limit) out.push_back(w);
  }
  busy.erase(A);
  memo[A] = out;
  return out;
}

// Whether an instance derives itself through the live productions below
// it (depth first; state 1: on the path, 2: done).
bool derives_itself(int A, std::map<int, int>& state) {
  const spf_outputG& g = spf.outputG;
  int& s = state[A];
  if (s != 0) return s == 1;
  s = 1;
  for (int k = spf_Aij_list_first(A); g.outputG_rhs[k].lispro != 0; k++) {
    int P = g.outputG_rhs[k].lispro;
    if (P < 0) continue;
    for (int m = g.outputG_lhs[P].init_prod; g.outputG_rhs[m].lispro != 0; m++)
      if (g.outputG_rhs[m].lispro > 0 && derives_itself(g.outputG_rhs[m].lispro, state)) return true;
  }
  state[A] = 2;
  return false;
}
bool forest_has_cycle;
double forest_trees;
// Productions of the forests over the sentences run whose last symbol ends
// before their left side, both in the input: a production complete at the
// left end of a repair completed at its right end instead.
int left_completions_used;

void count_left_completions() {
  const spf_outputG& g = spf.outputG;
  for (int P = 1; P <= g.maxxprod; P++) {
    int first = g.outputG_lhs[P].init_prod, last = first;
    if (g.outputG_rhs[first].lispro == 0) continue;
    while (g.outputG_rhs[last + 1].lispro != 0) last++;
    int A = g.outputG_lhs[P].lhs, X = g.outputG_rhs[last].lispro;
    int right = XxYxZ_Z(g.Axixj2Aij_hd, A);
    int x_right = X > 0 ? XxYxZ_Z(g.Axixj2Aij_hd, X) : XxYxZ_Z(g.Txixj2Tij_hd, -X);
    if (x_right > 0 && x_right < right) left_completions_used++;
  }
}

bool collect_yields() {
  yields.clear();
  if (spf.outputG.outputG_lhs != nullptr) count_left_completions();
  forest_has_cycle = false;
  if (spf.outputG.root == 0 || spf.outputG.outputG_lhs == nullptr) return true;
  std::map<int, std::vector<std::vector<int>>> memo;
  std::set<int> busy;
  yields = instance_yields(spf.outputG.root, memo, busy);
  std::map<int, int> state;
  forest_has_cycle = derives_itself(spf.outputG.root, state);
  if (!spf_tree_count(&forest_trees)) forest_trees = 0;
  return true;
}

struct repair_case {
  const char* name;
  const char* grammar;
  std::vector<edge> lattice;
  const char* messages;
  const char* forest;  // -pp
  bool no_budget = false;  // the search may not try any range
  void (*settings)() = nullptr;  // changes to the effective settings
  double trees = -1;  // the trees of the finished forest (-1: not counted)
};

// Settings the modules of the program never register.
void closest_string() { rcvr_spec.repair_choice = 2; }
void closest_with_cheap_swaps() {
  rcvr_spec.repair_choice = 2;
  rcvr_spec.replacement_cost = 5;
  rcvr_spec.displacement_factor = 1;
}
void two_derivations() { rcvr_spec.derivation_bound = 2; }
void all_derivations() { rcvr_spec.derivation_bound = 0; }
void no_repair_productions() { rcvr_spec.record_derivations = false; }
void no_generation() { rcvr_spec.generate_strings = false; }
void right_first() { rcvr_spec.range_strategy = 1; }
void left_first() { rcvr_spec.range_strategy = 2; }
void windows_from_the_error() { rcvr_spec.range_strategy = 3; }
void windows_up_to_the_error() { rcvr_spec.range_strategy = 4; }
void insertions() { rcvr_spec.insertion_cost = 10; }
void deletions() { rcvr_spec.deletion_cost = 10; }
void no_kind_after_a_success() { rcvr_spec.kinds_after_success = 0; }
void deletions_and_three_kinds_after_a_success() {
  rcvr_spec.deletion_cost = 10;
  rcvr_spec.kinds_after_success = 3;
}

const char* const np_grammar =
    "0 AXIOM -> S\n-0.1 S -> NP tV NP\n-0.2 NP -> tD tN\n-0.3 NP -> tN\n-0.4 S -> NP tV\n";

// At state 2 both P's own production (predicted) and S's (kernel) can be
// resumed over a replaced word.
const char* const kinds_grammar = "0 AXIOM -> S\n-0.1 S -> tA P\n-0.2 S -> tA P tC\n-0.3 P -> tC tC\n";
// At state 2 P is complete (P -> tA) or waits for tD.
const char* const completions_grammar = "0 AXIOM -> S\n-0.1 S -> P tD\n-0.2 P -> tA\n-0.3 P -> tA tD\n";

const repair_case cases[] = {
    {"replaced terminal", np_grammar, {{1, 2, {"tD"}}, {2, 3, {"tD"}}, {3, 4, {"tV"}}, {4, 5, {"tN"}}},
     "Global Earley recovery replaces the former \"tD\" starting at line 0 column 0 by \"tN\".\n",
     "1/3:<NP[1..3]> \t= \"tD\"[1..2] \"tN\"[2::3] ;\n"
     "2/4:<NP[4..5]> \t= \"tN\"[4..5] ;\n"
     "3/2:<S[1..5]> \t= <NP[1..3]> \"tV\"[3..4] <NP[4..5]> ;\n"
     "4/1:<AXIOM[1..5]> \t= <S[1..5]> ;\n"},
    {"replaced last word", np_grammar, {{1, 2, {"tN"}}, {2, 3, {"tV"}}, {3, 4, {"tD"}}, {4, 5, {"tV"}}},
     "Global Earley recovery replaces the former \"tV\" starting at line 0 column 0 by \"tN\".\n",
     "1/4:<NP[1..2]> \t= \"tN\"[1..2] ;\n"
     "2/3:<NP[3..5]> \t= \"tD\"[3..4] \"tN\"[4::5] ;\n"
     "3/2:<S[1..5]> \t= <NP[1..2]> \"tV\"[2..3] <NP[3..5]> ;\n"
     "4/1:<AXIOM[1..5]> \t= <S[1..5]> ;\n"},
    {"generated non-terminal", np_grammar, {{1, 2, {"tV"}}, {2, 3, {"tD"}}, {3, 4, {"tN"}}},
     "Global Earley recovery replaces the former \"tV\" starting at line 0 column 0 by \"tN tV\" generated by <NP> \"tV\".\n",
     "1/3:<NP[2..4]> \t= \"tD\"[2..3] \"tN\"[3..4] ;\n"
     "2/2:<S[1..4]> \t= <NP[1::2]> \"tV\"[2::2] <NP[2..4]> ;\n"
     "3/1:<AXIOM[1..4]> \t= <S[1..4]> ;\n"
     "********************************  X P R O D S  ********************************\n"
     "4/4:<NP[1::2]> \t= \"tN\"[1::2] ;\n"},
    {"second error after a repaired one", "0 AXIOM -> E\n-0.1 E -> E tP E\n-0.2 E -> tN\n",
     {{1, 2, {"tN"}}, {2, 3, {"tP"}}, {3, 4, {"tP"}}, {4, 5, {"tN"}}, {5, 6, {"tN"}}, {6, 7, {"tP"}},
      {7, 8, {"tN"}}},
    
     "Global Earley recovery replaces the former \"tP\" starting at line 0 column 0 by \"tN tP\" generated by <E> \"tP\".\n"
     "Global Earley recovery replaces the former \"tN\" starting at line 0 column 0 by \"tP tN\" generated by \"tP\" <E>.\n",
     "1/3:<E[1..2]> \t= \"tN\"[1..2] ;\n"
     "2/3:<E[4..5]> \t= \"tN\"[4..5] ;\n"
     "3/2:<E[1..5]> \t= <E[1..2]> \"tP\"[2..3] <E[3..5]> ;\n"
     "4/2:<E[3..5]> \t= <E[3::4]> \"tP\"[4::4] <E[4..5]> ;\n"
     "5/2:<E[1..6]> \t= <E[1..5]> \"tP\"[5::6] <E[6::6]> ;\n"
     "6/2:<E[3..6]> \t= <E[3..5]> \"tP\"[5::6] <E[6::6]> ;\n"
     "7/2:<E[4..6]> \t= <E[4..5]> \"tP\"[5::6] <E[6::6]> ;\n"
     "8/2:<E[1..6]> \t= <E[1..2]> \"tP\"[2..3] <E[3..6]> ;\n"
     "9/2:<E[3..6]> \t= <E[3::4]> \"tP\"[4::4] <E[4..6]> ;\n"
     "10/3:<E[7..8]> \t= \"tN\"[7..8] ;\n"
     "11/2:<E[1..8]> \t= <E[1..2]> \"tP\"[2..3] <E[3..8]> ;\n"
     "12/2:<E[3..8]> \t= <E[3::4]> \"tP\"[4::4] <E[4..8]> ;\n"
     "13/2:<E[1..8]> \t= <E[1..6]> \"tP\"[6..7] <E[7..8]> ;\n"
     "14/2:<E[3..8]> \t= <E[3..6]> \"tP\"[6..7] <E[7..8]> ;\n"
     "15/2:<E[4..8]> \t= <E[4..6]> \"tP\"[6..7] <E[7..8]> ;\n"
     "16/1:<AXIOM[1..8]> \t= <E[1..8]> ;\n"
     "********************************  X P R O D S  ********************************\n"
     "17/3:<E[3::4]> \t= \"tN\"[3::4] ;\n"
     "18/3:<E[6::6]> \t= \"tN\"[6::6] ;\n"},
    {"trivial recovery once the work budget is spent", np_grammar, {{1, 2, {"tN"}}, {2, 3, {"tV"}}, {3, 4, {"tD"}}},
     "Global Earley trivial recovery replaces the former \"tN tV tD\" starting at line 0 column 0 by \"tN tV tN\" generated by <AXIOM>.\n",
     "********************************  X P R O D S  ********************************\n"
     "1/4:<NP[1::4]> \t= \"tN\"[1::4] ;\n"
     "2/4:<NP[4::4]> \t= \"tN\"[4::4] ;\n"
     "3/2:<S[1::4]> \t= <NP[1::4]> \"tV\"[4::4] <NP[4::4]> ;\n"
     "4/1:<AXIOM[1..4]> \t= <S[1::4]> ;\n", true},
    {"empty string through nullable symbols",
     "0 AXIOM -> NP\n-0.1 NP -> Det Adjs tN\n-0.1 Det -> tD\n-0.5 Det ->\n-0.2 Adjs ->\n-0.3 Adjs -> tA Adjs\n",
     {{1, 2, {"tD"}}, {2, 3, {"tD"}}, {3, 4, {"tN"}}},
     "Global Earley recovery replaces the former \"tD\" starting at line 0 column 0 by the empty string generated by <Adjs>.\n",
     "1/3:<Det[1..2]> \t= \"tD\"[1..2] ;\n"
     "2/2:<NP[1..4]> \t= <Det[1..2]> <Adjs[2::2]> \"tN\"[3..4] ;\n"
     "3/1:<AXIOM[1..4]> \t= <NP[1..4]> ;\n"
     "********************************  X P R O D S  ********************************\n"
     "4/5:<Adjs[2::2]> \t= ;\n"},
    {"lattice with alternatives", np_grammar,
     {{1, 2, {"tN"}}, {2, 3, {"tV", "tD"}}, {1, 3, {"tD"}}, {3, 4, {"tD"}}, {4, 5, {"tV"}}},
     "Global Earley recovery replaces the former \"tV\" starting at line 0 column 0 by \"tN\".\n",
     "1/4:<NP[1..2]> \t= \"tN\"[1..2] ;\n"
     "2/3:<NP[3..5]> \t= \"tD\"[3..4] \"tN\"[4::5] ;\n"
     "3/2:<S[1..5]> \t= <NP[1..2]> \"tV\"[2..3] <NP[3..5]> ;\n"
     "4/1:<AXIOM[1..5]> \t= <S[1..5]> ;\n"},
    {"error at the first word", np_grammar, {{1, 2, {"tV"}}, {2, 3, {"tN"}}, {3, 4, {"tV"}}},
     "Global Earley recovery replaces the former \"tN tV\" starting at line 0 column 0 by \"tN\" generated by <NP>.\n"
     "Global Earley recovery replaces the former \"tV\" starting at line 0 column 0 by \"tN tV\" generated by <NP> \"tV\".\n",
     "1/2:<S[1..4]> \t= <NP[1::2]> \"tV\"[2::2] <NP[2::4]> ;\n"
     "2/1:<AXIOM[1..4]> \t= <S[1..4]> ;\n"
     "********************************  X P R O D S  ********************************\n"
     "3/4:<NP[2::4]> \t= \"tN\"[2::4] ;\n"
     "4/4:<NP[1::2]> \t= \"tN\"[1::2] ;\n"},
    // The distance choice: of the strings of length 4 of the axiom, the
    // first found ("tD tN tV tN": S's, NP's and NP's first productions that
    // fit) differs from the input in every place, the second in one.
    {"first string of the trivial recovery", np_grammar, {{1, 2, {"tN"}}, {2, 3, {"tV"}}, {3, 4, {"tD"}}, {4, 5, {"tV"}}},
     "Global Earley trivial recovery replaces the former \"tN tV tD tV\" starting at line 0 column 0 by \"tD tN tV tN\" generated by <AXIOM>.\n",
     "********************************  X P R O D S  ********************************\n"
     "1/3:<NP[1::5]> \t= \"tD\"[1::5] \"tN\"[5::5] ;\n"
     "2/4:<NP[5::5]> \t= \"tN\"[5::5] ;\n"
     "3/2:<S[1::5]> \t= <NP[1::5]> \"tV\"[5::5] <NP[5::5]> ;\n"
     "4/1:<AXIOM[1..5]> \t= <S[1::5]> ;\n", true},
    // The three replaced words are generated by X Y: X's first production
    // (tC tC) fits the length with Y's first (tD), so "tC tC tD" is the
    // first string in the grammar's order, before X's shorter second
    // production (tC) with Y's longer one.
    {"first production that fits, longer than a later one",
     "0 AXIOM -> S\n-0.1 S -> tA X Y tB\n-0.2 X -> tC tC\n-0.3 X -> tC\n-0.4 Y -> tD\n-0.5 Y -> tD tD\n-0.6 S -> tE\n",
     {{1, 2, {"tA"}}, {2, 3, {"tE"}}, {3, 4, {"tE"}}, {4, 5, {"tE"}}, {5, 6, {"tB", "tC", "tD"}}},
     "Global Earley recovery replaces the former \"tE tE tE\" starting at line 0 column 0 by \"tC tC tD\" generated by <X> <Y>.\n",
     "1/2:<S[1..6]> \t= \"tA\"[1..2] <X[2::5]> <Y[5::5]> \"tB\"[5..6] ;\n"
     "2/1:<AXIOM[1..6]> \t= <S[1..6]> ;\n"
     "********************************  X P R O D S  ********************************\n"
     "3/3:<X[2::5]> \t= \"tC\"[2::5] \"tC\"[5::5] ;\n"
     "4/5:<Y[5::5]> \t= \"tD\"[5::5] ;\n"},
    {"closest string of the trivial recovery", np_grammar, {{1, 2, {"tN"}}, {2, 3, {"tV"}}, {3, 4, {"tD"}}, {4, 5, {"tV"}}},
     "Global Earley trivial recovery replaces the former \"tN tV tD tV\" starting at line 0 column 0 by \"tN tV tD tN\" generated by <AXIOM>.\n",
     "********************************  X P R O D S  ********************************\n"
     "1/4:<NP[1::5]> \t= \"tN\"[1::5] ;\n"
     "2/3:<NP[5::5]> \t= \"tD\"[5::5] \"tN\"[5::5] ;\n"
     "3/2:<S[1::5]> \t= <NP[1::5]> \"tV\"[5::5] <NP[5::5]> ;\n"
     "4/1:<AXIOM[1..5]> \t= <S[1::5]> ;\n", true, closest_string},
    // Two neighbours swapped cost 1, a replaced terminal 5: "tD tN tV" is
    // closer to "tN tD tV" than the first string "tN tV tN".
    {"closest string through a swap", np_grammar, {{1, 2, {"tN"}}, {2, 3, {"tD"}}, {3, 4, {"tV"}}},
     "Global Earley trivial recovery replaces the former \"tN tD tV\" starting at line 0 column 0 by \"tD tN tV\" generated by <AXIOM>.\n",
     "********************************  X P R O D S  ********************************\n"
     "1/3:<NP[1::4]> \t= \"tD\"[1::4] \"tN\"[4::4] ;\n"
     "2/5:<S[1::4]> \t= <NP[1::4]> \"tV\"[4::4] ;\n"
     "3/1:<AXIOM[1..4]> \t= <S[1::4]> ;\n", true, closest_with_cheap_swaps},
    // NP derives "tN" directly and through Nn: both derivations become
    // repair productions.
    {"two derivations of the generated string",
     "0 AXIOM -> S\n-0.1 S -> NP tV NP\n-0.2 NP -> tD tN\n-0.3 NP -> tN\n-0.4 NP -> Nn\n-0.5 Nn -> tN\n",
     {{1, 2, {"tV"}}, {2, 3, {"tD"}}, {3, 4, {"tN"}}},
     "Global Earley recovery replaces the former \"tV\" starting at line 0 column 0 by \"tN tV\" generated by <NP> \"tV\".\n",
     "1/3:<NP[2..4]> \t= \"tD\"[2..3] \"tN\"[3..4] ;\n"
     "2/2:<S[1..4]> \t= <NP[1::2]> \"tV\"[2::2] <NP[2..4]> ;\n"
     "3/1:<AXIOM[1..4]> \t= <S[1..4]> ;\n"
     "********************************  X P R O D S  ********************************\n"
     "4/4:<NP[1::2]> \t= \"tN\"[1::2] ;\n"
     "5/6:<Nn[1::2]> \t= \"tN\"[1::2] ;\n"
     "6/5:<NP[1::2]> \t= <Nn[1::2]> ;\n", false, two_derivations},
    // "tX" from <A> <B>: A "tX" and B empty (A's first production), then A
    // empty and B "tX"; each derivation fills the jumped symbols with
    // instances of its own.
    {"derivations that split the string differently",
     "0 AXIOM -> S\n-0.1 S -> tV A B\n-0.2 S -> tY\n-0.3 A -> tX\n-0.4 A ->\n-0.5 B -> tX\n-0.6 B ->\n",
     {{1, 2, {"tV", "tX"}}, {2, 3, {"tY"}}},
     "Global Earley recovery replaces the former \"tY\" starting at line 0 column 0 by \"tX\" generated by <A> <B>.\n",
     "1/2:<S[1..3]> \t= \"tV\"[1..2] <A[2::3]> <B[3::3]> ;\n"
     "2/2:<S[1..3]> \t= \"tV\"[1..2] <A[2::2]> <B[2::3]> ;\n"
     "3/1:<AXIOM[1..3]> \t= <S[1..3]> ;\n"
     "********************************  X P R O D S  ********************************\n"
     "4/4:<A[2::3]> \t= \"tX\"[2::3] ;\n"
     "5/7:<B[3::3]> \t= ;\n"
     "6/5:<A[2::2]> \t= ;\n"
     "7/6:<B[2::3]> \t= \"tX\"[2::3] ;\n", false, two_derivations},
    // Without repair productions the jumped non-terminal is a leaf with
    // non-positive states.
    {"no repair productions", np_grammar, {{1, 2, {"tV"}}, {2, 3, {"tD"}}, {3, 4, {"tN"}}},
     "Global Earley recovery replaces the former \"tV\" starting at line 0 column 0 by \"tN tV\" generated by <NP> \"tV\".\n",
     "1/3:<NP[2..4]> \t= \"tD\"[2..3] \"tN\"[3..4] ;\n"
     "2/2:<S[1..4]> \t= <NP[1::2]> \"tV\"[2::2] <NP[2..4]> ;\n"
     "3/1:<AXIOM[1..4]> \t= <S[1..4]> ;\n", false, no_repair_productions},
    {"no generated string", np_grammar, {{1, 2, {"tV"}}, {2, 3, {"tD"}}, {3, 4, {"tN"}}},
     "Global Earley recovery replaces the former \"tV\" starting at line 0 column 0 by a string generated by <NP> \"tV\".\n",
     "1/3:<NP[2..4]> \t= \"tD\"[2..3] \"tN\"[3..4] ;\n"
     "2/2:<S[1..4]> \t= <NP[1::2]> \"tV\"[2::2] <NP[2..4]> ;\n"
     "3/1:<AXIOM[1..4]> \t= <S[1..4]> ;\n", false, no_generation},
    // Every derivation of "tA" from X: A and C derive each other, and one
    // derivation gives A -> C, a later one C -> A, both over the same
    // states.  The forest is made proper before anything reads it: C -> A,
    // which closes the cycle that the productions stored before it leave
    // open, is cut (listed under -pp before), leaving three trees.
    {"derivations closing a cycle",
     "0 AXIOM -> S\n-0.1 S -> tX X tY tA\n-0.2 X -> A\n-0.3 X -> C\n-0.4 A -> C\n-0.5 A -> tA\n-0.6 C -> A\n"
     "-0.7 C -> tA\n-0.8 S -> tC\n",
     {{1, 2, {"tX"}}, {2, 3, {"tC"}}, {3, 4, {"tY"}}, {4, 5, {"tA"}}},
     "Global Earley recovery replaces the former \"tC\" starting at line 0 column 0 by \"tA\" generated by <X>.\n",
     "1/2:<S[1..5]> \t= \"tX\"[1..2] <X[2::3]> \"tY\"[3..4] \"tA\"[4..5] ;\n"
     "2/1:<AXIOM[1..5]> \t= <S[1..5]> ;\n"
     "********************************  X P R O D S  ********************************\n"
     "3/8:<C[2::3]> \t= \"tA\"[2::3] ;\n"
     "4/5:<A[2::3]> \t= <C[2::3]> ;\n"
     "5/3:<X[2::3]> \t= <A[2::3]> ;\n"
     "6/6:<A[2::3]> \t= \"tA\"[2::3] ;\n"
     "7/7:<C[2::3]> \t= <A[2::3]> ;\n"
     "8/4:<X[2::3]> \t= <C[2::3]> ;\n", false, all_derivations, 3},
    // Over the three replaced tA, L's prediction is resumed after its tC
    // (one tC), and S's kernel item after L (tC tC tC, the replaced length).
    // Every tC but the first lies at the right end, so that one derivation
    // gives L[5::5] both its productions: L -> tC L, which derives itself,
    // is stored (listed under -pp) and cut from the forest, and L[5::5]
    // keeps its empty production.
    {"repair instance deriving itself", "0 AXIOM -> S\n-0.1 S -> tA L tB\n-0.2 L ->\n-0.3 L -> tC L\n",
     {{1, 2, {"tA"}}, {2, 3, {"tA"}}, {3, 4, {"tA"}}, {4, 5, {"tA"}}, {5, 6, {"tB", "tC"}}},
     "Global Earley recovery replaces the former \"tA tA tA\" starting at line 0 column 0 by \"tC\".\n"
     "Global Earley recovery replaces the former \"tA tA tA\" starting at line 0 column 0 by \"tC tC tC\" generated by <L>.\n",
     "1/4:<L[2..5]> \t= \"tC\"[2::5] <L[5..5]> ;\n"
     "2/3:<L[5..5]> \t= ;\n"
     "3/2:<S[1..6]> \t= \"tA\"[1..2] <L[2::5]> \"tB\"[5..6] ;\n"
     "4/2:<S[1..6]> \t= \"tA\"[1..2] <L[2..5]> \"tB\"[5..6] ;\n"
     "5/1:<AXIOM[1..6]> \t= <S[1..6]> ;\n"
     "********************************  X P R O D S  ********************************\n"
     "6/3:<L[5::5]> \t= ;\n"
     "7/4:<L[5::5]> \t= \"tC\"[5::5] <L[5::5]> ;\n"
     "8/4:<L[2::5]> \t= \"tC\"[2::5] <L[5::5]> ;\n", false, nullptr, 2},
    // Q Y X of the replaced length, 6: "tQ", then Y -> tD, then X -> tC Y,
    // Y -> tB X, X -> tC Y, Y -> tD, all but Q over states 8..8.  Y -> tB X
    // closes a cycle with X -> tC Y, stored before it, and is cut.  The
    // walk from the root alone would meet Y first and X below it, cut X's
    // only production there, and so lose X and the only tree.
    {"repair instances deriving each other", "0 AXIOM -> S\n-0.1 S -> tS Q Y X tE\n-0.2 Q -> tQ\n-0.3 Y -> tD\n"
     "-0.4 Y -> tB X\n-0.5 X -> tC Y\n",
     {{1, 2, {"tS"}}, {2, 3, {"tS"}}, {3, 4, {"tS"}}, {4, 5, {"tS"}}, {5, 6, {"tS"}}, {6, 7, {"tS"}}, {7, 8, {"tS"}},
      {8, 9, {"tE", "tQ", "tB", "tC", "tD"}}},
     "Global Earley recovery replaces the former \"tS tS tS tS tS tS\" starting at line 0 column 0 by "
     "\"tQ tD tC tB tC tD\" generated by <Q> <Y> <X>.\n",
     "1/2:<S[1..9]> \t= \"tS\"[1..2] <Q[2::8]> <Y[8::8]> <X[8::8]> \"tE\"[8..9] ;\n"
     "2/1:<AXIOM[1..9]> \t= <S[1..9]> ;\n"
     "********************************  X P R O D S  ********************************\n"
     "3/3:<Q[2::8]> \t= \"tQ\"[2::8] ;\n"
     "4/4:<Y[8::8]> \t= \"tD\"[8::8] ;\n"
     "5/6:<X[8::8]> \t= \"tC\"[8::8] <Y[8::8]> ;\n"
     "6/5:<Y[8::8]> \t= \"tB\"[8::8] <X[8::8]> ;\n", false, nullptr, 1},
    // A left recursion over the three replaced tA: L -> L tC inside L is
    // another expansion, with a room smaller by the tC after it, so the
    // first string of the replaced length is "tD tC tC" (L's loop guard keyed
    // on the remaining length alone would cut it and give "tD").
    {"left recursion of the replaced length", "0 AXIOM -> S\n-0.1 S -> tA L tB\n-0.2 L -> L tC\n-0.3 L -> tD\n",
     {{1, 2, {"tA"}}, {2, 3, {"tA"}}, {3, 4, {"tA"}}, {4, 5, {"tA"}}, {5, 6, {"tB", "tC", "tD"}}},
     "Global Earley recovery replaces the former \"tA tA tA\" starting at line 0 column 0 by \"tD tC tC\" generated by <L>.\n",
     "1/2:<S[1..6]> \t= \"tA\"[1..2] <L[2::5]> \"tB\"[5..6] ;\n"
     "2/1:<AXIOM[1..6]> \t= <S[1..6]> ;\n"
     "********************************  X P R O D S  ********************************\n"
     "3/4:<L[2::5]> \t= \"tD\"[2::5] ;\n"
     "4/3:<L[2::5]> \t= <L[2::5]> \"tC\"[5::5] ;\n"},
    // One sentence under the four range strategies: recognition stops at
    // state 2 (a tD then a tV), and each order of the ranges around it
    // meets a different first range that lets recognition go on.
    {"strategy 1 widens to the right first", np_grammar,
     {{1, 2, {"tD"}}, {2, 3, {"tV"}}, {3, 4, {"tN"}}, {4, 5, {"tD"}}, {5, 6, {"tV"}}},
     "Global Earley recovery replaces the former \"tV tN tD\" starting at line 0 column 0 by \"tN\".\n",
     "1/3:<NP[1..5]> \t= \"tD\"[1..2] \"tN\"[2::5] ;\n"
     "2/5:<S[1..6]> \t= <NP[1..5]> \"tV\"[5..6] ;\n"
     "3/1:<AXIOM[1..6]> \t= <S[1..6]> ;\n", false, right_first},
    {"strategy 2 moves the left end first", np_grammar,
     {{1, 2, {"tD"}}, {2, 3, {"tV"}}, {3, 4, {"tN"}}, {4, 5, {"tD"}}, {5, 6, {"tV"}}},
     "Global Earley recovery replaces the former \"tN tD\" starting at line 0 column 0 by \"tN\".\n"
     "Global Earley recovery replaces the former \"tD tV\" starting at line 0 column 0 by \"tD\".\n",
     "1/3:<NP[1..5]> \t= \"tD\"[1::3] \"tN\"[3::5] ;\n"
     "2/5:<S[1..6]> \t= <NP[1..5]> \"tV\"[5..6] ;\n"
     "3/1:<AXIOM[1..6]> \t= <S[1..6]> ;\n", false, left_first},
    {"strategy 3 slides windows left from the error", np_grammar,
     {{1, 2, {"tD"}}, {2, 3, {"tV"}}, {3, 4, {"tN"}}, {4, 5, {"tD"}}, {5, 6, {"tV"}}},
     "Global Earley recovery replaces the former \"tD tV\" starting at line 0 column 0 by \"tD\".\n"
     "Global Earley recovery replaces the former \"tD tV\" starting at line 0 column 0 by \"tV\".\n"
     "Global Earley recovery replaces the former \"tD tV\" starting at line 0 column 0 by \"tV tN\" generated by \"tV\" <NP>.\n",
     "1/3:<NP[1..4]> \t= \"tD\"[1::3] \"tN\"[3..4] ;\n"
     "2/5:<S[1..6]> \t= <NP[1..4]> \"tV\"[4::6] ;\n"
     "3/2:<S[1..6]> \t= <NP[1..4]> \"tV\"[4::6] <NP[6::6]> ;\n"
     "4/1:<AXIOM[1..6]> \t= <S[1..6]> ;\n"
     "********************************  X P R O D S  ********************************\n"
     "5/4:<NP[6::6]> \t= \"tN\"[6::6] ;\n", false, windows_from_the_error},
    {"strategy 4 slides windows right up to the error", np_grammar,
     {{1, 2, {"tD"}}, {2, 3, {"tV"}}, {3, 4, {"tN"}}, {4, 5, {"tD"}}, {5, 6, {"tV"}}},
     "Global Earley recovery replaces the former \"tV\" starting at line 0 column 0 by \"tN\".\n"
     "Global Earley recovery replaces the former \"tV tN\" starting at line 0 column 0 by \"tV\".\n"
     "Global Earley recovery replaces the former \"tD\" starting at line 0 column 0 by \"tN\" generated by <NP>.\n",
     "1/3:<NP[4..6]> \t= \"tD\"[4..5] \"tN\"[5::6] ;\n"
     "2/2:<S[1..6]> \t= <NP[1::2]> \"tV\"[2::4] <NP[4..6]> ;\n"
     "3/1:<AXIOM[1..6]> \t= <S[1..6]> ;\n"
     "********************************  X P R O D S  ********************************\n"
     "4/4:<NP[1::2]> \t= \"tN\"[1::2] ;\n", false, windows_up_to_the_error},
    // Field 1 allows ranges of width 0: the missing tN is inserted where
    // recognition stopped (the windows replace the tD instead).
    {"insertion where recognition stopped", np_grammar, {{1, 2, {"tN"}}, {2, 3, {"tV"}}, {3, 4, {"tD"}}},
     "Global Earley recovery inserts \"tN\".\n",
     "1/4:<NP[1..2]> \t= \"tN\"[1..2] ;\n"
     "2/3:<NP[3..4]> \t= \"tD\"[3..4] \"tN\"[4::4] ;\n"
     "3/2:<S[1..4]> \t= <NP[1..2]> \"tV\"[2..3] <NP[3..4]> ;\n"
     "4/1:<AXIOM[1..4]> \t= <S[1..4]> ;\n", false, insertions},
    // Field 2 allows a pure deletion: the second tV goes and nothing is
    // generated (the windows replace "tV tD" by "tD" instead).
    {"deletion of an input word", np_grammar,
     {{1, 2, {"tN"}}, {2, 3, {"tV"}}, {3, 4, {"tV"}}, {4, 5, {"tD"}}, {5, 6, {"tN"}}},
     "Global Earley recovery replaces the former \"tV\" starting at line 0 column 0 by the empty string.\n",
     "1/4:<NP[1..2]> \t= \"tN\"[1..2] ;\n"
     "2/3:<NP[4..6]> \t= \"tD\"[4..5] \"tN\"[5..6] ;\n"
     "3/2:<S[1..6]> \t= <NP[1..2]> \"tV\"[2..3] <NP[4..6]> ;\n"
     "4/1:<AXIOM[1..6]> \t= <S[1..6]> ;\n", false, deletions},
    // Over the replaced tA, P's prediction resumes at its second tC (tC
    // generated) and S's kernel item past P (tC tC generated): field 8
    // counts the kinds still tried after the first that made a resumption:
    // at 4 both are made, at 0 the kernel items are not tried once the
    // predictions gave one.
    {"predicted and kernel items resumed over one range", kinds_grammar, {{1, 2, {"tA"}}, {2, 3, {"tA"}}, {3, 4, {"tC"}}},
     "Global Earley recovery replaces the former \"tA\" starting at line 0 column 0 by \"tC\".\n"
     "Global Earley recovery replaces the former \"tA\" starting at line 0 column 0 by \"tC tC\" generated by <P>.\n",
     "1/4:<P[2..4]> \t= \"tC\"[2::3] \"tC\"[3..4] ;\n"
     "2/3:<S[1..4]> \t= \"tA\"[1..2] <P[2::3]> \"tC\"[3..4] ;\n"
     "3/2:<S[1..4]> \t= \"tA\"[1..2] <P[2..4]> ;\n"
     "4/1:<AXIOM[1..4]> \t= <S[1..4]> ;\n"
     "********************************  X P R O D S  ********************************\n"
     "5/4:<P[2::3]> \t= \"tC\"[2::3] \"tC\"[3::3] ;\n"},
    {"no kind tried after the predictions", kinds_grammar, {{1, 2, {"tA"}}, {2, 3, {"tA"}}, {3, 4, {"tC"}}},
     "Global Earley recovery replaces the former \"tA\" starting at line 0 column 0 by \"tC\".\n",
     "1/4:<P[2..4]> \t= \"tC\"[2::3] \"tC\"[3..4] ;\n"
     "2/2:<S[1..4]> \t= \"tA\"[1..2] <P[2..4]> ;\n"
     "3/1:<AXIOM[1..4]> \t= <S[1..4]> ;\n", false, no_kind_after_a_success},
    // No item of state 2 can be resumed inside its production: the last
    // kind completes P -> tA . tD over the replaced tA (tD generated).
    {"kernel item's production completed at the right end", completions_grammar,
     {{1, 2, {"tA"}}, {2, 3, {"tA"}}, {3, 4, {"tD"}}},
     "Global Earley recovery replaces the former \"tA\" starting at line 0 column 0 by \"tD\".\n",
     "1/4:<P[1..3]> \t= \"tA\"[1..2] \"tD\"[2::3] ;\n"
     "2/2:<S[1..4]> \t= <P[1..3]> \"tD\"[3..4] ;\n"
     "3/1:<AXIOM[1..4]> \t= <S[1..4]> ;\n"},
    // With deletions allowed, over the second tA: S -> P . tD is resumed
    // unchanged (kind 1: the empty string), P -> tA, complete at state 2, is
    // completed at state 3 instead (kind 4: the empty string, and
    // <P[1..3]> = "tA"[1..2]), and P -> tA . tD's production is completed
    // there (kind 5: tD generated).
    {"production completed at the left end, completed at the right end", completions_grammar,
     {{1, 2, {"tA"}}, {2, 3, {"tA"}}, {3, 4, {"tD"}}},
     "Global Earley recovery replaces the former \"tA\" starting at line 0 column 0 by \"tD\".\n"
     "Global Earley recovery replaces the former \"tA\" starting at line 0 column 0 by the empty string.\n"
     "Global Earley recovery replaces the former \"tA\" starting at line 0 column 0 by the empty string.\n",
     "1/3:<P[1..2]> \t= \"tA\"[1..2] ;\n"
     "2/4:<P[1..3]> \t= \"tA\"[1..2] \"tD\"[2::3] ;\n"
     "3/3:<P[1..3]> \t= \"tA\"[1..2] ;\n"
     "4/2:<S[1..4]> \t= <P[1..2]> \"tD\"[3..4] ;\n"
     "5/2:<S[1..4]> \t= <P[1..3]> \"tD\"[3..4] ;\n"
     "6/1:<AXIOM[1..4]> \t= <S[1..4]> ;\n", false, deletions},
    // The same with field 8 at 3: after kind 1, kinds 2 to 4 are tried, not
    // kind 5 (no tD generated).
    {"kinds counted from the first that made a resumption", completions_grammar,
     {{1, 2, {"tA"}}, {2, 3, {"tA"}}, {3, 4, {"tD"}}},
     "Global Earley recovery replaces the former \"tA\" starting at line 0 column 0 by the empty string.\n"
     "Global Earley recovery replaces the former \"tA\" starting at line 0 column 0 by the empty string.\n",
     "1/3:<P[1..2]> \t= \"tA\"[1..2] ;\n"
     "2/3:<P[1..3]> \t= \"tA\"[1..2] ;\n"
     "3/2:<S[1..4]> \t= <P[1..2]> \"tD\"[3..4] ;\n"
     "4/2:<S[1..4]> \t= <P[1..3]> \"tD\"[3..4] ;\n"
     "5/1:<AXIOM[1..4]> \t= <S[1..4]> ;\n", false, deletions_and_three_kinds_after_a_success},
    // Every tB after the first is replaced by a tC, both as M's own tC and
    // as a whole M that ends L's M there: L's M ends at each repair, so the
    // forest holds M from every state to every repair after it, each M
    // needed again at its state for each new left state of the M below.
    {"nested repairs", "0 AXIOM -> S\n-0.1 S -> tA L M tE\n-0.2 L -> tB L M\n-0.3 L -> tB\n-0.4 M -> tC M\n-0.5 M ->\n",
     {{1, 2, {"tA"}}, {2, 3, {"tC"}}, {3, 4, {"tB"}}, {4, 5, {"tC"}}, {5, 6, {"tB"}}, {6, 7, {"tC"}}, {7, 8, {"tB"}},
      {8, 9, {"tC"}}, {9, 10, {"tB"}}, {10, 11, {"tE"}}},
     "Global Earley recovery replaces the former \"tC\" starting at line 0 column 0 by \"tB\".\n"
     "Global Earley recovery replaces the former \"tB\" starting at line 0 column 0 by \"tC\" generated by <M>.\n"
     "Global Earley recovery replaces the former \"tB\" starting at line 0 column 0 by \"tC\".\n"
     "Global Earley recovery replaces the former \"tB\" starting at line 0 column 0 by \"tC\" generated by <M>.\n"
     "Global Earley recovery replaces the former \"tB\" starting at line 0 column 0 by \"tC\".\n"
     "Global Earley recovery replaces the former \"tB\" starting at line 0 column 0 by \"tC\" generated by <M>.\n"
     "Global Earley recovery replaces the former \"tB\" starting at line 0 column 0 by \"tC\" generated by <M>.\n",
     "1/4:<L[3..4]> \t= \"tB\"[3..4] ;\n"
     "2/3:<L[2..4]> \t= \"tB\"[2::3] <L[3..4]> <M[4..4]> ;\n"
     "3/6:<M[4..4]> \t= ;\n"
     "4/3:<L[2..5]> \t= \"tB\"[2::3] <L[3..4]> <M[4..5]> ;\n"
     "5/6:<M[5..5]> \t= ;\n"
     "6/5:<M[4..5]> \t= \"tC\"[4..5] <M[5..5]> ;\n"
     "7/3:<L[2..6]> \t= \"tB\"[2::3] <L[3..4]> <M[4..6]> ;\n"
     "8/6:<M[6..6]> \t= ;\n"
     "9/5:<M[4..6]> \t= \"tC\"[4..5] <M[5::6]> ;\n"
     "10/5:<M[4..6]> \t= \"tC\"[4..5] <M[5..6]> ;\n"
     "11/5:<M[5..6]> \t= \"tC\"[5::6] <M[6..6]> ;\n"
     "12/3:<L[2..7]> \t= \"tB\"[2::3] <L[3..4]> <M[4..7]> ;\n"
     "13/6:<M[7..7]> \t= ;\n"
     "14/5:<M[4..7]> \t= \"tC\"[4..5] <M[5..7]> ;\n"
     "15/5:<M[5..7]> \t= \"tC\"[5::6] <M[6..7]> ;\n"
     "16/5:<M[6..7]> \t= \"tC\"[6..7] <M[7..7]> ;\n"
     "17/3:<L[2..8]> \t= \"tB\"[2::3] <L[3..4]> <M[4..8]> ;\n"
     "18/6:<M[8..8]> \t= ;\n"
     "19/5:<M[6..8]> \t= \"tC\"[6..7] <M[7::8]> ;\n"
     "20/5:<M[4..8]> \t= \"tC\"[4..5] <M[5..8]> ;\n"
     "21/5:<M[5..8]> \t= \"tC\"[5::6] <M[6..8]> ;\n"
     "22/5:<M[6..8]> \t= \"tC\"[6..7] <M[7..8]> ;\n"
     "23/5:<M[7..8]> \t= \"tC\"[7::8] <M[8..8]> ;\n"
     "24/3:<L[2..9]> \t= \"tB\"[2::3] <L[3..4]> <M[4..9]> ;\n"
     "25/6:<M[9..9]> \t= ;\n"
     "26/5:<M[4..9]> \t= \"tC\"[4..5] <M[5..9]> ;\n"
     "27/5:<M[5..9]> \t= \"tC\"[5::6] <M[6..9]> ;\n"
     "28/5:<M[6..9]> \t= \"tC\"[6..7] <M[7..9]> ;\n"
     "29/5:<M[7..9]> \t= \"tC\"[7::8] <M[8..9]> ;\n"
     "30/5:<M[8..9]> \t= \"tC\"[8..9] <M[9..9]> ;\n"
     "31/3:<L[2..10]> \t= \"tB\"[2::3] <L[3..4]> <M[4..10]> ;\n"
     "32/6:<M[10..10]> \t= ;\n"
     "33/5:<M[8..10]> \t= \"tC\"[8..9] <M[9::10]> ;\n"
     "34/5:<M[4..10]> \t= \"tC\"[4..5] <M[5..10]> ;\n"
     "35/5:<M[5..10]> \t= \"tC\"[5::6] <M[6..10]> ;\n"
     "36/5:<M[6..10]> \t= \"tC\"[6..7] <M[7..10]> ;\n"
     "37/5:<M[7..10]> \t= \"tC\"[7::8] <M[8..10]> ;\n"
     "38/2:<S[1..11]> \t= \"tA\"[1..2] <L[2..9]> <M[9::10]> \"tE\"[10..11] ;\n"
     "39/2:<S[1..11]> \t= \"tA\"[1..2] <L[2..4]> <M[4..10]> \"tE\"[10..11] ;\n"
     "40/2:<S[1..11]> \t= \"tA\"[1..2] <L[2..5]> <M[5..10]> \"tE\"[10..11] ;\n"
     "41/2:<S[1..11]> \t= \"tA\"[1..2] <L[2..6]> <M[6..10]> \"tE\"[10..11] ;\n"
     "42/2:<S[1..11]> \t= \"tA\"[1..2] <L[2..7]> <M[7..10]> \"tE\"[10..11] ;\n"
     "43/2:<S[1..11]> \t= \"tA\"[1..2] <L[2..8]> <M[8..10]> \"tE\"[10..11] ;\n"
     "44/2:<S[1..11]> \t= \"tA\"[1..2] <L[2..10]> <M[10..10]> \"tE\"[10..11] ;\n"
     "45/1:<AXIOM[1..11]> \t= <S[1..11]> ;\n"
     "********************************  X P R O D S  ********************************\n"
     "46/6:<M[6::6]> \t= ;\n"
     "47/5:<M[5::6]> \t= \"tC\"[5::6] <M[6::6]> ;\n"
     "48/6:<M[8::8]> \t= ;\n"
     "49/5:<M[7::8]> \t= \"tC\"[7::8] <M[8::8]> ;\n"
     "50/6:<M[10::10]> \t= ;\n"
     "51/5:<M[9::10]> \t= \"tC\"[9::10] <M[10::10]> ;\n"},
};

// The settings the modules register at start-up, over the defaults (so
// that no earlier case's own settings stay); these sentences have no
// tokens, so their messages have no place (whatever hook an earlier test
// installed).
void effective_settings() {
  rcvr_spec = rcvr_spec_default;
  rcvr_spec_set_manager_values();
  rcvr_spec_set_dependency_values();
  earley_token_coord = nullptr;
}

class EarleyRecovery : public ::testing::TestWithParam<repair_case> {};

TEST_P(EarleyRecovery, MessagesAndRepairedForest) {
  const repair_case& c = GetParam();
  effective_settings();
  sentence s(c.grammar, c.lattice);
  long saved_budget = earley_rcvr_work_budget;
  if (c.no_budget) earley_rcvr_work_budget = -1;
  if (c.settings != nullptr) c.settings();
  run_result pp = run(s, true, false);
  EXPECT_EQ(pp.recognized, 1);
  EXPECT_EQ(messages(pp.err), c.messages);
  EXPECT_EQ(pp.out, c.forest);
  // Each message is a counted error.
  std::string m = messages(pp.err);
  EXPECT_EQ(pp.errors, static_cast<int>(std::count(m.begin(), m.end(), '\n')));
  // Every tree's yield is a sentence of the grammar (where the repairs
  // have strings below them).
  run(s, false, false, collect_yields);
  if (rcvr_spec.generate_strings && rcvr_spec.record_derivations) {
    EXPECT_FALSE(yields.empty());
    for (const std::vector<int>& w : yields) EXPECT_TRUE(derives(s.g.grammar, w));
  }
  // The consumers get a forest without cycles.
  EXPECT_FALSE(forest_has_cycle);
  if (c.trees >= 0) {
    EXPECT_EQ(forest_trees, c.trees);
  }
  earley_rcvr_work_budget = saved_budget;
  effective_settings();
}

// Each case's settings reach the recovery when a module's registration
// makes them, at start-up as the program does it: the defaults, then the
// manager's fields, then the modules' registrations (the output module's
// last).
void (*registered_settings)();
void registering_module() { registered_settings(); }

TEST(EarleyRecovery, SettingsThatAModuleRegistersReachTheRecovery) {
  void (*saved_registration)() = output_semact_registration;
  long saved_budget = earley_rcvr_work_budget;
  for (const repair_case& c : cases) {
    if (c.settings == nullptr) continue;
    SCOPED_TRACE(c.name);
    sentence s(c.grammar, c.lattice);
    rcvr_spec = rcvr_spec_default;
    registered_settings = c.settings;
    output_semact_registration = registering_module;
    // (The n-best module's registration reads the sentence's weights.)
    logprob_tables = &s.g.logprobs;
    kdsem_mngr_semact();
    logprob_tables = &compiled_logprob_tables;
    earley_token_coord = nullptr;
    earley_rcvr_work_budget = c.no_budget ? -1 : saved_budget;
    run_result pp = run(s, true, false);
    EXPECT_EQ(messages(pp.err), c.messages);
    EXPECT_EQ(pp.out, c.forest);
  }
  earley_rcvr_work_budget = saved_budget;
  output_semact_registration = saved_registration;
  effective_settings();
}

INSTANTIATE_TEST_SUITE_P(Sentences, EarleyRecovery, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<repair_case>& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p; p++) name += isalnum(*p) ? *p : '_';
                           return name;
                         });

// The module that chooses (for_semact slot 13) sees every string with its
// distance to the input and the closest one, and its answer is taken.
struct chooser_view {
  int count = 0, closest = 0;
  std::vector<long> distances;
  std::vector<std::string> strings;
};
chooser_view seen;
int (*chooser_answer)() = nullptr;

int record_and_answer() {
  seen = {};
  seen.count = earley_rcvr_repair_count();
  seen.closest = earley_rcvr_closest_repair();
  for (int k = 1; k <= seen.count; k++) {
    seen.distances.push_back(earley_rcvr_repair_distance(k));
    std::string w;
    for (int m = 0; m < earley_rcvr_repair_length(k); m++)
      w += std::string(m > 0 ? " " : "") + spf.compiledG.tstring[earley_rcvr_repair_terminal(k, m)];
    seen.strings.push_back(w);
  }
  return chooser_answer != nullptr ? chooser_answer() : 0;
}

TEST(EarleyRecovery, TheModuleChoosesAmongTheStrings) {
  struct answer_case {
    int (*answer)();
    const char* string;  // in the message
  } answers[] = {
      {[] { return 1; }, "tD tN tV tN"},
      {[] { return 0; }, "tN tV tD tN"},   // no choice: the closest
      {[] { return 99; }, "tN tV tD tN"},  // no such string: the closest
  };
  long saved_budget = earley_rcvr_work_budget;
  for (const answer_case& a : answers) {
    effective_settings();
    closest_string();
    earley_rcvr_work_budget = -1;
    chooser_answer = a.answer;
    sentence s(np_grammar, {{1, 2, {"tN"}}, {2, 3, {"tV"}}, {3, 4, {"tD"}}, {4, 5, {"tV"}}});
    run_result r = run(s, false, false, nullptr, nullptr, record_and_answer);
    EXPECT_EQ(messages(r.err), "Global Earley trivial recovery replaces the former \"tN tV tD tV\" starting at line 0 "
                               "column 0 by \"" + std::string(a.string) + "\" generated by <AXIOM>.\n");
    EXPECT_EQ(seen.count, 2);
    EXPECT_EQ(seen.strings, (std::vector<std::string>{"tD tN tV tN", "tN tV tD tN"}));
    EXPECT_EQ(seen.distances, (std::vector<long>{4, 1}));
    EXPECT_EQ(seen.closest, 2);
  }
  chooser_answer = nullptr;
  earley_rcvr_work_budget = saved_budget;
  effective_settings();
}

// A grammar with every string of every length and many derivations of
// each: the distance choice compares at most 16 strings, and each repair
// stays a sentence of the grammar.
TEST(EarleyRecovery, TheStringsComparedAreBounded) {
  long saved_budget = earley_rcvr_work_budget;
  seen = {};
  effective_settings();
  closest_string();
  rcvr_spec.derivation_bound = 0;
  earley_rcvr_work_budget = -1;
  const char* grammar = "0 AXIOM -> E\n-0.1 E -> E E\n-0.2 E -> tN\n-0.3 E -> tP\n-0.4 E -> tN tV\n";
  std::vector<edge> words;
  for (int i = 1; i <= 8; i++) words.push_back({i, i + 1, {i == 1 ? "tV" : i % 2 ? "tN" : "tP"}});
  sentence s(grammar, words);
  run_result r = run(s, false, false, collect_yields, nullptr, record_and_answer);
  EXPECT_EQ(r.recognized, 1);
  EXPECT_EQ(seen.count, 16);
  for (long d : seen.distances) EXPECT_GE(d, 0);
  EXPECT_FALSE(yields.empty());
  for (const std::vector<int>& w : yields) EXPECT_TRUE(derives(s.g.grammar, w));
  earley_rcvr_work_budget = saved_budget;
  effective_settings();
}

// `w` repeated `times` times, separated by blanks.
std::string repeated(const std::string& w, int times) {
  std::string r;
  for (int i = 0; i < times; i++) r += (i > 0 ? " " : "") + w;
  return r;
}

// Where the exact length needs an expansion that the loop guard cuts
// (Q -> Q E inside Q, E empty, keeps Q's room), X's first production P Q
// fails after every derivation of P, 2^n of them (A -> tA and A -> B -> tA);
// its second, tZ repeated, has the replaced length.  With n = 3 the
// enumeration gets there; with n = 16 it ends at its bound of failed steps
// first and the repair takes the minimal length, P's first derivation and
// tD.
TEST(EarleyRecovery, AnEnumerationThatExplodesEndsAtItsBound) {
  struct bound_case {
    int n;
    bool exact;
  } bound_cases[] = {{3, true}, {16, false}};
  for (const bound_case& c : bound_cases) {
    SCOPED_TRACE(c.n);
    effective_settings();
    std::string grammar = "0 AXIOM -> S\n-0.1 S -> tS X tF\n-0.2 X -> P Q\n-0.3 X -> " + repeated("tZ", c.n + 3) +
                          "\n-0.4 P -> " + repeated("A", c.n) +
                          "\n-0.5 A -> tA\n-0.6 A -> B\n-0.7 B -> tA\n-0.8 Q -> Q E\n-0.9 Q -> tD\n-0.9 E ->\n"
                          "-0.9 E -> tE tE\n";
    std::vector<edge> lattice;
    for (int i = 1; i <= c.n + 4; i++) lattice.push_back({i, i + 1, {"tS"}});
    lattice.push_back({c.n + 5, c.n + 6, {"tF", "tZ", "tA", "tD", "tE"}});
    sentence s(grammar, lattice);
    run_result r = run(s, false, false);
    EXPECT_EQ(r.recognized, 1);
    std::string string = c.exact ? repeated("tZ", c.n + 3) : repeated("tA", c.n) + " tD";
    EXPECT_EQ(messages(r.err), "Global Earley recovery replaces the former \"" + repeated("tS", c.n + 3) +
                                   "\" starting at line 0 column 0 by \"" + string + "\" generated by <X>.\n");
  }
  effective_settings();
}

// Z -> Y1, Y1 -> Y2, .., Y<length-1> -> Z: a cycle of `length` unit
// productions, then Z -> tC; the string of L -> Z L is tC repeated.
std::string unit_cycle(int length) {
  std::string g = "0 AXIOM -> S\n0 S -> tA L tB\n0 L ->\n0 L -> Z L\n0 Z -> Y1\n";
  for (int i = 1; i < length; i++)
    g += "0 Y" + std::to_string(i) + " -> " + (i + 1 < length ? "Y" + std::to_string(i + 1) : "Z") + "\n";
  return g + "0 Z -> tC\n";
}

// The string, as its message writes it (between double quotes, or "the
// empty string"), of the repair of tA, then tA `words` times, then a word
// of the terminals `last`, by S -> tA .. tB.
std::string long_repair(const std::string& grammar, int words, const std::vector<std::string>& last) {
  std::vector<edge> lattice{{1, 2, {"tA"}}};
  for (int i = 2; i <= words + 1; i++) lattice.push_back({i, i + 1, {"tA"}});
  lattice.push_back({words + 2, words + 3, last});
  sentence s(grammar, lattice);
  run_result r = run(s, false, false);
  EXPECT_EQ(r.recognized, 1);
  std::string m = messages(r.err);
  size_t column = m.rfind(" column ");
  size_t at = column == std::string::npos ? column : m.find(" by ", column);
  if (at == std::string::npos) {
    ADD_FAILURE() << m;
    return "";
  }
  size_t end = m.find(" generated by ", at);
  return m.substr(at + 4, end == std::string::npos ? std::string::npos : end - at - 4);
}

// A long string of the replaced length is found whole: not cut for the
// steps on the way to it, nor for a few steps that fail per terminal.  With
// no failure (L -> tC L); where the loop guard blocks Z inside Z with the
// same room (W empty): three left recursions fail once each per tC, a cycle
// of ten unit productions back to Z ten times; and where X's first
// alternative fails after its 4,096 terminals (Q cannot take the 3 left:
// the loop guard again), five steps per terminal unwinding it before the
// second alternative gives the string.
TEST(EarleyRecovery, ALongExactStringIsFoundWhole) {
  const std::string recursions =
      "0 AXIOM -> S\n0 S -> tA L tB\n0 L ->\n0 L -> Z L\n0 Z -> Z W\n0 Z -> Z W W\n0 Z -> Z W W W\n0 Z -> tC\n"
      "0 W ->\n0 W -> tD\n";
  std::string backtrack =
      "0 AXIOM -> S\n0 S -> tA X tB\n0 X -> D0 Q\n0 X -> R\n0 R -> tZ R\n0 R -> tZ\n0 Q -> Q E\n0 Q -> tD\n"
      "0 E ->\n0 E -> tE tE\n0 D12 -> tC\n";
  for (int i = 0; i < 12; i++)
    backtrack += "0 D" + std::to_string(i) + " -> D" + std::to_string(i + 1) + " D" + std::to_string(i + 1) + "\n";
  struct long_case {
    const char* name;
    std::string grammar;
    std::vector<std::string> last;  // the terminals of the last word
    int words;
    const char* terminal;  // the string's terminal, `words` times
  } cases[] = {
      {"no failure", "0 AXIOM -> S\n-0.1 S -> tA L tB\n-0.2 L ->\n-0.3 L -> tC L\n", {"tB", "tC"}, 7000, "tC"},
      {"left recursions", recursions, {"tB", "tC", "tD"}, 7000, "tC"},
      {"left recursions", recursions, {"tB", "tC", "tD"}, 20000, "tC"},
      {"unit cycle", unit_cycle(10), {"tB", "tC"}, 7000, "tC"},
      {"backtrack", backtrack, {"tB", "tC", "tD", "tE", "tZ"}, 4096 + 3, "tZ"},
  };
  for (const long_case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.words));
    effective_settings();
    std::string string = long_repair(c.grammar, c.words, c.last);
    EXPECT_TRUE(string == "\"" + repeated(c.terminal, c.words) + "\"") << string.substr(0, 100);
  }
}

// The failed steps are bounded by 20,000 and 64 more per terminal that the
// string reached: a cycle of 100 unit productions fails 100 steps per tC,
// within the bound for 100 terminals, past it for 1,000, where the repair
// takes the minimal length, the empty string.
TEST(EarleyRecovery, ASearchFailingManyStepsPerTerminalEndsAtItsBound) {
  struct cut_case {
    int words;
    bool exact;
  } cases[] = {{100, true}, {1000, false}};
  for (const cut_case& c : cases) {
    SCOPED_TRACE(c.words);
    effective_settings();
    EXPECT_EQ(long_repair(unit_cycle(100), c.words, {"tB", "tC"}),
              c.exact ? "\"" + repeated("tC", c.words) + "\"" : "the empty string");
  }
}

// The exact-length tables across their 64-length words and through unit
// links: R derives 5, R R tD and, through U -> N R with N empty or 64 tE
// (four M of 16),
// its own lengths plus 64, so odd lengths only, and past 64 more of them.
// A range of c words that R replaces takes a string of c terminals when R
// derives c (by a count of its lengths here), else R's minimal length, 5.
TEST(EarleyRecovery, ExactLengthsAcrossWordsAndUnitLinks) {
  std::string m16;
  for (int i = 0; i < 16; i++) m16 += " tE";
  std::string grammar =
      "0 AXIOM -> S\n-0.1 S -> tA R tB\n-0.2 R -> U\n-0.3 R -> tC tC tC tC tC\n"
      "-0.4 R -> R R tD\n-0.5 U -> N R\n-0.6 N ->\n-0.7 N -> M M M M\n-0.8 M ->" + m16 + "\n";
  const int most = 260;
  std::vector<bool> derives_length(most + 1, false);
  derives_length[5] = true;
  for (bool grew = true; grew;) {
    grew = false;
    for (int k = 0; k <= most; k++) {
      bool d = derives_length[k] || (k >= 64 && derives_length[k - 64]);
      for (int a = 0; a + 1 < k && !d; a++) d = derives_length[a] && derives_length[k - 1 - a];
      if (d && !derives_length[k]) derives_length[k] = grew = true;
    }
  }
  for (int c : {9, 63, 64, 65, 69, 127, 128, 129, 133, 191, 192, 193, 255, 256, 257}) {
    SCOPED_TRACE(c);
    effective_settings();
    std::string string = long_repair(grammar, c, {"tB", "tC", "tD", "tE"});
    long terminals = string.empty() || string[0] != '"' ? 0 : std::count(string.begin(), string.end(), ' ') + 1;
    EXPECT_EQ(terminals, derives_length[static_cast<size_t>(c)] ? c : 5) << string;
  }
  effective_settings();
}

// Two productions of D in progress at the left end of the range with other
// origins: D -> tN tN . tN from 2, where S -> tA . D tB waits, and
// D -> tN . tN tN from 3, where S -> tA tC . D tE waits.  Over tQ, the
// right end reads tB: completing the first goes on there, the second does
// not, and each is validated for its own origins.
TEST(EarleyRecovery, ACompletionIsValidatedForItsOwnOrigins) {
  effective_settings();
  sentence s("0 AXIOM -> S\n-0.1 S -> tA D tB\n-0.2 S -> tA tC D tE\n-0.3 D -> tN tN tN\n-0.4 S -> tQ\n",
             {{1, 2, {"tA", "tE"}}, {2, 3, {"tC", "tN"}}, {3, 4, {"tN"}}, {4, 5, {"tQ"}}, {5, 6, {"tB"}}});
  run_result r = run(s, false, false);
  EXPECT_EQ(r.recognized, 1);
  EXPECT_EQ(messages(r.err),
            "Global Earley recovery replaces the former \"tQ\" starting at line 0 column 0 by \"tN\".\n");
  effective_settings();
}

// Without repair productions the input a repair replaced stays in the
// forest as terminal instances, and the jumped non-terminal is a leaf.
bool replaced_input_kept;
bool jumped_is_leaf;
int tV_code, NP_code;

bool look_at_repair() {
  const spf_outputG& g = spf.outputG;
  replaced_input_kept = XxYxZ_is_set(&g.Txixj2Tij_hd, -tV_code, 1, 2) != 0;
  int A = XxYxZ_is_set(&g.Axixj2Aij_hd, NP_code, -1, -2);
  jumped_is_leaf = A != 0 && spf_is_special_Aij(A);
  return true;
}

TEST(EarleyRecovery, WithoutRepairProductionsTheReplacedInputStays) {
  for (bool record : {true, false}) {
    effective_settings();
    rcvr_spec.record_derivations = record;
    sentence s(np_grammar, {{1, 2, {"tV"}}, {2, 3, {"tD"}}, {3, 4, {"tN"}}});
    tV_code = terminal_code(s.g, "tV");
    NP_code = 0;
    for (int A = 1; A <= s.g.grammar.nt_nb; A++)
      if (std::string(s.g.grammar.ntstring[A]) == "NP") NP_code = A;
    run_result r = run(s, false, false, look_at_repair);
    EXPECT_EQ(r.recognized, 1);
    EXPECT_EQ(replaced_input_kept, !record);
    EXPECT_EQ(jumped_is_leaf, !record);
  }
  effective_settings();
}

// print_symb: terminal and non-terminal instances, bounds inside and
// outside the DAG, unknown bounds.
TEST(EarleyRecovery, PrintSymbol) {
  sentence s(np_grammar, {{1, 2, {"tV"}}, {2, 3, {"tD"}}, {3, 4, {"tN"}}});
  int tD = terminal_code(s.g, "tD");
  struct symbol_case {
    int symbol, left, right;
    const char* text;
  } cases[] = {
      {-tD, 1, 2, "\"tD\"[1..2] "},
      {-tD, -2, -3, "\"tD\"[2::3] "},
      {-tD, 3, 5, "\"tD\"[3::5] "},
      {2, 1, 4, "<S[1..4]> "},
      {2, 0, 4, "<S[*..4]> "},
      {2, 2, -2, "<S[2::2]> "},
  };
  for (const symbol_case& c : cases) {
    FILE* f = tmpfile();
    print_symb(f, c.symbol, c.left, c.right);
    EXPECT_EQ(drain(f), c.text) << c.symbol << " " << c.left << " " << c.right;
  }
}

// Random small grammars and lattices: a lattice that the grammar derives
// (by the brute-force enumeration) is parsed without any repair; any other
// one whose sentence grammar exists is repaired, and every tree of the
// repaired forest has a yield that the grammar derives.
void random_grammars_and_lattices(void (*settings)()) {
  effective_settings();
  if (settings != nullptr) settings();
  std::mt19937 rng(2026);
  const char* const terminals[] = {"tA", "tB", "tC"};
  const char* const nts[] = {"AXIOM", "N1", "N2", "N3"};
  int members = 0, repaired = 0;
  for (int round = 0; round < 150; round++) {
    std::string grammar = "0 AXIOM -> N1\n";
    int prods = 3 + static_cast<int>(rng() % 5);
    for (int p = 0; p < prods; p++) {
      grammar += "-0.1 " + std::string(nts[1 + rng() % 3]) + " ->";
      int len = static_cast<int>(rng() % 4);
      for (int k = 0; k < len; k++)
        grammar += std::string(" ") + (rng() % 2 ? terminals[rng() % 3] : nts[1 + rng() % 3]);
      grammar += "\n";
    }
    // Every terminal and non-terminal is known to the grammar.
    grammar += "-0.5 N1 -> tA tB tC\n-0.5 N2 -> N2 N3\n-0.5 N3 -> N3 N2\n";
    std::vector<edge> lattice;
    int words = 1 + static_cast<int>(rng() % 5);
    for (int i = 1; i <= words; i++) {
      std::vector<std::string> ts{terminals[rng() % 3]};
      if (rng() % 4 == 0) ts.push_back(terminals[rng() % 3]);
      lattice.push_back({i, i + 1, ts});
    }
    SCOPED_TRACE(grammar);
    sentence s(grammar, lattice);
    brute_force bf(s);
    bool member = bf.derivable.count({1, 1, s.final_state}) != 0;
    run_result r = run(s, false, false, collect_yields);
    if (r.err.find("No reduced sub-grammar") != std::string::npos) {
      EXPECT_FALSE(member);
      continue;
    }
    EXPECT_EQ(r.recognized, 1);
    if (member) {
      members++;
      EXPECT_EQ(r.errors, 0) << r.err;
      EXPECT_EQ(r.err.find("Global Earley"), std::string::npos) << r.err;
    } else {
      repaired++;
      EXPECT_NE(r.err.find("Global Earley"), std::string::npos) << r.err;
    }
    EXPECT_FALSE(yields.empty());
    for (const std::vector<int>& w : yields) EXPECT_TRUE(derives(s.g.grammar, w));
  }
  EXPECT_GT(members, 10);
  EXPECT_GT(repaired, 10);
  effective_settings();
}

TEST(EarleyRecovery, RandomGrammarsAndLattices) { random_grammars_and_lattices(nullptr); }

// The same with the closest strings and up to three derivations of each.
TEST(EarleyRecovery, RandomGrammarsAndLatticesWithClosestStringsAndDerivations) {
  random_grammars_and_lattices([] {
    rcvr_spec.repair_choice = 2;
    rcvr_spec.derivation_bound = 3;
  });
}

// The same under the other range strategies, and with insertions and pure
// deletions allowed.
TEST(EarleyRecovery, RandomGrammarsAndLatticesUnderEveryRangeStrategy) {
  for (void (*strategy)() : {right_first, left_first, windows_up_to_the_error}) random_grammars_and_lattices(strategy);
}

// Under every range strategy, with insertions, with deletions (the
// completions at the right end of productions complete at the left end
// then make resumptions that derivations use) and with both.
void (*strategy_of_round)();
void (*costs_of_round)();
void strategy_and_costs() {
  strategy_of_round();
  costs_of_round();
}
void insertions_and_deletions() {
  insertions();
  deletions();
}

TEST(EarleyRecovery, RandomGrammarsAndLatticesWithInsertionsOrDeletions) {
  for (void (*costs)() : {insertions, deletions, insertions_and_deletions}) {
    left_completions_used = 0;
    for (void (*strategy)() : {right_first, left_first, windows_from_the_error, windows_up_to_the_error}) {
      strategy_of_round = strategy;
      costs_of_round = costs;
      random_grammars_and_lattices(strategy_and_costs);
    }
    if (costs != insertions) {
      EXPECT_GT(left_completions_used, 0);
    }
  }
}

}  // namespace

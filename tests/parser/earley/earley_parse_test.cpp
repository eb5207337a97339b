// The Earley parser end to end on small grammars: the forest it stores
// (the -pp listing) and its signature with the tree count (-ptn), checked
// against a brute-force enumeration of the derivations of the lattice.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "earley_support.h"
#include "kdspf.h"

using namespace earley_test;

namespace {

struct parse_case {
  const char* name;
  const char* grammar;
  std::vector<edge> lattice;
};

const parse_case cases[] = {
    {"ambiguous attachment",
     "0 AXIOM -> E\n-0.1 E -> E tP E\n-0.2 E -> tN\n",
     {{1, 2, {"tN"}}, {2, 3, {"tP"}}, {3, 4, {"tN"}}, {4, 5, {"tP"}}, {5, 6, {"tN"}}}},
    {"nullable and empty productions",
     "0 AXIOM -> NP\n-0.1 NP -> Det Adjs tN\n-0.1 Det -> tDET\n-0.5 Det ->\n-0.2 Adjs ->\n"
     "-0.3 Adjs -> tADJ Adjs\n",
     {{1, 2, {"tADJ"}}, {2, 3, {"tADJ"}}, {3, 4, {"tN"}}}},
    {"nullable axiom over a non-empty input",
     "0 AXIOM -> L\n-0.1 L ->\n-0.1 L -> L tA\n-0.1 L -> L O\n-0.3 O ->\n",
     {{1, 2, {"tA"}}, {2, 3, {"tA"}}}},
    {"left recursion",
     "0 AXIOM -> L\n-0.1 L -> L tA\n-0.2 L -> tA\n",
     {{1, 2, {"tA"}}, {2, 3, {"tA"}}, {3, 4, {"tA"}}, {4, 5, {"tA"}}}},
    {"right recursion",
     "0 AXIOM -> R\n-0.1 R -> tA R\n-0.2 R -> tA\n",
     {{1, 2, {"tA"}}, {2, 3, {"tA"}}, {3, 4, {"tA"}}, {4, 5, {"tA"}}}},
    // States reached twice (the bypass is taken first): the second time
    // their items already hold origins that the completions below bring.
    {"right recursion over a lattice with bypasses",
     "0 AXIOM -> L\n-0.1 L -> S tE L\n-0.2 L -> S\n-0.3 S -> C S\n-0.4 S -> C\n-0.5 S -> D S\n-0.6 C -> tA\n"
     "-0.7 C -> tB\n-0.8 D -> tA\n",
     {{1, 2, {"tA"}}, {2, 3, {"tB", "tA"}}, {3, 4, {"tA"}}, {3, 5, {"tA"}}, {4, 5, {"tB"}}, {4, 6, {"tA", "tB"}},
      {5, 6, {"tA"}}, {6, 7, {"tE"}}, {7, 8, {"tA", "tB"}}, {8, 9, {"tB"}}}},
    {"cycle through a nullable symbol",
     "0 AXIOM -> A\n-0.1 A -> A B\n-0.2 A -> tA\n-0.3 A -> A tA\n-0.4 B ->\n-0.5 B -> tB\n",
     {{1, 2, {"tA"}}, {2, 3, {"tB"}}, {3, 4, {"tA"}}}},
    {"lattice with alternative terminals and a bypass",
     "0 AXIOM -> S\n-0.1 S -> NP VP\n-0.1 NP -> tD tN\n-0.2 NP -> tN\n-0.2 NP -> tN tN\n"
     "-0.1 VP -> tV\n-0.2 VP -> tV NP\n-0.3 VP -> tV tN\n",
     {{1, 2, {"tD", "tN"}}, {2, 3, {"tN", "tV"}}, {1, 3, {"tN"}}, {3, 4, {"tV", "tN"}}, {4, 5, {"tN", "tV"}}}},
    {"two parses sharing every instance",
     "0 AXIOM -> S\n-0.1 S -> X tC\n-0.1 S -> Y tC\n-0.1 X -> tA tB\n-0.1 Y -> tA tB\n",
     {{1, 2, {"tA"}}, {2, 3, {"tB"}}, {3, 4, {"tC"}}}},
};

class EarleyParse : public ::testing::TestWithParam<parse_case> {};

TEST_P(EarleyParse, ForestAndTreeCountMatchTheEnumeration) {
  const parse_case& c = GetParam();
  sentence s(c.grammar, c.lattice);
  brute_force bf(s);

  run_result pp = run(s, true, false);
  EXPECT_EQ(pp.recognized, 1);
  std::vector<int> numbers;
  EXPECT_EQ(pp_lines(pp.out, &numbers), bf.reachable()) << pp.out;
  for (size_t k = 0; k < numbers.size(); k++) EXPECT_EQ(numbers[k], static_cast<int>(k) + 1) << pp.out;

  run_result ptn = run(s, false, true);
  EXPECT_EQ(ptn.out, bf.signature());
}

INSTANTIATE_TEST_SUITE_P(Grammars, EarleyParse, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<parse_case>& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p; p++) name += isalnum(*p) ? *p : '_';
                           return name;
                         });

// Right recursion over n words that are each tA (C) or tB (D): the forest
// and its 2^n trees by counting.
const char* const recursion_grammar =
    "0 AXIOM -> R\n-0.1 R -> C R\n-0.2 R -> D R\n-0.3 R -> C\n-0.4 R -> D\n-0.5 C -> tA\n-0.6 D -> tB\n";

std::vector<edge> either_terminal(int n) {
  std::vector<edge> lattice;
  for (int k = 1; k <= n; k++) lattice.push_back({k, k + 1, {"tA", "tB"}});
  return lattice;
}

std::string recursion_signature(int n) {
  // Counts from 1e9 on are written with an exponent.
  double trees = std::ldexp(1.0, n);
  char count[32];
  snprintf(count, sizeof count, trees < 1e9 ? "%.f" : "%e", trees);
  // AXIOM, then R at every start, C and D at every word.
  return "Shared Parse Forest = (|N|=" + std::to_string(3 * n + 1) + ", |T|=" + std::to_string(2 * n) +
         ", |P|=" + std::to_string(4 * n + 1) + ", S=1, |outpuG|=" + std::to_string(10 * n) +
         ", TreeCount=" + count + ")\n";
}

TEST(EarleyParse, RightRecursionSignatureByCounting) {
  sentence s(recursion_grammar, either_terminal(4));
  EXPECT_EQ(recursion_signature(4), brute_force(s).signature());
}

// Each state completes R again from every origin below it, which the
// recogniser takes from its records of earlier completions; past 32 states
// their origin sets span two words.  The longer sentence goes first: the
// other's tables are carved from the storage it filled, kept for the run.
TEST(EarleyParse, LongRightRecursionsMatchTheCount) {
  for (int n : {60, 40}) {
    SCOPED_TRACE(n);
    sentence s(recursion_grammar, either_terminal(n));
    EXPECT_EQ(run(s, false, true).out, recursion_signature(n));
  }
}

// The Pij numbering: states from left to right, and at each state the
// sentence grammar's productions from the highest number down.
TEST(EarleyParse, ConstructionOrderOfTheWorkedExample) {
  sentence s("0 AXIOM -> S\n-0.1 S -> NP*0 t12\n-0.2 NP*0 -> t10 NP*1\n-0.3 NP*1 -> t11\n",
             {{1, 2, {"t10"}}, {2, 3, {"t11"}}, {3, 4, {"t12"}}});
  run_result pp = run(s, true, false);
  EXPECT_EQ(pp.out,
            "1/4:<NP*1[2..3]> \t= \"t11\"[2..3] ;\n"
            "2/3:<NP*0[1..3]> \t= \"t10\"[1..2] <NP*1[2..3]> ;\n"
            "3/2:<S[1..4]> \t= <NP*0[1..3]> \"t12\"[3..4] ;\n"
            "4/1:<AXIOM[1..4]> \t= <S[1..4]> ;\n");
  run_result ptn = run(s, false, true);
  EXPECT_EQ(ptn.out, "Shared Parse Forest = (|N|=4, |T|=3, |P|=4, S=1, |outpuG|=10, TreeCount=1)\n");
}

// A sentence with more (state, item) pairs than the reducer indexes
// directly, so that its useful sets are found through the hashed table:
// left recursion over a chain of words, each word with terminals of its own.
TEST(EarleyParse, ForestOfASentenceWithManyItemsAtManyStates) {
  const int words = 100, per_word = 16;
  std::string grammar = "0 AXIOM -> S\n-0.1 S -> S X\n-0.1 S -> X\n";
  for (int t = 1; t <= words * per_word; t++) grammar += "-0.1 X -> t" + std::to_string(t) + "\n";
  std::vector<edge> lattice;
  std::multiset<std::string> expected;
  auto span = [](int i, int j) { return "[" + std::to_string(i) + ".." + std::to_string(j) + "]"; };
  for (int w = 1; w <= words; w++) {
    lattice.push_back({w, w + 1, {}});
    for (int k = 1; k <= per_word; k++) {
      int t = (w - 1) * per_word + k;
      std::string name = "t" + std::to_string(t);
      lattice.back().terminals.push_back(name);
      expected.insert(std::to_string(3 + t) + ":<X" + span(w, w + 1) + "> \t= \"" + name + "\"" + span(w, w + 1) + " ;");
    }
    if (w == 1)
      expected.insert("3:<S[1..2]> \t= <X[1..2]> ;");
    else
      expected.insert("2:<S" + span(1, w + 1) + "> \t= <S" + span(1, w) + "> <X" + span(w, w + 1) + "> ;");
  }
  expected.insert("1:<AXIOM" + span(1, words + 1) + "> \t= <S" + span(1, words + 1) + "> ;");
  sentence s(grammar, lattice);
  run_result pp = run(s, true, false);
  EXPECT_EQ(pp.recognized, 1);
  std::vector<int> numbers;
  EXPECT_EQ(pp_lines(pp.out, &numbers), expected);
  for (size_t k = 0; k < numbers.size(); k++) ASSERT_EQ(numbers[k], static_cast<int>(k) + 1);
}

}  // namespace

// The recogniser against a brute-force one written for the tests: on
// random grammars and lattices, the parser accepts a lattice without a
// repair exactly when some path of it is a sentence of the grammar.
#include <gtest/gtest.h>

#include "brute_grammar.h"
#include "earley_support.h"

using namespace earley_test;

namespace {

std::vector<edge> as_edges(const std::vector<brute::lattice_edge>& lattice) {
  std::vector<edge> out;
  for (const brute::lattice_edge& e : lattice) out.push_back({e.p, e.q, e.terminals});
  return out;
}

// The brute-force recogniser on answers known by hand, so that the random
// comparison below compares with something right.
struct known_case {
  const char* name;
  const char* grammar;
  std::vector<brute::lattice_edge> lattice;
  bool is_sentence;
};

const known_case known[] = {
    {"right recursion", "0 AXIOM -> R\n-0.1 R -> tA R\n-0.1 R -> tA\n", {{1, 2, {"tA"}}, {2, 3, {"tA"}}}, true},
    {"a terminal too many", "0 AXIOM -> tA tB\n", {{1, 2, {"tA"}}, {2, 3, {"tB"}}, {3, 4, {"tB"}}}, false},
    {"nullable symbols around a word", "0 AXIOM -> E tA E\n-0.1 E ->\n-0.1 E -> E tB\n", {{1, 2, {"tA"}}}, true},
    {"nullable symbol that is needed", "0 AXIOM -> E tA E\n-0.1 E ->\n-0.1 E -> E tB\n", {{1, 2, {"tB"}}}, false},
    {"unit cycle", "0 AXIOM -> A\n-0.1 A -> B\n-0.1 B -> A\n-0.1 B -> tA\n", {{1, 2, {"tA"}}}, true},
    {"unproductive symbol", "0 AXIOM -> A tA\n-0.1 A -> A tB\n", {{1, 2, {"tB"}}, {2, 3, {"tA"}}}, false},
    {"only the bypass is a sentence", "0 AXIOM -> tA tC\n",
     {{1, 2, {"tA"}}, {1, 3, {"tA"}}, {2, 3, {"tB"}}, {3, 4, {"tC"}}}, true},
    {"alternatives on one transition", "0 AXIOM -> tA tB\n", {{1, 2, {"tB", "tA"}}, {2, 3, {"tA", "tB"}}}, true},
    {"balanced brackets, unbalanced input", "0 AXIOM -> P\n-0.1 P -> tL P tR\n-0.1 P -> tL tR\n",
     {{1, 2, {"tL"}}, {2, 3, {"tL"}}, {3, 4, {"tR"}}}, false},
};

TEST(BruteForceRecogniser, KnownAnswers) {
  for (const known_case& c : known) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(brute::grammar::from_kdg(c.grammar).accepts(c.lattice), c.is_sentence);
  }
}

TEST(BruteForceRecogniser, GeneratedSentencesAreSentences) {
  brute::rng r(11);
  int found = 0;
  for (int k = 0; k < 200; k++) {
    brute::grammar g = brute::random_grammar(r);
    std::vector<std::string> s;
    if (!brute::random_sentence(g, r, 6, &s)) continue;
    found++;
    ASSERT_LE(s.size(), 6u);
    EXPECT_TRUE(g.accepts(s)) << g.kdg_text() << brute::lattice_text(brute::chain(s));
  }
  EXPECT_GT(found, 100);
}

// Per grammar: lattices around sentences of the language (with alternative
// terminals and bypasses, which may or may not keep a sentence) and random
// strings, most of which are not sentences.
TEST(EarleyOracle, RecogniserAcceptsExactlyTheLatticesWithASentence) {
  brute::rng r(20261215);
  int accepted = 0, rejected = 0;
  for (int k = 0; k < 300; k++) {
    brute::grammar_shape shape;
    shape.nonterminals = 2 + r.below(3);
    shape.terminals = 2 + r.below(3);
    shape.max_rhs = 2 + r.below(3);
    brute::grammar g = brute::random_grammar(r, shape);
    std::vector<std::string> terminals = g.terminals();
    if (terminals.empty()) continue;
    std::vector<std::vector<brute::lattice_edge>> lattices;
    std::vector<std::string> words;
    for (int n = 0; n < 2; n++)
      if (brute::random_sentence(g, r, 7, &words)) {
        lattices.push_back(brute::chain(words));
        lattices.push_back(brute::random_lattice(r, words, terminals));
      }
    for (int n = 0; n < 2; n++) lattices.push_back(brute::chain(brute::random_string(r, terminals, 6)));
    lattices.push_back(brute::random_lattice(r, brute::random_string(r, terminals, 6), terminals));

    const std::string text = g.kdg_text();
    for (const std::vector<brute::lattice_edge>& lattice : lattices) {
      bool expected = g.accepts(lattice);
      (expected ? accepted : rejected)++;
      sentence s(text, as_edges(lattice));
      run_result got = run(s, false, false);
      // Any other lattice is repaired by the recovery, or rejected before
      // it when its terminals leave no sentence grammar.
      bool repaired = got.err.find("Global Earley") != std::string::npos;
      bool no_grammar = got.err.find("No reduced sub-grammar") != std::string::npos;
      EXPECT_EQ(got.recognized != 0 && !repaired, expected) << text << brute::lattice_text(lattice) << "\n" << got.err;
      if (expected)
        EXPECT_EQ(got.errors, 0) << text << brute::lattice_text(lattice) << "\n" << got.err;
      else
        EXPECT_TRUE(repaired ? got.recognized != 0 : no_grammar && got.errors == 1)
            << text << brute::lattice_text(lattice) << "\n" << got.err;
    }
  }
  // Both answers are common enough for the comparison to mean something.
  EXPECT_GT(accepted, 400);
  EXPECT_GT(rejected, 400);
}

}  // namespace

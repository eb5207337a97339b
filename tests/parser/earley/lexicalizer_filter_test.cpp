// The lexicalizer's optional filters, the right-side sequence check (-crs)
// and the dynamic set automaton (-dsa): which productions they take out of
// the sentence grammar, that the forest of the sentence stays the same, and
// that a sentence they filter out entirely is rejected like any sentence
// without a derivation.
#include <gtest/gtest.h>

#include <random>

#include "earley_support.h"
#include "kdlexicalizer.h"
#include "stderr_capture.h"

using namespace earley_test;

namespace {

struct filter_options {
  int crs;
  bool dsa;
};

// Sets the filter options for the lifetime of the object.
struct with_filters {
  with_filters(filter_options o) {
    IS_CHECK_RHS_SEQUENCES = o.crs;
    IS_DYNAMIC_SET_AUTOMATON = o.dsa;
  }
  ~with_filters() {
    IS_CHECK_RHS_SEQUENCES = 0;
    IS_DYNAMIC_SET_AUTOMATON = false;
  }
};

// The compiled productions of the sentence grammar, in its numbering order
// (empty when the lexicalizer fails).
std::vector<int> sentence_productions(sentence& s, filter_options o) {
  with_filters f(o);
  is_print_time = false;
  s.build_idag();
  stderr_capture quiet;
  std::vector<int> kept;
  if (lexicalizer2basic_item_set(true, true, true)) {
    const insideG_record& G = spf.insideG;
    kept.assign(G.prod2old_prod + 1, G.prod2old_prod + G.prod_nb + 1);
    EXPECT_TRUE(kdba_is_full(basic_item_set));
  }
  idag_t_stack_restore();
  lexicalizer_free();
  spf_free_insideG(&spf.insideG);
  kderr_mngr(KD_ERR_ZERO_COUNTS);
  return kept;
}

// The -pp listing (without Pij numbers) and the -ptn line of a run.
struct forest {
  int recognized;
  std::multiset<std::string> pp;
  std::string signature, err;
  bool operator==(const forest& o) const {
    return recognized == o.recognized && pp == o.pp && signature == o.signature && err == o.err;
  }
};

forest forest_of(sentence& s, filter_options o) {
  with_filters f(o);
  run_result pp = run(s, true, false);
  run_result ptn = run(s, false, true);
  return {pp.recognized, pp_lines(pp.out, nullptr), ptn.out, ptn.err};
}

std::ostream& operator<<(std::ostream& o, const forest& f) {
  o << "recognized " << f.recognized << "\n" << f.signature << f.err;
  for (const std::string& line : f.pp) o << line << "\n";
  return o;
}

const filter_options none = {0, false}, crs1 = {1, false}, crs_all = {-1, false}, dsa = {0, true},
                     both = {-1, true};

struct filter_case {
  const char* name;
  const char* grammar;
  std::vector<edge> lattice;
  filter_options options;
  std::vector<int> kept;  // compiled productions of the filtered sentence grammar
};

// Every grammar below keeps all its productions without a filter.
const filter_case filter_cases[] = {
    // tB tA is never a sequence of the DAG.
    {"adjacency, -crs", "0 AXIOM -> S\n-0.1 S -> tA tB\n-0.2 S -> tB tA\n", {{1, 2, {"tA"}}, {2, 3, {"tB"}}}, crs1,
     {1, 2}},
    {"adjacency, -dsa", "0 AXIOM -> S\n-0.1 S -> tA tB\n-0.2 S -> tB tA\n", {{1, 2, {"tA"}}, {2, 3, {"tB"}}}, dsa,
     {1, 2}},
    // Adjacency through a nullable symbol: N may stand between tA and tB,
    // but only tC may come after tA.
    {"adjacency over a nullable symbol",
     "0 AXIOM -> S\n-0.1 S -> tA N tB\n-0.1 S -> tA tC tB\n-0.1 S -> tA tB tC\n-0.2 N ->\n-0.3 N -> tC\n",
     {{1, 2, {"tA"}}, {2, 3, {"tC"}}, {3, 4, {"tB"}}}, crs1, {1, 2, 3, 5, 6}},
    // tC occurs in the sentence, but never after tA: Z -> tC cannot stand
    // where Z occurs.
    {"left context, -crs", "0 AXIOM -> S\n-0.1 S -> tA Z\n-0.1 Z -> tB\n-0.2 Z -> tC\n",
     {{1, 2, {"tA", "tC"}}, {2, 3, {"tB"}}}, crs1, {1, 2, 3}},
    {"left context, -dsa", "0 AXIOM -> S\n-0.1 S -> tA Z\n-0.1 Z -> tB\n-0.2 Z -> tC\n",
     {{1, 2, {"tA", "tC"}}, {2, 3, {"tB"}}}, dsa, {1, 2, 3}},
    // Z must be followed by tB; its production ending in tB cannot be.
    {"right context", "0 AXIOM -> S\n-0.1 S -> Z tB\n-0.1 Z -> tA\n-0.2 Z -> tA tB\n",
     {{1, 2, {"tA"}}, {2, 3, {"tB"}}}, crs1, {1, 2, 3}},
    // Erasing W -> tB tA makes W unproductive; re-reduction drops S -> W.
    {"re-reduction after an erasure", "0 AXIOM -> S\n-0.1 S -> tA tB\n-0.1 S -> W\n-0.2 W -> tB tA\n",
     {{1, 2, {"tA"}}, {2, 3, {"tB"}}}, crs1, {1, 2}},
    // tB is never the first word: only the set automaton, which follows
    // the DAG state by state, sees it.
    {"start of the sentence", "0 AXIOM -> S\n-0.1 S -> tA tB\n-0.1 S -> tB\n",
     {{1, 2, {"tA"}}, {2, 3, {"tB"}}}, dsa, {1, 2}},
    // The two filters together, through a lattice with a bypass.
    {"both filters on a lattice",
     "0 AXIOM -> S\n-0.1 S -> NP tV\n-0.1 S -> tV NP\n-0.1 NP -> tD tN\n-0.2 NP -> tN\n-0.3 NP -> tN tD\n",
     {{1, 2, {"tD"}}, {2, 3, {"tN"}}, {1, 3, {"tN"}}, {3, 4, {"tV"}}}, both, {1, 2, 4, 5}},
};

TEST(LexicalizerFilters, ErasedProductionsAndUnchangedForest) {
  for (const filter_case& c : filter_cases) {
    SCOPED_TRACE(c.name);
    sentence s(c.grammar, c.lattice);
    std::vector<int> all = sentence_productions(s, none);
    EXPECT_EQ(all.size(), static_cast<size_t>(s.g.grammar.prod_nb));
    EXPECT_EQ(sentence_productions(s, c.options), c.kept);
    forest plain = forest_of(s, none);
    EXPECT_EQ(plain.recognized, 1);
    EXPECT_EQ(forest_of(s, c.options), plain);
  }
}

// -crs 1 makes one pass; -crs -1 repeats them until nothing changes.  The
// first pass erases W -> tC tB (tC tB never adjacent) and the re-reduction
// drops S -> W R with it; only then does the second pass see that R, now
// found only after tA, cannot begin with tA.
TEST(LexicalizerFilters, RepeatedPassesUseWhatEarlierPassesErased) {
  sentence s(
      "0 AXIOM -> S\n"
      "-0.1 S -> tB tA R\n"  // 2
      "-0.1 S -> W R\n"      // 3
      "-0.1 W -> tC tB\n"    // 4
      "-0.1 R -> tC\n"       // 5
      "-0.1 R -> tA tC\n",   // 6
      {{1, 2, {"tB"}}, {2, 3, {"tA"}}, {3, 4, {"tC"}}});
  EXPECT_EQ(sentence_productions(s, crs1), (std::vector<int>{1, 2, 5, 6}));
  EXPECT_EQ(sentence_productions(s, crs_all), (std::vector<int>{1, 2, 5}));
  EXPECT_EQ(forest_of(s, crs_all), forest_of(s, none));
}

// Random small grammars over random lattices: for a lattice the grammar
// derives, every filter setting gives the forest the parser builds without
// filters, and the filters do take productions out.  (A lattice outside the
// language is repaired without filters, while a filter may take away every
// production before the recovery can run.)
TEST(LexicalizerFilters, RandomGrammarsKeepTheirForests) {
  std::mt19937 rng(20261215);
  const char* symbols[] = {"S", "X", "Y", "N", "tA", "tB", "tC"};
  const char* lhs[] = {"S", "X", "Y", "N"};
  const filter_options settings[] = {crs1, crs_all, dsa, both};
  int pruned[4] = {0, 0, 0, 0};
  int parsed = 0;
  for (int round = 0; round < 120; round++) {
    std::string g = "%terminals tA tB tC\n0 AXIOM -> S\n";
    for (const char* A : lhs) {
      int prods = 1 + static_cast<int>(rng() % 3);
      for (int k = 0; k < prods; k++) {
        g += "-0.1 " + std::string(A) + " ->";
        int lgth = std::string(A) == "N" && k == 0 ? 0 : 1 + static_cast<int>(rng() % 3);
        for (int m = 0; m < lgth; m++) g += std::string(" ") + symbols[rng() % 7];
        g += "\n";
      }
    }
    std::vector<edge> lattice;
    int words = 1 + static_cast<int>(rng() % 4);
    for (int p = 1; p <= words; p++) {
      edge e{p, p + 1, {}};
      std::set<std::string> names;
      int alternatives = 1 + static_cast<int>(rng() % 3);
      for (int k = 0; k < alternatives; k++) names.insert(symbols[4 + rng() % 3]);
      e.terminals.assign(names.begin(), names.end());
      lattice.push_back(e);
      if (p + 2 <= words + 1 && rng() % 4 == 0) lattice.push_back({p, p + 2, {symbols[4 + rng() % 3]}});
    }
    SCOPED_TRACE(g);
    sentence s(g, lattice);
    if (testing::Test::HasFailure()) return;
    forest plain = forest_of(s, none);
    if (plain.err.find("Global Earley") != std::string::npos) continue;
    parsed += plain.recognized;
    size_t all = sentence_productions(s, none).size();
    for (int k = 0; k < 4; k++) {
      ASSERT_EQ(forest_of(s, settings[k]), plain) << "setting " << k;
      if (sentence_productions(s, settings[k]).size() < all) pruned[k]++;
    }
  }
  EXPECT_GT(parsed, 20) << parsed;
  for (int k = 0; k < 4; k++) EXPECT_GT(pruned[k], 10) << "setting " << k;
}

// A sentence that a filter leaves without any production is rejected with
// the recogniser's message and a counted error, and the hooks still see an
// empty forest.
TEST(LexicalizerFilters, SentenceFilteredOutIsRejectedLikeAnUnparsableOne) {
  sentence s("0 AXIOM -> S\n-0.1 S -> tA tB\n-0.1 S -> tB tA tA\n", {{1, 2, {"tB"}}, {2, 3, {"tA"}}});
  for (filter_options o : {crs1, dsa}) {
    EXPECT_TRUE(sentence_productions(s, o).empty());
    with_filters f(o);
    run_result r = run(s, false, true);
    EXPECT_EQ(r.recognized, 0);
    EXPECT_EQ(r.errors, 1);
    EXPECT_NE(r.err.find("Parsing stops on end of file."), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "Shared Parse Forest = (|N|=0, |T|=0, |P|=0, S=0, |outpuG|=0, TreeCount=0)\n");
    EXPECT_EQ(idag.saved_transition_terminal_lists, nullptr);
  }
  // Without the filters the sentence grammar keeps its productions, and the
  // recovery repairs the sentence.
  forest plain = forest_of(s, none);
  EXPECT_EQ(plain.recognized, 1);
  EXPECT_NE(plain.err.find("Global Earley recovery"), std::string::npos) << plain.err;
}

}  // namespace

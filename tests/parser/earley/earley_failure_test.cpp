// Sentences the parser rejects: the message, the counted error, the hooks
// that still run on an empty forest, and a forest that reads empty after
// it was freed.
#include <gtest/gtest.h>

#include "earley_support.h"

using namespace earley_test;

namespace {

struct reject_case {
  const char* name;
  const char* grammar;
  std::vector<edge> lattice;
  const char* message;
};

const reject_case rejects[] = {
    // Every production needs a terminal the sentence lacks.
    {"no sentence grammar", "0 AXIOM -> tA tB\n", {{1, 2, {"tA"}}, {2, 3, {"tA"}}},
     "No reduced sub-grammar can be constructed from the input text."},
    // The sentence grammar exists but derives no path of the DAG, and the
    // recovery is given no range to repair.
    {"no derivation", "0 AXIOM -> L\n-0.1 L -> tA\n-0.1 L -> L tA tA\n", {{1, 2, {"tA"}}, {2, 3, {"tA"}}},
     "Parsing stops on end of file."},
    // A path exists only through a terminal the grammar never reads there.
    {"dead end in a lattice", "0 AXIOM -> tA tB\n-0.1 AXIOM -> tB\n", {{1, 2, {"tB"}}, {2, 3, {"tA"}}},
     "Parsing stops on end of file."},
};

// A range proposer that proposes none: the recovery gives up at once.
bool no_range(int, int, int, int*, int*) { return false; }

TEST(EarleyReject, MessageCountedErrorAndEmptyForestForTheHooks) {
  for (const reject_case& c : rejects) {
    SCOPED_TRACE(c.name);
    sentence s(c.grammar, c.lattice);
    run_result r = run(s, true, true, nullptr, no_range);
    EXPECT_EQ(r.recognized, 0);
    EXPECT_EQ(r.errors, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "Shared Parse Forest = (|N|=0, |T|=0, |P|=0, S=0, |outpuG|=0, TreeCount=0)\n");
    // The input DAG is back in compiled codes.
    EXPECT_EQ(idag.transition_terminal_lists, s.lists.data() + 1);
    EXPECT_EQ(idag.saved_transition_terminal_lists, nullptr);
  }
}

// After a parsed sentence, the freed forest holds no count of it: a later
// sentence that fails before its forest exists sees an empty forest.
TEST(EarleyReject, FreedForestKeepsNoCounters) {
  sentence s("0 AXIOM -> tA\n", {{1, 2, {"tA"}}});
  ASSERT_EQ(run(s, false, false).recognized, 1);
  const spf_outputG& g = spf.outputG;
  EXPECT_EQ(g.maxxprod, 0);
  EXPECT_EQ(g.maxprod, 0);
  EXPECT_EQ(g.maxxnt, 0);
  EXPECT_EQ(g.maxnt, 0);
  EXPECT_EQ(g.minus_Tij_nb, 0);
  EXPECT_EQ(g.rhs_top, 0);
  EXPECT_EQ(g.root, 0);
  EXPECT_EQ(g.outputG_lhs, nullptr);
  EXPECT_FALSE(spf.insideG.is_allocated);
  spf_free();  // twice in a row is harmless
  EXPECT_EQ(spf.outputG.root, 0);
}

}  // namespace

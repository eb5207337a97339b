// The finished forest of an ambiguous sentence: the layout of the Aij lists,
// tree counts and unfolding, erasing with properness, and the forest-state
// stack.  The checks run inside the semantic pass, on the live forest.
#include <gtest/gtest.h>

#include "earley_support.h"
#include "kdba.h"

using namespace earley_test;

namespace {

// E[1..6] has two Pij: 5 (E[1..2] tP E[3..6]) and 6 (E[1..4] tP E[5..6]);
// AXIOM is Pij 8 (see the -pp listing of the same sentence).
const char grammar[] = "0 AXIOM -> E\n-0.1 E -> E tP E\n-0.2 E -> tN\n";
const std::vector<edge> lattice = {{1, 2, {"tN"}}, {2, 3, {"tP"}}, {3, 4, {"tN"}}, {4, 5, {"tP"}}, {5, 6, {"tN"}}};

int E16() { return spf_Aij(2, 1, 6); }

std::vector<int> pij_list(int A) {
  std::vector<int> out;
  for (int k = spf_Aij_list_first(A); spf.outputG.outputG_rhs[k].lispro != 0; k++)
    out.push_back(spf.outputG.outputG_rhs[k].lispro);
  return out;
}

double count() {
  double c = -1;
  spf_tree_count(&c);
  return c;
}

std::string unfolded;
bool check_forest() {
  const spf_outputG& g = spf.outputG;
  EXPECT_EQ(g.root, 1);
  EXPECT_EQ(g.outputG_rhs[0].lispro, g.root);
  EXPECT_EQ(pij_list(E16()), (std::vector<int>{6, 5}));  // decreasing
  EXPECT_EQ(count(), 2);
  EXPECT_EQ(g.Pij2tree_nb[6], 1);  // running count in list order
  EXPECT_EQ(g.Pij2tree_nb[5], 2);

  FILE* saved = kdstdout;
  kdstdout = tmpfile();
  EXPECT_TRUE(spf_unfold());
  unfolded = drain(kdstdout);
  kdstdout = saved;

  // Push, erase one reading, pop: the same live Pij and occurrence counts.
  std::vector<int> occ(g.Aij2occ_nb, g.Aij2occ_nb + g.maxxnt + 1);
  spf_push_status();
  KDBA set = kdba_calloc(g.maxxprod + 1);
  kdba_1_bit(set, 6);
  EXPECT_TRUE(spf_erase(set));
  EXPECT_EQ(pij_list(E16()), (std::vector<int>{-6, 5}));
  EXPECT_EQ(count(), 1);
  // E[1..4] hung only below Pij 6: properness erased its Pij too.
  EXPECT_EQ(pij_list(spf_Aij(2, 1, 4)), (std::vector<int>{-3}));
  spf_pop_status();
  EXPECT_EQ(pij_list(E16()), (std::vector<int>{6, 5}));
  EXPECT_EQ(std::vector<int>(g.Aij2occ_nb, g.Aij2occ_nb + g.maxxnt + 1), occ);
  EXPECT_EQ(count(), 2);

  // Erasing the only Pij of E[1..2] takes every reading with it.
  kdba_1_bit(set, 1);
  EXPECT_FALSE(spf_erase(set));
  EXPECT_EQ(count(), 0);
  kdcont_free(set);
  return true;
}

TEST(SpfWalk, CountsUnfoldingErasureAndStatus) {
  sentence s(grammar, lattice);
  ASSERT_EQ(run(s, false, false, check_forest).recognized, 1);
  // Each tree lists its Pij children first; the first child varies fastest.
  auto numbers = [](const std::string& block) {
    std::vector<int> v;
    std::istringstream in(block);
    std::string line;
    while (std::getline(in, line))
      if (!line.empty() && isdigit(line[0])) v.push_back(std::stoi(line));
    return v;
  };
  size_t second = unfolded.find("\nParse tree #1\n");
  ASSERT_EQ(unfolded.find("\nParse tree #0\n"), 0u) << unfolded;
  ASSERT_NE(second, std::string::npos) << unfolded;
  EXPECT_EQ(numbers(unfolded.substr(0, second)), (std::vector<int>{1, 2, 3, 4, 6, 8}));
  EXPECT_EQ(numbers(unfolded.substr(second)), (std::vector<int>{1, 2, 4, 7, 5, 8}));
}

bool check_cycle() {
  // A[1..2] -> A[1..2] B[2..2] closes a cycle: the first walk drops it and
  // keeps A's other Pij.
  int A12 = spf_Aij(2, 1, 2);
  std::vector<int> before = pij_list(A12);
  EXPECT_EQ(before.size(), 2u);
  EXPECT_EQ(count(), 1);
  std::vector<int> after = pij_list(A12);
  EXPECT_EQ(std::count_if(after.begin(), after.end(), [](int p) { return p < 0; }), 1);
  EXPECT_TRUE(spf.outputG.is_proper);
  return true;
}

TEST(SpfWalk, CycleIsCutAtTheFirstWalk) {
  sentence s("0 AXIOM -> A\n-0.1 A -> A B\n-0.2 A -> tA\n-0.4 B ->\n", {{1, 2, {"tA"}}});
  ASSERT_EQ(run(s, false, false, check_cycle).recognized, 1);
}

}  // namespace

// The sentence grammar: which compiled productions survive, and the order
// in which they and their symbols are renumbered.
#include <gtest/gtest.h>

#include "earley_support.h"
#include "kdlexicalizer.h"

using namespace earley_test;

namespace {

TEST(Lexicalizer, SelectionAndTopDownNumbering) {
  sentence s(
      "0 AXIOM -> S\n"       // 1
      "-0.1 S -> A B\n"      // 2
      "-0.1 S -> C\n"        // 3  C needs tC: dropped
      "-0.1 A -> tA\n"       // 4
      "-0.1 B -> tB\n"       // 5
      "-0.1 C -> tC\n"       // 6  tC is not in the sentence
      "-0.1 B -> D\n"        // 7  unlexicalized, D productive
      "-0.1 D -> tA tA\n"    // 8  two occurrences of one input terminal
      "-0.1 D -> tA tX\n"    // 9  tX is not in the sentence
      "-0.1 U -> tA\n"       // 10 unreachable
      "-0.1 S -> S N\n"      // 11 N nullable: kept
      "-0.1 N ->\n",         // 12
      {{1, 2, {"tA"}}, {2, 3, {"tB"}}});
  is_print_time = false;
  ASSERT_TRUE(lexicalizer2basic_item_set(true, true, true));
  const insideG_record& G = spf.insideG;
  // Production 0, then the LIFO walk from the axiom: AXIOM, S, then N (the
  // last non-terminal reached), B, D, A.
  std::vector<int> order(G.prod2old_prod, G.prod2old_prod + G.prod_nb + 1);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 11, 12, 5, 7, 8, 4}));
  std::vector<std::string> nts;
  for (int A = 1; A <= G.nt_nb; A++) nts.push_back(s.g.grammar.ntstring[G.nt2old_nt[A]]);
  EXPECT_EQ(nts, (std::vector<std::string>{"AXIOM", "S", "A", "B", "N", "D"}));
  std::vector<std::string> ts;
  for (int t = 1; t <= -G.minus_t_nb; t++) ts.push_back(s.g.grammar.tstring[G.t2old_t[t]]);
  EXPECT_EQ(ts, (std::vector<std::string>{"tB", "tA", "END OF FILE"}));
  EXPECT_TRUE(G.has_empty_prod);
  // The closure of a prediction of S: the first items of S's productions
  // (sentence productions 2 and 3), and of A's (8), its left corner.
  fill_nt2lc_item_set(&spf.insideG);
  std::vector<int> closure;
  for (int i = -1; (i = kdba_scan(G.nt2lc_item_set[2], i)) >= 0;) closure.push_back(i);
  EXPECT_EQ(closure, (std::vector<int>{G.prolon[2], G.prolon[3], G.prolon[8]}));
  // The input DAG reads sentence codes until it is restored.
  EXPECT_EQ(idag_terminals(1)[1], 2);
  EXPECT_EQ(idag_terminals(2)[1], 1);
  idag_t_stack_restore();
  EXPECT_EQ(idag_terminals(1)[1], terminal_code(s.g, "tA"));
  lexicalizer_free();
  spf_free_insideG(&spf.insideG);
}

}  // namespace

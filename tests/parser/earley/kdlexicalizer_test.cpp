// The sentence grammar: which compiled productions survive, and the order
// in which they and their symbols are renumbered.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "earley_support.h"
#include "kdlexicalizer.h"
#include "kdsrc.h"
#include "stderr_capture.h"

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

// The sentence grammar's productions as the plain walk over the compiled
// grammar's full lists finds them: a production is a candidate when all its
// terminals (at least one) are in the input or when it has none; productive
// non-terminals by fixpoint (nullable ones always derive); then the LIFO walk
// from the axiom over each reached non-terminal's productions in npg/numpg
// order.  Empty when the axiom derives nothing.
std::vector<int> plain_walk(const kdgrammar_tables& C, const std::set<int>& input) {
  auto nullable = [&](int X) { return kdba_bit_is_set(C.BVIDE, X) != 0; };
  auto rhs = [&](int p) {
    std::vector<int> r;
    for (int it = C.prolon[p]; C.lispro[it] != 0; it++) r.push_back(C.lispro[it]);
    return r;
  };
  std::vector<bool> candidate(static_cast<size_t>(C.prod_nb) + 1), productive(static_cast<size_t>(C.nt_nb) + 1);
  for (int p = 1; p <= C.prod_nb; p++) {
    candidate[p] = true;
    for (int X : rhs(p))
      if (X < 0 && !input.count(-X)) candidate[p] = false;
  }
  auto derives = [&](int p) {
    for (int X : rhs(p))
      if (X > 0 && !nullable(X) && !productive[X]) return false;
    return true;
  };
  for (bool grew = true; grew;) {
    grew = false;
    for (int p = 1; p <= C.prod_nb; p++)
      if (candidate[p] && !nullable(C.lhs[p]) && !productive[C.lhs[p]] && derives(p)) productive[C.lhs[p]] = grew = true;
  }
  std::vector<int> order;
  if (!productive[1] && !nullable(1)) return order;
  std::vector<bool> reached(static_cast<size_t>(C.nt_nb) + 1);
  std::vector<int> work{1};
  reached[1] = true;
  while (!work.empty()) {
    int A = work.back();
    work.pop_back();
    for (int g = C.npg[A]; g < C.npg[A + 1]; g++) {
      int p = C.numpg[g];
      if (!candidate[p] || !derives(p)) continue;
      order.push_back(p);
      for (int X : rhs(p))
        if (X > 0 && !reached[X]) {
          reached[X] = true;
          work.push_back(X);
        }
    }
  }
  return order;
}

// Random small grammars (terminals and non-terminals mixed in right sides,
// empty and terminal-free productions, recursion) on random input terminal
// sets: the sentence grammar numbers the same productions in the same order
// as the plain walk, with the sizes that follow from them.
TEST(Lexicalizer, SentenceGrammarMatchesThePlainWalk) {
  std::mt19937 rng(20261215);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  stderr_capture quiet;
  is_print_time = false;
  int built = 0;
  for (int trial = 0; trial < 300; trial++) {
    int nt_nb = 2 + pick(5);
    auto nt_name = [](int k) { return k == 0 ? std::string("AXIOM") : "N" + std::to_string(k); };
    std::string text;
    for (int k = 0; k < nt_nb; k++)
      for (int m = 1 + pick(3); m > 0; m--) {
        text += "-0.1 " + nt_name(k) + " ->";
        for (int len = pick(4); len > 0; len--)
          text += pick(2) ? " " + nt_name(pick(nt_nb)) : " t" + std::to_string(pick(5));
        text += "\n";
      }
    kdg_grammar probe;
    std::string error;
    ASSERT_TRUE(kdg_compile(text, "test.kdg", 0, &probe, &error)) << error << text;
    std::vector<std::string> in_input;
    for (int t = 1; t < -probe.grammar.minus_t_nb; t++)
      if (pick(3) != 0) in_input.push_back(probe.grammar.tstring[t]);
    if (in_input.empty()) in_input.push_back(probe.grammar.tstring[1]);
    sentence s(text, {{1, 2, in_input}});
    std::set<int> input;
    for (const std::string& name : in_input) input.insert(terminal_code(s.g, name));
    std::vector<int> expected = plain_walk(s.g.grammar, input);
    bool ok = lexicalizer2basic_item_set(true, true, true);
    ASSERT_EQ(ok, !expected.empty()) << text;
    if (ok) {
      built++;
      const insideG_record& G = spf.insideG;
      const kdgrammar_tables& C = s.g.grammar;
      std::vector<int> order(G.prod2old_prod + 1, G.prod2old_prod + G.prod_nb + 1);
      EXPECT_EQ(order, expected) << text;
      std::set<int> nts{1}, ts;
      int items = 3;
      for (int p : expected) {
        nts.insert(C.lhs[p]);
        for (int it = C.prolon[p];; it++, items++) {
          int X = C.lispro[it];
          if (X == 0) break;
          (X > 0 ? nts : ts).insert(X);
        }
        items++;
      }
      EXPECT_EQ(G.nt_nb, static_cast<int>(nts.size())) << text;
      EXPECT_EQ(-G.minus_t_nb, static_cast<int>(ts.size()) + 1) << text;
      EXPECT_EQ(G.item_nb, items) << text;
      // Each sentence production, read back in compiled codes, is the
      // compiled production it was made from.
      for (int np = 1; np <= G.prod_nb; np++) {
        int p = G.prod2old_prod[np];
        EXPECT_EQ(G.nt2old_nt[G.lhs[np]], C.lhs[p]) << text;
        std::vector<int> got, want;
        for (int i = G.prolon[np]; G.lispro[i] != 0; i++) {
          int X = G.lispro[i];
          got.push_back(X > 0 ? G.nt2old_nt[X] : -G.t2old_t[-X]);
        }
        for (int it = C.prolon[p]; C.lispro[it] != 0; it++) want.push_back(C.lispro[it]);
        EXPECT_EQ(got, want) << "production " << p << "\n" << text;
      }
      idag_t_stack_restore();
    }
    lexicalizer_free();
    spf_free_insideG(&spf.insideG);
  }
  kderr_mngr(KD_ERR_ZERO_COUNTS);
  EXPECT_GT(built, 100);  // the trials are not mostly failures
}

// The scratch's stamps start again after 65,535 sentences of one grammar.
// The first sentence and the 65,536th read tC, all those between tA or tB:
// the entries of S -> C and C -> tC still carry the first sentence's stamp
// when the stamps come round to it again, and must not read as this
// sentence's (C -> tC would count as kept already, and be left out).
TEST(Lexicalizer, StampsStartAgainWithoutStaleEntries) {
  sentence s(
      "0 AXIOM -> S\n"     // 1
      "-0.1 S -> A\n"      // 2
      "-0.1 S -> B\n"      // 3
      "-0.1 S -> C\n"      // 4
      "-0.1 A -> tA\n"     // 5
      "-0.1 B -> tB\n"     // 6
      "-0.1 B -> A tB\n"   // 7
      "-0.1 C -> tC\n",    // 8
      {{1, 2, {"tC"}}});
  stderr_capture quiet;
  is_print_time = false;
  const std::map<std::string, std::vector<int>> kept = {{"tA", {1, 2, 5}}, {"tB", {1, 3, 6}}, {"tC", {1, 4, 8}}};
  for (int k = 1; k <= 65540; k++) {
    std::string t = k == 1 || k == 65536 ? "tC" : k % 2 ? "tB" : "tA";
    s.edges = {{1, 2, {t}}};
    s.build_idag();
    ASSERT_TRUE(lexicalizer2basic_item_set(true, true, true)) << "sentence " << k;
    const insideG_record& G = spf.insideG;
    std::vector<int> got(G.prod2old_prod + 1, G.prod2old_prod + G.prod_nb + 1);
    ASSERT_EQ(got, kept.at(t)) << "sentence " << k;
    idag_t_stack_restore();
    lexicalizer_free();
    spf_free_insideG(&spf.insideG);
  }
  kderr_mngr(KD_ERR_ZERO_COUNTS);
}

// A sentence whose terminals select no derivation is reported under the
// name of the input being read.
TEST(Lexicalizer, NoSubGrammarMessageNamesTheInput) {
  sentence s(
      "0 AXIOM -> S\n"
      "-0.1 S -> tA tB\n"
      "-0.1 T -> tC\n",
      {{1, 2, {"tC"}}});
  const char* saved_name = kdsrcmngr.source_name;
  kdsrcmngr.source_name = "sentences.sdag";
  run_result r = run(s, false, true);
  kdsrcmngr.source_name = saved_name;
  EXPECT_NE(r.err.find("sentences.sdag: Error:\tNo reduced sub-grammar can be constructed from the input text.\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.errors, 1);
}

}  // namespace

// The sentence grammar's tables made on demand for the recovery: the
// look-ahead items per terminal, checked against the textbook FIRST/FOLLOW
// fixpoint over the same grammar, and the detection of non-terminals that
// derive themselves alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "brute_grammar.h"
#include "earley_support.h"
#include "kdlexicalizer.h"

using namespace earley_test;

namespace {

// A lattice with every terminal of the grammar on one transition, so that
// the sentence grammar keeps every production that can derive something.
std::vector<edge> all_terminals(const brute::grammar& g) {
  std::vector<std::string> ts = g.terminals();
  if (ts.empty()) return {};
  return {{1, 2, ts}};
}

// Per item of spf.insideG, the terminals that can come next, by iterating
// the FIRST and FOLLOW equations over every production until nothing grows.
std::vector<std::set<int>> textbook_look_ahead() {
  const insideG_record& G = spf.insideG;
  auto nullable = [&](int X) { return insideG_nullable_nt(G, X); };
  std::vector<std::set<int>> first(static_cast<size_t>(G.nt_nb) + 1), follow(first);
  // FIRST of the symbols from item i to the end of its production.
  auto rest = [&](int i, bool* empty) {
    std::set<int> out;
    *empty = true;
    for (; G.lispro[i] != 0; i++) {
      int X = G.lispro[i];
      if (X < 0) {
        out.insert(-X);
        *empty = false;
        return out;
      }
      out.insert(first[static_cast<size_t>(X)].begin(), first[static_cast<size_t>(X)].end());
      if (!nullable(X)) {
        *empty = false;
        return out;
      }
    }
    return out;
  };
  for (bool grew = true; grew;) {
    grew = false;
    for (int p = 0; p <= G.prod_nb; p++) {
      bool empty;
      std::set<int> f = rest(G.prolon[p], &empty);
      size_t before = first[static_cast<size_t>(G.lhs[p])].size();
      if (p > 0) first[static_cast<size_t>(G.lhs[p])].insert(f.begin(), f.end());
      grew |= first[static_cast<size_t>(G.lhs[p])].size() != before && p > 0;
      for (int i = G.prolon[p]; G.lispro[i] != 0; i++) {
        int X = G.lispro[i];
        if (X <= 0) continue;
        std::set<int>& fx = follow[static_cast<size_t>(X)];
        size_t had = fx.size();
        std::set<int> after = rest(i + 1, &empty);
        fx.insert(after.begin(), after.end());
        if (empty && p > 0) fx.insert(follow[static_cast<size_t>(G.lhs[p])].begin(), follow[static_cast<size_t>(G.lhs[p])].end());
        grew |= fx.size() != had;
      }
    }
  }
  std::vector<std::set<int>> la(static_cast<size_t>(G.item_nb) + 1);
  la[0] = {-G.lispro[0]};
  for (int p = 0; p <= G.prod_nb; p++) {
    for (int i = G.prolon[p];; i++) {
      bool empty;
      la[static_cast<size_t>(i)] = rest(i, &empty);
      if (empty && p > 0) la[static_cast<size_t>(i)].insert(follow[static_cast<size_t>(G.lhs[p])].begin(), follow[static_cast<size_t>(G.lhs[p])].end());
      if (G.lispro[i] == 0) break;
    }
  }
  return la;
}

// The table's answer in the same form, checking that row 0 is the union.
std::vector<std::set<int>> table_look_ahead() {
  const insideG_record& G = spf.insideG;
  std::vector<std::set<int>> la(static_cast<size_t>(G.item_nb) + 1);
  for (int t = 1; t <= -G.minus_t_nb; t++)
    for (int i = -1; (i = kdba_scan(G.t2la_item_set[t], i)) >= 0;) la[static_cast<size_t>(i)].insert(t);
  for (int i = 0; i <= G.item_nb; i++)
    EXPECT_EQ(kdba_bit_is_set(G.t2la_item_set[0], i) != 0, !la[static_cast<size_t>(i)].empty()) << "item " << i;
  return la;
}

std::string item_text(int i) {
  const insideG_record& G = spf.insideG;
  const kdgrammar_tables& C = spf.compiledG;
  int p = G.prolis[i];
  std::string out = p == 0 ? "0:" : std::string(C.ntstring[G.nt2old_nt[G.lhs[p]]]) + " ->";
  for (int k = G.prolon[p];; k++) {
    if (k == i) out += " .";
    int X = G.lispro[k];
    if (X == 0) break;
    out += " ";
    out += X > 0 ? C.ntstring[G.nt2old_nt[X]] : C.tstring[G.t2old_t[-X]];
  }
  return out;
}

void release_sentence_grammar() {
  idag_t_stack_restore();
  lexicalizer_free();
  spf_free_insideG(&spf.insideG);
}

// Runs check() on the sentence grammars of `rounds` random grammars (every
// terminal in the sentence; those whose axiom derives nothing are
// skipped); answers how many were checked.
template <class F>
int for_random_sentence_grammars(uint64_t seed, int rounds, F check) {
  brute::rng r(seed);
  int checked = 0;
  for (int round = 0; round < rounds; round++) {
    brute::grammar_shape shape;
    shape.nonterminals = 2 + r.below(4);
    shape.empty_percent = 30;
    brute::grammar bg = brute::random_grammar(r, shape);
    std::vector<edge> lattice = all_terminals(bg);
    if (lattice.empty()) continue;
    SCOPED_TRACE(bg.kdg_text());
    sentence s(bg.kdg_text(), lattice);
    is_print_time = false;
    FILE* saved = kdstderr;
    kdstderr = tmpfile();
    bool ok = lexicalizer2basic_item_set(true, true, true);
    fclose(kdstderr);
    kdstderr = saved;
    kderr_mngr(KD_ERR_ZERO_COUNTS);
    if (!ok) continue;
    check();
    checked++;
    release_sentence_grammar();
  }
  return checked;
}

TEST(LookAheadItems, FirstOfTheRestThenFollowOfTheLeftSide) {
  // Hand-checked: after tA in A, A may be empty, so what follows A (tB, or
  // the end terminal through S's second production) can come next.
  sentence s(
      "0 AXIOM -> S\n-0.1 S -> A tB\n-0.2 S -> tB A\n-0.3 A -> tA A\n-0.4 A ->\n",
      {{1, 2, {"tA", "tB"}}});
  is_print_time = false;
  ASSERT_TRUE(lexicalizer2basic_item_set(true, true, true));
  fill_t2item_set();
  const std::string eof = "END OF FILE";
  std::map<std::string, std::set<std::string>> expected = {
      {"0: . AXIOM END OF FILE", {"tA", "tB"}},      {"S -> . A tB", {"tA", "tB"}},
      {"S -> A . tB", {"tB"}},           {"S -> A tB .", {eof}},
      {"S -> . tB A", {"tB"}},           {"S -> tB . A", {"tA", eof}},
      {"A -> tA . A", {"tA", "tB", eof}}, {"A -> .", {"tB", eof}}};
  std::vector<std::set<int>> la = table_look_ahead();
  size_t seen = 0;
  for (int i = 1; i <= spf.insideG.item_nb; i++) {
    auto want = expected.find(item_text(i));
    if (want == expected.end()) continue;
    seen++;
    std::set<std::string> got;
    for (int t : la[static_cast<size_t>(i)]) got.insert(spf.compiledG.tstring[spf.insideG.t2old_t[t]]);
    EXPECT_EQ(got, want->second) << want->first;
  }
  EXPECT_EQ(seen, expected.size());
  EXPECT_EQ(la, textbook_look_ahead());
  release_sentence_grammar();
}

TEST(LookAheadItems, RandomGrammarsAgreeWithTheTextbookFixpoint) {
  int checked = for_random_sentence_grammars(20, 120, [] {
    fill_t2item_set();
    EXPECT_EQ(table_look_ahead(), textbook_look_ahead());
  });
  EXPECT_GT(checked, 60);
}

// Wider than the grammars above: more than 32 terminals (look-ahead sets of
// two words), more than 8 non-terminals (left corners over several bytes)
// and items over several 32-item blocks, the last one partial.
TEST(LookAheadItems, WideGrammarsAgreeWithTheTextbookFixpoint) {
  brute::rng r(22);
  const int nts = 20, ts = 60;
  int checked = 0;
  for (int round = 0; round < 10; round++) {
    std::vector<std::string> used;
    auto terminal = [&] {
      std::string t = "w" + std::to_string(r.below(ts));
      if (std::find(used.begin(), used.end(), t) == used.end()) used.push_back(t);
      return " " + t;
    };
    auto nonterminal = [](int A) { return " N" + std::to_string(A); };
    // Each non-terminal derives a terminal string and, but the last, leads
    // to the next one (every one is productive and reachable); further
    // productions mix both kinds of symbols, some are empty.
    std::string text = "0 AXIOM -> N0\n";
    for (int A = 0; A < nts; A++) {
      std::string lhs = "-0.5" + nonterminal(A) + " ->";
      text += lhs + terminal() + (r.below(2) == 0 ? terminal() : "") + "\n";
      if (A + 1 < nts) text += lhs + (r.below(2) == 0 ? nonterminal(A + 1) + terminal() : terminal() + nonterminal(A + 1)) + "\n";
      for (int p = 0, n = r.below(3); p < n; p++) {
        text += lhs;
        for (int k = 0, len = r.below(4); k < len; k++) text += r.below(2) == 0 ? nonterminal(r.below(nts)) : terminal();
        text += "\n";
      }
    }
    SCOPED_TRACE(text);
    sentence s(text, {{1, 2, used}});
    is_print_time = false;
    ASSERT_TRUE(lexicalizer2basic_item_set(true, true, true));
    const insideG_record& G = spf.insideG;
    if (-G.minus_t_nb > 32 && G.nt_nb > 8 && G.item_nb > 64 && (G.item_nb + 1) % 32 != 0) checked++;
    fill_t2item_set();
    EXPECT_EQ(table_look_ahead(), textbook_look_ahead());
    release_sentence_grammar();
  }
  EXPECT_GT(checked, 6);
}

// Whether some non-terminal derives itself alone, by closing the relation
// "A has a production with B, every other symbol nullable" (Warshall).
bool textbook_cyclic() {
  const insideG_record& G = spf.insideG;
  int nt = G.nt_nb + 1;
  std::vector<std::vector<bool>> u(static_cast<size_t>(nt), std::vector<bool>(static_cast<size_t>(nt)));
  for (int p = 1; p <= G.prod_nb; p++)
    for (int i = G.prolon[p]; G.lispro[i] != 0; i++) {
      int B = G.lispro[i];
      if (B <= 0) continue;
      bool alone = true;
      for (int k = G.prolon[p]; G.lispro[k] != 0; k++)
        if (k != i && !insideG_nullable_nt(G, G.lispro[k])) alone = false;
      if (alone) u[static_cast<size_t>(G.lhs[p])][static_cast<size_t>(B)] = true;
    }
  for (size_t k = 1; k < u.size(); k++)
    for (size_t a = 1; a < u.size(); a++)
      if (u[a][k])
        for (size_t b = 1; b < u.size(); b++)
          if (u[k][b]) u[a][b] = true;
  for (size_t a = 1; a < u.size(); a++)
    if (u[a][a]) return true;
  return false;
}

TEST(CycleDetection, NonTerminalsThatDeriveThemselvesAlone) {
  struct cycle_case {
    const char* grammar;
    bool cyclic;
  } cases[] = {
      // A -> A B with B nullable: A derives A.
      {"0 AXIOM -> A\n-0.1 A -> A B\n-0.2 A -> tA\n-0.3 B ->\n-0.4 B -> tB\n", true},
      // Left- and right-recursive, but never alone.
      {"0 AXIOM -> E\n-0.1 E -> E tB E\n-0.2 E -> tA\n", false},
      // Through two unit productions.
      {"0 AXIOM -> A\n-0.1 A -> B\n-0.2 B -> A\n-0.3 B -> tA\n", true},
      // Nullable symbols on both sides.
      {"0 AXIOM -> A\n-0.1 A -> N A N\n-0.2 A -> tA\n-0.3 N ->\n-0.4 N -> tB\n", true},
      // Left-recursive only.
      {"0 AXIOM -> A\n-0.1 A -> A tB\n-0.2 A -> tA\n", false},
      // A unit-like loop closed through a non-nullable sibling.
      {"0 AXIOM -> A\n-0.1 A -> B tB\n-0.2 B -> A\n-0.3 B -> tA\n", false},
  };
  for (const cycle_case& c : cases) {
    SCOPED_TRACE(c.grammar);
    sentence s(c.grammar, all_terminals(brute::grammar::from_kdg(c.grammar)));
    is_print_time = false;
    ASSERT_TRUE(lexicalizer2basic_item_set(true, true, true));
    EXPECT_EQ(cycle_detection(), c.cyclic);
    EXPECT_EQ(spf.insideG.is_cyclic, c.cyclic);
    release_sentence_grammar();
  }
  int cyclic = 0, acyclic = 0;
  for_random_sentence_grammars(21, 150, [&] {
    bool want = textbook_cyclic();
    EXPECT_EQ(cycle_detection(), want);
    (want ? cyclic : acyclic)++;
  });
  EXPECT_GT(cyclic, 10);
  EXPECT_GT(acyclic, 10);
}

}  // namespace

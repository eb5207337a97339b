/*
 * Runs determinisation, minimisation and renumbering on small, random and very long automata, and
 * compares the results with exact transition lists, enumerated languages and the class count of
 * moore_classes. In most tests the input is reached through current(), which extract reads, and
 * the output is gathered by collect in collected(). Both are shared between tests, so a run first
 * points current() at a live automaton and clears collected(), or it would mix in earlier
 * transitions.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "fsa_dfa.h"
#include "fsa_oracle.h"

namespace {

using namespace fsa_test;

// Determinises, minimises and normalises `a`; the result as an automaton.
Fsa canonical(const Fsa& a, bool normalise = true) {
  current() = &a;
  collected().clear();
  int final_dfa = nfa2dfa(a.init, a.final_state, 0, a.eof, empty_trans, extract, nullptr, collect, normalise);
  Fsa r;
  r.eof = a.eof;
  r.trans = collected();
  r.final_state = 0;
  // The final state is taken as the highest number in the collected transitions; the count nfa2dfa
  // returns serves only as an upper bound.
  for (const T& t : r.trans) r.final_state = std::max({r.final_state, t.from, t.to});
  EXPECT_LE(r.final_state, final_dfa);
  return r;
}

Fsa unminimised_dfa(const Fsa& a) {
  current() = &a;
  // Static so that the lambda below can append to it without a capture; it outlives the call,
  // hence the clear.
  static std::vector<T> out;
  out.clear();
  int final_dfa = nfa2dfa(a.init, a.final_state, 0, a.eof, empty_trans, extract,
                          [](int p, int l, int q, bool) { out.push_back({p, l, q}); }, nullptr, false);
  Fsa r;
  r.eof = a.eof;
  r.final_state = final_dfa;
  r.trans = out;
  return r;
}

TEST(Determinise, ABOrACNormalisesToTheCanonicalFourStates) {
  Fsa a;  // a b | a c over labels a=1 b=2 c=3, end 4
  a.eof = 4;
  a.final_state = 5;
  a.trans = {{1, 1, 2}, {2, 2, 4}, {1, 1, 3}, {3, 3, 4}, {4, 4, 5}};
  Fsa r = canonical(a);
  // States 2 and 3 are both reached by label 1 and become one state, left by 2 or 3; the end label
  // 4 then leads from state 3 to the final 4.
  std::vector<T> want = {{1, 1, 2}, {2, 2, 3}, {2, 3, 3}, {3, 4, 4}};
  EXPECT_EQ(r.trans, want);
}

TEST(Determinise, EmptyPathToTheFinalStateGivesAnEndTransitionAtTheStart) {
  Fsa a;
  a.eof = 2;
  a.final_state = 4;
  // The empty transition puts 2 in the closure of 1, so the end label 2 that leaves state 2 must
  // also leave the start.
  a.trans = {{1, 0, 2}, {1, 1, 3}, {2, 2, 4}, {3, 2, 4}};
  current() = &a;
  Fsa d = unminimised_dfa(a);
  EXPECT_NE(std::find(d.trans.begin(), d.trans.end(), T{1, 2, d.final_state}), d.trans.end());
  EXPECT_EQ(language(d, 3), (Lang{{}, {1}}));
}

// Language equality by enumeration, minimality against the textbook
// refinement, canonical numbering, on random NFAs with empty transitions.
TEST(Determinise, RandomNfasKeepTheirLanguageAndReachTheMinimalCanonicalDfa) {
  std::mt19937 rng(2101);
  for (int round = 0; round < 300; round++) {
    int n = 2 + round % 9;
    Fsa a = random_nfa(rng, n, 1 + round % 3, 0.45, 0.2);
    Lang want = language(a, n + 1);
    Fsa d = unminimised_dfa(a);
    ASSERT_EQ(language(d, n + 1), want) << "round " << round;
    Fsa r = canonical(a);
    ASSERT_EQ(language(r, n + 1), want) << "round " << round;
    // States are numbered from 1 with the final one last, so its number is also the number of
    // states.
    ASSERT_EQ(r.final_state, moore_classes(d)) << "round " << round;
    // Canonical: sources ascending, then targets, then labels; topological.
    for (size_t i = 0; i < r.trans.size(); i++) {
      EXPECT_LT(r.trans[i].from, r.trans[i].to);
      if (i > 0) {
        const T& p = r.trans[i - 1];
        const T& q = r.trans[i];
        EXPECT_TRUE(p.from < q.from || (p.from == q.from && (p.to < q.to || (p.to == q.to && p.label < q.label))));
      }
      if (r.trans[i].to == r.final_state) {
        EXPECT_EQ(r.trans[i].label, a.eof);
      }
    }
    // A renumbered copy of the NFA gives the same canonical result.
    std::vector<int> perm(n + 1);
    std::iota(perm.begin(), perm.end(), 0);
    // The shuffle starts at index 2, so state 1 keeps its number as the start.
    std::shuffle(perm.begin() + 2, perm.end(), rng);
    Fsa b = a;
    for (T& t : b.trans) {
      t.from = perm[t.from];
      // perm covers 0 to n only; a target above n is left as it is, since looking it up would read
      // past the end.
      if (t.to <= n) t.to = perm[t.to];
    }
    std::shuffle(b.trans.begin(), b.trans.end(), rng);
    ASSERT_EQ(canonical(b).trans, r.trans) << "round " << round;
  }
}

TEST(Minimise, RandomDfasGetTheTextbookClassCountAndKeepTheirLanguage) {
  std::mt19937 rng(2122);
  for (int round = 0; round < 300; round++) {
    int n = 2 + round % 30;
    Fsa a = random_dfa(rng, n, 1 + round % 4, 0.5);
    current() = &a;
    for (bool normalise : {false, true}) {
      collected().clear();
      int count = dfa_minimize(1, a.final_state, a.eof, extract, collect, normalise);
      ASSERT_EQ(count, moore_classes(a)) << "round " << round;
      Fsa r;
      r.eof = a.eof;
      // With or without normalising, the final state is expected to carry the highest number,
      // which is the count.
      r.final_state = count;
      r.trans = collected();
      ASSERT_EQ(language(r, n + 1), language(a, n + 1)) << "round " << round;
    }
  }
}

TEST(Minimise, LongChainsOfEquivalentStatesCollapse) {
  // 1 -a-> 2 -a-> ... each state also ends: every state but the final is
  // distinct by distance; a parallel copy merges with the first.
  Fsa a;
  int n = 300;
  a.eof = 3;
  a.final_state = 2 * n + 1;
  for (int i = 1; i < n; i++) {
    a.trans.push_back({i, 1, i + 1});
    a.trans.push_back({n + i, 1, n + i + 1});
  }
  // With n = 300 the chains are 1 to 300 and 301 to 600. This step enters the second chain at 302,
  // which accepts the same strings as 2, and so on up to 600 and 300.
  a.trans.push_back({1, 2, n + 2});
  a.trans.push_back({n, 3, a.final_state});
  a.trans.push_back({2 * n, 3, a.final_state});
  a.trans.push_back({n + 1, 3, a.final_state});
  current() = &a;
  collected().clear();
  int count = dfa_minimize(1, a.final_state, a.eof, extract, collect, true);
  EXPECT_EQ(count, moore_classes(a));
}

TEST(Normalise, CyclesDoNotStopTheRenumbering) {
  Fsa a;
  a.eof = 3;
  a.final_state = 4;
  // States 3 and 2 form a cycle, so one transition must still go backwards after renumbering: 2 to
  // 3 by label 1 becomes 3 to 2.
  a.trans = {{1, 1, 3}, {3, 2, 2}, {2, 1, 3}, {2, 3, 4}};
  current() = &a;
  collected().clear();
  fsa_normalize(1, 4, 3, extract, collect);
  // Lengths: 1 -> 1, 3 -> 2, 2 -> 3, final last.
  std::vector<T> want = {{1, 1, 2}, {2, 2, 3}, {3, 1, 2}, {3, 3, 4}};
  EXPECT_EQ(collected(), want);
}

TEST(Normalise, DeepLatticeIsRenumberedWithoutRecursion) {
  Fsa a;
  int n = 200000;
  a.eof = 3;
  a.final_state = n + 1;
  // States numbered backwards along the path: 1, n, n-1, ..., 2.
  a.trans.push_back({1, 1, n});
  for (int s = n; s > 2; s--) a.trans.push_back({s, 1 + s % 2, s - 1});
  a.trans.push_back({2, 3, n + 1});
  // Indexed by source state, so that each request finds its transitions without scanning all
  // 200000; static for the captureless lambda. The size n + 2 gives the final state n + 1 an empty
  // list.
  static std::vector<std::vector<T>> by_from;
  by_from.assign(n + 2, {});
  for (const T& t : a.trans) by_from[t.from].push_back(t);
  collected().clear();
  fsa_normalize(1, n + 1, 3, [](int s, void (*fill)(int, int, int)) {
    for (const T& t : by_from[s]) fill(t.from, t.label, t.to);
  }, collect);
  ASSERT_EQ(collected().size(), a.trans.size());
  // On a single path the state reached after i steps gets number i + 1, so transition i must join
  // i + 1 to i + 2.
  for (size_t i = 0; i < collected().size(); i++) {
    EXPECT_EQ(collected()[i].from, static_cast<int>(i) + 1);
    EXPECT_EQ(collected()[i].to, static_cast<int>(i) + 2);
  }
}

}  // namespace

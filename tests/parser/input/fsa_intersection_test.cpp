#include <gtest/gtest.h>

#include <algorithm>

#include "fsa_intersection.h"
#include "fsa_oracle.h"

namespace {

using namespace fsa_test;

const Fsa* op1;
const Fsa* op2;
std::vector<std::pair<T, bool>> product_out;

void extract_of(const Fsa* a, int s, void (*fill)(int, int, int)) {
  for (const T& t : a->trans)
    if (t.from == s && t.label != 0) fill(s, t.label, t.to);
}
bool empty_of(const Fsa* a, int s, KDBA set) {
  bool any = false;
  for (const T& t : a->trans)
    if (t.from == s && t.label == 0) {
      kdba_1_bit(set, t.to);
      any = true;
    }
  return any;
}

// The strings of a product, without the end labels of the operands (F is
// entered by an end transition or by operand 2's largest label).
Lang product_language(const Fsa& r, int bound, int eof) {
  Lang out;
  for (auto w : language(r, bound)) {
    while (!w.empty() && w.back() == eof) w.pop_back();
    out.insert(w);
  }
  return out;
}

bool intersect(const Fsa& a, const Fsa& b, Fsa* result) {
  op1 = &a;
  op2 = &b;
  product_out.clear();
  bool met = nfa_intersection(
      a.init, a.final_state, 0, a.eof, b.init, b.final_state, 0, b.eof,
      [](int s, KDBA set) { return empty_of(op1, s, set); }, [](int s, KDBA set) { return empty_of(op2, s, set); },
      [](int s, void (*fill)(int, int, int)) { extract_of(op1, s, fill); },
      [](int s, void (*fill)(int, int, int)) { extract_of(op2, s, fill); },
      [](int p, int l, int q, bool fin) { product_out.push_back({{p, l, q}, fin}); });
  result->trans.clear();
  // The transitions into F carry operand 2's largest label; they are given
  // a label of their own so that the enumeration reads them as the end.
  result->eof = 100;
  result->final_state = 0;
  for (auto& [t, fin] : product_out) {
    T u = t;
    if (fin) {
      u.label = 100;
      result->final_state = t.to;
    }
    result->trans.push_back(u);
  }
  return met;
}

TEST(Intersection, DisjointLabelsDoNotMeet) {
  Fsa a, b, r;
  a.eof = b.eof = 5;
  a.final_state = b.final_state = 3;
  a.trans = {{1, 1, 2}, {2, 5, 3}};
  b.trans = {{1, 2, 2}, {2, 5, 3}};
  EXPECT_FALSE(intersect(a, b, &r));
  EXPECT_TRUE(product_out.empty());
}

// Every product path reaching F spells a string of both languages, and
// every such string has a path.
TEST(Intersection, RandomNfasGiveTheIntersectionOfTheirLanguages) {
  std::mt19937 rng(2126);
  int met_rounds = 0;
  for (int round = 0; round < 300; round++) {
    int n = 2 + round % 7;
    int labels = 1 + round % 3;
    Fsa a = random_nfa(rng, n, labels, 0.5, 0.25);
    Fsa b = random_nfa(rng, n, labels, 0.5, 0.25);
    Lang la = language(a, n + 1), lb = language(b, n + 1);
    Lang want;
    for (auto& w : la)
      if (lb.count(w)) want.insert(w);
    Fsa r;
    bool met = intersect(a, b, &r);
    ASSERT_EQ(met, !want.empty()) << "round " << round;
    if (!met) continue;
    met_rounds++;
    // No transition leaves F (the final state is not its own predecessor).
    for (const T& t : r.trans) ASSERT_NE(t.from, r.final_state);
    ASSERT_EQ(product_language(r, n + 3, a.eof), want) << "round " << round;
    // Trimmed: every state reaches F.
    for (const T& t : r.trans) {
      Fsa from = r;
      from.init = t.to;
      if (t.to != r.final_state) {
        ASSERT_FALSE(language(from, n + 3).empty());
      }
    }
  }
  EXPECT_GT(met_rounds, 50);
}

// A product state is final only when both closures hold their operand's
// final state.  Here an operand reaches its final state by a label the
// other one also takes, towards a state that is not final: {1} against
// {1 2} do not meet, and {1, 1 2} against {1 2} meet in 1 2 alone, the pair
// after 1 (final in one operand only) getting no transition into F.
TEST(Intersection, AProductStateIsFinalOnlyWhenBothOperandsAre) {
  const int largest = 9;  // operand 2's largest label, on the transitions into F
  Fsa one, one_two, one_or_one_two;
  one.final_state = 2;
  one.trans = {{1, 1, 2}};
  one_two.final_state = 3;
  one_two.trans = {{1, 1, 2}, {2, 2, 3}};
  one_or_one_two.final_state = 3;
  one_or_one_two.trans = {{1, 1, 3}, {1, 1, 2}, {2, 2, 3}};
  auto product = [&](const Fsa& a, const Fsa& b) {
    op1 = &a;
    op2 = &b;
    product_out.clear();
    return nfa_intersection(
        a.init, a.final_state, 0, largest, b.init, b.final_state, 0, largest, nullptr, nullptr,
        [](int s, void (*fill)(int, int, int)) { extract_of(op1, s, fill); },
        [](int s, void (*fill)(int, int, int)) { extract_of(op2, s, fill); },
        [](int p, int l, int q, bool fin) { product_out.push_back({{p, l, q}, fin}); });
  };
  for (bool swap : {false, true}) {
    SCOPED_TRACE(swap ? "operands swapped" : "");
    EXPECT_FALSE(swap ? product(one_two, one) : product(one, one_two));
    EXPECT_TRUE(product_out.empty());
    ASSERT_TRUE(swap ? product(one_two, one_or_one_two) : product(one_or_one_two, one_two));
    // Product states: 1 the start, 2 after 1, 3 after 1 2 (final, so F).
    const std::vector<std::pair<T, bool>> want = {{{1, 1, 2}, false}, {{2, 2, 3}, true}};
    EXPECT_EQ(product_out, want);
  }
}

TEST(Intersection, AnAutomatonWithItselfKeepsItsLanguage) {
  Fsa a;  // (a | b) c?, with an empty transition
  a.eof = 4;
  a.final_state = 5;
  a.trans = {{1, 1, 2}, {1, 2, 2}, {2, 0, 3}, {2, 3, 3}, {3, 4, 5}};
  Fsa r;
  ASSERT_TRUE(intersect(a, a, &r));
  EXPECT_EQ(product_language(r, 5, 4), (Lang{{1}, {2}, {1, 3}, {2, 3}}));
}

}  // namespace

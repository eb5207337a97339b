#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "fsa_kddfa.h"
#include "fsa_oracle.h"
#include "word_tree.h"

namespace {

using namespace fsa_test;

// Every word over labels 1 .. labels up to length bound, shortest first.
std::vector<std::vector<int>> all_words(int labels, int bound) {
  std::vector<std::vector<int>> words{{}};
  for (size_t i = 0; i < words.size(); i++)
    if (static_cast<int>(words[i].size()) < bound)
      for (int l = 1; l <= labels; l++) {
        auto w = words[i];
        w.push_back(l);
        words.push_back(w);
      }
  return words;
}

// The list-form lookup of w: its identifier and the symbols left.
std::pair<int, int> lookup(kddfa_struct* a, const std::vector<int>& w) {
  std::vector<int> word{static_cast<int>(w.size())};
  word.insert(word.end(), w.begin(), w.end());
  int id = kddfa_seek_a_word(a, word.data());
  return {id, word[0]};
}

std::vector<std::pair<int, int>> all_lookups(kddfa_struct* a, int labels, int bound) {
  std::vector<std::pair<int, int>> out;
  for (auto& w : all_words(labels, bound)) out.push_back(lookup(a, w));
  return out;
}

TEST(ListFormAutomata, DeterminisedNfasAcceptTheirLanguage) {
  std::mt19937 rng(2122);
  for (int round = 0; round < 100; round++) {
    int n = 2 + round % 6, labels = 1 + round % 3;
    Fsa a = random_nfa(rng, n, labels, 0.5, 0.2);
    Lang lang = language(a, n + 1);
    for (bool minimise : {false, true}) {
      current() = &a;
      kddfa_struct k{};
      nfa2kddfa(a.init, a.final_state, 0, a.eof, 0, empty_trans, extract, &k, minimise, minimise);
      // Accepted: a whole-word match (identifier 1, nothing left).
      for (auto& w : all_words(labels, n)) {
        auto [id, left] = lookup(&k, w);
        ASSERT_EQ(id == 1 && left == 0, lang.count(w) == 1) << "round " << round;
      }
      if (minimise) {
        EXPECT_TRUE(k.is_a_dag);
      }
      kddfa_free(&k);
    }
  }
}

// A DFA state whose set holds the NFA's final state is final, whether the
// NFA reaches it by an end-of-input transition or by any other (or none):
// labels 1 .. 3, end of input 4.
TEST(ListFormAutomata, StatesHoldingTheFinalNfaStateAreFinal) {
  struct {
    std::vector<T> trans;
    int final_state;
    Lang accepted;  // every other word of up to 3 labels is rejected
  } cases[] = {
      {{{1, 1, 2}}, 2, {{1}}},                            // 1 -a-> 2, final 2
      {{{1, 0, 2}, {1, 1, 3}}, 2, {{}}},                  // empty transition to the final state
      {{{1, 1, 2}, {2, 2, 3}, {1, 3, 3}}, 3, {{1, 2}, {3}}},
      {{{1, 1, 2}, {2, 2, 3}, {2, 4, 3}}, 3, {{1}, {1, 2}}},  // end of input and a label to the final state
      // A final state with transitions; state 4 (beyond the final state) is not final.
      {{{1, 1, 2}, {2, 2, 3}, {3, 3, 3}, {3, 1, 4}}, 3, {{1, 2}, {1, 2, 3}}},
  };
  for (size_t ci = 0; ci < std::size(cases); ci++) {
    Fsa nfa;
    nfa.trans = cases[ci].trans;
    nfa.final_state = cases[ci].final_state;
    nfa.eof = 4;
    int states = 0;
    for (const T& t : nfa.trans) states = std::max({states, t.from, t.to});
    current() = &nfa;
    for (bool minimise : {false, true}) {
      kddfa_struct k{};
      nfa2kddfa(1, nfa.final_state, states > nfa.final_state ? states : 0, nfa.eof, 0, empty_trans, extract, &k,
                minimise, minimise);
      for (auto& w : all_words(3, 3)) {
        auto [id, left] = lookup(&k, w);
        ASSERT_EQ(id == 1 && left == 0, cases[ci].accepted.count(w) == 1)
            << "case " << ci << " minimise " << minimise << " word of " << w.size() << " labels";
      }
      kddfa_free(&k);
    }
  }
}

void build(kddfa_struct* a, const std::vector<std::pair<std::string, int>>& words) {
  word_tree t;
  word_tree_alloc(&t, "test", 4, 2, nullptr, true, true, word_tree_oflw, nullptr);
  for (auto& [w, id] : words) word_tree_add_a_string(&t, w.c_str(), static_cast<int>(w.size()), id);
  word_tree2kddfa(&t, a, "test", nullptr, false);
}

TEST(ListFormAutomata, MinimisedDictionariesAnswerEveryLookupAsBefore) {
  std::mt19937 rng(2124);
  std::uniform_int_distribution<int> letter(1, 3), len(1, 4);
  for (int round = 0; round < 60; round++) {
    std::vector<std::pair<std::string, int>> words;
    for (int i = 0; i < 1 + round % 15; i++) {
      std::string s;
      for (int k = len(rng); k > 0; k--) s += static_cast<char>(letter(rng));
      words.push_back({s, round % 2 ? 1 : 1 + i % 3});  // repeated identifiers let tails merge
    }
    kddfa_struct a, b;
    build(&a, words);
    build(&b, words);
    int before = b.last_state;
    kddfa_minimize(&b, round % 3 == 0);
    EXPECT_LE(b.last_state, before);
    ASSERT_EQ(all_lookups(&a, 4, 5), all_lookups(&b, 4, 5)) << "round " << round;
    // Minimising again changes nothing.
    int once = b.last_state;
    kddfa_minimize(&b, false);
    EXPECT_EQ(b.last_state, once);
    kddfa_normalize(&b);
    EXPECT_TRUE(b.is_a_dag);
    EXPECT_EQ(b.max_path_lgth, a.max_path_lgth - 1);  // labels, without the identifier step
    ASSERT_EQ(all_lookups(&a, 4, 5), all_lookups(&b, 4, 5)) << "round " << round;
    kddfa_free(&a);
    kddfa_free(&b);
  }
}

}  // namespace

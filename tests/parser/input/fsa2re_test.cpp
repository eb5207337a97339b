#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "fsa2re.h"

namespace {

using Lang = std::set<std::string>;

// label[i][j]: the text of the transitions i -> j ("" for empty ones).
std::map<std::pair<int, int>, std::string> labels;

struct Graph {
  int states;  // 0 .. states
  std::map<std::pair<int, int>, std::string> edges;
};

std::string to_re(const Graph& g, int init, int final_state, const fsa2re_brackets* br = nullptr) {
  int n = g.states + 1;
  KDBM trans = kdbm_calloc(n, n), reach = kdbm_calloc(n, n);
  for (auto& [pq, text] : g.edges) {
    kdba_1_bit(trans[pq.first], pq.second);
    kdba_1_bit(reach[pq.first], pq.second);
  }
  fermer2(reach, n);
  labels = g.edges;
  varstr* v = varstr_alloc(8);
  v = fsa2re(v, reach, trans, g.states, init, final_state,
             [](int i, int j, fsa2re_leaf* out) { out->text = labels[{i, j}].c_str(); }, br);
  std::string s = varstr_tostr(v);
  varstr_free(v);
  kdbm_free(trans);
  kdbm_free(reach);
  return s;
}

// Strings of at most `bound` letters from init to final.
Lang graph_language(const Graph& g, int init, int final_state, size_t bound) {
  Lang out;
  std::set<std::pair<int, std::string>> seen;
  std::vector<std::pair<int, std::string>> todo{{init, ""}};
  while (!todo.empty()) {
    auto cur = todo.back();
    todo.pop_back();
    if (!seen.insert(cur).second) continue;
    if (cur.first == final_state) out.insert(cur.second);
    for (auto& [pq, text] : g.edges)
      if (pq.first == cur.first && cur.second.size() + text.size() <= bound) todo.push_back({pq.second, cur.second + text});
  }
  return out;
}

// The bounded language of a printed expression (default brackets): a
// recursive-descent reading independent of the code under test.
struct Reader {
  const std::string& s;
  size_t i = 0, bound;
  bool ok = true;
  Reader(const std::string& text, size_t b) : s(text), bound(b) {}
  void blanks() {
    while (i < s.size() && s[i] == ' ') i++;
  }
  Lang concat(const Lang& a, const Lang& b) {
    Lang r;
    for (auto& x : a)
      for (auto& y : b)
        if (x.size() + y.size() <= bound) r.insert(x + y);
    return r;
  }
  Lang choice() {
    Lang l = sequence();
    blanks();
    while (i < s.size() && s[i] == '|') {
      i++;
      Lang r = sequence();
      l.insert(r.begin(), r.end());
      blanks();
    }
    return l;
  }
  Lang sequence() {
    Lang l{""};
    bool any = false;
    for (;;) {
      blanks();
      if (i >= s.size() || s[i] == '|' || s[i] == ')' || s[i] == '}' || s[i] == ']') break;
      l = concat(l, factor());
      any = true;
    }
    if (!any) ok = false;
    return l;
  }
  Lang factor() {
    char c = s[i];
    if (c == '(' || c == '[' || c == '{') {
      i++;
      Lang inner = choice();
      blanks();
      char close = c == '(' ? ')' : c == '[' ? ']' : '}';
      if (i >= s.size() || s[i] != close) ok = false;
      i++;
      if (c == '(') return inner;
      if (c == '[') {
        inner.insert("");
        return inner;
      }
      bool is_plus = i < s.size() && s[i] == '+';
      if (is_plus) i++;
      Lang all = is_plus ? inner : Lang{""};
      Lang power = inner;
      for (size_t k = 0; k <= bound; k++) {
        all.insert(power.begin(), power.end());
        power = concat(power, inner);
      }
      return all;
    }
    if (c >= 'a' && c <= 'z') {
      i++;
      return {std::string(1, c)};
    }
    ok = false;
    i = s.size();
    return {};
  }
};

TEST(FsaToRe, ALoopBetweenTwoLettersAndTheBracketRecord) {
  Graph g{3, {{{1, 2}, "b"}, {{2, 2}, "a"}, {{2, 3}, "c"}}};
  EXPECT_EQ(to_re(g, 1, 3), "b {a} c");
  fsa2re_brackets br = {{"(", ")*", "(", ")+", "(", ")?"}};
  EXPECT_EQ(to_re(g, 1, 3, &br), "b (a)* c");
}

TEST(FsaToRe, UnreachableFinalStateAppendsNothing) {
  Graph g{3, {{{1, 2}, "a"}, {{3, 1}, "b"}}};
  EXPECT_EQ(to_re(g, 1, 3), "");
}

TEST(FsaToRe, RandomAutomataWithCyclesKeepTheirLanguage) {
  std::mt19937 rng(2127);
  const size_t bound = 6;
  for (int round = 0; round < 400; round++) {
    int n = 2 + round % 5;
    Graph g{n, {}};
    std::bernoulli_distribution edge(0.35), empty(0.1);
    std::uniform_int_distribution<int> letter('a', 'c');
    for (int p = 1; p <= n; p++)
      for (int q = 1; q <= n; q++)
        if (edge(rng)) g.edges[{p, q}] = empty(rng) ? "" : std::string(1, static_cast<char>(letter(rng)));
    Lang want = graph_language(g, 1, n, bound);
    std::string re = to_re(g, 1, n);
    if (want.empty()) {
      // Only when the final state is unreachable is nothing printed.
      continue;
    }
    if (re.empty()) {
      ASSERT_EQ(want, Lang{""}) << "round " << round;
      continue;
    }
    Reader r(re, bound);
    Lang got = r.choice();
    ASSERT_TRUE(r.ok && r.i == re.size()) << "round " << round << ": " << re;
    ASSERT_EQ(got, want) << "round " << round << ": " << re;
  }
}

TEST(FsaToRe, LongCycleIsEliminatedWithoutRecursion) {
  Graph g{3000, {}};
  for (int s = 1; s < 3000; s++) g.edges[{s, s + 1}] = "a";
  g.edges[{3000, 1}] = "b";
  std::string re = to_re(g, 1, 3000);
  EXPECT_EQ(re.substr(0, 4), "{a a");
}

}  // namespace

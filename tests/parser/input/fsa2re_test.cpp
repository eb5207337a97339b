#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "fsa2re.h"
#include "kderr.h"

namespace {

using Lang = std::set<std::string>;

// label[i][j]: the text of the transitions i -> j ("" for empty ones).
std::map<std::pair<int, int>, std::string> labels;

struct Graph {
  int states;  // 0 .. states
  std::map<std::pair<int, int>, std::string> edges;
};

// An automaton written "1a2 2-3 ...": source state, label (a letter, "-" for
// an empty transition), target state; one transition per pair of states.
Graph graph(const char* text) {
  Graph g{0, {}};
  for (const char* s = text; *s;) {
    if (*s == ' ') {
      s++;
      continue;
    }
    int p = 0, q = 0;
    while (*s >= '0' && *s <= '9') p = p * 10 + (*s++ - '0');
    std::string label = *s == '-' ? "" : std::string(1, *s);
    s++;
    while (*s >= '0' && *s <= '9') q = q * 10 + (*s++ - '0');
    g.edges[{p, q}] = label;
    g.states = std::max(g.states, std::max(p, q));
  }
  return g;
}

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

// Empty when the printed expression denotes the automaton's strings of at
// most `bound` letters from init to final, otherwise what differs.
std::string language_mismatch(const Graph& g, int init, int final_state, const std::string& re, size_t bound = 6) {
  Lang want = graph_language(g, init, final_state, bound);
  if (re.empty()) return want == Lang{""} ? "" : "nothing printed";
  Reader r(re, bound);
  Lang got = r.choice();
  if (!r.ok || r.i != re.size()) return "unreadable: " + re;
  if (got == want) return "";
  std::string diff = re + " lacks or adds:";
  for (auto& w : want)
    if (!got.count(w)) diff += " -" + w;
  for (auto& w : got)
    if (!want.count(w)) diff += " +" + w;
  return diff;
}

// Random automata over states 1 .. 2-6 (final the last), with cycles and
// empty transitions, printed and compared by enumeration.
void check_random_automata(unsigned seed, int rounds, char last_letter, double density, double empty_rate) {
  std::mt19937 rng(seed);
  const size_t bound = 6;
  for (int round = 0; round < rounds; round++) {
    int n = 2 + round % 5;
    Graph g{n, {}};
    std::bernoulli_distribution edge(density), empty(empty_rate);
    std::uniform_int_distribution<int> letter('a', last_letter);
    for (int p = 1; p <= n; p++)
      for (int q = 1; q <= n; q++)
        if (edge(rng)) g.edges[{p, q}] = empty(rng) ? "" : std::string(1, static_cast<char>(letter(rng)));
    if (graph_language(g, 1, n, bound).empty()) continue;  // unreachable: checked on its own
    std::string re = to_re(g, 1, n);
    ASSERT_EQ(language_mismatch(g, 1, n, re, bound), "") << "seed " << seed << " round " << round;
  }
}

TEST(FsaToRe, RandomAutomataWithCyclesKeepTheirLanguage) { check_random_automata(2127, 400, 'c', 0.35, 0.1); }

// Few letters and many empty transitions make repeated elements meet at the
// junctions, where the merging and dropping rules work.
TEST(FsaToRe, RandomAutomataOverFewLettersKeepTheirLanguage) {
  struct {
    unsigned seed;
    char last_letter;
    double density, empty_rate;
  } configs[] = {{1, 'a', 0.4, 0.3}, {2, 'b', 0.4, 0.25}, {3, 'b', 0.5, 0.4}, {4, 'c', 0.45, 0.25}};
  for (auto& c : configs) check_random_automata(c.seed, 300, c.last_letter, c.density, c.empty_rate);
}

TEST(FsaToRe, SimplificationsAtTheJunctionsAndUnderStars) {
  struct {
    const char* what;
    const char* automaton;  // from state 1 to the highest state
    const char* want;
  } cases[] = {
      // y {x y} -> {y x} y.
      {"rotation", "1b2 2a3 3b2 2c4", "{b a} b c"},
      // {b a} b {a b} -> {b a} {b a} b, the junction again: {b a} b.
      {"rotation, then star-star", "1b2 2a1 2-3 3a4 4b3 3c5", "{b a} b c"},
      {"{c {c | r}}", "1c2 2-3 3c5 5-2 3r4 4-2 2-1 1d6", "{c {r}} d"},
      {"[c {c | r}]", "1c2 2-3 3c5 5-2 3r6 6-2 2-7 1-7 7d8", "{c {r}} d"},
      {"[a] {a}", "1a2 2-3 1-3 3a3 3b4", "{a} b"},
      {"[a] {a}+", "1a2 2-3 1-3 3a4 4a4 4c5", "{a}+ c"},
      {"{a} [a]", "1b2 2a2 2-3 3a4 4-5 3-5 5c6", "b {a} c"},
      {"{a}+ [a]", "1a2 2a2 2-3 3a4 4-5 3-5 5c6", "{a}+ c"},
      {"{a} {a}+", "1b2 2a2 2a3 3a3 3c4", "b {a}+ c"},
      {"{a}+ {a}", "1a2 2a2 2-3 3a3 3c4", "{a}+ c"},
      {"{a} {a}", "1b2 2a2 2-3 3a3 3c4", "b {a} c"},
      // Two or more a: neither plus contains the other.
      {"{a}+ {a}+", "1a2 2a2 2a3 3a3 3c4", "{a}+ {a}+ c"},
      // {b {a | b} [a]}: the option is in the star of the choice; then
      // {b {b | a}} is {b {a}}, and {b {a}} b {b | a} is b {b | a}.
      {"option in the star of a choice", "1b3 2-1 2a3 3a1 3-2 3b3", "b {a | b}"},
      // {a {b | a}} a {b | a}: the star is rewritten {a {b}} before it meets
      // the copy after it.
      {"{c {r}} c {c | r}", "1a2 2-3 3-1 3-2 3-4 4b1 4a2 4b3", "a {b | a}"},
      // The plus of an option is a star: [a]+ is {a}, beside {a}+.
      {"plus of an option", "1a1 1-4 1-5 2-4 2a5 3a1 3-2 3a4 3-5 4b1 4-3 4-4 5a2 5-3 5-5",
       "{{a} (a | b | ({a} | {a}+) (a | b)) | a}"},
  };
  for (auto& c : cases) {
    Graph g = graph(c.automaton);
    std::string re = to_re(g, 1, g.states);
    EXPECT_EQ(re, c.want) << c.what;
    EXPECT_EQ(language_mismatch(g, 1, g.states, re), "") << c.what;
  }
}

TEST(FsaToReDeathTest, JunctionOfAnUnexpectedOperatorEndsTheProcess) {
  kdstderr = stderr;
  // A concatenation inside a flattened list, an operator out of range.
  const int pairs[][2] = {{2, 1}, {3, 2}, {0, 1}, {1, 7}};
  for (auto& p : pairs)
    EXPECT_EXIT(fsa2re_junction(p[0], p[1]), testing::ExitedWithCode(1),
                "Constructor error in fsa_to_re: unexpected node operator\\.\n")
        << p[0] << " " << p[1];
}

TEST(FsaToRe, LongCycleIsEliminatedWithoutRecursion) {
  Graph g{3000, {}};
  for (int s = 1; s < 3000; s++) g.edges[{s, s + 1}] = "a";
  g.edges[{3000, 1}] = "b";
  std::string re = to_re(g, 1, 3000);
  EXPECT_EQ(re.substr(0, 4), "{a a");
}

}  // namespace

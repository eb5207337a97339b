#include <gtest/gtest.h>

#include <string>

#include "dag2re.h"
#include "fsa_kddfa.h"
#include "fsa_oracle.h"

namespace {

using namespace fsa_test;

const char* name_of(int label) {
  static const char* const names[] = {"", "a", "b", "c", "d", "e", "f"};
  return label >= 1 && label <= 6 ? names[label] : "?";
}

std::string to_re(const Fsa& a, fsa_label_name name = name_of) {
  current() = &a;
  varstr* v = varstr_alloc(8);
  v = dag2re(v, a.init, a.final_state, a.eof, extract, name);
  std::string s = varstr_tostr(v);
  varstr_free(v);
  return s;
}

// The language of a printed expression: a recursive-descent reading of the
// printed syntax (names a-f, " | ", "?", parentheses), independent of the
// code under test.
struct ReLang {
  const std::string& s;
  size_t i = 0;
  bool ok = true;
  explicit ReLang(const std::string& text) : s(text) {}
  void blanks() {
    while (i < s.size() && s[i] == ' ') i++;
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
    Lang l;
    l.insert(std::vector<int>{});
    bool any = false;
    for (;;) {
      blanks();
      if (i >= s.size() || s[i] == '|' || s[i] == ')') break;
      Lang f = factor();
      any = true;
      Lang n;
      for (auto& x : l)
        for (auto& y : f) {
          auto z = x;
          z.insert(z.end(), y.begin(), y.end());
          n.insert(z);
        }
      l = n;
    }
    if (!any) ok = false;
    return l;
  }
  Lang factor() {
    Lang l;
    if (s[i] == '(') {
      i++;
      l = choice();
      blanks();
      if (i >= s.size() || s[i] != ')') ok = false;
      i++;
    } else if (s[i] >= 'a' && s[i] <= 'f') {
      l.insert(std::vector<int>{s[i] - 'a' + 1});
      i++;
      if (i < s.size() && s[i] >= 'a' && s[i] <= 'z') ok = false;  // names are one letter
    } else {
      ok = false;
      i = s.size();
      return l;
    }
    if (i < s.size() && s[i] == '?') {
      i++;
      l.insert(std::vector<int>{});
    }
    return l;
  }
};

Lang parse_lang(const std::string& text, bool* ok) {
  ReLang r(text);
  Lang l = r.choice();
  *ok = r.ok && r.i == text.size();
  return l;
}

TEST(DagToRe, TheSmallCasesPrintAsExpected) {
  struct Case {
    const char* what;
    std::vector<T> trans;
    int final_state, eof;
    const char* want;
  } cases[] = {
      {"one label", {{1, 1, 2}, {2, 9, 3}}, 3, 9, "a"},
      {"two parallel labels", {{1, 1, 2}, {1, 2, 2}, {2, 9, 3}}, 3, 9, "a | b"},
      {"an optional tail", {{1, 1, 2}, {2, 2, 3}, {2, 9, 4}, {3, 9, 4}}, 4, 9, "a b?"},
      {"a choice inside a sequence", {{1, 1, 2}, {2, 2, 3}, {2, 3, 3}, {3, 9, 4}}, 4, 9, "a (b | c)"},
      {"common first item", {{1, 1, 2}, {2, 2, 4}, {1, 1, 3}, {3, 3, 4}, {4, 9, 5}}, 5, 9, "a (b | c)"},
      {"common last item", {{1, 1, 3}, {1, 2, 2}, {2, 3, 3}, {3, 4, 4}, {4, 9, 5}}, 5, 9, "(a | b c) d"},
      {"an optional middle", {{1, 1, 2}, {2, 2, 3}, {1, 1, 3}, {3, 3, 4}, {4, 9, 5}}, 5, 9, "a b? c"},
      // The labels of a pair in their order, each once, whatever other
      // pairs' labels come between them.
      {"parallel labels among others", {{1, 3, 2}, {1, 1, 3}, {1, 1, 2}, {1, 3, 2}, {1, 2, 2}, {2, 4, 3}, {3, 9, 4}},
       4, 9, "a | (c | a | b) d"},
      {"the end label among parallel labels", {{1, 1, 2}, {1, 9, 2}, {1, 2, 2}, {2, 3, 3}, {3, 9, 4}}, 4, 9, "(a? | b) c"},
  };
  for (const Case& c : cases) {
    Fsa a;
    a.trans = c.trans;
    a.final_state = c.final_state;
    a.eof = c.eof;
    EXPECT_EQ(to_re(a), c.want) << c.what;
  }
}

// Words over a-f as separate chains from state 1 into one join state, so
// that the whole language reaches the factorisation as one choice.
Fsa chains(const std::vector<std::string>& words) {
  Fsa a;
  a.eof = 9;
  int next = 2;
  for (const std::string& w : words) next += w.empty() ? 0 : static_cast<int>(w.size()) - 1;
  int join = next, final_state = next + 1;
  next = 2;
  for (const std::string& w : words) {
    if (w.empty()) {
      a.trans.push_back({1, 9, final_state});
      continue;
    }
    int from = 1;
    for (size_t i = 0; i < w.size(); i++) {
      int to = i + 1 == w.size() ? join : next++;
      a.trans.push_back({from, w[i] - 'a' + 1, to});
      from = to;
    }
  }
  a.trans.push_back({join, 9, final_state});
  a.final_state = final_state;
  return a;
}

Lang words_lang(const std::vector<std::string>& words) {
  Lang l;
  for (const std::string& w : words) {
    std::vector<int> v;
    for (char ch : w) v.push_back(ch - 'a' + 1);
    l.insert(v);
  }
  return l;
}

// The text under a bound of the trie work; at 0, the simpler grouping by
// common first or last items.
std::string bounded_re(const Fsa& a, long work) {
  long saved = dag2re_factor_work_max;
  dag2re_factor_work_max = work;
  std::string s = to_re(a);
  dag2re_factor_work_max = saved;
  return s;
}
std::string grouped_re(const Fsa& a) { return bounded_re(a, 0); }

TEST(DagToRe, ChoicesShareTheirCommonSubtreesAndBranches) {
  struct Case {
    const char* what;
    std::vector<std::string> words;
    const char* want;
  } cases[] = {
      {"a shared subtree after two prefixes", {"abd", "acd", "ebd", "ecd"}, "(a | e) (b | c) d"},
      {"a shared tail after unrelated prefixes", {"abdef", "cddef"}, "(a b | c d) d e f"},
      {"a shared branch under paths with other branches", {"aed", "bed", "bf"}, "(a | b) e d | b f"},
      {"a branch of the root shared deeper", {"ed", "aed"}, "a? e d"},
      {"common first items only", {"ab", "ac", "d"}, "d | a (b | c)"},
      {"the empty word", {"", "ab", "cb"}, "((a | c) b)?"},
      {"nothing to share", {"ab", "cd"}, "a b | c d"},
  };
  for (const Case& c : cases) {
    Fsa a = chains(c.words);
    std::string got = to_re(a);
    EXPECT_EQ(got, c.want) << c.what;
    bool ok;
    EXPECT_EQ(parse_lang(got, &ok), words_lang(c.words)) << c.what;
    EXPECT_TRUE(ok) << c.what;
  }
  // Grouping by first or last items alone nests the choice.
  EXPECT_EQ(grouped_re(chains({"abd", "acd", "ebd", "ecd"})), "(a (b | c) | e (b | c)) d");
}

// Random sets of words and random DAGs: the text denotes the language and
// is never longer than the grouping by first and last items gives; a bound
// that stops the trie half-way still gives the language.
TEST(DagToRe, FactoredTextsKeepTheLanguageAndAreNoLonger) {
  std::mt19937 rng(4123);
  int shorter = 0;
  for (int round = 0; round < 600; round++) {
    Fsa a;
    Lang want;
    if (round % 2 == 0) {
      std::uniform_int_distribution<int> count(2, 9), len(0, 5), label(0, 2 + round % 3);
      std::vector<std::string> words(static_cast<size_t>(count(rng)));
      for (std::string& w : words)
        for (int i = len(rng); i > 0; i--) w += static_cast<char>('a' + label(rng));
      a = chains(words);
      want = words_lang(words);
    } else {
      int n = 3 + round % 9;
      a = random_nfa(rng, n, 1 + round % 3, 0.6, 0.0);
      want = language(a, n + 1);
    }
    std::string re = to_re(a), old = grouped_re(a);
    if (want == Lang{std::vector<int>{}}) continue;  // no expression for the empty word alone
    bool ok;
    ASSERT_EQ(parse_lang(re, &ok), want) << "round " << round << ": " << re;
    ASSERT_TRUE(ok) << re;
    ASSERT_LE(re.size(), old.size()) << "round " << round << ": " << re << " against " << old;
    std::string cut = bounded_re(a, 1 + round % 60);
    ASSERT_EQ(parse_lang(cut, &ok), want) << "round " << round << ": " << cut;
    shorter += re.size() < old.size();
  }
  EXPECT_GT(shorter, 0);
}

// The list form prints the same way, its end-of-word label never printed.
TEST(DagToRe, ListFormAutomataPrintTheirLanguage) {
  auto list_form_re = [](const Fsa& a) {
    current() = &a;
    kddfa_struct k{};
    nfa2kddfa(a.init, a.final_state, 0, a.eof, 0, empty_trans, extract, &k, true, true);
    varstr* v = varstr_alloc(8);
    v = kddfadag2re(v, &k, name_of);
    std::string s = varstr_tostr(v);
    varstr_free(v);
    kddfa_free(&k);
    return s;
  };
  EXPECT_EQ(list_form_re(chains({"abd", "acd", "ebd", "ecd"})), "(a | e) (b | c) d");
  EXPECT_EQ(list_form_re(chains({"a", "ab", "abc"})), "a (b c?)?");
  std::mt19937 rng(4124);
  for (int round = 0; round < 100; round++) {
    int n = 2 + round % 7;
    Fsa a = random_nfa(rng, n, 1 + round % 3, 0.5, 0.2);
    Lang want = language(a, n + 1);
    if (want.empty() || want == Lang{std::vector<int>{}}) continue;
    std::string re = list_form_re(a);
    bool ok;
    Lang got = parse_lang(re, &ok);
    ASSERT_TRUE(ok) << "[" << re << "]";
    ASSERT_EQ(got, want) << "round " << round << ": " << re;
  }
}

TEST(DagToRe, NamesWithOperatorCharactersAreEscaped) {
  Fsa a;
  a.trans = {{1, 1, 2}, {2, 2, 3}, {3, 9, 4}};
  a.final_state = 4;
  a.eof = 9;
  EXPECT_EQ(to_re(a, [](int l) { return l == 1 ? "x?" : "y*+"; }), "x\\? y\\*\\+");
}

TEST(DagToRe, TransitionsThatMissTheFinalStateAreLeftOut) {
  Fsa a;  // 2 -c-> 4 is a dead end; 1 -d-> 5 lies beyond the final state 4
  a.trans = {{1, 1, 2}, {2, 2, 3}, {2, 3, 4}, {3, 9, 4}, {1, 4, 5}};
  a.final_state = 4;
  a.eof = 9;
  // 2 -c-> 4 does reach 4 (labels into the final state other than the end
  // label still count as paths); 1 -d-> 5 is outside the range.
  bool ok;
  Lang l = parse_lang(to_re(a), &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(l, (Lang{{1, 2}, {1, 3}}));
}

TEST(DagToRe, UnreachableFinalStatePrintsNothing) {
  Fsa a;
  a.trans = {{1, 1, 2}, {3, 9, 4}};
  a.final_state = 4;
  a.eof = 9;
  EXPECT_EQ(to_re(a), "");
}

// Language equality by enumeration on random DAGs, before and after
// determinisation.
TEST(DagToRe, RandomDagsPrintTheirLanguage) {
  std::mt19937 rng(2123);
  for (int round = 0; round < 400; round++) {
    int n = 2 + round % 8;
    Fsa a = random_nfa(rng, n, 1 + round % 4, 0.5, 0.0);
    std::string re = to_re(a);
    if (re.empty()) {  // the empty sequence alone has no expression
      ASSERT_EQ(language(a, n + 1), Lang{std::vector<int>{}});
      continue;
    }
    bool ok;
    Lang got = parse_lang(re, &ok);
    ASSERT_TRUE(ok) << "[" << re << "]";
    ASSERT_EQ(got, language(a, n + 1)) << "round " << round << ": " << re;
  }
}

// Every subsequence of a1 .. an that ends with an: a transition from each
// state to each later one.  Its expression, with the shared parts printed
// at each use, doubles in length with each state.
TEST(DagToRe, LongTextsAreCutAtTheBound) {
  Fsa a;
  const int n = 14;
  a.eof = 9;
  a.final_state = n + 2;
  for (int s = 1; s <= n; s++)
    for (int t = s + 1; t <= n + 1; t++) a.trans.push_back({s, 1 + (t - 2) % 6, t});
  a.trans.push_back({n + 1, 9, n + 2});
  const long saved = dag2re_text_max;
  dag2re_text_max = 0;
  const std::string whole = to_re(a);
  ASSERT_GT(whole.size(), 4000u);
  const long size = static_cast<long>(whole.size());
  for (long cap : {1L, 2L, 10L, 333L, size - 1}) {
    dag2re_text_max = cap;
    std::string cut = to_re(a);
    ASSERT_GE(cut.size(), 4u) << cap;
    EXPECT_EQ(cut.substr(cut.size() - 4), " ...") << cap;
    std::string kept = cut.substr(0, cut.size() - 4);
    EXPECT_LE(static_cast<long>(kept.size()), cap);
    // Cut before an item: at most a name and " | " short of the bound.
    EXPECT_GE(static_cast<long>(kept.size()), cap - 4) << cap;
    EXPECT_EQ(whole.compare(0, kept.size(), kept), 0) << cap << ": " << kept;
  }
  dag2re_text_max = size;
  EXPECT_EQ(to_re(a), whole);
  dag2re_text_max = saved;
}

TEST(DagToRe, LongLatticePrintsWithoutDeepRecursion) {
  Fsa a;
  int n = 3000;
  a.eof = 9;
  a.final_state = n + 2;
  for (int s = 1; s <= n; s++) {
    a.trans.push_back({s, 1 + s % 3, s + 1});
    if (s % 2) a.trans.push_back({s, 4, s + 1});
  }
  a.trans.push_back({n + 1, 9, n + 2});
  static std::vector<std::vector<T>> by_from;
  by_from.assign(n + 3, {});
  for (const T& t : a.trans) by_from[t.from].push_back(t);
  varstr* v = varstr_alloc(8);
  v = dag2re(v, 1, n + 2, 9, [](int s, void (*fill)(int, int, int)) {
    for (const T& t : by_from[s]) fill(t.from, t.label, t.to);
  }, name_of);
  std::string s = varstr_tostr(v);
  varstr_free(v);
  EXPECT_EQ(s.substr(0, 14), "(b | d) c (a |");
}

}  // namespace

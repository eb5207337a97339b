// fsa_oracle.h: small automata for the automata tests, with the oracles the
// tests compare against: the language by enumeration and a textbook
// partition refinement.
#pragma once

#include <map>
#include <ostream>
#include <random>
#include <set>
#include <vector>

#include "kdba.h"

namespace fsa_test {

struct T {
  int from, label, to;
  bool operator==(const T& o) const { return from == o.from && label == o.label && to == o.to; }
};
// How a failed expectation shows a transition: from-label>to.
inline void PrintTo(const T& t, std::ostream* o) { *o << t.from << "-" << t.label << ">" << t.to; }

// An automaton: transitions (label 0 = empty), an initial and a final state;
// the end-of-input label `eof` leads into the final state.
struct Fsa {
  int init = 1, final_state = 0, eof = 0;
  std::vector<T> trans;
  int states() const { return final_state; }
};

using Lang = std::set<std::vector<int>>;

// Strings of at most `bound` labels (end label excluded) that lead from the
// initial state to the final state, the last step being the end label.
inline Lang language(const Fsa& a, int bound) {
  Lang out;
  std::map<int, std::vector<T>> by_from;
  for (const T& t : a.trans) by_from[t.from].push_back(t);
  // Walk (state, string) pairs; empty transitions keep the string.
  std::set<std::pair<int, std::vector<int>>> seen;
  std::vector<std::pair<int, std::vector<int>>> todo{{a.init, {}}};
  while (!todo.empty()) {
    auto cur = todo.back();
    todo.pop_back();
    if (!seen.insert(cur).second) continue;
    for (const T& t : by_from[cur.first]) {
      if (t.label == a.eof) {
        if (t.to == a.final_state) out.insert(cur.second);
        continue;
      }
      auto next = cur;
      next.first = t.to;
      if (t.label != 0) {
        if (static_cast<int>(cur.second.size()) >= bound) continue;
        next.second.push_back(t.label);
      }
      todo.push_back(next);
    }
  }
  return out;
}

// A random acyclic NFA over labels 1 .. labels (eof = labels + 1): states
// 1 .. n, forward transitions, some empty ones, end transitions into the
// final state n + 1.  Every state reaches the final state.
inline Fsa random_nfa(std::mt19937& rng, int n, int labels, double density, double empty_rate) {
  Fsa a;
  a.final_state = n + 1;
  a.eof = labels + 1;
  std::uniform_int_distribution<int> lab(1, labels);
  std::bernoulli_distribution edge(density), is_empty(empty_rate), ends(0.3);
  for (int p = 1; p <= n; p++) {
    bool any = false;
    for (int q = p + 1; q <= n; q++)
      if (edge(rng)) {
        a.trans.push_back({p, is_empty(rng) ? 0 : lab(rng), q});
        any = true;
      }
    if (!any || p == n || ends(rng)) a.trans.push_back({p, a.eof, a.final_state});
  }
  return a;
}

// A random acyclic DFA: states 1 .. n, each label at most once per state.
inline Fsa random_dfa(std::mt19937& rng, int n, int labels, double density) {
  Fsa a;
  a.final_state = n + 1;
  a.eof = labels + 1;
  std::bernoulli_distribution edge(density), ends(0.3);
  for (int p = 1; p <= n; p++) {
    bool any = false;
    if (p < n)
      for (int l = 1; l <= labels; l++)
        if (edge(rng)) {
          std::uniform_int_distribution<int> tgt(p + 1, n);
          a.trans.push_back({p, l, tgt(rng)});
          any = true;
        }
    if (!any || ends(rng)) a.trans.push_back({p, a.eof, a.final_state});
  }
  return a;
}

// Textbook (Moore) refinement: states start split by final / not final; a
// class splits while two members differ in their (label -> class) maps, a
// missing transition being a value of its own.  Returns the class count
// over states 1 .. final.
inline int moore_classes(const Fsa& a) {
  int n = a.final_state;
  std::vector<std::map<int, int>> delta(n + 1);
  for (const T& t : a.trans) delta[t.from][t.label] = t.to;
  std::vector<int> cls(n + 1);
  for (int s = 1; s <= n; s++) cls[s] = s == a.final_state ? 1 : 0;
  int count = 0;
  for (;;) {
    std::map<std::pair<int, std::vector<std::pair<int, int>>>, int> sig;
    std::vector<int> next(n + 1);
    for (int s = 1; s <= n; s++) {
      std::vector<std::pair<int, int>> row;
      for (auto& [l, q] : delta[s]) row.push_back({l, cls[q]});
      auto key = std::make_pair(cls[s], row);
      auto it = sig.find(key);
      if (it == sig.end()) it = sig.emplace(key, static_cast<int>(sig.size())).first;
      next[s] = it->second;
    }
    int c = static_cast<int>(sig.size());
    cls = next;
    if (c == count) return c;
    count = c;
  }
}

// Callbacks over one automaton at a time.
inline const Fsa*& current() {
  static const Fsa* a = nullptr;
  return a;
}
inline void extract(int s, void (*fill)(int, int, int)) {
  for (const T& t : current()->trans)
    if (t.from == s && t.label != 0) fill(s, t.label, t.to);
}
inline bool empty_trans(int s, KDBA set) {
  bool any = false;
  for (const T& t : current()->trans)
    if (t.from == s && t.label == 0) {
      kdba_1_bit(set, t.to);
      any = true;
    }
  return any;
}
inline std::vector<T>& collected() {
  static std::vector<T> v;
  return v;
}
inline void collect(int p, int l, int q) { collected().push_back({p, l, q}); }

}  // namespace fsa_test

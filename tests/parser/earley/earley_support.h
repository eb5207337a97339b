// Test support for the Earley parser: a grammar compiled from inline text,
// an input DAG built from a lattice description, a run of one sentence with
// its standard output captured, and an independent brute-force enumeration
// of the derivations of the lattice.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "compiled_grammar.h"
#include "for_semact.h"
#include "grammar_compiler.h"
#include "idag.h"
#include "kdearley_main.h"
#include "kdearley_parser.h"
#include "kderr.h"
#include "kdlexicalizer.h"
#include "kdspf.h"

namespace earley_test {

// One transition of a lattice: from, to, terminal names.
struct edge {
  int p, q;
  std::vector<std::string> terminals;
};

inline int terminal_code(const kdg_grammar& g, const std::string& name) {
  for (int t = 1; t <= -g.grammar.minus_t_nb; t++)
    if (name == g.grammar.tstring[t]) return t;
  ADD_FAILURE() << "no terminal " << name;
  return 0;
}

// Installs a grammar and a lattice as the current sentence; owns the
// memory of the input DAG.
struct sentence {
  kdg_grammar g;
  std::vector<edge> edges;
  int final_state = 0;
  std::vector<int> first, target, to_list, lists;
  std::vector<uint32_t> input_set;

  sentence(const std::string& grammar, std::vector<edge> lattice) : edges(std::move(lattice)) {
    std::string error;
    if (!kdg_compile(grammar, "test.kdg", 0, &g, &error)) ADD_FAILURE() << error;
    spf.compiledG = g.grammar;
    lexicalizer_tables = &g.lexicalizer;
    lexicalizer_forget_grammar();
    for (const edge& e : edges)
      if (e.q > final_state) final_state = e.q;
    build_idag();
  }
  ~sentence() {
    forget_idag();
    spf.compiledG = {};
    lexicalizer_tables = &compiled_lexicalizer_tables;
  }

  // The input DAG is the test's own, but what the parser adds to it (the
  // reachability matrix a repair message asks for) is freed here.
  static void forget_idag() {
    if (idag.reachability != nullptr) kdbm_free(idag.reachability);
    idag = {};
  }

  void build_idag() {
    forget_idag();
    int tn = -g.grammar.minus_t_nb;
    int count = static_cast<int>(edges.size());
    first.assign(static_cast<size_t>(final_state) + 2, 0);
    target.assign(static_cast<size_t>(count) + 2, 0);
    to_list.assign(static_cast<size_t>(count) + 2, 0);
    lists.assign(2, 0);  // [capacity, count]
    input_set.assign(static_cast<size_t>(tn + 1 + 31) / 32 + 1, 0);
    input_set[0] = static_cast<uint32_t>(tn + 1);
    auto set_bit = [&](int t) { input_set[1 + (t >> 5)] |= 1u << (t & 31); };
    set_bit(tn);
    // The edges of each state in their order (by source, once each: a
    // lattice of many thousand words is built in linear time).
    std::vector<std::vector<const edge*>> from(static_cast<size_t>(final_state) + 1);
    for (const edge& e : edges)
      if (e.p >= 1 && e.p <= final_state) from[static_cast<size_t>(e.p)].push_back(&e);
    int pq = 1;
    for (int s = 1; s <= final_state; s++) {
      first[static_cast<size_t>(s)] = pq;
      for (const edge* ep : from[static_cast<size_t>(s)]) {
        const edge& e = *ep;
        target[static_cast<size_t>(pq)] = e.q;
        to_list[static_cast<size_t>(pq)] = static_cast<int>(lists.size()) - 1;
        lists.push_back(static_cast<int>(e.terminals.size()));
        for (const std::string& name : e.terminals) {
          int t = terminal_code(g, name);
          lists.push_back(t);
          set_bit(t);
        }
        pq++;
      }
    }
    first[static_cast<size_t>(final_state)] = pq;
    lists[0] = static_cast<int>(lists.size());
    lists[1] = static_cast<int>(lists.size()) - 2;
    target[0] = pq;
    idag.init_state = 1;
    idag.final_state = final_state;
    idag.transition_count = pq;
    idag.last_tok = pq;
    idag.end_terminal = tn;
    idag.state_to_first_transition = first.data();
    idag.transition_to_target = target.data();
    idag.transition_to_terminal_list = to_list.data();
    idag.transition_terminal_lists = lists.data() + 1;
    idag.input_terminal_set = input_set.data();
    n = final_state;
  }
};

// Runs one sentence with the given options and answers its standard output.
struct run_result {
  int recognized;
  std::string out, err;
  int errors;  // error messages counted
};

inline std::string drain(FILE* f) {
  fflush(f);
  rewind(f);
  std::string text;
  char buf[4096];
  size_t got;
  while ((got = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, got);
  fclose(f);
  return text;
}

// With a pass hook, the hook runs on the finished forest (-ns and -ptn off);
// with a range proposer, the recovery takes its ranges from it; with a
// repair chooser, the recovery asks it for the string of each repair.
inline run_result run(sentence& s, bool print_prod, bool tree_count, bool (*pass)() = nullptr,
                      bool (*error_range)(int, int, int, int*, int*) = nullptr, int (*repair_choice)() = nullptr) {
  FILE* saved_out = kdstdout;
  FILE* saved_err = kdstderr;
  kdstdout = tmpfile();
  kdstderr = tmpfile();
  kderr_mngr(KD_ERR_ZERO_COUNTS);
  is_print_prod = print_prod;
  is_print_time = false;
  is_parse_tree_number = tree_count;
  is_no_semantics = !tree_count && pass == nullptr;
  is_tagged_dag = false;  // an option another test may have left set
  for_semact = {};
  for_semact.pass = pass;
  for_semact.error_range = error_range;
  for_semact.repair_choice = repair_choice;
  s.build_idag();
  kdearley_parse_it(-3);
  int r = kdearley_parse_it(-5);
  kdearley_parse_it(-10);
  run_result result{r, drain(kdstdout), drain(kdstderr), kderrmngr.nbmess[2]};
  kdstdout = saved_out;
  kdstderr = saved_err;
  kderr_mngr(KD_ERR_ZERO_COUNTS);
  is_print_prod = false;
  is_parse_tree_number = false;
  for_semact = {};
  return result;
}

// Brute force over the grammar's own tables: which instances derive which
// spans, which instantiated productions hang below the root, and the trees
// (an instance never repeats on a path from the root).
struct brute_force {
  const kdgrammar_tables& G;
  const sentence& s;
  int N;
  std::set<std::tuple<int, int, int>> derivable;  // (symbol, i, j), terminal as -t
  struct pij {
    int prod, i, j;
    std::vector<std::pair<int, int>> spans;
    bool operator<(const pij& o) const {
      return std::tie(prod, i, j, spans) < std::tie(o.prod, o.i, o.j, o.spans);
    }
  };
  std::vector<pij> all;

  brute_force(const sentence& sent) : G(sent.g.grammar), s(sent), N(sent.final_state) {
    for (const edge& e : s.edges)
      for (const std::string& t : e.terminals) derivable.insert({-terminal_code(s.g, t), e.p, e.q});
    for (bool grew = true; grew;) {
      grew = false;
      for (int p = 1; p <= G.prod_nb; p++)
        for (int i = 1; i <= N; i++)
          for (int j = i; j <= N; j++) {
            if (derivable.count({G.lhs[p], i, j})) continue;
            if (!splits(p, i, j).empty()) {
              derivable.insert({G.lhs[p], i, j});
              grew = true;
            }
          }
    }
  }

  std::vector<int> rhs(int p) const {
    std::vector<int> r;
    for (int it = G.prolon[p]; G.lispro[it] != 0; it++) r.push_back(G.lispro[it]);
    return r;
  }

  // Every choice of states i = s0 <= s1 <= ... <= sk = j deriving p's right side.
  std::vector<std::vector<std::pair<int, int>>> splits(int p, int i, int j) const {
    std::vector<std::vector<std::pair<int, int>>> out;
    std::vector<int> r = rhs(p);
    std::vector<std::pair<int, int>> cur;
    std::function<void(size_t, int)> go = [&](size_t k, int at) {
      if (k == r.size()) {
        if (at == j) out.push_back(cur);
        return;
      }
      for (int b = at; b <= j; b++) {
        if (!derivable.count({r[k], at, b})) continue;
        cur.push_back({at, b});
        go(k + 1, b);
        cur.pop_back();
      }
    };
    go(0, i);
    return out;
  }

  std::vector<pij> pijs_of(int A, int i, int j) const {
    std::vector<pij> out;
    for (int p = 1; p <= G.prod_nb; p++)
      if (G.lhs[p] == A)
        for (auto& sp : splits(p, i, j)) out.push_back({p, i, j, sp});
    return out;
  }

  std::string text(const pij& x) const {
    std::ostringstream o;
    o << x.prod << ":<" << G.ntstring[G.lhs[x.prod]] << "[" << x.i << ".." << x.j << "]> \t= ";
    std::vector<int> r = rhs(x.prod);
    for (size_t k = 0; k < r.size(); k++) {
      if (r[k] > 0)
        o << "<" << G.ntstring[r[k]] << "[" << x.spans[k].first << ".." << x.spans[k].second << "]> ";
      else
        o << "\"" << G.tstring[-r[k]] << "\"[" << x.spans[k].first << ".." << x.spans[k].second << "] ";
    }
    o << ";";
    return o.str();
  }

  // The instantiated productions below the root (reachable, all parts derivable).
  std::multiset<std::string> reachable() const {
    std::multiset<std::string> out;
    if (!derivable.count({1, 1, N})) return out;
    std::set<std::tuple<int, int, int>> seen{{1, 1, N}};
    std::vector<std::tuple<int, int, int>> work{{1, 1, N}};
    while (!work.empty()) {
      auto [A, i, j] = work.back();
      work.pop_back();
      for (const pij& x : pijs_of(A, i, j)) {
        out.insert(text(x));
        std::vector<int> r = rhs(x.prod);
        for (size_t k = 0; k < r.size(); k++)
          if (r[k] > 0 && seen.insert({r[k], x.spans[k].first, x.spans[k].second}).second)
            work.push_back({r[k], x.spans[k].first, x.spans[k].second});
      }
    }
    return out;
  }

  double trees(int A, int i, int j, std::set<std::tuple<int, int, int>>& path, std::set<pij>* used) const {
    if (path.count({A, i, j})) return 0;
    path.insert({A, i, j});
    double total = 0;
    for (const pij& x : pijs_of(A, i, j)) {
      std::vector<int> r = rhs(x.prod);
      double product = 1;
      for (size_t k = 0; k < r.size() && product > 0; k++)
        if (r[k] > 0) product *= trees(r[k], x.spans[k].first, x.spans[k].second, path, nullptr);
      if (product > 0 && used != nullptr) {
        used->insert(x);
        for (size_t k = 0; k < r.size(); k++)
          if (r[k] > 0) trees(r[k], x.spans[k].first, x.spans[k].second, path, used);
      }
      total += product;
    }
    path.erase({A, i, j});
    return total;
  }

  // The line the forest's signature should print.
  std::string signature() const {
    std::set<std::tuple<int, int, int>> path;
    std::set<pij> used;
    double count = derivable.count({1, 1, N}) ? trees(1, 1, N, path, &used) : 0;
    std::set<std::tuple<int, int, int>> Aij, Tij;
    long size = 0;
    for (const pij& x : used) {
      Aij.insert({G.lhs[x.prod], x.i, x.j});
      std::vector<int> r = rhs(x.prod);
      size += 1 + static_cast<long>(r.size());
      for (size_t k = 0; k < r.size(); k++) (r[k] > 0 ? Aij : Tij).insert({r[k], x.spans[k].first, x.spans[k].second});
    }
    std::ostringstream o;
    o << "Shared Parse Forest = (|N|=" << Aij.size() << ", |T|=" << Tij.size() << ", |P|=" << used.size()
      << ", S=" << (count > 0 ? 1 : 0) << ", |outpuG|=" << size << ", TreeCount=" << static_cast<long>(count) << ")\n";
    return o.str();
  }
};

// The -pp lines without their Pij numbers, and the numbers in order.
inline std::multiset<std::string> pp_lines(const std::string& out, std::vector<int>* numbers) {
  std::multiset<std::string> lines;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    size_t slash = line.find('/');
    if (slash == std::string::npos || line.compare(0, 6, "Shared") == 0) continue;
    if (numbers != nullptr) numbers->push_back(std::stoi(line.substr(0, slash)));
    lines.insert(line.substr(slash + 1));
  }
  return lines;
}

}  // namespace earley_test

// lalr.cpp: LALR(1) tables of a language's grammar, packed for the driver.
//
// Construction: LR(1) item sets whose cores coincide are merged as they are
// found (the lookaheads of a merged state are united and the state is
// processed again until nothing changes), which yields the LALR(1) automaton.
// Grammars here have a few dozen productions, so plain sets are fast enough.
//
// The grammar is augmented with production 0:  S' -> "End Of File" AXIOM
// "End Of File".  The driver starts in state 1 with the pseudo token 0 (an
// End Of File) as look-ahead; the state reached after AXIOM accepts on End Of
// File without consuming it (the final state).
//
// Actions (16-bit): shift to q = +(q + state offset) (consumes the token);
// reduce p = -p; accept = -(prod_count + 1); goto q on a non-terminal =
// -(q + state offset).  A state whose only actions reduce one production
// reduces it by default; every other state has error (0) as default.  Rows
// with one entry are explicit; longer rows go into the comb vector, whose
// first row sits at base goto offset + 1, distinct rows at distinct bases.
#include <algorithm>
#include <deque>
#include <map>
#include <set>

#include "tables.h"

namespace {

struct Sym {
  bool terminal;
  int code;  // terminals 1..T, non-terminals 0 (S') 1..N
};

struct Prod {
  int lhs;
  std::vector<Sym> rhs;
};

typedef std::pair<int, int> Core;                   // (production, dot)
typedef std::map<Core, std::set<int>> ItemSet;      // core -> lookaheads

struct Grammar {
  int T = 0, N = 0;
  std::vector<Prod> prods;               // [0] is S'
  std::vector<std::set<int>> first;      // by non-terminal
  std::vector<bool> nullable;

  void compute_first() {
    first.assign(N + 1, {});
    nullable.assign(N + 1, false);
    bool changed = true;
    while (changed) {
      changed = false;
      for (const Prod& p : prods) {
        bool all_nullable = true;
        for (const Sym& s : p.rhs) {
          if (s.terminal) {
            changed |= first[p.lhs].insert(s.code).second;
            all_nullable = false;
            break;
          }
          for (int t : first[s.code]) changed |= first[p.lhs].insert(t).second;
          if (!nullable[s.code]) {
            all_nullable = false;
            break;
          }
        }
        if (all_nullable && !nullable[p.lhs]) nullable[p.lhs] = changed = true;
      }
    }
  }

  // FIRST of rhs[from..] followed by la.
  std::set<int> first_of(const std::vector<Sym>& rhs, size_t from, const std::set<int>& la) const {
    std::set<int> out;
    for (size_t k = from; k < rhs.size(); k++) {
      if (rhs[k].terminal) {
        out.insert(rhs[k].code);
        return out;
      }
      out.insert(first[rhs[k].code].begin(), first[rhs[k].code].end());
      if (!nullable[rhs[k].code]) return out;
    }
    out.insert(la.begin(), la.end());
    return out;
  }

  ItemSet closure(const ItemSet& kernel) const {
    ItemSet set = kernel;
    std::deque<Core> work;
    for (const auto& it : set) work.push_back(it.first);
    while (!work.empty()) {
      Core c = work.front();
      work.pop_front();
      const Prod& p = prods[c.first];
      if (c.second >= static_cast<int>(p.rhs.size()) || p.rhs[c.second].terminal) continue;
      std::set<int> la = first_of(p.rhs, c.second + 1, set[c]);
      int b = p.rhs[c.second].code;
      for (size_t q = 0; q < prods.size(); q++) {
        if (prods[q].lhs != b) continue;
        auto& target = set[{static_cast<int>(q), 0}];
        size_t before = target.size();
        target.insert(la.begin(), la.end());
        if (target.size() != before || before == 0) work.push_back({static_cast<int>(q), 0});
      }
    }
    return set;
  }
};

std::set<Core> core_of(const ItemSet& s) {
  std::set<Core> c;
  for (const auto& it : s) c.insert(it.first);
  return c;
}

int find_code(const std::vector<std::string>& names, const std::string& name) {
  for (size_t k = 1; k < names.size(); k++)
    if (names[k] == name) return static_cast<int>(k);
  return 0;
}

// Packs action rows (code -> action) into base entries and the comb vector.
struct Packer {
  int goto_offset = 0;
  int max_code = 0;
  std::vector<std::pair<int, int>> vector;  // {check, action}; check 0 = free
  std::map<std::map<int, int>, int> placed;  // row -> base
  std::set<int> used_rel;

  BaseEntry pack(int default_action, const std::map<int, int>& row) {
    BaseEntry e;
    e.default_action = default_action;
    if (row.empty()) return e;
    if (row.size() == 1) {
      e.base = row.begin()->second;
      e.second = row.begin()->first;
      return e;
    }
    auto done = placed.find(row);
    if (done != placed.end()) {
      e.base = done->second;
      return e;
    }
    for (int rel = 0;; rel++) {
      if (used_rel.count(rel)) continue;
      bool fits = true;
      for (const auto& kv : row) {
        size_t at = static_cast<size_t>(rel + kv.first - 1);
        if (at < vector.size() && vector[at].first != 0) {
          fits = false;
          break;
        }
      }
      if (!fits) continue;
      for (const auto& kv : row) {
        size_t at = static_cast<size_t>(rel + kv.first - 1);
        if (at >= vector.size()) vector.resize(at + 1, {0, 0});
        vector[at] = {kv.first, kv.second};
      }
      used_rel.insert(rel);
      e.base = goto_offset + 1 + rel;
      placed[row] = e.base;
      return e;
    }
  }

  // Every probe c + base of a code up to max_code must land inside.
  void pad() {
    int top_rel = used_rel.empty() ? -1 : *used_rel.rbegin();
    size_t need = static_cast<size_t>(top_rel + max_code);
    if (vector.size() < need) vector.resize(need, {0, 0});
  }
};

}  // namespace

ParserTables build_parser_tables(const Language& lang) {
  ParserTables out;
  Grammar g;
  g.T = static_cast<int>(lang.terminals.size());
  std::vector<std::string> tnames(1);
  tnames.insert(tnames.end(), lang.terminals.begin(), lang.terminals.end());
  std::vector<std::string> ntnames(1);
  for (size_t p = 1; p < lang.productions.size(); p++)
    if (!find_code(ntnames, lang.productions[p].lhs)) ntnames.push_back(lang.productions[p].lhs);
  g.N = static_cast<int>(ntnames.size()) - 1;
  const int P = static_cast<int>(lang.productions.size()) - 1;

  g.prods.push_back({0, {{true, g.T}, {false, 1}, {true, g.T}}});
  for (int p = 1; p <= P; p++) {
    const Production& src = lang.productions[p];
    Prod d{find_code(ntnames, src.lhs), {}};
    for (size_t k = 0; k < src.rhs.size(); k++) {
      int code = src.rhs_is_terminal[k] ? find_code(tnames, src.rhs[k]) : find_code(ntnames, src.rhs[k]);
      if (!code)
        fail(src.where, (src.rhs_is_terminal[k] ? "unknown terminal \"" : "no production for ") +
                            src.rhs[k] + (src.rhs_is_terminal[k] ? "\"" : ""));
      if (src.rhs_is_terminal[k] && code == g.T) fail(src.where, "End Of File in a right-hand side");
      d.rhs.push_back({src.rhs_is_terminal[k], code});
    }
    g.prods.push_back(d);
  }
  g.compute_first();

  // States: kernels, merged by core.
  std::vector<ItemSet> kernels(1);
  std::map<std::set<Core>, int> by_core;
  kernels.push_back({{{0, 0}, {g.T}}});
  by_core[core_of(kernels[1])] = 1;
  std::deque<int> work{1};
  std::set<int> queued{1};
  while (!work.empty()) {
    int s = work.front();
    work.pop_front();
    queued.erase(s);
    ItemSet cl = g.closure(kernels[s]);
    // Goto kernels by symbol: terminals (codes 1..T) then non-terminals.
    std::map<std::pair<int, int>, ItemSet> next;  // (0 terminal / 1 nt, code)
    for (const auto& it : cl) {
      const Prod& p = g.prods[it.first.first];
      int dot = it.first.second;
      if (dot >= static_cast<int>(p.rhs.size())) continue;
      if (it.first.first == 0 && dot == 2) continue;  // accept, no shift of the last End Of File
      const Sym& x = p.rhs[dot];
      auto& k = next[{x.terminal ? 0 : 1, x.code}];
      k[{it.first.first, dot + 1}].insert(it.second.begin(), it.second.end());
    }
    for (auto& kv : next) {
      std::set<Core> c = core_of(kv.second);
      auto found = by_core.find(c);
      if (found == by_core.end()) {
        kernels.push_back(kv.second);
        int q = static_cast<int>(kernels.size()) - 1;
        by_core[c] = q;
        work.push_back(q);
        queued.insert(q);
        continue;
      }
      int q = found->second;
      bool changed = false;
      for (auto& item : kv.second) {
        auto& la = kernels[q][item.first];
        size_t before = la.size();
        la.insert(item.second.begin(), item.second.end());
        changed |= la.size() != before;
      }
      if (changed && !queued.count(q)) {
        work.push_back(q);
        queued.insert(q);
      }
    }
  }

  const int S = static_cast<int>(kernels.size()) - 1;
  out.terminal_count = g.T;
  out.nt_count = g.N;
  out.prod_count = P;
  out.state_count = S;
  out.goto_reduce_bound = 0;
  out.reduction_bound = P + 1;
  out.state_offset = P + 1;
  out.stack_bound = S;
  out.goto_offset = out.state_offset + S;
  out.initial_state = 1;
  out.nt_names = ntnames;
  if (out.goto_offset + g.N > 32767) fail(lang.name, "the tables exceed 16-bit actions");

  // Actions.
  std::vector<std::map<int, int>> taction(S + 1), ntaction(S + 1);
  for (int s = 1; s <= S; s++) {
    ItemSet cl = g.closure(kernels[s]);
    // A second action for the same terminal is a conflict; it is reported
    // at a production that reduces there.
    auto set_action = [&](int t, int a) {
      auto it = taction[s].find(t);
      if (it != taction[s].end() && it->second != a) {
        int b = it->second;
        bool shift = a > 0 || b > 0;
        int reduced = a < 0 ? -a : -b;
        std::string where = reduced >= 1 && reduced <= P ? lang.productions[reduced].where : lang.name;
        fail(where, std::string("LALR(1) conflict (") + (shift ? "shift/reduce" : "reduce/reduce") +
                        ") in state " + std::to_string(s) + " on \"" + tnames[t] + "\"");
      }
      taction[s][t] = a;
    };
    for (const auto& it : cl) {
      const Prod& p = g.prods[it.first.first];
      int dot = it.first.second;
      if (it.first.first == 0 && dot == 2) {
        set_action(g.T, -(P + 1));
        out.final_state = s;
        continue;
      }
      if (dot < static_cast<int>(p.rhs.size())) {
        const Sym& x = p.rhs[dot];
        ItemSet k;
        // The target's core: every item of cl advanced over x.
        for (const auto& jt : cl) {
          const Prod& pj = g.prods[jt.first.first];
          if (jt.first.second < static_cast<int>(pj.rhs.size()) &&
              pj.rhs[jt.first.second].terminal == x.terminal &&
              pj.rhs[jt.first.second].code == x.code)
            k[{jt.first.first, jt.first.second + 1}];
        }
        int q = by_core.at(core_of(k));
        if (x.terminal)
          set_action(x.code, q + out.state_offset);
        else
          ntaction[s][x.code] = -(q + out.state_offset);
      } else {
        for (int t : it.second) set_action(t, -it.first.first);
      }
    }
  }

  Packer packer;
  packer.goto_offset = out.goto_offset;
  packer.max_code = std::max(g.T, g.N);
  out.t_bases.resize(S + 1);
  out.nt_bases.resize(S + 1);
  for (int s = 1; s <= S; s++) {
    std::set<int> distinct;
    for (const auto& kv : taction[s]) distinct.insert(kv.second);
    int dflt = 0;
    std::map<int, int> row = taction[s];
    if (distinct.size() == 1 && *distinct.begin() < 0 && *distinct.begin() > -(P + 1)) {
      dflt = *distinct.begin();
      row.clear();
    }
    out.t_bases[s] = packer.pack(dflt, row);
  }
  for (int s = 1; s <= S; s++) out.nt_bases[s] = packer.pack(0, ntaction[s]);
  packer.pad();
  out.vector = packer.vector;

  out.reductions.resize(P + 2);
  for (int p = 1; p <= P; p++)
    out.reductions[p] = {lang.productions[p].action, p, static_cast<int>(g.prods[p].rhs.size()),
                         out.goto_offset + g.prods[p].lhs};
  out.reductions[P + 1] = {0, 0, 0, 0};

  // Tree tables: per production its node kind and the parse-stack offsets
  // (from the top, right to left) of the right-hand symbols its action uses.
  if (!lang.nodes.empty()) {
    std::vector<std::string> kinds(1);
    kinds.insert(kinds.end(), lang.nodes.begin(), lang.nodes.end());
    out.leaf_kind.assign(g.T + 1, 0);
    for (const auto& kv : lang.leaf) {
      int t = find_code(tnames, kv.first), k = find_code(kinds, kv.second);
      if (!t || !k) fail(lang.name, "leaf \"" + kv.first + "\" " + kv.second + ": unknown name");
      out.leaf_kind[t] = k;
    }
    out.node_info.push_back({0, 0});
    for (int p = 1; p <= P; p++) {
      const Production& src = lang.productions[p];
      if (src.tree_action < 0) fail(src.where, "a tree action is required");
      int kind = 0;
      if (!src.node_kind.empty() && !(kind = find_code(kinds, src.node_kind)))
        fail(src.where, "unknown node kind " + src.node_kind);
      out.node_info.push_back({kind, static_cast<int>(out.schema.size())});
      const auto& rhs = g.prods[p].rhs;
      int n = static_cast<int>(rhs.size());
      for (int i = n - 1; i >= 0; i--) {
        bool used;
        if (src.tree_action == 0)
          used = !rhs[i].terminal;
        else if (src.tree_action == 5)
          used = rhs[i].terminal && i == 0;
        else if (src.tree_action == 4)
          used = false;
        else
          used = !rhs[i].terminal || out.leaf_kind[rhs[i].code] != 0;
        if (used) out.schema.push_back(n - 1 - i);
      }
      if (src.tree_action == 0 && out.schema.size() - out.node_info.back().second != 1)
        fail(src.where, "a passing production has exactly one non-terminal");
    }
    out.node_info.push_back({0, static_cast<int>(out.schema.size())});
  }
  return out;
}

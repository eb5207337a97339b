// Grammar source to compiled tables; see grammar_compiler.h.
#include "grammar_compiler.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <unordered_map>

#include "dico.h"
#include "word_tree.h"

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

const char* const eof_name = "END OF FILE";
const char* const axiom_name = "AXIOM";

struct symbol_info {
  std::string name;
  int first_seen = INT_MAX;  // order of first appearance in a production
  int first_lhs_line = 0;    // line of its first production, 0 when none
  int declared_t_line = 0;
  int declared_nt_line = 0;
  int first_rhs_line = 0;  // line of its first use in a right side, 0 when none
  int code = 0;  // > 0 a non-terminal, < 0 minus a terminal
};

struct production {
  int line;
  double weight;
  int lhs;               // symbol index
  std::vector<int> rhs;  // symbol indexes
};

class compiler {
 public:
  compiler(const std::string& file, std::string* error) : file_(file), error_(error) {}

  bool parse(const std::string& text);
  bool assign_codes();
  void build(int stamp, kdg_grammar* g);
  bool build_dico(kdg_grammar* g);
  void lint(std::vector<std::string>* warnings) const;

 private:
  bool fail(int line, const std::string& what) {
    *error_ = file_ + ":" + std::to_string(line) + ": error: " + what;
    return false;
  }
  int intern(const std::string& name) {
    auto it = index_.find(name);
    if (it != index_.end()) return it->second;
    int i = static_cast<int>(symbols_.size());
    symbols_.push_back(symbol_info{});
    symbols_.back().name = name;
    index_.emplace(name, i);
    return i;
  }
  bool check_symbol(int line, const std::string& s) {
    if (s == "->") return fail(line, "'->' may appear only once, after the left side");
    if (s[0] == '%') return fail(line, "symbol '" + s + "' may not begin with '%'");
    return true;
  }
  bool directive(int line, const std::vector<std::string>& tokens);
  bool statement(int line, const std::vector<std::string>& tokens);

  std::string file_;
  std::string* error_;
  std::vector<symbol_info> symbols_;
  std::unordered_map<std::string, int> index_;
  std::vector<int> declared_t_, declared_nt_;  // symbol indexes in declaration order
  std::vector<production> prods_;
  long items_ = 4;  // item 0 and production 0
  int last_line_ = 0;
  int seen_ = 0;
  // Filled by assign_codes.
  int nt_nb_ = 0, t_nb_ = 0;  // t_nb_ counts END OF FILE
  std::vector<int> nt_sym_, t_sym_;
};

bool compiler::directive(int line, const std::vector<std::string>& tokens) {
  bool terminals = tokens[0] == "%terminals";
  if (!terminals && tokens[0] != "%nonterminals")
    return fail(line, "unknown directive '" + tokens[0] + "' (known: %terminals, %nonterminals)");
  for (size_t i = 1; i < tokens.size(); i++) {
    const std::string& s = tokens[i];
    if (!check_symbol(line, s)) return false;
    if (s == axiom_name)
      return fail(line, terminals ? "AXIOM is the axiom and cannot be declared a terminal"
                                  : "AXIOM is always non-terminal 1 and cannot be declared");
    symbol_info& si = symbols_[intern(s)];
    int previous = si.declared_t_line ? si.declared_t_line : si.declared_nt_line;
    if (previous) return fail(line, "'" + s + "' is already declared on line " + std::to_string(previous));
    if (terminals) {
      si.declared_t_line = line;
      declared_t_.push_back(index_[s]);
    } else {
      si.declared_nt_line = line;
      declared_nt_.push_back(index_[s]);
    }
  }
  return true;
}

bool compiler::statement(int line, const std::vector<std::string>& tokens) {
  if (tokens[0][0] == '%') return directive(line, tokens);
  if (tokens.size() < 3 || tokens[2] != "->") {
    if (tokens.size() >= 2 && tokens[1] == "->") {
      // One word before "->": a number is a weight without its left side,
      // anything else a left side without its weight.
      const char* w = tokens[0].c_str();
      char* end = nullptr;
      std::strtod(w, &end);
      if (end != w && *end == '\0') return fail(line, "missing left side before '->'");
      return fail(line, "missing weight before '" + tokens[0] +
                            "' (expected '<log10 probability> <left side> -> <symbols>')");
    }
    return fail(line, "expected '<log10 probability> <left side> -> <symbols>'");
  }
  const std::string& w = tokens[0];
  char* end = nullptr;
  double weight = strtod(w.c_str(), &end);
  if (end == w.c_str() || *end != '\0') return fail(line, "weight '" + w + "' is not a number");
  if (!std::isfinite(weight) || weight > 0)
    return fail(line, "weight '" + w + "' is not a log10 probability (a finite number <= 0)");
  if (!check_symbol(line, tokens[1])) return false;
  size_t lgth = tokens.size() - 3;
  if (lgth > static_cast<size_t>(kdg_max_rhs_lgth))
    return fail(line, "right side of " + std::to_string(lgth) + " symbols is longer than the bound of " +
                          std::to_string(kdg_max_rhs_lgth));
  items_ += static_cast<long>(lgth) + 1;
  if (items_ > INT_MAX / 2) return fail(line, "too many items for the tables (more than " + std::to_string(INT_MAX / 2) + ")");
  production p{line, weight == 0 ? 0.0 : weight, 0, {}};
  p.lhs = intern(tokens[1]);
  symbol_info& l = symbols_[p.lhs];
  if (!l.first_lhs_line) l.first_lhs_line = line;
  if (l.first_seen == INT_MAX) l.first_seen = seen_++;
  for (size_t i = 3; i < tokens.size(); i++) {
    if (!check_symbol(line, tokens[i])) return false;
    int s = intern(tokens[i]);
    if (symbols_[s].first_seen == INT_MAX) symbols_[s].first_seen = seen_++;
    if (!symbols_[s].first_rhs_line) symbols_[s].first_rhs_line = line;
    p.rhs.push_back(s);
  }
  prods_.push_back(std::move(p));
  return true;
}

bool compiler::parse(const std::string& text) {
  intern(axiom_name);
  size_t pos = 0;
  int line = 0;
  std::vector<std::string> tokens;
  while (pos < text.size()) {
    size_t eol = text.find('\n', pos);
    if (eol == std::string::npos) eol = text.size();
    line++;
    tokens.clear();
    size_t i = pos;
    while (i < eol) {
      while (i < eol && is_blank(text[i])) i++;
      if (i >= eol || text[i] == '#') break;
      size_t j = i;
      while (j < eol && !is_blank(text[j])) {
        if (text[j] == '\0') return fail(line, "NUL byte in the source");
        j++;
      }
      tokens.emplace_back(text, i, j - i);
      i = j;
    }
    if (!tokens.empty() && !statement(line, tokens)) return false;
    pos = eol + 1;
  }
  last_line_ = line > 0 ? line : 1;
  return true;
}

bool compiler::assign_codes() {
  if (!symbols_[index_[axiom_name]].first_lhs_line) return fail(last_line_, "no production for AXIOM");
  for (int s : declared_t_)
    if (symbols_[s].first_lhs_line)
      return fail(symbols_[s].first_lhs_line, "'" + symbols_[s].name + "' is declared a terminal on line " +
                                                  std::to_string(symbols_[s].declared_t_line) +
                                                  " but has productions");
  for (int s : declared_nt_)
    if (!symbols_[s].first_lhs_line)
      return fail(symbols_[s].declared_nt_line,
                  "'" + symbols_[s].name + "' is declared a non-terminal but has no production");

  nt_sym_.assign(1, -1);
  t_sym_.assign(1, -1);
  auto add_nt = [&](int s) {
    nt_sym_.push_back(s);
    symbols_[s].code = static_cast<int>(nt_sym_.size()) - 1;
  };
  auto add_t = [&](int s) {
    t_sym_.push_back(s);
    symbols_[s].code = -(static_cast<int>(t_sym_.size()) - 1);
  };
  add_nt(index_[axiom_name]);
  for (int s : declared_nt_) add_nt(s);
  for (int s : declared_t_) add_t(s);
  std::vector<int> by_first_seen;
  for (int s = 0; s < static_cast<int>(symbols_.size()); s++)
    if (!symbols_[s].code && symbols_[s].first_seen != INT_MAX) by_first_seen.push_back(s);
  std::sort(by_first_seen.begin(), by_first_seen.end(),
            [&](int a, int b) { return symbols_[a].first_seen < symbols_[b].first_seen; });
  for (int s : by_first_seen) {
    if (symbols_[s].first_lhs_line) add_nt(s);
    else add_t(s);
  }
  nt_nb_ = static_cast<int>(nt_sym_.size()) - 1;
  t_nb_ = static_cast<int>(t_sym_.size());  // the end-of-input terminal takes the next code
  return true;
}

std::vector<uint32_t> bit_set(int n) {
  std::vector<uint32_t> b(1 + (static_cast<size_t>(n) + 31) / 32, 0);
  b[0] = static_cast<uint32_t>(n);
  return b;
}
void set_bit(std::vector<uint32_t>& b, int i) { b[1 + (i >> 5)] |= uint32_t(1) << (i & 31); }

void compiler::build(int stamp, kdg_grammar* g) {
  const int prod_nb = static_cast<int>(prods_.size());
  const int eof = t_nb_;
  const int nt_nb = nt_nb_;

  // Items and productions.
  g->lispro.assign(1, -eof);
  g->prolis.assign(1, 0);
  g->prolon.assign(static_cast<size_t>(prod_nb) + 2, 0);
  g->lhs.assign(static_cast<size_t>(prod_nb) + 1, 0);
  g->prod2logprobs.assign(static_cast<size_t>(prod_nb) + 1, 0.0);
  int rhs_nt_bound = 0, rhs_lgth_bound = 0;
  auto add_item = [&](int symbol, int p) {
    g->lispro.push_back(symbol);
    g->prolis.push_back(p);
  };
  g->prolon[0] = 1;
  add_item(1, 0);
  add_item(-eof, 0);
  add_item(0, 0);
  for (int p = 1; p <= prod_nb; p++) {
    const production& pr = prods_[p - 1];
    g->prolon[p] = static_cast<int>(g->lispro.size());
    g->lhs[p] = symbols_[pr.lhs].code;
    g->prod2logprobs[p] = pr.weight;
    int nts = 0;
    for (int s : pr.rhs) {
      add_item(symbols_[s].code, p);
      if (symbols_[s].code > 0) nts++;
    }
    add_item(0, p);
    rhs_nt_bound = std::max(rhs_nt_bound, nts);
    rhs_lgth_bound = std::max(rhs_lgth_bound, static_cast<int>(pr.rhs.size()));
  }
  const int item_nb = static_cast<int>(g->lispro.size()) - 1;
  g->prolon[prod_nb + 1] = item_nb + 1;

  // Right-side occurrences of each non-terminal, in item order.
  std::vector<int> occ_nb(static_cast<size_t>(nt_nb) + 2, 0);
  for (int i = 1; i <= item_nb; i++)
    if (g->lispro[i] > 0) occ_nb[g->lispro[i]]++;
  g->npd.assign(static_cast<size_t>(nt_nb) + 2, 0);
  int next = 1;
  for (int a = 1; a <= nt_nb; a++) {
    g->npd[a] = next;
    next += occ_nb[a] + 1;
  }
  g->npd[nt_nb + 1] = next;
  g->numpd.assign(static_cast<size_t>(next), 0);
  {
    std::vector<int> fill(g->npd.begin(), g->npd.end());
    for (int i = 1; i <= item_nb; i++)
      if (g->lispro[i] > 0) g->numpd[fill[g->lispro[i]]++] = i;
  }

  // Productions grouped by left side.
  std::vector<int> lhs_nb(static_cast<size_t>(nt_nb) + 2, 0);
  for (int p = 1; p <= prod_nb; p++) lhs_nb[g->lhs[p]]++;
  g->npg.assign(static_cast<size_t>(nt_nb) + 2, 0);
  next = 1;
  for (int a = 1; a <= nt_nb; a++) {
    g->npg[a] = next;
    next += lhs_nb[a];
  }
  g->npg[nt_nb + 1] = next;
  g->numpg.assign(static_cast<size_t>(prod_nb) + 2, 0);
  {
    std::vector<int> fill(g->npg.begin(), g->npg.end());
    for (int p = 1; p <= prod_nb; p++) g->numpg[fill[g->lhs[p]]++] = p;
  }

  // Nullable non-terminals: a production becomes nullable when its count of
  // symbols not yet known nullable reaches 0 (a terminal never is).
  g->BVIDE = bit_set(nt_nb + 1);
  {
    std::vector<int> left(static_cast<size_t>(prod_nb) + 1, 0);
    std::vector<char> nullable(static_cast<size_t>(nt_nb) + 1, 0);
    std::vector<int> work;
    for (int p = 1; p <= prod_nb; p++) {
      left[p] = g->prolon[p + 1] - g->prolon[p] - 1;
      if (left[p] == 0 && !nullable[g->lhs[p]]) {
        nullable[g->lhs[p]] = 1;
        work.push_back(g->lhs[p]);
      }
    }
    while (!work.empty()) {
      int a = work.back();
      work.pop_back();
      for (int k = g->npd[a]; g->numpd[k] != 0; k++) {
        int p = g->prolis[g->numpd[k]];
        if (p == 0) continue;
        // Only non-terminal occurrences count down, so 0 means that every
        // symbol is a nullable non-terminal.
        if (--left[p] == 0 && !nullable[g->lhs[p]]) {
          nullable[g->lhs[p]] = 1;
          work.push_back(g->lhs[p]);
        }
      }
    }
    for (int a = 1; a <= nt_nb; a++)
      if (nullable[a]) set_bit(g->BVIDE, a);
  }

  // The lexicalizer's terminal index and production sets.
  g->multiple_t_prod_set = bit_set(prod_nb + 1);
  g->unlexicalized_prod_set = bit_set(prod_nb + 1);
  std::vector<std::vector<int>> t2prod(static_cast<size_t>(eof) + 2);
  {
    std::vector<int> last(static_cast<size_t>(eof) + 1, 0);
    for (int p = 1; p <= prod_nb; p++) {
      int t_occ = 0;
      for (int i = g->prolon[p]; g->lispro[i] != 0; i++) {
        if (g->lispro[i] > 0) continue;
        int t = -g->lispro[i];
        t_occ++;
        if (last[t] != p) {
          last[t] = p;
          t2prod[t].push_back(p);
        }
      }
      if (t_occ >= 2) set_bit(g->multiple_t_prod_set, p);
      if (t_occ == 0) set_bit(g->unlexicalized_prod_set, p);
    }
  }
  g->t2prod_hd.assign(static_cast<size_t>(eof) + 2, 1);
  g->t2prod_list.assign(1, 0);
  for (int t = 1; t <= eof; t++) {
    g->t2prod_hd[t] = static_cast<int>(g->t2prod_list.size());
    g->t2prod_list.insert(g->t2prod_list.end(), t2prod[t].begin(), t2prod[t].end());
  }
  g->t2prod_hd[eof + 1] = static_cast<int>(g->t2prod_list.size());

  // Segments: one per right side of two or more symbols, numbered by
  // distinct symbol sequence.
  g->segment.assign(static_cast<size_t>(item_nb) + 1, 0);
  {
    std::map<std::vector<int>, int> slots;
    std::vector<int> seq;
    for (int p = 1; p <= prod_nb; p++) {
      int first = g->prolon[p], end = g->prolon[p + 1] - 1;  // end: the item holding 0
      if (end - first < 2) continue;
      seq.assign(g->lispro.begin() + first, g->lispro.begin() + end);
      auto it = slots.emplace(seq, static_cast<int>(slots.size()) + 1).first;
      g->segment[first] = it->second;
      g->segment[end - 1] = -1;
    }
    g->lexicalizer.segment_area_size = static_cast<int>(slots.size()) + 4;
  }

  // Names.
  g->nt_names.assign(1, "");
  for (int a = 1; a <= nt_nb; a++) g->nt_names.push_back(symbols_[nt_sym_[a]].name);
  g->t_names.assign(1, "");
  for (int t = 1; t < eof; t++) g->t_names.push_back(symbols_[t_sym_[t]].name);
  g->t_names.push_back(eof_name);
  for (const std::string& s : g->nt_names) g->ntstring.push_back(s.c_str());
  for (const std::string& s : g->t_names) g->tstring.push_back(s.c_str());

  kdgrammar_tables& r = g->grammar;
  r.grammar_stamp = stamp;
  r.prod_nb = prod_nb;
  r.minus_t_nb = -eof;
  r.nt_nb = nt_nb;
  r.item_nb = item_nb;
  r.rhs_nt_bound = rhs_nt_bound;
  r.rhs_lgth_bound = rhs_lgth_bound;
  r.lispro = g->lispro.data();
  r.prolis = g->prolis.data();
  r.prolon = g->prolon.data();
  r.lhs = g->lhs.data();
  r.npd = g->npd.data();
  r.numpd = g->numpd.data();
  r.npg = g->npg.data();
  r.numpg = g->numpg.data();
  r.ntstring = g->ntstring.data();
  r.tstring = g->tstring.data();
  r.BVIDE = g->BVIDE.data();
  g->lexicalizer.t2prod_hd = g->t2prod_hd.data();
  g->lexicalizer.t2prod_list = g->t2prod_list.data();
  g->lexicalizer.multiple_t_prod_set = g->multiple_t_prod_set.data();
  g->lexicalizer.unlexicalized_prod_set = g->unlexicalized_prod_set.data();
  g->lexicalizer.segment = g->segment.data();
  g->logprobs.prod2logprobs = g->prod2logprobs.data();
  g->logprobs.logprobs_prod_nb = prod_nb;
  g->logprobs.logprobs_nt_nb = nt_nb;
}

bool compiler::build_dico(kdg_grammar* g) {
  const int eof = -g->grammar.minus_t_nb;
  word_tree tree;
  word_tree_alloc(&tree, "kddfa_comb_inflected_form", eof, 6, nullptr, true, true, word_tree_oflw, nullptr);
  for (int t = 1; t < eof; t++) {
    const std::string& s = g->t_names[t];
    word_tree_add_a_string(&tree, s.c_str(), static_cast<int>(s.size()), t);
  }
  kddfa_struct automaton;
  word_tree2kddfa(&tree, &automaton, "kddfa_comb_inflected_form", nullptr, true);
  kddfa_tree2min_dag(&automaton);
  kddfa2comb_vector(&automaton, 0, 0, &g->dico);
  kddfa_free(&automaton);
  // Every name must find its own code; the end-of-input name none.
  for (int t = 1; t <= eof; t++) {
    const std::string& s = g->t_names[t];
    int len = static_cast<int>(s.size());
    int id = kddfa_comb_seek_a_string(&g->dico, s.c_str(), &len);
    int want = t < eof ? t : 0;
    if ((len == 0 ? id : 0) != want) {
      *error_ = file_ + ": error: the dictionary finds " + std::to_string(id) + " for terminal '" + s + "' (" +
                std::to_string(t) + ")";
      return false;
    }
  }
  return true;
}

}  // namespace

kdg_grammar::~kdg_grammar() {
  if (dico.comb_vector) kddfa_comb_free(&dico);
}

// Checks that do not stop the compilation but usually reveal a slip in the
// source.  Each warning names the line that best shows the cause: a
// non-terminal's first production, a terminal's declaration or first use.
// Cost: linear in the size of the grammar.
void compiler::lint(std::vector<std::string>* warnings) const {
  struct located {
    int line;
    std::string text;
  };
  std::vector<located> found;
  auto warn = [&](int line, const std::string& what) { found.push_back({line, what}); };
  const int sym_nb = static_cast<int>(symbols_.size());
  auto is_nt = [&](int s) { return symbols_[s].first_lhs_line != 0; };

  // Productive symbols: a terminal is; a non-terminal once one of its
  // productions has only productive symbols.
  std::vector<char> productive(static_cast<size_t>(sym_nb), 0);
  for (int s = 0; s < sym_nb; s++)
    if (!is_nt(s)) productive[s] = 1;
  std::vector<std::vector<int>> uses(static_cast<size_t>(sym_nb));  // productions using s on the right
  std::vector<int> left(prods_.size(), 0);
  std::vector<int> work;
  for (size_t p = 0; p < prods_.size(); p++) {
    for (int s : prods_[p].rhs)
      if (is_nt(s)) {
        uses[s].push_back(static_cast<int>(p));
        left[p]++;
      }
    if (left[p] == 0 && !productive[prods_[p].lhs]) {
      productive[prods_[p].lhs] = 1;
      work.push_back(prods_[p].lhs);
    }
  }
  while (!work.empty()) {
    int a = work.back();
    work.pop_back();
    for (int p : uses[a])
      if (--left[p] == 0 && !productive[prods_[p].lhs]) {
        productive[prods_[p].lhs] = 1;
        work.push_back(prods_[p].lhs);
      }
  }

  // Symbols reachable from AXIOM through any production.
  std::vector<std::vector<int>> by_lhs(static_cast<size_t>(sym_nb));
  for (size_t p = 0; p < prods_.size(); p++) by_lhs[prods_[p].lhs].push_back(static_cast<int>(p));
  std::vector<char> reachable(static_cast<size_t>(sym_nb), 0);
  int axiom = index_.at(axiom_name);
  reachable[axiom] = 1;
  work.assign(1, axiom);
  while (!work.empty()) {
    int a = work.back();
    work.pop_back();
    for (int p : by_lhs[a])
      for (int s : prods_[p].rhs)
        if (!reachable[s]) {
          reachable[s] = 1;
          work.push_back(s);
        }
  }

  for (int s = 0; s < sym_nb; s++) {
    const symbol_info& si = symbols_[s];
    if (is_nt(s)) {
      if (!productive[s]) warn(si.first_lhs_line, "non-terminal '" + si.name + "' derives no terminal string");
      if (!reachable[s]) warn(si.first_lhs_line, "non-terminal '" + si.name + "' is unreachable from AXIOM");
      double sum = 0;
      for (int p : by_lhs[s]) sum += std::pow(10.0, prods_[p].weight);
      if (std::fabs(sum - 1) > 1e-3) {
        char buf[64];
        snprintf(buf, sizeof buf, "%.6g", sum);
        warn(si.first_lhs_line, "the probabilities of the productions of '" + si.name + "' sum to " + buf + ", not 1");
      }
      continue;
    }
    int line = si.declared_t_line ? si.declared_t_line : si.first_rhs_line;
    if (!reachable[s]) warn(line, "terminal '" + si.name + "' is unreachable from AXIOM");
    if (!declared_t_.empty() && !si.declared_t_line)
      warn(si.first_rhs_line, "'" + si.name +
                                  "' is used as a terminal but %terminals does not list it (a misspelt non-terminal?)");
  }
  std::stable_sort(found.begin(), found.end(), [](const located& a, const located& b) { return a.line < b.line; });
  for (const located& w : found) warnings->push_back(file_ + ":" + std::to_string(w.line) + ": warning: " + w.text);
}

bool kdg_compile(const std::string& text, const std::string& file_name, int stamp, kdg_grammar* out,
                 std::string* error, std::vector<std::string>* warnings) {
  compiler c(file_name, error);
  if (!c.parse(text) || !c.assign_codes()) return false;
  if (warnings) c.lint(warnings);
  c.build(stamp, out);
  return c.build_dico(out);
}

// ------------------------------------------------------------ source writer

const char* const kdg_generated_files[] = {
    "compiled_grammar_tables.cpp",  // records and the small tables
    "compiled_grammar_items.cpp",   // lispro, prolis
    "compiled_grammar_lists.cpp",   // numpd, segment
    "compiled_logprobs.cpp",
    "compiled_terminal_dico.cpp",
};
const int kdg_generated_file_nb = 5;

namespace {

class source_file {
 public:
  // `header` declares what the file defines.
  source_file(const std::string& dir, const char* name, const std::string& source_name, const char* header)
      : path_(dir + "/" + name), tmp_(path_ + ".tmp") {
    f_ = fopen(tmp_.c_str(), "w");
    if (f_)
      fprintf(f_, "// Generated by the grammar compiler from %s; do not edit.\n#include <cstddef>\n\n"
                  "#include \"%s\"\n",
              source_name.c_str(), header);
  }
  ~source_file() {
    if (f_) fclose(f_);
  }
  FILE* f() { return f_; }
  bool ok() const { return f_ != nullptr; }
  // Closes the temporary file; false on a write error.
  bool close() {
    bool good = f_ && !ferror(f_);
    if (f_ && fclose(f_) != 0) good = false;
    f_ = nullptr;
    return good;
  }
  bool commit() { return rename(tmp_.c_str(), path_.c_str()) == 0; }
  void discard() { remove(tmp_.c_str()); }
  const std::string& path() const { return path_; }

  void int_array(const char* name, const std::vector<int>& v) {
    fprintf(f_, "\nextern const int %s[%zu] = {", name, v.size());
    char buf[16];
    for (size_t i = 0; i < v.size(); i++) {
      if (i % 20 == 0) fputc('\n', f_);
      int n = snprintf(buf, sizeof buf, "%d,", v[i]);
      fwrite(buf, 1, static_cast<size_t>(n), f_);
    }
    fputs("\n};\n", f_);
  }
  void bits_array(const char* name, const std::vector<uint32_t>& v) {
    fprintf(f_, "\nstatic const uint32_t %s[%zu] = {", name, v.size());
    for (size_t i = 0; i < v.size(); i++) {
      if (i % 8 == 0) fputc('\n', f_);
      fprintf(f_, "0x%08lxu,", static_cast<unsigned long>(v[i]));
    }
    fputs("\n};\n", f_);
  }
  void string_array(const char* name, const std::vector<std::string>& v) {
    fprintf(f_, "\nstatic const char* const %s[%zu] = {\n", name, v.size());
    for (const std::string& s : v) {
      fputc('"', f_);
      for (unsigned char c : s) {
        if (c == '"' || c == '\\' || c == '?') fprintf(f_, "\\%c", c);  // '?': no trigraph
        else if (c < 32 || c >= 127) fprintf(f_, "\\%03o", c);
        else fputc(c, f_);
      }
      fputs("\",\n", f_);
    }
    fputs("};\n", f_);
  }

 private:
  std::string path_, tmp_;
  FILE* f_ = nullptr;
};

}  // namespace

bool kdg_write_sources(const kdg_grammar& g, const std::string& source_name, const std::string& out_dir,
                       std::string* error) {
  std::vector<std::unique_ptr<source_file>> files;
  for (int i = 0; i < kdg_generated_file_nb; i++)
    files.emplace_back(new source_file(out_dir, kdg_generated_files[i], source_name,
                                       i == kdg_generated_file_nb - 1 ? "dico.h" : "compiled_grammar.h"));
  auto cleanup = [&](bool commit) {
    bool good = true;
    for (auto& f : files)
      if (!f->close()) good = false;
    if (good && commit) {
      for (auto& f : files)
        if (!f->commit()) {
          *error = f->path() + ": cannot write: " + strerror(errno);
          good = false;
        }
    } else if (!good) {
      *error = out_dir + ": cannot write the generated sources: " + strerror(errno);
    }
    if (!good || !commit)
      for (auto& f : files) f->discard();
    return good;
  };
  for (auto& f : files)
    if (!f->ok()) {
      *error = f->path() + ".tmp: cannot open: " + strerror(errno);
      cleanup(false);
      return false;
    }
  const kdgrammar_tables& r = g.grammar;

  source_file& tables = *files[0];
  FILE* f = tables.f();
  fputs("\nextern const int kdg_lispro[];\nextern const int kdg_prolis[];\nextern const int kdg_numpd[];\n"
        "extern const int kdg_segment[];\n",
        f);
  tables.int_array("kdg_prolon", g.prolon);
  tables.int_array("kdg_lhs", g.lhs);
  tables.int_array("kdg_npd", g.npd);
  tables.int_array("kdg_npg", g.npg);
  tables.int_array("kdg_numpg", g.numpg);
  tables.int_array("kdg_t2prod_hd", g.t2prod_hd);
  tables.int_array("kdg_t2prod_list", g.t2prod_list);
  tables.string_array("kdg_ntstring", g.nt_names);
  tables.string_array("kdg_tstring", g.t_names);
  tables.bits_array("kdg_BVIDE", g.BVIDE);
  tables.bits_array("kdg_multiple_t_prod_set", g.multiple_t_prod_set);
  tables.bits_array("kdg_unlexicalized_prod_set", g.unlexicalized_prod_set);
  fprintf(f,
          "\nconst kdgrammar_tables compiled_grammar_tables = {\n"
          "%d /* grammar_stamp */, %d /* prod_nb */, %d /* minus_t_nb */, %d /* nt_nb */, %d /* item_nb */,\n"
          "%d /* rhs_nt_bound */, %d /* rhs_lgth_bound */,\n"
          "kdg_lispro, kdg_prolis, kdg_prolon, kdg_lhs, kdg_npd, kdg_numpd,\n"
          "{NULL, NULL, NULL, NULL},\n"
          "kdg_npg, kdg_numpg, kdg_ntstring, kdg_tstring, kdg_BVIDE,\n};\n",
          r.grammar_stamp, r.prod_nb, r.minus_t_nb, r.nt_nb, r.item_nb, r.rhs_nt_bound, r.rhs_lgth_bound);
  fprintf(f,
          "\nconst kdlexicalizer_tables compiled_lexicalizer_tables = {\n"
          "kdg_t2prod_hd, kdg_t2prod_list, kdg_multiple_t_prod_set, kdg_unlexicalized_prod_set,\n"
          "kdg_segment, %d /* segment_area_size */,\n};\n",
          g.lexicalizer.segment_area_size);

  files[1]->int_array("kdg_lispro", g.lispro);
  files[1]->int_array("kdg_prolis", g.prolis);
  files[2]->int_array("kdg_numpd", g.numpd);
  files[2]->int_array("kdg_segment", g.segment);

  f = files[3]->f();
  fprintf(f, "\nstatic const double kdg_prod2logprobs[%zu] = {", g.prod2logprobs.size());
  for (size_t i = 0; i < g.prod2logprobs.size(); i++) {
    if (i % 8 == 0) fputc('\n', f);
    fprintf(f, "%.17g,", g.prod2logprobs[i]);
  }
  fprintf(f,
          "\n};\n\nconst kdlogprob_tables compiled_logprob_tables = {\n"
          "kdg_prod2logprobs, %d /* logprobs_prod_nb */, %d /* logprobs_nt_nb */, nullptr /* context */,\n};\n",
          g.logprobs.logprobs_prod_nb, g.logprobs.logprobs_nt_nb);

  kddfa_comb2c(&g.dico, files[4]->f(), "kddfa_comb_inflected_form", false);

  return cleanup(true);
}

// The brute-force recogniser and the random generators; see brute_grammar.h.
#include "brute_grammar.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>

namespace brute {

// Decides by exhaustive search whether a context-free grammar derives a word string or a path of a
// lattice, and produces random grammars, sentences and lattices to try it on. Everything rests on
// the production list: a symbol counts as a non-terminal only because some production has it on
// the left. A string is first turned into a lattice by chain, so one recogniser serves both forms.
// The generators share the caller's rng, whose state moves on with each draw, so the order of
// calls decides what they return.
const char* const axiom = "AXIOM";

grammar grammar::from_kdg(const std::string& text) {
  grammar g;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::vector<std::string> tokens;
    std::string w;
    while (words >> w && w[0] != '#') tokens.push_back(w);
    // The size test comes first so that tokens[2] exists. Exactly three tokens, as in "0 S ->",
    // give a production with an empty right side. The weight in tokens[0] is dropped.
    if (tokens.size() < 3 || tokens[0][0] == '%' || tokens[2] != "->") continue;
    g.add(tokens[1], std::vector<std::string>(tokens.begin() + 3, tokens.end()));
  }
  return g;
}

void grammar::add(const std::string& lhs, const std::vector<std::string>& rhs) { prods_.push_back({lhs, rhs}); }

std::string grammar::kdg_text() const {
  std::map<std::string, int> count;
  for (const production& p : prods_) count[p.lhs]++;
  std::string text;
  for (const production& p : prods_) {
    char weight[32];
    // A left side with two productions gets -0.301030 on each, the log10 of 1/2. from_kdg ignores
    // these numbers, so reading the text back gives the same productions.
    snprintf(weight, sizeof weight, "%.6f", -std::log10(static_cast<double>(count[p.lhs])));
    text += weight;
    text += " " + p.lhs + " ->";
    for (const std::string& s : p.rhs) text += " " + s;
    text += "\n";
  }
  return text;
}

// Looks at the whole list each time, so the answer for a symbol can change from false to true
// after a later add.
bool grammar::is_nonterminal(const std::string& symbol) const {
  for (const production& p : prods_)
    if (p.lhs == symbol) return true;
  return false;
}

std::vector<std::string> grammar::terminals() const {
  std::vector<std::string> out;
  for (const production& p : prods_)
    for (const std::string& s : p.rhs)
      if (!is_nonterminal(s) && std::find(out.begin(), out.end(), s) == out.end()) out.push_back(s);
  return out;
}

// The empty string is the lattice of one state and no transition.
bool grammar::accepts(const std::vector<std::string>& sentence) const { return accepts(chain(sentence)); }

bool grammar::accepts(const std::vector<lattice_edge>& lattice) const {
  // With no transitions this stays 1, and the final test asks whether the axiom derives the empty
  // path from state 1 to itself.
  int states = 1;
  for (const lattice_edge& e : lattice) states = std::max(states, e.q);
  const size_t S = static_cast<size_t>(states) + 1;  // states 1 .. states; index 0 unused

  // Symbols by number: each production's left side and right-side symbols.
  std::map<std::string, int> id;
  auto number = [&](const std::string& s) {
    auto it = id.find(s);
    if (it != id.end()) return it->second;
    int n = static_cast<int>(id.size());
    id[s] = n;
    return n;
  };
  std::vector<int> lhs;
  std::vector<std::vector<int>> rhs;
  for (const production& p : prods_) {
    lhs.push_back(number(p.lhs));
    std::vector<int> r;
    for (const std::string& s : p.rhs) r.push_back(number(s));
    rhs.push_back(r);
  }
  const int axiom_id = id.count(axiom) ? id[axiom] : -1;
  if (axiom_id < 0) return false;

  // derives[sym][i][j]: the symbol derives some path from state i to j.
  std::vector<char> derives(id.size() * S * S, 0);
  // One flat array holds a table of S by S for each symbol. With S = 3, symbol 1 and span 1 to 2
  // fall on (1 * 3 + 1) * 3 + 2 = 14.
  auto D = [&](int sym, size_t i, size_t j) -> char& { return derives[(static_cast<size_t>(sym) * S + i) * S + j]; };
  for (const lattice_edge& e : lattice)
    for (const std::string& t : e.terminals) {
      auto it = id.find(t);
      // A lattice word that the grammar doesn't use is ignored, and so is one spelled like a
      // non-terminal: those spans may only come from productions.
      if (it != id.end() && !is_nonterminal(t)) D(it->second, static_cast<size_t>(e.p), static_cast<size_t>(e.q)) = 1;
    }
  // prefix[p][d][i][j]: the first d symbols of production p derive i .. j.
  std::vector<std::vector<char>> prefix(prods_.size());
  for (size_t p = 0; p < prods_.size(); p++) {
    prefix[p].assign((rhs[p].size() + 1) * S * S, 0);
    // Zero symbols derive the empty path at each state. These cells are the seed from which longer
    // prefixes grow.
    for (size_t i = 1; i < S; i++) prefix[p][i * S + i] = 1;
  }
  // Cells only change from 0 to 1, so the passes must end. Another pass is needed after any change
  // because a new span of one symbol may extend prefixes of productions already visited.
  for (bool grew = true; grew;) {
    grew = false;
    for (size_t p = 0; p < prods_.size(); p++) {
      std::vector<char>& P = prefix[p];
      for (size_t d = 0; d < rhs[p].size(); d++)
        for (size_t i = 1; i < S; i++)
          for (size_t j = i; j < S; j++) {
            if (!P[(d * S + i) * S + j]) continue;
            // m starts at j, not j + 1, so that a symbol deriving the empty string can extend a
            // prefix without moving on.
            for (size_t m = j; m < S; m++) {
              char& next = P[((d + 1) * S + i) * S + m];
              if (!next && D(rhs[p][d], j, m)) next = 1, grew = true;
            }
          }
      const size_t k = rhs[p].size();
      for (size_t i = 1; i < S; i++)
        for (size_t j = i; j < S; j++) {
          // A full prefix is a span of the left side. For an empty right side k is 0, so the
          // seeded cells mark the left side as empty at each state in the first pass.
          char& whole = D(lhs[p], i, j);
          if (!whole && P[(k * S + i) * S + j]) whole = 1, grew = true;
        }
    }
  }
  return D(axiom_id, 1, static_cast<size_t>(states)) != 0;
}

std::vector<lattice_edge> chain(const std::vector<std::string>& sentence) {
  std::vector<lattice_edge> out;
  for (size_t k = 0; k < sentence.size(); k++)
    out.push_back({static_cast<int>(k) + 1, static_cast<int>(k) + 2, {sentence[k]}});
  return out;
}

uint64_t rng::next() {
  uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

int rng::below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }

// below(100) gives 0 to 99, so 0 percent is never true and 100 percent always is. A draw is used
// up either way.
bool rng::chance(int percent) { return below(100) < percent; }

grammar random_grammar(rng& r, const grammar_shape& shape) {
  std::vector<std::string> nts, ts;
  for (int k = 0; k < shape.nonterminals; k++) nts.push_back(std::string(1, static_cast<char>('A' + k)));
  for (int k = 0; k < shape.terminals; k++) ts.push_back(std::string("t") + static_cast<char>('a' + k));
  // Picks evenly over both lists joined: with three of each, 0 to 2 are non-terminals and 3 to 5
  // terminals. The axiom is in neither list, which keeps it out of right sides.
  auto any_symbol = [&]() -> const std::string& {
    int k = r.below(static_cast<int>(nts.size() + ts.size()));
    return k < static_cast<int>(nts.size()) ? nts[static_cast<size_t>(k)] : ts[static_cast<size_t>(k) - nts.size()];
  };
  grammar g;
  std::set<std::pair<std::string, std::vector<std::string>>> seen;
  auto add_random = [&](const std::string& lhs) {
    // Draws again until the production is new, so the shape must allow as many distinct right
    // sides as a left side may need. The defaults allow 6 + 36 + 216 and the empty one, 259.
    for (;;) {
      std::vector<std::string> rhs;
      if (!r.chance(shape.empty_percent)) {
        int length = 1 + r.below(shape.max_rhs);
        for (int k = 0; k < length; k++) rhs.push_back(any_symbol());
      }
      if (seen.insert({lhs, rhs}).second) {
        g.add(lhs, rhs);
        return;
      }
    }
  };
  // The axiom starts on a non-terminal, so that the other productions
  // decide the language; a second production may be anything.
  g.add(axiom, {nts[static_cast<size_t>(r.below(static_cast<int>(nts.size())))]});
  // Recorded by hand because g.add bypasses the set; otherwise the optional second axiom
  // production could repeat the first.
  seen.insert({axiom, g.productions()[0].rhs});
  if (r.chance(30)) add_random(axiom);
  for (const std::string& A : nts) {
    int count = 1 + r.below(shape.max_productions);
    for (int k = 0; k < count; k++) add_random(A);
  }
  return g;
}

bool random_sentence(const grammar& g, rng& r, int max_length, std::vector<std::string>* out) {
  const std::vector<production>& P = g.productions();
  // The shortest string each non-terminal derives (INT_MAX: none).
  std::map<std::string, int> shortest;
  for (const production& p : P) shortest[p.lhs] = INT_MAX;
  // Sums the least number of words the symbols can yield, a terminal counting 1. One symbol with
  // no known string makes the whole INT_MAX, which also serves as the cap for large sums.
  auto length_of = [&](const std::vector<std::string>& symbols) {
    long total = 0;
    for (const std::string& s : symbols) {
      auto it = shortest.find(s);
      int n = it == shortest.end() ? 1 : it->second;
      if (n == INT_MAX) return INT_MAX;
      total += n;
    }
    return total > INT_MAX - 1 ? INT_MAX : static_cast<int>(total);
  };
  // Lengths only go down, so this ends. For S -> tA S and S -> tA, the first production gives
  // nothing at first, the second sets S to 1, and the next pass finds 2, no improvement.
  for (bool grew = true; grew;) {
    grew = false;
    for (const production& p : P) {
      int n = length_of(p.rhs);
      if (n < shortest[p.lhs]) shortest[p.lhs] = n, grew = true;
    }
  }
  if (!shortest.count(axiom) || shortest[axiom] > max_length) return false;

  for (int attempt = 0; attempt < 20; attempt++) {
    std::vector<std::string> form{axiom};
    bool done = false;
    // The length bound alone doesn't stop a derivation, since unit or empty productions can go
    // round without adding words; the step limit does.
    for (int step = 0; step < 200; step++) {
      auto nt = std::find_if(form.begin(), form.end(), [&](const std::string& s) { return shortest.count(s) > 0; });
      if (nt == form.end()) {
        done = true;
        break;
      }
      // Keep the shortest completion of the form within the bound.
      int total = length_of(form) - shortest[*nt];
      std::vector<const production*> fits;
      for (const production& p : P) {
        if (p.lhs != *nt) continue;
        int n = length_of(p.rhs);
        if (n != INT_MAX && total + n <= max_length) fits.push_back(&p);
      }
      // fits can't be empty: the form's shortest completion is within the bound, and the
      // production that gave the symbol its shortest length keeps it there.
      const production& chosen = *fits[static_cast<size_t>(r.below(static_cast<int>(fits.size())))];
      // The position is kept as an index because erase and insert invalidate the iterator.
      size_t at = static_cast<size_t>(nt - form.begin());
      form.erase(form.begin() + static_cast<long>(at));
      form.insert(form.begin() + static_cast<long>(at), chosen.rhs.begin(), chosen.rhs.end());
    }
    // An empty result is thrown away and another attempt made, so out is written only on success
    // and then holds at least one word.
    if (done && !form.empty()) {
      *out = form;
      return true;
    }
  }
  return false;
}

std::vector<std::string> random_string(rng& r, const std::vector<std::string>& terminals, int max_length) {
  std::vector<std::string> out;
  // Both max_length and the number of terminals must be above zero, as below divides by its
  // argument.
  int length = 1 + r.below(max_length);
  for (int k = 0; k < length; k++) out.push_back(terminals[static_cast<size_t>(r.below(static_cast<int>(terminals.size())))]);
  return out;
}

std::vector<lattice_edge> random_lattice(rng& r, const std::vector<std::string>& words,
                                         const std::vector<std::string>& terminals) {
  std::vector<lattice_edge> out;
  const int n = static_cast<int>(words.size());
  auto any = [&]() -> const std::string& { return terminals[static_cast<size_t>(r.below(static_cast<int>(terminals.size())))]; };
  for (int k = 0; k < n; k++) {
    lattice_edge e{k + 1, k + 2, {words[static_cast<size_t>(k)]}};
    if (r.chance(30)) {
      const std::string& other = any();
      // Skips a draw equal to the word already there, so a transition never lists the same
      // terminal twice.
      if (other != e.terminals[0]) e.terminals.push_back(other);
    }
    out.push_back(e);
    // The first test keeps the jump within the last state, n + 1. With three words, jumps 1 to 3
    // and 2 to 4 are possible; for the last word the test fails and no chance is drawn.
    if (k + 3 <= n + 1 && r.chance(20)) out.push_back({k + 1, k + 3, {any()}});
  }
  return out;
}

std::string lattice_text(const std::vector<lattice_edge>& lattice) {
  std::string text;
  for (const lattice_edge& e : lattice) {
    if (!text.empty()) text += " | ";
    text += std::to_string(e.p);
    for (const std::string& t : e.terminals) text += " " + t;
    text += " " + std::to_string(e.q);
  }
  return text;
}

}  // namespace brute

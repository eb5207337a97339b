// A context-free grammar held as plain text symbols, with a brute-force
// recogniser and seeded random generators of grammars and sentences, for
// tests that check the parser against an answer computed another way.
//
// Nothing here uses the parser's code or its compiled tables: a grammar is
// read from (and written back to) the grammar source format of the grammar
// compiler, so that the same text can be compiled for the parser and given
// to the recogniser here.
//
// The recogniser is CYK on the binarised grammar, run over the states of a
// lattice: a production A -> X1 .. Xk is taken as its prefixes X1 .. Xd, and
// the spans (i, j) each prefix derives are computed together with the spans
// of every symbol, until nothing grows (empty productions and cycles of
// unit productions need no special case).  Cost: O(passes * items * S^3)
// for S lattice states; meant for grammars of a few dozen items and
// sentences of a dozen words.
//
//   brute::grammar g = brute::grammar::from_kdg("0 AXIOM -> S\n-0.1 S -> tA S\n-0.1 S -> tA\n");
//   g.accepts({"tA", "tA"});                            // true
//   g.accepts({{1, 2, {"tA", "tB"}}, {2, 3, {"tB"}}});  // false: no path is a sentence
//
//   brute::rng r(7);
//   brute::grammar h = brute::random_grammar(r);
//   std::vector<std::string> s;
//   if (brute::random_sentence(h, r, 6, &s)) ... // s is a sentence of h
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace brute {

// The axiom's name in the grammar source format.
extern const char* const axiom;

struct production {
  std::string lhs;
  std::vector<std::string> rhs;
};

// A transition of a lattice: from state p to state q > p, carrying each of
// its terminals.  A lattice's states are 1 .. the highest q; its sentences
// are the terminal strings of the paths from state 1 to the highest state.
struct lattice_edge {
  int p, q;
  std::vector<std::string> terminals;
};

class grammar {
 public:
  // Reads "<weight> <left side> -> <symbols>" lines; blank lines, lines
  // beginning with '%' and text from '#' to the end of the line are
  // skipped.  A symbol that is the left side of some production is a
  // non-terminal, every other one a terminal.
  static grammar from_kdg(const std::string& text);

  // Appends a production.
  void add(const std::string& lhs, const std::vector<std::string>& rhs);

  // The grammar source: the productions in order, each left side's weights
  // the log10 of an even share of 1.
  std::string kdg_text() const;

  const std::vector<production>& productions() const { return prods_; }
  bool is_nonterminal(const std::string& symbol) const;
  // The terminals, in order of first appearance.
  std::vector<std::string> terminals() const;

  // Whether the string is a sentence (the empty string included).
  bool accepts(const std::vector<std::string>& sentence) const;
  // Whether some path of the lattice is a sentence.
  bool accepts(const std::vector<lattice_edge>& lattice) const;

 private:
  std::vector<production> prods_;
};

// The lattice of one string: states 1 .. length + 1, one terminal a transition.
std::vector<lattice_edge> chain(const std::vector<std::string>& sentence);

// A small deterministic generator (splitmix64): the same seed gives the same
// sequence on every platform.
class rng {
 public:
  explicit rng(uint64_t seed) : state_(seed) {}
  uint64_t next();
  int below(int n);           // uniform in [0, n), n > 0
  bool chance(int percent);   // true with the given probability
 private:
  uint64_t state_;
};

struct grammar_shape {
  int nonterminals = 3;     // besides the axiom: A, B, C, ...
  int terminals = 3;        // ta, tb, tc, ...
  int max_productions = 3;  // per non-terminal (at least one each)
  int max_rhs = 3;          // symbols of a right side
  int empty_percent = 15;   // chance of an empty right side
};

// A random grammar: the axiom has one or two productions over the other
// non-terminals and the terminals, every non-terminal at least one; the
// axiom never appears in a right side.  Productions may be recursive,
// empty, unit productions or unproductive.
grammar random_grammar(rng& r, const grammar_shape& shape = {});

// A sentence of the grammar of 1 .. max_length words, by a random leftmost
// derivation; false when the grammar has none short enough (or none was hit
// in a few tries).
bool random_sentence(const grammar& g, rng& r, int max_length, std::vector<std::string>* out);

// A random string of 1 .. max_length terminals taken from the list.
std::vector<std::string> random_string(rng& r, const std::vector<std::string>& terminals, int max_length);

// A lattice whose path through every state is the given words: some
// transitions also carry another terminal of the list, and some states are
// jumped over by a transition carrying a random terminal.
std::vector<lattice_edge> random_lattice(rng& r, const std::vector<std::string>& words,
                                         const std::vector<std::string>& terminals);

// The lattice as text, "1 tA 2 | 2 tB tC 3", for failure messages.
std::string lattice_text(const std::vector<lattice_edge>& lattice);

}  // namespace brute

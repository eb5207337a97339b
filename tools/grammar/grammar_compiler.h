// grammar_compiler.h: compiles a grammar source into the parser's tables.
//
// Source format (plain text, one statement per line; blanks separate
// symbols; a symbol beginning with "#" starts a comment to the end of line):
//
//   %terminals tDET tN          fixes the first terminal codes, in order
//   %nonterminals S NP          fixes non-terminal codes 2, 3, ... (AXIOM is 1)
//   <log10 probability> <left side> -> <symbol> ...
//   0      AXIOM -> S
//   -0.3   NP -> tDET tN
//   -1     NP ->                 an empty production
//
// A symbol that is the left side of some production is a non-terminal,
// every other symbol a terminal.  Codes not fixed by a declaration follow
// the order of first appearance in the productions; "END OF FILE" is added
// as the last terminal.  Productions are numbered from 1 in file order.
// The weight must be a finite number <= 0 and a right side may hold at most
// kdg_max_rhs_lgth symbols.  Any fault stops the compilation with
// "<file>:<line>: error: <what is wrong>"; what compiles but looks wrong
// gives warnings (see kdg_compile).
//
// What is derived (see compiled_grammar.h for the layouts): the item and
// production tables, occurrence lists, productions by left side, nullable
// non-terminals, the lexicalizer's terminal index and production sets, the
// segments, the log-probability table, and the comb dictionary of the
// terminal names (built with word_tree.h and dico.h, every name checked to
// look up to its own code).  Bounds are the maxima of the grammar.
//
// Cost: linear in the size of the source, plus the sort of each terminal's
// and each sequence's entries; the scale grammar (1.1 million items)
// compiles in about a second.
//
//   kdg_grammar g;
//   std::string error;
//   if (!kdg_compile(text, "test.kdg", 0, &g, &error)) FAIL() << error;
//   spf.compiledG = g.grammar;  lexicalizer_tables = &g.lexicalizer; ...
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "compiled_grammar.h"

const int kdg_max_rhs_lgth = 30;

// A compiled grammar held in memory; the records point into its vectors.
struct kdg_grammar {
  kdgrammar_tables grammar{};
  kdlexicalizer_tables lexicalizer{};
  kdlogprob_tables logprobs{};
  kddfa_comb dico{};

  std::vector<int> lispro, prolis, prolon, lhs, npd, numpd, npg, numpg;
  std::vector<int> t2prod_hd, t2prod_list, segment;
  std::vector<uint32_t> BVIDE, multiple_t_prod_set, unlexicalized_prod_set;
  std::vector<double> prod2logprobs;
  std::vector<std::string> nt_names, t_names;  // entry 0 empty
  std::vector<const char*> ntstring, tstring;

  kdg_grammar() = default;
  kdg_grammar(const kdg_grammar&) = delete;
  kdg_grammar& operator=(const kdg_grammar&) = delete;
  ~kdg_grammar();
};

// Compiles source text; file_name is only used in messages.  On failure
// returns false with the message in *error and leaves *out unusable.  When
// warnings is given, it receives "<file>:<line>: warning: <what>" lines, in
// line order, for what compiles but is probably a slip:
//   - a non-terminal that derives no terminal string;
//   - a symbol unreachable from AXIOM;
//   - a symbol used as a terminal that a %terminals list leaves out (when
//     the source has one), often a misspelt non-terminal;
//   - a left side whose production probabilities do not sum to 1 within
//     1e-3 (weights may be scores, hence only a warning).
bool kdg_compile(const std::string& text, const std::string& file_name, int stamp, kdg_grammar* out,
                 std::string* error, std::vector<std::string>* warnings = nullptr);

// The generated sources, written into a folder by kdg_write_sources.
extern const char* const kdg_generated_files[];
extern const int kdg_generated_file_nb;

// Writes the generated sources of g into out_dir, each through a temporary
// file renamed at the end, so that a failure leaves no half-written source.
bool kdg_write_sources(const kdg_grammar& g, const std::string& source_name, const std::string& out_dir,
                       std::string* error);

// The compiled grammar tables: their invariants on small grammars and on
// the compiled-in one, the compiler's numbering and its error messages.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "compiled_grammar.h"
#include "grammar_compiler.h"

namespace {

// Compiles grammar texts to tables and checks these against definitions recomputed in a plain,
// slow way. check_invariants does this for small grammars, the default grammar and the compiled-in
// tables, while the other tests pin symbol numbering, error messages and warnings. In a right side
// a positive number is a non-terminal, a negative one a terminal, and 0 closes it; rhs_of collects
// the symbols before that 0. The bit sets read by bit hold their member count in word 0 and their
// bits from word 1 on, so member 33 is bit 1 of word 2.
bool bit(const uint32_t* set, int i) { return (set[1 + (i >> 5)] >> (i & 31)) & 1; }

// Walks the items from prolon[p] up to the closing 0, which is left out. An empty production
// therefore gives an empty vector.
std::vector<int> rhs_of(const kdgrammar_tables& g, int p) {
  std::vector<int> r;
  for (int i = g.prolon[p]; g.lispro[i] != 0; i++) r.push_back(g.lispro[i]);
  return r;
}

// Checks every table against its definition, recomputing what is derived.
void check_invariants(const kdgrammar_tables& g, const kdlexicalizer_tables& lx, const kdlogprob_tables& lp) {
  // minus_t_nb is the negated number of terminals and END OF FILE is the last of them, so with
  // four terminals minus_t_nb is -4 and eof is 4.
  const int eof = -g.minus_t_nb;
  ASSERT_GE(eof, 1);
  ASSERT_GE(g.nt_nb, 1);
  EXPECT_STREQ(g.ntstring[1], "AXIOM");
  EXPECT_STREQ(g.tstring[eof], "END OF FILE");
  // Number 0 closes right sides and names no symbol, so both name tables keep an empty string at
  // index 0.
  EXPECT_STREQ(g.ntstring[0], "");
  EXPECT_STREQ(g.tstring[0], "");

  // Production 0 and the item tables.
  EXPECT_EQ(g.lispro[0], -eof);
  // Production 0 takes items 1 to 3: AXIOM, end of input and the closing 0. Production 1 therefore
  // starts at item 4, while item 0 lies before every production.
  EXPECT_EQ(g.prolon[0], 1);
  EXPECT_EQ(g.lispro[1], 1);
  EXPECT_EQ(g.lispro[2], -eof);
  EXPECT_EQ(g.lispro[3], 0);
  EXPECT_EQ(g.prolon[1], 4);
  EXPECT_EQ(g.lhs[0], 0);
  // prolon has one entry past the last production, so that prolon[p + 1] also bounds production
  // prod_nb. item_nb is the index of the last item, not the size of lispro.
  EXPECT_EQ(g.prolon[g.prod_nb + 1], g.item_nb + 1);
  int max_lgth = 0, max_nt = 0;
  for (int p = 0; p <= g.prod_nb; p++) {
    // Strictly less, because even an empty production takes one item, its closing 0. This is an
    // ASSERT since the next line reads the item just before prolon[p + 1].
    ASSERT_LT(g.prolon[p], g.prolon[p + 1]) << p;
    EXPECT_EQ(g.lispro[g.prolon[p + 1] - 1], 0) << p;
    for (int i = g.prolon[p]; i < g.prolon[p + 1]; i++) {
      EXPECT_EQ(g.prolis[i], p) << i;
      int x = g.lispro[i];
      if (i < g.prolon[p + 1] - 1) {
        EXPECT_NE(x, 0) << i;
      }
      EXPECT_LE(x, g.nt_nb) << i;
      // End of input belongs to production 0 alone. As -eof is the lowest terminal code, this
      // check also bounds the terminal numbers from below.
      if (p > 0) {
        EXPECT_GT(x, -eof) << "end-of-input inside production " << p;
      }
    }
    if (p > 0) {
      EXPECT_GE(g.lhs[p], 1);
      EXPECT_LE(g.lhs[p], g.nt_nb);
      std::vector<int> r = rhs_of(g, p);
      max_lgth = std::max(max_lgth, static_cast<int>(r.size()));
      int nts = 0;
      for (int x : r) nts += x > 0;
      max_nt = std::max(max_nt, nts);
    }
  }
  // Both bounds must be the exact maxima, not mere upper limits, and production 0 does not count:
  // for the grammar "0 AXIOM ->" both are 0, although production 0 has two symbols.
  EXPECT_EQ(g.rhs_lgth_bound, max_lgth);
  EXPECT_EQ(g.rhs_nt_bound, max_nt);

  // numpd: per non-terminal, its occurrence items in increasing order, then 0.
  EXPECT_EQ(g.numpd[0], 0);
  EXPECT_EQ(g.npd[1], 1);
  for (int a = 1; a <= g.nt_nb; a++) {
    std::vector<int> want, got;
    // The scan starts at item 1, so the occurrence of AXIOM in production 0 is part of its list.
    for (int i = 1; i <= g.item_nb; i++)
      if (g.lispro[i] == a) want.push_back(i);
    int k = g.npd[a];
    for (; g.numpd[k] != 0; k++) got.push_back(g.numpd[k]);
    EXPECT_EQ(got, want) << g.ntstring[a];
    // k stands on the closing 0, and the next list must start right after it. A non-terminal that
    // occurs nowhere still takes one entry for its 0.
    EXPECT_EQ(k + 1, g.npd[a + 1]) << g.ntstring[a];
  }
  // numpg: per left side, its productions in increasing order.
  EXPECT_EQ(g.npg[1], 1);
  EXPECT_EQ(g.npg[g.nt_nb + 1], g.prod_nb + 1);
  for (int a = 1; a <= g.nt_nb; a++) {
    std::vector<int> want, got;
    for (int p = 1; p <= g.prod_nb; p++)
      if (g.lhs[p] == a) want.push_back(p);
    // Unlike numpd, these lists have no closing 0; the start of the next list ends them.
    for (int k = g.npg[a]; k < g.npg[a + 1]; k++) got.push_back(g.numpg[k]);
    EXPECT_EQ(got, want) << g.ntstring[a];
  }

  // BVIDE: the nullable non-terminals, by naive iteration.
  std::vector<bool> nullable(g.nt_nb + 1, false);
  // Repeats passes until one changes nothing. In the first small grammar, pass 1 marks AXIOM and B
  // by their empty productions and then C by C -> B; pass 2 marks A by A -> B C; pass 3 finds
  // nothing new. An empty right side leaves all true, and a terminal makes it false.
  for (bool changed = true; changed;) {
    changed = false;
    for (int p = 1; p <= g.prod_nb; p++) {
      bool all = true;
      for (int x : rhs_of(g, p)) all = all && x > 0 && nullable[x];
      if (all && !nullable[g.lhs[p]]) nullable[g.lhs[p]] = changed = true;
    }
  }
  // The count includes the unused member 0, hence nt_nb + 1.
  EXPECT_EQ(g.BVIDE[0], static_cast<uint32_t>(g.nt_nb + 1));
  for (int a = 0; a <= g.nt_nb; a++) EXPECT_EQ(bit(g.BVIDE, a), nullable[a]) << a;

  // The production sets and the terminal index.
  EXPECT_EQ(lx.multiple_t_prod_set[0], static_cast<uint32_t>(g.prod_nb + 1));
  EXPECT_EQ(lx.unlexicalized_prod_set[0], static_cast<uint32_t>(g.prod_nb + 1));
  std::vector<std::vector<int>> t2prod(eof + 1);
  for (int p = 1; p <= g.prod_nb; p++) {
    int occ = 0;
    for (int x : rhs_of(g, p)) {
      if (x > 0) continue;
      occ++;
      // Productions come in increasing order, so comparing with the last entry is enough to list
      // each once. S -> x x appears once under x, although occ is 2.
      if (t2prod[-x].empty() || t2prod[-x].back() != p) t2prod[-x].push_back(p);
    }
    // A production with exactly one terminal occurrence is in neither set. Occurrences count, not
    // distinct terminals, so S -> x x is in the first set.
    EXPECT_EQ(bit(lx.multiple_t_prod_set, p), occ >= 2) << p;
    EXPECT_EQ(bit(lx.unlexicalized_prod_set, p), occ == 0) << p;
  }
  EXPECT_FALSE(bit(lx.multiple_t_prod_set, 0));
  EXPECT_FALSE(bit(lx.unlexicalized_prod_set, 0));
  EXPECT_EQ(lx.t2prod_hd[1], 1);
  for (int t = 1; t <= eof; t++) {
    std::vector<int> got(lx.t2prod_list + lx.t2prod_hd[t], lx.t2prod_list + lx.t2prod_hd[t + 1]);
    EXPECT_EQ(got, t2prod[t]) << g.tstring[t];
  }

  // Segments: same slot exactly when the right sides are the same sequence.
  std::map<int, std::vector<int>> slot_seq;
  // The two maps check both directions. emplace keeps an entry that is already there, so a later
  // production is compared with the first one that had the same slot or the same sequence.
  std::map<std::vector<int>, int> seq_slot;
  for (int p = 1; p <= g.prod_nb; p++) {
    std::vector<int> r = rhs_of(g, p);
    int first = g.prolon[p], end = g.prolon[p + 1] - 1;
    EXPECT_EQ(lx.segment[end], 0);
    // Right sides of fewer than two symbols have no segment, and their items all hold 0.
    if (r.size() < 2) {
      for (int i = first; i <= end; i++) EXPECT_EQ(lx.segment[i], 0) << i;
      continue;
    }
    // The slot stands at the first symbol, -1 at the last, and 0 between them and at the closing
    // item: x y S gives s, 0, -1, 0. S -> x y S and T -> x y S must share s.
    int s = lx.segment[first];
    ASSERT_GT(s, 0) << p;
    EXPECT_LT(s, lx.segment_area_size);
    EXPECT_EQ(lx.segment[end - 1], -1) << p;
    for (int i = first + 1; i < end - 1; i++) EXPECT_EQ(lx.segment[i], 0) << i;
    auto a = slot_seq.emplace(s, r).first;
    EXPECT_EQ(a->second, r) << "slot " << s << " names two sequences";
    auto b = seq_slot.emplace(r, s).first;
    EXPECT_EQ(b->second, s) << "one sequence under two slots (production " << p << ")";
  }
  for (int i = 0; i < 4; i++) EXPECT_EQ(lx.segment[i], 0);

  // Log-probabilities.
  EXPECT_EQ(lp.logprobs_prod_nb, g.prod_nb);
  EXPECT_EQ(lp.logprobs_nt_nb, g.nt_nb);
  // The weights are log10 probabilities, so 0 stands for probability 1 and a positive value would
  // exceed it.
  for (int p = 1; p <= g.prod_nb; p++) {
    EXPECT_TRUE(std::isfinite(lp.prod2logprobs[p]));
    EXPECT_LE(lp.prod2logprobs[p], 0);
  }
}

// A compiled grammar that the test owns.
struct compiled {
  kdg_grammar g;
  std::string error;
  bool ok;
  // ok must stay declared after g and error: members are initialized in declaration order, and the
  // initializer of ok has kdg_compile fill the other two.
  explicit compiled(const std::string& text) : ok(kdg_compile(text, "test.kdg", 0, &g, &error)) {}
};

// A file that cannot be opened gives an empty string, which then fails to compile with "no
// production for AXIOM".
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Some weights here do not sum to 1 per left side, which draws warnings but does not make the
// compilation fail.
const char* const small_grammars[] = {
    // nullable chains, an empty axiom production, unlexicalized productions
    "0 AXIOM -> A B\n-0.3 AXIOM ->\n-0.1 A -> B C\n-0.2 B ->\n-0.3 B -> t1 B\n-0.1 C -> B\n",
    // repeated terminals, shared right sides, a terminal that is never a
    // left side, a long right side
    "%terminals x y z\n0 AXIOM -> S\n-1 S -> x x\n-1 S -> x y S\n-1 T -> x y S\n-1 S -> S S S S S S S S S S\n",
    // a grammar without terminals but END OF FILE
    "0 AXIOM ->\n",
    // the design example
    "%terminals t10 t11 t12\n%nonterminals S NP*0\n0 AXIOM -> S\n-0.1 S -> NP*0 t12\n-0.2 NP*0 -> t10 NP*1\n"
    "-0.3 NP*1 -> t11\n",
};

}  // namespace

TEST(CompiledGrammar, InvariantsOnSmallGrammars) {
  for (const char* text : small_grammars) {
    compiled c(text);
    ASSERT_TRUE(c.ok) << c.error;
    // Adds the grammar text to failures reported inside check_invariants, which name just table
    // indices or symbols.
    SCOPED_TRACE(text);
    check_invariants(c.g.grammar, c.g.lexicalizer, c.g.logprobs);
  }
}

TEST(CompiledGrammar, InvariantsOnTheCompiledInGrammar) {
  check_invariants(compiled_grammar_tables, compiled_lexicalizer_tables, compiled_logprob_tables);
  EXPECT_EQ(lexicalizer_tables, &compiled_lexicalizer_tables);
  EXPECT_EQ(logprob_tables, &compiled_logprob_tables);
}

// The generated sources hold exactly what the compiler computed.
TEST(CompiledGrammar, CompiledInTablesEqualTheInMemoryCompilation) {
  compiled c(read_file(compiled_grammar_source));
  ASSERT_TRUE(c.ok) << c.error;
  const kdgrammar_tables &m = c.g.grammar, &s = compiled_grammar_tables;
  // The sizes are asserted before the arrays are compared, because they give the lengths: with
  // differing sizes the comparisons below could read past the shorter table.
  ASSERT_EQ(m.prod_nb, s.prod_nb);
  ASSERT_EQ(m.nt_nb, s.nt_nb);
  ASSERT_EQ(m.minus_t_nb, s.minus_t_nb);
  ASSERT_EQ(m.item_nb, s.item_nb);
  EXPECT_EQ(m.rhs_lgth_bound, s.rhs_lgth_bound);
  EXPECT_EQ(m.rhs_nt_bound, s.rhs_nt_bound);
  auto same = [](const int* a, const int* b, int n) { return std::vector<int>(a, a + n) == std::vector<int>(b, b + n); };
  EXPECT_TRUE(same(m.lispro, s.lispro, m.item_nb + 1));
  EXPECT_TRUE(same(m.prolis, s.prolis, m.item_nb + 1));
  EXPECT_TRUE(same(m.prolon, s.prolon, m.prod_nb + 2));
  EXPECT_TRUE(same(m.lhs, s.lhs, m.prod_nb + 1));
  EXPECT_TRUE(same(m.npd, s.npd, m.nt_nb + 2));
  // npd[nt_nb + 1] is the index just past the last list's closing 0, and so the length of numpd.
  EXPECT_TRUE(same(m.numpd, s.numpd, m.npd[m.nt_nb + 1]));
  EXPECT_TRUE(same(m.npg, s.npg, m.nt_nb + 2));
  EXPECT_TRUE(same(m.numpg, s.numpg, m.prod_nb + 2));
  for (int a = 0; a <= m.nt_nb; a++) EXPECT_STREQ(m.ntstring[a], s.ntstring[a]);
  for (int t = 0; t <= -m.minus_t_nb; t++) EXPECT_STREQ(m.tstring[t], s.tstring[t]);
  // One count word plus enough words for nt_nb + 1 bits: 31 non-terminals need one bit word (8
  // bytes in all), 32 need two (12 bytes).
  EXPECT_EQ(0, memcmp(m.BVIDE, s.BVIDE, 4 * (1 + (m.nt_nb + 32) / 32)));
  const kdlexicalizer_tables &ml = c.g.lexicalizer, &sl = compiled_lexicalizer_tables;
  EXPECT_TRUE(same(ml.t2prod_hd, sl.t2prod_hd, -m.minus_t_nb + 2));
  EXPECT_TRUE(same(ml.t2prod_list, sl.t2prod_list, ml.t2prod_hd[-m.minus_t_nb + 1]));
  EXPECT_TRUE(same(ml.segment, sl.segment, m.item_nb + 1));
  EXPECT_EQ(ml.segment_area_size, sl.segment_area_size);
  size_t set_bytes = 4 * (1 + (m.prod_nb + 32) / 32);
  EXPECT_EQ(0, memcmp(ml.multiple_t_prod_set, sl.multiple_t_prod_set, set_bytes));
  EXPECT_EQ(0, memcmp(ml.unlexicalized_prod_set, sl.unlexicalized_prod_set, set_bytes));
  // The comparison is exact, so the generated source must write weights with enough digits to read
  // back as the same number.
  for (int p = 0; p <= m.prod_nb; p++)
    EXPECT_EQ(c.g.logprobs.prod2logprobs[p], compiled_logprob_tables.prod2logprobs[p]) << p;
  EXPECT_EQ(compiled_logprob_tables.logprobs_prod_nb, m.prod_nb);
  EXPECT_EQ(compiled_logprob_tables.logprobs_nt_nb, m.nt_nb);
  const kddfa_comb &md = c.g.dico, &sd = kddfa_comb_inflected_form;
  EXPECT_EQ(md.max, sd.max);
  EXPECT_EQ(md.init_base, sd.init_base);
  EXPECT_EQ(md.base_shift, sd.base_shift);
  // max is the last index of comb_vector, hence max + 1 entries.
  EXPECT_EQ(0, memcmp(md.comb_vector, sd.comb_vector, sizeof(KDUINT) * (md.max + 1)));
  EXPECT_EQ(0, memcmp(md.char2class, sd.char2class, 256));
  EXPECT_TRUE(sd.is_static);
  EXPECT_TRUE(sd.is_a_dag);
  EXPECT_TRUE(sd.walk.from_left_to_right);
}

// The shipped grammar keeps what the dependency output and the examples
// rely on: probabilities that sum to 1 per left side, a "tCO" terminal,
// empty productions and nullable symbols.
TEST(CompiledGrammar, DefaultGrammarShape) {
  compiled c(read_file(std::string(TEST_SOURCE_DIR) + "/examples/grammar/default.kdg"));
  ASSERT_TRUE(c.ok) << c.error;
  check_invariants(c.g.grammar, c.g.lexicalizer, c.g.logprobs);
  const kdgrammar_tables& g = c.g.grammar;
  const kdlogprob_tables& lp = c.g.logprobs;
  for (int a = 1; a <= g.nt_nb; a++) {
    double sum = 0;
    // The weights are log10 values and have to be turned back into probabilities before adding:
    // two productions at -0.30103 give 0.5 + 0.5. The tolerance here is tighter than the 1e-3 that
    // the compiler accepts without a warning.
    for (int k = g.npg[a]; k < g.npg[a + 1]; k++) sum += std::pow(10.0, lp.prod2logprobs[g.numpg[k]]);
    EXPECT_NEAR(sum, 1.0, 1e-4) << g.ntstring[a];
  }
  bool has_co = false, has_empty = false, has_nullable = false;
  // Stops before the last terminal, which is END OF FILE.
  for (int t = 1; t < -g.minus_t_nb; t++) has_co = has_co || strcmp(g.tstring[t], "tCO") == 0;
  // A span of one item holds nothing but the closing 0, so the production is empty.
  for (int p = 1; p <= g.prod_nb; p++) has_empty = has_empty || g.prolon[p + 1] - g.prolon[p] == 1;
  for (int a = 1; a <= g.nt_nb; a++) has_nullable = has_nullable || bit(g.BVIDE, a);
  EXPECT_TRUE(has_co && has_empty && has_nullable);
}

TEST(GrammarCompiler, NumberingOfSymbolsAndProductions) {
  compiled c(
      "# comment\n"
      "%terminals tb\n"
      "%nonterminals Z\n"
      "0 AXIOM -> X ta tb   # trailing comment\n"
      "\n"
      "-0.5 X -> Z tc\n"
      "-0.5 X ->\n"
      "-0 Z -> X\n");
  ASSERT_TRUE(c.ok) << c.error;
  const kdgrammar_tables& g = c.g.grammar;
  // AXIOM, declared non-terminals, then first appearance.
  std::vector<std::string> nts(g.ntstring + 1, g.ntstring + g.nt_nb + 1);
  // Z is declared and gets 2, although X comes first in the productions; X then gets 3.
  EXPECT_EQ(nts, (std::vector<std::string>{"AXIOM", "Z", "X"}));
  // minus_t_nb is negative, so subtracting it moves to the last terminal, and the + 1 makes the
  // range include END OF FILE.
  std::vector<std::string> ts(g.tstring + 1, g.tstring - g.minus_t_nb + 1);
  EXPECT_EQ(ts, (std::vector<std::string>{"tb", "ta", "tc", "END OF FILE"}));
  EXPECT_EQ(g.prod_nb, 4);
  // X is non-terminal 3, ta terminal 2 and tb terminal 1, because tb was declared before ta first
  // appeared.
  EXPECT_EQ(rhs_of(g, 1), (std::vector<int>{3, -2, -1}));
  EXPECT_EQ(rhs_of(g, 2), (std::vector<int>{2, -3}));
  EXPECT_TRUE(rhs_of(g, 3).empty());
  EXPECT_EQ(g.lhs[4], 2);
  EXPECT_EQ(c.g.logprobs.prod2logprobs[2], -0.5);
  // The weight was written "-0". Negative zero compares equal to 0, so signbit is needed to see
  // that a plain 0 was stored.
  EXPECT_FALSE(std::signbit(c.g.logprobs.prod2logprobs[4]));
  // X and Z are nullable, AXIOM is not.
  EXPECT_FALSE(bit(g.BVIDE, 1));
  // X is nullable by its empty production, and Z by Z -> X. AXIOM -> X ta tb holds terminals and
  // stays out.
  EXPECT_TRUE(bit(g.BVIDE, 2));
  EXPECT_TRUE(bit(g.BVIDE, 3));
  // The in-memory dictionary knows the three names.
  int len = 2;
  // The lookup gives the positive terminal number, not the negative code used in right sides. len
  // goes in as the length of the word and comes back as 0.
  EXPECT_EQ(kddfa_comb_seek_a_string(&c.g.dico, "tc", &len), 3);
  EXPECT_EQ(len, 0);
}

TEST(GrammarCompiler, ErrorMessagesNameFileLineAndFault) {
  std::string long_rhs = "0 AXIOM ->";
  // Runs one step past the bound on purpose, to make the shortest right side that is refused: 31
  // symbols for a bound of 30.
  for (int i = 0; i <= kdg_max_rhs_lgth; i++) long_rhs += " t";
  struct {
    // A std::string and not a char pointer, because one case holds a NUL byte that would otherwise
    // end its text early.
    std::string text;
    const char* message;
  } cases[] = {
      {"", "test.kdg:1: error: no production for AXIOM"},
      {"0 S -> t\n\n", "test.kdg:2: error: no production for AXIOM"},
      {"0 AXIOM -> S\n0.5 S -> t\n", "test.kdg:2: error: weight '0.5' is not a log10 probability (a finite number <= 0)"},
      {"nan AXIOM -> t\n", "test.kdg:1: error: weight 'nan' is not a log10 probability (a finite number <= 0)"},
      {"-1e999 AXIOM -> t\n", "test.kdg:1: error: weight '-1e999' is not a log10 probability (a finite number <= 0)"},
      {"-x AXIOM -> t\n", "test.kdg:1: error: weight '-x' is not a number"},
      {"0 AXIOM t\n", "test.kdg:1: error: expected '<log10 probability> <left side> -> <symbols>'"},
      {"AXIOM -> S\n", "test.kdg:1: error: missing weight before 'AXIOM' (expected '<log10 probability> <left side> -> <symbols>')"},
      {"-0.5 -> t\n", "test.kdg:1: error: missing left side before '->'"},
      {"0 AXIOM -> a -> b\n", "test.kdg:1: error: '->' may appear only once, after the left side"},
      {"0 AXIOM -> %a\n", "test.kdg:1: error: symbol '%a' may not begin with '%'"},
      {"\n%start S\n", "test.kdg:2: error: unknown directive '%start' (known: %terminals, %nonterminals)"},
      {"%terminals a b a\n", "test.kdg:1: error: 'a' is already declared on line 1"},
      {"%terminals a\n%nonterminals a\n", "test.kdg:2: error: 'a' is already declared on line 1"},
      {"%terminals AXIOM\n", "test.kdg:1: error: AXIOM is the axiom and cannot be declared a terminal"},
      {"%nonterminals AXIOM\n", "test.kdg:1: error: AXIOM is always non-terminal 1 and cannot be declared"},
      {"%terminals S\n0 AXIOM -> S\n-1 S -> t\n", "test.kdg:3: error: 'S' is declared a terminal on line 1 but has productions"},
      {"%nonterminals S\n0 AXIOM -> S\n", "test.kdg:1: error: 'S' is declared a non-terminal but has no production"},
      {long_rhs, "test.kdg:1: error: right side of 31 symbols is longer than the bound of 30"},
      {std::string("0 AXIOM -> a\0b\n", 15), "test.kdg:1: error: NUL byte in the source"},
  };
  for (auto& c : cases) {
    compiled r(c.text);
    EXPECT_FALSE(r.ok) << c.text;
    EXPECT_EQ(r.error, c.message) << c.text;
  }
}

TEST(GrammarCompiler, WarningsNameTheLineOfTheSlip) {
  struct {
    const char* text;
    std::vector<std::string> warnings;
  } cases[] = {
      // A sound grammar, declared terminals and probabilities summing to 1.
      {"%terminals a b\n0 AXIOM -> S\n-0.30103 S -> a\n-0.30103 S -> b S\n", {}},
      // No %terminals list: undeclared terminals are fine.
      {"0 AXIOM -> a b\n", {}},
      // T only rewrites to itself: it derives no terminal string, and so S's
      // second production can never complete either (S still can).
      {"0 AXIOM -> S\n-0.30103 S -> a\n-0.30103 S -> T\n0 T -> a T\n",
       {"test.kdg:4: warning: non-terminal 'T' derives no terminal string"}},
      // U and its terminal are unreachable; a declared but unused terminal too.
      {"%terminals a b c\n0 AXIOM -> a\n0 U -> b\n",
       {"test.kdg:1: warning: terminal 'b' is unreachable from AXIOM",
        "test.kdg:1: warning: terminal 'c' is unreachable from AXIOM",
        "test.kdg:3: warning: non-terminal 'U' is unreachable from AXIOM"}},
      // NPP is a misspelt NP: it becomes a terminal that the list leaves out.
      {"%terminals tN\n0 AXIOM -> NPP\n0 NP -> tN\n",
       {"test.kdg:1: warning: terminal 'tN' is unreachable from AXIOM",
        "test.kdg:2: warning: 'NPP' is used as a terminal but %terminals does not list it (a misspelt "
        "non-terminal?)",
        "test.kdg:3: warning: non-terminal 'NP' is unreachable from AXIOM"}},
      // The productions of S sum to 0.5 + 0.1; AXIOM's one production to 0.1.
      {"-1 AXIOM -> S\n-0.30103 S -> a\n-1 S -> b\n",
       {"test.kdg:1: warning: the probabilities of the productions of 'AXIOM' sum to 0.1, not 1",
        "test.kdg:2: warning: the probabilities of the productions of 'S' sum to 0.6, not 1"}},
      // Within 1e-3 of 1 is accepted.
      {"0 AXIOM -> S\n-0.3008 S -> a\n-0.3012 S -> b\n", {}},
  };
  for (auto& c : cases) {
    kdg_grammar g;
    std::string error;
    std::vector<std::string> warnings;
    // Warnings do not fail the compilation: it returns true and puts them in the optional last
    // argument, which the compiled struct leaves out.
    ASSERT_TRUE(kdg_compile(c.text, "test.kdg", 0, &g, &error, &warnings)) << error;
    // Comparing whole vectors checks the order as well; the expected warnings stand in order of
    // line number, not of the kind of slip.
    EXPECT_EQ(warnings, c.warnings) << c.text;
  }
}

// The forest's token tables, made from a sentence read by the unfolded-DAG
// reader: the tokens of every terminal instance, the instance of every
// token, and the instance's comments merged into one.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "compiled_grammar.h"
#include "dag_readers.h"
#include "dag_scanner.h"
#include "for_semact.h"
#include "grammar_compiler.h"
#include "idag.h"
#include "idag_index.h"
#include "kdearley_main.h"
#include "kdearley_parser.h"
#include "kderr.h"
#include "kdlexicalizer.h"
#include "kdparse.h"
#include "kdspf.h"
#include "kdstr.h"
#include "stderr_capture.h"
#include "terminal_lookup.h"

namespace {

std::string tables;

// Per Tij: "t[i..j] tokens {comment}" (a token whose instance is not the
// Tij is marked with "!"), then how many tokens have an instance.
bool record_token_tables() {
  std::ostringstream o;
  const spf_outputG& g = spf.outputG;
  spf_fill_Tij2tok_no();
  for (int T = 1; T <= -g.minus_Tij_nb; T++) {
    const int* list = spf_get_Tij2tok_no_stack(T);
    o << spf.compiledG.tstring[-XxYxZ_X(g.Txixj2Tij_hd, T)] << "[" << XxYxZ_Y(g.Txixj2Tij_hd, T) << ".."
      << XxYxZ_Z(g.Txixj2Tij_hd, T) << "]";
    for (int k = 1; k <= list[0]; k++)
      o << " " << kdstrget(tok_no2tok(list[k])->string_id) << (g.tok_no2Tij[list[k]] == T ? "" : "!");
    if (g.Tpq2comment[T] != 0) o << " " << kdstrget(g.Tpq2comment[T]);
    o << " | ";
  }
  int with_instance = 0;
  for (int tok = 0; tok <= idag.last_tok; tok++) with_instance += g.tok_no2Tij[tok] != 0;
  o << with_instance << " tokens";
  tables = o.str();
  spf_fill_Tij2tok_no();  // a second call keeps the tables
  return true;
}

TEST(ForestTokens, TokensCommentsAndInstancesOfTheTokens) {
  kdg_grammar g;
  std::string error;
  ASSERT_TRUE(kdg_compile("0 AXIOM -> S\n-0.1 S -> tA tB tC\n", "test.kdg", 0, &g, &error)) << error;
  const kddfa_comb* saved_dico = terminal_dico;
  spf.compiledG = g.grammar;
  lexicalizer_tables = &g.lexicalizer;
  lexicalizer_forget_grammar();
  logprob_tables = &g.logprobs;
  terminal_dico = &g.dico;
  input_end_terminal = -g.grammar.minus_t_nb;
  std::string path = "/tmp/spf_tokens_" + std::to_string(getpid()) + ".dag";
  // 1 -> 2 by two tokens of tA with different comments, 2 -> 3 by two with
  // the same one, 3 -> 4 by one without a comment.
  std::ofstream(path) << "##DAG BEGIN\n1 {x} tA 2 1 {y} \"tA\" 2\n2 {z} tB 3 2 {z} \"tB\" 3\n3 tC 4\n##DAG END\n";
  char arg0[] = "parser", arg1[] = "-nt", arg2[] = "-udag";
  char* argv[] = {arg0, arg1, arg2, nullptr};
  stderr_capture messages;
  kdearley_options(3, argv);
  kdtty = kdstderr;
  is_no_semantics = is_parse_tree_number = false;
  for_semact = {};
  for_semact.pass = record_token_tables;
  main_parser = kdearley_parse_it;
  tables.clear();
  // The reader opens and closes the token buffer and the string table
  // itself: hand over those that other tests of this process opened, and
  // reopen them afterwards.
  bool tokens_open = kdplocals.blocks != nullptr, strings_open = kdstrmngr.entries != nullptr;
  if (tokens_open) kdtkn_mngr(-10, 0);
  earley_run(path.c_str());
  if (strings_open) kdstr_mngr(-2);
  if (tokens_open) kdtkn_mngr(-3, 1);
  const std::string err = messages.text();
  kderr_mngr(KD_ERR_ZERO_COUNTS);
  for_semact = {};
  unlink(path.c_str());
  terminal_dico = saved_dico;
  input_end_terminal = -compiled_grammar_tables.minus_t_nb;
  lexicalizer_tables = &compiled_lexicalizer_tables;
  logprob_tables = &compiled_logprob_tables;
  spf.compiledG = {};
  EXPECT_EQ(tables, "tA[1..2] tA tA {x y} | tB[2..3] tB tB {z} | tC[3..4] tC | 5 tokens")
      << err;
}

}  // namespace

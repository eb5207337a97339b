// The module manager, the n-best module and the dependency output, run on
// sentences through the parse entry inside a sentence loop like the
// readers' (signature mode on, time-outs armed, the jump back and the
// cleanup after it).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <functional>
#include <map>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "XxY.h"
#include "earley_support.h"
#include "kdearley_recognizer.h"
#include "kdearley_recovery.h"
#include "kdmem.h"
#include "kdparse.h"
#include "kdsem_mngr.h"
#include "kdstr.h"
#include "kdtime.h"
#include "kdtkn.h"
#include "nbest.h"

using namespace earley_test;

namespace {

constexpr int ANNOTATION = -2;  // code of annotation tokens in these tests
int annotation_code() { return ANNOTATION; }

// Head words and annotations of a sentence, as the sentence-DAG reader
// leaves them: one form token per (transition, terminal), an annotation token
// right after its form.
struct words {
  std::vector<std::string> heads;                     // per state 1 .. ; "" none
  std::map<std::pair<int, std::string>, std::string> annotations;  // (from state, terminal) -> text
};

// The recovery's range proposer during run_modules (none: its own search).
bool (*error_range_for_tests)(int, int, int, int*, int*);
// Changes to the settings the modules registered, made before the input.
void (*after_registration)();
// An internal error once the parse entry returned, the sentence still under
// way: a jump after the modules' final sweep.
bool trap_after_parse = false;

struct module_result {
  int code;  // 0, or the code of the jump back
  std::string out, err;
};

std::string read_file(const std::string& path) {
  std::string text;
  FILE* f = fopen(path.c_str(), "r");
  if (f == nullptr) return text;
  for (int c; (c = getc(f)) != EOF;) text += static_cast<char>(c);
  fclose(f);
  return text;
}

struct token_input {
  std::vector<int> to_token, token_to_list, token_lists, head_word;
};

void add_tokens(sentence& s, const words* w, token_input* in) {
  static bool started = false;
  if (!started) {
    kdstr_mngr(-2);
    kdtkn_mngr(-3, 1);
    started = true;
  }
  kdtkn_mngr(-4, 0);
  int pqs = idag.transition_count;
  in->to_token.assign(static_cast<size_t>(pqs) + 1, 0);
  in->token_lists = {0};
  in->token_to_list = {0};
  for (int pq = 1; pq < pqs; pq++) {
    int p = 0;
    for (int s0 = 1; s0 < s.final_state; s0++)
      if (idag.state_to_first_transition[s0] <= pq && pq < idag.state_to_first_transition[s0 + 1]) p = s0;
    const int* list = idag_terminals(pq);
    std::vector<int> tokens;
    for (int k = 1; k <= list[0]; k++) {
      const char* name = s.g.grammar.tstring[list[k]];
      kdtoken form = {0, kdstrsave(name), {"s.sdag", 1, pq}, nullptr};
      kdtkn_append(form);
      int tok = kdplocals.Mtok_no;
      tokens.push_back(tok);
      in->token_to_list.resize(static_cast<size_t>(tok) + 3, 0);
      in->token_to_list[static_cast<size_t>(tok)] = static_cast<int>(in->token_lists.size());
      in->token_lists.push_back(1);
      in->token_lists.push_back(list[k]);
      auto a = w ? w->annotations.find({p, name}) : decltype(w->annotations.end()){};
      if (w && a != w->annotations.end()) {
        kdtoken note = {ANNOTATION, kdstrsave(a->second.c_str()), {"s.sdag", 1, pq}, nullptr};
        kdtkn_append(note);
      }
    }
    in->to_token[static_cast<size_t>(pq)] = tokens[0];  // one terminal per transition in these tests
  }
  kdtoken end = {0, 1, {"s.sdag", 2, 1}, nullptr};
  kdtkn_append(end);
  in->token_to_list[0] = static_cast<int>(in->token_to_list.size()) - 1;
  idag.transition_to_token = in->to_token.data();
  idag.token_to_terminal_list = in->token_to_list.data();
  idag.token_terminal_lists = in->token_lists.data();
  in->head_word.assign(static_cast<size_t>(s.final_state) + 1, 1);
  if (w)
    for (size_t i = 0; i < w->heads.size(); i++)
      if (!w->heads[i].empty()) in->head_word[i + 1] = kdstrsave(w->heads[i].c_str());
  idag.state_to_head_word = w ? in->head_word.data() : nullptr;
}

// Registers the modules, decodes `options`, and runs the sentences in a
// sentence loop; answers the jump code and the output of each.  The CPU
// limit vto_us holds for sentence `timed` only.
std::vector<module_result> run_modules(std::vector<sentence*> sentences, std::vector<const char*> options,
                                       std::vector<const words*> text = {}, int vto_us = 0, bool timing = false,
                                       size_t timed = 0) {
  FILE* saved_out = kdstdout;
  FILE* saved_err = kdstderr;
  FILE* saved_tty = kdtty;
  std::vector<module_result> results;
  logprob_tables = &sentences[0]->g.logprobs;
  spf.compiledG = sentences[0]->g.grammar;
  for_semact = {};
  is_no_semantics = is_parse_tree_number = false;
  is_tagged_dag = false;  // an option another test may have left set
  kdearley_set_for_semact();
  std::vector<char*> argv{const_cast<char*>("parser")};
  for (const char* o : options) argv.push_back(const_cast<char*>(o));
  argv.push_back(nullptr);
  int argc = static_cast<int>(argv.size()) - 1;
  for (int i = 1; i < argc; i++) EXPECT_TRUE(for_semact.args_decode(&i, argc, argv.data())) << argv[i];
  for_semact.error_range = error_range_for_tests;
  if (after_registration != nullptr) after_registration();
  int (*saved_lahead)() = nbest_SEMLEX_lahead;
  nbest_SEMLEX_lahead = annotation_code;
  is_print_time = timing;
  void (*saved_end_hook)() = sentence_end_hook;
  kdearley_parse_it(-3);
  static token_input in;
  static size_t k;
  for (k = 0; k < sentences.size(); k++) {
    static sentence* s;
    s = sentences[k];
    spf.compiledG = s->g.grammar;
    lexicalizer_tables = &s->g.lexicalizer;
    logprob_tables = &s->g.logprobs;
    s->build_idag();
    add_tokens(*s, k < text.size() ? text[k] : nullptr, &in);
    kdstdout = tmpfile();
    kdstderr = kdtty = tmpfile();
    kderr_mngr(KD_ERR_ZERO_COUNTS);
    static int code;
    mem_signature_mode = true;
    mem_signatures = &parser_mem_signatures;
    code = KDSAVE_SENTENCE_CONTEXT();
    if (code == 0) {
      // The CPU limit holds for one sentence only, so that a slow
      // (sanitizer) build does not time the others out.
      kdcaught_virtual_timeout(0, k == timed ? vto_us : 0, for_semact.vtimeout);
      kdearley_parse_it(-5);
      kdcaught_virtual_timeout(0, 0, for_semact.vtimeout);
      if (trap_after_parse) kdtrap("test", "after the parse");
      kdmem_signatures_raz();
    } else {
      kdtimeouts_after_long_jump();
      free_after_long_jmp();
      mem_signatures = &parser_mem_signatures;
    }
    mem_signature_mode = false;
    // Every sentence ends so in the readers, parsed or abandoned.
    if (sentence_end_hook) sentence_end_hook();
    results.push_back({code, drain(kdstdout), drain(kdstderr)});
  }
  kdstdout = saved_out;
  kdstderr = saved_err;
  kdtty = saved_tty;
  kdearley_parse_it(-10);
  sentence_end_hook = saved_end_hook;
  for_semact = {};
  nbest_SEMLEX_lahead = saved_lahead;
  logprob_tables = &compiled_logprob_tables;
  is_print_time = false;
  return results;
}

const std::string sentence_end = "...NEW...//...NEW...//...NEW...\n...NEW...//...NEW...//...NEW...\n";

// How many times the dependency output's sentence end is in `out`.
int sentence_ends(const std::string& out) {
  int count = 0;
  for (size_t at = out.find(sentence_end); at != std::string::npos; at = out.find(sentence_end, at + 1)) count++;
  return count;
}

bool ends_a_block(const std::string& out) {
  return out.size() >= sentence_end.size() && out.compare(out.size() - sentence_end.size(), std::string::npos, sentence_end) == 0;
}

module_result run_one(sentence& s, std::vector<const char*> options, const words* w = nullptr) {
  return run_modules({&s}, options, {w})[0];
}

const char* const example_grammar = "0 AXIOM -> S\n-0.1 S -> NP*0 t12\n-0.2 NP*0 -> t10 NP*1\n-0.3 NP*1 -> t11\n";
const std::vector<edge> example_lattice = {{1, 2, {"t10"}}, {2, 3, {"t11"}}, {3, 4, {"t12"}}};

TEST(DependencyOutput, WorkedExample) {
  sentence s(example_grammar, example_lattice);
  words w{{"the", "cat", "sleeps"}, {{{2, "t11"}, "0.5"}}};
  EXPECT_EQ(run_one(s, {"-m", "nu"}, &w).out,
            "1 the 3 sleeps t10 t12 1\n"
            "2 cat 3 sleeps t11 t12 1\n"
            "3 sleeps 3 sleeps t12 t12 0\n"
            "# lp=-0.901030\n"
            "...EOS...//...EOS...//...EOS...\n"
            "...EOS...//...EOS...//...EOS...\n"
            "...NEW...//...NEW...//...NEW...\n"
            "...NEW...//...NEW...//...NEW...\n");
  // Without the "*" convention the last child takes the production's head.
  sentence plain("0 AXIOM -> S\n-0.1 S -> NP0 t12\n-0.2 NP0 -> t10 NP1\n-0.3 NP1 -> t11\n", example_lattice);
  EXPECT_EQ(run_one(plain, {"-m", "nu"}, &w).out.rfind("1 the 3 sleeps t10 t12 1\n2 cat 1 the t11 t10 2\n", 0), 0u);
}

// A "tCO" word hangs on its production's head (its last other terminal),
// with its own right-side position as the link; the other terminals on the
// governor passed down.
TEST(DependencyOutput, CoordinationHangsOnTheHead) {
  sentence s("0 AXIOM -> S\n-0.1 S -> tA tCO tB\n", {{1, 2, {"tA"}}, {2, 3, {"tCO"}}, {3, 4, {"tB"}}});
  words w{{"a", "and", "b"}, {}};
  EXPECT_EQ(run_one(s, {"-m", "nu"}, &w).out.rfind("1 a 1 a tA tA 0\n2 and 3 b tCO tB 2\n3 b 3 b tB tB 0\n# lp=-0.100000\n", 0),
            0u);
}

// Words of every length keep their lines whole and in order, whether a
// line fits the writer's buffer, fills it to the byte or overruns it.
TEST(DependencyOutput, LongWordsKeepTheirLines) {
  for (size_t length : {1, 60, 61, 79, 80, 81, 127, 128, 129, 1000}) {
    sentence s(example_grammar, example_lattice);
    std::string the(length, 'a'), cat(length + 1, 'b'), sleeps(2 * length, 'c');
    words w{{the, cat, sleeps}, {}};
    std::string out = run_one(s, {"-m", "nu"}, &w).out;
    EXPECT_EQ(out.substr(0, out.find("# lp=")), "1 " + the + " 3 " + sleeps + " t10 t12 1\n" + "2 " + cat + " 3 " +
                                                    sleeps + " t11 t12 1\n" + "3 " + sleeps + " 3 " + sleeps +
                                                    " t12 t12 0\n")
        << "length " << length;
  }
}

// A sentence outside the grammar gets a repair message, placed at its
// token, and a dependency list; the weight is that of the repaired
// derivation.  The third and fourth words (one t11 too many) are replaced
// by the t12 that S expects: the repair terminal heads the third word.
TEST(DependencyOutput, RepairedSentence) {
  sentence s(example_grammar, {{1, 2, {"t10"}}, {2, 3, {"t11"}}, {3, 4, {"t11"}}, {4, 5, {"t12"}}});
  words w{{"the", "cat", "cat", "sleeps"}, {}};
  module_result r = run_one(s, {"-m", "nu", "-n", "2"}, &w);
  EXPECT_EQ(r.out,
            "1 the 3 cat t10 t12 1\n"
            "2 cat 3 cat t11 t12 1\n"
            "3 cat 3 cat t12 t12 0\n"
            "4 sleeps 3 cat   t12 3\n"
            "# lp=-0.600000\n"
            "...EOS...//...EOS...//...EOS...\n"
            "...EOS...//...EOS...//...EOS...\n"
            "...NEW...//...NEW...//...NEW...\n"
            "...NEW...//...NEW...//...NEW...\n");
  EXPECT_EQ(r.err,
            "s.sdag, line 1: column 3: Error:\tGlobal Earley recovery replaces the former \"t11 t12\" starting at "
            "line 1 column 3 by \"t12\".\n");
}

// Every derivation of the repair string recorded (field 7 = 0, which no
// module registers): A and C derive each other over the same states, and
// the modules get the forest made proper, without C -> A, the production
// stored last, which closes the cycle: its three trees the n-best module
// weighs and the dependency output reads.
TEST(DependencyOutput, RepairDerivationsClosingACycle) {
  sentence s(
      "0 AXIOM -> S\n-0.1 S -> tX X tY tA\n-0.2 X -> A\n-0.3 X -> C\n-0.4 A -> C\n-0.5 A -> tA\n-0.6 C -> A\n"
      "-0.7 C -> tA\n-0.8 S -> tC\n",
      {{1, 2, {"tX"}}, {2, 3, {"tC"}}, {3, 4, {"tY"}}, {4, 5, {"tA"}}});
  words w{{"x", "c", "y", "a"}, {}};
  after_registration = [] { rcvr_spec.derivation_bound = 0; };
  module_result best = run_one(s, {"-pnt", "-n", "3"}, &w);
  module_result deps = run_one(s, {"-m", "nu"}, &w);
  after_registration = nullptr;
  EXPECT_EQ(best.out,
            "\n************** 1st best tree **************\n"
            "2/1:<AXIOM[1..5]> \t= <S[1..5]> ; total weight=-0.800000\n"
            "1/2:<S[1..5]> \t= \"tX\"[1..2] <X[2::3]> \"tY\"[3..4] \"tA\"[4..5] ; total weight=-0.800000\n"
            "5/3:<X[2::3]> \t= <A[2::3]> ; total weight=-0.700000\n"
            "6/6:<A[2::3]> \t= \"tA\"[2::3] ; total weight=-0.500000\n"
            "\n************** 2nd best tree **************\n"
            "2/1:<AXIOM[1..5]> \t= <S[1..5]> ; total weight=-1.100000\n"
            "1/2:<S[1..5]> \t= \"tX\"[1..2] <X[2::3]> \"tY\"[3..4] \"tA\"[4..5] ; total weight=-1.100000\n"
            "8/4:<X[2::3]> \t= <C[2::3]> ; total weight=-1.000000\n"
            "3/8:<C[2::3]> \t= \"tA\"[2::3] ; total weight=-0.700000\n"
            "\n************** 3rd best tree **************\n"
            "2/1:<AXIOM[1..5]> \t= <S[1..5]> ; total weight=-1.400000\n"
            "1/2:<S[1..5]> \t= \"tX\"[1..2] <X[2::3]> \"tY\"[3..4] \"tA\"[4..5] ; total weight=-1.400000\n"
            "5/3:<X[2::3]> \t= <A[2::3]> ; total weight=-1.300000\n"
            "4/5:<A[2::3]> \t= <C[2::3]> ; total weight=-1.100000\n"
            "3/8:<C[2::3]> \t= \"tA\"[2::3] ; total weight=-0.700000\n");
  EXPECT_EQ(deps.out,
            "1 x 1 x tX tX 0\n"
            "2 c 2 c tA tA 0\n"
            "3 y 3 y tY tY 0\n"
            "4 a 4 a tA tA 0\n"
            "# lp=-0.800000\n"
            "...EOS...//...EOS...//...EOS...\n"
            "...EOS...//...EOS...//...EOS...\n"
            "...NEW...//...NEW...//...NEW...\n"
            "...NEW...//...NEW...//...NEW...\n");
}

// The best trees and the dependency list of one repaired sentence under
// each range strategy that a module may register: each strategy repairs it
// differently, and the modules weigh and read what it made.
int registered_strategy;

TEST(DependencyOutput, RepairedSentenceUnderEachRangeStrategy) {
  sentence s("0 AXIOM -> S\n-0.1 S -> NP tV NP\n-0.2 NP -> tD tN\n-0.3 NP -> tN\n-0.4 S -> NP tV\n",
             {{1, 2, {"tD"}}, {2, 3, {"tV"}}, {3, 4, {"tN"}}, {4, 5, {"tD"}}, {5, 6, {"tV"}}});
  words w{{"the", "runs", "dog", "a", "barks"}, {}};
  struct strategy_case {
    int strategy;
    const char *best, *deps;
  } cases[] = {
      {1,
       "\n************** 1st best tree **************\n"
       "3/1:<AXIOM[1..6]> \t= <S[1..6]> ; total weight=-0.600000\n"
       "2/5:<S[1..6]> \t= <NP[1..5]> \"tV\"[5..6] ; total weight=-0.600000\n"
       "1/3:<NP[1..5]> \t= \"tD\"[1..2] \"tN\"[2::5] ; total weight=-0.200000\n",
       "1 the 5 barks tD tV 1\n"
       "2 runs 5 barks tN tV 1\n"
       "3 dog 2 runs   tN 2\n"
       "4 a 3 dog    3\n"
       "5 barks 5 barks tV tV 0\n"
       "# lp=-0.600000\n"
       "...EOS...//...EOS...//...EOS...\n"
       "...EOS...//...EOS...//...EOS...\n"
       "...NEW...//...NEW...//...NEW...\n"
       "...NEW...//...NEW...//...NEW...\n"},
      {2,
       "\n************** 1st best tree **************\n"
       "3/1:<AXIOM[1..6]> \t= <S[1..6]> ; total weight=-0.600000\n"
       "2/5:<S[1..6]> \t= <NP[1..5]> \"tV\"[5..6] ; total weight=-0.600000\n"
       "1/3:<NP[1..5]> \t= \"tD\"[1::3] \"tN\"[3::5] ; total weight=-0.200000\n",
       "1 the 5 barks tD tV 1\n"
       "2 runs 1 the   tD 1\n"
       "3 dog 5 barks tN tV 1\n"
       "4 a 3 dog   tN 3\n"
       "5 barks 5 barks tV tV 0\n"
       "# lp=-0.600000\n"
       "...EOS...//...EOS...//...EOS...\n"
       "...EOS...//...EOS...//...EOS...\n"
       "...NEW...//...NEW...//...NEW...\n"
       "...NEW...//...NEW...//...NEW...\n"},
      // Two analyses of one weight: the generated NP after the tV, or none.
      {3,
       "\n************** 1st best tree **************\n"
       "4/1:<AXIOM[1..6]> \t= <S[1..6]> ; total weight=-0.600000\n"
       "3/2:<S[1..6]> \t= <NP[1..4]> \"tV\"[4::6] <NP[6::6]> ; total weight=-0.600000\n"
       "1/3:<NP[1..4]> \t= \"tD\"[1::3] \"tN\"[3..4] ; total weight=-0.200000\n"
       "5/4:<NP[6::6]> \t= \"tN\"[6::6] ; total weight=-0.300000\n"
       "\n************** 2nd best tree **************\n"
       "4/1:<AXIOM[1..6]> \t= <S[1..6]> ; total weight=-0.600000\n"
       "2/5:<S[1..6]> \t= <NP[1..4]> \"tV\"[4::6] ; total weight=-0.600000\n"
       "1/3:<NP[1..4]> \t= \"tD\"[1::3] \"tN\"[3..4] ; total weight=-0.200000\n",
       "1 the 4 a tD tV 1\n"
       "2 runs 1 the   tD 1\n"
       "3 dog 4 a tN tV 1\n"
       "4 a 4 a tV tV 0\n"
       "5 barks 4 a   tV 4\n"
       "# lp=-0.600000\n"
       "...EOS...//...EOS...//...EOS...\n"
       "...EOS...//...EOS...//...EOS...\n"
       "...NEW...//...NEW...//...NEW...\n"
       "...NEW...//...NEW...//...NEW...\n"},
      {4,
       "\n************** 1st best tree **************\n"
       "3/1:<AXIOM[1..6]> \t= <S[1..6]> ; total weight=-0.600000\n"
       "2/2:<S[1..6]> \t= <NP[1::2]> \"tV\"[2::4] <NP[4..6]> ; total weight=-0.600000\n"
       "4/4:<NP[1::2]> \t= \"tN\"[1::2] ; total weight=-0.300000\n"
       "1/3:<NP[4..6]> \t= \"tD\"[4..5] \"tN\"[5::6] ; total weight=-0.200000\n",
       "1 the 2 runs tN tV 1\n"
       "2 runs 2 runs tV tV 0\n"
       "3 dog 2 runs   tV 2\n"
       "4 a 2 runs tD tV 3\n"
       "5 barks 2 runs tN tV 3\n"
       "# lp=-0.600000\n"
       "...EOS...//...EOS...//...EOS...\n"
       "...EOS...//...EOS...//...EOS...\n"
       "...NEW...//...NEW...//...NEW...\n"
       "...NEW...//...NEW...//...NEW...\n"},
  };
  for (const strategy_case& c : cases) {
    SCOPED_TRACE(c.strategy);
    registered_strategy = c.strategy;
    after_registration = [] { rcvr_spec.range_strategy = registered_strategy; };
    module_result best = run_one(s, {"-pnt", "-n", "2"}, &w);
    module_result deps = run_one(s, {"-m", "nu"}, &w);
    after_registration = nullptr;
    EXPECT_EQ(best.out, c.best);
    EXPECT_EQ(deps.out, c.deps);
  }
}

TEST(NbestModule, TreePrintWeightLineAndBestWeightsFile) {
  sentence s(example_grammar, example_lattice);
  words w{{"the", "cat", "sleeps"}, {{{2, "t11"}, "0.5"}}};
  std::string path = testing::TempDir() + "nbest_weights.txt";
  remove(path.c_str());
  EXPECT_EQ(run_one(s, {"-pnt", "-on", "-obw", path.c_str()}, &w).out,
            "\n************** 1st best tree **************\n"
            "4/1:<AXIOM[1..4]> \t= <S[1..4]> ; total weight=-0.901030\n"
            "3/2:<S[1..4]> \t= <NP*0[1..3]> \"t12\"[3..4] ; total weight=-0.901030\n"
            "2/3:<NP*0[1..3]> \t= \"t10\"[1..2] <NP*1[2..3]> ; total weight=-0.801030\n"
            "1/4:<NP*1[2..3]> \t= \"t11\"[2..3] ; total weight=-0.601030\n"
            "best_weight = -0.901030, exit at step 1 with weight = -0.901030\n");
  EXPECT_EQ(read_file(path), "#1 1 0 -0.901030\n");
  remove(path.c_str());
}

// Annotations: log10 of the number times -ff; one that is not a positive
// number warns and weighs nothing; a weight of exactly 1 is not taken for
// the cache's "computed" marker; a text met before weighs what it did.
TEST(NbestModule, AnnotationWeights) {
  struct annotation_case {
    const char* text;
    const char* fudge;
    const char* weight;
    bool warns;
  } cases[] = {
      {"0.5", "1", "-0.901030", false}, {"1", "1", "-0.600000", false},  {"10", "1", "0.400000", false},
      {"100", "0.5", "0.400000", false}, {"0.5", "2", "-1.202060", false}, {"0", "1", "-0.600000", true},
      {"-3", "1", "-0.600000", true},   {"abc", "1", "-0.600000", true},  {"nan", "1", "-0.600000", true},
      // Texts alike in their first 8 bytes, and one longer than 16.
      {"0000000000000010", "1", "0.400000", false}, {"0000000000000100", "1", "1.400000", false},
      {"00000000000000001000", "1", "2.400000", false},
  };
  for (const annotation_case& c : cases) {
    SCOPED_TRACE(c.text);
    sentence s(example_grammar, example_lattice);
    words w{{"the", "cat", "sleeps"}, {{{2, "t11"}, c.text}}};
    module_result r = run_one(s, {"-on", "-ff", c.fudge}, &w);
    EXPECT_EQ(r.out, std::string("best_weight = ") + c.weight + ", exit at step 1 with weight = " + c.weight + "\n");
    EXPECT_EQ(r.err.find(std::string("The annotation \"") + c.text + "\"") != std::string::npos, c.warns) << r.err;
  }
}

// A word with alternatives: six trees weighing -0.2, -0.6, -0.6, -1.0,
// -1.3, -1.7.
const char* const choice_grammar = "0 AXIOM -> X X\n-0.1 X -> ta\n-0.5 X -> tb\n-1.2 X -> tc\n";
const std::vector<edge> choice_lattice = {{1, 2, {"ta", "tb", "tc"}}, {2, 3, {"ta", "tb"}}};

TEST(NbestModule, OptionCases) {
  std::string path = testing::TempDir() + "nbest_option_weights.txt";
  struct option_case {
    std::vector<const char*> options;
    const char* on_line;  // the -on line, "" for none
    const char* weights;  // the -obw file, null when not asked
  } cases[] = {
      {{}, "best_weight = -0.200000, exit at step 1 with weight = -0.200000\n", nullptr},
      {{"-n", "3"}, "best_weight = -0.200000, exit at step 3 with weight = -0.600000\n", nullptr},
      {{"-nbest", "10"}, "best_weight = -0.200000, exit at step 6 with weight = -1.700000\n", nullptr},
      {{"-n", "100000000"}, "best_weight = -0.200000, exit at step 6 with weight = -1.700000\n", nullptr},
      // 0 skips the module: no tree, no -on line, nothing for -obw.
      {{"-n", "0", "-pnt"}, "", ""},
      {{"-n", "10", "-b", "5"}, "best_weight = -0.200000, exit at step 3 with weight = -0.600000\n",
       "#1 1 0 -0.200000\n#2 2 0 -0.600000\n#3 3 0 -0.600000\n#4 4 0 -1.000000\n"},
      {{"-n", "10", "-mw", "-1.1"}, "best_weight = -0.200000, exit at step 4 with weight = -1.000000\n", nullptr},
      {{"-n", "10", "-min_weight", "-0.1"}, "best_weight = -0.200000, exit at step 1 with weight = -0.200000\n",
       nullptr},
      {{"-n", "10", "-cp", "1"}, "best_weight = 0.000000, exit at step 6 with weight = 0.000000\n", nullptr},
      {{"-n", "10", "-cp", "a", "-nf"}, "best_weight = -0.200000, exit at step 6 with weight = -1.700000\n",
       nullptr},
  };
  for (const option_case& c : cases) {
    std::vector<const char*> options = c.options;
    std::string line;
    for (const char* o : options) line += std::string(" ") + o;
    SCOPED_TRACE(line);
    options.push_back("-on");
    if (c.weights) {
      remove(path.c_str());
      options.push_back("-obw");
      options.push_back(path.c_str());
    }
    sentence s(choice_grammar, choice_lattice);
    module_result r = run_one(s, options);
    std::string on = r.out;
    if (std::count(options.begin(), options.end(), std::string("a")) > 0) on = on.substr(on.rfind("best_weight"));
    EXPECT_EQ(on, c.on_line);
    if (c.weights) {
      EXPECT_EQ(read_file(path), c.weights);
    }
  }
  remove(path.c_str());
}

TEST(NbestModule, OptionsLackingTheirArgument) {
  struct missing_case {
    const char* option;
    const char* message;
  } cases[] = {
      {"-n", "nbest_semact: an integer number must follow the \"nbest\" option;\n"},
      {"-cp", "nbest_semact: an integer number must follow the \"contextual_proba\" option;\n"},
      {"-beam", "nbest_semact: an integer number must follow the \"beam\" option;\n"},
      {"-obw", "nbest_semact: a pathname must follow the \"output_best_weights\" option;\n"},
      {"-mw", "nbest_semact: a (floating) number must follow the \"min_weight\" option;\n"},
      {"-ff", "nbest_semact: a (floating) number must follow the \"fudge_factor\" option;\n"},
      {"-map", "kdsem_mngr: a map specification string must follow the \"map\" option;\n"},
  };
  FILE* saved = kdstderr;
  for_semact = {};
  kdearley_set_for_semact();
  for (const missing_case& c : cases) {
    kdstderr = tmpfile();
    char* argv[] = {const_cast<char*>("parser"), const_cast<char*>(c.option), nullptr};
    int i = 1;
    EXPECT_FALSE(kdsem_mngr_args_decode(&i, 2, argv)) << c.option;
    EXPECT_EQ(drain(kdstderr), c.message);
  }
  kdstderr = saved;
  int i = 1;
  char* other[] = {const_cast<char*>("parser"), const_cast<char*>("-x"), nullptr};
  EXPECT_FALSE(kdsem_mngr_args_decode(&i, 2, other));
  for_semact = {};
}

// Every derivation of the lattice with its weight, by brute force.
struct derivation {
  double weight;
  std::multiset<std::string> nodes;
};

std::vector<derivation> derivations(const brute_force& bf, int A, int i, int j, std::set<std::tuple<int, int, int>>& path) {
  std::vector<derivation> out;
  if (path.count({A, i, j})) return out;
  path.insert({A, i, j});
  for (const auto& x : bf.pijs_of(A, i, j)) {
    std::vector<derivation> partial{{bf.s.g.logprobs.prod2logprobs[x.prod], {bf.text(x)}}};
    std::vector<int> r = bf.rhs(x.prod);
    for (size_t k = 0; k < r.size(); k++) {
      if (r[k] < 0) continue;
      std::vector<derivation> sub = derivations(bf, r[k], x.spans[k].first, x.spans[k].second, path);
      std::vector<derivation> next;
      for (const derivation& a : partial)
        for (const derivation& b : sub) {
          derivation c = a;
          c.weight += b.weight;
          c.nodes.insert(b.nodes.begin(), b.nodes.end());
          next.push_back(c);
        }
      partial = next;
    }
    out.insert(out.end(), partial.begin(), partial.end());
  }
  path.erase({A, i, j});
  return out;
}

// The trees printed by -pnt, each as its nodes without Pij numbers.
std::vector<derivation> printed_trees(const std::string& out) {
  std::vector<derivation> trees;
  std::istringstream in(out);
  std::string line;
  bool first = false;
  while (std::getline(in, line)) {
    if (line.rfind("**************", 0) == 0) {
      trees.push_back({0, {}});
      first = true;
      continue;
    }
    size_t slash = line.find('/'), total = line.rfind(" total weight=");
    if (trees.empty() || slash == std::string::npos || total == std::string::npos) continue;
    if (first) trees.back().weight = std::stod(line.substr(total + 14));
    first = false;
    trees.back().nodes.insert(line.substr(slash + 1, total - slash - 1));
  }
  return trees;
}

struct kbest_case {
  const char* name;
  const char* grammar;
  std::vector<edge> lattice;
};

const kbest_case kbest_cases[] = {
    {"alternatives", choice_grammar, choice_lattice},
    {"ambiguous attachment", "0 AXIOM -> E\n-0.1 E -> E tP E\n-0.3 E -> E tP tN\n-0.2 E -> tN\n",
     {{1, 2, {"tN"}}, {2, 3, {"tP"}}, {3, 4, {"tN"}}, {4, 5, {"tP"}}, {5, 6, {"tN"}}, {6, 7, {"tP"}}, {7, 8, {"tN"}}}},
    {"lattice with a bypass",
     "0 AXIOM -> S\n-0.1 S -> NP VP\n-0.15 NP -> tD tN\n-0.2 NP -> tN\n-0.25 NP -> tN tN\n"
     "-0.1 VP -> tV\n-0.2 VP -> tV NP\n-0.35 VP -> tV tN\n-0.05 S -> tN VP\n",
     {{1, 2, {"tD", "tN"}}, {2, 3, {"tN", "tV"}}, {1, 3, {"tN"}}, {3, 4, {"tV", "tN"}}, {4, 5, {"tN", "tV"}}}},
    {"equal weights", "0 AXIOM -> S\n-0.1 S -> X tC\n-0.1 S -> Y tC\n-0.1 X -> tA tB\n-0.1 Y -> tA tB\n",
     {{1, 2, {"tA"}}, {2, 3, {"tB"}}, {3, 4, {"tC"}}}},
    {"nullable symbols", "0 AXIOM -> NP\n-0.1 NP -> Det Adjs tN\n-0.1 Det -> tDET\n-0.5 Det ->\n-0.2 Adjs ->\n"
     "-0.3 Adjs -> tADJ Adjs\n-0.4 Adjs -> tADJ tADJ\n",
     {{1, 2, {"tADJ"}}, {2, 3, {"tADJ"}}, {3, 4, {"tN"}}}},
    // 4^5 trees with many equal sums: the root's candidate list grows to
    // hundreds of elements and outgrows its first pool.
    {"long candidate lists", "0 AXIOM -> X X X X X\n-0.1 X -> ta\n-0.2 X -> tb\n-0.3 X -> tc\n-0.4 X -> td\n",
     {{1, 2, {"ta", "tb", "tc", "td"}},
      {2, 3, {"ta", "tb", "tc", "td"}},
      {3, 4, {"ta", "tb", "tc", "td"}},
      {4, 5, {"ta", "tb", "tc", "td"}},
      {5, 6, {"ta", "tb", "tc", "td"}}}},
};

class KBest : public ::testing::TestWithParam<kbest_case> {};

// The k best trees are the k heaviest derivations, in decreasing weight;
// equal weights may come in either order, but always the same.
TEST_P(KBest, MatchesTheEnumeration) {
  const kbest_case& c = GetParam();
  sentence s(c.grammar, c.lattice);
  brute_force bf(s);
  std::set<std::tuple<int, int, int>> path;
  std::vector<derivation> all = derivations(bf, 1, 1, s.final_state, path);
  std::stable_sort(all.begin(), all.end(), [](const derivation& a, const derivation& b) { return a.weight > b.weight; });
  for (int k : {1, 2, 3, static_cast<int>(all.size()), static_cast<int>(all.size()) + 3}) {
    SCOPED_TRACE(k);
    std::string kt = std::to_string(k);
    module_result r = run_one(s, {"-n", kt.c_str(), "-pnt"});
    std::vector<derivation> got = printed_trees(r.out);
    ASSERT_EQ(got.size(), std::min(static_cast<size_t>(k), all.size())) << r.out;
    for (size_t i = 0; i < got.size(); i++) EXPECT_NEAR(got[i].weight, all[i].weight, 1e-6) << r.out;
    // Trees of each weight class wholly inside the k best are the same sets.
    std::map<long, std::multiset<std::multiset<std::string>>> want_by_weight, got_by_weight;
    for (size_t i = 0; i < got.size(); i++) {
      got_by_weight[std::lround(got[i].weight * 1e6)].insert(got[i].nodes);
      want_by_weight[std::lround(all[i].weight * 1e6)].insert(all[i].nodes);
    }
    long last = std::lround(all[got.size() - 1].weight * 1e6);
    bool cut = got.size() < all.size() && std::lround(all[got.size()].weight * 1e6) == last;
    for (auto& [w, trees] : want_by_weight)
      if (!(cut && w == last)) {
        EXPECT_EQ(got_by_weight[w], trees) << r.out;
      }
    EXPECT_EQ(run_one(s, {"-n", kt.c_str(), "-pnt"}).out, r.out);
  }
}

// Lines of `out` other than the context lines of the contextual levels;
// *misplaced counts the context lines not followed by a tree node and the
// nodes not preceded by one.
std::string without_context_lines(const std::string& out, int* misplaced) {
  std::istringstream in(out);
  std::string line, kept;
  bool after_context = false;
  *misplaced = 0;
  while (std::getline(in, line)) {
    bool is_node = line.find(" total weight=") != std::string::npos;
    if (after_context != is_node) ++*misplaced;
    after_context = line == " in ctxt [no ctxt]";
    if (!after_context) kept += line + "\n";
  }
  return kept;
}

// With no context weights every level backs off to the production weights:
// the trees, their order (ties included) and their weights are those of
// level 0, each node preceded by its context line.
TEST_P(KBest, ContextualLevelsGiveTheTreesOfLevelZero) {
  const kbest_case& c = GetParam();
  sentence s0(c.grammar, c.lattice);
  brute_force bf(s0);
  std::set<std::tuple<int, int, int>> path;
  int all = static_cast<int>(derivations(bf, 1, 1, s0.final_state, path).size());
  for (int k : {1, 3, all + 3}) {
    std::string kt = std::to_string(k);
    sentence s(c.grammar, c.lattice);
    std::string level0 = run_one(s, {"-n", kt.c_str(), "-pnt", "-on"}).out;
    for (const char* level : {"2", "3", "4", "5"}) {
      SCOPED_TRACE(std::string("k ") + kt + ", level " + level);
      sentence again(c.grammar, c.lattice);
      std::string out = run_one(again, {"-n", kt.c_str(), "-pnt", "-on", "-cp", level}).out;
      int misplaced;
      EXPECT_EQ(without_context_lines(out, &misplaced), level0);
      EXPECT_EQ(misplaced, 0) << out;
    }
  }
}

// Context tables over a grammar, seeded: every (production, eval) pair but
// a few is an extended production, and each level's table knows about two
// pairs in three, the others backing off.  The maps are the oracle's copy.
class context_fixture {
 public:
  using pair_map = std::map<std::pair<int, int>, int>;

  context_fixture(const kdg_grammar& grammar, unsigned seed)
      : g_(grammar.grammar), prod2logprobs_(grammar.logprobs.prod2logprobs), seed_(seed) {
    const kdgrammar_tables& g = g_;
    for (int p = 1; p <= g.prod_nb; p++) {
      int nullable = 0;
      for (int it = g.prolon[p]; g.lispro[it] != 0; it++)
        if (is_nullable(g.lispro[it])) nullable++;
      for (int v = 0; v < 1 << nullable; v++)
        if (next() % 6 != 0) add(&eprods_, eprod_map_, p, v);
    }
    int E = XxY_top(eprods_);
    // Level 1 knows the extended productions below two thirds of them.
    eprod_weights_.assign(static_cast<size_t>(2 * E / 3 + 1), 0);
    for (double& w : eprod_weights_) w = weight();
    fill(&A_, A_map_, &A_weights_, g.nt_nb, E, 0);
    fill(&prod_, prod_map_, &prod_weights_, g.prod_nb, E, 0);
    fill(&eprod_ctxt_, eprod_ctxt_map_, &eprod_ctxt_weights_, E, E, 1);
    for (int f = 1; f <= E; f++)
      for (int pos = 0; pos < g.rhs_lgth_bound; pos++)
        if (next() % 3 != 0) add(&full_, full_map_, f, pos);
    fill(&full_eprod_, full_eprod_map_, &full_eprod_weights_, XxY_top(full_), E, 1);
    tables = {{&eprods_, eprod_weights_.data(), static_cast<int>(eprod_weights_.size())},
              {&A_, A_weights_.data(), static_cast<int>(A_weights_.size())},
              {&prod_, prod_weights_.data(), static_cast<int>(prod_weights_.size())},
              {&eprod_ctxt_, eprod_ctxt_weights_.data(), static_cast<int>(eprod_ctxt_weights_.size())},
              &full_,
              {&full_eprod_, full_eprod_weights_.data(), static_cast<int>(full_eprod_weights_.size())}};
  }
  ~context_fixture() {
    for (XxY_header* h : {&eprods_, &A_, &prod_, &eprod_ctxt_, &full_, &full_eprod_}) XxY_free(h);
  }

  kdcontext_tables tables{};

  // The weight of production p, with right-hand spans `spans`, in the
  // context of its parent (production f, 0 for the root, with its own
  // spans) at right-hand position pos, at `level`, backing off as the
  // module does.
  double weigh(int level, int p, const std::vector<std::pair<int, int>>& spans, int f,
               const std::vector<std::pair<int, int>>& f_spans, int pos) const {
    int e = eprod(p, spans);
    int fe = f == 0 ? 1 : eprod(f, f_spans);
    int fA = f == 0 ? 0 : g_.lhs[f];
    int full = find(full_map_, fe, pos);
    if (level == 5 && full == 0) level = 4;
    if (fe == 0 && level > 3) level = 3;
    for (;; level--) {
      double w;
      switch (level) {
        case 5: if (known(full_eprod_map_, full_eprod_weights_, full, e, &w)) return w; break;
        case 4: if (known(eprod_ctxt_map_, eprod_ctxt_weights_, fe, e, &w)) return w; break;
        case 3: if (known(prod_map_, prod_weights_, f, e, &w)) return w; break;
        case 2: if (known(A_map_, A_weights_, fA, e, &w)) return w; break;
        case 1:
          if (e > 0 && static_cast<size_t>(e) < eprod_weights_.size()) return eprod_weights_[static_cast<size_t>(e)];
          break;
        default: return prod2logprobs_[p];
      }
    }
  }

 private:
  const kdgrammar_tables& g_;
  const double* prod2logprobs_;
  unsigned seed_;
  XxY_header eprods_{}, A_{}, prod_{}, eprod_ctxt_{}, full_{}, full_eprod_{};
  pair_map eprod_map_, A_map_, prod_map_, eprod_ctxt_map_, full_map_, full_eprod_map_;
  std::vector<double> eprod_weights_, A_weights_, prod_weights_, eprod_ctxt_weights_, full_eprod_weights_;

  unsigned next() { return seed_ = seed_ * 1103515245u + 12345u, (seed_ >> 16) & 0x7fff; }
  double weight() { return -0.05 - 0.9 * (next() % 1000) / 1000.0; }
  bool is_nullable(int X) const { return X > 0 && (g_.BVIDE[1 + X / 32] >> (X % 32) & 1u) != 0; }

  void add(XxY_header* h, pair_map& m, int x, int y) {
    if (h->display == nullptr) XxY_alloc(h, "context", 64, 1, 0, 0, nullptr, nullptr);
    int index;
    XxY_set(h, x, y, &index);
    m[{x, y}] = index;
  }
  // Pairs (context 0/1 .. contexts, eprod 1 .. E), two in three known.
  void fill(XxY_header* h, pair_map& m, std::vector<double>* w, int contexts, int E, int first) {
    for (int c = first; c <= contexts; c++)
      for (int e = 1; e <= E; e++)
        if (next() % 3 != 0) add(h, m, c, e);
    w->assign(static_cast<size_t>(XxY_top(*h)) + 1, 0);
    for (double& x : *w) x = weight();
  }
  static int find(const pair_map& m, int x, int y) {
    auto it = m.find({x, y});
    return it == m.end() ? 0 : it->second;
  }
  static bool known(const pair_map& m, const std::vector<double>& w, int x, int y, double* out) {
    int index = find(m, x, y);
    if (index == 0) return false;
    *out = w[static_cast<size_t>(index)];
    return true;
  }
  int eval(int p, const std::vector<std::pair<int, int>>& spans) const {
    int v = 0, k = 0;
    for (int it = g_.prolon[p]; g_.lispro[it] != 0; it++, k++)
      if (is_nullable(g_.lispro[it])) v = 2 * v + (spans[static_cast<size_t>(k)].first != spans[static_cast<size_t>(k)].second);
    return v;
  }
  int eprod(int p, const std::vector<std::pair<int, int>>& spans) const { return find(eprod_map_, p, eval(p, spans)); }
};

using spans = std::vector<std::pair<int, int>>;

// The weight of every derivation of (A, i, j) at a contextual level, each
// node weighed in the context of its parent (production f with its spans,
// 0 for the root) at right-hand position pos.
std::vector<double> context_weights(const brute_force& bf, const context_fixture& ctx, int level, int A, int i,
                                    int j, int f, const spans& f_spans, int pos,
                                    std::set<std::tuple<int, int, int>>& path) {
  std::vector<double> out;
  if (path.count({A, i, j})) return out;
  path.insert({A, i, j});
  for (const auto& x : bf.pijs_of(A, i, j)) {
    std::vector<double> partial{ctx.weigh(level, x.prod, x.spans, f, f_spans, pos)};
    std::vector<int> r = bf.rhs(x.prod);
    for (size_t k = 0; k < r.size(); k++) {
      if (r[k] < 0) continue;
      std::vector<double> sub = context_weights(bf, ctx, level, r[k], x.spans[k].first, x.spans[k].second, x.prod,
                                                x.spans, static_cast<int>(k), path);
      std::vector<double> next;
      for (double a : partial)
        for (double b : sub) next.push_back(a + b);
      partial = next;
    }
    out.insert(out.end(), partial.begin(), partial.end());
  }
  path.erase({A, i, j});
  return out;
}

// With context tables installed, levels 2-5 give the weights of the k best
// derivations weighed in context: each node by the most specific table
// that knows its extended production in its parent's context.
TEST_P(KBest, ContextualLevelsMatchTheEnumerationWithContextWeights) {
  const kbest_case& c = GetParam();
  bool differs_from_level_0 = false;
  for (int level = 2; level <= 5; level++) {
    SCOPED_TRACE("level " + std::to_string(level));
    sentence s(c.grammar, c.lattice);
    context_fixture ctx(s.g, 17u * static_cast<unsigned>(level));
    s.g.logprobs.context = &ctx.tables;
    brute_force bf(s);
    std::set<std::tuple<int, int, int>> path;
    std::vector<double> want = context_weights(bf, ctx, level, 1, 1, s.final_state, 0, {}, 0, path);
    std::sort(want.begin(), want.end(), std::greater<double>());
    std::vector<derivation> plain = derivations(bf, 1, 1, s.final_state, path);
    ASSERT_EQ(plain.size(), want.size());
    std::sort(plain.begin(), plain.end(), [](const derivation& a, const derivation& b) { return a.weight > b.weight; });
    for (size_t i = 0; i < want.size(); i++)
      if (std::fabs(plain[i].weight - want[i]) > 1e-6) differs_from_level_0 = true;
    std::string lt = std::to_string(level);
    for (size_t k : {size_t{1}, size_t{3}, want.size() + 3}) {
      std::string kt = std::to_string(k);
      module_result r = run_one(s, {"-n", kt.c_str(), "-pnt", "-cp", lt.c_str()});
      std::vector<derivation> got = printed_trees(r.out);
      ASSERT_EQ(got.size(), std::min(k, want.size())) << r.out;
      for (size_t i = 0; i < got.size(); i++) EXPECT_NEAR(got[i].weight, want[i], 1e-6) << "k " << k << "\n" << r.out;
    }
  }
  EXPECT_TRUE(differs_from_level_0);
}

// The contextual levels print each tree node and each forest entry in its
// context: here every table backs off to the production weights, "[no ctxt]".
TEST(NbestModule, ContextualLevelPrinting) {
  const char* grammar = "0 AXIOM -> X X\n-0.1 X -> ta\n-0.5 X -> tb\n";
  const std::vector<edge> lattice = {{1, 2, {"ta", "tb"}}, {2, 3, {"ta"}}};
  sentence s(grammar, lattice);
  std::string out = run_one(s, {"-n", "2", "-pnt", "-pnf", "-cp", "3"}).out;
  EXPECT_EQ(out,
            "\n************** 1st best tree **************\n"
            " in ctxt [no ctxt]\n4/1:<AXIOM[1..3]> \t= <X[1..2]> <X[2..3]> ; total weight=-0.200000\n"
            " in ctxt [no ctxt]\n2/2:<X[1..2]> \t= \"ta\"[1..2] ; total weight=-0.100000\n"
            " in ctxt [no ctxt]\n3/2:<X[2..3]> \t= \"ta\"[2..3] ; total weight=-0.100000\n"
            "\n************** 2nd best tree **************\n"
            " in ctxt [no ctxt]\n4/1:<AXIOM[1..3]> \t= <X[1..2]> <X[2..3]> ; total weight=-0.600000\n"
            " in ctxt [no ctxt]\n1/3:<X[1..2]> \t= \"tb\"[1..2] ; total weight=-0.500000\n"
            " in ctxt [no ctxt]\n3/2:<X[2..3]> \t= \"ta\"[2..3] ; total weight=-0.100000\n"
            "\n************** #2 best forest **************\n"
            " in ctxt [no ctxt]\n"
            "\t4: <AXIOM[1..3]>  = <X[1..2]> [2] <X[2..3]> [1] ; weight = -0.600000\n"
            "\t4: <AXIOM[1..3]>  = <X[1..2]> [1] <X[2..3]> [1] ; weight = -0.200000\n\n"
            " in ctxt [no ctxt]\n"
            "\t1: <X[1..2]>  = \"tb\"[1..2] ; weight = -0.500000\n"
            "\t2: <X[1..2]>  = \"ta\"[1..2] ; weight = -0.100000\n\n"
            " in ctxt [no ctxt]\n"
            "\t3: <X[2..3]>  = \"ta\"[2..3] ; weight = -0.100000\n\n"
            " in no context\t\"ta\"[1..2] weight=0.000000\n\n"
            " in no context\t\"tb\"[1..2] weight=0.000000\n\n"
            " in no context\t\"ta\"[2..3] weight=0.000000\n\n");
  // Every level in turn, each from fresh tables (the forest keeps all its
  // Pij here, so the passes do not see each other's filtering).
  std::string each;
  for (const char* level : {"0", "1", "2", "3", "4", "5"}) {
    sentence one(grammar, lattice);
    each += run_one(one, {"-n", "2", "-pnt", "-pnf", "-on", "-cp", level}).out;
  }
  sentence all(grammar, lattice);
  EXPECT_EQ(run_one(all, {"-n", "2", "-pnt", "-pnf", "-on", "-cp", "all"}).out, each);
}

INSTANTIATE_TEST_SUITE_P(Grammars, KBest, ::testing::ValuesIn(kbest_cases),
                         [](const ::testing::TestParamInfo<kbest_case>& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p; p++) name += isalnum(*p) ? *p : '_';
                           return name;
                         });

// A cycle the first pass cuts: one tree is left, and the forest is proper
// when the module is done, with no filter to make it so.
bool (*nbest_pass)();
bool proper_after_nbest;
bool nbest_pass_then_look() {
  bool ok = nbest_pass();
  proper_after_nbest = spf.outputG.is_proper != 0;
  return ok;
}

TEST(NbestModule, FirstPassLeavesACutCycleProper) {
  sentence s("0 AXIOM -> A\n-0.1 A -> A B\n-0.2 A -> tA\n-0.4 B ->\n", {{1, 2, {"tA"}}});
  after_registration = [] {
    nbest_pass = for_semact.pass;
    for_semact.pass = nbest_pass_then_look;
  };
  proper_after_nbest = false;
  module_result r = run_one(s, {"-n", "3", "-nf", "-on"});
  after_registration = nullptr;
  EXPECT_EQ(r.out, "best_weight = -0.200000, exit at step 1 with weight = -0.200000\n");
  EXPECT_TRUE(proper_after_nbest);
}

// On equal weights the first Pij of the root's list, the highest number,
// gives rank 1.
TEST(NbestModule, TieGoesToTheHigherPij) {
  sentence s("0 AXIOM -> S\n-0.1 S -> X tC\n-0.1 S -> Y tC\n-0.1 X -> tA tB\n-0.1 Y -> tA tB\n",
             {{1, 2, {"tA"}}, {2, 3, {"tB"}}, {3, 4, {"tC"}}});
  std::string out = run_one(s, {"-pnt"}).out;
  std::string pp = run(s, true, false).out;
  // The S instance stored last is the first of its list.
  size_t last_S = pp.rfind("<S[1..4]>");
  std::string S_line = pp.substr(pp.rfind('\n', last_S) + 1);
  S_line = S_line.substr(0, S_line.find('\n'));
  EXPECT_NE(out.find(S_line + " total weight"), std::string::npos) << out << pp;
}

// The dependency lists of the trees kept, each from cleared tables.
TEST(DependencyOutput, EveryTreeStartsAfreshAndOnlyKeptTreesPrint) {
  const char* grammar = "0 AXIOM -> S\n-0.1 S -> ta Y\n-0.2 S -> X tb\n-0.1 Y -> tb\n-0.1 X -> ta\n";
  std::vector<edge> lattice = {{1, 2, {"ta"}}, {2, 3, {"tb"}}};
  words w{{"w1", "w2"}, {}};
  sentence s(grammar, lattice);
  const std::string both =
      "1 w1 1 w1 ta ta 0\n2 w2 1 w1 tb ta 2\n# lp=-0.200000\n"
      "...EOS...//...EOS...//...EOS...\n...EOS...//...EOS...//...EOS...\n"
      "1 w1 2 w2 ta tb 1\n2 w2 2 w2 tb tb 0\n# lp=-0.300000\n"
      "...EOS...//...EOS...//...EOS...\n...EOS...//...EOS...//...EOS...\n"
      "...NEW...//...NEW...//...NEW...\n...NEW...//...NEW...//...NEW...\n";
  EXPECT_EQ(run_one(s, {"-m", "nu", "-n", "2"}, &w).out, both);
  // The contextual levels keep their ranks per right-hand entry; the lists
  // are read through them and, with no context weights, are level 0's.
  for (const char* level : {"2", "3", "4", "5"}) {
    sentence again(grammar, lattice);
    EXPECT_EQ(run_one(again, {"-m", "nu", "-n", "2", "-cp", level}, &w).out, both) << "level " << level;
  }
  for (const char* cut : {"-mw", "-b"}) {
    sentence again(grammar, lattice);
    std::string out = run_one(again, {"-m", "nu", "-n", "2", cut, cut[1] == 'm' ? "-0.25" : "1"}, &w).out;
    EXPECT_EQ(out.find("# lp=-0.300000"), std::string::npos) << out;
    EXPECT_NE(out.find("# lp=-0.200000"), std::string::npos) << out;
  }
  // Without head words the terminal names stand for the words.
  sentence bare(grammar, lattice);
  EXPECT_EQ(run_one(bare, {"-m", "nu"}).out.rfind("1 ta 1 ta ta ta 0\n2 tb 1 ta tb ta 2\n", 0), 0u);
  // A word longer than the lines' buffer comes out whole, in its place.
  const std::string wide(9000, 'x');
  words wide_word{{wide, "w2"}, {}};
  sentence again(grammar, lattice);
  EXPECT_EQ(run_one(again, {"-m", "nu"}, &wide_word).out,
            "1 " + wide + " 1 " + wide + " ta ta 0\n2 w2 1 " + wide + " tb ta 2\n# lp=-0.200000\n" +
                "...EOS...//...EOS...//...EOS...\n...EOS...//...EOS...//...EOS...\n"
                "...NEW...//...NEW...//...NEW...\n...NEW...//...NEW...//...NEW...\n");
}

// Names and head words about as long as the room the lines keep for them
// come out whole: the lengths on each side of the room, and the ends of a
// line ("i word(i)") that just fit in it or just do not.
TEST(DependencyOutput, LongNamesAndWordsComeOutWhole) {
  struct length_case {
    size_t name, word;
  } cases[] = {{31, 2}, {32, 2}, {40, 2}, {2, 29}, {2, 30}, {31, 29}, {33, 31}};
  for (const length_case& c : cases) {
    SCOPED_TRACE(testing::Message() << "name " << c.name << ", word " << c.word);
    const std::string ta = "t" + std::string(c.name - 1, 'a'), w1(c.word, 'w');
    sentence s("0 AXIOM -> S\n-0.1 S -> " + ta + " Y\n-0.1 Y -> tb\n", {{1, 2, {ta}}, {2, 3, {"tb"}}});
    words w{{w1, "w2"}, {}};
    EXPECT_EQ(run_one(s, {"-m", "nu"}, &w).out.rfind("1 " + w1 + " 1 " + w1 + " " + ta + " " + ta + " 0\n2 w2 1 " + w1 +
                                                        " tb " + ta + " 2\n# lp=-0.200000\n",
                                                    0),
              0u);
  }
}

// The map: conditions, order, ignored letters, missing modules, nesting.
TEST(ModuleMap, Cases) {
  const std::string lists = "1 the 3 sleeps t10 t12 1\n";
  struct map_case {
    const char* map;
    int code;
    bool has_lists;
    bool has_news;
  } cases[] = {
      {"n", 0, false, false},       {"nu", 0, true, true},         {"n?u", 0, true, true},
      {"n?:u", 0, false, false},  {"un", 0, false, true},        {"u", 0, false, true},
      {"a3Q nu", 0, true, true},    {"n/u/", 0, false, false},     {"n/u", 0, false, false},
      // A missing module or too deep a nesting abandons the sentence (code
      // 3): its end still closes the dependency block.
      {"-s r+-nu", 0, true, true},  {"nuC", 3, true, true},        {"Wnu", 3, false, true},
      {"nnuZ", 3, true, true},
      {"n((((((((((((((( u)))))))))))))))", 0, false, false},
      {"(((((((((((((((( nu))))))))))))))))", 3, false, true},  {"n)));;|:u", 0, true, true},
  };
  for (const map_case& c : cases) {
    SCOPED_TRACE(c.map);
    sentence s(example_grammar, example_lattice);
    words w{{"the", "cat", "sleeps"}, {}};
    module_result r = run_one(s, {"-m", c.map}, &w);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.out.find(lists) != std::string::npos, c.has_lists) << r.out;
    EXPECT_EQ(sentence_ends(r.out), c.has_news ? 1 : 0) << r.out;
  }
}

// A sentence without a parse: the map's forest operations do nothing, the
// dependency output prints only its sentence end.
TEST(ModuleMap, SentenceWithoutParse) {
  sentence s(example_grammar, {{1, 2, {"t10"}}, {2, 3, {"t12"}}});
  module_result r = run_one(s, {"-m", "+-sr+nu-"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "...NEW...//...NEW...//...NEW...\n...NEW...//...NEW...//...NEW...\n");
}

// Enough work for the n-best module to outlast a small CPU limit.
const char* const long_grammar = "0 AXIOM -> E\n-0.1 E -> E tP E\n-0.2 E -> tN\n";
std::vector<edge> long_lattice(int words) {
  std::vector<edge> l;
  for (int i = 1; i < 2 * words; i++) l.push_back({i, i + 1, {i % 2 ? "tN" : "tP"}});
  return l;
}

// A sentence that runs out of CPU time is abandoned, with the fallback part
// of the map run after the jump; the next sentence is parsed as usual and
// nothing is left allocated (checked by the sanitizer build).
TEST(TimeOut, AbandonedSentenceThenTheNextOne) {
  for (const char* map : {"nu", "nu/u/", "nu/xu/"}) {
    SCOPED_TRACE(map);
    sentence big(long_grammar, long_lattice(14));
    sentence small(example_grammar, example_lattice);
    words w{{"the", "cat", "sleeps"}, {}};
    std::vector<module_result> r =
        run_modules({&big, &small}, {"-m", map, "-n", "100000000"}, {nullptr, &w}, 20000, true);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].code, 1);
    EXPECT_NE(r[0].err.find("\tTimeout ("), std::string::npos) << r[0].err;
    if (strchr(map, '/') != nullptr && r[0].err.find("\tTimeout (n-best)") != std::string::npos) {
      EXPECT_NE(r[0].err.find("\tPop status (depth 1)"), std::string::npos) << r[0].err;
    }
    // The abandoned sentence still ends its block, once.
    EXPECT_EQ(sentence_ends(r[0].out), 1) << r[0].out;
    EXPECT_TRUE(ends_a_block(r[0].out)) << r[0].out;
    EXPECT_EQ(r[1].code, 0);
    EXPECT_NE(r[1].out.find("1 the 3 sleeps t10 t12 1\n"), std::string::npos) << r[1].out;
  }
}

// Placing the error of a rejected sentence runs out of memory: the sentence
// is abandoned while the recogniser still holds its tables.
source_coord exhausted_memory(int) {
  kdgc();
  return {};
}

// The recogniser's tables are kept from sentence to sentence: sentences
// abandoned while they hold them, by a time-out (a long ambiguous sentence
// under a small CPU limit) and by an exhausted memory, leave the output of
// the sentences after them as in a run of their own, and nothing allocated
// (checked by the sanitizer build).  So with the modules, and so without
// them (-ns, -ptn), whose sentences are guarded all the same.
TEST(TimeOut, AbandonsInsideTheRecognizerLeaveTheNextSentencesAlone) {
  struct road {
    const char* name;
    void (*set)();
    const char* mark;  // in the output of a sentence run to its end
  } roads[] = {
      {"modules", [] {}, "1 the 3 sleeps t10 t12 1\n"},
      {"-ns", [] { is_no_semantics = true; }, nullptr},
      {"-ptn", [] { is_parse_tree_number = true; }, "TreeCount=1)"},
  };
  for (const road& road : roads) {
    SCOPED_TRACE(road.name);
    after_registration = road.set;
    sentence small(example_grammar, example_lattice);
    sentence big(long_grammar, long_lattice(400));
    sentence medium(long_grammar, long_lattice(30));
    sentence rejected(example_grammar, {{1, 2, {"t12"}}, {2, 3, {"t10"}}, {3, 4, {"t11"}}});
    words w{{"the", "cat", "sleeps"}, {}};
    const std::vector<const char*> options = {"-m", "nu", "-n", "3"};
    const module_result alone = run_one(small, options, &w);
    if (road.mark != nullptr) {
      ASSERT_NE(alone.out.find(road.mark), std::string::npos) << alone.out;
    }
    source_coord (*saved_coord)(int) = earley_token_coord;
    earley_token_coord = exhausted_memory;
    std::vector<module_result> r = run_modules({&small, &big, &small, &rejected, &small, &medium, &small}, options,
                                               {&w, nullptr, &w, nullptr, &w, nullptr, &w}, 2000, true, 1);
    earley_token_coord = saved_coord;
    after_registration = nullptr;
    is_no_semantics = is_parse_tree_number = false;
    ASSERT_EQ(r.size(), 7u);
    EXPECT_EQ(r[1].code, 1);
    EXPECT_NE(r[1].err.find("\tTimeout ("), std::string::npos) << r[1].err;
    EXPECT_EQ(r[3].code, 2);
    EXPECT_NE(r[3].err.find("\tMemory overflow ("), std::string::npos) << r[3].err;
    // A longer sentence than the first, without a limit.
    EXPECT_EQ(r[5].code, 0);
    EXPECT_NE(r[5].err.find("\tDone"), std::string::npos) << r[5].err;
    for (size_t k : {0u, 2u, 4u, 6u}) {
      SCOPED_TRACE(k);
      EXPECT_EQ(r[k].code, 0);
      EXPECT_EQ(r[k].out, alone.out);
    }
  }
}

// A time-out inside the recovery (here in a range proposer that never
// answers) abandons the sentence; its recovery state is freed (nothing is
// left allocated under the sanitizer build) and the next sentence is
// repaired from a clean state.
bool spinning_proposer(int, int left, int right, int* out_left, int* out_right) {
  static int calls = 0;
  if (calls++ == 0)
    for (volatile long k = 0;; k++) {
    }
  // Later sentences: the whole sentence, then no more range.
  if (left == idag.init_state && right == idag.final_state) return false;
  *out_left = idag.init_state;
  *out_right = idag.final_state;
  return true;
}

TEST(TimeOut, DuringTheRecovery) {
  sentence first(example_grammar, {{1, 2, {"t10"}}, {2, 3, {"t11"}}, {3, 4, {"t11"}}, {4, 5, {"t12"}}});
  sentence second(example_grammar, {{1, 2, {"t10"}}, {2, 3, {"t11"}}, {3, 4, {"t11"}}, {4, 5, {"t12"}}});
  words w{{"the", "cat", "cat", "sleeps"}, {}};
  error_range_for_tests = spinning_proposer;
  std::vector<module_result> r = run_modules({&first, &second}, {"-m", "nu"}, {&w, &w}, 20000, true);
  error_range_for_tests = nullptr;
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].code, 1);
  EXPECT_NE(r[0].err.find("\tTimeout ("), std::string::npos) << r[0].err;
  EXPECT_EQ(r[1].code, 0);
  EXPECT_NE(r[1].err.find("Global Earley trivial recovery replaces the former \"t10 t11 t11 t12\""), std::string::npos) << r[1].err;
  EXPECT_NE(r[1].out.find("# lp="), std::string::npos) << r[1].out;
}

// An internal error inside the modules abandons the sentence with code 3,
// and the next sentence runs.
TEST(TimeOut, InternalErrorInsideASentence) {
  sentence first(example_grammar, example_lattice);
  sentence second(example_grammar, example_lattice);
  words w{{"the", "cat", "sleeps"}, {}};
  std::vector<module_result> r = run_modules({&first, &second}, {"-m", "nuZ"}, {&w, &w});
  EXPECT_EQ(r[0].code, 3);
  EXPECT_EQ(r[1].code, 3);
  EXPECT_NE(r[1].out.find("1 the 3 sleeps"), std::string::npos);
  // The dependency output's final hook did not run: the sentence's end
  // still closes the block, after the lists.
  EXPECT_EQ(sentence_ends(r[1].out), 1) << r[1].out;
  EXPECT_TRUE(ends_a_block(r[1].out)) << r[1].out;
}

// A sentence abandoned after the modules' final sweep: the sentence end
// that the map wrote is not written again, and a map that wrote none stays
// so.
TEST(TimeOut, AbandonAfterTheFinalSweep) {
  struct end_case {
    const char* map;
    int ends;
  } cases[] = {{"nu", 1}, {"n", 0}, {"n?:u", 0}};
  for (const end_case& c : cases) {
    SCOPED_TRACE(c.map);
    sentence s(example_grammar, example_lattice);
    words w{{"the", "cat", "sleeps"}, {}};
    trap_after_parse = true;
    module_result r = run_one(s, {"-m", c.map}, &w);
    trap_after_parse = false;
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(sentence_ends(r.out), c.ends) << r.out;
  }
}


// The guarded call of a run, counted from 1 among those made while a
// sentence is logged, at which the hook raises the sentence's CPU time-out.
long raise_at = 0;
long guarded_calls = 0;
bool raised = false;

// Runs inside every guarded C library call, before the call itself: the
// time-out is handled there and then, as one due just before the call (the
// jump leaves the zones around it, as every abandon does).
void raise_timeout_before_the_call() {
  if (!mem_signature_mode || ++guarded_calls != raise_at) return;
  raised = true;
  const sig_atomic_t zone = KEDRAN_is_in_critical_zone;
  KEDRAN_is_in_critical_zone = 0;
  raise(SIGVTALRM);
  KEDRAN_is_in_critical_zone = zone;
}

// Whether the sanitizer build's leak check finds blocks that nothing points
// to any more (false in other builds, which have no such check).
bool blocks_are_lost() {
#if defined(__SANITIZE_ADDRESS__)
  return __lsan_do_recoverable_leak_check() != 0;
#else
  return false;
#endif
}

// The n-best module prunes the forest (the walk that makes it proper again
// allocates the forest's visit sets) and the XML outputs number its tokens
// (the forest's token tables): blocks of the forest, allocated under the
// module's log, that outlive the module's final and are freed with the
// forest.  A time-out may land anywhere, the modules' final sweep included.
// Raised at each guarded call of the sentence in turn, it abandons the
// sentence there, and the abandon gives back every block the sentence
// allocated (seen by the sanitizer build's leak check).
TEST(TimeOut, AnAbandonAnywhereInTheModulesFreesTheForestTheyFilled) {
  kdguarded_call_hook = raise_timeout_before_the_call;
  for (const char* map : {"nxu", "nXu"}) {
    SCOPED_TRACE(map);
    const std::vector<const char*> options = {"-m", map, "-n", "1"};
    std::string last_out;
    long at = 1;
    for (;; at++) {
      raise_at = at;
      guarded_calls = 0;
      raised = false;
      sentence s(long_grammar, long_lattice(4));
      const module_result r = run_one(s, options);
      if (!raised) {
        EXPECT_EQ(r.code, 0);
        break;
      }
      EXPECT_EQ(r.code, 1) << "call " << at;
      last_out = r.out;
    }
    ASSERT_GT(at, 1);
    // The last call writes the dependency output's block end: the sentence
    // was abandoned in the modules' final sweep, its lists written.
    EXPECT_NE(last_out.find("# lp="), std::string::npos) << last_out;
    EXPECT_FALSE(blocks_are_lost());
  }
  kdguarded_call_hook = nullptr;
}

}  // namespace

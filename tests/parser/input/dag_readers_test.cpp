// The readers end to end through the driver's run of one input: the idag of
// every sentence as the parse entry sees it, the messages and the exit
// status.  A small grammar is installed so that the terminal names, case
// variants and unknown-word words are under the test's control.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "compiled_grammar.h"
#include "dag_readers.h"
#include "dag_scanner.h"
#include "grammar_compiler.h"
#include "idag.h"
#include "idag_index.h"
#include "kdearley_main.h"
#include "kderr.h"
#include "kdparse.h"
#include "kdstr.h"
#include "terminal_lookup.h"
#include "varstr.h"

namespace {

// Codes 1 .. 8, END OF FILE 9.
const char grammar_text[] =
    "%terminals t1 t2 t5 tN T9 unk Unk num\n"
    "0 AXIOM -> S\n"
    "-0.1 S -> t1 t2 t5 tN T9 unk Unk num\n";

using Strings = std::vector<std::string>;

std::string terminal_name(int t) {
  if (t == 0) return "?";
  return input_grammar_tables->tstring[t];
}

std::string list_text(const int* list) {
  std::string s;
  for (int k = 1; k <= list[0]; k++) s += (k > 1 ? " " : "") + terminal_name(list[k]);
  return s;
}

// One sentence's idag: header, then per transition its terminal list and
// its tokens (text=dictionary name, "@annotation" for a marked next token),
// then the sentence-DAG head words.
std::string dump_idag() {
  std::ostringstream o;
  o << "n=" << idag.final_state << " kind=" << idag.kind << " ttc=" << idag.terminal_transition_count
    << " itc=" << idag.input_terminal_count;
  const int* first = idag.state_to_first_transition;
  for (int p = idag.init_state; p < idag.final_state; p++)
    for (int pq = first[p]; pq < first[p + 1]; pq++) {
      o << " | " << p << ">" << idag.transition_to_target[pq] << " [" << list_text(idag_terminals(pq)) << "]";
      int count;
      const int* tokens = idag_tokens(pq, &count);
      for (int k = 0; k < count; k++) {
        const kdtoken* t = kdget_token(tokens[k]);
        o << " " << kdstrget(t->string_id) << "=" << terminal_name(t->code);
        const kdtoken* next = kdget_token(tokens[k] + 1);
        if (get_SEMLEX_lahead() != 0 && next->code == get_SEMLEX_lahead()) o << "@" << kdstrget(next->string_id);
      }
    }
  if (idag.state_to_head_word) {
    o << " | heads";
    for (int p = idag.init_state; p < idag.final_state; p++) o << " " << p << ":" << kdstrget(idag.state_to_head_word[p]);
  }
  // The input terminal set agrees with the lists.
  int bits = static_cast<int>(kdba_cardinal(idag.input_terminal_set));
  if (bits != idag.input_terminal_count) o << " BAD-SET " << bits;
  return o.str();
}

Strings dags;
int record_sentence(int action) {
  if (action == -5) dags.push_back(dump_idag());
  return 1;
}

struct ReadResult {
  Strings dags;
  Strings messages;  // header and text of every message, without the echo
  int status;
};

class Readers : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kdg_compile(grammar_text, "test.kdg", 0, &grammar_, &error_)) << error_;
    saved_dico_ = terminal_dico;
    saved_parser_ = main_parser;
    terminal_dico = &grammar_.dico;
    input_grammar_tables = &grammar_.grammar;
    main_parser = record_sentence;
    char dir[] = "/tmp/readers_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override {
    terminal_dico = saved_dico_;
    input_grammar_tables = &compiled_grammar_tables;
    main_parser = saved_parser_;
    std::string cmd = "rm -rf " + dir_;
    EXPECT_EQ(system(cmd.c_str()), 0);
  }

  std::string file(const std::string& name, const std::string& text) {
    std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  // Runs the driver on the files with the options; every file name is "f".
  ReadResult run(Strings options, const Strings& texts) {
    kdtty_is_stderr = true;
    options.insert(options.begin(), {"parser", "-nt"});
    std::vector<char*> argv;
    for (std::string& o : options) argv.push_back(&o[0]);
    argv.push_back(nullptr);
    FILE* saved = kdstderr;
    kdstderr = tmpfile();
    kdearley_options(static_cast<int>(argv.size()) - 1, argv.data());
    kdtty = kdstderr;
    kderrmngr.nbmess[0] = kderrmngr.nbmess[1] = kderrmngr.nbmess[2] = 0;
    dags.clear();
    for (size_t k = 0; k < texts.size(); k++) earley_run(file("f" + std::to_string(k), texts[k]).c_str());
    ReadResult r{dags, {}, kdearley_exit_status()};
    fflush(kdstderr);
    rewind(kdstderr);
    std::string line;
    for (int c; (c = getc(kdstderr)) != EOF;) {
      if (c != '\n') {
        line += static_cast<char>(c);
        continue;
      }
      size_t at = line.find(", line ");
      if (at != std::string::npos) r.messages.push_back(line.substr(at + 2));
      line.clear();
    }
    fclose(kdstderr);
    kdstderr = saved;
    return r;
  }

  kdg_grammar grammar_;
  std::string error_;
  const kddfa_comb* saved_dico_ = nullptr;
  int (*saved_parser_)(int) = nullptr;
  std::string dir_;
};

struct Case {
  const char* what;
  Strings options;
  std::string text;
  Strings dags;
  Strings messages;
  int status;
};

void check(const Case& c, const ReadResult& r) {
  SCOPED_TRACE(c.what);
  EXPECT_EQ(r.dags, c.dags);
  EXPECT_EQ(r.messages, c.messages);
  EXPECT_EQ(r.status, c.status);
}

TEST_F(Readers, UnfoldedDags) {
  const Case cases[] = {
      {"linear",
       {"-udag"},
       "##DAG BEGIN\n1 t1 2\n2 t5 3\n##DAG END\n",
       {"n=3 kind=8 ttc=2 itc=3 | 1>2 [t1] t1=t1 | 2>3 [t5] t5=t5"},
       {},
       0},
      {"lattice with alternatives, comments, quoted forms and a number word",
       {"-udag"},
       "# a comment line\n##DAG BEGIN\n1 t1 2 1 t2 2 1 t2 2\n1 t5 3 {note}\n2 \"tN\" 3 // rest\n3 17 4 /* block */\n"
       "##DAG END\n",
       {"n=4 kind=2 ttc=5 itc=6 | 1>2 [t1 t2] t1=t1 t2=t2 t2=t2 | 1>3 [t5] t5=t5 | 2>3 [tN] tN=tN | 3>4 [?] 17=?"},
       {"line 6: column 3: Warning:\tUnknown word \"17\"."},
       1},
      {"two sentences, the last line without its newline; the status is the last sentence's",
       {"-udag"},
       "##DAG BEGIN\n1 x 2\n##  DAG\tEND trailing\n##DAG BEGIN second\n1 t1 2\n##DAG END",
       {"n=2 kind=8 ttc=1 itc=2 | 1>2 [?] x=?", "n=2 kind=8 ttc=1 itc=2 | 1>2 [t1] t1=t1"},
       {"line 2: column 3: Warning:\tUnknown word \"x\"."},
       0},
      {"compound words: the suffix gives the transition's terminal",
       {"-udag"},
       "##DAG BEGIN\n1 t1__t5 2\n2 t2__zz 3\n##DAG END\n",
       {"n=3 kind=8 ttc=2 itc=3 | 1>2 [t5] t1__t5=t1 | 2>3 [?] t2__zz=?"},
       {"line 3: column 3: Warning:\tUnknown word \"t2__zz\"."},
       1},
  };
  for (const Case& c : cases) check(c, run(c.options, {c.text}));
}

TEST_F(Readers, IllFormedTransitionsSkipTheSentenceOnly) {
  const std::string next = "##DAG BEGIN\n1 t1 2\n##DAG END\n";
  const std::string ok = "n=2 kind=8 ttc=1 itc=2 | 1>2 [t1] t1=t1";
  const Case cases[] = {
      {"state 0", {}, "##DAG BEGIN\n0 t1 1\n##DAG END\n", {},
       {"line 2: column 3: Error:\tState 0 in the transition 0 -> 1: states are numbered from 1; sentence skipped."}, 2},
      {"a target before its source", {}, "##DAG BEGIN\n2 t1 1\n##DAG END\n", {},
       {"line 2: column 3: Error:\tThe transition 2 -> 1 does not go to a later state; sentence skipped."}, 2},
      {"sources out of order", {}, "##DAG BEGIN\n2 t1 3\n1 t2 2\n##DAG END\n", {},
       {"line 3: column 3: Error:\tThe transitions of state 1 come after those of state 2; sentence skipped."}, 2},
      {"targets out of order", {}, "##DAG BEGIN\n1 t1 3\n1 t2 2\n2 t5 3\n##DAG END\n", {},
       {"line 3: column 3: Error:\tThe transition 1 -> 2 comes after the transition 1 -> 3; sentence skipped."}, 2},
      {"a state past the token count", {}, "##DAG BEGIN\n1 t1 99999999999\n##DAG END\n", {},
       {"line 2: column 3: Error:\tThe state 1073741823 is out of range: this sentence has at most 7 states; "
        "sentence skipped."},
       2},
      {"a state after the final state", {}, "##DAG BEGIN\n1 t1 4\n2 t2 3\n##DAG END\n", {},
       {"line 2: column 3: Error:\tThe state 4 lies after the final state 3 (the target of the last transition); "
        "sentence skipped."},
       2},
      {"a dead-end state between two sources", {}, "##DAG BEGIN\n1 t1 2\n1 t2 3\n3 t5 4\n##DAG END\n",
       {"n=4 kind=2 ttc=3 itc=4 | 1>2 [t1] t1=t1 | 1>3 [t2] t2=t2 | 3>4 [t5] t5=t5"}, {}, 0},
  };
  for (const Case& c : cases) {
    // The next sentence is read as usual; the status is the last sentence's.
    ReadResult r = run({"-udag"}, {c.text + next});
    Strings want = c.dags;
    want.push_back(ok);
    SCOPED_TRACE(c.what);
    EXPECT_EQ(r.dags, want);
    EXPECT_EQ(r.messages, c.messages);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(run({"-udag"}, {c.text}).status, c.status);
  }
}

TEST_F(Readers, UnknownWordOptions) {
  const std::string text = "##DAG BEGIN\n1 T1 2\n2 t9 3\n3 Foo 4\n4 bar 5\n5 42 6\n6 \"-7\" 7\n7 0 8\n##DAG END\n";
  auto dag = [](const char* a, const char* b, const char* c, const char* d, const char* e, const char* f,
                const char* g) {
    return std::string("n=8 kind=8 ") + a + " | 1>2 [" + b + "] T1=" + b + " | 2>3 [" + c + "] t9=" + c +
           " | 3>4 [" + d + "] Foo=" + d + " | 4>5 [" + e + "] bar=" + e + " | 5>6 [" + f + "] 42=" + f +
           " | 6>7 [" + f + "] -7=" + f + " | 7>8 [" + g + "] 0=" + g;
  };
  struct OptionCase {
    Strings options;
    std::string dag;
    int warnings;
  } cases[] = {
      {{}, dag("ttc=7 itc=2", "?", "?", "?", "?", "?", "?"), 7},
      {{"-tl"}, dag("ttc=7 itc=3", "t1", "?", "?", "?", "?", "?"), 6},
      {{"-tu"}, dag("ttc=7 itc=3", "?", "T9", "?", "?", "?", "?"), 6},
      {{"-Uw", "Unk"}, dag("ttc=7 itc=3", "Unk", "?", "Unk", "?", "?", "?"), 5},
      {{"-uw", "unk"}, dag("ttc=7 itc=3", "?", "unk", "?", "unk", "unk", "unk"), 2},
      {{"-Uw", "Unk", "-uw", "unk", "-tl"}, dag("ttc=7 itc=4", "t1", "unk", "Unk", "unk", "unk", "unk"), 0},
      {{"-digits", "num"}, dag("ttc=7 itc=3", "?", "?", "?", "?", "num", "?"), 5},
      // Option words that are not dictionary words are dropped silently.
      {{"-digits", "nine", "-uw", "none"}, dag("ttc=7 itc=2", "?", "?", "?", "?", "?", "?"), 7},
  };
  for (const OptionCase& c : cases) {
    Strings options = c.options;
    options.insert(options.begin(), "-udag");
    ReadResult r = run(options, {text});
    SCOPED_TRACE(options.back());
    EXPECT_EQ(r.dags, Strings{c.dag});
    EXPECT_EQ(static_cast<int>(r.messages.size()), c.warnings);
    EXPECT_EQ(r.status, c.warnings ? 1 : 0);
  }
}

TEST_F(Readers, PlainSequences) {
  const Case cases[] = {
      {"the whole input is one sentence; numbers and quoted texts are words",
       {"-string"},
       "t1 17 \"t 5\"\n{c} tN\n",
       {"n=5 kind=8 ttc=4 itc=4 | 1>2 [t1] t1=t1 | 2>3 [?] 17=? | 3>4 [?] t 5=? | 4>5 [tN] tN=tN"},
       {"line 1: column 4: Warning:\tUnknown word \"17\".", "line 1: column 7: Warning:\tUnknown word \"t 5\"."},
       1},
      {"begin and end lines only separate sentences",
       {"-string"},
       "##DAG BEGIN\nt1 t2\n##DAG END\nt5\n##DAG END\n",
       {"n=3 kind=8 ttc=2 itc=3 | 1>2 [t1] t1=t1 | 2>3 [t2] t2=t2", "n=2 kind=8 ttc=1 itc=2 | 1>2 [t5] t5=t5"},
       {},
       0},
  };
  for (const Case& c : cases) check(c, run(c.options, {c.text}));
}

TEST_F(Readers, SentenceDags) {
  const Case cases[] = {
      {"head words, alternatives and annotations",
       {"-sdag"},
       "##SDAG BEGIN\nword1 ( t1 t2 [|0.5|] ) ( t5 )\n##SDAG END\n",
       {"n=3 kind=8 ttc=3 itc=4 | 1>2 [t1 t2] t1=t1 t2=t2@0.5 | 2>3 [t5] t5=t5 | heads 1:word1 2:"},
       {},
       0},
      {"a repeated form is skipped with its annotation; same terminal listed once",
       {"-sdag", "-tl"},
       "##SDAG BEGIN\nw ( t1 [|0.1|] t1 [|0.2|] T1 t5 )\n##SDAG END\n",
       {"n=2 kind=8 ttc=2 itc=3 | 1>2 [t1 t5] t1=t1@0.1 T1=t1 t5=t5 | heads 1:w"},
       {"line 2: column 16: Warning:\tDuplicate terminal symbol: skipped"},
       1},
      {"unknown forms are dropped silently, a position of unknown forms keeps an empty transition",
       {"-sdag"},
       "##SDAG BEGIN\n\"'\" ( t2[|0.5|] zz ) ( t1 yy )\n##SDAG END\n",
       {"n=3 kind=8 ttc=1 itc=2 | 1>2 [] | 2>3 [t1] t1=t1 | heads 1:' 2:"},
       {},
       0},
      {"an annotation token is never taken for a form: a form coded like an annotation",
       {"-sdag"},
       "##SDAG BEGIN\n( t1 [|2|] ) ( Unk unk )\n##SDAG END\n",
       {"n=3 kind=8 ttc=3 itc=4 | 1>2 [t1] t1=t1@2 | 2>3 [Unk unk] Unk=Unk unk=unk | heads 1: 2:"},
       {},
       0},
      {"an empty sentence gets a warning and is skipped",
       {"-sdag"},
       "##SDAG BEGIN\n##SDAG END\n##SDAG BEGIN\n( t1 )\n##SDAG END\n",
       {"n=2 kind=8 ttc=1 itc=2 | 1>2 [t1] t1=t1 | heads 1:"},
       {"line 2: column 1: Warning:\tThe sentence is empty; it is skipped."},
       0},
  };
  for (const Case& c : cases) check(c, run(c.options, {c.text}));
}

TEST_F(Readers, FirstCharacterChoosesTheLanguageForEveryFile) {
  // The first file decides; the second, though it starts like neither, is
  // read as an unfolded DAG too.
  ReadResult r = run({}, {"##DAG BEGIN\n1 t1 2\n##DAG END\n", "\n##DAG BEGIN\n1 t2 2\n##DAG END\n"});
  EXPECT_EQ(r.dags, (Strings{"n=2 kind=8 ttc=1 itc=2 | 1>2 [t1] t1=t1", "n=2 kind=8 ttc=1 itc=2 | 1>2 [t2] t2=t2"}));
  EXPECT_EQ(r.status, 0);
}

TEST_F(Readers, MaximumInputSizeSkipsTheParse) {
  const std::string text = "##DAG BEGIN\n1 t1 2 1 t2 2\n##DAG END\n";
  EXPECT_EQ(run({"-udag", "-mis", "2"}, {text}).dags.size(), 1u);
  EXPECT_EQ(run({"-udag", "-mis", "1"}, {text}).dags.size(), 0u);
  EXPECT_EQ(run({"-udag", "-mis", "0"}, {text}).dags.size(), 0u);
}

// The derived views of one lattice:
//   1 -t1,t2-> 2 -tN-> 3 -t1-> 4,  1 -t5 {a}-> 3,  2 "tN" {b} 3 as well.
std::string bits(const KDBA_ELT* set) {
  std::string s;
  for (int i = -1; (i = kdba_scan(set, i)) >= 0;) s += (s.empty() ? "" : ",") + std::to_string(i);
  return "{" + s + "}";
}

std::string list_of(const int* list) {
  std::string s;
  for (int k = 1; k <= list[0]; k++) s += (k > 1 ? "," : "") + std::to_string(list[k]);
  return "[" + s + "]";
}

// A per-terminal row: "terminal:states" per group.
std::string groups(const int* row) {
  std::string s;
  const int* g = row + 1;
  for (int k = 0; k < row[0]; k++) {
    s += (k ? " " : "") + terminal_name(g[0]) + ":";
    for (int j = 0; j < g[1]; j++) s += (j ? "," : "") + std::to_string(g[2 + j]);
    g += 2 + g[1];
  }
  return "[" + s + "]";
}

int index_views(int action) {
  if (action != -5) return 1;
  std::ostringstream o;
  fill_idag_path();
  for (int p = 1; p <= idag.final_state; p++) o << "reach" << p << bits(idag.reachability[p]) << " ";
  fill_idag_q2pq_stack();
  for (int q = 1; q <= idag.final_state; q++)
    o << "end" << q << list_of(idag.state_to_ending_transitions + idag.state_to_ending_transitions_hd[q]) << " ";
  o << "src" << list_of(idag.transition_to_source) << " ";
  const int* lists = fill_idag_Tpq2pq();
  o << "Tpq";
  for (int k = 1; k <= lists[0]; k++) o << idag.terminal_transition_to_transition[k];
  int t2 = 2, t5 = 3, tN = 4, end = idag.end_terminal;
  o << " pos" << (lists[idag_pq_t2Tpq(1, t2)] == t2) << idag_pq_t2Tpq(1, t5) << idag_pq_t2Tpq(0, t2);
  int* stack = idag_stack_alloc(1);
  stack[0] = 0;
  idag_p_t_q2tok_no_stack(&stack, 2, tN, 3);
  idag_p_t_q2tok_no_stack(&stack, 1, tN, 3);  // no such token
  idag_p_t_q2tok_no_stack(&stack, 1, tN, 4);  // no such transition
  o << " toks" << stack[0];
  for (int k = 1; k <= stack[0]; k++) o << ":" << kdstrget(kdget_token(stack[k])->string_id);
  idag_stack_free(stack);
  varstr* v = varstr_alloc(4);
  v = sub_dag_to_comment(v, 1, 4);
  o << " comment" << varstr_tostr(v);
  v = sub_dag_to_comment(varstr_raz(v), 3, 4);
  o << " none'" << varstr_tostr(v) << "'";
  varstr_free(v);
  // Summaries from the right, with the end terminal as t.
  int size = end + 1;
  std::vector<KDBA> after(size), next(size), suffix(idag.final_state + 1), leaving(idag.final_state + 1);
  for (KDBA& a : after) a = kdba_calloc(size);
  for (KDBA& a : next) a = kdba_calloc(size);
  for (KDBA& a : suffix) a = kdba_calloc(size);
  for (KDBA& a : leaving) a = kdba_calloc(size);
  idag_source_processing(end, after.data(), suffix.data(), leaving.data(), next.data());
  o << " suffix1" << bits(suffix[1]) << " after1" << bits(after[1]) << " leaving1" << bits(leaving[1])
    << " next1" << bits(next[1]) << " next4" << bits(next[4]);
  for (auto* v : {&after, &next, &suffix, &leaving})
    for (KDBA a : *v) kdcont_free(a);
  fill_more_idag_infos(true, true, true);
  o << " targets1" << groups(idag.state_terminal_to_targets[1]) << " sources3" << groups(idag.state_terminal_to_sources[3]);
  o << " ranges" << idag.range_numbering->top;
  int transitions = idag.transition_to_target[0] - 1;
  for (int r = 1; r <= idag.range_numbering->top; r++)
    o << ":" << X_X(*idag.range_numbering, r) << bits(idag.inside_terminal_sets[transitions + r]);
  dags.push_back(o.str());
  return 1;
}

TEST_F(Readers, DerivedIndexes) {
  main_parser = index_views;
  ReadResult r = run({"-udag"}, {"##DAG BEGIN\n1 t1 2 1 t2 2\n1 {a} t5 3\n2 tN 3 2 {b} \"tN\" 3\n3 t1 4\n##DAG END\n"});
  EXPECT_EQ(r.dags,
            Strings{"reach1{2,3,4} reach2{3,4} reach3{4} reach4{} end1[] end2[1] end3[2,3] end4[4] src[1,1,2,3,0] "
                    "Tpq111223344 pos100 toks2:tN:tN comment{a b} none'' suffix1{1,2,3,4,9} after1{1,4,9} "
                    "leaving1{1,2,3} next1{4,9} next4{1} targets1[t1:2 t2:2 t5:3] sources3[t5:1 tN:2] "
                    "ranges2:9{1,2,3,4}:14{1,4}"});
}

}  // namespace

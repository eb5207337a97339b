// The readers end to end through the driver's run of one input: the idag of
// every sentence as the parse entry sees it, the messages and the exit
// status.  A small grammar is installed so that the terminal names, case
// variants and unknown-word words are under the test's control.
#include <gtest/gtest.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
#include "kdmem.h"
#include "kdparse.h"
#include "kdsem_mngr.h"
#include "kdsrc.h"
#include "kdstr.h"
#include "stderr_capture.h"
#include "terminal_lookup.h"
#include "varstr.h"

namespace {

// Codes 1 .. 8, END OF FILE 9.
const char grammar_text[] =
    "%terminals t1 t2 t5 tN T9 unk Unk num\n"
    "0 AXIOM -> S\n"
    "-0.1 S -> t1 t2 t5 tN T9 unk Unk num\n";

using Strings = std::vector<std::string>;

// The grammar the input is coded with.
const kdgrammar_tables* coded_with = &compiled_grammar_tables;

std::string terminal_name(int t) {
  if (t == 0) return "?";
  if (t < 0) return std::to_string(t);  // the end marker's token
  return coded_with->tstring[t];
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
  std::string all;   // the whole error stream
};

class Readers : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kdg_compile(grammar_text, "test.kdg", 0, &grammar_, &error_)) << error_;
    saved_dico_ = terminal_dico;
    saved_parser_ = main_parser;
    terminal_dico = &grammar_.dico;
    coded_with = &grammar_.grammar;
    input_end_terminal = -grammar_.grammar.minus_t_nb;
    main_parser = record_sentence;
    char dir[] = "/tmp/readers_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override {
    terminal_dico = saved_dico_;
    coded_with = &compiled_grammar_tables;
    input_end_terminal = -compiled_grammar_tables.minus_t_nb;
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
  // With a standard input, it is read after them.
  ReadResult run(Strings options, const Strings& texts, FILE* standard_input = nullptr) {
    kdtty_is_stderr = true;
    options.insert(options.begin(), {"parser", "-nt"});
    std::vector<char*> argv;
    for (std::string& o : options) argv.push_back(&o[0]);
    argv.push_back(nullptr);
    stderr_capture messages;
    kdearley_options(static_cast<int>(argv.size()) - 1, argv.data());
    kdtty = kdstderr;
    kderrmngr.nbmess[0] = kderrmngr.nbmess[1] = kderrmngr.nbmess[2] = 0;
    dags.clear();
    for (size_t k = 0; k < texts.size(); k++) earley_run(file("f" + std::to_string(k), texts[k]).c_str());
    if (standard_input) {
      FILE* saved_stdin = stdin;
      stdin = standard_input;
      earley_run(nullptr);
      stdin = saved_stdin;
    }
    ReadResult r{dags, {}, kdearley_exit_status(), {}};
    r.all = messages.text();
    std::string line;
    for (char c : r.all) {
      if (c != '\n') {
        line += c;
        continue;
      }
      size_t at = line.find(", line ");
      if (at != std::string::npos) r.messages.push_back(line.substr(at + 2));
      line.clear();
    }
    return r;
  }

  // A faulty sentence followed by `next`, which is read as usual: the
  // case's DAGs then `ok`, its messages, and the status of the last
  // sentence; read alone, the case ends with its own status.
  template <typename Case>
  void check_then_next(const Case& c, const std::string& next, const std::string& ok) {
    ReadResult r = run({"-udag"}, {c.text + next});
    Strings want = c.dags;
    want.push_back(ok);
    SCOPED_TRACE(c.what);
    EXPECT_EQ(r.dags, want);
    EXPECT_EQ(r.messages, c.messages);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(run({"-udag"}, {c.text}).status, c.status);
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
      // Numbers too large for an int are shown as written, not as the
      // saturated value they are read as.
      {"a state past the token count", {}, "##DAG BEGIN\n1 t1 99999999999\n##DAG END\n", {},
       {"line 2: column 3: Error:\tThe state 99999999999 is out of range: this sentence has at most 7 states; "
        "sentence skipped."},
       2},
      {"two saturated states", {}, "##DAG BEGIN\n99999999999 t1 099999999998\n##DAG END\n", {},
       {"line 2: column 13: Error:\tThe transition 99999999999 -> 099999999998 does not go to a later state; "
        "sentence skipped."},
       2},
      {"a state after the final state", {}, "##DAG BEGIN\n1 t1 4\n2 t2 3\n##DAG END\n", {},
       {"line 2: column 3: Error:\tThe state 4 lies after the final state 3 (the target of the last transition); "
        "sentence skipped."},
       2},
      {"a dead-end state between two sources", {}, "##DAG BEGIN\n1 t1 2\n1 t2 3\n3 t5 4\n##DAG END\n",
       {"n=4 kind=2 ttc=3 itc=4 | 1>2 [t1] t1=t1 | 1>3 [t2] t2=t2 | 3>4 [t5] t5=t5"}, {}, 0},
  };
  for (const Case& c : cases) check_then_next(c, next, ok);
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
      // The last "__" cuts a compound word: "t2__x" is no terminal, so the
      // word is unknown (cut at the first, it would end with the component
      // string "x__y*" and skip the sentence).
      {"a compound word is cut at its last \"__\"",
       {"-string"},
       "t1 t2__x__y*\n",
       {"n=3 kind=8 ttc=2 itc=3 | 1>2 [t1] t1=t1 | 2>3 [?] t2__x__y*=?"},
       {"line 1: column 4: Warning:\tUnknown word \"t2__x__y*\"."},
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
      {"a position of many forms, most unknown: the known ones keep their order and annotations",
       {"-sdag"},
       "##SDAG BEGIN\n( a1 a2 a3 a4 a5 a6 a7 a8 a9 a10 a11 a12 a13 a14 a15 t1 [|3|] t2 [|4|] t5 )\n##SDAG END\n",
       {"n=2 kind=8 ttc=3 itc=4 | 1>2 [t1 t2 t5] t1=t1@3 t2=t2@4 t5=t5 | heads 1:"},
       {},
       0},
      {"comments of every kind are not words",
       {"-sdag"},
       "# a comment line\n##SDAG BEGIN\n/* c */ w ( t1 // rest\n{x} t2 ) ( {y} t5 )\n##SDAG END\n",
       {"n=3 kind=8 ttc=3 itc=4 | 1>2 [t1 t2] t1=t1 t2=t2 | 2>3 [t5] t5=t5 | heads 1:w 2:"},
       {},
       0},
      {"a begin line ends a sentence that has no end line; both are read",
       {"-sdag"},
       "##SDAG BEGIN\nw ( t1 [|1|] t1 )\n##SDAG BEGIN\n( t2 ) v ( t5 )\n##SDAG END\n",
       {"n=2 kind=8 ttc=1 itc=2 | 1>2 [t1] t1=t1@1 | heads 1:w",
        "n=3 kind=8 ttc=2 itc=3 | 1>2 [t2] t2=t2 | 2>3 [t5] t5=t5 | heads 1: 2:v"},
       {"line 3: column 1: Warning:\tThe sentence has no end line; it ends before this begin line.",
        "line 2: column 14: Warning:\tDuplicate terminal symbol: skipped"},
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

// Line ends.  The same input with CR LF line ends reads as with LF: the
// same sentences, words and annotations, and the same messages, except that
// the unfolded-DAG and sentence-DAG lexis delete a CR that stands between
// tokens with a warning.  Each text is read as written and with every LF
// made CR LF.
TEST_F(Readers, CrLfLineEndsReadAsLf) {
  const std::string deleted = "Warning:\tThe invalid character \"\\r\" is deleted.";
  struct LineEndCase {
    const char* what;
    Strings options;
    std::string text;
    bool silent;  // no message of its own for the CRs
  } cases[] = {
      {"plain sequences: words at the ends of lines, an end line", {"-string"},
       "t1 t2\nt5\n##DAG END\nt1\ntN\n", true},
      {"unfolded DAG: words, quoted forms, comments at the ends of lines", {"-udag"},
       "# c\n##DAG BEGIN\n1 t1\n2 1 \"t2\" 2\n2 'tN' 3 // x\n3 t5 4 {y}\n##DAG END\n", false},
      {"unfolded DAG: a quoted form not closed at the end of its line", {"-udag"},
       "##DAG BEGIN\n1 \"t1\n2\n##DAG END\n", false},
      {"sentence DAG: head words, forms and annotations at the ends of lines", {"-sdag"},
       "##SDAG BEGIN\nw ( t1 [|0.5|]\nt2 ) v\n( t5\n) \"q\" ( tN [|0.25\n) ( T9 )\n##SDAG END\n", false},
      {"regular expressions: words, annotations, comments and continued lines", {"-dag"},
       "t1 ( t2 | t5 )\nt1 t2? {c}\nt1 \\\n t2\nt5 [|0.5|]\nt1 [|0.5\n% comment\nt1 {a \\\nb} tN\n"
       "t1 {open\nt2 t5\n",
       true},
  };
  for (const LineEndCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::string crlf;
    for (char ch : c.text) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    ReadResult lf = run(c.options, {c.text});
    ReadResult cr = run(c.options, {crlf});
    EXPECT_FALSE(lf.dags.empty());
    EXPECT_EQ(cr.dags, lf.dags);
    Strings kept;
    for (const std::string& m : cr.messages)
      if (m.find(deleted) == std::string::npos) kept.push_back(m);
    EXPECT_EQ(kept, lf.messages);
    if (c.silent) {
      EXPECT_EQ(cr.messages, lf.messages);
      EXPECT_EQ(cr.status, lf.status);
    } else {
      EXPECT_GT(cr.messages.size(), lf.messages.size());
    }
  }
}

// A CR anywhere but before a newline is a character of the word it is in,
// and a message that quotes the word shows it.
TEST_F(Readers, ACrInsideAWordIsKeptAndShown) {
  for (const char* option : {"-string", "-dag"}) {
    SCOPED_TRACE(option);
    ReadResult r = run({option}, {"t\r1 t2\n"});
    ASSERT_EQ(r.dags.size(), 1u);
    EXPECT_NE(r.dags[0].find("t\r1=?"), std::string::npos) << r.dags[0];
    EXPECT_EQ(r.messages, Strings{"line 1: column 1: Warning:\tUnknown word \"t\\r1\"."}) << r.all;
  }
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
  int* stack = kdstack_alloc(1);
  stack[0] = 0;
  idag_p_t_q2tok_no_stack(&stack, 2, tN, 3);
  idag_p_t_q2tok_no_stack(&stack, 1, tN, 3);  // no such token
  idag_p_t_q2tok_no_stack(&stack, 1, tN, 4);  // no such transition
  o << " toks" << stack[0];
  for (int k = 1; k <= stack[0]; k++) o << ":" << kdstrget(kdget_token(stack[k])->string_id);
  kdstack_free(stack);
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

TEST_F(Readers, LexicalAndSyntaxErrorsAreRepaired) {
  const Case cases[] = {
      // Unfolded DAGs.
      {"an extra word is deleted, the transition kept",
       {"-udag"},
       "##DAG BEGIN\n1 t1 2\n2 t2 t5 3\n##DAG END\n",
       {"n=3 kind=8 ttc=2 itc=3 | 1>2 [t1] t1=t1 | 2>3 [t2] t2=t2"},
       {"line 3: column 6: Warning:\t\"t5\" is deleted."},
       1},
      {"a missing state is inserted without a number: the sentence cannot be built",
       {"-udag"},
       "##DAG BEGIN\n1 t1 2\n2 t2\n##DAG END\n",
       {},
       {"line 4: column 1: Error:\t\"%state\" is inserted before \"eodag\".",
        "line 3: column 3: Error:\tA transition without its state numbers; sentence skipped."},
       2},
      {"a syntax error in the second transition keeps the first; the next sentence is read as usual",
       {"-udag"},
       "##DAG BEGIN\n1 t1 2\n2 t2 x y\n3 t5 4\n##DAG END\n##DAG BEGIN\n1 t5 2\n##DAG END\n",
       {"n=2 kind=8 ttc=1 itc=2 | 1>2 [t1] t1=t1", "n=2 kind=8 ttc=1 itc=2 | 1>2 [t5] t5=t5"},
       {"line 3: column 6: Error:\t\"%state\" is forced before \"x\".",
        "line 3: column 6: Error:\t\"eodag\", \"%state\" is expected", "line 3: column 6: Error:\tGlobal recovery.",
        "line 4: column 1: Warning:\tParsing resumes on \"3\""},
       0},
      {"no end line at the end of the input: inserted, the sentence parsed",
       {"-udag"},
       "##DAG BEGIN\n1 t1 2\n2 t5 3\n",
       {"n=3 kind=8 ttc=2 itc=3 | 1>2 [t1] t1=t1 | 2>3 [t5] t5=t5"},
       {"line 4: column 1: Warning:\t\"eodag\" is inserted before \"End Of File\"."},
       1},
      {"invalid characters are deleted or replaced: carriage return, comma, star after digits, bad escape",
       {"-udag"},
       "##DAG BEGIN\n1 t1 2*\n\r2 t2 3 , 3 \"t\\x\" 4\n##DAG END\n",
       {"n=4 kind=8 ttc=3 itc=4 | 1>2 [t1] t1=t1 | 2>3 [t2] t2=t2 | 3>4 [?] t\"=?"},
       {"line 2: column 7: Warning:\tThe invalid character \"*\" is deleted.",
        "line 3: column 1: Warning:\tThe invalid character \"\\r\" is deleted.",
        "line 3: column 9: Warning:\tThe invalid character \",\" is deleted.",
        "line 3: column 16: Warning:\tThe invalid character \"x\" is replaced by \"\\\"\".",
        "line 3: column 13: Warning:\tUnknown word \"t\"\"."},
       1},
      {"a number sign inside a line is a lexical error",
       {"-udag"},
       "##DAG BEGIN\n1 t1 2 # x\n##DAG END\n",
       {"n=2 kind=8 ttc=1 itc=2 | 1>2 [t1] t1=t1"},
       {"line 2: column 8: Warning:\tThe invalid character \"#\" is deleted.",
        "line 2: column 10: Warning:\t\"x\" is deleted."},
       1},
      // Sentence DAGs: storing goes on after a repair.
      {"a missing closing parenthesis is inserted",
       {"-sdag"},
       "##SDAG BEGIN\n( t1 t2 ( t5 )\n##SDAG END\n",
       {"n=3 kind=8 ttc=3 itc=4 | 1>2 [t1 t2] t1=t1 t2=t2 | 2>3 [t5] t5=t5 | heads 1: 2:"},
       {"line 2: column 9: Warning:\t\")\" is inserted before \"(\"."},
       1},
      {"an empty position gets an inserted form without text: an empty transition",
       {"-sdag"},
       "##SDAG BEGIN\n( t1 ) ( ) w ( t5 )\n##SDAG END\n",
       {"n=4 kind=8 ttc=2 itc=3 | 1>2 [t1] t1=t1 | 2>3 [] | 3>4 [t5] t5=t5 | heads 1: 2: 3:w"},
       {"line 2: column 10: Error:\t\"%form\" is inserted before \")\"."},
       2},
      {"a missing closing parenthesis before the end line is inserted",
       {"-sdag"},
       "##SDAG BEGIN\n( t1 ) w ( t2\n##SDAG END\n",
       {"n=3 kind=8 ttc=2 itc=3 | 1>2 [t1] t1=t1 | 2>3 [t2] t2=t2 | heads 1: 2:w"},
       {"line 3: column 1: Warning:\t\")\" is inserted before \"eodag\"."},
       1},
      {"invalid characters at the start of a token are deleted",
       {"-sdag"},
       "##SDAG BEGIN\n( t1 | t2 ) ( *t5 )\n##SDAG END\n",
       {"n=3 kind=8 ttc=3 itc=4 | 1>2 [t1 t2] t1=t1 t2=t2 | 2>3 [t5] t5=t5 | heads 1: 2:"},
       {"line 2: column 6: Warning:\tThe invalid character \"|\" is deleted.",
        "line 2: column 15: Warning:\tThe invalid character \"*\" is deleted."},
       1},
      // Plain sequences: only the lexis can fail.
      {"plain sequences: invalid characters are deleted",
       {"-string"},
       "t1 , t2 ) t5\n",
       {"n=4 kind=8 ttc=3 itc=4 | 1>2 [t1] t1=t1 | 2>3 [t2] t2=t2 | 3>4 [t5] t5=t5"},
       {"line 1: column 4: Warning:\tThe invalid character \",\" is deleted.",
        "line 1: column 9: Warning:\tThe invalid character \")\" is deleted."},
       1},
  };
  for (const Case& c : cases) check(c, run(c.options, {c.text}));
}

TEST_F(Readers, InputThatCannotMakeADagSkipsTheSentenceOnly) {
  const std::string next = "##DAG BEGIN\n1 t5 2\n##DAG END\n";
  const std::string ok = "n=2 kind=8 ttc=1 itc=2 | 1>2 [t5] t5=t5";
  const Case cases[] = {
      {"a word ending with a component string", {}, "##DAG BEGIN\n1 t1 2\n2 t1__t5* 3\n##DAG END\n", {},
       {"line 3: column 3: Error:\tThe word \"t1__t5*\" ends with the component string \"t5*\", which a sentence "
        "cannot hold; sentence skipped."},
       2},
      {"a global recovery before any transition",
       {},
       "##DAG BEGIN\nx y z\n##DAG END\n",
       {},
       {"line 2: column 1: Error:\t\"%state\" is forced before \"x\".",
        "line 2: column 3: Error:\t\"%state\" is forced before \"y\".",
        "line 2: column 3: Error:\t\"eodag\", \"%state\" is expected", "line 2: column 3: Error:\tGlobal recovery.",
        "line 3: column 1: Error:\tParsing stops on End Of File.",
        "line 3: column 1: Warning:\tThe sentence is empty; it is skipped."},
       2},
  };
  for (const Case& c : cases) check_then_next(c, next, ok);
}

// A token whose text is the end marker's name stands for the end terminal:
// on a transition into the final state it puts that terminal (code 9 here)
// on its lists, without counting it as a terminal transition or as one more
// input terminal (the count's "+ 1" is the end terminal already).  Anywhere
// else the sentence is refused with a message that names the word, and the
// next one is read.  A sentence-DAG form of that text is looked up as any
// other form (unknown here, so dropped).
TEST_F(Readers, TheEndMarkersNameStandsOnlyAtTheEnd) {
  const std::string refused =
      "Error:\tThe word \"_End_Of_Sentence_\" is the end-of-sentence marker, which may only end a sentence; "
      "sentence skipped.";
  const Case kept[] = {
      {"on the last transition", {"-udag"}, "##DAG BEGIN\n1 t1 2\n2 '_End_Of_Sentence_' 3\n##DAG END\n",
       {"n=3 kind=8 ttc=1 itc=2 | 1>2 [t1] t1=t1 | 2>3 [END OF FILE] _End_Of_Sentence_=-1"}, {}, 0},
      {"beside a word into the final state", {"-udag"},
       "##DAG BEGIN\n1 t1 2\n2 t5 3 2 \"_End_Of_Sentence_\" 3\n##DAG END\n",
       {"n=3 kind=8 ttc=2 itc=3 | 1>2 [t1] t1=t1 | 2>3 [t5 END OF FILE] t5=t5 _End_Of_Sentence_=-1"}, {}, 0},
      {"a plain sequence's last word", {"-string"}, "t1 t2 '_End_Of_Sentence_'\n",
       {"n=4 kind=8 ttc=2 itc=3 | 1>2 [t1] t1=t1 | 2>3 [t2] t2=t2 | 3>4 [END OF FILE] _End_Of_Sentence_=-1"}, {}, 0},
      {"a sentence-DAG form", {"-sdag"}, "##SDAG BEGIN\n( t1 ) ( '_End_Of_Sentence_' t5 )\n##SDAG END\n",
       {"n=3 kind=8 ttc=2 itc=3 | 1>2 [t1] t1=t1 | 2>3 [t5] t5=t5 | heads 1: 2:"}, {}, 0},
  };
  for (const Case& c : kept) check(c, run(c.options, {c.text}));
  // Each refused sentence is followed by one that is read as usual.
  const Case misplaced[] = {
      {"on the first transition", {"-udag"}, "##DAG BEGIN\n1 '_End_Of_Sentence_' 2\n2 t1 3\n##DAG END\n", {},
       {"line 2: column 3: " + refused}, 2},
      {"beside a word before the end", {"-udag"},
       "##DAG BEGIN\n1 t1 2 1 '_End_Of_Sentence_' 2\n2 t5 3\n##DAG END\n", {}, {"line 2: column 10: " + refused}, 2},
      {"into a state that is not the final one", {"-udag"},
       "##DAG BEGIN\n1 t1 2\n1 '_End_Of_Sentence_' 3\n2 t5 3\n3 t2 4\n##DAG END\n", {},
       {"line 3: column 3: " + refused}, 2},
      {"inside a plain sequence", {"-string"}, "##DAG BEGIN\nt1 '_End_Of_Sentence_' t2\n##DAG END\n", {},
       {"line 2: column 4: " + refused}, 2},
  };
  for (const Case& c : misplaced) {
    check(c, run(c.options, {c.text}));
    const bool plain = c.options[0] == "-string";
    ReadResult r = run(c.options, {c.text + (plain ? "##DAG BEGIN\nt5\n##DAG END\n" : "##DAG BEGIN\n1 t5 2\n##DAG END\n")});
    EXPECT_EQ(r.dags, Strings{"n=2 kind=8 ttc=1 itc=2 | 1>2 [t5] t5=t5"}) << c.what;
    EXPECT_EQ(r.messages, c.messages) << c.what;
    EXPECT_EQ(r.status, 0) << c.what;
  }
}

TEST_F(Readers, ExitStatusFollowsTheLastSentence) {
  const std::string clean = "##DAG BEGIN\n1 t1 2\n##DAG END\n";
  const std::string warned = "##DAG BEGIN\n1 x 2\n##DAG END\n";
  const std::string failed = "##DAG BEGIN\n2 t1 1\n##DAG END\n";
  struct StatusCase {
    const char* what;
    Strings files;
    int status;
  } cases[] = {
      {"a warning, then a clean sentence", {warned + clean}, 0},
      {"a clean sentence, then a warning", {clean + warned}, 1},
      {"an error, then a warning", {failed + warned}, 1},
      {"a warning, then an error", {warned + failed}, 2},
      {"an error in the last file's only sentence", {clean, failed}, 2},
      {"an error in the first file, the second clean", {failed, clean}, 0},
      // What follows the last end line is no sentence: its messages count
      // with the last sentence.
      {"a lexical error after the last end line", {clean + "*"}, 1},
      {"a stray end line after the last sentence", {clean + "##DAG END\n"}, 0},
  };
  for (const StatusCase& c : cases) EXPECT_EQ(run({"-udag"}, c.files).status, c.status) << c.what;
}

// A stream that gives its text, then fails with an I/O error.
struct FailingRead {
  std::string text;
  size_t at = 0;
};
ssize_t failing_read(void* cookie, char* to, size_t size) {
  FailingRead& f = *static_cast<FailingRead*>(cookie);
  if (f.at == f.text.size()) {
    errno = EIO;
    return -1;
  }
  size_t n = std::min(size, f.text.size() - f.at);
  memcpy(to, f.text.data() + f.at, n);
  f.at += n;
  return static_cast<ssize_t>(n);
}

// A read error is no end of input: the sentences read before it are
// parsed, then the run says so and fails, whatever their own status.
TEST_F(Readers, AReadErrorOnStandardInputFailsTheRun) {
  const std::string clean = "##DAG BEGIN\n1 t1 2\n##DAG END\n";
  const std::string one = "n=2 kind=8 ttc=1 itc=2 | 1>2 [t1] t1=t1";
  const std::string said = "kdearley_main: Cannot read standard input: Input/output error.\n";
  struct ErrorCase {
    const char* what;
    Strings options;
    std::string text;
    Strings dags;
  } cases[] = {
      {"read directly", {"-udag"}, clean + clean, {one, one}},
      {"through the copy", {"-udag", "-tmp"}, clean + clean, {one, one}},
      {"the first character chooses the language", {}, clean, {one}},
      {"nothing read", {}, "", {}},
      {"nothing copied", {"-udag", "-tmp"}, "", {}},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.what);
    FailingRead source{c.text};
    FILE* input = fopencookie(&source, "r", {failing_read, nullptr, nullptr, nullptr});
    ASSERT_NE(input, nullptr);
    ReadResult r = run(c.options, {}, input);
    fclose(input);
    EXPECT_EQ(r.dags, c.dags);
    EXPECT_EQ(r.messages, Strings{});
    EXPECT_EQ(r.status, 2);
    ASSERT_GE(r.all.size(), said.size());
    EXPECT_EQ(r.all.substr(r.all.size() - said.size()), said);
  }
}

// A read error inside a sentence leaves only its first part: that part is
// dropped, neither parsed nor repaired, in every language and through the
// copy too; the sentences before it are those read alone, and the run
// fails with the read error only.  A sentence whose end line was read is
// whole, even when its line end was not.
TEST_F(Readers, ASentenceThatAReadErrorCutsShortIsDropped) {
  const std::string said = "kdearley_main: Cannot read standard input: Input/output error.\n";
  struct CutCase {
    const char* what;
    const char* language;
    std::string whole;  // read whole before the failure
    std::string cut;    // then the part of a sentence the failure cuts
  } cases[] = {
      {"inside a word", "-udag", "##DAG BEGIN\n1 t1 2\n##DAG END\n", "##DAG BEGIN\n1 t1 2\n2 t"},
      {"after a whole transition line", "-udag", "##DAG BEGIN\n1 t1 2\n##DAG END\n", "##DAG BEGIN\n1 t1 2\n"},
      {"after its begin line", "-udag", "##DAG BEGIN\n1 t1 2\n##DAG END\n", "##DAG BEGIN\n"},
      {"without a begin line", "-udag", "##DAG BEGIN\n1 t1 2\n##DAG END\n", "1 t5 2\n"},
      {"inside a position", "-sdag", "##SDAG BEGIN\nw ( t1 )\n##SDAG END\n", "##SDAG BEGIN\nw ( t1 t"},
      {"after a whole position", "-sdag", "##SDAG BEGIN\nw ( t1 )\n##SDAG END\n", "##SDAG BEGIN\nw ( t1 )\n"},
      {"inside the end line", "-sdag", "##SDAG BEGIN\nw ( t1 )\n##SDAG END\n", "##SDAG BEGIN\nw ( t1 )\n##SDAG E"},
      {"a plain sequence", "-string", "##DAG BEGIN\nt1 t2\n##DAG END\n", "##DAG BEGIN\nt1 t"},
      {"the end line without its line end", "-udag", "", "##DAG BEGIN\n1 t1 2\n##DAG END"},
  };
  for (const CutCase& c : cases) {
    for (bool copied : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + " " + c.language + (copied ? " -tmp" : ""));
      Strings options = {c.language};
      if (copied) options.push_back("-tmp");
      // What a whole input of the sentences read gives; the last case's
      // sentence is whole: it is read as if the input ended there.
      const std::string read = c.whole.empty() ? c.cut + "\n" : c.whole;
      const Strings want = run(options, {read}).dags;
      ASSERT_FALSE(want.empty());
      FailingRead source{c.whole + c.cut};
      FILE* input = fopencookie(&source, "r", {failing_read, nullptr, nullptr, nullptr});
      ASSERT_NE(input, nullptr);
      ReadResult r = run(options, {}, input);
      fclose(input);
      EXPECT_EQ(r.dags, want);
      EXPECT_EQ(r.messages, Strings{});
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(r.all, said);
    }
  }
}

int re_reads = 0;
int count_re_read() {
  re_reads++;
  return 0;
}

TEST_F(Readers, FirstCharacterOfTheFirstFileChoosesForTheRun) {
  const std::string udag = "##DAG BEGIN\n1 t1 2\n##DAG END\n";
  const std::string one = "n=2 kind=8 ttc=1 itc=2 | 1>2 [t1] t1=t1";
  struct ChoiceCase {
    const char* what;
    Strings options;
    Strings files;
    Strings dags;
    int re_reads;
  } cases[] = {
      // (the begin and end lines that the first file lacks are repaired)
      {"a digit first: unfolded DAGs", {}, {"1 t1 2\n", udag}, {one, one}, 0},
      {"a letter first: regular expressions, also for a later unfolded DAG", {}, {"t1 t2\n", udag}, {}, 2},
      {"an empty first file: regular expressions", {}, {"", udag}, {}, 2},
      {"a forced kind ignores the first character", {"-string"}, {"t1\n", "# x\nt1\n"}, {one, one}, 0},
  };
  int (*saved)() = read_a_re_hook;
  read_a_re_hook = count_re_read;
  for (const ChoiceCase& c : cases) {
    re_reads = 0;
    ReadResult r = run(c.options, c.files);
    SCOPED_TRACE(c.what);
    EXPECT_EQ(r.dags, c.dags);
    EXPECT_EQ(re_reads, c.re_reads);
  }
  read_a_re_hook = saved;
}

TEST_F(Readers, VerboseHeadersAndTimingLabels) {
  ReadResult r = run({"-udag", "-v", "-t", "-mis", "1"},
                     {"##DAG BEGIN\n1 t1 2\n##DAG END\n##DAG BEGIN\n1 t1 2 1 t2 2\n1 t5 3\n##DAG END\n"});
  EXPECT_EQ(r.dags.size(), 1u);  // the second is oversized
  long first = 0, second = 0, line1 = 0, line2 = 0;
  size_t at = r.all.find("### Sentence ");
  ASSERT_NE(at, std::string::npos) << r.all;
  ASSERT_EQ(sscanf(r.all.c_str() + at, "### Sentence %ld starting line %ld ###", &first, &line1), 2);
  at = r.all.find("### Sentence ", at + 1);
  ASSERT_NE(at, std::string::npos) << r.all;
  ASSERT_EQ(sscanf(r.all.c_str() + at, "### Sentence %ld starting line %ld ###", &second, &line2), 2);
  EXPECT_EQ(second, first + 1);  // the counter runs over the whole run
  EXPECT_EQ(line1, 1);  // the begin line
  EXPECT_EQ(line2, 4);
  // A linear sentence is a "String" whatever its language.
  for (const char* label : {"\tString Scanner[final_state=2, terminal_transition_nb=1]",
                            "\tUdag Scanner[final_state=3, terminal_transition_nb=3(oversized)]", "\tTotal parse time"})
    EXPECT_NE(r.all.find(label), std::string::npos) << label << "\n" << r.all;
}

// The scanner's label names the shape of the sentence: "String" when no
// state has two targets, otherwise the language read.
TEST_F(Readers, TimingLabelNamesTheShapeOfTheSentence) {
  struct Case {
    Strings options;
    std::string text, label;
  } cases[] = {
      {{"-udag"}, "##DAG BEGIN\n1 t1 2\n2 t2 3\n##DAG END\n", "\tString Scanner[final_state=3"},
      {{"-udag"}, "##DAG BEGIN\n1 t1 2\n1 t2 3\n2 t5 3\n##DAG END\n", "\tUdag Scanner[final_state=3"},
      {{"-sdag"}, "##SDAG BEGIN\na ( t1 t2 ) b ( t5 )\n##SDAG END\n", "\tString Scanner[final_state=3"},
      {{"-string"}, "t1 t2 t5\n", "\tString Scanner[final_state=4"},
      {{"-dag"}, "t1 t2\n", "\tString Scanner[final_state=3"},
      {{"-dag"}, "t1 t2? t5\n", "\tDag Scanner[final_state=4"},
  };
  for (const Case& c : cases) {
    Strings options = c.options;
    options.push_back("-t");
    ReadResult r = run(options, {c.text});
    EXPECT_NE(r.all.find(c.label), std::string::npos) << c.options[0] << " " << c.text << "\n" << r.all;
  }
}

// The road back from an abandoned sentence.  The parse entry stands in for
// the Earley parser and installs the module manager as the real one does.
// A sentence is abandoned the row's way, either by the parse entry or while
// the reader stores its transitions, after taking a block that only the
// recovery frees (a sanitizer build reports it otherwise).
int abandon_way = 0;
int abandon_at_parse = 0;  // the parse-entry call that abandons (0: none)
int abandon_at_store = 0;  // the stored transition that abandons (0: none)
int parse_calls = 0, stores = 0;

void abandon() {
  kdcont_alloc(64, 1);
  switch (abandon_way) {
    case SIGALRM:
    case SIGVTALRM: raise(abandon_way); break;
    case 2: kdgc(); break;
    default: kdtrap("test", "an abandoned sentence"); break;
  }
  ADD_FAILURE() << "the sentence was not abandoned";
}

// Whether the parse entry and the reset ran with a time-out armed.
bool armed_at_parse = false, armed_at_reset = false;
bool timers_armed() {
  itimerval real, cpu;
  getitimer(ITIMER_REAL, &real);
  getitimer(ITIMER_VIRTUAL, &cpu);
  return real.it_value.tv_sec || real.it_value.tv_usec || cpu.it_value.tv_sec || cpu.it_value.tv_usec;
}

int abandoning_parser(int action) {
  if (action == KD_INIT && for_semact.open) for_semact.open();
  if (action == KD_CLOSE && for_semact.close) for_semact.close();
  if (action == KD_ACTION) armed_at_parse |= timers_armed();
  if (action == KD_ACTION && ++parse_calls == abandon_at_parse) abandon();
  return record_sentence(action);
}

void abandoning_store(int p, int token, int q) {
  if (++stores == abandon_at_store) abandon();
  store_idag(p, token, q);
}

void watched_reset() {
  armed_at_reset |= timers_armed();
  raz_idag();
}

// The driver's phases over one input, the unfolded-DAG reader storing
// through abandoning_store and resetting through watched_reset.
void phases_with_test_callbacks(FILE* input, const char* name) {
  kdsrc_mngr(KD_BEGIN, input, name);
  for (int code : {KD_OPEN, KD_INIT, KD_BEGIN}) dag_scanner(code);
  resolve_unknown_word_options();
  lookup_scratch_alloc();
  read_a_udag(abandoning_store, after_last_idag_trans, fill_idag_infos, check_udag, watched_reset, kdparser);
  idag_free(&idag);
  lookup_scratch_free();
  dag_scanner(KD_END);
  kdsrc_mngr(KD_END, nullptr, nullptr);
  dag_scanner(KD_CLOSE);
  dag_scanner(KD_FINAL);
}

// The module manager leaves its hooks installed: a test that installs it
// restores them.
struct SavedRecoveryHooks {
  void (*free)() = free_after_long_jmp;
  void (*trap)(const char*, const char*) = kdtrap_recovery;
  void (*gc)() = kdgc_recovery;
  void (*phases)(FILE*, const char*) = earley_run_phases;
  ~SavedRecoveryHooks() {
    free_after_long_jmp = free;
    kdtrap_recovery = trap;
    kdgc_recovery = gc;
    earley_run_phases = phases;
  }
};

TEST_F(Readers, AbandonedSentenceIsSkippedAndTheNextRead) {
  // Transitions 2 and 3 belong to the second sentence.
  const std::string udag = "##DAG BEGIN\n1 t1 2\n##DAG END\n##DAG BEGIN\n1 t2 2\n2 t5 3\n##DAG END\n##DAG BEGIN\n1 t5 2\n##DAG END\n";
  const std::string sdag = "##SDAG BEGIN\nw ( t1 )\n##SDAG END\n##SDAG BEGIN\n( t2 [|1|] ) ( t5 )\n##SDAG END\n"
                           "##SDAG BEGIN\nv ( t5 )\n##SDAG END\n";
  const Strings udags = {"n=2 kind=8 ttc=1 itc=2 | 1>2 [t1] t1=t1", "n=2 kind=8 ttc=1 itc=2 | 1>2 [t5] t5=t5"};
  // The abandoned sentence is named at its begin line with the cause, a
  // warning of that sentence: the last sentence's status follows it (the
  // internal error counts an error besides).
  const std::string timed_out = "line 4: column 1: Warning:\tSentence abandoned: time-out.";
  const std::string no_memory = "line 4: column 1: Warning:\tSentence abandoned: memory exhausted.";
  const std::string trapped = "line 4: column 1: Warning:\tSentence abandoned: internal error.";
  struct AbandonCase {
    const char* what;
    Strings options;
    std::string text;
    int way, at_parse, at_store;
    const char* message;
    Strings dags;
    std::string warning;
    int last_status;  // when the last sentence is the one abandoned
  } cases[] = {
      {"a time-out", {"-udag", "-to", "100"}, udag, SIGALRM, 2, 0, nullptr, udags, timed_out, 1},
      {"a CPU time-out", {"-udag", "-vto", "100"}, udag, SIGVTALRM, 2, 0, nullptr, udags, timed_out, 1},
      {"an exhausted memory", {"-udag"}, udag, 2, 2, 0, "\tNO MORE ALLOCATION POSSIBLE...", udags, no_memory, 1},
      {"an internal error", {"-udag"}, udag, 3, 2, 0,
       "Internal system ERROR in \"test\" during \"an abandoned sentence\".", udags, trapped, 2},
      {"an internal error in a sentence DAG", {"-sdag"}, sdag, 3, 2, 0, "Internal system ERROR",
       {"n=2 kind=8 ttc=1 itc=2 | 1>2 [t1] t1=t1 | heads 1:w", "n=2 kind=8 ttc=1 itc=2 | 1>2 [t5] t5=t5 | heads 1:v"},
       trapped, 2},
      {"a time-out while the reader stores", {"-udag", "-to", "100"}, udag, SIGALRM, 0, 3, nullptr, udags, timed_out,
       1},
      {"an internal error while the reader stores", {"-udag"}, udag, 3, 0, 3, "Internal system ERROR", udags, trapped,
       2},
  };
  SavedRecoveryHooks saved;
  main_parser = abandoning_parser;
  for (const AbandonCase& c : cases) {
    abandon_way = c.way;
    abandon_at_parse = c.at_parse;
    abandon_at_store = c.at_store;
    parse_calls = stores = 0;
    earley_run_phases = c.at_store ? phases_with_test_callbacks : saved.phases;
    ReadResult r = run(c.options, {c.text});
    SCOPED_TRACE(c.what);
    EXPECT_EQ(r.dags, c.dags);
    EXPECT_EQ(r.messages, Strings{c.warning});
    EXPECT_EQ(r.status, 0);
    if (c.message) {
      EXPECT_NE(r.all.find(c.message), std::string::npos) << r.all;
    }
    EXPECT_FALSE(mem_signature_mode);
    // The same sentence last.
    const size_t third = c.text.rfind("##");
    const size_t third_begin = c.text.rfind("##", third - 1);
    parse_calls = stores = 0;
    EXPECT_EQ(run(c.options, {c.text.substr(0, third_begin)}).status, c.last_status);
  }
}

// A time-out that fired while the previous sentence's idag is being freed
// would leave it half freed, and the next reset would free it again: the
// time-outs are armed once the reset is done.
TEST_F(Readers, TimeOutsAreArmedAfterTheReset) {
  SavedRecoveryHooks saved;
  main_parser = abandoning_parser;
  earley_run_phases = phases_with_test_callbacks;
  abandon_at_parse = abandon_at_store = 0;
  armed_at_parse = armed_at_reset = false;
  ReadResult r = run({"-udag", "-to", "100", "-vto", "100"},
                     {"##DAG BEGIN\n1 t1 2\n##DAG END\n##DAG BEGIN\n1 t5 2\n##DAG END\n"});
  EXPECT_EQ(r.dags.size(), 2u);
  EXPECT_TRUE(armed_at_parse);
  EXPECT_FALSE(armed_at_reset);
  EXPECT_FALSE(timers_armed());
}

// Repair tokens, as the Earley error recovery makes them after a sentence
// was read: "_error__" and the form, cut to 135 characters, coded as the
// text "_error" is looked up.
int repair_tokens(int action) {
  if (action != KD_ACTION) return 1;
  char long_form[200];
  memset(long_form, 'x', sizeof long_form - 1);
  long_form[sizeof long_form - 1] = '\0';
  const int last = idag.last_tok;
  const kdsource_index at = kdget_token(1)->source_index;
  int a = put_repair_tok("t5", nullptr, at);
  int b = put_repair_tok(long_form, nullptr, at);
  const kdtoken* ta = kdget_token(a);
  const kdtoken* tb = kdget_token(b);
  std::ostringstream o;
  o << (a - last) << (b - last) << " " << kdstrget(ta->string_id) << "=" << terminal_name(ta->code) << " "
    << kdstrlen(tb->string_id) << "=" << terminal_name(tb->code) << " line" << tb->source_index.line
    << " repairs" << (idag.last_tok_with_repairs - last);
  dags.push_back(o.str());
  return 1;
}

TEST_F(Readers, RepairTokensFollowTheLastToken) {
  main_parser = repair_tokens;
  const std::string text = "##DAG BEGIN\n1 t1 2\n##DAG END\n";
  EXPECT_EQ(run({"-udag"}, {text}).dags, Strings{"12 _error__t5=? 135=? line1 repairs2"});
  EXPECT_EQ(run({"-udag", "-uw", "unk"}, {text}).dags, Strings{"12 _error__t5=unk 135=unk line1 repairs2"});
}

}  // namespace

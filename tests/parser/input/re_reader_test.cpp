// The regular-expression reader through the driver's run of one input: the
// idag of every sentence as the parse entry sees it, the messages and the
// status; and, by enumeration, the language of the idag of random
// expressions and of the expressions printed from random automata.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "compiled_grammar.h"
#include "dag2re.h"
#include "dag_readers.h"
#include "dag_scanner.h"
#include "fsa2re.h"
#include "fsa_dfa.h"
#include "grammar_compiler.h"
#include "idag.h"
#include "kdearley_main.h"
#include "kderr.h"
#include "kdstr.h"
#include "kdparse.h"
#include "kdtkn.h"
#include "kdoptions.h"
#include "re_reader.h"
#include "kdbm.h"
#include <array>
#include "stderr_capture.h"
#include "terminal_lookup.h"

namespace {

const char grammar_text[] =
    "%terminals t1 t2 t3 t4 t5\n"
    "0 AXIOM -> S\n"
    "-0.1 S -> t1 t2 t3 t4 t5\n";

using Strings = std::vector<std::string>;
using Lang = std::set<Strings>;

const kdgrammar_tables* coded_with = &compiled_grammar_tables;
std::string name(int t) { return t == 0 ? "?" : coded_with->tstring[t]; }

// One sentence's idag: per transition its source, target, terminals and
// tokens ("@annotation" for an annotated token).
std::string dump_idag() {
  std::ostringstream o;
  o << "n=" << idag.final_state;
  const int* first = idag.state_to_first_transition;
  for (int p = idag.init_state; p < idag.final_state; p++)
    for (int pq = first[p]; pq < first[p + 1]; pq++) {
      o << " | " << p << ">" << idag.transition_to_target[pq] << " [";
      const int* list = idag_terminals(pq);
      for (int k = 1; k <= list[0]; k++) o << (k > 1 ? " " : "") << name(list[k]);
      o << "]";
      int count;
      const int* tokens = idag_tokens(pq, &count);
      for (int k = 0; k < count; k++) {
        const kdtoken* next = kdget_token(tokens[k] + 1);
        if (get_SEMLEX_lahead() != 0 && next->code == get_SEMLEX_lahead()) o << "@" << kdstrget(next->string_id);
        const char* comment = kdget_token(tokens[k])->comment;
        if (comment) o << comment;
      }
    }
  return o.str();
}

// The terminal sequences from the initial state to the final state.
Lang idag_language() {
  Lang out;
  std::function<void(int, Strings&)> walk = [&](int p, Strings& path) {
    if (p == idag.final_state) {
      out.insert(path);
      return;
    }
    const int* first = idag.state_to_first_transition;
    for (int pq = first[p]; pq < first[p + 1]; pq++) {
      const int* list = idag_terminals(pq);
      for (int k = 1; k <= list[0]; k++) {
        path.push_back(name(list[k]));
        walk(idag.transition_to_target[pq], path);
        path.pop_back();
      }
    }
  };
  Strings path;
  walk(idag.init_state, path);
  return out;
}

Strings dags;
std::vector<Lang> languages;
Strings sub_dags;  // sub_dag_to_re from state 1 and from state 2 to the end
int record_sentence(int action) {
  if (action == -5) {
    dags.push_back(dump_idag());
    languages.push_back(idag_language());
    for (int p : {1, 2}) {
      varstr* v = varstr_alloc(8);
      v = sub_dag_to_re(v, p, idag.final_state);
      sub_dags.push_back(varstr_tostr(v));
      varstr_free(v);
    }
  }
  return 1;
}

struct ReadResult {
  Strings dags;
  Strings messages;  // header and text of every message
  int status;
};

class RegularExpressions : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kdg_compile(grammar_text, "test.kdg", 0, &grammar_, &error_)) << error_;
    saved_dico_ = terminal_dico;
    saved_parser_ = main_parser;
    terminal_dico = &grammar_.dico;
    coded_with = &grammar_.grammar;
    input_end_terminal = -grammar_.grammar.minus_t_nb;
    main_parser = record_sentence;
    char dir[] = "/tmp/re_reader_XXXXXX";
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

  ReadResult run(const std::string& text, Strings options = {"-dag"}) {
    std::string path = dir_ + "/f";
    std::ofstream(path, std::ios::binary) << text;
    kdtty_is_stderr = true;
    options.insert(options.begin(), {"parser", "-nt"});
    std::vector<char*> argv;
    for (std::string& o : options) argv.push_back(&o[0]);
    argv.push_back(nullptr);
    stderr_capture capture;
    kdearley_options(static_cast<int>(argv.size()) - 1, argv.data());
    kdtty = kdstderr;
    kderrmngr.nbmess[0] = kderrmngr.nbmess[1] = kderrmngr.nbmess[2] = 0;
    dags.clear();
    languages.clear();
    sub_dags.clear();
    earley_run(path.c_str());
    ReadResult r{dags, {}, kdearley_exit_status()};
    std::string all = capture.text(), line;
    for (char c : all) {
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

  kdg_grammar grammar_;
  std::string error_;
  const kddfa_comb* saved_dico_ = nullptr;
  int (*saved_parser_)(int) = nullptr;
  std::string dir_;
};

TEST_F(RegularExpressions, OperatorsEscapesContinuationsAnnotationsAndComments) {
  struct Case {
    const char* what;
    std::string text;
    Strings dags;
    Strings messages;
    int status;
  } cases[] = {
      {"a choice of a sequence and a word", "t1 t2 | t3\n", {"n=3 | 1>2 [t1] | 1>3 [t3] | 2>3 [t2]"}, {}, 0},
      {"an optional group", "t1 ( t2 | t3 )? t4\n",
       {"n=4 | 1>2 [t1] | 2>3 [t2 t3] | 2>4 [t4] | 3>4 [t4]"}, {}, 0},
      {"the same word twice merges", "t1 t2 | t1 t3\n", {"n=3 | 1>2 [t1] | 2>3 [t2 t3]"}, {}, 0},
      {"an annotation follows its word's token", "t1 [|0.7|] t2\n", {"n=3 | 1>2 [t1]@0.7 | 2>3 [t2]"}, {}, 0},
      {"escapes, a continuation line, comments", "t\\1 \\\n t2 % to the end\n\n% only a comment\n{c} t3\n",
       {"n=3 | 1>2 [t1] | 2>3 [t2]", "n=2 | 1>2 [t3]{c}"}, {}, 0},
      {"one line per sentence", "t1\nt2 t3\n", {"n=2 | 1>2 [t1]", "n=3 | 1>2 [t2] | 2>3 [t3]"}, {}, 0},
      {"a repaired syntax error", "t1 ( t2\n",
       {"n=3 | 1>2 [t1] | 2>3 [t2]"},
       {"line 1: column 8: Warning:\t\")\" is inserted before \"%eof\"."}, 1},
      {"no newline at the end", "t1 t2", {"n=3 | 1>2 [t1] | 2>3 [t2]"},
       {"line 1: column 6: Warning:\tThe character \"\\t\" is inserted before \"End Of File\"."}, 1},
  };
  for (const Case& c : cases) {
    ReadResult r = run(c.text);
    SCOPED_TRACE(c.what);
    EXPECT_EQ(r.dags, c.dags);
    EXPECT_EQ(r.messages, c.messages);
    EXPECT_EQ(r.status, c.status);
  }
}

TEST_F(RegularExpressions, RefusedSentencesAreSkippedAndTheNextOneRead) {
  struct Case {
    const char* what;
    std::string text;
    Strings messages;
  } cases[] = {
      {"the empty sequence", "t1? | t2?\n",
       {"line 1: column 10: Error:\tThe regular expression accepts the empty sequence; sentence skipped."}},
      {"an unrepairable syntax error", "t1 ) ) t2\n", {}},
  };
  for (const Case& c : cases) {
    ReadResult r = run(c.text + "t4\n");
    SCOPED_TRACE(c.what);
    EXPECT_EQ(r.dags, (Strings{"n=2 | 1>2 [t4]"}));
    if (!c.messages.empty()) {
      EXPECT_EQ(r.messages, c.messages);
    }
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(run(c.text).status, 2);
  }
}

TEST_F(RegularExpressions, SubDagTextsOfTheSentence) {
  run("t1 ( t2 t3 | t4 ) t5 | t2 t5\n");
  // Tokens are the labels: the two t5 are different tokens, not a common
  // last item.
  EXPECT_EQ(sub_dags, (Strings{"t2 t5 | t1 (t4 | t2 t3) t5", "(t4 | t2 t3) t5"}));
}

std::string repeated(const std::string& unit, int times) {
  std::string s;
  for (int k = 0; k < times; k++) s += unit;
  return s;
}

// An expression past its bounds (8,190 words, parentheses 1,000 deep) is
// refused with one message, told at its first token or at the parenthesis
// that went past the bound, after the syntax errors of the line before that
// parenthesis (and their recovery, as the whole line's parse tells them, up
// to there), and the next line is read as usual.
TEST_F(RegularExpressions, ExpressionsPastTheirBoundsAreRefusedAndTheNextLineRead) {
  const std::string too_deep = "Error:\tThe regular expression nests parentheses more than 1000 deep; sentence skipped.";
  struct Case {
    const char* what;
    std::string line;
    Strings messages;
  } cases[] = {
      {"8,200 words", repeated("t1 ", 8200),
       {"line 1: column 1: Error:\tThe regular expression has more than 8190 words; sentence skipped."}},
      {"groups 1,001 deep", "t1 " + repeated("( ", 1001) + "t2" + repeated(" )", 1001),
       {"line 1: column 2004: " + too_deep}},
      // A closing parenthesis that closes nothing opens no room either; its
      // syntax error comes first.
      {"groups 1,001 deep after stray closing ones", ") ) " + repeated("( ", 1001) + "t2" + repeated(" )", 1001),
       {"line 1: column 1: Error:\t\"(\", \"%word\" is expected", "line 1: column 1: Error:\tGlobal recovery.",
        "line 1: column 2005: " + too_deep}},
      {"groups 1,001 deep after an error corrected", "( t1 ) t2 ) t1 " + repeated("( ", 1001) + "t2",
       {"line 1: column 11: Warning:\t\")\" is replaced by \"|\".", "line 1: column 2016: " + too_deep}},
      // What lies past the parenthesis past the bound is not told.
      {"groups 1,001 deep, then a stray closing one", repeated("( ", 1001) + "t2" + repeated(" )", 1002),
       {"line 1: column 2001: " + too_deep}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReadResult r = run(c.line + "\nt2\n");
    EXPECT_EQ(r.dags, (Strings{"n=2 | 1>2 [t2]"}));
    EXPECT_EQ(r.messages, c.messages);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(run(c.line + "\n").status, 2);
  }
}

// Up to the bound, nesting costs no stack; groups one after another are
// no deeper than one.
TEST_F(RegularExpressions, NestingUpToTheBoundIsRead) {
  struct Case {
    const char* what;
    std::string line;
    size_t words;
  } cases[] = {
      {"1,000 deep", repeated("t1 ( ", 1000) + "t2" + repeated(" )", 1000), 1001},
      {"1,001 groups in a row", repeated("( t1 ) ", 1001), 1001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReadResult r = run(c.line + "\n");
    ASSERT_EQ(r.dags.size(), 1u);
    EXPECT_EQ(r.messages, Strings{});
    EXPECT_EQ(languages[0].size(), 1u);
    EXPECT_EQ(languages[0].begin()->size(), c.words);
  }
}

// ---------------------------------------------- languages by enumeration

// A random expression over t1 .. t4 with its language, built together.
struct Expr {
  std::string text;
  Lang lang;
};

Lang concat(const Lang& a, const Lang& b) {
  Lang r;
  for (auto& x : a)
    for (auto& y : b) {
      Strings z = x;
      z.insert(z.end(), y.begin(), y.end());
      r.insert(z);
    }
  return r;
}

Expr random_expr(std::mt19937& rng, int depth) {
  std::uniform_int_distribution<int> pick(0, depth <= 0 ? 0 : 3), word(1, 4);
  switch (pick(rng)) {
    case 0: {
      std::string w = "t" + std::to_string(word(rng));
      return {w, {{w}}};
    }
    case 1: {
      Expr a = random_expr(rng, depth - 1), b = random_expr(rng, depth - 1);
      return {"( " + a.text + " ) ( " + b.text + " )", concat(a.lang, b.lang)};
    }
    case 2: {
      Expr a = random_expr(rng, depth - 1), b = random_expr(rng, depth - 1);
      Lang l = a.lang;
      l.insert(b.lang.begin(), b.lang.end());
      return {a.text + " | " + b.text, l};
    }
    default: {
      Expr a = random_expr(rng, depth - 1);
      Lang l = a.lang;
      l.insert(Strings{});
      return {"( " + a.text + " )?", l};
    }
  }
}

TEST_F(RegularExpressions, RandomExpressionsGiveTheirLanguage) {
  std::mt19937 rng(2105);
  std::string text;
  std::vector<Lang> want;
  while (want.size() < 150) {
    Expr e = random_expr(rng, 4);
    if (e.lang.count(Strings{})) continue;  // refused, tested above
    text += e.text + "\n";
    want.push_back(e.lang);
  }
  ReadResult r = run(text);
  ASSERT_EQ(languages.size(), want.size());
  for (size_t i = 0; i < want.size(); i++) EXPECT_EQ(languages[i], want[i]) << "expression " << i + 1;
  EXPECT_EQ(r.status, 0);
}

// The expressions printed from random DAGs (dag2re) and from random
// acyclic automata (fsa2re) read back to the automata's languages.
struct Dag {
  int final_state;
  std::vector<std::array<int, 3>> trans;
};
const Dag* current_dag;
const char* label_name(int l) {
  static const char* const names[] = {"", "t1", "t2", "t3", "t4"};
  return names[l];
}

TEST_F(RegularExpressions, ExpressionsPrintedFromAutomataReadBackToTheirLanguage) {
  std::mt19937 rng(2123);
  std::string text;
  std::vector<Lang> want;
  for (int round = 0; round < 150; round++) {
    int n = 2 + round % 6;
    Dag d{n + 1, {}};
    std::bernoulli_distribution edge(0.5);
    std::uniform_int_distribution<int> lab(1, 4);
    for (int p = 1; p <= n; p++) {
      bool any = false;
      for (int q = p + 1; q <= n; q++)
        if (edge(rng)) {
          d.trans.push_back({p, lab(rng), q});
          any = true;
        }
      if (!any || p == n) d.trans.push_back({p, 5, n + 1});
    }
    // Language of the DAG.
    Lang lang;
    std::function<void(int, Strings&)> walk = [&](int p, Strings& path) {
      for (auto& t : d.trans)
        if (t[0] == p) {
          if (t[1] == 5) {
            lang.insert(path);
            continue;
          }
          path.push_back(label_name(t[1]));
          walk(t[2], path);
          path.pop_back();
        }
    };
    Strings path;
    walk(1, path);
    if (lang.count(Strings{})) continue;
    current_dag = &d;
    varstr* v = varstr_alloc(8);
    v = dag2re(v, 1, n + 1, 5, [](int s, void (*fill)(int, int, int)) {
      for (auto& t : current_dag->trans)
        if (t[0] == s) fill(t[0], t[1], t[2]);
    }, label_name);
    text += std::string(varstr_tostr(v)) + "\n";
    varstr_free(v);
    want.push_back(lang);
    // The same automaton through fsa2re: transitions i -> j with one label
    // each (parallel labels joined as a choice), the end transitions empty.
    KDBM trans = kdbm_calloc(n + 2, n + 2), reach = kdbm_calloc(n + 2, n + 2);
    static std::map<std::pair<int, int>, std::string> texts;
    texts.clear();
    for (auto& t : d.trans) {
      kdba_1_bit(trans[t[0]], t[2]);
      kdba_1_bit(reach[t[0]], t[2]);
      std::string& s = texts[{t[0], t[2]}];
      std::string w = t[1] == 5 ? "" : label_name(t[1]);
      if (s.empty() || w.empty())
        s = s.empty() ? w : s;
      else if (s.find(w) == std::string::npos)
        s = "( " + s + " | " + w + " )";
    }
    // Parallel labels with an end transition cannot be written as one leaf:
    // keep such rounds for dag2re only.
    bool clean = true;
    for (auto& t : d.trans)
      if (t[1] == 5)
        for (auto& u : d.trans)
          if (u[0] == t[0] && u[2] == t[2] && u[1] != 5) clean = false;
    fermer2(reach, n + 2);
    if (clean) {
      // Brackets of the reader's own syntax.
      static const fsa2re_brackets brackets = {{"(", ")*", "(", ")+", "(", ")?"}};
      varstr* w = varstr_alloc(8);
      w = fsa2re(w, reach, trans, n + 1, 1, n + 1,
                 [](int i, int j, fsa2re_leaf* out) { out->text = texts[{i, j}].c_str(); }, &brackets);
      text += std::string(varstr_tostr(w)) + "\n";
      varstr_free(w);
      want.push_back(lang);
    }
    kdbm_free(trans);
    kdbm_free(reach);
  }
  ReadResult r = run(text);
  ASSERT_EQ(languages.size(), want.size()) << text;
  for (size_t i = 0; i < want.size(); i++) EXPECT_EQ(languages[i], want[i]) << "expression " << i + 1;
  EXPECT_EQ(r.status, 0);
}


// ------------------------------------------------ construction modes

// The reader in one construction mode, installed as the DAG scanner's hook.
int mode_options = RE_DRIVER_OPTIONS;
re_prelude mode_prelude = prelude_re;
re_store mode_store = store_re;
re_postlude mode_postlude = postlude_re;
int read_in_mode() { return read_a_re(mode_prelude, mode_store, mode_postlude, mode_options); }

class ConstructionModes : public RegularExpressions {
 protected:
  void SetUp() override {
    RegularExpressions::SetUp();
    saved_hook_ = read_a_re_hook;
    read_a_re_hook = read_in_mode;
  }
  void TearDown() override {
    read_a_re_hook = saved_hook_;
    mode_options = RE_DRIVER_OPTIONS;
    mode_prelude = prelude_re;
    mode_store = store_re;
    mode_postlude = postlude_re;
    RegularExpressions::TearDown();
  }
  int (*saved_hook_)() = nullptr;
};

const int all_modes[] = {RE_EMPTY_TRANSITIONS | RE_REJECT_CYCLES, RE_POSITION_AUTOMATON | RE_REJECT_CYCLES,
                         RE_POSITION_SET_DFA | RE_REJECT_CYCLES, RE_DRIVER_OPTIONS};

TEST_F(ConstructionModes, EachModeStoresItsAutomatonAsTheSentence) {
  // The automata over the expression's tokens: the two automata without
  // the position sets keep one token per leaf occurrence they reach, so
  // t1 t2 | t1 t3 keeps two t1 transitions there.
  struct Case {
    const char* text;
    std::string empty_transitions, position_automaton, dfa;
  } cases[] = {
      {"t1 t2 | t3\n", "n=3 | 1>2 [t1] | 1>3 [t3] | 2>3 [t2]", "n=3 | 1>2 [t1] | 1>3 [t3] | 2>3 [t2]",
       "n=3 | 1>2 [t1] | 1>3 [t3] | 2>3 [t2]"},
      {"t1 ( t2 | t3 )? t4\n", "n=4 | 1>2 [t1] | 2>3 [t2 t3] | 2>4 [t4] | 3>4 [t4]",
       "n=5 | 1>2 [t1] | 1>3 [t1] | 1>4 [t1] | 2>4 [t2] | 3>4 [t3] | 4>5 [t4]",
       "n=4 | 1>2 [t1] | 2>3 [t2 t3] | 2>4 [t4] | 3>4 [t4]"},
      {"t1 t2 | t1 t3\n", "n=4 | 1>2 [t1] | 1>3 [t1] | 2>4 [t2] | 3>4 [t3]",
       "n=4 | 1>2 [t1] | 1>3 [t1] | 2>4 [t2] | 3>4 [t3]", "n=3 | 1>2 [t1] | 2>3 [t2 t3]"},
      {"{c} t1 [|0.7|] ( t2 | t3 [|0.2|] )\n", "n=3 | 1>2 [t1]@0.7{c} | 2>3 [t2 t3]@0.2",
       "n=4 | 1>2 [t1]@0.7{c} | 1>3 [t1]@0.7{c} | 2>4 [t2] | 3>4 [t3]@0.2", "n=3 | 1>2 [t1]@0.7{c} | 2>3 [t2 t3]@0.2"},
      // t2 is a first position that also follows t1: state 1 must not
      // stand before it there, or t1 could come again.
      {"t1? t2\n", "n=3 | 1>2 [t1] | 1>3 [t2] | 2>3 [t2]", "n=3 | 1>2 [t1] | 1>3 [t2] | 2>3 [t2]",
       "n=3 | 1>2 [t1] | 1>3 [t2] | 2>3 [t2]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string* want[] = {&c.empty_transitions, &c.position_automaton, &c.dfa, &c.dfa};
    for (int m = 0; m < 4; m++) {
      mode_options = all_modes[m];
      ReadResult r = run(c.text);
      EXPECT_EQ(r.dags, Strings{*want[m]}) << "options " << mode_options;
      EXPECT_EQ(r.status, 0);
    }
  }
  // The empty sequence is refused in every mode, and the next line read.
  for (int options : all_modes) {
    mode_options = options;
    ReadResult r = run("t1? t2?\nt4\n");
    EXPECT_EQ(r.dags, (Strings{"n=2 | 1>2 [t4]"})) << "options " << options;
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_NE(r.messages[0].find("accepts the empty sequence"), std::string::npos);
  }
}

TEST_F(ConstructionModes, RandomExpressionsGiveTheirLanguageInEveryMode) {
  std::mt19937 rng(105);
  std::string text;
  std::vector<Lang> want;
  while (want.size() < 120) {
    Expr e = random_expr(rng, 4);
    if (e.lang.count(Strings{})) continue;
    text += e.text + "\n";
    want.push_back(e.lang);
  }
  for (int options : all_modes) {
    mode_options = options;
    ReadResult r = run(text);
    ASSERT_EQ(languages.size(), want.size()) << "options " << options;
    for (size_t i = 0; i < want.size(); i++)
      EXPECT_EQ(languages[i], want[i]) << "options " << options << ", expression " << i + 1;
    EXPECT_EQ(r.status, 0);
  }
}

// An automaton side of the test's own: the transitions over the labels
// (t1 .. t4 as 1 .. 4, the end of sentence as 5, empty ones as 0).
struct Captured {
  std::vector<int> kinds;    // per prelude, 0 for "not a DAG"
  std::vector<std::array<int, 3>> trans;
  std::vector<std::string> minimal;  // per postlude
};
Captured captured;
int end_label_seen = 0;
int label_number(int label) {
  if (label == 0) return 0;
  if (label == end_label_seen) return 5;
  return kdstrget(label)[1] - '0';
}
void capture_prelude(bool is_a_dag, int end_label, int, int, int kind) {
  captured.kinds.push_back(is_a_dag ? kind : 0);
  end_label_seen = end_label;
  captured.trans.clear();
}
void capture_store(int source, const kdtoken* const*, const kdtoken* const*, int, int label, int target) {
  captured.trans.push_back({source, label_number(label), target});
}
std::string minimal_text;
int capture_postlude(int) {
  int last = 0;
  for (auto& t : captured.trans) last = std::max({last, t[0], t[2]});
  // The final state is the target of the end transitions; renumber it last.
  int final_state = 0;
  for (auto& t : captured.trans)
    if (t[1] == 5) final_state = t[2];
  for (auto& t : captured.trans)
    for (int k : {0, 2})
      if (t[k] == final_state) t[k] = last + 1;
      else if (t[k] == last + 1) t[k] = final_state;
  minimal_text.clear();
  nfa2dfa(1, last + 1, 0, 5,
          [](int s, KDBA set) {
            bool any = false;
            for (auto& t : captured.trans)
              if (t[0] == s && t[1] == 0) {
                kdba_1_bit(set, t[2]);
                any = true;
              }
            return any;
          },
          [](int s, fsa_fill fill) {
            for (auto& t : captured.trans)
              if (t[0] == s && t[1] != 0) fill(s, t[1], t[2]);
          },
          nullptr,
          [](int p, int l, int q) {
            minimal_text += " " + std::to_string(p) + "-" + std::to_string(l) + ">" + std::to_string(q);
          },
          true);
  captured.minimal.push_back(minimal_text);
  return 0;
}

TEST_F(ConstructionModes, RandomExpressionsGiveTheSameMinimalAutomatonInEveryMode) {
  std::mt19937 rng(122);
  std::string text;
  int count = 0;
  for (; count < 120; count++) text += random_expr(rng, 4).text + "\n";
  main_parser = nullptr;
  mode_prelude = capture_prelude;
  mode_store = capture_store;
  mode_postlude = capture_postlude;
  std::vector<std::string> first;
  for (int m = 0; m < 4; m++) {
    mode_options = all_modes[m];
    captured = {};
    ReadResult r = run(text);
    EXPECT_EQ(r.status, 0);
    int kind = mode_options & (RE_EMPTY_TRANSITIONS | RE_POSITION_AUTOMATON | RE_POSITION_SET_DFA);
    EXPECT_EQ(captured.kinds, std::vector<int>(static_cast<size_t>(count), kind));
    ASSERT_EQ(captured.minimal.size(), static_cast<size_t>(count));
    if (m == 0)
      first = captured.minimal;
    else
      for (int i = 0; i < count; i++)
        EXPECT_EQ(captured.minimal[i], first[i]) << "options " << mode_options << ", expression " << i + 1;
  }
  // One of them by hand: t1 ( t2 | t3 )? t4 is 1 -t1-> 2, 2 -t2 t3-> 3,
  // 2 and 3 -t4-> 4, 4 -end-> 5.
  captured = {};
  run("t1 ( t2 | t3 )? t4\n");
  EXPECT_EQ(captured.minimal, (Strings{" 1-1>2 2-2>3 2-3>3 2-4>4 3-4>4 4-5>5"}));
}

// A word that is the end marker's name may only end the expression: there
// it stands for nothing (the end of the line ends the sentence anyway), and
// the sentence is that of the expression without it, in every mode;
// anywhere else the sentence is refused with a message that names the word
// (it would have cut the words after it off the lattice, or left nothing
// before the end), and the next line is read.
TEST_F(ConstructionModes, TheEndMarkersNameOnlyEndsAnExpression) {
  const std::string refused =
      "Error:\tThe word \"_End_Of_Sentence_\" is the end-of-sentence marker, which may only end a sentence; "
      "sentence skipped.";
  struct Kept {
    std::string text, without;
  } kept[] = {
      {"t1 t2 _End_Of_Sentence_\n", "t1 t2\n"},
      {"t1 ( t2 | t3 _End_Of_Sentence_ )\n", "t1 ( t2 | t3 )\n"},
      {"t1 t2 _End_Of_Sentence_?\n", "t1 t2\n"},
      {"t1 ( t2 | t3 ) _End_Of_Sentence_ _End_Of_Sentence_\n", "t1 ( t2 | t3 )\n"},
      {"t1 t2 _End_Of_Sentence_ [|0.5|]\n", "t1 t2\n"},
  };
  struct Refused {
    std::string text, column;
  } misplaced[] = {
      {"t1 _End_Of_Sentence_ t2\n", "4"},
      {"_End_Of_Sentence_ t1\n", "1"},
      {"( t1 | _End_Of_Sentence_ ) t2\n", "8"},
      {"t1 ( _End_Of_Sentence_ t2 )?\n", "6"},
      {"t1 _End_Of_Sentence_ t2?\n", "4"},
  };
  for (int options : all_modes) {
    mode_options = options;
    SCOPED_TRACE(options);
    for (const Kept& c : kept) {
      ReadResult want = run(c.without);
      ASSERT_EQ(want.dags.size(), 1u);
      ReadResult r = run(c.text);
      EXPECT_EQ(r.dags, want.dags) << c.text;
      EXPECT_EQ(r.messages, Strings{}) << c.text;
      EXPECT_EQ(r.status, 0) << c.text;
    }
    for (const Refused& c : misplaced) {
      ReadResult r = run(c.text + "t4\n");
      EXPECT_EQ(r.dags, (Strings{"n=2 | 1>2 [t4]"})) << c.text;
      EXPECT_EQ(r.messages, Strings{"line 1: column " + c.column + ": " + refused}) << c.text;
      EXPECT_EQ(r.status, 0) << c.text;
      EXPECT_EQ(run(c.text).status, 2) << c.text;
    }
    // The name alone leaves nothing before the end.
    ReadResult alone = run("_End_Of_Sentence_\n");
    EXPECT_EQ(alone.dags, Strings{});
    EXPECT_EQ(alone.messages,
              Strings{"line 1: column 18: Error:\tThe regular expression accepts the empty sequence; sentence skipped."});
  }
}

TEST_F(ConstructionModes, AStarOrAPlusTellsThePreludeThatTheSentenceIsNoDag) {
  main_parser = nullptr;
  mode_prelude = capture_prelude;
  mode_store = capture_store;
  mode_postlude = capture_postlude;
  struct Case {
    int options;
    size_t messages;  // one per star or plus with bit 8
  } cases[] = {{RE_DRIVER_OPTIONS, 2}, {RE_POSITION_SET_DFA | RE_RENUMBER_BY_POSITIONS, 0}};
  for (const Case& c : cases) {
    mode_options = c.options;
    captured = {};
    ReadResult r = run("t1 t2* t3+\nt4\n");
    SCOPED_TRACE(c.options);
    EXPECT_EQ(r.messages.size(), c.messages);
    for (const std::string& m : r.messages) EXPECT_NE(m.find("must define a DAG."), std::string::npos) << m;
    // The expression builds nothing more; the next one is read.
    EXPECT_EQ(captured.kinds, (std::vector<int>{0, RE_POSITION_SET_DFA}));
    EXPECT_EQ(captured.minimal, (Strings{" 1-4>2 2-5>3"}));
  }
}

// ------------------------------------------------------------ re_reader

std::string source_text;
int read_the_source() {
  source_text.clear();
  for (int c; (c = kdnext_char()) != -1;) source_text += static_cast<char>(c);
  return 1;
}

TEST(ReReader, ReadsAFileStandardInputOrTheTextItself) {
  char dir[] = "/tmp/re_source_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string file = std::string(dir) + "/f", input = std::string(dir) + "/stdin";
  std::ofstream(file) << "t1 t2\n";
  std::ofstream(input) << "t3 | t4\n";
  EXPECT_EQ(re_reader("t5 t1\n", false, read_the_source), 1);
  EXPECT_EQ(source_text, "t5 t1\n");
  EXPECT_EQ(re_reader(file.c_str(), true, read_the_source), 1);
  EXPECT_EQ(source_text, "t1 t2\n");
  EXPECT_EQ(kdsrcmngr.infile, nullptr);  // the source is closed
  // Standard input, directly or through a temporary copy.
  int saved_stdin = dup(0);
  for (bool copy : {false, true}) {
    int fd = open(input.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    dup2(fd, 0);
    close(fd);
    clearerr(stdin);
    tmp_file_for_stdin = copy;
    EXPECT_EQ(re_reader(nullptr, true, read_the_source), 1);
    EXPECT_EQ(source_text, "t3 | t4\n") << "copied: " << copy;
  }
  // A standard input that cannot be read (a directory), directly or
  // through the copy, is no empty source.
  for (bool copy : {false, true}) {
    int fd = open(dir, O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    dup2(fd, 0);
    close(fd);
    clearerr(stdin);
    tmp_file_for_stdin = copy;
    stderr_capture capture;
    int errors = kderrmngr.nbmess[2];
    EXPECT_EQ(re_reader(nullptr, true, read_the_source), 2) << "copied: " << copy;
    EXPECT_EQ(capture.text(), "read_a_re: Cannot read standard input: Is a directory.\n") << "copied: " << copy;
    EXPECT_EQ(kderrmngr.nbmess[2], errors + 1);
  }
  tmp_file_for_stdin = false;
  dup2(saved_stdin, 0);
  close(saved_stdin);
  clearerr(stdin);
  // Sources that cannot be opened or read count an error and answer 2; one
  // that cannot be opened is not read.
  struct Case {
    std::string path, message, text;
  } cases[] = {
      {std::string(dir) + "/none", "read_a_re: Cannot open (read) " + std::string(dir) + "/none: No such file or directory.\n",
       "untouched"},
      {dir, "read_a_re: Cannot open (read) " + std::string(dir) + ": Is a directory.\n", "untouched"},
      // Its first read fails with an I/O error.
      {"/proc/self/mem", "read_a_re: Cannot read /proc/self/mem: Input/output error.\n", ""},
  };
  for (const Case& c : cases) {
    stderr_capture capture;
    int errors = kderrmngr.nbmess[2];
    source_text = "untouched";
    EXPECT_EQ(re_reader(c.path.c_str(), true, read_the_source), 2);
    EXPECT_EQ(capture.text(), c.message);
    EXPECT_EQ(kderrmngr.nbmess[2], errors + 1);
    EXPECT_EQ(source_text, c.text);
  }
  kderrmngr.nbmess[2] = 0;
  std::string cmd = std::string("rm -rf ") + dir;
  EXPECT_EQ(system(cmd.c_str()), 0);
}

}  // namespace

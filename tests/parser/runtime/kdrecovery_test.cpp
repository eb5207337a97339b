// Scanner and parser error recovery of the three input languages: the
// repairs, their located messages, global recovery, and random input.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "kdatc.h"
#include "kdindex.h"
#include "kderr.h"
#include "kdlang.h"
#include "kdparse.h"
#include "kdprecovery.h"
#include "kdsrecovery.h"
#include "kdscan.h"
#include "kdsrc.h"
#include "kdstr.h"
#include "stderr_capture.h"
#include "tree_text.h"

namespace {

using Strings = std::vector<std::string>;

std::string text_of(const kdtoken& t) { return kdstrget(t.string_id); }

// What the semantic entry saw: transitions as "p form q" (unfolded DAG),
// alternatives as "form" (sentence DAG), and "(-7,n)" after a global
// recovery.
Strings events;
bool record_semantic(int code, long action) {
  const kdpglobals_record& g = kdpglobals;
  if (code == KD_ERROR) events.push_back("(-7," + std::to_string(action) + ")");
  if (code != KD_ACTION) return true;
  if (kdplocals.record == &udag_tables && action == 1)
    events.push_back(text_of(g.stack[g.top - 2].token) + " " + text_of(*kdget_token(kdplocals.ptok_no - 2)) + " " +
                     text_of(g.stack[g.top].token));
  if (kdplocals.record == &sdag_tables && action == 1) events.push_back(text_of(g.stack[g.top].token));
  return true;
}

std::string show(const kdatc_node* n) { return tree_text(n, re_tables.tree_tables->T_node_name); }

class Recovery : public testing::Test {
 protected:
  void SetUp() override {
    kderr_mngr(KD_OPEN);
    kderr_mngr(KD_ERR_ZERO_COUNTS);
    kdstr_mngr(-2);
    kdparser(KD_OPEN, nullptr);
    path_ = testing::TempDir() + "recovery_input_" + std::to_string(::getpid()) + ".txt";
    events.clear();
  }
  void TearDown() override {
    kdparser(KD_FINAL, nullptr);
    kderr_mngr(KD_FINAL);
    remove(path_.c_str());
  }

  // Parses `text` from a file as the readers do; returns the parse's answer
  // and leaves the messages in `out`.
  bool parse(language_tables& r, const std::string& text, std::string* out) {
    FILE* f = fopen(path_.c_str(), "w");
    fputs(text.c_str(), f);
    fclose(f);
    f = fopen(path_.c_str(), "r");
    r.scanner_tables.scanner_recovery = kdsrecovery;
    r.parser_tables.parser_recovery = kdprecovery;
    r.parser_tables.semantic = &r == &re_tables ? kdatc : record_semantic;
    if (!messages_.clear()) ADD_FAILURE();
    kderr_mngr(KD_ERR_ZERO_COUNTS);
    kdsrc_mngr(KD_BEGIN, f, path_.c_str());
    kdsyntax(KD_INIT, &r);
    bool ok = kdsyntax(KD_ACTION, &r);
    tree_ = &r == &re_tables ? show(kdatcvar.current) + (kdatcvar.error ? " error" : "") : "";
    file_ = f;
    record_ = &r;
    finish_parse();
    *out = messages_.text();
    // Messages name the file: write it as "F".
    for (size_t at; (at = out->find(path_)) != std::string::npos;) out->replace(at, path_.size(), "F");
    return ok;
  }

  // A regular expression parsed and its tree kept until finish_parse.
  void parse_keeping_tree(const std::string& text, std::string* out) {
    FILE* f = fopen(path_.c_str(), "w");
    fputs(text.c_str(), f);
    fclose(f);
    file_ = fopen(path_.c_str(), "r");
    record_ = &re_tables;
    re_tables.scanner_tables.scanner_recovery = kdsrecovery;
    re_tables.parser_tables.parser_recovery = kdprecovery;
    re_tables.parser_tables.semantic = kdatc;
    kderr_mngr(KD_ERR_ZERO_COUNTS);
    kdsrc_mngr(KD_BEGIN, file_, path_.c_str());
    kdsyntax(KD_INIT, &re_tables);
    kdsyntax(KD_ACTION, &re_tables);
    *out = messages_.text();
  }
  void finish_parse() {
    kdsyntax(KD_CLOSE, record_);
    kdsrc_mngr(KD_END, nullptr, nullptr);
    fclose(file_);
  }

  // While alive, the regular expressions' tree pass asks for the
  // index-numbered node store.
  class IndexedNodes {
   public:
    explicit IndexedNodes(bool on) : saved_(re_tables.tree_tables) {
      if (!on) return;
      copy_ = *saved_;
      original_pass = copy_.tree_pass;
      copy_.tree_pass = [](int code) {
        bool r = original_pass ? original_pass(code) : true;
        if (code == KD_INIT) kdatcvar.index_store = true;
        return r;
      };
      re_tables.tree_tables = &copy_;
    }
    ~IndexedNodes() { re_tables.tree_tables = saved_; }

   private:
    static inline bool (*original_pass)(int) = nullptr;
    const KDT_tables* saved_;
    KDT_tables copy_{};
  };

  stderr_capture messages_;  // set up before SetUp, restored after TearDown
  std::string path_;
  std::string tree_;
  FILE* file_ = nullptr;
  language_tables* record_ = nullptr;
};

// The located message of a repair: echo, caret, header, text.
std::string at(const std::string& line, const std::string& caret, int l, int c, const std::string& text) {
  return "\n" + line + "\n" + caret + "|\b^\nF, line " + std::to_string(l) + ": column " + std::to_string(c) +
         ": " + text + "\n";
}

TEST_F(Recovery, LocalRepairsOfTheParser) {
  struct Case {
    language_tables* r;
    const char* text;
    std::string messages;
    Strings events;  // for the regular expressions: the tree
  } cases[] = {
      // A missing target state: "%state" is generic, so its insertion is an
      // error, not a warning.
      {&udag_tables, "##DAG BEGIN\n1 a 2\n2 b\n##DAG END\n",
       at("##DAG END", "", 4, 1, "Error:\t\"%state\" is inserted before \"eodag\"."), {"1 a 2", "2 b "}},
      // A missing end line at end of input (no line to echo there).
      {&udag_tables, "##DAG BEGIN\n1 a 2\n",
       "F, line 3: column 1: Warning:\t\"eodag\" is inserted before \"End Of File\".\n", {"1 a 2"}},
      // A word where a target state is expected is replaced.
      {&udag_tables, "##DAG BEGIN\n2 x y 3 b 4\n##DAG END\n",
       at("2 x y 3 b 4", "    ", 2, 5, "Error:\t\"y\" is replaced by \"%state\"."), {"2 x ", "3 b 4"}},
      // Fixed terminals: warnings.
      {&sdag_tables, "##SDAG BEGIN\n( a b ( c )\n##SDAG END\n",
       at("( a b ( c )", "      ", 2, 7, "Warning:\t\")\" is inserted before \"(\"."), {"a", "b", "c"}},
      {&sdag_tables, "##SDAG BEGIN\n( a ) ( )\n##SDAG END\n",
       at("( a ) ( )", "        ", 2, 9, "Error:\t\"%form\" is inserted before \")\"."), {"a", ""}},
      {&re_tables, "( a b\n", at("( a b", "      ", 1, 6, "Warning:\t\")\" is inserted before \"%eof\"."),
       {"RE_ROOT(SEQUENCE_S(word:a word:b) eof)"}},
      {&re_tables, "a | | b\n", at("a | | b", "    ", 1, 5, "Error:\t\"%word\" is inserted before \"|\"."),
       {"RE_ROOT(ALTERNATIVE_S(word:a word word:b) eof)"}},
      // Models are tried in order: replacing comes before deleting.
      {&re_tables, "a ) b\n", at("a ) b", "  ", 1, 3, "Warning:\t\")\" is replaced by \"|\"."),
       {"RE_ROOT(ALTERNATIVE_S(word:a word:b) eof)"}},
  };
  for (const Case& c : cases) {
    std::string out;
    events.clear();
    EXPECT_TRUE(parse(*c.r, c.text, &out)) << c.text;
    EXPECT_EQ(out, c.messages) << c.text;
    EXPECT_EQ(c.r == &re_tables ? Strings{tree_} : events, c.events) << c.text;
  }
}

TEST_F(Recovery, ScannerRepairs) {
  struct Case {
    language_tables* r;
    const char* text;
    std::string message;  // the scanner's message among the others
  } cases[] = {
      // A carriage return at the start of a token is deleted.
      {&udag_tables, "##DAG BEGIN\n1 a 2\n\r2 b 3\n##DAG END\n",
       at("\\r2 b 3", "", 3, 1, "Warning:\tThe invalid character \"\\r\" is deleted.")},
      // A star right after digits.
      {&udag_tables, "##DAG BEGIN\n1 a 2*\n##DAG END\n",
       at("1 a 2*", "     ", 2, 6, "Warning:\tThe invalid character \"*\" is deleted.")},
      // End of input right after a word: a blank (its class's first
      // character, the tab) ends it.
      {&re_tables, "a b", at("a b", "    ", 1, 4, "Warning:\tThe character \"\\t\" is inserted before \"End Of File\".")},
      // A "/" before a newline: the newline is neither deleted nor replaced,
      // and of the two characters that may not be inserted the one that
      // ends the comment on its line is, not the one that opens "/*".
      {&udag_tables, "##DAG BEGIN\n1 a 2 /\n2 b 3\n##DAG END\n",
       at("1 a 2 /", "        ", 2, 8, "Warning:\tThe character \"/\" is inserted before \"End Of Line\".")},
      // No repair at end of input.
      {&udag_tables, "##DAG BEGIN\n1 a 2\n##DAG END\n/* a", at("/* a", "     ", 4, 5, "Error:\tScanning stops on End Of File.")},
  };
  for (const Case& c : cases) {
    std::string out;
    parse(*c.r, c.text, &out);
    EXPECT_NE(out.find(c.message), std::string::npos) << c.text << "\n" << out;
  }
}

TEST_F(Recovery, GlobalRecoveryResumesOnAKeyTerminalOrStopsAtTheEnd) {
  std::string out;
  // Two garbage words between transitions: the expected terminals, then the
  // parse resumes on the next source state, dropping two stack entries.
  EXPECT_TRUE(parse(udag_tables, "##DAG BEGIN\n1 a 2\n2 b 3\nx y\n4 c 5\n##DAG END\n", &out));
  EXPECT_EQ(out, at("x y", "", 4, 1, "Error:\t\"eodag\", \"%state\" is expected") +
                     at("x y", "", 4, 1, "Error:\tGlobal recovery.") +
                     at("4 c 5", "", 5, 1, "Warning:\tParsing resumes on \"4\""));
  EXPECT_EQ(events, (Strings{"1 a 2", "(-7,2)", "4 c 5"}));
  // A transition with two words and no end line: the one follower is
  // forced, then nothing is left to resume on.
  events.clear();
  EXPECT_FALSE(parse(udag_tables, "##DAG BEGIN\n1 a b c\n", &out));
  EXPECT_EQ(out, at("1 a b c", "    ", 2, 5, "Error:\t\"%state\" is forced before \"b\".") +
                     at("1 a b c", "    ", 2, 5, "Error:\t\"eodag\", \"%state\" is expected") +
                     at("1 a b c", "    ", 2, 5, "Error:\tGlobal recovery.") +
                     "F, line 3: column 1: Error:\tParsing stops on End Of File.\n");
  EXPECT_EQ(events, Strings{"(-7,1)"});
}

TEST_F(Recovery, RegularExpressionTrees) {
  struct Case {
    const char* text;
    std::string tree;
  } cases[] = {
      {"t1 t2 | t3\n", "RE_ROOT(ALTERNATIVE_S(SEQUENCE_S(word:t1 word:t2) word:t3) eof)"},
      {"t1 ( t2 | t3 )? t4\n", "RE_ROOT(SEQUENCE_S(word:t1 OPTION(ALTERNATIVE_S(word:t2 word:t3)) word:t4) eof)"},
      {"t1 [|0.7|] t2*\n", "RE_ROOT(SEQUENCE_S(WORD_SEMLEX(word:t1 SEMLEX:0.7) KLEENE_STAR(word:t2)) eof)"},
      // A single passed symbol keeps its node; comments of "(" and ")" move
      // onto it, in front and after its rightmost leaf.
      {"{c1} ( a {c2} ) {c3} +\n", "RE_ROOT(KLEENE_PLUS(word:a{c1}{c2}{c3}) eof)"},
      // A comment after the last token goes to the rightmost leaf.
      {"a b\n{tail}", "RE_ROOT(SEQUENCE_S(word:a word:b) eof{tail})"},
      // After a global recovery the tree is an ERROR node and the flag is up.
      {"a ) ) b\n", "ERROR error"},
      {"a b ) ) c\n", "ERROR(word:a) error"},
  };
  // The same trees from both node stores.
  for (bool indexed : {false, true}) {
    IndexedNodes store(indexed);
    for (const Case& c : cases) {
      std::string out;
      parse(re_tables, c.text, &out);
      EXPECT_EQ(tree_, c.tree) << c.text << "\n" << out << (indexed ? "indexed store" : "");
    }
  }
}

void numbers_under(const kdatc_node* n, std::vector<int>* numbers) {
  for (const kdatc_node* c = n->son; c; c = c->brother) {
    numbers->push_back(c->node_no);
    numbers_under(c, numbers);
  }
}

// Index-numbered nodes: every node of a tree bigger than one line of the
// store has its own number, and erasing a subtree gives its numbers back.
TEST_F(Recovery, IndexedNodesAreNumberedAndGivenBack) {
  IndexedNodes store(true);
  std::string text = "( a";
  for (int k = 0; k < 150; k++) text += " t" + std::to_string(k) + (k % 3 ? "" : " |");
  text += " z ) *\n";
  std::string out;
  parse_keeping_tree(text, &out);
  const kdatc_node* root = kdatcvar.current;
  ASSERT_NE(root, nullptr) << out;
  std::vector<int> all{root->node_no};
  numbers_under(root, &all);
  std::vector<int> sorted = all;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end());
  EXPECT_GT(all.size(), 200u);
  EXPECT_EQ(kdatcvar.index.line_nb, 4);  // grown from one line of 64 nodes

  kdatc_node* star = root->son;  // KLEENE_STAR over the alternatives
  std::vector<int> under;
  numbers_under(star, &under);
  kdatc_sub_tree_erase(star);
  EXPECT_EQ(star->son, nullptr);
  EXPECT_EQ(star->son_count, 0);
  // Never-used slots are handed out first, then the freed ones.
  while (kdatcvar.index.index < kdatcvar.index.size) kdindex_seek(&kdatcvar.index);
  std::vector<int> again;
  for (size_t k = 0; k < under.size(); k++) again.push_back(kdindex_seek(&kdatcvar.index));
  std::sort(under.begin(), under.end());
  std::sort(again.begin(), again.end());
  EXPECT_EQ(again, under);
  finish_parse();
}

// A global recovery that discards a long run of stack entries (a run of "("
// after garbage, found by fuzzing): the tree still ends as an ERROR node,
// and nothing is read or written outside the stacks (the sanitizer run
// catches that).
TEST_F(Recovery, ARecoveryOverManyEntriesMakesAnErrorNode) {
  std::string text = "\xa5L\" t\\\xca  \x0e) t|* R)) \xff" + std::string(67, '(') + "}\xf1\xff(";
  std::string out;
  parse(re_tables, text, &out);
  EXPECT_NE(tree_.find("error"), std::string::npos) << tree_ << "\n" << out;
}

// Random bytes through each language: every parse ends, whatever the input.
TEST_F(Recovery, RandomInputAlwaysEnds) {
  std::mt19937 rng(20261215);
  const char* alphabet[] = {"##DAG BEGIN\n##DAG END\n0123 ab\"'\\/*{}#\r\n", "##SDAG BEGIN\n##SDAG END\n()[|]ab 1\"'\\{}\n",
                            "()|*+?[|]ab %\\{}\n\t"};
  language_tables* languages[] = {&udag_tables, &sdag_tables, &re_tables};
  for (int l = 0; l < 3; l++) {
    std::string chars = alphabet[l];
    for (int round = 0; round < 150; round++) {
      std::string text;
      int length = static_cast<int>(rng() % 40);
      for (int k = 0; k < length; k++)
        text += rng() % 4 ? chars[rng() % chars.size()] : static_cast<char>(1 + rng() % 255);
      std::string out;
      parse(*languages[l], text, &out);
    }
  }
}

TEST(RecoveryDeathTest, UnknownCodes) {
  kdstderr = stderr;
  EXPECT_EXIT(kdsrecovery(-4, 1, nullptr), testing::ExitedWithCode(1),
              "The function \"kdsrecovery\" is out of date with respect to its specification.\n");
  EXPECT_EXIT(kdprecovery(-4), testing::ExitedWithCode(1),
              "The function \"kdprecovery\" is out of date with respect to its specification.\n");
  EXPECT_EXIT(kdatc(-2, 0), testing::ExitedWithCode(1),
              "The function \"kdatc\" is out of date with respect to its specification.\n");
}

}  // namespace

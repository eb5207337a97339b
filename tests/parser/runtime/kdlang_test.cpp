// The three input languages read through their generated tables: token
// streams, the semantic calls of the parse driver, comments and the
// lexical-error hook.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "kderr.h"
#include "kdlang.h"
#include "kdparse.h"
#include "kdscan.h"
#include "kdsrc.h"
#include "kdstr.h"

namespace {

std::string text_of(const kdtoken& t) { return kdstrget(t.string_id); }

// One token as "code:text@line:column", with "#comment" when it has one.
std::string show(const kdtoken& t) {
  std::ostringstream o;
  o << t.code << ":" << text_of(t) << "@" << t.source_index.line << ":" << t.source_index.column;
  if (t.comment) o << "#" << t.comment;
  return o.str();
}

// ---------------------------------------------------------------- hooks

// Every call of the semantic entry: the phase codes as "(code)", the
// reductions as "production/action[rhs entries](text of token ptok_no - 1)",
// an entry being its token's text, or "_line:column" for a non-terminal (the
// position is all that an empty right-hand side defines).
std::vector<std::string> calls;
bool record_semantic(int code, long action) {
  if (code != KD_ACTION) {
    calls.push_back("(" + std::to_string(code) + ")");
    return true;
  }
  const kdpglobals_record& g = kdpglobals;
  std::string s = std::to_string(g.reduce) + "/" + std::to_string(action) + "[";
  for (int k = g.top - g.pspl; k <= g.top; k++) {
    const kdtoken& t = g.stack[k].token;
    s += k > g.top - g.pspl ? " " : "";
    s += t.code ? text_of(t)
                : "_" + std::to_string(t.source_index.line) + ":" + std::to_string(t.source_index.column);
  }
  s += "](" + text_of(*kdget_token(kdplocals.ptok_no - 1)) + ")";
  calls.push_back(s);
  return true;
}

// Lexical errors: the character and its position, then the scanner gives up
// (or deletes the character when `recovery_deletes` is set).
std::vector<std::string> lexical_errors;
bool recovery_deletes = false;
bool record_lexical_error(int code, int state, int* cls) {
  if (code != KD_ACTION) return true;
  std::ostringstream o;
  o << kdsrcmngr.current_char << "@" << kdsrcmngr.line << ":" << kdsrcmngr.column;
  lexical_errors.push_back(o.str());
  EXPECT_GE(state, 1);
  EXPECT_EQ(*cls, kdsvar.tables.S_char_to_simple_class[kdsrcmngr.current_char]);
  if (!recovery_deletes || kdsrcmngr.current_char == -1) return false;
  kdnext_char();
  *cls = kdsvar.tables.S_char_to_simple_class[kdsrcmngr.current_char];
  return true;
}

// Syntax errors: what has been executed when the recovery is asked.
std::vector<std::string> syntax_errors;
bool record_syntax_error(int code) {
  if (code != KD_ACTION) return true;
  syntax_errors.push_back("state " + std::to_string(kdplocals.recovery_state) + " at token " +
                          std::to_string(kdplocals.atok_no) + " after " + std::to_string(calls.size()) +
                          " calls");
  return false;
}

class Language : public testing::Test {
 protected:
  void SetUp() override {
    kdstderr = stderr;
    calls.clear();
    lexical_errors.clear();
    syntax_errors.clear();
    recovery_deletes = false;
    kdstr_mngr(-2);
    kdparser(KD_OPEN, nullptr);
  }
  void TearDown() override {
    for (language_tables* r : {&udag_tables, &sdag_tables, &re_tables}) {
      r->parser_tables.semantic = nullptr;
      r->parser_tables.parser_recovery = nullptr;
      r->scanner_tables.scanner_recovery = nullptr;
    }
    kdparser(KD_FINAL, nullptr);
  }

  static void hook(language_tables& r) {
    r.parser_tables.semantic = record_semantic;
    r.parser_tables.parser_recovery = record_syntax_error;
    r.scanner_tables.scanner_recovery = record_lexical_error;
  }

  // Scans the whole text; returns every token after the pseudo token 0.
  static std::vector<std::string> tokens(language_tables& r, const char* text) {
    hook(r);
    lexical_errors.clear();
    kdsrc_mngr(KD_BEGIN, nullptr, text);
    kdsyntax(KD_INIT, &r);
    r.scanner(KD_BEGIN, &r);
    r.parser(KD_BEGIN, &r);
    std::vector<std::string> out;
    do {
      kdscan_it();
      out.push_back(show(*kdget_token(kdplocals.Mtok_no)));
    } while (kdget_token(kdplocals.Mtok_no)->code != r.scanner_tables.terminal_count);
    kdsyntax(KD_CLOSE, &r);
    kdsrc_mngr(KD_END, nullptr, nullptr);
    return out;
  }

  // Parses the text as the readers do; returns the parse's answer.
  static bool parse(language_tables& r, const char* text) {
    hook(r);
    calls.clear();
    kdsrc_mngr(KD_BEGIN, nullptr, text);
    kdsyntax(KD_INIT, &r);
    bool ok = kdsyntax(KD_ACTION, &r);
    kdsyntax(KD_CLOSE, &r);
    kdsrc_mngr(KD_END, nullptr, nullptr);
    return ok;
  }
};

using Strings = std::vector<std::string>;

TEST_F(Language, TablesCarryTheFixedTerminalsAndCounts) {
  struct Case {
    language_tables* r;
    Strings names;
    int nt_count, prod_count;
  } cases[] = {
      {&udag_tables, {"bodag", "eodag", "%form", "%state", "End Of File"}, 4, 6},
      {&sdag_tables, {"bodag", "eodag", "(", ")", "%form", "%SEMLEX", "End Of File"}, 7, 11},
      {&re_tables, {"%eof", "|", "*", "+", "?", "(", ")", "%word", "%SEMLEX", "End Of File"}, 8, 17},
  };
  for (const Case& c : cases) {
    const auto& st = c.r->scanner_tables;
    const auto& pt = c.r->parser_tables;
    EXPECT_EQ(c.r->magic, 52113);
    ASSERT_EQ(st.terminal_count, static_cast<int>(c.names.size()));
    for (int t = 1; t <= st.terminal_count; t++) EXPECT_EQ(st.S_adrp[t], c.names[t - 1]);
    EXPECT_EQ(pt.eof_code, st.terminal_count);
    EXPECT_EQ(pt.nt_count, c.nt_count);
    EXPECT_EQ(pt.prod_count, c.prod_count);
    EXPECT_STREQ(c.r->err_titles[2], "\002Error:\t");
    EXPECT_EQ(kdP_access(pt.t_bases[pt.final_state], pt.eof_code), -pt.reduction_bound);
  }
  EXPECT_EQ(re_tables.tree_tables->T_node_name[1], std::string("ERROR"));
  EXPECT_EQ(udag_tables.tree_tables, nullptr);
}

TEST_F(Language, UnfoldedDagTokensAndTransitions) {
  const char* text = "##DAG BEGIN\n1 t1 2\n2 t5 3\n##DAG END\n";
  EXPECT_EQ(tokens(udag_tables, text),
            (Strings{"1:@1:1", "4:1@2:1", "3:t1@2:3", "4:2@2:6", "4:2@3:1", "3:t5@3:3", "4:3@3:6",
                     "2:@4:1", "5:@5:1"}));
  // The scanner reads up to End Of File; the reader then ends the sentence
  // with a copy of "eodag" coded End Of File, as here.
  EXPECT_TRUE(parse(udag_tables, "##DAG BEGIN\n1 t1 2\n2 t5 3\n##DAG END\n"));
  EXPECT_EQ(calls, (Strings{"(-3)", "(-4)", "4/0[t1](t1)", "6/1[1 _2:3 2](2)", "3/0[_2:1](2)", "4/0[t5](t5)",
                            "6/1[2 _3:3 3](3)", "2/0[_2:1 _3:1](3)", "1/0[ _2:1 ]()", "(-8)", "(-9)", "(-10)"}));
}

TEST_F(Language, UnfoldedDagLexis) {
  struct Case {
    const char* text;
    Strings tokens;
  } cases[] = {
      {"1 17 2\n", {"4:1@1:1", "4:17@1:3", "4:2@1:6", "5:@2:1"}},
      // Begin and end lines: blanks around DAG, anything after the keyword.
      {"##  DAG\tEND trailing\n##DAGBEGIN\n", {"2:@1:1", "1:@2:1", "5:@3:1"}},
      // Other "#" lines are comments; the next token keeps its own position.
      {"# note\n#\n##DAX\n7\n", {"4:7@4:1", "5:@5:1"}},
      // A word takes everything up to a separator; numbers stop at a non-digit.
      {"a#*/\"{}b 12x \n", {"3:a#*/\"{}b@1:1", "4:12@1:10", "3:x@1:12", "5:@2:1"}},
      // Quoted forms with their escapes.
      {"\"a\\\"b\\\\\" 'it''s' \n", {"3:a\"b\\@1:1", "3:it@1:10", "3:s@1:14", "5:@2:1"}},
      {"'a b' \"\" \n", {"3:a b@1:1", "3:@1:7", "5:@2:1"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tokens(udag_tables, c.text), c.tokens) << c.text;
    EXPECT_EQ(lexical_errors, Strings{}) << c.text;
  }
}

// A quoted form or an annotation that cannot go on is closed by the
// language itself, with an error where it began; the recovery is not
// called, and the next line is read as it stands.
TEST_F(Language, QuotesAndAnnotationsEndWithTheirLine) {
  struct Case {
    language_tables* r;
    const char* text;
    Strings tokens;
  } cases[] = {
      {&udag_tables, "'a\nb 2\n", {"3:a@1:1", "3:b@2:1", "4:2@2:3", "5:@3:1"}},
      {&udag_tables, "\"a\\\n3\n", {"3:a@1:1", "4:3@2:1", "5:@3:1"}},  // an escaped newline too
      {&sdag_tables, "[|1 x\n", {"6:1@1:1", "5:x@1:5", "7:@2:1"}},    // at a blank
      {&sdag_tables, "[|1\n( x\n", {"6:1@1:1", "3:@2:1", "5:x@2:3", "7:@3:1"}},
      {&sdag_tables, "[\nx\n", {"6:@1:1", "5:x@2:1", "7:@3:1"}},
      {&re_tables, "[|1\nb\n", {"9:1@1:1", "1:@1:4", "8:b@2:1", "1:@2:2", "10:@3:1"}},
      // A comment, nested or not, ends with its line in an expression.
      {&re_tables, "a {c {d}\nb\n", {"8:a@1:1", "1:@1:9#{c {d}", "8:b@2:1", "1:@2:2", "10:@3:1"}},
  };
  for (const Case& c : cases) {
    kderr_mngr(KD_ERR_ZERO_COUNTS);
    EXPECT_EQ(tokens(*c.r, c.text), c.tokens) << c.text;
    EXPECT_EQ(lexical_errors, Strings{}) << c.text;
    EXPECT_EQ(kderrmngr.nbmess[2], 1) << c.text;
  }
}

TEST_F(Language, CommentsGoToTheNextToken) {
  struct Case {
    language_tables* r;
    const char* text;
    Strings tokens;
  } cases[] = {
      {&udag_tables, "{c1} {c2}\n1 /* x */ 2 // y\n3\n", {"4:1@2:1#{c2}", "4:2@2:11", "4:3@3:1", "5:@4:1"}},
      {&udag_tables, "{a{b}c\\}d} 5 {tail}", {"4:5@1:12#{a{b}c\\}d}", "5:@1:20#{tail}"}},
      {&sdag_tables, "{w} ( x ) ", {"3:@1:5#{w}", "5:x@1:7", "4:@1:9", "7:@1:11"}},
      {&re_tables, "a {n{e}st} b % rest\n", {"8:a@1:1", "8:b@1:12#{n{e}st}", "1:@1:20", "10:@2:1"}},
  };
  for (const Case& c : cases) EXPECT_EQ(tokens(*c.r, c.text), c.tokens) << c.text;
}

TEST_F(Language, SentenceDagTokensAndPositions) {
  const char* text = "##SDAG BEGIN\nword1 ( t1 t2 [|0.5|] ) ( t3 )\n##SDAG END\n";
  EXPECT_EQ(tokens(sdag_tables, text),
            (Strings{"1:@1:1", "5:word1@2:1", "3:@2:7", "5:t1@2:9", "5:t2@2:12", "6:0.5@2:15", "4:@2:23",
                     "3:@2:25", "5:t3@2:27", "4:@2:30", "2:@3:1", "7:@4:1"}));
  EXPECT_TRUE(parse(sdag_tables, text));
  // Head (2), forms (1) and alternatives (4 plain, 3 annotated) see their
  // last token at ptok_no - 1; an empty side (positions, 3; head, 6) takes
  // the position of the token that follows.
  EXPECT_EQ(calls, (Strings{"(-3)", "(-4)", "3/0[]()", "5/2[word1](word1)", "11/1[t1](t1)", "7/4[_2:9](t1)",
                            "10/0[_2:9](t1)", "11/1[t2](t2)", "8/3[_2:12 0.5](0.5)", "9/0[_2:9 _2:12](0.5)",
                            "4/5[_2:1  _2:9 ]()", "2/0[_2:1 _2:1]()", "6/6[]()", "11/1[t3](t3)", "7/4[_2:27](t3)",
                            "10/0[_2:27](t3)", "4/5[_2:25  _2:27 ]()", "2/0[_2:1 _2:25]()", "1/0[ _2:1 ]()",
                            "(-8)", "(-9)", "(-10)"}));
}

TEST_F(Language, SentenceDagLexis) {
  struct Case {
    const char* text;
    Strings tokens;
  } cases[] = {
      // An annotation needs a separator before it; inside a word it is text.
      {"t2[|0.5|] ", {"5:t2[|0.5|]@1:1", "7:@1:11"}},
      // Words end at parentheses and quotes.
      {"a(b)c'q' ", {"5:a@1:1", "3:@1:2", "5:b@1:3", "4:@1:4", "5:c@1:5", "5:q@1:6", "7:@1:10"}},
      // A backslash keeps the next character of an annotation.
      {"[|x\\|\\ y|] ", {"6:x| y@1:1", "7:@1:12"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tokens(sdag_tables, c.text), c.tokens) << c.text;
    EXPECT_EQ(lexical_errors, Strings{}) << c.text;
  }
}

TEST_F(Language, RegularExpressionTokensAndTreeActions) {
  EXPECT_EQ(tokens(re_tables, "t1 t2 | t3\n"),
            (Strings{"8:t1@1:1", "8:t2@1:4", "2:@1:7", "8:t3@1:9", "1:@1:11", "10:@2:1"}));
  EXPECT_TRUE(parse(re_tables, "t1 t2 | t3\n"));
  EXPECT_EQ(calls, (Strings{"(-3)", "(-4)", "16/5[t1](t1)", "15/0[_1:1](t1)", "10/0[_1:1](t1)", "16/5[t2](t2)",
                            "15/0[_1:4](t2)", "10/0[_1:4](t2)", "9/6[_1:1 _1:4](t2)", "6/0[_1:1](t2)",
                            "16/5[t3](t3)", "15/0[_1:9](t3)", "10/0[_1:9](t3)", "7/0[_1:9](t3)",
                            "5/6[_1:1  _1:9](t3)", "2/0[_1:1](t3)", "1/1[_1:1 ]()", "(-8)", "(-9)", "(-10)"}));
  struct Case {
    const char* text;
    Strings tokens;
  } cases[] = {
      {"t1 [|0.7|] t2\n", {"8:t1@1:1", "9:0.7@1:4", "8:t2@1:12", "1:@1:14", "10:@2:1"}},
      {"(a|b)*+?\n", {"6:@1:1", "8:a@1:2", "2:@1:3", "8:b@1:4", "7:@1:5", "3:@1:6", "4:@1:7", "5:@1:8",
                      "1:@1:9", "10:@2:1"}},
      // Brackets are word characters; "[" alone starts a word; escapes.
      {"[a] [ \\|x \\\nc\n", {"8:[a]@1:1", "8:[@1:5", "8:|x@1:7", "8:c@2:1", "1:@2:2", "10:@3:1"}},
      {"\r\f\n", {"8:\r\f@1:1", "1:@1:3", "10:@2:1"}},
  };
  for (const Case& c : cases) EXPECT_EQ(tokens(re_tables, c.text), c.tokens) << c.text;
  EXPECT_EQ(lexical_errors, Strings{});
}

TEST_F(Language, RegularExpressionGrammar) {
  // Only "production/action" of each reduction.
  auto reductions = [] {
    std::string out;
    for (const std::string& c : calls)
      if (c[0] != '(') out += c.substr(0, c.find('[')) + " ";
    return out;
  };
  struct Case {
    const char* text;
    const char* reductions;
  } cases[] = {
      // item -> ( re ), factor -> item ? (OPTION), sequences of three.
      {"t1 ( t2 | t3 )? t4\n",
       "16/5 15/0 10/0 16/5 15/0 10/0 7/0 16/5 15/0 10/0 7/0 5/6 2/0 14/0 13/1 9/6 16/5 15/0 10/0 8/2 6/0 3/0 1/1 "},
      // word -> %word %SEMLEX (WORD_SEMLEX), star and plus, choices of three.
      {"a [|0.7|] | b* | c+\n",
       "17/1 15/0 10/0 7/0 16/5 15/0 11/1 7/0 5/6 16/5 15/0 12/1 7/0 4/2 2/0 1/1 "},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(parse(re_tables, c.text)) << c.text;
    EXPECT_EQ(reductions(), c.reductions) << c.text;
  }
}

TEST_F(Language, SyntaxErrorsReachTheParserRecovery) {
  struct Case {
    language_tables* r;
    const char* text;
    int error_token;  // the look-ahead token when the error is found
  } cases[] = {
      {&udag_tables, "##DAG BEGIN\n##DAG END\n", 2},    // a dag has a transition
      {&udag_tables, "##DAG BEGIN\n1 a\n", 4},          // a target state is missing
      {&sdag_tables, "##SDAG BEGIN\n( )\n##SDAG END\n", 3},  // empty parentheses
      {&sdag_tables, "##SDAG BEGIN\nw ( a ) v\n", 7},   // a head without alternatives
      {&re_tables, "t1 |\n", 3},
      {&re_tables, "( t1\n", 3},
      {&re_tables, "\n", 1},                              // an empty expression
  };
  for (const Case& c : cases) {
    syntax_errors.clear();
    EXPECT_FALSE(parse(*c.r, c.text)) << c.text;
    ASSERT_EQ(syntax_errors.size(), 1u) << c.text;
    EXPECT_NE(syntax_errors[0].find("at token " + std::to_string(c.error_token) + " "), std::string::npos)
        << c.text << ": " << syntax_errors[0];
  }
}

TEST_F(Language, LexicalErrorsReachTheScannerRecovery) {
  struct Case {
    language_tables* r;
    const char* text;
    std::string error;  // character code @ line:column
  } cases[] = {
      {&udag_tables, "\r1 2", "13@1:1"},           // carriage return at a token start
      {&udag_tables, "12*", "42@1:3"},              // star right after digits
      {&udag_tables, "abc", "-1@1:4"},              // end of input right after a word
      {&udag_tables, "1 #x\n", "35@1:3"},            // "#" after a token of its line
      {&udag_tables, "\"a\\x\"", "120@1:4"},        // backslash before another character
      {&udag_tables, "/x", "120@1:2"},              // "/" starting nothing
      {&udag_tables, "/* a", "-1@1:5"},             // end of input inside a comment
      {&udag_tables, "{a{b}", "-1@1:6"},            // unbalanced braces
      {&sdag_tables, "[x", "120@1:2"},              // "[" without "|"
      {&sdag_tables, "[|1|x", "120@1:5"},           // "|" without "]"
      {&sdag_tables, "a} ", "125@1:2"},             // closing brace inside a word
      {&sdag_tables, "| ", "124@1:1"},              // bar at a token start
      {&re_tables, "a\\ b\n", "32@1:3"},            // backslash before a separator
      {&re_tables, "ab", "-1@1:3"},                 // end of input right after a word
      {&re_tables, "}\n", "125@1:1"},               // closing brace at a token start
  };
  for (const Case& c : cases) {
    lexical_errors.clear();
    Strings got = tokens(*c.r, c.text);
    EXPECT_EQ(lexical_errors, Strings{c.error}) << c.text;
    // Without a recovery the error token is End Of File.
    EXPECT_EQ(got.back().substr(0, got.back().find(':')), std::to_string(c.r->scanner_tables.terminal_count))
        << c.text;
  }
  // A recovery that deletes the character lets the scanner go on.
  recovery_deletes = true;
  lexical_errors.clear();
  // (The token keeps the position where it started, at the first deletion.)
  EXPECT_EQ(tokens(udag_tables, "1 \r\r2 \n"), (Strings{"4:1@1:1", "4:2@1:3", "5:@2:1"}));
  EXPECT_EQ(lexical_errors, (Strings{"13@1:3", "13@1:4"}));
}

TEST_F(Language, ActionsRunOneTokenLate) {
  // The form "b" is reduced while "eodag" is the look-ahead, which is wrong
  // (a target state is missing): that reduction has not run at the error.
  EXPECT_FALSE(parse(udag_tables, "##DAG BEGIN\n1 a 2\n3 b\n##DAG END\n"));
  EXPECT_EQ(calls, (Strings{"(-3)", "(-4)", "4/0[a](a)", "6/1[1 _2:3 2](2)", "3/0[_2:1](2)", "(-8)", "(-9)",
                            "(-10)"}));
  ASSERT_EQ(syntax_errors.size(), 1u);
  EXPECT_NE(syntax_errors[0].find("at token 7 after 5 calls"), std::string::npos) << syntax_errors[0];
  // A text whose first token is already wrong: no action has run.
  calls.clear();
  syntax_errors.clear();
  EXPECT_FALSE(parse(udag_tables, "1 t1 2\n"));
  EXPECT_EQ(calls, (Strings{"(-3)", "(-4)", "(-8)", "(-9)", "(-10)"}));
  ASSERT_EQ(syntax_errors.size(), 1u);
  EXPECT_NE(syntax_errors[0].find("at token 1 after 2 calls"), std::string::npos) << syntax_errors[0];
}

TEST_F(Language, ALanguageReadsTheSameTextAgain) {
  const char* text = "##SDAG BEGIN\n( a [|1|] b ) c ( d )\n##SDAG END\n";
  EXPECT_TRUE(parse(sdag_tables, text));
  Strings first = calls;
  calls.clear();
  kdstr_mngr(-2);
  EXPECT_TRUE(parse(sdag_tables, text));
  EXPECT_EQ(calls, first);
}

TEST(LanguageDeathTest, UnknownCodesAndGarbledTables) {
  kdstderr = stderr;
  EXPECT_EXIT(kdsyntax(KD_BEGIN, &udag_tables), testing::ExitedWithCode(1),
              "The function \"kdsyntax\" is out of date with respect to its specification.\n");
  EXPECT_EXIT(kdscanner(-16, &udag_tables), testing::ExitedWithCode(1),
              "The function \"kdscanner\" is out of date with respect to its specification.\n");
  EXPECT_EXIT(kdparser(-12, &udag_tables), testing::ExitedWithCode(1),
              "The function \"kdparser\" is out of date with respect to its specification because "
              "\"what_to_do\" has value -12 = 0xfffffffffffffff4\n");
  language_tables garbled = re_tables;
  garbled.magic = 4711;
  EXPECT_EXIT(kdscanner(KD_INIT, &garbled), testing::ExitedWithCode(3), "\nSCANNER: Tables garbled, code 4711.\n");
  EXPECT_EXIT(kdparser(KD_INIT, &garbled), testing::ExitedWithCode(3), "\nPARSER: Tables garbled, code 4711.\n");
}

}  // namespace

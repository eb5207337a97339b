// The scanner's look-ahead states, the tokens a scanner action builds, the
// built-in actions and predicates and the include action, on a small
// language generated for these tests (tests/data/lalr/scan_test.lang); the
// keyword check, user predicates and the token end that runs a scanner
// action on a hand-made one.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "kderr.h"
#include "kdlang.h"
#include "kdmem.h"
#include "kdparse.h"
#include "kdscan.h"
#include "kdsrc.h"
#include "kdsrecovery.h"
#include "kdstr.h"
#include "stderr_capture.h"

extern language_tables scan_test_tables;

// What the scanner asked its action entry for: "end <param>" at the end of
// an include.
std::vector<std::string> scan_test_calls;
// The scanner state the action entry sees at the end of an include: the
// text after the mark, counter 1 and the position of the token being built.
std::vector<std::string> scan_test_include_ends;
// When set, the action leaves the token without a code.
bool scan_test_forgets_code = false;

// Action 1 makes a sigil of the text; action 2 notes the end of an include.
bool scan_test_action(int code, int arg) {
  if (code != KD_ACTION) return true;
  if (arg == 1 && !scan_test_forgets_code) {
    kdsvar.token.code = 7;  // "sigil"
    kdsvar.token.string_id = kdstr2save(kdsvar.text, static_cast<size_t>(kdsvar.text_length));
  } else if (arg == 2) {
    scan_test_calls.push_back("end " + std::to_string(arg) + " at " + std::to_string(kdsrcmngr.line) + ":" +
                              std::to_string(kdsrcmngr.column));
    const kdsvar_record& s = kdsvar;
    std::string text(s.text, static_cast<size_t>(s.text_length));
    scan_test_include_ends.push_back(text.substr(s.mark >= 0 ? static_cast<size_t>(s.mark) : 0) + " [" +
                                     std::to_string(s.counters[1]) + "] from " +
                                     std::to_string(s.token.source_index.line) + ":" +
                                     std::to_string(s.token.source_index.column));
  }
  return true;
}

namespace {

using Strings = std::vector<std::string>;

// One token as "terminal:text@line:column", with the source name in front
// when `named`.
std::string show(const kdtoken& t, bool named) {
  std::ostringstream o;
  if (named) o << t.source_index.file_name << " ";
  o << kdsvar.tables.S_adrp[t.code] << ":" << kdstrget(t.string_id) << "@"
    << t.source_index.line << ":" << t.source_index.column;
  return o.str();
}

// A hand-made language for the commands the generator does not write.
// Words are checked against the keywords (command 3, else "id"); a
// directive ".word" is upper-cased by a built-in action and checked, an
// unknown one being erased (command 5); a number ends as "num" when a user
// predicate finds its last digit even, else as "odd" through the negated
// predicate (command 6).
namespace kw {

enum Terminal { ID = 1, IF, THEN, NUM, ODD, END, END_OF_FILE };
enum Class { BLANK = 3, LETTER, DOT, DIGIT, OTHER };
enum State { START = 1, WORD, DIRECTIVE, NUMBER };
const char* const names[] = {"", "id", "if", "then", "num", "odd", "END", "End Of File"};

constexpr unsigned short command(int c, int arg, int flags = 0) {
  return static_cast<unsigned short>(c << 12 | flags | arg);
}
constexpr int kKeepNext = KDS_KEEP | KDS_NEXT;

const kds_action_entry entries[] = {
    {},
    {command(5, 0), 7, 0, 1, 0},    // upper-case the whole text, then the keyword check
    {command(4, NUM), 5, 0, 0, 1},  // user predicate 5: the last digit is even
    {command(6, ODD), 5, 1, 0, 1},  // the same, negated
    {command(0, 0), 0, 0, 1, 1},    // always: an error
};

// What the scanner action was asked to do: "<code> <text>".
Strings calls;

int keyword(const char* text, int length) {
  const std::string t(text, static_cast<size_t>(length));
  return t == "if" ? IF : t == "then" ? THEN : t == "END" ? END : 0;
}

bool action(int code, int arg) {
  const std::string text(kdsvar.text, static_cast<size_t>(kdsvar.text_length));
  if (code == KD_PREDICATE) return arg == 5 && (text.back() - '0') % 2 == 0;
  if (code == KD_ACTION) calls.push_back(std::to_string(arg) + " " + text);
  return true;
}

language_tables& record() {
  static unsigned short rows[NUMBER + 1][OTHER + 1];
  static const unsigned short* matrix[NUMBER + 1];
  static unsigned char classes[128 + 256];
  static language_tables r{};
  // Class 1 stays 0 in every row: no look-ahead state.
  for (int c = 2; c <= OTHER; c++) {
    rows[START][c] = command(0, 0);
    rows[WORD][c] = command(3, ID);
    rows[DIRECTIVE][c] = command(9, 1);
    rows[NUMBER][c] = command(9, 2);
  }
  rows[START][2] = command(4, END_OF_FILE);
  rows[START][BLANK] = command(4, 0, KDS_NEXT);
  rows[START][LETTER] = command(2, WORD, kKeepNext);
  rows[START][DOT] = command(2, DIRECTIVE, KDS_NEXT);
  rows[START][DIGIT] = command(2, NUMBER, kKeepNext);
  rows[WORD][LETTER] = rows[DIRECTIVE][LETTER] = command(1, 0, kKeepNext);
  rows[NUMBER][DIGIT] = command(1, 0, kKeepNext);
  for (int s = START; s <= NUMBER; s++) matrix[s] = rows[s];
  for (unsigned char& c : classes) c = OTHER;
  unsigned char* by_char = classes + 128;
  for (int ch : {' ', '\t', '\n'}) by_char[ch] = BLANK;
  for (int ch = 'a'; ch <= 'z'; ch++) by_char[ch] = by_char[ch - 'a' + 'A'] = LETTER;
  for (int ch = '0'; ch <= '9'; ch++) by_char[ch] = DIGIT;
  by_char['.'] = DOT;

  r.magic = KD_TABLES_MAGIC;
  r.scanner = kdscanner;
  r.parser = kdparser;
  kdscanner_tables& t = r.scanner_tables;
  t.last_char_code = 255;
  t.terminal_count = END_OF_FILE;
  t.class_count = OTHER;
  t.state_count = NUMBER;
  t.S_transition_matrix = matrix;
  t.KDS_action_or_prdct_code = entries;
  t.S_adrp = names;
  t.S_char_to_simple_class = by_char;
  t.scanner_action = action;
  t.keyword_check = keyword;
  r.parser_tables.eof_code = END_OF_FILE;
  r.err_titles[0] = "";
  r.err_titles[1] = "\001Warning:\t";
  r.err_titles[2] = "\002Error:\t";
  return r;
}

}  // namespace kw

class Scanner : public testing::Test {
 protected:
  void SetUp() override {
    kdstderr = stderr;
    scan_test_calls.clear();
    scan_test_include_ends.clear();
    scan_test_forgets_code = false;
    kdstr_mngr(-2);
    kdparser(KD_OPEN, nullptr);
    char pattern[] = "/tmp/scan_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    kdparser(KD_FINAL, nullptr);
    std::string cmd = "rm -rf '" + dir_ + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
  }

  // Writes a file in the test's folder; returns its path.
  std::string file(const std::string& name, const std::string& text) {
    std::string path = dir_ + "/" + name;
    FILE* f = fopen(path.c_str(), "w");
    EXPECT_NE(f, nullptr) << path;
    if (f) {
      fputs(text.c_str(), f);
      fclose(f);
    }
    return path;
  }

  // Scans the text up to End Of File; every token after the pseudo token 0.
  // `begun`, when given, runs once the scanner has begun (its first
  // character read), before the first token.
  static Strings tokens(const std::string& text, bool named = false, language_tables& r = scan_test_tables,
                        const std::function<void()>& begun = nullptr) {
    kdsrc_mngr(KD_BEGIN, nullptr, text.c_str());
    return scan_source(named, r, begun);
  }

  // The same, the text read from the file `path`.
  static Strings file_tokens(const std::string& path, language_tables& r = scan_test_tables,
                             const std::function<void()>& begun = nullptr) {
    FILE* f = fopen(path.c_str(), "r");
    EXPECT_NE(f, nullptr) << path;
    if (!f) return {};
    kdsrc_mngr(KD_BEGIN, f, path.c_str());
    Strings out = scan_source(false, r, begun);
    fclose(f);
    return out;
  }

  // Scans the source begun up to End Of File, and ends it.
  static Strings scan_source(bool named, language_tables& r, const std::function<void()>& begun = nullptr) {
    kdsyntax(KD_INIT, &r);
    r.scanner(KD_BEGIN, &r);
    r.parser(KD_BEGIN, &r);
    if (begun) begun();
    Strings out;
    do {
      kdscan_it();
      out.push_back(show(*kdget_token(kdplocals.Mtok_no), named));
    } while (kdget_token(kdplocals.Mtok_no)->code != r.scanner_tables.terminal_count && out.size() < 1000);
    EXPECT_EQ(kdsvar.include_depth, 0);
    kdsyntax(KD_CLOSE, &r);
    kdsrc_mngr(KD_END, nullptr, nullptr);
    return out;
  }

  std::string dir_;
};

TEST_F(Scanner, LookAheadStatesDecideWithoutConsuming) {
  struct Case {
    const char* text;
    Strings tokens;
  } cases[] = {
      // One look-ahead character, with the start of a line seen at the look
      // position: a heading, not when a blank comes before the "=".
      {"Title\n===\nnext", {"heading:Title@1:1", "word:next@3:1", "End Of File:@3:5"}},
      {"Title =x", {"word:Title@1:1", "=:@1:7", "word:x@1:8", "End Of File:@1:9"}},
      {"Title\n\n=", {"word:Title@1:1", "=:@3:1", "End Of File:@3:2"}},
      // Two: a time, or the int ends before the colon, which is read again.
      {"12:30 12:3 12:x 7",
       {"time:12:30@1:1", "int:12@1:7", "::@1:9", "int:3@1:10", "int:12@1:12", "::@1:14", "word:x@1:15",
        "int:7@1:17", "End Of File:@1:18"}},
      // End of input inside the look-ahead.
      {"12:", {"int:12@1:1", "::@1:3", "End Of File:@1:4"}},
      {"12:3", {"int:12@1:1", "::@1:3", "int:3@1:4", "End Of File:@1:5"}},
  };
  for (const Case& c : cases) EXPECT_EQ(tokens(c.text), c.tokens) << c.text;
}

TEST_F(Scanner, AFileGivesTheTokensOfTheSameTextInAString) {
  // A file is read straight from its stream, a string through the general
  // step: the same tokens, texts and coordinates, across look-ahead (in and
  // out of the buffer it fills), blank lines, a token text that outgrows the
  // scanner's first buffer, and the tokens a scanner action ends.
  const std::string texts[] = {
      "Title\n===\nnext",
      "Title =x\n\n\n  Title\n\n=",
      "12:30 12:3 12:x 7\n\t12:",
      "12:3",
      std::string(300, 'w') + "\n" + std::string(130, '7') + ":45 end",
      "$0 $1\n$3\t$5\n",
      "ab^c AB_C AbC. [x y] -a -\n-;b;\n;",
  };
  int k = 0;
  for (const std::string& text : texts) {
    std::string path = file("text" + std::to_string(k++), text);
    EXPECT_EQ(file_tokens(path), tokens(text)) << text;
  }
}

TEST_F(Scanner, AnErrorInALookAheadStateSkipsTheLookedAtCharacter) {
  // The decision skips the "#"; the scan then reads it and deletes it (the
  // next token keeps the position where its scan began).
  scan_test_tables.scanner_tables.scanner_recovery = kdsrecovery;
  stderr_capture err;
  Strings got = tokens("12:3#0 5");
  scan_test_tables.scanner_tables.scanner_recovery = nullptr;
  EXPECT_EQ(got, (Strings{"time:12:3@1:1", "int:0@1:5", "int:5@1:8", "End Of File:@1:9"}));
  EXPECT_NE(err.text().find("column 5: Error:\t\"#\" is deleted.\n"), std::string::npos) << err.text();
}

TEST_F(Scanner, TokensEndAsTheScannerActionBuiltThem) {
  // Each sigil ends with another of the commands 10 to 15.
  EXPECT_EQ(tokens("$0 $1 $2\n$3 $4 $5"),
            (Strings{"sigil:$0@1:1", "sigil:$1@1:4", "sigil:$2@1:7", "sigil:$3@2:1", "sigil:$4@2:4",
                     "sigil:$5@2:7", "End Of File:@2:9"}));
}

TEST_F(Scanner, BuiltInActionsAndPredicates) {
  struct Case {
    const char* text;
    Strings tokens;
  } cases[] = {
      // The last character upper- or lower-cased, the whole text lower-cased.
      {"ab^c AB_C AbC. x.", {"word:aBc@1:1", "word:AbC@1:6", "word:abc@1:11", "word:x@1:16", "End Of File:@1:18"}},
      // A counter set and reset; while it is not zero words are upper-cased.
      {"a [b cd] e [f", {"word:a@1:1", "word:B@1:4", "word:CD@1:6", "word:e@1:10", "word:F@1:13", "End Of File:@1:14"}},
      // Not at the start of a line, or at it.
      {"-a -\n-", {"bullet:@1:1", "word:a@1:2", "dash:@1:4", "bullet:@2:1", "End Of File:@2:2"}},
      // The next character is neither a newline nor the end of the input,
      // or it is.
      {"a;b;\n;", {"word:a@1:1", ";:@1:2", "word:b@1:3", "last:@1:4", "last:@2:1", "End Of File:@2:2"}},
  };
  for (const Case& c : cases) EXPECT_EQ(tokens(c.text), c.tokens) << c.text;
}

TEST_F(Scanner, KeywordsUserPredicatesAndActionsAtTheTokenEnd) {
  language_tables& r = kw::record();
  const std::string text = "if ifx then .end .foo 12 13 x";
  // A keyword's token has no text; the unknown directive is erased.
  const Strings expected = {"if:@1:1",     "id:ifx@1:4",  "then:@1:8", "END:@1:13",
                            "num:12@1:23", "odd:13@1:26", "id:x@1:29", "End Of File:@1:30"};
  kw::calls.clear();
  {
    stderr_capture err;
    EXPECT_EQ(tokens(text, false, r), expected);
    EXPECT_EQ(kdsvar.erased_keywords, 1);
    EXPECT_NE(err.text().find("column 18: Error:\tThis unknown keyword is erased.\n"), std::string::npos)
        << err.text();
  }
  // Commands 5 and 6 run the scanner action of the entry that led to them:
  // the built-in upper-casing (7), the negated user predicate (5).
  EXPECT_EQ(kw::calls, (Strings{"7 END", "5 13"}));
  // From a file, read straight from its stream: the same.
  stderr_capture err;
  EXPECT_EQ(file_tokens(file("kw", text), r), expected);
}

TEST_F(Scanner, IncludedFilesAreReadInPlace) {
  std::string inner = file("inner", "e\n");
  // A name that a shell would take apart is only a name.
  std::string middle = file("mid dle;$(x)", "c <" + inner + ">\n d");
  EXPECT_EQ(tokens("a <" + middle + "> b <" + inner + ">", true),
            (Strings{"<string> word:a@1:1", middle + " word:c@1:1", inner + " word:e@1:1",
                     middle + " word:d@2:2", "<string> word:b@1:" + std::to_string(middle.size() + 6),
                     inner + " word:e@1:1", "<string> End Of File:@1:" + std::to_string(middle.size() + inner.size() + 10)}));
  // The action entry hears of each end, back in the including source.
  EXPECT_EQ(scan_test_calls,
            (Strings{"end 2 at 1:" + std::to_string(inner.size() + 5), "end 2 at 1:" + std::to_string(middle.size() + 5),
                     "end 2 at 1:" + std::to_string(middle.size() + inner.size() + 10)}));
  // An empty file, and look-ahead on the last characters of an included
  // file, which end there.
  std::string empty = file("empty", "");
  std::string time = file("time", "12:3");
  EXPECT_EQ(tokens("<" + empty + ">x<" + time + ">:30"),
            (Strings{"word:x@1:" + std::to_string(empty.size() + 3), "int:12@1:1", "::@1:3", "int:3@1:4",
                     "::@1:" + std::to_string(empty.size() + time.size() + 6),
                     "int:30@1:" + std::to_string(empty.size() + time.size() + 7),
                     "End Of File:@1:" + std::to_string(empty.size() + time.size() + 9)}));
}

TEST_F(Scanner, AnIncludedFileLeavesTheScannerStateAsItFoundIt) {
  // One included file resets the counter, the other sets it: the including
  // text goes on with the counter it had, in brackets or not.
  std::string closes = file("closes", "] x");
  std::string opens = file("opens", "[ y");
  EXPECT_EQ(tokens("[ a <" + closes + "> b ] <" + opens + "> c"),
            (Strings{"word:A@1:3", "word:x@1:3", "word:B@1:" + std::to_string(closes.size() + 8), "word:Y@1:3",
                     "word:c@1:" + std::to_string(closes.size() + opens.size() + 15),
                     "End Of File:@1:" + std::to_string(closes.size() + opens.size() + 16)}));
  // At the end of an included file the action entry sees the token that
  // was being built at the include: its text, which named the file, the
  // mark after the last "/", its position, and the counter.
  EXPECT_EQ(scan_test_include_ends,
            (Strings{"closes [1] from 1:5", "opens [0] from 1:" + std::to_string(closes.size() + 12)}));
}

TEST_F(Scanner, RefusedIncludesAreReportedAndSkipped) {
  std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string path, reason;
  } cases[] = {
      {dir_ + "/missing", "No such file or directory"},
      {dir_, "Is a directory"},
      // A FIFO would wait for a writer: refused at once.
      {fifo, "not a regular file"},
  };
  for (const Case& c : cases) {
    stderr_capture err;
    EXPECT_EQ(tokens("a <" + c.path + "> b"),
              (Strings{"word:a@1:1", "word:b@1:" + std::to_string(c.path.size() + 6),
                       "End Of File:@1:" + std::to_string(c.path.size() + 7)}));
    EXPECT_NE(err.text().find("column 3: Error:\tThe included file \"" + c.path + "\" cannot be opened: " + c.reason +
                              ".\n"),
              std::string::npos)
        << err.text();
  }
}

TEST_F(Scanner, AFileThatIncludesItselfStopsAtTheBound) {
  std::string self = dir_ + "/self";
  file("self", "x <" + self + ">\n");
  stderr_capture err;
  Strings got = tokens("<" + self + ">");
  ASSERT_EQ(got.size(), static_cast<size_t>(KDS_INCLUDE_DEPTH_MAX) + 1);
  for (int k = 0; k < KDS_INCLUDE_DEPTH_MAX; k++) EXPECT_EQ(got[k], "word:x@1:1");
  EXPECT_EQ(scan_test_calls.size(), static_cast<size_t>(KDS_INCLUDE_DEPTH_MAX));
  EXPECT_NE(err.text().find("Error:\tIncludes nest deeper than 64: \"" + self + "\" is not included.\n"),
            std::string::npos)
      << err.text();
}

TEST_F(Scanner, WhatAReaderEmptiesBetweenSentencesLeavesAnIncludeSound) {
  // The string table emptied inside an included file: the file's tokens
  // still carry its name.  The include depth zeroed there (as at the end of
  // a sentence): the input ends in that file, and the next begin closes it.
  std::string inner = file("inner", "e f g");
  language_tables& r = scan_test_tables;
  std::string text = "<" + inner + "> b";
  kdsrc_mngr(KD_BEGIN, nullptr, text.c_str());
  kdsyntax(KD_INIT, &r);
  r.scanner(KD_BEGIN, &r);
  r.parser(KD_BEGIN, &r);
  kdscan_it();
  EXPECT_EQ(show(*kdget_token(kdplocals.Mtok_no), true), inner + " word:e@1:1");
  kdstr_mngr(-2);
  kdscan_it();
  EXPECT_EQ(show(*kdget_token(kdplocals.Mtok_no), true), inner + " word:f@1:3");
  EXPECT_EQ(kdsvar.include_count, 1);
  kdsvar.include_depth = 0;
  kdsrc_mngr(KD_BEGIN, nullptr, "g");
  r.scanner(KD_BEGIN, &r);
  EXPECT_EQ(kdsvar.include_count, 0);
  kdscan_it();
  EXPECT_EQ(show(*kdget_token(kdplocals.Mtok_no), true), "<string> word:g@1:1");
  kdsyntax(KD_CLOSE, &r);
  kdsrc_mngr(KD_END, nullptr, nullptr);
}

TEST(ScannerDeathTest, ATokenWithoutCodeIsAnInternalError) {
  kdstderr = stderr;
  scan_test_forgets_code = true;
  EXPECT_EXIT(
      {
        kdstr_mngr(-2);
        kdparser(KD_OPEN, nullptr);
        kdsrc_mngr(KD_BEGIN, nullptr, "ab $1");
        kdsyntax(KD_INIT, &scan_test_tables);
        scan_test_tables.scanner(KD_BEGIN, &scan_test_tables);
        scan_test_tables.parser(KD_BEGIN, &scan_test_tables);
        kdscan_it();
        kdscan_it();
      },
      testing::ExitedWithCode(KD_EXIT_FATAL), "a token ends without a terminal code");
  scan_test_forgets_code = false;
}

}  // namespace

namespace {

// Refuses every allocation of more than 120 bytes: the token text's first
// buffer is the largest it can have.
bool refuse_past_first_text(size_t size) { return size > 120; }

}  // namespace

TEST_F(Scanner, ATokenTextGrowsToItsBoundAndIsRefusedPastItOrWhenTheMemoryRefusesIt) {
  // The bound is lowered for the test (the program's is the string table's,
  // 2^31 - 9 bytes); the text doubles from 120 bytes up to exactly the bound.
  // A refused text keeps the characters it holds, the token ends where its
  // state says, and the tokens after it are read as they are.
  struct Case {
    size_t bound;
    bool refuse_memory;
    size_t length;
    int refused;
    size_t kept;
    const char* message;
  } cases[] = {
      {200, false, 200, 0, 200, ""},
      {200, false, 201, KDS_TEXT_TOO_LONG, 200,
       "line 1: column 3: Error:\tThis token is longer than 200 bytes (\"www"},
      {1000, false, 1000, 0, 1000, ""},
      {1000, false, 5000, KDS_TEXT_TOO_LONG, 1000, "This token is longer than 1000 bytes"},
      {1000, true, 119, 0, 119, ""},
      {1000, true, 500, KDS_TEXT_NO_MEMORY, 119, "\tNO MORE ALLOCATION POSSIBLE..."},
  };
  const size_t saved_bound = kds_text_bound;
  for (const Case& c : cases) {
    const std::string text = "a " + std::string(c.length, 'w') + " b";
    for (bool from_file : {false, true}) {
      SCOPED_TRACE(std::to_string(c.length) + " bytes, bound " + std::to_string(c.bound) +
                   (c.refuse_memory ? ", memory refused" : "") + (from_file ? ", from a file" : ", from a string"));
      stderr_capture err;
      kds_text_bound = c.bound;
      std::string path = file("long", text);
      FILE* f = from_file ? fopen(path.c_str(), "r") : nullptr;
      kdsrc_mngr(KD_BEGIN, f, from_file ? path.c_str() : text.c_str());
      language_tables& r = scan_test_tables;
      kdsyntax(KD_INIT, &r);
      r.scanner(KD_BEGIN, &r);
      r.parser(KD_BEGIN, &r);
      if (c.refuse_memory) kdmem_refuse_hook = refuse_past_first_text;
      Strings got;
      for (int k = 0; k < 4; k++) {
        kdscan_it();
        got.push_back(show(*kdget_token(kdplocals.Mtok_no), false));
      }
      kdmem_refuse_hook = nullptr;
      kds_text_bound = saved_bound;
      EXPECT_EQ(kdsvar.text_refused, c.refused);
      const Strings want = {"word:a@1:1", "word:" + std::string(c.kept, 'w') + "@1:3",
                            "word:b@1:" + std::to_string(c.length + 4), "End Of File:@1:" + std::to_string(c.length + 5)};
      EXPECT_EQ(got, want);
      if (*c.message)
        EXPECT_NE(err.text().find(c.message), std::string::npos) << err.text();
      else
        EXPECT_EQ(err.text(), "");
      kdsyntax(KD_CLOSE, &r);
      kdsrc_mngr(KD_END, nullptr, nullptr);
      if (f) fclose(f);
    }
  }
}

TEST_F(Scanner, LinesAndColumnsStopAtTheirBound) {
  // The counts are injected near the bound after the first character is
  // read: a line of 2^31 bytes or more, or the lines after the 2^31st,
  // give the bound, not a count that wrapped.  Read straight from a file's
  // stream and through the general step of a string.
  struct Case {
    const char* text;
    int line, column;
    Strings tokens;
  } cases[] = {
      {"ab cd ef gh", 1, KDSRC_COUNT_MAX - 4,
       {"word:ab@1:2147483643", "word:cd@1:2147483646", "word:ef@1:2147483647", "word:gh@1:2147483647",
        "End Of File:@1:2147483647"}},
      {"a\nb\nc\nd", KDSRC_COUNT_MAX - 1, 1,
       {"word:a@2147483646:1", "word:b@2147483647:1", "word:c@2147483647:1", "word:d@2147483647:1",
        "End Of File:@2147483647:2"}},
  };
  for (const Case& c : cases) {
    for (bool from_file : {false, true}) {
      SCOPED_TRACE(std::string(c.text) + (from_file ? ", from a file" : ", from a string"));
      auto near_bound = [&c] {
        kdsrcmngr.line = c.line;
        kdsrcmngr.column = c.column;
      };
      Strings got = from_file ? file_tokens(file("counts", c.text), scan_test_tables, near_bound)
                              : tokens(c.text, false, scan_test_tables, near_bound);
      EXPECT_EQ(got, c.tokens);
    }
  }
}

// The scanner's look-ahead states, the tokens a scanner action builds and
// the include action, on a small language generated for these tests
// (tests/data/lalr/scan_test.lang).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "kderr.h"
#include "kdlang.h"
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
  o << scan_test_tables.scanner_tables.S_adrp[t.code] << ":" << kdstrget(t.string_id) << "@"
    << t.source_index.line << ":" << t.source_index.column;
  return o.str();
}

class Scanner : public testing::Test {
 protected:
  void SetUp() override {
    kdstderr = stderr;
    scan_test_calls.clear();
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
  static Strings tokens(const std::string& text, bool named = false) {
    kdsrc_mngr(KD_BEGIN, nullptr, text.c_str());
    return scan_source(named);
  }

  // The same, the text read from the file `path`.
  static Strings file_tokens(const std::string& path) {
    FILE* f = fopen(path.c_str(), "r");
    EXPECT_NE(f, nullptr) << path;
    if (!f) return {};
    kdsrc_mngr(KD_BEGIN, f, path.c_str());
    Strings out = scan_source(false);
    fclose(f);
    return out;
  }

  // Scans the source begun up to End Of File, and ends it.
  static Strings scan_source(bool named) {
    language_tables& r = scan_test_tables;
    kdsyntax(KD_INIT, &r);
    r.scanner(KD_BEGIN, &r);
    r.parser(KD_BEGIN, &r);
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

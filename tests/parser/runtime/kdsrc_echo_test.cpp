// The source line echoed under a caret before a located message.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "kderr.h"
#include "kdlang.h"
#include "kdsrc.h"
#include "stderr_capture.h"

namespace {

class SourceEcho : public testing::Test {
 protected:
  void SetUp() override {
    kderr_mngr(KD_OPEN);
    path_ = testing::TempDir() + "echo_source_" + std::to_string(::getpid()) + ".txt";
  }
  void TearDown() override {
    kderr_mngr(KD_FINAL);
    remove(path_.c_str());
  }
  void write_source(const std::string& text) { write_file(path_, text); }
  static void write_file(const std::string& path, const std::string& text) {
    FILE* f = fopen(path.c_str(), "w");
    fputs(text.c_str(), f);
    fclose(f);
  }
  std::string warn(const char* name, unsigned long line, unsigned long column) {
    if (!messages_.clear()) ADD_FAILURE();
    kderror({name, line, column}, 1, "%sText.", "Warning:\t");
    return messages_.text();
  }
  stderr_capture messages_;  // set up before SetUp, restored after TearDown
  std::string path_;
};

TEST_F(SourceEcho, CaretUnderTheColumnWithTabsAndEscapes) {
  struct Case {
    const char* line;
    unsigned long column;
    const char* echoed;
    const char* caret;  // before "|\b^"
  } cases[] = {
      {"a\tb", 3, "a\tb", "        "},         // 8 positions: blanks, not a tab
      {"a\tb", 0, "a\tb", "\t  "},             // column 0: width 9 plus 1
      {"a\tb", 7, "a\tb", "\t  "},             // past the end: the same
      {"\t\t\tx", 4, "\t\t\tx", "\t\t        "},  // tabs only while more than 8 remain
      {"x\001y\"z\\", 3, "x\\001y\"z\\", "     "},  // \001 counts 4, quote and backslash 1
      {"x\001y\"z\\", 5, "x\\001y\"z\\", "       "},
  };
  for (const Case& c : cases) {
    write_source(std::string("first line\n") + c.line + "\nlast\n");
    std::string expected = std::string("\n") + c.echoed + "\n" + c.caret + "|\b^\n" + path_ + ", line 2: column " +
                           std::to_string(c.column) + ": Warning:\tText.\n";
    EXPECT_EQ(warn(path_.c_str(), 2, c.column), expected) << c.line << " column " << c.column;
  }
  EXPECT_EQ(kderrmngr.kept_count, 6);
}

// A line longer than 1024 bytes shows 256 of them around the column, with
// "..." where it is cut; the caret counts the leading "...".
TEST_F(SourceEcho, LongLinesShowAWindowAroundTheColumn) {
  std::string line;
  for (int k = 0; k < 2000; k++) line += static_cast<char>('a' + k % 26);
  struct Case {
    unsigned long column;
    long from;         // first byte of the line shown (0-based)
    bool cut_before, cut_after;
    unsigned long caret;  // display position of the caret
  } cases[] = {
      {1, 0, false, true, 0},
      {129, 0, false, true, 128},
      {1000, 871, true, true, 3 + 128},
      {2000, 1744, true, false, 3 + 255},
      {0, 1744, true, false, 3 + 256 + 1},     // column 0: past the end
      {5000, 1744, true, false, 3 + 256 + 1},  // past the end
  };
  write_source("first\n" + line + "\nlast\n");
  for (const Case& c : cases) {
    std::string shown = (c.cut_before ? "..." : "") + line.substr(static_cast<size_t>(c.from), 256) +
                        (c.cut_after ? "..." : "");
    std::string caret = std::string(c.caret > 8 ? (c.caret - 1) / 8 : 0, '\t') +
                        std::string(c.caret > 8 ? c.caret - (c.caret - 1) / 8 * 8 : c.caret, ' ');
    std::string expected = "\n" + shown + "\n" + caret + "|\b^\n" + path_ + ", line 2: column " +
                           std::to_string(c.column) + ": Warning:\tText.\n";
    EXPECT_EQ(warn(path_.c_str(), 2, c.column), expected) << "column " << c.column;
  }
  // 1024 bytes are still shown whole.
  write_source(line.substr(0, 1024) + "\n");
  EXPECT_EQ(warn(path_.c_str(), 1, 1), "\n" + line.substr(0, 1024) + "\n|\b^\n" + path_ +
                                           ", line 1: column 1: Warning:\tText.\n");
}

// Lines are found through an index of line starts, in any order, and the
// index follows a file that changed since.
TEST_F(SourceEcho, LinesInAnyOrderAndAfterTheFileChanged) {
  std::string text;
  for (int k = 1; k <= 3000; k++) text += "line " + std::to_string(k) + "\n";
  write_source(text);
  for (unsigned long line : {2999ul, 5ul, 3000ul, 1ul, 1500ul}) {
    std::string got = warn(path_.c_str(), line, 1);
    EXPECT_EQ(got.substr(0, got.find("|")), "\nline " + std::to_string(line) + "\n") << line;
  }
  EXPECT_EQ(warn(path_.c_str(), 3001, 1), path_ + ", line 3001: column 1: Warning:\tText.\n");
  write_source("other\nlast line without newline");
  EXPECT_EQ(warn(path_.c_str(), 2, 1),
            "\nlast line without newline\n|\b^\n" + path_ + ", line 2: column 1: Warning:\tText.\n");
  EXPECT_EQ(warn(path_.c_str(), 3, 1), path_ + ", line 3: column 1: Warning:\tText.\n");
}

// The file of a name is kept open between messages, and the line last
// shown is kept: a file put in the place of the name, or rewritten in place
// with another length, is still what the echo shows.
TEST_F(SourceEcho, TheEchoFollowsTheFileItsNameNames) {
  write_source("one\ntwo\n");
  EXPECT_EQ(warn(path_.c_str(), 2, 1).substr(0, 5), "\ntwo\n");
  EXPECT_EQ(warn(path_.c_str(), 2, 2).substr(0, 5), "\ntwo\n");
  std::string other = path_ + ".other";
  write_file(other, "uno\ndos\n");
  ASSERT_EQ(rename(other.c_str(), path_.c_str()), 0);
  EXPECT_EQ(warn(path_.c_str(), 2, 1).substr(0, 5), "\ndos\n");
  write_source("one\nthree\n");
  EXPECT_EQ(warn(path_.c_str(), 2, 1).substr(0, 7), "\nthree\n");
  remove(path_.c_str());
  EXPECT_EQ(warn(path_.c_str(), 2, 1), path_ + ", line 2: column 1: Warning:\tText.\n");
}

// Once the readers number the sentences, the file is checked at a
// sentence's first echo of its name: a file put in the place of the name
// shows from the next sentence on, and another name is checked when it
// comes.  A new input ends that (every echo checks again).
TEST_F(SourceEcho, WithinASentenceTheFileOfItsFirstEchoStands) {
  write_source("one\ntwo\n");
  std::string other = path_ + ".other";
  write_file(other, "uno\ndos\n");
  kdsrc_echo_sentence_begins();
  EXPECT_EQ(warn(path_.c_str(), 2, 1).substr(0, 5), "\ntwo\n");
  EXPECT_EQ(warn(other.c_str(), 2, 1).substr(0, 5), "\ndos\n");
  EXPECT_EQ(warn(path_.c_str(), 2, 2).substr(0, 5), "\ntwo\n");
  ASSERT_EQ(rename(other.c_str(), path_.c_str()), 0);
  EXPECT_EQ(warn(path_.c_str(), 2, 1).substr(0, 5), "\ntwo\n");
  kdsrc_echo_sentence_begins();
  EXPECT_EQ(warn(path_.c_str(), 2, 1).substr(0, 5), "\ndos\n");
  kdsrc_echo_forget();
  EXPECT_EQ(warn(path_.c_str(), 2, 1).substr(0, 5), "\ndos\n");
  remove(path_.c_str());
  EXPECT_EQ(warn(path_.c_str(), 2, 1), path_ + ", line 2: column 1: Warning:\tText.\n");
}

// Told where each sentence begins, the echo holds the line starts of the
// current sentence only: over 200,000 lines of sentences with a message
// each, the index keeps its first room; a line before the sentence (never
// named by the readers) is still found.
TEST_F(SourceEcho, TheIndexHoldsTheLinesOfTheCurrentSentence) {
  std::string text;
  const int sentences = 50000;
  for (int k = 1; k <= sentences; k++) text += "begin\nw" + std::to_string(k) + "\nx\nend\n";
  write_source(text);
  kdsrc_echo_forget();
  for (int k = 1; k <= sentences; k++) {
    const unsigned long first = 4ul * static_cast<unsigned long>(k) - 3;
    kdsrc_echo_sentence_begins(path_.c_str(), first);
    if (k % 7 != 0 && k != sentences) continue;
    kderrmngr.kept_count = 0;  // as the readers do with every sentence
    kderr_mngr(KD_ERR_ZERO_COUNTS);
    std::string got = warn(path_.c_str(), first + 1, 1);
    ASSERT_EQ(got.substr(0, got.find('|')), "\nw" + std::to_string(k) + "\n") << k;
  }
  EXPECT_LE(kdsrc_echo_held_line_starts(), 1024);
  std::string got = warn(path_.c_str(), 6, 1);
  EXPECT_EQ(got.substr(0, got.find('|')), "\nw2\n");
  got = warn(path_.c_str(), 4ul * sentences - 2, 1);
  EXPECT_EQ(got.substr(0, got.find('|')), "\nw" + std::to_string(sentences) + "\n");
  // Without the sentences' first lines every line start is held.
  kdsrc_echo_forget();
  warn(path_.c_str(), 4ul * sentences - 2, 1);
  EXPECT_GE(kdsrc_echo_held_line_starts(), 4l * sentences);
}

TEST_F(SourceEcho, NoEchoWhenTheLineCannotBeReread) {
  write_source("one\ntwo\n");
  std::string header = path_ + ", line 5: column 1: Warning:\tText.\n";
  EXPECT_EQ(warn(path_.c_str(), 5, 1), header);  // shorter than the line
  EXPECT_EQ(warn("no/such/file", 1, 1), "no/such/file, line 1: column 1: Warning:\tText.\n");
  EXPECT_EQ(kderrmngr.kept_count, 0);
  // The next echo is not disturbed by the failed ones.
  EXPECT_EQ(warn(path_.c_str(), 2, 2), "\ntwo\n |\b^\n" + path_ + ", line 2: column 2: Warning:\tText.\n");
}

TEST_F(SourceEcho, TheCurrentInputStreamIsRereadAndRepositioned) {
  FILE* in = tmpfile();
  fputs("##DAG BEGIN\n1 \"x\tz 2\n", in);
  rewind(in);
  kdsrc_mngr(KD_BEGIN, in, "<standard input>");
  for (int k = 0; k < 15; k++) kdnext_char();
  long offset = ftell(in);
  std::string got = warn(kdsrcmngr.source_name, 2, 3);
  EXPECT_EQ(got, "\n1 \"x\tz 2\n  |\b^\n<standard input>, line 2: column 3: Warning:\tText.\n");
  EXPECT_EQ(ftell(in), offset);
  EXPECT_EQ(kdnext_char(), 'x');
  kdsrc_mngr(KD_END, nullptr, nullptr);
  fclose(in);
}

}  // namespace

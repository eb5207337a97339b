#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kdlang.h"
#include "kdsrc.h"

namespace {

struct Char {
  int ch, line, column;
  bool operator==(const Char& o) const { return ch == o.ch && line == o.line && column == o.column; }
};
std::ostream& operator<<(std::ostream& o, const Char& c) {
  return o << "{" << c.ch << " " << c.line << ":" << c.column << "}";
}

Char current() { return {kdsrcmngr.current_char, kdsrcmngr.line, kdsrcmngr.column}; }

std::vector<Char> read_all(int limit = 64) {
  std::vector<Char> out;
  for (int k = 0; k < limit; k++) {
    kdnext_char();
    out.push_back(current());
    if (kdsrcmngr.current_char == -1) break;
  }
  return out;
}

class SourceManager : public testing::Test {
 protected:
  void TearDown() override { kdsrc_mngr(KD_END, nullptr, nullptr); }
};

TEST_F(SourceManager, CoordinatesStartAtLineOneColumnOne) {
  struct Case {
    const char* text;
    std::vector<Char> chars;
  } cases[] = {
      {"", {{-1, 1, 1}, {-1, 1, 2}}},
      {"ab\nc", {{'a', 1, 1}, {'b', 1, 2}, {'\n', 1, 3}, {'c', 2, 1}, {-1, 2, 2}}},
      {"\n\n\xff", {{'\n', 1, 1}, {'\n', 2, 1}, {0xff, 3, 1}, {-1, 3, 2}}},
  };
  for (const Case& c : cases) {
    kdsrc_mngr(KD_BEGIN, nullptr, c.text);
    EXPECT_STREQ(kdsrcmngr.source_name, "<string>");
    std::vector<Char> got = read_all();
    if (got.back().ch == -1 && c.chars.size() == 2) {  // end of input repeats
      kdnext_char();
      got.push_back(current());
    }
    EXPECT_EQ(got, c.chars) << c.text;
  }
}

TEST_F(SourceManager, StreamAndStringGiveTheSameCharacters) {
  const char* text = "x\ty\n\x80z";
  FILE* f = tmpfile();
  fputs(text, f);
  rewind(f);
  kdsrc_mngr(KD_BEGIN, f, "in.dag");
  EXPECT_STREQ(kdsrcmngr.source_name, "in.dag");
  std::vector<Char> from_stream = read_all();
  kdsrc_mngr(KD_BEGIN, nullptr, text);
  EXPECT_EQ(read_all(), from_stream);
  fclose(f);
}

// The name, the stream and the text belong to the caller, who may free them
// once the source ends: nothing of them is kept past the end.
TEST_F(SourceManager, EndKeepsNothingOfTheCallersSource) {
  std::string name = "in.dag";
  FILE* f = tmpfile();
  kdsrc_mngr(KD_BEGIN, f, name.c_str());
  kdnext_char();
  kdsrc_mngr(KD_END, nullptr, nullptr);
  EXPECT_EQ(kdsrcmngr.source_name, nullptr);
  EXPECT_EQ(kdsrcmngr.infile, nullptr);
  fclose(f);
  std::string text = "abc";
  kdsrc_mngr(KD_BEGIN, nullptr, text.c_str());
  kdsrc_mngr(KD_END, nullptr, nullptr);
  EXPECT_EQ(kdsrcmngr.string, nullptr);
  EXPECT_EQ(kdsrcmngr.source_name, nullptr);
}

TEST_F(SourceManager, LookAheadOverANewlineThenReadsTheSameCharacters) {
  kdsrc_mngr(KD_BEGIN, nullptr, "ab\ncdefghijklmnopqrstuvwxyz");
  kdnext_char();  // a at 1:1
  std::string looked;
  looked += static_cast<char>(kdlafirst_char());
  for (int k = 0; k < 20; k++) looked += static_cast<char>(kdlanext_char());  // past the 8 static entries
  EXPECT_EQ(looked, "b\ncdefghijklmnopqrstu");
  EXPECT_EQ(current(), (Char{'a', 1, 1}));
  EXPECT_EQ(kdlaback(3), 18);
  EXPECT_EQ(kdlanext_char(), 's');
  std::vector<Char> got = read_all(5);
  EXPECT_EQ(got, (std::vector<Char>{{'b', 1, 2}, {'\n', 1, 3}, {'c', 2, 1}, {'d', 2, 2}, {'e', 2, 3}}));
  // A new look-ahead starts from the current character, inside the buffer.
  EXPECT_EQ(kdlafirst_char(), 'f');
  EXPECT_EQ(read_all(1), (std::vector<Char>{{'f', 2, 4}}));
}

// A source saved while its look-ahead buffer holds characters not yet read
// (in the static arrays or, looked further, allocated): a nested source has a
// buffer of its own, and the saved one goes on with its buffered characters
// at their positions.
TEST_F(SourceManager, ASavedSourceGoesOnWhereItWasLeft) {
  for (int looked : {3, 12}) {
    kdsrc_mngr(KD_BEGIN, nullptr, "ab\ncdefghijklmnopq");
    kdnext_char();  // a at 1:1
    kdlafirst_char();
    for (int k = 1; k < looked; k++) kdlanext_char();
    kdnext_char();  // b, from the buffer
    kdsrcmngr_record saved;
    kdsrc_save(&saved);
    kdsrc_mngr(KD_BEGIN, nullptr, "xyz0123456789");
    kdnext_char();
    kdlafirst_char();
    for (int k = 0; k < 11; k++) kdlanext_char();
    EXPECT_EQ(read_all(3), (std::vector<Char>{{'y', 1, 2}, {'z', 1, 3}, {'0', 1, 4}})) << looked;
    kdsrc_mngr(KD_END, nullptr, nullptr);
    kdsrc_restore(&saved);
    EXPECT_STREQ(kdsrcmngr.source_name, "<string>");
    EXPECT_EQ(current(), (Char{'b', 1, 2})) << looked;
    EXPECT_EQ(read_all(4), (std::vector<Char>{{'\n', 1, 3}, {'c', 2, 1}, {'d', 2, 2}, {'e', 2, 3}})) << looked;
  }
}

TEST_F(SourceManager, PushedTextComesBeforeTheCurrentCharacter) {
  kdsrc_mngr(KD_BEGIN, nullptr, "wxy");
  kdnext_char();
  kdnext_char();  // x at 1:2
  kdsrcpush('w', "a\nbc", "macro", 7, 3);
  EXPECT_EQ(current(), (Char{'a', 7, 3}));
  EXPECT_EQ(kdsrcmngr.previous_char, 'w');
  EXPECT_STREQ(kdsrcmngr.source_name, "macro");
  std::vector<Char> got = read_all();
  EXPECT_EQ(got, (std::vector<Char>{{'\n', 7, 4}, {'b', 8, 1}, {'c', 8, 2}, {'x', 1, 2}, {'y', 1, 3}, {-1, 1, 4}}));
}

TEST_F(SourceManager, InsertedCharacterTakesThePositionOfTheCurrentOne) {
  kdsrc_mngr(KD_BEGIN, nullptr, "pq");
  kdnext_char();
  kdnext_char();  // q at 1:2
  kdX('!');
  EXPECT_EQ(current(), (Char{'!', 1, 2}));
  EXPECT_EQ(read_all(), (std::vector<Char>{{'q', 1, 2}, {-1, 1, 3}}));
}

}  // namespace

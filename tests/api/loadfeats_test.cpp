// Feature dictionary files and the n-gram feature builder.
#include "loadfeats.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "MKutil_mem.h"
#include "util_test_support.h"

namespace {

// The heap in use when a death test's load began; reported at its exit.
size_t heap_at_load = 0;
void report_heap_kept() {
  size_t now = heap_in_use();
  size_t kept = now > heap_at_load ? now - heap_at_load : 0;
  std::fprintf(stderr, "heap kept: %s\n", kept < 16384 ? "none" : "blocks");
}

class LoadFeatsTest : public MKEventGuard {
 protected:
  std::string dict(const std::string& text) {
    std::string path = scratch_dir() + "/dict.txt";
    write_file(path, text);
    return path;
  }
};

// The strings live in the dictionary's text, which the loader keeps.
void free_dict(HBKHashTable ht) { HBKHashFree(ht); }

std::vector<int> features(const char* line, HBKHashTable ht) {
  std::string copy = line;
  Mvec<int> out;
  int n = GenerateUptoTrigrams(&copy[0], ht, out);
  EXPECT_EQ(n, out.nitems);
  return std::vector<int>(out.data, out.data + out.nitems);
}

TEST_F(LoadFeatsTest, AcceptedLinesGiveTheirNumberAndExactString) {
  struct Case {
    const char* line;
    const char* key;
    int value;
  } cases[] = {
      {"7 a_1\n", "a_1", 7},
      {"0x1F a_1\n", "a_1", 31},
      {"017 a_1\n", "a_1", 15},
      {"+3 a_1\n", "a_1", 3},
      {"-0 a_1\n", "a_1", 0},
      {"  \t5 a_1\n", "a_1", 5},              // leading separators skipped
      {"5\ta_1 b_2\n", "a_1 b_2", 5},         // tab separator, blank inside the string
      {"5  a_1\n", " a_1", 5},                // only one separator is consumed
      {"5 a_1\r\n", "a_1", 5},                // CR LF ends the line as LF does
      {"5 a\r_1\r\n", "a\r_1", 5},            // a CR elsewhere is the string's
      {"5 a_1\r", "a_1\r", 5},                // as one at the end of the file
      {"5 a_1", "a_1", 5},                    // last line without newline
      {"2147483647 a_1\n", "a_1", 2147483647},  // the largest int
      {"0x7fffffff a_1\n", "a_1", 2147483647},
  };
  for (const Case& c : cases) {
    HBKHashTable ht = LoadFeats(dict(c.line).c_str(), 0);
    EXPECT_EQ(MapWord2Ind(c.key, ht), c.value) << c.line;
    EXPECT_EQ(ht->cnt, 1u) << c.line;
    free_dict(ht);
  }
}

TEST_F(LoadFeatsTest, BadLinesEndWithStatus255AndTheOffendingLine) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"1 a\n\n", "wrong number of columns at 1 in %s file\n\t Offending line: \n\n"},
      {"12\n", "wrong number of columns at 0 in %s file\n\t Offending line: 12\n"},
      {"12 \n", "wrong number of columns at 0 in %s file\n\t Offending line: 12\n"},
      {"1 a\n2 b\n08 c\n", "bad non-negative number at 2 in %s file\n\t Offending line: 08\n"},
      {"12abc c\n", "bad non-negative number at 0 in %s file\n\t Offending line: 12abc\n"},
      {" -1 c\n", "bad non-negative number at 0 in %s file\n\t Offending line:  -1\n"},
      {"x c\n", "bad non-negative number at 0 in %s file\n\t Offending line: x\n"},
      // Beyond the int of a feature number: another number than the one
      // written, were it taken.
      {"2147483648 c\n", "bad non-negative number at 0 in %s file\n\t Offending line: 2147483648\n"},
      {"1 a\n99999999999 the_1\n",
       "bad non-negative number at 1 in %s file\n\t Offending line: 99999999999\n"},
      {"0x80000000 c\n", "bad non-negative number at 0 in %s file\n\t Offending line: 0x80000000\n"},
      {"99999999999999999999 c\n",
       "bad non-negative number at 0 in %s file\n\t Offending line: 99999999999999999999\n"},
  };
  for (const Case& c : cases) {
    std::string path = dict(c.text);
    char want[512];
    std::snprintf(want, sizeof want, c.message, path.c_str());
    EXPECT_EXIT(LoadFeats(path.c_str(), 0), testing::ExitedWithCode(255), exactly(want))
        << c.text;
  }
}

// A bad line ends the load, and the text and the table it filled so far
// (a large dictionary before the bad line) are freed before the exit.
TEST_F(LoadFeatsTest, FailedLoadFreesWhatItTook) {
  std::string good;
  for (int i = 0; i < 20000; i++) good += std::to_string(i) + " w" + std::to_string(i) + "_1\n";
  struct Case {
    std::string text;
    int inv;
  } cases[] = {
      {good + "x bad\n", 0},
      {good + "x bad\n", 1},
      {"12\n" + good, 0},
      {good + "1 " + std::string(1020, 'a') + "\n", 1},  // line too long
  };
  for (const Case& c : cases) {
    std::string path = dict(c.text);
    EXPECT_EXIT(
        {
          heap_at_load = heap_in_use();
          std::atexit(report_heap_kept);
          LoadFeats(path.c_str(), c.inv);
        },
        testing::ExitedWithCode(255), "Offending line: .*\nheap kept: none\n")
        << c.text.substr(c.text.size() - 20) << " inv " << c.inv;
  }
}

TEST_F(LoadFeatsTest, LineLengthBound) {
  // 1022 characters, and the same line with CR LF: the CR does not count.
  for (const char* end : {"\n", "\r\n"}) {
    std::string longest = "1 " + std::string(1019, 'a') + end;
    HBKHashTable ht = LoadFeats(dict(longest).c_str(), 0);
    EXPECT_EQ(MapWord2Ind(std::string(1019, 'a').c_str(), ht), 1) << longest.size();
    free_dict(ht);
  }

  std::string path = dict("1 " + std::string(1020, 'a') + "\n");
  std::string want = "line too long at 0 in " + path + " file\n\t Offending line: 1 " +
                     std::string(1020, 'a') + "\n\n";
  EXPECT_EXIT(LoadFeats(path.c_str(), 0), testing::ExitedWithCode(255), exactly(want));
}

// The peak resident memory when a death test's load began, and what the
// load added to it, reported at its exit.
long peak_at_load = 0;
long peak_kib() {
  struct rusage u;
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}
void report_peak_added() {
  std::fprintf(stderr, "read: %s\n", peak_kib() - peak_at_load < 16384 ? "within the bound" : "the whole line");
}

// The reading of a dictionary stops at the first read of the line buffer
// that the loader refuses: a line of 64 MiB is refused having cost some
// megabytes, not its bytes.  Reads of a NUL-laden line that the loader
// takes, one entry each, go on.
TEST_F(LoadFeatsTest, ReadingStopsAtTheFirstRefusedRead) {
  std::string good;
  for (int i = 0; i < 1000; i++) good += std::to_string(i) + " w" + std::to_string(i) + "_1\n";
  std::string path = dict(good + "1 " + std::string(size_t{64} << 20, 'a') + "\n2 b\n");
  EXPECT_EXIT(
      {
        peak_at_load = peak_kib();
        std::atexit(report_peak_added);
        LoadFeats(path.c_str(), 0);
      },
      testing::ExitedWithCode(255), "^line too long at 1000 in .* file\n\t Offending line: 1 a+\nread: within the bound\n$");

  const std::string pad(kFeatLineBuffer - 1 - 3, '\0');
  HBKHashTable ht = LoadFeats(dict("1 a" + pad + "2 b" + pad + "3 c\n").c_str(), 0);
  EXPECT_EQ(MapWord2Ind("a", ht), 1);
  EXPECT_EQ(MapWord2Ind("b", ht), 2);
  EXPECT_EQ(MapWord2Ind("c", ht), 3);
  free_dict(ht);
}

TEST_F(LoadFeatsTest, UnopenableFileAndEmptyFile) {
  std::string missing = scratch_dir() + "/none.txt";
  EXPECT_EXIT(LoadFeats(missing.c_str(), 0), testing::ExitedWithCode(255),
              exactly("can't open " + missing + " -- symtabload\n"));
  HBKHashTable ht = LoadFeats(dict("").c_str(), 0);
  EXPECT_EQ(ht->cnt, 0u);
  EXPECT_TRUE(features("a b c", ht).empty());
  free_dict(ht);
}

TEST_F(LoadFeatsTest, InverseTableIsKeyedByNumber) {
  HBKHashTable ht = LoadFeats(dict("4 a_1\n9 b_2\n").c_str(), 1);
  int key = 9;
  const HEInv* e = static_cast<const HEInv*>(HBKHashFind(ht, &key));
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->key, "b_2");
  HBKHashFree(ht);
}

TEST_F(LoadFeatsTest, NgramsInGenerationOrder) {
  HBKHashTable ht = LoadFeats(dict("1 a_1\n"
                                   "2 b_2\n"
                                   "3 a_1 b_2\n"
                                   "4 c_3\n"
                                   "5 b_2 c_3\n"
                                   "6 a_1 b_2 c_3\n"
                                   "7 x_1_2\n"
                                   "8 d\r_2\n"
                                   "4 a_2\n")  // two strings share number 4
                                  .c_str(),
                              0);
  struct Case {
    const char* line;
    std::vector<int> want;
  } cases[] = {
      {"a b,c", {1, 2, 3, 4, 5, 6}},
      {",, a\t\tb ,c\n", {1, 2, 3, 4, 5, 6}},  // separator runs count as one
      {"a", {1}},
      {"q x_1", {7}},                          // a word keeps its own underscores
      {"q d\r", {8}},                          // carriage return is part of the word
      {"q a c", {4, 4}},                       // repeats are kept, not sorted
      {"zz b c", {2, 4, 5}},                   // positions count unknown words too
      {"b c", {}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(features(c.line, ht), c.want) << c.line;

  std::string copy = "a b,c";
  int arr[9];
  EXPECT_EQ(GenerateUptoTrigrams(&copy[0], ht, arr), 6);
  EXPECT_EQ(arr[5], 6);
  free_dict(ht);
}

TEST_F(LoadFeatsTest, VeryLongLinesAndOverlongStrings) {
  HBKHashTable ht = LoadFeats(dict("1 w_400000\n2 w_1\n").c_str(), 0);
  std::string line;
  for (int i = 0; i < 400000; i++) line += "w ";
  std::vector<int> got = features(line.c_str(), ht);
  EXPECT_EQ(got, (std::vector<int>{2, 1}));
  // A word too long for any dictionary string is simply not found.
  std::string huge(5000, 'w');
  EXPECT_TRUE(features(huge.c_str(), ht).empty());
  free_dict(ht);
}

TEST_F(LoadFeatsTest, UnusedHelpers) {
  HBKHashTable ht = LoadFeats(dict("4 a\n9 b\n").c_str(), 0);
  char s[] = "b x a";
  char t[64];
  MapStr2Ind(s, t, ht);
  EXPECT_STREQ(t, " 9 4");
  free_dict(ht);

  char nums[] = " 12 x 7";
  int v[4];
  EXPECT_EQ(MapIndStr2Ind(nums, v), 3);
  EXPECT_EQ(v[0], 12);
  EXPECT_EQ(v[1], 0);
  EXPECT_EQ(v[2], 7);
  char none[] = " \t";
  v[0] = 5;
  EXPECT_EQ(MapIndStr2Ind(none, v), 1);
  EXPECT_EQ(v[0], 0);
}


// The n-gram numbers of a line worked out the plain way: words cut at the
// separators, each string built whole and looked up on its own.
std::vector<int> reference_features(const std::string& line, HBKHashTable ht) {
  std::vector<std::string> words;
  std::string w;
  for (char c : line + " ") {
    if (c == '\0') break;
    if (c == ' ' || c == '\t' || c == '\n' || c == ',') {
      if (!w.empty()) words.push_back(w);
      w.clear();
    } else {
      w += c;
    }
  }
  if (!w.empty()) words.push_back(w);
  std::vector<int> got;
  for (size_t p = 1; p <= words.size(); p++) {
    std::string s;
    for (size_t n = 1; n <= 3 && n <= p; n++) {
      std::string piece = words[p - n] + "_" + std::to_string(p - n + 1);
      s = n == 1 ? piece : piece + " " + s;
      if (s.size() >= static_cast<size_t>(kFeatStringBuffer)) continue;
      int k = MapWord2Ind(s.c_str(), ht);
      if (k != -1) got.push_back(k);
    }
  }
  return got;
}

// Random lines over a dictionary of uni-, bi- and trigrams large enough for
// several table rebuilds, with repeated strings, words about the string
// length bound, NUL bytes and runs of separators: the same numbers as the
// plain way, in its order.
TEST_F(LoadFeatsTest, NgramsAgreeWithOneLookupPerString) {
  std::mt19937 rng(2704);
  std::vector<std::string> vocab;
  for (int i = 0; i < 60; i++) vocab.push_back("w" + std::to_string(i));
  vocab.push_back(std::string(1012, 'L'));  // "L..L_9" fits a dictionary line
  vocab.push_back(std::string(1021, 'N'));  // looked up below position 10, never found
  vocab.push_back(std::string(508, 'H'));   // a bigram of two of them is too long
  auto word = [&]() -> const std::string& { return vocab[rng() % vocab.size()]; };
  std::string text;
  for (int i = 0; i < 6000; i++) {
    int n = 1 + static_cast<int>(rng() % 3), p = 1 + static_cast<int>(rng() % 9);
    std::string s;
    for (int k = 0; k < n; k++) s += (k ? " " : "") + word() + "_" + std::to_string(p + k);
    std::string entry = std::to_string(i % 5000) + " " + s + "\n";
    if (entry.size() < static_cast<size_t>(kFeatLineBuffer) - 1) text += entry;
  }
  text += "7000 L\n";
  HBKHashTable ht = LoadFeats(dict(text).c_str(), 0);
  NgramStream stream(ht);
  const std::string seps[] = {" ", " ", "\t", ",", ", ", "\n", "  "};
  for (int round = 0; round < 400; round++) {
    std::string line;
    int words = static_cast<int>(rng() % 14);
    for (int k = 0; k < words; k++) {
      if (k || rng() % 4 == 0) line += seps[rng() % 7];
      line += rng() % 10 == 0 ? "unknown" : word();
    }
    if (rng() % 20 == 0) line += std::string("\0", 1) + "w1 w2";  // a line ends at a NUL
    std::vector<int> want = reference_features(line, ht);
    std::string copy = line;
    Mvec<int> out;
    ASSERT_EQ(GenerateUptoTrigrams(&copy[0], ht, out), static_cast<int>(want.size())) << line;
    ASSERT_EQ(std::vector<int>(out.data, out.data + out.nitems), want) << line;
    // The same line (up to its NUL) in pieces of random sizes, some of
    // them empty, cut anywhere: inside words, between separators.
    const std::string text = line.substr(0, line.find('\0'));
    for (int cuts = 0; cuts < 3; cuts++) {
      out.set_nitems(0);
      stream.begin(out);
      for (size_t at = 0; at < text.size();) {
        size_t n = std::min(text.size() - at, static_cast<size_t>(rng() % (cuts == 0 ? 3 : 700)));
        stream.feed(text.data() + at, n);
        at += n;
      }
      ASSERT_EQ(stream.end(), static_cast<int>(want.size())) << line;
      ASSERT_EQ(std::vector<int>(out.data, out.data + out.nitems), want) << line;
    }
  }
  free_dict(ht);
}

// A line given in pieces is the same line whatever the pieces: a word cut
// by them, a word far beyond the length of a dictionary string, a line of
// a million words whose last word is found.
TEST_F(LoadFeatsTest, LinesInPiecesAreTheWholeLines) {
  HBKHashTable ht = LoadFeats(dict("1 abc_1\n2 de_2\n3 abc_1 de_2\n4 z_1000000\n5 y_1000001\n6 x_2\n").c_str(), 0);
  NgramStream stream(ht);
  Mvec<int> out;
  auto pieces = [&](std::initializer_list<const char*> parts) {
    out.set_nitems(0);
    stream.begin(out);
    for (const char* p : parts) stream.feed(p, std::strlen(p));
    int n = stream.end();
    EXPECT_EQ(n, out.nitems);
    return std::vector<int>(out.data, out.data + out.nitems);
  };
  EXPECT_EQ(pieces({"a", "b", "c d", "e"}), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(pieces({"abc", " ", "de"}), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(pieces({"abc,", "", ",de\n"}), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(pieces({}), std::vector<int>{});
  EXPECT_EQ(pieces({"abc"}), std::vector<int>{1});  // a line ends its last word
  // The first word runs over 5000 bytes given in 1000-byte pieces: too
  // long for any string, it still counts as position 1.
  std::string kilo(1000, 'q');
  EXPECT_EQ(pieces({"ab", kilo.c_str(), kilo.c_str(), kilo.c_str(), kilo.c_str(), kilo.c_str(), " x"}),
            std::vector<int>{6});
  // A word whose first 1020 bytes would fit a string does not fit with
  // the rest of it.
  std::string fits(1015, 'q');
  HBKHashTable big = LoadFeats(dict("7 " + fits + "_1\n").c_str(), 0);
  NgramStream big_stream(big);
  out.set_nitems(0);
  big_stream.begin(out);
  big_stream.feed(fits.data(), fits.size());
  big_stream.feed("q", 1);
  EXPECT_EQ(big_stream.end(), 0);
  big_stream.begin(out);
  big_stream.feed(fits.data(), 10);
  big_stream.feed(fits.data() + 10, fits.size() - 10);
  EXPECT_EQ(big_stream.end(), 1);
  EXPECT_EQ(out[0], 7);
  free_dict(big);
  // A million words in pieces of 4096 bytes: positions 1000000 and
  // 1000001, the first cut by a piece.
  std::string line;
  for (int i = 0; i < 999999; i++) line += "w ";
  line += "z y";
  out.set_nitems(0);
  stream.begin(out);
  for (size_t at = 0; at < line.size(); at += 4096) stream.feed(line.data() + at, std::min<size_t>(4096, line.size() - at));
  EXPECT_EQ(stream.end(), 2);
  EXPECT_EQ(std::vector<int>(out.data, out.data + out.nitems), (std::vector<int>{4, 5}));
  free_dict(ht);
}

// ---------------------------------------------------------------- against the line reader

// The dictionary read line by line into a buffer of kFeatLineBuffer bytes,
// each string copied on its own: the loader's reference.
HBKHashTable load_by_lines(const char* file, int inv) {
  FILE* fp = std::fopen(file, "r");
  if (!fp) Error("can't open -- symtabload");
  HBKHashTable ht = inv ? HBKHashCreate(SYSDefaultHandle, 40000, sizeof(HEInv), HBKIntCmp,
                                        HBKIntHash, nullptr)
                        : HBKHashCreate(SYSDefaultHandle, 40000, sizeof(HE), HBKStrCmp,
                                        HBKStrHash, nullptr);
  char buf[kFeatLineBuffer];
  int nl = 0;
  while (std::fgets(buf, sizeof buf, fp)) {
    size_t len = std::strlen(buf);
    if (len >= 2 && buf[len - 2] == '\r' && buf[len - 1] == '\n') {  // CR LF is LF
      buf[len - 2] = '\n';
      buf[len - 1] = '\0';
    }
    if (std::strlen(buf) == sizeof buf - 1) badinput(file, nl, "line too long", buf);
    char* save = nullptr;
    char* num = strtok_r(buf, " \t\n\r\f", &save);
    char* str = num ? strtok_r(nullptr, "\n", &save) : nullptr;
    if (!num || !str) badinput(file, nl, "wrong number of columns", buf);
    char* copy = strdup(str);
    char* end = nullptr;
    long v = std::strtol(num, &end, 0);
    if (end == num || *end != '\0' || v < 0 || v > INT_MAX) badinput(file, nl, "bad non-negative number", buf);
    int value = static_cast<int>(v);
    if (inv) {
      HEInv e{value, copy};
      HBKHashInsert(ht, &e);
    } else {
      HE e{copy, value};
      HBKHashInsert(ht, &e);
    }
    nl++;
  }
  std::fclose(fp);
  return ht;
}

// The table's entries in iteration order (for both kinds of table).
std::string entries_of(HBKHashTable ht, int inv) {
  std::string entries;
  char line[kFeatLineBuffer + 32];
  HBKHashIter it = HBKHashIterOpen(ht);
  while (void* e = HBKHashIterNext(&it)) {
    if (inv)
      std::snprintf(line, sizeof line, "%d [%s]\n", static_cast<HEInv*>(e)->val,
                    static_cast<HEInv*>(e)->key);
    else
      std::snprintf(line, sizeof line, "[%s] %d\n", static_cast<HE*>(e)->key,
                    static_cast<HE*>(e)->val);
    entries += line;
  }
  return entries;
}

// What a load does, seen from outside: its exit status, standard error, and
// the table's entries.
std::string outcome(HBKHashTable (*load)(const char*, int), const std::string& path, int inv) {
  return outcome_in_child(last_scratch_dir(),
                          [&]() { return entries_of(load(path.c_str(), inv), inv); });
}

// Random dictionaries of good and bad lines, NUL bytes, lines about the
// length bound and duplicate strings: the loader reads every one as the line
// reader does, to the message and the order of the table.
TEST_F(LoadFeatsTest, ReadsEveryFileAsTheLineReader) {
  using namespace std::string_literals;
  const std::string numbers[] = {"7", "0", "123456789", "1234567890", "99999999999", "017",
                                 "0x1F", "+3", "-1", "12abc", "", "x", " 5", "\t8", "08"};
  const std::string seps[] = {" ", " ", " ", "\t", "\r", "\f", "  ", "\n", ""};
  const std::string strings[] = {"a_1", "a_1 b_2", "dup", "dup", "", "x\r", "n\0ul"s, " lead",
                                 "w_3 v_4 u_5"};
  std::srand(2727);
  std::string dir = scratch_dir();
  for (int round = 0; round < 100; round++) {
    // Files of good lines are read in this process; files that may end it
    // (one round in four) in child processes, compared with their messages.
    const bool sound = round % 4 != 0;
    std::string text;
    for (int k = 0, n = 1 + std::rand() % 8; k < n; k++) {
      // Mostly good lines, so that the bad one comes after some entries.
      bool good = sound || std::rand() % 4 != 0;
      std::string line = good ? std::to_string(std::rand() % 100000) + " " + strings[std::rand() % 4]
                              : numbers[std::rand() % 15] + seps[std::rand() % 9] +
                                    strings[std::rand() % 9];
      // The longest line allowed has 1022 characters with its newline.
      if (std::rand() % 25 == 0) line = "1 " + std::string(1018 + std::rand() % (sound ? 2 : 6), 'L');
      text += line;
      if (k + 1 < n || std::rand() % 2) text += "\n";
    }
    std::string path = dir + "/d" + std::to_string(round);
    write_file(path, text);
    if (sound) {
      for (int inv = 0; inv < 2; inv++) {
        HBKHashTable got = LoadFeats(path.c_str(), inv), want = load_by_lines(path.c_str(), inv);
        EXPECT_EQ(entries_of(got, inv), entries_of(want, inv)) << testing::PrintToString(text);
        HBKHashFree(got);
        HBKHashIter it = HBKHashIterOpen(want);  // the line reader's copies are its own
        while (void* e = HBKHashIterNext(&it))
          std::free(inv ? static_cast<HEInv*>(e)->key : static_cast<HE*>(e)->key);
        HBKHashFree(want);
      }
      continue;
    }
    for (int inv = 0; inv < 2; inv++)
      EXPECT_EQ(outcome(LoadFeats, path, inv), outcome(load_by_lines, path, inv))
          << testing::PrintToString(text);
  }
}


void free_line_reader_table(HBKHashTable ht) {
  HBKHashIter it = HBKHashIterOpen(ht);
  while (void* e = HBKHashIterNext(&it)) std::free(static_cast<HE*>(e)->key);
  HBKHashFree(ht);
}

// A dictionary of some megabytes, large enough for a rebuild of its table,
// loaded into the blocks that an earlier load released (full of that load's
// bytes) and read from a pipe, its text growing from a guessed size: either
// way the table holds what the line reader's holds, in the same order.
TEST_F(LoadFeatsTest, LoadsIntoReleasedBlocksAndFromAPipe) {
  std::string text;
  // 150,000 entries (the table is rebuilt past 147,471) of 40 bytes: a text
  // larger than the dictionary storage's first block.
  for (int i = 0; i < 150000; i++)
    text += std::to_string(i % 977) + " w" + std::to_string(i) + "_1 v" + std::to_string(i % 31) +
            "_2 padding_padding_3\n";
  text += "5 w7_1 v7_2\n";  // a second entry for a string
  std::string path = dict(text);
  HBKHashTable want = load_by_lines(path.c_str(), 0);
  const std::string entries = entries_of(want, 0);
  const int duplicate = MapWord2Ind("w7_1 v7_2", want);
  free_line_reader_table(want);
  {
    LoadArena::ReuseScope reuse;
    {
      LoadArena earlier;
      for (int k = 0; k < 3; k++) std::memset(earlier.take(3 << 20), 0xA5, 3 << 20);
    }
    const size_t kept = reuse.kept_bytes();
    ASSERT_GT(kept, 0u);
    HBKHashTable got = LoadFeats(path.c_str(), 0);
    EXPECT_LT(reuse.kept_bytes(), kept);
    EXPECT_EQ(entries_of(got, 0), entries);
    EXPECT_EQ(MapWord2Ind("w7_1 v7_2", got), duplicate);
    free_dict(got);
  }
  std::string fifo = scratch_dir() + "/pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    std::ofstream(fifo, std::ios::binary) << text;
    _exit(0);
  }
  HBKHashTable piped = LoadFeats(fifo.c_str(), 0);
  int status = 0;
  waitpid(writer, &status, 0);
  EXPECT_EQ(entries_of(piped, 0), entries);
  free_dict(piped);
}

}  // namespace

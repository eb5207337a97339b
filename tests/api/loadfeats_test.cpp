// Feature dictionary files and the n-gram feature builder.
#include "loadfeats.h"

#include <string>
#include <vector>

#include "util_test_support.h"

namespace {

class LoadFeatsTest : public MKEventGuard {
 protected:
  std::string dict(const std::string& text) {
    std::string path = scratch_dir() + "/dict.txt";
    write_file(path, text);
    return path;
  }
};

// The table owns its key strings; tests free them with it.
void free_dict(HBKHashTable ht) {
  HBKHashIter it = HBKHashIterOpen(ht);
  while (HE* e = static_cast<HE*>(HBKHashIterNext(&it))) std::free(e->key);
  HBKHashIterClose(&it);
  HBKHashFree(ht);
}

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
      {"5 a_1\r\n", "a_1\r", 5},              // the carriage return stays in the string
      {"5 a_1", "a_1", 5},                    // last line without newline
      {"99999999999 a_1\n", "a_1", 2147483647},  // saturated to 32 bits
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
  };
  for (const Case& c : cases) {
    std::string path = dict(c.text);
    char want[512];
    std::snprintf(want, sizeof want, c.message, path.c_str());
    EXPECT_EXIT(LoadFeats(path.c_str(), 0), testing::ExitedWithCode(255), exactly(want))
        << c.text;
  }
}

TEST_F(LoadFeatsTest, LineLengthBound) {
  std::string longest = "1 " + std::string(1019, 'a') + "\n";  // 1022 characters
  HBKHashTable ht = LoadFeats(dict(longest).c_str(), 0);
  EXPECT_EQ(MapWord2Ind(std::string(1019, 'a').c_str(), ht), 1);
  free_dict(ht);

  std::string path = dict("1 " + std::string(1020, 'a') + "\n");
  std::string want = "line too long at 0 in " + path + " file\n\t Offending line: 1 " +
                     std::string(1020, 'a') + "\n\n";
  EXPECT_EXIT(LoadFeats(path.c_str(), 0), testing::ExitedWithCode(255), exactly(want));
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
  HBKHashIter it = HBKHashIterOpen(ht);
  while (HEInv* x = static_cast<HEInv*>(HBKHashIterNext(&it))) std::free(x->key);
  HBKHashIterClose(&it);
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

}  // namespace

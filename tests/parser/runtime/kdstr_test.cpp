#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <ctime>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kdc_to_str.h"
#include "kderr.h"
#include "kdmem.h"
#include "kdstr.h"
#include "kdtime.h"
#include "kdword.h"

TEST(PrintableForms, EscapesControlQuoteAndBackslash) {
  struct { int code; const char* form; } cases[] = {
      {0, "\\000"},  {7, "\\007"},   {8, "\\b"},    {9, "\\t"},    {10, "\\n"},  {11, "\\013"},
      {12, "\\f"},   {13, "\\r"},    {31, "\\037"}, {32, " "},     {'"', "\\\""}, {'\\', "\\\\"},
      {'a', "a"},    {'~', "~"},     {127, "\\177"}, {128, "\\200"}, {160, "\\240"}, {161, "\xa1"},
      {255, "\xff"}, {-1, "\xff"},   {-96, "\\240"}, {-128, "\\200"},
  };
  for (auto c : cases) EXPECT_STREQ(kdc_to_str[c.code + 128], c.form) << c.code;
  EXPECT_STREQ(kdc_form('\n'), "\\n");
  EXPECT_STREQ(kdc_form(static_cast<char>(0xa0)), "\\240");
}

TEST(StringHash, WeighsCharactersByLengthAsSignedBytes) {
  struct { const char* text; unsigned hash; } cases[] = {
      {"", 0},
      {"a", 24833},  // 1 + (97 << 8)
      {"ab", 2u + (97u << 28) + (98u << 8)},
      {"\xff", 1u + (0xffffffffu << 8)},  // a byte above 127 counts as negative
      {"abcdefgh", 8u + ('h' << 16) + ('e' << 20) + ('g' << 24) + ('d' << 4) + ('a' << 12) +
                       (static_cast<unsigned>('b') << 28) + ('c' << 8)},
  };
  for (auto c : cases) EXPECT_EQ(kdscrmbl(c.text, strlen(c.text)), c.hash) << c.text;
}

class StringTable : public testing::Test {
 protected:
  void SetUp() override { kdstr_mngr(-2); }
  void TearDown() override { kdstr_mngr(-11); }
};

TEST_F(StringTable, EmptyTextIsOneAndIdsFollowFirstSaving) {
  EXPECT_EQ(kdstrsave(""), 1);
  EXPECT_STREQ(kdstrget(0), "");
  EXPECT_EQ(kdstrlen(1), 0);
  EXPECT_EQ(kdstrsave("t113"), 2);
  EXPECT_EQ(kdstrsave("t12"), 3);
  EXPECT_EQ(kdstr2save("t113xyz", 4), 2);  // only the first 4 bytes count
  EXPECT_EQ(kdstrsave("t12"), 3);
  EXPECT_EQ(kdstrretrieve("t12"), 3);
  EXPECT_EQ(kdstrretrieve("absent"), 0);
  EXPECT_EQ(kdstr2save("a\0b", 3), 4);  // texts may hold NULs
  EXPECT_EQ(kdstr2retrieve("a\0c", 3), 0);
  EXPECT_STREQ(kdstrget(2), "t113");
  kdstr_mngr(-2);  // emptied: the next text gets 2 again
  EXPECT_EQ(kdstrretrieve("t113"), 0);
  EXPECT_EQ(kdstrsave("t12"), 2);
  EXPECT_EQ(kdstrsave(""), 1);
}

TEST_F(StringTable, EmptyingForgetsEveryText) {
  // A few texts (the buckets they filled are cleared one by one) and many
  // (the whole bucket array is cleared), saved twice to reorder buckets.
  for (int count : {3, 600, 20000}) {
    std::vector<std::string> texts;
    for (int i = 0; i < count; i++) texts.push_back("f" + std::to_string(i * 7919 % 100003));
    for (int pass = 0; pass < 2; pass++)
      for (const std::string& t : texts) kdstrsave(t.c_str());
    kdstr_mngr(-2);
    for (const std::string& t : texts) ASSERT_EQ(kdstrretrieve(t.c_str()), 0) << count << " " << t;
    EXPECT_EQ(kdstrsave(texts.back().c_str()), 2) << count;
    EXPECT_EQ(kdstrsave(""), 1);
    kdstr_mngr(-2);
  }
}

TEST_F(StringTable, ManyTextsKeepTheirIdsAndPlaces) {
  // Enough texts to grow the entry table and start new chunks, one of them
  // longer than a chunk, and several per bucket.
  std::vector<std::string> texts;
  for (int i = 0; i < 20000; i++) texts.push_back("w" + std::to_string(i * 7919 % 100003));
  texts.push_back(std::string(100000, 'x'));
  std::vector<const char*> places;
  for (size_t i = 0; i < texts.size(); i++) {
    ASSERT_EQ(kdstr2save(texts[i].data(), texts[i].size()), static_cast<int>(i) + 2);
    places.push_back(kdstrget(static_cast<int>(i) + 2));
  }
  EXPECT_EQ(kdstrmngr.chunk_size, 131068u);  // 32764 + 4 doubled past 100000 + 5, less 4
  for (size_t i = 0; i < texts.size(); i += 1) {  // and again, reordering buckets
    int id = static_cast<int>(texts.size() - 1 - i) + 2;
    EXPECT_EQ(kdstrsave(texts[id - 2].c_str()), id);
  }
  for (size_t i = 0; i < texts.size(); i++) {
    int id = static_cast<int>(i) + 2;
    ASSERT_EQ(kdstrget(id), places[i]);  // texts never move
    ASSERT_EQ(std::string(kdstrget(id), kdstrlen(id)), texts[i]);
  }
}

// The longest bucket chain of the table, in texts.
static int longest_chain() {
  int longest = 0;
  for (int b = 0; b < kdstrmngr.bucket_count; b++) {
    int length = 0;
    for (int id = kdstrmngr.head[b]; id != 0; id = kdstrmngr.entries[id].next) length++;
    if (length > longest) longest = length;
  }
  return longest;
}

TEST_F(StringTable, ChainsStayShortWhateverTheNumberOfTexts) {
  // The texts of one huge sentence: the state numbers of an unfolded DAG
  // and numbered words longer than 7 characters (kdscrmbl weighs 7 of
  // their characters).  A save walks one chain: with 8,209 buckets for
  // ever, these 600,000 texts made chains of some 70 texts, and a read of
  // such a sentence was quadratic in its length.  The buckets grow with the texts
  // (two a bucket on average), so every chain stays short; counted, not
  // timed.
  const int count = 300000;
  char text[32];
  for (int i = 1; i <= count; i++) {
    snprintf(text, sizeof text, "%d", i);
    ASSERT_EQ(kdstrsave(text), 2 * i);
    snprintf(text, sizeof text, "word%07dx", i);
    ASSERT_EQ(kdstrsave(text), 2 * i + 1);
  }
  EXPECT_GE(kdstrmngr.bucket_count, kdstrmngr.top / 2);
  EXPECT_LE(longest_chain(), 16);
  for (int i = 1; i <= count; i += 997) {
    snprintf(text, sizeof text, "word%07dx", i);
    ASSERT_EQ(kdstrretrieve(text), 2 * i + 1) << text;
  }
  // Emptied, the grown table takes texts afresh.
  kdstr_mngr(-2);
  EXPECT_EQ(kdstrretrieve("word0000001x"), 0);
  EXPECT_EQ(kdstrsave("word0000001x"), 2);
  EXPECT_LE(longest_chain(), 2);
}

static sigjmp_buf sentence_env;
static void abandon(const char*, const char*) { siglongjmp(sentence_env, 3); }

TEST_F(StringTable, SurvivesAnAbandonedSentence) {
  mem_signature record{};
  mem_signatures = &record;
  kdmem_signatures_allocate(250);
  kdtrap_recovery = abandon;
  FILE* saved = kdstderr;
  kdstderr = tmpfile();
  mem_signature_mode = true;
  if (sigsetjmp(sentence_env, 1) == 0) {
    for (int i = 0; i < 10000; i++) kdstrsave(("token" + std::to_string(i)).c_str());  // grows the table
    kdstrsave(std::string(70000, 'y').c_str());
    kdtrap("kdstr_test", "sentence");
  }
  kdfree_mem_signatures_content();
  EXPECT_EQ(record.allocated_count, 0);
  EXPECT_STREQ(kdstrget(10001), "token9999");  // still readable (ASan)
  kdstr_mngr(-2);  // the reader empties the table for the next sentence
  EXPECT_EQ(kdstrsave("next"), 2);
  mem_signature_mode = false;
  kdmem_signatures_free();
  mem_signatures = nullptr;
  kdtrap_recovery = nullptr;
  fclose(kdstderr);
  kdstderr = saved;
}

// Saves under a CPU timer that fires every tick and jumps out of the save,
// as a sentence's time-out does, unless a critical zone is open (then it is
// postponed, as the parser's handlers postpone it).  The table lives
// for the run: a jump must leave each text saved once, in its bucket's
// chain (each save of a text met again moves it to the front of a chain of
// 20 here), and an emptying that forgets every text.
static sigjmp_buf storm_env;
static void storm_handler(int) {
  if (kdtimeout_postponed(storm_handler)) return;
  siglongjmp(storm_env, 1);
}
static void arm_storm(bool on) { kdcaught_virtual_timeout(0, on ? 1 : 0, storm_handler); }

TEST_F(StringTable, TextsSavedUnderJumpingTimeOutsStayInATable) {
  // 20 texts in each of 20 buckets, made beforehand: nothing but the saves
  // runs while the timer may jump.
  std::vector<std::vector<std::string>> by_bucket(KDSTR_BUCKETS);
  std::vector<std::string> texts;
  for (int i = 0; texts.size() < 400; i++) {
    std::string t = "c" + std::to_string(i);
    unsigned b = kdstr_bucket_hash(t.data(), t.size()) % KDSTR_BUCKETS;
    if (b % 400 != 0) continue;
    by_bucket[b].push_back(t);
    if (by_bucket[b].size() == 20)
      for (const std::string& x : by_bucket[b]) texts.push_back(x);
  }
  struct sigaction saved {};
  sigaction(SIGVTALRM, nullptr, &saved);
  static volatile int jumps, round, next;
  jumps = round = next = 0;
  const int saves = 400000;
  clock_t start = clock();
  while (jumps < 500 && clock() - start < 5 * CLOCKS_PER_SEC) {
    if (sigsetjmp(storm_env, 1) != 0) jumps = jumps + 1;
    arm_storm(true);
    for (; next < saves; next = next + 1) kdstrsave(texts[static_cast<size_t>(next * 7 % 400)].c_str());
    arm_storm(false);
    ASSERT_EQ(kdstrmngr.top, 402) << "texts saved more than once, round " << round << ", " << jumps << " jumps";
    for (const std::string& t : texts) ASSERT_NE(kdstrretrieve(t.c_str()), 0) << t;
    kdstr_mngr(-2);
    for (int b = 1; b < KDSTR_BUCKETS; b++) ASSERT_EQ(kdstrmngr.head[b], 0) << "bucket " << b << ", round " << round;
    round = round + 1;
    next = 0;
  }
  arm_storm(false);
  sigaction(SIGVTALRM, &saved, nullptr);
  EXPECT_GT(jumps, 0);
}

// A resize that always moves the chunk, as realloc may.
static void* moving_resize(void* block, size_t size) {
  void* moved = malloc(size);
  memcpy(moved, block, size);
  free(block);
  return moved;
}
static int grown_from, grown_to;
static void note_growth(int from, int to) {
  grown_from = from;
  grown_to = to;
}

class WordTable : public testing::Test {
 protected:
  kdword_header h{};
  void make(int init_words, int average_length, void* (*resize)(void*, size_t)) {
    kdword_alloc(&h, "words", init_words, 2, average_length, malloc, calloc, realloc, resize, free,
                 note_growth, nullptr);
  }
  void TearDown() override { kdword_free(&h); }
  std::vector<std::string> fill(int n) {
    std::vector<std::string> words;
    for (int i = 0; i < n; i++) {
      words.push_back("word" + std::to_string(i) + std::string(i % 13, 'z'));
      EXPECT_EQ(kdword_save(&h, words.back().c_str()), i + 2);
    }
    return words;
  }
  void expect_words(const std::vector<std::string>& words) {
    for (size_t i = 0; i < words.size(); i++) {
      int id = static_cast<int>(i) + 2;
      ASSERT_EQ(std::string(kdword_get(&h, id), kdword_len(&h, id)), words[i]) << id;
      ASSERT_EQ(kdword_retrieve(&h, words[i].c_str()), id);
    }
  }
};

TEST_F(WordTable, GrowsAndKeepsEveryIdAndText) {
  make(10, 3, nullptr);
  EXPECT_EQ(h.tablength, 12);
  EXPECT_EQ(kdword_save(&h, ""), 1);
  auto words = fill(200);
  EXPECT_EQ(grown_to, 2 * grown_from);
  EXPECT_GE(h.tablength, 202);
  expect_words(words);
  EXPECT_EQ(kdword_retrieve(&h, "absent"), 0);
}

TEST(WordTableFree, AZeroedHeaderHoldsNothing) {
  // What a table's owner frees when a time-out came before the table's
  // allocation.
  kdword_header never{};
  kdword_free(&never);
  EXPECT_EQ(never.table, nullptr);
}

TEST_F(WordTable, Statistics) {
  make(2, 1, nullptr);  // tablength 4, 2 buckets
  FILE* f = tmpfile();
  kdword_stat(&h, f);
  rewind(f);
  char buf[300] = {};
  fread(buf, 1, sizeof buf - 1, f);
  fclose(f);
  EXPECT_STREQ(buf,
               "words: hash_length (2/1) = 50%, strings_nb (4/2) = 50%,\n"
               "strings_lgth (min, mean, max(ste), total) = (0, 0, 0(1), 0),\n"
               "collisions (min, mean, max(hash)) = (1, 2, 1(0))\n\n");
}

TEST_F(WordTable, ShrinkingAFullChunkLeavesNoDanglingText) {
  make(4, 2, moving_resize);  // small chunks: every few words start a new one
  auto words = fill(100);
  expect_words(words);  // ASan: a text left in a moved chunk would be a use after free
}

TEST_F(WordTable, ClearKeepsTheOldestChunkWithinItsSize) {
  make(4, 2, moving_resize);
  fill(60);
  kdword_clear(&h);
  EXPECT_EQ(kdword_retrieve(&h, "word1"), 0);
  auto words = fill(60);  // refills the kept, shrunk chunk, then new ones
  expect_words(words);
}

TEST_F(WordTable, BinaryFormReadsBackAndRefusesGarbage) {
  make(8, 4, nullptr);
  auto words = fill(30);
  char path[] = "/tmp/kdwordXXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  unlink(path);
  ASSERT_TRUE(kdword_write(&h, fd));
  off_t size = lseek(fd, 0, SEEK_CUR);
  kdword_header r{};
  lseek(fd, 0, SEEK_SET);
  ASSERT_TRUE(kdword_read(&r, fd, "copy", malloc, calloc, realloc, nullptr, free, nullptr, nullptr));
  EXPECT_EQ(r.top, h.top);
  std::swap(r, h);
  expect_words(words);
  EXPECT_EQ(kdword_save(&h, "new one"), 32);
  std::swap(r, h);
  kdword_free(&r);
  // A short file and a corrupted count are refused.
  for (off_t cut : {off_t(3), size - 1}) {
    ASSERT_EQ(ftruncate(fd, cut), 0);
    lseek(fd, 0, SEEK_SET);
    kdword_header bad{};
    EXPECT_FALSE(kdword_read(&bad, fd, "bad", malloc, calloc, realloc, nullptr, free, nullptr, nullptr)) << cut;
  }
  ASSERT_EQ(ftruncate(fd, 0), 0);
  lseek(fd, 0, SEEK_SET);
  const int header[4] = {7, 4, 9, 0};  // top above tablength
  ASSERT_EQ(write(fd, header, sizeof header), static_cast<ssize_t>(sizeof header));
  lseek(fd, 0, SEEK_SET);
  kdword_header bad{};
  EXPECT_FALSE(kdword_read(&bad, fd, "bad", malloc, calloc, realloc, nullptr, free, nullptr, nullptr));
  close(fd);
}

TEST_F(WordTable, CSourceForm) {
  make(2, 2, nullptr);  // tablength 4, 2 buckets
  kdword_save(&h, "a\"b");
  FILE* f = tmpfile();
  kdword_to_c(&h, f, "w", true);
  rewind(f);
  std::string text;
  for (int c; (c = fgetc(f)) != EOF;) text += static_cast<char>(c);
  fclose(f);
  const char* head_bucket = kdscrmbl("a\"b", 3) % 2 == 0 ? "\n/* 0 */ 2, 0, " : "\n/* 0 */ 1, 2, ";
  std::string want =
      "\n\nstatic struct {\n\tstruct kdword_string\t*next;\n\tchar\tchars [5];\n} w_string = {\nNULL,\n\""
      "\\000a\\\"b\\000\"} /* End w_string */;\n"
      "\n\nstatic KDINT w_head [] = {" + std::string(head_bucket) + "\n} /* End w_head */;\n"
      "\n\nstatic struct kdword_table w_table [4] = {\n"
      "/* 0 */ {&(w_string.chars [0]), 0, 0},\n"
      "/* 1 */ {&(w_string.chars [0]), 0, 0},\n";
  ASSERT_EQ(text.substr(0, want.size()), want);
  EXPECT_NE(text.find("} /* End w_table */;\n\n\nstatic kdword_header w =\n{\nw_table,\n"
                      "(struct kdword_string*) &w_string,\nw_head,\n4 /* tablength */,\n3 /* top */,\n"),
            std::string::npos);
  const std::string tail = "KDTRUE /* is_string_static */,\nKDTRUE /* is_head_table_static */\n};\n";
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

TEST(WordTableText, LongTextBreaksLinesEvery64Characters) {
  kdword_header h{};
  kdword_alloc(&h, "w", 2, 1, 100, malloc, calloc, realloc, nullptr, free, nullptr, nullptr);
  kdword_save(&h, std::string(130, 'q').c_str());
  FILE* f = tmpfile();
  kdword_to_c(&h, f, "w", false);
  rewind(f);
  std::string text;
  for (int c; (c = fgetc(f)) != EOF;) text += static_cast<char>(c);
  fclose(f);
  kdword_free(&h);
  size_t start = text.find("NULL,\n\"") + 7;
  // id 1's NUL, then 130 q's and a NUL: breaks after 63 and 127 characters.
  std::string want = "\\000" + std::string(62, 'q') + "\\\n" + std::string(64, 'q') + "\\\n" +
                     std::string(4, 'q') + "\\000\"}";
  EXPECT_EQ(text.substr(start, want.size()), want);
  EXPECT_NE(text.find("\n\nkdword_header w =\n"), std::string::npos);
}

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kdmem.h"
#include "kdparse.h"
#include "kdtkn.h"
#include "varstr.h"

namespace {

constexpr int kEof = 9;
int scanned = 0;

// A scanner that produces tokens 100, 101, ... and an End Of File at the 5th.
bool fake_scan() {
  scanned++;
  kdtoken t{scanned == 5 ? kEof : 99 + scanned, 1, {"f", 1, scanned}, nullptr};
  kdtkn_append(t);
  return true;
}

class TokenBuffer : public testing::Test {
 protected:
  void SetUp() override {
    scanned = 0;
    kdplocals.tables.eof_code = kEof;
    kdplocals.tables.scan_it = fake_scan;
    kdtkn_mngr(KD_INIT, 2);
    kdtkn_mngr(KD_BEGIN, 0);
  }
  void TearDown() override { kdtkn_mngr(KD_CLOSE, 0); }
};

TEST_F(TokenBuffer, TokensStayDenseAcrossBlocks) {
  for (int i = 1; i <= 2 * KDTKN_BLOCK + 5; i++) kdtkn_append({i, 1, {"f", 1, i}, nullptr});
  EXPECT_EQ(kdplocals.Mtok_no, 2 * KDTKN_BLOCK + 5);
  EXPECT_EQ(kdplocals.abs_bound, 3);
  for (int i : {1, 1023, 1024, 1025, 2048, 2053}) EXPECT_EQ(kdget_token(i)->code, i) << i;
  // Token 1024 is the first of the second block.
  EXPECT_EQ(kdget_token(1024), &kdplocals.blocks[1][0]);
}

TEST_F(TokenBuffer, TokensPastEndOfFileAreCopiesOfIt) {
  EXPECT_EQ(kdget_token(2)->code, 101);
  EXPECT_EQ(scanned, 2);
  EXPECT_EQ(kdget_token(8)->code, kEof);  // three beyond the End Of File token 5
  EXPECT_EQ(scanned, 5);
  EXPECT_EQ(kdplocals.Mtok_no, 8);
  for (int i = 5; i <= 8; i++) EXPECT_EQ(kdget_token(i)->source_index.column, 5) << i;
}

TEST_F(TokenBuffer, ModifyShiftsTheFollowingTokens) {
  for (int i = 1; i <= 5; i++) kdtkn_append({i, 1, {"f", 1, i}, nullptr});
  kdtoken two[2] = {{70, 1, {"f", 9, 9}, nullptr}, {71, 1, {"f", 9, 9}, nullptr}};
  auto codes = [] {
    std::string s;
    for (int i = 1; i <= kdplocals.Mtok_no; i++) s += std::to_string(kdget_token(i)->code) + " ";
    return s;
  };
  kdtknmdf(two, 2, 2, 1);  // token 2 replaced by two tokens
  EXPECT_EQ(codes(), "1 70 71 3 4 5 ");
  kdtknmdf(two, 0, 3, 2);  // tokens 3 and 4 deleted
  EXPECT_EQ(codes(), "1 70 4 5 ");
}

TEST(CommentStore, BooksTextsAndReusesItsStringsAfterClear) {
  kdcomment store{};
  kdcomment_alloc(&store, 8);
  char* a = kdcomment_book(&store, 3);
  memcpy(a, "abc", 3);
  char* b = kdcomment_book(&store, 4);  // 4 more do not fit in 8 with NULs: same string
  memcpy(b, "defg", 4);
  EXPECT_EQ(store.current, 0);
  char* c = kdcomment_book(&store, 20);  // a new string, twice as large or the length + 1
  memcpy(c, std::string(20, 'x').data(), 20);
  EXPECT_EQ(store.current, 1);
  EXPECT_STREQ(a, "abc");
  EXPECT_STREQ(b, "defg");
  EXPECT_EQ(strlen(c), 20u);
  varstr* kept = store.strings[1];
  kdcomment_clear(&store);
  EXPECT_EQ(store.current, 0);
  EXPECT_EQ(varstr_length(store.strings[0]), 0u);
  kdcomment_book(&store, 9);  // 9 characters need more room than 9: reuses the second
  EXPECT_EQ(store.current, 1);
  EXPECT_EQ(store.strings[1], kept);
  kdcomment_free(&store);
}

TEST(CommentStore, GrowsOutsideTheSentenceSignature) {
  // The store lives for the whole run: booking during a sentence (signature
  // mode on) must not log its strings, or an abandoned sentence would free
  // them under the store.
  mem_signature record{};
  mem_signatures = &record;
  kdmem_signatures_allocate(16);
  kdcomment store{};
  kdcomment_alloc(&store, 4);
  mem_signature_mode = true;
  for (int k = 0; k < 8; k++) kdcomment_book(&store, 10 + k * 20);
  mem_signature_mode = false;
  EXPECT_EQ(record.allocated_count, 0);
  EXPECT_GE(store.current, 4);
  kdcomment_free(&store);
  kdmem_signatures_free();
  mem_signatures = nullptr;
}

}  // namespace

/*
 * Runs the growable text buffer through its append, quote, edit and reset operations and checks
 * the bytes and the terminator left behind. An operation returns the buffer to go on with, since
 * growing may move it, so the result replaces the old pointer before the next call. The table of
 * cases hands each fresh buffer to one operation, while the last test drives the overlapping copy
 * on a plain array.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "varstr.h"

// Built from pointer and length, so NUL bytes inside the text are compared too.
static std::string text_of(varstr* v) { return std::string(varstr_tostr(v), varstr_length(v)); }

TEST(Varstr, GrowsByDoublingAndStaysTerminated) {
  varstr* v = varstr_alloc(4);
  v = varstr_lcatenate(v, "0123456789", 10);
  EXPECT_EQ(v->last - v->first, 16);  // 4, 8, 16
  EXPECT_EQ(text_of(v), "0123456789");
  EXPECT_EQ(*v->current, '\0');
  // 36 characters outgrow 16 and then 32, so the capacity ends at 64; the check after the reset
  // relies on that.
  for (char c = 'a'; c <= 'z'; c++) v = varstr_catchar(v, c);
  *v->current = '\0';
  EXPECT_STREQ(varstr_tostr(v), "0123456789abcdefghijklmnopqrstuvwxyz");
  EXPECT_LT(v->current, v->last);
  v = varstr_raz(v);
  EXPECT_EQ(varstr_length(v), 0u);
  EXPECT_EQ(v->last - v->first, 64);
  varstr_free(v);
  v = varstr_alloc(0);  // still grows
  v = varstr_lcatenate(v, "xyz", 3);
  EXPECT_STREQ(varstr_tostr(v), "xyz");
  varstr_free(v);
}

TEST(Varstr, AppendingOperations) {
  using namespace std::string_literals;
  // For "lengthen", the text is ">abcdef": offset 3 is 'c', the two bytes "cd" go and "WXYZV"
  // takes their place.
  struct Case {
    const char* name;
    varstr* (*op)(varstr*);
    std::string want;  // after the ">" every case starts from
  } cases[] = {
      {"bounded copy", [](varstr* v) { return varstr_lcatenate(v, "ab\0cd", 5); }, "ab\0\0\0"s},
      {"reverse", [](varstr* v) { return varstr_rcatenate(v, "abc", 3); }, "cba"},
      {"escape", [](varstr* v) { return varstr_lcatenate_with_escape(v, "a(b)", 4, "()"); }, "a\\(b\\)"},
      {"quoted text", [](varstr* v) { return varstr_cat_cstring(v, "\"a\tb\\\""); }, "\"a\\tb\\\\\""},
      {"two quotes", [](varstr* v) { return varstr_cat_cstring(v, "\"\""); }, "\"\""},
      {"unquoted", [](varstr* v) { return varstr_cat_cstring(v, "a\tb"); }, "a\tb"},
      {"quote", [](varstr* v) { return varstr_quote(v, "x\"\n\x01"); }, "\"x\\\"\\n\\001\""},
      {"lengthen", [](varstr* v) { return varstr_modify(varstr_lcatenate(v, "abcdef", 6), 3, 2, "WXYZV", 5); },
       "abWXYZVef"},
      {"shorten", [](varstr* v) { return varstr_modify(varstr_lcatenate(v, "abcdef", 6), 2, 4, "Q", 1); }, "aQf"},
  };
  for (const Case& c : cases) {
    // Capacity 2 is already full with ">" and its NUL, so a longer append has to grow the buffer.
    varstr* v = c.op(varstr_lcatenate(varstr_alloc(2), ">", 1));
    EXPECT_EQ(text_of(v), ">" + c.want) << c.name;
    EXPECT_EQ(*v->current, '\0') << c.name;
    varstr_free(v);
  }
}

TEST(Varstr, OverlappingBoundedCopy) {
  struct { int to, from; size_t n; const char* want; } cases[] = {
      {0, 2, 6, "cdefghghij"},     // forward, areas closer than 5
      {3, 0, 6, "abcabcdefj"},     // backward over the source
      {0, 8, 4, "ij\0\0efghij"},  // the NUL ends the copied text
  };
  for (auto c : cases) {
    char buf[11] = "abcdefghij";
    vncpy(buf + c.to, buf + c.from, c.n);
    // The explicit length 10 keeps comparing past the NULs in the third case.
    EXPECT_EQ(std::string(buf, 10), std::string(c.want, 10)) << c.to << "<-" << c.from;
  }
}

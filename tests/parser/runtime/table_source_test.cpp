// C source of hash-consing tables: random X, XxY, XxYxZ and XH tables are
// written as C text, the text is compiled against the library's own
// headers, and the compiled tables' fields and entries are compared with
// the originals.  The X-family programs are linked with the library and
// also use the compiled tables: every key is looked up, every list walked,
// and each table is grown after its callbacks were installed.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "X.h"
#include "XH.h"
#include "XxY.h"
#include "XxYxZ.h"
#include "compiled_text.h"
#include "table_dump.h"
#include "table_use.h"

namespace {

// What the written text expects its includer to define.
const char* const PROLOGUE =
    "#include <cstdio>\n#include \"X.h\"\n#include \"XxY.h\"\n#include \"XxYxZ.h\"\n#include \"XH.h\"\n"
    "#include \"table_dump.h\"\n#include \"table_use.h\"\n"
    "typedef int KDINT;\n#define KDTRUE 1\n#define KDFALSE 0\n";

const char* const INCLUDES = "-I" TEST_SOURCE_DIR "/tests/support -I" TEST_SOURCE_DIR "/parser/runtime";

// Random keys in a small range, so that keys repeat, with some erased and
// reclaimed; `n` insertions.
void fill_x(X_header* t, std::mt19937& rng, int n) {
  int index;
  for (int i = 0; i < n; i++) X_set(t, static_cast<int>(rng() % 50) - 10, &index);
  for (int i = 1; i <= t->top; i += 3) X_erase(*t, i);
  if (n % 2 == 0) X_gc(t);
}

// The listing of table `name` before and after growth, as the compiled
// program prints it and as the test computes it on the original.
template <class H>
std::string use_listing(const char* dump, const std::string& name) {
  return "  std::fputs(table_dump::" + std::string(dump) + "(" + name + ").c_str(), stdout);\n" +
         "  std::fputs(table_use::finds(" + name + ").c_str(), stdout);\n" + "  table_use::grow(" + name + ");\n" +
         "  std::fputs(table_dump::" + dump + "(" + name + ").c_str(), stdout);\n" +
         "  std::fputs(table_use::finds(" + name + ").c_str(), stdout);\n";
}

template <class H>
std::string use_expected(H& t, std::string (*dump)(const H&)) {
  std::string s = dump(t) + table_use::finds(t);
  table_use::grow(t);
  return s + dump(t) + table_use::finds(t);
}

TEST(TableSourceText, CompiledXFamilyTablesHoldTheOriginalEntries) {
  std::mt19937 rng(20261215);
  std::string text, listing, frees, expected;
  std::vector<X_header> xs(4);
  std::vector<XxY_header> xys(4);
  std::vector<XxYxZ_header> xyzs(4);
  const int sizes[] = {0, 3, 20, 200};
  for (int i = 0; i < 4; i++) {
    std::string name = "x" + std::to_string(i);
    // Names in messages are written as C strings: quotes and backslashes too.
    X_alloc(&xs[i], i == 2 ? "quote\"back\\slash\ttab" : "xs", 4, 2, nullptr, nullptr);
    fill_x(&xs[i], rng, sizes[i]);
    text += text_of([&](FILE* f) { X_to_c(&xs[i], f, name.c_str(), true); });
    listing += use_listing<X_header>("x_table", name);
    frees += "  X_free(&" + name + ");\n";
    expected += use_expected<X_header>(xs[i], table_dump::x_table<X_header>);

    name = "xy" + std::to_string(i);
    XxY_alloc(&xys[i], "xys", 4, 2, i % 2, i / 2, nullptr, nullptr);
    int index;
    for (int k = 0; k < sizes[i]; k++) XxY_set(&xys[i], rng() % 9, rng() % 7, &index);
    for (int k = 2; k <= xys[i].top; k += 4) XxY_erase(xys[i], k);
    if (i == 3) XxY_gc(&xys[i]);
    text += text_of([&](FILE* f) { XxY_to_c(&xys[i], f, name.c_str(), false); });
    listing += use_listing<XxY_header>("xxy_table", name);
    frees += "  XxY_free(&" + name + ");\n";
    expected += use_expected<XxY_header>(xys[i], table_dump::xxy_table<XxY_header>);

    name = "xyz" + std::to_string(i);
    int assoc[6];
    for (int k = 0; k < 6; k++) assoc[k] = (rng() % 2) ? 1 + k % 2 : 0;
    XxYxZ_alloc(&xyzs[i], "xyzs", 4, 2, assoc, nullptr, nullptr);
    for (int k = 0; k < sizes[i]; k++) XxYxZ_set(&xyzs[i], rng() % 5, rng() % 4, rng() % 6, &index);
    text += text_of([&](FILE* f) { XxYxZ_to_c(&xyzs[i], f, name.c_str(), true); });
    listing += use_listing<XxYxZ_header>("xxyxz_table", name);
    frees += "  XxYxZ_free(&" + name + ");\n";
    expected += use_expected<XxYxZ_header>(xyzs[i], table_dump::xxyxz_table<XxYxZ_header>);
  }
  // The grown tables own their arrays and free them; what stayed compiled in
  // is left alone.
  std::string source = std::string(PROLOGUE) + text + "int main() {\n" + listing + frees + "  return 0;\n}\n";
  EXPECT_EQ(run_compiled_program(source, INCLUDES, TEST_RUNTIME_LINK), expected);
  for (int i = 0; i < 4; i++) {
    X_free(&xs[i]);
    XxY_free(&xys[i]);
    XxYxZ_free(&xyzs[i]);
  }
}

TEST(TableSourceText, EmptyTablesWriteTheEmptyForms) {
  X_header t;
  X_alloc(&t, "empty", 4, 2, nullptr, nullptr);
  std::string text = text_of([&](FILE* f) { X_array_to_c(&t, f, "e"); });
  EXPECT_NE(text.find("static KDINT e_hash_display [" + std::to_string(t.hash_size) + "] /* empty */;\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("static KDINT e_hash_lnk [" + std::to_string(t.size + 1) + "] /* empty */;\n"),
            std::string::npos)
      << text;
  X_free(&t);
}

TEST(TableSourceText, CompiledListTablesHoldTheOriginalEntries) {
  std::mt19937 rng(7);
  std::string text, listing, expected;
  std::vector<XH_header> ts(3);
  const int counts[] = {0, 5, 300};
  for (int i = 0; i < 3; i++) {
    std::string name = "l" + std::to_string(i);
    XH_alloc(&ts[i], "lists", 2, 1, 2, nullptr, nullptr);
    for (int k = 0; k < counts[i]; k++) {
      for (unsigned n = rng() % 4; n > 0; n--) XH_push(ts[i], static_cast<int>(rng() % 6) - 1);
      int index;
      XH_set(&ts[i], &index);
    }
    if (i == 2)
      for (int k = 3; k < XH_top(ts[i]); k += 5) XH_erase(ts[i], k);
    text += text_of([&](FILE* f) { XH2c(&ts[i], f, name.c_str(), true); });
    listing += "  std::fputs(table_dump::xh_table(" + name + ").c_str(), stdout);\n";
    expected += table_dump::xh_table(ts[i]);
  }
  std::string source = std::string(PROLOGUE) + text + "int main() {\n" + listing + "  return 0;\n}\n";
  EXPECT_EQ(run_compiled_program(source, INCLUDES), expected);
  for (XH_header& t : ts) XH_free(&t);
}

}  // namespace

// C source of hash-consing tables: random X, XxY, XxYxZ and XH tables are
// written as C text, the text is compiled by the test, and the compiled
// tables' fields and entries are compared with the originals.  The XH text
// is compiled against the library's own header.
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

namespace {

// The table records the X-family text initialises, field for field.
const char* const MIRROR = R"(
#include <cstdio>
#include <climits>
#include <string>
#include "table_dump.h"
typedef int KDINT;
#define KDTRUE 1
#define KDFALSE 0
#define X_root_80 INT_MIN
struct X_elem { KDINT X; };
struct XxY_elem { KDINT X, Y; };
struct XxYxZ_elem { KDINT X, Y, Z; };
#define X_ROOT_FIELDS \
  const char* name; KDINT* hash_display; KDINT* hash_lnk; \
  KDINT hash_size, top, size, free_buckets, has_free_buckets; \
  void* system_oflw; void* user_oflw; void* cmp; void* scrmbl; void* suppress; void* assign; \
  FILE* stat_file; KDINT is_locked, is_static, is_allocated;
struct X_header { X_ROOT_FIELDS X_elem* display; };
struct XxY_header { X_ROOT_FIELDS XxY_elem* display; X_header* X_hd[2]; KDINT* lnk_hd[2]; KDINT* lnk[2];
                    KDINT X_hd_is_static[2]; };
struct XxYxZ_header { X_ROOT_FIELDS XxYxZ_elem* display; X_header* X_hd[3]; XxY_header* XxY_hd[3];
                      KDINT* lnk_hd[6]; KDINT* lnk[6]; KDINT X_is_static[3]; KDINT XxY_is_static[3]; };
)";

struct Tables {
  std::vector<X_header> x;
  std::vector<XxY_header> xxy;
  std::vector<XxYxZ_header> xxyxz;
};

// Random keys in a small range, so that keys repeat, with some erased and
// reclaimed; `n` insertions.
void fill_x(X_header* t, std::mt19937& rng, int n) {
  int index;
  for (int i = 0; i < n; i++) X_set(t, static_cast<int>(rng() % 50) - 10, &index);
  for (int i = 1; i <= t->top; i += 3) X_erase(*t, i);
  if (n % 2 == 0) X_gc(t);
}

TEST(TableSourceText, CompiledXFamilyTablesHoldTheOriginalEntries) {
  std::mt19937 rng(20261215);
  std::string text, listing, expected;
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
    listing += "  std::fputs(table_dump::x_table(" + name + ").c_str(), stdout);\n";
    expected += table_dump::x_table(xs[i]);

    name = "xy" + std::to_string(i);
    XxY_alloc(&xys[i], "xys", 4, 2, i % 2, i / 2, nullptr, nullptr);
    int index;
    for (int k = 0; k < sizes[i]; k++) XxY_set(&xys[i], rng() % 9, rng() % 7, &index);
    for (int k = 2; k <= xys[i].top; k += 4) XxY_erase(xys[i], k);
    text += text_of([&](FILE* f) { XxY_to_c(&xys[i], f, name.c_str(), false); });
    listing += "  std::fputs(table_dump::xxy_table(" + name + ").c_str(), stdout);\n";
    expected += table_dump::xxy_table(xys[i]);

    name = "xyz" + std::to_string(i);
    int assoc[6];
    for (int k = 0; k < 6; k++) assoc[k] = (rng() % 2) ? 1 + k % 2 : 0;
    XxYxZ_alloc(&xyzs[i], "xyzs", 4, 2, assoc, nullptr, nullptr);
    for (int k = 0; k < sizes[i]; k++) XxYxZ_set(&xyzs[i], rng() % 5, rng() % 4, rng() % 6, &index);
    text += text_of([&](FILE* f) { XxYxZ_to_c(&xyzs[i], f, name.c_str(), true); });
    listing += "  std::fputs(table_dump::xxyxz_table(" + name + ").c_str(), stdout);\n";
    expected += table_dump::xxyxz_table(xyzs[i]);
  }
  std::string source = std::string(MIRROR) + text + "int main() {\n" + listing + "  return 0;\n}\n";
  EXPECT_EQ(run_compiled_program(source, "-I" TEST_SOURCE_DIR "/tests/support"), expected);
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
  std::string source = "#include <cstdio>\n#include \"XH.h\"\n#include \"table_dump.h\"\ntypedef int KDINT;\n"
                       "#define KDTRUE 1\n#define KDFALSE 0\n" +
                       text + "int main() {\n" + listing + "  return 0;\n}\n";
  EXPECT_EQ(run_compiled_program(source, "-I" TEST_SOURCE_DIR "/tests/support -I" TEST_SOURCE_DIR "/parser/runtime"),
            expected);
  for (XH_header& t : ts) XH_free(&t);
}

}  // namespace

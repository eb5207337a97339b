// Vector tables: kinds, copies, comparison, lookup, and their text form.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "MKutil_sparse.h"
#include "MKutil_sys.h"
#include "util_test_support.h"

namespace {

// Checks the index, valued and plain vector tables from construction through copying, comparison
// and lookup to reading and writing text. Tests build tables from literals with idx() and vals(),
// run one operation, and turn the result back into standard vectors with indexes() and pairs(), so
// a whole table is compared in one step. Text goes through temporary files: TextIn supplies input,
// TextOut collects output and warnings_of() diverts the global warning stream. Errors that end the
// process run in death tests, which expect exit code 1 and the exact message; the two constants
// here are endings shared by such messages.
const std::string kDataAdvice = "Data Error: Please check your data!\n";
const std::string kUserAdvice = "Please verify first your input model and your data\n";

typedef std::vector<std::pair<int, float>> Pairs;

Pairs pairs(const TableValIdx& t) {
  Pairs p;
  for (int k = 0; k < t.nitems; k++) p.push_back({t.data[k].index, t.data[k].value});
  return p;
}

std::vector<int> indexes(const TableIdx& t) {
  std::vector<int> v;
  for (int k = 0; k < t.nitems; k++) v.push_back(t.data[k].index);
  return v;
}

TableIdx idx(std::vector<int> v) {
  TableIdx t;
  for (int i : v) t.append().index = i;
  return t;
}

// The binary flag does not touch the stored values, so a test can give a binary table values other
// than 1 and see whether an operation reads them.
TableValIdx vals(bool sparse, bool binary, Pairs p) {
  TableValIdx t(sparse, binary);
  for (auto [i, v] : p) t.append() = ElemValIdx{i, v};
  return t;
}

// A stream holding `text`, read through an MKIO handle.
struct TextIn {
  // Must stay declared before io: members are initialised in declaration order, and io is built
  // from f.
  FILE* f;
  MKIO io;
  explicit TextIn(const std::string& text) : f(std::tmpfile()), io(f) {
    std::fputs(text.c_str(), f);
    // Puts the position back at the start; without it the first read would begin after the text
    // just written.
    std::rewind(f);
  }
  ~TextIn() { std::fclose(f); }
};

// An MKIO handle whose output is collected.
struct TextOut {
  FILE* f;
  MKIO io;
  TextOut() : f(std::tmpfile()), io(f) {}
  ~TextOut() { std::fclose(f); }
  std::string text() {
    // Output may still sit in the stream's buffer, so it is flushed before the file is read from
    // its start.
    std::fflush(f);
    std::rewind(f);
    std::string s;
    // c is an int because fgetc returns EOF outside the range of byte values; in a char, a 0xFF
    // byte could be mistaken for the end.
    for (int c; (c = std::fgetc(f)) != EOF;) s += static_cast<char>(c);
    return s;
  }
};

// Runs f with the warnings collected and returns them.
template <class F>
std::string warnings_of(F f) {
  FILE* w = std::tmpfile();
  FILE* old = MKEvent::warnfile;
  MKEvent::warnfile = w;
  f();
  // The earlier stream is put back before w is read and closed, so MKEvent is not left pointing at
  // a closed file.
  MKEvent::warnfile = old;
  std::rewind(w);
  std::string s;
  for (int c; (c = std::fgetc(w)) != EOF;) s += static_cast<char>(c);
  std::fclose(w);
  return s;
}

}  // namespace

// ---------------------------------------------------------------- data model

TEST(SparseTables, KindsSetTheFlagsAndEmptyTheTable) {
  struct { feature_data_t kind; bool sparse, binary; } cases[] = {
      {DATA_BSPARSE, true, true}, {DATA_SPARSE, true, false}, {DATA_CONTINUOUS, false, false}};
  StumpData* ranges = reinterpret_cast<StumpData*>(0x10);  // never read
  for (auto c : cases) {
    // Five entries, scale 3 and sqnorm 9 all differ from what init() must leave (0, 1 and 1), so a
    // missed reset shows. The stump pointer is the one field set here that has to survive.
    TableValIdx t = vals(true, true, {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}});
    t.scale = 3;
    t.sqnorm = 9;
    t.stump = ranges;
    t.init(c.kind);
    EXPECT_EQ(t.sparse, c.sparse) << c.kind;
    EXPECT_EQ(t.binary, c.binary) << c.kind;
    EXPECT_EQ(t.nitems, 0);
    EXPECT_EQ(t.scale, 1.0f);
    EXPECT_EQ(t.sqnorm, 1.0f);
    EXPECT_EQ(t.stump, ranges);
    EXPECT_STREQ(t.dataname(), c.sparse ? "sparse" : "continuous");
  }
  // Unlike the valued table, an index table accepts both of these kinds and keeps its entries
  // through init().
  for (feature_data_t kind : {DATA_BSPARSE, DATA_BSTUMP}) {
    TableIdx s = idx({4, 2});
    s.init(kind);
    EXPECT_EQ(indexes(s), (std::vector<int>{4, 2}));
  }
  // A count given to the constructor yields that many entries in a sparse, non-binary table; a
  // count of 0 leaves data null.
  TableValIdx sized(4), none(0);
  EXPECT_EQ(sized.nitems, 4);
  EXPECT_TRUE(sized.sparse && !sized.binary);
  EXPECT_EQ(none.data, nullptr);
}

TEST(SparseTablesDeathTest, UnsupportedKindsAreDataErrors) {
  TableValIdx v;
  EXPECT_EXIT(v.init(DATA_BSTUMP), testing::ExitedWithCode(1),
              exactly("TableValIdx::init: unknown data type 3\n" + kDataAdvice));
  TableIdx t;
  // EXPECT_EXIT runs its statement in a child process, so the same t can be used again for the
  // second kind.
  for (feature_data_t kind : {DATA_SPARSE, DATA_CONTINUOUS})
    EXPECT_EXIT(t.init(kind), testing::ExitedWithCode(1),
                exactly("TableIdx::init: Only bsparse datatype supported by binary MORKA\n" +
                        kDataAdvice));
}

TEST(SparseTables, CopiesBetweenTheTypes) {
  TableValIdx dense = vals(false, false, {{0, 0.5f}, {1, 0}, {2, 7}});
  dense.scale = 0.5f;
  dense.sqnorm = 4;
  // Five old entries against three new ones show that copy() replaces the list and shrinks it.
  // Only the indexes come over, including index 1 whose value is 0, together with scale and
  // sqnorm.
  TableIdx t = idx({9, 9, 9, 9, 9});
  t.copy(dense);
  EXPECT_EQ(indexes(t), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(t.scale, 0.5f);
  EXPECT_EQ(t.sqnorm, 4.0f);

  TableIdx s = idx({2, 7});
  s.scale = 2;
  // Starts as a dense table so that the copy has to switch both flags; each index taken from the
  // list gets the value 1.
  TableValIdx b(false, false);
  b.copy(s);
  EXPECT_TRUE(b.sparse && b.binary);
  EXPECT_EQ(pairs(b), (Pairs{{2, 1}, {7, 1}}));
  EXPECT_EQ(b.scale, 2.0f);

  TableVal d;
  for (double x : {0.5, 0.0, 2.0}) d.append() = x;
  // The opposite switch: copying plain values makes the table dense, numbers the entries 0, 1, 2
  // by position and leaves the target's scale at 3.
  TableValIdx c(true, true);
  c.scale = 3;
  c.copy(d);
  EXPECT_TRUE(!c.sparse && !c.binary);
  EXPECT_EQ(pairs(c), (Pairs{{0, 0.5f}, {1, 0}, {2, 2}}));
  EXPECT_EQ(c.scale, 3.0f);

  // Extending to 5 adds zero entries with the next indexes, 3 and 4. Asking for 2 afterwards
  // changes nothing, because the call does not shrink a table.
  c.extend_feat(5);
  EXPECT_EQ(pairs(c), (Pairs{{0, 0.5f}, {1, 0}, {2, 2}, {3, 0}, {4, 0}}));
  c.extend_feat(2);
  EXPECT_EQ(c.nitems, 5);
}

TEST(SparseTablesDeathTest, CopyIntoAStumpTableIsNotImplemented) {
  StumpData* ranges = reinterpret_cast<StumpData*>(0x10);
  TableIdx t;
  // The stump pointer is set on the target of the copy; the source has none, so the target alone
  // is enough to bring the error.
  t.stump = ranges;
  TableValIdx v = vals(true, false, {{1, 2}});
  EXPECT_EXIT(t.copy(v), testing::ExitedWithCode(1),
              exactly("TableIdx::copy: not implemented yet\n" + kUserAdvice));
}

TEST(SparseTables, OrderPutsExtensionsFirstAndLargerValuesFirst) {
  // The first differing index decides, and the smaller one goes first: {1, 4} precedes {2} because
  // 1 < 2. When one list is the start of the other, the longer goes first. Equal lists answer
  // true, so order() means "may stand before" and is not the strict comparison std::sort requires.
  struct { std::vector<int> a, b; bool want; } idx_cases[] = {
      {{1, 2}, {1, 2, 3}, false}, {{1, 2, 3}, {1, 2}, true}, {{1, 4}, {2}, true},
      {{2}, {1, 4}, false},       {{1, 2}, {1, 2}, true},    {{}, {}, true}};
  for (auto& c : idx_cases) EXPECT_EQ(TableIdx::order(idx(c.a), idx(c.b)), c.want);

  float nan = std::nanf("");
  // In the first row 0.5 against 0.7 settles the answer, and the later 9 against 1 has no say. For
  // sparse tables the index comes before the value: 1:2 precedes 2:9 although 9 is larger.
  struct { TableValIdx a, b; bool want; } val_cases[] = {
      {vals(false, false, {{0, 0.5f}, {1, 9}}), vals(false, false, {{0, 0.7f}, {1, 1}}), false},
      {vals(false, false, {{0, 0.7f}}), vals(false, false, {{0, 0.5f}, {1, 9}}), true},
      {vals(true, false, {{1, 2}}), vals(true, false, {{2, 9}}), true},
      {vals(true, false, {{1, 2}}), vals(true, false, {{1, 3}}), false},
      {vals(true, false, {{1, 2}}), vals(true, true, {{1, 3}, {4, 1}}), false},  // values ignored
      // b binary: b's values are not read, the equal lists go by count
      {vals(true, false, {{1, 0.5f}}), vals(true, true, {{1, 1}}), true},
      // a binary, b not: the values count (b's flag decides)
      {vals(true, true, {{1, 1}}), vals(true, false, {{1, 3}}), false},
      {vals(true, false, {{1, nan}, {2, 1}}), vals(true, false, {{1, 0}, {2, 5}}), false},
  };
  for (auto& c : val_cases) EXPECT_EQ(TableValIdx::order(c.a, c.b), c.want);
}

TEST(SparseTables, IdenticalFollowsTheFirstTablesBinaryFlag) {
  float nan = std::nanf("");
  TableValIdx withnan = vals(true, false, {{1, nan}});
  // The result depends on the argument order. With a binary first table only the indexes are
  // compared and the second must be binary too; with a valued first table the values count, and a
  // binary second is accepted if they match. Dense tables compare values by position, so indexes
  // 0, 1 and 5, 6 are identical. NaN is unequal to itself, hence the false for withnan against its
  // own copy.
  struct { TableValIdx a, b; bool want; } cases[] = {
      {vals(true, true, {{1, 1}, {3, 5}}), vals(true, true, {{1, 2}, {3, 6}}), true},
      {vals(true, false, {{1, 1}, {3, 5}}), vals(true, true, {{1, 2}, {3, 6}}), false},
      {vals(true, true, {{1, 1}}), vals(true, false, {{1, 1}}), false},
      {vals(true, false, {{1, 1}, {3, 5}}), vals(true, true, {{1, 1}, {3, 5}}), true},
      {vals(false, false, {{0, 1}, {1, 2}}), vals(false, false, {{5, 1}, {6, 2}}), true},
      {vals(false, false, {{0, 1}}), vals(false, false, {{0, 1}, {1, 0}}), false},
      {withnan, withnan, false},
  };
  for (auto& c : cases) EXPECT_EQ(TableValIdx::identical(c.a, c.b), c.want);
  EXPECT_TRUE(TableIdx::identical(idx({1, 5}), idx({1, 5})));
  EXPECT_FALSE(TableIdx::identical(idx({1, 5}), idx({1, 6})));
}

TEST(SparseTablesDeathTest, SparseAgainstDenseIsAnImplementationError) {
  // Only the sparse flag differs between the two tables, and both are empty, so the kinds are
  // checked even when there is nothing to compare.
  TableValIdx s(true, false), d(false, false);
  const std::string tail = ": Same data types\n" + std::string(memory_advice());
  EXPECT_EXIT(TableValIdx::identical(s, d), testing::ExitedWithCode(1),
              exactly("TableValIdx::identical" + tail));
  EXPECT_EXIT(TableValIdx::order(s, d), testing::ExitedWithCode(1), exactly("TableValIdx::order" + tail));
}

TEST(SparseTables, PresentAndIndexToValue) {
  TableValIdx t = vals(true, false, {{1, 0.25f}, {5, 3}, {8, -2}});
  // Covers the middle entry, a gap, both ends, and indexes below and above the list. An absent
  // index reads as 0. The values are exact in float, so comparing them with doubles is exact too.
  struct { int i; bool present; double value; } cases[] = {
      {5, true, 3}, {3, false, 0}, {1, true, 0.25}, {8, true, -2}, {0, false, 0}, {9, false, 0}};
  for (auto c : cases) {
    EXPECT_EQ(t.present(c.i), c.present) << c.i;
    EXPECT_EQ(t.index2value(c.i), c.value) << c.i;
  }
  TableValIdx empty;
  EXPECT_FALSE(empty.present(0));
  EXPECT_EQ(empty.index2value(0), 0);
}

// ----------------------------------------------------------------- text form

TEST(SparseTablesText, WrittenLinesReadBackToTheSameTable) {
  // Each entry is written with a space in front: dense tables write values alone, binary ones
  // indexes alone, the others index:value.
  struct { TableValIdx t; std::string line; } cases[] = {
      {vals(false, false, {{0, 0.5f}, {1, 2}}), " 0.5 2\n"},
      {vals(true, true, {{4, 1}, {9, 1}}), " 4 9\n"},
      {vals(true, false, {{4, 0.25f}, {9, -1}}), " 4:0.25 9:-1\n"},
      {vals(true, false, {{0, 1e-5f}, {70000, 123456}}), " 0:1e-05 70000:123456\n"},
  };
  for (auto& c : cases) {
    TextOut out;
    EXPECT_TRUE(c.t.save(out.io));
    ASSERT_EQ(out.text(), c.line);
    TextIn in(c.line);
    // A saved line carries no kind token, so the reading table must already have the right flags:
    // " 4 9" would give the values 4 and 9 in a dense table.
    TableValIdx back(c.t.sparse, c.t.binary);
    ASSERT_TRUE(back.load(in.io));
    EXPECT_TRUE(TableValIdx::identical(back, c.t)) << c.line;
    // Needed besides identical(), which skips the values of binary tables and the indexes of dense
    // ones.
    EXPECT_EQ(pairs(back), pairs(c.t)) << c.line;
  }
  // An empty list is written as a bare newline, which load() reads as the single index 0, so this
  // form does not read back to the same list.
  struct { std::vector<int> v; std::string line; } idx_cases[] = {{{3, 17}, " 3 17\n"}, {{}, "\n"}};
  for (auto& c : idx_cases) {
    TextOut out;
    EXPECT_TRUE(idx(c.v).save(out.io));
    EXPECT_EQ(out.text(), c.line);
  }
  TextIn in(" 3 17\n");
  TableIdx back;
  ASSERT_TRUE(back.load(in.io));
  EXPECT_EQ(indexes(back), (std::vector<int>{3, 17}));
  EXPECT_FALSE(back.load(in.io));  // end of input leaves the list alone
  EXPECT_EQ(indexes(back), (std::vector<int>{3, 17}));
}

TEST(SparseTablesText, ValuedLinesWithKindTokensAndOddEntries) {
  // Leading kind tokens set the flags and the last one wins, so "sparse continuous b" ends up
  // binary. They are not counted as entries: "c 0.5 2" starts at index 0. An index without a
  // usable value gets 1, as in "1:" and "1:2:3", and a blank line gives the one entry 0:1. Entries
  // keep the order of the line.
  struct { std::string line; bool sparse, binary; Pairs want; } cases[] = {
      {"4:0.25 9\n", true, false, {{4, 0.25f}, {9, 1}}},
      {"b 4 9\n", true, true, {{4, 1}, {9, 1}}},
      {"c 0.5 2\n", false, false, {{0, 0.5f}, {1, 2}}},
      {"sparse continuous b 3\n", true, true, {{3, 1}}},
      {"\n", true, false, {{0, 1}}},
      {" \t\r\f\n", true, false, {{0, 1}}},
      {"b\n", true, true, {{0, 1}}},
      {"1:2:3 1: 1::2 0x1f:1e2\n", true, false, {{1, 1}, {1, 1}, {1, 2}, {31, 100}}},
      {"9 3\n", true, false, {{9, 1}, {3, 1}}},
  };
  for (auto& c : cases) {
    TextIn in(c.line);
    // The old entry 7:7 must be gone afterwards: loading a line replaces the contents, whereas
    // loading a token list appends.
    TableValIdx t = vals(true, false, {{7, 7}});
    ASSERT_TRUE(t.load(in.io)) << c.line;
    EXPECT_EQ(t.sparse, c.sparse) << c.line;
    EXPECT_EQ(t.binary, c.binary) << c.line;
    EXPECT_EQ(pairs(t), c.want) << c.line;
  }
}

TEST(SparseTablesText, IndexLinesReadLeadingIntegersUnsorted) {
  // Integers follow the C prefixes: 0x10 is 16 and 010 is octal 8. In 09 the octal number ends
  // before the 9, which leaves 0, and 12abc stops at 12. The last line shows that a missing
  // newline is accepted.
  struct { std::string line; std::vector<int> want; } cases[] = {
      {"0x10 010 09 12abc\n", {16, 8, 0, 12}}, {"-3\n", {-3}}, {"9 3\n", {9, 3}},
      {"\n", {0}}, {"4 2", {4, 2}}};
  for (auto& c : cases) {
    TextIn in(c.line);
    TableIdx t = idx({5, 5, 5});
    ASSERT_TRUE(t.load(in.io)) << c.line;
    EXPECT_EQ(indexes(t), c.want) << c.line;
  }
}

TEST(SparseTablesText, BadTokensWarnAndKeepWhatWasRead) {
  struct Case {
    std::string line;
    bool sparse, binary;
    Pairs kept;
    std::string warning;
  } cases[] = {
      {"c 1 x\n", false, false, {{0, 1}},
       "Entry [x]  does not follow <value> syntax\n"
       "Cannot parse token [x] starting with ASCII 120 at position 1 of line:\nc 1 x\n\n"},
      {"b 4 s\n", true, true, {{4, 1}},
       "Entry [s] does not follow <index> syntax\n"
       "Cannot parse token [s] starting with ASCII 115 at position 1 of line:\nb 4 s\n\n"},
      {"2:1 \xe9t\n", true, false, {{2, 1}},
       "Data \xe9t does not follow index:value syntax\n"
       "Cannot parse token [\xe9t] starting with ASCII -23 at position 1 of line:\n2:1 \xe9t\n\n"},
  };
  for (auto& c : cases) {
    TextIn in(c.line);
    TableValIdx t;
    // Starts as true so that the false expected below can only come from load().
    bool ok = true;
    EXPECT_EQ(warnings_of([&] { ok = t.load(in.io); }), c.warning);
    EXPECT_FALSE(ok);
    EXPECT_EQ(t.sparse, c.sparse);
    EXPECT_EQ(t.binary, c.binary);
    EXPECT_EQ(pairs(t), c.kept);
  }
  // Reading stops at the bad token, so the valid 7 behind it is not stored.
  TextIn in("5 x 7\n");
  TableIdx t;
  bool ok = true;
  EXPECT_EQ(warnings_of([&] { ok = t.load(in.io); }),
            "Entry [x] does not follow <index> syntax\n"
            "Cannot parse token [x] starting with ASCII 120 at position 1 of line:\n5 x 7\n\n");
  EXPECT_FALSE(ok);
  EXPECT_EQ(indexes(t), (std::vector<int>{5}));
}

// The parts of an "index:value" entry are numbers only as a whole: one that
// only begins with a number, or an index beyond an int, is refused (read as
// its leading number it would change the data without a word), with the
// whole entry quoted.  The value is read first.
TEST(SparseTablesTextDeathTest, EntryPartsThatAreNotWholeNumbersEndTheProcess) {
  // The index may be hexadecimal but the value may not, so 3:0x10 is refused while 0x3:0.5 is a
  // good entry. In x:y both parts are bad and the message names the value, which shows the order
  // of the checks.
  struct { const char* token; std::string want; } cases[] = {
      {"3:0.5x", "the value 0.5x is not a real number"},
      {"3.9:0.5", "the index 3.9 is not an integer from -2147483648 to 2147483647"},
      {"3:0x10", "the value 0x10 is not a real number"},
      {"99999999999:1", "the index 99999999999 is not an integer from -2147483648 to 2147483647"},
      {"09:0.5", "the index 09 is not an integer from -2147483648 to 2147483647"},  // octal
      {"x:2", "the index x is not an integer from -2147483648 to 2147483647"},
      {"x:y", "the value y is not a real number"},
  };
  for (auto& c : cases) {
    int i = 0;
    double v = 0;
    EXPECT_EXIT(get_index_val(c.token, i, v), testing::ExitedWithCode(1),
                exactly("get_index_val: Entry [" + std::string(c.token) + "]: " + c.want + "\n\n" + kDataAdvice))
        << c.token;
  }
  // A line reader also quotes the line; a long entry is quoted as a window.
  TextIn in("1:2 3:0.5x 4\n");
  TableValIdx t;
  EXPECT_EXIT(t.load(in.io), testing::ExitedWithCode(1),
              exactly("get_index_val: Entry [3:0.5x]: the value 0.5x is not a real number in line:\n"
                      "1:2 3:0.5x 4\n\n" + kDataAdvice));
  // Quotes are cut to 256 characters plus dots. The entry's window holds "3:" and 254 digits,
  // while the value's own window holds 256 digits.
  const std::string digits(5000, '7');
  int i = 0;
  double v = 0;
  EXPECT_EXIT(get_index_val(("3:" + digits + "x").c_str(), i, v), testing::ExitedWithCode(1),
              exactly("get_index_val: Entry [3:" + digits.substr(0, 254) + "...]: the value " +
                      digits.substr(0, 256) + "... is not a real number\n\n" + kDataAdvice));
}

TEST(SparseTablesText, WholeNumbersMakeEntries) {
  // 2147483647 is the largest index accepted. Without a colon the rule for whole numbers does not
  // apply: 12abc is read as index 12.
  struct { const char* token; int index; double value; } cases[] = {
      {"3:0.5", 3, 0.5},   {"0x3:0.5", 3, 0.5},  {"010:1", 8, 1},     {"-3:1", -3, 1},
      {"+4:-2.5", 4, -2.5}, {"3:5e-1", 3, 0.5},   {"3:.5", 3, 0.5},    {"2147483647:1", 2147483647, 1},
      {"7:inf", 7, INFINITY}, {"12abc", 12, 9},   {"5", 5, 9},
  };
  for (auto& c : cases) {
    int i = 0;
    double v = 9;  // an integer alone leaves the value as it was
    ASSERT_TRUE(get_index_val(c.token, i, v)) << c.token;
    EXPECT_EQ(i, c.index) << c.token;
    EXPECT_EQ(v, c.value) << c.token;
  }
}

TEST(SparseTablesText, TokenListsAppendByTheTablesFlags) {
  Mvec<const char*> words;
  for (const char* w : {"3:0.5", "8"}) words.append() = w;
  // The two old entries stay in front of the new ones, and the bare 8 gets the value 1.
  TableValIdx t = vals(true, false, {{1, 1}, {2, 2}});
  ASSERT_TRUE(t.load(words));
  EXPECT_EQ(pairs(t), (Pairs{{1, 1}, {2, 2}, {3, 0.5f}, {8, 1}}));

  Mvec<string_t> strings;
  strings.append().init("1");
  strings.append().init("2");
  // Numbering restarts at 0 for the token list instead of going on after the entry already there,
  // so index 0 occurs twice.
  TableValIdx dense = vals(false, false, {{0, 9}});
  ASSERT_TRUE(dense.load(strings));
  EXPECT_EQ(pairs(dense), (Pairs{{0, 9}, {0, 1}, {1, 2}}));  // indexes are the token numbers

  // No tokens at all give the same single entry 0:1 as a blank line does.
  Mvec<string_t> none;
  TableValIdx empty(true, true);
  ASSERT_TRUE(empty.load(none));
  EXPECT_EQ(pairs(empty), (Pairs{{0, 1}}));

  // Here there is no source line to quote, so the warning rebuilds one from the tokens, each
  // followed by a space. The entry before the bad token is kept and the 2 after it is not read.
  Mvec<const char*> bad;
  for (const char* w : {"1", "x", "2"}) bad.append() = w;
  TableValIdx b(true, true);
  bool ok = true;
  EXPECT_EQ(warnings_of([&] { ok = b.load(bad); }),
            "Entry [x] does not follow <index> syntax\nCannot parse line[1 x 2 ]\n");
  EXPECT_FALSE(ok);
  EXPECT_EQ(pairs(b), (Pairs{{1, 1}}));
}

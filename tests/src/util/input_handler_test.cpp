// Input data handler: stump ranges, sample reading (sorting, repeats,
// negative indexes, stump binding) and writing; canonical index lists.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "MKutil_sys.h"
#include "MKutil_uhandler.h"
#include "util_test_support.h"

namespace {

// Closes each error text that the death tests below expect, so a change of this wording shows up
// in all of them.
const std::string kDataAdvice = "Data Error: Please check your data!\n";

std::vector<int> indexes(const TableIdx& t) {
  std::vector<int> v;
  for (int k = 0; k < t.nitems; k++) v.push_back(t.data[k].index);
  return v;
}

// Copies the first nitems elements only, so slots past the count never enter a comparison.
template <class T>
std::vector<T> items(const Mvec<T>& m) {
  return std::vector<T>(m.data, m.data + m.nitems);
}

Mvec<int> ints(std::vector<int> v) {
  Mvec<int> m;
  for (int x : v) m.append() = x;
  return m;
}

// f must stay declared before io: members are initialized in declaration order, and io is built
// from f. The destructor closes the stream, so io is of no use beyond this object.
struct TextIn {
  FILE* f;
  MKIO io;
  explicit TextIn(const std::string& text) : f(std::tmpfile()), io(f) {
    std::fputs(text.c_str(), f);
    std::rewind(f);
  }
  ~TextIn() { std::fclose(f); }
};

// Traces of f, collected.
template <class F>
std::string traces_of(F f) {
  FILE* t = std::tmpfile();
  FILE* old = MKEvent::tracefile;
  MKEvent::tracefile = t;
  f();
  MKEvent::tracefile = old;
  std::rewind(t);
  std::string s;
  for (int c; (c = std::fgetc(t)) != EOF;) s += static_cast<char>(c);
  std::fclose(t);
  return s;
}

}  // namespace

// Offsets are running sums of the sizes, one more than there are sizes: 3 and 4 give 0, 3, 7.
// Scales are 1 / (size - 1), here 1/2 and 1/3. An empty list does not count as setting the range,
// so {3, 4} is still accepted after it, while {5} is then ignored.
TEST(InputDataHandler, StumpRangesAreSetOnce) {
  InputDataHandler h;
  EXPECT_EQ(traces_of([&] { h.update_stump(ints({})); }), "Using old stump range\n");
  EXPECT_EQ(h.sizes.nitems, 0);
  EXPECT_EQ(traces_of([&] { h.update_stump(ints({3, 4})); }), "New stump range: 3 4 \n");
  EXPECT_EQ(items(h.sizes), (std::vector<int>{3, 4}));
  EXPECT_EQ(items(h.offsets), (std::vector<int>{0, 3, 7}));
  EXPECT_EQ(items(h.scales), (std::vector<double>{0.5, 1.0 / 3}));
  EXPECT_EQ(traces_of([&] { h.update_stump(ints({5})); }), "Using old stump range\n");
  EXPECT_EQ(items(h.sizes), (std::vector<int>{3, 4}));

  // A single level makes the divisor 1 - 1 = 0, hence the infinite scale.
  InputDataHandler one;
  traces_of([&] { one.update_stump(ints({1, 2})); });
  EXPECT_TRUE(std::isinf(one.scales[0]));
  EXPECT_EQ(one.scales[1], 1.0);
}

TEST(InputDataHandler, SparseSamplesAreSortedWithoutRepeatsInExactStorage) {
  struct { std::string line; std::vector<int> want; } cases[] = {
      {"7 3 3 9\n", {3, 7, 9}}, {"5 1 5 2\n", {1, 2, 5}}, {"1 2 3\n", {1, 2, 3}},
      {"4 4 4\n", {4}},         {"\n", {0}},              {"0 0x10 8\n", {0, 8, 16}}};
  InputDataHandler h;
  h.datatype = DATA_BSPARSE;
  std::string file;
  for (auto& c : cases) file += c.line;
  // All lines share one stream and one table, so each Read has to consume exactly its own line and
  // replace the previous sample. The blank line yields the single index 0, and 0x10 is read as
  // hexadecimal 16.
  TextIn in(file);
  TableIdx t;
  for (auto& c : cases) {
    ASSERT_TRUE(h.Read(in.io, t, "unused", 0)) << c.line;
    EXPECT_EQ(indexes(t), c.want) << c.line;
    EXPECT_EQ(t.nalloc, t.nitems) << c.line;
    EXPECT_EQ(t.stump, nullptr);
  }
  // At end of input Read returns false and leaves the last sample in the table.
  EXPECT_FALSE(h.Read(in.io, t, "unused", 0));
  EXPECT_EQ(indexes(t), (std::vector<int>{0, 8, 16}));
}

TEST(InputDataHandlerDeathTest, NegativeIndexesAreDataErrors) {
  // The index reported is the first negative one in input order: -4 in the second line, although
  // -7 is smaller.
  struct { std::string line; int first; } cases[] = {{"3 -1\n", -1}, {"5 2 -4 9 -7\n", -4}};
  InputDataHandler h;
  h.datatype = DATA_BSPARSE;
  for (auto& c : cases) {
    TextIn in(c.line);
    TableIdx t;
    EXPECT_EXIT(h.Read(in.io, t, "", 0), testing::ExitedWithCode(1),
                exactly("TableValIdx::sort_feat: Negative index " + std::to_string(c.first) + "\n" +
                        kDataAdvice))
        << c.line;
  }
}

TEST(InputDataHandlerDeathTest, StumpSizesAreLevelCountsOfTheExpandedSpace) {
  // The second case adds up to one more than the largest int, and the message must still show the
  // true sum.
  struct {
    std::vector<int> sizes;
    std::string message;
  } cases[] = {
      {{3, -1}, "the stump size -1 of stump feature 1 is negative\n"},
      {{2147483647, 1}, "the stump sizes add up to 2147483648 levels, more than 2147483647\n"},
  };
  for (auto& c : cases) {
    InputDataHandler h;
    EXPECT_EXIT(
        {
          MKEvent::tracefile = nullptr;
          h.update_stump(ints(c.sizes));
        },
        testing::ExitedWithCode(1),
        exactly("InputDataHandler::update_stump: " + c.message + "\n" + kDataAdvice))
        << c.message;
  }
}

// Unlike the sparse kind, the order is kept and the indexes stay as read: with offsets 0, 3, 5
// added they would be 2, 3, 6.
TEST(InputDataHandler, StumpSamplesPointAtTheRangesAndKeepTheirOrder) {
  InputDataHandler h;
  traces_of([&] { h.update_stump(ints({3, 2, 2})); });
  h.datatype = DATA_BSTUMP;
  TextIn in("2 0 1\n");
  TableIdx t;
  ASSERT_TRUE(h.Read(in.io, t, "", 0));
  EXPECT_EQ(indexes(t), (std::vector<int>{2, 0, 1}));
  // The table points at the handler itself, so the handler must outlive the samples it reads.
  EXPECT_EQ(t.stump, static_cast<const StumpData*>(&h));
  EXPECT_EQ(t.nalloc, 3);

  TableIdx at_end;
  EXPECT_FALSE(h.Read(in.io, at_end, "", 0));
  EXPECT_EQ(at_end.stump, static_cast<const StumpData*>(&h));  // bound before reading
}

TEST(InputDataHandlerDeathTest, ValuedKindsCannotBeRead) {
  InputDataHandler h;
  h.datatype = DATA_SPARSE;
  TextIn in("1 2\n");
  TableIdx t;
  EXPECT_EXIT(h.Read(in.io, t, "", 0), testing::ExitedWithCode(1),
              exactly("TableIdx::init: Only bsparse datatype supported by binary MORKA\n" + kDataAdvice));
}

TEST(InputDataHandler, WriteGivesTheTextLine) {
  FILE* f = std::tmpfile();
  MKIO io(f);
  InputDataHandler h;
  TableIdx t;
  for (int i : {3, 7}) t.append().index = i;
  EXPECT_TRUE(h.Write(io, t, "", 0));
  // Moving from writing to reading on one stream needs a reposition in between; this also flushes
  // the line.
  std::rewind(f);
  char line[16] = {};
  ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
  EXPECT_STREQ(line, " 3 7\n");
  std::fclose(f);
}

TEST(InputDataHandler, SortFeatOnBorrowedAndEmptyLists) {
  // The lender's array is sorted in place but never released; the result owns
  // a block of its own.
  ElemIdx lent[4] = {{5}, {1}, {5}, {2}};
  MTable<ElemIdx> view(lent, 4);
  view.sort_feat();
  EXPECT_FALSE(view.borrowed);
  ASSERT_EQ(view.nitems, 3);
  EXPECT_EQ(view.nalloc, 3);
  EXPECT_EQ((std::vector<int>{view[0].index, view[1].index, view[2].index}), (std::vector<int>{1, 2, 5}));

  // Nothing is dropped here, yet the room asked for shrinks to the two elements held.
  MTable<ElemIdx> spare;
  spare.resize(10);
  for (int i : {1, 4}) spare.append().index = i;
  spare.sort_feat();
  EXPECT_EQ(spare.nalloc, 2);

  MTable<ElemIdx> empty;
  empty.sort_feat();
  EXPECT_EQ(empty.nitems, 0);
}

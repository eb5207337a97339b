// Per-field sample tables and per-field transposers.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MKdata_active_set.h"
#include "MKutil_uhandler.h"

namespace {

typedef std::vector<std::pair<int, float>> Pairs;

Pairs pairs(const TableValIdx& t) {
  Pairs p;
  for (int k = 0; k < t.nitems; k++) p.push_back({t.data[k].index, t.data[k].value});
  return p;
}

TableIdx idx(std::vector<int> v) {
  TableIdx t;
  for (int i : v) t.append().index = i;
  return t;
}

// The first flag makes the table sparse; entries go in as given, so callers list them by rising
// index.
TableValIdx sp(Pairs p) {
  TableValIdx t(true, false);
  for (auto [i, v] : p) t.append() = ElemValIdx{i, v};
  return t;
}

template <class T>
Mvec<T> list_of(std::vector<T> v) {
  Mvec<T> m;
  // Sized first, because the loop assigns to elements that must already exist.
  m.set_nitems(static_cast<int>(v.size()));
  for (size_t k = 0; k < v.size(); k++) m[static_cast<int>(k)] = v[k];
  return m;
}

ActSampFieldList fields_of(std::vector<TableValIdx> v) {
  ActSampFieldList l;
  l.set_nitems(static_cast<int>(v.size()));
  for (size_t k = 0; k < v.size(); k++) l[static_cast<int>(k)] = v[k];
  return l;
}

class Transposers : public testing::Test {
 protected:
  // The trace stream is global state, so it is saved here and put back in TearDown for the tests
  // that follow.
  void SetUp() override {
    trace_ = MKEvent::tracefile;
    MKEvent::tracefile = nullptr;
    // Field 0 rows [1], [2]; field 1 rows [7], [7].
    ints.set_nitems(2);
    Mvec<TableIdx> f0 = list_of(std::vector<TableIdx>{idx({1}), idx({2})});
    Mvec<TableIdx> f1 = list_of(std::vector<TableIdx>{idx({7}), idx({7})});
    ints[0].store(f0, false);
    ints[1].store(f1, false);
    // Field 0 rows {1: 0.5}, {}; field 1 rows {3: 2}, {3: -1}.
    floats.set_nitems(2);
    Mvec<TableValIdx> g0 = list_of(std::vector<TableValIdx>{sp({{1, 0.5}}), sp({})});
    Mvec<TableValIdx> g1 = list_of(std::vector<TableValIdx>{sp({{3, 2}}), sp({{3, -1}})});
    floats[0].store(g0, false);
    floats[1].store(g1, false);
  }
  void TearDown() override { MKEvent::tracefile = trace_; }

  TransposerInt ints;
  TransposerFloat floats;

 private:
  FILE* trace_ = nullptr;
};

// Each stored row is one output position. For the sample [1], [7], feature 1 is in row 0 of field
// 0 and feature 7 in both rows of field 1, so row 0 gets 2 and row 1 gets 1.
TEST_F(Transposers, ProductsAreSummedOverTheFields) {
  struct Case {
    const char* what;
    Mvec<TableIdx> sample;
    Pairs start, sparse;
    std::vector<double> dense;
  } cases[] = {
      {"both fields", list_of(std::vector<TableIdx>{idx({1}), idx({7})}), {}, {{0, 2}, {1, 1}}, {2, 1}},
      {"empty field skipped", list_of(std::vector<TableIdx>{idx({}), idx({7})}), {}, {{0, 1}, {1, 1}}, {1, 1}},
      {"out is added to", list_of(std::vector<TableIdx>{idx({2}), idx({})}), {{1, 5}}, {{1, 6}}, {0, 1}},
      // A sample without a table for the last field counts it as empty.
      {"short sample", list_of(std::vector<TableIdx>{idx({1})}), {}, {{0, 1}}, {1, 0}},
  };
  for (Case& c : cases) {
    TableValIdx out = sp(c.start);
    ints.transpose_product_add(c.sample, out);
    EXPECT_EQ(pairs(out), c.sparse) << c.what;
    // The dense form starts empty and ignores the case's start values; rows without a match show
    // as 0, where the sparse form has no entry.
    TableVal d;
    ints.transpose_product_add(c.sample, d);
    EXPECT_EQ(std::vector<double>(d.data, d.data + d.nitems), c.dense) << c.what;
  }

  // Row 0 gets 0.5 * 2 from field 0 and 2 * 0.5 from field 1, together 2; row 1 gets only -1 *
  // 0.5.
  Mvec<TableValIdx> valued = list_of(std::vector<TableValIdx>{sp({{1, 2}}), sp({{3, 0.5}})});
  TableValIdx out;
  floats.transpose_product_add(valued, out);
  EXPECT_EQ(pairs(out), (Pairs{{0, 2}, {1, -0.5}}));
  TableVal d;
  // Features without values count as 1, so row 0 is 0.5 + 2 and row 1 is -1.
  floats.transpose_product_add(list_of(std::vector<TableIdx>{idx({1}), idx({3})}), d);
  EXPECT_EQ(std::vector<double>(d.data, d.data + d.nitems), (std::vector<double>{2.5, -1}));
  // The assignment empties the previous result before the call adds to it. Feature 1 brings its
  // value 2 to row 0; feature 3 occurs in no integer row.
  ints.transpose_product_add(valued, out = TableValIdx());
  EXPECT_EQ(pairs(out), (Pairs{{0, 2}}));

  // A transposer without fields has nothing to add and must leave the output as it was.
  TransposerInt none;
  TableValIdx untouched = sp({{4, 4}});
  none.transpose_product_add(list_of(std::vector<TableIdx>{idx({1})}), untouched);
  EXPECT_EQ(pairs(untouched), (Pairs{{4, 4}}));
}

TEST_F(Transposers, SlicesSizedByEachFieldsColumns) {
  // Field 0 has the columns 0 .. 2, field 1 the columns 0 .. 7.
  Mvec<TableValIdx> out;
  // Every third column from column 1: field 0 ends after 1, field 1 goes on to 4 and 7. The
  // entries carry the value 0; only their indices matter.
  ints.extract_slice(out, 3, 1);
  ASSERT_EQ(out.nitems, 2);
  EXPECT_EQ(pairs(out[0]), (Pairs{{1, 0}}));
  EXPECT_EQ(pairs(out[1]), (Pairs{{1, 0}, {4, 0}, {7, 0}}));
  // The float tables reach only features 1 and 3, so they have 2 and 4 columns, fewer than the
  // integer ones.
  floats.extract_slice(out, 1, -1);  // random slices, every feature kept
  ASSERT_EQ(out.nitems, 2);
  EXPECT_EQ(pairs(out[0]), (Pairs{{0, 0}, {1, 0}}));
  EXPECT_EQ(pairs(out[1]), (Pairs{{0, 0}, {1, 0}, {2, 0}, {3, 0}}));
}

TEST(ActiveSampleFields, ConstructionInitAndCopy) {
  ActSampFieldList three(3, false);
  ASSERT_EQ(three.nitems, 3);
  for (int f = 0; f < 3; f++) {
    EXPECT_FALSE(three[f].sparse);
    EXPECT_EQ(three[f].nitems, 0);
  }
  ActSampFieldList l;
  l.init(2, true);
  ASSERT_EQ(l.nitems, 2);
  EXPECT_TRUE(l[1].sparse);
  l[0] = sp({{1, 1}});
  // Repeating init with the same size changes nothing: the entry and the sparse flag survive
  // although false is passed.
  l.init(2, false);
  EXPECT_EQ(pairs(l[0]), (Pairs{{1, 1}}));
  EXPECT_TRUE(l[0].sparse);
  // The exit happens in a child process, so l is still usable below.
  EXPECT_EXIT(l.init(3, true), testing::ExitedWithCode(1),
              "ActSampFieldList::init: Trying to initialize a sample with different size 3 2");

  // A copy, made or assigned over a list whose tables say otherwise, takes
  // every table's entries, flags, scale, squared norm and stump ranges.
  static const StumpData stumps{}, other_stumps{};
  l[1] = sp({{2, 3}});
  l[1].binary = true;
  l[1].scale = 0.5f;
  l[1].sqnorm = 2.25f;
  l[1].stump = &stumps;
  // Starts with opposite flags and foreign values, so anything the assignment fails to overwrite
  // shows up.
  ActSampFieldList assigned = fields_of({TableValIdx(false, true), TableValIdx(false, true)});
  for (int f = 0; f < 2; f++) {
    assigned[f].stump = &other_stumps;
    assigned[f].scale = assigned[f].sqnorm = 7;
  }
  ActSampFieldList made(l);
  assigned = l;
  // Changed after both copies were made: a copy sharing its entries with l would now read 9
  // instead of 3.
  l[1].data[0].value = 9;
  for (const ActSampFieldList* c : {&made, &assigned}) {
    ASSERT_EQ(c->nitems, 2);
    EXPECT_EQ(pairs((*c)[0]), (Pairs{{1, 1}}));
    EXPECT_EQ(pairs((*c)[1]), (Pairs{{2, 3}}));
    for (int f = 0; f < 2; f++) {
      EXPECT_EQ((*c)[f].sparse, l[f].sparse) << f;
      EXPECT_EQ((*c)[f].binary, l[f].binary) << f;
      EXPECT_EQ((*c)[f].scale, l[f].scale) << f;
      EXPECT_EQ((*c)[f].sqnorm, l[f].sqnorm) << f;
      // Compared by address: a copy points to the same stump ranges as its source.
      EXPECT_EQ((*c)[f].stump, l[f].stump) << f;
    }
  }
  EXPECT_EQ(made[1].stump, &stumps);
}

TEST(ActiveSampleFields, ProductsAndSummary) {
  ActSampFieldList one = fields_of({sp({{1, 2}})});
  ActSampFieldList two = fields_of({sp({{1, 2}}), sp({{3, 1}})});
  // The value 100 sits in a field the shorter lists lack, so counting it by mistake would be
  // obvious.
  ActSampFieldList three = fields_of({sp({{1, 3}}), sp({{3, 4}}), sp({{5, 100}})});
  EXPECT_DOUBLE_EQ(one.product(three), 6);
  EXPECT_DOUBLE_EQ(two.product(three), 10);
  EXPECT_DOUBLE_EQ(three.product(two), 10);  // fields the other list lacks are empty
  EXPECT_DOUBLE_EQ(one.product(ActSampFieldList()), 0);
  // Index lists weigh each feature as 1: 2 for feature 1, nothing for 4, and 1 for feature 3.
  EXPECT_DOUBLE_EQ(two.product(list_of(std::vector<TableIdx>{idx({1, 4}), idx({3})})), 3);

  ActSampFieldList s = fields_of({sp({{2, 0.5}, {7, 1.5}}), TableValIdx(false, false), sp({{1, 1}})});
  string_t text;
  // The prefix shows that info appends to the text instead of replacing it.
  text.init("> ");
  s.info(text);
  EXPECT_STREQ(text.data,
               "> Sparse Data with 2 features. First is 2:0.5 . Last is 7:1.5 \n"
               "Data with 0 features. Sparse Data with 1 features. First is 1:1 . Last is 1:1 \n");
}

TEST(ActiveSampleFields, ElementWiseOperationsFieldByField) {
  ActSampFieldList l = fields_of({sp({{1, 2}, {3, 4}}), TableValIdx(false, false), sp({{0, -1}})});
  l[1].append() = ElemValIdx{0, 5};
  l.arith('-');
  EXPECT_EQ(pairs(l[0]), (Pairs{{1, -2}, {3, -4}}));
  EXPECT_EQ(pairs(l[1]), (Pairs{{0, -5}}));
  EXPECT_EQ(pairs(l[2]), (Pairs{{0, 1}}));

  ActSampFieldList o = fields_of({sp({{3, 10}}), TableValIdx(false, false), sp({{0, 2}, {4, 1}})});
  o[1].append() = ElemValIdx{0, 3};
  // The left side decides which entries remain: feature 1 has no partner and stays with value 0,
  // while feature 4, found only in the other list, is not added.
  l.multiply(o);
  EXPECT_EQ(pairs(l[0]), (Pairs{{1, 0}, {3, -40}}));
  EXPECT_EQ(pairs(l[1]), (Pairs{{0, -15}}));
  EXPECT_EQ(pairs(l[2]), (Pairs{{0, 2}}));
  EXPECT_EXIT(l.multiply(fields_of({sp({})})), testing::ExitedWithCode(1),
              "ActSampFieldList::apply_func: Trying to add sample with bad number of fields 1 3");
}

TEST(ActiveSampleFields, SelectionsFieldByField) {
  ActSampFieldList src =
      fields_of({sp({{4, -3}, {6, 1}}), sp({{2, 2}, {9, 0.5}}), sp({{1, 3}, {5, -0.25}})});
  ActSampFieldList best;
  // With the flag false, values compare with their sign, so field 0 yields 1 and not -3.
  best.get_max_values(src, 1, false);
  ASSERT_EQ(best.nitems, 3);
  EXPECT_EQ(pairs(best[0]), (Pairs{{6, 1}}));
  EXPECT_EQ(pairs(best[1]), (Pairs{{2, 2}}));
  EXPECT_EQ(pairs(best[2]), (Pairs{{1, 3}}));

  // Extremes -3, 2 and 3: the later 3 is not strictly larger than |-3|.
  ActSampFieldList ext;
  // Here magnitude decides across all fields. The signed value is returned, and the list keeps
  // just the winning feature with value 1.
  EXPECT_EQ(ext.get_extreme_value(src), -3);
  EXPECT_EQ(pairs(ext[0]), (Pairs{{4, 1}}));
  for (int f : {1, 2}) {
    EXPECT_EQ(ext[f].nitems, 0);
    EXPECT_EQ(ext[f].nalloc, 0);
  }
  ActSampFieldList none;
  // Without any field there is no winner, and the result is 0.
  EXPECT_EQ(none.get_extreme_value(ActSampFieldList()), 0);

  // A list with more tables than the other takes the missing ones as empty.
  ActSampFieldList longer = fields_of({sp({{1, 1}}), sp({{2, 1}}), sp({{3, 7}})});
  EXPECT_EQ(longer.get_extreme_value(fields_of({sp({{8, -2}})})), -2);
  EXPECT_EQ(pairs(longer[0]), (Pairs{{8, 1}}));
  // The three-table list also accepts a source with one field; its size is not forced down to
  // match.
  longer.get_max_values(fields_of({sp({{8, -2}})}), 1, false);
  EXPECT_EQ(pairs(longer[0]), (Pairs{{8, -2}}));

  // The other way round fails: two tables cannot take the results of three fields.
  ActSampFieldList two = fields_of({sp({}), sp({})});
  EXPECT_EXIT(two.get_max_values(src, 1, false), testing::ExitedWithCode(1),
              "ActSampFieldList::init: Trying to initialize a sample with different size 3 2");
}

}  // namespace

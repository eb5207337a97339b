// Every kind of parameter written as text reads back as written: numbers to
// the same double (or float, for the entries of a vector block), texts and
// list elements holding blanks, commas, braces, "=" or "#" to the same text.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "MKutil_parm.h"
#include "MKutil_sparse.h"
#include "util_test_support.h"

namespace {

// One key of every kind.
class AllKinds : public ParmList {
 public:
  // The caller's list of category names, handed to c as well; the set does not own it, so the list
  // has to outlive the set.
  Mvec<string_t>* names;
  ParmInt i{0, "i", PARM_BASIC_INPUT};
  ParmBool b{false, "b", PARM_BASIC_INPUT};
  ParmFloat f{0.0, "f", PARM_BASIC_INPUT};
  ParmString s{"", "s", PARM_BASIC_INPUT};
  ParmCateg c;
  ParmIntTable it{0, "it", PARM_BASIC_INPUT};
  ParmFloatTable ft{0.0, "ft", PARM_BASIC_INPUT};
  ParmStringTable st{string_t(), "st", PARM_BASIC_INPUT};

  explicit AllKinds(Mvec<string_t>* list)
      : ParmList("all", "%s=", "every kind"), names(list), c(list, "c", PARM_BASIC_INPUT) {}
  // Each init takes the entry only when the key is its own, so the chain stops at the first match
  // and the warning is reached only by a key that none of them knows.
  void init_parm(const KeyValue& kv) override {
    if (i.init(kv) || b.init(kv) || f.init(kv) || s.init(kv) || c.init(kv) || it.init(kv) ||
        ft.init(kv) || st.init(kv))
      return;
    warn_no_parm(kv);
  }
  // Prints without comparing with defaults, unlike a store built on store_parm, so a written block
  // holds all eight keys in this order, even those at 0 or empty.
  int store(AnyParmList& out, Mvec<ParmDescription>* d) const override {
    // Every key, whatever its value.
    i.print(out, d);
    b.print(out, d);
    f.print(out, d);
    s.print(out, d);
    c.print(out, d);
    it.print(out, d);
    ft.print(out, d);
    st.print(out, d);
    return 1;
  }
};

class ParmRoundTrip : public MKEventGuard {
 protected:
  // The set written compactly (or verbosely) and read back into `back`.
  void round_trip(const AllKinds& set, AllKinds& back, bool verbose) {
    std::string dir = scratch_dir();
    std::string path = dir + "/all.parm";
    MKIO io;
    io.force_open(path.c_str(), "w", false);
    verbose ? set.verbose_save(io) : set.save(io);
    io.clean_close();
    AnyParmListTable table;
    table.load_parameter_table(path.c_str());
    // A failed ASSERT leaves only this helper: the test itself goes on, with back not loaded and
    // text as it was.
    ASSERT_EQ(table.blocks.nitems, 1) << read_file(path);
    back.load(table.blocks[0]);
    text = read_file(path);
  }
  std::string text;
};

void set_strings(Mvec<string_t>& v, const std::vector<const char*>& texts) {
  v.set_nitems(static_cast<int>(texts.size()));
  for (size_t k = 0; k < texts.size(); k++) v[static_cast<int>(k)].init(texts[k]);
}

TEST_F(ParmRoundTrip, EveryKindReadsBackAsWritten) {
  // Hard cases for decimal text: 0.1 + 0.2 needs 17 digits (0.30000000000000004), 5e-324 is the
  // smallest subnormal and max() lies at the edge of overflow.
  const double doubles[] = {0.1 + 0.2,
                            1.0 / 3.0,
                            1e37,
                            -2.5,
                            0.0,
                            5e-324,
                            std::numeric_limits<double>::max(),
                            123456789.123456789};
  for (bool verbose : {false, true}) {
    for (double x : doubles) {
      Mvec<string_t> names, names_back;
      AllKinds set(&names);
      set.i.value = -2147483647 - 1;
      set.b.value = true;
      set.f.value = x;
      // Unquoted, the blanks, comma, braces, equals sign and hash would be read as separators or
      // as a comment.
      set.s.set("a b, {c} = #d");
      set.c = "cat with blanks";
      set.it.values.set_nitems(3);
      set.it.values[0] = 7;
      set.it.values[1] = -1;
      set.it.values[2] = 2147483647;
      set.ft.values.set_nitems(2);
      set.ft.values[0] = x;
      set.ft.values[1] = -x / 7;
      set_strings(set.st.values, {"plain", "two words", "a,b", "{x}", "k=v", "#hash", "",
                                  "tab\there"});
      // Has a name list of its own: with a shared one, the category text could be found there
      // without having come through the file.
      AllKinds back(&names_back);
      round_trip(set, back, verbose);
      SCOPED_TRACE(text);
      EXPECT_EQ(back.i.value, set.i.value);
      EXPECT_EQ(back.b.value, set.b.value);
      EXPECT_EQ(back.f.value, x);
      EXPECT_STREQ(back.s.text(), set.s.text());
      EXPECT_STREQ(back.c.text(), "cat with blanks");
      EXPECT_TRUE(back.it == set.it);
      EXPECT_TRUE(back.ft == set.ft);
      EXPECT_TRUE(back.st == set.st);
    }
  }
}

TEST_F(ParmRoundTrip, PlainValuesKeepTheirShortForm) {
  // Values that ten digits (six for a vector entry) already carry are written
  // as before; others get the digits they need.
  Mvec<string_t> names;
  AllKinds set(&names);
  set.f.value = 0.25;
  set.ft.values.set_nitems(3);
  set.ft.values[0] = 1e37;
  set.ft.values[1] = 0.1 + 0.2;
  set.ft.values[2] = -0.625;
  set_strings(set.st.values, {"k0", "", "a b"});
  AllKinds back(&names);
  round_trip(set, back, false);
  // The set has no refer name, so the writer puts foo; empty texts and the unset category come out
  // as a pair of quotes, the empty list as {}.
  EXPECT_EQ(text,
            "all foo {  i=0 b=false f=0.25 s=\"\" c=\"\" it={} "
            "ft={1e+37,0.30000000000000004,-0.625} st={k0,\"\",\"a b\"} }\n");
}

TEST_F(ParmRoundTrip, VectorEntriesReadBackAsTheSameFloat) {
  std::string dir = scratch_dir();
  std::string path = dir + "/v.parm";
  TableValIdx pairs;
  // 16777217 is 2^24 + 1, which a float cannot hold, so the array has 16777216; 1e-40 is subnormal
  // and the last value is the largest float.
  const float values[] = {0.1f, 1.0f / 3.0f, -1.25f, 16777217.0f, 1e-40f, 3.4028235e38f};
  for (int k = 0; k < 6; k++) {
    ElemValIdx& e = pairs.append();
    // After the first, the indices 3, 6, ... 15 differ from the positions, so positions written as
    // keys would be noticed.
    e.index = k * 3;
    e.value = values[k];
  }
  AnyParmList block;
  block.type = "vector";
  block.refer.init("w");
  MKIO io;
  io.force_open(path.c_str(), "w", false);
  // The block has no entries of its own; the pairs supply them, each written as index=value.
  block.save(io, 0, &pairs);
  io.clean_close();
  AnyParmListTable table;
  table.load_parameter_table(path.c_str());
  const AnyParmList& back = table.blocks[0];
  ASSERT_EQ(back.entries.nitems, 6) << read_file(path);
  for (int k = 0; k < 6; k++) {
    EXPECT_EQ(std::atoi(back.entries[k].key.data), k * 3);
    EXPECT_EQ(static_cast<float>(std::strtod(back.entries[k].value.data, nullptr)), values[k])
        << back.entries[k].value.data;
  }
  // The 24 characters end inside the digits of 1/3; they show that 0.1f is written as 0.1, not
  // with the digits of its double value.
  EXPECT_EQ(read_file(path).substr(0, 24), "vector w {  0=0.1 3=0.33");
}

}  // namespace

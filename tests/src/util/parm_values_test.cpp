// Typed parameter values, descriptions and the parameter-set base.
#include <cmath>
#include <string>
#include <vector>

#include "MKutil_parm.h"
#include "util_test_support.h"

namespace {

// An empty value makes the entry count as a list, not as an empty text: is_list() holds for it,
// and the float case with an empty value below relies on that.
KeyValue scalar(const char* key, const char* value) {
  KeyValue kv;
  kv.key.init(key);
  kv.value.init(value);
  return kv;
}

KeyValue list(const char* key, std::vector<const char*> elems) {
  KeyValue kv;
  kv.key.init(key);
  kv.value.init("");
  for (const char* e : elems) kv.values.append().init(e);
  return kv;
}

// The value text that a parameter prints: a scalar, or "{a,b}" for a list.
template <class P>
std::string printed(const P& p) {
  AnyParmList b;
  p.print(b, nullptr);
  const KeyValue& kv = b.entries[0];
  // Empty texts still come back as a scalar here: ParmString and ParmCateg print them as two quote
  // characters, so the value is not empty.
  if (!kv.is_list()) return kv.value.data;
  std::string s = "{";
  for (int k = 0; k < kv.values.nitems; k++) s += (k ? "," : "") + std::string(kv.values[k].data);
  return s + "}";
}

template <class P>
std::string read_and_print(P p, const KeyValue& kv) {
  EXPECT_TRUE(p.init(kv));
  return printed(p);
}

using ParmValues = MKEventGuard;

TEST_F(ParmValues, ReadAndPrint) {
  struct Case {
    const char* value;
    const char* printed;
  };
  // The prefix picks the base: 0x1F is 31 and 010, octal, is 8. The last two values are the ends
  // of the int range.
  for (const Case& c : std::vector<Case>{{"0x1F", "31"}, {"010", "8"}, {"-7", "-7"}, {"+7", "7"},
                                         {"2147483647", "2147483647"}, {"-2147483648", "-2147483648"}})
    EXPECT_EQ(read_and_print(ParmInt(0, "n", PARM_BASIC_INPUT), scalar("n", c.value)), c.printed)
        << c.value;
  // The long form of 0.1 lies so near the double 0.1 that it reads as the same number and prints
  // short; -0 keeps its sign.
  for (const Case& c : std::vector<Case>{{"1e37", "1e+37"},
                                         {"0.12345678901234", "0.12345678901234"},
                                         {"0.1000000000000000055511", "0.1"},
                                         {"1e-3", "0.001"},
                                         {"-2.5E+2", "-250"},
                                         {"-0", "-0"}})
    EXPECT_EQ(read_and_print(ParmFloat(0, "f", PARM_BASIC_INPUT), scalar("f", c.value)), c.printed)
        << c.value;
  for (const Case& c : std::vector<Case>{{"true", "true"}, {"false", "false"}})
    EXPECT_EQ(read_and_print(ParmBool(false, "b", PARM_BASIC_INPUT), scalar("b", c.value)),
              c.printed);
  // A scalar text is printed in quotes whether it needs them or not. Quotes around the input are
  // taken off first, so a quoted q does not gain a second pair.
  for (const Case& c : std::vector<Case>{{"a b", "\"a b\""}, {"\"q\"", "\"q\""}, {"", "\"\""}})
    EXPECT_EQ(read_and_print(ParmString("d", "s", PARM_BASIC_INPUT), scalar("s", c.value)),
              c.printed);

  // Lists, and a scalar given to a list key read as one element.
  EXPECT_EQ(read_and_print(ParmStringTable(string_t(), "k", PARM_BASIC_INPUT), scalar("k", "k0")),
            "{k0}");
  EXPECT_EQ(read_and_print(ParmFloatTable(0, "w", PARM_BASIC_INPUT), scalar("w", "2")), "{2}");
  EXPECT_EQ(read_and_print(ParmIntTable(0, "i", PARM_BASIC_INPUT), list("i", {"1", "0x10"})),
            "{1,16}");
  EXPECT_EQ(read_and_print(ParmIntTable(0, "i", PARM_BASIC_INPUT), list("i", {})), "{}");
  // In a list, quotes are written only where needed: c loses its own, while the empty element
  // keeps a pair, without which nothing would stand between the commas.
  EXPECT_EQ(read_and_print(ParmStringTable(string_t(), "k", PARM_BASIC_INPUT),
                           list("k", {"a", "", "\"c\""})),
            "{a,\"\",c}");

  // A scalar key given a list reads the empty text.
  EXPECT_EQ(read_and_print(ParmString("d", "s", PARM_BASIC_INPUT), list("s", {"x"})), "\"\"");

  // Keys match exactly, case included; a miss changes nothing.
  ParmInt n(5, "pow", PARM_EXPERT_INPUT);
  EXPECT_FALSE(n.init(scalar("Pow", "2")));
  EXPECT_EQ(n.value, 5);
}

TEST_F(ParmValues, CategoriesShareOneList) {
  Mvec<string_t> names;
  // Both hold an index into the same names: POS read by p takes 0, NEG read by q takes 1, and the
  // later assignment of POS to q finds 0 again and adds nothing.
  ParmCateg p(&names, "p", PARM_BASIC_INPUT), q(&names, "q", PARM_BASIC_INPUT);
  EXPECT_EQ(printed(p), "\"\"");
  EXPECT_TRUE(p.init(scalar("p", "POS")));
  EXPECT_TRUE(q.init(scalar("q", "NEG")));
  q = "POS";
  EXPECT_EQ(q.index, 0);
  EXPECT_EQ(names.nitems, 2);
  EXPECT_EQ(printed(q), "\"POS\"");
  EXPECT_EQ(add_categ_list(&names, "NEG"), 1);
  EXPECT_EQ(add_categ_list(&names, "NEU"), 2);
}

// With an index in force, add_categ_list gives the positions and the list
// of a scan: the first of equal texts, a missing name as a new empty text.
TEST_F(ParmValues, CategoryIndexGivesTheScansPositions) {
  // A stands twice to tell the first from the last: A must give 0, B 1, the empty text 3, and C,
  // the first new name, 4.
  const char* const seed[] = {"A", "B", "A", ""};
  const char* const asked[] = {"B", "A", "C", "", nullptr, "C", "D", nullptr, "A", "D"};
  Mvec<string_t> scanned, indexed;
  for (const char* t : seed) {
    scanned.append().init(t);
    indexed.append().init(t);
  }
  std::vector<int> want, got;
  for (const char* n : asked) want.push_back(add_categ_list(&scanned, n));
  {
    // The index takes effect through its lifetime alone: add_categ_list is called as before, and
    // the end of this block takes the index away.
    CategoryIndex index(&indexed);
    for (const char* n : asked) got.push_back(add_categ_list(&indexed, n));
  }
  EXPECT_EQ(got, want);
  ASSERT_EQ(indexed.nitems, scanned.nitems);
  for (int i = 0; i < scanned.nitems; i++) EXPECT_STREQ(indexed[i].data, scanned[i].data);
  // D was added while the index was in force; the plain scan has to find it at the same position
  // rather than append it again.
  EXPECT_EQ(add_categ_list(&indexed, "D"), want.back());  // no index any more
}

TEST_F(ParmValues, Comparisons) {
  // NaN equals nothing, itself included, and the comparison of parameters keeps that rule even
  // though the keys agree.
  ParmFloat x(NAN, "a", PARM_EXPERT_INPUT), y(NAN, "a", PARM_EXPERT_INPUT);
  EXPECT_FALSE(x == y);
  ParmFloatTable t(0, "w", PARM_BASIC_INPUT), u(0, "w", PARM_BASIC_INPUT);
  t.init(list("w", {"1", "2"}));
  EXPECT_FALSE(t == u);
  u.init(list("w", {"1", "2"}));
  EXPECT_TRUE(t == u);
  // Comparing tables with different keys ends the program instead of giving false, so the check
  // needs a child process.
  EXPECT_EXIT(
      {
        ParmIntTable i(0, "i", PARM_BASIC_INPUT);
        ParmIntTable j(0, "j", PARM_BASIC_INPUT);
        (void)(i == j);
      },
      testing::ExitedWithCode(1),
      exactly("ParmIntTable::operator==: comparing with different keys i j\n" +
              std::string(memory_advice())));
}

// An integer must be read to its last character and fit an int: 0x7fffffff0 is 34359738352 and is
// refused. Hexadecimal is accepted for integers but not for reals, so 0x10 fails as a float.
TEST_F(ParmValues, UnreadableValuesStop) {
  struct Case {
    // 4 stands for an integer list, in which a sound 2 comes before the value under test.
    int kind;  // 0 int, 1 float, 2 bool, 3 string
    const char* value;
    const char* stderr_text;
  } cases[] = {
      {0, "abc", "ParmInt::init: k = abc: abc is not an integer from -2147483648 to 2147483647\n\n"
                 "Data Error: Please check your data!\n"},
      // A value that only begins with a number, or beyond an int.
      {0, "12abc", "ParmInt::init: k = 12abc: 12abc is not an integer from -2147483648 to 2147483647\n\n"
                   "Data Error: Please check your data!\n"},
      {0, "1.5", "ParmInt::init: k = 1.5: 1.5 is not an integer from -2147483648 to 2147483647\n\n"
                 "Data Error: Please check your data!\n"},
      {0, "99999999999", "ParmInt::init: k = 99999999999: 99999999999 is not an integer from -2147483648 to "
                         "2147483647\n\nData Error: Please check your data!\n"},
      {1, "", "ParmFloat::init: k = {...}: a list is not a real number\n\nData Error: Please check your data!\n"},
      {1, "2.5x", "ParmFloat::init: k = 2.5x: 2.5x is not a real number\n\nData Error: Please check your data!\n"},
      {1, "0x10", "ParmFloat::init: k = 0x10: 0x10 is not a real number\n\nData Error: Please check your data!\n"},
      {2, "True",
       "ParmBool::init: Boolean value is True instead of true or false\n\nPlease verify first your "
       "input model and your data\n"},
      {3, "\"ab",
       "MKString::atos: [\"ab] only uses quotes on one side\nData Error: Please check your data!\n"},
      // An element of an integer list is an integer as a whole too ({2, 3x}).
      {4, "3x", "ParmIntTable::init: k = {...}: 3x is not an integer from -2147483648 to 2147483647\n\n"
                "Data Error: Please check your data!\n"},
      {4, "0x7fffffff0", "ParmIntTable::init: k = {...}: 0x7fffffff0 is not an integer from -2147483648 to "
                         "2147483647\n\nData Error: Please check your data!\n"},
  };
  for (const Case& c : cases) {
    // init ends the process, so each case runs in a child. The trace stream is turned off there
    // because the whole of standard error is compared with the expected text.
    EXPECT_EXIT(
        {
          MKEvent::tracefile = nullptr;
          KeyValue kv = scalar("k", c.value);
          if (c.kind == 0) ParmInt(0, "k", PARM_BASIC_INPUT).init(kv);
          if (c.kind == 1) ParmFloat(0, "k", PARM_BASIC_INPUT).init(kv);
          if (c.kind == 2) ParmBool(0, "k", PARM_BASIC_INPUT).init(kv);
          if (c.kind == 3) ParmString("", "k", PARM_BASIC_INPUT).init(kv);
          if (c.kind == 4) ParmIntTable(0, "k", PARM_BASIC_INPUT).init(list("k", {"2", c.value}));
        },
        testing::ExitedWithCode(1), exactly(c.stderr_text))
        << c.value;
  }
}

TEST_F(ParmValues, Descriptions) {
  struct Case {
    ParmDescription d;
    const char* def_text;
    const char* type_text;
  };
  // All eight slots exist before the first use_opt, which fills one by reference. They are read
  // after the temporaries are gone, so a description must not point into its parameter.
  std::vector<Case> cases(8);
  ParmInt(-1, "i", PARM_BASIC_INPUT).use_opt("s", "l", cases[0].d);
  ParmFloat(1e37, "f", PARM_BASIC_INPUT).use_opt("s", "l", cases[1].d);
  ParmFloat(0.25, "f", PARM_BASIC_INPUT).use_opt("s", "l", cases[2].d);
  ParmBool(true, "b", PARM_BASIC_INPUT).use_opt("s", "l", cases[3].d);
  ParmString("svm", "s", PARM_BASIC_INPUT).use_opt("s", "l", cases[4].d);
  Mvec<string_t> names;
  ParmCateg c(&names, "c", PARM_BASIC_INPUT);
  // The description gives the default, not the current value: after POS is set the text is still
  // [], and the table holding 1 below is still described as empty.
  c = "POS";
  c.use_opt("s", "l", cases[5].d);
  ParmIntTable t(0, "t", PARM_BASIC_INPUT);
  t.init(list("t", {"1"}));
  t.use_opt("s", "l", cases[6].d);
  ParmStringTable(string_t(), "u", PARM_BASIC_INPUT).use_opt("s", "l", cases[7].d);
  const char* expect[][2] = {{"-1", "int"},     {"1e+37", "float"},   {"0.25", "float"},
                             {"true", "bool"},  {"[svm]", "string"},  {"[]", "string"},
                             {"empty", "\\{int,...,int\\}"}, {"empty", "\\{string,...,string\\}"}};
  for (int k = 0; k < 8; k++) {
    EXPECT_STREQ(cases[k].d.def_text.data, expect[k][0]) << k;
    EXPECT_STREQ(cases[k].d.type_text, expect[k][1]) << k;
  }
  EXPECT_EQ(cases[0].d.impt, PARM_BASIC_INPUT);

  EXPECT_STREQ(EnumDescription(-1, "h").value.data, "-1");
  EXPECT_STREQ(impt2string(PARM_TRACE_OUTPUT), "Trace/analysis output");
  EXPECT_STREQ(impt2string(PARM_LIBRARY_NAME), "Library name");
  // Numbers that have no name give an empty text rather than a null pointer.
  EXPECT_STREQ(impt2string(static_cast<parm_import_t>(14)), "");
  EXPECT_STREQ(impt2string(static_cast<parm_import_t>(-1)), "");

  Mvec<ParmDescription> list_of;
  const char* shorts[] = {"first", "second", "other"};
  const char* keys[] = {"k", "k", "m"};
  parm_import_t cats[] = {PARM_BASIC_INPUT, PARM_BASIC_INPUT, PARM_EXPERT_INPUT};
  for (int k = 0; k < 3; k++) {
    ParmDescription& d = list_of.append();
    d.name = keys[k];
    d.impt = cats[k];
    d.short_help = shorts[k];
  }
  KeyValue kv = scalar("k", "1");
  find_comment(kv, &list_of);
  EXPECT_STREQ(kv.comment, "first");
  KeyValue other = scalar("z", "1");
  other.comment = "kept";
  find_comment(other, &list_of);
  // Neither a key without a description nor a missing list clears a comment already set.
  find_comment(other, nullptr);
  EXPECT_STREQ(other.comment, "kept");
  EXPECT_EQ(find_some(list_of, PARM_BASIC_INPUT), 2);
  EXPECT_EQ(find_some(list_of, PARM_EXPERT_INPUT), 1);
  EXPECT_EQ(find_some(list_of, PARM_LIBRARY_NAME), 0);
}

// A small set for the base behaviour.
class ToySet : public ParmList {
 public:
  ParmInt level{3, "level", PARM_EXPERT_INPUT};
  ParmString name{"", "name", PARM_BASIC_INPUT};
  // Counts the calls of special_prepro, which load is expected to make once for a whole block, not
  // once for each entry.
  int prepro_runs = 0;
  ToySet() : ParmList("toy", "%s=", "a toy set") {}
  void init_parm(const KeyValue& kv) override {
    if (level.init(kv) || name.init(kv)) return;
    warn_no_parm(kv);
  }
  // A default-built set gives the values to compare with. store_parm leaves out level, an expert
  // input, while it is 3, but writes name, a basic input, even when it is empty.
  int store(AnyParmList& b, Mvec<ParmDescription>* d) const override {
    ToySet def;
    store_parm(level, def.level, b, d);
    store_parm(name, def.name, b, d);
    return 1;
  }
  void special_prepro() override { prepro_runs++; }
  // Only level is described, so verbose output has a help comment on level and none on name.
  void build_description(Mvec<ParmDescription>& out) const override {
    level.use_opt("How deep", "", out.append());
  }
};

class ParmSetBase : public MKEventGuard {
 protected:
  AnyParmListTable table;
  std::string dir_;
  // The reference points into table, so use it before the next read. The text needs at least one
  // block, as the last one is returned.
  const AnyParmList& read(const std::string& text) {
    if (dir_.empty()) dir_ = scratch_dir();
    std::string path = dir_ + "/p.parm";
    write_file(path, text);
    table.load_parameter_table(path.c_str());
    return table.blocks[table.blocks.nitems - 1];
  }
  // Writes into the folder made last, so a test has to call read first.
  std::string written(const ParmList& set, bool verbose) {
    std::string path = last_scratch_dir() + "/out";
    MKIO io;
    io.force_open(path.c_str(), "w", false);
    verbose ? set.verbose_save(io) : set.save(io);
    io.clean_close();
    return read_file(path);
  }
};

TEST_F(ParmSetBase, LoadWarnOnceAndWrite) {
  ToySet fresh;
  read("toy t { }");  // makes the scratch folder
  EXPECT_EQ(written(fresh, false), "toy foo {  name=\"\" }\n");

  std::string warn_path = last_scratch_dir() + "/warn";
  FILE* w = std::fopen(warn_path.c_str(), "w");
  MKEvent::warnfile = w;
  // The flag belongs to the class, not to one set: an earlier test may have used it up, and
  // setting it lets the next unknown key warn.
  ParmList::first_warn = true;
  ToySet s;
  // Entries are applied in order: level becomes 4, bogus warns and so shows level=4, then level
  // becomes 5. The unknown key other comes after the one warning and stays silent, as does more in
  // the second set.
  s.load(read("toy t { level = 4 bogus = {1,2} level = 5 other = 1 }"));
  ToySet again;
  again.load(read("toy u { more = 1 }"));
  std::fclose(w);
  EXPECT_EQ(read_file(warn_path),
            "Parameter [bogus=] does not exist in\ntoy t { \n\t level=4\n\t name=\"\" }\n\n Wrong "
            "spelling or obsolete?\n");
  EXPECT_EQ(s.level.value, 5);
  EXPECT_EQ(s.prepro_runs, 1);
  EXPECT_EQ(written(s, false), "toy t {  level=5 name=\"\" }\n");
  EXPECT_EQ(written(s, true), "toy t { \n\t level=5 # How deep\n\t name=\"\"\n}\n");

  AnyParmListTable out;
  EXPECT_EQ(s.save(out), 1);
  // Addresses are compared here: the saved block points at the set's own type text.
  EXPECT_EQ(out.blocks[0].type, s.type);
}

// The unknown key and its value are quoted as the other quotes are: a token
// of any size gives a warning of bounded size.
TEST_F(ParmSetBase, UnknownParameterWarningQuotesKeyAndValueBounded) {
  read("toy t { }");  // makes the scratch folder
  std::string warn_path = last_scratch_dir() + "/warn";
  FILE* w = std::fopen(warn_path.c_str(), "w");
  MKEvent::warnfile = w;
  ParmList::first_warn = true;
  // Both are longer than the 256 bytes that a quote shows, so each is cut there and ends in three
  // dots.
  const std::string key(3000, 'k'), value(2000000, 'x');
  ToySet s;
  s.load(read("toy t { " + key + " = " + value + " }"));
  std::fclose(w);
  // The quoted set does not show level because it still has its default, 3.
  EXPECT_EQ(read_file(warn_path),
            "Parameter [" + key.substr(0, 256) + "...=" + value.substr(0, 256) +
                "...] does not exist in\ntoy t { \n\t name=\"\" }\n\n Wrong spelling or obsolete?\n");
}

TEST_F(ParmSetBase, ErrorsOfTheBase) {
  const AnyParmList& kernel = read("kernel k { a = 1 }");
  EXPECT_EXIT(ToySet().load(kernel), testing::ExitedWithCode(1),
              exactly("ParmList::load: wrong parameter type\nkernel k { \n\t a=1 }\n\nPlease "
                      "verify first your input model and your data\n"));
  // The pattern fixes only the start of the message and leaves the rest open, unlike the exact
  // comparison above.
  EXPECT_EXIT(ToySet().is_info(), testing::ExitedWithCode(1),
              "^ParmList::is_info: Not defined yet: must be used in subclass\n");
}

}  // namespace

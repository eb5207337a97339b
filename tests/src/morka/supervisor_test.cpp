// Supervisor blocks and the supervisor collection.
#include <string>

#include "MKmult_api.h"
#include "parm_test_support.h"

namespace {

class SupervisorTest : public ParmSetTest {
 protected:
  void SetUp() override {
    ParmSetTest::SetUp();
    // The counter behind the automatic names clf0, clf1, ... is static; without this reset the
    // expected names would depend on the tests that ran earlier.
    SupervisorParmList::filecount = 0;
  }

  // Everything the collection traces while loading `text`.
  std::string load_all(MultiSuper& s, const std::string& text, bool* result = nullptr) {
    read(text);
    std::string path = dir + "/trace";
    FILE* f = std::fopen(path.c_str(), "w");
    MKEvent::tracefile = f;
    bool r = s.init_categs(table);
    // The trace goes back to stdout before the file is closed, so no later trace can reach a
    // closed stream; the close also flushes the text that is read next.
    MKEvent::tracefile = stdout;
    std::fclose(f);
    if (result) *result = r;
    return read_file(path);
  }
};

TEST_F(SupervisorTest, ModesDisplayNamesAndAutomaticNames) {
  MultiSuper s;
  std::string trace = load_all(s,
                               "supervisor s0 { p = x }\n"
                               "classifier c { weights = {1} }\n"
                               "supervisor s1 { n = x p = y clf = own }\n"
                               "supervisor s2 { n = z }\n"
                               "supervisor s3 { p = w n = w clf = \"\" }\n"
                               "supervisor s4 { }\n");
  // Classes are numbered in the order in which the supervisors first name them, which makes x 0, y
  // 1, z 2 and w 3; a repeated name adds none.
  EXPECT_EQ(trace,
            "Initialized 5 classifiers  for 4 classes\nClasses: x y z w \n");
  struct Want {
    const char* refer;
    int mode;
    const char* display;
    const char* clf;
  } want[] = {
      {"s0", 2, "x", "clf0"},   {"s1", 1, "y#x", "own"}, {"s2", 0, "", "clf1"},
      {"s3", 1, "w#w", "clf2"}, {"s4", 0, "", "clf3"},
  };
  // Mode 2 has only p, mode 1 has both p and n, and mode 0 lacks p. An empty clf counts as unset,
  // and the explicit "own" uses up no number, so s2 gets clf1.
  ASSERT_EQ(s.supervisors.nitems, 5);
  for (int i = 0; i < 5; i++) {
    const SupervisorParmList& sv = s.supervisors[i];
    EXPECT_STREQ(sv.refer_name(), want[i].refer);
    EXPECT_EQ(sv.mode, want[i].mode) << i;
    EXPECT_STREQ(sv.display_text(), want[i].display) << i;
    EXPECT_STREQ(sv.clf.text(), want[i].clf) << i;
  }
  EXPECT_EQ(s.supervisors[2].n.index, 2);  // n kept without p
  // Supervisor blocks are cleared; the others stay.
  EXPECT_EQ(table.blocks[0].type, nullptr);
  EXPECT_STREQ(table.blocks[1].type, "classifier");

  Mvec<const char*> names;
  s.get_classifier_names(names);
  ASSERT_EQ(names.nitems, 5);
  EXPECT_STREQ(names[1], "own");
  // With supervisors present their display names win over the names passed in, which here are the
  // clf names.
  s.set_classifier_strings(names);
  ASSERT_EQ(s.classifier_strings.nitems, 5);
  EXPECT_STREQ(s.classifier_strings[0].data, "x");
  EXPECT_STREQ(s.classifier_strings[1].data, "y#x");
  EXPECT_STREQ(s.classifier_strings[2].data, "");
  s.get_supervisor_names(names);
  EXPECT_STREQ(names[3], "w#w");

  // Post-processing again keeps the automatic name and the counter.
  s.supervisors[0].special_prepro();
  EXPECT_STREQ(s.supervisors[0].clf.text(), "clf0");
  EXPECT_EQ(SupervisorParmList::filecount, 4);
}

TEST_F(SupervisorTest, NoSupervisorsUsesTheModelNames) {
  MultiSuper s;
  bool r = true;
  // Blocks of other types do not count as supervisors, so the load reports false and the category
  // list stays empty.
  EXPECT_EQ(load_all(s, "classifier c { weights = {1} }\n", &r),
            "No classifiers: will look for classes in label files\n");
  EXPECT_FALSE(r);
  EXPECT_EQ(s.categs.nitems, 0);
  const char* loaded[] = {"c0", "c1"};
  Mvec<const char*> names(loaded, 2);
  s.set_classifier_strings(names);
  ASSERT_EQ(s.classifier_strings.nitems, 2);
  EXPECT_STREQ(s.classifier_strings[1].data, "c1");
}

TEST_F(SupervisorTest, StoreWritesOnlyWhatDiffersUnlessDescribed) {
  Mvec<string_t> categs;
  SupervisorParmList sv(&categs);
  load(sv, "supervisor s { p = city clf = fierA prior = 0.25 bin-err = 1 ntrain = 0 }\n");
  // bin-err and ntrain were given in the text but equal their defaults, so they are left out.
  EXPECT_EQ(saved(sv), "supervisor s {  p=\"city\" clf=\"fierA\" prior=0.25 }\n");

  AnyParmList block;
  Mvec<ParmDescription> d;
  sv.build_description(d);
  // Passing a description makes the store write all seven entries, even n and niter, which were
  // never given. The two lists differ in order: bin-err is entry 5 of the block but entry 6 of the
  // description.
  sv.store(block, &d);
  const char* order[] = {"p", "n", "clf", "ntrain", "niter", "bin-err", "prior"};
  ASSERT_EQ(block.entries.nitems, 7);
  for (int i = 0; i < 7; i++) EXPECT_STREQ(block.entries[i].key.data, order[i]);
  ASSERT_EQ(d.nitems, 7);
  EXPECT_STREQ(d[6].name, "bin-err");
  EXPECT_STREQ(d[6].def_text.data, "1");
  EXPECT_STREQ(d[0].def_text.data, "[]");
}

TEST_F(SupervisorTest, UnknownKeyWarnsOnce) {
  Mvec<string_t> categs;
  SupervisorParmList a(&categs), b(&categs);
  // Both loads share one capture because the warning is given once across objects: the unknown key
  // of the second supervisor goes unreported.
  std::string w = warnings([&] {
    load(a, "supervisor a { p = x what = 1 }\n");
    load(b, "supervisor b { p = x other = 2 }\n");
  });
  EXPECT_NE(w.find("what"), std::string::npos);
  EXPECT_EQ(w.find("other"), std::string::npos);
  EXPECT_EQ(a.p.index, b.p.index);  // one shared category list
  EXPECT_EQ(categs.nitems, 1);
}

}  // namespace

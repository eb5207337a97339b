// Supervisor label codes and priors, the collection's training operations,
// pooling of pair outputs and the posterior files.
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "MKmult_api.h"
#include "clf_test_support.h"
#include "parm_test_support.h"

namespace {

using Labels = Mvec<ElemValIdx>;

// The order of the entries is kept, which matters because the first entry of a category decides
// its label code.
Labels labels(std::vector<std::pair<int, float> > entries) {
  Labels l(static_cast<int>(entries.size()));
  for (size_t k = 0; k < entries.size(); k++) {
    l[static_cast<int>(k)].index = entries[k].first;
    l[static_cast<int>(k)].value = entries[k].second;
  }
  return l;
}

Mvec<Labels> samples(const std::vector<Labels>& each) {
  Mvec<Labels> all(static_cast<int>(each.size()));
  for (size_t k = 0; k < each.size(); k++) all[static_cast<int>(k)] = each[k];
  return all;
}

Mvec<int> ints(const std::vector<int>& v) {
  Mvec<int> m(static_cast<int>(v.size()));
  for (size_t k = 0; k < v.size(); k++) m[static_cast<int>(k)] = v[k];
  return m;
}

class SupervisorTrainingTest : public ParmSetTest {
 protected:
  MultiSuper s;

  void SetUp() override {
    ParmSetTest::SetUp();
    // Automatic classifier names are numbered by this static counter, so the clf names expected
    // below hold only if each test starts from 0.
    SupervisorParmList::filecount = 0;
  }

  // A category's index is its place in `names`; the tests use these numbers directly as p, n and
  // label indices.
  void categories(const std::vector<std::string>& names) {
    for (const std::string& n : names) add_categ_list(&s.categs, n.c_str());
  }

  // A supervisor of the collection for categories p (and n; -1 unset).
  SupervisorParmList& add(int p, int n = -1, double prior = 0.0) {
    // The indices are set directly instead of being parsed from text, so special_prepro must run
    // afterwards to derive the mode, the display name and the automatic clf name. The caller gets
    // a reference to the element in the list, not to this local object.
    SupervisorParmList sv(&s.categs);
    sv.p.index = p;
    sv.n.index = n;
    sv.prior.value = prior;
    sv.special_prepro();
    s.supervisors.append() = sv;
    return s.supervisors[s.supervisors.nitems - 1];
  }

  std::string displays() const {
    std::string out;
    // Each name is followed by a space, also the last one, so the expected strings end in a space.
    for (int i = 0; i < s.supervisors.nitems; i++) out += std::string(s.supervisors[i].display_text()) + " ";
    return out;
  }

  // What `body` traces.
  template <class Body>
  std::string traces(Body body) {
    std::string path = dir + "/trace";
    FILE* f = std::fopen(path.c_str(), "w");
    MKEvent::tracefile = f;
    body();
    // Tracing returns to stdout whatever it was before, so a test that wants silence must clear
    // the trace file again after calling this.
    MKEvent::tracefile = stdout;
    std::fclose(f);
    return read_file(path);
  }
};

// ---------------------------------------------------------------- label codes

TEST_F(SupervisorTrainingTest, LabelCodesAndClassMembership) {
  categories({"city", "country", "river"});
  // These are copies, so the later additions to the list do not affect them.
  const SupervisorParmList pair = add(0, 1);  // city#country
  const SupervisorParmList rest = add(0);     // city
  const SupervisorParmList none = add(-1, 1);
  // The pair's code depends only on presence: 1 for city alone, 0 for country alone, 2 for both or
  // neither. The one-versus-rest code follows the weight of the first city entry: -0.1 gives -1, 0
  // to 0.5 gives 0, 0.7 and 1 give 1, and 1.5 or NaN gives 2. Membership ignores the weight, so a
  // city of weight 0 is still a positive sample.
  struct Case {
    const char* what;
    Labels l;
    int pair_code, rest_code;
    bool pair_pos, pair_neg, rest_pos, rest_neg;
  } cases[] = {
      {"city", labels({{0, 1.0f}}), 1, 1, true, false, true, false},
      {"country", labels({{1, 1.0f}}), 0, 0, false, true, false, true},
      {"both", labels({{1, 1.0f}, {0, 0.2f}}), 2, 0, true, true, true, false},
      {"river only", labels({{2, 1.0f}}), 2, 0, false, false, false, true},
      {"empty", labels({}), 2, 0, false, false, false, true},
      {"weights 0.7", labels({{0, 0.7f}}), 1, 1, true, false, true, false},
      {"weight 0.5", labels({{0, 0.5f}}), 1, 0, true, false, true, false},
      {"weight 0", labels({{0, 0.0f}}), 1, 0, true, false, true, false},
      {"weight 1.5", labels({{0, 1.5f}}), 1, 2, true, false, true, false},
      {"weight -0.1", labels({{0, -0.1f}}), 1, -1, true, false, true, false},
      {"weight NaN", labels({{0, NAN}}), 1, 2, true, false, true, false},
      {"first city counts", labels({{2, 1.0f}, {0, 0.3f}, {0, 1.0f}}), 1, 0, true, false, true,
       false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pair.get_label(c.l), c.pair_code) << c.what;
    EXPECT_EQ(rest.get_label(c.l), c.rest_code) << c.what;
    // Without a positive category the supervisor has no usable mode, so each label list gets -1,
    // even one naming its negative category.
    EXPECT_EQ(none.get_label(c.l), -1) << c.what;
    EXPECT_EQ(pair.contain_label(c.l, 1), c.pair_pos) << c.what;
    EXPECT_EQ(pair.contain_label(c.l, 0), c.pair_neg) << c.what;
    EXPECT_FALSE(pair.contain_label(c.l, 2)) << c.what;
    EXPECT_EQ(rest.contain_label(c.l, 1), c.rest_pos) << c.what;
    EXPECT_EQ(rest.contain_label(c.l, 0), c.rest_neg) << c.what;
    // For one versus the rest, class 2 is answered like class 0, whereas a pair contains no class
    // 2 at all.
    EXPECT_EQ(rest.contain_label(c.l, 2), c.rest_neg) << c.what;
    EXPECT_FALSE(none.contain_label(c.l, 1)) << c.what;
    EXPECT_EQ(pair.is_positive(c.l), c.pair_pos) << c.what;
    EXPECT_EQ(pair.is_negative(c.l), c.pair_neg) << c.what;
  }

  string_t text;
  // The text form looks for the category names as words: "city" is found here although "river"
  // comes first.
  text.init("river city");
  EXPECT_TRUE(pair.is_positive(text));
  EXPECT_FALSE(pair.is_negative(text));
  EXPECT_FALSE(rest.is_negative(text));  // no negative category: never a word
  string_t part;
  // "cit" must not match "city", and the tab has to end the word "country" just as a space would.
  part.init("cit country\tx");
  EXPECT_FALSE(pair.is_positive(part));  // whole words only
  EXPECT_TRUE(pair.is_negative(part));
  EXPECT_TRUE(pair.is_positive(ints({2, 0})));
  EXPECT_FALSE(rest.is_negative(ints({0, 1, 2})));
  EXPECT_TRUE(rest.is_negative(ints({-1})));  // the unset index compares like any other

  // An unknown mode is handled in two ways: get_label warns and answers -1, while contain_label
  // ends the process.
  SupervisorParmList odd = rest;
  odd.mode = 7;
  std::string w = warnings([&] { EXPECT_EQ(odd.get_label(labels({{0, 1.0f}})), -1); });
  EXPECT_EQ(w, "SupervisorParmList::get_label: Unknown class label 7");
  EXPECT_EXIT(odd.contain_label(labels({}), 1), testing::ExitedWithCode(1),
              containing(user_error("SupervisorParmList::contain_label", "Unknown class label 7")));
}

TEST_F(SupervisorTrainingTest, PriorCountingAndLabelCodes) {
  categories({"x", "y"});
  SupervisorParmList rest = add(0);
  SupervisorParmList pair = add(0, 1);
  Mvec<Labels> four = samples({labels({{0, 1}}), labels({{1, 1}}), labels({}), labels({{1, 1}})});
  // The prior is the count passed in over the number of samples, 1 / 4.
  rest.divide_1vsR(four, 1);
  EXPECT_EQ(rest.ntrain.value, 4);
  EXPECT_DOUBLE_EQ(rest.prior.value, 0.25);
  pair.prior.value = 0.9;
  pair.divide_1vsR(four, 3);  // not one versus the rest: nothing changes
  EXPECT_EQ(pair.ntrain.value, 0);
  EXPECT_DOUBLE_EQ(pair.prior.value, 0.9);

  // Codes 1, 0, 0, 2.
  pair.divide_1vs1(samples({labels({{0, 1}}), labels({{1, 1}}), labels({{1, 1}}),
                            labels({{0, 1}, {1, 1}})}));
  // The sample carrying both categories has code 2 and is not counted, which leaves 3 training
  // samples with 1 positive.
  EXPECT_EQ(pair.ntrain.value, 3);
  EXPECT_DOUBLE_EQ(pair.prior.value, 1.0 / 3);
  // With no usable sample the count drops to 0 but the prior keeps its earlier value, so nothing
  // is divided by zero.
  pair.divide_1vs1(samples({labels({}), labels({{0, 1}, {1, 1}})}));  // all code 2
  EXPECT_EQ(pair.ntrain.value, 0);
  EXPECT_DOUBLE_EQ(pair.prior.value, 1.0 / 3);

  Mvec<int> codes;
  rest.create_labels(four, codes, false);
  EXPECT_EQ(codes.nitems, 4);
  EXPECT_EQ(codes[0], 1);
  EXPECT_EQ(codes[1], 0);
  EXPECT_EQ(traces([&] { rest.create_labels(four, codes, true); }), "Only look at first label\n");

  Mvec<Labels> nothing;
  EXPECT_EXIT(rest.divide_1vsR(nothing, 0), testing::ExitedWithCode(1),
              containing(user_error("SupervisorParmList::divide", "Need at least one label")));
  EXPECT_EXIT(pair.divide_1vs1(nothing), testing::ExitedWithCode(1),
              containing(user_error("SupervisorParmList::divide", "Need at least one label")));
  // get_label answers -1 for a supervisor without a positive category, and create_labels ends the
  // process at the first such sample, index 0 of 4.
  SupervisorParmList unset = add(-1);
  EXPECT_EXIT(unset.create_labels(four, codes, false), testing::ExitedWithCode(1),
              containing(user_error("SupervisorParmList::create_label",
                                    "Cannot get label for index 0/4\n")));
}

// ---------------------------------------------------------------- lists of supervisors

TEST_F(SupervisorTrainingTest, FindRemoveAndSortByBalance) {
  categories({"a", "b", "c"});
  add(0);
  add(-1);
  add(2);
  // The result is a position in the supervisor list, and the empty name finds the supervisor that
  // has no positive category.
  EXPECT_EQ(SupervisorParmList::find_categP(s.supervisors, "c"), 2);
  EXPECT_EQ(SupervisorParmList::find_categP(s.supervisors, ""), 1);
  SupervisorParmList::remove_categP(s.supervisors, "");
  EXPECT_EQ(displays(), "a c ");
  // Category b exists but no supervisor has it as positive; the search then ends the process
  // instead of returning a marker value.
  EXPECT_EXIT(SupervisorParmList::find_categP(s.supervisors, "b"), testing::ExitedWithCode(1),
              containing(user_error("find_categP", "cannot find class b among 2 classifiers\n")));

  // Priors are ranked by their distance from 0.5: 0.1, 0.5, 0.8 and 0.3 lie 0.4, 0, 0.3 and 0.2
  // away, giving the order 1, 3, 2, 0. Equal priors do not keep their order (two of them swap),
  // and a NaN prior goes last.
  struct Case {
    std::vector<double> priors;
    std::vector<int> order;  // original positions, best balanced first
  } cases[] = {
      {{0.1, 0.5, 0.8, 0.3}, {1, 3, 2, 0}},
      {{0.4, 0.4}, {1, 0}},
      {{0.4, 0.4, 0.4}, {1, 2, 0}},
      {{0.4, 0.4, 0.4, 0.4}, {1, 2, 3, 0}},
      {{0.7}, {0}},
      {{NAN, 0.2, 0.5}, {2, 1, 0}},
  };
  for (const Case& c : cases) {
    Mvec<SupervisorParmList> sups;
    for (size_t k = 0; k < c.priors.size(); k++) {
      SupervisorParmList& sv = sups.append();
      sv.prior.value = c.priors[k];
      sv.ntrain.value = static_cast<int>(k);  // tags the original position
    }
    EXPECT_TRUE(SupervisorParmList::sort_by_best_prior(sups));
    std::vector<int> got;
    for (int i = 0; i < sups.nitems; i++) got.push_back(sups[i].ntrain.value);
    EXPECT_EQ(got, c.order) << c.priors[0];
  }
}

TEST_F(SupervisorTrainingTest, BuildClassifiersForCategoriesOrPairs) {
  categories({"x", "y", "z"});
  std::string trace = traces([&] { EXPECT_EQ(s.build_classifiers(CLASSIFIER_1VS1), 1); });
  EXPECT_EQ(trace, "Creating 3 classifiers\n");
  // Three categories make 3 * 2 / 2 = 3 pairs, and in each the later category is the positive one.
  EXPECT_EQ(displays(), "y#x z#x z#y ");
  EXPECT_STREQ(s.supervisors[2].clf.text(), "clf2");
  EXPECT_STREQ(s.supervisors[2].refer_name(), "clf2_sup");
  EXPECT_EQ(s.supervisors[0].mode, 1);
  // With supervisors present nothing is built, whatever the scheme.
  EXPECT_EQ(s.build_classifiers(CLASSIFIER_UNSET), CLASSIFIER_UNSET);
  EXPECT_EQ(s.supervisors.nitems, 3);

  MultiSuper two;
  add_categ_list(&two.categs, "a");
  add_categ_list(&two.categs, "b");
  std::string w;
  // An unset scheme falls back to one versus the rest and returns 2. The warning about two
  // categories is captured inside the trace capture, since both come from the same call.
  trace = traces([&] { w = warnings([&] { EXPECT_EQ(two.build_classifiers(CLASSIFIER_UNSET), 2); }); });
  EXPECT_EQ(trace, "NO MODE SPECIFIED WITH -tm: ASSUME YOU WANT 1VSR\nCreating 2 classifiers\n");
  EXPECT_EQ(w.find("2 categories: we train separate 1vsR classifiers"), 0u);
  EXPECT_STREQ(two.supervisors[1].display_text(), "b");
  // The name counter is shared between collections: the three pairs above took clf0 to clf2, so
  // this collection gets clf3 and clf4.
  EXPECT_STREQ(two.supervisors[1].clf.text(), "clf4");
  EXPECT_EQ(two.supervisors[1].mode, 2);
  MultiSuper explicit_rest;
  add_categ_list(&explicit_rest.categs, "a");
  add_categ_list(&explicit_rest.categs, "b");
  MKEvent::tracefile = nullptr;
  // Asking for one versus the rest explicitly gives no warning, even with two categories.
  EXPECT_EQ(warnings([&] { explicit_rest.build_classifiers(CLASSIFIER_1VSR); }), "");

  MultiSuper one;
  add_categ_list(&one.categs, "only");
  // A single category forms no pair, so there is nothing to build and the process ends.
  EXPECT_EXIT(one.build_classifiers(CLASSIFIER_1VS1), testing::ExitedWithCode(1),
              containing(user_error("MultiSuper::build_classifiers",
                                    "Nothing to classify: probably only one lable in the label "
                                    "file!\n")));
}

TEST_F(SupervisorTrainingTest, PriorsOrderTheSupervisorsByCount) {
  // Samples: x x y y y z; counts given by the caller.
  Mvec<Labels> six = samples({labels({{0, 1}}), labels({{0, 1}}), labels({{1, 1}}),
                              labels({{1, 1}}), labels({{1, 1}}), labels({{2, 1}})});
  // Counts are sorted in descending order and the supervisors move with them: 5, 9, 7 for x, y and
  // z#x becomes 9, 7, 5 for y, z#x and x.
  struct Case {
    std::vector<int> counts;
    std::vector<int> sorted;
    std::string order;  // display names afterwards
  } cases[] = {
      {{5, 9, 7}, {9, 7, 5}, "y z#x x "},
      {{3, 3, 3}, {3, 3, 3}, "y z#x x "},  // equal counts do not keep their order
      {{1, 2}, {2, 1}, "y x z#x "},        // positions without a count stay
      {{4}, {4}, "x "},
  };
  for (const Case& c : cases) {
    // Each case starts from an empty collection because the call under test reorders the
    // supervisors.
    s.supervisors.init(0);
    s.categs.init(0);
    categories({"x", "y", "z"});
    add(0);
    add(1);
    add(2, 0);  // a pair counts its own samples
    // The single count goes with a single supervisor. The two-count case keeps all three, which is
    // accepted because the one without a count is a pair.
    if (c.counts.size() < 2) s.supervisors.nitems = 1;
    Mvec<int> counts = ints(c.counts);
    s.compute_priors(six, counts);
    EXPECT_EQ(std::vector<int>(counts.data, counts.data + counts.nitems), c.sorted);
    EXPECT_EQ(displays(), c.order) << c.counts[0];
    int x = SupervisorParmList::find_categP(s.supervisors, "x");
    EXPECT_EQ(s.supervisors[x].ntrain.value, 6);
    // The caller's count is used as it stands and not checked against the labels: 5 gives 5 / 6
    // although only two samples are x.
    EXPECT_DOUBLE_EQ(s.supervisors[x].prior.value, c.counts[0] / 6.0);
    if (s.supervisors.nitems == 3) {
      int z = SupervisorParmList::find_categP(s.supervisors, "z");
      EXPECT_EQ(s.supervisors[z].ntrain.value, 3);  // z against x: 1 z, 2 x
      EXPECT_DOUBLE_EQ(s.supervisors[z].prior.value, 1.0 / 3);
    }
  }

  // A one-versus-rest supervisor beyond the counts is refused before any
  // prior is set.
  s.supervisors.init(0);
  add(0);
  add(1);
  add(2);
  // Position 2 is now one versus the rest and needs a count of its own, unlike the pair above.
  Mvec<int> short_counts = ints({2, 3});
  EXPECT_EXIT(s.compute_priors(six, short_counts), testing::ExitedWithCode(1),
              containing(user_error("MultiSuper::compute_priors",
                                    "no category count for classifier 2 (z): 2 counts for 3 "
                                    "classifiers\n")));
  s.supervisors.init(0);
  // A supervisor without a positive category cannot be divided, even when a count is supplied for
  // it.
  add(-1);
  Mvec<int> counts = ints({1});
  EXPECT_EXIT(s.compute_priors(six, counts), testing::ExitedWithCode(1),
              containing(user_error("SupervisorParmList::divide",
                                    "cannot divide initialized classifier")));
}

TEST_F(SupervisorTrainingTest, LowPriorRemovalAndRestriction) {
  // A supervisor is dropped only when its prior is strictly below the threshold, so a negative
  // threshold keeps them all.
  struct Case {
    double threshold;
    std::string kept;
  } cases[] = {
      {0.1, "a b c d "},  // a prior equal to the threshold stays
      {0.15, "b c d "},
      {0.5, "c d "},      // a NaN prior never compares: it stays
      {1.0, "d "},
      {-1.0, "a b c d "},
  };
  for (const Case& c : cases) {
    s.supervisors.init(0);
    s.categs.init(0);
    categories({"a", "b", "c", "d"});
    add(0, -1, 0.1);
    add(1, -1, 0.2);
    add(2, -1, 0.7);
    add(3, -1, NAN);
    std::string trace = traces([&] { s.remove_low_prior(c.threshold); });
    EXPECT_EQ(trace, "");
    EXPECT_EQ(displays(), c.kept) << c.threshold;
    // Removing supervisors leaves the category list alone, so the category indices held by the
    // remaining ones stay valid.
    EXPECT_EQ(s.categs.nitems, 4);
  }

  s.supervisors.init(0);
  add(0);
  add(1);
  add(2);
  add(3, 0);  // position 3 is category d, whatever the supervisor says
  add(2);     // no category at position 4
  // Positions are matched through the category of the same number: "d" keeps position 3 and "b"
  // position 1, while the unknown name keeps nothing. The survivors stay in list order, not in the
  // order of the names.
  Mvec<string_t> names(3);
  names[0].init("d");
  names[1].init("b");
  names[2].init("nowhere");
  std::string trace = traces([&] { s.restrict(names); });
  EXPECT_EQ(trace, " 0\n 1\n 2\n 3\n 4\nRestrict supervisors from 5 down to 2\n");
  EXPECT_EQ(displays(), "b d#a ");
}

TEST_F(SupervisorTrainingTest, OutputCountCheck) {
  categories({"a"});
  // Only the number of outputs matters to the check, so their values are not set.
  add(0).outputs.init(3);
  s.check_samp_outs(3);
  EXPECT_EXIT(s.check_samp_outs(2), testing::ExitedWithCode(1),
              containing(user_error("MultiSuper::check_samp_outs",
                                    "classifier a has not the required number of output values: "
                                    "3!=2\n")));
}

// ---------------------------------------------------------------- pooling

// The pooled score of category c, straight from its definition: the votes
// (or the least) of the values that every supervisor gives c.
double pooled_by_definition(const MultiSuper& s, const std::vector<double>& outs, int c, int how,
                            int sigmoid) {
  // Sigmoid outputs are split at 0.5 and the negative category gets 1 - out; raw outputs are split
  // at 0 and it gets -out. A raw -0.2 therefore speaks 0.2 for the negative category.
  const double t = sigmoid != 0 ? 0.5 : 0.0;
  std::vector<double> speaks;
  for (int i = 0; i < s.supervisors.nitems; i++) {
    const SupervisorParmList& sv = s.supervisors[i];
    // Both conditions can hold for one supervisor, since the random models may draw the same
    // category for p and n; it then speaks twice. A supervisor without p speaks for no category,
    // even if n is set.
    if (sv.p.index == c) speaks.push_back(outs[i]);
    if (sv.n.index == c && sv.p.index >= 0) speaks.push_back(sigmoid != 0 ? 1 - outs[i] : -outs[i]);
  }
  // The least value starts at 1e37, which remains the score of a category that no supervisor
  // speaks for; the vote count starts at 0.
  double r = how == 1 ? 1e37 : 0;
  for (double v : speaks) {
    // The comparison is strict, so a value exactly on the threshold casts no vote for either side.
    if (how == 0 && v > t) r += 1;
    if (how == 1 && v < r) r = v;
  }
  return r;
}

TEST_F(SupervisorTrainingTest, PoolingAgreesWithTheDefinitionOnRandomModels) {
  std::mt19937 rng(26);
  for (int round = 0; round < 200; round++) {
    // Each round builds its own collection, so the categories of earlier rounds cannot add to the
    // count checked below.
    MultiSuper m;
    const int c = 2 + static_cast<int>(rng() % 5);
    for (int k = 0; k < c; k++) add_categ_list(&m.categs, ("c" + std::to_string(k)).c_str());
    const int nsup = 1 + static_cast<int>(rng() % 8);
    std::vector<double> outs;
    const int sigmoid = static_cast<int>(rng() % 3);
    for (int i = 0; i < nsup; i++) {
      SupervisorParmList sv(&m.categs);
      sv.p.index = static_cast<int>(rng() % c);
      sv.n.index = rng() % 4 == 0 ? -1 : static_cast<int>(rng() % c);
      sv.special_prepro();
      m.supervisors.append() = sv;
      // Values on both sides of each threshold, some exactly on it.
      double x = rng() % 6 == 0 ? (sigmoid ? 0.5 : 0.0)
                                : std::uniform_real_distribution<double>(-1.0, 1.5)(rng);
      outs.push_back(x);
    }
    Mvec<double> o(outs.data(), nsup);
    for (int how = 0; how < 2; how++) {
      Mvec<double> pooled;
      m.pool1vs1(o, pooled, static_cast<pool1vs1_t>(how), static_cast<sigmoid_mode_t>(sigmoid));
      ASSERT_EQ(pooled.nitems, c);
      for (int k = 0; k < c; k++)
        EXPECT_EQ(pooled[k], pooled_by_definition(m, outs, k, how, sigmoid))
            << "round " << round << " category " << k << " how " << how;
    }
  }
}

TEST_F(SupervisorTrainingTest, PoolingEdges) {
  categories({"x", "y", "z"});
  add(1, 0);   // y#x
  add(-1, 2);  // no positive category: speaks for nothing
  Mvec<double> pooled;
  // The first output gives x and y 0.5 each, neither above the threshold; the 0.9 belongs to the
  // supervisor without a positive category and must not count for z.
  double half[] = {0.5, 0.9};
  Mvec<double> o(half, 2);
  s.pool1vs1(o, pooled, POOL_VOTES, SIGMOID_SOFTMAX);
  EXPECT_EQ(pooled[0] + pooled[1] + pooled[2], 0.0);  // exactly on the threshold: no vote
  double neg[] = {-0.2, 5};
  Mvec<double> o2(neg, 2);
  s.pool1vs1(o2, pooled, POOL_VOTES, SIGMOID_RAW);
  EXPECT_EQ(pooled[0], 1.0);  // the negative side takes 0.2
  EXPECT_EQ(pooled[1], 0.0);
  EXPECT_EQ(pooled[2], 0.0);
  // A pooling rule outside the known ones leaves the score at 0, although the same outputs gave x
  // a vote above.
  s.pool1vs1(o2, pooled, static_cast<pool1vs1_t>(5), SIGMOID_RAW);
  EXPECT_EQ(pooled[0], 0.0);
  double one[] = {0.3};
  Mvec<double> short_outs(one, 1);
  EXPECT_EXIT(s.pool1vs1(short_outs, pooled, POOL_VOTES, SIGMOID_RAW), testing::ExitedWithCode(1),
              containing(data_error("MultiSuper::pool1vs1", "1 outputs for 2 classifiers\n")));
}

// ---------------------------------------------------------------- files

TEST_F(SupervisorTrainingTest, PosteriorFiles) {
  categories({"x", "y"});
  add(0);
  add(1);
  // The outer index is the supervisor and the inner one the sample, while the file has one row per
  // sample: the first row is 0 and 100.
  s.train_outs.set_nitems(2);
  s.train_outs[0].set_nitems(2);
  s.train_outs[1].set_nitems(2);
  s.train_outs[0][0] = 0;
  s.train_outs[1][0] = 100;
  s.train_outs[0][1] = -90;
  s.train_outs[1][1] = 1;
  ParmString file("", "file", PARM_FILE_NAME);
  file.set((dir + "/post").c_str());
  std::string w = warnings([&] { s.save_posteriors(file, OUTPUT_DECISIONS, SIGMOID_LOGISTIC); });
  EXPECT_EQ(w, "Saving train outputs in " + dir + "/post");
  // The logistic of 0 is 0.5, of 100 prints as 1 and of 1 is 0.731059. For -90 it is about 8e-40,
  // which is raised to the floor of 1e-37.
  EXPECT_EQ(read_file(dir + "/post"), "x y \n0.5 1 \n1e-37 0.731059 \n");
  // With one supervisor per category and no negative ones, pooling has a single value for each, so
  // both formats write the same file.
  s.save_posteriors(file, OUTPUT_CATEGORIES, SIGMOID_LOGISTIC);
  EXPECT_EQ(read_file(dir + "/post"), "x y \n0.5 1 \n1e-37 0.731059 \n");
  s.save_posteriors(file, OUTPUT_DECISIONS, SIGMOID_RAW);
  EXPECT_EQ(read_file(dir + "/post"), "x y \n0 100 \n-90 1 \n");

  // One pair y against x, categories x, y, z: z is named by none.
  MultiSuper pair;
  for (const char* c : {"x", "y", "z"}) add_categ_list(&pair.categs, c);
  SupervisorParmList sv(&pair.categs);
  sv.p.index = 1;
  sv.n.index = 0;
  sv.special_prepro();
  pair.supervisors.append() = sv;
  pair.train_outs.set_nitems(1);
  pair.train_outs[0].set_nitems(1);
  pair.train_outs[0][0] = 0;
  pair.save_posteriors(file, OUTPUT_CATEGORIES, SIGMOID_LOGISTIC);
  // An output of 0 gives 0.5 to both sides of the pair; z keeps the starting value of the minimum,
  // 1e37.
  EXPECT_EQ(read_file(dir + "/post"), "x y z \n0.5 0.5 1e+37 \n");
  pair.train_outs[0][0] = 0.25;
  pair.save_posteriors(file, OUTPUT_CATEGORIES, SIGMOID_RAW);
  // In raw mode the output 0.25 goes unchanged to y and negated to x.
  EXPECT_EQ(read_file(dir + "/post"), "x y z \n-0.25 0.25 1e+37 \n");
  EXPECT_EXIT(pair.save_posteriors(file, static_cast<output_format_t>(4), SIGMOID_RAW),
              testing::ExitedWithCode(1),
              containing(data_error("MultiSuperData::save__posteriors",
                                    "unknown output_format_t 4\n")));

  // Lists of unequal length: a warning and no file.
  ParmString other("", "file", PARM_FILE_NAME);
  // A name not written before is used here, so that the later check for a missing file proves that
  // nothing was saved.
  other.set((dir + "/none").c_str());
  s.train_outs[1].set_nitems(3);
  w = warnings([&] {
    s.save_posteriors(other, OUTPUT_DECISIONS, SIGMOID_RAW);
    s.save_posteriors(other, OUTPUT_CATEGORIES, SIGMOID_RAW);
  });
  EXPECT_EQ(w,
            "save_decision_posteriors: variable number of outputs 3 2\n"
            "save_decision_posteriors: variable number of outputs 3 2");
  EXPECT_FALSE(MKIO::isfile((dir + "/none").c_str()));
  // No file name, or no outputs: nothing at all.
  ParmString empty("", "file", PARM_FILE_NAME);
  // The lists are still of unequal length here, so the silence shows that a missing file name is
  // noticed before the lengths are looked at.
  EXPECT_EQ(warnings([&] { s.save_posteriors(empty, OUTPUT_DECISIONS, SIGMOID_RAW); }), "");
  // One list for two supervisors ends the process, whereas an empty collection of lists, checked
  // next, is passed over silently.
  s.train_outs.set_nitems(1);
  EXPECT_EXIT(s.save_posteriors(other, OUTPUT_DECISIONS, SIGMOID_RAW), testing::ExitedWithCode(1),
              containing(data_error("MultiSuper::save_decision_posteriors",
                                    "Wrong number of outputs 1 2")));
  s.train_outs.set_nitems(0);
  EXPECT_EQ(warnings([&] { s.save_posteriors(other, OUTPUT_CATEGORIES, SIGMOID_RAW); }), "");
}

TEST_F(SupervisorTrainingTest, SupervisorsWrittenBackReadAgain) {
  categories({"city", "country"});
  SupervisorParmList& a = add(0);
  a.refer.init("s0");
  a.clf.set("fierA");
  a.prior.value = 0.25;
  // The first supervisor is filled in completely before this call appends to the list that `a`
  // refers into.
  SupervisorParmList& b = add(0, 1);
  b.refer.init("s1");
  AnyParmListTable out;
  EXPECT_EQ(traces([&] { s.save_supervisors(out); }), "Saved 2 supervisor\n");
  std::string path = dir + "/saved.parm";
  MKIO io;
  io.force_open(path.c_str(), "w", false);
  out.save(io);
  // The file is closed before it is read back, so that all the text has been written out.
  io.clean_close();
  // Fields at their defaults are left out, such as the unset prior of s1. Its clf1 is the
  // automatic name: clf0 went to the first supervisor before "fierA" replaced it.
  EXPECT_EQ(read_file(path),
            "\n#List of 2 parameters of type supervisor\n"
            "supervisor s0 {  p=\"city\" clf=\"fierA\" prior=0.25 }\n"
            "supervisor s1 {  p=\"city\" n=\"country\" clf=\"clf1\" }\n");
  MultiSuper back;
  AnyParmListTable t;
  t.load_parameter_table(path.c_str());
  MKEvent::tracefile = nullptr;
  back.init_categs(t);
  ASSERT_EQ(back.supervisors.nitems, 2);
  // The display name is not in the file; it is derived again from p and n on loading.
  EXPECT_STREQ(back.supervisors[1].display_text(), "city#country");
  EXPECT_DOUBLE_EQ(back.supervisors[0].prior.value, 0.25);

  MultiSuper none;
  AnyParmListTable empty;
  EXPECT_EQ(traces([&] { none.save_supervisors(empty); }), "Saved 0 supervisor\n");
  // Even an empty collection adds one block, whose refer field carries the heading line.
  ASSERT_EQ(empty.blocks.nitems, 1);
  EXPECT_STREQ(empty.blocks[0].refer.data, "\n#List of 0 parameters of type supervisor\n");
}

}  // namespace

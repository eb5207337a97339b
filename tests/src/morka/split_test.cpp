// Training and validation splits of a data set.
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "MKdata_io.h"
#include "clf_test_support.h"

namespace {

// A data set of n samples and `nfields` fields; sample i of field f holds the
// single feature 100 * f + i + offset and the scale 1 / (i + 1), so that a
// view shows where it came from.
void make_data(VecData& d, int n, int nfields, int offset) {
  d.fields.set_nitems(nfields);
  for (int f = 0; f < nfields; f++) {
    FieldData& field = d.fields[f];
    field.parms.refer.init(("f" + std::to_string(f)).c_str());
    field.samples.set_nitems(n);
    for (int i = 0; i < n; i++) {
      TableIdx& s = field.samples[i];
      s.set_nitems(1);
      // Field, position and set can be read back from the index: with offset 1000, position 4 of
      // field 1 gets 1104. Fields are 100 apart, so n must stay at or below 100 or the indices of
      // two fields overlap.
      s[0].index = 100 * f + i + offset;
      s.scale = 1.0f / static_cast<float>(i + 1);
    }
    field.nsamp = n;
  }
  // The samples are filled in directly, so both the per-field count and this overall count must be
  // set by hand to match them.
  d.sample_count = n;
}

// The positions that the samples of field 0 came from.
std::vector<int> positions(const VecData& d, int offset) {
  std::vector<int> v;
  const Mvec<TableIdx>& samples = d.fields[0].samples;
  for (int i = 0; i < samples.nitems; i++) v.push_back(samples[i][0].index - offset);
  return v;
}

class Split : public MKEventGuard {
 protected:
  std::string said;
  // Runs the split with traces at verbosity 2 and keeps them.
  void run(VecData& src, VecData& sel_src, VecData& rest, VecData& sel, int part, int nparts,
           int blocked) {
    // Opening with "w" empties the file, so `said` holds the trace of the latest run only, even
    // when a test runs several cases.
    std::string path = scratch_dir() + "/trace";
    FILE* f = std::fopen(path.c_str(), "w");
    MKEvent::tracefile = f;
    MKEvent::verbose = 2;
    VecData::split(src, sel_src, rest, sel, part, nparts, blocked);
    // Closing comes before reading so that buffered text has reached the file, and the trace
    // pointer is then cleared because it would otherwise refer to a closed stream.
    std::fclose(f);
    MKEvent::tracefile = nullptr;
    said = read_file(path);
  }
};

TEST_F(Split, InterleavedAndBlockedParts) {
  // Interleaved mode selects the positions i with i % nparts == part, so part 1 of 3 over 10
  // samples takes 1, 4, 7. Blocked mode cuts blocks of n / nparts = 3 samples, so part 1 starts at
  // 3. Part 5 of 3 matches no remainder: nothing is selected and everything goes to the rest.
  struct Case {
    int n, part, nparts, blocked;
    std::vector<int> selected, rest;
  } cases[] = {
      {10, 1, 3, 0, {1, 4, 7}, {0, 2, 3, 5, 6, 8, 9}},
      {10, 1, 3, 1, {3, 4, 5}, {0, 1, 2, 6, 7, 8, 9}},
      {10, 2, 3, 1, {6, 7, 8}, {0, 1, 2, 3, 4, 5, 9}},  // 9 is past the last block
      {10, 5, 3, 0, {}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {4, 0, 1, 0, {0, 1, 2, 3}, {}},
      {0, 0, 2, 0, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("n=" + std::to_string(c.n) + " part=" + std::to_string(c.part) +
                 " blocked=" + std::to_string(c.blocked));
    // The outputs are declared after the sources and so are destroyed before them, while the
    // entries that their views borrow still exist.
    VecData src, sel_src, rest, sel;
    make_data(src, c.n, 2, 0);
    make_data(sel_src, c.n, 2, 1000);
    run(src, sel_src, rest, sel, c.part, c.nparts, c.blocked);
    // Selected samples must come from sel_src (offset 1000) and the others from src (offset 0);
    // taking one from the wrong source would shift its position by 1000.
    EXPECT_EQ(positions(sel, 1000), c.selected);
    EXPECT_EQ(positions(rest, 0), c.rest);
    const int ns = static_cast<int>(c.selected.size()), nr = static_cast<int>(c.rest.size());
    EXPECT_EQ(sel.sample_count, ns);
    EXPECT_EQ(rest.sample_count, nr);
    for (int f = 0; f < 2; f++) {
      EXPECT_EQ(sel.fields[f].nsamp, ns);
      EXPECT_EQ(rest.fields[f].nsamp, nr);
      EXPECT_STREQ(rest.fields[f].parms.refer_name(), ("f" + std::to_string(f)).c_str());
      EXPECT_EQ(sel.fields[f].multipliers.nitems, ns);
    }
    // Field 1 follows field 0, and every sample is a view with its source's
    // scale.
    for (int k = 0; k < ns; k++) {
      const TableIdx& s = sel.fields[1].samples[k];
      EXPECT_EQ(s[0].index, 100 + 1000 + c.selected[k]);
      EXPECT_TRUE(s.borrowed);
      // Equal pointers show that the view shares the entries of its source instead of holding a
      // copy, so the source has to outlive it.
      EXPECT_EQ(s.data, sel_src.fields[1].samples[c.selected[k]].data);
      EXPECT_EQ(s.scale, 1.0f / static_cast<float>(c.selected[k] + 1));
      EXPECT_EQ(sel.fields[1].multipliers[k].value, s.scale);
    }
    std::string summary = "split data into two sets with " + std::to_string(nr) + " and " +
                          std::to_string(ns) + " samples\n";
    // Only the end of the trace is compared, which leaves open what is traced before the summary.
    EXPECT_EQ(said.substr(said.size() - summary.size()), summary);
  }
}

TEST_F(Split, PartsPartitionTheSamples) {
  // Seeded random sizes: the parts of one split are disjoint, ascending, and
  // with the positions past the last block (blocked mode) they cover every
  // sample once; each rest is the complement of its part.
  std::srand(25);
  for (int round = 0; round < 40; round++) {
    const int nparts = 1 + std::rand() % 6;
    const int blocked = std::rand() % 2;
    // Blocked mode needs at least one sample per block, since the split refuses fewer; interleaved
    // mode may start from 0 samples.
    const int n = (blocked ? nparts : 0) + std::rand() % 30;
    VecData src;
    make_data(src, n, 1, 0);
    std::multiset<int> seen;
    for (int part = 0; part < nparts; part++) {
      VecData rest, sel;
      MKEvent::tracefile = nullptr;
      VecData::split(src, src, rest, sel, part, nparts, blocked);
      std::vector<int> s = positions(sel, 0), r = positions(rest, 0);
      // Together with the union of size n below, this shows that the two outputs are disjoint and
      // complete: a shared sample would make the union smaller than the sum.
      ASSERT_EQ(s.size() + r.size(), static_cast<size_t>(n));
      std::set<int> both(s.begin(), s.end());
      both.insert(r.begin(), r.end());
      EXPECT_EQ(both.size(), static_cast<size_t>(n)) << "a sample in both outputs";
      for (size_t k = 1; k < s.size(); k++) EXPECT_LT(s[k - 1], s[k]);
      for (size_t k = 1; k < r.size(); k++) EXPECT_LT(r[k - 1], r[k]);
      if (blocked) {
        EXPECT_EQ(s.size(), static_cast<size_t>(n / nparts));
      } else {
        // Interleaved parts differ by at most one sample: 10 samples in 3 parts give 4, 3 and 3.
        EXPECT_LE(s.size(), static_cast<size_t>(n / nparts + 1));
      }
      seen.insert(s.begin(), s.end());
    }
    // With n = 11 and 4 blocks the block size is 2, so 11 - 8 = 3 trailing samples are in no part.
    const int tail = blocked ? n - nparts * (n / nparts) : 0;
    EXPECT_EQ(seen.size(), static_cast<size_t>(n - tail));
    EXPECT_EQ(std::set<int>(seen.begin(), seen.end()).size(), seen.size()) << "a sample twice";
  }
}

TEST_F(Split, AppendsToOutputsThatHoldSamples) {
  VecData src, rest, sel;
  make_data(src, 6, 1, 0);
  make_data(rest, 2, 1, 500);
  MKEvent::tracefile = nullptr;
  // The multiplier list is filled before the split, so the count of 2 checked below means that the
  // three appended samples got no entry.
  field_multipliers(rest.fields[0], nullptr);
  VecData::split(src, src, rest, sel, 0, 2, 0);
  EXPECT_EQ(rest.sample_count, 5);
  EXPECT_EQ(rest.fields[0].nsamp, 5);
  EXPECT_EQ(positions(rest, 0), (std::vector<int>{500, 501, 1, 3, 5}));
  EXPECT_EQ(rest.fields[0].multipliers.nitems, 2);  // not recomputed
  EXPECT_EQ(positions(sel, 0), (std::vector<int>{0, 2, 4}));
}

TEST_F(Split, RefusesWhatItCannotSplit) {
  struct Case {
    int n, nparts, blocked, selected_n;
    const char* message;
  } cases[] = {
      {5, 0, 0, 5, "cannot split data into 0 parts\n"},
      {2, 3, 1, 2, "cannot split 2 samples into 3 blocks\n"},
      {5, 2, 0, 4, "field 0 holds 5 samples (4 selectable) for 5 positions\n"},
  };
  for (const Case& c : cases) {
    // A refusal ends the process with code 1, so the data are built and split inside the child
    // process of EXPECT_EXIT, and the message is matched against its error output.
    auto body = [&] {
      MKEvent::tracefile = nullptr;
      VecData src, sel_src, rest, sel;
      make_data(src, c.n, 1, 0);
      make_data(sel_src, c.selected_n, 1, 0);
      VecData::split(src, sel_src, rest, sel, 0, c.nparts, c.blocked);
    };
    EXPECT_EXIT(body(), testing::ExitedWithCode(1),
                containing("VecData::split: " + std::string(c.message)));
  }
}

}  // namespace

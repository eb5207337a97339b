// Sample counts of a data set's fields: the count every field must share,
// whether it comes from the first field read or was already set.
#include <string>
#include <vector>

#include "MKdata_io.h"
#include "clf_test_support.h"

namespace {

class FieldLoad : public MKEventGuard {
 protected:
  void SetUp() override {
    MKEventGuard::SetUp();
    MKEvent::tracefile = nullptr;
    MKEvent::pedantic = 0;
  }
};

TEST_F(FieldLoad, FieldCountsFoldIntoTheSampleCount) {
  struct {
    const char* what;
    int start;                // sample_count before the first field
    std::vector<int> counts;  // the fields' sample counts, in order
    int want;                 // sample_count afterwards (-1: the check fails)
    const char* error;        // expected message, or null
  } cases[] = {
      {"count taken from the first field", 0, {3, 3}, 3, nullptr},
      {"count already set, fields agree", 4, {4, 4}, 4, nullptr},
      {"empty fields", 0, {0, 0}, 0, nullptr},
      {"count already set, first field differs", 4, {3}, -1,
       "Fields have different number of examples 3 4"},
      {"second field differs", 0, {3, 2}, -1, "Fields have different number of examples 2 3"},
      {"empty first field, longer second", 0, {0, 4}, -1,
       "Fields have different number of examples 4 0"},
  };
  const std::string dir = scratch_dir();
  for (const auto& c : cases) {
    std::string outcome = outcome_in_child(dir, [&c] {
      VecData data;
      data.sample_count = c.start;
      std::vector<FieldData> fields(c.counts.size());
      for (size_t f = 0; f < fields.size(); f++) {
        fields[f].nsamp = c.counts[f];
        data.check_nidx(fields[f]);
      }
      return std::to_string(data.sample_count);
    });
    if (c.error) {
      EXPECT_EQ(outcome.rfind("status 1\n", 0), 0u) << c.what << ": " << outcome;
      EXPECT_NE(outcome.find(std::string("VecData::check_nidx: ") + c.error), std::string::npos)
          << c.what << ": " << outcome;
    } else {
      EXPECT_EQ(outcome, "status 0\n--\n" + std::to_string(c.want)) << c.what;
    }
  }
}

// A data set that already holds a count refuses a load whose first field
// holds another number of samples, and names both counts.
TEST_F(FieldLoad, LoadIntoASetCountChecksTheFirstField) {
  const std::string file = scratch_dir() + "/three.txt";
  write_file(file, "1 2\n3\n4 5\n");
  EXPECT_EXIT(
      {
        VecData data;
        Mvec<FieldParmList> parms(1);
        parms[0].file.set(file.c_str());
        parms[0].zlib.value = false;
        data.copy_field_parms(parms);
        data.sample_count = 4;
        data.load_data("key");
        std::exit(0);
      },
      testing::ExitedWithCode(1),
      containing("VecData::check_nidx: Fields have different number of examples 3 4"));
}

}  // namespace

// Field readers: one open data file per field, one per-field sample a call.
#include <string>
#include <vector>

#include "MKdata_io.h"
#include "trace_capture.h"

namespace {

// Reads several data files in step, one per field, and checks what each call of load delivers.
// DataFieldReaders opens the files when it is built, from the stem and each set's file pattern.
// Load then fills one sample per field and tells by its result whether every field still had a
// line. The sample table is reused from call to call, and load sets its size to the number of
// fields.
class FieldReaders : public TraceCapture {};

std::vector<int> indexes(const TableIdx& t) {
  std::vector<int> v;
  for (int k = 0; k < t.nitems; k++) v.push_back(t[k].index);
  return v;
}

typedef std::vector<std::vector<int> > PerField;

PerField all_of(const Mvec<TableIdx>& s) {
  PerField v;
  for (int f = 0; f < s.nitems; f++) v.push_back(indexes(s[f]));
  return v;
}

TEST_F(FieldReaders, FieldsAdvanceTogetherUntilOneEnds) {
  std::string dir = scratch_dir();
  write_file(dir + "/k.f0", "1 2\n3\n");
  write_file(dir + "/k.f1", "4\n5 6\n7 8 9\n10\n");
  Mvec<FieldParmList> parms(2);
  for (int f = 0; f < 2; f++) {
    parms[f].file.set((dir + "/%s.f" + std::to_string(f)).c_str());
    parms[f].zlib.value = f == 1;  // the gzip reader reads plain files too
  }
  DataFieldReaders readers(parms, "k");
  ASSERT_EQ(readers.readers.nitems, 2);
  // The reader points at the handler inside parms, so parms must outlive the readers and must not
  // be resized while they are in use.
  EXPECT_EQ(readers.readers[1].handler, &parms[1].input_handler);
  Mvec<TableIdx> s;
  struct {
    bool result;
    PerField sample;
  } calls[] = {
      {true, {{1, 2}, {4}}},
      {true, {{3}, {5, 6}}},
      {false, {{}, {7, 8, 9}}},  // the first file is done; the second moves on
      {false, {{}, {10}}},
  };
  for (const auto& c : calls) {
    EXPECT_EQ(readers.load(s), c.result);
    ASSERT_EQ(s.nitems, 2);
    // A field at its end delivers no sample: its entry is not looked at.
    if (c.result) {
      EXPECT_EQ(indexes(s[0]), c.sample[0]);
    }
    // This field is checked even when load gives false: on the third call it still reads 7 8 9, so
    // the end of one file does not hold back the other.
    EXPECT_EQ(indexes(s[1]), c.sample[1]);
  }
}

TEST_F(FieldReaders, NullStemOpensTheFileValueItself) {
  std::string six = std::string(TEST_DATA_DIR) + "/clf/fields/six.txt";
  Mvec<FieldParmList> parms(2);
  parms[0].file.set(six.c_str());
  parms[0].zlib.value = false;
  parms[1].file.set((six + ".gz").c_str());
  parms[1].zlib.value = true;
  DataFieldReaders readers(parms, nullptr);
  Mvec<TableIdx> s;
  ASSERT_TRUE(readers.load(s));
  EXPECT_EQ(all_of(s), (PerField{{1, 5, 9}, {1, 5, 9}}));
  ASSERT_TRUE(readers.load(s));
  EXPECT_EQ(all_of(s), (PerField{{8}, {8}}));
}

TEST_F(FieldReaders, NoFieldGivesEmptySamples) {
  Mvec<FieldParmList> parms;
  DataFieldReaders readers(parms, "k");
  Mvec<TableIdx> s(3);
  // Without readers no file can end, so the result is true, and the three old entries are cut to
  // none.
  EXPECT_TRUE(readers.load(s));
  EXPECT_EQ(s.nitems, 0);
}

TEST_F(FieldReaders, MissingFileIsAnInputError) {
  std::string dir = scratch_dir();
  write_file(dir + "/k.f0", "1\n");
  EXPECT_EXIT(
      {
        Mvec<FieldParmList> parms(2);
        for (int f = 0; f < 2; f++) {
          parms[f].file.set((dir + "/%s.f" + std::to_string(f)).c_str());
          parms[f].zlib.value = false;
        }
        DataFieldReaders readers(parms, "k");
        std::exit(0);
      },
      testing::ExitedWithCode(1), containing("Cannot open " + dir + "/k.f1 for [r]"));
}

}  // namespace

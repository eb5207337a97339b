// Writing one classifier: the block, the vector file and the binary entry
// file by threshold; support-vector renumbering over several models.
#include <string>
#include <vector>

#include "MKdata_model.h"
#include "clf_test_support.h"

namespace {

// A set of the given type with entries (index, index / 4).
void add_set(ClassifierModel& m, const char* type, const std::vector<int>& indexes) {
  // The appended element is overwritten with a default set, so the name, type and entries given
  // here are its only differences from the defaults.
  VecParmList& set = m.vec_sets.append();
  set = VecParmList();
  set.refer.init("s");
  set.vectype.set(type);
  for (int i : indexes) {
    ElemValIdx& e = set.index_values.append();
    e.index = i;
    // Quarters are exact in a float, so index 3 is printed as 0.75 with no rounding to allow for.
    e.value = 0.25f * static_cast<float>(i);
  }
}

class ModelExport : public MKEventGuard {
 protected:
  std::string dir;
  KernelParmList kernel;
  AnyParmListTable table;

  void SetUp() override {
    MKEventGuard::SetUp();
    MKEvent::tracefile = nullptr;
    dir = scratch_dir();
    kernel.refer.init("k0");
    // The directory of the table decides where save_model puts its files. It ends in a slash
    // because file names are appended to it directly.
    table.directory.init((dir + "/").c_str());
  }

  // Gives the model one kernel, with weight 2 and bias -0.5. The model only points to the
  // fixture's kernel, whose name k0 then shows up in the saved block.
  void init(ClassifierModel& m, const char* name) {
    m.kernel = &kernel;
    m.parms.refer.init(name);
    m.parms.set_nker(1);
    m.parms.weights.values[0] = 2.0;
    m.parms.bias.value = -0.5;
  }

  std::string table_text() {
    std::string path = dir + "/table";
    MKIO io;
    io.force_open(path.c_str(), "w", false);
    table.save(io);
    io.clean_close();
    return read_file(path);
  }
};

// The three sets hold 2 + 0 + 5 = 7 entries together, and this total is what counts, not the size
// of a single set. Threshold 6 gives a binary file and 7 does not. A negative threshold turns the
// binary file off, although 7 is greater than -1.
TEST_F(ModelExport, BinaryFileByThreshold) {
  struct Case {
    int threshold;
    // A name left over from loading must not survive: it is cleared when the entries go into the
    // text, or the block would point to a file that was not written.
    const char* loaded_binfile;  // what the model held before
    bool binary;
  } cases[] = {{0, "", true}, {10, "old.bin", false}, {-1, "old.bin", false}, {6, "", true},
               {7, "old.bin", false}};  // 7 entries: only more than the threshold go to the file
  for (const Case& c : cases) {
    SCOPED_TRACE(c.threshold);
    // Empties the table, so the text compared below holds the classifier of this case alone.
    table.blocks.init(0);
    ClassifierModel m;
    init(m, "N");
    m.parms.binfile.set(c.loaded_binfile);
    add_set(m, "weight", {1, 3});
    // A set without entries gets no binsize key even in binary mode, as the second vector line of
    // the expected text shows.
    add_set(m, "weight", {});
    add_set(m, "supvec", {0, 2, 4, 6, 8});
    m.save_model(table, c.threshold);
    EXPECT_TRUE(m.has_supvecs);
    // Saving empties the vector sets, so the model cannot be saved again with its entries. The
    // has_supvecs flag still tells that there were support vectors.
    EXPECT_EQ(m.vec_sets.nitems, 0);
    const std::string binfile = c.binary ? "N.bin" : "";
    EXPECT_EQ(table_text(), "classifier N {  kernels={k0} vecfile={N.parm} trivial=false "
                            "weights={2} sigmoid=1 bias=-0.5 binfile=\"" + binfile + "\" }\n");
    EXPECT_STREQ(m.parms.binfile.text(), binfile.c_str());
    const std::string vec = read_file(dir + "/N.parm");
    if (c.binary) {
      EXPECT_EQ(vec,
                "\n#Set 0 of weight used by the classifier\n"
                "vector s {  maxindex=0 binsize=2 type=\"weight\" field=0 }\n"
                "\n#Set 1 of weight used by the classifier\n"
                "vector s {  maxindex=0 type=\"weight\" field=0 }\n"
                "\n#Set 2 of supvec used by the classifier\n"
                "vector s {  maxindex=0 binsize=5 type=\"supvec\" field=0 }\n");
      // Each entry takes 8 bytes, so seven entries make 56.
      EXPECT_EQ(read_file(dir + "/N.bin").size(), 7u * 8u);
    } else {
      const std::string first =
          "\n#Set 0 of weight used by the classifier\n"
          "vector s {  maxindex=0 type=\"weight\" field=0 1=0.25 3=0.75 }\n";
      EXPECT_EQ(vec.substr(0, first.size()), first);
      EXPECT_FALSE(MKIO::isfile((dir + "/N.bin").c_str()));
    }
    // The cases share the name N, so a binary file left behind would make the next case without
    // one fail its isfile check.
    std::remove((dir + "/N.bin").c_str());
  }
}

TEST_F(ModelExport, TrivialAndUnsupportedClassifiers) {
  // A zero multiplier makes the classifier trivial: no vector file.
  ClassifierModel zero;
  init(zero, "Z");
  zero.parms.weights.values[0] = 0.0;
  add_set(zero, "weight", {1});
  // The model has an entry, yet nothing of it is saved: the block loses its kernels and vecfile
  // keys and keeps an empty weight list, with the bias as the constant output.
  zero.save_model(table, -1);
  EXPECT_EQ(table_text(),
            "# Trivial classifier with constant output\n"
            "classifier Z {  trivial=true weights={} sigmoid=1 bias=-0.5 binfile=\"\" }\n");
  EXPECT_FALSE(MKIO::isfile((dir + "/Z.parm").c_str()));

  // One kernel weight and no vector set: the block names no vector file, so
  // that a reload does not look for one.
  table.blocks.init(0);
  ClassifierModel bare;
  init(bare, "B");
  bare.save_model(table, -1);
  EXPECT_EQ(table_text(), "classifier B {  kernels={k0} vecfile={\"\"} trivial=false weights={2} "
                          "sigmoid=1 bias=-0.5 binfile=\"\" }\n");

  ClassifierModel two;
  init(two, "T");
  two.parms.set_nker(2);
  // Both multipliers are non-zero, so the stop is due to the two kernels and the model does not
  // pass as trivial.
  two.parms.weights.values[0] = two.parms.weights.values[1] = 1.0;
  EXPECT_EXIT(two.save_model(table, -1), testing::ExitedWithCode(1),
              containing("ClassifierModel::save_model: Classifier T has 2 kernels: not supported "
                         "yet\n"));
}

TEST_F(ModelExport, SupportVectorsRenumbered) {
  Mvec<ClassifierModel> models;
  models.set_nitems(3);
  init(models[0], "a");
  init(models[1], "b");
  init(models[2], "c");
  add_set(models[0], "supvec", {7, 3});
  add_set(models[1], "weight", {20});
  add_set(models[1], "supvec", {3, 9});
  Mvec<int> lines;
  // The answer is the highest sample number plus one, 9 + 1 = 10. The weight entry with index 20
  // has no part in it, because it numbers a feature and not a sample.
  EXPECT_EQ(ClassifierModel::gather_support_vectors(models, lines), 10);
  ASSERT_EQ(lines.nitems, 3);
  EXPECT_EQ(lines[0], 3);
  EXPECT_EQ(lines[1], 7);
  EXPECT_EQ(lines[2], 9);
  const TableValIdx& a = models[0].vec_sets[0].index_values;
  const TableValIdx& b = models[1].vec_sets[1].index_values;
  EXPECT_EQ(a[0].index, 1);
  EXPECT_EQ(a[1].index, 0);
  EXPECT_EQ(b[0].index, 0);
  EXPECT_EQ(b[1].index, 2);
  // The new maxindex is the length of the shared list, 3, although this set has just two entries.
  EXPECT_EQ(models[0].vec_sets[0].maxindex.value, 3);
  EXPECT_EQ(models[1].vec_sets[1].maxindex.value, 3);
  EXPECT_EQ(models[1].vec_sets[0].index_values[0].index, 20);  // a weight set stays

  // Models without support vectors: no line, answer 0.
  Mvec<ClassifierModel> plain;
  plain.set_nitems(1);
  add_set(plain[0], "weight", {4});
  // The list still holds three lines from the previous call and must come back empty.
  EXPECT_EQ(ClassifierModel::gather_support_vectors(plain, lines), 0);
  EXPECT_EQ(lines.nitems, 0);

  // A sample number the map does not know.
  Mvec<int> map(4);
  map[0] = 1;
  map[1] = map[2] = map[3] = 0;
  EXPECT_EXIT(models[0].synchronize_full(map), testing::ExitedWithCode(1),
              containing("ClassifierModel::synchronize: index 0 not found among 4 linenums"));
}

}  // namespace

// Field, vector and classifier parameter sets.
#include <cstring>
#include <string>
#include <vector>

#include "MKdata_kernel_parms.h"
#include "parm_test_support.h"

namespace {

// ---------------------------------------------------------------- field

using FieldSet = ParmSetTest;

// The number in a generated name comes from a counter that outlives the single set and moves only
// when a name is made. Block b takes number 1 and loses the ".gz" because zlib is off; block c
// brings its own name and uses no number, so d gets 2.
TEST_F(FieldSet, GeneratedSaveNamesCountAcrossModels) {
  const char* blocks[] = {"field a { }", "field b { zlib = false }", "field c { protofile = x }",
                          "field d { }"};
  const char* names[] = {"data0.gz", "data1", "x", "data2.gz"};
  for (int k = 0; k < 4; k++) {
    FieldParmList f;
    load(f, blocks[k]);
    EXPECT_STREQ(f.protofile.text(), names[k]);
  }
  // A further set continues at 3 instead of starting again, so the save files of two models in one
  // process do not share a name.
  FieldParmList next_model;
  load(next_model, "field a { }");
  EXPECT_STREQ(next_model.protofile.text(), "data3.gz");
}

// The type word is turned into a code while the block is loaded, and the list of stumps reaches
// the input handler whatever the type is: two sizes arrive in all four cases.
TEST_F(FieldSet, DataTypes) {
  struct Case {
    const char* type;
    int code;
  } cases[] = {{"sparse", 1}, {"bsparse", 0}, {"continuous", 2}, {"bstump", 3}};
  for (const Case& c : cases) {
    FieldParmList f;
    load(f, std::string("field f { type = ") + c.type + " stumps = {3,2} }");
    EXPECT_EQ(f.input_handler.datatype, c.code) << c.type;
    EXPECT_EQ(f.input_handler.sizes.nitems, 2);
  }
  // Any other word: said once while the trace stream is standard error (as
  // in the tagger), with the file and the line of the last "type" entry.
  for (const char* bad : {"stump", "hybrid", "Sparse"}) {
    // load writes its text to a file numbered by the blocks already in the table, so the name has
    // to be worked out before the call. The load below runs in the child process of the exit
    // check, which leaves the parent's count as it was.
    const std::string path = dir + "/in" + std::to_string(table.blocks.nitems) + ".parm";
    EXPECT_EXIT(
        {
          MKEvent::tracefile = stderr;
          FieldParmList f;
          load(f, std::string("field f {\n type = sparse\n\n type = ") + bad + " zlib = false\n}");
        },
        testing::ExitedWithCode(1),
        exactly(user_error("FieldParmList::get_datatype",
                           path + ":4: unknown prepro type [" + bad + "]")));
  }
}

// Only "%s" and "%%" are replaced: "a%%b%s%d%" with the stem x gives "a%bx%d%", where "%d" and the
// lone "%" at the end stay as text. A second "%s" takes the same stem again, and a null stem
// returns the format untouched.
TEST_F(FieldSet, DataPathsAndMerge) {
  struct Case {
    const char* format;
    const char* stem;
    const char* path;
  } cases[] = {
      {"/data/train.%s.f1", "ner", "/data/train.ner.f1"},
      {"a%%b%s%d%", "x", "a%bx%d%"},
      {"%s/%s", "st", "st/st"},
      {"keep %s", nullptr, "keep %s"},
      {"", "x", ""},
  };
  for (const Case& c : cases) {
    FieldParmList f;
    f.file.set(c.format);
    EXPECT_STREQ(f.full_data_path(c.stem).data, c.path) << c.format;
  }
  FieldParmList a, b;
  b.file.set("other");
  b.norm.value = true;
  // The two sets differ in file and in norm, yet the message is about the file alone. A merge that
  // is refused returns false and leaves the decision to the caller; sets with equal values merge
  // without complaint.
  std::string w = warnings([&] { EXPECT_FALSE(a.merge(b)); });
  EXPECT_EQ(w, "Different trn_format!");
  EXPECT_TRUE(a.merge(FieldParmList()));
}

// The keys stumps and nofirst are left out of a fresh set's text and appear once the block has
// given them. Loading the saved text and saving it again must change nothing; protofile is already
// filled in there, so the second load does not generate another name.
TEST_F(FieldSet, StoreAndRoundTrip) {
  FieldParmList fresh;
  EXPECT_EQ(saved(fresh),
            "field foo {  protofile=\"\" file=\"\" transpose=true norm=false zlib=true "
            "type=\"bsparse\" }\n");
  FieldParmList f;
  load(f, "field f1 { file = \"a b/%s\" norm = true stumps = {4,2} nofirst = 1 type = bstump }");
  std::string once = saved(f);
  EXPECT_EQ(once,
            "field f1 {  protofile=\"data0.gz\" file=\"a b/%s\" transpose=true norm=true "
            "zlib=true type=\"bstump\" stumps={4,2} nofirst=1 }\n");
  FieldParmList back;
  load(back, once);
  EXPECT_EQ(saved(back), once);

  // Assignment has to carry the input handler along with the plain parameters, or the copy would
  // lose its stump sizes.
  FieldParmList copy;
  copy = f;
  EXPECT_EQ(saved(copy), once);
  EXPECT_EQ(copy.input_handler.sizes.nitems, 2);
}

// ---------------------------------------------------------------- vector

using VectorSet = ParmSetTest;

// A key that reads as an integer becomes an entry, with the C prefixes for hexadecimal and octal:
// 0x1F is 31 and 010 is 8. Entries keep the order of the text and are not merged, so index 8
// occurs twice, from "010" and from "8". Values are read as decimals, and leading zeros do not
// matter: 0012.5 is 12.5.
TEST_F(VectorSet, EntryKeys) {
  VecParmList v;
  std::string w = warnings([&] {
    load(v, "vector w { 12 = 1.5 0x1F = 1.5 010 = 1.5 +3 = 1.5 abc = 2 0 = 0.1 2147483647 = -2 "
            "4 = 1e-3 5 = -2.5E+2 6 = .5 7 = 5. 8 = 0012.5 }");
  });
  struct {
    int index;
    float value;
  } expected[] = {{12, 1.5f}, {31, 1.5f}, {8, 1.5f}, {3, 1.5f}, {0, 0.1f}, {2147483647, -2.0f},
                  {4, 0.001f}, {5, -250.0f}, {6, 0.5f}, {7, 5.0f}, {8, 12.5f}};
  // Twelve keys are given and eleven stored: "abc" does not begin like a number, so it is treated
  // as an unknown parameter and gets a warning instead of stopping the load.
  ASSERT_EQ(v.index_values.nitems, 11);
  for (int k = 0; k < 11; k++) {
    EXPECT_EQ(v.index_values.data[k].index, expected[k].index) << k;
    EXPECT_EQ(v.index_values.data[k].value, expected[k].value) << k;
  }
  EXPECT_NE(w.find("Parameter [abc=2] does not exist in"), std::string::npos);
}

// An entry whose key or value only begins with a number, a negative index
// or one beyond an int, a value in hexadecimal or a list: a data error that
// names the file, the line, the set and the entry.
TEST_F(VectorSet, DamagedEntriesStop) {
  struct Case {
    const char* entry;
    const char* message;
  } cases[] = {
      {"12abc = 1.5", "12abc = 1.5: the index 12abc is not an integer from 0 to 2147483647"},
      {"3.9 = 0.5", "3.9 = 0.5: the index 3.9 is not an integer from 0 to 2147483647"},
      {"-4 = 1.5", "-4 = 1.5: the index -4 is not an integer from 0 to 2147483647"},
      {"08 = 1.5", "08 = 1.5: the index 08 is not an integer from 0 to 2147483647"},
      {"2147483648 = 0.5", "2147483648 = 0.5: the index 2147483648 is not an integer from 0 to 2147483647"},
      {"99999999999 = 0.5", "99999999999 = 0.5: the index 99999999999 is not an integer from 0 to 2147483647"},
      {"0x80000000 = 0.5", "0x80000000 = 0.5: the index 0x80000000 is not an integer from 0 to 2147483647"},
      {"1e3 = 0.5", "1e3 = 0.5: the index 1e3 is not an integer from 0 to 2147483647"},
      {"3 = 12abc", "3 = 12abc: the value 12abc is not a real number"},
      {"3 = 0x10", "3 = 0x10: the value 0x10 is not a real number"},
      {"3 = 1.5x", "3 = 1.5x: the value 1.5x is not a real number"},
      {"3 = 1.5.3", "3 = 1.5.3: the value 1.5.3 is not a real number"},
      {"3 = x", "3 = x: the value x is not a real number"},
      {"3 = {1}", "3 = {...}: the value a list is not a real number"},
  };
  for (const Case& c : cases) {
    const std::string text = std::string("vector w {\n 1 = 0.5\n ") + c.entry + "\n}\n";
    std::string message = dir + "/in" + std::to_string(table.blocks.nitems) + ".parm:3: vector set w: " + c.message;
    EXPECT_EXIT(
        {
          MKEvent::tracefile = nullptr;
          VecParmList v;
          load(v, text);
        },
        testing::ExitedWithCode(1), exactly(data_error("VecParmList::init_parm", message + "\n")))
        << c.entry;
  }
}

// Saving writes the fixed keys first, with their defaults where the block gave none, and then the
// entries in the order they were read: 3, 17, 4 is not sorted. The value 0.1234567 must keep all
// seven digits, or a saved model would score differently when loaded again.
TEST_F(VectorSet, TextForm) {
  VecParmList empty;
  load(empty, "vector w0 { }");
  EXPECT_EQ(empty.get_vec_type(), VEC_WEIGHT);
  std::string path = dir + "/v";
  MKIO io;
  io.force_open(path.c_str(), "w", false);
  empty.save(io);
  VecParmList v;
  load(v, "vector w1 { maxindex = 120 type = supvec 3 = 0.5 17 = -1.25 4 = 0.1234567 }");
  EXPECT_EQ(v.get_vec_type(), VEC_SUPVEC);
  v.save(io);
  io.clean_close();
  EXPECT_EQ(read_file(path),
            "vector w0 {  maxindex=0 type=\"weight\" field=0 }\n"
            "vector w1 {  maxindex=120 type=\"supvec\" field=0 3=0.5 17=-1.25 4=0.1234567 }\n");

  // The refusal comes from get_vec_type, and it adds the set's own text so that the block can be
  // found.
  EXPECT_EXIT(
      {
        MKEvent::tracefile = nullptr;
        VecParmList bad;
        load(bad, "vector b { type = dense }");
        bad.get_vec_type();
      },
      testing::ExitedWithCode(1),
      exactly(user_error("VecParmList::get_vec_type",
                         "unknown vec type [dense]\nvector b { \n\t maxindex=0\n\t "
                         "type=\"dense\"\n\t field=0 }\n")));
}

// Writes the binary part of sets and reads it back through the typed fetch.
TEST_F(VectorSet, BinaryEntryFile) {
  std::string bin = dir + "/c.bin";
  std::string text = dir + "/c.parm";
  {
    VecParmList a, b;
    load(a, "vector a { 5 = 0.25 9 = -1 2 = 3 }");
    // An index that uses its high bytes shows a record that cuts the index short; the small ones
    // would pass even if only one byte were stored.
    a.index_values.data[2].index = 0x7ffffffe;  // all four bytes of an index
    load(b, "vector b { type = supvec 7 = 0.5 }");
    MKIO bio, tio;
    bio.force_open(bin.c_str(), "w", false);
    tio.force_open(text.c_str(), "w", false);
    // Moves the entries out of the set: they go to the binary file, their number is returned and
    // kept in binsize, and the list in memory is emptied. The text must therefore be saved
    // afterwards, when it shows binsize=3 and no entries. Calling save first would write the
    // entries as text and no count.
    EXPECT_EQ(a.save_bin_data(bio), 3);
    EXPECT_EQ(a.binsize.value, 3);
    EXPECT_EQ(a.index_values.nitems, 0);
    EXPECT_EQ(b.save_bin_data(bio), 1);
    a.save(tio);
    // A block of another type between the two vectors: the fetch must step over it without using
    // up binary records.
    tio.fprintf("kernel between { }\n");
    b.save(tio);
    bio.clean_close();
    tio.clean_close();
  }
  EXPECT_EQ(read_file(text),
            "vector a {  maxindex=0 binsize=3 type=\"weight\" field=0 }\n"
            "kernel between { }\n"
            "vector b {  maxindex=0 binsize=1 type=\"supvec\" field=0 }\n");
  const unsigned char expected[] = {5, 0, 0, 0, 0, 0, 0x80, 0x3e, 9, 0, 0, 0, 0, 0, 0x80, 0xbf,
                                    0xfe, 0xff, 0xff, 0x7f, 0, 0, 0x40, 0x40,
                                    7, 0, 0, 0, 0, 0, 0, 0x3f};
  // Four records of eight bytes, the three of a before the one of b, with no header or set name
  // between them. What belongs to whom follows only from the order of the blocks and their
  // binsize, so both files have to be written in the same order.
  EXPECT_EQ(read_file(bin), std::string(reinterpret_cast<const char*>(expected), sizeof expected));

  AnyParmListTable vectors;
  vectors.load_parameter_table(text.c_str());
  Mvec<VecParmList> sets;
  MKIO bio;
  bio.force_open(bin.c_str(), "r", false);
  // Builds one set for each vector block and reads the next binsize records into it from the open
  // handle. The third argument is the file name for error messages.
  vectors.fetch_typed_parms(sets, &bio, bin.c_str());
  bio.clean_close();
  ASSERT_EQ(sets.nitems, 2);
  ASSERT_EQ(sets[0].index_values.nitems, 3);
  ASSERT_EQ(sets[1].index_values.nitems, 1);
  EXPECT_EQ(sets[0].index_values.data[2].index, 0x7ffffffe);
  EXPECT_EQ(sets[0].index_values.data[2].value, 3.0f);
  EXPECT_EQ(sets[1].index_values.data[0].index, 7);

  // Without the binary file the text entries stay; binsize 0 reads none.
  Mvec<VecParmList> plain;
  vectors.fetch_typed_parms(plain, nullptr);
  EXPECT_EQ(plain[0].index_values.nitems, 0);
}

// The short file holds one whole record and half of another. A set that asks for two gets one and
// stops with "1 of its 2"; with two sets of one record, the first is satisfied and the second
// finds "0 of its 1". A half record is not counted as read. A negative index is reported by the
// loader of the set itself, with records counted from 1.
TEST_F(VectorSet, BinaryFileThatDoesNotMatchItsSets) {
  std::string bin = dir + "/short.bin";
  write_file(bin, std::string(12, '\0'));  // one record and a half
  std::string negative = dir + "/negative.bin";  // records (3, 1) and (-2, 1)
  write_file(negative, std::string("\3\0\0\0\0\0\x80\x3f\xfe\xff\xff\xff\0\0\x80\x3f", 16));
  struct Case {
    const char* text;
    std::string message;
    std::string file = "";
    std::string label = "AnyParmListTable::fetch_typed_parms";
  } cases[] = {
      {"vector a { binsize = 2 }", negative + ": set a has the negative index -2 in its record 2\n", negative,
       "VecParmList::load_bin_data"},
      {"vector a { binsize = 2 }", bin + ": set a ends after 1 of its 2 records\n"},
      {"vector a { binsize = 1 }\nvector b { binsize = 1 }",
       bin + ": set b ends after 0 of its 1 records\n"},
      {"vector n { binsize = -3 }", bin + ": set n asks for a negative number of records "
                                          "(binsize -3)\n"},
      // Room is made for the records the file holds, not for the count.
      {"vector a { binsize = 2147483647 }", bin + ": set a ends after 1 of its 2147483647 records\n"},
  };
  for (const Case& c : cases) {
    AnyParmListTable t;
    std::string path = dir + "/v.parm";
    write_file(path, c.text);
    // The text loads without complaint in the parent, even with a binsize of -3 or 2147483647; the
    // count is checked only when the binary file is read, in the child process below.
    t.load_parameter_table(path.c_str());
    EXPECT_EXIT(
        {
          MKEvent::tracefile = nullptr;
          Mvec<VecParmList> sets;
          MKIO io;
          const std::string& file = c.file.empty() ? bin : c.file;
          io.force_open(file.c_str(), "r", false);
          t.fetch_typed_parms(sets, &io, file.c_str());
        },
        testing::ExitedWithCode(1),
        exactly(data_error(c.label.c_str(), c.message)))
        << c.text;
  }
}

// ---------------------------------------------------------------- classifier

using ClassifierSet = ParmSetTest;

// Keys are saved in a fixed order, not that of the block: kernels comes before vecfile although
// the text has them the other way round. The single word k0 is accepted for a list and saved as
// {k0}, and the saved text loads back to the same set.
TEST_F(ClassifierSet, StoreOrders) {
  ClassifierParmList fresh;
  EXPECT_EQ(fresh.get_nker(), 0);
  EXPECT_EQ(saved(fresh),
            "classifier foo {  trivial=false weights={} sigmoid=1 bias=1e+37 binfile=\"\" }\n");
  ClassifierParmListIO io;
  load(io, "classifier c { vecfile = {c.parm} kernels = k0 weights = {1} bias = -0.5 }");
  std::string once = saved(io);
  EXPECT_EQ(once,
            "classifier c {  kernels={k0} vecfile={c.parm} trivial=false weights={1} sigmoid=1 "
            "bias=-0.5 binfile=\"\" }\n");
  ClassifierParmListIO back;
  load(back, once);
  EXPECT_EQ(saved(back), once);
  EXPECT_STREQ(back.first_kernel("m"), "k0");
  EXPECT_STREQ(back.first_vecfile("m"), "c.parm");

  ClassifierParmList plain;
  // The plain set has no kernels key, so the list only draws a warning. The number of kernels is
  // the number of weights, hence 2 here.
  std::string w = warnings([&] { load(plain, "classifier c { kernels = {k0} weights = {2,3} }"); });
  EXPECT_EQ(w.rfind("Parameter [kernels=] does not exist in", 0), 0u);
  EXPECT_EQ(plain.get_nker(), 2);

  // The conversion takes over name and weights but allocates its own storage for them, as the
  // differing data pointers show, so changing one set does not touch the other. The plain set has
  // no kernel names to hand on, and that list stays empty.
  ClassifierParmListIO converted(plain);
  EXPECT_EQ(converted.get_nker(), 2);
  EXPECT_NE(converted.weights.values.data, plain.weights.values.data);
  EXPECT_EQ(converted.kernels.values.nitems, 0);
  EXPECT_STREQ(converted.refer_name(), "c");

  Mvec<ParmDescription> d3, d5;
  plain.build_description(d3);
  converted.build_description(d5);
  // The converted set documents two keys more than the plain one.
  EXPECT_EQ(d3.nitems, 3);
  EXPECT_EQ(d5.nitems, 5);
  EXPECT_EQ(d3[2].values.nitems, 3);
}

// Asking for the count a set already has keeps its weights, while any other count clears them:
// going from {2, 5} to three leaves 0 in the first place, not 2. A caller must therefore settle
// the count before filling in weights.
TEST_F(ClassifierSet, KernelCountAndRemap) {
  ClassifierParmList c;
  load(c, "classifier c { weights = {2, 5} sigmoid = 0 }");
  c.set_nker(2);
  EXPECT_EQ(c.weights.values[1], 5.0);
  c.set_nker(3);
  EXPECT_EQ(c.weights.values.nitems, 3);
  EXPECT_EQ(c.weights.values[0], 0.0);
  c.set_nker(0);
  EXPECT_EQ(c.get_nker(), 0);
  // Gives the set a neutral form under the name "top": with weight 1 and bias 0 a remap returns
  // its input unchanged.
  c.init_single_kernel();
  EXPECT_STREQ(c.refer_name(), "top");
  EXPECT_EQ(c.get_nker(), 1);
  EXPECT_EQ(c.weights.values[0], 1.0);
  EXPECT_EQ(c.bias.value, 0.0);
  EXPECT_EQ(c.sigmoid.value, 0);

  // The remap is weight times input plus bias, so 2*3+1 gives 7. The input 1e37 passes through
  // unscaled, whereas -1e37 is multiplied like an ordinary score. Without weights the factor is 1:
  // 3+0.5 gives 3.5.
  struct Case {
    std::vector<double> weights;
    double bias, in, out;
  } cases[] = {
      {{2.0}, 1.0, 3.0, 7.0},
      {{2.0}, 1.0, -1e37, -2e37 + 1.0},
      {{2.0}, 1.0, 1e37, 1e37},
      {{}, 0.5, 3.0, 3.5},  // no factor: multiplied by 1
  };
  for (const Case& k : cases) {
    ClassifierParmList r;
    r.set_nker(static_cast<int>(k.weights.size()));
    for (size_t i = 0; i < k.weights.size(); i++) r.weights.values[static_cast<int>(i)] = k.weights[i];
    r.bias.value = k.bias;
    Mvec<double> out;
    out.append() = k.in;
    r.apply_remap(out);
    EXPECT_EQ(out[0], k.out) << k.in;
  }
}

TEST_F(ClassifierSet, EmptyKernelOrVectorFileListIsADataError) {
  struct Case {
    bool kernel;
    const char* block;
    const char* message;
  } cases[] = {
      {true, "classifier c { weights = {1} kernels = {} vecfile = {c.parm} }",
       "model.parm: classifier c has weights but an empty \"kernels\" list\n"},
      {false, "classifier d { weights = {1} kernels = {k0} }",
       "model.parm: classifier d has weights but an empty \"vecfile\" list\n"},
  };
  for (const Case& c : cases) {
    ClassifierParmListIO io;
    // Loading accepts the empty list; the error comes when the first entry is asked for, because
    // there is none to return. The argument of first_kernel and first_vecfile is used for the file
    // name in the message.
    load(io, c.block);
    EXPECT_EXIT(
        {
          MKEvent::tracefile = nullptr;
          c.kernel ? io.first_kernel("model.parm") : io.first_vecfile("model.parm");
        },
        testing::ExitedWithCode(1), exactly(data_error("ClassifierModel::load_parms", c.message)));
  }
  // The empty name as first entry is not an empty list.
  ClassifierParmListIO io;
  load(io, "classifier e { weights = {1} kernels = {k0} vecfile = {\"\"} }");
  EXPECT_STREQ(io.first_vecfile("model.parm"), "");
}

// ---------------------------------------------------------------- long texts

using LongTexts = ParmSetTest;

// A type word, a set name, a field name or a value of 4 MB is quoted by its
// first 256 bytes and "...", and a set's dump by its first 1024 bytes, in
// refusals and warnings alike: what the trace stream copies too stays a few
// kilobytes.
TEST_F(LongTexts, MessagesQuoteThemBounded) {
  const std::string huge(4 << 20, 'H');
  // 259 characters stand in for four million; a quote cut at another length would not match the
  // expected texts.
  const std::string cut = huge.substr(0, 256) + "...";
  const std::string path = dir + "/in0.parm";
  struct Case {
    std::string text;  // a file of blocks, each loaded into the set of its type
    std::string shown;
    // Refusals end the child with status 1. An unknown key is only a warning, so those cases run
    // to the end and leave status 0.
    int status;
  } cases[] = {
      {"vector w { type = " + huge + " }", "VecParmList::get_vec_type: unknown vec type [" + cut + "]\n", 1},
      {"field f { type = " + huge + " }",
       "FieldParmList::get_datatype: " + path + ":1: unknown prepro type [" + cut + "]\n", 1},
      {"kernel k { type = " + huge + " }", "KerParmList::get_kernel_type: unknown kernel type [" + cut + "]\n", 1},
      {"field f0 { }\nkernel k { type = linear fields = {f0," + huge + "} weights = {1,1} }",
       "KernelParmList::check_field_weights: Field names " + cut + " does not exist\n", 1},
      {"field " + huge + " { colour = red }", "Parameter [colour=red] does not exist in\nfield HHH", 0},
      {"field f { file = " + huge + " colour = red }", "Parameter [colour=red] does not exist in\nfield f", 0},
      {"vector " + huge + " { colour = red }", "Parameter [colour=red] does not exist in\nvector HHH", 0},
  };
  for (const Case& c : cases) {
    write_file(path, c.text);
    // Runs in a child process since four of the cases exit. The table is filled there too, so the
    // parent's stays empty from case to case and the file can be rewritten under one name.
    std::string got = outcome_in_child(dir, [&]() {
      MKEvent::tracefile = stderr;
      MKEvent::warnfile = stderr;
      table.load_parameter_table(path.c_str());
      Mvec<FieldParmList> fields;
      // Blocks are loaded in file order, and a kernel is checked against the fields gathered so
      // far. The field f0 must come before the kernel in the text, or the check would stop at f0
      // and not at the long name.
      for (int b = 0; b < table.blocks.nitems; b++) {
        const std::string type = table.blocks[b].type;
        if (type == "field") {
          fields.append().load(table.blocks[b]);
        } else if (type == "vector") {
          VecParmList v;
          v.load(table.blocks[b]);
          // Needed for the type case: the word is judged by this call. In the warning case the
          // type is left at its default, which passes.
          v.get_vec_type();
        } else {
          KernelParmList k;
          k.load(table.blocks[b]);
          k.check_field_weights(fields);
        }
      }
      return std::string();
    });
    // On failure only the start of the text and of the output is printed, so that a broken limit
    // does not flood the log with megabytes.
    const std::string head = c.text.substr(0, 30);
    EXPECT_EQ(got.rfind("status " + std::to_string(c.status) + "\n", 0), 0u) << head << "\n" << got.substr(0, 2000);
    EXPECT_NE(got.find(c.shown), std::string::npos) << head << "\n" << got.substr(0, 2000);
    // Leaves room for a dump of 1024 bytes with the text around it, but not for a single uncut
    // name, so one message that forgets the limit fails here even if its beginning is right.
    EXPECT_LT(got.size(), 4000u) << head;
  }
}

}  // namespace

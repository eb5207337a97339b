// Usage texts, command-line setting and TeX documentation of the model's
// parameter sets.  The usage and TeX outputs of the real sets are compared
// byte for byte with fixtures in data/parm/doc (checked by hand once; set
// NLKIT_WRITE_FIXTURES=1 to write them again after a deliberate change).
#include <cstdlib>
#include <string>
#include <vector>

#include "MKmult_api.h"
#include "MKutil_allparm.h"
#include "parm_test_support.h"

namespace {

std::string doc_fixture(const std::string& name) {
  return std::string(TEST_DATA_DIR) + "/parm/doc/" + name;
}

void expect_fixture(const std::string& name, const std::string& text) {
  if (std::getenv("NLKIT_WRITE_FIXTURES")) write_file(doc_fixture(name), text);
  EXPECT_EQ(text, read_file(doc_fixture(name))) << name;
}

class ParmDoc : public ParmSetTest {
 protected:
  Mvec<string_t> categories;

  // One set of every kind the library defines, in the order a training
  // program would list them.
  void add_real_sets(AllParmList& sets) {
    sets.append() = new FieldParmList;
    sets.append() = new KerParmList;
    sets.append() = new ClassifierParmListIO;
    sets.append() = new VecParmList;
    sets.append() = new SupervisorParmList(&categories);
  }

  // What `body` writes on the warning and trace streams, in order.
  template <class Body>
  std::string messages(Body body) {
    std::string path = dir + "/messages";
    FILE* f = std::fopen(path.c_str(), "w");
    MKEvent::warnfile = f;
    MKEvent::tracefile = f;
    body();
    std::fclose(f);
    MKEvent::warnfile = stderr;
    MKEvent::tracefile = stdout;
    return read_file(path);
  }

  // What `body` writes on a handle open on a scratch file.
  template <class Body>
  std::string tex(Body body) {
    std::string path = dir + "/out.tex";
    MKIO io;
    io.force_open(path.c_str(), "w", false);
    body(io);
    io.clean_close();
    return read_file(path);
  }
};

// ---------------------------------------------------------------- command line

TEST_F(ParmDoc, CommandLineOptions) {
  struct Case {
    std::vector<const char*> args;
    int answer;
    int pow;
    double b;
    bool field_norm;
    const char* kernel_type;  // "poly" unless special_prepro ran (pow 1 -> linear)
    const char* protofile;    // "" unless the field's special_prepro ran
  } cases[] = {
      {{"-kpow=3", "-fnorm", "data.txt"}, 3, 3, 1.0, true, "poly", "data0.gz"},
      {{"-kb==0.5"}, 2, 1, 0.5, false, "linear", "data0.gz"},
      {{}, 1, 1, 1.0, false, "linear", "data0.gz"},
      {{"-kpow=2", "file", "-kpow=3"}, 2, 2, 1.0, false, "quadratic", "data0.gz"},
      {{"-kpow=3", "-"}, -1, 3, 1.0, false, "poly", ""},
      {{"--kpow=2"}, -1, 1, 1.0, false, "poly", ""},
      {{"-xpow=2"}, -1, 1, 1.0, false, "poly", ""},
  };
  for (const Case& c : cases) {
    FieldParmList::filecount = 0;
    AllParmList sets;
    KerParmList* k = new KerParmList;
    FieldParmList* f = new FieldParmList;
    sets.append() = k;
    sets.append() = f;
    std::vector<char*> argv = {const_cast<char*>("prog")};
    for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
    std::string said =
        messages([&] { EXPECT_EQ(sets.parse(static_cast<int>(argv.size()), argv.data()), c.answer); });
    std::string what = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(k->pow.value, c.pow) << what;
    EXPECT_EQ(k->b.value, c.b) << what;
    EXPECT_EQ(f->norm.value, c.field_norm) << what;
    EXPECT_STREQ(k->kertype.text(), c.kernel_type) << what;
    EXPECT_STREQ(f->protofile.text(), c.protofile) << what;
    if (c.answer < 0) {
      EXPECT_EQ(said, "Unrecognized option argv[" + std::to_string(argv.size() - 1) + "]=" +
                          argv.back() + "\n")
          << what;
    }
  }
}

TEST_F(ParmDoc, CommandLineKeysTheSetDoesNotHave) {
  // "-knorm=" is the key "norm=" with the value true; "-ktype=poly=x" the
  // key "type=poly=x".  Only the first unknown key of the process warns.
  AllParmList sets;
  KerParmList* k = new KerParmList;
  sets.append() = k;
  char* argv[] = {const_cast<char*>("prog"), const_cast<char*>("-knorm="),
                  const_cast<char*>("-ktype=poly=x")};
  std::string said = messages([&] { EXPECT_EQ(sets.parse(3, argv), 3); });
  EXPECT_FALSE(k->norm.value);
  EXPECT_EQ(said.find("Parameter [norm==true] does not exist in\nkernel foo"), 0u) << said;
  EXPECT_EQ(said.find("type=poly=x"), std::string::npos) << said;

  // Two sets whose type names begin with one letter: the first takes the
  // options.
  AllParmList two;
  ClassifierParmList* first = new ClassifierParmList;
  ClassifierParmListIO* second = new ClassifierParmListIO;
  two.append() = first;
  two.append() = second;
  char* args[] = {const_cast<char*>("prog"), const_cast<char*>("-cbias=2.5")};
  EXPECT_EQ(two.parse(2, args), 2);
  EXPECT_EQ(first->bias.value, 2.5);
  EXPECT_EQ(second->bias.value, 1e37);
}

// ---------------------------------------------------------------- usage

TEST_F(ParmDoc, UsageOfTheLibrarySets) {
  AllParmList sets;
  add_real_sets(sets);
  char* argv[] = {const_cast<char*>("trainer")};
  expect_fixture("usage.txt", messages([&] {
                   sets.usage(argv, "datastem", "Trains one classifier per category.",
                              PARM_NO_IMPORT);
                 }));
  // Above category 13 a section keeps its head and its empty line; at
  // verbosity 0 only the header of the warning stream shows.
  KerParmList k;
  EXPECT_EQ(messages([&] { k.usage(static_cast<parm_import_t>(14)); }),
            std::string("kernel parameters\n--------------------------------\n") + k.description +
                "\n\n");
  MKEvent::verbose = 0;
  EXPECT_EQ(messages([&] { sets.usage(argv, "datastem", nullptr, PARM_BASIC_INPUT); }),
            "Invalid command line!\n\nUsage: trainer [-opts] datastem\n");
}

TEST_F(ParmDoc, UsageLineOfOneKey) {
  ParmInt pow(1, "pow", PARM_EXPERT_INPUT);
  ParmDescription d;
  pow.use_opt("Degree", "", d);
  EXPECT_EQ(messages([&] { d.usage("%s="); }), "\tpow=\tDegree=int, def=1\n");
}

// ---------------------------------------------------------------- TeX

TEST_F(ParmDoc, TexOfTheLibrarySets) {
  AllParmList sets;
  add_real_sets(sets);
  std::string all;
  for (const char* type : {"field", "kernel", "classifier", "vector", "supervisor"})
    all += tex([&](MKIO& io) { sets.parm2tex(io, type, PARM_NO_IMPORT); });
  expect_fixture("sets.tex", all);

  // One category: only the keys of that category, without labels or default
  // block; a category no key has writes nothing.
  std::string basic = tex([&](MKIO& io) { sets.parm2tex(io, "kernel", PARM_BASIC_INPUT); });
  expect_fixture("kernel_basic_input.tex", basic);
  EXPECT_EQ(tex([&](MKIO& io) { sets.parm2tex(io, "kernel", PARM_RARE_OUTPUT); }), "");
  EXPECT_EQ(tex([&](MKIO& io) { sets.parm2tex(io, "nosuchtype", PARM_NO_IMPORT); }), "");

  // Two sets of one type are both documented, in list order.
  AllParmList twice;
  twice.append() = new KerParmList;
  twice.append() = new KerParmList;
  EXPECT_EQ(tex([&](MKIO& io) { twice.parm2tex(io, "kernel", PARM_BASIC_INPUT); }), basic + basic);
}

TEST_F(ParmDoc, TexOfAParameterFile) {
  table.load_parameter_table((std::string(TEST_DATA_DIR) + "/parm/lin/morka.parm").c_str());
  read("field odd_name { protofile = \"data_5%.gz\" stumps = {} }");
  AllParmList sets;
  add_real_sets(sets);
  std::string out;
  for (const char* type : {"field", "kernel", "supervisor", "classifier"})
    out += tex([&](MKIO& io) { table.instance2tex(io, table.intern_type(type), sets); });
  expect_fixture("lin_model.tex", out);

  // A type the table has no block of writes nothing; one that no set
  // documents still lists its blocks, without help comments.
  EXPECT_EQ(tex([&](MKIO& io) { table.instance2tex(io, table.intern_type("vector"), sets); }),
            "");
  AllParmList none;
  EXPECT_EQ(tex([&](MKIO& io) { table.instance2tex(io, table.intern_type("kernel"), none); }),
            "\\section{kernel objects}\n\\subsubsection{kernel k0}\n\\label{refer-k0}\n"
            "{\\bf kernel} k0 \\{\n\\begin{itemize}\n\\item type=linear\n\\item fields=\\{f0(\\ref{"
            "refer-f0})\n\\}\\item weights=\\{1\n\\}\\end{itemize}\n\\}\n");
}

TEST_F(ParmDoc, TexCompilesWithPdflatex) {
  if (std::system("command -v pdflatex > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "pdflatex is not installed";
  table.load_parameter_table((std::string(TEST_DATA_DIR) + "/parm/lin/morka.parm").c_str());
  read("field odd_name { protofile = \"data_5%.gz\" file = \"~/a&b#c$^\\x\" }");
  AllParmList sets;
  add_real_sets(sets);
  std::string body;
  for (const char* type : {"field", "kernel", "classifier", "vector", "supervisor"})
    body += tex([&](MKIO& io) {
      sets.parm2tex(io, type, PARM_NO_IMPORT);
      sets.parm2tex(io, type, PARM_BASIC_INPUT);
      table.instance2tex(io, table.intern_type(type), sets);
    });
  write_file(dir + "/doc.tex", "\\documentclass{article}\n\\usepackage{makeidx}\n\\makeindex\n"
                               "\\begin{document}\n" + body + "\\end{document}\n");
  std::string cmd = "cd '" + dir +
                    "' && pdflatex -interaction=nonstopmode -halt-on-error doc.tex > log.txt 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << read_file(dir + "/log.txt");
}

}  // namespace

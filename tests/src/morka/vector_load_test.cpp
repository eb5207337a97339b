// Vector files of random models (linear, polynomial and radial kernels,
// entries in the text or in a binary entry file): the classifier loader,
// which reads them as views of their text, gives exactly the sets and the
// scores of the reference road (the byte lexer, owned blocks of string
// tokens, then the typed fetch).
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "clf_test_support.h"

namespace {

// The sets of a vector file read by the reference road.
void reference_sets(const std::string& vecfile, const std::string& binfile,
                    Mvec<VecParmList>& sets) {
  AnyParmListTable t;
  MKIO io;
  io.force_open(vecfile.c_str(), "r", false);
  Mvec<string_t> tokens;
  while (MKString::object2strings(io, tokens)) {
    AnyParmList& b = t.blocks.append();
    b.clear();
    b.load(tokens, vecfile.c_str(), t.block_types);
  }
  io.clean_close();
  sets.init(0);
  if (binfile.empty()) {
    t.fetch_typed_parms(sets, nullptr);
  } else {
    MKIO bin;
    bin.force_open(binfile.c_str(), "r", false);
    t.fetch_typed_parms(sets, &bin, binfile.c_str());
    bin.clean_close();
  }
  for (int i = 0; i < sets.nitems; i++) sets[i].index_values.compress();
}

std::string describe(const VecParmList& s) {
  std::string out = std::string(s.refer_name()) + " " + s.vectype.text() + " field " +
                    std::to_string(s.field.value) + " max " + std::to_string(s.maxindex.value) +
                    " bin " + std::to_string(s.binsize.value) + ":";
  for (int k = 0; k < s.index_values.nitems; k++) {
    uint32_t bits;
    std::memcpy(&bits, &s.index_values.data[k].value, 4);
    char e[48];
    std::snprintf(e, sizeof e, " %d=%08x", s.index_values.data[k].index, bits);
    out += e;
  }
  return out;
}

// Entry texts of every form the number readers meet.
std::string random_index(bool support) {
  int i = support ? std::rand() % 5 : std::rand() % 40;
  switch (std::rand() % 8) {
    case 0: {
      char b[16];
      std::snprintf(b, sizeof b, "0x%x", i);
      return b;
    }
    case 1:
      return i == 0 ? "0" : "0" + std::to_string(i % 8);  // octal
    case 2:
      return "+" + std::to_string(i);
    default:
      return std::to_string(i);
  }
}

std::string random_value() {
  static const char* const odd[] = {"-0", "+2.5", ".5", "5.", "1e-3", "1e-45", "3.4e38",
                                    "1.5E+1", "7e-320", "0012.5", "0.1", "-1e-7"};
  double x = (std::rand() / (RAND_MAX + 1.0) - 0.5) * std::pow(10.0, std::rand() % 8 - 4);
  char b[40];
  switch (std::rand() % 5) {
    case 0:
      return odd[std::rand() % 12];
    case 1:
      std::snprintf(b, sizeof b, "%.17g", x);
      return b;
    default:
      std::snprintf(b, sizeof b, "%g", x);
      return b;
  }
}

struct Kind {
  const char* name;
  const char* kernel;
  const char* type;  // of the vector set
};
const Kind kKinds[] = {{"lin", "klin", "weight"}, {"linsv", "klin", "supvec"},
                       {"poly", "kpoly", "supvec"}, {"rad", "krad", "supvec"},
                       {"radn", "kradn", "supvec"}};

class VectorLoadTest : public MKEventGuard {
 protected:
  void SetUp() override {
    MKEventGuard::SetUp();
    MKEvent::tracefile = nullptr;
    MKEvent::warnfile = nullptr;
    ParmList::first_warn = true;
    FieldParmList::filecount = 0;
  }
};

TEST_F(VectorLoadTest, RandomModelsLoadAndScoreAsTheReferenceRoad) {
  std::srand(2727);
  for (int round = 0; round < 12; round++) {
    std::string dir = scratch_dir();
    write_file(dir + "/sv.txt", read_file(fixture_model_dir() + "/sv.txt"));
    std::string parm = read_file(fixture_model_dir() + "/morka.parm");
    parm = parm.substr(0, parm.find("classifier"));
    std::vector<std::string> names;
    std::vector<std::pair<std::string, std::string> > files;  // vector file, binary file
    for (const Kind& k : kKinds) {
      const bool binary = std::rand() % 2;
      std::string vec = dir + "/" + k.name + ".parm", bin = binary ? dir + "/" + k.name + ".bin" : "";
      // A comment is no part of the plain form: the files without one are
      // read in one pass, the others as blocks.
      std::string text = std::rand() % 2 ? "# random " + std::string(k.name) + "\n" : "";
      for (int s = 0, ns = 1 + std::rand() % 3; s < ns; s++) {
        const bool support = std::strcmp(k.type, "supvec") == 0;
        Mvec<ElemValIdx> records;
        text += "vector s" + std::to_string(s) + " { type = " + k.type + " field=0";
        int n = std::rand() % 30;
        if (binary) {
          for (int e = 0; e < n; e++) {
            ElemValIdx& r = records.append();
            r.index = support ? std::rand() % 5 : std::rand() % 40;
            r.value = static_cast<float>(std::rand() % 2000 - 1000) / 64.0f;
          }
          text += " binsize = " + std::to_string(n);
          FILE* f = std::fopen(bin.c_str(), s == 0 ? "wb" : "ab");
          if (n > 0) std::fwrite(records.data, 8, static_cast<size_t>(n), f);
          std::fclose(f);
        } else {
          for (int e = 0; e < n; e++) text += " " + random_index(support) + "=" + random_value();
          if (std::rand() % 4 == 0) text += " maxindex = 40";
        }
        text += std::rand() % 2 ? " }\n" : "}";
      }
      write_file(vec, text);
      files.push_back({vec, bin});
      std::string c = std::string(k.name);
      names.push_back(c);
      parm += "classifier " + c + " { weights = {1.5} bias = 0.25 kernels = {" + k.kernel +
              "} vecfile = {" + c + ".parm}" + (binary ? " binfile = \"" + c + ".bin\"" : "") +
              " }\n";
    }
    write_file(dir + "/morka.parm", parm);

    LoadedModel model;
    model.load(dir, names);
    // The same model with its sets read into a load arena (as the multiclass
    // loader reads them); they then get storage of their own.
    LoadArena lists;
    LoadedModel in_arena;
    in_arena.load(dir, names, &lists);
    LoadedModel reference;
    reference.load(dir, names);
    for (size_t m = 0; m < names.size(); m++) {
      ClassifierModel& got = model.models[static_cast<int>(m)];
      ClassifierModel& arena_got = in_arena.models[static_cast<int>(m)];
      ClassifierModel& want = reference.models[static_cast<int>(m)];
      // The reference model takes the reference road's sets and is reduced
      // again to its scoring form.
      reference_sets(files[m].first, files[m].second, want.vec_sets);
      ASSERT_EQ(got.vec_sets.nitems, want.vec_sets.nitems) << names[m];
      ASSERT_EQ(arena_got.vec_sets.nitems, want.vec_sets.nitems) << names[m];
      for (int i = 0; i < want.vec_sets.nitems; i++) {
        EXPECT_EQ(describe(got.vec_sets[i]), describe(want.vec_sets[i])) << names[m];
        EXPECT_EQ(describe(arena_got.vec_sets[i]), describe(want.vec_sets[i])) << names[m];
      }
      want.restrict_support_vectors(reference.data);
      for (const Features& x : {Features{0, 1, 2}, Features{2, 4}, Features{1, 3, 4, 5, 7, 9, 39},
                                Features{6}, Features{}}) {
        double a = got.test_samp(model.sample(x), true);
        double b = want.test_samp(reference.sample(x), true);
        double c = arena_got.test_samp(in_arena.sample(x), true);
        EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << names[m] << ": " << a << " " << b;
        EXPECT_EQ(std::memcmp(&c, &b, sizeof c), 0) << names[m] << ": " << c << " " << b;
      }
      for (int i = 0; i < arena_got.vec_sets.nitems; i++) {
        VecParmList& set = arena_got.vec_sets[i];
        // Entries read from the text view the arena; binary ones never do.
        const bool text = files[m].second.empty();
        EXPECT_EQ(set.index_values.borrowed, text && set.index_values.nitems > 0) << names[m];
        set.own_entries();
        EXPECT_FALSE(set.index_values.borrowed);
        EXPECT_EQ(describe(set), describe(want.vec_sets[i])) << names[m];
      }
    }
    remove_scratch_dir();
  }
}

// Vector files of the plain form and others, sound and malformed: the
// one-pass reader takes exactly the plain ones, and the sets, traces,
// warnings and errors of a load that tries it first are those of the
// view's blocks and the typed fetch.
TEST_F(VectorLoadTest, PlainFilesReadInOnePassAsTheFetchReadsThem) {
  using namespace std::string_literals;
  const struct {
    std::string text;
    bool plain;
  } cases[] = {
      {"vector w { type = weight field=0 1=0.5 2=-1e-3 40=7 }\n", true},
      {"vector a { 3=1 }\nvector b{maxindex=9 0=2 7=.5}vector c {}", true},
      {"", true},
      {" \n\t", true},
      {"vector w { 0x1F=1 017=2 00=5 2147483647=6 0x7fffffff=7 }", true},
      {"vector w { 1=+2.5 3=1.5E1 4=1e-45 5=7e-320 6=-0 7=1e400 8=nan 9=5. 10=-INF }", true},
      // Damaged numbers: the fetch's error, with the place in the file.
      {"vector w { 1=2 12x=3 }", false},
      {"vector w { 2147483648=4 }", false},
      {"vector w { 99999999999=6 }", false},
      {"vector w { 3.9=6 }", false},
      {"vector w { 2=12abc }", false},
      {"vector w { 3=0x1.8p1 }", false},
      {"vector w { 3=-0x10 }", false},
      {"vector w { 3 = 1.5x }", false},
      // A number that runs on into a word that reads as a key of its own:
      // alone, and with an entry either side and room after them, so that
      // the run of short entries reads it.
      {"vector w { 3 = 0.5x = 1 }", false},
      {"vector w { 3=0.5x=1 }", false},
      {"vector w { 1 = 0.5 2 = 0.25 3 = 0.5x = 1 4 = 0.5 }" + std::string(40, ' '), false},
      {"vector w { 1=0.5 2=0.25 3=0.5x=1 4=0.5 }" + std::string(40, ' '), false},
      {"vector w { 1=0.5 2=0.25 3=0.5e-05x=1 4=0.5 }" + std::string(40, ' '), false},
      {"vector w { 17=1.5e }", false},
      {"vector w { 18=1.5e- 19=1.5e-05x }", false},
      {"vector w { field = 1x 1=2 }", false},
      {"vector w { binsize = 2147483648 }", false},
      {"vector w { colour = red 1=2 }\nvector v { shade = dark }", true},
      {"vector w { 1 =  2 3= 4 5 =6 7\t=\t8 9  = 10 11 = 12 13=14}", true},
      {"vector w { 1=2 maxindex = x }\nvector v { 3=4 }", false},
      {"vector w { maxindex = 3 binsize = 2 type = supvec field = 1 4=1 }", true},
      {"vector w { 1=2 }\nvector v { maxindex = x 3 = }", false},
      {"vector w { 1=abc }", false},
      {"vector w { 1= }", false},
      {"vector w { -5=1 2=3 }", false},
      {"vector w { +5=1 }", false},
      // A vertical tab is no blank of the plain form but strtol's: a key
      // that the entries' reader takes for an index after the others.
      {"vector w { 1=2 \v5=3 type = weight }", false},
      {"vector w { \v\v-7=1 }", false},
      {"# c\nvector w { 1=2 }", false},
      {"vector w { 1=2 } # c", false},
      {"vector w { type = \"weight\" 1=2 }", false},
      {"vector w { l = {a,b} 1=2 }", false},
      {"field f { 1=2 }\nvector w { 3=4 }", false},
      {"vector w extra { 1=2 }", false},
      {"vector { 1=2 }", false},
      {"vector w { 1=2", false},
      {"vector w { 1=2\0 3=4 }"s, false},
      {"vector w { 1=2 = 3 }", false},
      {"vector w { 1 2 }", false},
      {"vector w { 1=2 } junk", false},
      {"vector w { 1234567890123456789012345678901234567890=1 }", false},
      // Keys and numbers far enough from the end of the text to be read a
      // word at a time.
      {"vector w { 1 = 0.5 22=-0.25 333 = 1e-3 4444=0.000123457 55555=12.5e-1 0=-0 "
       "7654321=3.0000001 12345678=4 017=5 0x1F=6 123456789=7 9=8 20=123456789012345.5 }" +
           std::string(64, ' '),
       true},
      {"vector w { 1 = 0.5 22=-0.25 333 = 1e-3 4444=0.0001 55555=x 66=1 }" + std::string(64, ' '),
       false},
      {"vector w { 1 = 0.5 22=-0.25 333 = 1e-3 4444=0.0001 55555=12abc 66=1 }" + std::string(64, ' '),
       false},
      {"vector w { 1 = 0.5 22=-0.25 333 = 1e-3 4444=0.0001 9x=8 66=1 }" + std::string(64, ' '),
       false},
      // "index = d.ddd" entries, one blank apart, and the forms next to
      // them that the run of such entries leaves to the entry loop.
      {"vector w { type = weight field = 0 197191 = 0.2831 399220 = -0.4116 7 = 0.5 010 = 0.25 "
       "12345678 = 0.5 3 = 0.1234567 3 = 0.12345678 4 = 1.5e3 5 = 2.5e1 6 = -0.0 8 = 3. 9 = .5 "
       "10 = 12.5 11  = 0.5 12 =\t0.5 13 = 0.5\t14 = 0.5 15 = 0.5}" +
           std::string(40, ' ') + "vector v { 1 = 0.5 2 = -0.75 3 = 0.125}",
       true},
      {"vector w { 1 = 0.5 2 = 0.25,3 = 0.5 }" + std::string(40, ' '), false},
      {"vector w { 1 = 0.5 2 = 0.25 3 = 0.5x 4 = 0.5 }" + std::string(40, ' '), false},
      {"vector w { 1=0.5 2=0.25 3=0.5e-05x 4=0.5 }" + std::string(40, ' '), false},

      // "index=number" entries, one blank apart, with long fractions and
      // short exponents, and the forms next to them that the run of such
      // entries leaves to the entry loop.
      {"vector w { 1=0.5 2=-0.0219434 3=0.00022535 4=0.000321742 5=-9.58424e-05 6=1.5E+7 "
       "7=2.5e5 8=3.5e-5 9=0.123456789012345 10=0.1234567890123456 11=9.999999999999999 "
       "12=1.5e-21 13=1.5e-30 14=1.5e123 15=0.0e-30 16=-0.0e-40 17=1.5e0 18=1.5e-0 19=1.5e-005 "
       "20=1.5e+1 21=2.5e-0 22=5.5e+22 23=0.5e-23 24 = 0.5 25=0.5 26=3.0000000000000001 "
       "27=0.99999999 28=9.00719925474099e1 29=-0.0 30=1.5e-05}" +
           std::string(40, ' ') + "vector v { 1=0.5 2=-0.75e-1 3=0.125}",
       true},
      {[] {
         // More entries than the first scratch room holds, most of the
         // shortest form.
         std::string t = "vector w {";
         for (int i = 1; i <= 3000; i++)
           t += " " + std::to_string(i % 10) + " = 0." + std::to_string(i % 97);
         return t + " }";
       }(),
       true},
  };
  const std::string dir = scratch_dir();
  int round = 0;
  for (const auto& c : cases) {
    const std::string path = dir + "/v" + std::to_string(round++) + ".parm";
    write_file(path, c.text);
    auto run = [&](bool try_plain) {
      return outcome_in_child(dir, [&]() {
        MKEvent::tracefile = stderr;
        MKEvent::warnfile = stderr;
        MKEvent::verbose = 3;
        LoadArena arena;
        VecParmList::ArenaScope scope(arena);
        ParmFileView view(path.c_str(), try_plain);
        Mvec<VecParmList> sets;
        bool plain = try_plain && VecParmList::load_plain_sets(view, sets);
        if (!plain) view.fetch_typed_parms(sets, nullptr);
        std::string out = plain ? "plain\n" : "";
        for (int i = 0; i < sets.nitems; i++) out += describe(sets[i]) + "\n";
        return out;
      });
    };
    // The outcome of the fetch, with the mark of the one-pass reader in
    // front of the sets when it takes the text (and the load ends well).
    std::string want = run(false);
    if (c.plain && want.rfind("status 0\n", 0) == 0) want.insert(want.find("--\n") + 3, "plain\n");
    EXPECT_EQ(run(true), want)
        << testing::PrintToString(c.text);
  }
}

}  // namespace

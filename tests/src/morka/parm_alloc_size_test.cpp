// Memory estimates of the field and classifier parameter sets: the traced
// lines, their indentation and the total.
#include <cstring>
#include <string>

#include "MKdata_parms.h"
#include "trace_capture.h"

namespace {

// Compares the figure alloc_size returns with a total built from sizeof and strlen, and the traced
// text with lines assembled from the same numbers, so the expectations follow the type sizes of
// the build. Reading traced() must also empty it, because the loops compare the lines of one call
// at a time.
class AllocSize : public TraceCapture {};

// Negative depths such as -3 give no tabs; without the clamp the count would convert to a huge
// unsigned length and the string constructor would throw.
std::string tabs(int n) { return std::string(n > 0 ? n : 0, '\t'); }

std::string num(size_t n) { return std::to_string(n); }

TEST_F(AllocSize, FieldSetLinesAndTotal) {
  struct {
    int indent;
    const char* refer;
    const char* file;
    const char* protofile;
    int tabs;
  } cases[] = {
      {-1, "f0", "", "", 0},
      {-3, "", "/data/%s.f0", "data0.gz", 0},
      {0, "words", "%s.w", "", 1},
      {2, "x", "", "saved.txt", 3},
  };
  for (const auto& c : cases) {
    FieldParmList p;
    p.refer.init(c.refer);
    p.file.set(c.file);
    p.protofile.set(c.protofile);
    // Text counts by its characters without the terminating zero: the name "f0" adds 2 to
    // sizeof(ParmList).
    size_t base = sizeof(ParmList) + std::strlen(c.refer);
    size_t f = sizeof(ParmString) + std::strlen(c.file);
    size_t s = sizeof(ParmString) + std::strlen(c.protofile);
    size_t b = sizeof(ParmBool);
    size_t total = base + f + s + 3 * b;
    std::string t = tabs(c.tabs);
    std::string want = t + num(base) + "\tParmList\n" + t + num(f) + " \tParmString\n" + t +
                       num(s) + " \tParmString\n";
    for (int k = 0; k < 3; k++) want += t + num(b) + " \tParmBool\n";
    // The total stands at the left margin whatever the indent, unlike the classifier set's total,
    // which is indented by its depth.
    want += num(total) + "\tFieldParmList\n";
    EXPECT_EQ(p.alloc_size(c.indent), static_cast<int>(total)) << c.indent;
    EXPECT_EQ(traced(), want) << c.indent;
  }
}

TEST_F(AllocSize, ClassifierSetLinesAndTotal) {
  struct {
    int depth;
    const char* refer;
    int nweights;
  } cases[] = {{-1, "", 0}, {0, "c12", 1}, {-2, "top", 3}, {2, "name", 5}};
  for (const auto& c : cases) {
    ClassifierParmList p;
    p.refer.init(c.refer);
    p.set_nker(c.nweights);
    const Mvec<double>& w = p.weights.values;
    ASSERT_EQ(w.nitems, c.nweights);
    size_t base = sizeof(ParmList) + std::strlen(c.refer);
    // The slots allocated are charged, not the slots in use, so nalloc is read from the set after
    // set_nker; the traced line shows both counts.
    size_t table = static_cast<size_t>(w.nalloc) * sizeof(double) + sizeof(Mvec<double>);
    size_t ft = table + sizeof(ParmFloatTable);
    size_t total = base + ft + sizeof(ParmBool) + sizeof(ParmFloat) + sizeof(ParmInt);
    std::string one = tabs(c.depth + 1);
    std::string want = one + num(base) + "\tParmList\n" + tabs(c.depth + 2) + num(table) + "=\t" +
                       num(sizeof(double)) + "*\t" + std::to_string(w.nalloc) + "\t" +
                       std::to_string(w.nitems) + "\n" + one + num(ft) + " \tParmFloatTable\n" +
                       one + num(sizeof(ParmBool)) + " \tParmBool\n" + one +
                       num(sizeof(ParmFloat)) + " \tParmFloat\n" + one + num(sizeof(ParmInt)) +
                       " \tParmInt\n" + tabs(c.depth) + num(total) + "\tClassifierParmList\n";
    EXPECT_EQ(p.alloc_size(c.depth), static_cast<int>(total)) << c.depth;
    EXPECT_EQ(traced(), want) << c.depth;
  }
}

// Below verbosity 1 nothing is traced, and the figure is the same.
TEST_F(AllocSize, QuietAtVerbosityZero) {
  FieldParmList f;
  ClassifierParmList c;
  int fs = f.alloc_size(1);
  int cs = c.alloc_size(1);
  // Discards the lines of the two calls above; otherwise the final check for empty text would see
  // them.
  traced();
  MKEvent::verbose = 0;
  EXPECT_EQ(f.alloc_size(1), fs);
  EXPECT_EQ(c.alloc_size(1), cs);
  MKEvent::verbose = 1;
  EXPECT_EQ(traced(), "");
}

}  // namespace

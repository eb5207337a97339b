// Kernel sets, field-weight checks, kernel formulas, the model container and
// the example model directories.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "MKdata_kernel_parms.h"
#include "parm_test_support.h"

namespace {

using KernelSet = ParmSetTest;

// Each case loads one kernel block and compares the type it ends up with. Degrees 1 and 2 of a
// poly kernel turn into linear and quadratic, while degree 0 or 3 stays poly. The second case
// names no type and is still rewritten, so poly is the default. The warning belongs to the rewrite
// and not to the value of a: "type = linear a = 3" loads in silence, and so does an exp kernel
// with pow = 1 and a = 2.
TEST_F(KernelSet, PolynomialRewrites) {
  const std::string linear_warning =
      "You should avoid a!=1 in linear kernels: tune c and d instead\n";
  const std::string quadratic_warning =
      "You should avoid a!=1 in quadratic kernels: tune c and d instead\n";
  struct Case {
    const char* keys;
    const char* type;
    std::string warning;
  } cases[] = {
      {"type = poly pow = 1 b = 3", "linear", ""},
      {"pow = 1 a = 2", "linear", linear_warning},
      {"type = poly pow = 2 a = 0.5", "quadratic", quadratic_warning},
      {"type = poly pow = 2", "quadratic", ""},
      {"type = poly pow = 3 a = 2", "poly", ""},
      {"type = poly pow = 0", "poly", ""},
      {"type = exp pow = 1 a = 2", "exp", ""},
      {"type = linear a = 3", "linear", ""},
  };
  for (const Case& c : cases) {
    KerParmList k;
    // The load runs inside the capture, so one call yields both the text it emits and the changed
    // kernel, which lives outside the lambda and can be checked afterwards.
    std::string w = warnings([&] { load(k, std::string("kernel k { ") + c.keys + " }"); });
    EXPECT_STREQ(k.kertype.text(), c.type) << c.keys;
    EXPECT_EQ(w, c.warning) << c.keys;
  }
  // The rewrite changes the type and leaves the other keys alone: b keeps its 3 and pow = 2 is
  // still written out beside the new type name.
  KerParmList q;
  load(q, "kernel q { type = poly pow = 2 b = 3 }");
  EXPECT_EQ(q.b.value, 3.0);
  // The key a was not given in the block and does not appear in the saved line, whereas pow and b
  // were given and do.
  EXPECT_EQ(saved(q),
            "kernel q {  type=\"quadratic\" parms=\"\" learner=\"svm\" fields={} weights={} "
            "pow=2 b=3 restrict=-1 }\n");
}

// Type names are matched by exact case, so "Poly" is unknown although "poly" is not. A quoted
// empty string is a given value that fails; it does not fall back to the default type as a missing
// key does.
TEST_F(KernelSet, UnknownTypesStop) {
  for (const char* t : {"Poly", "rbf", "\"\""}) {
    // The quotes are needed in the input to form an empty value, but the message shows the value
    // without them, so the expected text for that case has nothing between its brackets.
    std::string shown = std::string(t) == "\"\"" ? "" : t;
    // The statement runs in a child process, so neither the exit nor the cleared trace file
    // touches the other cases. The expected text covers the message and the dump of the whole
    // kernel, with the type as given and the remaining keys at their defaults.
    EXPECT_EXIT(
        {
          MKEvent::tracefile = nullptr;
          KerParmList k;
          load(k, std::string("kernel k { type = ") + t + " }");
        },
        testing::ExitedWithCode(1),
        exactly(user_error("KerParmList::get_kernel_type",
                           "unknown kernel type [" + shown + "]\nkernel k { \n\t type=\"" + shown +
                               "\"\n\t parms=\"\"\n\t learner=\"svm\"\n\t fields={}\n\t "
                               "weights={}\n\t restrict=-1 }\n")))
        << t;
  }
}

TEST_F(KernelSet, StoreAndDescriptions) {
  // A kernel that never saw a block is called foo and has type poly. Its pow, a and b are unset
  // and therefore missing from the ordinary saved line.
  KerParmList fresh;
  EXPECT_EQ(saved(fresh),
            "kernel foo {  type=\"poly\" parms=\"\" learner=\"svm\" fields={} weights={} "
            "restrict=-1 }\n");
  // The descriptions are fetched by position, so a new key in the middle shifts the indexes 1 and
  // 8 used below. The loop shows that restrict has no description, although it is saved.
  Mvec<ParmDescription> d;
  fresh.build_description(d);
  ASSERT_EQ(d.nitems, 10);
  EXPECT_EQ(d[0].values.nitems, 4);
  EXPECT_EQ(d[1].values.nitems, 2);
  EXPECT_EQ(d[8].values.nitems, 3);
  for (int i = 0; i < d.nitems; i++) EXPECT_STRNE(d[i].name, "restrict");

  std::string path = dir + "/verbose";
  MKIO io;
  io.force_open(path.c_str(), "w", false);
  fresh.verbose_save(io);
  io.clean_close();
  std::string text = read_file(path);
  int lines = 0;
  // The comparison counts as 1 for a newline and 0 for other characters, which makes the sum the
  // number of lines.
  for (char ch : text) lines += ch == '\n';
  EXPECT_EQ(lines, 13);  // the header, eleven keys, the closing brace
  // The verbose form writes a key even when it is unset, together with its explanation: pow=1 is
  // shown here but is absent from the ordinary line of the same kernel.
  EXPECT_NE(text.find("\t pow=1 # Exponent p\n"), std::string::npos);
}

// ---------------------------------------------------------------- field weights

class FieldWeights : public ParmSetTest {
 protected:
  // The table against which a kernel's field names are resolved. A field's position here is its
  // index in field_weights and in the answer of check_field_weights, so f1 stands for index 1.
  Mvec<FieldParmList> fields;
  // This override replaces the base set-up, which must therefore be called by hand.
  void SetUp() override {
    ParmSetTest::SetUp();
    fields.set_nitems(3);
    const char* names[] = {"f0", "f1", "f2"};
    for (int f = 0; f < 3; f++) fields[f].refer.init(names[f]);
  }
};

// check_field_weights spreads the weights of the named fields over a list as long as the field
// table, with 0 for a field the kernel leaves out: fields {f0,f2} with weights {2,-1} give
// {2,0,-1}. It changes the kernel in place and also answers which single field the kernel rests
// on.
TEST_F(FieldWeights, Accepted) {
  // With weights-sum-one, {1,3} sums to 4 and is divided to {0.25,0.75}. A sum of 0, as for
  // {1,-1}, cannot be divided, and each of the two fields gets 1/2. A lone field gets weight 1
  // whatever its number was, here 0 or -3.
  struct Case {
    const char* keys;
    std::vector<double> field_weights;
    // The index of the one field with a positive weight, or -1 when there are several. A negative
    // weight does not count, so {2,-1} on f0 and f2 answers 0. Listing f0 twice answers -1,
    // although f0 alone has a weight in the end.
    int single;
    // The kernel's own list after the call, in the order of its field names. It follows the
    // normalisation but is not spread: for f0 named twice it stays {1,2}, while field_weights
    // holds just the later 2.
    std::vector<double> weights;
    std::string warning;
  } cases[] = {
      {"fields = f1 weights = 0", {0, 1, 0}, 1, {1}, ""},
      {"fields = {f1} weights = {-3}", {0, 1, 0}, 1, {1}, ""},
      {"fields = {f0,f2} weights = {2,-1}", {2, 0, -1}, 0, {2, -1}, ""},
      {"fields = {f0,f1} weights = {1,3} weights-sum-one = true", {0.25, 0.75, 0}, -1,
       {0.25, 0.75}, "Field weights do not sum up to 1: 4\n"},
      {"fields = {f0,f1} weights = {0.5,0.50000005} weights-sum-one = true",
       {0.5, 0.50000005, 0}, -1, {0.5, 0.50000005}, ""},
      // Off by 5e-7 either way: beyond the tolerance of 1e-7, so normalised.
      {"fields = {f0,f1} weights = {0.5,0.5000005} weights-sum-one = true",
       {0.5 / 1.0000005, 0.5000005 / 1.0000005, 0}, -1, {0.5 / 1.0000005, 0.5000005 / 1.0000005},
       "Field weights do not sum up to 1: 1\n"},
      {"fields = {f0,f1} weights = {0.5,0.4999995} weights-sum-one = true",
       {0.5 / 0.9999995, 0.4999995 / 0.9999995, 0}, -1, {0.5 / 0.9999995, 0.4999995 / 0.9999995},
       "Field weights do not sum up to 1: 0.999999\n"},
      {"fields = {f0,f1} weights = {1,-1} weights-sum-one = true", {0.5, 0.5, 0}, -1,
       {0.5, 0.5}, "Field weights do not sum up to 1: 0\n"},
      {"fields = {f0,f1} weights = {1,3}", {1, 3, 0}, -1, {1, 3}, ""},
      {"fields = {f0,f0} weights = {1,2}", {2, 0, 0}, -1, {1, 2}, ""},
  };
  for (const Case& c : cases) {
    // The check rewrites weights, field_weights and single_field, so each case needs a kernel of
    // its own.
    KernelParmList k;
    load(k, std::string("kernel k { type = linear ") + c.keys + " }");
    int single = 0;
    // The capture returns the warning text, so the answer of the check leaves the lambda through a
    // variable declared outside it.
    std::string w = warnings([&] { single = k.check_field_weights(fields); });
    EXPECT_EQ(single, c.single) << c.keys;
    EXPECT_EQ(k.single_field, c.single) << c.keys;
    EXPECT_EQ(w, c.warning) << c.keys;
    ASSERT_EQ(k.field_weights.nitems, 3) << c.keys;
    // The comparison allows a few units in the last place, which quotients such as 0.5 / 1.0000005
    // need if the check rounds in another order.
    for (int f = 0; f < 3; f++) EXPECT_DOUBLE_EQ(k.field_weights[f], c.field_weights[f]) << c.keys;
    // An assertion ends the test here if the lengths differ, since the loop below would otherwise
    // read past the end of the shorter list.
    ASSERT_EQ(k.weights.values.nitems, static_cast<int>(c.weights.size()));
    for (size_t i = 0; i < c.weights.size(); i++)
      EXPECT_DOUBLE_EQ(k.weights.values[static_cast<int>(i)], c.weights[i]) << c.keys;
  }
}

// These kernels load but cannot be tied to the field table. Names are compared by exact case, so
// F1 does not find f1. A zero weight is refused among several fields, although it is accepted for
// a lone field.
TEST_F(FieldWeights, Rejected) {
  // The part of the kernel dump the cases share. It stops before the fields key, because from
  // there on each case has its own names and weights. The message about a NULL weight comes
  // without a dump.
  const std::string dump_head = "kernel k { \n\t type=\"linear\"\n\t parms=\"\"\n\t learner=\"svm\"\n\t ";
  struct Case {
    const char* keys;
    // Passes an empty field table in place of the three fields of the fixture. The kernel is valid
    // in itself then, and the stop is due to the missing data.
    bool no_fields;
    std::string message;
  } cases[] = {
      {"fields = {f0} weights = {1}", true,
       "No data fields when loading kernel\n" + dump_head +
           "fields={f0}\n\t weights={1}\n\t restrict=-1 }\n"},
      {"", false,
       "Kernel requires at list one field!\n" + dump_head +
           "fields={}\n\t weights={}\n\t restrict=-1 }\n"},
      {"fields = {f0,f1} weights = {1}", false,
       "Number of  field weights (1) does not match number of fields names (2)\n" + dump_head +
           "fields={f0,f1}\n\t weights={1}\n\t restrict=-1 }\n"},
      {"fields = {f0,f1,f2} weights = {0.5,1,0}", false, "Field 2 with NULL weight not allowed\n"},
      {"fields = {f0,F1} weights = {1,1}", false,
       "Field names F1 does not exist\n" + dump_head +
           "fields={f0,F1}\n\t weights={1,1}\n\t restrict=-1 }\n"},
  };
  for (const Case& c : cases) {
    KernelParmList k;
    // The load stands outside the exit check on purpose of the order: one weight for two names
    // must pass the loader and be stopped by check_field_weights alone.
    load(k, std::string("kernel k { type = linear ") + c.keys + " }");
    EXPECT_EXIT(
        {
          MKEvent::tracefile = nullptr;
          Mvec<FieldParmList> none;
          k.check_field_weights(c.no_fields ? none : fields);
        },
        testing::ExitedWithCode(1),
        exactly(user_error("KernelParmList::check_field_weights", c.message)))
        << c.keys;
  }
}

// ---------------------------------------------------------------- formulas

TEST(KernelFormulas, ValuesComputedByHand) {
  struct Case {
    const char* type;
    int pow;
    double a, b;
    // True calls base_kernel with x and the two norms, false calls prenorm_kernel with x alone,
    // which assumes that normalisation has already been dealt with.
    bool raw;
    // The dot product and the two norms. For the raw exp case with a = 2, x = 3, nu = 2 and nv = 4
    // the exponent is 2 * (3 - 3) = 0, so the value is 1 - e^-2, the same as the normalised case
    // with x = 1.
    double x, nu, nv;
    double expected;
  } cases[] = {
      // poly: (a x + b)^n - b^n
      {"poly", 3, 1, 1, false, 0.5, 0, 0, 1.5 * 1.5 * 1.5 - 1},
      {"poly", 3, 0.5, 1, false, 2.0, 0, 0, 8 - 1},
      {"poly", 1, 2, 1, false, 0.5, 0, 0, 1.0},          // exactly 1: a x
      {"poly", 0, 1, 1, false, 0.5, 0, 0, 2.25 - 1},      // below 2: the square
      {"poly", -2, 1, 1, false, 0.5, 0, 0, 2.25 - 1},
      {"poly", 4, 1, 0.5, false, 0.5, 0, 0, 1 - 0.0625},
      {"poly", 3, 1, 1, true, 0.5, 100, 7, 1.5 * 1.5 * 1.5 - 1},  // norms ignored
      // exp: e^(a (x - 1)) - e^-a, raw e^(a (x - (nu + nv)/2)) - e^-a
      {"exp", 1, 2, 0, false, 1.0, 0, 0, 1 - 0.1353352832366127},
      {"exp", 1, 1, 0, false, 0.0, 0, 0, 0.0},
      {"exp", 1, 2, 0, true, 3.0, 2, 4, 1 - 0.1353352832366127},
      {"exp", 1, 2, 0, true, 1.0, 2, 2, 0.0},
      // linear: x; quadratic: (x + b)^2 - b^2, a unused
      {"linear", 5, 9, 3, false, 0.7, 0, 0, 0.7},
      {"linear", 5, 9, 3, true, -0.7, 1, 1, -0.7},
      {"quadratic", 1, 9, 1, false, 0.5, 0, 0, 2.25 - 1},
      {"quadratic", 1, 9, 2, true, -1.0, 5, 5, 1 - 4},
  };
  for (const Case& c : cases) {
    KerParmList k;
    // The parameters are set directly and not loaded from a block, because loading would rewrite
    // poly of degree 1 as linear. That would lose a: the case with a = 2 and x = 0.5 expects 1.0,
    // where a linear kernel gives 0.5.
    k.kertype.set(c.type);
    k.pow.value = c.pow;
    k.a.value = c.a;
    k.b.value = c.b;
    KernelParmListComp comp(k);
    double v = c.raw ? comp.base_kernel(c.x, c.nu, c.nv) : comp.prenorm_kernel(c.x);
    EXPECT_NEAR(v, c.expected, 1e-12) << c.type << " pow " << c.pow << " x " << c.x;
    // The subtracted constant, b^n or e^-a, is the value of the unshifted formula at x = 0. Each
    // kernel is therefore zero there, and a missing entry of a sparse line can stay missing.
    EXPECT_NEAR(comp.prenorm_kernel(0.0), 0.0, 1e-15) << c.type;
  }
}

// The polynomial kernel with b = 0 is y^n of y = a x.  Ordinary degrees
// give, bit for bit, the product taken one factor at a time; an absurd
// degree costs a few dozen multiplications and still gives the power.
TEST(KernelFormulas, PolynomialDegrees) {
  // The reference product. Degree 1 returns y itself, and anything else starts from the square, so
  // degrees below 1 give y * y too. Degree 5 runs the loop for k = 2, 3 and 4, three more factors.
  // The order of multiplication matters because rounding depends on it.
  auto stepwise = [](double y, int p) {
    if (p == 1) return y;
    double r = y * y;
    for (int k = 2; p > k; k++) r *= y;
    return r;
  };
  KerParmList k;
  k.kertype.set("poly");
  // With b = 0 the subtracted term vanishes and adds no rounding of its own. The a key is left at
  // its default, and the comparison with powers of x holds because that default is 1.
  k.b.value = 0.0;
  // A fixed seed repeats the same inputs on each run with the same C library, so a failure can be
  // reproduced.
  std::srand(606);
  for (int p = -3; p <= 64; p++) {
    k.pow.value = p;
    KernelParmListComp comp(k);
    for (int i = 0; i < 200; i++) {
      // Maps the random number to the range from -2 up to, but not including, 2: a fraction of
      // 0.75 becomes 1.0. Adding 1.0 as a double avoids the integer overflow that RAND_MAX + 1
      // could cause.
      double x = (std::rand() / (RAND_MAX + 1.0) - 0.5) * 4.0;
      double want = stepwise(x, p), got = comp.prenorm_kernel(x);
      // Comparing bytes asks for the identical double. An ordinary comparison would also accept
      // 0.0 for -0.0.
      EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << "pow " << p << " x " << x;
    }
  }
  // Above degree 64 the factors may be grouped differently, so the last bits are free. The ratio
  // is compared, not the difference, because 1.5^1001 is about 1e176 and an absolute tolerance
  // would mean nothing there.
  for (int p : {65, 100, 1001}) {
    k.pow.value = p;
    KernelParmListComp comp(k);
    for (double x : {1.001, -0.999, 1.5, -1.0})
      EXPECT_NEAR(comp.prenorm_kernel(x) / stepwise(x, p), 1.0, 1e-12) << "pow " << p << " x " << x;
  }
  // The largest 32-bit int, which would need over two billion steps if multiplied one factor at a
  // time. It is odd, so a negative base must give a negative result.
  k.pow.value = 2147483647;
  KernelParmListComp huge(k);
  // Bases of size 1 keep their size at this degree, and 0.5 underflows to zero. The zero from -0.5
  // still has to carry its minus sign.
  const struct {
    double x, expected;
  } limits[] = {{1.0, 1.0}, {-1.0, -1.0}, {0.5, 0.0}, {-0.5, -0.0}};
  for (const auto& c : limits) {
    double got = huge.prenorm_kernel(c.x);
    EXPECT_EQ(got, c.expected) << c.x;
    // The check before this one takes -0.0 and 0.0 as equal, so the sign needs a test of its own.
    EXPECT_EQ(std::signbit(got), std::signbit(c.expected)) << c.x;
  }
  // A base this close to 1 gives an ordinary number even at the huge degree: 2147483647 * 1e-12 is
  // about 0.00215, so the power is about 1.00215. Accuracy can be measured here, where the limits
  // above show just 0 or 1 in size.
  EXPECT_NEAR(huge.prenorm_kernel(1.0 + 1e-12) / std::pow(1.0 + 1e-12, 2147483647.0), 1.0, 1e-9);
  // A power that overflows cannot be a kernel value: every score on it would
  // be infinite or not a number.
  for (double x : {1.5, -1.5})
    EXPECT_EXIT(huge.prenorm_kernel(x), testing::ExitedWithCode(1),
                "kernel_prenorm: The poly kernel .* is not finite at -?1.5: it cannot be computed")
        << x;
}

// A kernel line holds floats: a value finite as a double but beyond a
// float's range is refused as well, on both line roads.
TEST(KernelFormulas, LineValuesBeyondAFloatAreRefused) {
  KerParmList k;
  k.kertype.set("poly");
  k.pow.value = 1000;
  k.a.value = 1.0;
  k.b.value = 0.0;
  KernelParmListComp comp(k);
  TableValIdx line;
  ElemValIdx& e = line.append();
  e.index = 0;
  e.value = 1.05f;  // 1.05^1000 = 1.5e21 fits a float
  // The line is transformed in place: the dot product stored in an entry is replaced by its kernel
  // value, converted to float.
  comp.prenorm_kernel(line);
  // The reference starts from the float 1.05f, not from 1.05. The two differ by about 4.5e-8 in
  // relative terms, which the 1000th power magnifies to about 4.5e-5, far beyond the tolerance.
  EXPECT_NEAR(line.data[0].value / std::pow(static_cast<double>(1.05f), 1000.0), 1.0, 1e-6);
  // The previous call left a kernel value in the entry, so a dot product has to be put back before
  // the next call.
  line.data[0].value = 2.0f;  // 2^1000 = 1.1e301 does not
  EXPECT_EXIT(comp.prenorm_kernel(line), testing::ExitedWithCode(1),
              "kernel_prenorm: .* is not finite at 2:");
  // The call above exits in a child process, so the line in this process still holds 2 for the
  // second road. One norm is enough, since the entry has index 0.
  Mvec<double> rknorms(1);
  rknorms[0] = 1.0;
  EXPECT_EXIT(comp.base_kernel(line, rknorms, 1.0), testing::ExitedWithCode(1),
              "kernel_nonorm: .* is not finite at 2:");
}

TEST(KernelFormulas, Lines) {
  KerParmList k;
  k.kertype.set("exp");
  k.a.value = 1.0;
  KernelParmListComp comp(k);
  TableValIdx line;
  ElemValIdx& e = line.append();
  e.index = 1;
  e.value = 2.0f;
  // Two norms are supplied so that index 1, the one entry of the line, has a norm of its own.
  Mvec<double> rknorms;
  rknorms.append() = 1.0;
  rknorms.append() = 2.0;
  comp.base_kernel(line, rknorms, 4.0);  // e^(2 - 4) - e^-1
  EXPECT_FLOAT_EQ(line.data[0].value, static_cast<float>(std::exp(-2.0) - std::exp(-1.0)));

  // A dense line is transformed position by position. With a = 1 the entry 1.0 becomes e^0 - e^-1,
  // and the entry 0.0 stays 0.
  TableVal dense;
  dense.append() = 1.0;
  dense.append() = 0.0;
  comp.prenorm_kernel(dense);
  EXPECT_DOUBLE_EQ(dense[0], 1 - std::exp(-1.0));
  EXPECT_DOUBLE_EQ(dense[1], 0.0);

  // An entry with no norm to go with it must stop the program, not read outside the empty list.
  EXPECT_EXIT(
      {
        Mvec<double> none;
        comp.base_kernel(line, none, 1.0);
      },
      testing::ExitedWithCode(1),
      "^KernelParmListComp::base_kernel: norm not allocated 0 1\n");
}

// ---------------------------------------------------------------- container

using ModelParms = ParmSetTest;

// The kernel block comes first in the text and names fields declared after it. The container must
// therefore collect the fields before it resolves the kernels, whatever their order in the file.
TEST_F(ModelParms, FieldsBeforeKernelsAndTraces) {
  std::string trace = dir + "/trace";
  FILE* t = std::fopen(trace.c_str(), "w");
  MKEvent::tracefile = t;
  MKEvent::verbose = 3;
  read("kernel k { type = linear fields = {f2, f1} weights = {1, 1} }\n"
       "field f1 { }\n# between\nfield f2 { zlib = false }\n");
  ModelParmCont m;
  m.init_parameters(table);
  // The verbosity is shared by the whole program, so it is set back to 1 as soon as the load is
  // done. The trace is closed before it is read, or buffered text could be missing from it.
  MKEvent::verbose = 1;
  std::fclose(t);
  ASSERT_EQ(m.field_sets.nitems, 2);
  ASSERT_EQ(m.kernel_sets.nitems, 1);
  EXPECT_STREQ(m.field_sets[1].refer_name(), "f2");
  // A field without a protofile gets a name from its position, so the second field has data1. With
  // zlib = false no .gz ending is added.
  EXPECT_STREQ(m.field_sets[1].protofile.text(), "data1");
  EXPECT_EQ(m.kernel_sets[0].field_weights.nitems, 2);
  std::string traced = read_file(trace);
  EXPECT_NE(traced.find("found 2 field\nfound 1 kernel\n"), std::string::npos) << traced;
}

// A coefficient or field weight that is not finite is refused where the
// kernel's formula or its field weighting reads it, and accepted where it
// reads nothing: a linear kernel's "a" and "b", an exp kernel's "b", a
// quadratic kernel's "a", the weight of a kernel's only field (it becomes 1)
// and a weight that is not positive beside a single positive one.
TEST_F(ModelParms, NonFiniteNumbersRefusedWhereTheKernelReadsThem) {
  struct Case {
    const char* kernel;
    const char* refused;  // what the message names, or null when the load passes
  };
  const Case cases[] = {
      {"type = poly pow = 3 a = inf", "a inf"},
      {"type = poly pow = 3 b = nan", "b nan"},
      {"type = exp a = -inf", "a -inf"},
      {"type = quadratic b = inf", "b inf"},
      {"type = poly pow = 2 b = nan", "b nan"},  // read as quadratic
      {"type = linear a = inf b = nan", nullptr},
      {"type = poly pow = 1 a = 2 b = inf", nullptr},  // read as linear
      {"type = exp a = 1 b = inf", nullptr},
      {"type = quadratic a = nan", nullptr},
      {"type = linear fields = {f1} weights = {inf}", nullptr},
      {"type = linear fields = {f1, f2} weights = {1, inf}", "field weight inf"},
      {"type = linear fields = {f1, f2} weights = {nan, 1}", nullptr},
      {"type = linear fields = {f1, f2} weights = {inf, -1}", "field weight inf"},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each case writes its own numbered file, and the expected message starts with that path.
    std::string path = dir + "/case" + std::to_string(n++) + ".parm";
    // A kernel must have at least one field, so cases that only concern a coefficient get f1 with
    // weight 1. Without it they would stop at the missing field and not at the number under test.
    std::string fields = std::strstr(c.kernel, "fields") ? "" : " fields = {f1} weights = {1}";
    write_file(path, "field f1 { }\nfield f2 { }\nkernel k { " + std::string(c.kernel) + fields + " }\n");
    // The same load serves both outcomes: in a child process where a refusal is expected, and in
    // the test's own process where the load must pass.
    auto load_model = [&] {
      MKEvent::tracefile = nullptr;
      AnyParmListTable t;
      t.load_parameter_table(path.c_str());
      ModelParmCont m;
      m.init_parameters(t);
    };
    if (c.refused) {
      EXPECT_EXIT(load_model(), testing::ExitedWithCode(1),
                  exactly(data_error("ModelParmCont::init_parameters",
                                     path + ": kernel k has the " + c.refused +
                                         ", which is not finite\n")))
          << c.kernel;
    } else {
      // An accepted kernel may still cause a warning, as poly with pow = 1 and a = 2 does, and the
      // capture keeps it out of the test output. An unexpected refusal here would end the test
      // program.
      warnings(load_model);
    }
  }
}

TEST_F(ModelParms, SavePrepro) {
  read("field f1 { }\nfield f2 { }\nkernel k1 { type = linear fields = {f1} weights = {1} }\n"
       "kernel k2 { type = linear fields = {f2} weights = {1} }\n"
       "kernel k3 { type = linear fields = {f2} weights = {1} }\n");
  ModelParmCont m;
  m.init_parameters(table);
  // The first two kernels get equal learner blocks named L, and the third gets none. The expected
  // file has the block once, after k1, and k2 does not repeat it.
  for (int k = 0; k < 2; k++) {
    AnyParmList& lb = m.kernel_sets[k].learner_block;
    lb.type = "svmparms";
    lb.refer.init("L");
    lb.add_entry("c").value.init("1");
  }
  AnyParmListTable out;
  m.save_prepro(out);
  std::string path = dir + "/saved.parm";
  MKIO io;
  io.force_open(path.c_str(), "w", false);
  out.save(io);
  io.clean_close();
  // Fields and kernels are written in groups, each under a heading with its count. Defaults are
  // filled in on the way: the protofile names come from the field positions, with .gz because zlib
  // is true.
  EXPECT_EQ(read_file(path),
            "\n# 2 field parameters\n"
            "field f1 {  protofile=\"data0.gz\" file=\"\" transpose=true norm=false zlib=true "
            "type=\"bsparse\" }\n"
            "field f2 {  protofile=\"data1.gz\" file=\"\" transpose=true norm=false zlib=true "
            "type=\"bsparse\" }\n"
            "\n# 3 kernel parameters\n"
            "kernel k1 {  type=\"linear\" parms=\"\" learner=\"svm\" fields={f1} weights={1} "
            "restrict=-1 }\n"
            "svmparms L {  c=1 }\n"
            "kernel k2 {  type=\"linear\" parms=\"\" learner=\"svm\" fields={f2} weights={1} "
            "restrict=-1 }\n"
            "kernel k3 {  type=\"linear\" parms=\"\" learner=\"svm\" fields={f2} weights={1} "
            "restrict=-1 }\n");
}

// A model's sets written and read back give the same file.
TEST_F(ModelParms, WrittenSetsReadBack) {
  std::string text[2];
  std::string in = std::string(TEST_DATA_DIR) + "/parm/poly/morka.parm";
  // Round 0 reads the example and writes round0.parm, and round 1 reads that file and writes
  // round1.parm. The two written files are compared, not the example, whose own layout may differ.
  for (int round = 0; round < 2; round++) {
    AnyParmListTable t;
    t.load_parameter_table(in.c_str());
    ModelParmCont m;
    m.init_parameters(t);
    AnyParmListTable out;
    m.save_prepro(out);
    // Classifier blocks are copied one by one, after the fields and kernels. A block's type can be
    // null, which must be ruled out before strcmp reads it.
    for (int b = 0; b < t.blocks.nitems; b++)
      if (t.blocks[b].type && std::strcmp(t.blocks[b].type, "classifier") == 0) {
        ClassifierParmListIO c;
        c.load(t.blocks[b]);
        c.save(out);
      }
    in = dir + "/round" + std::to_string(round) + ".parm";
    MKIO io;
    io.force_open(in.c_str(), "w", false);
    out.save(io);
    io.clean_close();
    text[round] = read_file(in);
  }
  // Equal texts show that nothing is lost or altered by reading a written file. The check after it
  // guards against two files that agree but lack the kernel.
  EXPECT_EQ(text[1], text[0]);
  EXPECT_NE(text[0].find("kernel k3 {  type=\"poly\" parms=\"\" learner=\"svm\" fields={f0} "
                         "weights={1} pow=3 a=0.5 restrict=-1 }\n"),
            std::string::npos)
      << text[0];
}

// The example model directories load into their parameter sets.
struct LoadedClassifier {
  ClassifierParmListIO parms;
  Mvec<VecParmList> vectors;
};

// Follows a classifier block to its vector file in the model directory and reads the vector sets
// from there. The entries stand in that text file itself unless the block names a binary file,
// which is then opened as well.
void load_classifier(const AnyParmListTable& model, const AnyParmList& block,
                     LoadedClassifier& out) {
  out.parms.load(block);
  // Directory and file name are joined without a separator, so the directory must end in a slash.
  std::string vecfile = std::string(model.directory.data) + out.parms.first_vecfile("morka.parm");
  AnyParmListTable vectors;
  vectors.load_parameter_table(vecfile.c_str());
  if (out.parms.binfile.empty()) {
    vectors.fetch_typed_parms(out.vectors, nullptr);
    return;
  }
  std::string bin = std::string(model.directory.data) + out.parms.binfile.text();
  MKIO io;
  io.force_open(bin.c_str(), "r", false);
  // One open file is handed over for the whole list of sets, so it has to stay open until they
  // have been fetched.
  vectors.fetch_typed_parms(out.vectors, &io, bin.c_str());
  io.clean_close();
}

TEST_F(ModelParms, ExampleModelDirectories) {
  struct Entry {
    // The expected values are sums of powers of two, such as 0.75 and -0.25, which a float holds
    // exactly. They can be compared below without a tolerance.
    int index;
    float value;
  };
  struct Classifier {
    const char* name;
    double bias;
    const char* vectype;
    std::vector<Entry> entries;
  };
  struct Case {
    const char* dir;
    const char* kernel_type;
    int pow;
    std::vector<Classifier> classifiers;
  } cases[] = {
      {"lin", "linear", 1,
       {{"cPOS", -0.5, "weight", {{1, 1.5f}, {3, 0.75f}}},
        {"cNEG", -0.625, "weight", {{2, 1.25f}, {3, -0.5f}}},
        {"cNEU", 0, "weight", {{4, 0.25f}}}}},
      {"poly", "poly", 3,
       {{"cA", -0.05, "supvec", {{0, 0.5f}, {2, -0.25f}}},
        {"cB", 0.7, "supvec", {{1, 1.0f}, {2, -0.5f}}}}},
  };
  for (const Case& c : cases) {
    AnyParmListTable model;
    // The directory is set before anything is loaded, since the paths of the vector files are
    // built from it later.
    model.directory.init((std::string(TEST_DATA_DIR) + "/parm/" + c.dir + "/").c_str());
    model.load_parameter_table((std::string(model.directory.data) + "morka.parm").c_str());
    ModelParmCont m;
    m.init_parameters(model);
    ASSERT_EQ(m.field_sets.nitems, 1) << c.dir;
    ASSERT_EQ(m.kernel_sets.nitems, 1) << c.dir;
    EXPECT_FALSE(m.field_sets[0].zlib.value);
    EXPECT_STREQ(m.kernel_sets[0].kertype.text(), c.kernel_type);
    EXPECT_EQ(m.kernel_sets[0].pow.value, c.pow);
    EXPECT_EQ(m.kernel_sets[0].single_field, 0);

    // Counts the classifier blocks met so far and picks the expected entry, so the table above
    // must list the classifiers in the order of the file.
    int n = 0;
    for (int b = 0; b < model.blocks.nitems; b++) {
      if (!model.blocks[b].type || std::strcmp(model.blocks[b].type, "classifier") != 0) continue;
      const Classifier& want = c.classifiers[static_cast<size_t>(n++)];
      LoadedClassifier got;
      load_classifier(model, model.blocks[b], got);
      EXPECT_STREQ(got.parms.refer_name(), want.name);
      EXPECT_EQ(got.parms.get_nker(), 1);
      EXPECT_DOUBLE_EQ(got.parms.bias.value, want.bias);
      // The kernel name stored in the classifier must be that of the kernel set loaded from the
      // same file, as this name is what ties the two together.
      EXPECT_STREQ(got.parms.first_kernel("morka.parm"), m.kernel_sets[0].refer_name());
      ASSERT_EQ(got.vectors.nitems, 1) << want.name;
      const VecParmList& v = got.vectors[0];
      EXPECT_STREQ(v.vectype.text(), want.vectype);
      ASSERT_EQ(v.index_values.nitems, static_cast<int>(want.entries.size())) << want.name;
      for (int e = 0; e < v.index_values.nitems; e++) {
        EXPECT_EQ(v.index_values.data[e].index, want.entries[static_cast<size_t>(e)].index);
        EXPECT_EQ(v.index_values.data[e].value, want.entries[static_cast<size_t>(e)].value);
      }
    }
    // Without this check a model file with too few classifier blocks would pass, because the loop
    // would just compare fewer of them.
    EXPECT_EQ(n, static_cast<int>(c.classifiers.size())) << c.dir;
  }
}

}  // namespace

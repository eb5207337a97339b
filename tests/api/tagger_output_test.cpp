// The tagger's answer line: values in printf's "%g" form, checked against
// printf itself.
#include "tagger_output.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace {

std::string printf_g(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

std::string appended_g(double v) {
  std::string line = "x";  // appends after what the line holds
  append_g(line, v);
  return line.substr(1);
}

double from_bits(uint64_t b) {
  double v;
  std::memcpy(&v, &b, sizeof v);
  return v;
}

// Counts the values whose texts differ and shows the first few.
class Mismatches {
 public:
  void check(double v) {
    std::string want = printf_g(v), got = appended_g(v);
    if (want == got) return;
    if (++count_ <= 5)
      ADD_FAILURE() << "value with bits " << std::hex << bits(v) << ": printf \"" << want
                    << "\", appended \"" << got << "\"";
  }
  int count() const { return count_; }

 private:
  static uint64_t bits(double v) {
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
  }
  int count_ = 0;
};

TEST(TaggerOutput, EdgeValuesAsPrintfWritesThem) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double edges[] = {0.0, -0.0, 1.0, -1.0, 0.5, 0.1, 1e-4, 9.99999e-5, 9.999995e-5,
                          9.9999949e-5, 1e-5, 123456.0, 999999.0, 999999.5, 1e6, 1e15, 1e16,
                          1e100, 1e-100, 1234565.0, 1234575.0, 2.5e-7, 0.000123456789,
                          DBL_MAX, -DBL_MAX, DBL_MIN, DBL_TRUE_MIN, -DBL_TRUE_MIN, inf, -inf,
                          nan, -nan, 1.0 / 3, 2.0 / 3, 0.99999949999999, 0.9999995};
  Mismatches m;
  for (double v : edges) {
    m.check(v);
    m.check(std::nextafter(v, inf));
    m.check(std::nextafter(v, -inf));
  }
  EXPECT_EQ(m.count(), 0);
}

TEST(TaggerOutput, RandomValuesAsPrintfWritesThem) {
  std::mt19937_64 rng(27);
  Mismatches m;
  // Any bit pattern: every exponent, subnormals, infinities and NaNs.
  for (int i = 0; i < 200000; i++) m.check(from_bits(rng()));
  // Probabilities, as the tagger prints them, and their complements.
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int i = 0; i < 200000; i++) {
    double p = unit(rng);
    m.check(p);
    m.check(1.0 - p);
    m.check(std::ldexp(p, -static_cast<int>(rng() % 60)));
  }
  // Near halfway between two six-digit texts, where the rounding decides:
  // d.ddddd5 x 10^e and its neighbours.
  char text[40];
  for (int i = 0; i < 150000; i++) {
    int e = static_cast<int>(rng() % 40) - 20;
    std::snprintf(text, sizeof text, "%d.%05d5e%d", static_cast<int>(1 + rng() % 9),
                  static_cast<int>(rng() % 100000), e);
    double v = std::strtod(text, nullptr);
    m.check(v);
    m.check(std::nextafter(v, 0.0));
    m.check(std::nextafter(v, 1e300));
  }
  EXPECT_EQ(m.count(), 0);
}

TEST(TaggerOutput, ExactTiesAndDecadesAsPrintfWritesThem) {
  // Values whose seventh digit is an exact 5 (short binary fractions: the
  // rounding goes to the even digit), each decade's first values and those
  // just below, in both signs.
  Mismatches m;
  for (int k = 0; k <= 40; k++)
    for (int odd = 1; odd < 4096; odd += 2) {
      double v = std::ldexp(odd, -k);
      m.check(v);
      m.check(-v);
    }
  for (double v : {123456.5, 100000.5, 999999.5, 0.5, 2.5, 1.25e-3}) m.check(v);
  for (int e = -7; e <= 7; e++) {
    double d = std::pow(10.0, e);
    for (double v : {d, std::nextafter(d, 0.0), std::nextafter(d, 1e300), d * 0.9999995,
                     d * 0.99999949999, d * 1.0000005}) {
      m.check(v);
      m.check(-v);
    }
  }
  EXPECT_EQ(m.count(), 0);
}

TEST(TaggerOutput, ClassScoreIsNameColonValueSpace) {
  std::string line;
  append_class_score(line, "NN", 0.25);
  append_class_score(line, "", 1e-7);
  append_class_score(line, "VB:x", -3.0);
  EXPECT_EQ(line, "NN:0.25 :1e-07 VB:x:-3 ");
}

}  // namespace

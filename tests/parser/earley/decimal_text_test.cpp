// The fast decimal reading must give strtod's value bit for bit on every
// text it accepts, and leave the rest to strtod; the fast "%f" writing must
// give printf's bytes on every value it takes, and leave the rest to printf;
// so must the "%e" writing of whole numbers and the "%ld" writing.
#include "decimal_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <climits>
#include <cstring>
#include <random>
#include <string>

namespace {

double by_strtod(const char* text) {
  char* end;
  double x = strtod(text, &end);
  EXPECT_EQ(*end, '\0') << text;
  return x;
}

TEST(DecimalText, AcceptedFormsGiveTheValueOfStrtod) {
  const char* texts[] = {"0.29", "1", "0", "0.0", ".5", "7.", "0.1", "0.3", "123456789012345", ".000000000000001", "0.00000000000001",
                         "99999999999999.9", "3.14159265358979", "000000000000042", "0.09", "1.00"};
  for (const char* t : texts) {
    double x = -1;
    ASSERT_TRUE(decimal_text_value(t, &x)) << t;
    double y = by_strtod(t);
    EXPECT_EQ(memcmp(&x, &y, sizeof x), 0) << t << ": " << x << " against " << y;
  }
  // Every text of up to 15 digits with the point anywhere.
  std::mt19937 rng(7);
  for (int k = 0; k < 20000; k++) {
    int digits = 1 + static_cast<int>(rng() % 15);
    std::string t;
    for (int d = 0; d < digits; d++) t += static_cast<char>('0' + rng() % 10);
    t.insert(rng() % (t.size() + 1), ".");
    double x = -1;
    ASSERT_TRUE(decimal_text_value(t.c_str(), &x)) << t;
    double y = by_strtod(t.c_str());
    ASSERT_EQ(memcmp(&x, &y, sizeof x), 0) << t << ": " << x << " against " << y;
  }
}

TEST(DecimalText, OtherTextsAreLeftToStrtod) {
  const char* texts[] = {"", ".", "1..2", "1.2.3", "-0.5", "+1", " 1", "1 ", "1e3", "0x1p3", "inf", "nan", "0,5",
                         "1234567890123456", "0.1234567890123456"};
  for (const char* t : texts) {
    double x = 42;
    EXPECT_FALSE(decimal_text_value(t, &x)) << t;
    EXPECT_EQ(x, 42) << t;
  }
}

std::string by_printf_format(const char* format, double x) {
  char text[400];
  snprintf(text, sizeof text, format, x);
  return text;
}
std::string by_printf(double x) { return by_printf_format("%f", x); }
std::string by_printf_e(double x) { return by_printf_format("%e", x); }

// The text a fast writer writes, or "(printf)" when it leaves x to printf.
std::string by_writer(int (*write)(double, char*), double x) {
  char text[32];
  int n = write(x, text);
  return n == 0 ? "(printf)" : std::string(text, static_cast<size_t>(n));
}
std::string by_fixed6(double x) { return by_writer(fixed6_text, x); }
std::string by_exp6(double x) { return by_writer(exp6_text, x); }

TEST(DecimalText, FixedTextIsTheTextOfPrintf) {
  // Ties of the seventh decimal (exact in binary) round to even; the
  // sign stays on negative values that round to zero and on -0.
  const double values[] = {0, -0.0, 1, -1, 0.5, 0.0078125, 0.0234375, -0.0078125, 0.0000005, 0.0000015,
                           0.00000049999999999999995, -0.0000001, -85.693250, -85.6932495, 9.9999995,
                           99999.9999995, 0.1, 0.3, 1e-300, -1e-300, 4.9e-324, 123456.789012, 1.8446744073709552e13,
                           1.8446744073709553e13, 4503599627370495.5, 1e15 + 0.25};
  for (double x : values) EXPECT_EQ(by_fixed6(x), by_printf(x)) << x;
  // Weights as the n-best module makes them (sums of log10 of two-decimal
  // annotations), and values spread over the whole range taken.
  std::mt19937_64 rng(11);
  double weight = 0;
  for (int k = 0; k < 200000; k++) {
    weight += log10(static_cast<double>(1 + rng() % 99) / 100);
    if (k % 50 == 0) weight = 0;
    ASSERT_EQ(by_fixed6(weight), by_printf(weight)) << weight;
    double spread = std::ldexp(static_cast<double>(rng() >> 11), -1 - static_cast<int>(rng() % 110));
    if (rng() & 1) spread = -spread;
    ASSERT_EQ(by_fixed6(spread), by_printf(spread)) << spread;
  }
}

TEST(DecimalText, FixedTextLeavesLargeAndNonFiniteValuesToPrintf) {
  const double values[] = {4503599627370496.0, -4503599627370496.0, 1e300, INFINITY, -INFINITY, NAN};
  for (double x : values) EXPECT_EQ(by_fixed6(x), "(printf)") << x;
}

TEST(DecimalText, ExponentTextOfWholeNumbersIsTheTextOfPrintf) {
  // Ties of the eighth digit round to even (1234562|500 stays, 1234563|500
  // goes up); a carry moves the exponent; small numbers get zeros.
  const double values[] = {1, 7, 10, 999999, 1000000, 9999999, 10000000, 12345678, 1234562500, 1234563500, 1234562501,
                           1234562499, 9999999500, 9999998500, 99999995000000000.0, 1e9, 1e20, 1e38, 0x1p64, 0x1p127,
                           0x1.fffffffffffffp127, 4503599627370497.0, 9007199254740993.0, 123456789012345678901234.0};
  for (double x : values) EXPECT_EQ(by_exp6(x), by_printf_e(x)) << x;
  // Whole numbers of every size taken, and ties made at every exponent
  // (a seven-digit head, then a 5, then zeros, while it stays exact).
  std::mt19937_64 rng(5);
  for (int k = 0; k < 200000; k++) {
    double x = std::floor(std::ldexp(static_cast<double>(rng() >> 11), static_cast<int>(rng() % 128) - 52));
    if (x < 1) x = 1 + static_cast<double>(rng() % 1000);
    ASSERT_EQ(by_exp6(x), by_printf_e(x)) << x;
  }
  for (double head = 1000000; head < 10000000; head += 1 + static_cast<double>(rng() % 9973)) {
    for (double tie = head * 10 + 5; tie < 0x1p53; tie *= 10) ASSERT_EQ(by_exp6(tie), by_printf_e(tie)) << tie;
  }
}

TEST(DecimalText, ExponentTextLeavesOtherValuesToPrintf) {
  const double values[] = {0, -0.0, 0.5, -1, -1e20, 1e9 + 0.5, 2.25, 0x1p128, 1e300, INFINITY, -INFINITY, NAN};
  for (double x : values) EXPECT_EQ(by_exp6(x), "(printf)") << x;
}

TEST(DecimalText, LongTextIsTheTextOfPrintf) {
  const long values[] = {0, 1, -1, 9, 10, -10, 99, 1000000007, LONG_MAX, LONG_MIN, LONG_MIN + 1};
  for (long v : values) {
    char mine[20], theirs[32];
    int n = long_text(v, mine);
    snprintf(theirs, sizeof theirs, "%ld", v);
    EXPECT_EQ(std::string(mine, static_cast<size_t>(n)), theirs);
  }
}

}  // namespace

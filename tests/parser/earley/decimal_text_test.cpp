// The fast decimal reading must give strtod's value bit for bit on every
// text it accepts, and leave the rest to strtod.
#include "decimal_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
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

}  // namespace

// tagger_output.cpp: the tagger's answer line. See tagger_output.h.
#include "tagger_output.h"

#include <charconv>
#include <cmath>

namespace {
// "%g"'s precision, and room for its longest text ("-1.23457e-308" and the
// like; to_chars never writes beyond the end it is given).
constexpr int kPrecision = 6;
constexpr int kRoom = 32;

// Powers of ten that are exact doubles, 10^0 to 10^11, and the decades
// 10^-5 to 10^5 (the nearest doubles) that place a value's leading digit.
constexpr double kTens[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11};
constexpr double kDecades[] = {1e-5, 1e-4, 1e-3, 1e-2, 1e-1, 1e0, 1e1, 1e2, 1e3, 1e4, 1e5};
constexpr double kBottom = 1e-5;  // below this no fixed-point text can come out
constexpr double kTop = 1e6;      // from this on "%g" writes an exponent

// The "%g" text of v when it is fixed-point (v and its six rounded digits
// between 1e-4 and 999999) and its rounding is clear: v x 10^k, rounded once
// to a double, is within 2^-53 relative of the exact product, far less than
// the margin kept from a halfway point; any rule of rounding then gives the
// digits printf gives.  Returns the end of the text, or null to leave the
// value to the exact conversion (a near tie, an exponent form, zero, NaN,
// infinities).  Scaling by an exact power and one rounding replace the
// conversion's long arithmetic, which costs more than the rest of a line.
char* fixed_g(char* out, double v) {
  if (v < 0) {
    *out++ = '-';
    v = -v;
  }
  if (!(v >= kBottom && v < kTop)) return nullptr;
  // e: the decimal exponent of v's leading digit, so that s = v x 10^(5 - e)
  // lies in [10^5, 10^6); the decades are not exact, s settles it.
  int e = 5;
  while (e > -5 && v < kDecades[e + 5]) e--;
  double s = v * kTens[5 - e];
  if (s < 1e5) {
    e--;
    s = v * kTens[5 - e];
  } else if (s >= 1e6) {
    if (e == 5) return nullptr;
    e++;
    s = v * kTens[5 - e];
  }
  long n = static_cast<long>(s);
  double frac = s - static_cast<double>(n);
  if (std::fabs(frac - 0.5) < 1e-9) return nullptr;
  if (frac > 0.5) n++;
  if (n == 1000000) {  // 9.999995 and the like round up to the next decade
    n = 100000;
    e++;
  }
  if (e < -4 || e > 5) return nullptr;
  char digits[6];
  for (int i = 5; i >= 0; i--, n /= 10) digits[i] = static_cast<char>('0' + n % 10);
  // The six digits d0..d5 stand for d0.d1..d5 x 10^e; trailing zeros of
  // the fraction and a bare point go.
  int last = 5;
  while (last > e && last > 0 && digits[last] == '0') last--;
  if (e >= 0) {
    for (int i = 0; i <= e; i++) *out++ = digits[i];
    if (last > e) {
      *out++ = '.';
      for (int i = e + 1; i <= last; i++) *out++ = digits[i];
    }
  } else {
    *out++ = '0';
    *out++ = '.';
    for (int i = -1; i > e; i--) *out++ = '0';
    for (int i = 0; i <= last; i++) *out++ = digits[i];
  }
  return out;
}
}  // namespace

void append_g(std::string& line, double v) {
  char text[kRoom];
  char* end = fixed_g(text, v);
  if (!end) end = std::to_chars(text, text + kRoom, v, std::chars_format::general, kPrecision).ptr;
  line.append(text, end);
}

void append_class_score(std::string& line, const char* name, double v) {
  line += name;
  line += ':';
  append_g(line, v);
  line += ' ';
}

// decimal_text.h: the value of a plain decimal text, without strtod for the
// common short forms.
//
// decimal_text_value(text, &x) reads a text made only of digits with at
// most one '.', at least one digit and at most 15 digits in all.  The
// digits then form an integer below 2^53 and the fraction length k is at
// most 15, so both the integer and 10^k are exact doubles, and their
// quotient, rounded once, is the correctly rounded value strtod gives in
// the C locale.  Any other text (sign, exponent, blanks, more digits)
// answers false and leaves x alone: the caller falls back on strtod.
#pragma once

#include <cstdint>

inline bool decimal_text_value(const char* text, double* x) {
  static const double powers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  uint64_t mantissa = 0;
  int digits = 0, fraction = -1;  // fraction: digits after the '.', -1 before it
  for (const char* p = text; *p != '\0'; p++) {
    if (*p == '.') {
      if (fraction >= 0) return false;
      fraction = 0;
    } else if (*p >= '0' && *p <= '9') {
      if (++digits > 15) return false;
      mantissa = mantissa * 10 + static_cast<uint64_t>(*p - '0');
      if (fraction >= 0) fraction++;
    } else {
      return false;
    }
  }
  if (digits == 0) return false;
  *x = static_cast<double>(mantissa) / powers[fraction < 0 ? 0 : fraction];
  return true;
}

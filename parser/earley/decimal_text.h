// decimal_text.h: the value of a plain decimal text, without strtod for the
// common short forms, and the text of a weight, without printf.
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
#include <cstring>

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

// fixed6_text(x, out) writes the text printf's "%f" gives for x (six
// decimals, rounded to nearest, ties to even, "-" on every negative value
// and on -0) at out, which has room for 32 bytes, and answers its length;
// it answers 0, writing nothing, when x is not finite or |x| >= 2^52: the
// caller then uses printf.
//
// x is m * 2^e exactly, m < 2^53 and e < 0; m * 10^6 < 2^73 is exact in 128
// bits, and its quotient by 2^-e, rounded on the exact remainder, is x * 10^6
// rounded once, as printf rounds it.
inline int fixed6_text(double x, char* out) {
  uint64_t bits;
  memcpy(&bits, &x, sizeof bits);
  int biased = static_cast<int>((bits >> 52) & 0x7ff);
  if (biased == 0x7ff) return 0;
  uint64_t m = bits & ((uint64_t(1) << 52) - 1);
  int e = -1074;
  if (biased != 0) {
    m |= uint64_t(1) << 52;
    e = biased - 1075;
  }
  if (e >= 0) return 0;
  int shift = -e;
  unsigned __int128 q = 0;
  if (shift < 75) {  // else m * 10^6 < 2^73 is below half of 2^shift
    unsigned __int128 p = static_cast<unsigned __int128>(m) * 1000000u;
    q = p >> shift;
    unsigned __int128 rest = p - (q << shift), half = static_cast<unsigned __int128>(1) << (shift - 1);
    if (rest > half || (rest == half && (q & 1) != 0)) q++;
  }
  // q < 2^52 * 10^6 + 1: the units below 2^52, the decimals below 10^6.
  uint64_t units;
  unsigned decimals;
  if ((q >> 64) == 0) {  // a 64-bit division where it is enough
    uint64_t q64 = static_cast<uint64_t>(q);
    units = q64 / 1000000u;
    decimals = static_cast<unsigned>(q64 % 1000000u);
  } else {
    units = static_cast<uint64_t>(q / 1000000u);
    decimals = static_cast<unsigned>(q % 1000000u);
  }
  char digits[24];
  int n = sizeof digits;
  for (int d = 0; d < 6; d++, decimals /= 10) digits[--n] = static_cast<char>('0' + decimals % 10);
  digits[--n] = '.';
  do {
    digits[--n] = static_cast<char>('0' + units % 10);
    units /= 10;
  } while (units != 0);
  if ((bits >> 63) != 0) digits[--n] = '-';
  int length = static_cast<int>(sizeof digits) - n;
  memcpy(out, digits + n, static_cast<size_t>(length));
  return length;
}

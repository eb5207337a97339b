// decimal_text.h: the value of a plain decimal text, without strtod for the
// common short forms, and the texts of a weight, of a count and of an
// integer, without printf.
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

// The digits of v (with its sign), ending at `end`; answers where they
// start.  Room for 20 bytes before `end` holds any long.
inline char* decimal_digits(long v, char* end) {
  // The magnitude in unsigned arithmetic, which holds that of LONG_MIN too.
  unsigned long u = v < 0 ? 0ul - static_cast<unsigned long>(v) : static_cast<unsigned long>(v);
  do {
    *--end = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0);
  if (v < 0) *--end = '-';
  return end;
}

// long_text(v, out) writes the text printf's "%ld" gives for v at out, which
// has room for 20 bytes, and answers its length.
inline int long_text(long v, char* out) {
  char digits[20];
  char* first = decimal_digits(v, digits + sizeof digits);
  int length = static_cast<int>(digits + sizeof digits - first);
  memcpy(out, first, static_cast<size_t>(length));
  return length;
}

// exp6_text(x, out) writes the text printf's "%e" gives for x (seven
// significant digits, rounded to nearest, ties to even) at out, which has
// room for 16 bytes, and answers its length, when x is a whole number from
// 1 to below 2^128; it answers 0, writing nothing, for any other x: the
// caller then uses printf.
//
// Such an x is exact in 128 bits, and so are its quotient by a power of ten
// and the remainder that rounds it.
inline int exp6_text(double x, char* out) {
  if (!(x >= 1 && x < 0x1p128) || x != static_cast<double>(static_cast<unsigned __int128>(x))) return 0;
  unsigned __int128 v = static_cast<unsigned __int128>(x), power = 1;
  int exponent = 0;
  while (exponent < 38 && power * 10 <= v) {
    power *= 10;
    exponent++;
  }
  // q: the seven leading digits, rounded on what follows them.
  unsigned __int128 q;
  if (exponent <= 6) {
    q = v;
    for (int k = exponent; k < 6; k++) q *= 10;
  } else {
    unsigned __int128 scale = 1;
    for (int k = 6; k < exponent; k++) scale *= 10;
    q = v / scale;
    unsigned __int128 rest = v - q * scale, half = scale / 2;
    if (rest > half || (rest == half && (q & 1) != 0)) q++;
    if (q == 10000000) {
      q = 1000000;
      exponent++;
    }
  }
  unsigned digits = static_cast<unsigned>(q);
  out[0] = static_cast<char>('0' + digits / 1000000);
  out[1] = '.';
  for (int k = 7; k >= 2; k--, digits /= 10) out[k] = static_cast<char>('0' + digits % 10);
  out[8] = 'e';
  out[9] = '+';
  out[10] = static_cast<char>('0' + exponent / 10);
  out[11] = static_cast<char>('0' + exponent % 10);
  return 12;
}

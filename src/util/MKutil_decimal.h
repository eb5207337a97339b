// MKutil_decimal.h: decimal digits read eight bytes at a time, for the
// readers of large model files whose texts are mostly numbers.
//
// A run of up to eight digits is found and converted with a few word
// operations instead of a loop over its bytes, whose exit the processor
// cannot predict when the lengths vary.  Each reader here gives exactly the
// result of its byte-by-byte counterpart: where the text is of another form
// (or too close to the end of the readable bytes) it hands the text to that
// counterpart.
#pragma once

#include <cfloat>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "MKutil_sys.h"

namespace mkdecimal {

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ && \
    defined(FLT_EVAL_METHOD) && FLT_EVAL_METHOD == 0
constexpr bool kWordDigits = true;
#else
constexpr bool kWordDigits = false;
#endif

// The eight bytes at p, the first one in the lowest byte of the word (on a
// little-endian host, where alone the word readers are used).
inline uint64_t load8(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

// The number of decimal digits that the bytes of w start with (0 to 8).  A
// byte b is a digit when neither b + 0x46 nor b - 0x30 sets its high bit;
// the digits before the first other byte carry nothing into it, so that
// byte is flagged whatever the ones after it hold.
inline int digit_run(uint64_t w) {
  const uint64_t other =
      ((w + 0x4646464646464646ull) | (w - 0x3030303030303030ull)) & 0x8080808080808080ull;
  return other ? __builtin_ctzll(other) >> 3 : 8;
}

// The value of the first n digits of w (1 <= n <= 8): they are moved to the
// top of the word, below them zeros, and combined two, four, then eight at
// a time.
inline uint32_t digits_value(uint64_t w, int n) {
  w = (w - 0x3030303030303030ull) << (8 * (8 - n));
  w = w * 10 + (w >> 8);
  w = (((w & 0x000000FF000000FFull) * (100 + (1000000ull << 32))) +
       (((w >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32)))) >>
      32;
  return static_cast<uint32_t>(w);
}

// The values of two such runs at once, first n digits of a and first m of
// b (1 <= n, m <= 8): the same numbers as digits_value gives each.  With
// SSE2 the two words share each combining step.
inline void digits_values(uint64_t a, int n, uint64_t b, int m, uint32_t& va, uint32_t& vb) {
#if defined(__SSE2__)
  a = (a - 0x3030303030303030ull) << (8 * (8 - n));
  b = (b - 0x3030303030303030ull) << (8 * (8 - m));
  __m128i x = _mm_unpacklo_epi64(_mm_cvtsi64_si128(static_cast<long long>(a)),
                                 _mm_cvtsi64_si128(static_cast<long long>(b)));
  // Pairs: the first digit (the low byte) times 10 plus the second, in the
  // low byte of each 16-bit lane (the high byte's product is cut off).
  x = _mm_and_si128(_mm_add_epi16(_mm_mullo_epi16(x, _mm_set1_epi16(10)), _mm_srli_epi16(x, 8)),
                    _mm_set1_epi16(0xFF));
  // Fours, in 32-bit lanes, then eights (each four fits 16 bits).
  x = _mm_madd_epi16(x, _mm_set1_epi32(100 | (1 << 16)));
  x = _mm_madd_epi16(_mm_packs_epi32(x, x), _mm_set1_epi32(10000 | (1 << 16)));
  va = static_cast<uint32_t>(_mm_cvtsi128_si32(x));
  vb = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(x, 4)));
#else
  va = digits_value(a, n);
  vb = digits_value(b, m);
#endif
}

constexpr uint64_t kTens[] = {1,      10,      100,      1000,      10000,
                              100000, 1000000, 10000000, 100000000};
// Up to 10^22, the largest power of ten that is an exact double.
constexpr double kTensDouble[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                  1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// m := m followed by the digits at p, read a word at a time, p past them;
// the number of digits, or -1 (p and m then of no use) for a run of more
// than 15.  The caller must have 16 readable bytes at p.
inline int append_word_digits(const char*& p, uint64_t& m) {
  uint64_t w = load8(p);
  int n = digit_run(w);
  if (n == 0) return 0;
  m = m * kTens[n] + digits_value(w, n);
  p += n;
  if (n < 8) return n;
  w = load8(p);
  const int more = digit_run(w);
  if (more == 8) return -1;
  if (more > 0) {
    m = m * kTens[more] + digits_value(w, more);
    p += more;
  }
  return 8 + more;
}

}  // namespace mkdecimal

// parse_exact_decimal for a reader whose bytes are readable up to (not
// including) `readable`: the same answer, number and end.  A text
// [-]digits[.digits] with at most 15 digits on either side of the point,
// 19 in all, and no exponent after it is read eight bytes at a time; any
// other text, and any text that lies within 40 bytes of `readable`, goes
// to parse_exact_decimal.
inline bool parse_exact_decimal(const char* s, const char* readable, double& v, const char** end) {
  using namespace mkdecimal;
  if (!kWordDigits || readable - s < 40) return parse_exact_decimal(s, v, end);
  const char* p = s + (*s == '-');
  uint64_t m = 0;
  int whole;
  const unsigned first = static_cast<unsigned>(static_cast<unsigned char>(*p)) - '0';
  if (first <= 9 && p[1] == '.') {
    // One digit before the point, as in most weights.
    m = first;
    whole = 1;
    p++;
  } else {
    whole = append_word_digits(p, m);
    // No digit first (".5"), or a long run: the byte road.
    if (whole <= 0) return parse_exact_decimal(s, v, end);
  }
  int fraction = 0;
  if (*p == '.') {
    p++;
    fraction = append_word_digits(p, m);
    if (fraction < 0) return parse_exact_decimal(s, v, end);
  }
  // An exponent, a hexadecimal prefix, or too many digits for the exact
  // case: the byte road.
  const char c = *p;
  if (c == 'e' || c == 'E' || c == 'x' || c == 'X' || whole + fraction > 19 ||
      m > (uint64_t{1} << 53))
    return parse_exact_decimal(s, v, end);
  // m <= 2^53 and the power of ten (at most 10^15) are exact doubles, so one
  // division gives the correctly rounded number.
  double x = static_cast<double>(m);
  x = x / kTensDouble[fraction];
  v = *s == '-' ? -x : x;
  *end = p;
  return true;
}

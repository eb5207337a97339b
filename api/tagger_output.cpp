// tagger_output.cpp: the tagger's answer line. See tagger_output.h.
#include "tagger_output.h"

#include <charconv>

namespace {
// "%g"'s precision, and room for its longest text ("-1.23457e-308" and the
// like; to_chars never writes beyond the end it is given).
constexpr int kPrecision = 6;
constexpr int kRoom = 32;
}  // namespace

void append_g(std::string& line, double v) {
  char text[kRoom];
  std::to_chars_result r = std::to_chars(text, text + kRoom, v, std::chars_format::general, kPrecision);
  line.append(text, r.ptr);
}

void append_class_score(std::string& line, const char* name, double v) {
  line += name;
  line += ':';
  append_g(line, v);
  line += ' ';
}

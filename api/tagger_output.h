// tagger_output.h: the tagger's answer line, "name:value " for every printed
// class, best first, then a newline.
//
// Values are written in printf's "%g" form (the C locale, six significant
// digits, trailing zeros and a bare point dropped, "e+XX" exponents, "inf",
// "-inf", "nan", "-nan") through std::to_chars, whose general format with a
// precision is defined as that conversion; it skips printf's parse of the
// format and its locale look-up, which cost more than the digits on a short
// line.
//
//   append_g(line, v)               line += the "%g" text of v
//   append_class_score(line, n, v)  line += n ":" "%g" text of v " "
// Each costs O(length of what it appends).
#pragma once

#include <string>

void append_g(std::string& line, double v);
void append_class_score(std::string& line, const char* name, double v);

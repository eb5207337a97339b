// kdc_to_str.h: the printable form of every character code.
//
// kdc_to_str[c + 128] is the C spelling of code c, for c in -128 .. 255, so a
// signed or an unsigned byte indexes it alike (-128 .. -1 repeat 128 .. 255):
//   - 8, 9, 10, 12, 13 are "\b", "\t", "\n", "\f", "\r";
//   - the other codes 0-31 and 127-160 are a backslash and three octal digits
//     (11 is "\013"), so that a following digit never joins the escape;
//   - the double quote and the backslash get a backslash before them;
//   - every other code is the character itself.
// Used to echo source lines, to escape texts and to write generated C text.
#pragma once

extern const char* const kdc_to_str[384];

inline const char* kdc_form(char c) { return kdc_to_str[static_cast<unsigned char>(c) + 128]; }

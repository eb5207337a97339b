// tagger_options.h: the tagger's command line.
//
//   tagger -d dict -m modeldir [-n N] [-v] [operand]
//
// Options are read with getopt and the option string "d:m:n:v?"; a repeated
// option overrides the earlier one; -n is read with atoi (no validation).
// The command line is rejected, with the usage text on standard error and
// exit status 1, when an option is unknown, lacks its argument or is -?,
// when more than one operand remains, when there are two argument words or
// fewer (program name included), or when -d or -m is missing.  One operand
// is accepted and ignored.
#pragma once

struct TaggerOptions {
  const char* dict = nullptr;   // -d
  const char* model = nullptr;  // -m
  int nbest = 1;                // -n
  bool verbose = false;         // -v
};

// Decodes argv; returns only for an accepted command line.
TaggerOptions decode_tagger_options(int argc, char** argv);
// The usage text on standard error, then exit status 1.
[[noreturn]] void tagger_usage(const char* program);

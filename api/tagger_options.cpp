// tagger_options.cpp: decoding of the tagger's command line.
#include "tagger_options.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

void tagger_usage(const char* program) {
  std::fprintf(stderr,
               "Usage: %s [-opts] \nOptions:\n -n nbest output \n -m modelfile ascii model file \n"
               " -d feature dictionary file \n",
               program);
  std::exit(1);
}

TaggerOptions decode_tagger_options(int argc, char** argv) {
  TaggerOptions o;
  int errors = 0;
  int c;
  while ((c = getopt(argc, argv, "d:m:n:v?")) != -1) {
    switch (c) {
      case 'd':
        o.dict = optarg;
        break;
      case 'm':
        o.model = optarg;
        break;
      case 'n':
        o.nbest = std::atoi(optarg);
        break;
      case 'v':
        o.verbose = true;
        break;
      default:  // '?' for -?, an unknown option or a missing argument
        errors++;
        break;
    }
  }
  // Without -d or -m there is nothing to load: refuse rather than read a
  // file named by a null pointer.
  if (errors > 0 || optind + 1 < argc || argc <= 2 || !o.dict || !o.model)
    tagger_usage(argv[0]);
  return o;
}

// tagger_dictionary.cpp: the tagger's reading of a feature dictionary file
// (LoadFeats, both tables), then the n-gram features of a fixed line looked
// up in the string-keyed one.  A bad line ends the tagger with status 255:
// that road returns here through fuzz_run.
#include <cstdint>
#include <cstring>
#include <string>

#include "MKutil_vec.h"
#include "fuzz_support.h"
#include "loadfeats.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path = fuzz_write_file("dict.txt", data, size);
  fuzz_run([&] {
    HBKHashTable direct = LoadFeats(path.c_str(), 0);
    char line[] = "the cat sat on the mat , 1 2 3";
    Mvec<int> ngrams;
    GenerateUptoTrigrams(line, direct, ngrams);
    HBKHashFree(direct);
    HBKHashFree(LoadFeats(path.c_str(), 1));
  });
  return 0;
}

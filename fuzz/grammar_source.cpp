// grammar_source.cpp: the grammar compiler's reading and compiling of one
// source text (kdg_compile), with its warnings, as kdgc runs it.  A
// compiled grammar also gets the check that every terminal name looks up to
// its own code in the dictionary built for it, which kdg_compile makes.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "grammar_compiler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  fuzz_run([&] {
    kdg_grammar g;
    std::string error;
    std::vector<std::string> warnings;
    kdg_compile(text, "fuzz.kdg", 0, &g, &error, &warnings);
  });
  return 0;
}

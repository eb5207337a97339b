// kdgc: compiles a grammar source into the parser's generated table sources.
//
//   kdgc [-Werror] <grammar.kdg> <output folder>
//
// Warnings (see kdg_compile) go to standard error as "<file>:<line>:
// warning: ..." and do not stop the compilation unless -Werror is given.
// The output folder is created, with its parents, when it does not exist.
// Exit status 0 when every source was written, 1 on a bad grammar (the
// message names the file and line), a warning under -Werror or an I/O
// failure; 2 on usage.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "grammar_compiler.h"

namespace {

// Creates `dir` and the folders above it that are missing, as mkdir -p does;
// false (with the message in *error) when one cannot be made.
bool make_folder(const std::string& dir, std::string* error) {
  for (size_t end = dir.find('/', 1);; end = dir.find('/', end + 1)) {
    std::string prefix = dir.substr(0, end);
    struct stat st;
    if (!prefix.empty() && stat(prefix.c_str(), &st) != 0 && mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) {
      *error = prefix + ": cannot create the output folder: " + strerror(errno);
      return false;
    }
    if (end == std::string::npos) return true;
  }
}

// The whole text of the grammar source.  A source that cannot be opened, or
// whose reading fails (a folder, an input/output error), is refused with the
// system's reason rather than compiled as the part read so far.
bool read_source(const char* source, std::string* text, std::string* error) {
  FILE* f = fopen(source, "rb");
  if (!f) {
    *error = std::string(source) + ": error: cannot open the grammar source: " + strerror(errno);
    return false;
  }
  char block[65536];
  size_t n;
  while ((n = fread(block, 1, sizeof block, f)) > 0) text->append(block, n);
  bool failed = ferror(f) != 0;
  int reason = errno;
  fclose(f);
  if (failed) {
    *error = std::string(source) + ": error: cannot read the grammar source: " + strerror(reason);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  bool warnings_are_errors = false;
  int arg = 1;
  if (arg < argc && strcmp(argv[arg], "-Werror") == 0) {
    warnings_are_errors = true;
    arg++;
  }
  if (argc - arg != 2) {
    fprintf(stderr, "usage: kdgc [-Werror] <grammar source> <output folder>\n");
    return 2;
  }
  const char* source = argv[arg];
  const char* out_dir = argv[arg + 1];
  std::string error;
  std::string text;
  if (!read_source(source, &text, &error)) {
    fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  struct stat st;
  int stamp = stat(source, &st) == 0 ? static_cast<int>(st.st_mtime) : 0;
  kdg_grammar g;
  std::vector<std::string> warnings;
  if (!kdg_compile(text, source, stamp, &g, &error, &warnings)) {
    fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  for (const std::string& w : warnings) fprintf(stderr, "%s\n", w.c_str());
  if (warnings_are_errors && !warnings.empty()) {
    fprintf(stderr, "%s: error: %zu warning%s treated as errors (-Werror)\n", source, warnings.size(),
            warnings.size() == 1 ? "" : "s");
    return 1;
  }
  if (!make_folder(out_dir, &error) || !kdg_write_sources(g, source, out_dir, &error)) {
    fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  return 0;
}

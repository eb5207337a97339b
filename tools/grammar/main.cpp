// kdgc: compiles a grammar source into the parser's generated table sources.
//
//   kdgc <grammar.kdg> <output folder>
//
// Exit status 0 when every source was written, 1 on a bad grammar (the
// message names the file and line) or an I/O failure; 2 on usage.
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "grammar_compiler.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: kdgc <grammar source> <output folder>\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    fprintf(stderr, "%s: error: cannot open the grammar source\n", argv[1]);
    return 1;
  }
  std::ostringstream text;
  text << in.rdbuf();
  struct stat st;
  int stamp = stat(argv[1], &st) == 0 ? static_cast<int>(st.st_mtime) : 0;
  kdg_grammar g;
  std::string error;
  if (!kdg_compile(text.str(), argv[1], stamp, &g, &error) || !kdg_write_sources(g, argv[1], argv[2], &error)) {
    fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  return 0;
}

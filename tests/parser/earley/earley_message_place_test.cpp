// The recogniser's message names the place of the rejected sentence's end
// token in the input, in every input language: the parser program runs on
// an input whose first sentence is parsed and whose second is not (the
// right-hand-side sequence check leaves it no production, so the recovery
// cannot repair it).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct place_case {
  const char* option;
  const char* input;
  const char* place;  // what follows the file name
};

const place_case places[] = {
    // The end line closes the sentence.
    {"-udag", "# two sentences\n##DAG BEGIN\n1 tPN 2\n2 tV 3\n##DAG END\n##DAG BEGIN\n1 tV 2\n2 tPN 3\n##DAG END\n",
     ", line 9: column 1: "},
    {"-sdag", "##SDAG BEGIN\nMary ( tPN ) sleeps ( tV )\n##SDAG END\n##SDAG BEGIN\nsleeps ( tV )\nMary ( tPN )\n"
              "##SDAG END\n",
     ", line 7: column 1: "},
    // The end of the input closes the last sentence.
    {"-string", "tPN tV\n##DAG END\n\n  tV tPN\n", ", line 5: column 1: "},
    // The end of the expression's line.
    {"-dag", "tPN tV\n  tV  ( tPN | tN )\n", ", line 2: column 19: "},
};

std::string stderr_of(const std::string& option, const std::string& file) {
  std::string command = std::string(PARSER_PROGRAM) + " -nt -crs 1 " + option + " " + file + " 2>&1 >/dev/null";
  FILE* p = popen(command.c_str(), "r");
  EXPECT_NE(p, nullptr);
  if (p == nullptr) return "";
  std::string text;
  char buf[4096];
  size_t got;
  while ((got = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, got);
  pclose(p);
  return text;
}

TEST(RecogniserMessage, NamesTheLineAndColumnOfTheSentenceEnd) {
  for (const place_case& c : places) {
    SCOPED_TRACE(c.option);
    char name[] = "/tmp/earley_place_XXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    FILE* f = fdopen(fd, "w");
    fputs(c.input, f);
    fclose(f);
    std::string err = stderr_of(c.option, name);
    remove(name);
    const std::string line = std::string(name) + c.place + "Error:\tParsing stops on end of file.\n";
    EXPECT_NE(err.find(line), std::string::npos) << err;
    EXPECT_EQ(err.find("Parsing stops"), err.rfind("Parsing stops")) << err;  // the second sentence only
  }
}

}  // namespace

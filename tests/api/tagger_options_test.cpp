// The tagger's command line: accepted forms and every rejection.
#include "tagger_options.h"

#include <unistd.h>

#include <string>
#include <vector>

#include "util_test_support.h"

namespace {

// Feeds word lists to decode_tagger_options and compares the returned fields or, for rejected
// lines, the exit status and the exact usage text. decode turns a list into an argv and resets
// getopt's global state first, so the cases do not depend on their order.
const char* kUsage =
    "Usage: tagger [-opts] \nOptions:\n -n nbest output \n -m modelfile ascii model file \n"
    " -d feature dictionary file \n";

// argv points into the strings of words, which the caller keeps alive while it reads the result.
// The closing null pointer matches the argv that main receives and is not counted in argc.
TaggerOptions decode(std::vector<std::string>& words) {
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(&w[0]);
  argv.push_back(nullptr);
  // getopt leaves optind where the previous scan ended; without this reset the next case would
  // start there.
  optind = 1;
  opterr = 0;  // getopt's own diagnostics are not under test here
  return decode_tagger_options(static_cast<int>(words.size()), argv.data());
}

TEST(TaggerOptions, Accepted) {
  struct Case {
    std::vector<std::string> args;
    int nbest;
    bool verbose;
  } cases[] = {
      {{"tagger", "-m", "dir", "-d", "dict"}, 1, false},
      {{"tagger", "-m", "dir", "-d", "dict", "extra"}, 1, false},  // one operand ignored
      {{"tagger", "-m", "dir", "x", "-d", "dict"}, 1, false},      // operands are permuted
      {{"tagger", "-mdir", "-ddict", "-n", "3", "-v"}, 3, true},
      {{"tagger", "-m", "dir", "-d", "dict", "-n", "x"}, 0, false},
      {{"tagger", "-m", "dir", "-d", "dict", "-n", "-3", "-n", "2"}, 2, false},
  };
  for (Case& c : cases) {
    TaggerOptions o = decode(c.args);
    EXPECT_STREQ(o.model, "dir");
    EXPECT_STREQ(o.dict, "dict");
    EXPECT_EQ(o.nbest, c.nbest);
    EXPECT_EQ(o.verbose, c.verbose);
  }
}

TEST(TaggerOptions, RejectedWithUsageAndStatus1) {
  std::vector<std::vector<std::string>> cases = {
      {"tagger", "-v"},
      {"tagger", "-mdir"},
      {"tagger", "-?"},
      {"tagger", "-m", "dir", "-d", "dict", "a", "b"},
      {"tagger", "-m", "dir", "-d", "dict", "-x"},
      {"tagger", "-m", "dir", "-d"},
      {"tagger", "-m", "dir", "-n", "2"},   // no dictionary
      {"tagger", "-d", "dict", "-v"},       // no model directory
  };
  // EXPECT_EXIT runs decode in a child process, so the exit does not end the test run.
  for (auto& c : cases)
    EXPECT_EXIT(decode(c), testing::ExitedWithCode(1), exactly(kUsage)) << c[1];
}

}  // namespace

// A sentence sure to be refused for its size is read on without being kept,
// in every language, and so are the duplicate alternatives of a sentence
// DAG's word past the first 128 under -mis: the parser program's peak memory
// on such a sentence does not grow with the sentence's length.  Each case runs the program on a sentence and on one 8
// times as long; the peaks (the child's maximum resident size) may differ
// by little, where keeping the sentence would take some tens of bytes per
// byte of input.  Relative, so that it holds in the sanitizer build too.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The peak resident KiB of the parser program run with `args` on `file`
// (its outputs to /dev/null); -1 when it did not end with `status`.
long peak_kib(const std::vector<std::string>& args, const std::string& file, int status) {
  pid_t child = fork();
  if (child == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(PARSER_PROGRAM));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(const_cast<char*>(file.c_str()));
    argv.push_back(nullptr);
    execv(PARSER_PROGRAM, argv.data());
    _exit(127);
  }
  int got = 0;
  rusage usage = {};
  if (child < 0 || wait4(child, &got, 0, &usage) != child) return -1;
  if (!WIFEXITED(got) || WEXITSTATUS(got) != status) return -1;
  return usage.ru_maxrss;
}

std::string write_input(const std::string& name, const std::string& text) {
  std::string path = testing::TempDir() + name + "_" + std::to_string(getpid());
  FILE* f = fopen(path.c_str(), "w");
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
  return path;
}

// An expression of `words` words (refused past 8,190), between two good ones.
std::string expression(int words) {
  std::string s = "tN tV\n";
  for (int k = 0; k < words; k++) s += "w" + std::to_string(k) + " ";
  return s + "\ntPRO tV\n";
}

// A sentence DAG of `positions` positions of two known terminals and an
// unknown one (refused under -mis 100), between two good ones.
std::string sentence_dag(int positions) {
  std::string s = "##SDAG BEGIN\nshe ( tPRO ) sees ( tV )\n##SDAG END\n##SDAG BEGIN\n";
  for (int k = 0; k < positions; k++) s += "w" + std::to_string(k) + " ( tN tV tZZ ) ";
  return s + "\n##SDAG END\n##SDAG BEGIN\nMary ( tPN ) sleeps ( tV )\n##SDAG END\n";
}

// An unfolded DAG of `transitions` transitions on one line (each state a
// text of its own), refused under -mis 100, between two good ones.
std::string unfolded_line(int transitions) {
  std::string s = "##DAG BEGIN\n1 tPRO 2\n2 tV 3\n##DAG END\n##DAG BEGIN\n";
  for (int k = 1; k <= transitions; k++) s += std::to_string(k) + " tN " + std::to_string(k + 1) + " ";
  return s + "\n##DAG END\n##DAG BEGIN\n1 tPN 2\n2 tV 3\n##DAG END\n";
}

// A plain sequence of `words` words on one line, refused under -mis 100,
// between two good ones.
std::string plain_line(int words) {
  std::string s = "tPRO tV\n##DAG END\n";
  for (int k = 0; k < words; k++) s += k % 3 ? "tN " : "tV ";
  return s + "\n##DAG END\ntPN tV\n##DAG END\n";
}

// A sentence DAG whose last word has `alternatives` duplicate
// alternatives: one pair, so that -mis 100 keeps it, and it parses.
std::string duplicate_word(int alternatives) {
  std::string s = "##SDAG BEGIN\nshe ( tPRO ) sleeps (";
  for (int k = 0; k < alternatives; k++) s += k % 2 ? " tV" : " tV [|0.5|]";
  return s + " )\n##SDAG END\n##SDAG BEGIN\nMary ( tPN ) sleeps ( tV )\n##SDAG END\n";
}

TEST(OversizedSentence, PeakMemoryDoesNotGrowWithItsLength) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string (*input)(int);
    int size;  // the shorter one's words or positions
    int status;
  } cases[] = {
      {"expression", {"-nt", "-dag"}, expression, 150000, 0},
      {"sentence_dag", {"-nt", "-sdag", "-mis", "100"}, sentence_dag, 60000, 0},
      {"unfolded_line", {"-nt", "-udag", "-mis", "100"}, unfolded_line, 60000, 0},
      {"plain_line", {"-nt", "-string", "-mis", "100"}, plain_line, 300000, 0},
      {"duplicate_word", {"-nt", "-sdag", "-mis", "100", "-m", "nu"}, duplicate_word, 150000, 0},
  };
  for (const Case& c : cases) {
    std::string shorter = c.input(c.size), longer = c.input(8 * c.size);
    std::string a = write_input(std::string(c.name) + "_1", shorter);
    std::string b = write_input(std::string(c.name) + "_8", longer);
    long peak_a = peak_kib(c.args, a, c.status), peak_b = peak_kib(c.args, b, c.status);
    remove(a.c_str());
    remove(b.c_str());
    ASSERT_GT(peak_a, 0) << c.name;
    ASSERT_GT(peak_b, 0) << c.name;
    // Some 10 MB more input: kept, it would take hundreds of MB more.
    const long more_input_kib = static_cast<long>(longer.size() - shorter.size()) / 1024;
    EXPECT_LT(peak_b - peak_a, more_input_kib / 4) << c.name << ": " << peak_a << " KiB, then " << peak_b << " KiB";
  }
}

}  // namespace

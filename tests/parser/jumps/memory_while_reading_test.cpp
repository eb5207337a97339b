// An allocation refused while a sentence is read (its tokens, their texts,
// comments, the size watch's buffers; for an expression its parse too)
// abandons that sentence: the reader skips its rest, and the sentences
// around it give what they give without it.  Each allocation of the
// sentence's reading is refused in turn, in each input language, and a
// token text past a lowered bound costs its sentence the same way.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kdearley_main.h"
#include "kderr.h"
#include "kdmem.h"
#include "kdscan.h"
#include "kdsrc.h"
#include "stderr_capture.h"

namespace {

// The allocation to refuse: the n-th one made while an abandon can jump
// (signature mode on) and the scanner is on line `line` of the input,
// which only the middle sentence has.  `refused` counts the refusals.
int refuse_line = 0;
long refuse_at = 0, seen = 0, refused = 0;

bool refuse_nth_on_line(size_t) {
  if (!mem_signature_mode || kdsrcmngr.line != refuse_line) return false;
  if (++seen != refuse_at) return false;
  refused++;
  return true;
}

struct Printed {
  std::string out, err;
};

Printed run(const std::string& text, std::vector<std::string> options) {
  char dir[] = "/tmp/memory_while_reading_XXXXXX";
  EXPECT_NE(mkdtemp(dir), nullptr);
  std::string path = std::string(dir) + "/in";
  std::ofstream(path, std::ios::binary) << text;
  FILE *out = tmpfile(), *err = tmpfile();
  FILE *saved_out = kdstdout, *saved_err = kdstderr;
  kdstdout = out;
  kdstderr = err;
  kdtty_is_stderr = true;
  options.insert(options.begin(), {"parser", "-nt", "-m", "nu"});
  std::vector<char*> argv;
  for (std::string& o : options) argv.push_back(&o[0]);
  argv.push_back(nullptr);
  kdearley_options(static_cast<int>(argv.size()) - 1, argv.data());
  kderrmngr.nbmess[0] = kderrmngr.nbmess[1] = kderrmngr.nbmess[2] = 0;
  earley_run(path.c_str());
  kdstdout = saved_out;
  kdstderr = saved_err;
  Printed r{file_contents(out), file_contents(err)};
  fclose(out);
  fclose(err);
  std::string cmd = std::string("rm -rf ") + dir;
  EXPECT_EQ(system(cmd.c_str()), 0);
  return r;
}

long count(const std::string& text, const std::string& what) {
  long n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

// What a run prints for the first and last sentences alone, with the two
// end lines of an abandoned sentence between them.
std::string with_abandoned_between(const std::string& first_and_last) {
  const std::string end = "...NEW...//...NEW...//...NEW...\n...NEW...//...NEW...//...NEW...\n";
  const size_t cut = first_and_last.find(end);
  EXPECT_NE(cut, std::string::npos);
  return first_and_last.substr(0, cut + end.size()) + end + first_and_last.substr(cut + end.size());
}

// The three sentences of a case: the middle one is on line `line`, two
// lines after the first one's end (the scanner is on the next line while
// the first one is parsed); `middle` holds "@" where its long token goes.
struct Language {
  const char* option;
  std::string first, middle, last;
  int line;
  const char* abandon_at;  // where the abandon's warning is located
};

std::string words(int n, const char* format) {
  std::string s;
  char word[64];
  for (int k = 1; k <= n; k++) {
    snprintf(word, sizeof word, format, k, k + 1);
    s += word;
  }
  return s;
}

std::vector<Language> languages() {
  return {
      {"-sdag", "##SDAG BEGIN\nMary ( tPN ) sleeps ( tV )\n##SDAG END\n",
       "##SDAG BEGIN\n{ a comment } @ ( tN ) \"a quoted form\" ( tN ) " + words(17000, "w%d ( tN ) ") +
           "\n##SDAG END\n",
       "##SDAG BEGIN\nJohn ( tPN ) sleeps ( tV )\n##SDAG END\n", 5, "line 4: column 1: Warning:"},
      {"-udag", "##DAG BEGIN\n1 tPN 2\n2 tV 3\n##DAG END\n", "##DAG BEGIN\n1 @ 2 " + words(9000, "%d tN %d ") + "\n##DAG END\n",
       "##DAG BEGIN\n1 tPRO 2\n2 tV 3\n##DAG END\n", 6, "line 5: column 1: Warning:"},
      {"-string", "tPN tV\n##DAG END\n", "\n@ " + words(3000, "tN ") + "\n##DAG END\n", "tPRO tV\n##DAG END\n", 4,
       "line 4: column 1: Warning:"},
      {"-dag", "tPN tV\n", "\n@ " + words(3000, "( tN | tDET ) ") + "\n", "tPRO tV\n", 3, "line 3: column 1: Warning:"},
  };
}

std::string middle_with(const Language& l, const std::string& token) {
  std::string m = l.middle;
  return m.replace(m.find('@'), 1, token);
}

TEST(MemoryWhileReading, EachRefusedAllocationAbandonsOnlyItsSentence) {
  for (const Language& l : languages()) {
    SCOPED_TRACE(l.option);
    const Printed alone = run(l.first + l.last, {l.option});
    const std::string want = with_abandoned_between(alone.out);
    const std::string text = l.first + middle_with(l, std::string(3000, 'x')) + l.last;
    refuse_line = l.line;
    kdmem_refuse_hook = refuse_nth_on_line;
    long k = 1;
    for (;; k++) {
      refuse_at = k;
      seen = refused = 0;
      const Printed r = run(text, {l.option});
      if (refused == 0) break;
      SCOPED_TRACE("allocation " + std::to_string(k) + " refused");
      EXPECT_EQ(r.out, want);
      EXPECT_EQ(count(r.err, "NO MORE ALLOCATION POSSIBLE..."), 1) << r.err;
      EXPECT_EQ(count(r.err, "Sentence abandoned: memory exhausted."), 1) << r.err;
      EXPECT_NE(r.err.find(std::string(l.abandon_at) + "\tSentence abandoned: memory exhausted."), std::string::npos)
          << r.err;
      if (HasFailure()) break;
    }
    kdmem_refuse_hook = nullptr;
    // The sentence's reading allocates: the sweep refused something.
    EXPECT_GT(k, 5);
  }
}

TEST(MemoryWhileReading, ATokenPastTheBoundCostsItsSentence) {
  const size_t saved = kds_text_bound;
  kds_text_bound = 2000;
  for (const Language& l : languages()) {
    SCOPED_TRACE(l.option);
    const Printed alone = run(l.first + l.last, {l.option});
    // At the bound the token is read (its sentence is then parsed); one
    // byte more and the sentence is skipped, with an error at the token.
    const Printed at_bound = run(l.first + middle_with(l, std::string(2000, 'x')) + l.last, {l.option});
    EXPECT_EQ(count(at_bound.err, "longer than"), 0) << at_bound.err;
    const Printed past = run(l.first + middle_with(l, std::string(2001, 'x')) + l.last, {l.option});
    EXPECT_EQ(past.out, with_abandoned_between(alone.out));
    EXPECT_EQ(count(past.err, "This token is longer than 2000 bytes (\"xxxx"), 1) << past.err;
    EXPECT_EQ(count(past.err, "Sentence abandoned"), 0) << past.err;
  }
  kds_text_bound = saved;
}

}  // namespace

namespace {

// Refuses the first allocation of the middle sentence's line, and every
// one after it: the free that the abandon runs finds no memory either.
bool refuse_from_line_on(size_t) {
  if (refused == 0 && (!mem_signature_mode || kdsrcmngr.line != refuse_line)) return false;
  refused++;
  return true;
}

}  // namespace

TEST(MemoryWhileReadingDeathTest, AnAbandonWhoseFreeFindsNoMemoryEndsTheRun) {
  // The free's own bookkeeping runs outside signature mode: its refused
  // allocation ends the run (status 3) instead of jumping back to the loop,
  // which would free again, for ever.
  const Language l = languages()[0];
  EXPECT_EXIT(
      {
        refuse_line = l.line;
        refused = 0;
        kdmem_refuse_hook = refuse_from_line_on;
        run(l.first + middle_with(l, "x") + l.last, {l.option});
      },
      testing::ExitedWithCode(3), "");
}

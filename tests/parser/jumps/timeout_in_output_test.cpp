// A time-out that arrives inside a C library call (a write, a close, a
// formatting, an allocation) must not jump out of it: the call holds its
// stream's lock, and the next call on that stream would wait for it for
// ever.  These runs raise the sentence's CPU time-out from inside such
// calls, at one call after another of a first sentence, on every output
// road (the forest printed as it is built, the XML forest and tree, the
// yield, the forest listing, the trees, the dependency lists, timing lines,
// messages with their source echo, and the runs that print no module's
// output, -ns and -ptn), through the program's driver.  The
// raise happens in the guard's hook (kdmem.h), which runs inside every
// guarded call and inside the checked outputs' writer, where stdio holds
// the stream's lock.  Each run must come back from every raise (no jump out
// of the call), finish, and give the sentences after the first the output
// they have in a run without the time-out, on both streams.
#include <gtest/gtest.h>

#include <sys/time.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kdearley_main.h"
#include "kderr.h"
#include "kdmem.h"
#include "kdstream.h"

namespace {

// The call of the run, counted from 1 among those made while a sentence is
// guarded (its CPU time-out armed, its memory logged), at which the hook
// raises the time-out; 0 counts without raising.
long raise_at = 0;
long guarded_calls = 0;
int raised = 0;
int returned = 0;

bool sentence_is_guarded() {
  if (!mem_signature_mode) return false;
  itimerval v;
  return getitimer(ITIMER_VIRTUAL, &v) == 0 && (v.it_value.tv_sec != 0 || v.it_value.tv_usec != 0);
}

void hook() {
  if (!sentence_is_guarded()) return;
  if (++guarded_calls != raise_at) return;
  raised++;
  raise(SIGVTALRM);
  // Not reached when the handler jumped out of the call.
  returned++;
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct RunResult {
  std::string out, err;
  long calls;  // guarded calls made while a sentence was guarded
};

// One input file through the driver with the shipped grammar; standard
// output and standard error are checked outputs (kdstream.h), as in the
// program.
RunResult run(const std::string& text, std::vector<std::string> options, long at) {
  char dir[] = "/tmp/timeout_in_output_XXXXXX";
  EXPECT_NE(mkdtemp(dir), nullptr);
  const std::string base(dir);
  std::ofstream(base + "/in", std::ios::binary) << text;
  FILE *saved_out = kdstdout, *saved_err = kdstderr;
  kdstdout = kdstream_create((base + "/out").c_str(), false);
  kdstderr = kdstream_create((base + "/err").c_str(), false);
  EXPECT_NE(kdstdout, nullptr);
  EXPECT_NE(kdstderr, nullptr);
  kdtty_is_stderr = true;
  // A time-out far past the run: armed around every sentence, due only
  // when the hook raises it.
  options.insert(options.begin(), {"parser", "-vto", "100"});
  std::vector<char*> argv;
  for (std::string& o : options) argv.push_back(&o[0]);
  argv.push_back(nullptr);
  raise_at = at;
  guarded_calls = 0;
  kdguarded_call_hook = hook;
  kdearley_options(static_cast<int>(argv.size()) - 1, argv.data());
  kderrmngr.nbmess[0] = kderrmngr.nbmess[1] = kderrmngr.nbmess[2] = 0;
  earley_run((base + "/in").c_str());
  kdguarded_call_hook = nullptr;
  fclose(kdstdout);
  fclose(kdstderr);
  kdstdout = saved_out;
  kdstderr = saved_err;
  // The messages name the input by its path, which changes from run to run.
  std::string err = slurp(base + "/err");
  for (size_t at; (at = err.find(base)) != std::string::npos;) err.erase(at, base.size());
  RunResult r{slurp(base + "/out"), err, guarded_calls};
  std::string cmd = "rm -rf " + base;
  EXPECT_EQ(system(cmd.c_str()), 0);
  return r;
}

// A first sentence of words with 6 classes each; one with a name the
// grammar lacks (a message and its source echo); and two last sentences
// whose outputs are compared: one repaired (its messages show that it was
// parsed where nothing goes to standard output) and a short one.  The
// time-out held off is due again a microsecond of CPU time after the call,
// which the system counts at its next clock tick: it abandons the first
// sentence when that sentence still runs then (as a raise early in the
// printed forest does), and is disarmed with the sentence's end otherwise.
std::string ambiguous(int words) {
  std::string s = "##SDAG BEGIN\n";
  for (int i = 0; i < words; i++) s += "w" + std::to_string(i) + " ( tN tV tADJ tP tDET tCO ) ";
  return s + "\n##SDAG END\n";
}
const std::string unknown = "##SDAG BEGIN\nshe ( tPRO ) sees ( tV tZZ ) her ( tPRO )\n##SDAG END\n";
// Repaired: its messages are written while it is guarded.
const std::string repaired =
    "##SDAG BEGIN\nshe ( tPRO ) sees ( tV tN ) sees ( tV tN ) a ( tDET ) sees ( tV ) tV ( tV )\n##SDAG END\n";
const std::string last =
    "##SDAG BEGIN\nMary ( tPN ) sleeps ( tV ) sleeps ( tV )\n##SDAG END\n"
    "##SDAG BEGIN\nMary ( tPN ) sleeps ( tV )\n##SDAG END\n";

TEST(TimeoutInOutput, ARaiseInsideAnyCallIsHeldOffAndTheNextSentenceRuns) {
  struct Case {
    const char* road;
    std::string first;
    std::vector<std::string> options;
    const char* last_mark;  // in the last sentence's standard output (null: none)
  } cases[] = {
      {"forest printed as built", ambiguous(12), {"-nt", "-sdag", "-pp", "-m", "nu"}, "sleeps"},
      {"XML forest", ambiguous(20), {"-nt", "-sdag", "-m", "nxu"}, "sleeps"},
      {"XML tree", ambiguous(20), {"-nt", "-sdag", "-m", "nXu"}, "sleeps"},
      {"yield as an expression", ambiguous(20), {"-nt", "-sdag", "-m", "ndu"}, "sleeps"},
      {"tagged yield", ambiguous(12), {"-nt", "-sdag", "-td", "-m", "nu"}, "sleeps"},
      {"forest listing and trees", ambiguous(20), {"-nt", "-sdag", "-m", "nFtu", "-n", "3"}, "sleeps"},
      {"dependency lists", ambiguous(20), {"-nt", "-sdag", "-m", "nu", "-n", "3"}, "sleeps"},
      {"timing lines", ambiguous(20), {"-t", "-sdag", "-m", "nu"}, "sleeps"},
      {"messages and source echo", unknown, {"-nt", "-sdag", "-m", "nu"}, "sleeps"},
      // No module runs: the sentences are guarded all the same.
      {"no module, forest printed", ambiguous(12), {"-nt", "-sdag", "-ns", "-pp"}, "= \"tPN\"[1..2] ;"},
      {"no module, tagged yield", ambiguous(10), {"-nt", "-sdag", "-ns", "-td"}, "tPN__tPN"},
      {"no module, a map given, repairs", repaired, {"-nt", "-sdag", "-ns", "-m", "nu"}, nullptr},
      {"tree count, forest printed", ambiguous(12), {"-nt", "-sdag", "-ptn", "-pp"}, "TreeCount=1)"},
      {"tree count, tagged yield", ambiguous(10), {"-nt", "-sdag", "-ptn", "-td"}, "tPN__tPN"},
      {"tree count, a map given, repairs", repaired, {"-nt", "-sdag", "-ptn", "-m", "nu"}, "TreeCount=1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.road);
    const RunResult alone = run(c.first, c.options, 0);
    const RunResult both = run(c.first + last, c.options, 0);
    ASSERT_GT(alone.calls, 0);
    ASSERT_EQ(both.out.compare(0, alone.out.size(), alone.out), 0) << "the outputs follow the sentences";
    const std::string last_out = both.out.substr(alone.out.size());
    // The timing lines' figures change from run to run, and the run's
    // total ends the messages.
    const bool is_timed = std::find(c.options.begin(), c.options.end(), "-t") != c.options.end();
    if (!is_timed) {
      ASSERT_EQ(both.err.compare(0, alone.err.size(), alone.err), 0) << "the messages follow the sentences";
    }
    const std::string last_err = is_timed ? "" : both.err.substr(alone.err.size());
    if (c.last_mark != nullptr) {
      ASSERT_NE(last_out.find(c.last_mark), std::string::npos) << last_out;
    }
    if (!is_timed) {
      ASSERT_NE(last_err.find("Global Earley recovery replaces"), std::string::npos) << last_err;
    }
    // Raises spread over the first sentence's guarded calls, its first and
    // last included.
    const long steps = 10;
    for (long s = 0; s <= steps; s++) {
      const long at = 1 + s * (alone.calls - 1) / steps;
      raised = returned = 0;
      const RunResult r = run(c.first + last, c.options, at);
      EXPECT_EQ(raised, 1) << "call " << at;
      EXPECT_EQ(returned, raised) << "a jump left call " << at << " of " << alone.calls;
      ASSERT_GE(r.out.size(), last_out.size());
      EXPECT_EQ(r.out.substr(r.out.size() - last_out.size()), last_out) << "call " << at;
      ASSERT_GE(r.err.size(), last_err.size());
      EXPECT_EQ(r.err.substr(r.err.size() - last_err.size()), last_err) << "call " << at;
    }
  }
}

}  // namespace

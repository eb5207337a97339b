// bench_output_passes: the forest output passes against the parse itself,
// on the scale grammar's sampled sentences (scale_grammar.cmake).
//
// The parser runs in process as its driver does (options, modules, the
// sentence-DAG reader over the whole file); the module manager's pass hook
// is timed in process CPU time, everything else counts as the parse
// (reading, lexicalizer, recogniser, reducer, forest, the manager's init and
// final).  Maps: x the XML forest, X the XML unique tree, d the yield
// automaton printed as a regular expression; the XML and the expression go
// to /dev/null.  Each figure is the smallest of three runs.
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "for_semact.h"
#include "kdearley_main.h"
#include "kderr.h"
#include "output_semact.h"

namespace {

double cpu_now() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

struct times {
  double pass, parse;
};

times spent;
bool (*real_pass)();

bool timed_pass() {
  double t = cpu_now();
  bool result = real_pass();
  spent.pass += cpu_now() - t;
  return result;
}

times one_run(const char* map) {
  std::vector<char*> argv = {const_cast<char*>("bench_output_passes"), const_cast<char*>("-sdag"),
                             const_cast<char*>("-nt"),                  const_cast<char*>("-m"),
                             const_cast<char*>(map),                    const_cast<char*>("-xml"),
                             const_cast<char*>("/dev/null"),            const_cast<char*>("-odag"),
                             const_cast<char*>("/dev/null"),            nullptr};
  // The layers' hooks, as the program's driver installs them.
  kdearley_install_hooks();
  kdearley_options(static_cast<int>(argv.size()) - 1, argv.data());
  real_pass = for_semact.pass;
  for_semact.pass = timed_pass;
  spent = {};
  double t = cpu_now();
  earley_run(SCALE_SENTENCES);
  output_semact_end_run();
  spent.parse = cpu_now() - t - spent.pass;
  return spent;
}

times best_of_three(const char* map) {
  times best = one_run(map);
  for (int r = 1; r < 3; r++) {
    times t = one_run(map);
    if (t.pass < best.pass) best.pass = t.pass;
    if (t.parse < best.parse) best.parse = t.parse;
  }
  return best;
}

}  // namespace

int main() {
  kdtty_is_stderr = true;
  kdstdout = fopen("/dev/null", "w");
  kdstderr = fopen("/dev/null", "w");
  printf("forest output passes on %s\n", SCALE_SENTENCES);
  printf("CPU ms summed over the sentences (best of 3 runs each)\n");
  printf("%-4s %9s %9s %10s\n", "map", "parse", "pass", "pass/parse");
  for (const char* map : {"x", "X", "d"}) {
    times t = best_of_three(map);
    printf("%-4s %9.1f %9.1f %9.2f%%\n", map, 1000 * t.parse, 1000 * t.pass, 100 * t.pass / t.parse);
  }
  return 0;
}

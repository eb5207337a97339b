// bench_nbest_passes: the n-best and dependency passes against the parse
// itself, on the scale grammar's sampled sentences (scale_grammar.cmake).
//
// The parser runs in process as its driver does (options, modules, the
// sentence-DAG reader over the whole file), with the module manager's
// per-sentence hooks timed one by one in process CPU time:
//   init   the manager's sentence start (saving the forest state)
//   pass   the module map: with "n" the n-best pass, with "nu" the n-best
//          and the dependency passes
//   final  every module's end of sentence (freeing its tables; the
//          dependency output's sentence end)
//   parse  everything else: reading, lexicalizer, recogniser, reducer,
//          forest
// For k = 1, 10 and 100, maps "n" and "nu", each figure is the smallest of
// three runs.  The dependency pass is the "nu" pass less the "n" pass.
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "for_semact.h"
#include "kdearley_main.h"
#include "kderr.h"

namespace {

double cpu_now() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

struct times {
  double init, pass, final, parse;
};

times spent;
void (*real_init)();
bool (*real_pass)();
void (*real_final)();

void timed_init() {
  double t = cpu_now();
  real_init();
  spent.init += cpu_now() - t;
}

bool timed_pass() {
  double t = cpu_now();
  bool result = real_pass();
  spent.pass += cpu_now() - t;
  return result;
}

void timed_final() {
  double t = cpu_now();
  real_final();
  spent.final += cpu_now() - t;
}

times one_run(const char* map, int k) {
  std::string k_text = std::to_string(k);
  std::vector<char*> argv = {const_cast<char*>("bench_nbest_passes"), const_cast<char*>("-sdag"),
                             const_cast<char*>("-nt"),                const_cast<char*>("-m"),
                             const_cast<char*>(map),                  const_cast<char*>("-n"),
                             const_cast<char*>(k_text.c_str()),       nullptr};
  kdearley_install_hooks();
  kdearley_options(static_cast<int>(argv.size()) - 1, argv.data());
  real_init = for_semact.init;
  real_pass = for_semact.pass;
  real_final = for_semact.final;
  for_semact.init = timed_init;
  for_semact.pass = timed_pass;
  for_semact.final = timed_final;
  spent = {};
  double t = cpu_now();
  earley_run(SCALE_SENTENCES);
  spent.parse = cpu_now() - t - spent.init - spent.pass - spent.final;
  return spent;
}

times best_of_three(const char* map, int k) {
  times best = one_run(map, k);
  for (int r = 1; r < 3; r++) {
    times t = one_run(map, k);
    if (t.init < best.init) best.init = t.init;
    if (t.pass < best.pass) best.pass = t.pass;
    if (t.final < best.final) best.final = t.final;
    if (t.parse < best.parse) best.parse = t.parse;
  }
  return best;
}

}  // namespace

int main() {
  kdtty_is_stderr = true;
  kdstdout = fopen("/dev/null", "w");
  kdstderr = fopen("/dev/null", "w");
  printf("n-best and dependency passes on %s\n", SCALE_SENTENCES);
  printf("CPU ms summed over the sentences (best of 3 runs each)\n");
  printf("%-4s %-4s %9s %8s %9s %9s %10s %10s\n", "k", "map", "parse", "init", "pass", "final", "pass/parse",
         "all/parse");
  for (int k : {1, 10, 100}) {
    double n_pass = 0;
    for (const char* map : {"n", "nu"}) {
      times t = best_of_three(map, k);
      printf("%-4d %-4s %9.1f %8.1f %9.1f %9.1f %9.2f%% %9.2f%%\n", k, map, 1000 * t.parse, 1000 * t.init,
             1000 * t.pass, 1000 * t.final, 100 * t.pass / t.parse, 100 * (t.init + t.pass + t.final) / t.parse);
      if (map[1] == '\0') {
        n_pass = t.pass;
      } else {
        printf("%-4d dependency pass alone: %.1f ms (%.2f%% of the parse)\n", k, 1000 * (t.pass - n_pass),
               100 * (t.pass - n_pass) / t.parse);
      }
    }
  }
  return 0;
}

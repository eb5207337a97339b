// bench_recovery: the Earley parser on sentences with errors, beside the
// same sentences without them, on the scale grammar.
//
//   bench_recovery [seconds]    (the CPU-time limit of one sentence, default 10)
//
// From the sampled sentences of about 10, 20 and 40 words (12 of each),
// copies are made with 1, 2 and 5 corrupted positions; the corruptions
// cycle through a word's terminals replaced by one terminal it does not
// carry, a word deleted and a word inserted (a random terminal), each
// sentence starting the cycle one kind further.  Each
// sentence goes through the parse entry as the program runs it (no module).
// Printed per size and number of corruptions: sentences per second of the
// clean and the corrupted copies and their ratio (the corrupted copy's time
// per sentence over the clean one's), how many corrupted copies got an
// error message and how many an analysis, how many timed out, the peak
// resident memory of each run, and the sentences after which the heap in
// use stayed above its level before them (malloc's own cache is turned off
// for that, so the figure is exact).
//
// Each run of sentences is made by a child process that reports every
// sentence on a pipe.  A sentence that exceeds the limit ends its child
// (SIGPROF); it is counted as timed out and a new child goes on with the
// next sentence, so a slow sentence cannot hold the benchmark up.  After
// three time-outs in a row the rest of that run is skipped (counted as
// timed out too).
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "bench_rng.h"
#include "compiled_grammar.h"
#include "for_semact.h"
#include "kdearley_main.h"
#include "kdearley_parser.h"
#include "kderr.h"
#include "kdoptions.h"
#include "scale_input.h"

namespace {

using scale_input::words;

const size_t sentences_per_size = 12;
const int corruption_counts[] = {1, 2, 5};
const int timeouts_in_a_row_to_give_up = 3;

double cpu_now() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

long long heap_in_use() {
  struct mallinfo2 m = mallinfo2();
  return static_cast<long long>(m.uordblks + m.hblkhd);
}

using bench::rng;

// A terminal of the grammar other than the end of input, not among those given.
int other_terminal(rng& r, const std::vector<int>& not_these) {
  const int count = -spf.compiledG.minus_t_nb - 1;
  for (;;) {
    int t = 1 + r.below(count);
    bool taken = false;
    for (int x : not_these) taken |= x == t;
    if (!taken) return t;
  }
}

// The sentence with `count` distinct positions corrupted, from the right so
// that the positions drawn stay valid; the kinds cycle from `kind`.
words corrupt(const words& clean, int count, int kind, rng& r) {
  words w = clean;
  std::vector<char> chosen = bench::distinct_positions(clean.size(), count, r);
  for (size_t p = clean.size(); p-- > 0;) {
    if (!chosen[p]) continue;
    switch (kind++ % 3) {
      case 0: w[p] = {other_terminal(r, w[p])}; break;
      case 1:
        if (w.size() > 1) w.erase(w.begin() + static_cast<long>(p));
        break;
      default: w.insert(w.begin() + static_cast<long>(p), std::vector<int>{other_terminal(r, {})}); break;
    }
  }
  return w;
}

// What the child reports of one sentence.
struct report {
  int index;
  int analysed;  // the parse entry's answer
  int errors;    // error messages of the sentence
  double cpu;
  long long kept;  // heap in use after the sentence minus before it
};

enum status { DONE, TIMED_OUT, DIED };

struct outcome {
  status how = TIMED_OUT;
  report r{};
};

struct run_result {
  std::vector<outcome> sentences;
  long peak_rss_kb = 0;
};

[[noreturn]] void child_parses(const std::vector<words>& job, size_t from, int out, int limit_s) {
  const itimerval limit{{0, 0}, {limit_s, 0}}, off{{0, 0}, {0, 0}};
  for (size_t i = from; i < job.size(); i++) {
    long long before = heap_in_use();
    kderr_mngr(KD_ERR_ZERO_COUNTS);
    setitimer(ITIMER_PROF, &limit, nullptr);  // its signal ends the child
    double t0 = cpu_now();
    scale_input::make_idag(job[i]);
    int analysed = kdearley_parse_it(-5);
    idag_free(&idag);
    double t1 = cpu_now();
    setitimer(ITIMER_PROF, &off, nullptr);
    report r{static_cast<int>(i), analysed, kderrmngr.nbmess[2], t1 - t0, heap_in_use() - before};
    if (write(out, &r, sizeof r) != static_cast<ssize_t>(sizeof r)) _exit(2);
  }
  _exit(0);
}

// The CPU-time limit ends a child with SIGPROF; a child that does not
// answer for far longer (stopped, or starved of CPU) is killed.
run_result run_sentences(const std::vector<words>& job, int limit_s) {
  run_result result;
  result.sentences.resize(job.size());
  const int wall_limit_ms = 1000 * (10 * limit_s + 60);
  size_t next = 0;
  int timeouts_in_a_row = 0;
  while (next < job.size() && timeouts_in_a_row < timeouts_in_a_row_to_give_up) {
    int fds[2];
    if (pipe(fds) != 0) {
      perror("bench_recovery: pipe");
      exit(1);
    }
    fflush(nullptr);
    pid_t child = fork();
    if (child < 0) {
      perror("bench_recovery: fork");
      exit(1);
    }
    if (child == 0) {
      close(fds[0]);
      child_parses(job, next, fds[1], limit_s);
    }
    close(fds[1]);
    bool ended_early = false;
    while (next < job.size()) {
      pollfd p{fds[0], POLLIN, 0};
      int ready = poll(&p, 1, wall_limit_ms);
      if (ready == 0) {
        kill(child, SIGKILL);
        result.sentences[next++].how = TIMED_OUT;
        timeouts_in_a_row++;
        break;
      }
      report r;
      if (ready < 0 || read(fds[0], &r, sizeof r) != static_cast<ssize_t>(sizeof r)) {
        ended_early = true;
        break;
      }
      result.sentences[next].how = DONE;
      result.sentences[next++].r = r;
      timeouts_in_a_row = 0;
    }
    close(fds[0]);
    int wstatus = 0;
    rusage use;
    if (wait4(child, &wstatus, 0, &use) == child && use.ru_maxrss > result.peak_rss_kb)
      result.peak_rss_kb = use.ru_maxrss;
    if (ended_early) {
      // The child ended without reporting the sentence it was parsing.
      bool out_of_time = WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == SIGPROF;
      result.sentences[next++].how = out_of_time ? TIMED_OUT : DIED;
      timeouts_in_a_row = out_of_time ? timeouts_in_a_row + 1 : 0;
    }
  }
  return result;
}

struct summary {
  int done = 0, timed_out = 0, died = 0, with_errors = 0, analysed = 0;
  double cpu = 0;
  int kept_by = 0;          // sentences after which the heap in use stayed larger
  long long most_kept = 0;  // the most one of them left
};

summary summarise(const run_result& run) {
  summary s;
  for (const outcome& o : run.sentences) {
    if (o.how != DONE) {
      (o.how == TIMED_OUT ? s.timed_out : s.died)++;
      continue;
    }
    s.done++;
    s.cpu += o.r.cpu;
    if (o.r.errors > 0) s.with_errors++;
    if (o.r.analysed) s.analysed++;
    if (o.r.kept > 0) {
      s.kept_by++;
      s.most_kept = std::max(s.most_kept, o.r.kept);
    }
  }
  return s;
}

double per_second(const summary& s) { return s.cpu > 0 ? s.done / s.cpu : 0; }

// Runs the program again with malloc's per-thread cache off: blocks held in
// that cache count as in use, which would make a sentence seem to keep
// memory it has freed.  Answers only when the cache is off already (or the
// program cannot be run again).
void without_malloc_cache(char** argv) {
  const char* mark = "BENCH_RECOVERY_NO_TCACHE";
  if (getenv(mark) != nullptr) return;
  setenv(mark, "1", 1);
  const char* old = getenv("GLIBC_TUNABLES");
  std::string tunables = std::string(old != nullptr && *old ? std::string(old) + ":" : "") +
                         "glibc.malloc.tcache_count=0";
  setenv("GLIBC_TUNABLES", tunables.c_str(), 1);
  execv("/proc/self/exe", argv);
  fprintf(stderr, "bench_recovery: cannot run again without the malloc cache; heap figures include it\n");
}

}  // namespace

int main(int argc, char** argv) {
  int limit_s = argc > 1 ? atoi(argv[1]) : 10;
  if (limit_s <= 0 || argc > 2) {
    fprintf(stderr, "usage: bench_recovery [CPU seconds per sentence, > 0]\n");
    return 1;
  }
  without_malloc_cache(argv);
  kdstdout = stdout;
  kdstderr = fopen("/dev/null", "w");
  if (kdstderr == nullptr) return 1;
  setvbuf(kdstderr, nullptr, _IONBF, 0);  // a buffer made at the first message would count as kept
  kdtty = kdstderr;
  kdearley_install_hooks();
  spf_install_compiled_grammar();
  is_print_time = false;
  is_no_semantics = true;
  is_parse_tree_number = false;
  kdearley_parse_it(-3);
  std::vector<words> all = scale_input::read_sentences(SCALE_SENTENCES);
  if (all.empty()) {
    fprintf(stderr, "bench_recovery: no sentence in %s\n", SCALE_SENTENCES);
    return 1;
  }
  // The run-lifetime tables are made by the first parse: every child
  // inherits them, so that each sentence's heap figure is its own.
  scale_input::make_idag(all[0]);
  kdearley_parse_it(-5);
  idag_free(&idag);

  printf("limit %d CPU seconds per sentence; corruptions cycle through: terminal replaced, word deleted, word "
         "inserted\n",
         limit_s);
  printf("%-9s %4s %5s %8s %8s %7s %6s %8s %8s %9s %9s  %s\n", "sentences", "bad", "count", "clean/s", "bad/s",
         "ratio", "errors", "analysed", "timedout", "clean RSS", "bad RSS", "heap kept after a sentence");
  struct size_class {
    const char* name;
    size_t lo, hi;
  } sizes[] = {{"~10 words", 8, 12}, {"~20 words", 17, 23}, {"~40 words", 32, 40}};
  rng r{20261215};
  for (const size_class& c : sizes) {
    std::vector<words> clean;
    for (const words& w : all)
      if (w.size() >= c.lo && w.size() <= c.hi && clean.size() < sentences_per_size) clean.push_back(w);
    if (clean.empty()) {
      printf("%-9s (none sampled)\n", c.name);
      continue;
    }
    run_result clean_run = run_sentences(clean, limit_s);
    summary cs = summarise(clean_run);
    if (cs.timed_out + cs.died + (cs.done - cs.analysed) > 0)
      printf("%-9s clean copies: %d timed out, %d died, %d without an analysis\n", c.name, cs.timed_out, cs.died,
             cs.done - cs.analysed);
    for (int count : corruption_counts) {
      std::vector<words> bad;
      // The first kind changes from sentence to sentence, so that each
      // kind has its share even with one corruption.
      for (size_t k = 0; k < clean.size(); k++) bad.push_back(corrupt(clean[k], count, static_cast<int>(k % 3), r));
      run_result bad_run = run_sentences(bad, limit_s);
      summary bs = summarise(bad_run);
      double ratio = per_second(bs) > 0 ? per_second(cs) / per_second(bs) : 0;
      std::string heap = "none";
      if (bs.kept_by + cs.kept_by > 0)
        heap = std::to_string(cs.kept_by) + " clean, " + std::to_string(bs.kept_by) + " corrupted sentences, up to " +
               std::to_string((std::max(cs.most_kept, bs.most_kept) + 1023) / 1024) + " KB";
      printf("%-9s %4d %5zu %8.1f %8.1f %6.2fx %6d %8d %8d %6ld KB %6ld KB  %s\n", c.name, count, bad.size(),
             per_second(cs), per_second(bs), ratio, bs.with_errors, bs.analysed, bs.timed_out, clean_run.peak_rss_kb,
             bad_run.peak_rss_kb, heap.c_str());
      if (bs.died > 0) printf("%-9s %4d %d corrupted copies ended the parsing process\n", c.name, count, bs.died);
    }
  }
  kdearley_parse_it(-10);
  return 0;
}

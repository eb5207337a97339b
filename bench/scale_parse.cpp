// bench_earley: the Earley parser on the scale grammar's sampled sentences
// (bench_earley_default: the same on the default grammar's).
//
// Each sentence of the sampled file (one word per line, 1 to 4 terminals per
// word) becomes the input DAG, and is parsed as the parse entry does it;
// the phases are timed one by one in process CPU time.  Printed: sentences
// per second for sentences of about 10, 20 and 40 words, the time per phase,
// and the peak resident memory after 10, 200 and 1,000 sentences.
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "compiled_grammar.h"
#include "for_semact.h"
#include "idag.h"
#include "kdearley_main.h"
#include "kdearley_parser.h"
#include "kdearley_recognizer.h"
#include "kdearley_reducer.h"
#include "kderr.h"
#include "kdlexicalizer.h"
#include "kdspf.h"
#include "scale_input.h"

namespace {

using scale_input::words;

double cpu_now() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

long peak_rss_kb() {
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

long rss_kb() {
  long pages = 0, resident = 0;
  FILE* f = fopen("/proc/self/statm", "r");
  if (f != nullptr) {
    if (fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    fclose(f);
  }
  return resident * 4;
}

struct phase_times {
  double lex = 0, rec = 0, red = 0, forest = 0, total = 0;
  int sentences = 0, parsed = 0;
  double items = 0, prods = 0;  // sentence grammar sizes
};

// The parse entry's sequence, phase by phase.
void parse_timed(const words& w, phase_times* t) {
  scale_input::make_idag(w);
  double t0 = cpu_now();
  bool ok = lexicalizer2basic_item_set(true, true, true);
  double t1 = cpu_now();
  if (ok) {
    mlstn2look_ahead_t_set = mlstn2lex_la_tset;
    earley_allocate_recognizer();
    ok = recognize();
    t->items += spf.insideG.item_nb;
    t->prods += spf.insideG.prod_nb;
  }
  mlstn2look_ahead_t_set = nullptr;
  lexicalizer_free();
  double t2 = cpu_now(), t3 = t2;
  if (ok) {
    earley_reduce();
    t3 = cpu_now();
  }
  earley_free_recognizer();
  if (ok) {
    earley_build_forest();
    spf_outputG& g = spf.outputG;
    g.maxxnt = XxYxZ_top(g.Axixj2Aij_hd);
    g.maxnt = g.maxprod == 0 ? 0 : g.maxxnt;
    g.maxxprod = g.maxprod;
    spf_reallocate_lhs_rhs(g.maxprod + g.maxxnt, g.maxxnt + g.maxprod + g.rhs_top);
    spf_finalize();
    double c;
    spf_tree_count(&c);
    spf_free();
  }
  earley_free_reducer();
  idag_t_stack_restore();
  spf_free_insideG(&spf.insideG);
  double t4 = cpu_now();
  idag_free(&idag);
  t->lex += t1 - t0;
  t->rec += t2 - t1;
  t->red += t3 - t2;
  t->forest += t4 - t3;
  t->total += t4 - t0;
  t->sentences++;
  if (ok) t->parsed++;
}

}  // namespace

int main() {
  kdstdout = stdout;
  kdstderr = fopen("/dev/null", "w");
  kdtty = kdstderr;
  spf_install_compiled_grammar();
  is_print_time = false;
  printf("grammar: %d productions, %d non-terminals, %d terminals, %d items\n", spf.compiledG.prod_nb,
         spf.compiledG.nt_nb, -spf.compiledG.minus_t_nb, spf.compiledG.item_nb);
  std::vector<words> all = scale_input::read_sentences(SCALE_SENTENCES);
  if (all.empty()) {
    fprintf(stderr, "bench_earley: no sentence in %s\n", SCALE_SENTENCES);
    return 1;
  }
  struct bucket {
    const char* name;
    size_t lo, hi;
  } buckets[] = {{"~10 words", 8, 12}, {"~20 words", 17, 23}, {"~40 words", 32, 40}};
  printf("%-10s %6s %8s %10s %9s %9s %9s %9s %8s\n", "sentences", "count", "parsed", "sent/s", "lex ms", "rec ms",
         "red ms", "forest ms", "terms/w");
  for (const bucket& b : buckets) {
    phase_times t;
    double terms = 0, word_nb = 0;
    for (int pass = 0; pass < 3; pass++)
      for (const words& w : all)
        if (w.size() >= b.lo && w.size() <= b.hi) {
          parse_timed(w, &t);
          for (const auto& x : w) terms += static_cast<double>(x.size());
          word_nb += static_cast<double>(w.size());
        }
    if (t.sentences == 0) {
      printf("%-10s %6d (none sampled)\n", b.name, 0);
      continue;
    }
    double k = 1000.0 / t.sentences;
    printf("%-10s %6d %8d %10.1f %9.3f %9.3f %9.3f %9.3f %8.2f\n", b.name, t.sentences, t.parsed,
           t.sentences / t.total, t.lex * k, t.rec * k, t.red * k, t.forest * k, terms / word_nb);
    printf("%-10s sentence grammar: %.0f productions, %.0f items\n", "", t.prods / t.sentences,
           t.items / t.sentences);
  }
  // Memory: the sampled sentences in order, cycled to 1,000.
  phase_times t;
  long after10 = 0, rss10 = 0, after200 = 0;
  for (int i = 0; i < 1000; i++) {
    parse_timed(all[static_cast<size_t>(i) % all.size()], &t);
    if (i == 9) {
      after10 = peak_rss_kb();
      rss10 = rss_kb();
    }
    if (i == 199) after200 = peak_rss_kb();
  }
  printf("all sampled sentences: %.1f sentences/s (%d of %d parsed)\n", t.sentences / t.total, t.parsed, t.sentences);
  printf("peak RSS: %ld KB after 10, %ld KB after 200, %ld KB after 1000 sentences; resident %ld KB after 10, %ld KB "
         "after 1000\n",
         after10, after200, peak_rss_kb(), rss10, rss_kb());
  return 0;
}

// scale_sampler: draws sentences from a grammar, so that they parse, and
// writes them as sentence DAGs for benchmarks.
//
//   scale_sampler <grammar.kdg> <out.sdag> <sentences> [seed [width [longest]]]
//
// Each sentence is the yield of a random derivation from AXIOM: below a
// depth limit every production is drawn by its probability and each
// nullable child is expanded with a small probability (else derives the
// empty string); at the limit every non-terminal takes its shortest
// derivation.  Sentences of 3 to 40 words (or to `longest`) are kept.  Each word position
// lists its terminal and up to three other terminals (with a width, exactly
// width - 1 others), in random order, each with a number annotation between
// "[|" and "|]".
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "grammar_compiler.h"

#include "bench_rng.h"

namespace {

const int depth_limit = 4;
const double expand_nullable = 0.10;
const int min_words = 3;

using bench::rng;

struct sampler {
  const kdgrammar_tables& g;
  const double* logprobs;
  rng r;
  std::vector<int> min_yield, shortest;
  std::vector<int> words;
  int max_words = 40;

  bool nullable(int a) const { return (g.BVIDE[1 + (a >> 5)] >> (a & 31)) & 1; }

  // Shortest yield of each non-terminal and a production that reaches it
  // (the empty production for a nullable one when it has one).
  void compute_shortest() {
    min_yield.assign(g.nt_nb + 1, INT_MAX);
    shortest.assign(g.nt_nb + 1, 0);
    for (bool changed = true; changed;) {
      changed = false;
      for (int p = 1; p <= g.prod_nb; p++) {
        long y = 0;
        for (int i = g.prolon[p]; g.lispro[i] != 0 && y < INT_MAX; i++)
          y += g.lispro[i] < 0 ? 1 : min_yield[g.lispro[i]];
        int a = g.lhs[p];
        if (y < min_yield[a]) {  // strict improvements only: the choices form no cycle
          min_yield[a] = static_cast<int>(y);
          shortest[a] = p;
          changed = true;
        }
      }
    }
    for (int p = 1; p <= g.prod_nb; p++)
      if (g.prolon[p + 1] - g.prolon[p] == 1) shortest[g.lhs[p]] = p;
  }

  int draw_production(int a) {
    double u = r.unit(), acc = 0;
    int last = 0;
    for (int k = g.npg[a]; k < g.npg[a + 1]; k++) {
      last = g.numpg[k];
      acc += std::pow(10.0, logprobs[last]);
      if (u < acc) return last;
    }
    return last;
  }

  void expand(int a, int depth) {
    if (words.size() > static_cast<size_t>(max_words)) return;
    int p = depth >= depth_limit ? shortest[a] : draw_production(a);
    for (int i = g.prolon[p]; g.lispro[i] != 0; i++) {
      int x = g.lispro[i];
      if (x < 0) words.push_back(-x);
      else if (depth >= depth_limit || (nullable(x) && r.unit() >= expand_nullable)) expand_shortest(x);
      else expand(x, depth + 1);
    }
  }

  void expand_shortest(int a) {
    int p = shortest[a];
    for (int i = g.prolon[p]; g.lispro[i] != 0; i++) {
      int x = g.lispro[i];
      if (x < 0) words.push_back(-x);
      else expand_shortest(x);
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc > 7) {
    fprintf(stderr, "usage: scale_sampler <grammar.kdg> <out.sdag> <sentences> [seed [width [longest]]]\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    fprintf(stderr, "%s: cannot open\n", argv[1]);
    return 1;
  }
  std::ostringstream text;
  text << in.rdbuf();
  kdg_grammar gr;
  std::string error;
  if (!kdg_compile(text.str(), argv[1], 0, &gr, &error)) {
    fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  sampler s{gr.grammar, gr.logprobs.prod2logprobs, rng{argc >= 5 ? strtoull(argv[4], nullptr, 10) : 7ull}, {}, {}, {}};
  s.compute_shortest();
  if (s.min_yield[1] == INT_MAX) {
    fprintf(stderr, "%s: AXIOM derives no sentence\n", argv[1]);
    return 1;
  }
  FILE* f = fopen(argv[2], "w");
  if (!f) {
    perror(argv[2]);
    return 1;
  }
  const int eof = -gr.grammar.minus_t_nb;
  int wanted = atoi(argv[3]);
  int width = argc >= 6 ? atoi(argv[5]) : 0;
  if (argc == 7) s.max_words = atoi(argv[6]);
  long total_words = 0;
  for (int n = 0; n < wanted;) {
    s.words.clear();
    s.expand(1, 0);
    if (s.words.size() < static_cast<size_t>(min_words) || s.words.size() > static_cast<size_t>(s.max_words)) continue;
    n++;
    total_words += static_cast<long>(s.words.size());
    fprintf(f, "##SDAG BEGIN\n");
    for (size_t w = 0; w < s.words.size(); w++) {
      std::vector<int> alt{s.words[w]};
      int k = width > 0 ? width : 1 + s.r.below(4);
      while (static_cast<int>(alt.size()) < std::min(k, eof - 1)) {
        int t = 1 + s.r.below(eof - 1);
        if (std::find(alt.begin(), alt.end(), t) == alt.end()) alt.push_back(t);
      }
      for (size_t i = alt.size() - 1; i > 0; i--) std::swap(alt[i], alt[s.r.below(static_cast<int>(i) + 1)]);
      fprintf(f, "w%zu (", w + 1);
      for (int t : alt) fprintf(f, " %s [|%.2f|]", gr.grammar.tstring[t], 0.05 + 0.95 * s.r.unit());
      fprintf(f, " )\n");
    }
    fprintf(f, "##SDAG END\n");
  }
  if (fclose(f) != 0) {
    perror(argv[2]);
    return 1;
  }
  fprintf(stderr, "scale_sampler: %d sentences, %.1f words on average\n", wanted,
          wanted ? static_cast<double>(total_words) / wanted : 0.0);
  return 0;
}

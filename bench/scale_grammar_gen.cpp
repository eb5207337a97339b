// scale_grammar_gen: writes a seeded synthetic grammar of the size and shape
// of a full-scale compiled grammar, for benchmarks.
//
//   scale_grammar_gen <out.kdg> [seed]
//
// Shape: 98,823 productions over 720 non-terminals (AXIOM and X<g>*<j>
// names) and 4,725 terminals t1 .. t4725 (declared in order, so ti has code
// i); 636 empty productions, one for each of the 636 nullable
// non-terminals; 682 productions without a terminal (the empty ones and 46
// whose non-terminals all have higher codes, so that nothing derives itself
// without reading a word); about 23,300 productions with two or three
// terminal occurrences; right sides of 1 to 30 symbols, about 10 on average
// and mostly non-terminals, giving about 1.11 million items.  Each
// non-terminal's weights are normalised log10 probabilities.  Every
// non-nullable non-terminal has a production whose non-terminals are all
// nullable, so every non-terminal is productive.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_rng.h"

namespace {

const int nt_nb = 720;
const int t_nb = 4725;
const int prod_nb = 98823;
const int empty_nb = 636;
const int unlexicalized_nb = 682 - empty_nb;  // non-empty productions without a terminal
const int multi_t_nb = 23323;
const int max_rhs = 30;
const double mean_rhs = 10.2;  // of the non-empty productions

using bench::rng;

std::string nt_name(int a) {
  if (a == 1) return "AXIOM";
  return "X" + std::to_string(a / 4) + "*" + std::to_string(a % 4);
}

// Non-terminals 2 .. first_nullable-1 are not nullable.
const int first_nullable = nt_nb - empty_nb + 1;
bool nullable(int a) { return a >= first_nullable; }

struct production {
  int lhs;
  std::vector<int> rhs;  // > 0 non-terminal, < 0 minus a terminal
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    fprintf(stderr, "usage: scale_grammar_gen <out.kdg> [seed]\n");
    return 2;
  }
  rng r{argc == 3 ? strtoull(argv[2], nullptr, 10) : 20261215ull};

  // Productions per left side: at least one each, the rest skewed.
  const int nonempty = prod_nb - empty_nb;
  std::vector<int> count(nt_nb + 1, 1);
  count[0] = 0;
  {
    std::vector<double> share(nt_nb + 1, 0);
    double total = 0;
    for (int a = 1; a <= nt_nb; a++) total += share[a] = 1.0 / std::pow(1 + r.below(nt_nb), 0.7);
    int left = nonempty - nt_nb;
    int given = 0;
    for (int a = 1; a <= nt_nb; a++) {
      int n = static_cast<int>(left * share[a] / total);
      count[a] += n;
      given += n;
    }
    for (int i = 0; given < left; i++, given++) count[1 + i % nt_nb]++;
  }

  // Terminal of a lexicalized slot: every terminal once, then a skewed choice.
  int next_unused_t = 1;
  auto pick_t = [&]() {
    if (next_unused_t <= t_nb) return next_unused_t++;
    double u = r.unit();
    return 1 + std::min(t_nb - 1, static_cast<int>(std::pow(u, 2.2) * t_nb));
  };
  auto pick_nullable = [&](int above) { return std::max(above + 1, first_nullable) + r.below(nt_nb - std::max(above, first_nullable - 1)); };
  auto pick_non_nullable = [&]() { return 2 + r.below(first_nullable - 2); };
  auto pick_length = [&](int min_lgth) {
    // A sum of uniforms: bell-shaped around the mean, cut to the bounds.
    double x = 0;
    for (int i = 0; i < 4; i++) x += r.unit();
    int n = static_cast<int>(std::lround(mean_rhs + (x - 2.0) * 10.0));
    return std::max(min_lgth, std::min(max_rhs, n));
  };

  // Which non-empty productions are unlexicalized or multi-terminal:
  // spread over the whole list, never a left side's first production.
  std::vector<production> prods;
  prods.reserve(prod_nb);
  std::vector<char> kind(nonempty, 1);  // 0 unlexicalized, 1 one terminal, 2 several
  {
    std::vector<int> order(nonempty);
    for (int i = 0; i < nonempty; i++) order[i] = i;
    for (int i = nonempty - 1; i > 0; i--) std::swap(order[i], order[r.below(i + 1)]);
    for (int i = 0; i < multi_t_nb; i++) kind[order[i]] = 2;
  }
  int unlex_made = 0;
  int index = 0;
  for (int a = 1; a <= nt_nb; a++) {
    for (int k = 0; k < count[a]; k++, index++) {
      production p{a, {}};
      int kd = kind[index];
      // The unlexicalized productions go to nullable left sides with room
      // for higher-coded children.
      if (k > 0 && unlex_made < unlexicalized_nb && nullable(a) && a < nt_nb - 8 && r.below(8) == 0) kd = 0;
      if (k == 0) kd = 1;  // the production that makes its left side productive
      if (kd == 0) {
        unlex_made++;
        int n = 2 + r.below(4);
        for (int i = 0; i < n; i++) p.rhs.push_back(pick_nullable(a));
      } else {
        int n = pick_length(kd == 2 ? 2 : 1);
        int terminals = kd == 2 ? (r.below(10) == 0 ? 3 : 2) : 1;
        terminals = std::min(terminals, n);
        // Non-terminals: mostly nullable; a few that must derive words.
        int required = k == 0 ? 0 : (r.below(10) < 5 ? 0 : (r.below(5) < 4 ? 1 : 2));
        for (int i = 0; i < n - terminals; i++)
          p.rhs.push_back(i < required ? pick_non_nullable() : pick_nullable(1));
        int t = pick_t();
        for (int i = 0; i < terminals; i++) {
          // Now and then the same terminal twice.
          if (i > 0 && r.below(20) != 0) t = pick_t();
          p.rhs.push_back(-t);
        }
        for (size_t i = p.rhs.size() - 1; i > 0; i--) std::swap(p.rhs[i], p.rhs[r.below(static_cast<int>(i) + 1)]);
      }
      prods.push_back(std::move(p));
    }
    if (nullable(a)) prods.push_back(production{a, {}});
  }

  FILE* f = fopen(argv[1], "w");
  if (!f) {
    perror(argv[1]);
    return 1;
  }
  fprintf(f, "# Synthetic grammar for benchmarks, written by scale_grammar_gen.\n");
  for (int t = 1; t <= t_nb; t++) fprintf(f, "%st%d", t % 50 == 1 ? (t > 1 ? "\n%terminals " : "%terminals ") : " ", t);
  for (int a = 2; a <= nt_nb; a++)
    fprintf(f, "%s%s", a % 50 == 2 ? (a > 2 ? "\n%nonterminals " : "\n%nonterminals ") : " ", nt_name(a).c_str());
  fputc('\n', f);
  // Weights, normalised per left side (productions of one left side are
  // consecutive).
  size_t i = 0;
  while (i < prods.size()) {
    size_t j = i;
    while (j < prods.size() && prods[j].lhs == prods[i].lhs) j++;
    std::vector<double> w(j - i);
    double total = 0;
    for (double& x : w) total += x = 0.02 + r.unit() * r.unit();
    for (size_t k = i; k < j; k++) {
      double lp = j - i == 1 ? 0.0 : std::log10(w[k - i] / total);
      fprintf(f, "%.6f %s ->", lp, nt_name(prods[k].lhs).c_str());
      for (int x : prods[k].rhs) {
        if (x > 0) fprintf(f, " %s", nt_name(x).c_str());
        else fprintf(f, " t%d", -x);
      }
      fputc('\n', f);
    }
    i = j;
  }
  if (fclose(f) != 0) {
    perror(argv[1]);
    return 1;
  }
  return 0;
}

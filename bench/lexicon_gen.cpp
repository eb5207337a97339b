// lexicon_gen: writes a seeded grammar with a large lexicon and few
// non-terminals, and lattices over its terminals, for benchmarks where the
// number of terminals rather than the grammar's structure sets the cost.
//
//   lexicon_gen grammar <out.kdg>
//   lexicon_gen lattices <out.sdag> <count> [seed]
//   lexicon_gen repairs <out.sdag> <count> [seed]
//
// Grammar: 14,000 terminals t1 .. t13999 and tCO (declared in that order),
// 17 non-terminals S and C1 .. C16; AXIOM -> S, S -> Ck S and S -> Ck for
// every class k, and one flat production Ck -> t per terminal (terminal i
// in class i mod 16 + 1).  Lattices: sentences of 20 words, each word with
// 10 distinct terminals drawn uniformly, each with a number annotation.
// Repairs: the same lattices, where two sentences in five (drawn) have 3
// words (drawn) whose terminals are names the grammar does not declare
// (ut<i> for t<i>): the parser repairs each of them, with one message per
// class, so that the messages outweigh the input.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_rng.h"

namespace {

const int t_nb = 14000;
const int class_nb = 16;
const int words = 20;
const int alternatives = 10;

using bench::rng;

std::string t_name(int t) { return t == t_nb ? std::string("tCO") : "t" + std::to_string(t); }
int t_class(int t) { return t % class_nb + 1; }

int write_grammar(FILE* f) {
  fprintf(f, "# Synthetic large-lexicon grammar for benchmarks, written by lexicon_gen.\n");
  for (int t = 1; t <= t_nb; t++)
    fprintf(f, "%s%s", t % 50 == 1 ? (t > 1 ? "\n%terminals " : "%terminals ") : " ", t_name(t).c_str());
  fprintf(f, "\n%%nonterminals S");
  for (int k = 1; k <= class_nb; k++) fprintf(f, " C%d", k);
  fprintf(f, "\n\n0 AXIOM -> S\n");
  for (int k = 1; k <= class_nb; k++) {
    fprintf(f, "%.6f S -> C%d S\n", std::log10(0.9 / class_nb), k);
    fprintf(f, "%.6f S -> C%d\n", std::log10(0.1 / class_nb), k);
  }
  std::vector<int> size(class_nb + 1, 0);
  for (int t = 1; t <= t_nb; t++) size[t_class(t)]++;
  for (int t = 1; t <= t_nb; t++)
    fprintf(f, "%.6f C%d -> %s\n", -std::log10(static_cast<double>(size[t_class(t)])), t_class(t), t_name(t).c_str());
  return 0;
}

const int repaired_words = 3;

int write_lattices(FILE* f, int count, uint64_t seed, bool repairs) {
  rng r{seed};
  for (int s = 0; s < count; s++) {
    fprintf(f, "##SDAG BEGIN\n");
    std::vector<char> unknown(words, 0);
    if (repairs && r.below(5) < 2) unknown = bench::distinct_positions(words, repaired_words, r);
    for (int w = 1; w <= words; w++) {
      int alt[alternatives];
      for (int a = 0; a < alternatives; a++) {
        bool again = true;
        while (again) {
          alt[a] = 1 + r.below(t_nb);
          again = false;
          for (int b = 0; b < a; b++) again = again || alt[b] == alt[a];
        }
      }
      fprintf(f, "w%d (", w);
      for (int a = 0; a < alternatives; a++)
        fprintf(f, " %s%s [|%.2f|]", unknown[w - 1] ? "u" : "", t_name(alt[a]).c_str(), 0.05 + 0.95 * r.unit());
      fprintf(f, " )\n");
    }
    fprintf(f, "##SDAG END\n");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool grammar = argc == 3 && strcmp(argv[1], "grammar") == 0;
  bool repairs = (argc == 4 || argc == 5) && strcmp(argv[1], "repairs") == 0;
  bool lattices = repairs || ((argc == 4 || argc == 5) && strcmp(argv[1], "lattices") == 0);
  if (!grammar && !lattices) {
    fprintf(stderr, "usage: lexicon_gen grammar <out.kdg> | lexicon_gen lattices|repairs <out.sdag> <count> [seed]\n");
    return 2;
  }
  FILE* f = fopen(argv[2], "w");
  if (f == nullptr) {
    perror(argv[2]);
    return 1;
  }
  int status = grammar ? write_grammar(f)
                       : write_lattices(f, atoi(argv[3]), argc == 5 ? strtoull(argv[4], nullptr, 10) : 17, repairs);
  if (fclose(f) != 0) status = 1;
  return status;
}

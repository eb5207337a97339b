// bench_dico_lookup: lookup of every terminal name of the scale grammar in
// its compiled comb dictionary, side by side with a
// std::unordered_map<std::string, int> holding the same names, in one run.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "compiled_grammar.h"
#include "terminal_lookup.h"

// Names and their lengths are gathered before the clock starts, so neither timed loop pays for
// building strings or measuring them. Both loops then look up the same names in the same order,
// check each answer against the terminal's code and add it to one shared checksum. Any wrong
// answer from either side makes the exit status 1.
int main() {
  const kdgrammar_tables& g = compiled_grammar_tables;
  const int eof = -g.minus_t_nb;
  std::vector<std::string> names;
  std::vector<int> lengths;
  for (int t = 1; t < eof; t++) {
    names.emplace_back(g.tstring[t]);
    lengths.push_back(static_cast<int>(names.back().size()));
  }
  std::unordered_map<std::string, int> map;
  for (int t = 1; t < eof; t++) map.emplace(g.tstring[t], t);

  const int rounds = 400;
  const double lookups = static_cast<double>(rounds) * names.size();
  long errors = 0, sum = 0;
  auto t0 = std::chrono::steady_clock::now();
  for (int r = 0; r < rounds; r++)
    for (size_t i = 0; i < names.size(); i++) {
      // Set afresh for each lookup because the call gets its address and may change it; a nonzero
      // value afterwards counts as an error.
      int len = lengths[i];
      int id = kddfa_comb_seek_a_string(terminal_dico, names[i].c_str(), &len);
      sum += id;
      // Codes start at 1 and indexes at 0, so names[0] must give 1 and names[41] must give 42.
      if (len != 0 || id != static_cast<int>(i) + 1) errors++;
    }
  auto t1 = std::chrono::steady_clock::now();
  for (int r = 0; r < rounds; r++)
    for (size_t i = 0; i < names.size(); i++) {
      auto it = map.find(names[i]);
      // 0 marks a missing name, as no terminal here has that code.
      int id = it == map.end() ? 0 : it->second;
      sum += id;
      if (id != static_cast<int>(i) + 1) errors++;
    }
  auto t2 = std::chrono::steady_clock::now();
  double comb_ns = std::chrono::duration<double, std::nano>(t1 - t0).count() / lookups;
  double map_ns = std::chrono::duration<double, std::nano>(t2 - t1).count() / lookups;
  printf("dictionary of %zu names, %d rounds (checksum %ld, %ld wrong answers)\n", names.size(), rounds, sum, errors);
  printf("  comb vector            %7.1f ns/lookup  (%d slots, %zu bytes)\n", comb_ns, terminal_dico->max + 1,
         sizeof(KDUINT) * (terminal_dico->max + 1) + 256);
  printf("  std::unordered_map     %7.1f ns/lookup\n", map_ns);
  return errors ? 1 : 0;
}

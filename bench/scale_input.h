// The Earley benchmarks' input: sampled sentence DAG files read into words
// (each word its list of terminal codes, of the installed grammar), and a
// linear sentence of words made the input DAG, in the record's own layout,
// without the readers.  Header-only; used by the bench_earley and
// bench_recovery drivers.
#pragma once

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "idag.h"
#include "kdba.h"
#include "kdmem.h"
#include "kdspf.h"

namespace scale_input {

using words = std::vector<std::vector<int>>;  // per word, its terminals

// The sentences of a sentence DAG file (annotations dropped, names the
// grammar does not know skipped).
inline std::vector<words> read_sentences(const char* path) {
  std::map<std::string, int> code;
  for (int t = 1; t < -spf.compiledG.minus_t_nb; t++) code[spf.compiledG.tstring[t]] = t;
  std::vector<words> out;
  std::ifstream in(path);
  std::string line;
  words cur;
  while (std::getline(in, line)) {
    if (line.rfind("##SDAG BEGIN", 0) == 0) {
      cur.clear();
    } else if (line.rfind("##SDAG END", 0) == 0) {
      out.push_back(cur);
    } else {
      std::istringstream ws(line);
      std::string tok;
      std::vector<int> ts;
      bool inside = false;
      while (ws >> tok) {
        if (tok == "(") inside = true;
        else if (tok == ")") inside = false;
        else if (inside && tok.rfind("[|", 0) != 0 && code.count(tok)) ts.push_back(code[tok]);
      }
      cur.push_back(ts);
    }
  }
  return out;
}

// The input DAG of a linear sentence; idag_free(&idag) frees it.
inline void make_idag(const words& w) {
  int states = static_cast<int>(w.size()) + 1;
  int tn = -spf.compiledG.minus_t_nb;
  idag_alloc(states + 2, false);
  int* lists = kdstack_alloc(4 * states + 8);
  idag.transition_to_terminal_list = static_cast<int*>(kdcont_alloc(static_cast<size_t>(states) + 2, sizeof(int)));
  idag.input_terminal_set = kdba_calloc(tn + 1);
  for (int p = 1; p < states; p++) {
    idag.state_to_first_transition[p] = p;
    idag.transition_to_target[p] = p + 1;
    idag.transition_to_terminal_list[p] = lists[0] + 1;
    lists = kdstack_push(lists, static_cast<int>(w[static_cast<size_t>(p - 1)].size()));
    for (int t : w[static_cast<size_t>(p - 1)]) {
      lists = kdstack_push(lists, t);
      kdba_1_bit(idag.input_terminal_set, t);
    }
  }
  kdba_1_bit(idag.input_terminal_set, tn);
  idag.state_to_first_transition[states] = states;
  idag.transition_to_target[0] = states;
  idag.transition_terminal_lists = lists;
  idag.init_state = 1;
  idag.final_state = states;
  idag.transition_count = states;
  idag.end_terminal = tn;
  n = states;
}

}  // namespace scale_input

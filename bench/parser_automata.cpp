// Automata operations at growing sizes: determinisation (with minimisation
// and normalisation) of lattice-shaped NFAs as the readers make them,
// minimisation of random acyclic DFAs, and DAGs of 40 positions printed as
// regular expressions.  Each size runs in a child process, so that its peak
// memory is its own; prints the median CPU time of 5 runs and the peak
// resident size.  Asserts nothing.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <random>
#include <vector>

#include "dag2re.h"
#include "fsa_dfa.h"

namespace {

struct T {
  int from, label, to;
};
std::vector<std::vector<T>> by_from;
long sink;

void extract(int s, void (*fill)(int, int, int)) {
  if (s < static_cast<int>(by_from.size()))
    for (const T& t : by_from[s]) fill(t.from, t.label, t.to);
}
void count_out(int, int, int) { sink++; }

// A lattice of `states` NFA states: position states 1, 2, ...; each has 1-4
// alternatives to the next position; one in four shares a label with an
// alternative that goes through a state of its own and skips a position.
int lattice(int states, std::mt19937& rng) {
  by_from.assign(states + 3, {});
  std::uniform_int_distribution<int> alts(1, 4), label(1, 50);
  std::bernoulli_distribution skip(0.25);
  int s = 1, next_free = 2;
  std::vector<int> positions{1};
  while (next_free < states) {
    int p = next_free++;
    int prev = positions.back();
    for (int k = alts(rng); k > 0; k--) by_from[prev].push_back({prev, label(rng), p});
    if (skip(rng) && next_free + 1 < states) {
      int mid = next_free++;
      by_from[prev].push_back({prev, by_from[prev][0].label, mid});
      by_from[mid].push_back({mid, label(rng), -1});  // patched below: the position after p
    }
    positions.push_back(p);
    s = p;
  }
  int final_state = next_free;
  by_from[s].push_back({s, 51, final_state});
  // Skipping transitions land two positions further (or on the last one).
  for (size_t i = 0; i < positions.size(); i++)
    for (T& t : by_from[positions[i]])
      if (t.to != final_state && by_from[t.to].size() == 1 && by_from[t.to][0].to == -1)
        by_from[t.to][0].to = positions[std::min(i + 2, positions.size() - 1)];
  return final_state;
}

// A random acyclic DFA: each state has 1-3 labels towards later states.
int random_dfa(int states, std::mt19937& rng) {
  by_from.assign(states + 2, {});
  std::uniform_int_distribution<int> labels(1, 3), span(1, 8);
  for (int s = 1; s < states; s++) {
    int k = labels(rng);
    for (int l = 1; l <= k; l++) by_from[s].push_back({s, l, std::min(states - 1, s + span(rng))});
    if (s == states - 1) by_from[s] = {{s, 4, states}};
  }
  return states;
}

const char* names[52];

// CPU time of this process, in seconds (the machine may be shared).
double cpu_now() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

double ms_since(double t0) {
  return (cpu_now() - t0) * 1e3;
}

template <class F>
void in_child(const char* what, long size, F run) {
  fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<double> times;
    for (int r = 0; r < 5; r++) times.push_back(run(r));
    std::sort(times.begin(), times.end());
    printf("  %-28s %8ld   median %10.2f ms CPU", what, size, times[2]);
    fflush(stdout);
    _exit(0);
  }
  int status;
  struct rusage ru;
  wait4(pid, &status, 0, &ru);
  printf("   peak %8ld KiB\n", ru.ru_maxrss);
}

}  // namespace

int main() {
  static char buf[52][8];
  for (int i = 0; i < 52; i++) {
    snprintf(buf[i], sizeof buf[i], "t%d", i);
    names[i] = buf[i];
  }
  puts("Determinise + minimise + normalise, lattice NFAs (states):");
  for (int n : {1000, 10000, 100000})
    in_child("nfa2dfa", n, [n](int r) {
      std::mt19937 rng(100 + r);
      int final_state = lattice(n, rng);
      auto t0 = cpu_now();
      nfa2dfa(1, final_state, 0, 51, nullptr, extract, nullptr, count_out, true);
      return ms_since(t0);
    });
  puts("Minimise (normalised), random acyclic DFAs (states):");
  for (int n : {1000, 10000, 100000})
    in_child("dfa_minimize", n, [n](int r) {
      std::mt19937 rng(200 + r);
      int final_state = random_dfa(n, rng);
      auto t0 = cpu_now();
      dfa_minimize(1, final_state, 4, extract, count_out, true);
      return ms_since(t0);
    });
  puts("DAG to expression, 40 positions with 1-4 terminals each (DAGs per run):");
  in_child("dag2re x1000", 40, [](int r) {
    std::mt19937 rng(300 + r);
    std::uniform_int_distribution<int> alts(1, 4), label(1, 50);
    double total = 0;
    for (int k = 0; k < 1000; k++) {
      by_from.assign(43, {});
      for (int s = 1; s <= 40; s++)
        for (int a = alts(rng); a > 0; a--) by_from[s].push_back({s, label(rng), s + 1});
      by_from[41].push_back({41, 51, 42});
      auto t0 = cpu_now();
      varstr* v = varstr_alloc(64);
      v = dag2re(v, 1, 42, 51, extract, [](int l) { return names[l]; });
      sink += static_cast<long>(varstr_length(v));
      varstr_free(v);
      total += ms_since(t0);
    }
    return total;
  });
  return 0;
}

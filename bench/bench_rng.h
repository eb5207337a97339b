// The benchmarks' random numbers: splitmix64, so that generated grammars,
// sampled sentences and corruptions are the same on every platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bench {

struct rng {
  uint64_t s;
  uint64_t next() {
    uint64_t z = (s += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
  int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }
  double unit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }
};

// Marks min(count, n) distinct positions of 0 .. n-1, drawn one by one.
inline std::vector<char> distinct_positions(size_t n, int count, rng& r) {
  std::vector<char> chosen(n, 0);
  for (int k = 0; k < count && k < static_cast<int>(n); k++) {
    size_t p;
    do p = static_cast<size_t>(r.below(static_cast<int>(n)));
    while (chosen[p]);
    chosen[p] = 1;
  }
  return chosen;
}

}  // namespace bench

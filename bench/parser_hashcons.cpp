// Hash-consing tables against std::unordered_map doing the same work in the
// same run: number 10^6 distinct pairs and 10^6 distinct triples (insertion
// in one shuffled order, then one lookup of each in another), starting from
// a small table so that both sides grow.  Prints ns per operation and the
// ratio table / unordered_map (below 1: the table is faster).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <numeric>
#include <random>
#include <unordered_map>
#include <vector>

#include "XxY.h"
#include "XxYxZ.h"

namespace {

constexpr int N = 1000000;

double now_ns() {
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Triple {
  int x, y, z;
  bool operator==(const Triple& o) const { return x == o.x && y == o.y && z == o.z; }
};
struct TripleHash {
  // Each coordinate has its own multiplier, so that exchanging two of them normally changes the
  // hash. The casts to 32 bits stop a negative value from spreading its sign, and the last step
  // folds the high half into the low one.
  size_t operator()(const Triple& t) const {
    uint64_t h = static_cast<uint32_t>(t.x) * 0x9E3779B97F4A7C15ull;
    h ^= static_cast<uint32_t>(t.y) * 0xC2B2AE3D27D4EB4Full;
    h ^= static_cast<uint32_t>(t.z) * 0x165667B19E3779F9ull;
    return static_cast<size_t>(h ^ (h >> 32));
  }
};

// Times are totals over all N operations; report() divides them. The checksum adds up the numbers
// that the lookups return.
struct Figures {
  double insert_ns, lookup_ns;
  long checksum;
};

void report(const char* what, const Figures& table, const Figures& map) {
  // The overall ratio compares sums, so the slower phase weighs more: 100 + 50 ns against 200 +
  // 100 ns gives 0.50.
  double t = table.insert_ns + table.lookup_ns, m = map.insert_ns + map.lookup_ns;
  printf("%-8s table: insert %6.1f ns, lookup %6.1f ns | unordered_map: insert %6.1f ns, lookup %6.1f ns | "
         "ratio %.2f (insert %.2f, lookup %.2f)%s\n",
         what, table.insert_ns / N, table.lookup_ns / N, map.insert_ns / N, map.lookup_ns / N, t / m,
         table.insert_ns / map.insert_ns, table.lookup_ns / map.lookup_ns,
         table.checksum == map.checksum ? "" : "  CHECKSUMS DIFFER");
}

// Keys shaped like the parser's: small coordinates (symbol, state, state),
// each key distinct.
std::vector<Triple> make_keys(std::mt19937& rng) {
  std::vector<Triple> keys(N);
  // The pair (x, y) alone identifies i, since i / 997 is at most 1003 and the modulo 1009 leaves
  // it unchanged. As 997 * 1009 exceeds N, z is just i % 13. For example, i = 5000 gives (15, 5,
  // 8).
  for (int i = 0; i < N; i++) keys[i] = {i % 997, (i / 997) % 1009, i / (997 * 1009) + (i % 13)};
  std::shuffle(keys.begin(), keys.end(), rng);
  return keys;
}

std::vector<int> lookup_order(std::mt19937& rng) {
  // A permutation of the indices: every key is looked up exactly once. With numbers 1 to N the
  // checksum is therefore N(N+1)/2 = 500,000,500,000, whatever the order.
  std::vector<int> order(N);
  std::iota(order.begin(), order.end(), 0);
  std::shuffle(order.begin(), order.end(), rng);
  return order;
}

Figures pairs_table(const std::vector<Triple>& k, const std::vector<int>& order) {
  XxY_header h{};
  Figures f{};
  double t0 = now_ns();
  // Set-up and growth count as insertion time, as they do for the map; freeing comes after the
  // last clock reading on both sides.
  XxY_alloc(&h, "bench", 1000, 1, 0, 0, nullptr, nullptr);
  int index;
  // y and z are packed into one int to make a pair. z is at most 12, below 64, so distinct triples
  // stay distinct: y = 5, z = 8 gives 328.
  for (int i = 0; i < N; i++) XxY_set(&h, k[i].x, k[i].y * 64 + k[i].z, &index);
  double t1 = now_ns();
  for (int i : order) f.checksum += XxY_is_set(&h, k[i].x, k[i].y * 64 + k[i].z);
  double t2 = now_ns();
  XxY_free(&h);
  f.insert_ns = t1 - t0;
  f.lookup_ns = t2 - t1;
  return f;
}

Figures pairs_map(const std::vector<Triple>& k, const std::vector<int>& order) {
  Figures f{};
  double t0 = now_ns();
  {
    std::unordered_map<uint64_t, int> m;
    auto key = [&](int i) {
      // x fills the high 32 bits and the packed y and z the low ones. The inner casts to uint32_t
      // keep a sign from spilling into the other half.
      return (static_cast<uint64_t>(static_cast<uint32_t>(k[i].x)) << 32) | static_cast<uint32_t>(k[i].y * 64 + k[i].z);
    };
    // The size is read before the insertion, so the first key gets 1. A repeated key would keep
    // its first number.
    for (int i = 0; i < N; i++) m.try_emplace(key(i), static_cast<int>(m.size()) + 1);
    double t1 = now_ns();
    for (int i : order) {
      auto it = m.find(key(i));
      // A key not found adds 0, which shows up as a checksum difference in report().
      f.checksum += it == m.end() ? 0 : it->second;
    }
    double t2 = now_ns();
    f.insert_ns = t1 - t0;
    f.lookup_ns = t2 - t1;
  }
  return f;
}

Figures triples_table(const std::vector<Triple>& k, const std::vector<int>& order, bool y_list) {
  XxYxZ_header h{};
  Figures f{};
  // y_list changes only the second flag; the keys and the order of work stay the same, so the two
  // variants can be compared directly.
  int assoc[6] = {0, y_list ? 1 : 0, 0, 0, 0, 0};
  double t0 = now_ns();
  XxYxZ_alloc(&h, "bench", 1000, 1, assoc, nullptr, nullptr);
  int index;
  for (int i = 0; i < N; i++) XxYxZ_set(&h, k[i].x, k[i].y, k[i].z, &index);
  double t1 = now_ns();
  for (int i : order) f.checksum += XxYxZ_is_set(&h, k[i].x, k[i].y, k[i].z);
  double t2 = now_ns();
  XxYxZ_free(&h);
  f.insert_ns = t1 - t0;
  f.lookup_ns = t2 - t1;
  return f;
}

Figures triples_map(const std::vector<Triple>& k, const std::vector<int>& order) {
  Figures f{};
  double t0 = now_ns();
  {
    std::unordered_map<Triple, int, TripleHash> m;
    for (int i = 0; i < N; i++) m.try_emplace(k[i], static_cast<int>(m.size()) + 1);
    double t1 = now_ns();
    for (int i : order) {
      auto it = m.find(k[i]);
      f.checksum += it == m.end() ? 0 : it->second;
    }
    double t2 = now_ns();
    f.insert_ns = t1 - t0;
    f.lookup_ns = t2 - t1;
  }
  return f;
}

}  // namespace

int main() {
  std::mt19937 rng(20261215);
  std::vector<Triple> keys = make_keys(rng);
  std::vector<int> order = lookup_order(rng);
  printf("hash-consing: %d distinct keys, insert then look up each once (per-operation times)\n", N);
  // The two sides number the keys the same way (1, 2, ... in insertion order),
  // so equal checksums show they did the same work.
  Figures pm = pairs_map(keys, order);
  report("pairs", pairs_table(keys, order), pm);
  // Both calls are arguments, so the compiler chooses which runs first. Each takes its own times
  // and shares only the constant keys and order with the other.
  report("triples", triples_table(keys, order, false), triples_map(keys, order));
  // This run has no map counterpart; its figures are to be read against the table side of the
  // triples line above.
  Figures listed = triples_table(keys, order, true);
  printf("triples with a Y list (as the forest's terminal instances): insert %.1f ns, lookup %.1f ns\n",
         listed.insert_ns / N, listed.lookup_ns / N);
  return 0;
}

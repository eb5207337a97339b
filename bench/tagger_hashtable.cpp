// Feature-dictionary workload on the in-house hash table and, in the same run,
// on std::unordered_map<std::string, int>: insert 10^6 distinct string keys,
// then look every key up (shuffled) and look up 10^6 absent keys.
// The table is created as the tagger creates its dictionary (40000 buckets,
// string comparator and hash) and owns a copy of each key text, as the
// dictionary does; the standard map copies its keys into std::string.
// Prints nanoseconds per key for each side and the ratio (in-house / std);
// each figure is the median of 5 rounds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "hbk_hash.h"

namespace {

constexpr size_t kKeys = 1000000;
constexpr int kRounds = 5;

struct DictEntry {
  const char* key;
  int value;
};

std::vector<std::string> make_keys(size_t n, unsigned seed, const std::unordered_set<std::string>* avoid) {
  std::mt19937 rng(seed);
  std::unordered_set<std::string> seen;
  std::vector<std::string> keys;
  keys.reserve(n);
  const char* pos[] = {"-2:", "-1:", "0:", "1:", "2:", "-1_0:", "0_1:", "-1_0_1:"};
  while (keys.size() < n) {
    std::string k = pos[rng() % 8];
    size_t len = 3 + rng() % 14;
    for (size_t i = 0; i < len; i++) k += static_cast<char>('a' + rng() % 26);
    if ((avoid && avoid->count(k)) || !seen.insert(k).second) continue;
    keys.push_back(std::move(k));
  }
  return keys;
}

double now_ns() {
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

struct Times {
  double insert, hit, miss;
};

Times run_hbk(const std::vector<std::string>& keys, const std::vector<size_t>& order,
              const std::vector<std::string>& absent, long& check) {
  Times t{};
  std::vector<char*> owned(keys.size());
  double t0 = now_ns();
  HBKHashTable h = HBKHashCreate(SYSDefaultHandle, 40000, sizeof(DictEntry), HBKStrCmp, HBKStrHash, nullptr);
  for (size_t i = 0; i < keys.size(); i++) {
    owned[i] = strdup(keys[i].c_str());
    DictEntry e{owned[i], static_cast<int>(i)};
    HBKHashInsert(h, &e);
  }
  double t1 = now_ns();
  for (size_t i : order) {
    DictEntry k{keys[i].c_str(), 0};
    check += static_cast<DictEntry*>(HBKHashFind(h, &k))->value;
  }
  double t2 = now_ns();
  for (const auto& a : absent) {
    DictEntry k{a.c_str(), 0};
    check += HBKHashFind(h, &k) != nullptr;
  }
  double t3 = now_ns();
  HBKHashFree(h);
  for (char* p : owned) std::free(p);
  t.insert = t1 - t0;
  t.hit = t2 - t1;
  t.miss = t3 - t2;
  return t;
}

Times run_std(const std::vector<std::string>& keys, const std::vector<size_t>& order,
              const std::vector<std::string>& absent, long& check) {
  Times t{};
  double t0 = now_ns();
  auto* m = new std::unordered_map<std::string, int>();
  for (size_t i = 0; i < keys.size(); i++) m->emplace(keys[i], static_cast<int>(i));
  double t1 = now_ns();
  for (size_t i : order) check += m->find(keys[i])->second;
  double t2 = now_ns();
  for (const auto& a : absent) check += m->find(a) != m->end();
  double t3 = now_ns();
  delete m;
  t.insert = t1 - t0;
  t.hit = t2 - t1;
  t.miss = t3 - t2;
  return t;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  std::vector<std::string> keys = make_keys(kKeys, 1, nullptr);
  std::unordered_set<std::string> all(keys.begin(), keys.end());
  std::vector<std::string> absent = make_keys(kKeys, 2, &all);
  std::vector<size_t> order(kKeys);
  for (size_t i = 0; i < kKeys; i++) order[i] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(3));

  std::vector<double> hi, hh, hm, si, sh, sm;
  long check_hbk = 0, check_std = 0;
  for (int r = 0; r < kRounds; r++) {
    Times a = run_hbk(keys, order, absent, check_hbk);
    Times b = run_std(keys, order, absent, check_std);
    hi.push_back(a.insert), hh.push_back(a.hit), hm.push_back(a.miss);
    si.push_back(b.insert), sh.push_back(b.hit), sm.push_back(b.miss);
  }
  if (check_hbk != check_std) {
    std::fprintf(stderr, "results differ: %ld vs %ld\n", check_hbk, check_std);
    return 1;
  }
  auto line = [](const char* what, double hbk, double std_) {
    std::printf("%-22s hbk %7.1f ns/key   std::unordered_map %7.1f ns/key   ratio %.2f\n", what,
                hbk / kKeys, std_ / kKeys, hbk / std_);
  };
  std::printf("%zu string keys, median of %d rounds\n", kKeys, kRounds);
  line("insert", median(hi), median(si));
  line("find (present)", median(hh), median(sh));
  line("find (absent)", median(hm), median(sm));
  return 0;
}

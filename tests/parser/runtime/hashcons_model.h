// Reference model of the hash-consing tables' numbering, and a driver that
// runs random operation sequences against a table and the model side by side.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <vector>

// Overflow callbacks get only sizes; the driver records them here together
// with what the table holds at that moment.
struct OflwCall {
  int old_size, new_size, top;
  bool stored;  // the element being inserted was already stored at top
};
extern std::vector<OflwCall> oflw_calls;
extern std::function<int()> oflw_top;  // reads the table's top at call time
extern std::function<bool()> oflw_stored;
void record_oflw(int old_size, int new_size);

template <class Key>
struct HashconsModel {
  std::map<Key, int> index;  // present keys, erased or not
  std::map<int, Key> key_of;
  std::map<int, long> stamp;  // when each element was assigned (list order)
  std::set<int> erased;
  std::deque<int> free_list;
  int top = 0, size = 0;
  bool has_free = false;
  long clock = 0;

  struct Result {
    bool present;
    int index;
    bool grew;
    int old_size;
  };

  std::vector<int> reclaim() {
    std::vector<int> v(erased.begin(), erased.end());
    for (int i : v) {
      index.erase(key_of[i]);
      key_of.erase(i);
      stamp.erase(i);
    }
    erased.clear();
    has_free = false;
    return v;
  }

  Result set(const Key& k) {
    auto it = index.find(k);
    if (it != index.end()) {
      int i = it->second;
      return {erased.erase(i) == 0, i, false, size};
    }
    int n, old = size;
    bool grew = false;
    if (!free_list.empty()) {
      n = free_list.front();
      free_list.pop_front();
    } else if (top < size) {
      n = ++top;
    } else {
      std::vector<int> v = has_free ? reclaim() : std::vector<int>();
      if (!v.empty()) {
        n = v[0];
        free_list.assign(v.begin() + 1, v.end());
      } else {
        size = size > 0 ? 2 * size : 1;
        n = ++top;
        grew = true;
      }
    }
    index[k] = n;
    key_of[n] = k;
    stamp[n] = ++clock;
    return {false, n, grew, old};
  }
  int is_set(const Key& k) const {
    auto it = index.find(k);
    return it == index.end() || erased.count(it->second) ? 0 : it->second;
  }
  void erase(int i) {
    erased.insert(i);
    has_free = true;
  }
  void gc() {
    if (!has_free) return;
    for (int i : reclaim()) free_list.push_back(i);
  }
  void clear() {
    if (top == 0) return;
    index.clear();
    key_of.clear();
    stamp.clear();
    erased.clear();
    free_list.clear();
    top = 0;
    has_free = false;
  }
  // Indexes of the present elements whose key satisfies `pick`, newest first.
  std::vector<int> list(const std::function<bool(const Key&)>& pick) const {
    std::vector<std::pair<long, int>> v;
    for (auto& [i, k] : key_of)
      if (pick(k)) v.push_back({-stamp.at(i), i});
    std::sort(v.begin(), v.end());
    std::vector<int> r;
    for (auto& p : v) r.push_back(p.second);
    return r;
  }
};

// T is an adapter over one table kind:
//   using Key; void alloc(int init_size, int average_chain); void free();
//   bool set(const Key&, int*); int is_set(const Key&); Key at(int);
//   void erase(int); void gc(); void clear(); int top(); int size();
//   void check_lists(const HashconsModel<Key>&);   (may do nothing)
// gen(rng) draws a key.
template <class T, class Gen>
void run_random_sequence(T& t, unsigned seed, int init_size, int average_chain, int steps, Gen gen) {
  using Key = typename T::Key;
  std::mt19937 rng(seed);
  HashconsModel<Key> m;
  oflw_calls.clear();
  Key current{};
  oflw_top = [&] { return t.top(); };
  oflw_stored = [&] { return t.at(t.top()) == current; };
  t.alloc(init_size, average_chain);
  m.size = t.size();
  for (int step = 0; step < steps; step++) {
    SCOPED_TRACE(testing::Message() << "seed " << seed << " step " << step);
    unsigned op = rng() % 100;
    if (op < 55) {
      Key k = gen(rng);
      current = k;
      size_t calls = oflw_calls.size();
      int index = -1;
      bool present = t.set(k, &index);
      auto want = m.set(k);
      ASSERT_EQ(present, want.present);
      ASSERT_EQ(index, want.index);
      ASSERT_TRUE(t.at(index) == k);
      if (want.grew) {
        // One call, after the new element was stored at top.
        ASSERT_EQ(oflw_calls.size(), calls + 1);
        EXPECT_EQ(oflw_calls.back().old_size, want.old_size);
        EXPECT_EQ(oflw_calls.back().new_size, m.size);
        EXPECT_EQ(oflw_calls.back().top, index);
        EXPECT_TRUE(oflw_calls.back().stored);
      } else {
        ASSERT_EQ(oflw_calls.size(), calls);
      }
    } else if (op < 70) {
      Key k = gen(rng);
      ASSERT_EQ(t.is_set(k), m.is_set(k));
    } else if (op < 90) {
      if (m.index.empty()) continue;
      auto it = m.index.begin();
      std::advance(it, rng() % m.index.size());
      if (m.erased.count(it->second)) continue;
      t.erase(it->second);
      m.erase(it->second);
    } else if (op < 97) {
      t.gc();
      m.gc();
    } else if (op < 98) {
      t.clear();
      m.clear();
    } else {
      for (auto& [k, i] : m.index) ASSERT_EQ(t.is_set(k), m.is_set(k));
    }
    ASSERT_EQ(t.top(), m.top);
    ASSERT_EQ(t.size(), m.size);
    if (step % 50 == 0) t.check_lists(m);
  }
  for (auto& [k, i] : m.index) ASSERT_EQ(t.is_set(k), m.is_set(k));
  t.check_lists(m);
  t.free();
  oflw_top = nullptr;
  oflw_stored = nullptr;
}

/*
 * Tests the triple table, which can keep lists for each single coordinate and for each pair of
 * coordinates. The six kinds of list are numbered 0 to 5, and that numbering ties the file
 * together: part cuts a triple down to the key of a kind, walk reads the list of that key, and the
 * assoc arrays switch the kinds on. The random test compares the table with HashconsModel through
 * an adapter, and the remaining tests check exact indexes, locking, the binary form, statistics
 * and the element callbacks on small tables.
 */
#include "XxYxZ.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <tuple>

#include "hashcons_model.h"
#include "compiled_text.h"

namespace {

using Triple = std::tuple<int, int, int>;

// The value or pair of kind k (0-5: X, Y, Z, XY, XZ, YZ) of a triple.
std::pair<int, int> part(const Triple& t, int k) {
  auto [x, y, z] = t;
  // A single value is padded with 0, so that all six kinds share one key type and can be handled
  // in the same loops.
  switch (k) {
    case 0: return {x, 0};
    case 1: return {y, 0};
    case 2: return {z, 0};
    case 3: return {x, y};
    case 4: return {x, z};
    default: return {y, z};
  }
}

std::vector<int> walk(XxYxZ_header& h, int k, std::pair<int, int> v) {
  std::vector<int> r;
  int i;
  // The cases must keep the same order as in part. For kinds 0 to 2 the second number is ignored,
  // so callers pass 0.
  switch (k) {
    case 0: XxYxZ_Xforeach(h, v.first, i) r.push_back(i); break;
    case 1: XxYxZ_Yforeach(h, v.first, i) r.push_back(i); break;
    case 2: XxYxZ_Zforeach(h, v.first, i) r.push_back(i); break;
    case 3: XxYxZ_XYforeach(h, v.first, v.second, i) r.push_back(i); break;
    case 4: XxYxZ_XZforeach(h, v.first, v.second, i) r.push_back(i); break;
    default: XxYxZ_YZforeach(h, v.first, v.second, i) r.push_back(i); break;
  }
  return r;
}

struct XxYxZTable {
  using Key = Triple;
  XxYxZ_header h{};
  // One setting per kind, in the order used by part; 0 means that the kind has no lists.
  int assoc[6];
  std::set<std::pair<int, int>> parts[6];  // every value or pair ever inserted, per kind
  // The list must hold exactly six numbers: the copy takes its length from the list, and the array
  // has no default values.
  explicit XxYxZTable(std::initializer_list<int> a) { std::copy(a.begin(), a.end(), assoc); }
  void alloc(int init_size, int average_chain) {
    XxYxZ_alloc(&h, "xyz", init_size, average_chain, assoc, record_oflw, nullptr);
  }
  void free() { XxYxZ_free(&h); }
  bool set(const Triple& k, int* i) {
    // Recorded before the insertion and never removed, so that check_lists also looks at keys
    // whose lists must be empty again.
    for (int kind = 0; kind < 6; kind++) parts[kind].insert(part(k, kind));
    return XxYxZ_set(&h, std::get<0>(k), std::get<1>(k), std::get<2>(k), i);
  }
  int is_set(const Triple& k) { return XxYxZ_is_set(&h, std::get<0>(k), std::get<1>(k), std::get<2>(k)); }
  Triple at(int i) { return {XxYxZ_X(h, i), XxYxZ_Y(h, i), XxYxZ_Z(h, i)}; }
  void erase(int i) { XxYxZ_erase(h, i); }
  void gc() { XxYxZ_gc(&h); }
  void clear() { XxYxZ_clear(&h); }
  int top() { return XxYxZ_top(h); }
  int size() { return XxYxZ_size(h); }
  void check_lists(const HashconsModel<Triple>& m) {
    for (int k = 0; k < 6; k++) {
      if (assoc[k] == 0) {
        EXPECT_EQ(h.lnk_hd[k], nullptr);
        continue;
      }
      for (auto v : parts[k]) {
        // The model keeps erased triples until they are reclaimed, so they are expected in the
        // walk too.
        auto want = m.list([&](const Triple& t) { return part(t, k) == v; });
        EXPECT_EQ(walk(h, k, v), want) << "kind " << k << " value " << v.first << "," << v.second;
        // Single values live in X_hd[0] to X_hd[2] and pairs in XxY_hd[0] to XxY_hd[2], hence k -
        // 3: kind 4, XZ, is XxY_hd[1].
        int live = k < 3 ? X_is_set(h.X_hd[k], v.first) : XxY_is_set(h.XxY_hd[k - 3], v.first, v.second);
        EXPECT_EQ(live != 0, !want.empty()) << "kind " << k;
      }
    }
  }
};

// Only 6 * 7 * 5 = 210 triples are possible, so a long run often meets duplicates and sets erased
// triples again.
Triple draw_triple(std::mt19937& rng) {
  return {static_cast<int>(rng() % 6), static_cast<int>(rng() % 7) - 3, static_cast<int>(rng() % 5)};
}

}  // namespace

TEST(XxYxZTable, RandomOperationsMatchTheModel) {
  // The settings cover no lists, one kind, all six and a mixture; the last case also asks for an
  // initial size of 0.
  struct { std::initializer_list<int> assoc; int init_size, average_chain; } cases[] = {
      {{0, 0, 0, 0, 0, 0}, 2, 1}, {{0, 1, 0, 0, 0, 0}, 1, 1}, {{1, 1, 1, 1, 1, 1}, 4, 2}, {{2, 0, 3, 0, 1, 0}, 0, 0}};
  unsigned seed = 200;
  for (auto& c : cases) {
    XxYxZTable t(c.assoc);
    run_random_sequence(t, seed++, c.init_size, c.average_chain, 2500, draw_triple);
  }
}

TEST(XxYxZTable, ReclaimingEmptiesTheListsAndErasesTheirKeys) {
  XxYxZ_header t{};
  int assoc[6] = {1, 0, 0, 1, 0, 0};  // X and XY lists
  XxYxZ_alloc(&t, "xyz", 10, 1, assoc, nullptr, nullptr);
  int i;
  XxYxZ_set(&t, 1, 2, 3, &i);
  XxYxZ_set(&t, 1, 2, 4, &i);
  EXPECT_EQ(walk(t, 0, {1, 0}), (std::vector<int>{2, 1}));
  EXPECT_EQ(walk(t, 3, {1, 2}), (std::vector<int>{2, 1}));
  XxYxZ_erase(t, 1);
  XxYxZ_erase(t, 2);
  XxYxZ_gc(&t);
  EXPECT_TRUE(walk(t, 0, {1, 0}).empty());
  EXPECT_TRUE(walk(t, 3, {1, 2}).empty());
  // With both triples reclaimed, the value 1 and the pair (1, 2) have no triple left and must be
  // gone from their own tables too.
  EXPECT_EQ(X_is_set(t.X_hd[0], 1), 0);
  EXPECT_EQ(XxY_is_set(t.XxY_hd[0], 1, 2), 0);
  // XZ lists were not asked for, so that pair table must not exist.
  EXPECT_EQ(t.XxY_hd[1], nullptr);
  XxYxZ_free(&t);
}

TEST(XxYxZTable, LockUnlockAndTrap) {
  XxYxZ_header t{};
  // Lists for Y and for YZ.
  int assoc[6] = {0, 1, 0, 0, 0, 1};
  XxYxZ_alloc(&t, "frozen", 10, 1, assoc, nullptr, nullptr);
  XxYxZ_lock(&t);  // empty: size 0
  XxYxZ_unlock(&t);
  int i;
  // Y is 1 for odd k and 0 for even k, so the list of Y = 1 holds the five odd indexes, while each
  // YZ pair belongs to a single triple.
  for (int k = 1; k <= 9; k++) EXPECT_FALSE(XxYxZ_set(&t, k, k % 2, -k, &i));
  EXPECT_EQ(walk(t, 1, {1, 0}), (std::vector<int>{9, 7, 5, 3, 1}));
  EXPECT_EQ(walk(t, 5, {0, -4}), std::vector<int>{4});
  XxYxZ_lock(&t);
  EXPECT_EQ(XxYxZ_size(t), 9);
  // This is the triple from k = 2, already present, so the lock does not stop it. The next one
  // differs only in the sign of z, which makes it new.
  EXPECT_TRUE(XxYxZ_set(&t, 2, 0, -2, &i));
  EXPECT_EXIT(XxYxZ_set(&t, 2, 0, 2, &i), testing::ExitedWithCode(3), "\"XxYxZ_set\" during \"frozen\"");
  XxYxZ_free(&t);
}

// Unlocked and locked: read back with its lists and its lock, and a locked
// one, once unlocked, takes new triples, new values and new pairs.
TEST(XxYxZTable, BinaryFormKeepsTheLists) {
  for (bool locked : {false, true}) {
    SCOPED_TRACE(locked ? "locked" : "unlocked");
    XxYxZ_header t{};
    int assoc[6] = {1, 0, 0, 0, 1, 0};
    XxYxZ_alloc(&t, "saved", 4, 1, assoc, nullptr, nullptr);
    int i;
    // The 50 triples exceed the initial size of 4, so the saved table has already grown.
    for (int k = 0; k < 50; k++) XxYxZ_set(&t, k % 4, k, k % 3, &i);
    if (locked) XxYxZ_lock(&t);
    FILE* f = tmpfile();
    ASSERT_TRUE(XxYxZ_write(&t, fileno(f)));
    // The write moved the file offset to the end; the read has to start from the beginning.
    lseek(fileno(f), 0, SEEK_SET);
    XxYxZ_header r{};
    ASSERT_TRUE(XxYxZ_read(&r, fileno(f), "loaded", nullptr, nullptr));
    fclose(f);
    // The lock must be kept by the table and also by its value table and its pair table.
    EXPECT_EQ(r.is_locked, t.is_locked);
    EXPECT_EQ(r.X_hd[0]->is_locked, t.X_hd[0]->is_locked);
    EXPECT_EQ(r.XxY_hd[1]->is_locked, t.XxY_hd[1]->is_locked);
    for (int x = 0; x < 4; x++) {
      EXPECT_EQ(walk(r, 0, {x, 0}), walk(t, 0, {x, 0}));
      EXPECT_EQ(walk(r, 4, {x, 1}), walk(t, 4, {x, 1}));
    }
    if (locked) {
      EXPECT_TRUE(XxYxZ_set(&r, 1, 1, 1, &i));
      // The message names the table "loaded", the name passed to the read, not the "saved" it was
      // written under. The exit happens in a child process, so r can be unlocked and used below.
      EXPECT_EXIT(XxYxZ_set(&r, 3, 1000, 1, &i), testing::ExitedWithCode(3), "\"XxYxZ_set\" during \"loaded\"");
      XxYxZ_unlock(&r);
    }
    // All 100 triples fall under the XZ pair (3, 1), which already has a list from before the
    // save, for example from k = 7. The read list is therefore extended and not started anew.
    for (int k = 0; k < 100; k++) XxYxZ_set(&r, 3, 1000 + k, 1, &i);
    EXPECT_EQ(walk(r, 4, {3, 1}).size(), walk(t, 4, {3, 1}).size() + 100);
    EXPECT_FALSE(XxYxZ_set(&r, 9, 5, 9, &i));  // a new X value and a new XZ pair
    EXPECT_EQ(walk(r, 0, {9, 0}), std::vector<int>{i});
    EXPECT_EQ(walk(r, 4, {9, 9}), std::vector<int>{i});
    XxYxZ_free(&r);
    XxYxZ_free(&t);
  }
}

// After the table's own line, each value or pair table's statistics ("X"
// or "XY" in front) and the lengths of its lists.
TEST(XxYxZTable, StatisticsAddEachValueAndPairTableAndItsListLengths) {
  XxYxZ_header t{};
  // Lists for X and for XY; the setting 2 for XY changes none of the expected list lengths.
  const int assoc[6] = {1, 0, 0, 2, 0, 0};
  XxYxZ_alloc(&t, "triples", 8, 2, assoc, nullptr, nullptr);
  EXPECT_EQ(text_of([&](FILE* f) { XxYxZ_stat(f, &t); }), text_of([&](FILE* f) { X_root_stat(f, &t); }));
  int i;
  for (Triple k : {Triple{1, 2, 3}, {1, 2, 4}, {1, 5, 3}, {6, 5, 3}}) {
    auto [x, y, z] = k;
    XxYxZ_set(&t, x, y, z, &i);
  }
  auto lines = [&](FILE* f) {
    X_root_stat(f, &t);
    fputs("X_statistics\n", f);
    X_stat(f, t.X_hd[0]);
    fputs("X_minl = 1, X_maxl = 3, X_meanl = 2\n", f);  // x = 1: 3 triples, x = 6: 1
    fputs("XY_statistics\n", f);
    XxY_stat(f, t.XxY_hd[0]);
    // The mean is cut to an integer: 4 triples over 3 pairs give 1.
    fputs("XY_minl = 1, XY_maxl = 2, XY_meanl = 1\n", f);  // (1, 2): 2, (1, 5) and (6, 5): 1
  };
  EXPECT_EQ(text_of([&](FILE* f) { XxYxZ_stat(f, &t); }), text_of(lines));
  XxYxZ_stat(nullptr, &t);
  XxYxZ_free(&t);
}

// The element callbacks in the header: scrmbl gives the hash key
// x ^ (y << 10) ^ (z << 20) and makes the triple current for cmp.
TEST(XxYxZTable, ElementCallbacksWorkOnTheCurrentTriple) {
  XxYxZ_header t{};
  // All six settings are zero, so the table has no lists and the callbacks work on the triples
  // alone.
  const int assoc[6] = {};
  XxYxZ_alloc(&t, "calls", 8, 2, assoc, nullptr, nullptr);
  int i;
  XxYxZ_set(&t, 1, 2, 3, &i);
  XxYxZ_set(&t, 1, 2, 4, &i);
  EXPECT_EQ(t.scrmbl(&t, 1), 1u ^ (2u << 10) ^ (3u << 20));
  // x and y are equal, so z decides: 4 in triple 2 is above 3 in the current triple.
  EXPECT_EQ(t.cmp(&t, 2), 1);
  EXPECT_EQ(t.cmp(&t, 1), 0);
  // Writes the current triple (1, 2, 3) over triple 2, whose z was 4.
  t.assign(&t, 2);
  EXPECT_EQ(XxYxZ_Z(t, 2), 3);
  XxYxZ_free(&t);
}

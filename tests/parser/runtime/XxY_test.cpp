/*
 * Tests the pair table in two ways. An adapter hands the table to run_random_sequence, which
 * applies the same operations to it and to HashconsModel and stops at the first difference in
 * index, top or size, while check_lists compares the lists of each coordinate at intervals. The
 * other tests build small tables by hand and check exact indexes, relying on a fresh table
 * numbering its pairs from 1 in insertion order. The overflow records are globals shared between
 * tests, so a test that reads them clears them first.
 */
#include "XxY.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "kdmem.h"

#include "compiled_text.h"

#include "hashcons_model.h"

namespace {

using Pair = std::pair<int, int>;

// Adapter between run_random_sequence and one table. The list settings are fixed at construction,
// but the table exists only between alloc and free, both of which the driver calls; there is no
// destructor to do it.
struct XxYTable {
  using Key = Pair;
  XxY_header h{};
  // Zero means that the coordinate has no lists, and its value table pointer must then stay null;
  // check_lists depends on this.
  int X_assoc, Y_assoc;
  std::set<int> values[2];  // every coordinate value ever inserted
  XxYTable(int x_assoc, int y_assoc) : X_assoc(x_assoc), Y_assoc(y_assoc) {}
  void alloc(int init_size, int average_chain) {
    XxY_alloc(&h, "xy", init_size, average_chain, X_assoc, Y_assoc, record_oflw, nullptr);
  }
  void free() { XxY_free(&h); }
  bool set(const Pair& k, int* i) {
    // Both values are recorded before the insertion and stay recorded after an erase, gc or clear,
    // so check_lists also visits values whose lists must have become empty.
    values[0].insert(k.first);
    values[1].insert(k.second);
    return XxY_set(&h, k.first, k.second, i);
  }
  int is_set(const Pair& k) { return XxY_is_set(&h, k.first, k.second); }
  Pair at(int i) { return {XxY_X(h, i), XxY_Y(h, i)}; }
  void erase(int i) { XxY_erase(h, i); }
  void gc() { XxY_gc(&h); }
  void clear() { XxY_clear(&h); }
  int top() { return XxY_top(h); }
  int size() { return XxY_size(h); }
  // Every list holds the present pairs with its value, newest first, erased
  // ones included; a value is live in its value table exactly while some
  // present pair has it.
  void check_lists(const HashconsModel<Pair>& m) {
    // The suppress array has to exist as soon as one of the two coordinates has lists, and must be
    // null when neither has.
    EXPECT_EQ(h.suppress != nullptr, X_assoc != 0 || Y_assoc != 0);
    for (int c = 0; c < 2; c++) {
      if ((c == 0 ? X_assoc : Y_assoc) == 0) {
        EXPECT_EQ(h.X_hd[c], nullptr);
        continue;
      }
      for (int v : values[c]) {
        std::vector<int> walk;
        int i;
        if (c == 0) {
          XxY_Xforeach(h, v, i) walk.push_back(i);
        } else {
          XxY_Yforeach(h, v, i) walk.push_back(i);
        }
        // The model drops a key only in reclaim or clear, so want still holds erased pairs, as the
        // table's own walk does.
        auto want = m.list([&](const Pair& p) { return (c == 0 ? p.first : p.second) == v; });
        EXPECT_EQ(walk, want) << "coordinate " << c << " value " << v;
        EXPECT_EQ(X_is_set(h.X_hd[c], v) != 0, !want.empty()) << "coordinate " << c << " value " << v;
      }
    }
  }
};

// Draws x from -3 to 8 and y from -2 to 12. With only 180 possible pairs, 2500 steps meet many
// duplicates and erased pairs that are set again. The cast comes before the subtraction because
// rng() is unsigned and the result may be negative.
Pair draw_pair(std::mt19937& rng) {
  return {static_cast<int>(rng() % 12) - 3, static_cast<int>(rng() % 15) - 2};
}

// Collects the indexes in walk order without sorting, so comparing the result also checks the
// order of the list.
std::vector<int> x_list(XxY_header& h, int x) {
  std::vector<int> r;
  int i;
  XxY_Xforeach(h, x, i) r.push_back(i);
  return r;
}

}  // namespace

TEST(XxYTable, RandomOperationsMatchTheModel) {
  // The cases cover no lists, lists on one side and lists on both. The driver reads the model's
  // starting size from the allocated table, so the expected results do not depend on how alloc
  // treats an initial size such as 0.
  struct { int X_assoc, Y_assoc, init_size, average_chain; } cases[] = {
      {0, 0, 3, 1}, {1, 0, 1, 1}, {0, 2, 10, 2}, {1, 1, 5, 3}, {3, 1, 0, 0}};
  // Each case gets its own seed, which the failure trace prints: seed 102, for example, is the
  // case {0, 2, 10, 2}.
  unsigned seed = 100;
  for (auto c : cases) {
    XxYTable t(c.X_assoc, c.Y_assoc);
    run_random_sequence(t, seed++, c.init_size, c.average_chain, 2500, draw_pair);
  }
}

TEST(XxYTable, ListsAreNewestFirstAndReclamationEmptiesThem) {
  XxY_header t{};
  XxY_alloc(&t, "lists", 10, 1, 1, 1, nullptr, nullptr);
  int i;
  XxY_set(&t, 1, 2, &i);
  XxY_set(&t, 1, 3, &i);
  XxY_set(&t, 1, 4, &i);
  XxY_set(&t, 5, 3, &i);
  EXPECT_EQ(x_list(t, 1), (std::vector<int>{3, 2, 1}));
  XxY_erase(t, 2);  // (1, 3)
  EXPECT_EQ(x_list(t, 1), (std::vector<int>{3, 2, 1}));  // still listed until reclaimed
  XxY_gc(&t);
  EXPECT_EQ(x_list(t, 1), (std::vector<int>{3, 1}));
  std::vector<int> y3;
  // Value 3 was shared by pairs 2 and 4; with pair 2 reclaimed only (5, 3), index 4, may remain.
  XxY_Yforeach(t, 3, i) y3.push_back(i);
  EXPECT_EQ(y3, std::vector<int>{4});
  // These are the last two pairs with x = 1, so reclaiming them must also remove 1 from the X
  // value table, while 5 stays because pair 4 is still present.
  XxY_erase(t, 1);
  XxY_erase(t, 3);
  XxY_gc(&t);
  EXPECT_TRUE(x_list(t, 1).empty());
  EXPECT_EQ(X_is_set(t.X_hd[0], 1), 0);
  EXPECT_NE(X_is_set(t.X_hd[0], 5), 0);
  XxY_free(&t);
}

TEST(XxYTable, GrowthResizesTheListsBeforeTheOwnerIsCalled) {
  // The table and the counter are static because the callback is a lambda without captures, as a
  // plain function pointer requires. They are reset by hand so that a repeated run starts afresh.
  static XxY_header t;
  t = XxY_header{};
  static int seen;
  seen = 0;
  // The owner's callback walks the lists: they must already cover new size.
  auto owner = [](int, int new_size) {
    EXPECT_EQ(XxY_size(t), new_size);
    int i, n = 0;
    XxY_Xforeach(t, 7, i) n++;
    seen = n;
  };
  XxY_alloc(&t, "grow", 2, 1, 1, 1, owner, nullptr);
  int i;
  // All pairs share x = 7 but each brings a new y, so one X list becomes long while the Y value
  // table has to grow too. Pair (7, k) gets index k + 1.
  for (int k = 0; k < 200; k++) XxY_set(&t, 7, k, &i);
  // A positive count shows both that the callback ran and that its walk found pairs.
  EXPECT_EQ(seen > 0, true);
  EXPECT_EQ(static_cast<int>(x_list(t, 7).size()), 200);
  for (int k = 0; k < 200; k++) EXPECT_EQ(XxY_is_set(&t, 7, k), k + 1);
  XxY_free(&t);
}

TEST(XxYTable, LockingAnEmptyTableStillLeavesRoomForGrowth) {
  XxY_header t{};
  oflw_calls.clear();
  oflw_top = nullptr;
  XxY_alloc(&t, "empty", 10, 1, 1, 1, record_oflw, nullptr);
  XxY_lock(&t);
  // Locking cuts the size from the initial 10 down to the number of pairs, here 0. A lookup must
  // still work at that size and answer 0.
  EXPECT_EQ(XxY_size(t), 0);
  EXPECT_EQ(XxY_is_set(&t, 1, 1), 0);
  XxY_unlock(&t);
  int i;
  for (int k = 1; k <= 5; k++) {
    EXPECT_FALSE(XxY_set(&t, k, -k, &i));
    EXPECT_EQ(i, k);
  }
  for (int k = 1; k <= 5; k++) EXPECT_EQ(XxY_is_set(&t, k, -k), k);
  EXPECT_EQ(x_list(t, 3), std::vector<int>{3});
  // An ASSERT, because the lines below index the first two records and must not run without them.
  ASSERT_GE(oflw_calls.size(), 2u);
  EXPECT_EQ(oflw_calls[0].old_size, 0);  // the lock
  EXPECT_EQ(oflw_calls[1].old_size, 0);  // first growth: 0 -> 1
  EXPECT_EQ(oflw_calls[1].new_size, 1);
  XxY_free(&t);
}

TEST(XxYTable, LockedTableTraps) {
  XxY_header t{};
  XxY_alloc(&t, "frozen", 10, 1, 0, 0, nullptr, nullptr);
  int i;
  XxY_set(&t, 1, 2, &i);
  XxY_lock(&t);
  // Setting a pair that is already present is allowed under the lock, since nothing has to be
  // stored.
  EXPECT_TRUE(XxY_set(&t, 1, 2, &i));
  // EXPECT_EXIT runs the statement in a child process, so the exit with code 3 leaves this
  // process's table usable and it can still be freed.
  EXPECT_EXIT(XxY_set(&t, 2, 1, &i), testing::ExitedWithCode(3), "\"XxY_set\" during \"frozen\"");
  XxY_free(&t);
}

TEST(XxYTable, SetAndCloseKeepsTheRelationTransitive) {
  XxY_header t{};
  XxY_alloc(&t, "closure", 10, 1, 1, 1, nullptr, nullptr);
  int i;
  EXPECT_FALSE(XxY_set_and_close(&t, 1, 2, &i));
  EXPECT_FALSE(XxY_set_and_close(&t, 2, 3, &i));
  EXPECT_NE(XxY_is_set(&t, 1, 3), 0);
  // Adding (2, 3) to (1, 2) also stored (1, 3), which makes three pairs after two calls.
  EXPECT_EQ(XxY_top(t), 3);
  EXPECT_FALSE(XxY_set_and_close(&t, 0, 1, &i));
  for (auto p : {Pair{0, 2}, Pair{0, 3}}) EXPECT_NE(XxY_is_set(&t, p.first, p.second), 0);
  // (1, 3) came in through the closure, so it counts as present and the top stays at 6: the
  // earlier 3, then (0, 1), (0, 2) and (0, 3).
  EXPECT_TRUE(XxY_set_and_close(&t, 1, 3, &i));
  EXPECT_EQ(XxY_top(t), 6);
  XxY_free(&t);
}

// Unlocked and locked: read back with its lists and its lock, and a locked
// one, once unlocked, takes new pairs and new values.
TEST(XxYTable, BinaryFormKeepsTheLists) {
  for (bool locked : {false, true}) {
    SCOPED_TRACE(locked ? "locked" : "unlocked");
    XxY_header t{};
    XxY_alloc(&t, "saved", 4, 1, 1, 0, nullptr, nullptr);
    int i;
    for (int k = 0; k < 40; k++) XxY_set(&t, k % 3, k, &i);
    // Index 4 is the pair (0, 3), from k = 3. Reclaiming it leaves a free index below top for the
    // file to carry.
    XxY_erase(t, 4);
    XxY_gc(&t);
    if (locked) XxY_lock(&t);
    FILE* f = tmpfile();
    ASSERT_TRUE(XxY_write(&t, fileno(f)));
    // The write leaves the shared file offset at the end, so it must go back to the start before
    // the read.
    lseek(fileno(f), 0, SEEK_SET);
    XxY_header r{};
    ASSERT_TRUE(XxY_read(&r, fileno(f), "loaded", nullptr, nullptr));
    fclose(f);
    EXPECT_EQ(r.is_locked, t.is_locked);
    EXPECT_EQ(r.X_hd[0]->is_locked, t.X_hd[0]->is_locked);
    for (int x = 0; x < 3; x++) EXPECT_EQ(x_list(r, x), x_list(t, x));
    if (locked) {
      EXPECT_TRUE(XxY_set(&r, 1, 1, &i));
      EXPECT_EXIT(XxY_set(&r, 1, 1000, &i), testing::ExitedWithCode(3), "\"XxY_set\" during \"loaded\"");
      XxY_unlock(&r);
    }
    EXPECT_FALSE(XxY_set(&r, 1, 1000, &i));
    // The first new pair takes the reclaimed index 4, so the free index survived the write and the
    // read, and in the locked case the lock and unlock as well.
    EXPECT_EQ(i, 4);
    for (int k = 0; k < 100; k++) XxY_set(&r, 1, 2000 + k, &i);  // growth of a read table and its lists
    EXPECT_EQ(x_list(r, 1).size(), x_list(t, 1).size() + 101);
    EXPECT_FALSE(XxY_set(&r, 7, 1, &i));  // a new value
    EXPECT_EQ(x_list(r, 7), std::vector<int>{i});
    XxY_free(&r);
    XxY_free(&t);
  }
}

TEST(XxYTable, RelationToBitMatrix) {
  XxY_header t{};
  XxY_alloc(&t, "relation", 10, 1, 0, 0, nullptr, nullptr);
  int i;
  XxY_set(&t, 10, 20, &i);
  XxY_set(&t, 20, 30, &i);
  XxY_set(&t, 50, 20, &i);
  // Erases (20, 30). The pair must set no bit, and 30, which occurs nowhere else, must get no
  // number.
  XxY_erase(t, 2);
  X_header numbers{};
  KDBM m = nullptr;
  XxY_to_KDBM(&t, nullptr, XxY_top(t), &numbers, &m);  // values numbered 10:1 20:2 50:3
  auto bits = [&](int side) {
    std::vector<Pair> r;
    for (int row = 0; row < side; row++)
      for (int col = 0; col < side; col++)
        if (kdba_bit_is_set(m[row], col)) r.push_back({row, col});
    return r;
  };
  EXPECT_EQ(m[0][0], 7u);
  // Bit (1, 2) stands for the pair (10, 20) and bit (3, 2) for (50, 20).
  EXPECT_EQ(bits(7), (std::vector<Pair>{{1, 2}, {3, 2}}));
  EXPECT_EQ(X_is_set(&numbers, 50), 3);
  // Again over more pairs, given by a callback: the matrix is emptied and grows.
  static const Pair given[] = {{7, 8}, {8, 9}, {9, 7}, {7, 7}};
  // The callback is asked for pairs 1 to 4, hence k - 1 into the array.
  auto get = [](int* x, int* y, int k) {
    *x = given[k - 1].first;
    *y = given[k - 1].second;
  };
  XxY_to_KDBM(&t, get, 4, &numbers, &m);
  EXPECT_EQ(m[0][0], 9u);
  // The values are numbered afresh, 7:1 8:2 9:3, so nothing of the first call remains in numbers.
  // The bits come out row by row, which puts (7, 7) first although it was given last.
  EXPECT_EQ(bits(9), (std::vector<Pair>{{1, 1}, {1, 2}, {2, 3}, {3, 1}}));
  kdbm_free(m);
  X_free(&numbers);
  XxY_free(&t);
}

// A compiled-in table: its arrays are not owned, so the first growth copies
// them and nothing frees or reallocates them.
TEST(XxYTable, StaticArraysAreCopiedOnGrowthAndNeverFreed) {
  static int hash_display[64], hash_lnk[64], lnk_hd[64], lnk[64];
  static int sub_hash_display[64], sub_hash_lnk[64];
  static X_elem sub_display[64];
  static XxY_elem display[64];
  static X_header sub;
  XxY_header t{};
  XxY_alloc(&t, "static", 4, 1, 1, 0, nullptr, nullptr);
  int i;
  for (int k = 1; k <= 3; k++) XxY_set(&t, k % 2, k, &i);
  // Copies n entries into the static array, frees the heap array and redirects the table's
  // pointer, which is why from is taken by reference.
  auto move_to = [](auto*& from, auto* to, int n) {
    std::copy(from, from + n, to);
    kdcont_free(from);
    from = to;
  };
  ASSERT_LE(t.hash_size, 64);
  ASSERT_LE(t.X_hd[0]->hash_size, 64);
  // One less than the array length, because the arrays indexed by element have size + 1 entries,
  // counting entry 0.
  ASSERT_LE(t.X_hd[0]->size, 63);
  move_to(t.hash_display, hash_display, t.hash_size);
  move_to(t.hash_lnk, hash_lnk, t.size + 1);
  move_to(t.display, display, t.size + 1);
  move_to(t.lnk[0], lnk, t.size + 1);
  move_to(t.lnk_hd[0], lnk_hd, t.X_hd[0]->size + 1);
  X_header* h = t.X_hd[0];
  move_to(h->hash_display, sub_hash_display, h->hash_size);
  move_to(h->hash_lnk, sub_hash_lnk, h->size + 1);
  move_to(h->display, sub_display, h->size + 1);
  // The header is copied only after its arrays were moved, so that sub holds the static pointers
  // and not the freed ones.
  sub = *h;
  kdcont_free(h);
  t.X_hd[0] = &sub;
  // Ownership of the value table's header is marked apart from ownership of its arrays: growth
  // clears is_static, but the header stays static.
  t.X_hd_is_static[0] = 1;
  t.is_static = sub.is_static = 1;
  for (int k = 4; k <= 200; k++) XxY_set(&t, k % 50, k, &i);  // grows the table and its value table
  EXPECT_EQ(t.is_static, 0);
  EXPECT_EQ(sub.is_static, 0);
  for (int k = 1; k <= 200; k++) EXPECT_EQ(XxY_is_set(&t, k < 4 ? k % 2 : k % 50, k), k);
  // 151, 101 and 51 give x = 1 through k % 50; 3 and 1 were inserted earlier through k % 2.
  EXPECT_EQ(x_list(t, 1), (std::vector<int>{151, 101, 51, 3, 1}));
  XxY_free(&t);
  EXPECT_EQ(t.X_hd[0], &sub);  // the header itself is not owned
}

// After the table's own line, each value table's statistics and the
// lengths of its values' lists; an erased pair still counts.
TEST(XxYTable, StatisticsAddEachValueTableAndItsListLengths) {
  XxY_header t{};
  XxY_alloc(&t, "pairs", 8, 2, 1, 1, nullptr, nullptr);
  // While the table is empty, only its own line is printed, with nothing for the value tables.
  EXPECT_EQ(text_of([&](FILE* f) { XxY_stat(f, &t); }), text_of([&](FILE* f) { X_root_stat(f, &t); }));
  int i;
  for (Pair p : {Pair{1, 2}, {1, 3}, {1, 4}, {5, 2}}) XxY_set(&t, p.first, p.second, &i);
  XxY_erase(t, 4);
  auto lines = [&](FILE* f) {
    X_root_stat(f, &t);
    fputs("X_statistics\n", f);
    X_stat(f, t.X_hd[0]);
    fputs("X_minl = 1, X_maxl = 3, X_meanl = 2\n", f);  // x = 1: 3 pairs, x = 5: 1
    fputs("X_statistics\n", f);
    X_stat(f, t.X_hd[1]);
    // The mean is cut to an integer: 4 pairs over 3 values give 1.
    fputs("X_minl = 1, X_maxl = 2, X_meanl = 1\n", f);  // y = 2: 2 pairs, y = 3 and 4: 1
  };
  EXPECT_EQ(text_of([&](FILE* f) { XxY_stat(f, &t); }), text_of(lines));
  XxY_stat(nullptr, &t);
  XxY_free(&t);
}

// The element callbacks in the header: scrmbl gives the hash key
// x ^ (y << 16) and makes the pair current for cmp.
TEST(XxYTable, ElementCallbacksWorkOnTheCurrentPair) {
  XxY_header t{};
  XxY_alloc(&t, "calls", 8, 2, 0, 0, nullptr, nullptr);
  int i;
  for (Pair p : {Pair{3, 1}, {3, 0}, {-1, 7}}) XxY_set(&t, p.first, p.second, &i);
  EXPECT_EQ(t.scrmbl(&t, 1), 3u ^ (1u << 16));
  // The x values are equal, so y decides: 0 in pair 2 is below 1 in the current pair (3, 1).
  EXPECT_EQ(t.cmp(&t, 2), -1);
  EXPECT_EQ(t.cmp(&t, 1), 0);
  EXPECT_EQ(t.scrmbl(&t, 3), static_cast<unsigned>(-1) ^ (7u << 16));
  // The comparison is signed: 3 is above the current x of -1. As unsigned numbers the order would
  // be reversed.
  EXPECT_EQ(t.cmp(&t, 1), 1);
  // Overwrites pair 2, until now (3, 0), with the current pair (-1, 7).
  t.assign(&t, 2);
  EXPECT_EQ(XxY_X(t, 2), -1);
  EXPECT_EQ(XxY_Y(t, 2), 7);
  XxY_free(&t);
}

/*
 * Tests the X table, which numbers distinct int keys from 1, by a random run against a shared
 * model and by fixed scenarios. XTable wraps the table's calls in the methods that the random run
 * is given, and record_oflw logs each resize together with what the global hooks can read from the
 * table at that moment. A hook that captures a local table must be cleared before that table goes
 * away. The scenarios cover sizing, growth, locking, reuse of indexes, the binary form, statistics
 * and the element callbacks.
 */
#include "X.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>

#include "compiled_text.h"
#include "hashcons_model.h"

std::vector<OflwCall> oflw_calls;
std::function<int()> oflw_top;
std::function<bool()> oflw_stored;
// Called by the table during a resize, so the hooks see its state in the middle of the operation.
// Without hooks the record holds -1 for the top and false for stored.
void record_oflw(int old_size, int new_size) {
  oflw_calls.push_back({old_size, new_size, oflw_top ? oflw_top() : -1, oflw_stored ? oflw_stored() : false});
}

namespace {

struct XTable {
  using Key = int;
  X_header h{};
  void alloc(int init_size, int average_chain) { X_alloc(&h, "x", init_size, average_chain, record_oflw, nullptr); }
  void free() { X_free(&h); }
  bool set(int k, int* i) { return X_set(&h, k, i); }
  int is_set(int k) { return X_is_set(&h, k); }
  int at(int i) { return X_X(h, i); }
  void erase(int i) { X_erase(h, i); }
  void gc() { X_gc(&h); }
  void clear() { X_clear(&h); }
  int top() { return X_top(h); }
  int size() { return X_size(h); }
  void check_lists(const HashconsModel<int>&) {}
};

// About one draw in 20 is an extreme value; the others lie between -150 and 149, a range small
// enough for keys to repeat often within a run.
int draw_int(std::mt19937& rng) {
  static const int extremes[] = {INT_MIN, INT_MAX, 0, -1};
  if (rng() % 20 == 0) return extremes[rng() % 4];
  return static_cast<int>(rng() % 300) - 150;
}

}  // namespace

TEST(XTable, RandomOperationsMatchTheModel) {
  struct { int init_size, average_chain, steps; } cases[] = {
      {1, 1, 3000}, {5, 2, 3000}, {40, 4, 3000}, {0, 0, 2000}, {300, 10, 3000}};
  unsigned seed = 1;
  for (auto c : cases) {
    XTable t;
    run_random_sequence(t, seed++, c.init_size, c.average_chain, c.steps, draw_int);
  }
}

TEST(XTable, SizeFollowsTheAverageChainAndGrowthReportsOnce) {
  // size = average_chain * kdnext_prime(init_size / average_chain).
  struct { int init_size, average_chain, size; } cases[] = {{10, 2, 22}, {100, 1, 131}, {7, 0, 11}, {0, 3, 3}};
  // For 10 and 2, 10 / 2 = 5 leads to the prime 11, and 2 * 11 = 22. An average chain of 0 counts
  // as 1, so 7 gives 11; 0 / 3 = 0 leads to 1, and the size is 3.
  for (auto c : cases) {
    X_header t{};
    X_alloc(&t, "sized", c.init_size, c.average_chain, nullptr, nullptr);
    EXPECT_EQ(X_size(t), c.size) << c.init_size << "/" << c.average_chain;
    X_free(&t);
  }

  FILE* stats = tmpfile();
  X_header t{};
  oflw_calls.clear();
  oflw_top = [&] { return X_top(t); };
  X_alloc(&t, "grown", 4, 2, record_oflw, stats);
  int s = X_size(t), i;
  // Exactly s keys fit without a resize; the next new key triggers it.
  for (int k = 1; k <= s; k++) X_set(&t, 10 * k, &i);
  EXPECT_TRUE(oflw_calls.empty());
  EXPECT_FALSE(X_set(&t, -5, &i));
  EXPECT_EQ(i, s + 1);
  ASSERT_EQ(oflw_calls.size(), 1u);
  EXPECT_EQ(oflw_calls[0].old_size, s);
  EXPECT_EQ(oflw_calls[0].new_size, 2 * s);
  // The new key is already counted when the callback runs. X_top is the last index given out, not
  // the next free one as XH_top is.
  EXPECT_EQ(oflw_calls[0].top, s + 1);
  // Growth must leave every earlier key at its index.
  for (int k = 1; k <= s; k++) EXPECT_EQ(X_is_set(&t, 10 * k), k);
  rewind(stats);
  char line[200] = "";
  ASSERT_NE(fgets(line, sizeof line, stats), nullptr);
  EXPECT_EQ(std::string(line), "X_root_mngr: grown of size " + std::to_string(s) + " overflowed: reallocation with size " +
                                   std::to_string(2 * s) + ".\n");
  // No second line: the table was reallocated once only.
  EXPECT_EQ(fgets(line, sizeof line, stats), nullptr);
  t.stat_file = nullptr;
  X_free(&t);
  fclose(stats);
  // The hook refers to the local table, which ends with this test.
  oflw_top = nullptr;
}

TEST(XTable, NeverAllocatedTableFindsNothing) {
  // A zeroed header has no arrays yet, so a lookup must answer 0 without reading them.
  X_header t{};
  for (int x : {0, 1, -7, INT_MAX}) EXPECT_EQ(X_is_set(&t, x), 0);
}

TEST(XTable, LockShrinksToTopAnswersLookupsAndTrapsOnInsertion) {
  X_header t{};
  oflw_calls.clear();
  oflw_top = nullptr;
  X_alloc(&t, "locked", 20, 2, record_oflw, nullptr);
  int i;
  X_set(&t, 3, &i);
  X_set(&t, 4, &i);
  X_lock(&t);
  EXPECT_EQ(X_size(t), 2);
  ASSERT_EQ(oflw_calls.size(), 1u);
  // Both sizes are reported as 2, the capacity after the shrink, whereas XH_lock reports the
  // former capacity as the old size.
  EXPECT_EQ(oflw_calls[0].old_size, 2);
  EXPECT_EQ(oflw_calls[0].new_size, 2);
  EXPECT_EQ(X_is_set(&t, 4), 2);
  // Setting a key that is present inserts nothing, so the lock allows it.
  EXPECT_TRUE(X_set(&t, 3, &i));
  EXPECT_EQ(i, 1);
  EXPECT_EXIT(X_set(&t, 5, &i), testing::ExitedWithCode(3), "Internal system ERROR in \"X_set\" during \"locked\"");
  // Once erased, key 3 counts as absent, and setting it again is an insertion that the lock
  // refuses.
  X_erase(t, 1);
  EXPECT_EXIT(X_set(&t, 3, &i), testing::ExitedWithCode(3), "X_set");
  X_clear(&t);  // unlocks
  EXPECT_FALSE(X_set(&t, 5, &i));
  EXPECT_EQ(i, 1);
  X_free(&t);
}

TEST(XTable, ReclaimedIndexesAreReusedSmallestFirst) {
  X_header t{};
  X_alloc(&t, "reuse", 4, 1, nullptr, nullptr);
  int s = X_size(t), i;
  for (int k = 1; k <= s; k++) X_set(&t, k, &i);
  // Erased in descending order, so that getting 2 back first shows that the order of erasure does
  // not matter.
  X_erase(t, 4);
  X_erase(t, 2);
  EXPECT_EQ(X_is_set(&t, 2), 0);
  EXPECT_FALSE(X_set(&t, 100, &i));  // full: reclaims 2 and 4 instead of growing
  EXPECT_EQ(i, 2);
  EXPECT_EQ(X_size(t), s);
  EXPECT_FALSE(X_set(&t, 101, &i));
  EXPECT_EQ(i, 4);
  EXPECT_EQ(X_is_set(&t, 4), 0);
  EXPECT_FALSE(X_set(&t, 4, &i));  // 4 was reclaimed: a new element, so the table grows
  EXPECT_EQ(i, s + 1);
  X_free(&t);
}

// A table with a free list and an erased element, unlocked and locked: read
// back as it was written, lock included.
TEST(XTable, BinaryFormRoundTripsAndRefusesShortInput) {
  for (bool locked : {false, true}) {
    SCOPED_TRACE(locked ? "locked" : "unlocked");
    X_header t{};
    X_alloc(&t, "saved", 8, 2, nullptr, nullptr);
    int i;
    for (int k = 0; k < 30; k++) X_set(&t, k * 7 - 50, &i);
    // Index 3 is erased before the collection and so reclaimed; index 5 is erased after it and is
    // only marked. The file thus holds both states.
    X_erase(t, 3);
    X_gc(&t);
    X_erase(t, 5);
    if (locked) X_lock(&t);
    FILE* f = tmpfile();
    ASSERT_TRUE(X_write(&t, fileno(f)));
    // The write leaves the offset at the end of the data, which gives the length to cut from
    // later.
    off_t length = lseek(fileno(f), 0, SEEK_CUR);

    X_header r{};
    lseek(fileno(f), 0, SEEK_SET);
    ASSERT_TRUE(X_read(&r, fileno(f), "loaded", nullptr, nullptr));
    EXPECT_EQ(r.is_locked, t.is_locked);
    EXPECT_EQ(X_top(r), X_top(t));
    EXPECT_EQ(X_size(r), X_size(t));
    for (int k = 1; k <= X_top(t); k++) {
      EXPECT_EQ(X_X(r, k), X_X(t, k));
      EXPECT_EQ(X_is_erased(r, k), X_is_erased(t, k));
    }
    // The key at index 5 can still be read there, but a lookup must not find it.
    EXPECT_EQ(X_is_set(&r, X_X(t, 5)), 0);
    EXPECT_EQ(X_is_set(&r, X_X(t, 6)), 6);
    if (locked) {
      // Lookups and the keys it holds, but no new key.
      EXPECT_TRUE(X_set(&r, X_X(t, 6), &i));
      EXPECT_EQ(i, 6);
      EXPECT_EXIT(X_set(&r, 1000, &i), testing::ExitedWithCode(3), "\"X_set\" during \"loaded\"");
    } else {
      EXPECT_FALSE(X_set(&r, 1000, &i));  // takes the reclaimed index 3
      EXPECT_EQ(i, 3);
    }
    X_free(&r);

    // One missing byte is enough for X_read to fail, and the header it leaves must still be fit
    // for X_free.
    ASSERT_EQ(ftruncate(fileno(f), length - 1), 0);
    lseek(fileno(f), 0, SEEK_SET);
    X_header bad{};
    EXPECT_FALSE(X_read(&bad, fileno(f), "short", nullptr, nullptr));
    X_free(&bad);
    fclose(f);
    X_free(&t);
  }
}

// A hand-made table, so that the chains do not depend on the hash: buckets
// 1, 4 and 6 hold chains of 3, 1 and 3 elements (an erased one counts).
TEST(XTable, StatisticsMeasureTheChainsOfTheUsedBuckets) {
  int hash_display[8] = {0, 1, 0, 0, 3, 0, 5, 0};
  // The chains are 1, 2, 4 from bucket 1, 3 alone from bucket 4, and 5, 6, 7 from bucket 6.
  // Element 2 carries the erased bit in its link, which must be masked off to reach 4.
  int hash_lnk[9] = {0, 2, 4 | X_root_80, 0, 0, 6, 7, 0, 0};
  X_header t{};
  t.name = "stats";
  t.hash_display = hash_display;
  t.hash_lnk = hash_lnk;
  t.hash_size = 8;
  t.top = 7;
  t.size = 8;
  t.free_buckets = X_root_80;
  t.is_static = 1;
  // Percentages and the mean are truncated: 3/8 buckets, 7/8 elements, 7/3.
  EXPECT_EQ(text_of([&](FILE* f) { X_stat(f, &t); }),
            "name = stats, hash_size = 8 (37%), size = 8 (87%), minl = 1, maxl = 3, meanl = 2\n");
  X_stat(nullptr, &t);  // no stream: nothing

  X_header e{};
  X_alloc(&e, "none", 10, 2, nullptr, nullptr);
  EXPECT_EQ(text_of([&](FILE* f) { X_stat(f, &e); }), "name = none, hash_size = " + std::to_string(e.hash_size) +
                                                           ", size = " + std::to_string(e.size) + " is empty.\n");
  X_free(&e);
}

// The element callbacks installed in the header: scrmbl makes an element
// the current key and gives its hash key, cmp compares with it, assign
// stores it.  Reading a table installs them too.
TEST(XTable, ElementCallbacksWorkOnTheCurrentKey) {
  X_header t{};
  X_alloc(&t, "calls", 8, 2, nullptr, nullptr);
  int i;
  for (int x : {5, -3, 9}) X_set(&t, x, &i);
  FILE* f = tmpfile();
  ASSERT_TRUE(X_write(&t, fileno(f)));
  X_header r{};
  lseek(fileno(f), 0, SEEK_SET);
  ASSERT_TRUE(X_read(&r, fileno(f), "read", nullptr, nullptr));
  fclose(f);
  // The same checks run on the table that was built and on the one read back, since both need the
  // callbacks.
  for (X_header* h : {&t, &r}) {
    ASSERT_NE(h->cmp, nullptr);
    // Makes -3 the current key; the two comparisons that follow depend on it until the next scrmbl
    // call replaces it with 9.
    EXPECT_EQ(h->scrmbl(h, 2), static_cast<unsigned>(-3));
    EXPECT_EQ(h->cmp(h, 1), 1);  // 5 > -3
    EXPECT_EQ(h->cmp(h, 2), 0);
    EXPECT_EQ(h->scrmbl(h, 3), 9u);
    EXPECT_EQ(h->cmp(h, 1), -1);  // 5 < 9
    // Overwrites -3 with the current key 9, which index 3 also holds; the table is only read at
    // that index and freed afterwards.
    h->assign(h, 2);
    EXPECT_EQ(X_X(*h, 2), 9);
    EXPECT_EQ(h->suppress, nullptr);
  }
  X_free(&r);
  X_free(&t);
}

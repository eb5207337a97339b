/*
 * Checks the XH table, which gives each distinct list of ints an index from 1, against a plain
 * model and against worked cases. A list is first pushed int by int and stays pending until XH_set
 * or XH_is_set uses it up, so the tests always pair a push with one of the two. The growth and
 * move callbacks report through file-level variables, which have to be prepared before the call
 * that may fire them. The random run compares indexes, erased flags, capacity and moves; the other
 * tests cover hash ties, tiny sizes, locking and statistics.
 */
#include "XH.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "compiled_text.h"

namespace {

using List = std::vector<int>;

struct Growth {
  int old_size, new_size;
};
std::vector<Growth> growths;
const XH_header* watched;
List expected_new;  // the list being inserted when a growth happens
// Verdict of the latest growth seen with a watched table; the random test reads it once XH_set has
// returned.
bool stored_at_growth;

// Runs inside the call that resizes the table. It reads back the last list, at XH_top - 1, up to
// the start of the following one, so it shows that both the new list and its end mark are in place
// before the callback is told. With no watched table only the sizes are kept.
void on_growth(int old_size, int new_size) {
  growths.push_back({old_size, new_size});
  if (watched == nullptr) return;
  int last = XH_top(*watched) - 1;
  List got;
  for (int p = XH_X(*watched, last); p < XH_X(*watched, last + 1); p++) got.push_back(XH_list_elem(*watched, p));
  stored_at_growth = got == expected_new;
}

std::vector<std::pair<int, int>> moves;
void on_move(int old_index, int new_index) { moves.push_back({old_index, new_index}); }

List contents(const XH_header& t, int i) {
  List l;
  for (int p = XH_X(t, i); p < XH_X(t, i) + XH_list_lgth(t, i); p++) l.push_back(XH_list_elem(t, p));
  return l;
}

// Leaves the list pending. An empty list pushes nothing, so a set or lookup that follows directly
// is about the empty list.
void push(XH_header& t, const List& l) {
  for (int x : l) XH_push(t, x);
}

// Reference model: lists by index (1-based), erased flags, capacity.
struct Model {
  // Index 0 holds a dummy, so that real lists start at 1 and find can return 0 for "absent".
  // Erased lists stay here and are still found; callers look at the flag themselves.
  std::vector<List> lists{List()};
  std::vector<bool> erased{false};
  int size;
  int find(const List& l) const {
    for (size_t i = 1; i < lists.size(); i++)
      if (lists[i] == l) return static_cast<int>(i);
    return 0;
  }
  int top() const { return static_cast<int>(lists.size()); }
};

}  // namespace

// Out of 100 draws, 55 insert, 15 look up, 15 erase, 12 pack, 1 clears and 2 change nothing.
TEST(XHTable, RandomOperationsMatchTheModel) {
  struct { int init_elem_nb, average_list_length; } cases[] = {{1, 1}, {0, 0}, {8, 3}, {50, 1}};
  unsigned seed = 300;
  for (auto c : cases) {
    std::mt19937 rng(seed++);
    XH_header t{};
    growths.clear();
    watched = &t;
    XH_alloc(&t, "lists", c.init_elem_nb, 2, c.average_list_length, on_growth, nullptr);
    Model m;
    m.size = XH_size(t);
    EXPECT_EQ(m.size, c.init_elem_nb < 1 ? 1 : c.init_elem_nb);
    for (int step = 0; step < 3000; step++) {
      SCOPED_TRACE(testing::Message() << "seed " << seed - 1 << " step " << step);
      unsigned op = rng() % 100;
      if (op < 70) {
        // Lengths 0 to 5 over the four values -1 to 2 make repeated lists frequent, the empty one
        // included.
        List l(rng() % 6);
        for (int& x : l) x = static_cast<int>(rng() % 4) - 1;
        push(t, l);
        int want = m.find(l);
        if (op < 55) {
          // Set before XH_set, because on_growth compares with it during that call.
          expected_new = l;
          size_t before = growths.size();
          int index;
          bool present = XH_set(&t, &index);
          // An erased list is still stored: inserting it again answers "not present" but gives
          // back its old index and revives it, without growth.
          if (want != 0) {
            ASSERT_EQ(present, !m.erased[want]);
            ASSERT_EQ(index, want);
            m.erased[want] = false;
            ASSERT_EQ(growths.size(), before);
          } else {
            ASSERT_FALSE(present);
            ASSERT_EQ(index, m.top());
            m.lists.push_back(l);
            m.erased.push_back(false);
            // Growth comes as soon as top reaches the capacity, not one insertion later: with
            // capacity 8, the seventh list brings top to 8 and the table doubles to 16.
            if (m.top() >= m.size) {
              ASSERT_EQ(growths.size(), before + 1);
              EXPECT_EQ(growths.back().old_size, m.size);
              EXPECT_EQ(growths.back().new_size, 2 * m.size);
              EXPECT_TRUE(stored_at_growth);
              m.size *= 2;
            } else {
              ASSERT_EQ(growths.size(), before);
            }
          }
        } else {
          ASSERT_EQ(XH_is_set(&t), want != 0 && !m.erased[want] ? want : 0);
        }
      } else if (op < 85) {
        // Top is 1 in an empty table, so there is no index to erase.
        if (m.top() == 1) continue;
        int i = 1 + static_cast<int>(rng() % (m.top() - 1));
        XH_erase(t, i);
        m.erased[i] = true;
      } else if (op < 97) {
        // May equal top, in which case there is nothing to pack. Lists below first keep their
        // index and their erased flag.
        int first = 1 + static_cast<int>(rng() % m.top());
        moves.clear();
        XH_pack(&t, first, on_move);
        Model packed = m;
        packed.lists.resize(first);
        packed.erased.resize(first);
        for (int i = first; i < m.top(); i++) {
          if (m.erased[i]) continue;
          packed.lists.push_back(m.lists[i]);
          packed.erased.push_back(false);
        }
        // Only the lists behind the first removed one move, each one down to the next free slot.
        std::vector<std::pair<int, int>> want_moves;
        // Zero until the first erased list is met. With first = 1 and lists 2 and 4 of 5 erased,
        // the moves are 3 to 2, then 5 to 3.
        int slot = 0;
        for (int i = first; i < m.top(); i++) {
          if (m.erased[i]) {
            if (slot == 0) slot = i;
          } else if (slot != 0) {
            want_moves.push_back({i, slot++});
          }
        }
        EXPECT_EQ(moves, want_moves);
        m = packed;
      } else if (op < 98) {
        // Clearing drops the lists but keeps the capacity, so the model's size stays as it is.
        XH_clear(&t);
        m.lists.resize(1);
        m.erased.resize(1);
      }
      ASSERT_EQ(XH_top(t), m.top());
      ASSERT_EQ(XH_size(t), m.size);
      if (step % 100 == 0) {
        for (int i = 1; i < m.top(); i++) {
          ASSERT_EQ(contents(t, i), m.lists[i]) << i;
          ASSERT_EQ(XH_is_erased(t, i), m.erased[i]) << i;
          push(t, m.lists[i]);
          ASSERT_EQ(XH_is_set(&t), m.erased[i] ? 0 : i);
        }
      }
    }
    watched = nullptr;
    XH_free(&t);
  }
}

TEST(XHTable, EqualHashesAndTheEmptyList) {
  XH_header t{};
  XH_alloc(&t, "lists", 4, 1, 2, nullptr, nullptr);
  int i;
  push(t, {1, 2});
  EXPECT_FALSE(XH_set(&t, &i));
  EXPECT_EQ(i, 1);
  // The first int of the list storage is its fill mark; it must not move when a duplicate is
  // inserted.
  int list_top = t.list[0];
  push(t, {1, 2});
  EXPECT_TRUE(XH_set(&t, &i));
  EXPECT_EQ(i, 1);
  EXPECT_EQ(t.list[0], list_top);  // the pushed copy was dropped
  push(t, {2, 1});
  EXPECT_FALSE(XH_set(&t, &i));
  EXPECT_EQ(i, 2);
  EXPECT_FALSE(XH_set(&t, &i));  // the empty list
  EXPECT_EQ(i, 3);
  EXPECT_EQ(XH_list_lgth(t, 3), 0);
  EXPECT_TRUE(XH_set(&t, &i));
  EXPECT_EQ(i, 3);
  XH_free(&t);
}

// Lists of the same length and hash are told apart, and ordered in their
// chain, by their contents alone: each pair below ties on the hash, the
// first difference is at the position given, and the smaller list goes
// first whatever the order of insertion.
TEST(XHTable, HashTiesAreToldApartByContents) {
  struct {
    List smaller, greater;
  } cases[] = {
      {{0, 0}, {1, 1640531535}},
      {{1, 1640531535}, {2, -1013904226}},
      {{5, 0, 0}, {5, 1, 1640531535}},  // equal first elements
  };
  for (const auto& c : cases) {
    XH_header t{};
    XH_alloc(&t, "ties", 8, 1, 2, nullptr, nullptr);
    push(t, c.smaller);
    // The hash of the pending list, read before the lookup uses the list up and lets the next push
    // start afresh.
    int hash = t.scrmbl;
    XH_is_set(&t);
    push(t, c.greater);
    ASSERT_EQ(t.scrmbl, hash) << "the pair does not tie";
    int greater, smaller;
    // The greater list goes in first, so the order found in the chain below cannot come from the
    // order of insertion.
    EXPECT_FALSE(XH_set(&t, &greater));
    push(t, c.smaller);
    EXPECT_FALSE(XH_set(&t, &smaller));
    EXPECT_NE(greater, smaller);
    push(t, c.greater);
    EXPECT_EQ(XH_is_set(&t), greater);
    push(t, c.smaller);
    EXPECT_EQ(XH_is_set(&t), smaller);
    // The chain: the smaller list, then the greater, then nothing.
    std::vector<int> chain;
    // Both lists share one bucket, whichever it is, so all buckets are walked. The mask takes the
    // top bit off the link, leaving the index of the next element; 0 ends the chain.
    for (int b = 0; b < t.hash_size; b++)
      for (int e = t.hash_display[b]; e != 0; e = t.display[e].lnk & 0x7fffffff) chain.push_back(e);
    EXPECT_EQ(chain, (std::vector<int>{smaller, greater}));
    XH_free(&t);
  }
}

TEST(XHTable, LongListsAndMinimumSizes) {
  // A size or list length of 0 gets room for one element and one int.
  struct { int init_elem_nb, average_list_length; } cases[] = {{0, 5}, {5, 0}, {0, 0}};
  for (auto c : cases) {
    FILE* stats = tmpfile();
    XH_header t{};
    XH_alloc(&t, "tiny", c.init_elem_nb, 1, c.average_list_length, nullptr, stats);
    // Read before the push, since the message names the size that overflowed. A hundred ints can
    // take several doublings; only the first message is checked.
    int list_size = t.list_size;
    List l(100);
    for (int k = 0; k < 100; k++) l[k] = k * k;
    push(t, l);
    int i;
    EXPECT_FALSE(XH_set(&t, &i));
    EXPECT_EQ(i, 1);
    EXPECT_EQ(contents(t, 1), l);
    EXPECT_GE(t.list_size, 100);
    rewind(stats);
    char line[200];
    ASSERT_NE(fgets(line, sizeof line, stats), nullptr);
    EXPECT_EQ(std::string(line), "XH_mngr: tiny.list of size " + std::to_string(list_size) +
                                     " overflowed: reallocation with size " + std::to_string(2 * list_size) + ".\n");
    t.stat_file = nullptr;
    XH_free(&t);
    fclose(stats);
  }
}

TEST(XHTable, LockShrinksAndTraps) {
  XH_header t{};
  growths.clear();
  watched = nullptr;
  XH_alloc(&t, "frozen", 10, 1, 4, on_growth, nullptr);
  int i;
  push(t, {7});
  XH_set(&t, &i);
  XH_lock(&t);
  // The shrink is reported through the growth callback too: one list makes top 2, so the capacity
  // goes from 10 to 2.
  ASSERT_EQ(growths.size(), 1u);
  EXPECT_EQ(growths[0].old_size, 10);
  EXPECT_EQ(growths[0].new_size, 2);
  push(t, {});
  EXPECT_EQ(XH_is_set(&t), 0);
  // Each trap runs in a child process, so the table here survives for the next check. On a locked
  // table even pushing an int ends the program, while looking up the empty list, which needs no
  // push, still works.
  EXPECT_EXIT(XH_set(&t, &i), testing::ExitedWithCode(3), "\"XH_set\" during \"frozen\"");
  EXPECT_EXIT(XH_push(t, 7), testing::ExitedWithCode(3), "\"XH_push\" during \"frozen\"");
  XH_free(&t);
}

// A hand-made table, so that the chains do not depend on the hash: lists
// (7, 8) and (9) in bucket 1, the empty list in bucket 3.
TEST(XHTable, StatisticsMeasureChainsListsAndMemory) {
  int hash_display[4] = {0, 1, 0, 3};
  // Element 1 links to 2. A list ends where the next one starts: (7, 8) runs from 1 to 3, (9) from
  // 3 to 4, and the third starts and ends at 4, hence length 0.
  XH_elem display[5] = {{4, 0, 4}, {2, 15, 1}, {0, 9, 3}, {0, 0, 4}, {0, 0, 4}};
  int list[9] = {4, 7, 8, 9};
  XH_header t{};
  t.name = "lists";
  t.hash_display = hash_display;
  t.display = display;
  t.list = list;
  t.hash_size = 4;
  t.list_size = 8;
  // Total: 4 * 4 + 12 * 4 + 4 * 8 + 56 = 152 bytes, of which
  // 4 * 4 + 12 * 4 + 4 * 4 + 56 = 136 in use; the mean list length is
  // list_top / top = 4 / 4.
  EXPECT_EQ(text_of([&](FILE* f) { XH_stat(f, &t); }),
            "name = lists, hash_size = 4 (50%), size = 4 (100%), minl = 1, maxl = 2, meanl = 1, list_size = 8 (50%), "
            "minll = 0, maxll = 2, meanll = 1, Total_size (byte) = 152 (89%)\n");
  XH_stat(nullptr, &t);

  XH_header e{};
  // Room for 10 lists of 3 ints on average gives the list size 30 printed below.
  XH_alloc(&e, "none", 10, 2, 3, nullptr, nullptr);
  EXPECT_EQ(text_of([&](FILE* f) { XH_stat(f, &e); }),
            "name = none, hash_size = " + std::to_string(e.hash_size) + ", size = 10, list_size = 30 is empty.\n");
  XH_free(&e);
}

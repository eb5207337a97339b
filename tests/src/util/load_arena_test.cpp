// The load arena: aligned, disjoint room from a few blocks; the last take
// shrinks; a take beyond the block size gets a block of its own.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "MKutil_mem.h"
#include "util_test_support.h"

namespace {

struct Take {
  char* p;
  size_t bytes;
};

TEST(LoadArena, RoomIsAlignedDisjointAndKeepsItsBytes) {
  LoadArena a;
  std::vector<Take> taken;
  // Sizes of every alignment remainder, empty ones, and some that spill the
  // first blocks or exceed the next block's size (3 MiB after 1 and 2 MiB).
  const size_t sizes[] = {0, 1, 8, 15, 16, 17, 4000, 1 << 19, 3 << 20, 0, 24, 5};
  // Bytes written: every 997th of a take and its last one.
  auto mark = [](const Take& t, char v) {
    for (size_t k = 0; k < t.bytes; k += 997) t.p[k] = v;
    if (t.bytes > 0) t.p[t.bytes - 1] = v;
  };
  for (int round = 0; round < 4; round++)
    for (size_t s : sizes) {
      char* p = static_cast<char*>(a.take(s));
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
      taken.push_back({p, s});
      mark(taken.back(), static_cast<char>(taken.size() & 0x7f));
    }
  for (size_t i = 0; i < taken.size(); i++) {
    const Take& t = taken[i];
    const char v = static_cast<char>((i + 1) & 0x7f);
    for (size_t k = 0; k < t.bytes; k += 997) {
      ASSERT_EQ(t.p[k], v) << "take " << i << " byte " << k;
    }
    if (t.bytes > 0) {
      ASSERT_EQ(t.p[t.bytes - 1], v) << "take " << i;
    }
  }
  // No two non-empty takes share a byte.
  std::vector<Take> byaddr;
  for (const Take& t : taken) {
    if (t.bytes > 0) byaddr.push_back(t);
  }
  std::sort(byaddr.begin(), byaddr.end(), [](const Take& x, const Take& y) { return x.p < y.p; });
  for (size_t i = 1; i < byaddr.size(); i++) {
    ASSERT_LE(byaddr[i - 1].p + byaddr[i - 1].bytes, byaddr[i].p) << "takes overlap";
  }
  a.release();
  EXPECT_NE(a.take(32), nullptr);  // usable again after a release
}

TEST(LoadArena, TheLastTakeShrinksAndGivesItsTailToTheNext) {
  LoadArena a;
  char* first = static_cast<char*>(a.take(1000));
  a.shrink_last(first, 40);
  char* second = static_cast<char*>(a.take(100));
  EXPECT_EQ(second, first + 48);  // 40 bytes, rounded up to the alignment
  a.shrink_last(second, 0);
  EXPECT_EQ(a.take(8), second);
  a.shrink_last(first, 0);  // a take before the last one: nothing changes
  EXPECT_EQ(a.take(16), second + 16);
}

}  // namespace

// The load arena: aligned, disjoint room from a few blocks; the last take
// shrinks; a take beyond the block size gets a block of its own; released
// blocks serve later arenas inside a reuse scope.  Large blocks start on a
// huge page.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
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
  // blocks (4 MiB, then 8) or exceed the next block's size (9 MiB).
  const size_t sizes[] = {0, 1, 8, 15, 16, 17, 4000, 1 << 19, 5 << 20, 0, 24, 9 << 20, 5};
  // Bytes written: some 64 of a take spread over it, and its last one.
  auto step = [](size_t bytes) { return bytes / 64 > 997 ? bytes / 64 : 997; };
  auto mark = [&step](const Take& t, char v) {
    for (size_t k = 0; k < t.bytes; k += step(t.bytes)) t.p[k] = v;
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
    for (size_t k = 0; k < t.bytes; k += step(t.bytes)) {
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

// A take larger than the room left, which would leave a fresh block less
// room than the current one has, gets a block of its own: the current block
// keeps serving the small takes.
TEST(LoadArena, ALargeTakeThatWouldStrandTheRoomLeftGetsABlockOfItsOwn) {
  LoadArena a;
  char* first = static_cast<char*>(a.take(64));
  char* big = static_cast<char*>(a.take(6 << 20));
  ASSERT_NE(big, nullptr);
  big[(6 << 20) - 1] = 'x';
  char* next = static_cast<char*>(a.take(64));
  EXPECT_EQ(next, first + 64);
  a.shrink_last(big, 0);  // not a take at the end of the current block
  EXPECT_EQ(a.take(16), next + 64);
}

// Inside a reuse scope the blocks an arena releases serve the next arena's
// takes, the smallest block that holds a take first, before any fresh block;
// an inner scope keeps (and frees) the blocks released while it lives.
TEST(LoadArena, ReleasedBlocksServeTheNextArenaInsideAReuseScope) {
  const size_t mib = size_t{1} << 20;
  LoadArena::ReuseScope reuse;
  char* in_small;  // the first take of each block of the first arena
  char* in_large;
  {
    LoadArena first;
    in_small = static_cast<char*>(first.take(3 * mib));  // a block of 4 MiB
    in_large = static_cast<char*>(first.take(6 * mib));  // then one of 8 MiB
  }
  EXPECT_EQ(reuse.kept_bytes(), 12 * mib);
  {
    LoadArena::ReuseScope inner;
    LoadArena other;
    other.take(1);
  }
  EXPECT_EQ(reuse.kept_bytes(), 12 * mib);

  LoadArena second;
  EXPECT_EQ(second.take(5 * mib), in_large);  // too large for the 4 MiB block
  EXPECT_EQ(second.take(2 * mib), in_large + 5 * mib);
  EXPECT_EQ(second.take(2 * mib), in_small);  // the 8 MiB block is full
  EXPECT_EQ(reuse.kept_bytes(), 0u);
  char* fresh = static_cast<char*>(second.take(4 * mib));
  ASSERT_NE(fresh, nullptr);
  fresh[4 * mib - 1] = 'x';
}

}  // namespace

namespace {

// Fresh large blocks start on a huge page and behave as malloc's blocks:
// realloc keeps their bytes, free takes them.
TEST(LargeBlocks, StartOnAHugePageAndGrowAndFreeAsAnyBlock) {
  for (size_t bytes : {size_t{2}, kLargeBlockBytes - 1, kLargeBlockBytes, kLargeBlockBytes + 12345}) {
    char* p = static_cast<char*>(alloc_large_block(bytes));
    ASSERT_NE(p, nullptr);
    if (bytes >= kLargeBlockBytes) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % kHugePageBytes, 0u);
    }
    p[0] = 'a';
    p[bytes - 1] = 'z';
    char* q = static_cast<char*>(std::realloc(p, 2 * bytes + 1));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q[0], 'a');
    EXPECT_EQ(q[bytes - 1], 'z');
    std::free(q);
  }
}

// An array written whole gets room up to the end of its last huge page from
// 1 MiB on (elements up to 4 KiB), and a block of that room starts on a huge
// page like a large block.
TEST(LargeBlocks, ArraysWrittenWholeFillWholeHugePages) {
  struct Case {
    size_t n, elem, room;
    bool huge;
  } cases[] = {
      {1000, 80, 1000, false},                         // 80 KB: as asked
      {13107, 80, 13107, false},                       // just under 1 MiB
      {13108, 80, kHugePageBytes / 80, true},          // from 1 MiB: one huge page
      {28350, 80, 2 * kHugePageBytes / 80, true},      // 2.27 MB: two
      {4725, 416, kHugePageBytes / 416, true},         // 1.97 MB: one
      {kHugePageBytes / 64, 64, kHugePageBytes / 64, true},  // exactly one
      {300, 8192, 300, false},                         // elements beyond 4 KiB: as asked
      {SIZE_MAX / 8, 16, SIZE_MAX / 8, false},         // no such size: as asked
  };
  for (const Case& c : cases) {
    size_t room = whole_huge_pages_room(c.n, c.elem);
    EXPECT_EQ(room, c.room) << c.n << " x " << c.elem;
    if (!c.huge) continue;
    char* p = static_cast<char*>(alloc_large_block(room * c.elem));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % kHugePageBytes, 0u) << c.n << " x " << c.elem;
    p[room * c.elem - 1] = 'z';
    std::free(p);
  }
  EXPECT_EQ(whole_huge_pages_room<double>(0x7fffffff), 0x7fffffff);  // room beyond an int
}

}  // namespace

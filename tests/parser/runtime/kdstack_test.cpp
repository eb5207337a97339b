// Counted int stacks: entry 0 is the count, the capacity sits in front, and
// growth keeps the entries and zeroes the new room.
#include <gtest/gtest.h>

#include "kdstack.h"

namespace {

TEST(CountedStack, GrowsKeepingItsEntries) {
  int* s = kdstack_alloc(1);
  EXPECT_EQ(s[0], 0);
  for (int i = 1; i <= 100; i++) s = kdstack_push(s, i * 3);
  EXPECT_EQ(s[0], 100);
  EXPECT_GE(s[-1], 100);
  for (int i = 1; i <= 100; i++) ASSERT_EQ(s[i], i * 3);
  kdstack_free(s);
}

// The input record's lists reserve room and then fill some of it by index:
// the room must read as zero.
TEST(CountedStack, ReserveZeroesTheNewRoom) {
  int* s = kdstack_alloc(0);  // a capacity below 1 is raised to 1
  EXPECT_EQ(s[-1], 1);
  s = kdstack_push(s, 7);
  s = kdstack_reserve(s, 37);
  EXPECT_GE(s[-1], 38);
  EXPECT_EQ(s[0], 1);
  EXPECT_EQ(s[1], 7);
  for (int i = 2; i <= s[-1]; i++) ASSERT_EQ(s[i], 0) << i;
  int* same = kdstack_reserve(s, 2);
  EXPECT_EQ(same, s);  // enough room: the stack stays
  kdstack_free(s);
  kdstack_free(nullptr);
}

}  // namespace

#include <gtest/gtest.h>

#include "idag.h"

namespace {

TEST(IdagRecord, StacksGrowKeepingTheirEntries) {
  int* s = idag_stack_alloc(1);
  s[0] = 0;
  for (int i = 1; i <= 100; i++) s = idag_stack_push(s, i * 3);
  EXPECT_EQ(s[0], 100);
  EXPECT_GE(s[-1], 100);
  for (int i = 1; i <= 100; i++) ASSERT_EQ(s[i], i * 3);
  idag_stack_free(s);
}

TEST(IdagRecord, AllocSizesTheRecordAndFreeEmptiesIt) {
  idag_alloc(5, true);
  EXPECT_EQ(idag.state_to_first_transition[0], 0);
  EXPECT_EQ(idag.rows[0], 0);
  EXPECT_GE(idag.rows[-1], 7);
  for (int p = 0; p < 7; p++) EXPECT_EQ(idag.state_to_row[p], 0);
  ASSERT_NE(idag.state_to_head_word, nullptr);
  idag_free(&idag);
  EXPECT_EQ(idag.state_to_first_transition, nullptr);
  idag_free(&idag);  // nothing left: no effect
}

}  // namespace

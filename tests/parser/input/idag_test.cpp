/*
 * Allocates the shared idag record, checks its zeroed entries, and frees it twice.
 */
#include <gtest/gtest.h>

#include "idag.h"

namespace {

TEST(IdagRecord, AllocSizesTheRecordAndFreeEmptiesIt) {
  idag_alloc(5, true);
  EXPECT_EQ(idag.state_to_first_transition[0], 0);
  EXPECT_EQ(idag.rows[0], 0);
  // Index -1 is valid here: a value is kept before the first entry.
  EXPECT_GE(idag.rows[-1], 7);
  for (int p = 0; p < 7; p++) EXPECT_EQ(idag.state_to_row[p], 0);
  ASSERT_NE(idag.state_to_head_word, nullptr);
  idag_free(&idag);
  EXPECT_EQ(idag.state_to_first_transition, nullptr);
  idag_free(&idag);  // nothing left: no effect
}

}  // namespace

#include <gtest/gtest.h>

#include <cstring>

#include "kdmem.h"

TEST(CheckedAllocators, RecallocZeroesTheGrownTail) {
  char* p = static_cast<char*>(kdcont_malloc(4));
  memset(p, 'x', 4);
  p = static_cast<char*>(kdcont_recalloc(p, 4, 64));
  for (int i = 4; i < 64; i++) EXPECT_EQ(p[i], 0) << i;
  EXPECT_EQ(p[3], 'x');
  kdcont_free(p);
}

/*
 * Checks a manager that hands out slot numbers from a growing array, and a growable stack of
 * integers. A slot comes from the unused end of the array first, then from the list of freed
 * slots, and only then by doubling the array, which calls the overflow handler. The tests also
 * send the manager through its binary form and print it as C source.
 */
#include "kdindex.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "SS.h"
#include "kdmem.h"

namespace {

// One call of the overflow handler, with the shape the store had before it grew.
struct Growth {
  const kdindex_header* header;
  int old_line_nb, old_size;
};
std::vector<Growth> growths;
void on_growth(kdindex_header* h, int old_line_nb, int old_size) { growths.push_back({h, old_line_nb, old_size}); }

}  // namespace

TEST(IndexManager, ShapesAndGrowth) {
  // With two dimensions the columns are rounded up to a power of two to suit shift and mask: 511
  // becomes 512 = 1 << 9, the mask is 511 and the size 2 * 512 = 1024. With line_nb 0 the mask is
  // -1 and 5 columns stay 5; zero columns become 1.
  struct { int line_nb, column_nb, shift, columns, mask, size, lines_after, columns_after; } cases[] = {
      {2, 511, 9, 512, 511, 1024, 4, 512},   // two dimensions: the lines double
      {3, 1, 0, 1, 0, 3, 6, 1},
      {0, 5, 0, 5, -1, 5, 1, 10},            // one dimension: the columns double
      {0, 0, 0, 1, -1, 1, 1, 2},             // an empty store still grows
  };
  for (auto c : cases) {
    SCOPED_TRACE(testing::Message() << c.line_nb << " x " << c.column_nb);
    kdindex_header h;
    growths.clear();
    kdindex_alloc(&h, c.line_nb, c.column_nb, on_growth);
    EXPECT_EQ(h.shift, c.shift);
    EXPECT_EQ(h.column_nb, c.columns);
    EXPECT_EQ(h.mask, c.mask);
    EXPECT_EQ(h.size, c.size);
    for (int k = 0; k < c.size; k++) ASSERT_EQ(kdindex_seek(&h), k);
    EXPECT_TRUE(growths.empty());
    EXPECT_EQ(kdindex_seek(&h), c.size);
    ASSERT_EQ(growths.size(), 1u);
    EXPECT_EQ(growths[0].header, &h);
    // A one-dimensional store is reported with one line although it was asked for with 0.
    EXPECT_EQ(growths[0].old_line_nb, c.line_nb > 0 ? c.line_nb : 1);
    EXPECT_EQ(growths[0].old_size, c.size);
    EXPECT_EQ(h.line_nb, c.lines_after);
    EXPECT_EQ(h.column_nb, c.columns_after);
    EXPECT_EQ(h.size, 2 * c.size);
    // -2 is the mark of a slot that has been handed out.
    EXPECT_EQ(h.set[c.size], -2);
    kdcont_free(h.set);
  }
}

TEST(IndexManager, FreedSlotsComeBackLastFreedFirst) {
  kdindex_header h;
  kdindex_alloc(&h, 0, 10, nullptr);
  for (int k = 0; k < 10; k++) kdindex_seek(&h);
  // The free list runs through the slots themselves: each freed slot stores the former head. After
  // 5 and then 9, free is 9 and set[9] is 5.
  for (int slot : {5, 9}) {
    h.set[slot] = h.free;
    h.free = slot;
  }
  EXPECT_EQ(kdindex_seek(&h), 9);
  EXPECT_EQ(kdindex_seek(&h), 5);
  EXPECT_EQ(kdindex_seek(&h), 10);  // grows
  kdcont_free(h.set);
}

TEST(IndexManager, BinaryAndSourceForms) {
  kdindex_header h;
  kdindex_alloc(&h, 2, 3, nullptr);
  FILE* f = tmpfile();
  EXPECT_FALSE(kdindex_write(&h, fileno(f)));  // nothing handed out yet
  // Even when the answer is false the header has been written, 28 bytes of it.
  EXPECT_EQ(lseek(fileno(f), 0, SEEK_CUR), 7 * 4);
  // 3 columns become 4, so the store starts with 8 slots. The ninth request doubles it to 16 slots
  // in 4 lines.
  for (int k = 0; k < 10; k++) kdindex_seek(&h);
  h.set[2] = h.free;
  h.free = 2;
  lseek(fileno(f), 0, SEEK_SET);
  ASSERT_TRUE(kdindex_write(&h, fileno(f)));
  lseek(fileno(f), 0, SEEK_SET);
  kdindex_header r;
  ASSERT_TRUE(kdindex_read(&r, fileno(f), nullptr));
  EXPECT_EQ(r.size, h.size);
  EXPECT_EQ(r.index, 10);
  EXPECT_EQ(r.mask, 3);
  EXPECT_EQ(r.line_nb, 4);
  // Slots 10 to 15 have never been used and come first; the freed slot 2 returns only when they
  // are gone.
  EXPECT_EQ(kdindex_seek(&r), 10);
  for (int k = 11; k < 16; k++) kdindex_seek(&r);
  EXPECT_EQ(kdindex_seek(&r), 2);
  kdcont_free(r.set);
  fclose(f);

  char* text = nullptr;
  size_t length = 0;
  FILE* out = open_memstream(&text, &length);
  kdindex_header small;
  kdindex_alloc(&small, 0, 2, nullptr);
  kdindex_seek(&small);
  kdindex_to_c(&small, out, "ix", true);
  // open_memstream makes text and length valid only at a flush or close, so the stream is closed
  // before the comparison. The buffer is then freed by the caller.
  fclose(out);
  EXPECT_EQ(std::string(text),
            "\n\nstatic KDINT ix_set [2] = {\n/* 0 */ -2, \n} /* End ix_set */;\n"
            "\n\nstatic kdindex_header ix =\n{ ix_set /* set */,\n2 /* size */, 1 /* index */,\n"
            "-1 /* mask */, 0 /* shift */,\n1 /* line_nb */, 2 /* column_nb */,\n-1 /* free */,\n"
            "NULL /* (*oflw) () */,\n1 /* is_static */\n};\n");
  free(text);
  kdcont_free(small.set);
  kdcont_free(h.set);
}

TEST(CountedStack, PushPopAndGrowth) {
  int* s = SS_alloc(2);
  EXPECT_EQ(s[-1], 2);
  EXPECT_EQ(s[0], 2);
  EXPECT_EQ(s[1], 2);
  EXPECT_TRUE(SS_is_empty(s));
  for (int k = 1; k <= 9; k++) SS_push(s, k * 10);
  // The capacity sits just before the address s points to. Nine elements need three doublings, 2
  // to 4 to 8 to 16, and the first element is at s[2].
  EXPECT_EQ(s[-1], 16);
  EXPECT_EQ(SS_size(s), 9);
  EXPECT_EQ(s[2], 10);
  EXPECT_EQ(SS_peek(s), 90);
  for (int k = 9; k >= 1; k--) EXPECT_EQ(SS_pop(s), k * 10);
  EXPECT_TRUE(SS_is_empty(s));
  SS_push(s, 1);
  SS_clear(s);
  EXPECT_TRUE(SS_is_empty(s));
  SS_free(s);
  int* tiny = SS_alloc(0);  // room for one element, so that doubling grows
  SS_push(tiny, 1);
  SS_push(tiny, 2);
  EXPECT_EQ(SS_pop(tiny), 2);
  SS_free(tiny);
}

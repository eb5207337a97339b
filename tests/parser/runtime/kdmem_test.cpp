#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <string>

#include "kdarena.h"
#include "kdbag.h"
#include "kderr.h"
#include "kdmem.h"

TEST(CheckedAllocators, RecallocZeroesTheGrownTail) {
  char* p = static_cast<char*>(kdcont_malloc(4));
  memset(p, 'x', 4);
  p = static_cast<char*>(kdcont_recalloc(p, 4, 64));
  for (int i = 4; i < 64; i++) EXPECT_EQ(p[i], 0) << i;
  EXPECT_EQ(p[3], 'x');
  kdcont_free(p);
}

TEST(CheckedAllocatorsDeathTest, ExhaustionAndBadCopyEndTheRunOutsideASentence) {
  EXPECT_EXIT(kdgc(), testing::ExitedWithCode(3), "\tNO MORE ALLOCATION POSSIBLE\\.\\.\\. \n");
  char src[8] = {};
  EXPECT_EXIT(kd_alloc_and_copy(2, 3, src, 7), testing::ExitedWithCode(3),
              "allocated size is too small \\(nbelem 2/ size_elem 3/ copy_size 7\\)\n"
              "Internal system ERROR in \"kdmem_mngr\" during \"kd_alloc_and_copy\\(\\)\"");
}

TEST(CheckedAllocators, CriticalZoneNestsAcrossAllocatorCalls) {
  ASSERT_EQ(KEDRAN_is_in_critical_zone, 0);
  kdcritical_zone_enter();  // e.g. a source reread that allocates
  void* p = kdcont_malloc(10);
  kdcont_free(p);
  EXPECT_EQ(KEDRAN_is_in_critical_zone, 1);  // the inner calls did not end the outer zone
  kdcritical_zone_leave();
  EXPECT_EQ(KEDRAN_is_in_critical_zone, 0);
}

// A signature record made current and in signature mode, as during a sentence.
class Signatures : public testing::Test {
 protected:
  mem_signature record{};
  void SetUp() override {
    mem_signatures = &record;
    kdmem_signatures_allocate(250);
    mem_signature_mode = true;
  }
  void TearDown() override {
    mem_signature_mode = false;
    kdmem_signatures_free();
    mem_signatures = nullptr;
    kdgc_recovery = nullptr;
    kdtrap_recovery = nullptr;
  }
  void expect_empty_and_on() {
    EXPECT_EQ(record.allocated_count, 0);
    EXPECT_EQ(record.freed_count, 0);
    EXPECT_EQ(record.tobezeroed_count, 0);
    EXPECT_TRUE(mem_signature_mode);
    EXPECT_EQ(KEDRAN_is_in_critical_zone, 0);
  }
};

TEST_F(Signatures, AbandonFreesOnlyTheUnfreedBlocksAndZeroesRegisteredAreas) {
  static char* per_sentence_ptr;
  static struct { int n; double d[3]; } per_sentence_rec;
  void* a = kdcont_malloc(16);
  void* b = kdcont_alloc(4, 8);
  void* d = kdcont_malloc(32);
  kdcont_free(b);  // a second free of B after the abandon would be a double free
  KDPUSH_TOBERESET(per_sentence_ptr);
  per_sentence_ptr = static_cast<char*>(kdcont_malloc(8));
  KDPUSH_TOBERESET(per_sentence_rec);
  per_sentence_rec = {7, {1, 2, 3}};
  ASSERT_EQ(record.tobezeroed_size[1], static_cast<int>(sizeof(char*)));  // all 8 bytes of a pointer

  EXPECT_FALSE(kdfree_mem_signatures_content());  // a, d and the pointer's block are freed
  EXPECT_EQ(per_sentence_ptr, nullptr);
  EXPECT_EQ(per_sentence_rec.n, 0);
  EXPECT_EQ(per_sentence_rec.d[2], 0.0);
  expect_empty_and_on();
  (void)a;
  (void)d;
}

TEST_F(Signatures, EachLoggedFreeCancelsOneAllocationOfItsAddress) {
  struct Case {
    const char* name;
    int allocs;       // the block is logged as allocated this many times
    int frees;        // and as freed this many times
    int unrelated;    // frees of addresses never allocated (or null)
    bool result;
    bool still_live;  // the block survives kdfree_mem_signatures_content
  } cases[] = {
      {"allocated twice at one address, freed once", 2, 1, 0, false, false},
      {"allocated and freed", 1, 1, 1, true, true},  // counts differ, the free matches
      // Equal counts prove nothing: the block itself was never freed.
      {"unrelated free makes the counts equal", 1, 0, 1, false, false},
      {"null free makes the counts equal", 1, 0, -1, false, false},
      {"never freed", 1, 0, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    void* block = kdrun_malloc(24);  // one live block, logged by hand
    char other;
    for (int i = 0; i < c.allocs; i++) record.allocated[++record.allocated_count] = block;
    for (int i = 0; i < c.frees; i++) record.freed[++record.freed_count] = block;
    if (c.unrelated) record.freed[++record.freed_count] = c.unrelated > 0 ? &other : nullptr;
    EXPECT_EQ(kdfree_mem_signatures_content(), c.result);
    expect_empty_and_on();
    if (c.still_live) kdrun_free(block);  // ASan reports a leak or a double free otherwise
  }
}

TEST_F(Signatures, ReallocLogsOnlyAMove) {
  char* p = static_cast<char*>(kdcont_malloc(64));
  int allocs = record.allocated_count, frees = record.freed_count;
  char* q = static_cast<char*>(kdcont_realloc(p, 64));
  if (q == p) {
    EXPECT_EQ(record.allocated_count, allocs);
    EXPECT_EQ(record.freed_count, frees);
  } else {
    ASSERT_EQ(record.allocated_count, allocs + 1);
    ASSERT_EQ(record.freed_count, frees + 1);
    EXPECT_EQ(record.allocated[allocs + 1], q);
    EXPECT_EQ(record.freed[frees + 1], p);
  }
  kdcont_free(q);
  EXPECT_TRUE(kdfree_mem_signatures_content());
}

TEST_F(Signatures, ReallocFromNullIsAPlainAllocationThatAnAbandonFrees) {
  void* p = kdcont_realloc(nullptr, 40);
  EXPECT_EQ(record.allocated_count, 1);
  EXPECT_EQ(record.freed_count, 0);
  EXPECT_FALSE(kdfree_mem_signatures_content());  // freed: ASan's leak check sees it
  (void)p;
}

TEST_F(Signatures, FreeingNullIsReportedAndLogged) {
  FILE* saved = kdstderr;
  kdstderr = tmpfile();
  ASSERT_NE(kdstderr, nullptr);
  kdcont_free(nullptr);
  EXPECT_EQ(record.freed_count, 1);
  EXPECT_EQ(record.freed[1], nullptr);
  rewind(kdstderr);
  char buf[100] = {};
  fread(buf, 1, sizeof buf - 1, kdstderr);
  EXPECT_STREQ(buf, "\tInternal error (bypassed): freeing NULL... \n");
  fclose(kdstderr);
  kdstderr = saved;
  EXPECT_TRUE(kdfree_mem_signatures_content());
}

TEST_F(Signatures, LogsDoubleWhenTheyReachTheirCapacity) {
  void* blocks[260];
  for (int i = 0; i < 249; i++) blocks[i] = kdcont_malloc(1);
  EXPECT_EQ(record.allocated_capacity, 250);
  blocks[249] = kdcont_malloc(1);
  EXPECT_EQ(record.allocated_capacity, 500);
  for (int i = 250; i < 260; i++) blocks[i] = kdcont_malloc(1);
  for (int i = 0; i < 260; i++) EXPECT_EQ(record.allocated[i + 1], blocks[i]) << i;
  static int areas[300];
  for (int i = 0; i < 300; i++) kdpush_in_tobereset_signature(&areas[i], sizeof(int));
  EXPECT_EQ(record.tobezeroed_capacity, 500);
  for (int i = 0; i < 300; i++) areas[i] = i + 1;
  for (int i = 0; i < 130; i++) kdcont_free(blocks[i]);
  EXPECT_FALSE(kdfree_mem_signatures_content());  // the other 130 are freed
  for (int i = 0; i < 300; i++) ASSERT_EQ(areas[i], 0) << i;
  expect_empty_and_on();
}

TEST_F(Signatures, OutsideSignatureModeNothingIsLoggedOrFreed) {
  mem_signature_mode = false;
  void* p = kdcont_malloc(8);
  EXPECT_EQ(record.allocated_count, 0);
  EXPECT_TRUE(kdfree_mem_signatures_content());
  EXPECT_FALSE(mem_signature_mode);
  kdcont_free(p);
}

TEST_F(Signatures, RunLifetimeBlocksSurviveAnAbandon) {
  void* run = kdrun_malloc(100);
  run = kdrun_realloc(run, 100000);
  void* sentence = kdcont_malloc(8);
  EXPECT_EQ(record.allocated_count, 1);
  EXPECT_FALSE(kdfree_mem_signatures_content());
  memset(run, 1, 100000);  // still ours
  kdrun_free(run);
  EXPECT_EQ(record.freed_count, 0);
  (void)sentence;
}

// The storage kept from sentence to sentence comes from the run-lifetime
// allocators: an abandon neither logs nor frees it.  The arena keeps its
// block for smaller sentences, grows for larger ones (by large pages once it
// is large), and gives it back when a sentence left it busy; a kept bag
// survives the abandon and is cleared for the next sentence.
TEST_F(Signatures, KeptStorageSurvivesAnAbandonAndIsReleasedAfterIt) {
  kdarena arena = {};
  kdba_bag bag;
  kdba_bag_alloc_kept(&bag, "kept", 4, nullptr);
  struct step {
    size_t bound;
    bool ends;            // the sentence reaches kdarena_end
    size_t capacity;      // the block's size once the sentence began
  } steps[] = {
      {1000, true, 1000},     // first block
      {100, true, 1000},      // kept for a smaller sentence
      {1100, true, 2000},     // grows to twice its size at least
      {50000, false, 50000},  // grows to the bound; abandoned while busy
      {100, true, 100},       // the abandoned sentence's block went back
      // From a quarter of a large page on, the block is whole large pages.
      {600000, true, kdrun_large_page},
      {kdrun_large_page, true, kdrun_large_page},
      {kdrun_large_page + 1, true, 2 * kdrun_large_page},
  };
  for (const step& s : steps) {
    SCOPED_TRACE(s.bound);
    kdarena_begin(&arena, s.bound);
    EXPECT_EQ(arena.capacity, s.capacity);
    char* p = static_cast<char*>(kdarena_carve(&arena, s.bound - 16));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    memset(p, 7, s.bound - 16);
    KDBA a = kdba_bag_get(&bag, 300);  // from the bag's second block
    EXPECT_TRUE(kdba_is_empty(a));
    kdba_fill(a);
    if (s.ends) kdarena_end(&arena);
    EXPECT_EQ(record.allocated_count, 0);
    EXPECT_TRUE(kdfree_mem_signatures_content());
    kdba_bag_clear(&bag);
  }
  kdarena_release(&arena);
  EXPECT_EQ(arena.block, nullptr);
  kdba_bag_free(&bag);
  EXPECT_EQ(record.freed_count, 0);
}

// Blocks of 2 MiB or more come zeroed and start on a large page, and hold
// whole large-page extents, all of which is theirs (a block may be used and
// freed with that room); smaller ones come zeroed from the heap and hold
// what was asked.
TEST(KeptStorage, LargeBlocksAreZeroedStartOnALargePageAndHoldWholeExtents) {
  const size_t L = kdrun_large_page;
  struct Case {
    size_t size, room;
  } cases[] = {{1000, 1000}, {L - 1, L - 1}, {L, L}, {L + 1, 2 * L}, {3 * L + 5, 4 * L}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    EXPECT_EQ(kdrun_block_room(c.size), c.room);
    unsigned char* p = static_cast<unsigned char*>(kdrun_block_alloc(c.size));
    size_t nonzero = 0;
    for (size_t i = 0; i < c.room; i++) nonzero += p[i] != 0;
    EXPECT_EQ(nonzero, 0u);
    memset(p, 0xff, c.room);
    if (c.size >= L) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % L, 0u);
    }
    kdrun_block_free(p, c.room);
  }
}

// A block that its user fills from the start is whole large pages from an
// eighth of a large page on.
TEST(KeptStorage, AFilledBlockIsWholeLargePagesFromAnEighthOfOne) {
  const size_t L = kdrun_large_page;
  const size_t cases[][2] = {{1000, 1000}, {L / 8 - 1, L / 8 - 1}, {L / 8, L}, {L, L}, {L + 1, 2 * L}};
  for (const auto& c : cases) EXPECT_EQ(kdrun_filled_block_room(c[0]), c[1]) << c[0];
}

// A grown large block keeps the old block's large pages, bytes and all, at
// its start (a large block is mapped in whole extents, so that is all of
// it); the rest of it reads zero.  A small block grows into a new zeroed
// one.
TEST(KeptStorage, AGrownLargeBlockKeepsItsWholeLargePages) {
  const size_t L = kdrun_large_page;
  struct Case {
    size_t from, to;
    size_t kept;  // leading bytes that keep the old block's contents
  } cases[] = {
      {1000, 3 * L + 5, 0},
      {L, 3 * L + 5, L},
      {2 * L + 3 * 4096 + 7, 5 * L, 2 * L + 3 * 4096 + 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    unsigned char* p = static_cast<unsigned char*>(kdrun_block_alloc(c.from));
    memset(p, 0x5a, c.from);
    unsigned char* q = static_cast<unsigned char*>(kdrun_block_grow(p, c.from, c.to));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(q) % L, 0u);
    size_t changed = 0, nonzero = 0;
    for (size_t i = 0; i < c.kept; i++) changed += q[i] != 0x5a;
    for (size_t i = c.kept; i < c.to; i++) nonzero += q[i] != 0;
    EXPECT_EQ(changed, 0u);
    EXPECT_EQ(nonzero, 0u);
    memset(q, 0xff, c.to);
    kdrun_block_free(q, c.to);
  }
}

// Resident pages among the whole pages inside [p, p + bytes).
static size_t resident_pages(void* p, size_t bytes) {
  uintptr_t from = (reinterpret_cast<uintptr_t>(p) + 4095) & ~static_cast<uintptr_t>(4095);
  uintptr_t to = (reinterpret_cast<uintptr_t>(p) + bytes) & ~static_cast<uintptr_t>(4095);
  static unsigned char pages[1 << 13];
  if (mincore(reinterpret_cast<void*>(from), to - from, pages) != 0) _exit(9);
  size_t n = 0;
  for (size_t i = 0; i < (to - from) / 4096; i++) n += pages[i] & 1;
  return n;
}

// Ends with 0 when the heap's new pages came resident, a kept block's not
// (its start may lie in room the heap had before, which calloc clears, a
// few bytes into the next page).
[[noreturn]] static void grow_the_heap_under_the_run_policy() {
  kdmem_set_run_policy();
  const size_t kept_bytes = kdrun_large_page - kdrun_large_page / 4;
  const size_t table_bytes = size_t(16) << 20;
  char* end = static_cast<char*>(sbrk(0));
  char* kept = static_cast<char*>(kdrun_block_alloc(kept_bytes));
  void* table = kdrun_alloc(table_bytes, 1);
  if (resident_pages(table, table_bytes) != table_bytes / 4096 - 1) _exit(1);
  if (kept < end - 4096 * 64 || kept + kept_bytes < end + kept_bytes / 2) _exit(3);  // not from the growth
  char* fresh = end + 4096;
  if (resident_pages(fresh, static_cast<size_t>(kept + kept_bytes - fresh)) != 0) _exit(2);
  _exit(0);
}

// Under the run policy the heap's new pages are resident before anything is
// written on them, except those of a kept block, which only become resident
// as they are touched.  (The child starts afresh, so that both blocks come
// from the heap's growth, not from room freed by earlier tests.)
TEST(KeptStorageDeathTest, UnderTheRunPolicyTheHeapGrowsResidentButKeptBlocksDoNot) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator has a heap of its own";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(grow_the_heap_under_the_run_policy(), testing::ExitedWithCode(0), "");
}

TEST(KeptStorageDeathTest, CarvingBeyondTheAnnouncedSizeIsAnInternalError) {
  kdarena arena = {};
  kdarena_begin(&arena, 64);
  kdarena_carve(&arena, 40);
  EXPECT_EXIT(kdarena_carve(&arena, 40), testing::ExitedWithCode(3),
              "Internal system ERROR in \"kdarena\" during \"carving beyond the announced size\"");
  kdarena_release(&arena);
}

// The sentence loop: each abandon jumps back here, the loop frees what the
// sentence left and runs the next sentence.
static sigjmp_buf loop_env;
static void jump_memory() { siglongjmp(loop_env, 2); }
static void jump_trap(const char*, const char*) { siglongjmp(loop_env, 3); }

static int* sentence_table;  // per-sentence static, registered before filling
static int sentence_table_size;

static void run_sentence(int n, int abandon_code) {
  if (sentence_table == nullptr) {
    KDPUSH_TOBERESET(sentence_table);
    KDPUSH_TOBERESET(sentence_table_size);
    sentence_table = static_cast<int*>(kdcont_alloc(n, sizeof(int)));
    sentence_table_size = n;
  }
  for (int i = 0; i < sentence_table_size; i++) sentence_table[i] = i;
  int* grow = nullptr;
  for (int i = 1; i <= 40; i++) grow = static_cast<int*>(kdcont_realloc(grow, i * 64 * sizeof(int)));
  kdcont_free(grow);
  if (abandon_code == 2) {
    kdcritical_zone_enter();  // as deep inside an allocator that found no memory
    kdgc();
  }
  if (abandon_code == 3) kdtrap("kdmem_test", "run_sentence");
  kdcont_free(sentence_table);
  sentence_table = nullptr;
}

TEST_F(Signatures, AbandonedSentencesLeaveTheNextOneClean) {
  kdgc_recovery = jump_memory;
  kdtrap_recovery = jump_trap;
  FILE* saved = kdstderr;
  kdstderr = tmpfile();
  const int abandon[] = {2, 3, 0, 2, 0};
  std::string codes;
  for (volatile int s = 0; s < 5; s++) {
    int code = sigsetjmp(loop_env, 1);
    if (code == 0) {
      run_sentence(100 + s, abandon[s]);
      codes += '0';
      kdmem_signatures_raz();
    } else {
      codes += static_cast<char>('0' + code);
      EXPECT_FALSE(kdfree_mem_signatures_content());
      EXPECT_EQ(sentence_table, nullptr);
      EXPECT_EQ(sentence_table_size, 0);
    }
    expect_empty_and_on();
  }
  EXPECT_EQ(codes, "23020");
  fclose(kdstderr);
  kdstderr = saved;
}

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "hbk_hash.h"

namespace {

struct StrEntry {
  const char* key;
  int value;
};

struct IntEntry {
  int32_t key;
  int32_t value;
};

HBKHashTable str_table(SYSHandle hdl, size_t size) {
  return HBKHashCreate(hdl, size, sizeof(StrEntry), HBKStrCmp, HBKStrHash, nullptr);
}

HBKHashTable int_table(size_t size) {
  return HBKHashCreate(SYSDefaultHandle, size, sizeof(IntEntry), HBKIntCmp, HBKIntHash, nullptr);
}

// A text of fewer than `bound` bytes, any byte but NUL.
std::string random_text(std::mt19937& rng, unsigned bound) {
  std::string s(rng() % bound, ' ');
  for (char& ch : s) ch = static_cast<char>(1 + rng() % 255);
  return s;
}

int find_str(HBKHashTable t, const char* key) {
  StrEntry k{key, 0};
  auto* e = static_cast<StrEntry*>(HBKHashFind(t, &k));
  return e ? e->value : -1;
}

// A handle that counts what goes through it, to show that every block the
// table takes is given back and that nothing bypasses the handle.
struct Counts {
  long allocs = 0, frees = 0;
};
void* counting_alloc(SYSHandle h, size_t n) {
  static_cast<Counts*>(h->data)->allocs++;
  return hbk_memalloc(h, n);
}
void* counting_clralloc(SYSHandle h, size_t c, size_t n) {
  static_cast<Counts*>(h->data)->allocs++;
  return hbk_clralloc(h, c, n);
}
void counting_free(SYSHandle h, void* p) {
  static_cast<Counts*>(h->data)->frees++;
  hbk_memfree(h, p);
}

}  // namespace

TEST(HbkHash, CreatePicksTheSmallestSizeAtLeastTheRequest) {
  struct { size_t size, buckets, objs; } cases[] = {
      {0, 3, 2}, {3, 3, 2}, {4, 7, 4}, {8192, 12289, 8192}, {40000, 49157, 8192}};
  for (auto c : cases) {
    HBKHashTable t = int_table(c.size);
    EXPECT_EQ(t->tblsz, c.buckets) << c.size;
    EXPECT_EQ(t->pool->blksz, c.objs * t->pool->objsz) << c.size;
    HBKHashFree(t);
  }
}

TEST(HbkHash, RebuildsWhenMoreThanThreeEntriesPerBucket) {
  // Check before insertion: 3 buckets hold 10 entries, the 11th rebuilds to the
  // smallest prime >= 6; 7 buckets rebuild on the 23rd to the smallest >= 14.
  struct { int inserted; size_t tblsz; } cases[] = {
      {10, 3}, {11, 7}, {22, 7}, {23, 29}, {88, 29}, {89, 97}};
  HBKHashTable t = int_table(0);
  int n = 0;
  for (auto c : cases) {
    for (; n < c.inserted; n++) {
      IntEntry e{n, n};
      HBKHashInsert(t, &e);
    }
    EXPECT_EQ(t->tblsz, c.tblsz) << c.inserted;
    EXPECT_EQ(t->cnt, static_cast<size_t>(c.inserted));
  }
  HBKHashFree(t);
}

TEST(HbkHash, InsertFindAndIterateAgreeWithAReferenceMap) {
  Counts counts;
  sys_handle_rec hdl = *SYSDefaultHandle;
  hdl.name = "counting";
  hdl.data = &counts;
  hdl.memalloc = counting_alloc;
  hdl.clralloc = counting_clralloc;
  hdl.memfree = counting_free;

  std::mt19937 rng(11);
  std::vector<std::string> keys;
  std::set<std::string> seen;
  while (keys.size() < 30000) {
    std::string k(rng() % 12, 'a');
    for (char& ch : k) ch = static_cast<char>('a' + rng() % 26);
    if (seen.insert(k).second) keys.push_back(k);
  }
  std::map<std::string, int> ref;
  HBKHashTable t = str_table(&hdl, 0);  // starts at 3 buckets: many rebuilds
  for (size_t i = 0; i < keys.size(); i++) {
    StrEntry e{keys[i].c_str(), static_cast<int>(i)};
    HBKHashInsert(t, &e);
    ref[keys[i]] = static_cast<int>(i);
    if ((i & (i + 1)) == 0 || i + 1 == keys.size()) {  // after 1, 3, 7, ... entries
      for (auto& [k, v] : ref) ASSERT_EQ(find_str(t, k.c_str()), v) << k;
      EXPECT_EQ(find_str(t, "NOT-A-KEY"), -1);
    }
  }
  EXPECT_GT(t->tblsz, keys.size() / 3);

  std::map<std::string, int> visited;
  HBKHashIter it = HBKHashIterOpen(t);
  while (auto* e = static_cast<StrEntry*>(HBKHashIterNext(&it))) visited[e->key]++;
  EXPECT_EQ(HBKHashIterNext(&it), nullptr);
  HBKHashIterClose(&it);
  EXPECT_EQ(visited.size(), ref.size());
  for (auto& [k, n] : visited) EXPECT_EQ(n, 1) << k;

  HBKHashFree(t);
  EXPECT_GT(counts.allocs, 3);
  EXPECT_EQ(counts.allocs, counts.frees);
}

TEST(HbkHash, DuplicateKeysFlipOrderAtEachRebuild) {
  // The newer of two equal keys is found first until a rebuild reverses the
  // chain; the next rebuild reverses it back.
  HBKHashTable t = str_table(SYSDefaultHandle, 0);
  StrEntry older{"dup", 1}, newer{"dup", 2};
  HBKHashInsert(t, &older);
  HBKHashInsert(t, &newer);
  std::vector<std::string> fillers;
  for (int i = 0; i < 30; i++) fillers.push_back("f" + std::to_string(i));
  struct { size_t inserted, tblsz; int found; } cases[] = {
      {2, 3, 2}, {10, 3, 2}, {11, 7, 1}, {22, 7, 1}, {23, 29, 2}};
  size_t n = 2;
  for (auto c : cases) {
    for (; n < c.inserted; n++) {
      StrEntry e{fillers[n].c_str(), 0};
      HBKHashInsert(t, &e);
    }
    EXPECT_EQ(t->tblsz, c.tblsz) << c.inserted;
    EXPECT_EQ(find_str(t, "dup"), c.found) << c.inserted;
  }
  HBKHashFree(t);
}

// Batched insertion builds the table of one-by-one insertion: the same
// rebuilds, so the same order of duplicates and the same iteration, with
// batches of every length across the rebuild points.
TEST(HbkHash, InsertManyIsInsertOneByOne) {
  std::vector<std::string> keys;
  std::mt19937 rng(27);
  for (int i = 0; i < 3000; i++) keys.push_back("k" + std::to_string(rng() % 1500));
  std::vector<StrEntry> entries;
  for (size_t i = 0; i < keys.size(); i++) entries.push_back({keys[i].c_str(), static_cast<int>(i)});
  auto dump = [](HBKHashTable t) {
    std::vector<std::pair<std::string, int> > out;
    HBKHashIter it = HBKHashIterOpen(t);
    while (auto* e = static_cast<StrEntry*>(HBKHashIterNext(&it))) out.push_back({e->key, e->value});
    return out;
  };
  HBKHashTable one = str_table(SYSDefaultHandle, 10);
  for (const StrEntry& e : entries) HBKHashInsert(one, &e);
  for (int batch : {1, 7, 64, 200, 3000}) {
    HBKHashTable many = str_table(SYSDefaultHandle, 10);
    for (size_t from = 0; from < entries.size(); from += static_cast<size_t>(batch))
      HBKHashInsertMany(many, &entries[from],
                        static_cast<int>(std::min<size_t>(batch, entries.size() - from)));
    EXPECT_EQ(many->tblsz, one->tblsz) << batch;
    EXPECT_EQ(dump(many), dump(one)) << batch;
    HBKHashFree(many);
  }
  HBKHashFree(one);
}

// A model of the chains, duplicates included: an insertion pushes on the
// front of its bucket's chain; when the table's bucket count has changed, a
// rebuild came first, and the model walks its old buckets upwards, each chain
// from the front, pushing every entry on the front of its new chain. The
// table iterates as the model, and an entry's pointer outlives the rebuilds.
TEST(HbkHash, RebuildsMoveTheChainsAsTheModelDoes) {
  std::mt19937 rng(5);
  std::vector<std::string> keys;
  for (int i = 0; i < 40000; i++) keys.push_back("w" + std::to_string(rng() % 25000));
  auto bucket_of = [&keys](int i, size_t size) {
    StrEntry e{keys[i].c_str(), i};
    return HBKStrHash(nullptr, &e, size);
  };
  auto dump = [](HBKHashTable t) {
    std::vector<int> out;
    HBKHashIter it = HBKHashIterOpen(t);
    while (auto* e = static_cast<StrEntry*>(HBKHashIterNext(&it))) out.push_back(e->value);
    return out;
  };
  auto walk = [](const std::vector<std::vector<int>>& chains) {
    std::vector<int> out;
    for (const auto& c : chains) out.insert(out.end(), c.begin(), c.end());
    return out;
  };
  HBKHashTable t = str_table(SYSDefaultHandle, 0);
  std::vector<std::vector<int>> chains(t->tblsz);  // entry numbers, front first
  StrEntry first{keys[0].c_str(), 0};
  HBKHashInsert(t, &first);
  chains[bucket_of(0, t->tblsz)].push_back(0);
  const void* first_entry = HBKHashFind(t, &first);
  int rebuilds = 0;
  for (int i = 1; i < static_cast<int>(keys.size()); i++) {
    StrEntry e{keys[i].c_str(), i};
    HBKHashInsert(t, &e);
    const bool rebuilt = t->tblsz != chains.size();
    if (rebuilt) {
      std::vector<std::vector<int>> moved(t->tblsz);
      for (const auto& c : chains)
        for (int k : c) {
          auto& to = moved[bucket_of(k, t->tblsz)];
          to.insert(to.begin(), k);
        }
      chains.swap(moved);
      rebuilds++;
    }
    auto& c = chains[bucket_of(i, t->tblsz)];
    c.insert(c.begin(), i);
    if (rebuilt || (i & (i + 1)) == 0) {
      ASSERT_EQ(dump(t), walk(chains)) << i;
    }
  }
  EXPECT_GE(rebuilds, 6);
  EXPECT_EQ(dump(t), walk(chains));
  // The first entry is still where the first lookup found it.
  StrEntry* e = nullptr;
  HBKHashIter it = HBKHashIterOpen(t);
  while ((e = static_cast<StrEntry*>(HBKHashIterNext(&it))) != nullptr && e->value != 0) {
  }
  EXPECT_EQ(static_cast<const void*>(e), first_entry);
  HBKHashFree(t);
}

TEST(HbkHash, IterationGoesUpTheBucketsNewestFirst) {
  HBKHashTable t = int_table(0);
  HBKHashIter it = HBKHashIterOpen(t);
  EXPECT_EQ(HBKHashIterNext(&it), nullptr);
  EXPECT_EQ(HBKHashIterNext(&it), nullptr);
  ASSERT_EQ(t->tblsz, 3u);
  for (int32_t k : {0, 4, 3, 1}) {  // buckets 0, 1, 0, 1
    IntEntry e{k, 0};
    HBKHashInsert(t, &e);
  }
  std::vector<int32_t> order;
  it = HBKHashIterOpen(t);
  while (auto* e = static_cast<IntEntry*>(HBKHashIterNext(&it))) order.push_back(e->key);
  EXPECT_EQ(order, (std::vector<int32_t>{3, 0, 1, 4}));
  HBKHashFree(t);
}

TEST(HbkHash, EntriesKeepTheirPointerWithASmallHandleAlignment) {
  // The node's link is a full pointer: an entry offset of 4 would let each
  // copied entry overwrite half of its node's link.
  sys_handle_rec hdl = *SYSDefaultHandle;
  hdl.align = 4;
  HBKHashTable t = str_table(&hdl, 0);
  EXPECT_GE(t->align, sizeof(void*));
  std::vector<std::string> keys;
  for (int i = 0; i < 500; i++) keys.push_back("key" + std::to_string(i));
  for (int i = 0; i < 500; i++) {
    StrEntry e{keys[i].c_str(), i};
    HBKHashInsert(t, &e);
  }
  for (int i = 0; i < 500; i++) ASSERT_EQ(find_str(t, keys[i].c_str()), i);
  HBKHashFree(t);
}

TEST(HbkHash, HashFunctions) {
  const char* ab = "ab";
  const char* empty = "";
  int32_t minus1 = -1;
  float one = 1.0f;
  const unsigned char bytes[4] = {'a', 'b', 0, 0};
  const unsigned char* pbytes = bytes;
  struct { HBKHashFunc f; const void* key; size_t tblsz, want; } cases[] = {
      {HBKStrHash, &ab, 7, 3},        // ((97 mod 7) x 256 + 98) mod 7
      {HBKStrHash, &empty, 7, 0},
      {HBKIntHash, &minus1, 7, 3},    // 4294967295 mod 7
      {HBKUIntHash, &minus1, 13, 4294967295u % 13},
      {HBKFltHash, &one, 7, 0x3f800000u % 7},
      {HBKPtrHash, &pbytes, 7, 6},    // a, b, 0, 0
  };
  for (auto c : cases) EXPECT_EQ(c.f(nullptr, c.key, c.tblsz), c.want) << c.tblsz;
}

TEST(HbkHash, StringHashFollowsTheBytewiseRecurrenceAtEverySize) {
  // The recurrence in 32-bit arithmetic, one byte at a time; it wraps above
  // 2^24 buckets.
  auto reference = [](const std::string& s, uint32_t m) {
    uint32_t h = 0;
    for (unsigned char c : s) h = (h * 256u + c) % m;
    return static_cast<size_t>(h);
  };
  std::mt19937 rng(5);
  for (const auto& sz : hbkhashsz) {
    for (int i = 0; i < 40; i++) {
      std::string s = random_text(rng, 23);
      const char* p = s.c_str();
      ASSERT_EQ(HBKStrHash(nullptr, &p, sz.buckets), reference(s, static_cast<uint32_t>(sz.buckets)))
          << sz.buckets << " len " << s.size();
    }
  }
}

TEST(HbkHash, StringHashContinuesOverAppendedBytes) {
  // Every split of a text: the bucket of the head continued over the tail is
  // the bucket of the whole, at every size (the wrapping ones included).
  std::mt19937 rng(8);
  for (const auto& sz : hbkhashsz) {
    for (int i = 0; i < 12; i++) {
      std::string s = random_text(rng, 19);
      const char* p = s.c_str();
      const size_t whole = HBKStrHash(nullptr, &p, sz.buckets);
      for (size_t cut = 0; cut <= s.size(); cut++) {
        size_t head = HBKStrHashMore(0, p, cut, sz.buckets);
        ASSERT_EQ(HBKStrHashMore(head, p + cut, s.size() - cut, sz.buckets), whole)
            << sz.buckets << " len " << s.size() << " cut " << cut;
      }
    }
  }
}

TEST(HbkHash, FindManyAnswersAsFindOneByOne) {
  // Text keys with repeats (the newest is found), absent keys, more keys
  // than one batch; integer keys go through the table's comparator.
  std::mt19937 rng(21);
  std::vector<std::string> text;
  for (int i = 0; i < 700; i++) text.push_back("k" + std::to_string(rng() % 500));
  HBKHashTable st = str_table(SYSDefaultHandle, 0);
  HBKHashTable it = int_table(0);
  for (size_t i = 0; i < text.size(); i++) {
    if (i % 3 == 0) continue;  // a third of the keys stays absent
    StrEntry e{text[i].c_str(), static_cast<int>(i)};
    HBKHashInsert(st, &e);
    IntEntry n{static_cast<int32_t>(rng() % 500), static_cast<int32_t>(i)};
    HBKHashInsert(it, &n);
  }
  std::vector<StrEntry> skeys;
  std::vector<IntEntry> ikeys;
  std::vector<size_t> buckets;
  for (size_t i = 0; i < text.size(); i++) {
    skeys.push_back(StrEntry{text[i].c_str(), 0});
    ikeys.push_back(IntEntry{static_cast<int32_t>(i % 500), 0});
    // the bucket of "k" continued over the digits
    buckets.push_back(HBKStrHashMore(HBKStrHashMore(0, "k", 1, st->tblsz), text[i].c_str() + 1,
                                     text[i].size() - 1, st->tblsz));
  }
  const int n = static_cast<int>(text.size());
  for (bool deref : {true, false}) {
    std::vector<void*> many(n), at(n), ints(n);
    HBKHashFindMany(st, skeys.data(), sizeof(StrEntry), n, many.data(), deref);
    HBKHashFindManyAt(st, skeys.data(), sizeof(StrEntry), buckets.data(), n, at.data(), deref);
    HBKHashFindMany(it, ikeys.data(), sizeof(IntEntry), n, ints.data(), false);
    for (int i = 0; i < n; i++) {
      ASSERT_EQ(many[i], HBKHashFind(st, &skeys[i])) << i;
      ASSERT_EQ(at[i], many[i]) << i;
      ASSERT_EQ(ints[i], HBKHashFind(it, &ikeys[i])) << i;
    }
  }
  HBKHashFree(st);
  HBKHashFree(it);
}

TEST(HbkHash, Comparators) {
  int32_t im = -1, ip = 1;
  float f1 = 1.0f, f2 = 2.0f, nan = std::nanf("");
  const char *sa = "ab", *sb = "b", *sa2 = "ab";
  struct { HBKHashCmp f; const void *a, *b; int want; } cases[] = {
      {HBKIntCmp, &im, &ip, -1},  {HBKIntCmp, &ip, &im, 1},   {HBKIntCmp, &ip, &ip, 0},
      {HBKUIntCmp, &im, &ip, 1},  {HBKFltCmp, &f1, &f2, -1},  {HBKFltCmp, &f2, &f1, 1},
      {HBKFltCmp, &nan, &f1, 0},  {HBKFltCmp, &f1, &nan, 0},  {HBKStrCmp, &sa, &sb, -1},
      {HBKStrCmp, &sb, &sa, 1},   {HBKStrCmp, &sa, &sa2, 0},  {HBKPtrCmp, &sa, &sa, 0},
      {HBKPtrCmp, &sa, &sa2, 1},
  };
  int i = 0;
  for (auto c : cases) EXPECT_EQ(c.f(nullptr, c.a, c.b), c.want) << "case " << i++;
}

TEST(HbkPool, ObjectsComeFromBlocksAndTheFreeList) {
  HBKPool p = HBKPoolCreate(SYSDefaultHandle, 5, 3);
  EXPECT_EQ(p->objsz, 8u);
  EXPECT_EQ(p->blksz, 24u);
  std::set<void*> taken;
  for (int i = 0; i < 7; i++) {
    void* o = hbk_pool_take(p);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(o) % 8, 0u);
    EXPECT_TRUE(taken.insert(o).second);
  }
  int blocks = 0;
  for (void* b = p->blks; b; b = *static_cast<void**>(b)) blocks++;
  EXPECT_EQ(blocks, 3);
  void* back = *taken.begin();
  hbk_pool_give(p, back);
  EXPECT_EQ(hbk_pool_take(p), back);
  HBKPoolFree(p);
}

TEST(HbkSys, WarningAndInfoGoToStandardError) {
  sys_handle_rec hdl = *SYSDefaultHandle;
  struct { const char* prefix; void (*f)(SYSHandle, const char*); const char* want; } cases[] = {
      {nullptr, hbk_warning, "WARNING: odd.\n"},
      {"dict", hbk_warning, "dict: WARNING: odd.\n"},
      {nullptr, hbk_info, "odd.\n"},
  };
  for (auto c : cases) {
    hdl.prefix = c.prefix;
    testing::internal::CaptureStderr();
    c.f(&hdl, "odd");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.want);
  }
}

TEST(HbkSysDeathTest, ErrorsExitWithStatusOne) {
  sys_handle_rec hdl = *SYSDefaultHandle;
  hdl.prefix = "dict";
  EXPECT_EXIT(hbk_error(SYSDefaultHandle, "bad"), testing::ExitedWithCode(1), "^ERROR: bad\\.\n$");
  EXPECT_EXIT(hbk_error(&hdl, "bad"), testing::ExitedWithCode(1), "^dict: ERROR: bad\\.\n$");
  EXPECT_EXIT(SYSDefaultHandle->free(SYSDefaultHandle), testing::ExitedWithCode(1),
              "^ERROR: no free method specified for \"default\" system handler\\.\n$");
  std::string longname(6000, 'n');
  hdl.name = longname.c_str();
  hdl.prefix = nullptr;
  EXPECT_EXIT(hbk_sysfree(&hdl), testing::ExitedWithCode(1),
              "^ERROR: no free method specified for \"" + std::string(4096, 'n') +
                  "\" system handler\\.\n$");
}

#if !defined(__SANITIZE_ADDRESS__)
TEST(HbkSysDeathTest, AllocationFailureIsReported) {
  EXPECT_EXIT(hbk_memalloc(SYSDefaultHandle, SIZE_MAX / 2), testing::ExitedWithCode(1),
              "^ERROR: memory allocation failed\\.\n$");
}
#endif

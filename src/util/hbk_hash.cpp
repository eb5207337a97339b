// hbk_hash.cpp: chained hash table, its iterator and the key hash functions.
#include "hbk_hash.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

const hbk_hash_size hbkhashsz[HBK_HASH_NSIZES] = {
    {3, 2},          {7, 4},          {13, 8},         {29, 16},        {53, 32},
    {97, 64},        {193, 128},      {389, 256},      {769, 512},      {1543, 1024},
    {3079, 2048},    {6151, 4096},    {12289, 8192},   {24593, 8192},   {49157, 8192},
    {98317, 8192},   {196613, 8192},  {393241, 8192},  {786433, 8192},  {1572869, 8192},
    {3145739, 8192}, {6291469, 8192}, {12582917, 8192}, {25165843, 8192}, {50331653, 8192},
    {100663319, 8192}, {201326611, 8192}, {402653189, 8192}, {805306457, 8192}};

static inline void*& node_next(void* node) { return *static_cast<void**>(node); }
static inline void* node_entry(HBKHashTable t, void* node) {
  return static_cast<char*>(node) + t->align;
}

HBKHashTable HBKHashCreate(SYSHandle hdl, size_t size, size_t entrysz, HBKHashCmp cmp,
                           HBKHashFunc hfunc, void* data) {
  int k = 0;
  while (hbkhashsz[k].buckets < size && k < HBK_HASH_NSIZES - 1) k++;

  HBKHashTable t = static_cast<HBKHashTable>(hdl->memalloc(hdl, sizeof(hbk_hash_table_rec)));
  t->array = static_cast<HBKHashList*>(hdl->clralloc(hdl, hbkhashsz[k].buckets, sizeof(HBKHashList)));
  t->align = hbk_alignment(hdl);
  t->pool = HBKPoolCreate(hdl, entrysz + t->align, hbkhashsz[k].objs_per_block);
  t->data = data;
  t->tblsz = hbkhashsz[k].buckets;
  t->entrysz = entrysz;
  t->cmp = cmp;
  t->hfunc = hfunc;
  t->hdl = hdl;
  t->cnt = 0;
  return t;
}

// Moves every entry into a table of at least twice the buckets. The nodes
// themselves move: walking the old chains bucket by bucket, each node is
// pushed on its new chain, as inserting its entry anew would push a node
// there, so the new chains hold the entries in the same order without a
// node taken or an entry copied. The walk goes in batches whose new buckets
// are fetched ahead, as the nodes and their buckets lie in scattered memory.
static void hbk_hash_rebuild(HBKHashTable t) {
  SYSHandle hdl = t->hdl;
  HBKHashTable n = HBKHashCreate(hdl, 2 * t->tblsz, t->entrysz, t->cmp, t->hfunc, t->data);
  HBKPool pool = t->pool;
  pool->blksz = n->pool->blksz;
  hdl->memfree(hdl, n->pool);
  n->pool = pool;

  constexpr int kBatch = 64;
  void* node[kBatch];
  size_t bucket[kBatch];
  size_t b = 0;
  void* cur = nullptr;
  for (;;) {
    // The next nodes of the walk, each one's link read before any is relinked.
    int m = 0;
    while (m < kBatch) {
      while (cur == nullptr && b < t->tblsz) cur = t->array[b++];
      if (cur == nullptr) break;
      node[m++] = cur;
      cur = node_next(cur);
    }
    if (m == 0) break;
    for (int i = 0; i < m; i++) {
      bucket[i] = n->hfunc(n->data, node_entry(t, node[i]), n->tblsz);
      __builtin_prefetch(&n->array[bucket[i]], 1);
    }
    for (int i = 0; i < m; i++) {
      node_next(node[i]) = n->array[bucket[i]];
      n->array[bucket[i]] = node[i];
    }
  }
  n->cnt = t->cnt;
  hdl->memfree(hdl, t->array);
  *t = *n;
  hdl->memfree(hdl, n);
}

void HBKHashInsert(HBKHashTable t, const void* entry) {
  if (t->cnt > 3 * t->tblsz) hbk_hash_rebuild(t);
  size_t b = t->hfunc(t->data, entry, t->tblsz);
  void* node = hbk_pool_take(t->pool);
  node_next(node) = t->array[b];
  t->array[b] = node;
  std::memcpy(node_entry(t, node), entry, t->entrysz);
  t->cnt++;
}

void HBKHashInsertMany(HBKHashTable t, const void* entries, int n) {
  constexpr int kBatch = 64;
  const char* e = static_cast<const char*>(entries);
  for (int from = 0; from < n;) {
    if (t->cnt > 3 * t->tblsz) hbk_hash_rebuild(t);
    // The insertions of one batch stay below the next rebuild: each one
    // finds cnt <= 3 x tblsz, as the one-by-one insertions would.
    size_t before_rebuild = 3 * t->tblsz + 1 - t->cnt;
    int m = n - from < kBatch ? n - from : kBatch;
    if (static_cast<size_t>(m) > before_rebuild) m = static_cast<int>(before_rebuild);
    size_t bucket[kBatch];
    for (int i = 0; i < m; i++) {
      bucket[i] = t->hfunc(t->data, e + (from + i) * t->entrysz, t->tblsz);
      __builtin_prefetch(&t->array[bucket[i]], 1);
    }
    for (int i = 0; i < m; i++) {
      void* node = hbk_pool_take(t->pool);
      node_next(node) = t->array[bucket[i]];
      t->array[bucket[i]] = node;
      std::memcpy(node_entry(t, node), e + (from + i) * t->entrysz, t->entrysz);
      t->cnt++;
    }
    from += m;
  }
}

void* HBKHashFind(HBKHashTable t, const void* key) {
  size_t b = t->hfunc(t->data, key, t->tblsz);
  for (void* node = t->array[b]; node != nullptr; node = node_next(node)) {
    void* e = node_entry(t, node);
    if (t->cmp(t->data, key, e) == 0) return e;
  }
  return nullptr;
}

namespace {

// The lookups of up to kFindBatch keys whose buckets are known, walked side
// by side so that the cache misses of one step overlap: the bucket heads,
// then round by round the next node of every chain still searched (and,
// with deref_key, the text it points to), each fetched ahead of its
// comparison.  A table of text keys compares them in place, without the
// comparator's call.  Each chain is walked from its front and stops at its
// first match, as HBKHashFind walks it.
constexpr int kFindBatch = 128;

void find_batch(HBKHashTable t, const char* keys, size_t keysz, const size_t* bucket, int m,
                void** found, bool deref_key) {
  void* cur[kFindBatch];
  int active[kFindBatch];
  int na = 0;
  for (int i = 0; i < m; i++) __builtin_prefetch(&t->array[bucket[i]]);
  for (int i = 0; i < m; i++) {
    found[i] = nullptr;
    cur[i] = t->array[bucket[i]];
    if (cur[i]) {
      __builtin_prefetch(cur[i]);
      active[na++] = i;
    }
  }
  const bool text = t->cmp == HBKStrCmp;
  while (na > 0) {
    if (deref_key)
      for (int k = 0; k < na; k++)
        __builtin_prefetch(*static_cast<void* const*>(node_entry(t, cur[active[k]])));
    int still = 0;
    for (int k = 0; k < na; k++) {
      const int i = active[k];
      const void* key = keys + i * keysz;
      void* x = node_entry(t, cur[i]);
      bool same = text ? std::strcmp(*static_cast<const char* const*>(key),
                                     *static_cast<const char* const*>(x)) == 0
                       : t->cmp(t->data, key, x) == 0;
      if (same) {
        found[i] = x;
        continue;
      }
      if (void* next = node_next(cur[i])) {
        cur[i] = next;
        __builtin_prefetch(next);
        active[still++] = i;
      }
    }
    na = still;
  }
}

}  // namespace

void HBKHashFindMany(HBKHashTable t, const void* keys, size_t keysz, int n, void** found,
                     bool deref_key) {
  const char* k = static_cast<const char*>(keys);
  size_t bucket[kFindBatch];
  for (int from = 0; from < n; from += kFindBatch) {
    const int m = std::min(kFindBatch, n - from);
    for (int i = 0; i < m; i++) bucket[i] = t->hfunc(t->data, k + (from + i) * keysz, t->tblsz);
    find_batch(t, k + from * keysz, keysz, bucket, m, found + from, deref_key);
  }
}

void HBKHashFindManyAt(HBKHashTable t, const void* keys, size_t keysz, const size_t* bucket,
                       int n, void** found, bool deref_key) {
  const char* k = static_cast<const char*>(keys);
  for (int from = 0; from < n; from += kFindBatch)
    find_batch(t, k + from * keysz, keysz, bucket + from, std::min(kFindBatch, n - from),
               found + from, deref_key);
}

void HBKHashFree(HBKHashTable t) {
  SYSHandle hdl = t->hdl;
  HBKPoolFree(t->pool);
  hdl->memfree(hdl, t->array);
  hdl->memfree(hdl, t);
}

HBKHashIter HBKHashIterOpen(HBKHashTable t) { return HBKHashIter{t, 0, t->array[0]}; }

void* HBKHashIterNext(HBKHashIter* it) {
  HBKHashTable t = it->hashtable;
  while (it->ptr == nullptr) {
    if (it->i + 1 >= t->tblsz) {
      it->i = t->tblsz;
      return nullptr;
    }
    it->ptr = t->array[++it->i];
  }
  void* node = it->ptr;
  it->ptr = node_next(node);
  return node_entry(t, node);
}

void HBKHashIterClose(HBKHashIter*) {}

static size_t hash_u32(const void* key, size_t tblsz) {
  uint32_t v;
  std::memcpy(&v, key, sizeof v);
  return v % static_cast<uint32_t>(tblsz);
}

size_t HBKIntHash(void*, const void* key, size_t tblsz) { return hash_u32(key, tblsz); }
size_t HBKUIntHash(void*, const void* key, size_t tblsz) { return hash_u32(key, tblsz); }
size_t HBKFltHash(void*, const void* key, size_t tblsz) { return hash_u32(key, tblsz); }

// h := (h x 256 + byte) mod m in 32-bit arithmetic, from a start h < m. While
// m <= 2^24 the products never wrap, so the recurrence is the base-256 number
// of the bytes (after those of h) modulo m and four bytes can be taken per
// division (h < 2^24 leaves room for 32 more bits in 64). Larger tables wrap
// as the 32-bit recurrence does.
static size_t hash_bytes(uint32_t start, const unsigned char* s, size_t len, size_t tblsz) {
  uint32_t m = static_cast<uint32_t>(tblsz);
  if (m <= (1u << 24)) {
    uint64_t h = start;
    size_t i = 0;
    for (; i + 4 <= len; i += 4) {
      uint64_t chunk = (uint64_t{s[i]} << 24) | (uint64_t{s[i + 1]} << 16) |
                       (uint64_t{s[i + 2]} << 8) | s[i + 3];
      h = ((h << 32) | chunk) % m;
    }
    if (i < len) {
      uint64_t tail = 0;
      size_t shift = 8 * (len - i);
      for (; i < len; i++) tail = (tail << 8) | s[i];
      h = ((h << shift) | tail) % m;
    }
    return static_cast<size_t>(h);
  }
  uint32_t h = start;
  for (size_t i = 0; i < len; i++) h = (h * 256u + s[i]) % m;
  return h;
}

size_t HBKStrHash(void*, const void* key, size_t tblsz) {
  const char* s = *static_cast<const char* const*>(key);
  return hash_bytes(0, reinterpret_cast<const unsigned char*>(s), std::strlen(s), tblsz);
}

size_t HBKPtrHash(void*, const void* key, size_t tblsz) {
  const unsigned char* p = *static_cast<const unsigned char* const*>(key);
  return hash_bytes(0, p, 4, tblsz);
}

size_t HBKStrHashMore(size_t h, const char* s, size_t len, size_t tblsz) {
  return hash_bytes(static_cast<uint32_t>(h), reinterpret_cast<const unsigned char*>(s), len, tblsz);
}

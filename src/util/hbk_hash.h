// hbk_hash.h: chained hash table of the in-house hash and pool library.
//
// A table stores fixed-size entries (copied in on insertion) in nodes taken
// from an object pool. A node is {link to the next node of its bucket, entry};
// the entry starts `align` bytes into the node, and `align` always leaves room
// for the link pointer. Each bucket is a singly linked chain, newest node
// first; duplicates are not detected and there is no removal. An entry's key
// is whatever the comparator and the hash function read, as a rule its first
// field (a text pointer for the string functions), and a lookup key is a
// record of the same shape.
//
// Growth: an insertion that finds more than 3 x tblsz entries first rebuilds
// the table with the smallest bucket count of `hbkhashsz` that is at least
// 2 x tblsz. A new table has the smallest bucket count at least the
// requested size. The rebuild walks the buckets in ascending order, each
// chain from its front, and moves each node to the front of its new chain:
// equal keys come out in reverse order, so of two equal keys the older is
// found first after an odd number of rebuilds. The table record never moves,
// and a rebuild relinks the nodes where they lie, so pointers to entries stay
// valid across it; the old bucket array is freed.
//
// Cost: insertion and lookup O(1 + chain length); a rebuild is O(entries +
// buckets) and takes no node. Iteration visits the buckets in ascending
// order, each from its newest node.
#pragma once

#include <cstddef>

#include "hbk_cmp.h"
#include "hbk_pool.h"
#include "hbk_sys.h"

typedef void* HBKHashList;
typedef int (*HBKHashCmp)(void* data, const void* key, const void* entry);
typedef size_t (*HBKHashFunc)(void* data, const void* key, size_t tblsz);

struct hbk_hash_table_rec {
  HBKHashList* array;  // tblsz bucket heads
  void* data;          // passed first to every comparator and hash call
  SYSHandle hdl;
  size_t tblsz;        // number of buckets, a prime of hbkhashsz
  size_t entrysz;      // bytes of one entry
  size_t align;        // offset of the entry inside a node
  size_t cnt;          // entries inserted
  HBKHashCmp cmp;      // 0 when the entry matches the key
  HBKHashFunc hfunc;   // bucket index below tblsz
  HBKPool pool;        // where the nodes come from
};
typedef hbk_hash_table_rec* HBKHashTable;

struct hbk_hash_iter_rec {
  HBKHashTable hashtable;
  size_t i;   // current bucket
  void* ptr;  // next node to deliver in bucket i, or none
};
typedef hbk_hash_iter_rec HBKHashIter;

// Bucket counts (primes near powers of two) and pool objects per block.
struct hbk_hash_size {
  size_t buckets;
  size_t objs_per_block;
};
constexpr int HBK_HASH_NSIZES = 29;
extern const hbk_hash_size hbkhashsz[HBK_HASH_NSIZES];

// New empty table with the smallest bucket count of hbkhashsz that is at
// least size (the largest, 805306457, for anything above it).
HBKHashTable HBKHashCreate(SYSHandle hdl, size_t size, size_t entrysz, HBKHashCmp cmp,
                           HBKHashFunc hfunc, void* data);
// Copies entrysz bytes of entry into a new node at the front of its bucket.
void HBKHashInsert(HBKHashTable t, const void* entry);
// The newest stored entry that matches key, or null.
void* HBKHashFind(HBKHashTable t, const void* key);
// Looks up n keys at once: found[i] := HBKHashFind(t, keys + i x keysz).
// The buckets and the first nodes of all n chains are fetched from memory
// ahead of the comparisons, so that the cache misses of the lookups overlap
// instead of following one another.  With deref_key, the entries start with
// a pointer that the comparator follows (a text key): its target is fetched
// ahead as well.  Cost: that of the n lookups, in about the time of a few.
void HBKHashFindMany(HBKHashTable t, const void* keys, size_t keysz, int n, void** found,
                     bool deref_key);
// HBKHashFindMany for keys whose buckets the caller already has: bucket[i]
// must be what the table's hash function gives key i (see HBKStrHashMore for
// text keys built from pieces).  Same answers, same cost less the hashing.
void HBKHashFindManyAt(HBKHashTable t, const void* keys, size_t keysz, const size_t* bucket,
                       int n, void** found, bool deref_key);
// Inserts the n entries of entrysz bytes at `entries`, in order: the same
// table as n calls of HBKHashInsert (the same rebuilds at the same points),
// with the buckets of a batch fetched from memory ahead of the insertions.
void HBKHashInsertMany(HBKHashTable t, const void* entries, int n);
// Frees the pool with all nodes, the bucket array and, last, the table
// record: a handle may take the record's memfree as the table's end.
void HBKHashFree(HBKHashTable t);

HBKHashIter HBKHashIterOpen(HBKHashTable t);
// The next stored entry, or null at the end (and on every later call).
void* HBKHashIterNext(HBKHashIter* it);
void HBKHashIterClose(HBKHashIter* it);

// Hash functions, (data, key, tblsz) -> bucket, data ignored, unsigned 32-bit
// arithmetic:
//   HBKIntHash, HBKUIntHash, HBKFltHash  the 32 bits at key, modulo tblsz
//   HBKStrHash  h := (h x 256 + byte) mod tblsz over the text whose pointer is
//               stored at key, from h = 0 (the empty text gives 0)
//   HBKPtrHash  the same recurrence over the 4 bytes the stored pointer points to
size_t HBKIntHash(void* data, const void* key, size_t tblsz);
size_t HBKUIntHash(void* data, const void* key, size_t tblsz);
size_t HBKFltHash(void* data, const void* key, size_t tblsz);
size_t HBKStrHash(void* data, const void* key, size_t tblsz);
size_t HBKPtrHash(void* data, const void* key, size_t tblsz);
// HBKStrHash's recurrence continued from h (a value it gave for tblsz, or 0)
// over the len bytes at s: the bucket of a text a + b is
// HBKStrHashMore(bucket of a, b, length of b, tblsz), and that of b alone
// starts from 0.  A caller that builds many texts from shared pieces hashes
// each piece once instead of every whole text.  Cost: O(len).
size_t HBKStrHashMore(size_t h, const char* s, size_t len, size_t tblsz);

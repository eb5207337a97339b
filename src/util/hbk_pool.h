// hbk_pool.h: fixed-size object pool of the in-house hash and pool library.
//
// Objects are carved from blocks of `blksz` bytes (plus a header that links
// the blocks) and handed out from a free list; an object given back is pushed
// on that list. Nothing is returned to the system before `HBKPoolFree`.
// Every object is at least a pointer long: a free object's first word links
// to the next free one.
//
// Cost: taking an object is O(1); `HBKPoolExtend` is one allocation plus a
// pass over the new block's objects.
#pragma once

#include <cstddef>

#include "hbk_sys.h"

struct hbk_pool_rec {
  void* freelist;  // first free object; each free object links to the next
  void* blks;      // most recent block; each block links to the previous one
  SYSHandle hdl;
  size_t objsz;    // object size, a multiple of the alignment
  size_t blksz;    // bytes of objects per block
  void* cp;        // the object most recently taken from the free list
};
typedef hbk_pool_rec* HBKPool;

// Empty pool of objects of objsz bytes (rounded up), nobjs per block.
HBKPool HBKPoolCreate(SYSHandle hdl, size_t objsz, size_t nobjs);
// Allocates a block, chains its objects into the free list and hands out the
// first one (which also becomes `cp`).
void* HBKPoolExtend(HBKPool p);
// Frees every block, then the pool record.
void HBKPoolFree(HBKPool p);

// Takes an object: the free-list head, else a fresh block's first object.
inline void* hbk_pool_take(HBKPool p) {
  p->cp = p->freelist;
  if (p->cp == nullptr) return HBKPoolExtend(p);
  p->freelist = *static_cast<void**>(p->cp);
  return p->cp;
}

// Gives an object back to the free list.
inline void hbk_pool_give(HBKPool p, void* obj) {
  *static_cast<void**>(obj) = p->freelist;
  p->freelist = obj;
}

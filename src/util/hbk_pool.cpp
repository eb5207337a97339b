// hbk_pool.cpp: blocks and free list of the object pool.
#include "hbk_pool.h"

static size_t round_up(size_t n, size_t align) { return (n + align - 1) / align * align; }

// Blocks begin with the link to the previous block; the objects follow at the
// next multiple of the alignment, so that they keep it.
static size_t block_header(HBKPool p) { return round_up(sizeof(void*), hbk_alignment(p->hdl)); }

HBKPool HBKPoolCreate(SYSHandle hdl, size_t objsz, size_t nobjs) {
  HBKPool p = static_cast<HBKPool>(hdl->memalloc(hdl, sizeof(hbk_pool_rec)));
  size_t align = hbk_alignment(hdl);
  p->freelist = nullptr;
  p->blks = nullptr;
  p->hdl = hdl;
  p->objsz = round_up(objsz < sizeof(void*) ? sizeof(void*) : objsz, align);
  p->blksz = (nobjs == 0 ? 1 : nobjs) * p->objsz;  // a block holds at least one object
  p->cp = nullptr;
  return p;
}

void* HBKPoolExtend(HBKPool p) {
  size_t header = block_header(p);
  char* blk = static_cast<char*>(p->hdl->memalloc(p->hdl, p->blksz + header));
  *reinterpret_cast<void**>(blk) = p->blks;
  p->blks = blk;

  char* first = blk + header;
  size_t n = p->blksz / p->objsz;
  for (size_t i = 0; i + 1 < n; i++)
    *reinterpret_cast<void**>(first + i * p->objsz) = first + (i + 1) * p->objsz;
  *reinterpret_cast<void**>(first + (n - 1) * p->objsz) = nullptr;

  p->cp = first;
  p->freelist = *reinterpret_cast<void**>(first);
  return first;
}

void HBKPoolFree(HBKPool p) {
  SYSHandle hdl = p->hdl;
  for (void* blk = p->blks; blk != nullptr;) {
    void* prev = *static_cast<void**>(blk);
    hdl->memfree(hdl, blk);
    blk = prev;
  }
  hdl->memfree(hdl, p);
}

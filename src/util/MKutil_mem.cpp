// MKutil_mem.cpp: page advice for large blocks. See MKutil_mem.h.
#include "MKutil_mem.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <new>

#include "MKutil_event.h"

namespace {

constexpr size_t kSmallPageBytes = 4096;

// A block of at least kWholeHugePagesFrom bytes whose end lies in the last
// small page of a huge page: the size that whole_huge_pages_room gives.
bool spans_whole_huge_pages(size_t bytes) {
  if (bytes < kWholeHugePagesFrom || bytes > SIZE_MAX - kHugePageBytes) return false;
  size_t up = (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
  return up - bytes < kSmallPageBytes;
}

}  // namespace

size_t whole_huge_pages_room(size_t n, size_t elem_bytes) {
  if (elem_bytes == 0 || elem_bytes > kSmallPageBytes || n > SIZE_MAX / elem_bytes / 2) return n;
  size_t bytes = n * elem_bytes;
  if (bytes < kWholeHugePagesFrom) return n;
  size_t pages = (bytes + kHugePageBytes - 1) / kHugePageBytes;
  // Rounded down to whole elements, the room still ends in the last small
  // page of its last huge page; the few bytes after it stay unused.
  return pages * kHugePageBytes / elem_bytes;
}

void advise_large_block(void* p, size_t bytes) {
#ifdef MADV_HUGEPAGE
  if (!p) return;
  if (bytes < kLargeBlockBytes &&
      !(spans_whole_huge_pages(bytes) && reinterpret_cast<uintptr_t>(p) % kHugePageBytes == 0))
    return;
  // The advice covers every page the block touches, so that a block mapped
  // on its own stays one mapping (which the C library's realloc can grow or
  // move in place); the kernel puts huge pages only where whole aligned
  // 2 MiB ranges lie inside it.  A refusal leaves the block as it was.
  const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  uintptr_t from = reinterpret_cast<uintptr_t>(p) & ~(page - 1);
  uintptr_t to = (reinterpret_cast<uintptr_t>(p) + bytes + page - 1) & ~(page - 1);
  (void)::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
  (void)p;
  (void)bytes;
#endif
}

// ---------------------------------------------------------------- arena

struct LoadArena::Block {
  Block* previous;
  size_t size;  // bytes of room after the header
};

namespace {
constexpr size_t kArenaAlign = 16;
constexpr size_t kArenaMaxBlock = size_t{64} << 20;
constexpr size_t kArenaHeader = (sizeof(void*) + sizeof(size_t) + kArenaAlign - 1) / kArenaAlign * kArenaAlign;
}  // namespace

namespace {
LoadArena::ReuseScope* reuse_scope = nullptr;  // the innermost live scope
}  // namespace

// The smallest kept block of at least `bytes` of room (taken off the list),
// or null; with `at_most_twice`, only one whose room is below 2 x bytes.
LoadArena::Block* LoadArena::take_kept_block(size_t bytes, bool at_most_twice) {
  if (!reuse_scope) return nullptr;
  Block** best = nullptr;
  for (Block** at = &reuse_scope->kept_; *at; at = &(*at)->previous)
    if ((*at)->size >= bytes && (!best || (*at)->size < (*best)->size)) best = at;
  if (!best || (at_most_twice && (*best)->size / 2 >= bytes)) return nullptr;
  Block* b = *best;
  *best = b->previous;
  return b;
}

void* alloc_large_block(size_t bytes) {
  // A kept block is a block of the C library like any other: its header
  // and room are the caller's.
  if (bytes > kArenaHeader)
    if (LoadArena::Block* b = LoadArena::take_kept_block(bytes - kArenaHeader, true)) return b;
  if (bytes < kLargeBlockBytes && !spans_whole_huge_pages(bytes)) return std::malloc(bytes);
  void* p = nullptr;
  if (::posix_memalign(&p, kHugePageBytes, bytes) != 0) return nullptr;
  advise_large_block(p, bytes);
  return p;
}

LoadArena::ReuseScope::ReuseScope() : outer_(reuse_scope) { reuse_scope = this; }

LoadArena::ReuseScope::~ReuseScope() {
  reuse_scope = outer_;
  while (kept_) {
    Block* next = kept_->previous;
    std::free(kept_);
    kept_ = next;
  }
}

size_t LoadArena::ReuseScope::kept_bytes() const {
  size_t n = 0;
  for (const Block* b = kept_; b; b = b->previous) n += b->size;
  return n;
}

void* LoadArena::try_take(size_t bytes) {
  size_t need = (bytes + kArenaAlign - 1) / kArenaAlign * kArenaAlign;
  if (need < bytes) need = SIZE_MAX;  // wrapped: no block can hold it
  const size_t left = free_ ? static_cast<size_t>(end_ - free_) : 0;
  if (free_ && left >= need) {
    last_take_ = free_;
    free_ += need;
    return last_take_;
  }
  // The smallest kept block that holds the take, else a fresh one.
  Block* b = take_kept_block(need, false);
  if (!b) {
    size_t size = next_size_ < need ? need : next_size_;
    void* raw = size <= SIZE_MAX - kArenaHeader ? alloc_large_block(kArenaHeader + size) : nullptr;
    if (!raw) return nullptr;
    b = new (raw) Block{nullptr, size};
    if (next_size_ < kArenaMaxBlock) next_size_ *= 2;
  }
  char* room = reinterpret_cast<char*>(b) + kArenaHeader;
  if (free_ && left > b->size - need) {
    // The current block has more room left than the new one would have after
    // the take: the take has the new block to itself, and the current block
    // stays current, its room not left unused behind one large take.
    b->previous = last_->previous;
    last_->previous = b;
    last_take_ = nullptr;  // not at the end of the current block: no shrink
    return room;
  }
  b->previous = last_;
  last_ = b;
  free_ = room;
  end_ = free_ + b->size;
  last_take_ = free_;
  free_ += need;
  return last_take_;
}

void* LoadArena::take(size_t bytes) {
  void* p = try_take(bytes);
  if (!p)
    MKEvent::memory_or_implement_err("LoadArena::take", "Cannot allocate %d elems of size %d\n",
                                     1, static_cast<int>(bytes > INT32_MAX ? INT32_MAX : bytes));
  return p;
}

void LoadArena::shrink_last(void* p, size_t bytes) {
  if (p != last_take_ || !p) return;
  char* keep = last_take_ + (bytes + kArenaAlign - 1) / kArenaAlign * kArenaAlign;
  if (keep < free_) free_ = keep;
}

void LoadArena::release() {
  while (last_) {
    Block* previous = last_->previous;
    if (reuse_scope) {
      last_->previous = reuse_scope->kept_;
      reuse_scope->kept_ = last_;
    } else {
      std::free(last_);
    }
    last_ = previous;
  }
  free_ = end_ = last_take_ = nullptr;
  next_size_ = kLargeBlockBytes;
}

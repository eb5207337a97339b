// MKutil_mem.cpp: page advice for large blocks. See MKutil_mem.h.
#include "MKutil_mem.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <new>

#include "MKutil_event.h"

void advise_large_block(void* p, size_t bytes) {
#ifdef MADV_HUGEPAGE
  if (!p || bytes < kLargeBlockBytes) return;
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

void* alloc_large_block(size_t bytes) {
  if (bytes < kLargeBlockBytes) return std::malloc(bytes);
  void* p = nullptr;
  if (::posix_memalign(&p, kHugePageBytes, bytes) != 0) return nullptr;
  advise_large_block(p, bytes);
  return p;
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

void* LoadArena::take(size_t bytes) {
  size_t need = (bytes + kArenaAlign - 1) / kArenaAlign * kArenaAlign;
  if (need < bytes) need = SIZE_MAX;  // wrapped: no block can hold it
  if (free_ && static_cast<size_t>(end_ - free_) >= need) {
    last_take_ = free_;
    free_ += need;
    return last_take_;
  }
  size_t size = next_size_;
  if (size < need) size = need;
  void* raw = size <= SIZE_MAX - kArenaHeader ? alloc_large_block(kArenaHeader + size) : nullptr;
  if (!raw)
    MKEvent::memory_or_implement_err("LoadArena::take", "Cannot allocate %d elems of size %d\n",
                                     1, static_cast<int>(bytes > INT32_MAX ? INT32_MAX : bytes));
  Block* b = new (raw) Block{last_, size};
  last_ = b;
  free_ = static_cast<char*>(raw) + kArenaHeader;
  end_ = free_ + size;
  if (next_size_ < kArenaMaxBlock) next_size_ *= 2;
  last_take_ = free_;
  free_ += need;
  return last_take_;
}

void LoadArena::shrink_last(void* p, size_t bytes) {
  if (p != last_take_ || !p) return;
  char* keep = last_take_ + (bytes + kArenaAlign - 1) / kArenaAlign * kArenaAlign;
  if (keep < free_) free_ = keep;
}

void LoadArena::release() {
  while (last_) {
    Block* previous = last_->previous;
    std::free(last_);
    last_ = previous;
  }
  free_ = end_ = last_take_ = nullptr;
  next_size_ = kLargeBlockBytes;
}

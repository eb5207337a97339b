// MKutil_mem.h: page advice for the large blocks that a model load fills,
// and the arena that gathers the many small lists of a load into such blocks.
//
// A load writes tens of megabytes of fresh memory once (weight lists, the
// transposed index, the dictionary's text and table).  With 4 KiB pages every
// first write of a page is a fault of its own, and on virtual machines a
// fault costs tens of microseconds: the faults then take longer than the
// writes.  `advise_large_block` asks the kernel to back the 2 MiB-aligned
// ranges inside a block with huge pages, one fault per 2 MiB.  Its head and
// tail keep small pages, so a block never holds more resident memory than it
// spans; parts never written stay unbacked either way.
//
//   advise_large_block(p, bytes)   no effect below kLargeBlockBytes (unless
//                                  the block is whole huge pages, below) or
//                                  where the system has no such advice;
//                                  never fails; costs one system call.
// Called by the allocation points of large blocks (Mvec growth, the hash
// library's default handle, whole-file reads) right after they allocate. A
// block that realloc grew where it was, or moved as a whole mapping, keeps
// the advice it had.
#pragma once

#include <cstddef>

// Blocks from this size on get the advice (two huge pages: a smaller block
// may hold no aligned huge page at all).
constexpr size_t kLargeBlockBytes = size_t{4} << 20;

void advise_large_block(void* p, size_t bytes);

// A fresh block of `bytes` (null when the system has none): from
// kLargeBlockBytes on it starts on a huge-page boundary (kHugePageBytes) and
// carries the advice, so that all of it can get huge pages (a block the C
// library places at an arbitrary address loses up to one huge page's worth
// of small pages at each end); below, a plain malloc.  Released by std::free,
// and may be grown by std::realloc like any other block.  Inside a
// LoadArena::ReuseScope (below), a kept block that holds `bytes` and is less
// than twice as large serves first, already backed.
constexpr size_t kHugePageBytes = size_t{2} << 20;
void* alloc_large_block(size_t bytes);

// The number of elements of `elem_bytes` each (at most 4 KiB) to give an
// array of n that a load writes whole: from kWholeHugePagesFrom bytes on, n
// rounded up to fill whole huge pages, so that the block gets huge pages and
// nothing else (one fault per 2 MiB instead of one per 4 KiB); below, n.
// alloc_large_block (and advise_large_block) treat a block of that size (from
// 1 MiB on, ending in the last 4 KiB of a huge page) as a large block.  The
// rest of the last huge page becomes resident too.
constexpr size_t kWholeHugePagesFrom = size_t{1} << 20;
size_t whole_huge_pages_room(size_t n, size_t elem_bytes);
// The same for a vector's count: n when the room is not an int.
template <class T>
int whole_huge_pages_room(int n) {
  if (n <= 0) return n;
  size_t room = whole_huge_pages_room(static_cast<size_t>(n), sizeof(T));
  return room > 0x7fffffffu ? n : static_cast<int>(room);
}

// LoadArena: room for many lists that one load fills and that go together.
// Taking room bumps a pointer in the current block; a block that cannot hold
// a take is left (its tail unused) for a fresh one of twice its size
// (kLargeBlockBytes first, 64 MiB at most, never less than the take), each
// from alloc_large_block, so that a load of tens of megabytes of small lists
// writes a few blocks of huge pages instead of the heap's fresh pages one by
// one.  A large take that would leave its new block less room than the
// current block has left has the new block to itself, and the current block
// stays current.  Room is never handed back one list at
// a time, except the tail of the last take (`shrink_last`); `release` (and
// the destructor) frees every block, or keeps it for reuse (below).
//   take(bytes)              16-byte aligned room; bytes 0 gives a valid
//                            pointer to no room; allocation failure ends the
//                            process ("Cannot allocate %d elems of size %d")
//   try_take(bytes)          the same, but null when no block can be had
//   shrink_last(p, bytes)    when p is the last take, it keeps its first
//                            `bytes` bytes and the rest is room for later
//                            takes; any other p changes nothing
//
// Reusing released blocks: a load that follows another one (the dictionary
// after the model) would write fresh memory while the first one's blocks,
// already backed, go back to the system.  While a ReuseScope lives, the
// blocks that arenas release are kept instead, and an arena that needs a
// block takes the smallest kept one that holds the take before it asks for
// a fresh block (and so does alloc_large_block).  The scope's end frees the
// blocks nobody took.  Scopes nest; the innermost one keeps the blocks.
//   LoadArena::ReuseScope keep;
//   model.load(...);          // its arena's blocks are kept at its end
//   dictionary.load(...);     // its arena takes them
class LoadArena {
 public:
  LoadArena() = default;
  LoadArena(const LoadArena&) = delete;
  LoadArena& operator=(const LoadArena&) = delete;
  ~LoadArena() { release(); }

  void* take(size_t bytes);
  void* try_take(size_t bytes);
  void shrink_last(void* p, size_t bytes);
  void release();

 private:
  friend void* alloc_large_block(size_t bytes);
  struct Block;
  static Block* take_kept_block(size_t bytes, bool at_most_twice);

 public:
  class ReuseScope {
   public:
    ReuseScope();
    ReuseScope(const ReuseScope&) = delete;
    ReuseScope& operator=(const ReuseScope&) = delete;
    ~ReuseScope();
    // Bytes of room in the blocks kept now (for tests and traces).
    size_t kept_bytes() const;

   private:
    friend class LoadArena;
    ReuseScope* outer_;
    Block* kept_ = nullptr;  // each links to the next one
  };

 private:
  Block* last_ = nullptr;  // the current block; each links to the one before
  char* free_ = nullptr;   // first free byte of the current block
  char* end_ = nullptr;    // end of the current block
  char* last_take_ = nullptr;
  size_t next_size_ = kLargeBlockBytes;
};

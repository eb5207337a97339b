// MKutil_mem.h: page advice for the large blocks that a model load fills.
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
//   advise_large_block(p, bytes)   no effect below kLargeBlockBytes or where
//                                  the system has no such advice; never
//                                  fails; costs one system call.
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

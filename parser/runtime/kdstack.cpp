// Counted int stacks with their capacity in front: see kdstack.h.
#include "kdstack.h"

#include <cstddef>

#include "kdmem.h"

namespace {
// Largest capacity: every entry stays reachable by an int index.
constexpr long kMaxCapacity = 0x3FFFFFFF;
}  // namespace

int* kdstack_alloc(int capacity) {
  if (capacity < 1) capacity = 1;
  if (capacity > kMaxCapacity) kdgc();
  int* block = static_cast<int*>(kdcont_alloc(static_cast<size_t>(capacity) + 2, sizeof(int)));
  block[0] = capacity;
  return block + 1;
}

int* kdstack_reserve(int* stack, int more) {
  long need = static_cast<long>(stack[0]) + more;
  if (need <= stack[-1]) return stack;
  long capacity = stack[-1] > 0 ? stack[-1] : 1;
  while (capacity < need) capacity *= 2;
  if (capacity > kMaxCapacity) kdgc();
  size_t old_bytes = (static_cast<size_t>(stack[-1]) + 2) * sizeof(int);
  size_t new_bytes = (static_cast<size_t>(capacity) + 2) * sizeof(int);
  int* block = static_cast<int*>(kdcont_recalloc(stack - 1, old_bytes, new_bytes));
  block[0] = static_cast<int>(capacity);
  return block + 1;
}

void kdstack_free(int* stack) {
  if (stack) kdcont_free(stack - 1);
}

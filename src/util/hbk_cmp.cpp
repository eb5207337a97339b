// hbk_cmp.cpp: key comparators.
#include "hbk_cmp.h"

#include <cstdint>
#include <cstring>

// Decides whether two hash table keys match; the numeric comparators share this three-way
// ordering, though the table's lookups test only for 0.
template <typename T>
static int three_way(const void* a, const void* b) {
  // Byte copies let keys sit at unaligned addresses.
  T x, y;
  std::memcpy(&x, a, sizeof x);
  std::memcpy(&y, b, sizeof y);
  // Subtracting instead could overflow, as for INT32_MIN and 1.
  if (x < y) return -1;
  if (x > y) return 1;
  return 0;  // equal, or unordered floats
}

int HBKIntCmp(void*, const void* a, const void* b) { return three_way<int32_t>(a, b); }
int HBKUIntCmp(void*, const void* a, const void* b) { return three_way<uint32_t>(a, b); }
int HBKFltCmp(void*, const void* a, const void* b) { return three_way<float>(a, b); }

int HBKStrCmp(void*, const void* a, const void* b) {
  // Neither stored text pointer may be null.
  int c = std::strcmp(*static_cast<const char* const*>(a), *static_cast<const char* const*>(b));
  return (c > 0) - (c < 0);
}

int HBKPtrCmp(void*, const void* a, const void* b) { return a == b ? 0 : 1; }

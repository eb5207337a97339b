// Counted int stacks: see SS.h.
#include "SS.h"

#include <climits>
#include <cstddef>

#include "kderr.h"
#include "kdmem.h"

int* SS_alloc(int n) {
  if (n < 1) n = 1;
  if (n > INT_MAX - 3) kdtrap("SS_mngr", "SS_alloc");
  int* base = static_cast<int*>(kdcont_malloc(sizeof(int) * (static_cast<size_t>(n) + 3)));
  base[0] = n;
  // Offsets count from the returned pointer, so 2 is base[3], just past the three header ints.
  base[1] = base[2] = 2;
  return base + 1;
}

void SS_sature(int** p) {
  int* base = *p - 1;
  int n = base[0];
  if (n > (INT_MAX - 3) / 2) kdtrap("SS_mngr", "SS_sature");
  // Top and bottom are offsets, so they stay valid when the block moves.
  base = static_cast<int*>(kdcont_realloc(base, sizeof(int) * (2 * static_cast<size_t>(n) + 3)));
  base[0] = 2 * n;
  *p = base + 1;
}

// The allocated block starts at the capacity, p[-1].
void SS_free(int* p) { kdcont_free(p - 1); }

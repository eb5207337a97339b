// Checked allocators (minimal form: no signature logging yet).
#include "kdmem.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kderr.h"

// Wraps the C heap so that callers need no null check: each allocator repeats its request until it
// gets a block, calling kdgc after each failure. A counter shared by the allocators and the free
// routine is raised while they run.
mem_signature* mem_signatures = nullptr;
bool mem_signature_mode = false;
volatile sig_atomic_t KEDRAN_is_in_critical_zone = 0;
void (*kdgc_recovery)() = nullptr;
void (*kdtrap_recovery)(const char*, const char*) = nullptr;

namespace {
struct CriticalZone {
  // A count rather than a flag, so a nested zone does not clear the outer one when it ends.
  CriticalZone() { KEDRAN_is_in_critical_zone = KEDRAN_is_in_critical_zone + 1; }
  ~CriticalZone() { KEDRAN_is_in_critical_zone = KEDRAN_is_in_critical_zone - 1; }
};
char bell() { return kdverbosep ? 7 : ' '; }
}  // namespace

void kdgc() {
  fprintf(kdstderr ? kdstderr : stderr, "\tNO MORE ALLOCATION POSSIBLE...%c\n", bell());
  // The hook runs only when it is set and signature mode is on; if it returns, the exit with
  // status 3 follows.
  if (kdgc_recovery && mem_signature_mode) kdgc_recovery();
  kdexit(3);
}

void* kdcont_malloc(size_t size) {
  CriticalZone zone;
  // malloc(0) may return null, which the loop would take for exhaustion, so size 0 asks for 1
  // byte.
  void* p;
  while ((p = malloc(size ? size : 1)) == nullptr) kdgc();
  return p;
}

void* kdcont_alloc(size_t count, size_t elem_size) {
  CriticalZone zone;
  void* p;
  while ((p = calloc(count ? count : 1, elem_size ? elem_size : 1)) == nullptr) kdgc();
  return p;
}

void* kdcont_realloc(void* block, size_t size) {
  CriticalZone zone;
  // A failed realloc leaves the old block intact, so the same pointer can be retried.
  void* p;
  while ((p = realloc(block, size ? size : 1)) == nullptr) kdgc();
  return p;
}

void* kdcont_recalloc(void* block, size_t old_size, size_t new_size) {
  char* p = static_cast<char*>(kdcont_realloc(block, new_size));
  // Growing from 400 to 800 bytes clears bytes 400 to 799; shrinking clears nothing.
  if (new_size > old_size) memset(p + old_size, 0, new_size - old_size);
  return p;
}

void kdcont_free(void* block) {
  CriticalZone zone;
  if (block == nullptr) {
    fprintf(kdstderr ? kdstderr : stderr, "\tInternal error%s: freeing NULL...%c\n", " (bypassed)", bell());
    return;
  }
  free(block);
}

void* kd_alloc_and_copy(size_t count, size_t elem_size, const void* source, size_t copy_size) {
  // Two elements of 8 bytes cannot hold a 20-byte copy: 16 < 20 traps.
  if (count * elem_size < copy_size) {
    fprintf(kdstderr ? kdstderr : stderr,
            "allocated size is too small (nbelem %lu/ size_elem %lu/ copy_size %lu)",
            (unsigned long)count, (unsigned long)elem_size, (unsigned long)copy_size);
    kdtrap("kdmem_mngr", "kd_alloc_and_copy()");
  }
  void* p = kdcont_alloc(count, elem_size);
  if (copy_size) memcpy(p, source, copy_size);
  return p;
}

void kdmem_signatures_allocate(int) {}
mem_signature* kdmem_signatures_raz() { return mem_signatures; }
void kdmem_signatures_free() {}
int kdpush_in_tobereset_signature(void*, size_t) { return 1; }
bool kdfree_mem_signatures_content() { return true; }

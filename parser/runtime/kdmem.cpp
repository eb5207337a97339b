// Checked allocators and memory signatures.
#include "kdmem.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include "kderr.h"

mem_signature* mem_signatures = nullptr;
bool mem_signature_mode = false;
volatile sig_atomic_t KEDRAN_is_in_critical_zone = 0;
void (*kdguarded_call_hook)() = nullptr;
bool (*kdmem_refuse_hook)(size_t) = nullptr;
void (*kdgc_recovery)() = nullptr;
void (*kdtrap_recovery)(const char*, const char*) = nullptr;

namespace {

// Signature mode switched off for the duration of a bookkeeping step: its own
// blocks are not logged, and an exhausted memory inside it ends the process
// instead of jumping out of a half-updated record.
struct LoggingOff {
  bool saved = mem_signature_mode;
  LoggingOff() { mem_signature_mode = false; }
  ~LoggingOff() { mem_signature_mode = saved; }
};

FILE* msg_stream() { return kdstderr ? kdstderr : stderr; }
char bell() { return kdverbosep ? 7 : ' '; }

bool logging() { return mem_signature_mode && mem_signatures != nullptr; }

// Capacity for an append that brought a log's count to `count`.
int grown_capacity(int capacity, int count) {
  long long c = capacity > 0 ? capacity : 1;
  while (c <= count) c *= 2;
  if (c > INT_MAX - 1) kdgc();
  return static_cast<int>(c);
}

template <typename T>
T* resize_log(T* array, int capacity) {
  return static_cast<T*>(kdrun_realloc(array, (static_cast<size_t>(capacity) + 1) * sizeof(T)));
}

void log_append(int& count, int& capacity, void**& array, void* value) {
  count++;
  if (count >= capacity) {
    LoggingOff off;
    capacity = grown_capacity(capacity, count);
    array = resize_log(array, capacity);
  }
  array[count] = value;
}

void log_allocated(void* block) {
  if (logging())
    log_append(mem_signatures->allocated_count, mem_signatures->allocated_capacity,
               mem_signatures->allocated, block);
}

// Out of line: after a moving realloc the old address is only a value to
// record, which the compiler's use-after-free analysis cannot tell.
__attribute__((noinline)) void log_freed(uintptr_t block) {
  if (logging())
    log_append(mem_signatures->freed_count, mem_signatures->freed_capacity, mem_signatures->freed,
               reinterpret_cast<void*>(block));
}

// The end of the heap up to which its pages are resident; null while the
// run policy does not make them so.
char* resident_end = nullptr;

void make_resident(char* from, char* to) {
#ifdef MADV_POPULATE_WRITE
  char* start = reinterpret_cast<char*>(reinterpret_cast<uintptr_t>(from) & ~static_cast<uintptr_t>(4095));
  if (to > from) madvise(start, static_cast<size_t>(to - start), MADV_POPULATE_WRITE);
#endif
}

// After an allocation: when the heap has grown since, its new pages are
// made resident in one system call rather than faulted in one by one as
// they are first written (a fault is several times dearer than a page of
// that call).  A `lazy` block is left out: it may stay mostly untouched.
void grown(void* block, size_t size, bool lazy) {
  if (resident_end == nullptr) return;
  char* end = static_cast<char*>(sbrk(0));
  char* from = resident_end;
  resident_end = end;
  if (end <= from) return;
  char* p = static_cast<char*>(block);
  if (lazy && p < end && p + size > from) {
    make_resident(from, p);
    make_resident(p + size, end);
  } else {
    make_resident(from, end);
  }
}

bool refused(size_t size) { return kdmem_refuse_hook && kdmem_refuse_hook(size); }

void* do_malloc(size_t size) {
  void* p;
  while ((p = refused(size) ? nullptr : malloc(size ? size : 1)) == nullptr) kdgc();
  grown(p, size, false);
  return p;
}

void* do_calloc(size_t count, size_t elem_size, bool lazy = false) {
  void* p;
  while ((p = refused(count * elem_size) ? nullptr : calloc(count ? count : 1, elem_size ? elem_size : 1)) == nullptr)
    kdgc();
  grown(p, count * elem_size, lazy);
  return p;
}

void* do_realloc(void* block, size_t size) {
  void* p;
  while ((p = refused(size) ? nullptr : realloc(block, size ? size : 1)) == nullptr) kdgc();
  grown(p, size, false);
  return p;
}

void zero_tail(void* block, size_t old_size, size_t new_size) {
  if (new_size > old_size) memset(static_cast<char*>(block) + old_size, 0, new_size - old_size);
}

// Multiplicity of each address freed while logging: open addressing over a
// power-of-two table, only ever filled, so it needs no deletion.
struct FreedCounts {
  void** keys;
  int* counts;
  size_t mask;

  explicit FreedCounts(int entries) {
    size_t size = 16;
    while (size < 2 * static_cast<size_t>(entries)) size *= 2;
    keys = static_cast<void**>(kdrun_alloc(size, sizeof(void*)));
    counts = static_cast<int*>(kdrun_alloc(size, sizeof(int)));
    mask = size - 1;
  }
  ~FreedCounts() {
    kdrun_free(keys);
    kdrun_free(counts);
  }
  size_t slot(void* key) const {
    size_t i = static_cast<size_t>((reinterpret_cast<uintptr_t>(key) >> 4) * 0x9E3779B97F4A7C15ull) & mask;
    while (keys[i] != nullptr && keys[i] != key) i = (i + 1) & mask;
    return i;
  }
  void add(void* key) {
    size_t i = slot(key);
    keys[i] = key;
    counts[i]++;
  }
  // Cancels one free of key; false when none is left.
  bool take(void* key) {
    size_t i = slot(key);
    if (keys[i] == nullptr || counts[i] == 0) return false;
    counts[i]--;
    return true;
  }
};

}  // namespace

namespace {
void* reserve = nullptr;
}

void kdmem_keep_reserve() {
  if (reserve != nullptr) return;
  kdcritical_zone zone;
  reserve = malloc(kdmem_reserve_size);
  // Never written: its pages are not made resident with the heap's.
  if (reserve != nullptr) grown(reserve, kdmem_reserve_size, true);
}

void kdgc_notice() { fprintf(msg_stream(), "\tNO MORE ALLOCATION POSSIBLE...%c\n", bell()); }

void kdgc() {
  kdgc_notice();
  if (kdgc_recovery && mem_signature_mode) {
    kdcritical_zone_enter();
    free(reserve);
    reserve = nullptr;
    kdcritical_zone_leave();
    kdgc_recovery();
  }
  kdexit(KD_EXIT_FATAL);
}

void* kdcont_malloc(size_t size) {
  kdcritical_zone zone;
  void* p = do_malloc(size);
  log_allocated(p);
  return p;
}

void* kdcont_alloc(size_t count, size_t elem_size) {
  kdcritical_zone zone;
  void* p = do_calloc(count, elem_size);
  log_allocated(p);
  return p;
}

void* kdcont_realloc(void* block, size_t size) {
  kdcritical_zone zone;
  // The old address is only logged, never used, once realloc has run.
  const uintptr_t old = reinterpret_cast<uintptr_t>(block);
  void* p = do_realloc(block, size);
  if (reinterpret_cast<uintptr_t>(p) != old) {
    log_allocated(p);
    // Growing from nothing is a plain allocation: logging a null free would
    // pair it with the new block and keep that block alive after an abandon.
    if (old != 0) log_freed(old);
  }
  return p;
}

void* kdcont_recalloc(void* block, size_t old_size, size_t new_size) {
  void* p = kdcont_realloc(block, new_size);
  zero_tail(p, old_size, new_size);
  return p;
}

void kdcont_free(void* block) {
  kdcritical_zone zone;
  if (block == nullptr)
    fprintf(msg_stream(), "\tInternal error%s: freeing NULL...%c\n", " (bypassed)", bell());
  else
    free(block);
  log_freed(reinterpret_cast<uintptr_t>(block));
}

void* kd_alloc_and_copy(size_t count, size_t elem_size, const void* source, size_t copy_size) {
  size_t bytes;
  if (__builtin_mul_overflow(count, elem_size, &bytes)) bytes = SIZE_MAX;
  if (bytes < copy_size) {
    fprintf(msg_stream(), "allocated size is too small (nbelem %lu/ size_elem %lu/ copy_size %lu)",
            static_cast<unsigned long>(count), static_cast<unsigned long>(elem_size),
            static_cast<unsigned long>(copy_size));
    kdtrap("kdmem_mngr", "kd_alloc_and_copy()");
  }
  void* p = kdcont_alloc(count, elem_size);
  if (copy_size) memcpy(p, source, copy_size);
  return p;
}

void* kdrun_malloc(size_t size) {
  kdcritical_zone zone;
  return do_malloc(size);
}

void* kdrun_alloc(size_t count, size_t elem_size) {
  kdcritical_zone zone;
  return do_calloc(count, elem_size);
}

void* kdrun_realloc(void* block, size_t size) {
  kdcritical_zone zone;
  return do_realloc(block, size);
}

void* kdrun_try_realloc(void* block, size_t size) {
  kdcritical_zone zone;
  if (refused(size)) return nullptr;
  void* p = realloc(block, size ? size : 1);
  if (p) grown(p, size, false);
  return p;
}

void* kdrun_recalloc(void* block, size_t old_size, size_t new_size) {
  void* p = kdrun_realloc(block, new_size);
  zero_tail(p, old_size, new_size);
  return p;
}

void kdrun_free(void* block) {
  kdcritical_zone zone;
  if (block == nullptr) {
    fprintf(msg_stream(), "\tInternal error%s: freeing NULL...%c\n", " (bypassed)", bell());
    return;
  }
  free(block);
}

namespace {

// The bytes mapped for a large block: whole large-page extents.  The last
// one is mostly touched when a table grows into it, and as small pages it
// would fault in page by page.
size_t mapped_bytes(size_t bytes) { return (bytes + kdrun_large_page - 1) & ~(kdrun_large_page - 1); }

// A mapping of `bytes` that starts on a large page: the system's own
// placement when it gives one, else a mapping one large page longer whose
// ends outside the aligned span are given back.
void* map_aligned(size_t bytes) {
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  if ((reinterpret_cast<uintptr_t>(p) & (kdrun_large_page - 1)) == 0) return p;
  munmap(p, bytes);
  size_t wide = bytes + kdrun_large_page;
  char* w = static_cast<char*>(mmap(nullptr, wide, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  if (w == MAP_FAILED) return nullptr;
  uintptr_t start = (reinterpret_cast<uintptr_t>(w) + kdrun_large_page - 1) & ~(kdrun_large_page - 1);
  char* a = reinterpret_cast<char*>(start);
  if (a > w) munmap(w, static_cast<size_t>(a - w));
  if (w + wide > a + bytes) munmap(a + bytes, static_cast<size_t>(w + wide - (a + bytes)));
  return a;
}

bool is_mapped_block(size_t bytes) { return bytes >= kdrun_large_page; }

}  // namespace

size_t kdrun_block_room(size_t bytes) { return is_mapped_block(bytes) ? mapped_bytes(bytes) : bytes; }

size_t kdrun_filled_block_room(size_t bytes, size_t from) {
  if (bytes < from) return bytes;
  return kdrun_block_room(bytes > kdrun_large_page ? bytes : kdrun_large_page);
}

void* kdrun_block_alloc(size_t bytes) {
  kdcritical_zone zone;
  // Only what is touched of the block becomes resident.
  if (!is_mapped_block(bytes)) return do_calloc(bytes, 1, true);
  size_t size = mapped_bytes(bytes);
  void* p;
  while ((p = map_aligned(size)) == nullptr) kdgc();
#ifdef MADV_HUGEPAGE
  // Only advice: nothing changes where the system has no large pages.
  madvise(p, size, MADV_HUGEPAGE);
#endif
  return p;
}

void* kdrun_block_grow(void* block, size_t bytes, size_t new_bytes) {
  if (!is_mapped_block(bytes) || new_bytes <= bytes) {
    kdrun_block_free(block, bytes);
    return kdrun_block_alloc(new_bytes);
  }
  kdcritical_zone zone;
  size_t size = mapped_bytes(bytes), new_size = mapped_bytes(new_bytes);
  void* p;
  while ((p = map_aligned(new_size)) == nullptr) kdgc();
  // The old block's extents move to the start of the new mapping, over a
  // part of it that nothing has touched yet: both start on a large page and
  // hold whole extents, so the large pages move as they are.  Should the
  // move fail, the old block is given back.
  if (mremap(block, size, size, MREMAP_MAYMOVE | MREMAP_FIXED, p) == MAP_FAILED) munmap(block, size);
#ifdef MADV_HUGEPAGE
  madvise(p, new_size, MADV_HUGEPAGE);
#endif
  return p;
}

void kdrun_block_free(void* block, size_t bytes) {
  if (!is_mapped_block(bytes)) {
    kdrun_free(block);
    return;
  }
  kdcritical_zone zone;
  munmap(block, mapped_bytes(bytes));
}

void kdmem_set_run_policy() {
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  resident_end = static_cast<char*>(sbrk(0));
}

void kdmem_signatures_allocate(int capacity) {
  mem_signature* s = mem_signatures;
  if (s == nullptr) return;
  kdcritical_zone zone;
  LoggingOff off;
  if (capacity < 0) capacity = 0;
  s->allocated_count = s->freed_count = s->tobezeroed_count = 0;
  s->allocated_capacity = s->freed_capacity = s->tobezeroed_capacity = capacity;
  s->allocated = resize_log<void*>(nullptr, capacity);
  s->freed = resize_log<void*>(nullptr, capacity);
  s->tobezeroed_addr = resize_log<void*>(nullptr, capacity);
  s->tobezeroed_size = resize_log<int>(nullptr, capacity);
}

mem_signature* kdmem_signatures_raz() {
  if (mem_signatures != nullptr)
    mem_signatures->allocated_count = mem_signatures->freed_count = mem_signatures->tobezeroed_count = 0;
  KEDRAN_is_in_critical_zone = 0;
  return mem_signatures;
}

void kdmem_signatures_free() {
  mem_signature* s = mem_signatures;
  if (s == nullptr) return;
  kdcritical_zone zone;
  LoggingOff off;
  s->allocated_count = s->freed_count = s->tobezeroed_count = 0;
  s->allocated_capacity = s->freed_capacity = s->tobezeroed_capacity = 0;
  void** arrays[] = {s->allocated, s->freed, s->tobezeroed_addr};
  for (void** a : arrays)
    if (a) kdrun_free(a);
  if (s->tobezeroed_size) kdrun_free(s->tobezeroed_size);
  s->allocated = s->freed = s->tobezeroed_addr = nullptr;
  s->tobezeroed_size = nullptr;
}

int kdpush_in_tobereset_signature(void* address, size_t size) {
  mem_signature* s = mem_signatures;
  if (s == nullptr) return 1;
  if (size > static_cast<size_t>(INT_MAX)) kdtrap("kdmem_mngr", "kdpush_in_tobereset_signature()");
  kdcritical_zone zone;
  int n = ++s->tobezeroed_count;
  if (n >= s->tobezeroed_capacity) {
    LoggingOff off;
    s->tobezeroed_capacity = grown_capacity(s->tobezeroed_capacity, n);
    s->tobezeroed_addr = resize_log(s->tobezeroed_addr, s->tobezeroed_capacity);
    s->tobezeroed_size = resize_log(s->tobezeroed_size, s->tobezeroed_capacity);
  }
  s->tobezeroed_addr[n] = address;
  s->tobezeroed_size[n] = static_cast<int>(size);
  return 1;
}

bool kdfree_mem_signatures_content() {
  mem_signature* s = mem_signatures;
  bool result = true;
  kdcritical_zone_enter();
  if (mem_signature_mode && s != nullptr) {
    mem_signature_mode = false;
    // Equal counts do not mean that every block was freed: a sentence frees
    // blocks that an earlier one made (the input DAG of a sentence that was
    // not parsed) while it makes as many of its own.  Every allocation is
    // matched against the logged frees.
    FreedCounts freed(s->freed_count);
    for (int i = 1; i <= s->freed_count; i++)
      if (s->freed[i] != nullptr) freed.add(s->freed[i]);
    for (int i = 1; i <= s->allocated_count; i++) {
      if (freed.take(s->allocated[i])) continue;
      kdrun_free(s->allocated[i]);
      result = false;
    }
    for (int i = 1; i <= s->tobezeroed_count; i++) memset(s->tobezeroed_addr[i], 0, s->tobezeroed_size[i]);
    s->allocated_count = s->freed_count = s->tobezeroed_count = 0;
    mem_signature_mode = true;
  }
  // Runs at the sentence loop after a jump, where no critical zone is open;
  // a jump raised from inside an allocator (exhausted memory) left that
  // allocator's level counted, so the count restarts from zero.
  KEDRAN_is_in_critical_zone = 0;
  return result;
}

// kdmem.h: the parser's checked allocators and memory signatures.
//
// Every heap block of the parser comes from these allocators, which never
// return null: when the system allocator fails they call kdgc(), which hands
// control to the recovery hook (abandon the sentence) or ends the process.
//
// While signature mode is on, each allocation and free is logged in the
// current signature record `mem_signatures`, together with the addresses of
// static variables that hold per-sentence data.  After a sentence is
// abandoned by a long jump, kdfree_mem_signatures_content() frees what the
// sentence allocated and did not free and zeroes the registered variables.
//
// Invariants and costs
//   - Each log is 1-based; an append that makes the count reach the capacity
//     doubles the capacity first (amortised O(1) per logged operation).
//   - kdfree_mem_signatures_content() is O(allocated + freed) on average: the
//     frees are counted per address in a private hash map, and each logged
//     allocation cancels one logged free of the same address, in log order.
//   - KEDRAN_is_in_critical_zone counts the allocator, free and bookkeeping
//     calls currently running (they nest), and the C library calls that a
//     jump must not leave (every stream call, the system allocator, ...;
//     kdguard.cpp); a time-out that arrives while it is non-zero is
//     postponed instead of jumping out of a half-updated heap or out of a
//     call that holds a lock.
//
// Blocks of structures that live for the whole run (string table, token
// buffer, parse stacks, ...) must come from the kdrun_* allocators: they are
// never logged, so an abandoned sentence never frees them.
//
// Registering a static: immediately before filling a per-sentence static,
// call KDPUSH_TOBERESET(variable) (when signature mode is on) so that after
// an abandoned sentence the whole variable, whatever its size, reads zero.
#pragma once

#include <csignal>
#include <cstddef>

struct mem_signature {
  int allocated_count;
  int allocated_capacity;
  void** allocated;        // 1-based, capacity + 1 entries
  int freed_count;
  int freed_capacity;
  void** freed;            // 1-based, capacity + 1 entries
  int tobezeroed_count;
  int tobezeroed_capacity;
  void** tobezeroed_addr;  // 1-based
  int* tobezeroed_size;    // 1-based
};

extern mem_signature* mem_signatures;
extern bool mem_signature_mode;
// Nesting depth of allocator, free, signature and source-reread calls and
// of guarded C library calls; a time-out that arrives while it is non-zero
// is postponed.
extern volatile sig_atomic_t KEDRAN_is_in_critical_zone;
extern void (*kdgc_recovery)();
extern void (*kdtrap_recovery)(const char* name, const char* activity);

// Enter and leave the critical zone (nestable).  Code outside the allocators
// that must not be interrupted by a jump (a source reread, ...) brackets its
// work with these.
inline void kdcritical_zone_enter() { KEDRAN_is_in_critical_zone = KEDRAN_is_in_critical_zone + 1; }
inline void kdcritical_zone_leave() { KEDRAN_is_in_critical_zone = KEDRAN_is_in_critical_zone - 1; }
// The same for a scope: the zone is open while the guard lives.
struct kdcritical_zone {
  kdcritical_zone() { kdcritical_zone_enter(); }
  ~kdcritical_zone() { kdcritical_zone_leave(); }
  kdcritical_zone(const kdcritical_zone&) = delete;
  kdcritical_zone& operator=(const kdcritical_zone&) = delete;
};

// Called, when set, inside every guarded C library call once its zone is
// open (kdguard.cpp) and by the stream writers of kdstream.cpp, where the
// stream's lock is taken: a test raises a time-out there.  Null in the
// program.
extern void (*kdguarded_call_hook)();

// Called, when set, before every system allocation of the allocators
// below: true refuses it, as an exhausted memory would.  Null in the
// program; a test sets it.
extern bool (*kdmem_refuse_hook)(size_t size);

// Per-sentence allocators: logged while signature mode is on.
void* kdcont_malloc(size_t size);
void* kdcont_alloc(size_t count, size_t elem_size);
void* kdcont_realloc(void* block, size_t size);
void* kdcont_recalloc(void* block, size_t old_size, size_t new_size);
void kdcont_free(void* block);
void* kd_alloc_and_copy(size_t count, size_t elem_size, const void* source, size_t copy_size);
void kdgc();
// Room kept aside for the recovery: kdgc gives it back before it hands
// control to the recovery hook, so that the free after the jump (whose
// bookkeeping allocates too) finds room where the sentence left none.  The
// readers take it again, when the memory allows, before each sentence.
constexpr size_t kdmem_reserve_size = size_t(4) << 20;
void kdmem_keep_reserve();
// The line kdgc prints, alone: for a caller that meets a refused
// allocation it can recover from itself.
void kdgc_notice();

// Run-lifetime allocators: same guarantees, never logged.
void* kdrun_malloc(size_t size);
void* kdrun_alloc(size_t count, size_t elem_size);
void* kdrun_realloc(void* block, size_t size);
void* kdrun_recalloc(void* block, size_t old_size, size_t new_size);
void kdrun_free(void* block);
// As kdrun_realloc, but a refused growth answers null (the block is as it
// was) instead of calling kdgc.
void* kdrun_try_realloc(void* block, size_t size);

// Zeroed run-lifetime blocks for tables that may reach megabytes.  A block of
// kdrun_large_page bytes or more is mapped from the system on its own, in
// whole extents of that size starting on a multiple of it, advised for
// large pages: it then faults in once per extent instead of once per 4 KiB
// page (here a small page's fault costs about 11 us, a large page's 0.1 to
// 0.2 ms, or about 3 ms when the host has taken the memory back), and only
// the extents touched become resident.  The whole extents are the caller's
// (kdrun_block_room), so that a table that grows takes them as room instead
// of a new block.  A smaller block comes from the heap as a kdrun_alloc
// block would, but only its pages that are touched become resident (see
// kdmem_set_run_policy).  kdrun_block_free takes the size that was asked
// for.
const size_t kdrun_large_page = size_t(1) << 21;

// The program's policy for the system allocator, set once at start-up: a
// block of up to 32 MiB comes from the heap, where the next sentence finds it
// again, and the heap keeps up to 64 MiB of free room at its end instead of
// giving it back (and faulting it in again) after every sentence.  The heap
// thus stays at the largest sentence's level.  (The allocator's own moving
// thresholds ended at about these values once a large block had been freed;
// the large blocks now come from kdrun_block_alloc, so they never move.)
// From then on, whenever an allocation of this file finds that the heap
// has grown, the new pages are made resident in one system call instead of
// faulting in one at a time, except those of a kdrun_block_alloc block, of
// which a sentence may touch only the start.
void kdmem_set_run_policy();
void* kdrun_block_alloc(size_t bytes);
// The bytes a block asked for with `bytes` holds: the whole extents of a
// mapped block, else `bytes`.  The block may be used, grown and freed with
// that size instead.
size_t kdrun_block_room(size_t bytes);
// The bytes to ask for a block of at least `bytes` that its user fills from
// its start before taking another, as a growing bag or store does with its
// next block: from `from` bytes on (by default an eighth of a large page),
// whole large-page extents (one fault instead of 64 small ones or more),
// which are all the user's room; below that, `bytes`.
size_t kdrun_filled_block_room(size_t bytes, size_t from = kdrun_large_page / 8);
void kdrun_block_free(void* block, size_t bytes);
// A block of new_bytes in place of a kdrun_block_alloc block of `bytes`,
// which is no longer valid.  The old block's whole large-page extents go on
// as the start of the new one, with the pages they had made resident, so a
// growing table does not fault its first part in again; their bytes are
// whatever was left there (the rest reads zero).  A block from the heap, or
// no growth, is freed and allocated anew (all zero).
void* kdrun_block_grow(void* block, size_t bytes, size_t new_bytes);

// Signature records (all work on the current record mem_signatures; each is
// a no-op, answering as for an empty record, when it is null).
void kdmem_signatures_allocate(int capacity);
mem_signature* kdmem_signatures_raz();
void kdmem_signatures_free();
int kdpush_in_tobereset_signature(void* address, size_t size);
bool kdfree_mem_signatures_content();

#define KDPUSH_TOBERESET(variable) kdpush_in_tobereset_signature(&(variable), sizeof(variable))

// kdmem.h: the parser's checked allocators and memory signatures.
//
// Every heap block of the parser comes from these allocators, which never
// return null: when the system allocator fails they call kdgc(), which hands
// control to the recovery hook (abandon the sentence) or ends the process.
//
// While signature mode is on, each allocation and free is logged in the
// current signature record, together with the addresses of static variables
// that hold per-sentence data.  After a sentence is abandoned by a long jump,
// kdfree_mem_signatures_content() frees what the sentence allocated and did
// not free and zeroes the registered variables.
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
// Nesting depth of allocator, free, signature and source-reread calls; a
// time-out that arrives while it is non-zero is postponed.
extern volatile sig_atomic_t KEDRAN_is_in_critical_zone;
extern void (*kdgc_recovery)();
extern void (*kdtrap_recovery)(const char* name, const char* activity);

void* kdcont_malloc(size_t size);
void* kdcont_alloc(size_t count, size_t elem_size);
void* kdcont_realloc(void* block, size_t size);
void* kdcont_recalloc(void* block, size_t old_size, size_t new_size);
void kdcont_free(void* block);
void* kd_alloc_and_copy(size_t count, size_t elem_size, const void* source, size_t copy_size);
void kdgc();

void kdmem_signatures_allocate(int capacity);
mem_signature* kdmem_signatures_raz();
void kdmem_signatures_free();
int kdpush_in_tobereset_signature(void* address, size_t size);
bool kdfree_mem_signatures_content();

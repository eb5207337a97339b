// The few run-time services that the dictionary builders use, for the build
// tool, which runs on the host and does not link the parser library: plain
// allocation that stops the tool when memory runs out (as the exhaustion
// handler kdgc() does), an internal-error trap that stops it, and the exit
// and message stream of the run-time's utilities.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kderr.h"
#include "kdmem.h"
#include "kdutil.h"

namespace {
[[noreturn]] void out_of_memory() {
  fprintf(stderr, "kdgc: error: out of memory\n");
  exit(1);
}
}  // namespace

void* kdcont_malloc(size_t size) {
  void* p = malloc(size ? size : 1);
  if (!p) out_of_memory();
  return p;
}

void* kdcont_alloc(size_t count, size_t elem_size) {
  void* p = calloc(count ? count : 1, elem_size ? elem_size : 1);
  if (!p) out_of_memory();
  return p;
}

void* kdcont_realloc(void* block, size_t size) {
  void* p = realloc(block, size ? size : 1);
  if (!p) out_of_memory();
  return p;
}

void* kdcont_recalloc(void* block, size_t old_size, size_t new_size) {
  char* p = static_cast<char*>(kdcont_realloc(block, new_size));
  if (new_size > old_size) memset(p + old_size, 0, new_size - old_size);
  return p;
}

void kdcont_free(void* block) { free(block); }

void kdgc() { out_of_memory(); }

void kdtrap(const char* name, const char* activity) {
  fprintf(stderr, "kdgc: internal error in \"%s\" during \"%s\"\n", name, activity);
  exit(1);
}

// The pair table of the word tree brings the run-time's utilities along;
// their messages go to the standard error stream and their exits stop the
// tool.
FILE* kdstderr = nullptr;
[[noreturn]] void kdexit(int status) { exit(status); }

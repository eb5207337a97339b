// What runs while a sentence's time-out is armed may be left at any point by
// the time-out's long jump, except inside a critical zone.  A jump out of
// operator new or delete leaves the heap half-updated for the rest of the
// run (a lock held, a free list cut), and one out of a container's growth
// leaves memory that no signature frees.  This program replaces the global
// allocation functions to see every C++ allocation made while the CPU
// time-out is armed and no zone is open, and runs whole inputs through the
// program's driver with the maps that reach the input automata, the
// recovery and the output modules.
#include <gtest/gtest.h>

#include <sys/time.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "kdearley_main.h"
#include "kderr.h"
#include "kdmem.h"
#include "kdstream.h"

namespace {

bool watching = false;
long unsafe_allocations = 0;

bool cpu_timeout_armed() {
  itimerval v;
  return getitimer(ITIMER_VIRTUAL, &v) == 0 && (v.it_value.tv_sec != 0 || v.it_value.tv_usec != 0);
}

void* allocate(size_t size) {
  if (watching && KEDRAN_is_in_critical_zone == 0 && cpu_timeout_armed()) unsafe_allocations++;
  return malloc(size ? size : 1);
}

void release(void* p) {
  if (p != nullptr && watching && KEDRAN_is_in_critical_zone == 0 && cpu_timeout_armed()) unsafe_allocations++;
  free(p);
}

}  // namespace

void* operator new(size_t size) {
  if (void* p = allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, size_t) noexcept { release(p); }
void operator delete[](void* p, size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }

namespace {

// Runs one input file with the shipped grammar; returns the allocations
// made outside the zones while the time-out was armed.
long run(const std::string& text, std::vector<std::string> options) {
  char dir[] = "/tmp/armed_timeout_XXXXXX";
  EXPECT_NE(mkdtemp(dir), nullptr);
  std::string path = std::string(dir) + "/in";
  std::ofstream(path, std::ios::binary) << text;
  FILE* sink = fopen("/dev/null", "w");
  FILE *saved_out = kdstdout, *saved_err = kdstderr;
  kdstdout = kdstderr = sink;
  kdtty_is_stderr = true;
  // A time-out far past the run: armed around every sentence, never due.
  options.insert(options.begin(), {"parser", "-nt", "-vto", "100"});
  std::vector<char*> argv;
  for (std::string& o : options) argv.push_back(&o[0]);
  argv.push_back(nullptr);
  unsafe_allocations = 0;
  watching = true;
  kdearley_options(static_cast<int>(argv.size()) - 1, argv.data());
  kderrmngr.nbmess[0] = kderrmngr.nbmess[1] = kderrmngr.nbmess[2] = 0;
  earley_run(path.c_str());
  watching = false;
  kdstdout = saved_out;
  kdstderr = saved_err;
  fclose(sink);
  std::string cmd = std::string("rm -rf ") + dir;
  EXPECT_EQ(system(cmd.c_str()), 0);
  return unsafe_allocations;
}

// Sentences of the shipped grammar that parse, that need a repair, and
// (regular expressions) whose automaton the reader determinises and
// minimises.
const char re_text[] =
    "tPRO tV ( tDET tN | tPN ) ( tP tDET tN )?\n"
    "tDET tN tV tV tDET\n"
    "( tPRO | tPN ) tV ( tDET ( tA )? tN | tPN ) ( tP ( tDET tN | tPN ) )?\n";
const char udag_text[] =
    "##DAG BEGIN\n1 tPRO 2\n2 tV 3\n3 tDET 4\n3 tPN 5\n4 tN 5\n##DAG END\n"
    "##DAG BEGIN\n1 tDET 2\n2 tV 3\n3 tV 4\n##DAG END\n";

TEST(ArmedTimeout, NoAllocationOutsideTheZonesWhileASentenceRuns) {
  struct Case {
    const char* text;
    std::vector<std::string> options;
  } cases[] = {
      {re_text, {"-dag", "-m", "nuxXdFt", "-n", "3"}},
      {re_text, {"-dag", "-pp"}},
      {re_text, {"-dag", "-ptn"}},
      {udag_text, {"-udag", "-m", "nudt", "-td", "-n", "2"}},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& o : c.options) shown += " " + o;
    EXPECT_EQ(run(c.text, c.options), 0) << "options" << shown;
  }
}

}  // namespace

// fuzz_support.cpp: see fuzz_support.h.
#include "fuzz_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <sched.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The sanitizers' entries, weak: a build without AddressSanitizer has no
// allocation hooks and no leak checker, and then tracks nothing.
extern "C" {
__attribute__((weak)) int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                                    void (*)(const volatile void*));
__attribute__((weak)) void __lsan_ignore_object(const void*);
__attribute__((weak)) int __lsan_do_recoverable_leak_check();
}

void (*fuzz_exit_hook)(int) = nullptr;

namespace fuzz_detail {
sigjmp_buf exit_jump;
volatile bool in_body = false;
}  // namespace fuzz_detail

extern "C" [[noreturn]] void __real_exit(int status);
extern "C" FILE* __real_tmpfile();
extern "C" unsigned __real_alarm(unsigned seconds);

extern "C" [[noreturn]] void __wrap_exit(int status) {
  if (fuzz_detail::in_body) {
    if (fuzz_exit_hook) fuzz_exit_hook(status);
    siglongjmp(fuzz_detail::exit_jump, 1);
  }
  __real_exit(status);
}

namespace {

// The blocks a body allocated and has not freed: an open-addressing set of
// addresses (linear probing, removal by backward shift) in memory of its
// own, since the hooks run inside the allocator.
//
// The hooks run on every thread that allocates, and the library has one of
// its own: the model loader's read-ahead of vector files (MKutil_readahead.h),
// which grows its blocks while the loader parses, and which a load ended by
// the error road leaves running into the next input's body.  The set, its
// count and the flags are therefore only changed under `busy`, a spin lock
// (the hooks run inside the allocator and allocate nothing); a hook outside
// a body only reads `tracking` and leaves.  Without it, two threads' insertions and backward shifts could
// lose an entry: a block of an input whose load ended by the error road was
// then not marked, and the leak check after a later input that returned
// blamed that input for it.
std::atomic_flag busy = ATOMIC_FLAG_INIT;

class SetLock {
 public:
  SetLock() {
    for (int spins = 0; busy.test_and_set(std::memory_order_acquire); spins++)
      if (spins > 64) sched_yield();
  }
  ~SetLock() { busy.clear(std::memory_order_release); }
  SetLock(const SetLock&) = delete;
  SetLock& operator=(const SetLock&) = delete;
};

constexpr size_t kSlots = size_t(1) << 19;
constexpr size_t kMaxLive = kSlots / 2;
uintptr_t* slots = nullptr;
size_t live = 0;
std::atomic<bool> tracking{false};
// Set when a body held more blocks than the set takes: its leak check and
// its marking are then incomplete, so they are skipped from there on.
bool overflowed = false;

size_t slot_of(uintptr_t p) { return static_cast<size_t>((p >> 4) * 0x9E3779B97F4A7C15ull >> 45) & (kSlots - 1); }

void on_malloc(const volatile void* ptr, size_t) {
  // Outside a body, without the lock; inside it, once more under it.
  if (!ptr || !tracking.load(std::memory_order_relaxed)) return;
  SetLock lock;
  if (!tracking) return;
  if (live >= kMaxLive) {
    overflowed = true;
    return;
  }
  uintptr_t p = reinterpret_cast<uintptr_t>(ptr);
  size_t i = slot_of(p);
  while (slots[i] != 0) {
    if (slots[i] == p) return;
    i = (i + 1) & (kSlots - 1);
  }
  slots[i] = p;
  live++;
}

void on_free(const volatile void* ptr) {
  if (!ptr || !tracking.load(std::memory_order_relaxed)) return;
  SetLock lock;
  if (!tracking) return;
  uintptr_t p = reinterpret_cast<uintptr_t>(ptr);
  size_t i = slot_of(p);
  while (slots[i] != p) {
    if (slots[i] == 0) return;  // allocated before the body
    i = (i + 1) & (kSlots - 1);
  }
  // Backward shift: move later members of the probe run into the hole.
  for (size_t j = i;;) {
    j = (j + 1) & (kSlots - 1);
    if (slots[j] == 0) break;
    size_t home = slot_of(slots[j]);
    bool movable = i <= j ? (home <= i || home > j) : (home <= i && home > j);
    if (movable) {
      slots[i] = slots[j];
      i = j;
    }
  }
  slots[i] = 0;
  live--;
}

void install_hooks() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  if (!__sanitizer_install_malloc_and_free_hooks || !__lsan_ignore_object || !__lsan_do_recoverable_leak_check)
    return;
  void* m = mmap(nullptr, kSlots * sizeof(uintptr_t), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) {
    perror("fuzz_support: mmap");
    abort();
  }
  slots = static_cast<uintptr_t*>(m);
  __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free);
}

void clear_slots() {
  for (size_t i = 0; i < kSlots && live > 0; i++)
    if (slots[i] != 0) {
      slots[i] = 0;
      live--;
    }
  live = 0;
}

}  // namespace

namespace fuzz_detail {

void begin_body() {
  install_hooks();
  SetLock lock;
  clear_slots();
  tracking = true;
}

void end_body(bool returned) {
  bool check = false, overflow = false;
  {
    // Another thread may allocate or free while the body ends: the set is
    // read and emptied under the lock, and no hook adds to it afterwards.
    SetLock lock;
    tracking = false;
    overflow = overflowed;
    if (overflow) {
    } else if (!returned) {
      // The end of the process on this road would have kept these.
      for (size_t i = 0; i < kSlots && live > 0; i++)
        if (slots[i] != 0) {
          __lsan_ignore_object(reinterpret_cast<void*>(slots[i]));
          slots[i] = 0;
          live--;
        }
    } else {
      check = live > 0;
    }
    clear_slots();
  }
  if (overflow) {
    static bool said = false;
    if (!said) fprintf(stderr, "fuzz_support: more than %zu live blocks in one input; leak checks stop\n", kMaxLive);
    said = true;
  } else if (check && __lsan_do_recoverable_leak_check() != 0) {
    fprintf(stderr, "fuzz_support: the input above leaks on a road that returned\n");
    abort();
  }
}

}  // namespace fuzz_detail

sigset_t fuzz_timer_signals() {
  sigset_t s;
  sigemptyset(&s);
  sigaddset(&s, SIGVTALRM);
  sigaddset(&s, SIGALRM);
  return s;
}

// The parser's message manager opens a scratch file per input: in the
// target's folder it stays in memory (tmpfile() itself always takes /tmp).
// This replaces the run-time library's own wrapper (parser/runtime/
// kdguard.cpp), and takes the same care: the calls below are guarded
// there too.
extern "C" FILE* __wrap_tmpfile() {
  int fd = open(fuzz_temp_dir().c_str(), O_TMPFILE | O_RDWR, 0600);
  if (fd < 0) return __real_tmpfile();
  FILE* f = fdopen(fd, "w+b");
  if (!f) close(fd);
  return f;
}

extern "C" unsigned __wrap_alarm(unsigned seconds) { return seconds == 0 ? 0 : __real_alarm(seconds); }

// AddressSanitizer calls this when it has found an error, before its
// report: a time-out due while the report is written would jump out of it
// into the parser's sentence loop, the report cut after its first lines.
extern "C" void __asan_on_error() {
  const sigset_t timers = fuzz_timer_signals();
  pthread_sigmask(SIG_BLOCK, &timers, nullptr);
}

namespace {

std::string temp_dir;

void remove_temp_dir() {
  if (temp_dir.empty()) return;
  fuzz_clear_dir(temp_dir);
  rmdir(temp_dir.c_str());
}

}  // namespace

const std::string& fuzz_temp_dir() {
  if (temp_dir.empty()) {
    // Memory rather than a disk: every input is written afresh, and a file
    // rewritten in place costs a disk write-back at every close.
    const char* base = getenv("TMPDIR");
    if (!base || !*base) base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(base) + "/nlkit-fuzz-XXXXXX";
    if (!mkdtemp(&pattern[0])) {
      perror("fuzz_support: mkdtemp");
      abort();
    }
    temp_dir = pattern;
    atexit(remove_temp_dir);
  }
  return temp_dir;
}

std::string fuzz_write_file(const std::string& name, const uint8_t* data, size_t size) {
  std::string path = fuzz_temp_dir() + "/" + name;
  FILE* f = fopen(path.c_str(), "wb");
  if (!f || (size > 0 && fwrite(data, 1, size, f) != size) || fclose(f) != 0) {
    perror(path.c_str());
    abort();
  }
  return path;
}

void fuzz_clear_dir(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    unlink((dir + "/" + e->d_name).c_str());
  }
  closedir(d);
}

std::string fuzz_source_path(const char* relative) { return std::string(FUZZ_SOURCE_DIR) + "/" + relative; }

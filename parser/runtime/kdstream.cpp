// Standard error held in blocks.
#include "kdstream.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

#include "kdmem.h"
#include "kdutil.h"

volatile sig_atomic_t kdstream_held = 0;

namespace {

constexpr int kFd = 2;
constexpr size_t kBlock = 1 << 16;
char block[kBlock];
// What is held goes out once the block was last written this long ago.
constexpr long long kDueNs = 100 * 1000 * 1000;
// When the block was last written (or holding began), on the monotonic
// clock; the coarse clock is read without a system call.
volatile long long last_write_ns = 0;
// Holding is on from kdstream_open_stderr until a file of ours shares
// standard error's file.
bool is_holding = false;
// Set while the block is being written, so that a signal handler that
// arrives meanwhile does not write it a second time.
volatile sig_atomic_t is_writing = 0;
struct stat err_file = {};

long long now_ns() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

bool is_due() { return now_ns() - last_write_ns >= kDueNs; }

// Writes the block; the caller is inside the critical zone or a handler.
void write_block() {
  is_writing = 1;
  kdfile_write(kFd, block, static_cast<size_t>(kdstream_held));
  kdstream_held = 0;
  last_write_ns = now_ns();
  is_writing = 0;
}

ssize_t hold(void*, const char* data, size_t size) {
  kdcritical_zone_enter();
  bool ok = true;
  if (!is_holding || size > kBlock - static_cast<size_t>(kdstream_held)) {
    write_block();
    if (!is_holding || size > kBlock) ok = kdfile_write(kFd, data, size);
  }
  if (is_holding && size <= kBlock) {
    // The bytes count as held once they are all in the block.
    memcpy(block + kdstream_held, data, size);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    kdstream_held = static_cast<sig_atomic_t>(kdstream_held + static_cast<sig_atomic_t>(size));
    // A long sentence does not keep the lines of the earlier ones.
    if (is_due()) write_block();
  }
  kdcritical_zone_leave();
  return ok ? static_cast<ssize_t>(size) : -1;
}

// ---------------------------------------------------------------- signals

// The signals whose default action ends the process.  The synchronous
// faults are answered by the handler that was there before (a sanitizer's,
// or the default) once the block is written.
constexpr int kEnding[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM, SIGPIPE, SIGUSR1,   SIGUSR2, SIGALRM,
                           SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGABRT, SIGSEGV, SIGBUS, SIGFPE,
                           SIGILL, SIGTRAP, SIGSYS};
struct sigaction before[NSIG];

bool is_fault(int signal) {
  return signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE || signal == SIGILL || signal == SIGTRAP ||
         signal == SIGSYS;
}

void on_ending_signal(int signal, siginfo_t* info, void*) {
  int saved = errno;
  if (is_writing == 0 && kdstream_held != 0) write_block();
  sigaction(signal, &before[signal], nullptr);
  // A fault raised by the kernel comes back when the instruction runs
  // again, now to the former handler; any other signal is raised anew and
  // arrives as soon as this handler returns.
  if (!(is_fault(signal) && info != nullptr && info->si_code > 0)) raise(signal);
  errno = saved;
}

void install_signal_roads() {
  for (int signal : kEnding) {
    struct sigaction current;
    if (sigaction(signal, nullptr, &current) != 0) continue;
    // An ignored signal stays ignored; a handler of someone else's on a
    // signal that is no fault (a time-out's) stays as it is.
    if (current.sa_handler == SIG_IGN && !(current.sa_flags & SA_SIGINFO)) continue;
    if (!is_fault(signal) && current.sa_handler != SIG_DFL) continue;
    before[signal] = current;
    struct sigaction action = {};
    action.sa_sigaction = on_ending_signal;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
  }
}

void write_held_at_exit() { kdstream_flush(); }

}  // namespace

bool kdstream_may_hold(int err_fd, int out_fd) {
  struct stat err;
  if (fstat(err_fd, &err) != 0 || isatty(err_fd)) return false;
  struct stat out;
  if (fstat(out_fd, &out) != 0) return true;
  // What goes to the null device shows no order.
  if (S_ISCHR(err.st_mode) && err.st_rdev == makedev(1, 3)) return true;
  return err.st_dev != out.st_dev || err.st_ino != out.st_ino;
}

FILE* kdstream_open_stderr() {
  if (is_holding || !kdstream_may_hold(kFd, 1)) return stderr;
  cookie_io_functions_t io = {};
  io.write = hold;
  FILE* stream = fopencookie(nullptr, "w", io);
  if (stream == nullptr) return stderr;
  // Each write of the program reaches the block at once.
  setvbuf(stream, nullptr, _IONBF, 0);
  fstat(kFd, &err_file);
  last_write_ns = now_ns();
  is_holding = true;
  atexit(write_held_at_exit);
  install_signal_roads();
#if defined(__SANITIZE_ADDRESS__)
  __sanitizer_set_death_callback(write_held_at_exit);
#endif
  return stream;
}

void kdstream_write_held() {
  kdcritical_zone_enter();
  write_block();
  kdcritical_zone_leave();
}

void kdstream_write_held_if_due() {
  if (is_due()) kdstream_write_held();
}

namespace {
// Set when a file the program will write is standard output's file.
bool is_stdout_named = false;
char stdout_block[kBlock];
}  // namespace

void kdstream_will_write(const char* name) {
  struct stat named, out;
  if (name == nullptr || stat(name, &named) != 0 || fstat(1, &out) != 0) return;
  if (named.st_dev == out.st_dev && named.st_ino == out.st_ino) is_stdout_named = true;
}

bool kdstream_widen_stdout() {
  if (is_stdout_named || !kdstream_may_hold(1, 2)) return false;
  return setvbuf(stdout, stdout_block, _IOFBF, kBlock) == 0;
}

void kdstream_opened(FILE* file) {
  if (!is_holding || file == nullptr) return;
  struct stat st;
  if (fstat(fileno(file), &st) != 0) return;
  if (st.st_dev != err_file.st_dev || st.st_ino != err_file.st_ino) return;
  kdstream_write_held();
  is_holding = false;
}

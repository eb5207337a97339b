// Standard error held in blocks, and the checked outputs.
#include "kdstream.h"

#include <fcntl.h>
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

#include "kderr.h"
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
  if (kdguarded_call_hook != nullptr) kdguarded_call_hook();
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

bool hold_place(int fd, int flags);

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

void kdstream_hold_stdin() { hold_place(0, O_WRONLY); }

FILE* kdstream_open_stderr() {
  // Messages written where no one reads them are better than messages
  // written into a file the run opens later on that descriptor.
  hold_place(2, O_WRONLY);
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

// ---------------------------------------------------------------- outputs

namespace {

// A checked output: a stream over a descriptor of ours whose writes go
// through output_write, so that the reason of its first failed write is
// kept (stdio keeps only that one failed) and told by the next check.
struct checked_output {
  bool is_used;
  FILE* stream;      // null once closed
  const char* name;  // what the message calls it
  int fd;
  int error;  // errno of the first failed write or close; 0 when none
  bool is_told;
  char* own_buffer;  // freed at the close (standard output's is static)
};
constexpr int kOutputs = 8;
checked_output outputs[kOutputs];
checked_output* stdout_output = nullptr;
// Called at the end of the run before the outputs are closed.
constexpr int kEndHooks = 4;
void (*end_hooks[kEndHooks])();

// A failed write fails every later one: nothing more goes out (a
// descriptor closed meanwhile may even name another file by now).  stdio
// reads 0 as a failure: the stream's error flag goes up.
ssize_t output_write(void* cookie, const char* data, size_t size) {
  if (kdguarded_call_hook != nullptr) kdguarded_call_hook();
  checked_output* o = static_cast<checked_output*>(cookie);
  if (o->error == 0) {
    errno = 0;
    if (!kdfile_write(o->fd, data, size)) o->error = errno != 0 ? errno : EIO;
  }
  return o->error == 0 ? static_cast<ssize_t>(size) : 0;
}

int output_close(void* cookie) {
  checked_output* o = static_cast<checked_output*>(cookie);
  if (close(o->fd) != 0 && o->error == 0) o->error = errno;
  free(o->own_buffer);
  o->own_buffer = nullptr;
  o->stream = nullptr;
  if (stdout_output == o) stdout_output = nullptr;
  // A slot whose output did not fail is free again; a failure stays to be
  // told.
  if (o->error == 0) o->is_used = false;
  return o->error == 0 ? 0 : EOF;
}

// The buffer stdio would give a stream on the descriptor: by lines on a
// terminal, else whole; the file's block size, at most BUFSIZ.
size_t stdio_buffer(int fd, int* mode) {
  struct stat st;
  size_t size = BUFSIZ;
  *mode = _IOFBF;
  if (fstat(fd, &st) == 0) {
    if (S_ISCHR(st.st_mode) && isatty(fd)) *mode = _IOLBF;
    if (st.st_blksize > 0 && st.st_blksize < BUFSIZ) size = static_cast<size_t>(st.st_blksize);
  }
  return size;
}

// The checked output over fd, with the buffer stdio would give it (in
// `buffer` when given, which holds kBlock bytes); null, with fd left open,
// when no slot or stream is to be had.
FILE* open_output(int fd, const char* name, char* buffer) {
  checked_output* o = nullptr;
  for (checked_output& slot : outputs)
    if (!slot.is_used) {
      o = &slot;
      break;
    }
  if (o == nullptr) return nullptr;
  int mode;
  size_t size = stdio_buffer(fd, &mode);
  char* own = buffer == nullptr ? static_cast<char*>(malloc(size)) : nullptr;
  if (buffer == nullptr && own == nullptr) return nullptr;
  *o = {true, nullptr, name, fd, 0, false, own};
  cookie_io_functions_t io = {};
  io.write = output_write;
  io.close = output_close;
  FILE* stream = fopencookie(o, "w", io);
  if (stream == nullptr) {
    free(own);
    *o = {};
    return nullptr;
  }
  setvbuf(stream, buffer != nullptr ? buffer : own, mode, size);
  o->stream = stream;
  return stream;
}

checked_output* output_of(FILE* stream) {
  for (checked_output& o : outputs)
    if (o.is_used && o.stream == stream && stream != nullptr) return &o;
  return nullptr;
}

// A standard descriptor closed at start: /dev/null holds its place, so that
// no file the run opens becomes it.  Answers whether it was closed.
bool hold_place(int fd, int flags) {
  if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) return false;
  int null = open("/dev/null", flags);
  if (null >= 0 && null != fd) {
    dup2(null, fd);
    close(null);
  }
  return true;
}

void stderr_file_opened(int fd) {
  if (!is_holding) return;
  struct stat st;
  if (fstat(fd, &st) != 0) return;
  if (st.st_dev != err_file.st_dev || st.st_ino != err_file.st_ino) return;
  kdstream_write_held();
  is_holding = false;
}

// Tells every failure not told yet; answers whether an output failed.
bool tell_failures() {
  bool failed = false;
  for (checked_output& o : outputs) {
    if (!o.is_used || o.error == 0) continue;
    failed = true;
    if (o.is_told) continue;
    o.is_told = true;
    fprintf(kdstderr != nullptr ? kdstderr : stderr, "parser: cannot write %s: %s\n", o.name, strerror(o.error));
  }
  return failed;
}

}  // namespace

FILE* kdstream_open_stdout() {
  bool was_closed = hold_place(1, O_RDONLY);
  FILE* stream = open_output(1, "standard output", stdout_block);
  if (stream == nullptr) return stdout;
  stdout_output = output_of(stream);
  if (was_closed) stdout_output->error = EBADF;
  return stream;
}

FILE* kdstream_create(const char* path, bool append) {
  int fd = open(path, O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC), 0666);
  if (fd < 0) return nullptr;
  stderr_file_opened(fd);
  FILE* stream = open_output(fd, path, nullptr);
  if (stream == nullptr) stream = fdopen(fd, append ? "a" : "w");
  if (stream == nullptr) {
    int saved = errno;
    close(fd);
    errno = saved;
  }
  return stream;
}

void kdstream_at_end(void (*hook)()) {
  for (auto& h : end_hooks) {
    if (h == hook) return;
    if (h == nullptr) {
      h = hook;
      return;
    }
  }
}

void kdstream_check_outputs() {
  if (tell_failures()) kdexit(KD_EXIT_ERROR);
}

bool kdstream_finish_outputs() {
  for (auto& h : end_hooks) {
    void (*hook)() = h;
    h = nullptr;
    if (hook != nullptr) hook();
  }
  for (checked_output& o : outputs)
    if (o.is_used && o.stream != nullptr) {
      if (kdstdout == o.stream) kdstdout = stdout;
      fclose(o.stream);
    }
  return tell_failures();
}

bool kdstream_widen_stdout() {
  if (is_stdout_named || !kdstream_may_hold(1, 2)) return false;
  FILE* out = stdout_output != nullptr ? stdout_output->stream : stdout;
  return setvbuf(out, stdout_block, _IOFBF, kBlock) == 0;
}

void kdstream_opened(FILE* file) {
  if (file != nullptr) stderr_file_opened(fileno(file));
}

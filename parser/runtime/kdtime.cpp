// Phase timing lines, per-sentence time-outs and empty callbacks.
#include "kdtime.h"

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "kderr.h"
#include "kdmem.h"

struct timeval kdtime_v;
sigjmp_buf environment_before_current_sentence;

namespace {
FILE* tty() { return kdtty ? kdtty : stderr; }

// The handler this file last installed for each time-out signal: the
// readers arm the same handlers for every sentence, and installing one again
// would be a system call for nothing.  Nothing else in the program installs
// handlers for these signals once the time-outs are in use.
void (*installed_alarm)(int) = nullptr;
void (*installed_cpu)(int) = nullptr;

void install(int signal, void (*handler)(int)) {
  void (*&installed)(int) = signal == SIGALRM ? installed_alarm : installed_cpu;
  if (installed == handler) return;
  installed = handler;
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // A handler that returns (a postponed time-out) must not make an
  // interrupted read or write fail.
  action.sa_flags = SA_RESTART;
  sigaction(signal, &action, nullptr);
}

// The mask of every sentence loop: the program never changes it.
sigset_t initial_mask() {
  sigset_t mask;
  sigemptyset(&mask);
  sigprocmask(SIG_BLOCK, nullptr, &mask);
  return mask;
}
const sigset_t loop_mask = initial_mask();

int arm_cpu_timer(int seconds, int microseconds) {
  struct itimerval value = {};
  value.it_value.tv_sec = seconds;
  value.it_value.tv_usec = microseconds;
  return setitimer(ITIMER_VIRTUAL, &value, nullptr);
}
}  // namespace

namespace {
// Real time of the last resource-usage query; none yet while tv_sec is 0
// (the monotonic clock starts at boot).
struct timespec last_query = {};
constexpr long kQueryGapNs = 100000;

// True when the last query is less than 0.1 ms of real time old; otherwise
// the time of the query about to be made is noted.
bool query_is_fresh() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  long ns = (static_cast<long>(now.tv_sec) - static_cast<long>(last_query.tv_sec)) * 1000000000L +
            (now.tv_nsec - last_query.tv_nsec);
  if (last_query.tv_sec != 0 && ns < kQueryGapNs) return true;
  last_query = now;
  return false;
}
}  // namespace

long kdtimediff(int action) {
  struct timeval now = kdtime_v;
  if (!query_is_fresh()) {
    // The process's usage, not the thread's: for the thread alone the
    // kernel answers the CPU time it last accounted at a scheduler tick
    // (4 ms apart here), so a phase shorter than that read as 0 ms or as a
    // whole tick.
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    now = usage.ru_utime;
  }
  long ms = 0;
  if (action != -4)
    ms = (static_cast<long>(now.tv_usec) - static_cast<long>(kdtime_v.tv_usec)) / 1000 +
         (static_cast<long>(now.tv_sec) - static_cast<long>(kdtime_v.tv_sec)) * 1000;
  kdtime_v = now;
  return ms;
}

void kdtimestamp(int action, const char* format) {
  if (action == -4) {
    kdtimediff(-4);
    return;
  }
  fprintf(tty(), format ? format : " (%ldms)\n", kdtimediff(action));
}

void kdtime(int action, const char* label) {
  if (action == -4) {
    kdtimestamp(-4, nullptr);
    if (label) fputs(label, tty());
    return;
  }
  // The label and its time in one write: the stream is often unbuffered.
  long ms = kdtimediff(action);
  fprintf(tty(), "%s (%ldms)\n", label ? label : "", ms);
}

int kdcaught_timeout(int seconds, void (*handler)(int)) {
  if (handler == nullptr) return 0;
  install(SIGALRM, handler);
  return static_cast<int>(alarm(static_cast<unsigned>(seconds)));
}

int kdcaught_virtual_timeout(int seconds, int microseconds, void (*handler)(int)) {
  if (handler == nullptr) return 0;
  install(SIGVTALRM, handler);
  return arm_cpu_timer(seconds, microseconds);
}

int kdtimeout(int seconds) { return kdcaught_timeout(seconds, kdexit_timeout); }

int kdvirtual_timeout(int seconds, int microseconds) {
  return kdcaught_virtual_timeout(seconds, microseconds, kdexit_timeout);
}

void kdexit_timeout(int) { kdexit(KD_EXIT_TIMEOUT); }

bool kdtimeout_postponed(void (*cpu_handler)(int)) {
  if (KEDRAN_is_in_critical_zone == 0) return false;
  kdcaught_virtual_timeout(0, 1, cpu_handler);
  return true;
}

void kdtimeouts_after_long_jump() {
  alarm(0);
  arm_cpu_timer(0, 0);
  KEDRAN_is_in_critical_zone = 0;
  kdtimeouts_restore_mask();
}

void kdtimeouts_restore_mask() { sigprocmask(SIG_SETMASK, &loop_mask, nullptr); }

void kdvoid() {}
bool kdbvoid() { return false; }
int kdivoid() { return 0; }
int kdivoid_int(int) { return 0; }

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "kderr.h"
#include "kdmem.h"
#include "kdtime.h"

namespace {

std::string read_all(FILE* f) {
  rewind(f);
  std::string text;
  for (int c; (c = fgetc(f)) != EOF;) text += static_cast<char>(c);
  return text;
}

bool cpu_timer_armed() {
  struct itimerval v;
  getitimer(ITIMER_VIRTUAL, &v);
  return v.it_value.tv_sec != 0 || v.it_value.tv_usec != 0;
}

// Burns CPU time until `stop` is set, or gives up after 10 s of real time,
// far longer than any limit used here (a bound in iterations alone ends
// before a 1 s alarm on a fast machine); returns false when it gave up.
volatile sig_atomic_t stop = 0;
volatile unsigned long sink;
bool spin_until_stopped() {
  timespec start, now;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (unsigned long i = 0;; i++) {
    if (stop) return true;
    sink = i;
    if ((i & 0xfffff) != 0) continue;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (now.tv_sec - start.tv_sec >= 10) return stop != 0;
  }
}

// The handler a module manager would install: postpone inside the critical
// zone, otherwise abandon the sentence with code 1.
volatile sig_atomic_t postponed = 0;
void timeout_handler(int) {
  if (kdtimeout_postponed(timeout_handler)) {
    postponed = postponed + 1;
    stop = 1;
    return;
  }
  siglongjmp(environment_before_current_sentence, 1);
}

// This thread's CPU time in microseconds.  Asking for it brings the
// kernel's accounting of the thread up to date, which a phase of the parser
// does not do.
long thread_cpu_us() {
  struct timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<long>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

// Burns CPU time without a system call.
void spin_steps(unsigned long steps) {
  for (unsigned long i = 0; i < steps; i++) sink = i;
}

// Steps of spin_steps per millisecond of CPU time, measured over 200 ms:
// user time that also outweighs the start-up's system time.  The rounds
// are long enough (about 0.1 ms) that the clock's own system calls stay a
// small part of the time: the kernel splits the CPU time between user and
// system by the ticks that found it on either side, so a larger system
// share moves later readings of the user time.
unsigned long steps_per_ms() {
  long start = thread_cpu_us();
  unsigned long rounds = 0;
  for (; thread_cpu_us() - start < 200000; rounds++) spin_steps(100000);
  return rounds * 100000 / 200 + 1;
}

}  // namespace

// The process's system CPU time in microseconds.
long system_us() {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<long>(usage.ru_stime.tv_sec) * 1000000 + usage.ru_stime.tv_usec;
}

// A phase's time is the CPU time it spent, not what the scheduler's tick
// (several milliseconds apart) had accounted for by then.  Phases of about
// 2 ms read within a millisecond of their CPU time; with a reading that
// only moves at ticks, about half of them would be off by more.  The
// kernel splits the CPU time between user and system by the ticks that
// found it on either side, so a phase during which the system share moved
// (a tick in the kernel, frequent on a loaded machine) may read a tick's
// worth less: such phases are not judged.  On a loaded machine the split
// moves by more now and then, hence the margin of a quarter.
TEST(Timing, PhaseTimesFollowTheCpuTimeSpent) {
  unsigned long two_ms = 2 * steps_per_ms();
  int phases = 40, judged = 0, off = 0;
  kdtimediff(-4);
  long before = thread_cpu_us(), system = system_us();
  for (int phase = 0; phase < phases; phase++) {
    spin_steps(two_ms);
    long read = kdtimediff(1);
    long now = thread_cpu_us(), system_now = system_us();
    if (system_now == system) {
      judged++;
      if (labs(read * 1000 - (now - before)) > 1500) off++;
    }
    before = now;
    system = system_now;
  }
  EXPECT_LE(off, judged / 4);
}

// Lines in quick succession may share a reading of the CPU time, but only
// for a short while: after 5 ms of lines 20 us apart, the next 2 ms phase
// still reads its own 2 ms, not 7.  Judged as above.
TEST(Timing, QuickLinesShareAReadingOnlyBriefly) {
  unsigned long ms = steps_per_ms();
  int phases = 20, judged = 0, off = 0;
  kdtimediff(-4);
  for (int phase = 0; phase < phases; phase++) {
    for (int quick = 0; quick < 250; quick++) {
      spin_steps(ms / 50);
      kdtimediff(1);
    }
    long system = system_us(), before = thread_cpu_us();
    spin_steps(2 * ms);
    long read = kdtimediff(1);
    long spent = thread_cpu_us() - before;
    if (system_us() == system) {
      judged++;
      if (labs(read * 1000 - spent) > 1500) off++;
    }
  }
  EXPECT_LE(off, judged / 4);
}

TEST(Timing, PhaseLinesCarryTheCpuMilliseconds) {
  FILE* saved = kdtty;
  kdtty = tmpfile();
  EXPECT_EQ(kdtimediff(-4), 0);
  EXPECT_GE(kdtimediff(-5), 0);
  kdtime(-4, nullptr);
  kdtime(-4, "\tSentence");
  kdtime(-5, "\tEarley Reducer");
  kdtime(1, "\tDone");
  kdtimestamp(-5, "[%ld]");
  std::string text = read_all(kdtty);
  fclose(kdtty);
  kdtty = saved;
  EXPECT_TRUE(testing::internal::RE::FullMatch(
      text, "\tSentence\tEarley Reducer \\([0-9]+ms\\)\n\tDone \\([0-9]+ms\\)\n\\[[0-9]+\\]"))
      << text;
}

TEST(Timeouts, NullHandlersAndZeroLimitsLeaveTimersOff) {
  EXPECT_EQ(kdcaught_timeout(5, nullptr), 0);
  EXPECT_EQ(kdcaught_virtual_timeout(5, 0, nullptr), 0);
  EXPECT_EQ(alarm(0), 0u);
  EXPECT_FALSE(cpu_timer_armed());
  EXPECT_EQ(kdcaught_virtual_timeout(0, 0, timeout_handler), 0);
  EXPECT_EQ(kdcaught_timeout(0, timeout_handler), 0);
  EXPECT_FALSE(cpu_timer_armed());
  EXPECT_EQ(kdcaught_timeout(30, timeout_handler), 0);
  EXPECT_EQ(kdcaught_timeout(0, timeout_handler), 30);  // the previous remaining seconds
  EXPECT_EQ(kdivoid() + kdivoid_int(7), 0);
  EXPECT_FALSE(kdbvoid());
  kdvoid();
}

TEST(Timeouts, AJumpBackDisarmsBothTimersAndClosesTheZone) {
  stop = 0;
  postponed = 0;
  // The jump skips everything after kdgc(): the message stream is put back
  // after it, from a static.
  static FILE* saved;
  saved = kdstderr;
  if (KDSAVE_SENTENCE_CONTEXT() == 0) {
    kdcaught_timeout(100, timeout_handler);
    kdcaught_virtual_timeout(100, 0, kdexit_timeout);  // e.g. a module's guard
    kdcaught_virtual_timeout(0, 1000, timeout_handler);
    kdcritical_zone_enter();  // left open, as by a jump out of an allocator
    kdgc_recovery = [] { siglongjmp(environment_before_current_sentence, 2); };
    mem_signature_mode = true;
    kdstderr = tmpfile();
    kdgc();
  }
  fclose(kdstderr);
  kdstderr = saved;
  mem_signature_mode = false;
  kdgc_recovery = nullptr;
  kdtimeouts_after_long_jump();
  EXPECT_EQ(alarm(0), 0u);
  EXPECT_FALSE(cpu_timer_armed());
  EXPECT_EQ(KEDRAN_is_in_critical_zone, 0);
}

TEST(Timeouts, CpuLimitAbandonsEachLongSentence) {
  std::string codes;
  for (volatile int sentence = 0; sentence < 3; sentence++) {
    stop = 0;
    int code = KDSAVE_SENTENCE_CONTEXT();
    if (code == 0) {
      kdcaught_virtual_timeout(0, 1000, timeout_handler);  // -vto 0.001
      bool stopped = spin_until_stopped();
      kdcaught_virtual_timeout(0, 0, timeout_handler);
      codes += stopped ? 'p' : '0';
    } else {
      kdtimeouts_after_long_jump();
      codes += static_cast<char>('0' + code);
    }
  }
  EXPECT_EQ(codes, "111");  // the mask is restored: later time-outs arrive too
}

// Each time-out runs the handler it was last armed with, whether or not
// the one before was the same.
volatile sig_atomic_t ran = 0;
void handler_a(int) {
  ran = 'a';
  stop = 1;
}
void handler_b(int) {
  ran = 'b';
  stop = 1;
}

TEST(Timeouts, EachArmingRunsItsOwnHandler) {
  std::string order;
  for (void (*h)(int) : {handler_a, handler_a, handler_b, handler_a, handler_b, handler_b}) {
    stop = 0;
    ran = 0;
    kdcaught_virtual_timeout(0, 1000, h);
    spin_until_stopped();
    order += static_cast<char>(ran ? ran : '0');
  }
  kdcaught_virtual_timeout(0, 0, handler_a);
  EXPECT_EQ(order, "aababb");
  order.clear();
  for (void (*h)(int) : {handler_b, handler_a}) {
    stop = 0;
    ran = 0;
    kdcaught_timeout(1, h);
    spin_until_stopped();
    order += static_cast<char>(ran ? ran : '0');
  }
  kdcaught_timeout(0, handler_a);
  EXPECT_EQ(order, "ba");
}

TEST(Timeouts, ATimeoutInsideTheCriticalZoneWaitsForItsEnd) {
  postponed = 0;
  static volatile sig_atomic_t zone_done;
  zone_done = 0;
  static volatile int code;
  code = KDSAVE_SENTENCE_CONTEXT();
  if (code == 0) {
    stop = 0;
    kdcaught_virtual_timeout(0, 1000, timeout_handler);
    kdcritical_zone_enter();
    while (!stop) {  // allocations nest inside the zone and must not end it
      void* p = kdcont_malloc(64);
      kdcont_free(p);
    }
    stop = 0;
    spin_until_stopped();  // still inside: every arrival is postponed again
    zone_done = 1;
    kdcritical_zone_leave();
    stop = 0;
    spin_until_stopped();  // outside: the postponed time-out jumps
  }
  kdtimeouts_after_long_jump();
  EXPECT_EQ(code, 1);
  EXPECT_EQ(zone_done, 1);  // no jump out of the zone
  EXPECT_GE(postponed, 2);
}

TEST(TimeoutsDeathTest, DefaultHandlerEndsWithFour) {
  EXPECT_EXIT(
      {
        kdvirtual_timeout(0, 1000);
        spin_until_stopped();
      },
      testing::ExitedWithCode(4), "");
}

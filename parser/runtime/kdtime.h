// kdtime.h: phase timing lines, per-sentence time-outs and empty callbacks.
//
// Timing: kdtime(-4, label) restarts the clock (and writes the label, if
// any, without a newline); kdtime(other, label) writes the label and
// " (%ldms)\n" with the user CPU milliseconds since the previous reading, and
// restarts the clock.  Lines go to kdtty; the callers decide (-t / -nt)
// whether a line is written at all.  A call queries the resource usage
// unless less than 0.1 ms of real time has passed since the last query: a
// one-thread process cannot have used more CPU time than that meanwhile, so
// the reading is off by less than a tenth of the line's unit, and what it
// leaves out is counted on the next line that queries.  (A phase of a short
// sentence often takes a few microseconds; the query is a system call.)
//
// Time-outs: a real-time limit (alarm clock, SIGALRM) and a CPU-time limit
// (one-shot virtual interval timer, SIGVTALRM).  The sentence loop saves its
// context and every abandon jumps back to it:
//
//   int code = KDSAVE_SENTENCE_CONTEXT();  // 0; 1 time-out, 2 memory, 3 trap
//   if (code == 0) {
//     kdcaught_timeout(time_out, alarm_handler);
//     kdcaught_virtual_timeout(vtime_out_s, vtime_out_us, cpu_handler);
//     ... parse the sentence ...
//     kdcaught_timeout(0, alarm_handler);              // disarm
//     kdcaught_virtual_timeout(0, 0, cpu_handler);
//   } else {
//     kdtimeouts_after_long_jump();  // both timers off, no zone left open,
//     ... free what the sentence left ...   // the signal mask put back
//   }
//
// The context does not save the signal mask (that would be a system call
// per sentence): nothing in the program changes the mask, so the mask of
// the sentence loop is the one the process started with, and
// kdtimeouts_after_long_jump() puts it back, so that a handler that jumps
// out leaves both signals deliverable for the next sentence.  Any other
// context that a handler jumps to does the same with
// kdtimeouts_restore_mask().  A handler must not jump while
// KEDRAN_is_in_critical_zone is non-zero; it starts with
//
//   if (kdtimeout_postponed(cpu_handler)) return;
//
// which re-arms the CPU timer for one microsecond and lets the zone finish.
// The zone is open inside every C library call that a jump could leave
// holding a lock or a half-updated heap (kdguard.cpp) and for the whole
// exit road (kdexit), so a handler never jumps out of one.
#pragma once

#include <sys/time.h>

#include <csetjmp>

extern struct timeval kdtime_v;  // user CPU time at the last clock reading
extern sigjmp_buf environment_before_current_sentence;

#define KDSAVE_SENTENCE_CONTEXT() sigsetjmp(environment_before_current_sentence, 0)

void kdtime(int action, const char* label);
void kdtimestamp(int action, const char* format);
long kdtimediff(int action);

// Installs the handler and sets the alarm clock (0 cancels it); returns the
// previous remaining seconds.  A null handler does nothing and returns 0.
int kdcaught_timeout(int seconds, void (*handler)(int));
// Installs the handler and arms the CPU timer once (0, 0 disarms it);
// returns the system call's result.  A null handler does nothing, returns 0.
int kdcaught_virtual_timeout(int seconds, int microseconds, void (*handler)(int));
int kdtimeout(int seconds);                          // with kdexit_timeout
int kdvirtual_timeout(int seconds, int microseconds);  // with kdexit_timeout
[[noreturn]] void kdexit_timeout(int signal);          // status 4

// True, after re-arming the CPU timer for 0 s 1 us with cpu_handler, when a
// time-out arrived inside the critical zone and must not jump yet.
bool kdtimeout_postponed(void (*cpu_handler)(int));
// Called by the sentence loop after every jump back: disarms both timers,
// whatever armed them, closes the critical zone that a jump out of an
// allocator left counted, and puts back the signal mask.
void kdtimeouts_after_long_jump();
// Puts back the signal mask the process started with (a jump out of a
// handler leaves its signal blocked).
void kdtimeouts_restore_mask();

// Empty callbacks for tables of hooks.
void kdvoid();
bool kdbvoid();
int kdivoid();
int kdivoid_int(int value);

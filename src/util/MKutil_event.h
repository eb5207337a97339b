// MKutil_event.h: the classifier library's reporter of traces, warnings and
// errors.  MKEvent has static members only and is never instantiated.
//
//   trace(fmt, ...)        progress text on `tracefile` when verbose >= 1
//   warn(fmt, ...)         text on `warnfile`, at every verbosity
//   user_input_err         bad model or parameters      exit(1)
//   data_input_err         bad data                     exit(1)
//   pedantic_err           raised only under `pedantic` exit(1)
//   memory_or_implement_err allocation failure or bug   exit(1)
//   abort_err              internal inconsistency       abort()
//
// The error operations never return: no caller needs an error path after
// one.  Each writes on standard error the label, ": ", the message, a newline
// and an advice line chosen by the kind of error.  The user, data and
// pedantic kinds also copy the bare message to `tracefile` between the label
// and the message, so while the trace stream is standard error (as in the
// tagger) the message shows twice after the label.  Nothing is freed and no
// destructor runs.
#pragma once

#include <cstdarg>
#include <cstdio>

#define MK_PRINTF(f, a) __attribute__((format(printf, f, a)))

class MKEvent {
 public:
  static int verbose;       // traces print at >= 1; callers test > 1, > 2 themselves
  static int pedantic;      // read by callers, which raise pedantic_err when it is set
  static FILE* tracefile;   // standard output at start; null silences traces
  static FILE* warnfile;    // standard error at start
  static FILE* logfile;     // kept for the record layout; unused

  static int trace(const char* format, ...) MK_PRINTF(1, 2);
  static int warn(const char* format, ...) MK_PRINTF(1, 2);

  [[noreturn]] static void user_input_err(const char* label, const char* format, ...) MK_PRINTF(2, 3);
  // user_input_err without the copy on the trace stream: the message shows
  // once after the label, whatever the trace stream.
  [[noreturn]] static void user_input_err_once(const char* label, const char* format, ...)
      MK_PRINTF(2, 3);
  [[noreturn]] static void data_input_err(const char* label, const char* format, ...) MK_PRINTF(2, 3);
  [[noreturn]] static void pedantic_err(const char* label, const char* format, ...) MK_PRINTF(2, 3);
  [[noreturn]] static void memory_or_implement_err(const char* label, const char* format, ...)
      MK_PRINTF(2, 3);
  [[noreturn]] static void abort_err(const char* label, const char* format, ...) MK_PRINTF(2, 3);

  // Levels outside 0..4 are clamped with a warning.
  static void set_verbose(int level);
  static void set_pedantic(int flag);

  MKEvent() = delete;
};

// Formats an argument list that the caller has already started to
// `tracefile` (when set), whatever the verbosity.  Returns the count written.
int write_log(const char* format, va_list args) MK_PRINTF(1, 0);

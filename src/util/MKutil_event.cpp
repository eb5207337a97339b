// MKutil_event.cpp: see MKutil_event.h.
#include "MKutil_event.h"

#include <cstdlib>

// Formats printf-style messages onto streams held in static members and ends the process for the
// error kinds. The exiting error calls start an argument list and pass it through fail, which has
// report print the message, then adds an advice line and exits. abort_err calls report directly,
// so it prints no advice. Traces depend on the verbosity level, while warnings and errors ignore
// it.
int MKEvent::verbose = 1;
int MKEvent::pedantic = 0;
FILE* MKEvent::tracefile = stdout;
FILE* MKEvent::warnfile = stderr;
FILE* MKEvent::logfile = nullptr;

namespace {

const char kUserAdvice[] = "Please verify first your input model and your data\n";
const char kDataAdvice[] = "Data Error: Please check your data!\n";
const char kPedanticAdvice[] =
    "Pedantic Error: Turn off pedantic flag if you do not want this error to happen\n";
const char kMemoryAdvice[] =
    "Memory Error: Please send error message to the nlkit maintainers <nlkit-bugs@lists.invalid>\n";

// Label, optional copy on the trace stream, message, newline.  `args` is
// consumed; the copy works on its own va_list.
void report(const char* label, bool copy_to_trace, const char* format, va_list args) {
  std::fprintf(stderr, "%s: ", label);
  if (copy_to_trace && MKEvent::tracefile) {
    // The copy must be made before either vfprintf runs, because formatting leaves a va_list
    // indeterminate and the message is formatted twice.
    va_list copy;
    va_copy(copy, args);
    std::vfprintf(MKEvent::tracefile, format, copy);
    va_end(copy);
    std::fflush(MKEvent::tracefile);
  }
  std::vfprintf(stderr, format, args);
  std::fputs("\n", stderr);
}

[[noreturn]] void fail(const char* label, bool copy_to_trace, const char* advice,
                       const char* format, va_list args) {
  report(label, copy_to_trace, format, args);
  std::fputs(advice, stderr);
  std::exit(1);
}

}  // namespace

int MKEvent::trace(const char* format, ...) {
  // Silenced traces answer 0 before any formatting; otherwise the result is vfprintf's count,
  // negative on an output error.
  if (!tracefile || verbose < 1) return 0;
  va_list args;
  va_start(args, format);
  int n = std::vfprintf(tracefile, format, args);
  va_end(args);
  std::fflush(tracefile);
  return n;
}

int MKEvent::warn(const char* format, ...) {
  // Unlike a null tracefile, a null warnfile is fatal: the process exits with the memory advice.
  if (!warnfile) memory_or_implement_err("MKEvent::warn", "warnfile stream pointer is NULL!");
  va_list args;
  va_start(args, format);
  int n = std::vfprintf(warnfile, format, args);
  va_end(args);
  std::fflush(warnfile);
  return n;
}

void MKEvent::user_input_err(const char* label, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // Control never comes back from fail, so no va_end follows here or in the other exiting calls.
  fail(label, true, kUserAdvice, format, args);
}

void MKEvent::user_input_err_once(const char* label, const char* format, ...) {
  va_list args;
  va_start(args, format);
  fail(label, false, kUserAdvice, format, args);
}

void MKEvent::data_input_err(const char* label, const char* format, ...) {
  va_list args;
  va_start(args, format);
  fail(label, true, kDataAdvice, format, args);
}

void MKEvent::pedantic_err(const char* label, const char* format, ...) {
  va_list args;
  va_start(args, format);
  fail(label, true, kPedanticAdvice, format, args);
}

void MKEvent::memory_or_implement_err(const char* label, const char* format, ...) {
  va_list args;
  va_start(args, format);
  fail(label, false, kMemoryAdvice, format, args);
}

void MKEvent::abort_err(const char* label, const char* format, ...) {
  va_list args;
  va_start(args, format);
  report(label, false, format, args);
  // Reached only because report returns; abort then skips the exit handlers that std::exit would
  // run.
  va_end(args);
  std::abort();
}

void MKEvent::set_verbose(int level) {
  // Out-of-range levels warn first and are then clamped: -2 becomes 0 and 7 becomes 4.
  if (level < 0) {
    warn("MKEvent::set_verbose: value=%d out of range, setting to MKTrace_0!\n", level);
    verbose = 0;
  } else if (level > 4) {
    // The name in the warning matches the level actually set.
    warn("MKEvent::set_verbose: value=%d out of range, setting to MKTrace_4!\n", level);
    verbose = 4;
  } else {
    verbose = level;
  }
}

void MKEvent::set_pedantic(int flag) { pedantic = flag; }

int write_log(const char* format, va_list args) {
  if (!MKEvent::tracefile) return 0;
  return std::vfprintf(MKEvent::tracefile, format, args);
}

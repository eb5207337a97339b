// fuzz_support.h: what every fuzz target shares.
//
// Both programs end the process on some bad inputs (the tagger on every
// load error, the parser on a star in a regular expression), and leave
// whatever they allocated to the end of the process.  A target runs its
// input through fuzz_run, which turns such an end into a return:
//
//   bool done = fuzz_run([&] { LoadFeats(path, 0); ... });
//   // false: the code called exit(); nothing after the call ran
//
// The targets are linked with -Wl,--wrap=exit: while fuzz_run's body runs,
// exit() jumps back into fuzz_run (after the parser's own recovery had its
// chance, see fuzz_exit_hook).  What the body allocated and still holds at
// that point is what the process would have left to its end: those blocks
// are marked for LeakSanitizer as not leaked (never freed: a global may
// point into them, as a static scratch vector grown inside the body does,
// or a list that links every text read).  After a body that returned,
// blocks it allocated and did not free are checked at once: an unreachable
// one is a leak, reported with its allocation stack, and the target aborts
// (libFuzzer keeps the input).  The targets run with libFuzzer's own leak
// detection off (-detect_leaks=0, see fuzz/run.sh), which cannot tell the
// two roads apart.
//
// The targets also wrap tmpfile(): its files are made in fuzz_temp_dir(),
// in memory where /dev/shm is.  The streams keep the C library's own
// locking, as in the program: the fuzzer runs threads of its own, so every
// stream call takes its stream's lock, and a time-out that jumped out of
// one would leave the next call on that stream waiting for ever (the
// parser's time-outs are held off inside those calls, see
// parser/runtime/kdguard.cpp).
// alarm(0) does nothing: the fuzzer watches an input's time with a periodic
// real-time alarm, which the parser's alarm(0) after each time-out's jump
// would cancel for the rest of the run (the targets give the parser no
// real-time time-out of its own).
//
// Blocks are tracked through AddressSanitizer's allocation hooks: a build
// without it (FUZZ_SANITIZERS=undefined, for speed) tracks, checks and frees
// nothing, and the blocks of exit roads pile up.
//
// The hooks run on every thread, the library's read-ahead of vector files
// too, which goes on into the next input after a load that ended the
// process: the set of blocks is kept under a lock of its own.
//
// Cost: one hash-table insertion per allocation and one removal per free
// while a body runs (each under that lock); a leak check (a scan of the heap) after a body that
// returned with blocks of its own still allocated.
#pragma once

#include <signal.h>

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// The signals of the parser's time-outs (SIGVTALRM, SIGALRM).
sigset_t fuzz_timer_signals();

// Called by the wrapped exit() inside a body, before it jumps back: a target
// whose code has its own recovery (the parser's jump to the next sentence)
// installs it here; it does not return when it recovers.
extern void (*fuzz_exit_hook)(int status);

namespace fuzz_detail {
extern sigjmp_buf exit_jump;
extern volatile bool in_body;
void begin_body();
void end_body(bool returned);
}  // namespace fuzz_detail

template <class Body>
bool fuzz_run(Body&& body) {
  fuzz_detail::begin_body();
  if (sigsetjmp(fuzz_detail::exit_jump, 1) == 0) {
    fuzz_detail::in_body = true;
    body();
    fuzz_detail::in_body = false;
    fuzz_detail::end_body(true);
    return true;
  }
  fuzz_detail::in_body = false;
  fuzz_detail::end_body(false);
  return false;
}

// A private folder under $TMPDIR (else /dev/shm, else /tmp) made once per
// process and removed at its end; answers its path.
const std::string& fuzz_temp_dir();
// Writes the bytes into fuzz_temp_dir()/name; answers the path.
std::string fuzz_write_file(const std::string& name, const uint8_t* data, size_t size);
// Removes every file of a folder (not the folder itself).
void fuzz_clear_dir(const std::string& dir);
// The path of a file of the source tree, for targets that load a fixed part
// (the example model); FUZZ_SOURCE_DIR is the tree's root, set at build
// time.
std::string fuzz_source_path(const char* relative);

// kdstream.h: standard error held in blocks.
//
// Messages, echoes and timing lines go to standard error, which is
// unbuffered: under -t a sentence costs some nine writes.  When nothing can
// show the order of standard error against the program's other output
// (standard error is not a terminal, and no other stream of the program
// writes to its file), the stream that stands for it holds its bytes in one
// block, written
//   - at the end of every sentence, finished or abandoned (the readers call
//     kdstream_flush),
//   - before input is read from anything but a regular file, so that the
//     program never waits for input with lines held (the source manager),
//   - when the block is full, at exit, on the signals that end the process
//     (the handler writes the block, then the signal's former action runs)
//     and when a sanitizer ends it.
// Otherwise standard error is left as it is.
//
// Time-outs: adding to the block and writing it run inside the critical
// zone (kdmem.h), so a time-out handler neither cuts a line in two nor
// writes held bytes twice; it is postponed by a microsecond of CPU time.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdio>

// Whether the bytes written on err_fd may be held: err_fd is not a terminal
// and is not open on the file (device and inode) of out_fd, or it is the
// null device.  A descriptor that cannot be examined is not held.
bool kdstream_may_hold(int err_fd, int out_fd);

// Called once by the program before anything is written: the stream that
// stands for standard error from then on.  When kdstream_may_hold(2, 1) it
// is a stream that holds (the exit and signal roads are installed with it);
// otherwise it is stderr itself.
FILE* kdstream_open_stderr();

// Bytes held now (0 when nothing is held or the stream does not hold).
extern volatile sig_atomic_t kdstream_held;
void kdstream_write_held();
inline void kdstream_flush() {
  if (kdstream_held != 0) kdstream_write_held();
}

// A file the program opened for writing.  When it is open on standard
// error's file, holding stops for the rest of the run (what is held is
// written first), so that both reach the file in the order they are written.
void kdstream_opened(FILE* file);

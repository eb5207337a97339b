// kdstream.h: standard error held in blocks, and the checked outputs.
//
// Messages, echoes and timing lines go to standard error, which is
// unbuffered: under -t a sentence costs some nine writes.  When nothing can
// show the order of standard error against the program's other output
// (standard error is not a terminal, and no other stream of the program
// writes to its file), the stream that stands for it holds its bytes in one
// block, written
//   - at the end of a sentence, finished or abandoned (the readers call
//     kdstream_flush_if_due), and whenever bytes are added to it, once a
//     tenth of a second has passed since it was last written (monotonic
//     clock): a run of short sentences costs a write every tenth of a
//     second instead of one per sentence, a watcher of the file sees a
//     line at most a tenth of a second late plus the time to the next
//     line or sentence end, and a process killed outright loses no more,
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

// Called once by the program at start, before it opens any file: a
// descriptor 0 closed at start gets /dev/null, open for writing only, in its
// place, so that no file the run opens (the messages' scratch file, the -tmp
// copy) becomes standard input and is read as the input, and a read of
// standard input fails as a read of the closed descriptor does (EBADF).
void kdstream_hold_stdin();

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
// The same when the block is due: a tenth of a second since its last write.
void kdstream_write_held_if_due();
inline void kdstream_flush_if_due() {
  if (kdstream_held != 0) kdstream_write_held_if_due();
}

// A file the program opened for writing.  When it is open on standard
// error's file, holding stops for the rest of the run (what is held is
// written first), so that both reach the file in the order they are written.
void kdstream_opened(FILE* file);

// Standard output in blocks of 64 KiB rather than of the system's size (4
// KiB on most files): a sixteenth of the writes.  The program names the
// files an option tells it to write (kdstream_will_write, as the option is
// read) and then, after its options and before anything is written on
// standard output, calls kdstream_widen_stdout.  The block widens only
// where the size of the writes cannot show in the bytes of any file: when
// kdstream_may_hold(1, 2) (standard output is neither a terminal nor
// standard error's file) and no named file is standard output's.  Answers
// whether it widened.  What the block holds is written as stdio's own
// buffer is: when full, on fflush, at exit (kdexit included).
void kdstream_will_write(const char* name);
bool kdstream_widen_stdout();

// Checked outputs.  stdio keeps that a write failed, not why, and a run
// that writes on after a failure loses output while it ends as a success.
// The program's outputs are streams whose writes keep the reason of their
// first failure; after it they write nothing more.  Each is buffered as
// stdio would buffer it (by lines on a terminal, else in blocks of the
// file's block size, at most BUFSIZ), so the bytes and the writes are
// those of a plain stream.
//
// Standard output as a checked output named "standard output".  A
// descriptor 1 closed at start is a failure at once (EBADF), and /dev/null
// holds its place so that no file opened later becomes descriptor 1.
// Answers stdout itself when no checked stream can be had.
FILE* kdstream_open_stdout();
// Creates (emptied, or appended to) the file as a checked output named by
// the path, which must stay valid; null with errno when it cannot be
// opened.  When it is standard error's file, holding stops as with
// kdstream_opened.
FILE* kdstream_create(const char* path, bool append);
// A hook run once by kdstream_finish_outputs before the outputs are
// closed: the last writes of a module (a document's closing tag).
void kdstream_at_end(void (*hook)());
// At the end of every sentence: a failed output is told, "parser: cannot
// write <name>: <reason>", on the message stream, and the run ends with
// KD_EXIT_ERROR (kdexit).
void kdstream_check_outputs();
// At the end of the run (kdexit): runs the end hooks, flushes and closes
// every checked output, tells the failures not told yet and answers
// whether any output failed.  kdstdout is stdout again afterwards.
bool kdstream_finish_outputs();

// kdsrc.h: the source manager, which hands the scanner the characters of the
// current input one at a time with their coordinates.
//
// The input is a stdio stream or a NUL-terminated string.  Characters are
// 0..255, and -1 at end of input (repeated on further reads).  Coordinates
// are 1-based: after kdsrc_mngr(-4, ...) the first character is at line 1,
// column 1 (begin makes the current character a newline at line 0, column 0).
//
// Look-ahead: kdlafirst_char() starts looking at the characters after the
// current one, kdlanext_char() goes on, kdlaback(n) steps back; the looked-at
// characters are kept in a buffer with their coordinates, and kdnext_char()
// delivers them from there before reading the input again.  kdsrcpush()
// pushes a text in front of the current character; kdX() one character.
//
//   kdsrc_mngr(KD_BEGIN, stream, "file.dag");   // or (KD_BEGIN, nullptr, text)
//   while (kdnext_char() != -1) use(kdsrcmngr.current_char, kdsrcmngr.line);
//   kdsrc_mngr(KD_END, nullptr, nullptr);
//
// Costs: O(1) per character; the buffer grows by doubling (8 entries first,
// in a static pair of arrays used by one source at a time).
#pragma once

#include <cstdio>

#include "kderr.h"

// Lines and columns count up to this bound and stay there: every
// character past it on a longer line (or every line past it) reads as
// being at the bound, rather than at a count that wrapped.
constexpr int KDSRC_COUNT_MAX = 2147483647;
inline int kdsrc_next_count(int n) { return n < KDSRC_COUNT_MAX ? n + 1 : n; }
// The coordinates move past the character `previous`: to the next line's
// first column after a newline, to the next column after any other.
inline void kdsrc_count_past(int previous, int& line, int& column) {
  if (previous == '\n') {
    line = kdsrc_next_count(line);
    column = 1;
  } else {
    column = kdsrc_next_count(column);
  }
}

struct kdsource_index {
  const char* file_name;
  int line;
  int column;
};

struct kdsrcmngr_record {
  FILE* infile;             // the input stream, or null for a string
  const char* source_name;  // the name given at begin, "<string>" for a string
  int line, column;         // coordinates of the current character
  short previous_char;      // the character before the current one
  short current_char;       // -1 at end of input
  short* buffer;            // look-ahead characters
  kdsource_index* bufcoords;  // their coordinates
  int bufsize;              // entries allocated in both arrays
  int labufindex;           // last character handed out by look-ahead
  int bufindex;             // the current character inside the buffer
  int bufused;              // last character stored in the buffer
  bool has_buffer;          // the current character comes from the buffer
  const char* string;       // string source
  int string_pos;           // index of its last character read
  bool is_waiting_input;    // the stream is no regular file: a read may wait
  int read_error;           // errno of a read of the stream that failed, 0 if
                            // none; kept after the end until the next begin
  int end_error;            // errno the stream's end stands for (a copy that a
                            // read error cut short), 0 for a true end
};

extern kdsrcmngr_record kdsrcmngr;

// -4 begin with a stream (name: its source name) or, without one, with the
// string name; -8 end: releases the look-ahead buffer.  Other codes: nothing.
void kdsrc_mngr(int code, FILE* stream, const char* name);
// The errno of the read of `stream` that failed (EIO when errno was not
// set), 0 when none failed.
int kdsrc_stream_error(FILE* stream);
// A read of the stream gave end of input: when it was a read error rather
// than the end, its errno is kept in read_error (the first one).  Whatever
// reads the stream itself calls it on end of input.
void kdsrc_input_ended();
// `copy` holds what could be read of an input before a read of it failed
// with `err` (the -tmp copy of standard input): its end is no end of the
// input but that read error, and the next begin of a source on `copy` makes
// its end of input set read_error to err, as a read of the input itself
// would have.  Any begin forgets it.
void kdsrc_copy_is_cut(FILE* copy, int err);
// The input's end was reached and is where a read failed: the reader drops
// the sentence it cuts short.
inline bool kdsrc_end_is_cut() { return kdsrcmngr.read_error != 0; }
// getc of a stream that may wait for its bytes: on a descriptor left
// non-blocking, no byte ready yet is waited for (poll), not taken for a
// read error.  Answers EOF at the end or on a read error, with errno set by
// the read that failed.
int kdsrc_getc(FILE* stream);
// Copies the rest of `from` to `to` byte by byte (the -tmp copy of standard
// input); answers the errno of a read of `from` that failed, 0 when the copy
// reached its end.  Whether `to` took every byte is the caller's to check.
int kdsrc_copy_stream(FILE* from, FILE* to);
// Says that reading the input `name` failed (a copy cut short, or a source
// whose read_error is set): "<me>: Cannot read <name>: <reason>.", the
// reason being the system's text for err.
void kdsrc_report_read_error(const char* me, const char* name, int err);
// The next character.  Read from a regular file past the look-ahead
// buffer, it is taken straight from the stream's buffer.
int kdnext_char_slow();
inline int kdnext_char() {
  kdsrcmngr_record& s = kdsrcmngr;
  if (s.has_buffer || s.infile == nullptr || s.is_waiting_input) return kdnext_char_slow();
  s.previous_char = s.current_char;
  kdsrc_count_past(s.previous_char, s.line, s.column);
  s.current_char = static_cast<short>(getc_unlocked(s.infile));
  if (s.current_char < 0) kdsrc_input_ended();
  return s.current_char;
}
int kdlafirst_char();
int kdlanext_char();
int kdlaback(int n);
void kdX(int ch);
void kdsrcpush(int previous_char, const char* text, const char* source_name, int line, int column);

// Nested sources (the scanner's include).  kdsrc_save copies the current
// source's state, its look-ahead buffer included, into *saved and leaves the
// manager without a buffer, ready for kdsrc_mngr(-4) on the nested source;
// kdsrc_restore releases the nested source's buffer and makes the saved
// source current again, at the character it was left on; kdsrc_discard
// releases the buffer of a saved source that will not be restored.
void kdsrc_save(kdsrcmngr_record* saved);
void kdsrc_restore(const kdsrcmngr_record* saved);
void kdsrc_discard(kdsrcmngr_record* saved);

// The echo of the line of `where` with a caret under its column, formed in
// the message manager's scratch file and printed on the message stream
// (kdsrc_echo.cpp).  The source manager installs it as kderr_echo_source_line.
// False, with nothing printed, when the line cannot be reread.
bool kdsrc_echo_line(source_coord where);
// Forgets the line starts, the source and the line the echo keeps (a file
// may be rewritten in place between two inputs, too fast for its
// modification time to tell), closing the file it kept open;
// kdsrc_mngr(-4) and kdsrc_mngr(-8) call it.
void kdsrc_echo_forget();
// A sentence begins (the readers call it with each one): until the next
// call, the source the echo keeps is checked by its status at its first
// echo only, and taken to stay that file for the sentence's further
// messages.  Before the first call of an input (kdsrc_echo_forget) every
// echo checks it.  With a source name, the messages from now on name no
// line of that source before `first_line`: the echo keeps the line starts
// of the lines from there on only.
void kdsrc_echo_sentence_begins(const char* source_name = nullptr, unsigned long first_line = 0);
// The line starts the echo's indexes have room for (for tests).
long kdsrc_echo_held_line_starts();

// MKutil_sys.h: the classifier library's file handle MKIO and its text
// utilities MKString, with the lexer of parameter files.
//
// MKIO {buf, fp, gz} reads and writes a plain stdio stream or a gzip stream,
// or reads a text held in memory.  It is a plain value: copies share the
// streams, the destructor does nothing, and only clean_close() closes.  When
// both streams are set the gzip one wins.  The name "STDIN" opened for
// reading means standard input (always read as a plain stream).
//
// Lines are read by scanline() in chunks of 4096 bytes straight into the
// caller's string, whose buffer grows by one chunk at a time and is kept
// between calls: reading lines of similar length allocates only at the first
// ones.  A line longer than 24414 chunks (about 100 MB) ends the process.
// A memory text is delivered whole, as one line, once.
//
// Every failure ends the process through MKEvent, except where an operation
// says it answers false.
#pragma once

#include <zlib.h>

#include <cstdio>

#include "MKutil_vec.h"

class MKIO {
 public:
  string_t* buf;  // owned memory text, from buf_open; null when none
  FILE* fp;       // plain stream
  gzFile gz;      // gzip stream

  MKIO() : buf(nullptr), fp(nullptr), gz(nullptr) {}
  explicit MKIO(FILE* f) : buf(nullptr), fp(f), gz(nullptr) {}
  ~MKIO() {}

  // Opens `name` with `mode` as a gzip stream (gz) or a stdio stream.  A
  // failure leaves the handle without stream; the caller tests it.
  void try_open(const char* name, const char* mode, bool gz);
  // The same; a failure is the user input error "Cannot open %s for [%s]\n".
  void force_open(const char* name, const char* mode, bool gz);
  // The handle reads the n bytes at text (callers pass the length plus one,
  // so that the NUL is part of the text).
  void buf_open(const char* text, int n);

  // A line of at most n - 1 bytes into s; null at end of input.
  char* fgets(char* s, int n);
  // Formatted output; returns the formatted length.
  int fprintf(const char* format, ...) MK_PRINTF(2, 3);

  // The next line, newline kept; false at end of input.
  bool scanline(string_t& line);
  // Bytes up to a newline or `delim`, neither kept.  False at end of input
  // before any byte, and also when the text ended at `delim`.
  bool scanline(string_t& line, unsigned char delim);

  // Closes the stream (standard input too) and drops the memory text.
  void clean_close();

  // File-system helpers; they use no handle state.
  static bool isdir(const char* path);   // false when path cannot be examined
  static bool isfile(const char* path);  // regular file
  // Makes path a fresh directory (mode 0755), deleting a file or an empty
  // directory there first.  A failure answers false, or with fatal ends the
  // process.
  static bool mkdir(const char* path, bool fatal);
  // Byte copy; false when `from` cannot be read or the copy is incomplete.
  static bool filecopy(const char* from, const char* to);
  // Makes path a symbolic link to target, replacing a regular file there.
  static void symlink(const char* target, const char* path);
  static void getcwd(string_t& dir);
};

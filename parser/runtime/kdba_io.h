// kdba_io.h: bit arrays and bit matrices in binary files and as C source.
//
// Binary form of a KDBA (host byte order, no header): its length n as a
// 32-bit int, then its W = (n + 31) / 32 words.  A bit matrix is its rows
// one after the other.  The readers fill arrays that already have their
// length: a length word that differs from the array's is refused, and so
// is a last word with bits set past the length (they are cleared: the
// array holds the bits below its length); a short transfer is a failure.
// Nothing is ever read past the W words.
//
//   int fd = open("sets.bin", O_WRONLY | O_CREAT | O_TRUNC, 0644);
//   kdbm_write(fd, m, rows);
//   ...
//   KDBM back = kdbm_calloc(rows, n);
//   if (!kdbm_read(fd, back, rows)) refuse();
//
// The C-source forms print a static initialised table that compiles both
// for a 32-bit and for a 64-bit word under a test on KDBITS_PER_LONG: in the
// 64-bit layout one element holds two 32-bit words, the higher-numbered one
// in its high half.  `name1` and `name2` are printed one after the other to
// make the table's name; `is_static` puts "static" in front of it.
#pragma once

#include <cstdio>

#include "kdba.h"
#include "kdbm.h"
#include "varstr.h"

// ---------------------------------------------------------------- binary files
// True only when every byte moved.
bool kdba_write(int fd, const KDBA_ELT* a);
bool kdba_read(int fd, KDBA a);
bool kdbm_write(int fd, const KDBM m, int rows);  // stops at the first failing row
bool kdbm_read(int fd, KDBM m, int rows);

// ---------------------------------------------------------------- C source
// "{n, words}" in the 32-bit or the 64-bit layout.
void kdba32_to_c(const KDBA_ELT* a, FILE* stream);
void kdba64_to_c(const KDBA_ELT* a, FILE* stream);
// The words alone (no braces, no length), appended to v.
varstr* kdba32_to_vstr(varstr* v, const KDBA_ELT* a);
varstr* kdba64_to_vstr(varstr* v, const KDBA_ELT* a);

// One array as a declaration holding both layouts; kdba2c builds each
// layout in `v` (emptied first) and returns it, possibly moved.
void kdba_to_c(const KDBA_ELT* a, FILE* stream, const char* name1, const char* name2, bool is_static);
varstr* kdba2c(const KDBA_ELT* a, FILE* stream, const char* name1, const char* name2, bool is_static, varstr* v);

// A matrix as one static array per row and a table of row pointers.
void kdbm_to_c(FILE* stream, const KDBM m, int rows, const char* name1, const char* name2, bool is_static);
// A matrix as a two-dimensional table.
void kdbm2_to_c(FILE* stream, const KDBM m, int rows, const char* name1, const char* name2, bool is_static);
varstr* kdbm2c(FILE* stream, const KDBM m, int rows, const char* name1, const char* name2, bool is_static,
               varstr* v);
// A table of row pointers in which equal rows share one array and empty
// rows are NULL.
void kdbm3_to_c(FILE* stream, const KDBM m, int rows, const char* name1, const char* name2, bool is_static);

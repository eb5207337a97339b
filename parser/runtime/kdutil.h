// kdutil.h: small routines shared by the parser's managers.
//
//   kdlast_bit(x)       number of significant bits of x (0 for 0)
//   kdnext_prime(x)     bucket count for x elements: walks a fixed prime table
//                       (1, 2, 5, 11, ... 2097169), then 2x + 1
//   sort_by_tree(...)   tournament-tree sort of an int array, O(n log n)
//   kdgetbit(v, x)      1-based position of x in the sorted vector v (v[0] is
//                       the element count), 0 when absent; O(log n)
//   kdcheck_magic_number  refuses generated tables with the wrong magic
//   kdfile_write / kdfile_read  move exactly n bytes through a descriptor
//   kdfile_holds(fd, n) whether the rest of the file can hold n more bytes
//   kdfopen_read(path)  fopen for reading that refuses a directory (EISDIR)
//   kdulong_digits(v, d)  the digits of v as "%lu" prints them, written at
//                       the end of d; returns where they begin
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

int kdlast_bit(int x);
int kdnext_prime(int x);
void sort_by_tree(int* array, int first, int last, bool (*less)(int, int));
int kdgetbit(const int* sorted_vector, int x);
long kdcheck_magic_number(long found, long expected, const char* name);

// Binary files.  kdfile_write and kdfile_read go on after a partial
// transfer or an interrupted call; false on an error or an early end of
// file.  kdfile_holds is false only for a regular file whose bytes after
// the current offset are fewer than n: a reader checks the sizes a file
// declares with it before allocating room for them.
bool kdfile_write(int fd, const void* from, size_t n);
bool kdfile_read(int fd, void* to, size_t n);
bool kdfile_holds(int fd, uint64_t n);

// Opens a text input for reading.  A directory may open for reading on some
// systems but holds no input: it is refused as the system would refuse to
// read it, null with errno EISDIR.
FILE* kdfopen_read(const char* path);

// The digits of v as "%lu" prints them, at the end of digits; returns their
// first (the last is digits[23]).
inline char* kdulong_digits(unsigned long v, char (&digits)[24]) {
  char* first = digits + sizeof digits;
  do {
    *--first = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  return first;
}

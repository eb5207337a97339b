// kdguard.cpp: the C library calls that a time-out must not leave.
//
// A sentence's time-out leaves whatever runs by a long jump out of its
// signal handler (kdtime.h).  A jump out of a stream call (fprintf,
// fwrite, fclose, rewind, ...) leaves the stream's lock taken, or half
// given back, and the next call on that stream waits for it for ever; a
// jump out of the allocator leaves its lists half updated; a jump out of
// ctime, strerror or atexit leaves a lock of the library taken.  Every
// program that links the run-time library is linked with --wrap for each
// of the calls below (CMakeLists.txt, PARSER_GUARDED_CALLS): every
// reference to one, from our code or from a library linked in statically
// (operator new calls malloc), reaches the wrapper here, which runs the
// real call inside the critical zone (kdmem.h).  A time-out that arrives
// meanwhile is postponed by a microsecond of CPU time and lands after the
// call.  The calls the library makes inside itself are not wrapped, and
// need not be: they run inside a wrapped one.
//
// Cost: two increments of a counter in memory per call; no system call.
// The bytes and the writes are the calls' own.
//
// The test parser/guarded_calls (tools/guard/check_guarded_calls.sh) checks
// that the parser's libraries call nothing of the C library that is
// neither wrapped here nor known to hold no lock and to allocate nothing.
//
// This file is linked only where the --wrap options are (they come with the
// run-time library), since nothing but those options refers to it.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <malloc.h>

#include "kdmem.h"

namespace {

// The zone around one call; the test hook runs once the zone is open.
struct Guarded {
  kdcritical_zone zone;
  Guarded() {
    if (kdguarded_call_hook != nullptr) kdguarded_call_hook();
  }
};

// The allocator's calls, which the hook leaves alone, only open the zone.
using GuardedHeap = kdcritical_zone;

}  // namespace

extern "C" {

int __real_vfprintf(FILE* stream, const char* format, va_list args);
int __real_vsnprintf(char* text, size_t size, const char* format, va_list args);
int __real_fputs(const char* text, FILE* stream);
int __real_puts(const char* text);
int __real_fputc(int c, FILE* stream);
int __real_putc(int c, FILE* stream);
int __real_putchar(int c);
size_t __real_fwrite(const void* data, size_t size, size_t count, FILE* stream);
size_t __real_fwrite_unlocked(const void* data, size_t size, size_t count, FILE* stream);
size_t __real_fread(void* data, size_t size, size_t count, FILE* stream);
int __real_fflush(FILE* stream);
int __real_fclose(FILE* stream);
FILE* __real_fopen(const char* path, const char* mode);
FILE* __real_fdopen(int fd, const char* mode);
FILE* __real_fopencookie(void* cookie, const char* mode, cookie_io_functions_t io);
FILE* __real_tmpfile();
int __real_setvbuf(FILE* stream, char* buffer, int mode, size_t size);
int __real_fseek(FILE* stream, long offset, int whence);
long __real_ftell(FILE* stream);
void __real_rewind(FILE* stream);
void __real_clearerr(FILE* stream);
int __real_ferror(FILE* stream);
int __real_feof(FILE* stream);
int __real_fileno(FILE* stream);
int __real_getc(FILE* stream);
int __real_fgetc(FILE* stream);
char* __real_fgets(char* text, int size, FILE* stream);
int __real_ungetc(int c, FILE* stream);
int __real___uflow(FILE* stream);
int __real___overflow(FILE* stream, int c);
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* block, size_t size);
void __real_free(void* block);
int __real_mallopt(int parameter, int value);
char* __real_ctime(const time_t* t);
char* __real_strerror(int error);
double __real_strtod(const char* text, char** end);
int __real_atexit(void (*function)());
int __real___cxa_atexit(void (*function)(void*), void* argument, void* dso);

int __wrap_vfprintf(FILE* stream, const char* format, va_list args) {
  Guarded g;
  return __real_vfprintf(stream, format, args);
}

int __wrap_fprintf(FILE* stream, const char* format, ...) {
  Guarded g;
  va_list args;
  va_start(args, format);
  int n = __real_vfprintf(stream, format, args);
  va_end(args);
  return n;
}

int __wrap_printf(const char* format, ...) {
  Guarded g;
  va_list args;
  va_start(args, format);
  int n = __real_vfprintf(stdout, format, args);
  va_end(args);
  return n;
}

// Formatting into memory takes no stream lock, but may allocate.
int __wrap_vsnprintf(char* text, size_t size, const char* format, va_list args) {
  Guarded g;
  return __real_vsnprintf(text, size, format, args);
}

int __wrap_snprintf(char* text, size_t size, const char* format, ...) {
  Guarded g;
  va_list args;
  va_start(args, format);
  int n = __real_vsnprintf(text, size, format, args);
  va_end(args);
  return n;
}

int __wrap_fputs(const char* text, FILE* stream) {
  Guarded g;
  return __real_fputs(text, stream);
}
int __wrap_puts(const char* text) {
  Guarded g;
  return __real_puts(text);
}
int __wrap_fputc(int c, FILE* stream) {
  Guarded g;
  return __real_fputc(c, stream);
}
int __wrap_putc(int c, FILE* stream) {
  Guarded g;
  return __real_putc(c, stream);
}
int __wrap_putchar(int c) {
  Guarded g;
  return __real_putchar(c);
}
size_t __wrap_fwrite(const void* data, size_t size, size_t count, FILE* stream) {
  Guarded g;
  return __real_fwrite(data, size, count, stream);
}
// Takes no lock, but may write, allocate the buffer and move its marks.
size_t __wrap_fwrite_unlocked(const void* data, size_t size, size_t count, FILE* stream) {
  Guarded g;
  return __real_fwrite_unlocked(data, size, count, stream);
}
size_t __wrap_fread(void* data, size_t size, size_t count, FILE* stream) {
  Guarded g;
  return __real_fread(data, size, count, stream);
}
int __wrap_fflush(FILE* stream) {
  Guarded g;
  return __real_fflush(stream);
}
int __wrap_fclose(FILE* stream) {
  Guarded g;
  return __real_fclose(stream);
}
FILE* __wrap_fopen(const char* path, const char* mode) {
  Guarded g;
  return __real_fopen(path, mode);
}
FILE* __wrap_fdopen(int fd, const char* mode) {
  Guarded g;
  return __real_fdopen(fd, mode);
}
FILE* __wrap_fopencookie(void* cookie, const char* mode, cookie_io_functions_t io) {
  Guarded g;
  return __real_fopencookie(cookie, mode, io);
}
// Weak: a harness that makes its scratch files elsewhere (fuzz/) defines
// its own, whose calls are themselves wrapped.
__attribute__((weak)) FILE* __wrap_tmpfile() {
  Guarded g;
  return __real_tmpfile();
}
int __wrap_setvbuf(FILE* stream, char* buffer, int mode, size_t size) {
  Guarded g;
  return __real_setvbuf(stream, buffer, mode, size);
}
int __wrap_fseek(FILE* stream, long offset, int whence) {
  Guarded g;
  return __real_fseek(stream, offset, whence);
}
long __wrap_ftell(FILE* stream) {
  Guarded g;
  return __real_ftell(stream);
}
void __wrap_rewind(FILE* stream) {
  Guarded g;
  __real_rewind(stream);
}
void __wrap_clearerr(FILE* stream) {
  Guarded g;
  __real_clearerr(stream);
}
int __wrap_ferror(FILE* stream) {
  Guarded g;
  return __real_ferror(stream);
}
int __wrap_feof(FILE* stream) {
  Guarded g;
  return __real_feof(stream);
}
int __wrap_fileno(FILE* stream) {
  Guarded g;
  return __real_fileno(stream);
}
int __wrap_getc(FILE* stream) {
  Guarded g;
  return __real_getc(stream);
}
int __wrap_fgetc(FILE* stream) {
  Guarded g;
  return __real_fgetc(stream);
}
char* __wrap_fgets(char* text, int size, FILE* stream) {
  Guarded g;
  return __real_fgets(text, size, stream);
}
int __wrap_ungetc(int c, FILE* stream) {
  Guarded g;
  return __real_ungetc(c, stream);
}
// The refill and the flush of the inline getc_unlocked and putc_unlocked:
// they read or write, and may allocate the buffer.
int __wrap___uflow(FILE* stream) {
  Guarded g;
  return __real___uflow(stream);
}
int __wrap___overflow(FILE* stream, int c) {
  Guarded g;
  return __real___overflow(stream, c);
}

void* __wrap_malloc(size_t size) {
  GuardedHeap g;
  return __real_malloc(size);
}
void* __wrap_calloc(size_t count, size_t size) {
  GuardedHeap g;
  return __real_calloc(count, size);
}
void* __wrap_realloc(void* block, size_t size) {
  GuardedHeap g;
  return __real_realloc(block, size);
}
void __wrap_free(void* block) {
  GuardedHeap g;
  __real_free(block);
}
int __wrap_mallopt(int parameter, int value) {
  GuardedHeap g;
  return __real_mallopt(parameter, value);
}

// ctime takes the time zone's lock, strerror the lock of the message
// catalogues, atexit that of the list of exit functions.
char* __wrap_ctime(const time_t* t) {
  Guarded g;
  return __real_ctime(t);
}
char* __wrap_strerror(int error) {
  Guarded g;
  return __real_strerror(error);
}
// Not known to allocate nothing for every number it is given.
double __wrap_strtod(const char* text, char** end) {
  Guarded g;
  return __real_strtod(text, end);
}
int __wrap_atexit(void (*function)()) {
  Guarded g;
  return __real_atexit(function);
}
int __wrap___cxa_atexit(void (*function)(void*), void* argument, void* dso) {
  GuardedHeap g;
  return __real___cxa_atexit(function, argument, dso);
}

}  // extern "C"

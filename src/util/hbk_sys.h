// hbk_sys.h: the system handle of the in-house hash and pool library.
//
// Every allocation and every message of the library goes through a handle: a
// record of callbacks that a caller may copy and replace field by field. The
// default handle (`SYSDefaultHandle`, named "default", align 8) allocates with
// the C library and reports on standard error:
//
//   hbk_error    [prefix ": "] "ERROR: <msg>.\n", then exit status 1
//   hbk_warning  [prefix ": "] "WARNING: <msg>.\n", continues
//   hbk_info     [prefix ": "] "<msg>.\n", continues
//
// A failed allocation of the default callbacks is reported through the
// handle's own `error` callback with "memory allocation failed". When a
// replaced `error` returns, the allocation yields null.
#pragma once

#include <cstddef>

struct sys_handle_rec;
typedef sys_handle_rec* SYSHandle;

struct sys_handle_rec {
  const char* name;    // used in messages
  void* data;          // the caller's own data
  const char* prefix;  // when set, precedes every message with ": "
  size_t align;        // alignment of pool objects and entry offset in nodes
  void (*error)(SYSHandle hdl, const char* msg);    // fatal
  void (*warning)(SYSHandle hdl, const char* msg);
  void (*info)(SYSHandle hdl, const char* msg);
  void* (*memalloc)(SYSHandle hdl, size_t size);
  void* (*clralloc)(SYSHandle hdl, size_t count, size_t size);
  void* (*realloc)(SYSHandle hdl, void* mem, size_t size);
  void (*memfree)(SYSHandle hdl, void* mem);
  void (*free)(SYSHandle hdl);  // frees the handle itself
};

// The handle every caller may use; it is never changed or freed.
extern SYSHandle const SYSDefaultHandle;

void hbk_error(SYSHandle hdl, const char* msg);
void hbk_warning(SYSHandle hdl, const char* msg);
void hbk_info(SYSHandle hdl, const char* msg);
void* hbk_memalloc(SYSHandle hdl, size_t size);
void* hbk_clralloc(SYSHandle hdl, size_t count, size_t size);
void* hbk_memrealloc(SYSHandle hdl, void* mem, size_t size);
void hbk_memfree(SYSHandle hdl, void* mem);
void hbk_sysfree(SYSHandle hdl);

// The alignment the pool and the hash table work with: the handle's `align`,
// never below 4 nor below a pointer, since every pool object and every node
// starts with a link pointer that must not overlap what follows it.
size_t hbk_alignment(SYSHandle hdl);

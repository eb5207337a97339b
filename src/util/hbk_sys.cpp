// hbk_sys.cpp: the default system handle and its callbacks.
#include "hbk_sys.h"

#include <cstdio>
#include <cstdlib>

#include "MKutil_mem.h"

// A null handle or null prefix just drops the prefix; the title carries its own colon and blank,
// so an empty one leaves the bare message.
static void hbk_report(SYSHandle hdl, const char* title, const char* msg) {
  if (hdl != nullptr && hdl->prefix != nullptr) std::fprintf(stderr, "%s: ", hdl->prefix);
  std::fprintf(stderr, "%s%s.\n", title, msg);
}

void hbk_error(SYSHandle hdl, const char* msg) {
  hbk_report(hdl, "ERROR: ", msg);
  std::exit(1);
}

void hbk_warning(SYSHandle hdl, const char* msg) { hbk_report(hdl, "WARNING: ", msg); }

void hbk_info(SYSHandle hdl, const char* msg) { hbk_report(hdl, "", msg); }

// Goes through the handle's callback, not hbk_error directly, so a caller's replacement sees the
// failure; hdl must not be null here.
static void* hbk_checked(SYSHandle hdl, void* mem, size_t size) {
  if (mem == nullptr) hdl->error(hdl, "memory allocation failed");
  advise_large_block(mem, size);
  return mem;
}

void* hbk_memalloc(SYSHandle hdl, size_t size) { return hbk_checked(hdl, std::malloc(size), size); }

void* hbk_clralloc(SYSHandle hdl, size_t count, size_t size) {
  return hbk_checked(hdl, std::calloc(count, size), count * size);
}

// When realloc fails for a nonzero size and `error` returns, the old block is still allocated and
// the caller still owns it.
void* hbk_memrealloc(SYSHandle hdl, void* mem, size_t size) {
  return hbk_checked(hdl, std::realloc(mem, size), size);
}

void hbk_memfree(SYSHandle, void* mem) { std::free(mem); }

void hbk_sysfree(SYSHandle hdl) {
  // Names are cut at 4096 bytes so that the message always fits its area.
  char msg[5120];
  // The fixed text adds 46 characters, so the longest message takes 4096 + 46 + 1 = 4143 bytes.
  std::snprintf(msg, sizeof msg, "no free method specified for \"%.4096s\" system handler",
                hdl->name);
  hdl->error(hdl, msg);
}

size_t hbk_alignment(SYSHandle hdl) {
  // With 8-byte pointers, an align of 2 becomes 4 here and 8 below; 16 stays 16.
  size_t align = hdl->align < 4 ? 4 : hdl->align;
  return align < sizeof(void*) ? sizeof(void*) : align;
}

// Values are matched by position, so they must follow the field order of sys_handle_rec; swapping
// two message callbacks would still compile.
static sys_handle_rec hbk_default_handle = {
    "default",      nullptr,       nullptr,        8,
    hbk_error,      hbk_warning,   hbk_info,       hbk_memalloc,
    hbk_clralloc,   hbk_memrealloc, hbk_memfree,   hbk_sysfree};

SYSHandle const SYSDefaultHandle = &hbk_default_handle;

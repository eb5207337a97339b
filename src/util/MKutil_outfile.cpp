// MKutil_outfile.cpp: output files put in place once written whole.
// See MKutil_outfile.h.
#include "MKutil_outfile.h"

#include <cstdio>

#include "MKutil_event.h"

void write_failed(const char* label, const char* name) {
  MKEvent::user_input_err(label, "Cannot write %s\n", name);
}

bool MKOutputFile::try_open(const char* path) {
  // Drops any earlier unfinished output, so reopening leaks no stream and leaves no old temporary
  // file.
  discard();
  name.init(path);
  temp.init(path, ".part");
  failed = false;
  io.fp = std::fopen(temp.data, "w");
  if (!io.fp) temp.free_all();
  return io.fp != nullptr;
}

void MKOutputFile::force_open(const char* path) {
  if (!try_open(path)) MKIO::open_failed(path, "w");
}

bool MKOutputFile::finish() {
  if (io.fp) {
    // Buffered bytes may fail only here or at the close; ferror also catches writes that failed
    // earlier.
    if (std::fflush(io.fp) != 0 || std::ferror(io.fp)) failed = true;
    if (std::fclose(io.fp) != 0) failed = true;
    io.fp = nullptr;
  }
  return !failed;
}

void MKOutputFile::install(const char* label) {
  if (!temp.data) return;
  if (failed || std::rename(temp.data, name.data) != 0) {
    string_t shown(name);
    // Must come first, since write_failed does not return.
    discard();
    write_failed(label, shown.data);
  }
  // With the name forgotten, the destructor's discard() finds nothing to remove.
  temp.free_all();
}

void MKOutputFile::discard() {
  if (io.fp) {
    std::fclose(io.fp);
    io.fp = nullptr;
  }
  if (temp.data) {
    std::remove(temp.data);
    temp.free_all();
  }
}

void MKOutputFile::commit(const char* label) {
  // The result can be ignored because install() reads failed itself.
  finish();
  install(label);
}

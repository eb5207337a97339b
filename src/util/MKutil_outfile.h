// MKutil_outfile.h: an output file that appears under its name only once
// every byte of it was written.
//
// MKOutputFile {io, name, temp, failed}
//   The file is written under a temporary name beside the final one (the
//   final name followed by ".part"); install() renames it into place.  A
//   write that fails (full disk, file size limit, I/O error) is seen when the
//   file is finished: the caller then discards it and reports the final
//   name, so that a failed save never leaves a half-written file where a
//   reader would take it for a whole one, and an older file of that name
//   stays as it was.
//
//     MKOutputFile out;
//     out.force_open(path);
//     out.io.fprintf(...);
//     out.commit("ClassifierModel::save_weights");   // or: finish, install
//
// The handle writes a plain stdio stream (io.fp); it is not copyable.
#pragma once

#include "MKutil_sys.h"
#include "MKutil_vec.h"

class MKOutputFile {
 public:
  MKIO io;
  string_t name;  // the final name
  string_t temp;  // the name written to
  bool failed;    // some write or the close failed

  MKOutputFile() : failed(false) {}
  MKOutputFile(const MKOutputFile&) = delete;
  MKOutputFile& operator=(const MKOutputFile&) = delete;
  // Removes an unfinished temporary file.
  ~MKOutputFile() { discard(); }

  // Opens the temporary file of `path`; false, with no stream, when it
  // cannot be created.
  bool try_open(const char* path);
  // The same; a failure is MKIO::force_open's user input error "Cannot open
  // %s for [w]\n", naming the final file.
  void force_open(const char* path);
  bool is_open() const { return io.fp != nullptr; }

  // Flushes and closes the stream; false when any write failed.  The
  // temporary file stays until install() or discard().
  bool finish();
  // Renames the finished temporary file to the final name; a failure removes
  // it and is the user input error "Cannot write %s\n" under `label`.
  void install(const char* label);
  // Closes (when open) and removes the temporary file.
  void discard();
  // finish(), then install(); a failed write is the error of install.
  void commit(const char* label);
};

// The user input error of a file that could not be written whole.
[[noreturn]] void write_failed(const char* label, const char* name);

// Messages captured in a temporary file, for tests that check what was printed.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>

#include "kderr.h"

// Everything written on `f` since it was opened (or last emptied).
inline std::string file_contents(FILE* f) {
  fflush(f);
  rewind(f);
  std::string s;
  int c;
  while ((c = getc(f)) != EOF) s += static_cast<char>(c);
  return s;
}

// Sends kdstderr to a fresh temporary file for the object's lifetime, then
// closes it and puts the previous stream back.
class stderr_capture {
 public:
  stderr_capture() : saved_(kdstderr) { kdstderr = tmpfile(); }
  ~stderr_capture() {
    fclose(kdstderr);
    kdstderr = saved_;
  }
  stderr_capture(const stderr_capture&) = delete;
  stderr_capture& operator=(const stderr_capture&) = delete;

  // Empties the file: text() then holds only what is written afterwards.
  // Returns false if the file could not be truncated.
  bool clear() {
    rewind(kdstderr);
    return ftruncate(fileno(kdstderr), 0) == 0;
  }
  std::string text() const { return file_contents(kdstderr); }

 private:
  FILE* saved_;
};

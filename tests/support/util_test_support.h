// Helpers shared by the classifier library's unit tests.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "MKutil_event.h"

#ifdef __SANITIZE_ADDRESS__
// The sanitizer's allocator counts the bytes in use itself.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

// Bytes of the heap in use.
inline size_t heap_in_use() {
#ifdef __SANITIZE_ADDRESS__
  return __sanitizer_get_current_allocated_bytes();
#else
  struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
#endif
}

// A regular expression that matches exactly `text` (for EXPECT_EXIT).
inline std::string exactly(const std::string& text) {
  std::string re = "^";
  for (char c : text) {
    if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) re += '\\';
    re += c;
  }
  return re + "$";
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void write_file(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A fresh, empty scratch directory under the temporary folder, one per test
// and process (ctest runs the tests of a program side by side).
inline std::string& last_scratch_dir() {
  static std::string dir;
  return dir;
}

inline void remove_scratch_dir() {
  std::string& dir = last_scratch_dir();
  if (dir.empty()) return;
  std::string cmd = "rm -rf '" + dir + "'";
  if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "cannot remove " << dir;
  dir.clear();
}

inline std::string scratch_dir() {
  const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "_" + info->name();
  for (char& c : name)
    if (c == '/') c = '_';  // parameterised names
  std::string dir = std::string(P_tmpdir) + "/mkutil_" + name + "_" + std::to_string(::getpid());
  std::string cmd = "rm -rf '" + dir + "' && mkdir -p '" + dir + "'";
  if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "cannot make " << dir;
  last_scratch_dir() = dir;
  return dir;
}

// Saves and restores MKEvent's settings around a test, and removes the
// test's scratch directory.
class MKEventGuard : public testing::Test {
 protected:
  void SetUp() override {
    verbose_ = MKEvent::verbose;
    trace_ = MKEvent::tracefile;
    warn_ = MKEvent::warnfile;
  }
  void TearDown() override {
    MKEvent::verbose = verbose_;
    MKEvent::tracefile = trace_;
    MKEvent::warnfile = warn_;
    remove_scratch_dir();
  }

 private:
  int verbose_ = 1;
  FILE* trace_ = nullptr;
  FILE* warn_ = nullptr;
};

inline const char* memory_advice() {
  return "Memory Error: Please send error message to the nlkit maintainers "
         "<nlkit-bugs@lists.invalid>\n";
}

// Runs `work` in a child process and tells what it did: "status N\n", what
// it wrote on standard error, "--\n", then the text it returned (nothing when
// it ended the process).  For comparing two roads on inputs that may end the
// process with a message.
template <class Work>
std::string outcome_in_child(const std::string& scratch, Work work) {
  static int runs = 0;
  std::string base = scratch + "/child" + std::to_string(runs++);
  std::string out = base + ".out", err = base + ".err";
  std::fflush(nullptr);
  pid_t child = ::fork();
  if (child == 0) {
    if (!std::freopen(err.c_str(), "w", stderr)) _exit(99);
    // A process that ends through exit ends there, with its status: no exit
    // handler after this one (a sanitizer's leak check of the whole test
    // program, say) runs in the child.
    ::on_exit(
        [](int status, void*) {
          std::fflush(nullptr);
          _exit(status);
        },
        nullptr);
    std::string text = work();
    std::ofstream(out, std::ios::binary) << text;
    std::fflush(nullptr);
    _exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  std::string result = "status " +
                       std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + status) +
                       "\n" + read_file(err) + "--\n" + read_file(out);
  std::remove(out.c_str());
  std::remove(err.c_str());
  return result;
}

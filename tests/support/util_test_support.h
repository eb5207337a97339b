// Helpers shared by the classifier library's unit tests.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "MKutil_event.h"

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

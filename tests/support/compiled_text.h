// compiled_text.h: the text a writer prints on a stream, and a C++ program
// that a test wrote (for example around generated C source) compiled with
// the build's compiler and run, giving what it printed.  `flags` go before
// the source, `libraries` after it.  A failed compile or run fails the test.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

inline std::string run_compiled_program(const std::string& source, const std::string& flags = "",
                                        const std::string& libraries = "") {
  std::string stem = testing::TempDir() + "compiled_text_" + std::to_string(getpid()) + "_" +
                     testing::UnitTest::GetInstance()->current_test_info()->name();
  std::ofstream(stem + ".cpp") << source;
  std::string cmd = std::string(TEST_CXX_COMPILER) + " -std=c++17 -w " + flags + " -o " + stem + ".exe " + stem +
                    ".cpp " + libraries + " && " + stem + ".exe > " + stem + ".out";
  EXPECT_EQ(system(cmd.c_str()), 0) << cmd;
  std::ifstream in(stem + ".out");
  std::stringstream out;
  out << in.rdbuf();
  for (const char* ext : {".cpp", ".exe", ".out"}) unlink((stem + ext).c_str());
  return out.str();
}

inline std::string text_of(const std::function<void(FILE*)>& write) {
  char* buffer = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&buffer, &size);
  write(f);
  fclose(f);
  std::string s(buffer, size);
  free(buffer);
  return s;
}

// A test fixture that collects the trace stream at verbosity 1.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>

#include "clf_test_support.h"

class TraceCapture : public MKEventGuard {
 protected:
  void SetUp() override {
    MKEventGuard::SetUp();
    pedantic_ = MKEvent::pedantic;
    trace_ = std::tmpfile();
    MKEvent::tracefile = trace_;
    MKEvent::verbose = 1;
    MKEvent::pedantic = 0;
  }
  void TearDown() override {
    MKEventGuard::TearDown();
    MKEvent::pedantic = pedantic_;
    std::fclose(trace_);
  }
  // What was traced since the last call.
  std::string traced() {
    std::fflush(trace_);
    std::string text;
    std::rewind(trace_);
    for (int c; (c = std::fgetc(trace_)) != EOF;) text += static_cast<char>(c);
    std::rewind(trace_);
    if (ftruncate(fileno(trace_), 0) != 0) ADD_FAILURE() << "cannot reset the trace";
    return text;
  }

 private:
  FILE* trace_ = nullptr;
  int pedantic_ = 0;
};

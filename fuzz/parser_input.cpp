// parser_input.cpp: the parser's run of one input file through earley_run,
// with the shipped grammar and the default output, as the program runs it.
// Built once per input language: FUZZ_PARSER_KIND is the option that forces
// it ("-dag" the regular expressions, "-udag", "-sdag", "-string").
//
// Every input is written to one file of the target's temporary folder, so
// that the messages' echo of a source line reads it back as it reads a
// user's file.  The output and the messages go to /dev/null.  Each
// sentence gets one second of CPU time (-vto 1), so that the parse of a
// long ambiguous sentence is abandoned through the parser's own recovery, as
// a user would bound it; what a sentence costs before its parse starts is
// not bounded that way.
//
// An exit of the run inside a sentence is taken as the parser's
// internal-error trap takes it: the sentence is abandoned through
// kdtrap_recovery and the reading goes on, so one input still exercises the
// sentences after it.  An exit outside the memory signature mode leaves the
// parser's state half-way, which no later input could trust: the target
// stops there with a message.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "kdearley_main.h"
#include "kderr.h"
#include "kdmem.h"

#ifndef FUZZ_PARSER_KIND
#error "FUZZ_PARSER_KIND names the input language's option"
#endif

namespace {

FILE* null_stream = nullptr;

void recover_inside_sentence(int status) {
  if (kdtrap_recovery && mem_signature_mode) kdtrap_recovery("fuzz target", "exit");
  fprintf(stderr, "parser_input: exit(%d) outside a sentence's memory protection; the parser's state is lost\n",
          status);
  fflush(stderr);
  abort();
}

void set_options() {
  std::vector<std::string> words = {"parser", "-nt", FUZZ_PARSER_KIND, "-vto", "1"};
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(&w[0]);
  argv.push_back(nullptr);
  kdearley_options(static_cast<int>(words.size()), argv.data());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  null_stream = fopen("/dev/null", "w");
  if (!null_stream) abort();
  kdstdout = null_stream;
  kdstderr = null_stream;
  kdtty_is_stderr = true;
  kdearley_install_hooks();
  fuzz_exit_hook = recover_inside_sentence;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path = fuzz_write_file("input", data, size);
  fuzz_run([&] {
    set_options();
    kderrmngr.nbmess[0] = kderrmngr.nbmess[1] = kderrmngr.nbmess[2] = 0;
    earley_run(path.c_str());
  });
  fflush(stdout);
  return 0;
}

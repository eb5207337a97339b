// parser_input.cpp: the parser's run of one input file through earley_run,
// with the shipped grammar, as the program runs it.  Built once per input
// language: FUZZ_PARSER_KIND is the option that forces it ("-dag" the
// regular expressions, "-udag", "-sdag", "-string").
//
// The first two bytes of an input choose the map and the options of its run
// (a shorter input counts its missing bytes as 0); the rest is the input
// file.  Byte 0 adds module letters to the map "n", in this order, one bit
// each from bit 0 up:
//
//   u  the dependency lists       x  the XML forest     X  the XML tree
//   d  the yield as an expression F  the forest listing t  the trees
//   e  w  modules this build lacks (an internal error abandons the sentence)
//
// and byte 1 adds options, one bit each from bit 0 up: -pp, -ptn, -td,
// -digits tN, -n 3 (bits 5 to 7 are ignored; -ptn replaces the map's
// modules by its tree count, as in the program).  So "\0\0" runs the default
// map alone, "\x01\x10" runs -m nu -n 3.  fuzz/run.sh puts such a header in
// front of the example and test inputs it gathers as seeds.
//
// Every input is written to one file of the target's temporary folder, so
// that the messages' echo of a source line reads it back as it reads a
// user's file.  The outputs and the messages go to /dev/null: every module
// writes them there in full.  Each sentence gets one second of CPU time
// (-vto 1), so that the parse of a long ambiguous sentence is abandoned
// through the parser's own recovery, as a user would bound it; what a
// sentence costs before its parse starts is not bounded that way.  The
// environment's FUZZ_PARSER_VTO gives another bound (-vto's argument): a
// few milliseconds make the time-out land in every phase of a sentence.
//
// An exit of the run inside a sentence is taken as the parser's
// internal-error trap takes it: the sentence is abandoned through
// kdtrap_recovery and the reading goes on, so one input still exercises the
// sentences after it.  Under -ptn no sentence has that protection (no
// memory log is kept), and the program ends the run on such an exit (status
// 2, or 3 for a time-out): the target ends the input there, as the process
// would end, drops the sentence's parse tables and puts the timers back.
// Any other exit outside the memory signature mode leaves the parser's state
// half-way, which no later input could trust: the target stops there with a
// message.
#include <pthread.h>
#include <signal.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "dag_readers.h"
#include "kdearley_main.h"
#include "kdearley_parser.h"
#include "kdearley_recognizer.h"
#include "kderr.h"
#include "kdmem.h"
#include "kdspf.h"
#include "kdtime.h"

#ifndef FUZZ_PARSER_KIND
#error "FUZZ_PARSER_KIND names the input language's option"
#endif

namespace {

FILE* null_stream = nullptr;

void recover_inside_sentence(int status) {
  if (kdtrap_recovery && mem_signature_mode) kdtrap_recovery("fuzz target", "exit");
  if (is_parse_tree_number) return;  // the run ends: fuzz_run returns false
  fprintf(stderr, "parser_input: exit(%d) outside a sentence's memory protection; the parser's state is lost\n",
          status);
  fflush(stderr);
  abort();
}

// The words of the run's command line that the header chooses.
std::vector<std::string> header_options(uint8_t map_bits, uint8_t option_bits) {
  static const char kLetters[] = "uxXdFtew";
  std::string map = "n";
  for (int b = 0; b < 8; b++)
    if (map_bits & (1u << b)) map += kLetters[b];
  std::vector<std::string> chosen = {"-m", map};
  if (option_bits & 0x01) chosen.push_back("-pp");
  if (option_bits & 0x02) chosen.push_back("-ptn");
  if (option_bits & 0x04) chosen.push_back("-td");
  if (option_bits & 0x08) chosen.insert(chosen.end(), {"-digits", "tN"});
  if (option_bits & 0x10) chosen.insert(chosen.end(), {"-n", "3"});
  return chosen;
}

// The run's command line.  Its words stay alive until the next input's: the
// options keep pointers into them (the map, the -digits word), as into
// argv.  Made outside fuzz_run's body, whose blocks left allocated are
// checked for leaks.
std::vector<std::string> words;
std::vector<char*> argv;

void set_command_line(const std::vector<std::string>& chosen) {
  const char* vto = getenv("FUZZ_PARSER_VTO");
  words = {"parser", "-nt", FUZZ_PARSER_KIND, "-vto", vto != nullptr && *vto != '\0' ? vto : "1"};
  words.insert(words.end(), chosen.begin(), chosen.end());
  argv.clear();
  for (std::string& w : words) argv.push_back(&w[0]);
  argv.push_back(nullptr);
}

// A run that ended inside a sentence ends the process in the program, and
// with it the sentence's parse: its recogniser, reducer, recovery and forest
// tables, which the next sentence would otherwise take as its own (the
// recovery keeps its tables set up across the calls of one sentence).  They
// are dropped here as the sentence's end drops them.
void drop_sentence_state() {
  earley_free_recognizer();
  earley_free_parse_tables();
  spf_free();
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
  // The sentences' time-outs are signals to the process, which the kernel
  // hands to any thread that does not block them; the parser's handler then
  // jumps into the sentence loop from that thread, on the main thread's
  // stack.  The program has one thread, the fuzzer more (its memory watch):
  // they are started after this and inherit this mask, in which the
  // timers' signals are blocked; the main thread takes them again before
  // its first input.
  const sigset_t timers = fuzz_timer_signals();
  pthread_sigmask(SIG_BLOCK, &timers, nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool main_thread_takes_timers = [] {
    const sigset_t timers = fuzz_timer_signals();
    return pthread_sigmask(SIG_UNBLOCK, &timers, nullptr) == 0;
  }();
  (void)main_thread_takes_timers;
  const size_t header = size < 2 ? size : 2;
  set_command_line(header_options(size > 0 ? data[0] : 0, size > 1 ? data[1] : 0));
  std::string path = fuzz_write_file("input", data + header, size - header);
  // As in a fresh process: the module manager installs the sentences'
  // recovery when it opens, which a run under -ptn never does.
  free_after_long_jmp = nullptr;
  kdtrap_recovery = nullptr;
  kdgc_recovery = nullptr;
  bool returned = fuzz_run([&] {
    kdearley_options(static_cast<int>(words.size()), argv.data());
    kderrmngr.nbmess[0] = kderrmngr.nbmess[1] = kderrmngr.nbmess[2] = 0;
    earley_run(path.c_str());
  });
  if (!returned) {
    drop_sentence_state();
    kdtimeouts_after_long_jump();
    mem_signature_mode = false;
  }
  fflush(stdout);
  return 0;
}

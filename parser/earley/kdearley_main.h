// kdearley_main.h: the parser program's entry, its options and its run over
// the inputs.
//
//   parser [options] [files]
//
// Options come first: the first argument that does not begin with "-" and
// every argument after it are input files; without files standard input is
// read.  Every option global (kdoptions.h) is given its default by
// kdearley_main() before the command line is read; the input side, the lexicalizer and the parse
// entry read them.  Options the driver does not know are offered to the
// module manager's decoder (for_semact.args_decode).
//
// Exit statuses: 0 no message counted, 1 only warnings, 2 an error (or an
// input that could not be opened, whatever came after it), 3 usage (--help,
// an unknown option), 6 a driver option without its argument or a malformed
// -vto value.
#pragma once

#include <cstdio>

#include "kdoptions.h"

extern bool kdtty_is_stderr;

// Points the lower layers' hooks at their parts in this layer: the readers'
// parse entry (kdearley_parse_it) and time-out handler slots (for_semact's),
// and the input side's end terminal (the compiled grammar's); and the
// recogniser's token positions (earley_token_coord) at the token buffer.  Called first
// by kdearley_main; a test or a benchmark that drives the parts itself calls
// it before them.
void kdearley_install_hooks();

// Installs the hooks, sets the defaults, decodes the command line and runs
// every input; ends the process through kdexit.
[[noreturn]] void kdearley_main(int argc, char** argv);

// The decoding part of kdearley_main: sets every option to its default,
// sees -ns and -ptn anywhere on the line, installs the modules, then decodes
// the options in order.  Answers the index of the first input file (argc
// when standard input is to be read).  Ends the process with 6 for a driver
// option without its argument or a bad -vto value, and with 3 after the
// usage for an option nobody takes.
int kdearley_options(int argc, char** argv);

// Kind of one argument: 27 when it does not begin with "-", 6 for a lone
// "-", else the kind of the option table entry that equals the argument
// without its first "-" (0: unknown).
int option_get_kind(const char* text);
// Text of the highest-numbered table entry of that kind (the long form).
const char* option_get_text(int kind);

// Runs one input: a file, or standard input for a null path (copied to a
// temporary file first under -tmp).  When no input kind is forced, the first
// character of the first input chooses it for the whole run: a digit or "#"
// the unfolded DAG (2), anything else the regular expression (1).
void earley_run(const char* path);

// Runs the DAG scanner's phases on the opened input (the source manager
// begun on it); a test may put another function here.  `name` is the path,
// "" for standard input.
extern void (*earley_run_phases)(FILE* input, const char* name);

// 2 when an error was counted since the last reset or an input could not be
// opened during the run, else 1 when a warning was counted, else 0.
int kdearley_exit_status();

// Opens "/dev/tty" (or "/dev/null" when there is no terminal) as kdtty.
void kdopentty();

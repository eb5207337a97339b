// The parser's driver: options, the hooks it installs and the run over the
// inputs.
#include "kdearley_main.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <sys/stat.h>
#include <unistd.h>

#include "compiled_grammar.h"
#include "dag_readers.h"
#include "dag_scanner.h"
#include "for_semact.h"
#include "kderr.h"
#include "kdlang.h"
#include "kdearley_parser.h"
#include "kdearley_recognizer.h"
#include "kdlexicalizer.h"
#include "kdparse.h"
#include "kdsrc.h"
#include "kdstream.h"
#include "kdutil.h"

bool kdtty_is_stderr = false;

namespace {

// The DAG scanner's phases over one opened input.
void run_dag_scanner(FILE* input, const char* name) {
  kdsrc_mngr(KD_BEGIN, input, name);
  for (int code : {KD_OPEN, KD_INIT, KD_BEGIN, KD_ACTION, KD_END}) dag_scanner(code);
  kdsrc_mngr(KD_END, nullptr, nullptr);
  dag_scanner(KD_CLOSE);
  dag_scanner(KD_FINAL);
}

// The place of a token in the input, as the token buffer keeps it.  All
// the input languages leave the sentence's tokens there up to its end
// token (a regular expression's are those of its automaton's transitions,
// placed at the names they read), so one lookup serves them all.  A number
// the buffer does not hold gives no place rather than a read of the input.
source_coord token_coord(int tok_no) {
  const kdplocals_record& p = kdplocals;
  const kdtoken* t = p.blocks != nullptr && tok_no >= 0 && tok_no <= p.Mtok_no ? kdget_token(tok_no) : nullptr;
  if (t == nullptr || t->source_index.line <= 0) return {earley_input_name, 0, 0};
  return {t->source_index.file_name ? t->source_index.file_name : earley_input_name,
          static_cast<unsigned long>(t->source_index.line), static_cast<unsigned long>(t->source_index.column)};
}

}  // namespace

void (*earley_run_phases)(FILE*, const char*) = run_dag_scanner;

namespace {

const char ME[] = "kdearley_main";

// A regular input file is read in large blocks: a read then costs one
// system call per 32 KiB instead of per file-system block.  (Only a stream
// nothing was read from yet may be given a buffer.)
char input_block[1 << 15];
void read_in_large_blocks(FILE* input) {
  struct stat info;
  if (fstat(fileno(input), &info) == 0 && S_ISREG(info.st_mode))
    setvbuf(input, input_block, _IOFBF, sizeof input_block);
}

bool is_help = false;
// Set when an input could not be opened: the readers zero the message counts
// at every sentence, so a later file would otherwise hide the failure.
bool some_input_failed = false;

enum : int {
  NO_TIME = -5,
  NO_VERBOSE = -1,
  UNKNOWN = 0,
  VERBOSE = 1,
  NO_SEMANTICS,
  DEFAULT_SEMANTICS,
  PARSE_TREE_NUMBER,
  TIME,
  STDIN,
  PRINT_PROD,
  HELP,
  TRY_LOWER,
  TRY_UPPER,
  CAPITALIZED_UNKNOWN_WORD,
  LOWER_CASE_UNKNOWN_WORD,
  DIGITS,
  PARSE_FOREST,
  TIME_OUT,
  VIRTUAL_TIME_OUT,
  TAGGED_DAG,
  TAGGED_SDAG,
  DAG,
  UDAG,
  SDAG,
  STRING,
  CHECK_RHS_SEQUENCES,
  DYNAMIC_SET_AUTOMATON,
  MAX_INPUT_SIZE,
  TMP_FILE_FOR_STDIN,
  SOURCE_FILE = 27,
};

struct option_entry {
  const char* text;
  int kind;
};

// Entry 0 answers "unknown"; it is never compared.
const option_entry option_table[] = {
    {"", UNKNOWN},
    {"v", VERBOSE},
    {"verbose", VERBOSE},
    {"nv", NO_VERBOSE},
    {"noverbose", NO_VERBOSE},
    {"ns", NO_SEMANTICS},
    {"no_semantics", NO_SEMANTICS},
    {"ds", DEFAULT_SEMANTICS},
    {"default_semantics", DEFAULT_SEMANTICS},
    {"ptn", PARSE_TREE_NUMBER},
    {"parse_tree_number", PARSE_TREE_NUMBER},
    {"t", TIME},
    {"time", TIME},
    {"nt", NO_TIME},
    {"no_time", NO_TIME},
    {"stdin", STDIN},
    {"pp", PRINT_PROD},
    {"print_prod", PRINT_PROD},
    {"-help", HELP},
    {"tl", TRY_LOWER},
    {"try_lower", TRY_LOWER},
    {"tu", TRY_UPPER},
    {"try_upper", TRY_UPPER},
    {"Uw", CAPITALIZED_UNKNOWN_WORD},
    {"uw", LOWER_CASE_UNKNOWN_WORD},
    {"digits", DIGITS},
    {"pf", PARSE_FOREST},
    {"parse_forest", PARSE_FOREST},
    {"to", TIME_OUT},
    {"time_out", TIME_OUT},
    {"vto", VIRTUAL_TIME_OUT},
    {"virtual_time_out", VIRTUAL_TIME_OUT},
    {"td", TAGGED_DAG},
    {"tagged_dag", TAGGED_DAG},
    {"pos", TAGGED_SDAG},
    {"tagged_sdag", TAGGED_SDAG},
    {"dag", DAG},
    {"udag", UDAG},
    {"sdag", SDAG},
    {"string", STRING},
    {"crs", CHECK_RHS_SEQUENCES},
    {"check_rhs_sequences", CHECK_RHS_SEQUENCES},
    {"dsa", DYNAMIC_SET_AUTOMATON},
    {"dynamic_set_automaton", DYNAMIC_SET_AUTOMATON},
    {"mis", MAX_INPUT_SIZE},
    {"max_input_size", MAX_INPUT_SIZE},
    {"tmp", TMP_FILE_FOR_STDIN},
    {"tmp_file_for_stdin", TMP_FILE_FOR_STDIN},
};
constexpr int OPTION_COUNT = sizeof option_table / sizeof option_table[0];
static_assert(OPTION_COUNT == 48, "the option table has 48 entries");

// Written with the modules' name list, then the modules' usage lines.
const char usage_format[] =
    "Usage:\t%s [options] [files]\n"
    "options=\t-v, -verbose, -nv, -noverbose,\n"
    "\t\t-ns, -no_semantics,\n"
    "\t\t-ds, -default_semantics,\n"
    "\t\t-ptn, -parse_tree_number,\n"
    "\t\t-t, -time, -nt, -no_time\n"
    "\t\t-, -stdin,\n"
    "\t\t--help,\n"
    "\t\t-tl, -try_lower,\n"
    "\t\t-tu, -try_upper,\n"
    "\t\t-Uw capitalized_initial_unknown_word,\n"
    "\t\t-uw lower_case_initial_unknown_word,\n"
    "\t\t-digits dico_word,\n"
    "\t\t-pf, -parse_forest,\n"
    "\t\t-pp, -print_prod.\n"
    "\t\t-to max_time(s)=dd, -time_out max_time(s)=dd,\n"
    "\t\t-vto max_time(s)=dd[.dd], -virtual_time_out max_time(s)=dd[.dd],\n"
    "\t\t-td, -tagged_dag,\n"
    "\t\t-pos, -tagged_sdag,\n"
    "\t\t-dag,\n"
    "\t\t-udag,\n"
    "\t\t-sdag,\n"
    "\t\t-string,\n"
    "\t\t-crs type, -check_rhs_sequences type\n"
    "\t\t-dsa, -dynamic_set_automaton\n"
    "\t\t-mis size, -max_input_size size,\n"
    "\t\t-tmp, -tmp_file_for_stdin,\n"
    "%s";
static_assert(sizeof usage_format - 1 == 705, "the usage format has 705 characters");

void print_usage() {
  const char* names = for_semact.name ? for_semact.name() : nullptr;
  const char* usage = for_semact.usage ? for_semact.usage() : nullptr;
  fprintf(kdstderr, usage_format, names ? names : ME, usage ? usage : "");
}

void set_defaults() {
  kdverbosep = false;
  is_print_time = true;
  is_print_prod = false;
  is_no_semantics = false;
  is_parse_tree_number = false;
  is_default_semantics = true;
  is_help = false;
  is_parse_forest = false;
  tmp_file_for_stdin = false;
  dag_kind = 0;
  default_set = 0;
  ciu_name_ptr = "__ANY__";
  lciu_name_ptr = "__ANY__";
  digits_name_ptr = nullptr;
  time_out = 0;
  vtime_out_s = 0;
  vtime_out_us = 0;
  is_tagged_dag = false;
  is_tagged_sdag = false;
  IS_CHECK_RHS_SEQUENCES = 0;
  IS_DYNAMIC_SET_AUTOMATON = false;
  maximum_input_size = -1;
}

void set_no_semantics() {
  is_no_semantics = true;
  is_default_semantics = false;
  is_parse_tree_number = false;
}

void set_parse_tree_number() {
  is_no_semantics = false;
  is_default_semantics = false;
  is_parse_tree_number = true;
  is_parse_forest = true;
}

// The argument of the option argv[*i]; ends the process with 6 when none
// follows.  `missing` is the message, written with ME and the option's name.
const char* option_argument(int* i, int argc, char** argv, int kind, const char* missing) {
  if (*i + 1 >= argc) {
    fprintf(kdstderr, missing, ME, option_get_text(kind));
    kdexit(KD_EXIT_BAD_ARGUMENT);
  }
  return argv[++*i];
}

const char WORD_MISSING[] = "%s: a word must follow the \"%s\" option;\n";
const char INTEGER_MISSING[] = "%s: an integer number must follow the \"%s\" option;\n";
const char NUMBER_MISSING[] = "%s: a number (digits[.digits]) must follow the \"%s\" option;\n";

// A number argument that is not one ends the process with 6: a user who
// asked for a limit or a setting is told rather than silently given 0.
[[noreturn]] void refuse_number(const char* text, const char* form) {
  fprintf(kdstderr, "%s: \"%s\" must be a number (%s);\n", ME, text, form);
  kdexit(KD_EXIT_BAD_ARGUMENT);
}

// A decimal integer, every character read; a sign only where `is_signed`.
// A value past the range of long long saturates, past any int range then.
long long decimal_value(const char* text, bool is_signed, const char* form) {
  if (!(*text >= '0' && *text <= '9') && !(is_signed && *text == '-' && text[1] >= '0' && text[1] <= '9'))
    refuse_number(text, form);
  char* rest;
  long long value = strtoll(text, &rest, 10);
  if (*rest != '\0') refuse_number(text, form);
  return value;
}

// A number that is well formed but outside its option's range ends the
// process with 6, naming the range.
[[noreturn]] void refuse_range(const char* text, int low) {
  fprintf(kdstderr, "%s: \"%s\" must be a number from %d to %d;\n", ME, text, low, INT_MAX);
  kdexit(KD_EXIT_BAD_ARGUMENT);
}

// A decimal integer from -1 to INT_MAX: -1 means "no bound" for -mis and
// "until nothing changes" for -crs.  One out of the range ends the process
// with 6, naming the range, rather than being read as one of those.
int bounded_argument(int* i, int argc, char** argv, int kind) {
  const char* text = option_argument(i, argc, argv, kind, INTEGER_MISSING);
  long long value = decimal_value(text, true, "[-]digits");
  if (value < -1 || value > INT_MAX) refuse_range(text, -1);
  return static_cast<int>(value);
}

// A time limit cannot be negative or past the int range, and an empty
// argument is no number: each ends the process with 6 rather than silently
// meaning "no limit" or another limit.
int time_out_argument(int* i, int argc, char** argv, int kind) {
  const char* text = option_argument(i, argc, argv, kind, INTEGER_MISSING);
  long long value = decimal_value(text, false, "digits");
  if (value > INT_MAX) refuse_range(text, 0);
  return static_cast<int>(value);
}

// "digits[.digits]": seconds, then microseconds from at most six decimals.
// Each -vto replaces both parts.
void read_virtual_time_out(const char* text) {
  const char* form = "digits[.digits]";
  if (*text == '\0' || *text == '-') refuse_number(text, form);
  char* rest;
  long long seconds = strtoll(text, &rest, 10);
  int us = 0;
  if (*rest == '.') {
    int weight = 100000;
    for (rest++; *rest >= '0' && *rest <= '9'; rest++) {
      us += (*rest - '0') * weight;
      weight /= 10;
    }
  }
  // A malformed number is told as such, before the range of its seconds.
  if (*rest != '\0') refuse_number(text, form);
  if (seconds > INT_MAX) refuse_range(text, 0);
  vtime_out_s = static_cast<int>(seconds);
  vtime_out_us = us;
}

void count_input_failure() {
  kderrmngr.nbmess[2]++;
  some_input_failed = true;
}

}  // namespace

int option_get_kind(const char* text) {
  if (text[0] != '-') return SOURCE_FILE;
  if (text[1] == '\0') return STDIN;
  for (int entry = OPTION_COUNT - 1; entry > 0; entry--)
    if (strcmp(text + 1, option_table[entry].text) == 0) return option_table[entry].kind;
  return UNKNOWN;
}

const char* option_get_text(int kind) {
  for (int entry = OPTION_COUNT - 1; entry > 0; entry--)
    if (option_table[entry].kind == kind) return option_table[entry].text;
  return option_table[0].text;
}

void kdopentty() {
  kdtty = fopen("/dev/tty", "a");
  if (kdtty && !isatty(fileno(kdtty))) {
    fclose(kdtty);
    kdtty = nullptr;
  }
  if (kdtty)
    setvbuf(kdtty, nullptr, _IONBF, 0);
  else
    kdtty = fopen("/dev/null", "w");
}

int kdearley_options(int argc, char** argv) {
  if (!kdstdout) kdstdout = stdout;
  if (!kdstderr) kdstderr = stderr;
  if (kdtty_is_stderr)
    kdtty = kdstderr;
  else
    kdopentty();
  set_defaults();
  some_input_failed = false;

  // -ns and -ptn must be known before the modules are installed, wherever
  // they stand on the line.
  for (int i = 1; i < argc; i++) {
    int kind = option_get_kind(argv[i]);
    if (kind == NO_SEMANTICS) set_no_semantics();
    if (kind == PARSE_TREE_NUMBER) set_parse_tree_number();
  }
  kdearley_set_for_semact();

  for (int i = 1; i < argc; i++) {
    int kind = option_get_kind(argv[i]);
    switch (kind) {
      case VERBOSE: kdverbosep = true; break;
      case NO_VERBOSE: kdverbosep = false; break;
      case NO_SEMANTICS: set_no_semantics(); break;
      case DEFAULT_SEMANTICS:
        is_no_semantics = false;
        is_default_semantics = true;
        is_parse_tree_number = false;
        break;
      case PARSE_TREE_NUMBER: set_parse_tree_number(); break;
      case TIME: is_print_time = true; break;
      case NO_TIME: is_print_time = false; break;
      case STDIN: break;  // standard input is read unless a file follows
      case PRINT_PROD: is_print_prod = true; break;
      case HELP: is_help = true; break;
      case TRY_LOWER: default_set |= 1; break;
      case TRY_UPPER: default_set |= 2; break;
      case CAPITALIZED_UNKNOWN_WORD:
        ciu_name_ptr = option_argument(&i, argc, argv, kind, WORD_MISSING);
        break;
      case LOWER_CASE_UNKNOWN_WORD:
        lciu_name_ptr = option_argument(&i, argc, argv, kind, WORD_MISSING);
        break;
      case DIGITS: digits_name_ptr = option_argument(&i, argc, argv, kind, WORD_MISSING); break;
      case PARSE_FOREST: is_parse_forest = true; break;
      case TIME_OUT: time_out = time_out_argument(&i, argc, argv, kind); break;
      case VIRTUAL_TIME_OUT:
        read_virtual_time_out(option_argument(&i, argc, argv, kind, NUMBER_MISSING));
        break;
      case TAGGED_DAG: is_tagged_dag = true; break;
      case TAGGED_SDAG: is_tagged_sdag = true; break;
      case DAG: dag_kind = KD_INPUT_DAG; break;
      case UDAG: dag_kind = KD_INPUT_UDAG; break;
      case SDAG: dag_kind = KD_INPUT_SDAG; break;
      case STRING: dag_kind = KD_INPUT_STRING; break;
      case CHECK_RHS_SEQUENCES: IS_CHECK_RHS_SEQUENCES = bounded_argument(&i, argc, argv, kind); break;
      case DYNAMIC_SET_AUTOMATON: IS_DYNAMIC_SET_AUTOMATON = true; break;
      case MAX_INPUT_SIZE: maximum_input_size = bounded_argument(&i, argc, argv, kind); break;
      case TMP_FILE_FOR_STDIN: tmp_file_for_stdin = true; break;
      case SOURCE_FILE: return i;
      default: {
        // A module decoder may move i anywhere (even past argc when an
        // option lacks its argument): name the word it was offered.
        const char* refused = argv[i];
        if (!(for_semact.args_decode && for_semact.args_decode(&i, argc, argv))) {
          fprintf(kdstderr, "%s: unknown option \"%s\".\n", ME, refused);
          print_usage();
          kdexit(KD_EXIT_FATAL);
        }
        break;
      }
    }
  }
  return argc;
}

void earley_run(const char* path) {
  FILE* input;
  const char* name;
  // A read that fails ends the input as its end would: what was read before
  // it is parsed, and the failure is said at the end and makes the run fail.
  int read_error = 0;
  if (path) {
    input = kdfopen_read(path);
    if (!input) {
      fprintf(kdstderr, "%s: Cannot open (read) ", ME);
      kdperror(path);
      count_input_failure();
      return;
    }
    read_in_large_blocks(input);
    if (kdverbosep) fprintf(kdtty, "%s:\n", path);
    name = path;
  } else {
    if (kdverbosep) fprintf(kdtty, "\"stdin\":\n");
    if (tmp_file_for_stdin) {
      input = tmpfile();
      if (!input) {
        fprintf(kdstderr, "%s: Unable to create ", ME);
        kdperror("temp file");
        count_input_failure();
        return;
      }
      errno = 0;
      read_error = kdsrc_copy_stream(stdin, input);
      // A copy cut short by a full disk would drop the sentences after the
      // cut without a word.
      if (fflush(input) != 0 || ferror(input)) {
        if (errno == 0) errno = EIO;
        fprintf(kdstderr, "%s: Unable to write ", ME);
        kdperror("temp file");
        fclose(input);
        count_input_failure();
        return;
      }
      rewind(input);
      kdsrc_copy_is_cut(input, read_error);
    } else {
      input = stdin;
    }
    name = "";
  }

  bool is_read = true;
  if (dag_kind == 0) {
    int c = kdsrc_getc(input);
    if (c != EOF) {
      ungetc(c, input);
    } else if (int err = kdsrc_stream_error(input)) {
      // Nothing could be read: nothing to parse, and the next input decides
      // the kind.
      read_error = err;
      is_read = false;
    }
    if (is_read) dag_kind = (c >= '0' && c <= '9') || c == '#' ? KD_INPUT_UDAG : KD_INPUT_DAG;
  }

  if (is_read && earley_run_phases) {
    kdsrcmngr.read_error = 0;
    earley_run_phases(input, name);
    if (read_error == 0) read_error = kdsrcmngr.read_error;
  }

  kdsrc_copy_is_cut(nullptr, 0);  // the stream goes: nothing may take it for the copy
  if (input != stdin) fclose(input);
  if (read_error != 0) {
    kdsrc_report_read_error(ME, path ? path : "standard input", read_error);
    count_input_failure();
  }
  // The name is the caller's and may go with the input: nothing names it
  // once it is read (a message outside a sentence then names no file).
  earley_input_name = nullptr;
}

int kdearley_exit_status() {
  if (kderrmngr.nbmess[2] > 0 || some_input_failed) return KD_EXIT_ERROR;
  if (kderrmngr.nbmess[1] > 0) return KD_EXIT_WARNING;
  return KD_EXIT_OK;
}

void kdearley_install_hooks() {
  main_parser = kdearley_parse_it;
  reader_timeout_slot = &for_semact.timeout;
  reader_vtimeout_slot = &for_semact.vtimeout;
  input_end_terminal = -compiled_grammar_tables.minus_t_nb;
  earley_token_coord = token_coord;
}

void kdearley_main(int argc, char** argv) {
  kdearley_install_hooks();
  int first_file = kdearley_options(argc, argv);
  if (is_help) {
    print_usage();
    kdexit(KD_EXIT_FATAL);
  }
  // Nothing was written on standard output yet, and the options named the
  // files the run writes.
  kdstream_widen_stdout();
  if (first_file >= argc) {
    earley_run(nullptr);
  } else {
    for (int i = first_file; i < argc; i++) earley_run(argv[i]);
  }
  kdexit(kdearley_exit_status());
}

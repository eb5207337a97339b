// kdoptions.h: the parser's option values.
//
// Every layer reads these; only the driver writes them: kdearley_options()
// (kdearley_main.h) gives each its default and then decodes the command
// line into them.  A test may set them directly.
#pragma once

// Input kinds (dag_kind, and the record of a read sentence).
enum {
  KD_INPUT_DAG = 1,     // -dag: a regular expression over words
  KD_INPUT_UDAG = 2,    // -udag: an unfolded DAG, one transition per line
  KD_INPUT_SDAG = 4,    // -sdag: a sentence DAG, forms per position
  KD_INPUT_STRING = 8,  // -string: a plain sentence (also any linear input)
};

extern bool is_print_time;          // -t / -nt
extern bool is_print_prod;          // -pp
extern bool is_no_semantics;        // -ns, -ds, -ptn
extern bool is_parse_tree_number;   // -ptn, -ns, -ds
extern bool is_default_semantics;   // -ds, -ns, -ptn
extern bool is_parse_forest;        // -pf, -ptn
extern bool tmp_file_for_stdin;     // -tmp
extern int dag_kind;                // KD_INPUT_*; 0: the first input decides
extern int default_set;             // -tl bit 1, -tu bit 2
extern const char* ciu_name_ptr;    // -Uw
extern const char* lciu_name_ptr;   // -uw
extern const char* digits_name_ptr; // -digits
extern int time_out;                // -to, seconds of real time (0: none)
extern int vtime_out_s;             // -vto, CPU seconds
extern int vtime_out_us;            // -vto, CPU microseconds
extern bool is_tagged_dag;          // -td
extern bool is_tagged_sdag;         // -pos
extern int IS_CHECK_RHS_SEQUENCES;  // -crs
extern bool IS_DYNAMIC_SET_AUTOMATON;  // -dsa
extern int maximum_input_size;      // -mis (-1: no limit, compared unsigned)

// The parser's option values, at the defaults the driver sets again before
// it reads a command line.
#include "kdoptions.h"

bool is_print_time = true;
bool is_print_prod = false;
bool is_no_semantics = false;
bool is_parse_tree_number = false;
bool is_default_semantics = true;
bool is_parse_forest = false;
bool tmp_file_for_stdin = false;
int dag_kind = 0;
int default_set = 0;
const char* ciu_name_ptr = "__ANY__";
const char* lciu_name_ptr = "__ANY__";
const char* digits_name_ptr = nullptr;
int time_out = 0;
int vtime_out_s = 0;
int vtime_out_us = 0;
bool is_tagged_dag = false;
bool is_tagged_sdag = false;
int IS_CHECK_RHS_SEQUENCES = 0;
bool IS_DYNAMIC_SET_AUTOMATON = false;
int maximum_input_size = -1;

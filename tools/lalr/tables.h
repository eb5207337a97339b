// tables.h: the tables the two builders compute, before they are written.
#pragma once

#include <string>
#include <vector>

#include "desc.h"

struct BaseEntry {
  int default_action = 0, base = 0, second = 0;
};
struct ReductionEntry {
  int action = 0, production = 0, popped = 0, goto_word = 0;
};

// LALR(1) tables in the driver's packed form (kdlang.h).
struct ParserTables {
  int terminal_count = 0, nt_count = 0, prod_count = 0;
  int state_count = 0;
  int goto_reduce_bound = 0, reduction_bound = 0, state_offset = 0, stack_bound = 0,
      goto_offset = 0;
  int initial_state = 0, final_state = 0;
  std::vector<std::string> nt_names;         // by code (0 unused)
  std::vector<ReductionEntry> reductions;    // by reduction number (0 unused)
  std::vector<BaseEntry> t_bases, nt_bases;  // by state (0 unused)
  std::vector<std::pair<int, int>> vector;   // {check, action}
  // Tree tables (when the language has nodes).
  std::vector<std::pair<int, int>> node_info;  // by production, with a sentinel
  std::vector<int> schema;
  std::vector<int> leaf_kind;  // by terminal code
};

ParserTables build_parser_tables(const Language& lang);

// Scanner tables (kdlang.h, kdscan.h).
struct ScanAction {
  int next_command = 0, code = 0, param = 0, is_builtin = 0, is_predicate = 0;
};
struct ScannerTables {
  int class_count = 0, state_count = 0, counter_count = 0;
  std::vector<std::string> class_names;      // by class (0 unused)
  std::vector<int> char_class;               // by character code 0 .. 255
  std::vector<std::vector<int>> matrix;      // by state (0 unused), by class (0 unused)
  std::vector<std::string> state_names;
  std::vector<ScanAction> actions;           // 1-based (0 unused)
  std::vector<int> no_delete, no_insert;     // sorted
};

ScannerTables build_scanner_tables(const Language& lang);

// kdlang.h: the tables record of an input language, the control codes that
// drive every manager of the run-time, and the phase driver kdsyntax.
//
// Each input language (unfolded DAG, sentence DAG, regular expression) is one
// static, writable language_tables record generated at build time from its
// description (parser/input/*.lang) by tools/lalr.  The generic machinery
// reads the record: the scanner copies the scanner tables at init, the parse
// driver the parser tables; so one language is active at a time.
//
// Table conventions shared by the generator and the run-time:
//   - int lists and sets are sorted int vectors {count, elements...}
//     (searched with kdgetbit);
//   - the character-class table is indexable from -128 to the last character
//     code; the scanner init writes the End Of File class (2) at -1;
//   - scanner commands and parser actions are 16-bit words (see kdscan.h and
//     kdparse.h for their encodings).
#pragma once

#include <cstdint>

#include "kdcodes.h"


constexpr int KD_TABLES_MAGIC = 52113;

struct language_tables;

// Entry of a manager driven by (code, record): scanner, parser entry.
typedef bool (*kdlang_entry)(int code, language_tables* record);
// Semantic entry: (code, action number) per reduction; the phase codes sent
// by kdsyntax carry no argument (0).  After a global parser recovery it gets
// (-7, number of popped parse-stack entries).
typedef bool (*kdsem_entry)(int code, long arg);

// Scanner action and predicate entry.  An entry with the predicate flag
// starts a predicate list: the entries from it are tried in order until one
// holds; the list ends with an "always" predicate (code 0).
struct kds_action_entry {
  unsigned short next_command;  // command taken after the action / on success
  int code;                     // built-in action or predicate code
  int param;                    // counter number, character, negation
  unsigned char is_builtin;
  unsigned char is_predicate;
};

// Local recovery message: format and the references of its parameters
// (after the title, always the first %s).  For the parser: k >= 0 is the text
// of token k, -j the terminal chosen for the model's j-th element (1-based).
// For the scanner: k >= 0 is character k, -j the character chosen for the
// model's j-th element.
struct kdlocal_mess {
  int param_count;
  const char* format;
  const int* params;
};

// Field 4 of the record: 24 words, copied into the scanner state at init.
struct kdscanner_tables {
  int last_char_code;             // 255
  int terminal_count;             // also the code of "End Of File"
  int rcvr_class_numbers[3];      // model that only deletes, model count, chars looked at
  int class_count;                // classes 1 .. class_count (1: flag column, 2: End Of File)
  int counter_count;              // scanner counters 1 .. counter_count
  int state_count;                // states 1 .. state_count
  struct {
    unsigned char has_scanner_action;
    unsigned char no_comment_store;
  } flags;
  const void* S_is_a_keyword;                   // keyword table (none here)
  const int* S_is_a_generic_terminal;           // int list of the terminals whose text varies
  const unsigned short* const* S_transition_matrix;  // row per state, command per class
  const kds_action_entry* KDS_action_or_prdct_code;  // 1-based
  const char* const* S_adrp;                    // terminal names by code (0 unused)
  const void* reserved15;
  const kdlocal_mess* KDS_local_mess;           // per model (1-based)
  unsigned char* S_char_to_simple_class;        // index -128 .. last_char_code
  const int* S_no_delete;                       // characters never deleted
  const int* S_no_insert;                       // classes never inserted
  const char* const* S_global_mess;             // 1-based
  const int* const* S_lregle;                   // models (1-based): {length, refs...}
  bool (*scanner_action)(int code, int arg);    // null in the three languages
  // Scanner recovery: (-5, state, &class) answers true with the class to go
  // on with; (-10) frees its state.
  bool (*scanner_recovery)(int code, int state, int* cls);
  int (*keyword_check)(const char* text, int length);  // null here
};

// Parser table entries: 16-bit fields.
struct kdbase_entry {
  int16_t default_action;
  int16_t base;    // comb-vector base (> goto offset) or the explicit action
  int16_t second;  // second base, or the code of the explicit action
};
struct kdvector_entry {
  int16_t check;
  int16_t action;
};
struct kdreduction {
  int16_t action;      // action number given to the semantic entry
  int16_t production;  // 0: accept
  int16_t popped;      // state-stack entries removed
  uint16_t goto_word;  // > goto offset: goto offset + non-terminal; else the next action
};

// Field 5 of the record: 23 ints, 15 table words and 5 entries, copied into
// the parser state at init.
struct kdparser_tables {
  int goto_reduce_bound;   // reductions 1 .. this are reached on a non-terminal
  int reduction_bound;     // highest reduction number
  int state_offset;        // action above it: state (action - offset)
  int reserved4;
  int stack_bound;         // states up to it are written on the state stack
  int goto_offset;         // see kdreduction and kdbase_entry
  int recovery_bounds[2];  // longest model, longest right context
  int eof_code;
  int nt_count;
  int prod_count;          // higher productions are parse-time actions
  int reserved12;
  int initial_state;
  int final_state;         // only "End Of File" is accepted there
  int reserved15;
  // models count, tokens of look-ahead the models need, most expected names
  // listed, first model changing the token before the error, last model
  // keeping it, then three unused.
  int recovery_params[8];
  const kdreduction* reductions;     // by reduction number (0 unused)
  const kdbase_entry* t_bases;       // by state (0 unused)
  const kdbase_entry* nt_bases;      // by state (0 unused)
  const kdvector_entry* vector;      // comb vector; entry 0 is index goto offset + 2
  const void* predicate_table;       // null here
  const void* predicate_lists;       // null here
  const void* reserved30;
  const void* reserved31;
  const int* const* P_lregle;        // models (1-based): {length, refs...}
  const int* P_right_ctxt_head;      // per model: first reference of the right context
  const kdlocal_mess* KDP_local_mess;  // per model, then the forced-insertion message
  const int* P_no_delete;            // terminal sets (int lists)
  const int* P_no_insert;
  const char* const* P_global_mess;  // 1-based
  const int* PER_tset;               // key terminals of global recovery
  bool (*scan_it)();                 // reads and appends one token
  bool (*parser_recovery)(int code);
  bool (*parse_time_action)(int code, int action);  // null here
  const void* reserved42;
  kdsem_entry semantic;              // the language's semantic entry (a hook)
};

// Tree tables of the abstract-tree constructor (regular expressions only).
struct kdt_node_info {
  int node_kind;     // kind of the node the production makes (0: none)
  int schema_start;  // first byte of its stack schema; the next entry's start ends it
};
struct KDT_tables {
  const kdt_node_info* KDT_node_info;     // by production, 0 .. prod_count + 1 (sentinel)
  const int16_t (*T_ter_to_node_name)[2];  // by terminal code: leaf kind, unused
  const unsigned char* T_stack_schema;     // parse-stack offsets from the top, right to left
  bool (*tree_pass)(int code);             // the reader's tree pass (a hook)
  const char* const* T_node_name;          // by node kind (0 unused)
};

struct language_tables {
  int magic;
  kdlang_entry scanner;
  kdlang_entry parser;
  kdscanner_tables scanner_tables;
  kdparser_tables parser_tables;
  const char* err_titles[3];   // "", "\001Warning:\t", "\002Error:\t"
  const char* summary_format;  // "%ld warnings and %ld errors are reported."
  const KDT_tables* tree_tables;
  void* reserved;
};

// The three generated languages.
extern language_tables udag_tables;
extern language_tables sdag_tables;
extern language_tables re_tables;

// Phase driver: -3 init, -5 one text, -10 close (see kdlang.cpp).
bool kdsyntax(int code, language_tables* record);

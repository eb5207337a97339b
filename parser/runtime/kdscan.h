// kdscan.h: the table-driven scanner of every input language.
//
// kdscan_it() reads one token from the source manager and appends it to the
// token buffer: its text interned in the string table (string id 1 when the
// text is empty), the position of its first character, and the last comment
// read before it.  Characters map to classes (S_char_to_simple_class); a
// state's row gives, per class, a 16-bit command word:
//
//   bits 15-12 command, 0x800 keep (append the current character to the
//   text), 0x400 next (then read the next character), bits 9-0 argument.
//
//   0 lexical error (scanner recovery, -5), 1 stay in the state, 2 go to
//   state arg, 3/5 token end with keyword check, 4/6 token end with terminal
//   arg (0: the text was a comment or a skip), 9 action or predicate entry
//   arg.  Look-ahead states (7, 8), includes and the commands 10-15 are part
//   of the table format but no language here uses them; this scanner treats
//   them as an internal error.
//
// A lexical error goes to the language's scanner-recovery entry with the
// state and the class; when it answers true the command is taken again at the
// class it returns; when it fails (or there is none) the token becomes
// "End Of File".
//
// Costs: O(1) per character; the text buffer grows by doubling.
#pragma once

#include "kdlang.h"
#include "kdtkn.h"

constexpr int KDS_KEEP = 0x800;
constexpr int KDS_NEXT = 0x400;

struct kdsvar_record {
  kdscanner_tables tables;  // copy of the active record's scanner tables
  int include_depth;
  char* text;               // token text being built
  int text_capacity;
  int text_length;
  int mark;                 // a text length, or -1
  kdsource_index mark_index;
  int mark_previous_char;
  kdtoken token;            // the token being built
  int token_previous_char;
  int erased_keywords;      // unknown keywords erased
  bool no_unknown_keyword_message;
  bool run_builtins;
  bool call_scanner_action;
  bool eval_predicates;
  int* counters;            // 1 .. counter_count
  language_tables* record;  // the active record
};

extern kdsvar_record kdsvar;

bool kdscanner(int code, language_tables* record);
bool kdscan_it();

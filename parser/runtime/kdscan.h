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
//   arg (0: the text was a comment or a skip), 7 go to the look-ahead state
//   arg with the first character after the current one, 8 the same with the
//   next look-ahead character, 9 action or predicate entry arg, 10-15 token
//   end with the token as a scanner action built it.
//
// Look-ahead states (a non-zero class-1 entry in their row) decide on the
// characters after the current one without consuming them: their rows are
// indexed by the class of the character at the look position, and the
// current character stays where it was, so a token ended there ends before
// the looked-at characters and a goto to an ordinary state goes on with the
// current character.
//
// Includes: the built-in action 6 takes the token text as a file name,
// opens it read-only as a plain file and reads it in place: the including
// source and the scanner state are saved and its End Of File, instead of
// ending the input, returns to the including source at the character after
// the include.  There the state is as it was at the include (the token
// being built with its text, the mark, the counters) when the scanner
// action entry gets (-5, the include's parameter); then a new token
// starts.  The comment read before the include went to the included file's
// first token; the one read at its end goes to the next token.  A file that cannot be opened, or an include nested deeper
// than KDS_INCLUDE_DEPTH_MAX, is reported (error title, at the token) and the
// scan goes on in the including source.
//
// A lexical error goes to the language's scanner-recovery entry with the
// state and the class; when it answers true the command is taken again at the
// class it returns; when it fails (or there is none) the token becomes
// "End Of File".
//
// A token text grows up to kds_text_bound bytes.  A longer one, or one
// whose growth the memory refuses, keeps the characters it holds and is
// refused: the scanner says so (at the token, for a longer one; the
// allocator's line, for the memory), the token ends as its state says
// and text_refused tells its reader, which skips the token's sentence.
//
// Costs: O(1) per character; the text buffer grows by doubling.
#pragma once

#include "kdlang.h"
#include "kdtkn.h"

constexpr int KDS_KEEP = 0x800;
constexpr int KDS_NEXT = 0x400;
// Bound of nested includes: a file that includes itself stops there.
constexpr int KDS_INCLUDE_DEPTH_MAX = 64;

// One include: the including source, the included file's stream (opened
// by the scanner), the include's parameter, and the scanner state at the
// include, given back at the included file's end: the token being built
// (its text is the file's name), the mark and the counters.
struct kds_include {
  kdsrcmngr_record source;
  FILE* file;
  int param;
  char* text;               // [text_length + 1], NUL-terminated
  int text_length;
  int mark;
  kdsource_index mark_index;
  int mark_previous_char;
  kdtoken token;
  int token_previous_char;
  int last_token_line;
  int* counters;            // 1 .. counter_count, or null without counters
};

struct kdsvar_record {
  kdscanner_tables tables;  // copy of the active record's scanner tables
  int include_depth;
  char* text;               // token text being built
  size_t text_capacity;     // at most kds_text_bound + 1
  int text_length;          // at most kds_text_bound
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
  // Set by a reader while it reads the rest of a sentence it will refuse:
  // the tokens' texts are not interned (string id 1) and comments are not
  // kept, so that the rest takes no memory.
  bool discards_texts;
  // Set by a reader while it skips the rest of a sentence it abandons: the
  // token text no longer grows either (a token keeps its first characters).
  bool skips_sentence;
  // A token text was refused (KDS_TEXT_TOO_LONG, KDS_TEXT_NO_MEMORY; 0 for
  // none) since the reader last cleared it; the text stops growing.
  int text_refused;
  int last_token_line;      // where the last token read began (0: none yet)
  int* counters;            // 1 .. counter_count
  language_tables* record;  // the active record
  kds_include* include_stack;  // entries 0 .. include_count - 1
  int include_size;            // entries allocated (5 at first, 5 more when full)
  int include_count;           // entries in use
  char** include_names;        // names of the files included, kept until close
  int include_name_count;
  int include_name_size;
};

constexpr int KDS_TEXT_TOO_LONG = 1;
constexpr int KDS_TEXT_NO_MEMORY = 2;

extern kdsvar_record kdsvar;
// The longest token text: the string table's bound.  A test may lower it.
extern size_t kds_text_bound;

bool kdscanner(int code, language_tables* record);
// The "lead" predicate: the last token read began before line `line` (the
// tokens of the input languages lie on one line each), so a character of
// that line read at the start of a token has only blanks, skipped texts
// and mended characters before it on its line.
bool kdscan_is_line_lead(int line);
bool kdscan_it();
// Gives the token text's buffer back down to its first size (no token is
// being built): a sentence too large for the memory left it grown.
void kdscan_release_text();

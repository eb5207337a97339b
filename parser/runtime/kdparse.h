// kdparse.h: the table-driven LALR(1) parse driver and its state.
//
// kdparser reads the parser tables of the active language record, pulls
// tokens from the token buffer (the scanner fills it on demand), keeps a state
// stack and a parse stack of tokens, and calls the language's semantic entry
// once per reduction.  Semantic actions run one token late: the actions
// decided while a token is the look-ahead are executed only when that token
// is shifted, so an error found on the look-ahead leaves the actions of the
// last accepted token undone for the recovery.
//
// Actions are signed 16-bit values: 0 error; positive ones consume the
// look-ahead first; magnitude m: 1 .. reduction bound a reduction, above the
// state offset the state m - offset.  (Predicate lists, the look-ahead walk
// and parse-time actions exist in the table format but no language here
// uses them; this driver does not run them.)
//
// What a semantic action sees (code -5, action number): kdpglobals.reduce is
// the production, the right-hand side is kdpglobals.stack[top - pspl .. top]
// (pspl + 1 entries, -1 for an empty side); a terminal's entry holds its
// token, a non-terminal's entry terminal code 0; kdplocals.ptok_no - 1 is the
// last token of the right-hand side when the reduction consumed it.
//
// Costs: one or two comb-vector probes per action; the stacks grow by
// doubling and are kept for the whole run.
#pragma once

#include "kdlang.h"
#include "kdtkn.h"

struct kdparse_entry {
  kdtoken token;
  int state;
};

struct kdpglobals_record {
  kdparse_entry* stack;
  int reduce;  // production of the reduction being executed
  int top;     // last right-hand entry
  int pspl;    // right-hand length - 1
  int bottom;
};

struct kdplocals_record {
  kdparser_tables tables;   // copy of the active record's parser tables
  language_tables* record;  // the active record
  int recovery_state;       // state at which recovery is asked
  // Token buffer.
  kdtoken** blocks;
  int abs_bound;            // left border + number of blocks
  int left_border;          // block number of the first block held
  int min_kept;             // lowest token kept
  int Mtok_no;              // last token read
  int ptok_no;              // next token put on the parse stack
  int atok_no;              // the look-ahead token
  kdcomment comment;        // the comment store
  int error_count;
  // Mode flags, set by begin.
  bool mode_recovery;       // recovery allowed (on)
  bool mode_stop_in_final;  // stop without error in the final state (off)
  bool mode_semact;         // call semantic actions (on)
  bool mode_parsact;        // call parse-time actions (on)
  bool mode_prdct;          // evaluate predicates (on)
  bool mode_with_do_undo;   // run parse-time actions at reduction time (off)
};

extern kdplocals_record kdplocals;
extern kdpglobals_record kdpglobals;

// The token of a number, read on demand past the last one (past an End Of
// File, copies of it); null below the blocks held.  The tokens already read
// are taken in line: every reader and both recoveries ask for tokens often.
kdtoken* kdget_token_slow(int token_no);
inline kdtoken* kdget_token(int token_no) {
  const kdplocals_record& p = kdplocals;
  if (token_no >= 0 && token_no <= p.Mtok_no) {
    const unsigned n = static_cast<unsigned>(token_no);
    const int block = static_cast<int>(n / KDTKN_BLOCK);
    if (block >= p.left_border) return &p.blocks[block - p.left_border][n % KDTKN_BLOCK];
  }
  return kdget_token_slow(token_no);
}

// Appends a token: the last token number grows by 1.
inline kdtoken* kdtkn_append(const kdtoken& token) {
  kdplocals_record& p = kdplocals;
  const int n = p.Mtok_no + 1;
  const int block = static_cast<int>(static_cast<unsigned>(n) / KDTKN_BLOCK);
  if (block >= p.abs_bound) kdtknzoom(n);
  kdtoken* t = &p.blocks[block - p.left_border][static_cast<unsigned>(n) % KDTKN_BLOCK];
  *t = token;
  p.Mtok_no = n;
  return t;
}

bool kdparser(int code, language_tables* record);
// Doubles the state and parse stacks (which = 0) or the two action stacks (1).
void kdpsature(int which);
// The action of code `code` in the row `base` (t_bases or nt_bases entry).
int kdP_access(const kdbase_entry& base, int code);

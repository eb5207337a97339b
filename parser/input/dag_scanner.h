// dag_scanner.h: the DAG scanner, the entry through which the driver reads
// one input, and the callbacks with which the readers build `idag`.
//
// dag_scanner(-5) resolves the unknown-word options in the dictionary of
// terminal names and runs the reader that `dag_kind` selects: 4 the
// sentence-DAG reader, 8 the unfolded-DAG reader on plain name sequences,
// 2 the unfolded-DAG reader, anything else the regular-expression reader.
// Per sentence a reader calls raz_idag, stores the transitions, then
// after_last_idag_trans, fill_idag_infos (terminal_lookup.h) and
// check_udag, and parses the sentence when all went well.
//
// Storing (store_idag): transitions come grouped by source state in
// increasing order, the targets of one source in non-decreasing order, every
// target after its source and no state beyond the sentence's token count
// plus one.  A transition that breaks these rules gets a located error and
// the whole sentence is rejected (idag_is_rejected): nothing more is stored
// and it is not parsed.  A source state without transitions between two
// others is a dead end (an empty range of transitions).  A second token on
// the last transition's (p, q) joins its token list; a second target of one
// state marks the input as a real DAG.
//
// Costs: storing is O(1) amortised per transition plus the width q - p of
// each new row; after_last_idag_trans is O(transitions + n).
#pragma once

#include "kdlang.h"

// The end-of-input terminal of the grammar the input is coded with: the
// driver installs the compiled grammar's (kdearley_install_hooks); a test
// that installs another grammar sets it together with terminal_dico.
extern int input_end_terminal;
inline int idag_end_terminal() { return input_end_terminal; }

// Unknown-word options resolved in the dictionary for the current input.
struct unknown_word_ids {
  int digits;       // -digits id, 0 when the word is not a dictionary word
  int ciu;          // -Uw id
  int lciu;         // -uw id
  bool has_digits;  // -digits given
  bool has_ciu;     // -Uw given and a dictionary word
  bool has_lciu;    // -uw given and a dictionary word
};
extern unknown_word_ids unknown_words;
// Resolves -digits, -Uw and -uw (whole-word matches only).
void resolve_unknown_word_options();

// -2 open (messages, string table), -3 init, -5 read the input (answers 2
// when an error was counted, 1 a warning, else 0), -11 final; other codes do
// nothing and answer 0.
int dag_scanner(int code);

// The regular-expression reader (re_reader.h); null refuses such input.
extern int (*read_a_re_hook)();

// Callbacks of the readers.
void store_idag(int p, int token, int q);
// The refusals of store_idag and after_last_idag_trans, told as well for
// the transitions that a reader checks without keeping them.
#define IDAG_STATE_ZERO "State 0 in the transition %s -> %s: states are numbered from 1; sentence skipped."
#define IDAG_NOT_LATER "The transition %s -> %s does not go to a later state; sentence skipped."
#define IDAG_OUT_OF_RANGE "The state %s is out of range: this sentence has at most %ld states; sentence skipped."
#define IDAG_SOURCE_ORDER "The transitions of state %s come after those of state %d; sentence skipped."
#define IDAG_TARGET_ORDER "The transition %s -> %s comes after the transition %d -> %d; sentence skipped."
#define IDAG_AFTER_FINAL \
  "The state %d lies after the final state %d (the target of the last transition); sentence skipped."
// The texts of the states p and q as the input wrote them, for the messages
// of the next store_idag: a reader that read them sets both before the call
// (a number too large for an int reaches store_idag saturated, and the
// message must show what was written).  store_idag clears them.
extern const char* idag_written_states[2];
void store_sdag_trans(int p, int stack_index, int q);
int after_last_idag_trans();  // the final state n, 0 when the sentence is rejected
int check_udag();             // 0, or 7 when the sentence exceeds -mis
// The states and (transition, terminal) pairs of the part of a sentence
// that its reader read without keeping it, once the sentence was sure to
// exceed -mis (0 otherwise): check_udag counts them with idag's own and
// refuses the sentence.  The tokens not kept (raz_idag's state bound counts
// them) and, for an unfolded DAG, the final state of the sentence as
// written (after_last_idag_trans checks the states kept against it; 0 when
// the reader kept its end).
extern long idag_unread_states, idag_unread_pairs, idag_unread_tokens;
extern int idag_unread_final;
long idag_state_bound();  // the highest state the current sentence may use
void raz_idag();              // frees idag and allocates it for the tokens read
// Parse entry of plain name sequences: -5 chains the sentence's words as
// transitions i -> i+1 (begin and end lines only separate sentences); other
// codes go to kdparser.
bool string_parser(int code, language_tables* record);

// Set by a state with transitions to two targets; cleared at init.
extern bool idag_is_a_dag;

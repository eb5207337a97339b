// idag.h: the input DAG of one sentence, `idag`.
//
// Every sentence read by the input readers becomes the single global `idag`:
// states 1 .. n, transitions pq from a state p to a larger state q, each
// labelled by one or more input tokens, each token carrying the grammar
// terminals its text stands for.  The readers fill it through the DAG
// scanner's callbacks (dag_scanner.h) and the terminal lookup
// (terminal_lookup.h); the Earley side reads it; the derived views of
// idag_index.h are built on demand.
//
// Counted stacks are int arrays whose entry 0 is the count (the top) and
// entry -1 the capacity; they grow by doubling.  The transitions of p are
//   state_to_first_transition[p] <= pq < state_to_first_transition[p+1],
// transition_to_target[pq] is q, and the terminals of pq are the list
//   [count, t1 .. tcount] starting at
//   transition_terminal_lists[transition_to_terminal_list[pq]].
// A transition's tokens: transition_to_token[pq] > 0 is its single token;
// -k is the token list [count, tokens ...] at token_lists[k] (count 0 for a
// sentence-DAG position none of whose forms is known).
//
// The record is rebuilt at the start of every sentence and freed at the end
// of the input.  Its blocks come from the per-sentence allocators, so an
// abandoned sentence frees them with its memory signature.
#pragma once

#include "X.h"
#include "kdba.h"
#include "kdbm.h"
#include "kdstack.h"

struct idag_record {
  int init_state;                 // 1
  int final_state;                // n: the target of the last stored transition
  int last_tok;                   // number of the sentence's end token
  int last_tok_with_repairs;      // last_tok, raised by each repair token
  int end_terminal;               // the grammar's end-of-input terminal
  int kind;                       // dag_kind when some state has two targets, else KD_INPUT_STRING
  int terminal_transition_count;  // (transition, terminal) pairs
  int input_terminal_count;       // distinct terminals of the sentence + 1
  int final_state_bits;           // kdlast_bit(n): shift packing a state pair into one key
  int transition_count;           // transitions + 1 (the sentinel)
  int* state_to_row;              // per source state: index of its row in `rows`, 0 = none
  int state_room;                 // entries of state_to_row (and state_to_head_word): states 0 .. room - 1
  int* rows;                      // counted stack: row of p = [largest q, pq' for q' = p+1 .. q, or 0]
  int* state_to_first_transition; // entry 0: source states stored; entry n: the sentinel
  int* transition_to_target;      // entry 0: transition count; the sentinel's target is 0
  int* transition_to_token;       // a token number, or minus a list index in token_lists
  int* token_lists;               // counted stack of lists [count, tokens]
  int* transition_to_terminal_list;      // index in transition_terminal_lists
  int* transition_terminal_lists;        // counted stack of lists [count, terminals]
  int* saved_transition_terminal_lists;  // compiled codes, kept while the lexicalizer recodes
  int* token_to_terminal_list;           // index in token_terminal_lists
  int* token_terminal_lists;             // counted stack of lists [count, terminals]
  int* state_to_ending_transitions_hd;   // per state q: start of its list in the next field
  int* state_to_ending_transitions;      // lists [count, transitions ending in q]
  int* transition_to_source;             // entry 0: transition count
  int* terminal_transition_to_transition;  // per position of transition_terminal_lists
  int* state_to_head_word;               // sentence-DAG input: string id of the word at p
  int** state_terminal_to_targets;       // optional: per state, per terminal, targets
  int** state_terminal_to_sources;       // optional: per state, per terminal, sources
  KDBA input_terminal_set;        // terminals of the sentence, the end terminal included
  KDBA saved_input_terminal_set;  // compiled codes, kept while the lexicalizer recodes
  KDBM reachability;              // (n+1) x (n+1): p reaches q
  KDBM inside_terminal_sets;      // optional: terminal numbers inside each range
  X_header* terminal_numbering;   // optional: "global_t2inside_t"
  X_header* range_numbering;      // optional: "ranges"
};

extern idag_record idag;
// The sentence's final state, as the DAG scanner set it; the reducer lowers
// it by one (the forest's root spans 1 .. n+1).
extern int n;

// Zeroes the record (registering it for reset when signature mode is on)
// and allocates it for a sentence of `size` tokens; `is_sdag` adds the
// head-word array of sentence-DAG input.
void idag_alloc(int size, bool is_sdag);
// Makes state_to_row (and state_to_head_word when allocated) hold state
// `state`, the new entries zeroed: a transition's source may lie past the
// tokens kept of a sentence read past -mis, and the final state past every
// source.
void idag_reserve_state(int state);
// Frees every allocated field of `record`; nothing when it holds none.
void idag_free(idag_record* record);

inline int idag_first_transition(int p) { return idag.state_to_first_transition[p]; }
inline int idag_target(int pq) { return idag.transition_to_target[pq]; }
inline const int* idag_terminals(int pq) {
  return idag.transition_terminal_lists + idag.transition_to_terminal_list[pq];
}
// The tokens of pq: count in *count, tokens from the answer on.
inline const int* idag_tokens(int pq, int* count) {
  const int* slot = idag.transition_to_token + pq;
  if (*slot >= 0) {
    *count = *slot > 0 ? 1 : 0;
    return slot;
  }
  const int* list = idag.token_lists + -*slot;
  *count = list[0];
  return list + 1;
}

// Set when the current sentence was rejected (ill-formed transitions, an
// empty DAG, ...); cleared by raz_idag.
extern bool idag_is_rejected;
// Prints a located error at the token's position (the active language's
// error title) and rejects the sentence.
void idag_reject(int token, const char* format, ...) __attribute__((format(printf, 2, 3)));
// A located message of the given severity (1 warning, 2 error) at the token.
void idag_message(int token, int severity, const char* format, ...) __attribute__((format(printf, 3, 4)));

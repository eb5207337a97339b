// fsa_core.h: conventions of the automata library and the list-form
// deterministic automaton kddfa_struct with its lookup.
//
// Automata run over positive int labels (terminal codes, token numbers,
// character codes); states are numbered from 1.  Most operations take an
// automaton as callbacks; dictionaries keep the stored list form below, from
// which the comb vector (dico.h) is built.
//
// List form.  Every array carries a capacity word just before entry 0
// (arr[-1]) and its entry count in entry 0; appends double the capacity.
//   states[s], s = 1 .. last_state + 1: (index in next_state_list of s's
//       first entry) * 2 + final flag; entry last_state + 1 closes state
//       last_state.
//   next_state_list, per state s, from states[s] / 2 up to states[s+1] / 2:
//       [-identifier]       s is final and its word carries an identifier
//       [-tail identifier]  exactly one longer word goes on through s
//       label list index    index in trans_list of [k, label_1 .. label_k]
//       k next entries      > 0 a state; 0 a final state without transitions
//                           whose identifier is not stored here; -i the same
//                           with identifier i.  Such final states without
//                           transitions are never states of their own.
//   trans_list: label lists, sorted ascending, shared by every state with
//       the same labels.
// A final state with no identifier stands for identifier 1 ("found").
//
// Lookup (kddfa_seek): one binary search per symbol, no allocation.
//
//   kddfa_struct a;  ...built by word_tree2kddfa (word_tree.h)...
//   int len = 3;
//   int id = kddfa_seek_a_string(&a, "abc", &len);  // 7 and len 0 if abc is a word
//
// Results: > 0 an identifier with *length the symbols left after the
// matched prefix (0: the whole text is a word); < 0 minus the identifier of
// a final state at which the walk stopped with symbols left; 0 no word.
#pragma once

#include <cstdint>
#include <cstdio>

#include "kdstack.h"

// The names the generated source text of automata is written with
// (kddfa2c, kddfa_packed2c, kddfa_comb2c): its tables' element types and
// its flags, so that the text compiles wherever this header is included.
typedef int32_t KDINT;
typedef uint32_t KDUINT;
#define KDTRUE 1
#define KDFALSE 0

// How lookups fetch symbols: one place forwards per symbol, or backwards
// when from_left_to_right is false.
struct kdfsa_walk {
  bool from_left_to_right;
  const void* ptr;
};
typedef int (*kdfsa_next_symb)(kdfsa_walk* walk);

int string_get_next_symb(kdfsa_walk* walk);  // one unsigned byte
int word_get_next_symb(kdfsa_walk* walk);    // one int

struct kddfa_struct {
  int init_state;
  int last_state;
  int number_of_out_trans;
  int final_state_nb;
  int max_path_lgth;
  int max_arity;
  int max_t_val;
  const char* name;
  FILE* stats;
  int* states;
  int* next_state_list;
  int* trans_list;
  bool is_static;
  bool is_a_dag;
  kdfsa_walk walk;
};

void kddfa_alloc(kddfa_struct* automaton, int expected_states, int expected_trans, const char* name,
                 FILE* stats);
void kddfa_free(kddfa_struct* automaton);
// Delivers state s to fill: for a final state first (s, -identifier, 0),
// or (s, -1, 0) without one; then each transition (s, label, next entry) in
// label order.  A tail identifier is not delivered.  Stops when fill
// returns false.
void kddfa_extract_trans(kddfa_struct* automaton, int state,
                         bool (*fill)(kddfa_struct* automaton, int state, int label, int next));
int kddfa_seek(kddfa_struct* automaton, kdfsa_next_symb next, int* length);
int kddfa_seek_a_string(kddfa_struct* automaton, const char* text, int* length);
int kddfa_seek_a_word(kddfa_struct* automaton, int* word);  // word[0] = length, updated

// Token code of the end-of-DAG marker of the input languages.
int get_eodag_code();

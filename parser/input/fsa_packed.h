// fsa_packed.h: the packed form of a list-form automaton, and the generated
// source text of both forms.
//
// The packed form squeezes a list-form automaton (fsa_core.h) into one array
// of words, `delta`: every state is a header followed by its sorted
// transition words, each holding its label, a stop bit, an identifier bit
// and its target.  With t = kdlast_bit(max_t_val):
//   t_mask = 2^t - 1 (label bits), stop_mask = 2^t, id_mask = 2^(t+1),
//   base_shift = t + 2; a word's value is the word >> base_shift.
// Words of a state, from its position (the index of its first entry in the
// list form's next_state_list, so both forms have the same size):
//   own identifier (final, with one)   stop + id mask + identifier as value
//   tail identifier                     id mask + tail identifier as value
//   count                               (stop when final without an identifier
//                                       word) + transition count as value
//   one per transition, label order     label + target position as value; to a
//                                       final state without transitions: stop +
//                                       label (+ id mask + identifier as value)
// Lookups answer exactly as the list form's (kddfa_seek) with one binary
// search per symbol over the state's transition words.
//
//   kddfa_packed_struct p;
//   kddfa2kddfa_packed(&list_form, &p, "words", nullptr);  // frees list_form
//   int len = 3, id = kddfa_packed_seek_a_string(&p, "abc", &len);
#pragma once

#include <cstdint>
#include <cstdio>

#include "fsa_core.h"

struct kddfa_packed_struct {
  int init_state;
  int last_state;
  int number_of_out_trans;
  int final_state_nb;
  int max_path_lgth;
  int max_arity;
  int max_t_val;
  int base_shift;
  int stop_mask;
  int t_mask;
  int id_mask;
  const char* name;
  FILE* stats;
  uint32_t* delta;  // entry 0 = number of words
  bool is_static;
  bool is_a_dag;
  kdfsa_walk walk;
};

// Builds the packed form and frees the list form.  A value that does not fit
// above base_shift: kdtrap("fsa_mngr", "kddfa2kddfa_packed").
void kddfa2kddfa_packed(kddfa_struct* automaton, kddfa_packed_struct* packed, const char* name, FILE* stats);
int kddfa_packed_seek(kddfa_packed_struct* packed, kdfsa_next_symb next, int* length);
int kddfa_packed_seek_a_word(kddfa_packed_struct* packed, int* word);
int kddfa_packed_seek_a_string(kddfa_packed_struct* packed, const char* text, int* length);
void kddfa_packed_free(kddfa_packed_struct* packed);

// Generated C source text of the two forms: the tables (static, prefixed
// with name; the packed words as KDUINT, the list form's as KDINT) and the
// record `name` (is_static puts "static " before it; it always says
// is_static).  The text compiles after this header.
void kddfa2c(const kddfa_struct* automaton, FILE* out, const char* name, bool is_static);
void kddfa_packed2c(const kddfa_packed_struct* packed, FILE* out, const char* name, bool is_static);

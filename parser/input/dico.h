// dico.h: comb-vector dictionaries, the parser's lookup of terminal names.
//
// A comb packs a deterministic acyclic automaton over bytes into one array
// of 32-bit slots.  Each state owns a row of slots indexed by character
// class (its base + class); rows of different states interleave, and a slot
// is valid for a state only when its class bits equal the class looked for,
// so a lookup reads one or two slots per character and allocates nothing.
//
// Slot: k class bits (class_mask), then the stop bit (stop_mask), then the
// value from bit base_shift = k + 1 on.  For a state whose row starts at b:
//   b + 0  class 0, stop set: the state is final, value = its identifier;
//          class 0, stop clear, value t != 0: not final, t is the identifier
//          of the only word that goes on through it (its tail identifier)
//   b + 1  class 1: tail identifier of a final state
//   b + 2  class 2: the rest of the state's transitions are in the shared
//          row whose base is the value
//   b + c  class c >= 3: stop clear, a transition to the state at base
//          value; stop set, a transition to a final state without
//          transitions, value = its identifier (0: the tail identifier
//          recorded on the path)
// Characters that occur get classes 3, 4, ... in increasing code; every
// other byte has class 0.
//
//   int len = 4;
//   int id = kddfa_comb_seek_a_string(terminal_dico, "t113", &len);
//   if (id != 0 && len == 0) ...  the whole text is the name of terminal id
//
// The result is the identifier of the longest prefix that is a word (0 when
// none) and *length the characters after it; a caller accepts a match only
// when the result is non-zero and the remaining length 0.
#pragma once

#include <cstdint>
#include <cstdio>

#include "fsa_core.h"

typedef int32_t KDINT;
typedef uint32_t KDUINT;
#define KDTRUE 1
#define KDFALSE 0

struct kddfa_comb {
  int max;        // index of the last slot; 0 for the empty automaton
  int init_base;  // the initial state's base, shifted by base_shift
  int class_mask;
  int stop_mask;
  int base_shift;
  const unsigned char* char2class;  // 256 entries
  const KDUINT* comb_vector;        // max + 1 slots
  bool is_static;
  bool is_a_dag;
  const int* base2stack;              // optional: per base, index in char_stack_list
  const unsigned char* char_stack_list;  // optional: per state, count then characters
  int char_stack_list_top;
  const char* name;
  FILE* stats;
  kdfsa_walk walk;  // initial walk: direction of the lookups
};

// The compiled dictionary of the grammar's terminal names (generated).
extern const kddfa_comb kddfa_comb_inflected_form;

// Lookups.  The comb is never written: each lookup walks with a copy of its
// walk state, so a compiled comb stays read-only data.
int kddfa_comb_seek(const kddfa_comb* comb, kdfsa_walk* walk, kdfsa_next_symb next, int* length);
int kddfa_comb_seek_a_string(const kddfa_comb* comb, const char* text, int* length);
int kddfa_comb_seek_a_word(const kddfa_comb* comb, int* word);  // word[0] = length, updated
// Whole-text lookup: the identifier of the `length` characters of text when
// the whole text is a word, 0 otherwise (and for a negative length), as
// kddfa_comb_seek_a_string would answer with nothing left.  The walk reads
// one slot per character (two through a shared row) and the final state's
// slot, and keeps no tail identifier: the rare text whose answer is a tail
// identifier is walked again the longest-prefix way.
int kddfa_comb_seek_whole_string(const kddfa_comb* comb, const char* text, int length);

// Builds comb from a list-form automaton: kind 0 places every state's row by
// first fit; kind 1 also moves transitions that several states of one label
// list share (same class, same next state) into shared rows reached through
// class 2; kind 2 is kind 0 plus base2stack and char_stack_list.  Every step
// states the first-fit search restarts from the highest slot in use (step <=
// 0: never).  Cost: first fit is linear in the slots tried per state.
void kddfa2comb_vector(const kddfa_struct* automaton, int kind, int step, kddfa_comb* comb);
void kddfa_comb_free(kddfa_comb* comb);
// Writes comb as C++ source defining `name` (default "kddfa_comb_dico_hd"),
// its arrays static const; is_static puts "static " before the record.
void kddfa_comb2c(const kddfa_comb* comb, FILE* stream, const char* name, bool is_static);

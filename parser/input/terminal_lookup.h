// terminal_lookup.h: token texts to terminal codes, and the terminal lists
// of a sentence's idag.
//
// string2dico_id looks a text up in the dictionary of terminal names
// (terminal_dico); the first of these that succeeds answers:
//   1. the whole text;
//   2. with -tl, its lower-cased copy (only when a character changes);
//   3. with -tu, its upper-cased copy (the same);
//   4. a text "prefix__suffix" (the last "__") whose prefix is a name: the
//      prefix's id, *out = the suffix's id when the suffix is a name, or -1
//      when the suffix ends with "*" (a component string, kept for the
//      caller);
//   5. with -digits, a text that reads as a non-zero decimal integer: the
//      -digits word's id;
//   6. with -Uw or -uw: the -uw id when the first character is unchanged by
//      lower-casing, else the -Uw id.
// Case maps (KDL, KDU) cover ASCII and the Latin-1 letters 192-222 and
// 224-254 (except 215 and 247).
//
//   int out = 0;
//   int t = string2dico_id(0, "T113", 4, &out);  // with -tl: the id of "t113"
//
// fill_idag_infos, once per sentence after the last transition, fills each
// transition's and each token's terminal list and the input terminal set,
// and sets every token's terminal code.  An unknown word of an unfolded DAG
// or a plain sequence gets the warning "Unknown word" and terminal 0; an
// unknown alternative of a sentence-DAG position is dropped silently (a
// position with no known alternative keeps its transition with an empty
// token list and an empty terminal list).  A token whose text is the end
// marker's name, END_MARKER_NAME, stands for the end terminal: on a
// transition into the final state it puts that terminal on its lists;
// anywhere else it refuses the sentence (END_MARKER_MISPLACED, the regular
// expressions' reader refusing such a word too).  A sentence-DAG form of
// that text is looked up as any other.
//
// Costs: a lookup is O(length) per step tried; filling is O(tokens +
// terminal transitions).
#pragma once

#include "dico.h"
#include "kdsrc.h"

// The dictionary of terminal names in force: the compiled-in one
// (kddfa_comb_inflected_form) until a test installs another.
extern const kddfa_comb* terminal_dico;

// The end marker's name, and the message that refuses a sentence where it
// stands anywhere but at the end.
#define KD_END_MARKER_NAME "_End_Of_Sentence_"
constexpr const char END_MARKER_NAME[] = KD_END_MARKER_NAME;
constexpr const char END_MARKER_MISPLACED[] =
    "The word \"" KD_END_MARKER_NAME "\" is the end-of-sentence marker, which may only end a sentence; "
    "sentence skipped.";

extern const unsigned char KDL[256];
extern const unsigned char KDU[256];

int string2dico_id(int dictionary, const char* text, int length, int* out);
// Where the component string of the last lookup that found one starts, and
// its length.
extern const char* component_string;
extern int component_string_length;
// The refusal of a word that ends with a component string: its quote, then
// the length and the text of the component string.
#define COMPONENT_STRING_REFUSED \
  "The word \"%s\" ends with the component string \"%.*s\", which a sentence cannot hold; sentence skipped."

void fill_idag_infos();
// Appends the repair token "_error__<form>" (its terminal: that of "_error")
// after the last token and raises idag.last_tok_with_repairs; answers its
// number.
int put_repair_tok(const char* form, char* comment, kdsource_index position);

// The lookup's scratch copy, kept for one input.
void lookup_scratch_alloc();
void lookup_scratch_free();

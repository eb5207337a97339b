// compiled_grammar.h: the record layouts of the compiled grammar and the
// compiled-in instances.
//
// The grammar is compiled ahead of time (tools/grammar) into read-only
// tables.  Parser code reaches them only through these records: the forest
// record's grammar part is a copy of a kdgrammar_tables, the lexicalizer
// reads lexicalizer_tables, the n-best module logprob_tables and the input
// side terminal_dico.  A test installs a grammar compiled from inline text
// (tools/grammar/grammar_compiler.h) by pointing these at its records.
//
// Symbols: non-terminals are 1 .. nt_nb, 1 being the axiom "AXIOM";
// terminals are 1 .. -minus_t_nb, the highest being the end-of-input
// terminal "END OF FILE".  In item tables a terminal t is written -t, a
// non-terminal A as A, and 0 ends a production.
//
// Items: production p owns items prolon[p] .. prolon[p+1]-1, the last one
// holding 0.  Item 0 holds -EOF; production 0 is items 1 .. 3 =
// [AXIOM, -EOF, 0], so the input reads as EOF AXIOM EOF; prolon[0] = 1,
// lhs[0] = 0 and prolon[prod_nb+1] = item_nb+1.
//
// Occurrences: numpd[0] = 0; A's list, from npd[A], holds in increasing
// order the items at which A occurs in a right side (item 1 of production 0
// included in AXIOM's list) and ends with 0; npd[nt_nb+1] is one past the
// last list.
// Productions by left side: A's productions are numpg[npg[A]] ..
// numpg[npg[A+1]-1], increasing; numpg[0] = numpg[prod_nb+1] = 0.
// Bit sets (BVIDE, multiple_t_prod_set, unlexicalized_prod_set) are KDBA
// words: word 0 the length in bits, bit i in word 1 + i/32 at i%32.
#pragma once

#include <cstdint>

#include "dico.h"

struct XxY_header;

// The grammar part of the forest record, field for field.
struct kdgrammar_tables {
  int grammar_stamp;   // construction time of the tables (seconds since 1970); not read
  int prod_nb;         // highest production number
  int minus_t_nb;      // minus the highest terminal code (the end-of-input terminal)
  int nt_nb;           // highest non-terminal code
  int item_nb;         // highest item index
  int rhs_nt_bound;    // largest number of non-terminals in one right side
  int rhs_lgth_bound;  // largest right-side length
  const int* lispro;   // [item_nb+1] symbol at each item
  const int* prolis;   // [item_nb+1] production of each item
  const int* prolon;   // [prod_nb+2] first item of each production
  const int* lhs;      // [prod_nb+1] left side of each production
  const int* npd;      // [nt_nb+2] start of each non-terminal's list in numpd
  const int* numpd;    // 0-terminated occurrence lists
  const void* reserved[4];
  const int* npg;             // [nt_nb+2] start of each non-terminal's group in numpg
  const int* numpg;           // [prod_nb+2] productions grouped by left side
  const char* const* ntstring;  // [nt_nb+1] names; entry 0 empty
  const char* const* tstring;   // [-minus_t_nb+1] names; entry 0 empty, the last "END OF FILE"
  const uint32_t* BVIDE;        // [nt_nb+1 bits] nullable non-terminals
};

// The lexicalizer's index tables.
//
// t2prod_hd/t2prod_list: the productions holding terminal t are
// t2prod_list[t2prod_hd[t]] .. t2prod_list[t2prod_hd[t+1]-1], increasing,
// each once however often t occurs in it; t2prod_list[0] is unused and
// production 0 stands under no terminal.
//
// segment, per item, for the right-side sequence check: a production whose
// right side X1 .. Xn has n >= 2 symbols is one segment; the item of X1
// holds the segment's slot, the item of Xn holds -1, every other item 0.
// Slots number the distinct symbol sequences 1, 2, ... in order of first
// appearance, so two productions carry the same slot exactly when their
// right sides are the same sequence.  A list area indexed by slot needs
// segment_area_size entries.
struct kdlexicalizer_tables {
  const int* t2prod_hd;    // [-minus_t_nb+2]
  const int* t2prod_list;  // [t2prod_hd[-minus_t_nb+1]]
  const uint32_t* multiple_t_prod_set;     // [prod_nb+1 bits] two or more terminal occurrences
  const uint32_t* unlexicalized_prod_set;  // [prod_nb+1 bits] no terminal (empty productions included)
  const int* segment;                      // [item_nb+1]
  int segment_area_size;
};

// One table of the n-best module's contextual levels (nbest.h): the pairs
// it knows, numbered by `keys`, and the log10 weight of each pair number.
// A pair number p is an entry when 0 < p <= XxY_top(*keys) and
// p < logprob_nb; a table without keys has no entry.
struct kdcontext_table {
  const XxY_header* keys;
  const double* logprobs;  // [logprob_nb]
  int logprob_nb;
};

// The context tables of the contextual levels.  Extended productions
// number the pairs (production, eval) of `eprod.keys`, eval being a Pij's
// bit string over its nullable right-hand non-terminals (1: not empty); the
// other tables weigh an extended production in the context of its parent
// Pij: by the parent's non-terminal (level 2), production (3), extended
// production (4) or full context (5), a number that `full_ctxt` gives to a
// pair (parent extended production, right-hand position).  The root's
// parent counts as extended production 1, non-terminal and production 0.
struct kdcontext_tables {
  kdcontext_table eprod;            // level 1: (production, eval) -> eprod; weight per eprod
  kdcontext_table A_ctxt;           // level 2: (parent non-terminal, eprod)
  kdcontext_table prod_ctxt;        // level 3: (parent production, eprod)
  kdcontext_table eprod_ctxt;       // level 4: (parent eprod, eprod)
  const XxY_header* full_ctxt;      // (parent eprod, position) -> full context
  kdcontext_table full_ctxt_eprod;  // level 5: (full context, eprod)
};

// One log10 probability per production (entry 0 unused), and the counts
// the table was made for, checked against the grammar at start-up; and the
// context tables, null when there are none (the compiled grammar has none,
// so every contextual level backs off to the production weights).
struct kdlogprob_tables {
  const double* prod2logprobs;
  int logprobs_prod_nb;
  int logprobs_nt_nb;
  const kdcontext_tables* context;
};

// Generated from the grammar named by the build (PARSER_GRAMMAR).
extern const kdgrammar_tables compiled_grammar_tables;
extern const kdlexicalizer_tables compiled_lexicalizer_tables;
extern const kdlogprob_tables compiled_logprob_tables;
extern const char* const compiled_grammar_source;  // path of the source they were compiled from

// The tables in force; they start at the compiled-in ones.
extern const kdlexicalizer_tables* lexicalizer_tables;
extern const kdlogprob_tables* logprob_tables;

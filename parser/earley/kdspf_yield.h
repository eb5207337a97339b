// kdspf_yield.h: token labels of terminal instances and the forest's yield
// automaton.
//
// Label of a terminal instance (Tij).  Each input token of the Tij gives
//   [comment " "] form "__" terminal [" " [annotation comment " "] "[|" number "|]"]
// where the comment is the Tij's merged comment (Tpq2comment) or else the
// token's own, the form has a backslash before each of %()[]{|\ and the
// annotation is the number token that follows the form (sentence DAGs).  A
// form that already ends with "__" and the terminal's name is written as it
// is.  With one token the label is that token's part; with several,
// "(" part " | " part ... ")".  A repair Tij has no form part.
//
// Yield automaton.  The yields of the forest's trees (the token sequences
// they cover) form a finite language; spf_yield2dfa prints its minimal
// deterministic automaton, each transition labelled by a Tij label:
//   udag_wanted  "##DAG BEGIN", one "from\tlabel\tto" line per transition,
//                "##DAG END" -- an unfolded DAG that can be parsed again;
//   otherwise    the language as one regular expression line (needs the
//                DAG-to-expression printer of the automata library).
// An empty forest prints "##DAG BEGIN\n##DAG END" or "% empty DAG".
//
// Construction: one top-down pass labels every Tij below the root and
// counts the uses of each Aij; one bottom-up pass builds per Aij an automaton
// of its yields (a Tij is one transition, a production the concatenation of
// its parts, an Aij the union of its productions).  A shared Aij's automaton
// is copied for every use but its last, after being minimised when it has
// more than 12 transitions; an Aij's automaton is minimised when it grows
// beyond 100.  States are numbered in topological order (1 the initial
// state, the highest the final state), so equal languages print equally.
// Cost: linear in the forest for unambiguous parts; the copies make it
// exponential in the worst case, which the minimisations keep in check for
// the lattice-shaped yields that forests have in practice.
#pragma once

#include <cstdio>

#include "varstr.h"

// Appends the form of a token read as Tij, then "__" and the terminal's name.
varstr* spf_concat_ff_tstr(varstr* vstr, const char* form, int Tij);
// The form is longer than the name plus 2 and ends with "__" and the name.
bool spf_is_a_suffix(const char* form, const char* name, int form_length, int name_length);
// Appends the label part of one input token of Tij (see above).
varstr* spf_tok_no2varstr_catenate(varstr* vstr, int Tij, int token);
// Appends the label of Tij (every token of it).
varstr* spf_Tpq2varstr_catenate(varstr* vstr, int Tij);
// Attaches the text of an input range (p, q) that a repair replaced to
// the Tij next to it: those starting at q, or, when q is the final state,
// those ending at p.  The text goes in front of each one's comment (two
// brace comments merge into one); the text itself is left unchanged.
void spf_complete_Tpq2comment(varstr* text, int p, int q);

// Prints the yield automaton of the current forest on `stream` (see above).
void spf_yield2dfa(FILE* stream, bool udag_wanted);

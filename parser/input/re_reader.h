// re_reader.h: the regular-expression reader.
//
// Every input line is one regular expression over terminal names (re.lang):
// juxtaposition, "|", "?" and parentheses; "*" and "+" are refused, because
// the sentence must be a DAG.  A word may carry a number annotation
// "[|0.7|]" after a blank.  Per line the reader
//   1. reads the tokens up to the end of the line and parses them, which
//      builds the abstract tree (kdatc.h) and nothing else;
//   2. runs the tree pass: positions numbered left to right, nullable,
//      firstpos, lastpos and followpos, then (with the driver's option
//      word) the position-set DFA, its states renumbered by their position
//      lists, handed transition by transition to the automaton side;
//   3. there (prelude_re, store_re, postlude_re) makes one new token per
//      transition (its comment merged from the positions it stands for, the
//      first one's annotation copied right after it), minimises and
//      normalises the automaton (fsa_dfa.h) into `idag` through store_idag,
//      and parses the sentence.
// A line with a syntax error that the recovery could not repair, whose DAG
// is refused, or with a star or a plus (an error each) is not parsed:
// "% Abandoned sentence was here" goes to the standard output instead, and
// the next line is read.
//
// Bounds: an expression of more than RE_MAX_POSITIONS words is refused with
// a message (the position sets are bit arrays, quadratic in the words), and
// so is one whose parentheses nest more than RE_MAX_NESTING deep (each open
// group holds its token, its parse-stack entries and its tree node until it
// closes: unbounded, a few bytes of input could cost some 70 bytes each).
// Both are told while the line is scanned: the rest of the line is read
// without being kept.  Every pass over the tree and over the automaton is
// iterative, so an expression nested up to the bound costs no stack.  Costs: the followpos construction is
// O(positions^2 / 32) words per pass; the DFA O(states x positions); the
// position automaton O(positions^2), the empty-transition one O(nodes).
#pragma once

#include "fsa_dfa.h"
#include "kdlang.h"
#include "kdtkn.h"

constexpr int RE_MAX_POSITIONS = 8192;
constexpr int RE_MAX_NESTING = 1000;

// The option word of read_a_re.  The tree pass builds the automaton of the
// first construction bit set, in this order:
//   1  an automaton with empty transitions, one state per leaf end (its
//      states are sized by a first pass over the tree);
//   2  the position automaton: the positions of firstpos(root) share state
//      1, every other position has its own state;
//   4  the position-set DFA, states numbered in creation order ...
//   32 ... or, with this bit, by their position lists.
// Bit 8 reports every star and plus as an error.  Whatever the bits, an
// expression with a star or a plus is not a DAG: the prelude is told so and
// the sentence builds nothing more.  The driver reads with 44.
enum {
  RE_EMPTY_TRANSITIONS = 1,
  RE_POSITION_AUTOMATON = 2,
  RE_POSITION_SET_DFA = 4,
  RE_REJECT_CYCLES = 8,
  RE_RENUMBER_BY_POSITIONS = 32,
  RE_DRIVER_OPTIONS = RE_POSITION_SET_DFA | RE_REJECT_CYCLES | RE_RENUMBER_BY_POSITIONS,
};

// The automaton side, called by the tree pass of every sentence.
// prelude(is_a_dag, end_label, size, position_count, kind): before the
//   first transition (kind: the construction bit, 1, 2 or 4); size is a hint
//   for the transition table.  Not a DAG: called with false, nothing follows.
// store(source, tokens, annotations, count, label, target): one transition;
//   tokens[0 .. count - 1] are the expression's tokens it stands for (the
//   leaves of one label that a DFA state reaches at once), annotations[k] the
//   annotation token after tokens[k] or null.  An empty transition has
//   count 0 and label 0.  The end-of-sentence label leads to the final state.
// postlude(kind) -> 0 when the sentence may be parsed.
typedef void (*re_prelude)(bool is_a_dag, int end_label, int size, int position_count, int kind);
typedef void (*re_store)(int source, const kdtoken* const* tokens, const kdtoken* const* annotations, int count,
                         int label, int target);
typedef int (*re_postlude)(int kind);

// The reader over the current source: answers 2 when an error was counted,
// 1 a warning, else 0.
int read_a_re(re_prelude prelude, re_store store, re_postlude postlude, int options);
// read_a_re(prelude_re, store_re, postlude_re, RE_DRIVER_OPTIONS): the DAG
// scanner's read_a_re_hook.
int read_a_re();
bool kdparser_re_tcut(int code, language_tables* record);
// The tree pass of re.lang's tree tables: -3 enlarges the nodes, -5 builds
// the sentence.
bool re_smp(int code);

// The automaton side that builds `idag`.  prelude_re does nothing when the
// expression is not a DAG (the reader abandons that sentence); otherwise it
// starts the sentence's transition table ("nfsa_hd", source x token x
// target) and forgets the expression's token numbers: store_re appends one
// new token per transition (the first token's terminal, place and
// annotation, the comments of all merged, the label as its text).
// postlude_re determinises (kinds 1 and 2), minimises and normalises the
// table into idag and answers 0, or 7 when the sentence exceeds -mis.  An expression that accepts the empty
// sequence gets an error and its idag is rejected.
void prelude_re(bool is_a_dag, int end_label, int size, int position_count, int kind);
void store_re(int source, const kdtoken* const* tokens, const kdtoken* const* annotations, int count, int label,
              int target);
int postlude_re(int kind);
// Calls f(state, token, target) for every stored non-empty transition of
// the state.
void DFA_extract_trans(int state, fsa_fill f);

// Reads an expression source and answers what f answers: the file `path`
// (standard input when null, copied to a temporary file with -tmp), or,
// when not a file, the text `path` itself.  A file that cannot be opened or
// a temporary file that cannot be made: "read_a_re: Cannot open (read) ..."
// or "read_a_re: Unable to create ...", an error counted, answer 2.  A read
// that fails ends the source there; once f has answered, "read_a_re: Cannot
// read <path, or standard input>: <reason>.", an error counted, answer 2.
int re_reader(const char* path, bool is_a_file, int (*f)());

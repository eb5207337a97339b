// re_reader.h: the regular-expression reader.
//
// Every input line is one regular expression over terminal names (re.lang):
// juxtaposition, "|", "?" and parentheses; "*" and "+" are refused, because
// the sentence must be a DAG.  A word may carry a number annotation
// "[|0.7|]" after a blank.  Per line the reader
//   1. reads the tokens up to the end of the line and parses them, which
//      builds the abstract tree (kdatc.h) and nothing else;
//   2. runs the tree pass: positions numbered left to right, nullable,
//      firstpos, lastpos and followpos, then the position-set DFA, its
//      states renumbered by their position lists;
//   3. makes one new token per DFA transition (its comment merged from the
//      positions it stands for, the first one's annotation copied right
//      after it), minimises and normalises the DFA (fsa_dfa.h) straight into
//      `idag` through store_idag, and parses the sentence.
// A line with a syntax error that the recovery could not repair, or whose
// DAG is refused, is not parsed: "% Abandoned sentence was here" goes to the
// standard output instead.  A star or a plus ends the run with status 2.
//
// Bounds: an expression of more than RE_MAX_POSITIONS words is refused with
// a message (the position sets are bit arrays, quadratic in the words).
// Every pass over the tree and over the automaton is iterative, so a deeply
// nested expression costs no stack.  Costs: the followpos construction is
// O(positions^2 / 32) words per pass; the DFA O(states x positions).
#pragma once

#include "kdlang.h"

constexpr int RE_MAX_POSITIONS = 8192;

// The reader over the current source: answers 2 when an error was counted,
// 1 a warning, else 0.  Installed as the DAG scanner's read_a_re_hook.
int read_a_re();
bool kdparser_re_tcut(int code, language_tables* record);
// The tree pass of re.lang's tree tables: -3 enlarges the nodes, -5 builds
// the sentence.
bool re_smp(int code);

// kdearley_repair_ranges.h: what the outputs show for an input range that a
// repair of the global recovery replaced.
//
// Each repair message (kdearley_repair.cpp) stores the string it chose for
// its range (left, right) of DAG states, as the blank-separated names of
// its terminals ("" for the empty string); a range repaired by several
// resumptions keeps each distinct string once, in the order they came.
// The outputs then ask, once per range and sentence, for the text that
// stands for that input (rcvr_out_range):
//   - first the comments of the input tokens between the two states,
//     merged into one ("{a}" and "{b}" give "{a b}");
//   - no string stored, or only the empty one: those comments alone;
//   - one string t1 .. tn: "C _error__t1 C _error__t2 ..." where each "C "
//     (the comments and a blank) is left out when there are no comments;
//   - several strings: each written so, the non-empty ones joined by
//     " | ", all between "(" and ")", or between "[" and "]" when one of
//     them is the empty string (which writes nothing):
//       "tN" and "tD tN"  ->  "(_error__tN | _error__tD _error__tN)"
//       "tN" and ""       ->  "[_error__tN]"
// A later call for the same range answers the empty text, so that a text
// attached to the forest by one pass is not attached again by the next.
//
// Cost: storing is O(1) expected; a call is linear in the stored strings
// (a handful per sentence) plus the comment walk over the range.  Both
// tables live until the parse entry frees the forest.  Internal to the
// Earley parser.
#pragma once

#include <cstddef>

#include "varstr.h"

// Records that the repair of (left, right) chose the terminal names `names`
// (length bytes, blank-separated; 0 bytes for the empty string).
void earley_rcvr_store_string(int left, int right, const char* names, size_t length);

// Empties text and writes into it the text that stands for the input
// between the two states (see above); answers the varstr.
varstr* rcvr_out_range(varstr* text, int left, int right);

// Frees the stored strings and the memo of the ranges already given out.
void earley_rcvr_out_range_free();

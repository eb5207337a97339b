// size_watch.h: the reading of a sentence past the -mis bound
// (size_watch.cpp), called by the readers' sentence loop.
#pragma once

#include "dag_readers.h"
#include "kdlang.h"
#include "kdtkn.h"

constexpr char kDuplicateForm[] = "Duplicate terminal symbol: skipped";

// Set by a test only: the watch stays off whatever -mis says, so that every
// sentence is kept whole and -mis applied after its reading, the reading
// whose messages the watch must tell word for word.
extern bool watch_kept_off;

// A sentence begins; `parse` is its reader's parse entry, which names the
// language.  The watch is on under -mis only.
void watch_start(reader_parse_fn parse);
// The token just read, neither an end line nor End Of File: true when it
// is dropped (not kept in the token buffer).
bool watch_drops(int code);
// The sentence's tokens are read: what was not kept goes to the size check.
void watch_end();
// Whether the sentence under way is past the bound, its rest not kept.
bool watch_is_dropping();
// What the rest tells during its parse (the duplicate forms of a sentence
// DAG, the first rejection of an unfolded DAG's transitions), told once,
// when the parse of the part kept has run the actions of its last
// transition: before a message of the parser about the tokens after it
// (`at_recovery`: the recovery begins).
void watch_junction(const language_tables* record, bool at_recovery);
// Whether token `token` belongs to the tail: the tokens kept after a
// token past the bound that left the grammar's form.  The parser runs on
// them (its messages are those of the whole reading) but their
// transitions are not the part kept's: watch_tail_transition checks and
// counts each as one of the rest (call watch_junction first).
bool watch_in_tail(int token);
void watch_tail_transition(int p, int q, const kdtoken& from, int form, const kdtoken& to);
// The same for a sentence DAG, whose tail begins with the last position
// dropped: whether token `token` belongs to it, and the count of a
// position that began there, its stack entries at `position` (count slot
// first), as one of the rest.
bool watch_in_sdag_tail(int token);
void watch_tail_position(const int* position);
// Whether, when the parser meets the first error after the part kept, the
// whole reading would have reduced the last transition of the part kept
// already: transitions of the rest were read between, and nothing of the
// rest was told yet.
bool watch_rest_reduced_first();
// The recovery that watch_junction preceded discards part of the parse
// (a global recovery: the discard runs the reduction that waited), or is
// done (a correction: the reduction runs on the token after it): what it
// held back is told.
void watch_after_recovery();
// After the parse of the part kept: watch_junction if not told yet, and
// what it held back.
void watch_after_parse(const language_tables* record);
// After the part kept ended well with final state n: n, or 0 when a state
// of the rest lies after the sentence's final state (rejected).
int watch_after_last(int n, const language_tables* record);
// What the part not kept tells after the lookup of the part kept.
void watch_after_fill(const language_tables* record);
// The sentence is done, or abandoned by a long jump.
void watch_sentence_done();
void watch_abandon();

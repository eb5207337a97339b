// kdrecovery.h: the scanner and parser error recoveries of the input
// languages.  Both are entries of the language record (kdlang.h) and report
// every change they make with a located message (kderr.h).
//
// Scanner recovery, kdsrecovery(-5, state, &class): the scanner met a
// character for which `state` has no command.  The recovery deletes,
// replaces or inserts one character, chosen from the language's scanner
// models (S_lregle, tried in order) by simulating the scanner over the next
// characters, reports the change and answers true with the class to go on
// with.  With no model it deletes the character (error), or, at end of
// input, reports "Scanning stops on End Of File." and answers false.
// kdsrecovery(-10) frees its state.
//
// Parser recovery, kdprecovery(-5): the parse driver found no action for the
// look-ahead token.  A local correction (models P_lregle, tried in order,
// each candidate checked by simulating the automaton without actions over
// the corrected tokens and the model's right context) is applied to the
// token buffer; otherwise the valid followers are reported and a global
// recovery skips input up to a key terminal (PER_tset) on which some state
// of the parse stack can resume, telling the semantic entry (-7, popped
// entries).  Answers true when parsing can go on from kdplocals'
// recovery_state and atok_no (equal to ptok_no), false when it stopped.
// kdprecovery(-3) does nothing, (-7) answers false, (-10) frees its state.
//
// What the semantic entry sees at (-7, n): kdpglobals.stack[top - pspl ..
// top] are the parse-stack entries the recovery discarded (pspl = -1: none);
// the discarded part starts at entry top - pspl, which becomes the top.
//
// Costs: a local correction simulates at most (models x terminals^2) short
// token sequences, each a few table probes per token; a global recovery is
// O(skipped tokens x stack depth x look-ahead).  The working arrays are
// allocated on first use and kept until close (never per sentence).
#pragma once

bool kdsrecovery(int code, int state, int* cls);
bool kdprecovery(int code);

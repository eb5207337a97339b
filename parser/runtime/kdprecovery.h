// kdprecovery.h: the parser error recovery of the input languages.  An entry
// of the language record (kdlang.h); it reports every change it makes with a
// located message (kderr.h).  The scanner's recovery is in kdsrecovery.h.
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

bool kdprecovery(int code);

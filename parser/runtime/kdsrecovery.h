// kdsrecovery.h: the scanner error recovery of the input languages.  An entry
// of the language record (kdlang.h); it reports every change it makes with a
// located message (kderr.h).  The parser's recovery is in kdprecovery.h.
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
// Cost: each candidate change simulates the scanner over the next few
// characters.  The working arrays are allocated on first use and kept until
// close (never per sentence).
#pragma once

bool kdsrecovery(int code, int state, int* cls);

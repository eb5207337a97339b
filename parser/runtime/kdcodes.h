// kdcodes.h: the control codes that drive the run-time's managers and the
// entries of the language record (kdlang.h), and the message manager's own
// (kderr.h).  Managers ignore the codes they have no use for, except the
// entries of the LALR machinery, which refuse unknown codes with the "out of
// date" message and exit status KD_EXIT_OUT_OF_DATE.
#pragma once

enum {
  KD_OPEN = -2,        // allocate what lives across texts
  KD_INIT = -3,        // check and copy tables, per-language state
  KD_BEGIN = -4,       // reset per-text state
  KD_ACTION = -5,      // do the work
  KD_PREDICATE = -6,   // evaluate a predicate
  KD_ERROR = -7,       // error-recovery notification
  KD_END = -8,         // clean up after a text
  KD_SEMPASS = -9,     // semantic pass after parsing
  KD_CLOSE = -10,      // free per-language state
  KD_FINAL = -11,      // free what open allocated
  KD_PARSE_ACT = -14,  // parse-time action at reduction time
  KD_UNDO = -15,       // undo a parse-time action
  // The message manager's own.
  KD_ERR_LAYOUT = -16,       // set the layout mode to the argument
  KD_ERR_ZERO_COUNTS = -17,  // zero the three message counts
  KD_ERR_SENTENCE_READ = -18,  // the sentence is read: report what it did not show
};

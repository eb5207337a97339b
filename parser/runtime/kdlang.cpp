// kdsyntax: the phase driver that runs one language from its record.
//
// S = scanner entry, P = parser entry, A = scanner action entry (only when
// the tables say the language has one), Q = parse-time action entry, M =
// semantic entry; A, Q and M are taken from the active copies of the tables
// (kdsvar, kdplocals), which init makes from the record, and are skipped when
// null.
#include "kderr.h"
#include "kdlang.h"
#include "kdparse.h"
#include "kdscan.h"

namespace {

void A(int code) {
  if (kdsvar.tables.flags.has_scanner_action && kdsvar.tables.scanner_action)
    kdsvar.tables.scanner_action(code, 0);
}
void Q(int code) {
  if (kdplocals.tables.parse_time_action) kdplocals.tables.parse_time_action(code, 0);
}
void M(int code) {
  if (kdplocals.tables.semantic) kdplocals.tables.semantic(code, 0);
}

}  // namespace

bool kdsyntax(int code, language_tables* record) {
  switch (code) {
    case KD_INIT:
      record->scanner(KD_INIT, record);
      record->parser(KD_INIT, record);
      A(KD_INIT);
      Q(KD_INIT);
      M(KD_INIT);
      return true;
    case KD_ACTION: {
      record->scanner(KD_BEGIN, record);
      record->parser(KD_BEGIN, record);
      A(KD_BEGIN);
      Q(KD_BEGIN);
      M(KD_BEGIN);
      bool ok = record->parser(KD_ACTION, record);
      M(KD_END);
      Q(KD_END);
      A(KD_END);
      record->parser(KD_END, record);
      record->scanner(KD_END, record);
      M(KD_SEMPASS);
      return ok;
    }
    case KD_CLOSE:
      M(KD_CLOSE);
      Q(KD_CLOSE);
      A(KD_CLOSE);
      record->parser(KD_CLOSE, record);
      record->scanner(KD_CLOSE, record);
      return true;
    default:
      fputs("The function \"kdsyntax\" is out of date with respect to its specification.\n",
            kdstderr ? kdstderr : stderr);
      kdexit(KD_EXIT_OUT_OF_DATE);
  }
}

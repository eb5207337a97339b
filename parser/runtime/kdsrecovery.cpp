// Scanner error recovery: one character is deleted, replaced or inserted so
// that the scanner can go on over the next characters.
//
// A model is a list of references to the characters from the current one
// on (k >= 0: the character k places further, -1: a character to choose).
// Its shape says what it does: without 0 and without -1 it deletes the
// current character, without 0 but with -1 it replaces it, with 0 after a
// -1 it inserts in front of it.  A -1 slot tries one representative
// character per distinct command of the current state's row, those whose
// class may be inserted first.  A candidate is valid when the scanner,
// simulated from the state over the model's characters (with copies of the
// counters, predicates evaluated on the simulated characters), ends a token
// or runs out of characters without an error.
//
// The first valid candidate that neither deletes (nor replaces) a no-delete
// character nor inserts a no-insert one is taken.  Failing that, the best
// of the others: an insertion of a no-insert character that ends a token,
// then one that does not, then the loss of a no-delete character (a newline
// is given up only when nothing else can go on).
#include <cstring>

#include "kdc_to_str.h"
#include "kderr.h"
#include "kdmem.h"
#include "kdsrecovery.h"
#include "kdscan.h"
#include "kdsrc.h"
#include "kdutil.h"

namespace {

constexpr int kEofClass = 2;
constexpr int kMaxModelLength = 16;

// Recovery state, allocated on first use and kept until close.
struct {
  const language_tables* record;  // the language the representatives belong to
  int* representative;            // by class: its lowest character code, or -2
  int* candidates;                // classes tried in a -1 slot, in order
  int* counters;                  // the scanner counters, copied per simulation
  int class_count;
  int counter_count;
} rs;

const kdscanner_tables& tables() { return kdsvar.tables; }
int class_of(int ch) { return tables().S_char_to_simple_class[ch]; }
const unsigned short* row(int state) { return tables().S_transition_matrix[state]; }

bool in_list(const int* list, int x) { return list && kdgetbit(list, x) > 0; }

void release() {
  if (rs.representative) kdrun_free(rs.representative);
  if (rs.candidates) kdrun_free(rs.candidates);
  if (rs.counters) kdrun_free(rs.counters);
  memset(&rs, 0, sizeof rs);
}

void prepare() {
  const kdscanner_tables& t = tables();
  if (rs.record == kdsvar.record && rs.representative) return;
  release();
  rs.record = kdsvar.record;
  rs.class_count = t.class_count;
  rs.counter_count = t.counter_count;
  rs.representative = static_cast<int*>(kdrun_alloc(static_cast<size_t>(t.class_count) + 1, sizeof(int)));
  rs.candidates = static_cast<int*>(kdrun_alloc(static_cast<size_t>(t.class_count) + 1, sizeof(int)));
  rs.counters = static_cast<int*>(kdrun_alloc(static_cast<size_t>(t.counter_count) + 1, sizeof(int)));
  for (int c = 0; c <= t.class_count; c++) rs.representative[c] = -2;
  for (int ch = t.last_char_code; ch >= 0; ch--) rs.representative[class_of(ch)] = ch;
}


// The built-in predicate of entry e on the simulated characters.
bool sim_predicate(const kds_action_entry& e, int previous, int current) {
  if (!e.is_builtin) {
    bool holds = kdsvar.eval_predicates && tables().scanner_action && tables().scanner_action(KD_PREDICATE, e.code);
    return e.param ? !holds : holds;
  }
  switch (e.code) {
    case 0: return true;
    case 1: return previous == '\n';
    case 2: return rs.counters[e.param] != 0;
    case 3: return rs.counters[e.param] == 0;
    case 4: return previous != '\n';
    case 5: return current == '\n' || current == -1;
    case 6: return current != '\n' && current != -1;
    case 7: return previous == '\n' || kdscan_is_line_lead(kdsrcmngr.line);
    default: return false;
  }
}

// What a simulation reached.
enum { kFails = 0, kRunsOut = 1, kEndsToken = 2 };

// Runs the scanner from `state` over seq[0 .. n-1]: kEndsToken when it ends a
// token, kRunsOut when it reaches the end of the sequence without an error.
int simulate(int state, const int* seq, int n, int previous_char) {
  const kdscanner_tables& t = tables();
  if (kdsvar.counters && rs.counter_count > 0)
    memcpy(rs.counters, kdsvar.counters, sizeof(int) * (static_cast<size_t>(rs.counter_count) + 1));
  int i = 0;
  unsigned cmd = row(state)[class_of(seq[0])];
  // Every command either reads a character or moves through the action
  // entries, which the generator never makes circular; the bound only
  // guards against tables that would.
  for (int guard = 0; guard < 100000; guard++) {
    if (cmd & KDS_NEXT) {
      if (++i >= n) return kRunsOut;
    }
    int arg = cmd & 0x3ff;
    int previous = i ? seq[i - 1] : previous_char;
    switch (cmd >> 12) {
      case 0:
        return kFails;
      case 1:
        cmd = row(state)[class_of(seq[i])];
        break;
      case 2:
        state = arg;
        cmd = row(state)[class_of(seq[i])];
        break;
      case 9: {
        const kds_action_entry* entries = t.KDS_action_or_prdct_code;
        if (entries[arg].is_predicate) {
          unsigned next = 0;
          for (int k = arg; entries[k].is_predicate; k++)
            if (sim_predicate(entries[k], previous, seq[i])) {
              next = entries[k].next_command;
              break;
            }
          cmd = next;
        } else {
          const kds_action_entry& e = entries[arg];
          // A report closes a construct that cannot go on: no repair.
          if (e.is_builtin && e.code == 14) return kFails;
          if (e.is_builtin && rs.counter_count > 0 && e.param >= 0 && e.param <= rs.counter_count) {
            if (e.code == 3) rs.counters[e.param] = 1;
            if (e.code == 4) rs.counters[e.param] = 0;
            if (e.code == 12) rs.counters[e.param]++;
            if (e.code == 13) rs.counters[e.param]--;
          }
          cmd = e.next_command;
        }
        break;
      }
      default:
        return kEndsToken;  // a token ends (or a look-ahead state takes over)
    }
  }
  return kFails;
}

// How a character is shown in a message.
const char* shown(int ch) {
  if (ch == '\n') return tables().S_global_mess[4];
  if (ch == -1) return tables().S_global_mess[5];
  return kdc_to_str[ch + 128];
}

void report(int title, const char* format, const char* a, const char* b) {
  const char* t = kdsvar.record->err_titles[title];
  const kdsrcmngr_record& s = kdsrcmngr;
  // An end that a read error made is no end of the text: the reader drops
  // the sentence it cuts short and the read error is said, so a repair
  // there would only talk of bytes that were never read.
  if (s.current_char == -1 && kdsrc_end_is_cut()) return;
  kderror({s.source_name, static_cast<unsigned long>(s.line), static_cast<unsigned long>(s.column)}, t[0], format,
          t + 1, a, b);
}

// Deletes the current character as if it had never been read: the next one
// keeps the previous character of the deleted one (line-start tests).
void delete_current() {
  short previous = kdsrcmngr.previous_char;
  kdnext_char();
  kdsrcmngr.previous_char = previous;
}

void replace_current(int ch) {
  kdsrcmngr_record& s = kdsrcmngr;
  s.current_char = static_cast<short>(ch);
  if (s.has_buffer) s.buffer[s.bufindex] = static_cast<short>(ch);
}

bool recover(int state, int* cls) {
  const kdscanner_tables& t = tables();
  prepare();
  // Look-ahead states work on look-ahead characters: skip one.
  if (row(state)[1]) {
    if (kdsrcmngr.current_char == -1) {
      *cls = kEofClass;
      return false;
    }
    *cls = class_of(kdlanext_char());
    return true;
  }

  // The characters the models look at, from the current one on.
  int chars[kMaxModelLength];
  int looked = 0;
  for (int m = 1; m <= t.rcvr_class_numbers[1]; m++)
    for (int k = 1; k <= t.S_lregle[m][0] && k < kMaxModelLength; k++)
      if (t.S_lregle[m][k] + 1 > looked) looked = t.S_lregle[m][k] + 1;
  if (looked > kMaxModelLength) looked = kMaxModelLength;
  if (looked < 1) looked = 1;
  chars[0] = kdsrcmngr.current_char;
  for (int k = 1; k < looked; k++) chars[k] = k == 1 ? kdlafirst_char() : kdlanext_char();
  if (looked > 1) kdlaback(looked - 1);

  // Candidate classes for a -1 slot: one per distinct command of the row,
  // the insertable ones first.
  int candidate_count = 0;
  const unsigned short* r = row(state);
  for (int pass = 0; pass < 2; pass++)
    for (int c = kEofClass + 1; c <= t.class_count; c++) {
      if (!r[c] || rs.representative[c] < 0 || in_list(t.S_no_insert, c) != (pass == 1)) continue;
      bool seen = false;
      for (int c2 = kEofClass + 1; c2 < c && !seen; c2++) seen = r[c2] == r[c] && rs.representative[c2] >= 0;
      if (!seen) rs.candidates[candidate_count++] = c;
    }

  int taken_model = 0, taken_char = -2, fallback_model = 0, fallback_char = -2, fallback_rank = 0;
  // A candidate that is not clean is kept when it ranks above the best so
  // far: 1 loses a no-delete character, 2 and 3 insert a no-insert one (3
  // ending a token).
  auto offer = [&](int m, int ch, int rank) {
    if (rank > fallback_rank) {
      fallback_model = m;
      fallback_char = ch;
      fallback_rank = rank;
    }
  };
  const int eof = -1;
  const bool current_kept = !in_list(t.S_no_delete, chars[0]);
  for (int m = 1; m <= t.rcvr_class_numbers[1] && !taken_model; m++) {
    const int* model = t.S_lregle[m];
    int n = model[0] < kMaxModelLength ? model[0] : kMaxModelLength;
    bool keeps_current = false;
    int slot = -1;
    for (int k = 0; k < n; k++) {
      if (model[k + 1] == 0) keeps_current = true;
      if (model[k + 1] == -1) slot = k;
    }
    if (!keeps_current && chars[0] == eof) continue;  // nothing to delete or replace
    int seq[kMaxModelLength];
    for (int k = 0; k < n; k++) seq[k] = model[k + 1] >= 0 ? chars[model[k + 1]] : 0;
    if (slot < 0) {
      if (simulate(state, seq, n, kdsrcmngr.previous_char) == kFails) continue;
      if (current_kept)
        taken_model = m;
      else
        offer(m, -2, 1);
      continue;
    }
    // Replacing the current character loses it as deleting does.
    const bool loses_current = !keeps_current && !current_kept;
    for (int k = 0; k < candidate_count && !taken_model; k++) {
      int c = rs.candidates[k];
      seq[slot] = rs.representative[c];
      int reached = simulate(state, seq, n, kdsrcmngr.previous_char);
      if (reached == kFails) continue;
      if (loses_current)
        offer(m, seq[slot], 1);
      else if (in_list(t.S_no_insert, c))
        offer(m, seq[slot], reached == kEndsToken ? 3 : 2);
      else {
        taken_model = m;
        taken_char = seq[slot];
      }
    }
  }
  if (!taken_model) {
    taken_model = fallback_model;
    taken_char = fallback_char;
  }

  if (!taken_model) {
    if (chars[0] == eof) {
      report(2, t.S_global_mess[6], "", "");
      *cls = kEofClass;
      return false;
    }
    report(2, t.S_global_mess[2], shown(chars[0]), "");
    delete_current();
    *cls = class_of(kdsrcmngr.current_char);
    return true;
  }

  const kdlocal_mess& mess = t.KDS_local_mess[taken_model];
  const char* params[2] = {"", ""};
  for (int k = 0; k < mess.param_count && k < 2; k++)
    params[k] = shown(mess.params[k] >= 0 ? chars[mess.params[k]] : taken_char);
  report(1, mess.format, params[0], params[1]);

  const int* model = t.S_lregle[taken_model];
  bool keeps_current = false, chooses = false;
  for (int k = 1; k <= model[0]; k++) {
    keeps_current |= model[k] == 0;
    chooses |= model[k] == -1;
  }
  if (!chooses)
    delete_current();
  else if (!keeps_current)
    replace_current(taken_char);
  else
    kdX(taken_char);
  *cls = class_of(kdsrcmngr.current_char);
  return true;
}

}  // namespace

bool kdsrecovery(int code, int state, int* cls) {
  switch (code) {
    case KD_ACTION:
      return recover(state, cls);
    case KD_CLOSE:
      release();
      return true;
    default:
      fputs("The function \"kdsrecovery\" is out of date with respect to its specification.\n",
            kdstderr ? kdstderr : stderr);
      kdexit(KD_EXIT_OUT_OF_DATE);
  }
}

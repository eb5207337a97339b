// Parser error recovery: local corrections chosen from the language's
// models by simulating the automaton, then global recovery on key terminals.
//
// Token numbering.  When the driver asks for a recovery, the parse stack
// holds the executed part of the parse; its top state is the driver's
// recovery state.  Either the look-ahead token atok_no is the first one
// after ptok_no (the usual case: token 0 of the models is ptok_no, accepted
// but whose actions are still pending, and the parse stack is the state
// before it), or atok_no == ptok_no (right after a restart: token 0 is the
// executed token ptok_no - 1, on top of the parse stack, and the state
// before it is the entry below when that entry still holds it).
//
// Restart.  The recovery always leaves the driver a fully executed parse
// stack, the state to go on from in recovery_state and atok_no == ptok_no:
// the driver re-decides every action from there, so pending actions of the
// tokens being corrected are simply dropped and run again on the corrected
// tokens.
//
// Simulation runs the tables on a copy of the state stack, without actions:
// a token is accepted when, after its reductions, it is shifted (or the text
// is accepted on it).
#include <cstring>

#include "kderr.h"
#include "kdmem.h"
#include "kdparse.h"
#include "kdprecovery.h"
#include "kdstr.h"
#include "kdutil.h"

namespace {

constexpr int kMaxRefs = 16;   // longest model handled
constexpr int kConfigs = 12;   // state-stack copies: base, after/before token 0, work levels
enum { BASE, AFTER0, BEFORE0, SPARE, WORK };
enum { SIM_ERROR, SIM_SHIFT, SIM_ACCEPT };

struct config {
  int* states;
  int count;
  int capacity;
};

config cfg[kConfigs];

void cfg_reserve(config& c, int n) {
  if (n <= c.capacity) return;
  int old = c.capacity;
  const int capacity = n < 64 ? 64 : 2 * n;
  c.states = static_cast<int*>(kdrun_recalloc(c.states, sizeof(int) * static_cast<size_t>(old),
                                              sizeof(int) * static_cast<size_t>(capacity)));
  c.capacity = capacity;
}
void cfg_push(config& c, int state) {
  cfg_reserve(c, c.count + 1);
  c.states[c.count++] = state;
}
void cfg_copy(config& to, const config& from) {
  cfg_reserve(to, from.count);
  memcpy(to.states, from.states, sizeof(int) * static_cast<size_t>(from.count));
  to.count = from.count;
}

void release() {
  for (config& c : cfg)
    if (c.states) kdrun_free(c.states);
  memset(cfg, 0, sizeof cfg);
}

const kdparser_tables& tables() { return kdplocals.tables; }
const kdscanner_tables& scanner_tables() { return kdplocals.record->scanner_tables; }

bool in_list(const int* list, int x) { return list && kdgetbit(list, x) > 0; }
bool is_generic(int code) { return in_list(scanner_tables().S_is_a_generic_terminal, code); }

// Global messages: the "is expected" ones (1 .. expected bound), then these.
const char* global_mess(int after_expected) {
  return tables().P_global_mess[tables().recovery_params[2] + after_expected];
}
enum { GLOBAL_RECOVERY = 1, RESUMES = 2, EOF_NAME = 3, STOPS = 4 };

const char* terminal_name(int code) {
  if (code == tables().eof_code) return global_mess(EOF_NAME);
  return scanner_tables().S_adrp[code];
}
// The text of a token as a message quotes it (a long one cut into *room).
const char* token_text(const kdtoken& t, kderr_quote* room) {
  if (t.string_id > 1) return kderr_quoted(kdstrget(t.string_id), static_cast<size_t>(kdstrlen(t.string_id)), room);
  return terminal_name(t.code);
}

// Feeds one terminal to the automaton in c.
int simulate(config& c, int terminal) {
  const kdparser_tables& t = tables();
  int h = kdP_access(t.t_bases[c.states[c.count - 1]], terminal);
  bool consumed = false;
  for (int guard = 0; guard < 100000; guard++) {
    if (h == 0) return SIM_ERROR;
    if (h < -t.goto_offset) break;  // look-ahead walks: not in these tables
    if (h > 0) consumed = true;
    int m = h < 0 ? -h : h;
    if (m > t.state_offset) {
      cfg_push(c, m - t.state_offset);
      if (consumed) return SIM_SHIFT;
      h = kdP_access(t.t_bases[c.states[c.count - 1]], terminal);
      continue;
    }
    if (m > t.reduction_bound) break;  // predicate lists: not in these tables
    const kdreduction& r = t.reductions[m];
    if (r.production == 0) return SIM_ACCEPT;
    c.count -= r.popped;
    if (c.count < 1) return SIM_ERROR;
    int16_t word = static_cast<int16_t>(r.goto_word - t.goto_offset);
    h = word > 0 ? kdP_access(t.nt_bases[c.states[c.count - 1]], word) : static_cast<int16_t>(r.goto_word);
  }
  kdtrap("kdp_rcvr", "set_next_trans");
  return SIM_ERROR;
}

int code_of(int token_no) { return kdget_token(token_no)->code; }

// Accepts tokens first .. first + n - 1 from c.
bool accepts(config& c, int first, int n) {
  for (int k = 0; k < n; k++) {
    int r = simulate(c, code_of(first + k));
    if (r == SIM_ERROR) return false;
    if (r == SIM_ACCEPT) return true;
  }
  return true;
}

// One model being tried.
struct attempt {
  const int* refs;
  int length;
  int tok0;
  int chosen[kMaxRefs];  // terminal chosen for each -1 slot
};

// cfg[level] is the automaton before refs[idx]; tries the rest of the model,
// the -1 slots with every acceptable terminal in increasing code.
bool walk(attempt& a, int level, int idx) {
  const kdparser_tables& t = tables();
  for (; idx < a.length && a.refs[idx] >= 0; idx++) {
    int r = simulate(cfg[level], code_of(a.tok0 + a.refs[idx]));
    if (r == SIM_ERROR) return false;
    if (r == SIM_ACCEPT) return true;
  }
  if (idx == a.length) return true;
  if (a.refs[idx] != -1 || level + 1 >= kConfigs) return false;  // -2: no keyword table here
  for (int term = 1; term <= t.eof_code; term++) {
    if (in_list(t.P_no_insert, term)) continue;
    cfg_copy(cfg[level + 1], cfg[level]);
    int r = simulate(cfg[level + 1], term);
    if (r == SIM_ERROR) continue;
    a.chosen[idx] = term;
    if (r == SIM_ACCEPT || walk(a, level + 1, idx + 1)) return true;
  }
  return false;
}

void report(const kdtoken& at, int title, const char* format, const char* const* p) {
  const char* tt = kdplocals.record->err_titles[title];
  const kdsource_index& s = at.source_index;
  kderror({s.file_name, static_cast<unsigned long>(s.line), static_cast<unsigned long>(s.column)}, tt[0], format,
          tt + 1, p[0], p[1], p[2], p[3], p[4]);
}

// The restart point once tokens from tok0 on may have changed.
void restart(bool keeps_token0, bool token0_executed, int tok0) {
  kdplocals_record& p = kdplocals;
  if (token0_executed && keeps_token0) {
    p.atok_no = p.ptok_no = tok0 + 1;
    return;
  }
  if (token0_executed) {
    // Pop token 0 off the parse stack: it only was shifted, no action used it.
    kdpglobals.top--;
    p.recovery_state = kdpglobals.stack[kdpglobals.top].state;
  }
  p.atok_no = p.ptok_no = tok0;
}

// Applies the model's correction; reports it.
void apply(const attempt& a, int model, int bound, bool token0_executed) {
  const kdparser_tables& t = tables();
  kdtoken old[kMaxRefs];
  int highest = bound;
  for (int k = 0; k < a.length; k++)
    if (a.refs[k] + 1 > highest) highest = a.refs[k] + 1;
  for (int k = 0; k < highest && k < kMaxRefs; k++) old[k] = *kdget_token(a.tok0 + k);

  // The tokens before the right context, as the model makes them.
  kdtoken fresh[kMaxRefs];
  int count = 0;
  bool generic = false;
  for (int k = 0; k < a.length && a.refs[k] < bound; k++) {
    if (a.refs[k] >= 0) {
      fresh[count++] = old[a.refs[k]];
      continue;
    }
    int follower = k + 1;
    while (follower < a.length && a.refs[follower] < 0) follower++;
    kdsource_index at = follower < a.length ? old[a.refs[follower]].source_index : old[1].source_index;
    fresh[count++] = {a.chosen[k], 0, at, nullptr};
    generic |= is_generic(a.chosen[k]);
  }
  // A deleted token's comment goes to the token that takes its place.
  for (int d = 0; d < bound; d++) {
    bool named = false;
    for (int k = 0; k < a.length; k++) named |= a.refs[k] == d;
    if (named || !old[d].comment) continue;
    int k = 0, position = 0;
    while (k < a.length && a.refs[k] >= 0 && a.refs[k] < d) k++, position++;
    if (k < a.length && a.refs[k] < bound) {
      if (!fresh[position].comment) fresh[position].comment = old[d].comment;
    } else if (k < a.length) {
      kdtoken* receiver = kdget_token(a.tok0 + a.refs[k]);
      if (!receiver->comment) receiver->comment = old[d].comment;
    }
  }

  const kdlocal_mess& mess = t.KDP_local_mess[model];
  const char* params[5] = {"", "", "", "", ""};
  kderr_quote rooms[5];
  for (int k = 0; k < mess.param_count && k < 5; k++) {
    int r = mess.params[k];
    params[k] = r >= 0 ? token_text(old[r], &rooms[k]) : terminal_name(a.chosen[-r - 1]);
  }
  report(old[1], generic ? 2 : 1, mess.format, params);

  kdtknmdf(fresh, count, a.tok0, bound);
  restart(a.refs[0] == 0, token0_executed, a.tok0);
}

bool same_token(const kdtoken& x, const kdtoken& y) {
  return x.code == y.code && x.string_id == y.string_id && x.source_index.line == y.source_index.line &&
         x.source_index.column == y.source_index.column;
}

// Tells the semantic entry that the parse-stack entries from `to` to the
// top (exclusive) are discarded; the stack then ends at `to`.
void discard(int to, long n) {
  kdplocals_record& p = kdplocals;
  kdpglobals_record& g = kdpglobals;
  int last = g.top - 1;
  if (last < to) last = to - 1;
  g.top = last;
  g.pspl = last - to;
  if (p.mode_semact && p.tables.semantic) p.tables.semantic(KD_ERROR, n);
  g.top = to;
}

bool recover() {
  kdplocals_record& p = kdplocals;
  kdpglobals_record& g = kdpglobals;
  const kdparser_tables& t = tables();
  const int lookahead = t.recovery_params[1] > 0 ? t.recovery_params[1] : 4;
  const bool executed = p.atok_no == p.ptok_no;
  const int tok0 = executed ? p.ptok_no - 1 : p.atok_no - 1;
  kdget_token(tok0 + lookahead);

  // The automaton as the parse stack leaves it, then around token 0.
  config& base = cfg[BASE];
  base.count = 0;
  for (int k = g.bottom + 1; k <= g.top; k++) cfg_push(base, g.stack[k].state);
  if (base.count == 0) cfg_push(base, p.recovery_state);
  base.states[base.count - 1] = p.recovery_state;
  bool before_available = true;
  if (executed) {
    cfg_copy(cfg[AFTER0], base);
    before_available = g.top - 1 > g.bottom && same_token(g.stack[g.top - 1].token, *kdget_token(tok0));
    if (before_available) {
      cfg_copy(cfg[BEFORE0], base);
      cfg[BEFORE0].count--;
    }
  } else {
    cfg_copy(cfg[BEFORE0], base);
    cfg_copy(cfg[AFTER0], base);
    simulate(cfg[AFTER0], code_of(tok0));
  }

  // An error that the input does not confirm: go on over it.
  cfg_copy(cfg[SPARE], cfg[AFTER0]);
  if (accepts(cfg[SPARE], tok0 + 1, lookahead)) {
    restart(true, executed, tok0);
    return true;
  }

  // Local corrections, in model order.
  for (int m = 1; m <= t.recovery_params[0]; m++) {
    attempt a;
    a.refs = t.P_lregle[m] + 1;
    a.length = t.P_lregle[m][0];
    a.tok0 = tok0;
    if (a.length < 1 || a.length > kMaxRefs) continue;
    int bound = t.P_right_ctxt_head[m];
    bool keeps0 = a.refs[0] == 0;
    if (!keeps0 && !before_available) continue;
    bool deletes_protected = false;
    for (int d = 0; d < bound; d++) {
      bool named = false;
      for (int k = 0; k < a.length; k++) named |= a.refs[k] == d;
      if (!named && in_list(t.P_no_delete, code_of(tok0 + d))) deletes_protected = true;
    }
    if (deletes_protected) continue;
    cfg_copy(cfg[WORK], cfg[keeps0 ? AFTER0 : BEFORE0]);
    if (walk(a, WORK, keeps0 ? 1 : 0)) {
      apply(a, m, bound, executed);
      return true;
    }
  }

  // The terminals that could follow token 0.
  int followers[kMaxRefs];
  int follower_count = 0;
  for (int term = 1; term <= t.eof_code; term++) {
    cfg_copy(cfg[SPARE], cfg[AFTER0]);
    if (simulate(cfg[SPARE], term) != SIM_ERROR) {
      if (follower_count < kMaxRefs) followers[follower_count] = term;
      follower_count++;
    }
  }
  const kdtoken error_token = *kdget_token(tok0 + 1);
  const char* params[5] = {"", "", "", "", ""};
  kderr_quote room;
  if (follower_count == 0) {
    report(error_token, 2,
           "%sproblem in recovery (the set of valid followers --- possible continuations for the current (valid) "
           "prefix --- is empty)",
           params);
    return false;
  }
  if (follower_count == 1 && followers[0] != t.eof_code) {
    kdtoken forced = {followers[0], 0, error_token.source_index, nullptr};
    params[0] = terminal_name(followers[0]);
    params[1] = token_text(error_token, &room);
    report(error_token, is_generic(followers[0]) ? 2 : 1, t.KDP_local_mess[t.recovery_params[0] + 1].format, params);
    kdtknmdf(&forced, 1, tok0 + 1, 0);
    restart(true, executed, tok0);
    return true;
  }
  if (follower_count <= t.recovery_params[2]) {
    for (int k = 0; k < follower_count && k < 5; k++) params[k] = terminal_name(followers[k]);
    report(error_token, 2, t.P_global_mess[follower_count], params);
    for (const char*& s : params) s = "";
  }
  report(error_token, 2, global_mess(GLOBAL_RECOVERY), params);

  // Skip to a key terminal on which a state of the parse stack resumes.
  for (int i = tok0 + 1;; i++) {
    int code = code_of(i);
    if (code == t.eof_code) {
      const kdtoken eof_token = *kdget_token(i);
      report(eof_token, 2, global_mess(STOPS), params);
      discard(g.bottom + 1, 1);
      g.top = g.bottom;
      return false;
    }
    if (!in_list(t.PER_tset, code)) continue;
    for (int depth = base.count; depth >= 1; depth--) {
      int state = base.states[depth - 1];
      if (kdP_access(t.t_bases[state], code) <= 0) continue;
      cfg_copy(cfg[SPARE], base);
      cfg[SPARE].count = depth;
      if (simulate(cfg[SPARE], code) == SIM_ERROR || !accepts(cfg[SPARE], i + 1, lookahead)) continue;
      // Entry of that state: the stack's entries are bottom + 1 .. top.
      int entry = g.top > g.bottom ? g.bottom + depth : g.bottom;
      discard(entry, g.top - entry);
      p.recovery_state = state;
      p.atok_no = p.ptok_no = i;
      const kdtoken resumed = *kdget_token(i);
      params[0] = token_text(resumed, &room);
      report(resumed, 1, global_mess(RESUMES), params);
      return true;
    }
  }
}

}  // namespace

bool kdprecovery(int code) {
  switch (code) {
    case KD_INIT:
      return true;
    case KD_ACTION:
      return recover();
    case KD_ERROR:
      return false;
    case KD_CLOSE:
      release();
      return true;
    default:
      fputs("The function \"kdprecovery\" is out of date with respect to its specification.\n",
            kdstderr ? kdstderr : stderr);
      kdexit(KD_EXIT_OUT_OF_DATE);
  }
}

// The LALR(1) parse driver.
#include <cstring>
#include <utility>

#include "kderr.h"
#include "kdmem.h"
#include "kdparse.h"
#include "kdutil.h"

kdplocals_record kdplocals;
kdpglobals_record kdpglobals;

namespace {

// Actions decided while one token was the look-ahead, and the state the
// parser was in when they started.
struct action_stack {
  int16_t* actions;
  int count;
  int start_state;
};

int16_t* state_stack = nullptr;
int stack_size = 0;  // entries of the state and parse stacks
action_stack action_stacks[2];
int action_size = 0;  // entries of each action stack

int16_t as_action(int v) { return static_cast<int16_t>(v); }

void push_action(action_stack& a, int h) {
  if (a.count == action_size) kdpsature(1);
  a.actions[a.count++] = as_action(h);
}

kdtoken& token(int number) { return *kdget_token(number); }

// Runs the recorded actions in order: scans copy the next token onto the
// parse stack, states push an entry, reductions call the semantic entry.
// The top of the parse stack is held in a local and given back to
// kdpglobals before a semantic action, which reads it (and may run a nested
// parse: the locals are taken again after it).
void execute_actions(action_stack& a) {
  kdplocals_record& p = kdplocals;
  kdpglobals_record& g = kdpglobals;
  const kdparser_tables& t = p.tables;
  int top = g.top;
  kdparse_entry* stack = g.stack;
  for (int k = 0; k < a.count; k++) {
    int h = a.actions[k];
    int m = h < 0 ? -h : h;
    if (h > 0) {
      stack[top].token = token(p.ptok_no);
      p.ptok_no++;
    }
    if (m > t.state_offset) {
      if (top + 1 >= stack_size) {
        kdpsature(0);
        stack = g.stack;
      }
      top++;
      stack[top].state = m - t.state_offset;
      continue;
    }
    if (m > t.reduction_bound || m == 0) continue;
    const kdreduction& r = t.reductions[m];
    if (r.production == 0) continue;
    g.reduce = r.production;
    g.pspl = r.popped;
    if (m > t.goto_reduce_bound && h < 0) {
      if (r.popped == 0) stack[top].token.source_index = token(p.ptok_no).source_index;
      g.pspl--;
      top--;
    }
    if (r.production <= t.prod_count && r.action < 10000) {
      if (p.mode_semact && t.semantic) {
        g.top = top;
        t.semantic(KD_ACTION, r.action);
        top = g.top;
        stack = g.stack;
      }
    }
    top -= g.pspl;
    stack[top].token.code = 0;
  }
  g.top = top;
  a.count = 0;
}

int parse() {
  kdplocals_record& p = kdplocals;
  kdpglobals_record& g = kdpglobals;
  const kdparser_tables& t = p.tables;
  // Saved for the return (the parse is reentrant); the stack itself may move.
  const int saved_reduce = g.reduce, saved_top = g.top, saved_pspl = g.pspl, saved_bottom = g.bottom;

  while (g.top + 5 >= stack_size) kdpsature(0);
  g.bottom = g.top + 5;
  g.top = g.bottom;
  int xs = g.bottom;  // state-stack index
  state_stack[xs] = 0;
  g.stack[xs].state = 0;
  action_stack* cur = &action_stacks[0];
  action_stack* prev = &action_stacks[1];
  cur->count = prev->count = 0;

  int state = t.initial_state;
  cur->start_state = prev->start_state = state;
  int la = token(p.atok_no).code;
  bool accepted = false;
  int h = kdP_access(t.t_bases[state], la);
  bool scanned = false;
  for (;;) {
    push_action(*cur, h);
    if (h > 0) {
      execute_actions(*prev);
      p.atok_no++;
      while (p.Mtok_no < p.atok_no) t.scan_it();
      la = token(p.atok_no).code;
      scanned = true;
    }
    int m = h < 0 ? -h : h;
    if (m > t.state_offset) {
      state = m - t.state_offset;
      if (++xs >= stack_size) kdpsature(0);
      if (state <= t.stack_bound) state_stack[xs] = as_action(state);
      if (scanned) {
        std::swap(cur, prev);
        cur->count = 0;
        cur->start_state = state;
        scanned = false;
      }
      h = kdP_access(t.t_bases[state], la);
      continue;
    }
    if (m > t.reduction_bound) {
      // Predicate lists: not produced by the tables of these languages.
      kdtrap("kdparser", "predicate list");
      break;
    }
    if (m != 0) {
      const kdreduction& r = t.reductions[m];
      if (r.production == 0) {
        execute_actions(*prev);
        execute_actions(*cur);
        kdtkn_mngr(KD_END, 0);
        accepted = true;
        break;
      }
      xs -= r.popped;
      int16_t word = static_cast<int16_t>(r.goto_word - t.goto_offset);
      h = word > 0 ? kdP_access(t.nt_bases[state_stack[xs]], word) : static_cast<int16_t>(r.goto_word);
      continue;
    }
    // Error.
    if (p.mode_stop_in_final && state == t.final_state) {
      accepted = true;
      break;
    }
    p.error_count++;
    if (!p.mode_recovery || !t.parser_recovery) break;
    p.recovery_state = p.atok_no == p.ptok_no ? cur->start_state : prev->start_state;
    if (!t.parser_recovery(KD_ACTION)) break;
    // Go on from what the recovery left: the parse stack's states, the
    // recovery state and the look-ahead token atok_no.
    for (xs = g.bottom + 1; xs <= g.top; xs++) state_stack[xs] = as_action(g.stack[xs].state);
    xs = g.top;
    state = p.recovery_state;
    cur->count = prev->count = 0;
    cur->start_state = prev->start_state = state;
    la = token(p.atok_no).code;
    h = kdP_access(t.t_bases[state], la);
    scanned = false;
  }
  g.reduce = saved_reduce;
  g.top = saved_top;
  g.pspl = saved_pspl;
  g.bottom = saved_bottom;
  return accepted;
}

}  // namespace

int kdP_access(const kdbase_entry& base, int code) {
  const kdparser_tables& t = kdplocals.tables;
  if (base.base > t.goto_offset) {
    // Entry 0 of the comb vector is index goto offset + 2 (smallest base + 1).
    const kdvector_entry& e = t.vector[code + base.base - t.goto_offset - 2];
    if (e.check == code) return e.action;
    if (base.second != 0) {
      const kdvector_entry& f = t.vector[code + base.second - t.goto_offset - 2];
      if (f.check == code) return f.action;
    }
    return base.default_action;
  }
  return code == base.second ? base.base : base.default_action;
}

void kdpsature(int which) {
  if (which == 0) {
    // A size follows all of its stacks: an exhausted memory that abandons
    // the sentence between two of them leaves none shorter than it says.
    int old = stack_size;
    const int size = old ? 2 * old : 200;
    state_stack = static_cast<int16_t*>(kdrun_recalloc(state_stack, sizeof(int16_t) * static_cast<size_t>(old),
                                                       sizeof(int16_t) * static_cast<size_t>(size)));
    kdpglobals.stack = static_cast<kdparse_entry*>(
        kdrun_recalloc(kdpglobals.stack, sizeof(kdparse_entry) * static_cast<size_t>(old),
                       sizeof(kdparse_entry) * static_cast<size_t>(size)));
    stack_size = size;
  } else {
    int old = action_size;
    const int size = old ? 2 * old : 50;
    for (action_stack& a : action_stacks)
      a.actions = static_cast<int16_t*>(kdrun_recalloc(a.actions, sizeof(int16_t) * static_cast<size_t>(old),
                                                       sizeof(int16_t) * static_cast<size_t>(size)));
    action_size = size;
  }
}

bool kdparser(int code, language_tables* record) {
  kdplocals_record& p = kdplocals;
  switch (code) {
    case KD_OPEN:
      if (!stack_size) kdpsature(0);
      if (!action_size) kdpsature(1);
      kdpglobals.top = kdpglobals.bottom = 0;
      return true;
    case KD_INIT:
      kdcheck_magic_number(record->magic, KD_TABLES_MAGIC, "PARSER");
      p.record = record;
      p.tables = record->parser_tables;
      kdtkn_mngr(KD_INIT, 2);
      if (p.tables.parser_recovery) p.tables.parser_recovery(KD_INIT);
      return true;
    case KD_BEGIN:
      kdtkn_mngr(KD_BEGIN, 0);
      *kdget_token(0) = {p.tables.eof_code, 1,
                         {kdsrcmngr.source_name, kdsrcmngr.line, kdsrcmngr.column}, nullptr};
      p.error_count = 0;
      p.mode_recovery = true;
      p.mode_stop_in_final = false;
      p.mode_semact = true;
      p.mode_parsact = true;
      p.mode_prdct = true;
      p.mode_with_do_undo = false;
      return true;
    case KD_ACTION:
      return parse();
    case KD_END:
      kdtkn_mngr(KD_END, 0);
      return true;
    case KD_CLOSE:
      kdtkn_mngr(KD_CLOSE, 0);
      if (p.tables.parser_recovery) p.tables.parser_recovery(KD_CLOSE);
      return true;
    case KD_FINAL:
      kdrun_free(state_stack);
      kdrun_free(kdpglobals.stack);
      for (action_stack& a : action_stacks) {
        kdrun_free(a.actions);
        a.actions = nullptr;
      }
      state_stack = nullptr;
      kdpglobals.stack = nullptr;
      stack_size = action_size = 0;
      return true;
    default:
      fprintf(kdstderr ? kdstderr : stderr,
              "The function \"kdparser\" is out of date with respect to its specification because "
              "\"what_to_do\" has value %ld = 0x%lx\n",
              static_cast<long>(code), static_cast<unsigned long>(static_cast<long>(code)));
      kdexit(KD_EXIT_OUT_OF_DATE);
  }
}

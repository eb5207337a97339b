// The unfolded-DAG and sentence-DAG readers and their per-sentence loop.
// A sentence past -mis is read on by the watch (size_watch.cpp).
//
// Between the loop's saved context and any point that may jump back to it
// no object with a destructor lives on the stack, and everything the loop
// reads after a jump is static.
#include "dag_readers.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dag_scanner.h"
#include "idag.h"
#include "kderr.h"
#include "kdmem.h"
#include "kdoptions.h"
#include "kdparse.h"
#include "kdscan.h"
#include "kdsrc.h"
#include "kdstr.h"
#include "kdstream.h"
#include "kdtime.h"
#include "size_watch.h"
#include "terminal_lookup.h"

namespace {

struct reader_callbacks {
  idag_store_fn store;
  int (*after_last)();
  void (*fill)();
  int (*check)();
  void (*reset)();
  reader_parse_fn parse;
};

reader_callbacks udag_reader, sdag_reader;


// A begin line read before the end line of the sentence under way ends that
// sentence (the line stands for its end) and begins the next one: the token
// is kept here until the next sentence starts.
kdtoken pending_begin;
bool has_pending_begin = false;

long sentence_counter = 0;  // over the whole run
// The parser's global recovery discarded part of the current sentence.
bool is_sentence_truncated = false;
// Form token of the last transition of the current sentence stored by the
// unfolded-DAG reader (0: none yet).
int last_stored_form = 0;

// Read after a long jump back into the loop.
volatile int last_code = 0;
volatile int tokens_read = 0;
// The sentence's tokens are being read: an abandon skips its rest.
volatile bool is_reading = false;

// Notes where the reading stands: the last token read and the count.
void note_tokens_read() {
  last_code = kdget_token(kdplocals.Mtok_no)->code;
  tokens_read = kdplocals.Mtok_no;
}

void reset_token_numbers() { kdplocals.Mtok_no = kdplocals.ptok_no = kdplocals.atok_no = 0; }

// Past the bound, the parser's recovery is entered only for the tokens
// after the part kept (the part kept follows the grammar): what the rest
// tells during its parse comes first, as it does when the sentence is kept
// whole.  The recovery of the language is restored after the parse.
bool (*kept_part_recovery)(int code) = nullptr;
const language_tables* junction_record = nullptr;
bool recovery_after_kept_part(int code);

void restore_recovery() {
  if (kept_part_recovery) kdplocals.tables.parser_recovery = kept_part_recovery;
  kept_part_recovery = nullptr;
}

reader_signal_handler timeout_handler() { return reader_timeout_slot ? *reader_timeout_slot : nullptr; }
reader_signal_handler vtimeout_handler() { return reader_vtimeout_slot ? *reader_vtimeout_slot : nullptr; }

// One sentence: its tokens are read; builds idag and parses it.
void run_sentence(language_tables* record, const reader_callbacks& r, void (*before_parse)(),
                  void (*after_fill)()) {
  const int eof = record->parser_tables.eof_code;
  if (last_code == EODAG) {
    kdtoken copy = *kdget_token(kdplocals.Mtok_no);
    copy.code = eof;
    kdtkn_append(copy);
  }
  sentence_counter++;
  if (kdverbosep)
    fprintf(kdstderr, "\n### Sentence %ld starting line %ld ###\n", sentence_counter,
            static_cast<long>(kdget_token(1)->source_index.line));
  // The time-outs are armed only around what a jump can undo: the previous
  // sentence's idag is freed and the new one registered for reset before
  // they are armed, and they are disarmed before signature mode ends (a
  // time-out outside signature mode ends the run).
  // A sentence that was not parsed (oversized, rejected) leaves its idag
  // behind; it goes with logging off (logging began with the reading), or
  // this sentence's log would hold frees of blocks it never made, which an
  // abandon could match with its own blocks made at the same addresses.
  mem_signature_mode = false;
  idag_free(&idag);
  if (free_after_long_jmp) mem_signature_mode = true;
  r.reset();
  reader_arm_timeouts();
  if (before_parse) before_parse();
  // The previous sentence recoded the pseudo token.
  kdget_token(0)->code = eof;
  if (watch_is_dropping() && kdplocals.tables.parser_recovery) {
    kept_part_recovery = kdplocals.tables.parser_recovery;
    junction_record = record;
    kdplocals.tables.parser_recovery = recovery_after_kept_part;
  }
  r.parse(KD_ACTION, record);
  restore_recovery();
  watch_after_parse(record);
  int final_state = r.after_last();
  if (final_state > 0) final_state = watch_after_last(final_state, record);
  if (final_state > 0) {
    r.fill();
    watch_after_fill(record);
  }
  if (after_fill) after_fill();
  kderr_mngr(KD_ERR_SENTENCE_READ);
  if (!idag_is_rejected && main_parser && (!r.check || r.check() == 0)) main_parser(KD_ACTION);
  reader_disarm_timeouts();
  if (free_after_long_jmp) mem_signature_mode = false;
  reader_end_sentence();
  reader_clear_sentence_stores();
}

// The tokens of the sentence up to its end: an end line, the end of the
// input, or (but in a plain name sequence, which knows only end lines) a
// begin line after its first token, kept for the next sentence.  While
// `skipping`, only its first token and the one that ends it are kept.
void read_to_sentence_end(language_tables* record, const reader_callbacks& r, bool skipping) {
  const int eof = record->parser_tables.eof_code;
  const bool begin_ends = r.parse != string_parser;
  for (;;) {
    kdscan_it();
    if (kdsvar.text_refused) reader_refuse_text();
    int code = kdget_token(kdplocals.Mtok_no)->code;
    if (code == eof || code == EODAG) break;
    if (code == BODAG && begin_ends && kdplocals.Mtok_no > 1) {
      kdtoken* begin = kdget_token(kdplocals.Mtok_no);
      pending_begin = *begin;
      pending_begin.comment = nullptr;  // the comment store is cleared with the sentence
      has_pending_begin = true;
      const kdsource_index& at = begin->source_index;
      kderror({at.file_name, static_cast<unsigned long>(at.line), static_cast<unsigned long>(at.column)}, 1,
              "%sThe sentence has no end line; it ends before this begin line.", record->err_titles[1] + 1);
      begin->code = EODAG;
      break;
    }
    if (skipping ? kdplocals.Mtok_no > 1 : watch_drops(code)) kdplocals.Mtok_no--;
  }
}

// The rest of a sentence abandoned while it was read: read on to its end
// without being kept, so that the next sentence starts where it should.
// Its first token stays, for the abandon's message.  Signature mode is off:
// an exhausted memory now ends the run.
void skip_rest(language_tables* record, const reader_callbacks& r) {
  reader_skip_mode(true);
  read_to_sentence_end(record, r, true);
  reader_skip_mode(false);
  note_tokens_read();
}

bool sentence_loop(language_tables* record, const reader_callbacks& r, void (*before_parse)(),
                   void (*after_fill)()) {
  const bool timing = is_print_time;
  const int eof = record->parser_tables.eof_code;
  for (;;) {
    // 0, or the cause of the abandon that jumped back (only set after the
    // jump, never changed before another one).
    const int jump_code = KDSAVE_SENTENCE_CONTEXT();
    if (jump_code == 0) {
      // The counts start afresh with every sentence; what follows the last
      // sentence (a lone end line, the end of the input) is no sentence and
      // adds its messages to the last one's instead.
      int previous[3];
      memcpy(previous, kderrmngr.nbmess, sizeof previous);
      kderrmngr.kept_count = 0;
      kderr_mngr(KD_ERR_ZERO_COUNTS);
      // Its messages name its lines: from its begin line read already, or
      // from the line the scanner is on.
      kdsrc_echo_sentence_begins(kdsrcmngr.source_name, static_cast<unsigned long>(
                                     has_pending_begin ? pending_begin.source_index.line : kdsrcmngr.line));
      is_sentence_truncated = false;
      last_stored_form = 0;
      tokens_read = 0;
      if (has_pending_begin) {
        kdtkn_append(pending_begin);
        has_pending_begin = false;
      }
      watch_start(r.parse);
      kdsvar.text_refused = 0;
      if (free_after_long_jmp) kdmem_keep_reserve();
      is_reading = true;
      if (free_after_long_jmp) mem_signature_mode = true;
      read_to_sentence_end(record, r, false);
      is_reading = false;
      // Noted now too, for an abandon inside the watch's end.
      note_tokens_read();
      watch_end();
      note_tokens_read();
      // A read error that ends the input inside a sentence leaves only its
      // first part: it is dropped unparsed, as what follows the last
      // sentence is, and the read error said for the input tells why.
      if (tokens_read > 1 && last_code == eof && kdsrc_end_is_cut()) {
        watch_abandon();
        reader_clear_sentence_stores();
        tokens_read = 0;
      }
      if (tokens_read <= 1)
        for (int k = 0; k < 3; k++) kderrmngr.nbmess[k] += previous[k];
      if (tokens_read > 1) run_sentence(record, r, before_parse, after_fill);
      mem_signature_mode = false;
      watch_sentence_done();
      if (last_code == EODAG) reset_token_numbers();
      if (free_after_long_jmp) kdmem_signatures_raz();
    } else {
      kdtimeouts_after_long_jump();
      if (free_after_long_jmp) free_after_long_jmp();
      mem_signatures = &parser_mem_signatures;
      mem_signature_mode = false;
      restore_recovery();
      watch_abandon();
      if (is_reading) {
        is_reading = false;
        skip_rest(record, r);
      }
      if (tokens_read > 1) {
        reader_end_abandoned_sentence(jump_code);
        reader_clear_sentence_stores();
      }
      reset_token_numbers();
    }
    // What the sentence wrote on the message stream goes out with its end
    // when the last write was a tenth of a second ago or more.
    kdstream_flush_if_due();
    // Output that could not be written ends the run here.
    kdstream_check_outputs();
    if (last_code == eof) break;
  }
  // The end, semantic-pass and close codes of this input are not for the
  // semantic entry; the next input's init installs it again.
  kdplocals.tables.semantic = nullptr;
  if (timing) {
    is_print_time = true;
    kdtime(-5, "\tTotal parse time");
    kdstream_flush();
  }
  return true;
}

[[noreturn]] void out_of_date(const char* function) {
  fprintf(kdstderr ? kdstderr : stderr, "The function \"%s\" is out of date with respect to its specification.\n",
          function);
  kdexit(KD_EXIT_FATAL);
}

int message_result() {
  if (kderrmngr.nbmess[2] != 0) return KD_EXIT_ERROR;
  return kderrmngr.nbmess[1] != 0 ? KD_EXIT_WARNING : KD_EXIT_OK;
}

int run_reader(language_tables* record, kdlang_entry parser_entry, kdsem_entry semantic) {
  record->parser = parser_entry;
  record->parser_tables.semantic = semantic;
  record->parser(KD_OPEN, record);
  kdsyntax(KD_INIT, record);
  kdsyntax(KD_ACTION, record);
  int result = message_result();
  kdsyntax(KD_CLOSE, record);
  record->parser(KD_FINAL, record);
  return result;
}

// The decimal value of a state token, -1 when it has no digits (a state
// invented by the parser's recovery) or does not fit.
int state_value(const kdtoken& t) {
  const char* text = kdstrget(t.string_id ? t.string_id : 1);
  if (*text == '\0') return -1;
  char* end;
  long v = strtol(text, &end, 10);
  if (*end != '\0' || v > 0x3FFFFFFF) return 0x3FFFFFFF;
  return static_cast<int>(v);
}

// ------------------------------------------------------- sentence DAGs

int* position_stack = nullptr;
int count_slot = 0;
int current_state = 0;
KDBA form_set = nullptr;  // string ids of the forms of the current position
// The same ids, to clear them at the position's end: the set has a bit for
// every text of the sentence, and emptying it whole at every position made
// a sentence of many distinct words quadratic in its length.
int* form_ids = nullptr;
int form_id_count = 0, form_id_capacity = 0;
bool is_form_kept = false;
bool is_tail_position = false;
int SEMLEX_lahead = 0;

void sdag_before_parse() {
  if (mem_signature_mode) {
    KDPUSH_TOBERESET(position_stack);
    KDPUSH_TOBERESET(form_set);
  }
  form_set = kdba_calloc(kdstrmngr.top + 1);
  form_id_count = 0;
  position_stack = kdstack_alloc(kdplocals.Mtok_no + 1);
  position_stack[0] = 0;
  current_state = 1;
  is_tail_position = false;
}

void sdag_after_fill() {
  kdcont_free(form_set);
  form_set = nullptr;
  kdstack_free(position_stack);
  position_stack = nullptr;
}

int push_position(int value) {
  position_stack = kdstack_push(position_stack, value);
  return position_stack[0];
}

void store_udag_transition(const kdtoken& from, int form, const kdtoken& to) {
  const bool in_tail = watch_in_tail(form);
  if (in_tail) watch_junction(&udag_tables, false);
  int p = state_value(from), q = state_value(to);
  if (p < 0 || q < 0) {
    idag_reject(form, "A transition without its state numbers; sentence skipped.");
    return;
  }
  last_stored_form = form;
  if (in_tail) {
    watch_tail_transition(p, q, from, form, to);
    return;
  }
  idag_written_states[0] = kdstrget(from.string_id);
  idag_written_states[1] = kdstrget(to.string_id);
  udag_reader.store(p, form, q);
  idag_written_states[0] = idag_written_states[1] = nullptr;
}

// Called when the parser's global recovery pops the parse stack.  Semantic
// actions run one token late, so the last transition the parser accepted
// may not be reduced yet: its three tokens were read and accepted, but the
// reduction waits for the token after them (the erroneous one, or the
// first state of the next transition, which the pop discards).  Such a
// transition belongs to the sentence as written and is stored here.
//
// Every token from "bodag" (token 1) up to the last accepted one (the one
// before the look-ahead) was accepted, so they are "bodag" followed by whole
// transitions and the start of one more: the number of tokens after
// "bodag" tells where the last whole transition ends.  It is still pending
// when it ends at the last accepted token, or just before it (its reduction
// was decided on that token but is run only when the next one is shifted).
// A transition stored already (its form token is not above the last stored
// one) is left alone.
void keep_pending_transition() {
  int last = kdplocals.atok_no - 1;
  if (last < 4 || kdget_token(1)->code != UDAG_BODAG) return;
  int after_bodag = last - 1;
  int end = after_bodag % 3 == 0 ? last : after_bodag % 3 == 1 ? last - 1 : 0;
  if (end < 4 || end - 1 <= last_stored_form) return;
  const kdtoken &from = *kdget_token(end - 2), &form = *kdget_token(end - 1), &to = *kdget_token(end);
  if (from.code != UDAG_STATE || (form.code != UDAG_FORM && form.code != UDAG_STATE) || to.code != UDAG_STATE)
    return;
  // A state the recovery invented was not written: the transition is not
  // the input's.
  if (state_value(from) < 0 || state_value(to) < 0) return;
  store_udag_transition(from, end - 1, to);
}

// The last transition of the part kept may wait for its reduction when
// the recovery begins, where the whole reading reduced it before the
// transitions not kept: it is stored first (its reduction then skips it).
bool recovery_after_kept_part(int code) {
  if (code == KD_ACTION) {
    if (kdplocals.tables.semantic == udag_action && !is_sentence_truncated && watch_rest_reduced_first())
      keep_pending_transition();
    watch_junction(junction_record, true);
    const bool recovered = kept_part_recovery(code);
    watch_after_recovery();
    return recovered;
  }
  return kept_part_recovery(code);
}

}  // namespace

// What every sentence leaves behind in the language machinery.
void reader_clear_sentence_stores() {
  kdcomment_clear(&kdplocals.comment);
  kdsvar.include_depth = 0;
  if (kdsvar.counters)
    memset(kdsvar.counters, 0, sizeof(int) * (static_cast<size_t>(kdsvar.tables.counter_count) + 1));
  kdstr_mngr(-2);
}

void reader_end_sentence() {
  if (sentence_end_hook) sentence_end_hook();
}

void reader_end_abandoned_sentence(int code) {
  if (code != READER_TEXT_REFUSED) {
    const char* cause = code == 1 ? "time-out" : code == 2 ? "memory exhausted" : "internal error";
    idag_message(1, 1, "Sentence abandoned: %s.", cause);
  }
  reader_end_sentence();
}

void reader_refuse_text() {
  const int code = kdsvar.text_refused == KDS_TEXT_NO_MEMORY ? 2 : READER_TEXT_REFUSED;
  kdsvar.text_refused = 0;
  siglongjmp(environment_before_current_sentence, code);
}

void reader_skip_mode(bool on) {
  if (on) {
    // What the sentence took in the run's stores is given back first:
    // the next sentence needs the room.  Only its first token is kept.
    if (kdplocals.Mtok_no > 1) kdplocals.Mtok_no = 1;
    kdtkn_release(2);
    kdscan_release_text();
  }
  kdsvar.discards_texts = kdsvar.skips_sentence = on;
  kdsvar.text_refused = 0;
}

void reader_arm_timeouts() {
  if (time_out != 0) kdcaught_timeout(time_out, timeout_handler());
  if (vtime_out_s != 0 || vtime_out_us != 0) kdcaught_virtual_timeout(vtime_out_s, vtime_out_us, vtimeout_handler());
}

void reader_disarm_timeouts() {
  if (time_out != 0) kdcaught_timeout(0, timeout_handler());
  if (vtime_out_s != 0 || vtime_out_us != 0) kdcaught_virtual_timeout(0, 0, vtimeout_handler());
}

int read_a_udag(idag_store_fn store, int (*after_last)(), void (*fill)(), int (*check)(), void (*reset)(),
                reader_parse_fn parse) {
  udag_reader = {store, after_last, fill, check, reset, parse};
  return run_reader(&udag_tables, kdparser_udag_tcut, udag_action);
}

bool kdparser_udag_tcut(int code, language_tables* record) {
  if (code == KD_ACTION) return sentence_loop(record, udag_reader, nullptr, nullptr);
  if (main_parser) main_parser(code);
  udag_reader.parse(code, record);
  return true;
}

bool udag_action(int code, long action) {
  switch (code) {
    case KD_ACTION: {
      if (action == 0) return true;
      if (action != 1) out_of_date("action");
      if (is_sentence_truncated) return true;
      // Stored already when the recovery after a part kept began.
      if (watch_is_dropping() && kdplocals.ptok_no - 2 <= last_stored_form) return true;
      const kdpglobals_record& g = kdpglobals;
      store_udag_transition(g.stack[g.top - 2].token, kdplocals.ptok_no - 2, g.stack[g.top].token);
      return true;
    }
    case KD_ERROR:
      if (!is_sentence_truncated) keep_pending_transition();
      // The rejection of the transition just before the error, read past
      // the bound, comes here too: its reduction, in the whole reading, is
      // the one the discard runs.
      watch_after_recovery();
      is_sentence_truncated = true;
      return true;
    case KD_INIT:
    case KD_BEGIN:
    case KD_END:
    case KD_SEMPASS:
    case KD_CLOSE:
      return true;
    default:
      out_of_date("udag_action");
  }
}

int read_a_sdag(idag_store_fn store, int (*after_last)(), void (*fill)(), int (*check)(), void (*reset)(),
                reader_parse_fn parse) {
  sdag_reader = {store, after_last, fill, check, reset, parse};
  return run_reader(&sdag_tables, kdparser_sdag_tcut, sdag_action);
}

bool kdparser_sdag_tcut(int code, language_tables* record) {
  if (code == KD_ACTION) return sentence_loop(record, sdag_reader, sdag_before_parse, sdag_after_fill);
  if (main_parser) main_parser(code);
  kdparser(code, record);
  return true;
}

namespace {

// Whether the form `token` (its text `id`) is kept: a form met before in the
// same word is skipped with a message.
bool keep_form(int token, int id) {
  is_form_kept = !kdba_bit_is_set(form_set, id);
  if (is_form_kept) {
    kdba_1_bit(form_set, id);
    if (form_id_count == form_id_capacity) {
      form_id_capacity = form_id_capacity ? 2 * form_id_capacity : 64;
      form_ids = static_cast<int*>(kdrun_realloc(form_ids, sizeof(int) * static_cast<size_t>(form_id_capacity)));
    }
    form_ids[form_id_count++] = id;
  } else
    idag_message(token, 1, kDuplicateForm);
  return is_form_kept;
}

// The effect of a reduction's semantic action; `token` is the last token of
// its right-hand side (the actions that read it have one).
void sdag_reduce(long action, int token) {
  switch (action) {
    case 0: return;
    case 1:
      if (watch_in_sdag_tail(token)) watch_junction(&sdag_tables, false);
      if (keep_form(token, kdget_token(token)->string_id)) push_position(token);
      return;
    case 2:
    case 6:
      // A position that begins in the tail past the bound is counted, not
      // kept; its first token is the head, or the "(" shifted next.
      is_tail_position = watch_in_sdag_tail(action == 2 ? token : kdplocals.ptok_no);
      count_slot = push_position(0);
      push_position(action == 2 ? token : 0);
      return;
    case 3:
      if (is_form_kept) {
        push_position(token);
        SEMLEX_lahead = SEMLEX_TOKEN_MARK;
      }
      return;
    case 4:
      if (is_form_kept) push_position(0);
      return;
    case 5:
      position_stack[count_slot] = position_stack[0] - count_slot;
      if (is_tail_position) {
        watch_tail_position(position_stack + count_slot);
        position_stack[0] = count_slot - 1;
      } else {
        sdag_reader.store(current_state, count_slot, current_state + 1);
      }
      current_state++;
      for (int k = 0; k < form_id_count; k++) kdba_0_bit(form_set, form_ids[k]);
      form_id_count = 0;
      return;
    default:
      out_of_date("sdag_action");
  }
}


// The tokens held, by number, read without kdget_token's bounds: for a
// sentence read whole from the first block on.
struct held_tokens {
  kdtoken* const* blocks;
  const kdtoken& operator[](int k) const {
    const unsigned n = static_cast<unsigned>(k);
    return blocks[n / KDTKN_BLOCK][n % KDTKN_BLOCK];
  }
};

// A sentence whose tokens follow the grammar as they are, "bodag", positions
// (an optional head form, "(", forms each with an optional annotation, ")"),
// "eodag" and End Of File, is taken without the tables: their parse would
// run the same actions in the order of the tokens, with no error and no
// token read beyond the ones held, and end on End Of File.  False, with
// nothing done, for any other sentence.
bool parse_well_formed(const language_tables* record) {
  kdplocals_record& p = kdplocals;
  const int last = p.Mtok_no;
  if (!p.mode_semact || p.tables.semantic != sdag_action || last < 3 || p.left_border != 0) return false;
  const held_tokens token{p.blocks};
  if (token[1].code != BODAG || token[last - 1].code != EODAG || token[last].code != record->parser_tables.eof_code)
    return false;
  // "eodag" stops every step below.  A position pushes its count slot and
  // its head, then a pair per form kept.
  int entries = 0;
  int k = 2;
  while (k < last - 1) {
    if (token[k].code == SDAG_FORM) k++;
    if (token[k].code != SDAG_LPAR || token[k + 1].code != SDAG_FORM) return false;
    entries += 2;
    for (k++; token[k].code == SDAG_FORM; entries += 2) k += token[k + 1].code == SDAG_SEMLEX ? 2 : 1;
    if (token[k].code != SDAG_RPAR) return false;
    k++;
  }
  // The reductions of sdag_reduce, position by position, with the room of
  // the position stack taken at once.
  position_stack = kdstack_reserve(position_stack, entries);
  int* const stack = position_stack;
  int top = stack[0];
  for (k = 2; k < last - 1; k++) {
    count_slot = ++top;
    stack[top] = 0;
    const bool has_head = token[k].code == SDAG_FORM;
    stack[++top] = has_head ? k : 0;
    for (k += has_head ? 2 : 1; token[k].code == SDAG_FORM; k++) {
      const int form = k, id = token[k].string_id;
      const bool annotated = token[k + 1].code == SDAG_SEMLEX;
      if (annotated) k++;
      if (!keep_form(form, id)) continue;
      stack[++top] = form;
      stack[++top] = annotated ? k : 0;
      if (annotated) SEMLEX_lahead = SEMLEX_TOKEN_MARK;
    }
    stack[0] = top;
    sdag_reduce(5, 0);
  }
  // Where the parse leaves the token numbers: every token before End Of
  // File shifted, End Of File the look-ahead.
  p.ptok_no = p.atok_no = last;
  kdtkn_mngr(KD_END, 0);
  return true;
}

}  // namespace

bool sdag_parser(int code, language_tables* record) {
  if (code == KD_ACTION && parse_well_formed(record)) return true;
  return kdparser(code, record);
}

bool sdag_action(int code, long action) {
  switch (code) {
    case KD_ACTION:
      sdag_reduce(action, kdplocals.ptok_no - 1);
      return true;
    case KD_BEGIN:
      if (is_print_time) kdtime(-4, nullptr);
      return true;
    case KD_INIT:
    case KD_ERROR:
    case KD_END:
    case KD_SEMPASS:
    case KD_CLOSE:
      return true;
    default:
      out_of_date("sdag_action");
  }
}

const int* sdag_get_t_tok_no_stack(int index) { return position_stack + index; }

int get_SEMLEX_lahead() { return SEMLEX_lahead; }

void note_SEMLEX_annotation() { SEMLEX_lahead = SEMLEX_TOKEN_MARK; }

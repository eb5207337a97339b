// size_watch.cpp: the reading of a sentence past the -mis bound.
//
// Under -mis n, the readers of sentence DAGs, unfolded DAGs and plain
// sequences hand every token they read to the watch.  While the tokens keep
// the grammar's form it counts the (transition, terminal) pairs of the
// transitions read, each word looked up as the terminal lookup will: for a
// sentence DAG the terminals of each position, for an unfolded DAG those of
// each transition (p, q), for a plain sequence one a word.  Once they make
// more than n pairs the sentence is sure to be refused (a transition read
// stays in the sentence whatever follows it: the rest can only add pairs,
// or reject the sentence), and the rest is read without being kept.
//
// What it keeps: the tokens up to the end of the transition that passed
// the bound (an unfolded DAG: of the second transition at least; a
// sentence DAG: up to the end of that position), which with
// the end line still make a sentence read as written.  The tokens of the
// rest are dropped and their texts not interned; the scanner and its
// recovery run on them as on any other.  A token of the rest that leaves
// the grammar's form (or an end line inside a transition or a position)
// brings back the tokens held, and the rest of the sentence from there,
// the tail, is kept as read: the parser meets there, from the same state,
// the tokens that the whole reading meets, and the transitions it makes of
// them are checked and counted as the rest's, not stored.  An unfolded DAG
// holds the tokens of the transition under way, until it ends.  A sentence
// DAG holds those of the position under way and of the whole position
// before it, which is read again in the tail: the actions that wait for
// the token after the error (those of its last form and its end) are its
// own, as in the whole reading; a sentence DAG without its end line brings
// them back at the end of input too.
//
// What it still reports, where and in the order the whole reading does:
// the lexical errors of the rest (the scanner's own); its syntax errors
// (the parser's, on the tail); the duplicate forms of a sentence DAG
// (those of the tail by the reader itself); the first rejection of an
// unfolded DAG's transitions (a state 0, a transition that goes back,
// transitions out of order, a state out of range or after the final
// state); the unknown words, the words the lookup rejects and a misplaced
// end marker of an unfolded DAG or a plain sequence, the classes the
// lookup rejects of a sentence DAG (after the lookup of the part kept, as
// the whole reading tells them); and, on the timing
// line, the states and pairs of the sentence as written (check_udag adds
// those of the rest, the tail's included).  What the rest tells during the
// parse of the whole reading is told when the parse of the part kept ends,
// or before the parser's recovery at its end (watch_junction), a message
// whose action waits for the token after the error after it.  Tokens that
// leave the grammar's form before the bound end the watch, and nothing is
// dropped.
//
// A sentence DAG also drops the duplicate forms of its positions past the
// first kKeptDuplicates of the sentence, bound or not: their messages come
// after those of the ones kept, which the sentence cannot all show, so they
// are only counted, as sending them would.  For the same reason a position
// past the bound holds only its first kKeptDuplicates duplicates: those
// after them are counted when the position comes back in a tail.
//
// Cost: per token a switch on its code and, for a word, one dictionary
// lookup and a bit set of the transition's terminals; memory that of the
// part kept, plus the texts of the forms of the position under way and the
// tokens and texts of that position and of the one before (a sentence
// DAG), the tokens and texts of the transition under way (an unfolded
// DAG), the messages told later (their first kPlaces), for an unfolded DAG
// 32 bytes per transition past the bound that sets a new largest target
// until a source passes it, and the tail as read.
#include "size_watch.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "dag_readers.h"
#include "dag_scanner.h"
#include "idag.h"
#include "kderr.h"
#include "kdmem.h"
#include "kdoptions.h"
#include "kdparse.h"
#include "kdscan.h"
#include "kdstr.h"
#include "terminal_lookup.h"

namespace {

// More than the message manager shows for a sentence.
constexpr int kKeptDuplicates = 128;
constexpr int kPlaces = 128;

enum watch_language { WATCH_SDAG = 1, WATCH_UDAG, WATCH_STRING };

// The texts of the forms of the position under way: a form met before in
// its position is a duplicate.  An open-addressing table of offsets into
// `texts`, its entries those of the current generation.
struct text_slot {
  unsigned generation;
  unsigned length;
  size_t offset;
};
char* texts = nullptr;
size_t texts_length = 0, texts_capacity = 0;
text_slot* slots = nullptr;
unsigned slot_mask = 0, generation = 1, entries = 0;

// Makes room for `size` bytes in *text, of *capacity bytes: from 1024,
// doubled.
void reserve_text(char** text, size_t* capacity, size_t size) {
  if (size <= *capacity) return;
  size_t c = *capacity ? *capacity : 1024;
  while (c < size) c *= 2;
  *text = static_cast<char*>(kdrun_realloc(*text, c));
  *capacity = c;
}

unsigned text_hash(const char* s, unsigned length) {
  unsigned h = 2166136261u;
  for (unsigned k = 0; k < length; k++) h = (h ^ static_cast<unsigned char>(s[k])) * 16777619u;
  return h;
}

void put_slot(text_slot* table, unsigned mask, const text_slot& e) {
  unsigned h = text_hash(texts + e.offset, e.length) & mask;
  while (table[h].generation == generation) h = (h + 1) & mask;
  table[h] = e;
}

// True when the text was met before in the position; else it is added.
bool met_in_position(const char* s, unsigned length) {
  if (2 * (entries + 1) > slot_mask + 1) {
    unsigned mask = slot_mask ? 2 * slot_mask + 1 : 63;
    text_slot* table = static_cast<text_slot*>(kdrun_alloc(static_cast<size_t>(mask) + 1, sizeof(text_slot)));
    for (unsigned k = 0; slots && k <= slot_mask; k++)
      if (slots[k].generation == generation) put_slot(table, mask, slots[k]);
    if (slots) kdrun_free(slots);
    slots = table;
    slot_mask = mask;
  }
  for (unsigned h = text_hash(s, length) & slot_mask; slots[h].generation == generation; h = (h + 1) & slot_mask)
    if (slots[h].length == length && (length == 0 || memcmp(texts + slots[h].offset, s, length) == 0)) return true;
  // An empty form (a quoted '') has no text: `texts` may be null still.
  if (length > 0) {
    reserve_text(&texts, &texts_capacity, texts_length + length);
    memcpy(texts + texts_length, s, length);
  }
  put_slot(slots, slot_mask, {generation, length, texts_length});
  texts_length += length;
  entries++;
  return false;
}

void forget_position_texts() {
  if (++generation == 0) {
    // The stamps wrapped round: the table is cleared once.
    if (slots) memset(slots, 0, sizeof(text_slot) * (static_cast<size_t>(slot_mask) + 1));
    generation = 1;
  }
  entries = 0;
  texts_length = 0;
}

// Messages of the part not kept, in the order the whole sentence would
// have sent them: the places and texts of the first kPlaces (more than
// the message manager shows for a sentence), and their number.
struct later_messages {
  kdsource_index at[kPlaces];
  size_t text_at[kPlaces + 1];  // offsets into `text`, the last one its end
  char* text;
  size_t capacity;
  long count;
};
later_messages duplicates = {}, unknowns = {};

void later_clear(later_messages* m) {
  m->count = 0;
  m->text_at[0] = 0;
}

void later_add(later_messages* m, const kdsource_index& at, const char* text) {
  if (m->count < kPlaces) {
    const size_t k = static_cast<size_t>(m->count), length = strlen(text);
    const size_t end = m->text_at[k] + length + 1;
    reserve_text(&m->text, &m->capacity, end);
    memcpy(m->text + m->text_at[k], text, length + 1);
    m->at[k] = at;
    m->text_at[k + 1] = end;
  }
  m->count++;
}

// Sends them; those past the places kept are counted only (the sentence
// has shown its share by then), or sent at the last place if not.
void later_send(later_messages* m, const char* title) {
  for (long k = 0; k < m->count; k++) {
    const long j = k < kPlaces ? k : kPlaces - 1;
    const kdsource_index& at = m->at[j];
    if (k >= kPlaces && !kderr_is_shown(1)) {
      kderr_count_unshown(at.file_name, 1, m->count - k);
      break;
    }
    kdput_error(at.file_name, static_cast<unsigned long>(at.line), static_cast<unsigned long>(at.column), "%s%s",
                title, m->text + m->text_at[j]);
  }
  later_clear(m);
}

// One rejection of the part not kept: its place and text.
struct later_rejection {
  bool is_set;
  long ordinal;  // of its transition in the sentence
  kdsource_index at;
  char text[2 * sizeof(kderr_quote) + 160];
};

__attribute__((format(printf, 4, 5))) void reject_later(later_rejection* r, long ordinal, const kdsource_index& at,
                                                        const char* format, ...) {
  if (r->is_set) return;
  r->is_set = true;
  r->ordinal = ordinal;
  r->at = at;
  va_list ap;
  va_start(ap, format);
  vsnprintf(r->text, sizeof r->text, format, ap);
  va_end(ap);
}

void send_rejection(const later_rejection& r, const language_tables* record) {
  kdput_error(r.at.file_name, static_cast<unsigned long>(r.at.line), static_cast<unsigned long>(r.at.column), "%s%s",
              record->err_titles[2], r.text);
  idag_is_rejected = true;
}

// A transition of an unfolded DAG not kept that sets a new largest target
// and may lie past the state bound or the final state: the first of them
// past either is rejected when the sentence ends.
// The text of q is kept as its number of leading zeros, from which its
// quote is made when it is told; a text whose value does not fit (one
// record at most: no target is larger) has its quote kept apart.
struct far_target {
  long ordinal;
  kdsource_index at;
  int q;
  int zeros;  // -1: the quote is far_overflow_text
};
char far_overflow_text[sizeof(kderr_quote)];
far_target* far_targets = nullptr;
int far_first = 0, far_count = 0, far_capacity = 0;

struct size_watch {
  int language;     // 0: off
  bool dropping;    // past the bound
  // The tokens have kept the grammar's form (past the bound: the tail is
  // not kept yet).
  bool counts;
  // The place in the grammar: sentence DAG -1 the begin line, 0 a position
  // or the end, 1 "(" after a head, 2 a first alternative, 3 an
  // alternative, an annotation or ")"; unfolded DAG -1 the begin line, 0
  // a source state, 1 a form, 2 a target state.
  int expect;
  bool after_form;  // an annotation may come
  bool drops_annotation;  // that of a duplicate dropped
  // Past the bound: the duplicates of the position under way, and whether
  // the last form is one not held (nor its annotation).
  long position_duplicates;
  bool unheld_form;
  long pairs;       // of the transitions read
  long position_pairs;
  long kept_duplicates;
  long unread_tokens, unread_states, unread_pairs;
  // Unfolded DAGs and plain sequences.
  long transitions;  // read
  int p, q;          // of the transition under way
  int last_source, last_target, largest_target, kept_final;
  bool is_a_dag;
  kdsource_index form_at;
  // The transition whose reduction waits when the parser meets the error
  // after the part kept (its last token is just before the error), -1
  // when none.
  long pending_ordinal;
  long kept_transitions;  // read when the bound was passed
};
size_watch watch = {};
// The quoted states of the transition under way, and the rejections of the
// part not kept (large: apart, so that a sentence resets the watch cheaply).
char p_text[sizeof(kderr_quote)], q_text[sizeof(kderr_quote)];
int q_zeros = 0;  // of the target under way, -1 when its value does not fit
later_rejection rejection, lookup_rejection;
// The first end marker of the part not kept, while it may still end the
// sentence (its transition entering the final state): the unknown words
// told after it are told only if it does.
struct pending_marker {
  bool is_set;
  long ordinal;
  int q;
  kdsource_index at;
  long unknowns_before;
};
pending_marker marker;
// The messages of the rest told during the parse are told.
bool junction_told = false;
bool rejection_held = false;  // told after the recovery
const language_tables* junction_language = nullptr;

void forget_held();

void reset_watch() {
  watch = {};
  rejection.is_set = lookup_rejection.is_set = false;
  marker.is_set = false;
  junction_told = false;
  rejection_held = false;
  forget_held();
}
KDBA watch_terminals = nullptr;  // the terminals of the transition under way
int watch_set_size = 0;
int* watch_list = nullptr;  // the same, to clear them
int watch_list_count = 0, watch_list_capacity = 0;
// The texts of the source state and the form of the transition under way
// (an unfolded DAG's), as read.
struct held_text {
  char* text;
  int length;
  size_t capacity;
};
held_text p_raw = {}, form_raw = {};

void hold_text(held_text* h, const char* text, int length) {
  reserve_text(&h->text, &h->capacity, static_cast<size_t>(length) + 1);
  memcpy(h->text, text, static_cast<size_t>(length));
  h->length = length;
}

// Past the bound, the tokens of the transition under way are dropped as
// they come, but kept here until it ends: a token that leaves the
// grammar's form brings them back, with itself and every token after it
// to the end of the sentence (the tail), so that the parser meets there
// the tokens the whole reading meets, from the same state (every
// transition dropped before them was whole).
kdtoken held_tokens[2];
int held_count = 0;
int tail_first = 0;  // the first token of the tail, 0 when none
kdsource_index tail_at = {};  // where it begins

// Whether place `at` lies in the tail: at or after its first token.
bool is_tail_place(const kdsource_index& at) {
  return at.line > tail_at.line || (at.line == tail_at.line && at.column >= tail_at.column);
}

// A sentence DAG holds the tokens of the position under way and those of
// the whole position before it, with their texts: brought back, the last
// position dropped runs the actions that wait at the error on its tokens,
// as in the whole reading.
struct held_position_tokens {
  kdtoken* tokens;
  size_t* text_at;  // offsets into `text`, one more than the tokens
  int count, capacity;
  int current;      // the first of the position under way
  char* text;
  size_t capacity_of_text;
  long last_pairs;  // of the position before
  long duplicates_before_last, duplicates_before_current;  // told later
  // Duplicates past the first kKeptDuplicates of a position are not held:
  // they follow as many messages of their position, past those the
  // sentence shows, and are only counted.
  long unheld_last, unheld_current;
};
held_position_tokens sdag_held = {};

void sdag_hold(const kdtoken& t, const char* text, int length) {
  held_position_tokens& h = sdag_held;
  if (h.count + 1 >= h.capacity) {
    // Each capacity follows its array: an exhausted memory that abandons
    // the sentence here leaves them whole.
    const int capacity = h.capacity ? 2 * h.capacity : 64;
    h.tokens = static_cast<kdtoken*>(kdrun_realloc(h.tokens, sizeof(kdtoken) * static_cast<size_t>(capacity)));
    h.text_at = static_cast<size_t*>(kdrun_realloc(h.text_at, sizeof(size_t) * static_cast<size_t>(capacity)));
    h.capacity = capacity;
    if (h.count == 0) h.text_at[0] = 0;
  }
  const size_t at = h.text_at[h.count], end = at + static_cast<size_t>(length);
  reserve_text(&h.text, &h.capacity_of_text, end);
  if (length > 0) memcpy(h.text + at, text, static_cast<size_t>(length));
  h.tokens[h.count++] = t;
  h.text_at[h.count] = end;
}

// The position under way ends: it becomes the one before.
void sdag_hold_position_end(long pairs, long duplicates_after) {
  held_position_tokens& h = sdag_held;
  const int n = h.count - h.current;
  const size_t from = h.text_at[h.current], length = h.text_at[h.count] - from;
  memmove(h.tokens, h.tokens + h.current, sizeof(kdtoken) * static_cast<size_t>(n));
  if (length > 0) memmove(h.text, h.text + from, length);
  for (int k = 0; k <= n; k++) h.text_at[k] = h.text_at[h.current + k] - from;
  h.count = h.current = n;
  h.last_pairs = pairs;
  h.duplicates_before_last = h.duplicates_before_current;
  h.duplicates_before_current = duplicates_after;
  h.unheld_last = h.unheld_current;
  h.unheld_current = 0;
}

void forget_held() {
  held_count = 0;
  tail_first = 0;
  tail_at = {};
  sdag_held.count = sdag_held.current = 0;
  if (sdag_held.text_at) sdag_held.text_at[0] = 0;
  sdag_held.last_pairs = sdag_held.duplicates_before_last = sdag_held.duplicates_before_current = 0;
  sdag_held.unheld_last = sdag_held.unheld_current = 0;
}

void clear_transition_terminals() {
  for (int k = 0; k < watch_list_count; k++) kdba_0_bit(watch_terminals, watch_list[k]);
  watch_list_count = 0;
}

// Adds terminal t to the transition under way; true when it is new there.
bool add_transition_terminal(int t) {
  if (t < 0 || t >= watch_set_size || kdba_bit_is_set(watch_terminals, t)) return false;
  if (watch_list_count == watch_list_capacity) {
    const int capacity = watch_list_capacity ? 2 * watch_list_capacity : 64;
    watch_list = static_cast<int*>(kdrun_realloc(watch_list, sizeof(int) * static_cast<size_t>(capacity)));
    watch_list_capacity = capacity;
  }
  // Set once it is listed, so that the clearing finds every bit set.
  kdba_1_bit(watch_terminals, t);
  watch_list[watch_list_count++] = t;
  return true;
}

bool past_bound(long pairs) { return static_cast<unsigned long>(pairs) > static_cast<unsigned>(maximum_input_size); }

void start_dropping() {
  watch.dropping = true;
  watch.kept_transitions = watch.transitions;
  sdag_held.duplicates_before_current = duplicates.count;
  kdsvar.discards_texts = true;
}

}  // namespace

bool watch_kept_off = false;

void watch_start(reader_parse_fn parse) {
  reset_watch();
  later_clear(&duplicates);
  later_clear(&unknowns);
  far_first = far_count = 0;
  forget_position_texts();
  clear_transition_terminals();
  idag_unread_states = idag_unread_pairs = idag_unread_tokens = 0;
  const int size = idag_end_terminal() + 1;
  if (maximum_input_size < 0 || size <= 1 || watch_kept_off) return;
  if (watch_set_size != size) {
    if (watch_terminals) kdcont_free(watch_terminals);
    watch_terminals = kdba_calloc(size);
    watch_set_size = size;
  }
  watch.language = parse == sdag_parser ? WATCH_SDAG : parse == string_parser ? WATCH_STRING : WATCH_UDAG;
  watch.counts = true;
  // A begin line read with the sentence before was put first already.
  watch.expect = kdplocals.Mtok_no >= 1 && kdget_token(1)->code == BODAG ? 0 : -1;
}

namespace {

// ---- sentence DAGs

// The terminal of a text as the lookup gives it: -1 a text the lookup
// rejects (a compound word ending with a component string), 0 an unknown
// one.
int lookup_terminal(const char* text, int length) {
  int out = 0;
  const int id = string2dico_id(0, text, length, &out);
  if (id == 0) return 0;
  if (out == -1) return -1;
  return out > 0 ? out : id;
}

void reject_component_later(const char* text, int length, const kdsource_index& at);

// Follows a form of the position under way; true when it is to be dropped.
bool watch_sdag_form() {
  const kdsvar_record& s = kdsvar;
  watch.drops_annotation = watch.unheld_form = false;
  if (met_in_position(s.text, static_cast<unsigned>(s.text_length))) {
    if (!watch.dropping && watch.kept_duplicates < kKeptDuplicates) {
      watch.kept_duplicates++;
      return false;
    }
    later_add(&duplicates, kdget_token(kdplocals.Mtok_no)->source_index, kDuplicateForm);
    watch.drops_annotation = true;
    watch.unheld_form = watch.dropping && ++watch.position_duplicates > kKeptDuplicates;
    return true;
  }
  const int t = lookup_terminal(s.text, s.text_length);
  // A class not kept that the lookup rejects refuses the sentence after the
  // lookup of the part kept, as the whole reading refuses it.  (That of a
  // duplicate was met with the first of its text: a position is read wholly
  // before the bound or wholly past it.)
  if (t == -1 && watch.dropping)
    reject_component_later(s.text, s.text_length, kdget_token(kdplocals.Mtok_no)->source_index);
  else if (t > 0 && add_transition_terminal(t))
    watch.position_pairs++;
  return watch.dropping;
}

void watch_sdag_position_end() {
  clear_transition_terminals();
  forget_position_texts();
  if (watch.dropping) {
    watch.unread_states++;
    watch.unread_pairs += watch.position_pairs;
    sdag_hold_position_end(watch.position_pairs, duplicates.count);
    watch.position_duplicates = 0;
  }
  watch.pairs += watch.position_pairs;
  watch.position_pairs = 0;
  if (!watch.dropping && past_bound(watch.pairs)) start_dropping();
}

// A token past the bound leaves the grammar's form (the current one, or
// the end of the sentence when `current_is_read` is false): the tokens of
// the position under way and of the one before come back before it, their
// texts interned, and the rest of the sentence is kept as read.  The
// position before is read again: its duplicates and its counts are the
// tail's.
void keep_sdag_tail(bool current_is_read) {
  held_position_tokens& h = sdag_held;
  if (current_is_read) h.count--;  // the current token, kept as read
  for (int k = 0; k < h.count; k++) {
    const size_t at = h.text_at[k], length = h.text_at[k + 1] - at;
    h.tokens[k].string_id = length ? kdstr2save(h.text + at, length) : 1;
  }
  kdtoken* current = kdget_token(kdplocals.Mtok_no);
  if (current_is_read && kdsvar.text_length)
    current->string_id = kdstr2save(kdsvar.text, static_cast<size_t>(kdsvar.text_length));
  tail_at = h.count ? h.tokens[0].source_index : current->source_index;
  // A refusal by a class of the tail is the tail's to tell, once it is read.
  if (lookup_rejection.is_set && is_tail_place(lookup_rejection.at)) lookup_rejection.is_set = false;
  long unheld = h.unheld_current;
  if (h.current > 0) {
    watch.unread_states--;
    watch.unread_pairs -= h.last_pairs;
    duplicates.count = h.duplicates_before_last;
    unheld += h.unheld_last;
  } else {
    duplicates.count = h.duplicates_before_current;
  }
  kderr_count_unshown(tail_at.file_name, 1, unheld);
  kdtknmdf(h.tokens, h.count, kdplocals.Mtok_no, 0);
  tail_first = kdplocals.Mtok_no - h.count;
  watch.unread_tokens -= h.count;
  h.count = h.current = 0;
  kdsvar.discards_texts = false;
  watch.counts = false;
}

// The token just read leaves the grammar's form: the count stops and the
// token is kept.  Before the bound the watch ends (the sentence is kept
// whole); past it the tail is kept from there (keep_tail_from).
void leave_form(void (*keep_tail_from)(bool current_is_read)) {
  watch.counts = false;
  if (watch.dropping)
    keep_tail_from(true);
  else
    watch.language = 0;
}

bool watch_sdag(int code) {
  bool drop = watch.dropping;
  bool fits = true;
  if (watch.dropping) sdag_hold(*kdget_token(kdplocals.Mtok_no), kdsvar.text, kdsvar.text_length);
  switch (watch.expect) {
    case -1:
      fits = code == BODAG;
      watch.expect = 0;
      break;
    case 0:
      fits = code == SDAG_FORM || code == SDAG_LPAR;
      watch.expect = code == SDAG_FORM ? 1 : 2;
      break;
    case 1:
      fits = code == SDAG_LPAR;
      watch.expect = 2;
      break;
    case 2:
    case 3:
      if (code == SDAG_FORM) {
        drop = watch_sdag_form();
        if (watch.unheld_form) {
          sdag_held.count--;
          sdag_held.unheld_current++;
        }
        watch.expect = 3;
        watch.after_form = true;
      } else if (code == SDAG_SEMLEX && watch.after_form) {
        watch.after_form = false;
        drop = watch.dropping || watch.drops_annotation;
        if (watch.unheld_form) sdag_held.count--;
      } else if (code == SDAG_RPAR && watch.expect == 3) {
        watch_sdag_position_end();
        watch.expect = 0;
        watch.after_form = false;
      } else {
        fits = false;
      }
      if (code != SDAG_FORM) watch.drops_annotation = watch.unheld_form = false;
      break;
  }
  if (!fits) {
    // Before the bound the duplicates dropped so far are all past those
    // the sentence shows.
    leave_form(keep_sdag_tail);
    return false;
  }
  return drop;
}

// ---- unfolded DAGs and plain sequences

// The decimal value of a state's text, as state_value reads it.
int state_text_value(const char* text, int length) {
  long v = 0;
  for (int k = 0; k < length; k++) {
    if (text[k] < '0' || text[k] > '9') return 0x3FFFFFFF;
    v = 10 * v + (text[k] - '0');
    if (v > 0x3FFFFFFF) return 0x3FFFFFFF;
  }
  return static_cast<int>(v);
}

// The quote of a text read (not NUL-terminated) as a message shows it.
void quote_into(char* to, const char* text, int length) {
  kderr_quote room;
  const char* q = kderr_quoted(text, static_cast<size_t>(length), &room);
  if (q == text)
    snprintf(to, sizeof(kderr_quote), "%.*s", length, text);
  else
    snprintf(to, sizeof(kderr_quote), "%s", q);
}

// The leading zeros of the text of a state of value v, -1 when v is not
// the text's value (it does not fit).
int leading_zeros(const char* text, int length, int v) {
  if (v == 0x3FFFFFFF) return -1;
  int k = 0;
  while (k < length - 1 && text[k] == '0') k++;
  return k;
}

// The quote of the text of a far target, as quote_into made it when read:
// the text is made again up to the length past which a quote is cut.
void far_target_quote(char* to, const far_target& f) {
  if (f.zeros < 0) {
    snprintf(to, sizeof(kderr_quote), "%s", far_overflow_text);
    return;
  }
  char digits[16];
  const int n = snprintf(digits, sizeof digits, "%d", f.q);
  char text[sizeof(kderr_quote)];
  const int room = static_cast<int>(kderr_whole_line) + 1;
  const int zeros = f.zeros < room ? f.zeros : room;
  memset(text, '0', static_cast<size_t>(zeros));
  int length = zeros;
  for (int k = 0; k < n && length < room; k++) text[length++] = digits[k];
  quote_into(to, text, length);
}

// The terminal of a word as the lookup gives it: -2 the end of the
// sentence (no pair), -1 a word the lookup rejects, 0 an unknown word.
int word_terminal(const char* text, int length) {
  constexpr int marker_length = sizeof END_MARKER_NAME - 1;
  if (length == marker_length && memcmp(text, END_MARKER_NAME, marker_length) == 0) return -2;
  return lookup_terminal(text, length);
}

// The pending end marker does not end the sentence: its refusal is the
// rejection of the lookup, and the unknown words after it are not told.
void misplace_marker() {
  lookup_rejection.is_set = false;
  reject_later(&lookup_rejection, marker.ordinal, marker.at, "%s", END_MARKER_MISPLACED);
  if (unknowns.count > marker.unknowns_before) unknowns.count = marker.unknowns_before;
  marker.is_set = false;
}

// A transition not kept that enters state q: the pending end marker does
// not end the sentence when q lies after its own target.
void settle_marker(int q) {
  if (marker.is_set && q > marker.q) misplace_marker();
}

// The lookup's refusal of a word not kept that ends with a component
// string, told after the lookup of the part kept unless that refuses the
// sentence first.  Called just after the lookup of `text`: the component
// string is that lookup's.
void reject_component_later(const char* text, int length, const kdsource_index& at) {
  char quoted[sizeof(kderr_quote)];
  quote_into(quoted, text, length);
  reject_later(&lookup_rejection, watch.transitions, at, COMPONENT_STRING_REFUSED, quoted, component_string_length,
               component_string);
}

// The messages of the lookup of a word not kept (terminal t) on a
// transition entering state q.
void later_lookup(const char* text, int length, const kdsource_index& at, int t, int q) {
  if (lookup_rejection.is_set || t > 0) return;
  if (t == -2) {
    // An end marker ends the sentence only on a transition that enters
    // the final state, known when the sentence ends.  A second one that
    // enters an earlier state than the first is refused, unless the
    // first is.
    if (!marker.is_set)
      marker = {true, watch.transitions, q, at, unknowns.count};
    else if (q < marker.q)
      reject_later(&lookup_rejection, watch.transitions, at, "%s", END_MARKER_MISPLACED);
    return;
  }
  char quoted[sizeof(kderr_quote)];
  quote_into(quoted, text, length);
  if (t == 0) {
    char message[sizeof(kderr_quote) + 32];
    snprintf(message, sizeof message, "Unknown word \"%s\".", quoted);
    later_add(&unknowns, at, message);
  } else {
    reject_component_later(text, length, at);
  }
}

// A transition not kept, the `ordinal`th, whose target q is larger than
// every target before it (the quote of q just made).
void note_far_target(long ordinal, int q, const kdsource_index& at) {
  if (far_count == far_capacity && far_first > 0) {
    memmove(far_targets, far_targets + far_first, sizeof(far_target) * static_cast<size_t>(far_count - far_first));
    far_count -= far_first;
    far_first = 0;
  }
  if (far_count == far_capacity) {
    const int capacity = far_capacity ? 2 * far_capacity : 16;
    far_targets =
        static_cast<far_target*>(kdrun_realloc(far_targets, sizeof(far_target) * static_cast<size_t>(capacity)));
    far_capacity = capacity;
  }
  far_target& f = far_targets[far_count++];
  f.ordinal = ordinal;
  f.q = q;
  f.at = at;
  f.zeros = q_zeros;
  if (q_zeros < 0) snprintf(far_overflow_text, sizeof far_overflow_text, "%s", q_text);
}

// The transition (p, form, q) just read, kept or not; checks it as
// store_idag will, counts its pairs, and answers whether it passed the
// bound.
bool watch_transition(int p, int q, const char* text, int length) {
  const bool kept = !watch.dropping;
  const long ordinal = ++watch.transitions;
  later_rejection& r = rejection;
  if (!kept && r.is_set) return false;
  const kdsource_index& at = watch.form_at;
  const char* why = nullptr;
  if (p < 1 || q < 1)
    why = IDAG_STATE_ZERO;
  else if (q <= p)
    why = IDAG_NOT_LATER;
  if (why || p < watch.last_source || (p == watch.last_source && q < watch.last_target)) {
    // The sentence will be rejected: before the bound it is kept whole.
    if (kept) {
      watch.language = 0;
      return false;
    }
    // Its target is checked against the state bound before the order: a
    // new largest target, told out of range if the sentence is too short.
    if (!why && q > watch.largest_target) note_far_target(ordinal, q, at);
    if (why)
      reject_later(&r, ordinal, at, why, p_text, q_text);
    else if (p < watch.last_source)
      reject_later(&r, ordinal, at, IDAG_SOURCE_ORDER, p_text, watch.last_source);
    else
      reject_later(&r, ordinal, at, IDAG_TARGET_ORDER, p_text, q_text, p, watch.last_target);
    return false;
  }
  const bool same = p == watch.last_source && q == watch.last_target;
  if (!same) clear_transition_terminals();
  if (!kept && p == watch.last_source && q > watch.last_target) watch.is_a_dag = true;
  // A new largest target: it may be past the state bound or the final
  // state, known when the sentence ends.
  if (!kept && q > watch.largest_target) note_far_target(ordinal, q, at);
  if (q > watch.largest_target) watch.largest_target = q;
  // Those that neither bound can reach any more: the state bound is at
  // least the tokens read and one, the final state above every source.
  const long tokens = kdplocals.Mtok_no + watch.unread_tokens + 1;
  while (far_first < far_count && far_targets[far_first].q <= p && far_targets[far_first].q <= tokens) far_first++;
  if (far_first == far_count) far_first = far_count = 0;
  watch.last_source = p;
  watch.last_target = q;
  const int t = word_terminal(text, length);
  if (t == -1 && kept) {
    // The lookup rejects the sentence: it is kept whole.
    watch.language = 0;
    return false;
  }
  if (!kept) {
    settle_marker(q);
    later_lookup(text, length, at, t, q);
  }
  if (t >= 0 && add_transition_terminal(t)) {
    if (kept)
      watch.pairs++;
    else
      watch.unread_pairs++;
  }
  // Two transitions at least: the parser meets a syntax error of the rest
  // with the first reduced and the last one waiting, as in the whole
  // reading, whose global recovery then resumes at the same place.
  return kept && past_bound(watch.pairs) && ordinal >= 2;
}

// A token past the bound leaves the grammar's form (the current one, or
// the end of the sentence when `current_is_read` is false): the tokens
// held come back before it, their texts interned, and the rest of the
// sentence is kept as read.
void keep_tail(bool current_is_read) {
  kdtoken t[3];
  int n = 0;
  const held_text* texts[2] = {&p_raw, &form_raw};
  for (int k = 0; k < held_count; k++) {
    t[n] = held_tokens[k];
    t[n].string_id = texts[k]->length ? kdstr2save(texts[k]->text, static_cast<size_t>(texts[k]->length)) : 1;
    n++;
  }
  kdtoken* current = kdget_token(kdplocals.Mtok_no);
  if (current_is_read && kdsvar.text_length)
    current->string_id = kdstr2save(kdsvar.text, static_cast<size_t>(kdsvar.text_length));
  t[n++] = *current;
  // Actions run two tokens late: a transition is reduced when the second
  // token after its end is shifted.
  watch.pending_ordinal = held_count <= 1 ? watch.transitions : -1;
  kdtknmdf(t, n, kdplocals.Mtok_no, 1);
  tail_first = kdplocals.Mtok_no - n + 1;
  watch.unread_tokens -= held_count;
  held_count = 0;
  kdsvar.discards_texts = false;
  watch.counts = false;
}

bool watch_udag(int code) {
  const bool drop = watch.dropping;
  const kdsvar_record& s = kdsvar;
  bool fits = true;
  switch (watch.expect) {
    case -1:
      fits = code == UDAG_BODAG;
      watch.expect = 0;
      break;
    case 0:
      fits = code == UDAG_STATE;
      if (!fits) break;
      watch.p = state_text_value(s.text, s.text_length);
      watch.expect = 1;
      if (drop) {
        // The quotes of the states serve the messages of the rest only.
        quote_into(p_text, s.text, s.text_length);
        hold_text(&p_raw, s.text, s.text_length);
        held_tokens[0] = *kdget_token(kdplocals.Mtok_no);
        held_count = 1;
      }
      break;
    case 1:
      fits = code == UDAG_FORM || code == UDAG_STATE;
      if (!fits) break;
      watch.form_at = kdget_token(kdplocals.Mtok_no)->source_index;
      hold_text(&form_raw, s.text, s.text_length);
      watch.expect = 2;
      if (drop) {
        held_tokens[1] = *kdget_token(kdplocals.Mtok_no);
        held_count = 2;
      }
      break;
    case 2:
      fits = code == UDAG_STATE;
      if (!fits) break;
      watch.q = state_text_value(s.text, s.text_length);
      if (drop) {
        quote_into(q_text, s.text, s.text_length);
        q_zeros = leading_zeros(s.text, s.text_length, watch.q);
      }
      watch.expect = 0;
      held_count = 0;
      if (watch_transition(watch.p, watch.q, form_raw.text, form_raw.length)) {
        watch.kept_final = watch.q;
        start_dropping();
      }
      break;
  }
  if (!fits) {
    leave_form(keep_tail);
    return false;
  }
  return drop;
}

bool watch_string(int code) {
  const bool drop = watch.dropping;
  if (code == BODAG) return drop;
  const kdsvar_record& s = kdsvar;
  ++watch.transitions;
  const int t = word_terminal(s.text, s.text_length);
  if (!drop) {
    if (t == -1) {
      watch.language = 0;
      return false;
    }
    if (t >= 0 && past_bound(++watch.pairs)) start_dropping();
    return false;
  }
  watch.unread_states++;
  const int q = static_cast<int>(watch.transitions) + 1;
  settle_marker(q);
  later_lookup(s.text, s.text_length, kdget_token(kdplocals.Mtok_no)->source_index, t, q);
  if (t >= 0) watch.unread_pairs++;
  return true;
}

// Follows the token just read, the bound being set; true when it is to be
// dropped.  (Apart from watch_drops, so that a run without the bound pays
// one test a token.)
__attribute__((noinline)) bool watch_drops_watched(int code) {
  if (!watch.counts) return false;  // the tail, kept as read
  bool drop;
  if (watch.language == WATCH_SDAG)
    drop = watch_sdag(code);
  else if (watch.language == WATCH_UDAG)
    drop = watch_udag(code);
  else
    drop = watch_string(code);
  if (drop) watch.unread_tokens++;
  return drop;
}

}  // namespace

// Follows the token just read (neither an end line nor End Of File); true
// when it is to be dropped.
bool watch_drops(int code) { return watch.language && watch_drops_watched(code); }

// The end of the reading of a sentence: what was not kept goes to the size
// check.
void watch_end() {
  kdsvar.discards_texts = false;
  if (!watch.language) {
    watch.dropping = false;
    return;
  }
  // A transition cut by the end of the sentence, a sentence DAG cut inside
  // a position or without its end line: the parser meets its end after the
  // tokens held, as in the whole reading.
  if (watch.dropping && watch.counts) {
    if (watch.language == WATCH_UDAG && held_count > 0)
      keep_tail(false);
    else if (watch.language == WATCH_SDAG &&
             (watch.expect != 0 || (sdag_held.current > 0 && kdget_token(kdplocals.Mtok_no)->code != EODAG)))
      keep_sdag_tail(false);
  }
  idag_unread_tokens = watch.unread_tokens;
  if (!watch.dropping) return;
  if (watch.counts) watch.pending_ordinal = watch.transitions;  // no tail
  if (watch.language == WATCH_UDAG) {
    watch.unread_states = watch.last_target > watch.kept_final ? watch.last_target - watch.kept_final : 0;
    idag_unread_final = watch.last_target;
  } else if (watch.language == WATCH_STRING) {
    idag_unread_final = static_cast<int>(watch.transitions) + 1;
  }
  idag_unread_states = watch.unread_states;
  idag_unread_pairs = watch.unread_pairs;
}

// What the part not kept tells after the parse of the part kept: the
// duplicate forms of a sentence DAG (after those of the part kept); the
// first rejection of an unfolded DAG's transitions, past the state bound
// included, unless the part kept was rejected.
void watch_junction(const language_tables* record, bool at_recovery) {
  junction_language = record;
  if (junction_told) return;
  junction_told = true;
  later_send(&duplicates, record->err_titles[1]);
  if (!watch.dropping || watch.language != WATCH_UDAG || idag_is_rejected) return;
  const long bound = idag_state_bound();
  later_rejection& r = rejection;
  for (int k = far_first; k < far_count; k++) {
    const far_target& f = far_targets[k];
    if (r.is_set && f.ordinal > r.ordinal) break;
    if (f.q > bound) {
      r.is_set = false;
      char shown_q[sizeof(kderr_quote)];
      far_target_quote(shown_q, f);
      reject_later(&r, f.ordinal, f.at, IDAG_OUT_OF_RANGE, shown_q, bound);
      break;
    }
  }
  if (r.is_set) {
    // The reduction of the transition just before the error waits for the
    // token after it: its rejection comes after the recovery.
    if (at_recovery && r.ordinal == watch.pending_ordinal)
      rejection_held = true;
    else
      send_rejection(r, record);
    return;
  }
  if (watch.is_a_dag) idag_is_a_dag = true;
}

bool watch_is_dropping() { return watch.language && watch.dropping; }

void watch_after_recovery() {
  if (!rejection_held) return;
  rejection_held = false;
  if (!idag_is_rejected) send_rejection(rejection, junction_language);
}

bool watch_rest_reduced_first() {
  return watch_is_dropping() && !junction_told && watch.transitions > watch.kept_transitions;
}

bool watch_in_tail(int token) { return tail_first > 0 && token >= tail_first; }

bool watch_in_sdag_tail(int token) {
  if (tail_first == 0 || token <= 0) return false;
  // By place, not by number: a correction of the parser before the tail
  // may change the numbers of its tokens; a token it makes takes the place
  // of a token after it.
  return is_tail_place(kdget_token(token)->source_index);
}

void watch_tail_position(const int* position) {
  clear_transition_terminals();
  long pairs = 0;
  for (int k = 2; k + 1 <= position[0]; k += 2) {
    const kdtoken& form = *kdget_token(position[k]);
    const int id = form.string_id;
    if (id == 0) continue;
    const int t = lookup_terminal(kdstrget(id), kdstrlen(id));
    if (t == -1)
      reject_component_later(kdstrget(id), kdstrlen(id), form.source_index);
    else if (t > 0 && add_transition_terminal(t))
      pairs++;
  }
  clear_transition_terminals();
  watch.unread_states++;
  watch.unread_pairs += pairs;
  idag_unread_states = watch.unread_states;
  idag_unread_pairs = watch.unread_pairs;
}

void watch_tail_transition(int p, int q, const kdtoken& from, int form, const kdtoken& to) {
  if (idag_is_rejected) return;
  const char* p_written = kdstrget(from.string_id ? from.string_id : 1);
  const char* q_written = kdstrget(to.string_id ? to.string_id : 1);
  const int q_length = static_cast<int>(strlen(q_written));
  quote_into(p_text, p_written, static_cast<int>(strlen(p_written)));
  quote_into(q_text, q_written, q_length);
  q_zeros = leading_zeros(q_written, q_length, q);
  const kdtoken& f = *kdget_token(form);
  watch.form_at = f.source_index;
  const int word = f.string_id ? f.string_id : 1;
  const bool was_rejected = rejection.is_set;
  // The bound of the states is known now: told where the whole reading
  // tells it, when the transition is stored.
  const long bound = idag_state_bound();
  if (p >= 1 && q > p && q > bound && !rejection.is_set)
    reject_later(&rejection, watch.transitions + 1, watch.form_at, IDAG_OUT_OF_RANGE, q_text, bound);
  else
    watch_transition(p, q, kdstrget(word), kdstrlen(word));
  if (!was_rejected && rejection.is_set) {
    send_rejection(rejection, junction_language);
    return;
  }
  idag_unread_pairs = watch.unread_pairs;
  idag_unread_final = watch.last_target;
  idag_unread_states = watch.last_target > watch.kept_final ? watch.last_target - watch.kept_final : 0;
}

void watch_after_parse(const language_tables* record) {
  watch_junction(record, false);
  later_send(&duplicates, record->err_titles[1]);
  // The transitions of the tail come after the junction.
  if (watch.dropping && watch.language == WATCH_UDAG && !idag_is_rejected && watch.is_a_dag) idag_is_a_dag = true;
}

// After the part kept was found to end well (its final state n): a state
// of the part not kept past the final state of the sentence rejects it.
int watch_after_last(int n, const language_tables* record) {
  if (!watch.dropping || watch.language != WATCH_UDAG || idag_is_rejected) return n;
  for (int k = far_first; k < far_count; k++) {
    const far_target& f = far_targets[k];
    if (f.q > watch.last_target) {
      later_rejection r = {};
      reject_later(&r, f.ordinal, f.at, IDAG_AFTER_FINAL, f.q, watch.last_target);
      send_rejection(r, record);
      return 0;
    }
  }
  return n;
}

// After the lookup of the part kept: the unknown words of the rest, and
// the first word that the lookup rejects.
void watch_after_fill(const language_tables* record) {
  if (!watch.dropping || idag_is_rejected) {
    later_clear(&unknowns);
    return;
  }
  later_send(&unknowns, record->err_titles[1]);
  if (lookup_rejection.is_set) send_rejection(lookup_rejection, record);
}

void watch_sentence_done() {
  reset_watch();
  idag_unread_states = idag_unread_pairs = idag_unread_tokens = 0;
  idag_unread_final = 0;
}

void watch_abandon() {
  kdsvar.discards_texts = false;
  later_clear(&duplicates);
  later_clear(&unknowns);
  forget_position_texts();
  reset_watch();
  watch_list_count = 0;
  far_first = far_count = 0;
  if (watch_terminals) kdba_empty(watch_terminals);
  idag_unread_states = idag_unread_pairs = idag_unread_tokens = 0;
  idag_unread_final = 0;
}

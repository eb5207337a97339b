// The unfolded-DAG and sentence-DAG readers and their per-sentence loop.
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
#include "kdstr.h"
#include "kdstream.h"
#include "kdtime.h"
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

constexpr int BODAG = 1;  // "bodag" in both languages
constexpr int EODAG = 2;  // "eodag" in both languages
// Terminal codes of the unfolded-DAG language.
constexpr int UDAG_BODAG = 1, UDAG_FORM = 3, UDAG_STATE = 4;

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

void reset_token_numbers() { kdplocals.Mtok_no = kdplocals.ptok_no = kdplocals.atok_no = 0; }

// ------------------------------------------------ sentences past -mis
//
// Under -mis, the tokens of a sentence are followed as they are read, while
// they keep the grammar's form, and the (transition, terminal) pairs of the
// transitions read are counted, each word looked up as the terminal lookup
// will: for a sentence DAG the terminals of each position, for an unfolded
// DAG those of each transition (p, q), for a plain sequence one a word.
// Once they make more pairs than -mis allows, the sentence is sure to be
// refused (a transition read stays in the sentence whatever follows it:
// the rest can only add pairs, or reject the sentence), and the rest of it
// is read without being kept: its tokens are dropped and their texts not
// interned, so that such a sentence takes the memory of its first n + 1
// pairs only, whatever its length (a sentence DAG: of its positions up to
// the one that passed the bound).  The part kept ends where a transition
// ends, so with the end line it still makes a sentence that is read as
// written (the messages of its parse and lookup are those of these
// transitions); check_udag refuses it with the states and pairs of the
// rest added.  What the rest would have
// told is told after the part kept, as the whole sentence would have: the
// duplicate forms of a sentence DAG (after its parse), the first rejection
// of an unfolded DAG's transitions (after its parse, or after its last
// transition for a state beyond the final one) and the unknown words and
// rejected words of an unfolded DAG or plain sequence (after its lookup).
// Tokens that leave the grammar's form before the bound end the watch, and
// nothing is dropped; after it, they end the count and the checks.
//
// A sentence DAG also drops the duplicate forms of its positions past the
// first kKeptDuplicates of the sentence, bound or not: their messages come
// after those of the ones kept, which the sentence cannot all show, so they
// are only counted, as sending them would.  So one word with any number of
// duplicate alternatives takes no more memory than its distinct ones.

constexpr int SDAG_LPAR = 3, SDAG_RPAR = 4, SDAG_FORM = 5, SDAG_SEMLEX = 6;
constexpr char kDuplicateForm[] = "Duplicate terminal symbol: skipped";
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
    if (slots[h].length == length && memcmp(texts + slots[h].offset, s, length) == 0) return true;
  if (texts_length + length > texts_capacity) {
    while (texts_length + length > texts_capacity) texts_capacity = texts_capacity ? 2 * texts_capacity : 1024;
    texts = static_cast<char*>(kdrun_realloc(texts, texts_capacity));
  }
  memcpy(texts + texts_length, s, length);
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
    if (end > m->capacity) {
      size_t c = m->capacity ? m->capacity : 1024;
      while (c < end) c *= 2;
      m->text = static_cast<char*>(kdrun_realloc(m->text, c));
      m->capacity = c;
    }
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

void reject_later(later_rejection* r, long ordinal, const kdsource_index& at, const char* format, ...) {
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
struct far_target {
  long ordinal;
  int q;
  kdsource_index at;
  char q_text[sizeof(kderr_quote)];
};
far_target* far_targets = nullptr;
int far_first = 0, far_count = 0, far_capacity = 0;

struct size_watch {
  int language;     // 0: off
  bool dropping;    // past the bound
  bool counts;      // the tokens have kept the grammar's form
  // The place in the grammar: sentence DAG -1 the begin line, 0 a position
  // or the end, 1 "(" after a head, 2 a first alternative, 3 an
  // alternative, an annotation or ")"; unfolded DAG -1 the begin line, 0
  // a source state, 1 a form, 2 a target state.
  int expect;
  bool after_form;  // an annotation may come
  bool drops_annotation;  // that of a duplicate dropped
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
};
size_watch watch = {};
// The quoted states of the transition under way, and the rejections of the
// part not kept (large: apart, so that a sentence resets the watch cheaply).
char p_text[sizeof(kderr_quote)], q_text[sizeof(kderr_quote)];
later_rejection rejection, lookup_rejection;

void reset_watch() {
  watch = {};
  rejection.is_set = lookup_rejection.is_set = false;
}
KDBA watch_terminals = nullptr;  // the terminals of the transition under way
int watch_set_size = 0;
int* watch_list = nullptr;  // the same, to clear them
int watch_list_count = 0, watch_list_capacity = 0;
char* form_text = nullptr;  // of the form under way (an unfolded DAG's)
int form_length = 0, form_capacity = 0;

void clear_transition_terminals() {
  for (int k = 0; k < watch_list_count; k++) kdba_0_bit(watch_terminals, watch_list[k]);
  watch_list_count = 0;
}

// Adds terminal t to the transition under way; true when it is new there.
bool add_transition_terminal(int t) {
  if (t < 0 || t >= watch_set_size || kdba_bit_is_set(watch_terminals, t)) return false;
  kdba_1_bit(watch_terminals, t);
  if (watch_list_count == watch_list_capacity) {
    watch_list_capacity = watch_list_capacity ? 2 * watch_list_capacity : 64;
    watch_list = static_cast<int*>(kdrun_realloc(watch_list, sizeof(int) * static_cast<size_t>(watch_list_capacity)));
  }
  watch_list[watch_list_count++] = t;
  return true;
}

bool past_bound(long pairs) { return static_cast<unsigned long>(pairs) > static_cast<unsigned>(maximum_input_size); }

void start_dropping() {
  watch.dropping = true;
  kdsvar.discards_texts = true;
}

void watch_start(const reader_callbacks& r) {
  reset_watch();
  later_clear(&duplicates);
  later_clear(&unknowns);
  far_first = far_count = 0;
  forget_position_texts();
  clear_transition_terminals();
  idag_unread_states = idag_unread_pairs = idag_unread_tokens = 0;
  const int size = idag_end_terminal() + 1;
  if (maximum_input_size < 0 || size <= 1) return;
  if (watch_set_size != size) {
    if (watch_terminals) kdcont_free(watch_terminals);
    watch_terminals = kdba_calloc(size);
    watch_set_size = size;
  }
  watch.language = r.parse == sdag_parser ? WATCH_SDAG : r.parse == string_parser ? WATCH_STRING : WATCH_UDAG;
  watch.counts = true;
  // A begin line read with the sentence before was put first already.
  watch.expect = kdplocals.Mtok_no >= 1 && kdget_token(1)->code == BODAG ? 0 : -1;
  watch.largest_target = 0;
}

// ---- sentence DAGs

// Follows a form of the position under way; true when it is to be dropped.
bool watch_sdag_form() {
  const kdsvar_record& s = kdsvar;
  watch.drops_annotation = false;
  if (met_in_position(s.text, static_cast<unsigned>(s.text_length))) {
    if (!watch.dropping && watch.kept_duplicates < kKeptDuplicates) {
      watch.kept_duplicates++;
      return false;
    }
    later_add(&duplicates, kdget_token(kdplocals.Mtok_no)->source_index, kDuplicateForm);
    watch.drops_annotation = true;
    return true;
  }
  int out = 0;
  int id = string2dico_id(0, s.text, s.text_length, &out);
  if (id != 0 && out != -1 && add_transition_terminal(out > 0 ? out : id)) watch.position_pairs++;
  return watch.dropping;
}

void watch_sdag_position_end() {
  clear_transition_terminals();
  forget_position_texts();
  if (watch.dropping) {
    watch.unread_states++;
    watch.unread_pairs += watch.position_pairs;
  }
  watch.pairs += watch.position_pairs;
  watch.position_pairs = 0;
  if (!watch.dropping && past_bound(watch.pairs)) start_dropping();
}

bool watch_sdag(int code) {
  bool drop = watch.dropping;
  bool fits = true;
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
        watch.expect = 3;
        watch.after_form = true;
      } else if (code == SDAG_SEMLEX && watch.after_form) {
        watch.after_form = false;
        drop = watch.dropping || watch.drops_annotation;
      } else if (code == SDAG_RPAR && watch.expect == 3) {
        watch_sdag_position_end();
        watch.expect = 0;
        watch.after_form = false;
      } else {
        fits = false;
      }
      if (code != SDAG_FORM) watch.drops_annotation = false;
      break;
  }
  if (!fits) {
    // The count stops; before the bound, the sentence is kept whole (the
    // duplicates dropped so far are all past those the sentence shows).
    watch.counts = false;
    if (!watch.dropping) watch.language = 0;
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

// The terminal of a word as the lookup gives it: -2 the end of the
// sentence (no pair), -1 a word the lookup rejects, 0 an unknown word.
int word_terminal(const char* text, int length) {
  if (length == 17 && memcmp(text, "_End_Of_Sentence_", 17) == 0) return -2;
  int out = 0;
  int id = string2dico_id(0, text, length, &out);
  if (id == 0) return 0;
  if (out == -1) return -1;
  return out > 0 ? out : id;
}

// The messages of the lookup of a word not kept (terminal t).
void later_lookup(const char* text, int length, const kdsource_index& at, int t) {
  if (lookup_rejection.is_set || t > 0 || t == -2) return;
  char quoted[sizeof(kderr_quote)];
  quote_into(quoted, text, length);
  if (t == 0) {
    char message[sizeof(kderr_quote) + 32];
    snprintf(message, sizeof message, "Unknown word \"%s\".", quoted);
    later_add(&unknowns, at, message);
  } else {
    int out = 0;
    string2dico_id(0, text, length, &out);
    reject_later(&lookup_rejection, watch.transitions, at,
                 "The word \"%s\" ends with the component string \"%.*s\", which a sentence cannot hold; "
                 "sentence skipped.",
                 quoted, component_string_length, component_string);
  }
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
    why = "State 0 in the transition %s -> %s: states are numbered from 1; sentence skipped.";
  else if (q <= p)
    why = "The transition %s -> %s does not go to a later state; sentence skipped.";
  if (why == nullptr && p < watch.last_source) {
    if (kept) {
      watch.language = 0;
      return false;
    }
    reject_later(&r, ordinal, at, "The transitions of state %s come after those of state %d; sentence skipped.",
                 p_text, watch.last_source);
    return false;
  }
  if (why == nullptr && p == watch.last_source && q < watch.last_target) {
    if (kept) {
      watch.language = 0;
      return false;
    }
    reject_later(&r, ordinal, at, "The transition %s -> %s comes after the transition %d -> %d; sentence skipped.",
                 p_text, q_text, p, watch.last_target);
    return false;
  }
  if (why) {
    // The sentence will be rejected: before the bound it is kept whole.
    if (kept) {
      watch.language = 0;
      return false;
    }
    reject_later(&r, ordinal, at, why, p_text, q_text);
    return false;
  }
  const bool same = p == watch.last_source && q == watch.last_target;
  if (!same) clear_transition_terminals();
  if (!kept && p == watch.last_source && q > watch.last_target) watch.is_a_dag = true;
  if (!kept && q > watch.largest_target) {
    // A new largest target: it may be past the state bound or the final
    // state, known when the sentence ends.
    if (far_count == far_capacity && far_first > 0) {
      memmove(far_targets, far_targets + far_first, sizeof(far_target) * static_cast<size_t>(far_count - far_first));
      far_count -= far_first;
      far_first = 0;
    }
    if (far_count == far_capacity) {
      far_capacity = far_capacity ? 2 * far_capacity : 16;
      far_targets =
          static_cast<far_target*>(kdrun_realloc(far_targets, sizeof(far_target) * static_cast<size_t>(far_capacity)));
    }
    far_target& f = far_targets[far_count++];
    f.ordinal = ordinal;
    f.q = q;
    f.at = at;
    snprintf(f.q_text, sizeof f.q_text, "%s", q_text);
  }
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
  if (!kept) later_lookup(text, length, at, t);
  if (t >= 0 && add_transition_terminal(t)) {
    if (kept)
      watch.pairs++;
    else
      watch.unread_pairs++;
  }
  return kept && past_bound(watch.pairs);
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
      quote_into(p_text, s.text, s.text_length);
      watch.expect = 1;
      break;
    case 1:
      fits = code == UDAG_FORM || code == UDAG_STATE;
      if (!fits) break;
      watch.form_at = kdget_token(kdplocals.Mtok_no)->source_index;
      if (s.text_length + 1 > form_capacity) {
        form_capacity = form_capacity ? form_capacity : 64;
        while (form_capacity < s.text_length + 1) form_capacity *= 2;
        form_text = static_cast<char*>(kdrun_realloc(form_text, static_cast<size_t>(form_capacity)));
      }
      memcpy(form_text, s.text, static_cast<size_t>(s.text_length));
      form_length = s.text_length;
      watch.expect = 2;
      break;
    case 2:
      fits = code == UDAG_STATE;
      if (!fits) break;
      watch.q = state_text_value(s.text, s.text_length);
      quote_into(q_text, s.text, s.text_length);
      watch.expect = 0;
      if (watch_transition(watch.p, watch.q, form_text, form_length) && watch.language) {
        watch.kept_final = watch.q;
        start_dropping();
      }
      break;
  }
  if (!fits) {
    watch.counts = false;
    if (!watch.dropping) watch.language = 0;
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
  later_lookup(s.text, s.text_length, kdget_token(kdplocals.Mtok_no)->source_index, t);
  if (t >= 0) watch.unread_pairs++;
  return true;
}

// Follows the token just read (neither an end line nor End Of File); true
// when it is to be dropped.
bool watch_drops(int code) {
  bool drop;
  if (!watch.counts)
    drop = watch.dropping;
  else if (watch.language == WATCH_SDAG)
    drop = watch_sdag(code);
  else if (watch.language == WATCH_UDAG)
    drop = watch_udag(code);
  else
    drop = watch_string(code);
  if (drop) watch.unread_tokens++;
  return drop;
}

// The end of the reading of a sentence: what was not kept goes to the size
// check.
void watch_end() {
  kdsvar.discards_texts = false;
  if (!watch.language) {
    watch.dropping = false;
    return;
  }
  idag_unread_tokens = watch.unread_tokens;
  if (!watch.dropping) return;
  if (watch.language == WATCH_UDAG) {
    watch.unread_states = watch.last_target > watch.kept_final ? watch.last_target - watch.kept_final : 0;
    idag_unread_final = watch.last_target;
  }
  idag_unread_states = watch.unread_states;
  idag_unread_pairs = watch.unread_pairs;
}

// What the part not kept tells after the parse of the part kept: the
// duplicate forms of a sentence DAG (after those of the part kept); the
// first rejection of an unfolded DAG's transitions, past the state bound
// included, unless the part kept was rejected.
void watch_after_parse(const language_tables* record) {
  later_send(&duplicates, record->err_titles[1]);
  if (!watch.dropping || watch.language != WATCH_UDAG || idag_is_rejected) return;
  const long bound = idag_state_bound();
  later_rejection& r = rejection;
  for (int k = far_first; k < far_count; k++) {
    const far_target& f = far_targets[k];
    if (r.is_set && f.ordinal > r.ordinal) break;
    if (f.q > bound) {
      r.is_set = false;
      reject_later(&r, f.ordinal, f.at, "The state %s is out of range: this sentence has at most %ld states; sentence skipped.",
                   f.q_text, bound);
      break;
    }
  }
  if (r.is_set) {
    send_rejection(r, record);
    return;
  }
  if (watch.is_a_dag) idag_is_a_dag = true;
}

// After the part kept was found to end well (its final state n): a state
// of the part not kept past the final state of the sentence rejects it.
int watch_after_last(int n, const language_tables* record) {
  if (!watch.dropping || watch.language != WATCH_UDAG || idag_is_rejected) return n;
  for (int k = far_first; k < far_count; k++) {
    const far_target& f = far_targets[k];
    if (f.q > watch.last_target) {
      later_rejection r = {};
      reject_later(&r, f.ordinal, f.at,
                   "The state %d lies after the final state %d (the target of the last transition); sentence skipped.",
                   f.q, watch.last_target);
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
  // behind; it goes before logging starts, or this sentence's log would
  // hold frees of blocks it never made, which an abandon could match with
  // its own blocks made at the same addresses.
  idag_free(&idag);
  if (free_after_long_jmp) mem_signature_mode = true;
  r.reset();
  reader_arm_timeouts();
  if (before_parse) before_parse();
  // The previous sentence recoded the pseudo token.
  kdget_token(0)->code = eof;
  r.parse(KD_ACTION, record);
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
      // Plain name sequences know only end lines; the other languages end a
      // sentence at the next begin line too.
      const bool begin_ends = r.parse != string_parser;
      watch_start(r);
      for (;;) {
        kdscan_it();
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
        if (watch.language && watch_drops(code)) kdplocals.Mtok_no--;
      }
      watch_end();
      last_code = kdget_token(kdplocals.Mtok_no)->code;
      tokens_read = kdplocals.Mtok_no;
      if (tokens_read <= 1)
        for (int k = 0; k < 3; k++) kderrmngr.nbmess[k] += previous[k];
      if (tokens_read > 1) run_sentence(record, r, before_parse, after_fill);
      watch_sentence_done();
      if (last_code == EODAG) reset_token_numbers();
      if (free_after_long_jmp) kdmem_signatures_raz();
    } else {
      kdtimeouts_after_long_jump();
      if (free_after_long_jmp) free_after_long_jmp();
      mem_signatures = &parser_mem_signatures;
      mem_signature_mode = false;
      watch_abandon();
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
  int p = state_value(from), q = state_value(to);
  if (p < 0 || q < 0) {
    idag_reject(form, "A transition without its state numbers; sentence skipped.");
    return;
  }
  last_stored_form = form;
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
  const char* cause = code == 1 ? "time-out" : code == 2 ? "memory exhausted" : "internal error";
  idag_message(1, 1, "Sentence abandoned: %s.", cause);
  reader_end_sentence();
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
      const kdpglobals_record& g = kdpglobals;
      store_udag_transition(g.stack[g.top - 2].token, kdplocals.ptok_no - 2, g.stack[g.top].token);
      return true;
    }
    case KD_ERROR:
      if (!is_sentence_truncated) keep_pending_transition();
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
      if (keep_form(token, kdget_token(token)->string_id)) push_position(token);
      return;
    case 2:
    case 6:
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
      sdag_reader.store(current_state, count_slot, current_state + 1);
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

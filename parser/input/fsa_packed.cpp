// fsa_packed.cpp: packing, lookup and generated text.  See fsa_packed.h.
#include "fsa_packed.h"

#include <cstdlib>

#include "kderr.h"
#include "kdmem.h"
#include "kdutil.h"

// Turns each entry of next_state_list into one word at the same index: label in the low t bits,
// then the stop bit, the identifier bit, and a value above them. The list form is consumed: a is
// freed at the end, so the caller must not go on using its tables.
void kddfa2kddfa_packed(kddfa_struct* a, kddfa_packed_struct* p, const char* name, FILE* stats) {
  *p = kddfa_packed_struct{};
  p->init_state = a->init_state;
  p->last_state = a->last_state;
  p->number_of_out_trans = a->number_of_out_trans;
  p->final_state_nb = a->final_state_nb;
  p->max_path_lgth = a->max_path_lgth;
  p->max_arity = a->max_arity;
  p->max_t_val = a->max_t_val;
  int t = kdlast_bit(a->max_t_val);
  // With t = 3 the label mask is 7, the stop bit 8, the identifier bit 16 and the shift 5, which
  // leaves 27 bits for values.
  p->t_mask = static_cast<int>((1u << t) - 1);
  p->stop_mask = 1 << t;
  p->id_mask = 1 << (t + 1);
  p->base_shift = t + 2;
  // Only the pointer is kept, so the string must outlive p; kddfa_packed_free still prints it.
  p->name = name;
  p->stats = stats;
  p->is_a_dag = a->is_a_dag;
  p->walk = a->walk;
  const int* nsl = a->next_state_list;
  int words = nsl[0];
  const uint64_t limit = 1ull << (32 - p->base_shift);
  auto value = [&](long long v) -> uint32_t {
    // A value too wide for its field traps here; shifting it would silently lose its high bits and
    // send a lookup to the wrong position.
    if (v < 0 || static_cast<uint64_t>(v) >= limit) kdtrap("fsa_mngr", "kddfa2kddfa_packed");
    return static_cast<uint32_t>(v) << p->base_shift;
  };
  if (static_cast<uint64_t>(words) >= limit) kdtrap("fsa_mngr", "kddfa2kddfa_packed");
  p->delta = static_cast<uint32_t*>(kdcont_alloc(static_cast<size_t>(words) + 1, sizeof(uint32_t)));
  p->delta[0] = static_cast<uint32_t>(words);
  const uint32_t stop = static_cast<uint32_t>(p->stop_mask), idm = static_cast<uint32_t>(p->id_mask);
  for (int s = 1; s <= a->last_state; s++) {
    int e = a->states[s] >> 1;
    bool final = (a->states[s] & 1) != 0;
    // Remembers that an identifier word already marks the state final, so the count word does not
    // get the stop bit as well. The lookup would otherwise replace the identifier by 1.
    bool own = false;
    if (final && nsl[e] < 0) {
      p->delta[e] = stop | idm | value(-static_cast<long long>(nsl[e]));
      e++;
      own = true;
    }
    // A tail word has the identifier bit without the stop bit; that alone tells it from the
    // state's own identifier.
    if (nsl[e] < 0) {
      p->delta[e] = idm | value(-static_cast<long long>(nsl[e]));
      e++;
    }
    const int* labels = a->trans_list + nsl[e];
    int k = labels[0];
    p->delta[e] = (final && !own ? stop : 0u) | value(k);
    // A transition holds its target's position, not its state number, so a lookup needs no states
    // table. With t = 3, label 5 to a state at position 9 packs to 9 * 32 + 5 = 293, to a plain
    // leaf 5 + 8 = 13, and to a leaf with identifier 4 to 128 + 16 + 8 + 5 = 157.
    for (int j = 1; j <= k; j++) {
      int next = nsl[e + j];
      uint32_t w = static_cast<uint32_t>(labels[j]);
      if (next > 0)
        w |= value(a->states[next] >> 1);
      else if (next == 0)
        w |= stop;
      else
        w |= stop | idm | value(-static_cast<long long>(next));
      p->delta[e + j] = w;
    }
  }
  kddfa_free(a);
}

// Follows one transition per symbol and remembers the last final state passed. *length counts down
// to the symbols left unread. A result found at the stopping point is negative when symbols
// remain; a fallback to an earlier final state returns its identifier unnegated, with *length
// reset to the nonzero count left there.
int kddfa_packed_seek(kddfa_packed_struct* p, kdfsa_next_symb next, int* length) {
  if (*length < 0 || !p->delta) return 0;
  const uint32_t* d = p->delta;
  const uint32_t stop = static_cast<uint32_t>(p->stop_mask), idm = static_cast<uint32_t>(p->id_mask);
  const uint32_t tmask = static_cast<uint32_t>(p->t_mask);
  const int shift = p->base_shift;
  // The initial state's position: states are laid out in order from entry 1.
  int pos = 1;
  if (p->init_state != 1) {
    // Walk the headers to the initial state.
    int s = 1;
    while (s < p->init_state && pos <= static_cast<int>(d[0])) {
      int e = pos;
      if ((d[e] & idm) && (d[e] & stop)) e++;
      if ((d[e] & idm) && !(d[e] & stop)) e++;
      // Skips the count word and its transitions: a count of 3 at entry 2 puts the next state at
      // 6.
      pos = e + 1 + static_cast<int>(d[e] >> shift);
      s++;
    }
  }
  int best = 0, best_left = 0, tail = 0;
  for (;;) {
    int e = pos;
    bool final = false;
    int id = 0;
    if ((d[e] & idm) && (d[e] & stop)) {
      final = true;
      id = static_cast<int>(d[e] >> shift);
      e++;
    }
    if ((d[e] & idm) && !(d[e] & stop)) {
      // Stays in force over the following states until another tail replaces it, and is used when
      // a leaf without identifier is reached.
      tail = static_cast<int>(d[e] >> shift);
      e++;
    }
    // At the count word, the stop bit means final without an identifier, reported as 1.
    if (d[e] & stop) {
      final = true;
      id = 1;
    }
    int k = static_cast<int>(d[e] >> shift);
    if (final) {
      best = id;
      best_left = *length;
    }
    // Tested before next is called, so no symbol is read past the end of the input.
    if (*length == 0) {
      if (final) return id;
      *length = best_left;
      return best;
    }
    uint32_t symbol = static_cast<uint32_t>(next(&p->walk));
    // Binary search, which relies on each state's labels being stored in increasing order.
    int lo = 0, hi = k - 1, found = -1;
    while (lo <= hi) {
      int mid = (lo + hi) >> 1;
      uint32_t l = d[e + 1 + mid] & tmask;
      if (l == symbol) {
        found = mid;
        break;
      }
      if (l < symbol) lo = mid + 1;
      else hi = mid - 1;
    }
    if (symbol > tmask) found = -1;
    if (found < 0) {
      if (final) return -best;
      // Without an earlier match *length is left alone and still counts the symbol that failed.
      if (best) *length = best_left;
      return best;
    }
    // Counted only once the transition is found.
    --*length;
    uint32_t w = d[e + 1 + found];
    if (w & stop) {
      // A leaf has no state of its own, so the result comes from the transition word: its
      // identifier, else the current tail, else 1.
      int leaf = (w & idm) ? static_cast<int>(w >> shift) : (tail ? tail : 1);
      return *length == 0 ? leaf : -leaf;
    }
    pos = static_cast<int>(w >> shift);
  }
}

int kddfa_packed_seek_a_string(kddfa_packed_struct* p, const char* text, int* length) {
  // A right-to-left walk starts on the last character, so *length must be the text's length
  // beforehand.
  p->walk.ptr = p->walk.from_left_to_right ? text : text + *length - 1;
  return kddfa_packed_seek(p, string_get_next_symb, length);
}

int kddfa_packed_seek_a_word(kddfa_packed_struct* p, int* word) {
  p->walk.ptr = p->walk.from_left_to_right ? word + 1 : word + word[0];
  // word[0] doubles as the length counter: the lookup overwrites it with the number of symbols
  // left, so it must be restored before the word is used again.
  return kddfa_packed_seek(p, word_get_next_symb, word);
}

void kddfa_packed_free(kddfa_packed_struct* p) {
  if (p->stats)
    fprintf(p->stats, "// Statistics for \"%s\": total size (in bytes) = %ld\n", p->name ? p->name : "",
            4L * (p->delta ? static_cast<long>(p->delta[0]) : 0L) + 72L);
  // Static tables, such as the generated ones, were not allocated and must not be freed; their
  // statistics are still printed above.
  if (p->is_static) return;
  if (p->delta) kdcont_free(p->delta);
  p->delta = nullptr;
}

namespace {

void print_table(FILE* out, const char* name, const char* suffix, const int* a) {
  // Element 0 holds the index of the last entry, hence n + 1 elements. A null table prints as a
  // single 0.
  long n = a ? a[0] : 0;
  fprintf(out, "\nstatic KDINT %s_%s [%ld] = {\n", name, suffix, n + 1);
  for (long i = 0; i <= n; i++) fprintf(out, "/* %ld */ %ld,\n", i, static_cast<long>(a ? a[i] : 0));
  fputs("};\n", out);
}

const char* flag(bool b) { return b ? "KDTRUE" : "KDFALSE"; }

}  // namespace

// The tables come first because the record refers to them by name. They are static in either case;
// is_static affects only the record. name is pasted into identifiers, so it must be a valid C one.
void kddfa2c(const kddfa_struct* a, FILE* out, const char* name, bool is_static) {
  print_table(out, name, "states", a->states);
  print_table(out, name, "next_state_list", a->next_state_list);
  print_table(out, name, "trans_list", a->trans_list);
  fprintf(out, "\n%sstruct kddfa_struct %s = {\n", is_static ? "static " : "", name);
  // The initialisers are positional: their order has to match the field order of kddfa_struct, and
  // a field added there needs a value here.
  fprintf(out,
          "/* init_state */ %ld,\n/* last_state */ %ld,\n/* number_of_out_trans */ %ld,\n/* final_state_nb */ %ld,\n"
          "/* max_path_lgth */ %ld,\n/* max_arity */ %ld,\n/* max_t_val */ %ld,\n/* name */ \"%s\",\n"
          "/* stats */ NULL,\n%s_states,\n%s_next_state_list,\n%s_trans_list,\n/* is_static */ KDTRUE,\n"
          "/* is_a_dag */ %s,\n {\n /* from_left_to_right */ %s, }\n",
          static_cast<long>(a->init_state), static_cast<long>(a->last_state),
          static_cast<long>(a->number_of_out_trans), static_cast<long>(a->final_state_nb),
          static_cast<long>(a->max_path_lgth), static_cast<long>(a->max_arity), static_cast<long>(a->max_t_val),
          name, name, name, name, flag(a->is_a_dag), flag(a->walk.from_left_to_right));
  fputs("};\n", out);
}

// The words are unsigned, as the record's field (a KDINT table would not
// initialise it).
void kddfa_packed2c(const kddfa_packed_struct* p, FILE* out, const char* name, bool is_static) {
  long n = p->delta ? static_cast<long>(p->delta[0]) : 0;
  fprintf(out, "\nstatic KDUINT %s_delta [%ld] = {\n", name, n + 1);
  for (long i = 0; i <= n; i++)
    fprintf(out, "/* %ld */ %ld,\n", i, static_cast<long>(p->delta ? static_cast<unsigned long>(p->delta[i]) : 0UL));
  fputs("};\n", out);
  fprintf(out, "\n%sstruct kddfa_packed_struct %s = {\n", is_static ? "static " : "", name);
  fprintf(out,
          "/* init_state */ %ld,\n/* last_state */ %ld,\n/* number_of_out_trans */ %ld,\n/* final_state_nb */ %ld,\n"
          "/* max_path_lgth */ %ld,\n/* max_arity */ %ld,\n/* max_t_val */ %ld,\n",
          static_cast<long>(p->init_state), static_cast<long>(p->last_state),
          static_cast<long>(p->number_of_out_trans), static_cast<long>(p->final_state_nb),
          static_cast<long>(p->max_path_lgth), static_cast<long>(p->max_arity), static_cast<long>(p->max_t_val));
  // Also positional, and not in the order in which kddfa2kddfa_packed assigns these fields. The
  // masks are written out so that the lookup can use the record as it stands.
  fprintf(out, "/* base_shift */ %ld,\n/* stop_mask */ %ld,\n/* t_mask */ %ld,\n/* id_mask */ %ld,\n",
          static_cast<long>(p->base_shift), static_cast<long>(p->stop_mask), static_cast<long>(p->t_mask),
          static_cast<long>(p->id_mask));
  fprintf(out, "/* name */ \"%s\",\n/* stats */ NULL,\n%s_delta,\n/* is_static */ KDTRUE,\n/* is_a_dag */ %s,\n",
          name, name, flag(p->is_a_dag));
  fprintf(out, " {\n /* from_left_to_right */ %s, }\n};\n", flag(p->walk.from_left_to_right));
}

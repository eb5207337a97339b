// vesk_output.cpp: the dependency output (map letter u).
//
// For each of the k best trees of the root that the n-best module kept,
// one line per input position 1 .. n (n: the last word's state):
//
//   i word(i) gov word(gov) T(i) T(gov) link     a word and its governor
//   i word(i) i word(i) T(i) T(i) 0              a root word
//   i word(i) g word(g)  T(i) T(g) g             a position no word of the
//                                                tree starts at (g = i-1, or 2 for i = 1)
//
// then "# lp=<weight>" and two "...EOS..." lines; after every sentence two
// "...NEW..." lines.  Heads are structural: the head of a production
// instance is its last terminal other than "tCO"; its own terminals hang on
// the governor passed down to it, its "tCO" words and its children on its
// head (the link is the 1-based right-hand position), except that a last
// child whose non-terminal name shares with the parent's the non-empty
// prefix before a "*" inherits the parent's governor.  Every tree starts
// from cleared tables.  The word of a position is the sentence-DAG head
// word; without one (other input kinds, or no word given) the terminal
// name stands in its place.
//
// Cost per tree: O(tree size + n).
#include <cstdio>
#include <cstring>

#include "for_semact.h"
#include "decimal_text.h"
#include "idag.h"
#include "kdearley_recovery.h"
#include "kdba.h"
#include "kderr.h"
#include "kdmem.h"
#include "kdoptions.h"
#include "kdspf.h"
#include "kdstr.h"
#include "nbest.h"
#include "vesk_output.h"

namespace {

// A terminal's name, its length and, when it is shorter than TEXT_ROOM, a
// copy in a slot of that size, remembered for the sentence: its trees name
// the same few terminals over and over.  t 0: an empty slot.
constexpr size_t TEXT_ROOM = 32;
struct name_slot {
  int t;
  int length;
  char text[TEXT_ROOM];
};
constexpr int NAME_SLOTS = 128;

// One block holds the per-state arrays: the four a tree fills (cleared
// before each tree, so that they follow each other), the head words'
// lengths and the lines' "i word(i)" texts of the states with a head word,
// each found once per sentence (lengths: 0 not yet, else length + 1 for a
// word; -1 no text for a line start, else its length; the texts in slots of
// TEXT_ROOM bytes), and the non-terminals' star prefixes.
struct vesk_tables {
  int size;  // states 0 .. size - 1
  int* i2T;
  int* i2gov_i;
  int* i2gov_T;
  int* i2gov_pos;
  int* i2word_length;
  int* i2start_length;
  char* i2start;
  int* nt2star;  // [nt_nb + 1]
  KDBA i_is_word_start;
  int coord_t;  // code of "tCO", 0 when the grammar has none
  // What a Pij gives the lines of the trees it is in, found on its first use
  // in the sentence's output (Pij2lines: its offset in lines_pool, 0 not
  // yet).  The pool has room for every Pij: at most 3 + 3 x its length each.
  int* Pij2lines;
  int* lines_pool;
  int pool_top;
  name_slot names[NAME_SLOTS];
};
vesk_tables V;

int cpk;

int Aij_nt(int A) { return XxYxZ_X(spf.outputG.Axixj2Aij_hd, A); }
int Tij_t(int T) { return -XxYxZ_X(spf.outputG.Txixj2Tij_hd, T); }
int Tij_i(int T) {
  int i = XxYxZ_Y(spf.outputG.Txixj2Tij_hd, T);
  return i < 0 ? -i : i;
}
bool in_range(int i) { return i >= 1 && i < V.size; }

// Length of the prefix before the first "*", -1 when the name has none.
int star_prefix(const char* name) {
  const char* star = strchr(name, '*');
  return star == nullptr ? -1 : static_cast<int>(star - name);
}

// star_prefix of non-terminal A, found once per sentence (V.nt2star: 0 not
// yet, else the length + 2).
int nt_star_prefix(int A) {
  int& known = V.nt2star[A];
  if (known == 0) known = star_prefix(spf.compiledG.ntstring[A]) + 2;
  return known - 2;
}

bool same_star_prefix(int A, int B) {
  int la = nt_star_prefix(A);
  return la > 0 && la == nt_star_prefix(B) &&
         strncmp(spf.compiledG.ntstring[A], spf.compiledG.ntstring[B], static_cast<size_t>(la)) == 0;
}

// Pij P's share of the lines, in lines_pool from the offset answered:
//   the count of its terminals other than "tCO" that start in range, and a
//   pair (state, terminal) for each, in right-side order (the last gives
//   the head and its terminal);
//   the count of its "tCO" terminals that start in range, and a pair
//   (state, right-side position) for each;
//   the count of its children, and for each its rank node, its right-side
//   position, and 1 when it inherits the parent's governor (a last child
//   whose non-terminal shares the parent's star prefix), else 0.
int make_Pij_lines(int P) {
  const spf_lhs_elem* lhs = spf.outputG.outputG_lhs;
  const spf_rhs_elem* rhs = spf.outputG.outputG_rhs;
  int G = Aij_nt(lhs[P].lhs);
  int at = V.pool_top;
  int* out = V.lines_pool + at;
  int* count = out++;
  *count = 0;
  for (int item = lhs[P].init_prod; rhs[item].lispro != 0; item++) {
    int X = rhs[item].lispro;
    if (X >= 0) continue;
    int t = Tij_t(-X), h = Tij_i(-X);
    if (t == V.coord_t || !in_range(h)) continue;
    *out++ = h;
    *out++ = t;
    ++*count;
  }
  count = out++;
  *count = 0;
  int c = 1;
  for (int item = lhs[P].init_prod; rhs[item].lispro != 0; item++, c++) {
    int X = rhs[item].lispro;
    if (X >= 0 || Tij_t(-X) != V.coord_t || V.coord_t == 0) continue;
    int h = Tij_i(-X);
    if (!in_range(h)) continue;
    *out++ = h;
    *out++ = c;
    ++*count;
  }
  count = out++;
  *count = 0;
  int j = 1;
  for (int item = lhs[P].init_prod; rhs[item].lispro != 0; item++, j++) {
    int B = rhs[item].lispro;
    if (B <= 0 || B > spf.walk.max_Aij || spf_is_special_Aij(B)) continue;
    bool is_last = rhs[item + 1].lispro == 0;
    *out++ = nbest_child_node(item, B);
    *out++ = j;
    *out++ = is_last && same_star_prefix(Aij_nt(B), G) ? 1 : 0;
    ++*count;
  }
  V.pool_top = static_cast<int>(out - V.lines_pool);
  return at;
}

const int* Pij_lines(int P) {
  int& at = V.Pij2lines[P];
  if (at == 0) at = make_Pij_lines(P);
  return V.lines_pool + at;
}

// `node` is the n-best module's rank node: the Aij itself, or at the
// contextual levels the right-hand entry that uses it.
void store_kth_best_dep_list(int node, int gov, int k, int gov_T, int gov_pos) {
  dedication_elem* d = nbest_node_dedication(node, k);
  if (d == nullptr) return;
  int P = nbest_dedication_Pij(d), sigma = d->signature;
  const int* L = Pij_lines(P);
  int head = 0, head_T = 0;
  for (int m = *L++; m > 0; m--, L += 2) {
    int h = L[0], t = L[1];
    kdba_1_bit(V.i_is_word_start, h);
    head = h;
    head_T = t;
    if (V.i2T[h] == 0 || V.i2gov_i[h] != 0) {
      V.i2T[h] = t;
      V.i2gov_i[h] = gov;
      V.i2gov_T[h] = gov_T;
      V.i2gov_pos[h] = gov_pos;
    }
  }
  for (int m = *L++; m > 0; m--, L += 2) {
    int h = L[0];
    kdba_1_bit(V.i_is_word_start, h);
    V.i2T[h] = V.coord_t;
    V.i2gov_i[h] = head;
    V.i2gov_T[h] = head_T;
    V.i2gov_pos[h] = L[1];
  }
  for (int m = *L++; m > 0; m--, L += 3) {
    int child = L[0], j = L[1];
    int rank = XH_list_elem(signatures_hd, XH_X(signatures_hd, sigma) + j - 1);
    if (L[2] != 0)
      store_kth_best_dep_list(child, gov, rank, gov_T, gov_pos);
    else
      store_kth_best_dep_list(child, head, rank, head_T, j);
  }
}

// A text and its length.
struct text_ref {
  const char* text;
  size_t length;
};

const name_slot& name_of(int t) {
  name_slot& slot = V.names[t % NAME_SLOTS];
  if (slot.t != t) {
    const char* text = spf.compiledG.tstring[t];
    size_t length = strlen(text);
    slot.t = t;
    slot.length = static_cast<int>(length);
    if (length < TEXT_ROOM) memcpy(slot.text, text, length);
  }
  return slot;
}

text_ref name(int t) {
  if (t <= 0) return {"", 0};
  return {spf.compiledG.tstring[t], static_cast<size_t>(name_of(t).length)};
}

int head_word(int i) {
  if (idag.state_to_head_word != nullptr && i >= 1 && i <= idag.final_state) return idag.state_to_head_word[i];
  return 0;
}

text_ref word(int i) {
  int id = head_word(i);
  if (id > 1) {
    const char* text = kdstrget(id);
    if (V.i2word_length[i] == 0) V.i2word_length[i] = static_cast<int>(strlen(text)) + 1;
    return {text, static_cast<size_t>(V.i2word_length[i] - 1)};
  }
  return name(V.i2T[i]);
}

// Makes the slot of "i word(i)" on the first call for i: -1 when i has no
// head word or the text does not fit, else its length.
int make_line_start(int i) {
  int& known = V.i2start_length[i];
  known = -1;
  if (head_word(i) > 1) {
    text_ref w = word(i);
    char digits[24];
    char* first = decimal_digits(i, digits + sizeof digits);
    size_t n = static_cast<size_t>(digits + sizeof digits - first);
    if (n + 1 + w.length < TEXT_ROOM) {
      char* slot = V.i2start + static_cast<size_t>(i) * TEXT_ROOM;
      memcpy(slot, first, n);
      slot[n] = ' ';
      memcpy(slot + n + 1, w.text, w.length);
      known = static_cast<int>(n + 1 + w.length);
    }
  }
  return known;
}

// The slot of "i word(i)" when i has a head word and the text fits, else
// null.
inline const char* line_start(int i, size_t* length) {
  int known = V.i2start_length[i];
  if (known == 0) known = make_line_start(i);
  if (known < 0) return nullptr;
  *length = static_cast<size_t>(known);
  return V.i2start + static_cast<size_t>(i) * TEXT_ROOM;
}

void clear_tree() {
  memset(V.i2T, 0, 4 * static_cast<size_t>(V.size) * sizeof(int));
  kdba_empty(V.i_is_word_start);
}

// A tree's lines are gathered in a buffer on the stack and written with
// one call: printf's format parsing is most of the cost of so many short
// fields, and a stream call per field or per line the rest.  A line goes
// in whole when the buffer has room for it, after what the buffer holds
// when it has not; a field longer than the buffer goes out on its own, so
// the bytes and their order are those of the fields one by one.
struct tree_buffer {
  char text[8192];
  size_t used = 0;

  void flush() {
    if (used != 0) fwrite_unlocked(text, 1, used, kdstdout);
    used = 0;
  }
  // Makes room for `count` bytes; false when they are more than the buffer
  // holds (nothing is left in it then).
  bool room(size_t count) {
    if (count > sizeof text - used) flush();
    return count <= sizeof text;
  }
  // Appends what room() made room for.
  void append(const char* bytes, size_t count) {
    char* to = text + used;
    used += count;
    // Most fields are a few bytes: a call to memcpy costs more than they do.
    if (count <= 16) {
      for (size_t k = 0; k < count; k++) to[k] = bytes[k];
    } else {
      memcpy(to, bytes, count);
    }
  }
  // Checked: makes room first, or writes a field longer than the buffer
  // on its own.
  template <bool checked = true>
  void put_bytes(const char* bytes, size_t count) {
    if (!checked || room(count))
      append(bytes, count);
    else
      fwrite_unlocked(bytes, 1, count, kdstdout);
  }
  template <bool checked = true>
  void put(text_ref s) {
    put_bytes<checked>(s.text, s.length);
  }
  template <bool checked = true>
  void put(char c) {
    put_bytes<checked>(&c, 1);
  }
  template <bool checked = true>
  void put(long v) {
    char digits[24];
    char* first = decimal_digits(v, digits + sizeof digits);
    put_bytes<checked>(first, static_cast<size_t>(digits + sizeof digits - first));
  }
  // printf's "%f" text of w.
  void put_weight(double w) {
    char digits[400];
    int count = fixed6_text(w, digits);
    if (count == 0) count = snprintf(digits, sizeof digits, "%f", w);
    put_bytes(digits, static_cast<size_t>(count));
  }
};

// "i word(i) g word(g) T(i) T(g) link": two_blanks doubles the blank
// between word(g) and T(i).  Unchecked once the buffer has room for the
// whole line.
template <bool checked>
void put_fields(tree_buffer& out, long i, text_ref wi, long g, text_ref wg, bool two_blanks, text_ref ti,
                text_ref tg, long link) {
  out.put<checked>(i);
  out.put<checked>(' ');
  out.put<checked>(wi);
  out.put<checked>(' ');
  out.put<checked>(g);
  out.put<checked>(' ');
  out.put<checked>(wg);
  out.put_bytes<checked>("  ", two_blanks ? 2 : 1);
  out.put<checked>(ti);
  out.put<checked>(' ');
  out.put<checked>(tg);
  out.put<checked>(' ');
  out.put<checked>(link);
  out.put<checked>('\n');
}

// The line from the slots, when both states have their "i word(i)" text
// and both names fit theirs: each piece is copied as a whole slot (the
// buffer has room for that much beyond the line) and the end moves by its
// length.  False, writing nothing, otherwise.
bool put_line_from_slots(tree_buffer& out, long i, long g, bool two_blanks, int ti, int tg, long link) {
  if (ti <= 0 || tg <= 0 || (ti != tg && ti % NAME_SLOTS == tg % NAME_SLOTS)) return false;
  size_t li, lg;
  const char* si = line_start(static_cast<int>(i), &li);
  if (si == nullptr) return false;
  const char* sg = line_start(static_cast<int>(g), &lg);
  if (sg == nullptr) return false;
  const name_slot& a = name_of(ti);
  const name_slot& b = name_of(tg);
  if (static_cast<size_t>(a.length) >= TEXT_ROOM || static_cast<size_t>(b.length) >= TEXT_ROOM) return false;
  // Four slots, a number of at most 20 characters, 6 separators and the
  // room of one more slot.
  if (!out.room(5 * TEXT_ROOM + 24 + 6)) return false;
  char* to = out.text + out.used;
  memcpy(to, si, TEXT_ROOM);
  to += li;
  *to++ = ' ';
  memcpy(to, sg, TEXT_ROOM);
  to += lg;
  *to++ = ' ';
  if (two_blanks) *to++ = ' ';
  memcpy(to, a.text, TEXT_ROOM);
  to += a.length;
  *to++ = ' ';
  memcpy(to, b.text, TEXT_ROOM);
  to += b.length;
  *to++ = ' ';
  char digits[24];
  for (const char* d = decimal_digits(link, digits + sizeof digits); d < digits + sizeof digits; d++) *to++ = *d;
  *to++ = '\n';
  out.used = static_cast<size_t>(to - out.text);
  return true;
}

void put_line(tree_buffer& out, long i, long g, bool two_blanks, int ti, int tg, long link) {
  if (put_line_from_slots(out, i, g, two_blanks, ti, tg, link)) return;
  text_ref wi = word(static_cast<int>(i)), wg = word(static_cast<int>(g)), ni = name(ti), ng = name(tg);
  // Three numbers of at most 20 characters and 8 separators.
  if (out.room(wi.length + wg.length + ni.length + ng.length + 3 * 20 + 8))
    put_fields<false>(out, i, wi, g, wg, two_blanks, ni, ng, link);
  else
    put_fields<true>(out, i, wi, g, wg, two_blanks, ni, ng, link);
}

void output_k_best_dep_lists(int A) {
  int kept = nbest_get_kept_tree_nb();
  int wanted = get_nbest();
  if (kept < wanted) wanted = kept;
  int last = V.size - 1;
  if (n < last) last = n;
  int root = nbest_root_node(A);
  memset(V.Pij2lines, 0, (static_cast<size_t>(spf.outputG.maxxprod) + 1) * sizeof(int));
  V.pool_top = 1;
  static const char eos[] = "...EOS...//...EOS...//...EOS...\n...EOS...//...EOS...//...EOS...\n";
  tree_buffer out;
  for (int k = 1; k <= wanted; k++) {
    dedication_elem* d = nbest_node_dedication(root, k);
    if (d == nullptr) break;
    clear_tree();
    store_kth_best_dep_list(root, 0, k, 0, 0);
    for (long i = 1; i <= last; i++) {
      if (kdba_bit_is_set(V.i_is_word_start, static_cast<int>(i))) {
        int g = V.i2gov_i[i];
        if (g == i) continue;
        if (g != 0)
          put_line(out, i, g, false, V.i2T[i], V.i2gov_T[i], V.i2gov_pos[i]);
        else
          put_line(out, i, i, false, V.i2T[i], V.i2T[i], 0);
      } else if (i == 1 && last == 1) {
        put_line(out, 1, 1, false, V.i2T[1], V.i2T[1], 0);
      } else {
        long g = i == 1 ? 2 : i - 1;
        if (g > last) g = last;
        put_line(out, i, g, true, V.i2T[i], V.i2T[g], g);
      }
    }
    out.put_bytes("# lp=", 5);
    out.put_weight(d->weight);
    out.put('\n');
    out.put_bytes(eos, sizeof eos - 1);
    out.flush();
  }
}

bool has_root() { return spf.outputG.root != 0 && spf.outputG.outputG_lhs != nullptr; }

void vesk_free() {
  if (V.size == 0) return;
  kdcont_free(V.i2T);
  kdcont_free(V.i_is_word_start);
  kdcont_free(V.Pij2lines);
  V = {};
}

// The code of "tCO" in the compiled grammar (the last terminal of that
// name), 0 when it has none: looked up once per grammar, not per sentence.
int coordination_terminal() {
  static const char* const* names = nullptr;
  static int t_nb = -1, code = 0;
  const kdgrammar_tables& C = spf.compiledG;
  if (names != C.tstring || t_nb != -C.minus_t_nb) {
    code = 0;
    for (int t = 1; t <= -C.minus_t_nb; t++)
      if (strcmp(C.tstring[t], "tCO") == 0) code = t;
    names = C.tstring;
    t_nb = -C.minus_t_nb;
  }
  return code;
}

void vesk_output_sem_init() {
  if (!has_root()) return;
  if (mem_signature_mode) KDPUSH_TOBERESET(V);
  vesk_free();
  // States 0 .. the forest's final state (n + 1).
  V.size = n + 2;
  size_t size = static_cast<size_t>(V.size);
  size_t nts = static_cast<size_t>(spf.compiledG.nt_nb) + 1;
  V.i2T = static_cast<int*>(kdcont_alloc((6 * size + nts) * sizeof(int) + size * TEXT_ROOM, 1));
  V.i2gov_i = V.i2T + size;
  V.i2gov_T = V.i2gov_i + size;
  V.i2gov_pos = V.i2gov_T + size;
  V.i2word_length = V.i2gov_pos + size;
  V.i2start_length = V.i2word_length + size;
  V.nt2star = V.i2start_length + size;
  V.i2start = reinterpret_cast<char*>(V.nt2star + nts);
  V.i_is_word_start = kdba_calloc(V.size);
  V.coord_t = coordination_terminal();
  // Each Pij and each entry of a right side (its terminator included) gives
  // at most 3 ints.
  size_t P = static_cast<size_t>(spf.outputG.maxxprod) + 1;
  size_t pool = 3 * (P + static_cast<size_t>(spf.outputG.rhs_top)) + 1;
  V.Pij2lines = static_cast<int*>(kdcont_malloc((P + pool) * sizeof(int)));
  V.lines_pool = V.Pij2lines + P;
}

bool vesk_output_sem_pass() {
  if (has_root() && V.size != 0) output_k_best_dep_lists(spf.outputG.root);
  return true;
}

// Whether the sentence under way has had its two "...NEW..." lines: read
// after a jump out of the sentence, so kept out of the memory log.
volatile bool is_block_ended = false;

// The two lines and the flag go together: a time-out that arrives between
// them waits (a jump in between would write the lines twice, or none).
void end_block() {
  kdcritical_zone_enter();
  fputs("...NEW...//...NEW...//...NEW...\n...NEW...//...NEW...//...NEW...\n", kdstdout);
  is_block_ended = true;
  kdcritical_zone_leave();
}

void vesk_output_sem_final() {
  end_block();
  vesk_free();
}

const char* vesk_output_args_usage() { return ""; }
const char* vesk_output_ME() { return "vesk_output"; }

}  // namespace

void vesk_output_sentence_end(bool is_due) {
  if (is_due && !is_block_ended) end_block();
  is_block_ended = false;
}

void vesk_output_semact() {
  cpk = get_cpk();
  (void)cpk;
  for_semact.init = vesk_output_sem_init;
  for_semact.pass = vesk_output_sem_pass;
  for_semact.final = vesk_output_sem_final;
  for_semact.usage = vesk_output_args_usage;
  for_semact.name = vesk_output_ME;
  rcvr_spec_set_dependency_values();
}

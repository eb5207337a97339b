// dag2re.cpp: state elimination over an acyclic automaton, codes shared in
// an int-list table, choices factored by common first or last items, and an
// iterative printer.  See dag2re.h.
#include "dag2re.h"

#include <cstring>
#include <initializer_list>

#include "XH.h"
#include "kderr.h"
#include "fsa_work.h"
#include "idag.h"
#include "idag_index.h"

namespace {

// A code: kind in bits 28-31, value (a label or a list number) in 0-27.
enum : unsigned { LABEL = 1, SEQ = 2, CHOICE = 3, OPT = 4, FCHOICE = 5 };
const unsigned VALUE_MASK = (1u << 28) - 1;
inline unsigned kind(unsigned c) { return c >> 28; }
inline unsigned value(unsigned c) { return c & VALUE_MASK; }

// Choices deeper than this are printed as collected, unfactored.
const int FACTOR_DEPTH_MAX = 200;

struct {
  XH_header codes;  // "code_hd"
  unsigned end_code;
  fsa_pairmap pairs;  // "dag_hd": (source, target) -> code
  fsa_ivec* out;      // per state: targets of its pairs (may hold stale entries)
  fsa_ivec* in;       // per state: sources of its pairs
  int lo, hi;
  fsa_ivec scratch;
} R;

unsigned make(unsigned k, const int* items, int n) {
  for (int i = 0; i < n; i++) XH_push(R.codes, items[i]);
  int idx;
  XH_set(&R.codes, &idx);
  if (static_cast<unsigned>(idx) > VALUE_MASK) kdtrap("fsa_mngr", "make_code");
  return (k << 28) | static_cast<unsigned>(idx);
}

int list_len(unsigned c) { return XH_list_lgth(R.codes, static_cast<int>(value(c))); }
unsigned list_item(unsigned c, int i) {
  return static_cast<unsigned>(XH_list_elem(R.codes, XH_X(R.codes, static_cast<int>(value(c))) + i));
}

// Copies the items of list code c into v (the table's arrays may move as
// new lists are made).
void items_of(unsigned c, fsa_ivec* v) {
  int n = list_len(c);
  for (int i = 0; i < n; i++) fsa_ivec_push(v, static_cast<int>(list_item(c, i)));
}

unsigned factorize(unsigned choice, int depth);
unsigned opt_of(unsigned a);

// An alternative as a sequence of items.
void alternative_items(unsigned a, fsa_ivec* v) {
  if (kind(a) == SEQ)
    items_of(a, v);
  else
    fsa_ivec_push(v, static_cast<int>(a));
}

unsigned seq_from(const int* items, int n) {
  if (n == 1) return static_cast<unsigned>(items[0]);
  return make(SEQ, items, n);
}

unsigned seq_of(unsigned a, unsigned b) {
  fsa_ivec v = {};
  for (unsigned x : {a, b}) {
    if (kind(x) == CHOICE) x = factorize(x, 0);
    alternative_items(x, &v);
  }
  unsigned r = seq_from(v.a, v.n);
  fsa_ivec_free(&v);
  return r;
}

void push_alternative(fsa_ivec* v, unsigned x) {
  for (int i = 0; i < v->n; i++)
    if (static_cast<unsigned>(v->a[i]) == x) return;
  fsa_ivec_push(v, static_cast<int>(x));
}

unsigned choice_of(unsigned a, unsigned b) {
  if (a == b) return a;
  if (a == R.end_code) return opt_of(b);
  if (b == R.end_code) return opt_of(a);
  fsa_ivec v = {};
  for (unsigned x : {a, b}) {
    if (kind(x) == CHOICE || kind(x) == FCHOICE) {
      fsa_ivec items = {};
      items_of(x, &items);
      for (int i = 0; i < items.n; i++) push_alternative(&v, static_cast<unsigned>(items.a[i]));
      fsa_ivec_free(&items);
    } else {
      push_alternative(&v, x);
    }
  }
  unsigned r = v.n == 1 ? static_cast<unsigned>(v.a[0]) : make(CHOICE, v.a, v.n);
  fsa_ivec_free(&v);
  return r;
}

unsigned opt_of(unsigned a) {
  if (kind(a) == OPT || a == R.end_code) return a;
  if (kind(a) == CHOICE) a = factorize(a, 0);
  fsa_ivec v = {};
  alternative_items(a, &v);
  unsigned r = make(OPT, v.a, v.n);
  fsa_ivec_free(&v);
  return r;
}

// ---------------------------------------------------------- factorisation

// Alternatives as item lists: alt k is items[start[k] .. start[k + 1] - 1].
struct Alts {
  fsa_ivec items, start;
};

void alts_add(Alts* s, const int* items, int n) {
  if (s->start.n == 0) fsa_ivec_push(&s->start, 0);
  for (int i = 0; i < n; i++) fsa_ivec_push(&s->items, items[i]);
  fsa_ivec_push(&s->start, s->items.n);
}
int alts_count(const Alts& s) { return s.start.n ? s.start.n - 1 : 0; }
const int* alt(const Alts& s, int k) { return s.items.a + s.start.a[k]; }
int alt_len(const Alts& s, int k) { return s.start.a[k + 1] - s.start.a[k]; }
void alts_free(Alts* s) {
  fsa_ivec_free(&s->items);
  fsa_ivec_free(&s->start);
}

unsigned factor_alts(const Alts& s, int depth);

// The largest group of alternatives that share their first (at_end false)
// or last item; returns the item (0 when no group has two members).
int largest_group(const Alts& s, bool at_end, int* size) {
  int best = 0, best_n = 1;
  int n = alts_count(s);
  for (int k = 0; k < n; k++) {
    if (alt_len(s, k) == 0) continue;
    int x = at_end ? alt(s, k)[alt_len(s, k) - 1] : alt(s, k)[0];
    int c = 0;
    bool earlier = false;
    for (int j = 0; j < n; j++) {
      if (alt_len(s, j) == 0) continue;
      int y = at_end ? alt(s, j)[alt_len(s, j) - 1] : alt(s, j)[0];
      if (y == x) {
        if (j < k) earlier = true;
        c++;
      }
    }
    if (!earlier && c > best_n) {
      best_n = c;
      best = x;
    }
  }
  *size = best_n;
  return best;
}

unsigned choice_from(const int* alts, int n) {
  if (n == 1) return static_cast<unsigned>(alts[0]);
  return make(FCHOICE, alts, n);
}

unsigned factor_alts(const Alts& s, int depth) {
  int n = alts_count(s);
  bool has_empty = false;
  for (int k = 0; k < n; k++)
    if (alt_len(s, k) == 0) has_empty = true;
  int pre_n, suf_n;
  int pre = largest_group(s, false, &pre_n);
  int suf = largest_group(s, true, &suf_n);
  fsa_ivec result = {};  // alternatives of the result
  if ((pre == 0 && suf == 0) || depth >= FACTOR_DEPTH_MAX) {
    for (int k = 0; k < n; k++)
      if (alt_len(s, k) > 0) push_alternative(&result, seq_from(alt(s, k), alt_len(s, k)));
  } else {
    bool at_end = suf_n > pre_n;
    int x = at_end ? suf : pre;
    // The group, and the longest part its members share at that end.
    int common = -1;
    int first_member = -1;
    for (int k = 0; k < n; k++) {
      int len = alt_len(s, k);
      if (len == 0 || (at_end ? alt(s, k)[len - 1] : alt(s, k)[0]) != x) continue;
      if (first_member < 0) {
        first_member = k;
        common = len;
        continue;
      }
      int m = 0;
      const int* a = alt(s, first_member);
      const int* b = alt(s, k);
      int la = alt_len(s, first_member);
      while (m < common && m < len &&
             (at_end ? a[la - 1 - m] == b[len - 1 - m] : a[m] == b[m]))
        m++;
      common = m;
    }
    Alts rest = {}, group = {};
    for (int k = 0; k < n; k++) {
      int len = alt_len(s, k);
      if (len == 0) continue;
      const int* a = alt(s, k);
      if ((at_end ? a[len - 1] : a[0]) == x)
        alts_add(&group, at_end ? a : a + common, len - common);
      else
        alts_add(&rest, a, len);
    }
    const int* shared = at_end ? alt(s, first_member) + alt_len(s, first_member) - common : alt(s, first_member);
    fsa_ivec seq = {};
    if (!at_end)
      for (int i = 0; i < common; i++) fsa_ivec_push(&seq, shared[i]);
    unsigned inner = factor_alts(group, depth + 1);
    if (inner != 0) alternative_items(inner, &seq);
    if (at_end)
      for (int i = 0; i < common; i++) fsa_ivec_push(&seq, shared[i]);
    push_alternative(&result, seq_from(seq.a, seq.n));
    fsa_ivec_free(&seq);
    if (alts_count(rest) > 0) {
      unsigned r = factor_alts(rest, depth + 1);
      if (kind(r) == FCHOICE) {
        fsa_ivec items = {};
        items_of(r, &items);
        for (int i = 0; i < items.n; i++) push_alternative(&result, static_cast<unsigned>(items.a[i]));
        fsa_ivec_free(&items);
      } else {
        push_alternative(&result, r);
      }
    }
    alts_free(&rest);
    alts_free(&group);
  }
  unsigned r = result.n == 0 ? 0 : choice_from(result.a, result.n);
  fsa_ivec_free(&result);
  // 0 stands for the empty alternative alone.
  if (has_empty && r != 0) r = opt_of(r);
  return r;
}

unsigned factorize(unsigned choice, int depth) {
  if (kind(choice) != CHOICE) return choice;
  Alts s = {};
  fsa_ivec items = {}, one = {};
  items_of(choice, &items);
  for (int i = 0; i < items.n; i++) {
    one.n = 0;
    alternative_items(static_cast<unsigned>(items.a[i]), &one);
    alts_add(&s, one.a, one.n);
  }
  fsa_ivec_free(&items);
  fsa_ivec_free(&one);
  unsigned r = factor_alts(s, depth);
  alts_free(&s);
  return r;
}

// --------------------------------------------------------------- the pairs

void add_to_pair(int f, int e, unsigned c) {
  unsigned long long k = fsa_pair_key(f, e);
  unsigned old = static_cast<unsigned>(fsa_pairmap_get(&R.pairs, k));
  if (old == 0) {
    fsa_ivec_push(&R.out[f - R.lo], e);
    fsa_ivec_push(&R.in[e - R.lo], f);
    fsa_pairmap_put(&R.pairs, k, static_cast<int>(c));
  } else {
    fsa_pairmap_put(&R.pairs, k, static_cast<int>(choice_of(old, c)));
  }
}

void collect_fill(int from, int label, int to) {
  if (from < R.lo || from > R.hi || to <= from || to > R.hi || label < 0) return;
  if (static_cast<unsigned>(label) > VALUE_MASK) return;
  add_to_pair(from, to, (LABEL << 28) | static_cast<unsigned>(label));
}

// States on a path from lo to hi (targets are above sources).
char* useful_states() {
  int n = R.hi - R.lo + 1;
  char* fwd = static_cast<char*>(kdcont_alloc(static_cast<size_t>(n), 1));
  char* bwd = static_cast<char*>(kdcont_alloc(static_cast<size_t>(n), 1));
  fwd[0] = 1;
  for (int s = 0; s < n; s++)
    if (fwd[s])
      for (int i = 0; i < R.out[s].n; i++) fwd[R.out[s].a[i] - R.lo] = 1;
  bwd[n - 1] = 1;
  for (int s = n - 1; s >= 0; s--)
    if (bwd[s])
      for (int i = 0; i < R.in[s].n; i++) bwd[R.in[s].a[i] - R.lo] = 1;
  for (int s = 0; s < n; s++) fwd[s] = fwd[s] && bwd[s];
  kdcont_free(bwd);
  return fwd;
}

// ------------------------------------------------------------------ print

varstr* print(varstr* v, unsigned root, fsa_label_name name) {
  // Work items: a code to print, or a literal text (code 0, text index).
  static const char* const TEXTS[] = {" ", " | ", "(", ")", ")?", "?"};
  struct Work {
    unsigned code;
    int text;
  };
  fsa_vec<Work> stack = {};
  fsa_vec_push(&stack, Work{root, -1});
  while (stack.n > 0) {
    Work w = stack.a[--stack.n];
    if (w.code == 0) {
      v = varstr_cat_cstring(v, TEXTS[w.text]);
      continue;
    }
    unsigned c = w.code;
    if (kind(c) == LABEL) {
      if (c == R.end_code) continue;
      const char* s = name(static_cast<int>(value(c)));
      if (!s) s = "";
      v = varstr_lcatenate_with_escape(v, s, strlen(s), "?*+");
      continue;
    }
    if (kind(c) < SEQ || kind(c) > FCHOICE) kdtrap("fsa_mngr", "print_code (unknown transition kind)");
    int n = list_len(c);
    bool choice = kind(c) == CHOICE || kind(c) == FCHOICE;
    bool opt = kind(c) == OPT;
    if (opt && n == 1 && kind(list_item(c, 0)) == LABEL) {
      fsa_vec_push(&stack, Work{0, 5});
      fsa_vec_push(&stack, Work{list_item(c, 0), -1});
      continue;
    }
    // Pushed in reverse: the items come out left to right.
    if (opt) fsa_vec_push(&stack, Work{0, 4});
    for (int i = n - 1; i >= 0; i--) {
      unsigned item = list_item(c, i);
      bool paren = !choice && (kind(item) == CHOICE || kind(item) == FCHOICE) && !(opt && n == 1);
      if (paren) fsa_vec_push(&stack, Work{0, 3});
      fsa_vec_push(&stack, Work{item, -1});
      if (paren) fsa_vec_push(&stack, Work{0, 2});
      if (i > 0) fsa_vec_push(&stack, Work{0, choice ? 1 : 0});
    }
    if (opt) fsa_vec_push(&stack, Work{0, 2});
  }
  fsa_vec_free(&stack);
  return v;
}

void release() {
  int n = R.hi - R.lo + 1;
  if (R.out)
    for (int s = 0; s < n; s++) {
      fsa_ivec_free(&R.out[s]);
      fsa_ivec_free(&R.in[s]);
    }
  if (R.out) kdcont_free(R.out);
  if (R.in) kdcont_free(R.in);
  fsa_pairmap_free(&R.pairs);
  if (R.codes.display) XH_free(&R.codes);
  fsa_ivec_free(&R.scratch);
  R = {};
}

}  // namespace

varstr* dag2re(varstr* v, int init, int final_state, int eof, fsa_extract extract, fsa_label_name name) {
  R = {};
  if (final_state <= init || eof < 0) return v;
  R.lo = init;
  R.hi = final_state;
  int n = final_state - init + 1;
  R.end_code = (LABEL << 28) | (static_cast<unsigned>(eof) & VALUE_MASK);
  XH_alloc(&R.codes, "code_hd", 64, 4, 4, nullptr, nullptr);
  fsa_pairmap_init(&R.pairs, 64);
  R.out = static_cast<fsa_ivec*>(kdcont_alloc(static_cast<size_t>(n), sizeof(fsa_ivec)));
  R.in = static_cast<fsa_ivec*>(kdcont_alloc(static_cast<size_t>(n), sizeof(fsa_ivec)));
  for (int s = init; s < final_state; s++) extract(s, collect_fill);
  char* useful = useful_states();
  fsa_ivec ins = {}, outs = {};
  for (int i = init + 1; i < final_state; i++) {
    // Live pairs into and out of i (stale entries skipped, duplicates once).
    ins.n = outs.n = 0;
    for (int k = 0; k < R.in[i - init].n; k++) {
      int f = R.in[i - init].a[k];
      if (fsa_pairmap_get(&R.pairs, fsa_pair_key(f, i))) fsa_ivec_push(&ins, f);
    }
    for (int k = 0; k < R.out[i - init].n; k++) {
      int e = R.out[i - init].a[k];
      if (fsa_pairmap_get(&R.pairs, fsa_pair_key(i, e))) fsa_ivec_push(&outs, e);
    }
    if (useful[i - init])
      for (int a = 0; a < ins.n; a++) {
        int f = ins.a[a];
        if (!useful[f - init]) continue;
        unsigned g = static_cast<unsigned>(fsa_pairmap_get(&R.pairs, fsa_pair_key(f, i)));
        for (int b = 0; b < outs.n; b++) {
          int e = outs.a[b];
          if (!useful[e - init]) continue;
          unsigned h = static_cast<unsigned>(fsa_pairmap_get(&R.pairs, fsa_pair_key(i, e)));
          unsigned path = h == R.end_code ? factorize(g, 0) : seq_of(g, h);
          add_to_pair(f, e, path);
        }
      }
    for (int a = 0; a < ins.n; a++) fsa_pairmap_put(&R.pairs, fsa_pair_key(ins.a[a], i), 0);
    for (int b = 0; b < outs.n; b++) fsa_pairmap_put(&R.pairs, fsa_pair_key(i, outs.a[b]), 0);
  }
  fsa_ivec_free(&ins);
  fsa_ivec_free(&outs);
  kdcont_free(useful);
  unsigned result = static_cast<unsigned>(fsa_pairmap_get(&R.pairs, fsa_pair_key(init, final_state)));
  if (result != 0) {
    result = factorize(result, 0);
    v = print(v, result, name);
  }
  release();
  return v;
}

namespace {

kddfa_struct* g_list_form;
void list_form_extract(int s, fsa_fill fill) {
  kddfa_struct* a = g_list_form;
  int leaf = a->last_state + 1, final_state = a->last_state + 2;
  if (s > a->last_state) {
    if (s == leaf) fill(s, 0, final_state);
    return;
  }
  int e = a->states[s] / 2, end = a->states[s + 1] / 2;
  if (a->states[s] & 1) fill(s, 0, final_state);
  // Leading identifier entries are negative; the label-list index is not.
  while (e < end && a->next_state_list[e] < 0) e++;
  if (e >= end) return;
  int list = a->next_state_list[e++];
  int k = a->trans_list[list];
  for (int i = 0; i < k && e + i < end; i++) {
    int next = a->next_state_list[e + i];
    fill(s, a->trans_list[list + 1 + i], next > 0 ? next : leaf);
  }
}

}  // namespace

varstr* kddfadag2re(varstr* v, kddfa_struct* automaton, fsa_label_name name) {
  g_list_form = automaton;
  v = dag2re(v, automaton->init_state, automaton->last_state + 2, 0, list_form_extract, name);
  g_list_form = nullptr;
  return v;
}

namespace {

// dag2re drops the transitions beyond q and those off the paths to q.
void sub_dag_extract(int p, fsa_fill fill) { dag_extract_trans(p, fill); }

}  // namespace

varstr* sub_dag_to_re(varstr* v, int p, int q) {
  fill_idag_path();
  if (p < 1 || q <= p || q > idag.final_state || !kdba_bit_is_set(idag.reachability[p], q)) return v;
  // Token 0 never labels a transition: it stands for the (absent) end label.
  return dag2re(v, p, q, 0, sub_dag_extract, sub_dag_edges);
}

// fsa2re.cpp: state elimination over hash-consed expression nodes with
// simplifying constructors.  See fsa2re.h.
#include "fsa2re.h"

#include <cstdio>
#include <cstring>

#include "fsa_work.h"
#include "kderr.h"

namespace {

enum { EPS = 0, LEAF = 1, CAT = 2, STAR = 3, ALT = 4, PLUS = 5, OPT = 6 };
const int FACTOR_DEPTH_MAX = 200;

struct Node {
  int op, a, b;
  const char* text;
};

struct {
  fsa_vec<Node> nodes;  // node 0 is the empty expression
  fsa_pairmap cons;     // (op, a, b) -> node + 1
  fsa_pairmap leaves;   // text hash -> node + 1
  fsa_pairmap edges;    // (p, q) -> node + 1
  fsa_ivec* out;
  fsa_ivec* in;
  int states;
} F;

int make(int op, int a, int b, const char* text = nullptr) {
  unsigned long long key = (static_cast<unsigned long long>(op) << 58) |
                           (static_cast<unsigned long long>(static_cast<unsigned>(a)) << 29) |
                           static_cast<unsigned>(b);
  if (op != LEAF) {
    int found = fsa_pairmap_get(&F.cons, key);
    if (found) return found - 1;
  }
  fsa_vec_push(&F.nodes, Node{op, a, b, text});
  int n = F.nodes.n - 1;
  if (op != LEAF) fsa_pairmap_put(&F.cons, key, n + 1);
  return n;
}

int leaf(const char* text) {
  if (!text || !*text) return EPS;
  unsigned long long h = 1469598103934665603ull;
  for (const char* s = text; *s; s++) h = (h ^ static_cast<unsigned char>(*s)) * 1099511628211ull;
  h &= ~(1ull << 63);  // never the all-ones key
  int found = fsa_pairmap_get(&F.leaves, h);
  if (found && strcmp(F.nodes.a[found - 1].text, text) == 0) return found - 1;
  int n = make(LEAF, 0, 0, text);
  if (!found) fsa_pairmap_put(&F.leaves, h, n + 1);
  return n;
}

inline const Node& N(int n) { return F.nodes.a[n]; }

// The elements of a right-leaning list of op (a node of another operator is
// a list of one; the empty expression a list of none).
void elems(int n, int op, fsa_ivec* v) {
  while (n != EPS && N(n).op == op) {
    fsa_ivec_push(v, N(n).a);
    n = N(n).b;
  }
  if (n != EPS) fsa_ivec_push(v, n);
}

int list_of(int op, const int* x, int k) {
  if (k == 0) return EPS;
  int r = x[k - 1];
  for (int i = k - 2; i >= 0; i--) r = make(op, x[i], r);
  return r;
}

int star(int x);
int opt(int x);
int alt_of(const int* x, int k);

bool same_items(const int* a, int n, const fsa_ivec& s) {
  if (n != s.n) return false;
  for (int i = 0; i < n; i++)
    if (a[i] != s.a[i]) return false;
  return true;
}

int plus(int x) {
  if (x == EPS) return EPS;
  int op = N(x).op;
  if (op == STAR || op == PLUS) return x;
  if (op == OPT) return star(N(x).a);
  return make(PLUS, x, 0);
}

// What the junction of two concatenated lists does, by the operator of the
// left list's last element (row) and of the right list's first (column):
// 1 both stay; 2 a copy of x before {x} merges into {x}+, or the star
// rotates over the last items of x; 3 a copy of x after {x} merges into
// {x}+; 4 of two stars, one that the other contains is dropped; 5 the left
// element goes when the right one contains it, 6 the right one goes when the
// left one contains it.  0: no list ends with such an element (lists are
// flattened, the empty expression is never an element).
const unsigned char JUNCTION[7][7] = {
    {0, 0, 0, 0, 0, 0, 0},  //
    {0, 1, 0, 2, 1, 1, 1},  // leaf
    {0, 0, 0, 0, 0, 0, 0},  // concatenation
    {0, 3, 0, 4, 3, 5, 6},  // star
    {0, 1, 0, 2, 1, 1, 1},  // choice
    {0, 1, 0, 6, 1, 1, 6},  // plus
    {0, 1, 0, 5, 1, 5, 1},  // option
};

}  // namespace

int fsa2re_junction(int left_op, int right_op) {
  int code = left_op >= 0 && left_op <= OPT && right_op >= 0 && right_op <= OPT ? JUNCTION[left_op][right_op] : 0;
  if (code == 0) {
    fputs("Constructor error in fsa_to_re: unexpected node operator.\n", kdstderr ? kdstderr : stderr);
    kdexit(1);
  }
  return code;
}

namespace {

// Calls left to in_star_of within one question; past it the answer is "no".
const int CONTAIN_BUDGET = 256;
int contain_budget;

// True when every word of y is a word of {x}.  Conservative: false when the
// structure does not show it (or the budget is spent).
bool in_star_of(int y, int x) {
  if (y == x) return true;
  if (--contain_budget < 0) return false;
  int xop = N(x).op;
  if (xop == STAR || xop == PLUS || xop == OPT) return in_star_of(y, N(x).a);  // {{x}} = {x}
  int yop = N(y).op;
  if (yop == STAR || yop == PLUS || yop == OPT) return in_star_of(N(y).a, x);
  if (yop == CAT || yop == ALT) {
    // {x} is closed under concatenation and choice: every element in it.
    int n = y;
    for (; N(n).op == yop; n = N(n).b)
      if (!in_star_of(N(n).a, x)) return false;
    return in_star_of(n, x);
  }
  if (xop == ALT) {
    int n = x;
    for (; N(n).op == ALT; n = N(n).b)
      if (in_star_of(y, N(n).a)) return true;
    return in_star_of(y, n);
  }
  return false;
}

bool contained(int y, int x) {
  contain_budget = CONTAIN_BUDGET;
  return in_star_of(y, x);
}

void drop(fsa_ivec* l, int k, int count) {
  memmove(l->a + k, l->a + k + count, sizeof(int) * static_cast<size_t>(l->n - k - count));
  l->n -= count;
}

// When l[k] is a star {x} followed by the items of x, they merge into {x}+.
bool merge_after(fsa_ivec* l, int k, fsa_ivec* s) {
  int x = N(l->a[k]).a;
  s->n = 0;
  elems(x, CAT, s);
  if (k + 1 + s->n > l->n || !same_items(l->a + k + 1, s->n, *s)) return false;
  l->a[k] = plus(x);
  drop(l, k + 1, s->n);
  return true;
}

int without_repeat(int x);

// Applies the junction rules at position j of l (l[j - 1] ends the left
// list, l[j] begins the right one) until both neighbours stay.
void settle(fsa_ivec* l, int j) {
  fsa_ivec s = {};
  while (j > 0 && j < l->n) {
    int left = l->a[j - 1], right = l->a[j];
    bool changed = false;
    switch (fsa2re_junction(N(left).op, N(right).op)) {
      case 2: {
        int x = N(right).a;
        s.n = 0;
        elems(x, CAT, &s);
        if (s.n <= j && same_items(l->a + j - s.n, s.n, s)) {
          // x {x} -> {x}+.
          j -= s.n;
          l->a[j] = plus(x);
          drop(l, j + 1, s.n);
          changed = true;
          break;
        }
        // y {x y} -> {y x} y: the longest run of y before the star.
        int t = s.n - 1 < j ? s.n - 1 : j;
        while (t > 0 && !same_items(l->a + j - t, t, fsa_ivec{s.a + s.n - t, t, t})) t--;
        if (t == 0) break;
        fsa_ivec rotated = {};
        for (int i = 0; i < s.n; i++) fsa_ivec_push(&rotated, s.a[(s.n - t + i) % s.n]);
        int r = star(list_of(CAT, rotated.a, rotated.n));
        fsa_ivec_free(&rotated);
        j -= t;
        memmove(l->a + j + 1, l->a + j, sizeof(int) * static_cast<size_t>(t));
        l->a[j] = r;
        merge_after(l, j, &s);  // {y x} y x -> {y x}+
        changed = true;
        break;
      }
      case 3: {
        changed = merge_after(l, j - 1, &s);
        if (changed || s.n < 2 || j + s.n > l->n) break;
        // {c {r}} c {c | r}: the star is that of x = c {c | r}, rewritten,
        // and x follows it; {x} x is x+, and x+ is x itself for such an x.
        int x = list_of(CAT, l->a + j, s.n);
        if (without_repeat(x) >= 0 && star(x) == left) {
          drop(l, --j, 1);
          changed = true;
        }
        break;
      }
      case 4:
        if (contained(N(right).a, N(left).a)) {
          drop(l, j, 1);
          changed = true;
        } else if (contained(N(left).a, N(right).a)) {
          drop(l, --j, 1);
          changed = true;
        }
        break;
      case 5:
        if (contained(N(left).a, N(right).a)) {
          drop(l, --j, 1);
          changed = true;
        }
        break;
      case 6:
        if (contained(N(right).a, N(left).a)) {
          drop(l, j, 1);
          changed = true;
        }
        break;
    }
    if (!changed) break;
  }
  fsa_ivec_free(&s);
}

int cat(int a, int b) {
  if (a == EPS) return b;
  if (b == EPS) return a;
  fsa_ivec l = {};
  elems(a, CAT, &l);
  int j = l.n;  // the junction
  elems(b, CAT, &l);
  settle(&l, j);
  int r = list_of(CAT, l.a, l.n);
  fsa_ivec_free(&l);
  return r;
}

// c {c | r}, a concatenation whose last element is the star of a choice
// containing the rest c, gives c {r}; -1 for any other x.  Under a star or
// an option the two are equal: both are the empty word or c followed by any
// words of c and r.
int without_repeat(int x) {
  if (N(x).op != CAT) return -1;
  fsa_ivec v = {}, alts = {};
  elems(x, CAT, &v);
  int last = v.a[v.n - 1];
  int r = -1;
  if (N(last).op == STAR && N(N(last).a).op == ALT) {
    int c = list_of(CAT, v.a, v.n - 1);
    elems(N(last).a, ALT, &alts);
    int w = 0;
    for (int i = 0; i < alts.n; i++)
      if (alts.a[i] != c) alts.a[w++] = alts.a[i];
    if (w < alts.n) r = cat(c, star(alt_of(alts.a, w)));
  }
  fsa_ivec_free(&v);
  fsa_ivec_free(&alts);
  return r;
}

void push_once(fsa_ivec* v, int x) {
  for (int i = 0; i < v->n; i++)
    if (v->a[i] == x) return;
  fsa_ivec_push(v, x);
}

// The choice of the alternatives x[0 .. k-1] (flattened, each once; an
// optional or empty one makes the choice optional).
int alt_of(const int* x, int k) {
  fsa_ivec v = {}, one = {};
  bool optional = false;
  for (int i = 0; i < k; i++) {
    one.n = 0;
    elems(x[i], ALT, &one);
    if (x[i] == EPS) optional = true;
    for (int j = 0; j < one.n; j++) {
      int y = one.a[j];
      if (N(y).op == OPT) {
        optional = true;
        y = N(y).a;
      }
      push_once(&v, y);
    }
  }
  int r = list_of(ALT, v.a, v.n);
  fsa_ivec_free(&v);
  fsa_ivec_free(&one);
  return optional ? opt(r) : r;
}

int alt(int a, int b) {
  int x[2] = {a, b};
  return alt_of(x, 2);
}

int opt(int x) {
  if (x == EPS) return EPS;
  int op = N(x).op;
  if (op == STAR || op == OPT) return x;
  if (op == PLUS) return star(N(x).a);
  int w = without_repeat(x);  // [c {c | r}] -> {c {r}}
  if (w >= 0) return star(w);
  return make(OPT, x, 0);
}

int star(int x) {
  if (x == EPS) return EPS;
  int op = N(x).op;
  if (op == STAR) return x;
  if (op == PLUS || op == OPT) return star(N(x).a);
  fsa_ivec v = {};
  if (op == CAT) {
    elems(x, CAT, &v);
    bool all = true;
    for (int i = 0; i < v.n; i++) all &= N(v.a[i]).op == STAR || N(v.a[i]).op == OPT;
    if (all) {
      for (int i = 0; i < v.n; i++) v.a[i] = N(v.a[i]).a;
      x = alt_of(v.a, v.n);
    } else {
      int w = without_repeat(x);  // {c {c | r}} -> {c {r}}
      if (w >= 0) {
        fsa_ivec_free(&v);
        return star(w);
      }
    }
  } else if (op == ALT) {
    // {a | {b}} is {a | b}.
    elems(x, ALT, &v);
    bool any = false;
    for (int i = 0; i < v.n; i++)
      if (N(v.a[i]).op == STAR || N(v.a[i]).op == PLUS || N(v.a[i]).op == OPT) {
        v.a[i] = N(v.a[i]).a;
        any = true;
      }
    if (any) x = alt_of(v.a, v.n);
  }
  fsa_ivec_free(&v);
  if (x == EPS) return EPS;
  if (N(x).op == OPT) x = N(x).a;
  return N(x).op == STAR ? x : make(STAR, x, 0);
}

// ---------------------------------------------------------- factorisation

int factor(const fsa_alts& s, int depth) {
  int n = fsa_alts_count(s);
  bool has_empty = false;
  for (int k = 0; k < n; k++) has_empty |= fsa_alt_len(s, k) == 0;
  int pre_n, suf_n;
  int pre = fsa_alts_largest_group(s, false, -1, &pre_n);
  int suf = fsa_alts_largest_group(s, true, -1, &suf_n);
  fsa_ivec result = {};
  if ((pre < 0 && suf < 0) || depth >= FACTOR_DEPTH_MAX) {
    for (int k = 0; k < n; k++)
      if (fsa_alt_len(s, k) > 0) fsa_ivec_push(&result, list_of(CAT, fsa_alt(s, k), fsa_alt_len(s, k)));
  } else {
    bool at_end = suf_n > pre_n;
    int x = at_end ? suf : pre;
    int common = -1, first = -1;
    for (int k = 0; k < n; k++) {
      int l = fsa_alt_len(s, k);
      if (l == 0 || (at_end ? fsa_alt(s, k)[l - 1] : fsa_alt(s, k)[0]) != x) continue;
      if (first < 0) {
        first = k;
        common = l;
        continue;
      }
      const int* a = fsa_alt(s, first);
      const int* b = fsa_alt(s, k);
      int la = fsa_alt_len(s, first), m = 0;
      while (m < common && m < l && (at_end ? a[la - 1 - m] == b[l - 1 - m] : a[m] == b[m])) m++;
      common = m;
    }
    fsa_alts group = {}, rest = {};
    for (int k = 0; k < n; k++) {
      int l = fsa_alt_len(s, k);
      if (l == 0) continue;
      const int* a = fsa_alt(s, k);
      if ((at_end ? a[l - 1] : a[0]) == x)
        fsa_alts_add(&group, at_end ? a : a + common, l - common);
      else
        fsa_alts_add(&rest, a, l);
    }
    const int* shared = at_end ? fsa_alt(s, first) + fsa_alt_len(s, first) - common : fsa_alt(s, first);
    int shared_list = list_of(CAT, shared, common);
    int inner = factor(group, depth + 1);
    fsa_ivec_push(&result, at_end ? cat(inner, shared_list) : cat(shared_list, inner));
    if (fsa_alts_count(rest) > 0) {
      int r = factor(rest, depth + 1);
      fsa_ivec_push(&result, r);
    }
    fsa_alts_free(&group);
    fsa_alts_free(&rest);
  }
  int r = alt_of(result.a, result.n);
  fsa_ivec_free(&result);
  return has_empty ? opt(r) : r;
}

// Rebuilds every node through the constructors, children first (a node's
// operands always have lower numbers), factoring choices.  Returns the
// rebuilt root.
int simplify(int root) {
  int n = F.nodes.n;
  int* rebuilt = fsa_ints(static_cast<size_t>(n));
  fsa_ivec v = {}, one = {};
  for (int k = 1; k < n; k++) {
    const Node x = N(k);
    switch (x.op) {
      case LEAF: rebuilt[k] = k; break;
      case CAT: rebuilt[k] = cat(rebuilt[x.a], rebuilt[x.b]); break;
      case STAR: rebuilt[k] = star(rebuilt[x.a]); break;
      case PLUS: rebuilt[k] = plus(rebuilt[x.a]); break;
      case OPT: rebuilt[k] = opt(rebuilt[x.a]); break;
      case ALT: {
        v.n = 0;
        elems(k, ALT, &v);
        fsa_alts s = {};
        bool optional = false;
        for (int i = 0; i < v.n; i++) {
          int y = rebuilt[v.a[i]];
          if (y != EPS && N(y).op == OPT) {
            optional = true;
            y = N(y).a;
          }
          one.n = 0;
          elems(y, ALT, &one);
          for (int j = 0; j < one.n; j++) {
            fsa_ivec items = {};
            elems(one.a[j], CAT, &items);
            fsa_alts_add(&s, items.a, items.n);
            fsa_ivec_free(&items);
          }
          if (y == EPS) fsa_alts_add(&s, nullptr, 0);
        }
        int r = factor(s, 0);
        fsa_alts_free(&s);
        rebuilt[k] = optional ? opt(r) : r;
        break;
      }
      default: rebuilt[k] = k;
    }
  }
  int r = root == EPS ? EPS : rebuilt[root];
  kdcont_free(rebuilt);
  fsa_ivec_free(&v);
  fsa_ivec_free(&one);
  return r;
}

varstr* print(varstr* v, int root, const fsa2re_brackets* br) {
  static const char* const DEFAULT[6] = {"{", "}", "{", "}+", "[", "]"};
  const char* const* b = br ? br->text : DEFAULT;
  // Work items: a node (text null) or a text to append.
  struct Work {
    int node;
    const char* text;
  };
  fsa_vec<Work> stack = {};
  fsa_vec_push(&stack, Work{root, nullptr});
  fsa_ivec items = {};
  while (stack.n > 0) {
    Work w = stack.a[--stack.n];
    if (w.text) {
      v = varstr_cat_cstring(v, w.text);
      continue;
    }
    if (w.node == EPS) continue;
    const Node& x = N(w.node);
    switch (x.op) {
      case LEAF: v = varstr_cat_cstring(v, x.text); break;
      case STAR:
      case PLUS:
      case OPT: {
        int k = x.op == STAR ? 0 : x.op == PLUS ? 2 : 4;
        fsa_vec_push(&stack, Work{0, b[k + 1]});
        fsa_vec_push(&stack, Work{x.a, nullptr});
        fsa_vec_push(&stack, Work{0, b[k]});
        break;
      }
      case CAT:
      case ALT: {
        items.n = 0;
        elems(w.node, x.op, &items);
        for (int i = items.n - 1; i >= 0; i--) {
          bool paren = x.op == CAT && N(items.a[i]).op == ALT;
          if (paren) fsa_vec_push(&stack, Work{0, ")"});
          fsa_vec_push(&stack, Work{items.a[i], nullptr});
          if (paren) fsa_vec_push(&stack, Work{0, "("});
          if (i > 0) fsa_vec_push(&stack, Work{0, x.op == CAT ? " " : " | "});
        }
        break;
      }
    }
  }
  fsa_vec_free(&stack);
  fsa_ivec_free(&items);
  return v;
}

// ------------------------------------------------------------- the graph

int edge(int p, int q) { return fsa_pairmap_get(&F.edges, fsa_pair_key(p, q)) - 1; }  // -1: none
void set_edge(int p, int q, int e) {
  if (edge(p, q) < 0) {
    fsa_ivec_push(&F.out[p], q);
    fsa_ivec_push(&F.in[q], p);
  }
  fsa_pairmap_put(&F.edges, fsa_pair_key(p, q), e + 1);
}
void remove_edge(int p, int q) { fsa_pairmap_put(&F.edges, fsa_pair_key(p, q), 0); }

// Live neighbours (each once) into v.
void live(int s, bool outgoing, fsa_ivec* v) {
  v->n = 0;
  fsa_ivec& l = outgoing ? F.out[s] : F.in[s];
  int w = 0;
  for (int i = 0; i < l.n; i++) {
    int t = l.a[i];
    bool alive = outgoing ? edge(s, t) >= 0 : edge(t, s) >= 0;
    if (!alive) continue;
    bool dup = false;
    for (int j = 0; j < w; j++) dup |= l.a[j] == t;
    if (dup) continue;
    l.a[w++] = t;
    fsa_ivec_push(v, t);
  }
  l.n = w;
}

void release() {
  if (F.out)
    for (int s = 0; s <= F.states; s++) {
      fsa_ivec_free(&F.out[s]);
      fsa_ivec_free(&F.in[s]);
    }
  if (F.out) kdcont_free(F.out);
  if (F.in) kdcont_free(F.in);
  fsa_vec_free(&F.nodes);
  fsa_pairmap_free(&F.cons);
  fsa_pairmap_free(&F.leaves);
  fsa_pairmap_free(&F.edges);
  F = {};
}

}  // namespace

varstr* fsa2re(varstr* v, KDBM reach, KDBM trans, int last_state, int init, int final_state, fsa2re_label label,
               const fsa2re_brackets* brackets) {
  if (init < 0 || final_state < 0 || init > last_state || final_state > last_state) return v;
  if (init != final_state && !kdba_bit_is_set(reach[init], final_state)) return v;
  F = {};
  F.states = last_state;
  size_t n = static_cast<size_t>(last_state) + 1;
  fsa_vec_push(&F.nodes, Node{EPS, 0, 0, nullptr});
  fsa_pairmap_init(&F.cons, 64);
  fsa_pairmap_init(&F.leaves, 64);
  fsa_pairmap_init(&F.edges, 64);
  F.out = static_cast<fsa_ivec*>(kdcont_alloc(n, sizeof(fsa_ivec)));
  F.in = static_cast<fsa_ivec*>(kdcont_alloc(n, sizeof(fsa_ivec)));
  char* useful = static_cast<char*>(kdcont_alloc(n, 1));
  for (int s = 0; s <= last_state; s++)
    useful[s] = s == init || s == final_state ||
                (kdba_bit_is_set(reach[init], s) && kdba_bit_is_set(reach[s], final_state));
  for (int c = 0; c <= last_state; c++) {
    if (!useful[c]) continue;
    for (int e = -1; (e = kdba_scan(trans[c], e)) >= 0;) {
      if (e > last_state || !useful[e]) continue;
      fsa2re_leaf out = {nullptr};
      label(c, e, &out);
      set_edge(c, e, leaf(out.text));
    }
  }
  fsa_ivec ins = {}, outs = {}, remaining = {};
  for (int s = 0; s <= last_state; s++)
    if (useful[s] && s != init && s != final_state) fsa_ivec_push(&remaining, s);
  while (remaining.n > 0) {
    // Fold the loops of the states still to eliminate into their entries.
    for (int i = 0; i < remaining.n; i++) {
      int m = remaining.a[i];
      int l = edge(m, m);
      if (l < 0) continue;
      remove_edge(m, m);
      live(m, false, &ins);
      for (int k = 0; k < ins.n; k++) {
        int p = ins.a[k];
        int e = edge(p, m);
        set_edge(p, m, e == l ? plus(l) : cat(e, star(l)));
      }
    }
    // The state with the fewest entries, then exits, then the lowest number.
    int best = -1, best_in = 0, best_out = 0, best_i = -1;
    for (int i = 0; i < remaining.n; i++) {
      int q = remaining.a[i];
      live(q, false, &ins);
      live(q, true, &outs);
      if (best < 0 || ins.n < best_in || (ins.n == best_in && (outs.n < best_out || (outs.n == best_out && q < best)))) {
        best = q;
        best_in = ins.n;
        best_out = outs.n;
        best_i = i;
      }
    }
    int q = best;
    live(q, false, &ins);
    if (ins.n > 0) {
      int p = ins.a[0];
      for (int k = 1; k < ins.n; k++)
        if (ins.a[k] < p) p = ins.a[k];
      int pq = edge(p, q);
      live(q, true, &outs);
      for (int k = 0; k < outs.n; k++) {
        int s = outs.a[k];
        int qs = edge(q, s);
        int ps = edge(p, s);
        int path = cat(pq, qs);
        if (ps < 0)
          set_edge(p, s, path);
        else
          set_edge(p, s, qs == ps ? cat(opt(pq), ps) : alt(path, ps));
      }
      remove_edge(p, q);
      live(q, false, &ins);
    }
    if (ins.n == 0) {
      live(q, true, &outs);
      for (int k = 0; k < outs.n; k++) remove_edge(q, outs.a[k]);
      remaining.a[best_i] = remaining.a[--remaining.n];
    }
  }
  int result = -1;
  if (init == final_state) {
    int x = edge(init, init);
    result = x < 0 ? EPS : star(x);
  } else {
    int a = edge(init, final_state);
    if (a >= 0) {
      int l = edge(final_state, final_state);
      if (l >= 0) a = cat(a, star(l));
      int b = edge(final_state, init);
      int x = edge(init, init);
      if (b >= 0) x = x >= 0 ? alt(x, cat(a, b)) : cat(a, b);
      if (x >= 0) a = cat(star(x), a);
      result = a;
    }
  }
  if (result >= 0) v = print(v, simplify(result), brackets);
  kdcont_free(useful);
  fsa_ivec_free(&ins);
  fsa_ivec_free(&outs);
  fsa_ivec_free(&remaining);
  release();
  return v;
}

varstr* fsa_to_re(varstr* v, KDBM reach, KDBM trans, int last_state, int init, int final_state, fsa2re_label label) {
  return fsa2re(v, reach, trans, last_state, init, final_state, label, nullptr);
}

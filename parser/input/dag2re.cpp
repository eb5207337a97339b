// dag2re.cpp: state elimination over an acyclic automaton, codes shared in
// an int-list table, choices factored through the trie of their
// alternatives (or grouped by common first or last items), and an
// iterative printer.  See dag2re.h.
#include "dag2re.h"

#include <climits>
#include <cstring>
#include <initializer_list>

#include "XH.h"
#include "XxY.h"
#include "kderr.h"
#include "fsa_work.h"
#include "idag.h"
#include "idag_index.h"

long dag2re_factor_work_max = 4000000;
long dag2re_text_max = 1L << 20;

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
  fsa_ivec code_size;  // per list number: label leaves of its expression (code_hd_oflw)
  fsa_ivec code_text, code_choices;  // per list number: text length of its items, its choice items
  fsa_label_name name;
  fsa_ivec label_text;  // per label value met: its text length + 1 (0: not yet measured)
  bool grouped;       // choices factored by common first and last items only
  bool shared_parts;  // a choice met had alternatives of several items
  unsigned end_code;
  fsa_pairmap pairs;  // "dag_hd": (source, target) -> code
  fsa_ivec* out;      // per state: targets of its pairs (may hold stale entries)
  fsa_ivec* in;       // per state: sources of its pairs
  int lo, hi;
  fsa_ivec scratch;
  fsa_ivec fills;  // the transitions collected: (source, label code, target) each
} R;

void code_hd_oflw(int, int new_size) {
  fsa_ivec_resize(&R.code_size, new_size + 1, 0);
  fsa_ivec_resize(&R.code_text, new_size + 1, 0);
  fsa_ivec_resize(&R.code_choices, new_size + 1, 0);
}

// The leaf counts and text lengths of shared expressions can grow past an
// int on sentences with many alternatives; they only order candidates, so
// they stop at the largest int.
int clamped(long long v) {
  return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
}

// Label leaves of a code (the end-of-input label counts none).
int code_size(unsigned c) {
  if (kind(c) == LABEL) return c == R.end_code ? 0 : 1;
  return R.code_size.a[value(c)];
}

bool is_choice(unsigned c) { return kind(c) == CHOICE || kind(c) == FCHOICE; }
unsigned list_item(unsigned c, int i);

// Length of the printed text of a code (see print).  A list number is
// shared by the kinds, so the table keeps what they have in common: the
// texts of the items and the number of choice items.
int code_text(unsigned c) {
  if (kind(c) == LABEL) {
    if (c == R.end_code) return 0;
    // A label's text is measured once a call: the lists that hold it ask
    // for it again each time one is made.
    int l = static_cast<int>(value(c));
    if (l < R.label_text.n && R.label_text.a[l] > 0) return R.label_text.a[l] - 1;
    const char* s = R.name(l);
    int n = 0;
    for (; s && *s; s++) n += *s == '?' || *s == '*' || *s == '+' ? 2 : 1;
    if (l >= R.label_text.n && l < (1 << 24)) fsa_ivec_resize(&R.label_text, 2 * l + 64, 0);
    if (l < R.label_text.n && n < INT_MAX) R.label_text.a[l] = n + 1;
    return n;
  }
  int x = static_cast<int>(value(c)), n = XH_list_lgth(R.codes, x);
  long long len = R.code_text.a[x], parens = 2LL * R.code_choices.a[x];
  switch (kind(c)) {
    case SEQ:
      return clamped(len + parens + n - 1);
    case OPT:
      if (n == 1) return clamped(len + (kind(list_item(c, 0)) == LABEL ? 1 : 3));
      return clamped(len + parens + n - 1 + 3);
    default:
      return clamped(len + 3LL * (n - 1));
  }
}

unsigned make(unsigned k, const int* items, int n) {
  long long size = 0, text = 0;
  for (int i = 0; i < n; i++) size += code_size(static_cast<unsigned>(items[i]));
  int choices = 0;
  for (int i = 0; i < n; i++) {
    text += code_text(static_cast<unsigned>(items[i]));
    choices += is_choice(static_cast<unsigned>(items[i]));
  }
  for (int i = 0; i < n; i++) XH_push(R.codes, items[i]);
  int idx;
  if (!XH_set(&R.codes, &idx)) {
    if (idx >= R.code_size.n) code_hd_oflw(0, XH_size(R.codes) > idx ? XH_size(R.codes) : idx);
    R.code_size.a[idx] = clamped(size);
    R.code_text.a[idx] = clamped(text);
    R.code_choices.a[idx] = choices;
  }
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

unsigned factor_alts(const fsa_alts& s, int depth);

unsigned choice_from(const int* alts, int n) {
  if (n == 1) return static_cast<unsigned>(alts[0]);
  return make(FCHOICE, alts, n);
}

unsigned factor_alts(const fsa_alts& s, int depth) {
  int n = fsa_alts_count(s);
  bool has_empty = false;
  for (int k = 0; k < n; k++)
    if (fsa_alt_len(s, k) == 0) has_empty = true;
  int pre_n, suf_n;
  int pre = fsa_alts_largest_group(s, false, 0, &pre_n);
  int suf = fsa_alts_largest_group(s, true, 0, &suf_n);
  fsa_ivec result = {};  // alternatives of the result
  if ((pre == 0 && suf == 0) || depth >= FACTOR_DEPTH_MAX) {
    for (int k = 0; k < n; k++)
      if (fsa_alt_len(s, k) > 0) push_alternative(&result, seq_from(fsa_alt(s, k), fsa_alt_len(s, k)));
  } else {
    bool at_end = suf_n > pre_n;
    int x = at_end ? suf : pre;
    // The group, and the longest part its members share at that end.
    int common = -1;
    int first_member = -1;
    for (int k = 0; k < n; k++) {
      int len = fsa_alt_len(s, k);
      if (len == 0 || (at_end ? fsa_alt(s, k)[len - 1] : fsa_alt(s, k)[0]) != x) continue;
      if (first_member < 0) {
        first_member = k;
        common = len;
        continue;
      }
      int m = 0;
      const int* a = fsa_alt(s, first_member);
      const int* b = fsa_alt(s, k);
      int la = fsa_alt_len(s, first_member);
      while (m < common && m < len &&
             (at_end ? a[la - 1 - m] == b[len - 1 - m] : a[m] == b[m]))
        m++;
      common = m;
    }
    fsa_alts rest = {}, group = {};
    for (int k = 0; k < n; k++) {
      int len = fsa_alt_len(s, k);
      if (len == 0) continue;
      const int* a = fsa_alt(s, k);
      if ((at_end ? a[len - 1] : a[0]) == x)
        fsa_alts_add(&group, at_end ? a : a + common, len - common);
      else
        fsa_alts_add(&rest, a, len);
    }
    const int* shared = at_end ? fsa_alt(s, first_member) + fsa_alt_len(s, first_member) - common : fsa_alt(s, first_member);
    fsa_ivec seq = {};
    if (!at_end)
      for (int i = 0; i < common; i++) fsa_ivec_push(&seq, shared[i]);
    unsigned inner = factor_alts(group, depth + 1);
    if (inner != 0) alternative_items(inner, &seq);
    if (at_end)
      for (int i = 0; i < common; i++) fsa_ivec_push(&seq, shared[i]);
    push_alternative(&result, seq_from(seq.a, seq.n));
    fsa_ivec_free(&seq);
    if (fsa_alts_count(rest) > 0) {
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
    fsa_alts_free(&rest);
    fsa_alts_free(&group);
  }
  unsigned r = result.n == 0 ? 0 : choice_from(result.a, result.n);
  fsa_ivec_free(&result);
  // 0 stands for the empty alternative alone.
  if (has_empty && r != 0) r = opt_of(r);
  return r;
}

// ------------------------------------------------- factorisation by a trie
//
// The alternatives of a choice go into a trie ("paths", each path the
// alternative's items in order, item 0 marking where one ends).  Bottom-up,
// each path gets its subtree: the sorted set of its branches (item, subtree
// of the child), 0 first when an alternative ends there, equal subtrees
// sharing one number ("trees"), equal branches one number ("branches").  A
// subtree met at n paths is printed n times by the trie; factored out, the
// alternatives through those paths print as (their prefixes) (the subtree)
// once.  The same holds for a branch met under n paths.  The saving is
// (n - 1) x size; what it costs is the prefix items that other alternatives
// still need, printed a second time in what remains.  The best factor is
// taken out, the trie rebuilt from the remaining alternatives, and so on;
// what is left at the end is grouped as the root's branches are (common
// first items shared down to the next branching path).  The prefixes and the
// subtree of each factor, and what follows the shared items of each group,
// are factored in turn.

struct {
  XxY_header paths;        // (parent path, item) -> path; the root is path 0
  XxY_header branches;     // (item, tree) -> branch
  XxY_header pathXbranch;  // (path, branch): the branch leaves the path
  XxY_header pathXtree;    // (path, tree): the subtree of the path
  XH_header trees;         // a subtree: 0 first when an alternative ends, then its sorted branches
  fsa_ivec path_lgth, path_alts, path_tree, path_mark;  // per path (paths_oflw)
  fsa_ivec branch_count;                               // per branch (branches_oflw)
  fsa_ivec tree_size, tree_count;                      // per tree (trees_oflw)
  fsa_ivec scratch;
  long work;
  bool allocated;
} F;

void paths_oflw(int, int new_size) {
  for (fsa_ivec* v : {&F.path_lgth, &F.path_alts, &F.path_tree, &F.path_mark}) fsa_ivec_resize(v, new_size + 1, 0);
}
void branches_oflw(int, int new_size) { fsa_ivec_resize(&F.branch_count, new_size + 1, 0); }
void trees_oflw(int, int new_size) {
  fsa_ivec_resize(&F.tree_size, new_size + 1, 0);
  fsa_ivec_resize(&F.tree_count, new_size + 1, 0);
}

void factor_tables_alloc() {
  if (F.allocated) return;
  XxY_alloc(&F.paths, "paths", 64, 1, 1, 0, paths_oflw, nullptr);
  XxY_alloc(&F.branches, "branches", 64, 1, 0, 0, branches_oflw, nullptr);
  XxY_alloc(&F.pathXbranch, "pathXbranch", 64, 1, 0, 1, nullptr, nullptr);
  XxY_alloc(&F.pathXtree, "pathXtree", 64, 1, 0, 1, nullptr, nullptr);
  XH_alloc(&F.trees, "trees", 64, 2, 4, trees_oflw, nullptr);
  paths_oflw(0, XxY_size(F.paths));
  branches_oflw(0, XxY_size(F.branches));
  trees_oflw(0, XH_size(F.trees));
  F.allocated = true;
}

void factor_tables_free() {
  if (F.allocated) {
    XxY_free(&F.paths);
    XxY_free(&F.branches);
    XxY_free(&F.pathXbranch);
    XxY_free(&F.pathXtree);
    XH_free(&F.trees);
  }
  for (fsa_ivec* v : {&F.path_lgth, &F.path_alts, &F.path_tree, &F.path_mark, &F.branch_count, &F.tree_size,
                      &F.tree_count, &F.scratch})
    fsa_ivec_free(v);
  F = {};
}

// Fills the trie and its shared subtrees from the alternatives.
void build_trie(const fsa_alts& s) {
  XxY_clear(&F.paths);
  XxY_clear(&F.branches);
  XxY_clear(&F.pathXbranch);
  XxY_clear(&F.pathXtree);
  XH_clear(&F.trees);
  int n = fsa_alts_count(s);
  F.path_alts.a[0] = n;
  F.path_lgth.a[0] = 0;
  for (int k = 0; k < n; k++) {
    int p = 0;
    for (int i = 0; i <= fsa_alt_len(s, k); i++) {
      int item = i < fsa_alt_len(s, k) ? fsa_alt(s, k)[i] : 0;
      int q;
      if (!XxY_set(&F.paths, p, item, &q)) {
        F.path_lgth.a[q] = F.path_lgth.a[p] + 1;
        F.path_alts.a[q] = 0;
        F.path_mark.a[q] = 0;
      }
      F.path_alts.a[q]++;
      p = q;
    }
  }
  F.work += s.items.n + n;
  // Children have higher numbers than their parent: downwards is bottom-up.
  int top = XxY_top(F.paths);
  for (int p = top; p >= 0; p--) {
    if (p > 0 && XxY_Y(F.paths, p) == 0) continue;  // an end mark
    bool ends = false;
    F.scratch.n = 0;
    int c;
    long long size = 0;
    XxY_Xforeach(F.paths, p, c) {
      int item = XxY_Y(F.paths, c);
      if (item == 0) {
        ends = true;
        continue;
      }
      int b;
      int t = F.path_tree.a[c];
      if (!XxY_set(&F.branches, item, t, &b)) F.branch_count.a[b] = 0;
      size += static_cast<long long>(code_size(static_cast<unsigned>(item))) + F.tree_size.a[t];
      fsa_ivec_push(&F.scratch, b);
    }
    // Sorted branches (a short insertion sort: nodes have few children).
    for (int i = 1; i < F.scratch.n; i++)
      for (int j = i; j > 0 && F.scratch.a[j - 1] > F.scratch.a[j]; j--) {
        int x = F.scratch.a[j];
        F.scratch.a[j] = F.scratch.a[j - 1];
        F.scratch.a[j - 1] = x;
      }
    F.work += F.scratch.n + 1;
    if (ends) XH_push(F.trees, 0);
    for (int i = 0; i < F.scratch.n; i++) XH_push(F.trees, F.scratch.a[i]);
    int t;
    if (!XH_set(&F.trees, &t)) {
      F.tree_size.a[t] = clamped(size);
      F.tree_count.a[t] = 0;
    }
    F.path_tree.a[p] = t;
    int dummy;
    // A branch of the root may be factored (its prefix is empty); the
    // root's own subtree occurs once.
    for (int i = 0; i < F.scratch.n; i++) {
      int b = F.scratch.a[i];
      if (!XxY_set(&F.pathXbranch, p, b, &dummy)) F.branch_count.a[b]++;
    }
    if (p == 0) continue;
    F.tree_count.a[t]++;
    XxY_set(&F.pathXtree, p, t, &dummy);
  }
}

// The cost of factoring the alternatives through the marked paths: the
// items on the way to them that alternatives through no marked path also
// use (printed once more).  path_mark holds, per marked path, the number of
// alternatives it takes; it is raised on the way up and cleared by
// unmark_paths.
int prefix_cost(const fsa_ivec& marked) {
  long long cost = 0;
  for (int i = 0; i < marked.n; i++) {
    int taken = F.path_mark.a[marked.a[i]];
    for (int p = XxY_X(F.paths, marked.a[i]); p > 0; p = XxY_X(F.paths, p)) F.path_mark.a[p] += taken;
  }
  for (int i = 0; i < marked.n; i++)
    for (int p = XxY_X(F.paths, marked.a[i]); p > 0; p = XxY_X(F.paths, p)) {
      F.work++;
      if (F.path_mark.a[p] < 0) continue;  // counted already
      if (F.path_mark.a[p] < F.path_alts.a[p]) cost += code_size(static_cast<unsigned>(XxY_Y(F.paths, p)));
      F.path_mark.a[p] = -1;
    }
  return clamped(cost);
}

void unmark_paths(const fsa_ivec& marked) {
  for (int i = 0; i < marked.n; i++)
    for (int p = marked.a[i]; p > 0; p = XxY_X(F.paths, p)) F.path_mark.a[p] = 0;
}

// The paths the candidate takes out whole: the occurrences of a tree, or
// the children through a branch under each path that has it.
void candidate_paths(bool is_branch, int id, fsa_ivec* out) {
  out->n = 0;
  int r;
  if (!is_branch) {
    XxY_Yforeach(F.pathXtree, id, r) fsa_ivec_push(out, XxY_X(F.pathXtree, r));
  } else {
    int item = XxY_X(F.branches, id);
    XxY_Yforeach(F.pathXbranch, id, r) fsa_ivec_push(out, XxY_is_set(&F.paths, XxY_X(F.pathXbranch, r), item));
  }
}

int candidate_gain(bool is_branch, int id, fsa_ivec* paths) {
  candidate_paths(is_branch, id, paths);
  for (int i = 0; i < paths->n; i++) F.path_mark.a[paths->a[i]] = F.path_alts.a[paths->a[i]];
  int n = paths->n;
  long long saved = is_branch ? (n - 1LL) * (static_cast<long long>(code_size(static_cast<unsigned>(XxY_X(F.branches, id)))) +
                                            F.tree_size.a[XxY_Y(F.branches, id)])
                              : (n - 1LL) * F.tree_size.a[id];
  int gain = clamped(saved - prefix_cost(*paths));
  unmark_paths(*paths);
  return gain;
}

// The most profitable factor: false when none saves anything.
bool best_factor(bool* is_branch, int* id) {
  fsa_ivec paths = {};
  int best = 0, best_tree = 0, best_tree_gain = 0;
  for (int t = 1; t < XH_top(F.trees); t++) {
    if (F.tree_count.a[t] < 2 || F.tree_size.a[t] == 0) continue;
    int g = candidate_gain(false, t, &paths);
    if (g > 0 && g >= best_tree_gain) {  // ties keep the higher number
      best_tree_gain = g;
      best_tree = t;
    }
  }
  int best_branch = 0, best_branch_gain = 0;
  for (int b = 1; b <= XxY_top(F.branches); b++) {
    if (F.branch_count.a[b] < 2) continue;
    int g = candidate_gain(true, b, &paths);
    if (g > 0 && g >= best_branch_gain) {
      best_branch_gain = g;
      best_branch = b;
    }
  }
  fsa_ivec_free(&paths);
  if (best_branch != 0 && best_branch_gain > best_tree_gain) {
    *is_branch = true;
    *id = best_branch;
    best = 1;
  } else if (best_tree != 0) {
    *is_branch = false;
    *id = best_tree;
    best = 1;
  }
  return best != 0;
}

unsigned factorize_OR(const fsa_alts& in, int depth);

// The expression of what no factor is left in: the alternatives grouped by
// their first item, as the trie below the root has them, each group printed
// as the items its members share (down to the next branching node of the
// trie) followed by the factorisation of what follows them.
unsigned generate_trie(const fsa_alts& s, int depth) {
  int n = fsa_alts_count(s);
  fsa_ivec result = {}, seq = {};
  char* done = static_cast<char*>(kdcont_alloc(static_cast<size_t>(n), 1));
  for (int k = 0; k < n; k++) {
    if (done[k]) continue;
    int x = fsa_alt(s, k)[0];
    int common = fsa_alt_len(s, k);
    fsa_alts group = {};
    for (int j = k; j < n; j++) {
      if (done[j] || fsa_alt(s, j)[0] != x) continue;
      done[j] = 1;
      int m = 0;
      while (m < common && m < fsa_alt_len(s, j) && fsa_alt(s, j)[m] == fsa_alt(s, k)[m]) m++;
      common = m;
      fsa_alts_add(&group, fsa_alt(s, j), fsa_alt_len(s, j));
    }
    F.work += group.items.n + n - k;
    fsa_alts rest = {};
    for (int j = 0; j < fsa_alts_count(group); j++) fsa_alts_add(&rest, fsa_alt(group, j) + common, fsa_alt_len(group, j) - common);
    seq.n = 0;
    for (int i = 0; i < common; i++) fsa_ivec_push(&seq, fsa_alt(s, k)[i]);
    unsigned tail = factorize_OR(rest, depth + 1);
    if (tail != 0) alternative_items(tail, &seq);
    push_alternative(&result, seq_from(seq.a, seq.n));
    fsa_alts_free(&group);
    fsa_alts_free(&rest);
  }
  kdcont_free(done);
  unsigned r = choice_from(result.a, result.n);
  fsa_ivec_free(&result);
  fsa_ivec_free(&seq);
  return r;
}

// One taken-out factor: its prefixes and the alternatives of its subtree.
struct Factor {
  fsa_alts prefixes, suffixes;
};

// Moves the alternatives through the candidate's paths out of s into f.
void take_factor(fsa_alts* s, bool is_branch, int id, Factor* f) {
  fsa_ivec paths = {};
  candidate_paths(is_branch, id, &paths);
  for (int i = 0; i < paths.n; i++) F.path_mark.a[paths.a[i]] = i + 1;
  int first = paths.a[0];
  int drop = is_branch ? 1 : 0;  // a branch's item belongs to the subtree side
  fsa_alts rest = {};
  for (int k = 0; k < fsa_alts_count(*s); k++) {
    const int* a = fsa_alt(*s, k);
    int len = fsa_alt_len(*s, k), p = 0, at = -1;
    for (int i = 0; i < len && at < 0; i++) {
      p = XxY_is_set(&F.paths, p, a[i]);
      if (F.path_mark.a[p] > 0) at = i + 1;
    }
    F.work += len;
    if (at < 0) {
      fsa_alts_add(&rest, a, len);
      continue;
    }
    if (F.path_mark.a[p] < (1 << 30)) {  // the first alternative through this path
      fsa_alts_add(&f->prefixes, a, at - drop);
      F.path_mark.a[p] += 1 << 30;
    }
    // Every occurrence has the same alternatives below it: one copy.
    if (p == first) fsa_alts_add(&f->suffixes, a + at - drop, len - at + drop);
  }
  for (int i = 0; i < paths.n; i++) F.path_mark.a[paths.a[i]] = 0;
  fsa_ivec_free(&paths);
  fsa_alts_free(s);
  *s = rest;
}


// Prefixes then suffixes as one sequence (0 stands for the empty sequence).
unsigned factor_code(const Factor& f, int depth) {
  unsigned a = factorize_OR(f.prefixes, depth + 1);
  unsigned b = factorize_OR(f.suffixes, depth + 1);
  if (a == 0) return b;
  if (b == 0) return a;
  fsa_ivec v = {};
  alternative_items(a, &v);
  alternative_items(b, &v);
  unsigned r = seq_from(v.a, v.n);
  fsa_ivec_free(&v);
  return r;
}

// A factored choice of at least two non-empty alternatives.
unsigned factor_by_trie(const fsa_alts& in, int depth) {
  factor_tables_alloc();
  fsa_alts s = {};
  for (int k = 0; k < fsa_alts_count(in); k++) fsa_alts_add(&s, fsa_alt(in, k), fsa_alt_len(in, k));
  fsa_vec<Factor> factors = {};
  while (fsa_alts_count(s) > 1 && F.work < dag2re_factor_work_max) {
    build_trie(s);
    bool is_branch;
    int id;
    if (!best_factor(&is_branch, &id)) break;
    Factor f = {};
    take_factor(&s, is_branch, id, &f);
    fsa_vec_push(&factors, f);
  }
  // The trie is done with: the parts left may now reuse it.
  unsigned rest = fsa_alts_count(s) == 0 ? 0 : generate_trie(s, depth);
  fsa_alts_free(&s);
  fsa_ivec result = {}, items = {};
  for (int i = 0; i <= factors.n; i++) {
    unsigned c = i < factors.n ? factor_code(factors.a[i], depth) : rest;
    if (c == 0) continue;
    if (kind(c) == FCHOICE) {
      items.n = 0;
      items_of(c, &items);
      for (int j = 0; j < items.n; j++) push_alternative(&result, static_cast<unsigned>(items.a[j]));
    } else {
      push_alternative(&result, c);
    }
  }
  for (int i = 0; i < factors.n; i++) {
    fsa_alts_free(&factors.a[i].prefixes);
    fsa_alts_free(&factors.a[i].suffixes);
  }
  fsa_vec_free(&factors);
  unsigned r = result.n == 0 ? 0 : choice_from(result.a, result.n);
  fsa_ivec_free(&result);
  fsa_ivec_free(&items);
  return r;
}

// A choice given as item lists -> its code (0 when its only alternative is
// the empty one).  Past the depth cap or the work bound, the cheaper
// grouping by first and last items is used.
unsigned factorize_OR(const fsa_alts& in, int depth) {
  fsa_alts s = {};
  bool has_empty = false;
  for (int k = 0; k < fsa_alts_count(in); k++) {
    if (fsa_alt_len(in, k) == 0)
      has_empty = true;
    else
      fsa_alts_add(&s, fsa_alt(in, k), fsa_alt_len(in, k));
  }
  // Alternatives of one item each have nothing to share.
  bool single = s.items.n == fsa_alts_count(s);
  if (!single) R.shared_parts = true;
  unsigned r;
  if (fsa_alts_count(s) == 0)
    r = 0;
  else if (fsa_alts_count(s) == 1)
    r = seq_from(fsa_alt(s, 0), fsa_alt_len(s, 0));
  else if (single) {
    fsa_ivec v = {};
    for (int k = 0; k < fsa_alts_count(s); k++) push_alternative(&v, static_cast<unsigned>(fsa_alt(s, k)[0]));
    r = choice_from(v.a, v.n);
    fsa_ivec_free(&v);
  } else if (R.grouped || depth >= FACTOR_DEPTH_MAX || F.work >= dag2re_factor_work_max)
    r = factor_alts(s, depth);
  else {
    // The gains are estimates: a factor taken out can spoil a grouping
    // of what remains.  The plain grouping is kept when it is smaller.
    r = factor_by_trie(s, depth);
    unsigned g = factor_alts(s, depth);
    if (code_text(g) < code_text(r)) r = g;
  }
  fsa_alts_free(&s);
  if (has_empty && r != 0) r = opt_of(r);
  return r;
}

unsigned factorize(unsigned choice, int depth) {
  if (kind(choice) != CHOICE) return choice;
  fsa_alts s = {};
  fsa_ivec items = {}, one = {};
  items_of(choice, &items);
  for (int i = 0; i < items.n; i++) {
    one.n = 0;
    alternative_items(static_cast<unsigned>(items.a[i]), &one);
    fsa_alts_add(&s, one.a, one.n);
  }
  fsa_ivec_free(&items);
  fsa_ivec_free(&one);
  unsigned r = factorize_OR(s, depth);
  fsa_alts_free(&s);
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
  fsa_ivec_push(&R.fills, from);
  fsa_ivec_push(&R.fills, static_cast<int>((LABEL << 28) | static_cast<unsigned>(label)));
  fsa_ivec_push(&R.fills, to);
}

// The collected transitions become the pairs' codes: per pair (in the
// order of its first transition) the choice of its labels in their order,
// each once, made in one go rather than grown a label at a time; a pair
// with the end-of-input label grows as add_to_pair makes it (an optional).
void add_collected() {
  int n = R.fills.n / 3;
  fsa_pairmap first;  // pair -> its first transition + 1
  fsa_pairmap_init(&first, n + 1);
  fsa_ivec next = {}, last = {}, order = {}, labels = {};
  fsa_ivec_resize(&next, n, 0);
  fsa_ivec_resize(&last, n, 0);
  for (int k = 0; k < n; k++) {
    unsigned long long key = fsa_pair_key(R.fills.a[3 * k], R.fills.a[3 * k + 2]);
    int at = fsa_pairmap_get(&first, key);
    next.a[k] = -1;
    if (at == 0) {
      fsa_pairmap_put(&first, key, k + 1);
      fsa_ivec_push(&order, k);
      last.a[k] = k;
    } else {
      next.a[last.a[at - 1]] = k;
      last.a[at - 1] = k;
    }
  }
  for (int o = 0; o < order.n; o++) {
    labels.n = 0;
    bool has_end = false;
    for (int k = order.a[o]; k >= 0; k = next.a[k]) {
      unsigned c = static_cast<unsigned>(R.fills.a[3 * k + 1]);
      has_end |= c == R.end_code;
      fsa_ivec_push(&labels, static_cast<int>(c));
    }
    int from = R.fills.a[3 * order.a[o]], to = R.fills.a[3 * order.a[o] + 2];
    if (has_end) {
      for (int i = 0; i < labels.n; i++) add_to_pair(from, to, static_cast<unsigned>(labels.a[i]));
      continue;
    }
    int kept = 0;
    for (int i = 0; i < labels.n; i++) {
      bool seen = false;
      for (int j = 0; j < kept && !seen; j++) seen = labels.a[j] == labels.a[i];
      if (!seen) labels.a[kept++] = labels.a[i];
    }
    add_to_pair(from, to, kept == 1 ? static_cast<unsigned>(labels.a[0]) : make(CHOICE, labels.a, kept));
  }
  fsa_pairmap_free(&first);
  for (fsa_ivec* v : {&next, &last, &order, &labels}) fsa_ivec_free(v);
  R.fills.n = 0;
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
  // Shared parts are printed at each use, so that the text can be
  // exponentially longer than the automaton: past dag2re_text_max it is cut
  // before the item that would pass it, and " ..." ends it.
  const size_t start = varstr_length(v);
  const bool bounded = dag2re_text_max > 0 && code_text(root) > dag2re_text_max;
  bool cut = false;
  auto fits = [&](size_t more) {
    cut = varstr_length(v) - start + more > static_cast<size_t>(dag2re_text_max);
    return !cut;
  };
  fsa_vec<Work> stack = {};
  fsa_vec_push(&stack, Work{root, -1});
  while (stack.n > 0) {
    Work w = stack.a[--stack.n];
    if (w.code == 0) {
      if (bounded && !fits(strlen(TEXTS[w.text]))) break;
      v = varstr_cat_cstring(v, TEXTS[w.text]);
      continue;
    }
    unsigned c = w.code;
    if (kind(c) == LABEL) {
      if (c == R.end_code) continue;
      if (bounded && !fits(static_cast<size_t>(code_text(c)))) break;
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
  if (cut) v = varstr_cat_cstring(v, " ...");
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
  fsa_ivec_free(&R.fills);
  fsa_ivec_free(&R.code_size);
  fsa_ivec_free(&R.code_text);
  fsa_ivec_free(&R.code_choices);
  fsa_ivec_free(&R.label_text);
  R = {};
  factor_tables_free();
}

}  // namespace

namespace {

// Eliminates the states between the initial and the final one; returns the
// code of the whole automaton (0 when the final state is not reached).
unsigned eliminate(const char* useful) {
  int init = R.lo, final_state = R.hi;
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
  unsigned result = static_cast<unsigned>(fsa_pairmap_get(&R.pairs, fsa_pair_key(init, final_state)));
  return result == 0 ? 0 : factorize(result, 0);
}

}  // namespace

varstr* dag2re(varstr* v, int init, int final_state, int eof, fsa_extract extract, fsa_label_name name) {
  R = {};
  F = {};  // what a long jump out of an earlier call left is gone with its sentence
  if (final_state <= init || eof < 0) return v;
  R.lo = init;
  R.hi = final_state;
  R.name = name;
  int n = final_state - init + 1;
  R.end_code = (LABEL << 28) | (static_cast<unsigned>(eof) & VALUE_MASK);
  XH_alloc(&R.codes, "code_hd", 64, 4, 4, code_hd_oflw, nullptr);
  code_hd_oflw(0, XH_size(R.codes));
  fsa_pairmap_init(&R.pairs, 64);
  R.out = static_cast<fsa_ivec*>(kdcont_alloc(static_cast<size_t>(n), sizeof(fsa_ivec)));
  R.in = static_cast<fsa_ivec*>(kdcont_alloc(static_cast<size_t>(n), sizeof(fsa_ivec)));
  for (int s = init; s < final_state; s++) extract(s, collect_fill);
  add_collected();
  char* useful = useful_states();
  // The collected pairs, for the second elimination.
  fsa_ivec collected = {};
  for (int s = 0; s < n; s++)
    for (int k = 0; k < R.out[s].n; k++) {
      int e = R.out[s].a[k];
      fsa_ivec_push(&collected, s + init);
      fsa_ivec_push(&collected, e);
      fsa_ivec_push(&collected, fsa_pairmap_get(&R.pairs, fsa_pair_key(s + init, e)));
    }
  // The choices are factored first by their common first and last items
  // alone, then by their shared subtrees (which also try that grouping on
  // each choice they meet); the gains of the second are estimates made
  // choice by choice, so the shorter text of the two is printed.
  R.grouped = true;
  unsigned result = eliminate(useful);
  if (result != 0 && R.shared_parts && dag2re_factor_work_max > 0) {
    R.grouped = false;
    fsa_pairmap_free(&R.pairs);
    fsa_pairmap_init(&R.pairs, 64);
    for (int s = 0; s < n; s++) R.out[s].n = R.in[s].n = 0;
    for (int k = 0; k < collected.n; k += 3) add_to_pair(collected.a[k], collected.a[k + 1], static_cast<unsigned>(collected.a[k + 2]));
    unsigned other = eliminate(useful);
    if (code_text(other) <= code_text(result)) result = other;
  }
  fsa_ivec_free(&collected);
  kdcont_free(useful);
  if (result != 0) v = print(v, result, name);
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

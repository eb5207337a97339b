// fsa_intersection.cpp: lazy product of two NFAs, trimmed.  See
// fsa_intersection.h.
#include "fsa_intersection.h"

#include <algorithm>

#include "XH.h"
#include "fsa_work.h"

namespace {

struct LabelTarget {
  int label, to;
};

// mark[q] equal to stamp means q is in the set being closed. pairs is refilled for each product
// state, and scratch exists only when the operand has an empty callback.
struct Operand {
  int init, final_state, last, states;
  fsa_empty empty;
  fsa_extract extract;
  fsa_vec<LabelTarget> pairs;
  int* mark;
  int stamp;
  KDBA scratch;
};

struct Trans {
  int from, label, to;
};

// Kept at module level because the fill callback carries no context: reading tells it which
// operand is being read. Both operands number their sets in the one table, so equal member lists
// share a number.
struct {
  Operand op[2];
  int reading;
  XH_header sets;  // "XH_intersection_state_list_hd"
  fsa_pairmap products;  // "XxY_nfa_intersection_states_hd": (set 1, set 2) -> product
  fsa_ivec set1, set2;   // per product: its two sets
  fsa_ivec finals;       // per product: 1 when final
  fsa_vec<Trans> trans;  // "XxYxZ_work_hd"
  fsa_ivec stack;
} I;

// Dropping targets outside 1 .. states keeps later mark[] indexing within its states + 1 entries.
void fill(int, int label, int to) {
  Operand& o = I.op[I.reading];
  if (to < 1 || to > o.states || label <= 0) return;
  fsa_vec_push(&o.pairs, LabelTarget{label, to});
}

// Closes targets (distinct, any order) in operand k and numbers the set;
// *has_final tells whether the final state is in it.
int close_and_number(int k, fsa_ivec* set, bool* has_final) {
  Operand& o = I.op[k];
  // A new stamp empties the previous membership marks at once, without clearing the array.
  int stamp = ++o.stamp;
  for (int i = 0; i < set->n; i++) o.mark[set->a[i]] = stamp;
  // The set grows while it is scanned, so states added by one empty transition are themselves
  // expanded and the closure is transitive.
  for (int i = 0; o.empty && i < set->n; i++) {
    int q = set->a[i];
    if (q == o.final_state && o.last != 0) continue;
    if (!o.empty(q, o.scratch)) continue;
    for (int r = -1; (r = kdba_scan(o.scratch, r)) >= 0;) {
      // Each bit is cleared as it is read, which hands the next call of empty a blank scratch set.
      kdba_0_bit(o.scratch, r);
      if (r < 1 || r > o.states || o.mark[r] == stamp) continue;
      o.mark[r] = stamp;
      fsa_ivec_push(set, r);
    }
  }
  // Sorting makes the member list canonical: {3, 1} and {1, 3} must get the same set number, or
  // equal product states would be explored twice.
  std::sort(set->a, set->a + set->n);
  *has_final = false;
  for (int i = 0; i < set->n; i++) {
    if (set->a[i] == o.final_state) *has_final = true;
    XH_push(I.sets, set->a[i]);
  }
  int idx;
  XH_set(&I.sets, &idx);
  return idx;
}

// The product state of (s1, s2); true when it is new.
bool product(int s1, int s2, int* p) {
  unsigned long long key = fsa_pair_key(s1, s2);
  *p = fsa_pairmap_get(&I.products, key);
  // 0 means absent, which works because product numbers start at 1.
  if (*p) return false;
  fsa_ivec_push(&I.set1, s1);
  *p = I.set1.n - 1;
  fsa_ivec_push(&I.set2, s2);
  fsa_ivec_push(&I.finals, 0);
  fsa_pairmap_put(&I.products, key, *p);
  return true;
}

void read_operand(int k, int set) {
  Operand& o = I.op[k];
  o.pairs.n = 0;
  I.reading = k;
  fsa_ivec members = {};
  for (int p = XH_X(I.sets, set); p < XH_X(I.sets, set + 1); p++) fsa_ivec_push(&members, XH_list_elem(I.sets, p));
  for (int i = 0; i < members.n; i++) o.extract(members.a[i], fill);
  fsa_ivec_free(&members);
  // Label order lets the main loop merge the two operands; target order within a label puts
  // duplicates side by side, where take_run drops them. Pairs (2,5) (1,3) (2,4) (2,5) become (1,3)
  // (2,4) (2,5) (2,5), and the run of label 2 yields {4, 5}.
  std::sort(o.pairs.a, o.pairs.a + o.pairs.n, [](const LabelTarget& x, const LabelTarget& y) {
    return x.label != y.label ? x.label < y.label : x.to < y.to;
  });
}

// Targets of label runs: pairs[*i ..] with one label, distinct, into set.
void take_run(const fsa_vec<LabelTarget>& pairs, int* i, fsa_ivec* set) {
  set->n = 0;
  int label = pairs.a[*i].label;
  for (; *i < pairs.n && pairs.a[*i].label == label; (*i)++)
    if (set->n == 0 || set->a[set->n - 1] != pairs.a[*i].to) fsa_ivec_push(set, pairs.a[*i].to);
}

void release() {
  for (Operand& o : I.op) {
    fsa_vec_free(&o.pairs);
    if (o.mark) kdcont_free(o.mark);
    if (o.scratch) kdcont_free(o.scratch);
  }
  if (I.sets.display) XH_free(&I.sets);
  fsa_pairmap_free(&I.products);
  fsa_ivec_free(&I.set1);
  fsa_ivec_free(&I.set2);
  fsa_ivec_free(&I.finals);
  fsa_vec_free(&I.trans);
  fsa_ivec_free(&I.stack);
  I = {};
}

}  // namespace

bool nfa_intersection(int init1, int final1, int last1, int max_label1, int init2, int final2, int last2,
                      int max_label2, fsa_empty empty1, fsa_empty empty2, fsa_extract extract1,
                      fsa_extract extract2, fsa_output_final output) {
  (void)max_label1;
  I = {};
  int inits[2] = {init1, init2}, finals[2] = {final1, final2}, lasts[2] = {last1, last2};
  fsa_empty empties[2] = {empty1, empty2};
  fsa_extract extracts[2] = {extract1, extract2};
  for (int k = 0; k < 2; k++) {
    Operand& o = I.op[k];
    o.init = inits[k];
    o.final_state = finals[k];
    o.last = lasts[k];
    o.states = o.last > 0 ? o.last : o.final_state;
    o.empty = empties[k];
    o.extract = extracts[k];
    o.mark = fsa_ints(static_cast<size_t>(o.states) + 1);
    o.scratch = o.empty ? kdba_calloc(o.states + 1) : nullptr;
  }
  XH_alloc(&I.sets, "XH_intersection_state_list_hd", 64, 4, 4, nullptr, nullptr);
  fsa_pairmap_init(&I.products, 64);
  // Entry 0 is a placeholder that keeps set1, set2 and finals indexed directly by product number.
  fsa_ivec_push(&I.set1, 0);  // products are numbered from 1
  fsa_ivec_push(&I.set2, 0);
  fsa_ivec_push(&I.finals, 0);
  fsa_ivec t1 = {}, t2 = {};
  bool f1, f2;
  fsa_ivec_push(&t1, init1);
  fsa_ivec_push(&t2, init2);
  int s1 = close_and_number(0, &t1, &f1), s2 = close_and_number(1, &t2, &f2);
  int start;
  product(s1, s2, &start);
  fsa_ivec_push(&I.stack, start);
  bool empty = true;
  while (I.stack.n > 0) {
    int p = I.stack.a[--I.stack.n];
    read_operand(0, I.set1.a[p]);
    read_operand(1, I.set2.a[p]);
    const fsa_vec<LabelTarget>& a = I.op[0].pairs;
    const fsa_vec<LabelTarget>& b = I.op[1].pairs;
    int i = 0, j = 0;
    // Merges the two sorted pair lists: the smaller label advances alone, equal labels make a
    // transition. With labels {1, 3} and {2, 3}, 1 and 2 are skipped and only 3 is followed.
    while (i < a.n && j < b.n) {
      if (a.a[i].label < b.a[j].label) {
        i++;
        continue;
      }
      if (b.a[j].label < a.a[i].label) {
        j++;
        continue;
      }
      int label = a.a[i].label;
      take_run(a, &i, &t1);
      take_run(b, &j, &t2);
      int n1 = close_and_number(0, &t1, &f1), n2 = close_and_number(1, &t2, &f2);
      int q;
      // Only a new product can be stacked, so cycles end; the transition below is recorded either
      // way.
      if (product(n1, n2, &q)) {
        if (f1 && f2) {
          I.finals.a[q] = 1;
          empty = false;
          if (last1 == 0) fsa_ivec_push(&I.stack, q);
        } else {
          fsa_ivec_push(&I.stack, q);
        }
      }
      fsa_vec_push(&I.trans, Trans{p, label, q});
    }
  }
  fsa_ivec_free(&t1);
  fsa_ivec_free(&t2);
  if (empty) {
    release();
    return false;
  }
  int top = I.set1.n - 1;
  // F has to be the highest number. With products 1 .. 5 and finals 3 and 5, F is 5 and 3 gets a
  // transition to it; with 3 the only final, F is a new state 6.
  int F = I.finals.a[top] ? top : top + 1;
  for (int q = top; q >= 1; q--)
    if (I.finals.a[q] && q != F) fsa_vec_push(&I.trans, Trans{q, max_label2, F});
  // Useful states: backward search from F.
  int n = F + 1;
  // Predecessor index: counts are stored one place up, then summed, so the sources entering s lie
  // at pred_first[s] .. pred_first[s + 1] - 1. Targets 2, 3, 2 give pred_first[2] = 0, [3] = 2,
  // [4] = 3.
  int* pred_first = fsa_ints(static_cast<size_t>(n) + 1);
  int* preds = fsa_ints(static_cast<size_t>(I.trans.n) + 1);
  for (int k = 0; k < I.trans.n; k++) pred_first[I.trans.a[k].to + 1]++;
  for (int s = 0; s < n; s++) pred_first[s + 1] += pred_first[s];
  int* fillp = fsa_ints(static_cast<size_t>(n));
  for (int k = 0; k < I.trans.n; k++) {
    int to = I.trans.a[k].to;
    preds[pred_first[to] + fillp[to]++] = I.trans.a[k].from;
  }
  char* useful = static_cast<char*>(kdcont_alloc(static_cast<size_t>(n), 1));
  // The fill counters are no longer needed and serve as the stack; a state is pushed once at most,
  // so n entries are enough.
  int* work = fillp;
  int w = 0;
  useful[F] = 1;
  work[w++] = F;
  while (w > 0) {
    int s = work[--w];
    for (int k = pred_first[s]; k < pred_first[s + 1]; k++)
      if (!useful[preds[k]]) {
        useful[preds[k]] = 1;
        work[w++] = preds[k];
      }
  }
  // Stability keeps each source's transitions in the order they were pushed, thus by increasing
  // label, with the added one to F last.
  fsa_stable_sort(I.trans.a, I.trans.n, [](const Trans& x, const Trans& y) { return x.from < y.from; });
  for (int k = 0; k < I.trans.n; k++) {
    const Trans& t = I.trans.a[k];
    // Every product was reached from the start, so only reaching F is left to test. Numbers are
    // not compacted: trimmed states leave gaps in the output.
    if (useful[t.from] && useful[t.to]) output(t.from, t.label, t.to, t.to == F);
  }
  kdcont_free(pred_first);
  kdcont_free(preds);
  kdcont_free(fillp);
  kdcont_free(useful);
  release();
  return true;
}

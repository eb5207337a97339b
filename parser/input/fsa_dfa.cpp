// fsa_dfa.cpp: subset construction, partition refinement and renumbering by
// longest path.  See fsa_dfa.h.
#include "fsa_dfa.h"

#include <algorithm>

#include "XH.h"
#include "fsa_work.h"

namespace {

struct Trans {
  int from, label, to;
};

// Transitions read through a callback, then indexed by source (CSR): the
// transitions of state s are trans[first[s] .. first[s + 1] - 1], sorted by
// label then target.
struct Graph {
  int lo, hi;  // states lo .. hi
  fsa_vec<Trans> trans;
  int* first;  // [hi - lo + 2]
};

Graph* g_reading;
void graph_fill(int from, int label, int to) {
  Graph* g = g_reading;
  if (from < g->lo || from > g->hi || to < g->lo || to > g->hi || label <= 0) return;
  fsa_vec_push(&g->trans, Trans{from, label, to});
}

void graph_read(Graph* g, int lo, int hi, fsa_extract extract) {
  g->lo = lo;
  g->hi = hi;
  g->trans = {};
  g_reading = g;
  for (int s = lo; s <= hi; s++) extract(s, graph_fill);
  g_reading = nullptr;
  fsa_stable_sort(g->trans.a, g->trans.n, [](const Trans& x, const Trans& y) {
    if (x.from != y.from) return x.from < y.from;
    if (x.label != y.label) return x.label < y.label;
    return x.to < y.to;
  });
  int n = hi - lo + 1;
  g->first = fsa_ints(static_cast<size_t>(n) + 1);
  for (int i = 0; i < g->trans.n; i++) g->first[g->trans.a[i].from - lo + 1]++;
  for (int s = 0; s < n; s++) g->first[s + 1] += g->first[s];
}

void graph_free(Graph* g) {
  fsa_vec_free(&g->trans);
  if (g->first) kdcont_free(g->first);
  g->first = nullptr;
}

inline const Trans* graph_begin(const Graph& g, int s) { return g.trans.a + g.first[s - g.lo]; }
inline const Trans* graph_end(const Graph& g, int s) { return g.trans.a + g.first[s - g.lo + 1]; }

// ------------------------------------------------------------------ nfa2dfa

struct LabelTarget {
  int label, to;
};

struct {
  int nfa_states;
  fsa_vec<LabelTarget> pairs;  // transitions of the DFA state being processed
  fsa_vec<Trans> out;          // recorded DFA transitions
  int out_final;
} D;

void nfa_fill(int, int label, int to) {
  if (to < 1 || to > D.nfa_states || label <= 0) return;
  fsa_vec_push(&D.pairs, LabelTarget{label, to});
}

// Closes `set` (sorted, distinct) under empty transitions, keeps it sorted.
void close_set(fsa_ivec* set, fsa_empty empty, KDBA scratch, int* mark, int stamp) {
  for (int i = 0; i < set->n; i++) mark[set->a[i]] = stamp;
  for (int i = 0; i < set->n; i++) {
    int q = set->a[i];
    if (!empty(q, scratch)) continue;
    for (int r = -1; (r = kdba_scan(scratch, r)) >= 0;) {
      kdba_0_bit(scratch, r);
      if (r < 1 || r > D.nfa_states || mark[r] == stamp) continue;
      mark[r] = stamp;
      fsa_ivec_push(set, r);
    }
  }
  std::sort(set->a, set->a + set->n);
}

Graph* g_recorded;
void recorded_extract(int s, fsa_fill fill) {
  for (const Trans* t = graph_begin(*g_recorded, s); t != graph_end(*g_recorded, s); t++) fill(s, t->label, t->to);
}

Graph g_dfa;
void dfa_extract_recorded(int s, fsa_fill fill) {
  for (int i = g_dfa.first[s - 1]; i < g_dfa.first[s]; i++) fill(s, g_dfa.trans.a[i].label, g_dfa.trans.a[i].to);
}

// ------------------------------------------------------------- dfa_minimize

struct {
  Graph g;
  int n;            // states, indexed 0 .. n-1 (input state lo + i)
  int* lsid;        // label-set number of each state
  int* block;       // block of each state
  int* elems;       // states grouped by block
  int* pos;         // position of each state in elems
  int* bstart;      // per block: first position in elems
  int* bsize;       // per block: member count
  int* bkey;        // per block: the key its unexamined members share (0: none yet)
  int nblocks;
  int* pred_first;  // predecessors (CSR)
  int* preds;
  char* in_w;
  int* grp;         // group of a worklisted state in the block being examined
  XH_header keys;
  fsa_ivec cur, moved;
  // result
  int* renum;       // block -> result state
  int* rep;         // result state -> lowest input state
  int result_n;
} M;

void move_to_new_block(int b, const int* members, int count) {
  int nb = ++M.nblocks;
  for (int k = 0; k < count; k++) {
    int s = members[k];
    int last = M.bstart[b] + M.bsize[b] - 1;
    int ps = M.pos[s];
    int other = M.elems[last];
    M.elems[last] = s;
    M.pos[s] = last;
    M.elems[ps] = other;
    M.pos[other] = ps;
    M.bsize[b]--;
    M.block[s] = nb;
    fsa_ivec_push(&M.moved, s);
  }
  M.bstart[nb] = M.bstart[b] + M.bsize[b];
  M.bsize[nb] = count;
  M.bkey[nb] = 0;
}

int state_key(int s) {
  XH_push(M.keys, M.lsid[s]);
  int lo = M.g.lo;
  for (const Trans* t = graph_begin(M.g, s + lo); t != graph_end(M.g, s + lo); t++) XH_push(M.keys, M.block[t->to - lo]);
  int k;
  XH_set(&M.keys, &k);
  return k;
}

// Examines block b, whose worklisted members are w[0 .. count-1].
void refine_block(int b, int* w, int count) {
  if (M.bsize[b] < 2) return;
  // Group the worklisted members by key; group 0 is "same key as the
  // block's unexamined members".
  int* key = M.grp;
  for (int k = 0; k < count; k++) {
    int kk = state_key(w[k]);
    key[w[k]] = kk == M.bkey[b] ? 0 : kk;
  }
  fsa_stable_sort(w, count, [&](int x, int y) { return key[x] < key[y]; });
  // Groups: [g0 = unexamined + key 0][runs of equal keys in w].
  int g0_worklisted = 0;
  while (g0_worklisted < count && key[w[g0_worklisted]] == 0) g0_worklisted++;
  int g0_size = M.bsize[b] - (count - g0_worklisted);
  // Find the largest group (group 0 on a tie).
  int best_start = -1, best_size = g0_size;
  for (int i = g0_worklisted; i < count;) {
    int j = i;
    while (j < count && key[w[j]] == key[w[i]]) j++;
    if (j - i > best_size) {
      best_size = j - i;
      best_start = i;
    }
    i = j;
  }
  if (best_start >= 0 && best_size == M.bsize[b]) {  // one group, a new key
    M.bkey[b] = key[w[best_start]];
    return;
  }
  if (best_start < 0 && g0_size == M.bsize[b]) return;  // nothing splits
  int keeper_key = best_start < 0 ? M.bkey[b] : key[w[best_start]];
  // Move every worklisted group except the keeper.
  for (int i = g0_worklisted; i < count;) {
    int j = i;
    while (j < count && key[w[j]] == key[w[i]]) j++;
    if (i != best_start) {
      move_to_new_block(b, w + i, j - i);
      M.bkey[M.nblocks] = key[w[i]];
    }
    i = j;
  }
  if (best_start >= 0) {
    // Group 0 goes: what stays in b is group 0 plus the keeper; the keeper
    // is moved to the back, and the front part becomes a new block.
    int g0 = M.bsize[b] - best_size;
    if (g0 > 0) {
      int* keep = w + best_start;
      // Move the keeper to the end of b's segment.
      int end = M.bstart[b] + M.bsize[b];
      for (int k = 0; k < best_size; k++) {
        int s = keep[k];
        int target = end - 1 - k;
        int ps = M.pos[s];
        int other = M.elems[target];
        M.elems[target] = s;
        M.pos[s] = target;
        M.elems[ps] = other;
        M.pos[other] = ps;
      }
      int nb = ++M.nblocks;
      M.bstart[nb] = M.bstart[b];
      M.bsize[nb] = g0;
      M.bkey[nb] = M.bkey[b];
      for (int p = M.bstart[nb]; p < M.bstart[nb] + g0; p++) {
        M.block[M.elems[p]] = nb;
        fsa_ivec_push(&M.moved, M.elems[p]);
      }
      M.bstart[b] += g0;
      M.bsize[b] = best_size;
    }
  }
  M.bkey[b] = keeper_key;
}

void minimize_free() {
  graph_free(&M.g);
  int* arrays[] = {M.lsid, M.block, M.elems, M.pos, M.bstart, M.bsize, M.bkey, M.pred_first, M.preds, M.grp, M.renum, M.rep};
  for (int* a : arrays)
    if (a) kdcont_free(a);
  if (M.in_w) kdcont_free(M.in_w);
  if (M.keys.display) XH_free(&M.keys);
  fsa_ivec_free(&M.cur);
  fsa_ivec_free(&M.moved);
  M = {};
}

// ------------------------------------------------------------ fsa_normalize

struct {
  Graph g;
  int* len;
} N;

}  // namespace

int nfa2dfa(int init, int final_state, int last, int eof, fsa_empty empty, fsa_extract extract,
            fsa_output_dfa output_dfa, fsa_output output, bool normalise) {
  D = {};
  D.nfa_states = last > 0 ? last : final_state;
  int nstates = D.nfa_states;
  int* mark = fsa_ints(static_cast<size_t>(nstates) + 1);
  int* end_mark = fsa_ints(static_cast<size_t>(nstates) + 1);
  KDBA scratch = empty ? kdba_calloc(nstates + 1) : nullptr;
  int stamp = 0;
  XH_header sets = {};
  XH_alloc(&sets, "XH_dfa_states", 128, 4, 8, nullptr, nullptr);
  fsa_ivec set = {}, stack = {}, end_row = {}, end_states = {};
  fsa_ivec end_flag = {};  // per DFA state: has an end-of-input transition

  if (init >= 1 && init <= nstates) fsa_ivec_push(&set, init);
  if (empty) close_set(&set, empty, scratch, mark, ++stamp);
  for (int i = 0; i < set.n; i++) XH_push(sets, set.a[i]);
  int d0;
  XH_set(&sets, &d0);
  fsa_ivec_push(&stack, d0);
  while (stack.n > 0) {
    int d = stack.a[--stack.n];
    if (end_flag.n <= d) fsa_ivec_resize(&end_flag, d + 1, 0);
    D.pairs.n = 0;
    // XH_list_elem may move as sets grow: copy the members first.
    set.n = 0;
    for (int p = XH_X(sets, d); p < XH_X(sets, d + 1); p++) fsa_ivec_push(&set, XH_list_elem(sets, p));
    for (int i = 0; i < set.n; i++) {
      int q = set.a[i];
      if (q == final_state && last > 0) end_flag.a[d] = 1;
      extract(q, nfa_fill);
    }
    std::sort(D.pairs.a, D.pairs.a + D.pairs.n, [](const LabelTarget& x, const LabelTarget& y) {
      return x.label != y.label ? x.label < y.label : x.to < y.to;
    });
    for (int i = 0; i < D.pairs.n;) {
      int t = D.pairs.a[i].label;
      int j = i;
      set.n = 0;
      for (; j < D.pairs.n && D.pairs.a[j].label == t; j++)
        if (set.n == 0 || set.a[set.n - 1] != D.pairs.a[j].to) fsa_ivec_push(&set, D.pairs.a[j].to);
      i = j;
      if (t > eof) continue;
      if (t == eof) {
        end_flag.a[d] = 1;
        for (int k = 0; k < set.n; k++)
          if (!end_mark[set.a[k]]) {
            end_mark[set.a[k]] = 1;
            fsa_ivec_push(&end_row, set.a[k]);
          }
        continue;
      }
      if (empty) close_set(&set, empty, scratch, mark, ++stamp);
      for (int k = 0; k < set.n; k++) XH_push(sets, set.a[k]);
      int next;
      if (!XH_set(&sets, &next)) fsa_ivec_push(&stack, next);
      if (output_dfa) output_dfa(d, t, next, false);
      if (output) fsa_vec_push(&D.out, Trans{d, t, next});
    }
    if (end_flag.a[d]) fsa_ivec_push(&end_states, d);
  }
  // The end row is the final DFA state; it never has transitions of its own,
  // so it always gets a fresh number, the highest.
  int final_dfa = XH_top(sets);
  for (int i = 0; i < end_states.n; i++) {
    if (output_dfa) output_dfa(end_states.a[i], eof, final_dfa, true);
    if (output) fsa_vec_push(&D.out, Trans{end_states.a[i], eof, final_dfa});
  }
  kdcont_free(mark);
  kdcont_free(end_mark);
  if (scratch) kdcont_free(scratch);
  XH_free(&sets);
  fsa_ivec_free(&set);
  fsa_ivec_free(&stack);
  fsa_ivec_free(&end_row);
  fsa_ivec_free(&end_states);
  fsa_ivec_free(&end_flag);
  fsa_vec_free(&D.pairs);
  if (output) {
    // Index the recorded transitions by source for the minimiser.
    g_dfa = {};
    g_dfa.lo = 1;
    g_dfa.hi = final_dfa;
    g_dfa.trans = D.out;
    D.out = {};
    fsa_stable_sort(g_dfa.trans.a, g_dfa.trans.n, [](const Trans& x, const Trans& y) { return x.from < y.from; });
    g_dfa.first = fsa_ints(static_cast<size_t>(final_dfa) + 1);
    for (int i = 0; i < g_dfa.trans.n; i++) g_dfa.first[g_dfa.trans.a[i].from]++;
    for (int s = 1; s <= final_dfa; s++) g_dfa.first[s] += g_dfa.first[s - 1];
    dfa_minimize(1, final_dfa, eof, dfa_extract_recorded, output, normalise);
    graph_free(&g_dfa);
  }
  fsa_vec_free(&D.out);
  return final_dfa;
}

int dfa_minimize(int init, int final_state, int eof, fsa_extract extract, fsa_output output, bool normalise) {
  M = {};
  if (final_state < init) return 0;
  graph_read(&M.g, init, final_state, extract);
  int n = M.n = final_state - init + 1;
  size_t sz = static_cast<size_t>(n) + 2;
  M.lsid = fsa_ints(sz);
  M.block = fsa_ints(sz);
  M.elems = fsa_ints(sz);
  M.pos = fsa_ints(sz);
  M.bstart = fsa_ints(sz);
  M.bsize = fsa_ints(sz);
  M.bkey = fsa_ints(sz);
  M.grp = fsa_ints(sz);
  M.in_w = static_cast<char*>(kdcont_alloc(sz, 1));
  // Drop a second transition on one label (the input is deterministic).
  {
    int w = 0;
    for (int i = 0; i < M.g.trans.n; i++) {
      const Trans& t = M.g.trans.a[i];
      if (t.label > eof) continue;
      if (w > 0 && M.g.trans.a[w - 1].from == t.from && M.g.trans.a[w - 1].label == t.label) continue;
      M.g.trans.a[w++] = t;
    }
    M.g.trans.n = w;
    for (int s = 0; s <= n; s++) M.g.first[s] = 0;
    for (int i = 0; i < w; i++) M.g.first[M.g.trans.a[i].from - init + 1]++;
    for (int s = 0; s < n; s++) M.g.first[s + 1] += M.g.first[s];
  }
  // Label sets, predecessor counts.
  XH_header label_sets = {};
  XH_alloc(&label_sets, "XH_t_trans", n / 4 + 16, 4, 4, nullptr, nullptr);
  M.pred_first = fsa_ints(sz);
  for (int s = 0; s < n; s++) {
    for (const Trans* t = graph_begin(M.g, s + init); t != graph_end(M.g, s + init); t++) {
      XH_push(label_sets, t->label);
      M.pred_first[t->to - init + 1]++;
    }
    XH_set(&label_sets, &M.lsid[s]);
  }
  XH_free(&label_sets);
  for (int s = 0; s < n; s++) M.pred_first[s + 1] += M.pred_first[s];
  M.preds = fsa_ints(static_cast<size_t>(M.g.trans.n) + 1);
  {
    int* fill = fsa_ints(sz);
    for (int s = 0; s < n; s++)
      for (const Trans* t = graph_begin(M.g, s + init); t != graph_end(M.g, s + init); t++) {
        int q = t->to - init;
        M.preds[M.pred_first[q] + fill[q]++] = s;
      }
    kdcont_free(fill);
  }
  // Initial blocks: own label set and those of the next states.
  XH_alloc(&M.keys, "XH_part_set", n + 16, 4, 4, nullptr, nullptr);
  for (int s = 0; s < n; s++) {
    XH_push(M.keys, M.lsid[s]);
    for (const Trans* t = graph_begin(M.g, s + init); t != graph_end(M.g, s + init); t++)
      XH_push(M.keys, M.lsid[t->to - init]);
    int k;
    XH_set(&M.keys, &k);
    M.block[s] = k;
    M.bsize[k]++;
  }
  M.nblocks = XH_top(M.keys) - 1;
  {
    int p = 0;
    for (int b = 1; b <= M.nblocks; b++) {
      M.bstart[b] = p;
      p += M.bsize[b];
      M.bsize[b] = 0;
    }
    for (int s = 0; s < n; s++) {
      int b = M.block[s];
      M.elems[M.bstart[b] + M.bsize[b]] = s;
      M.pos[s] = M.bstart[b] + M.bsize[b];
      M.bsize[b]++;
    }
  }
  XH_clear(&M.keys);
  for (int s = 0; s < n; s++) {
    fsa_ivec_push(&M.cur, s);
    M.in_w[s] = 1;
  }
  // Refinement passes.
  while (M.cur.n > 0) {
    for (int i = 0; i < M.cur.n; i++) M.in_w[M.cur.a[i]] = 0;
    fsa_stable_sort(M.cur.a, M.cur.n, [](int x, int y) { return M.block[x] < M.block[y]; });
    M.moved.n = 0;
    fsa_ivec next = {};
    for (int i = 0; i < M.cur.n;) {
      int b = M.block[M.cur.a[i]];
      int j = i;
      while (j < M.cur.n && M.block[M.cur.a[j]] == b) j++;
      refine_block(b, M.cur.a + i, j - i);
      for (int k = 0; k < M.moved.n; k++) {
        int s = M.moved.a[k];
        for (int p = M.pred_first[s]; p < M.pred_first[s + 1]; p++) {
          int r = M.preds[p];
          if (!M.in_w[r]) {
            M.in_w[r] = 1;
            fsa_ivec_push(&next, r);
          }
        }
      }
      M.moved.n = 0;
      i = j;
    }
    fsa_ivec_free(&M.cur);
    M.cur = next;
  }
  // Result states in order of their lowest member.
  M.renum = fsa_ints(static_cast<size_t>(M.nblocks) + 2);
  M.rep = fsa_ints(static_cast<size_t>(M.nblocks) + 2);
  int r = 0;
  for (int s = 0; s < n; s++)
    if (!M.renum[M.block[s]]) {
      M.renum[M.block[s]] = ++r;
      M.rep[r] = s;
    }
  M.result_n = r;
  if (!normalise) {
    for (int k = 1; k <= r; k++) {
      int s = M.rep[k];
      for (const Trans* t = graph_begin(M.g, s + init); t != graph_end(M.g, s + init); t++)
        output(k, t->label, M.renum[M.block[t->to - init]]);
    }
  } else {
    Graph* res = static_cast<Graph*>(kdcont_alloc(1, sizeof(Graph)));
    res->lo = 1;
    res->hi = r;
    res->first = fsa_ints(static_cast<size_t>(r) + 2);
    for (int k = 1; k <= r; k++) {
      int s = M.rep[k];
      res->first[k] = res->trans.n;
      for (const Trans* t = graph_begin(M.g, s + init); t != graph_end(M.g, s + init); t++)
        fsa_vec_push(&res->trans, Trans{k, t->label, M.renum[M.block[t->to - init]]});
    }
    // graph_begin reads first[s - lo]: shift to that layout.
    for (int k = 1; k <= r; k++) res->first[k - 1] = res->first[k];
    res->first[r] = res->trans.n;
    minimize_free();
    g_recorded = res;
    fsa_normalize(1, r, eof, recorded_extract, output);
    g_recorded = nullptr;
    graph_free(res);
    kdcont_free(res);
    return r;
  }
  minimize_free();
  return r;
}

void fsa_normalize(int init, int final_state, int max_label, fsa_extract extract, fsa_output output) {
  (void)max_label;
  N = {};
  if (final_state < init) return;
  graph_read(&N.g, init, final_state, extract);
  int n = final_state - init + 1;
  size_t sz = static_cast<size_t>(n) + 1;
  int* len = fsa_ints(sz);  // 0: not reached
  int* indeg = fsa_ints(sz);
  int* order = fsa_ints(sz);
  // Reachable states, then in-degrees among them.
  int reached = 0;
  order[reached++] = 0;
  len[0] = -1;
  for (int i = 0; i < reached; i++) {
    int s = order[i];
    for (const Trans* t = graph_begin(N.g, s + init); t != graph_end(N.g, s + init); t++) {
      int q = t->to - init;
      indeg[q]++;
      if (len[q] == 0) {
        len[q] = -1;
        order[reached++] = q;
      }
    }
  }
  // Topological order (Kahn) over the reachable part.
  int* topo = fsa_ints(sz);
  int done = 0, head = 0;
  if (indeg[0] == 0) topo[done++] = 0;
  while (head < done) {
    int s = topo[head++];
    for (const Trans* t = graph_begin(N.g, s + init); t != graph_end(N.g, s + init); t++) {
      int q = t->to - init;
      if (--indeg[q] == 0) topo[done++] = q;
    }
  }
  for (int i = 0; i < reached; i++) len[order[i]] = 0;
  if (done == reached) {
    len[0] = 1;
    for (int i = 0; i < done; i++) {
      int s = topo[i];
      for (const Trans* t = graph_begin(N.g, s + init); t != graph_end(N.g, s + init); t++) {
        int q = t->to - init;
        if (len[q] < len[s] + 1) len[q] = len[s] + 1;
      }
    }
  } else {
    // A cycle: the depth-first search of longest paths, iterative; an edge
    // back onto the current search path is skipped.
    char* on_path = static_cast<char*>(kdcont_alloc(sz, 1));
    int* edge = fsa_ints(sz);
    int* stack = fsa_ints(sz);
    int top = 0;
    len[0] = 1;
    stack[top++] = 0;
    on_path[0] = 1;
    edge[0] = N.g.first[0];
    while (top > 0) {
      int s = stack[top - 1];
      if (edge[s] >= N.g.first[s + 1]) {
        on_path[s] = 0;
        top--;
        continue;
      }
      int q = N.g.trans.a[edge[s]++].to - init;
      if (on_path[q]) continue;
      if (len[q] == 0 || len[s] >= len[q]) {
        len[q] = len[s] + 1;
        on_path[q] = 1;
        edge[q] = N.g.first[q];
        stack[top++] = q;
      }
    }
    kdcont_free(on_path);
    kdcont_free(edge);
    kdcont_free(stack);
  }
  for (int s = 0; s < n; s++)
    if (len[s] == 0) len[s] = final_state;
  len[n - 1] = final_state;
  for (int s = 0; s < n; s++) order[s] = s;
  std::sort(order, order + n, [len](int x, int y) { return len[x] != len[y] ? len[x] < len[y] : x < y; });
  int* renum = indeg;  // reuse
  for (int k = 0; k < n; k++) renum[order[k]] = init + k;
  fsa_vec<Trans> buf = {};
  for (int k = 0; k < n - 1; k++) {
    int s = order[k];
    buf.n = 0;
    for (const Trans* t = graph_begin(N.g, s + init); t != graph_end(N.g, s + init); t++)
      fsa_vec_push(&buf, Trans{renum[s], t->label, renum[t->to - init]});
    std::sort(buf.a, buf.a + buf.n,
              [](const Trans& x, const Trans& y) { return x.to != y.to ? x.to < y.to : x.label < y.label; });
    for (int i = 0; i < buf.n; i++) output(buf.a[i].from, buf.a[i].label, buf.a[i].to);
  }
  fsa_vec_free(&buf);
  kdcont_free(len);
  kdcont_free(indeg);
  kdcont_free(order);
  kdcont_free(topo);
  graph_free(&N.g);
}

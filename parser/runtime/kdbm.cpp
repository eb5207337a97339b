// Bit matrices and transitive closures: see kdbm.h.
#include "kdbm.h"

#include <cstring>

#include "kdmem.h"

namespace {

inline size_t row_stride(int n) { return static_cast<size_t>(kdba_words(n)) + 1; }

// The block of `rows` rows of n bits; with no row it still holds n in its
// first word, so that the length survives a resize from zero rows.
KDBA new_block(int rows, int n) {
  size_t words = static_cast<size_t>(rows) * row_stride(n);
  KDBA block = static_cast<KDBA>(kdcont_alloc(words ? words : 1, sizeof(KDBA_ELT)));
  block[0] = static_cast<KDBA_ELT>(n);
  return block;
}

void link_rows(KDBM m, KDBA block, int rows, int n) {
  size_t stride = row_stride(n);
  m[0] = block;
  for (int i = 0; i < rows; i++) {
    m[i] = block + i * stride;
    m[i][0] = static_cast<KDBA_ELT>(n);
  }
}

KDBM new_pointers(KDBM old, int rows) {
  size_t size = static_cast<size_t>(rows > 0 ? rows : 1) * sizeof(KDBA);
  return static_cast<KDBM>(old ? kdcont_realloc(old, size) : kdcont_alloc(1, size));
}

// The first n bits of `row` against those of u (a row of exactly n bits).
bool prefix_equals(const KDBA_ELT* row, const KDBA_ELT* u, int n) {
  int words = kdba_words(n);
  if (words == 0) return true;
  if ((row[words] & kdba_tail_mask(n)) != u[words]) return false;
  for (int w = words - 1; w >= 1; w--)
    if (row[w] != u[w]) return false;
  return true;
}

// dst |= the first n bits of src; the bits of dst from n on are untouched.
void prefix_or(KDBA dst, const KDBA_ELT* src, int n) {
  int words = kdba_words(n);
  if (words == 0) return;
  dst[words] |= src[words] & kdba_tail_mask(n);
  for (int w = words - 1; w >= 1; w--) dst[w] |= src[w];
}

}  // namespace

KDBM kdbm_calloc(int rows, int n) {
  KDBM m = new_pointers(nullptr, rows);
  link_rows(m, new_block(rows, n), rows, n);
  return m;
}

void kdbm_free(KDBM m) {
  kdcont_free(m[0]);
  kdcont_free(m);
}

void kdbm_empty(KDBM m, int rows) {
  if (rows <= 0) return;
  int n = static_cast<int>(m[0][0]);
  memset(m[0], 0, static_cast<size_t>(rows) * row_stride(n) * sizeof(KDBA_ELT));
  link_rows(m, m[0], rows, n);
}

KDBM kdbm_resize(KDBM m, int old_rows, int new_rows, int new_n) {
  KDBA old_block = m[0];
  int old_n = static_cast<int>(old_block[0]);
  int old_w = kdba_words(old_n), new_w = kdba_words(new_n);
  bool mask = new_n < old_n && (new_n & 31);
  if (new_rows == old_rows && new_w == old_w) {
    for (int i = 0; i < old_rows; i++) {
      m[i][0] = static_cast<KDBA_ELT>(new_n);
      if (mask) m[i][new_w] &= kdba_tail_mask(new_n);
    }
    if (old_rows == 0) old_block[0] = static_cast<KDBA_ELT>(new_n);
    return m;
  }
  if (new_rows != old_rows) m = new_pointers(m, new_rows);
  KDBA block = new_block(new_rows, new_n);
  link_rows(m, block, new_rows, new_n);
  int kept_rows = old_rows < new_rows ? old_rows : new_rows;
  size_t kept_words = static_cast<size_t>(old_w < new_w ? old_w : new_w);
  for (int i = 0; i < kept_rows; i++) {
    memcpy(m[i] + 1, old_block + i * row_stride(old_n) + 1, kept_words * sizeof(KDBA_ELT));
    if (mask) m[i][new_w] &= kdba_tail_mask(new_n);
  }
  kdcont_free(old_block);
  return m;
}

// Closure through the strongly connected components, in the order Tarjan's
// walk completes them: a component is complete once every component it
// reaches is, so the rows of those are final.  Its members all end with one
// row, the union of their own rows and of the final rows of the nodes these
// reach outside it.  A final row is ORed in once per successor not already
// covered by one ORed before (its row is then a part of that one), so the
// cost is about the edges between components times the row length.  The
// walk reads a node's successors from its row, which only changes when its
// component completes.
void fermer2(KDBM m, int n) {
  if (n <= 0) return;
  int width = static_cast<int>(m[0][0]);
  int W = kdba_words(width);
  // order[v]: v's visit number (0: not visited yet); low[v]: the lowest
  // visit number v's subtree reaches among the nodes still on the stack;
  // path and cursor: the walk's nodes and the successor each has reached;
  // then three rows' words (on_stack with its length word, direct, row).
  size_t words = 5 * static_cast<size_t>(n) + 3 * (static_cast<size_t>(W) + 1) + static_cast<size_t>(kdba_words(n));
  int* order = static_cast<int*>(kdcont_alloc(words, sizeof(int)));
  int* low = order + n;
  int* stack = low + n;
  int* path = stack + n;
  int* cursor = path + n;
  KDBA on_stack = reinterpret_cast<KDBA>(cursor + n);
  on_stack[0] = static_cast<KDBA_ELT>(n);
  KDBA direct = on_stack + 1 + kdba_words(n);
  KDBA row = direct + W + 1;
  direct[0] = row[0] = static_cast<KDBA_ELT>(width);
  auto or_row = [W](KDBA_ELT* to, const KDBA_ELT* from) {
    for (int w = 1; w <= W; w++) to[w] |= from[w];
  };
  auto successor = [&](int v, int after) {
    int w = kdba_scan(m[v], after);
    return w < n ? w : -1;
  };
  int visits = 0, top = 0;
  for (int root = 0; root < n; root++) {
    if (order[root] != 0) continue;
    int depth = 0;
    auto enter = [&](int v) {
      order[v] = low[v] = ++visits;
      stack[top++] = v;
      kdba_1_bit(on_stack, v);
      path[depth] = v;
      cursor[depth++] = -1;
    };
    enter(root);
    while (depth > 0) {
      int v = path[depth - 1];
      int w = successor(v, cursor[depth - 1]);
      if (w >= 0) {
        cursor[depth - 1] = w;
        if (order[w] == 0)
          enter(w);
        else if (kdba_bit_is_set(on_stack, w) && order[w] < low[v])
          low[v] = order[w];
        continue;
      }
      depth--;
      if (depth > 0 && low[v] < low[path[depth - 1]]) low[path[depth - 1]] = low[v];
      if (low[v] != order[v]) continue;
      // v's component: the stack from v up.  A successor still on the stack
      // is a member; the others' rows are final.
      int first = top - 1;
      while (stack[first] != v) first--;
      if (first == top - 1) {
        // v alone, with no successor or one: its row at most takes that
        // one's.
        int u = successor(v, -1);
        if (u < 0 || successor(v, u) < 0) {
          if (u >= 0 && u != v) or_row(m[v], m[u]);
          kdba_0_bit(on_stack, v);
          top = first;
          continue;
        }
      }
      memcpy(direct + 1, m[v] + 1, sizeof(KDBA_ELT) * static_cast<size_t>(W));
      for (int k = first + 1; k < top; k++) or_row(direct, m[stack[k]]);
      memset(row + 1, 0, sizeof(KDBA_ELT) * static_cast<size_t>(W));
      for (int u = -1; (u = kdba_scan(direct, u)) >= 0 && u < n;)
        if (!kdba_bit_is_set(on_stack, u) && !kdba_bit_is_set(row, u)) or_row(row, m[u]);
      or_row(row, direct);
      for (int k = first; k < top; k++) {
        memcpy(m[stack[k]] + 1, row + 1, sizeof(KDBA_ELT) * static_cast<size_t>(W));
        kdba_0_bit(on_stack, stack[k]);
      }
      top = first;
    }
  }
  kdcont_free(order);
}

// Pivot closure (Warshall's order: after pivot a, row h holds every node
// reachable from h through intermediate nodes <= a).  A row leaves the
// active list once it cannot change any more: when it equals the union U of
// all rows (it can never exceed it), or when no bit above the current pivot
// is set in it, since only later pivots in a row change that row.
void fermer(KDBM m, int n) {
  if (n <= 0) return;
  KDBM work = kdbm_calloc(3, n);
  KDBA u = work[0], part = work[1], saturated = work[2];
  int* high = static_cast<int*>(kdcont_alloc(static_cast<size_t>(n), sizeof(int)));
  int* active = static_cast<int*>(kdcont_alloc(static_cast<size_t>(n), sizeof(int)));
  int count = 0;

  for (int i = 0; i < n; i++) {
    high[i] = kdba_1_rlscan(m[i], n);
    if (high[i] < 0 || (high[i] == i && kdba_scan(m[i], -1) == i)) continue;  // {} or {i}
    kdba_1_bit(part, i);
    prefix_or(u, m[i], n);
    active[count++] = i;
  }
  for (int k = 0; k < count;) {
    if (prefix_equals(m[active[k]], u, n)) {
      kdba_1_bit(saturated, active[k]);
      active[k] = active[--count];
    } else {
      k++;
    }
  }
  kdba_and(part, u);  // the pivots: rows taking part that some row reaches
  for (int a = kdba_scan(part, -1); a >= 0 && count > 0; a = kdba_scan(part, a)) {
    bool sat = kdba_bit_is_set(saturated, a);
    for (int k = 0; k < count;) {
      int h = active[k];
      if (high[h] < a) {  // no later pivot lies in row h
        active[k] = active[--count];
        continue;
      }
      if (h == a || !kdba_bit_is_set(m[h], a)) {
        k++;
        continue;
      }
      prefix_or(m[h], m[a], n);
      if (high[a] > high[h]) high[h] = high[a];
      if (high[h] == a) {
        active[k] = active[--count];
      } else if (sat || prefix_equals(m[h], u, n)) {
        kdba_1_bit(saturated, h);
        active[k] = active[--count];
      } else {
        k++;
      }
    }
  }
  kdcont_free(active);
  kdcont_free(high);
  kdbm_free(work);
}

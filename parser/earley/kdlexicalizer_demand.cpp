// kdlexicalizer_demand.cpp: tables of the sentence grammar that the parser
// itself does not make, made on demand (see kdlexicalizer.h): the
// look-ahead items per terminal (t2la_item_set) and the detection of
// non-terminals that derive themselves alone (is_cyclic).
//
// Look-ahead of an item i of production A -> X1 .. Xk: the terminals that can
// be read next when the dot stands at i, that is FIRST(Xi .. Xk), plus
// FOLLOW(A) when Xi .. Xk derives the empty string.  FIRST of a
// non-terminal comes from its left corners (each left corner contributes the
// terminals that begin one of its productions after leading nullable
// symbols); FOLLOW is propagated along the occurrences of each non-terminal
// with a work list.  The axiom is followed by the end terminal through
// production 0.  Cost: O(items x terminals / 32) bit operations, plus one
// re-propagation of a FOLLOW row per change (at most once per terminal).
//
// Cycles: A derives A alone when a production of A has an occurrence of some
// B, all the other symbols of that production being nullable, and B derives
// A the same way.  Such an A is its own proper left and right corner, so only
// non-terminals that are both left- and right-recursive are looked at; the
// relation between them is searched for a cycle depth first.  Cost: linear
// in the occurrences of those non-terminals.
#include <algorithm>
#include <vector>

#include "kdlexicalizer.h"
#include "kdmem.h"

namespace {

bool nullable(const insideG_record& G, int X) { return insideG_nullable_nt(G, X); }

// Transposes the 32 x 32 bit matrix whose row k is a[k] (bit j its column
// j): afterwards bit k of a[j] is what bit j of a[k] was.  Each round swaps
// the off-diagonal halves of blocks half as wide.
void transpose32(KDBA_ELT a[32]) {
  KDBA_ELT m = 0x0000FFFFu;
  for (int j = 16; j != 0; j >>= 1, m ^= m << j) {
    for (int k = 0; k < 32; k = (k + j + 1) & ~j) {
      KDBA_ELT t = ((a[k] >> j) ^ a[k + j]) & m;
      a[k] ^= t << j;
      a[k + j] ^= t;
    }
  }
}

}  // namespace

void fill_t2item_set() {
  insideG_record& G = spf.insideG;
  if (G.t2la_item_set != nullptr) return;
  // The table is built once, usually within a sentence: a time-out is held
  // off until it is whole, so that no later sentence finds it half filled
  // and no jump leaves the work lists below behind.
  kdcritical_zone_enter();
  int tn = -G.minus_t_nb;  // terminals 1 .. tn, the end terminal last
  int nt = G.nt_nb + 1;
  int items = G.item_nb + 1;
  // FIRST of each non-terminal, from the terminals that begin its own
  // productions.
  KDBM direct = kdbm_calloc(nt, tn + 1);
  for (int p = 1; p <= G.prod_nb; p++) {
    for (int i = G.prolon[p];; i++) {
      int X = G.lispro[i];
      if (X < 0) kdba_1_bit(direct[G.lhs[p]], -X);
      if (X <= 0 || !nullable(G, X)) break;
    }
  }
  KDBM first = kdbm_calloc(nt, tn + 1);
  const int t_words = kdba_words(tn + 1);
  // FIRST[A] is the union of direct[C] over the left corners C of A, taken
  // a byte of left corners at a time: for each byte of non-terminals
  // (8 k .. 8 k + 7), the unions of the direct rows of each of its 256
  // subsets, each made from a smaller one, are or-ed into every A whose
  // left corners meet that byte.  One byte's table is live at a time, so
  // its size stays 256 rows of terminals whatever the grammar.
  const int nt_bytes = (nt + 7) >> 3;
  const size_t row = static_cast<size_t>(t_words);
  KDBA_ELT* u = static_cast<KDBA_ELT*>(kdcont_malloc(256 * row * sizeof(KDBA_ELT)));
  std::fill(u, u + row, KDBA_ELT(0));
  for (int k = 0; k < nt_bytes; k++) {
    for (int v = 1; v < 256; v++) {
      int C = (k << 3) + __builtin_ctz(static_cast<unsigned>(v));
      const KDBA_ELT* rest = u + static_cast<size_t>(v & (v - 1)) * row;
      KDBA_ELT* into = u + static_cast<size_t>(v) * row;
      const KDBA_ELT* d = C < nt ? direct[C] + 1 : nullptr;
      for (int w = 0; w < t_words; w++) into[w] = rest[w] | (d == nullptr ? 0 : d[w]);
    }
    for (int A = 1; A < nt; A++) {
      const KDBA_ELT* lc = G.left_corner[A];
      if (k >= ((static_cast<int>(lc[0]) + 7) >> 3)) continue;
      unsigned v = (lc[1 + (k >> 2)] >> ((k & 3) << 3)) & 0xFFu;
      if (v == 0) continue;
      const KDBA_ELT* from = u + static_cast<size_t>(v) * row;
      KDBA f = first[A];
      for (int w = 0; w < t_words; w++) f[1 + w] |= from[w];
    }
  }
  kdcont_free(u);
  // FIRST of each item's rest, and whether that rest derives the empty
  // string.
  KDBM rest_first = kdbm_calloc(items, tn + 1);
  KDBA rest_nullable = kdba_calloc(items);
  // Item 0, the end terminal before production 0's items.
  if (G.lispro[0] < 0) kdba_1_bit(rest_first[0], -G.lispro[0]);
  for (int p = 0; p <= G.prod_nb; p++) {
    int f = G.prolon[p + 1] - 1;
    kdba_1_bit(rest_nullable, f);
    for (int i = f - 1; i >= G.prolon[p]; i--) {
      int X = G.lispro[i];
      if (X < 0) {
        kdba_1_bit(rest_first[i], -X);
        continue;
      }
      kdba_or(rest_first[i], first[X]);
      if (nullable(G, X)) {
        kdba_or(rest_first[i], rest_first[i + 1]);
        if (kdba_bit_is_set(rest_nullable, i + 1)) kdba_1_bit(rest_nullable, i);
      }
    }
  }
  // FOLLOW: what stands after each occurrence, and the left side's FOLLOW
  // when that is nullable (edges left side -> occurrence, grouped by left
  // side).
  KDBM follow = kdbm_calloc(nt, tn + 1);
  std::vector<int> edge_hd(static_cast<size_t>(nt) + 1, 0), edge_to;
  for (int i = 0; i < items; i++) {
    int X = G.lispro[i];
    if (X <= 0) continue;
    kdba_or(follow[X], rest_first[i + 1]);
    if (kdba_bit_is_set(rest_nullable, i + 1) && G.lhs[G.prolis[i]] > 0) edge_hd[static_cast<size_t>(G.lhs[G.prolis[i]])]++;
  }
  for (int A = 1; A <= nt; A++) edge_hd[static_cast<size_t>(A)] += edge_hd[static_cast<size_t>(A) - 1];
  edge_to.assign(static_cast<size_t>(edge_hd[static_cast<size_t>(nt)]), 0);
  for (int i = items - 1; i >= 0; i--) {
    int X = G.lispro[i];
    int B = X > 0 ? G.lhs[G.prolis[i]] : 0;
    if (B > 0 && kdba_bit_is_set(rest_nullable, i + 1)) edge_to[static_cast<size_t>(--edge_hd[static_cast<size_t>(B)])] = X;
  }
  std::vector<int> work;
  KDBA queued = kdba_calloc(nt);
  for (int A = 1; A < nt; A++) {
    work.push_back(A);
    kdba_1_bit(queued, A);
  }
  while (!work.empty()) {
    int B = work.back();
    work.pop_back();
    kdba_0_bit(queued, B);
    for (int e = edge_hd[static_cast<size_t>(B)]; e < edge_hd[static_cast<size_t>(B) + 1]; e++) {
      int A = edge_to[static_cast<size_t>(e)];
      if (kdba_or_with_test(follow[A], follow[B]) && !kdba_bit_is_set(queued, A)) {
        kdba_1_bit(queued, A);
        work.push_back(A);
      }
    }
  }
  // Per terminal, the items it can follow; row 0 is their union.  The
  // look-ahead sets of 32 items in a row (bit t of word w is terminal
  // 32 (w - 1) + t) are a 32 x 32 bit block per word w, which, transposed,
  // is word (i / 32) of the rows of those 32 terminals.
  G.t2la_item_set = kdbm_calloc(tn + 1, items);
  KDBA* rows = G.t2la_item_set;
  KDBA_ELT block[32];
  for (int i0 = 0; i0 < items; i0 += 32) {
    const int n = std::min(32, items - i0);
    const KDBA_ELT* rf[32];
    const KDBA_ELT* fw[32];
    for (int k = 0; k < n; k++) {
      int i = i0 + k, A = G.lhs[G.prolis[i]];
      rf[k] = rest_first[i];
      fw[k] = A > 0 && kdba_bit_is_set(rest_nullable, i) ? follow[A] : nullptr;
    }
    const int word = 1 + (i0 >> 5);
    KDBA_ELT any = 0;
    for (int w = 1; w <= t_words; w++) {
      KDBA_ELT all = 0;
      for (int k = 0; k < 32; k++) {
        KDBA_ELT bits = k >= n ? 0 : fw[k] == nullptr ? rf[k][w] : rf[k][w] | fw[k][w];
        block[k] = bits;
        all |= bits;
        if (bits != 0) any |= KDBA_ELT(1) << k;
      }
      if (all == 0) continue;
      transpose32(block);
      for (int j = 0, t0 = (w - 1) << 5; j < 32 && t0 + j <= tn; j++) rows[t0 + j][word] |= block[j];
    }
    rows[0][word] |= any;
  }
  kdcont_free(queued);
  kdcont_free(rest_nullable);
  kdbm_free(follow);
  kdbm_free(rest_first);
  kdbm_free(first);
  kdbm_free(direct);
  kdcritical_zone_leave();
}

bool cycle_detection() {
  insideG_record& G = spf.insideG;
  RC_construction();
  int nt = G.nt_nb + 1;
  auto candidate = [&](int A) {
    return kdba_bit_is_set(G.left_recursive_set, A) && kdba_bit_is_set(G.right_recursive_set, A);
  };
  // The occurrence of B at item i stands alone in its production: every
  // other symbol is nullable.
  auto alone = [&](int i) {
    int p = G.prolis[i];
    for (int k = G.prolon[p]; G.lispro[k] != 0; k++)
      if (k != i && !nullable(G, G.lispro[k])) return false;
    return true;
  };
  // Depth first from each candidate, over "A has a production with B
  // alone"; a non-terminal met again while it is on the path closes a cycle.
  std::vector<char> color(static_cast<size_t>(nt), 0);  // 0 new, 1 on the path, 2 done
  struct frame {
    int A, prod_at, item;  // next production of A (npg index), item in it
  };
  std::vector<frame> path;
  bool cyclic = false;
  for (int root = 1; root < nt && !cyclic; root++) {
    if (!candidate(root) || color[static_cast<size_t>(root)] != 0) continue;
    color[static_cast<size_t>(root)] = 1;
    path.push_back({root, G.npg[root], -1});
    while (!path.empty() && !cyclic) {
      frame& f = path.back();
      int B = 0;
      // The next occurrence of a candidate that stands alone.
      while (B == 0 && f.prod_at < G.npg[f.A + 1]) {
        int p = G.numpg[f.prod_at];
        f.item = f.item < 0 ? G.prolon[p] : f.item + 1;
        int X = G.lispro[f.item];
        if (X == 0) {
          f.prod_at++;
          f.item = -1;
          continue;
        }
        if (X > 0 && candidate(X) && alone(f.item)) B = X;
      }
      if (B == 0) {
        color[static_cast<size_t>(f.A)] = 2;
        path.pop_back();
      } else if (color[static_cast<size_t>(B)] == 1) {
        cyclic = true;
      } else if (color[static_cast<size_t>(B)] == 0) {
        color[static_cast<size_t>(B)] = 1;
        path.push_back({B, G.npg[B], -1});
      }
    }
    path.clear();
  }
  G.is_cyclic = cyclic;
  return cyclic;
}

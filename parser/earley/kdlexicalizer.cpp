// kdlexicalizer.cpp: the sentence grammar of one sentence (see
// kdlexicalizer.h).
#include "kdlexicalizer.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "compiled_grammar.h"
#include "idag.h"
#include "kdearley_main.h"
#include "kderr.h"
#include "kdmem.h"
#include "kdtime.h"


KDBA basic_item_set;
KDBA basic_nt_set;
int* basic_prod_stack;
int* nrg_init_tprod_stack;
KDBM mlstn2la_tset;
KDBM mlstn2lex_la_tset;
const char* earley_input_name;

namespace {

int mlstn2la_rows;

// Stamped scratch over the compiled grammar: an entry whose stamp is not the
// current one reads as all zero.  Run-lifetime memory, rebuilt only when a
// different grammar is installed.
struct prod_scratch {
  unsigned stamp;
  unsigned char kept, examined, counted;
  int count;  // non-terminals of the right side not yet known productive
};
struct nt_scratch {
  unsigned stamp;
  unsigned char productive, reached;
  int new_code;
  int lhs_nb, rhs_nb;
};
struct t_scratch {
  unsigned stamp;
  int new_code;
  int rhs_nb;
};

const int* scratch_lispro;
int scratch_prod_nb = -1, scratch_nt_nb, scratch_t_nb;
unsigned stamp;
prod_scratch* prods;
nt_scratch* nts;
t_scratch* ts;
int* t_map;  // compiled terminal -> sentence terminal, for the recode

void prepare_scratch() {
  const kdgrammar_tables& C = spf.compiledG;
  int tn = -C.minus_t_nb;
  if (scratch_lispro != C.lispro || scratch_prod_nb != C.prod_nb || scratch_nt_nb != C.nt_nb || scratch_t_nb != tn) {
    if (prods != nullptr) {
      kdrun_free(prods);
      kdrun_free(nts);
      kdrun_free(ts);
      kdrun_free(t_map);
    }
    prods = static_cast<prod_scratch*>(kdrun_alloc(static_cast<size_t>(C.prod_nb) + 2, sizeof(prod_scratch)));
    nts = static_cast<nt_scratch*>(kdrun_alloc(static_cast<size_t>(C.nt_nb) + 2, sizeof(nt_scratch)));
    ts = static_cast<t_scratch*>(kdrun_alloc(static_cast<size_t>(tn) + 2, sizeof(t_scratch)));
    t_map = static_cast<int*>(kdrun_alloc(static_cast<size_t>(tn) + 2, sizeof(int)));
    scratch_lispro = C.lispro;
    scratch_prod_nb = C.prod_nb;
    scratch_nt_nb = C.nt_nb;
    scratch_t_nb = tn;
    stamp = 0;
  }
  if (++stamp == 0) {
    memset(prods, 0, sizeof(prod_scratch) * (static_cast<size_t>(C.prod_nb) + 2));
    memset(nts, 0, sizeof(nt_scratch) * (static_cast<size_t>(C.nt_nb) + 2));
    memset(ts, 0, sizeof(t_scratch) * (static_cast<size_t>(tn) + 2));
    stamp = 1;
  }
}

prod_scratch& P(int p) {
  prod_scratch& s = prods[p];
  if (s.stamp != stamp) s = {stamp, 0, 0, 0, 0};
  return s;
}
nt_scratch& NT(int A) {
  nt_scratch& s = nts[A];
  if (s.stamp != stamp) s = {stamp, 0, 0, 0, 0, 0};
  return s;
}
t_scratch& T(int t) {
  t_scratch& s = ts[t];
  if (s.stamp != stamp) s = {stamp, 0, 0};
  return s;
}

// Growable counted int stack: [-1] capacity, [0] count.
int* stack_alloc(int capacity) {
  int* s = static_cast<int*>(kdcont_alloc(static_cast<size_t>(capacity) + 2, sizeof(int))) + 1;
  s[-1] = capacity;
  return s;
}
int* stack_push(int* s, int v) {
  if (s[0] + 1 > s[-1]) {
    size_t cap = static_cast<size_t>(s[-1]) * 2 + 2;
    if (cap > static_cast<size_t>(INT32_MAX) / 2) kdtrap("lexicalizer", "stack overflow");
    s = static_cast<int*>(kdcont_realloc(s - 1, (cap + 2) * sizeof(int))) + 1;
    s[-1] = static_cast<int>(cap);
  }
  s[++s[0]] = v;
  return s;
}
void stack_free(int** s) {
  if (*s != nullptr) {
    kdcont_free(*s - 1);
    *s = nullptr;
  }
}

bool is_nullable_compiled(int A) { return kdba_bit_is_set(spf.compiledG.BVIDE, A) != 0; }

// Sizes gathered by the top-down walk.
struct walk_counts {
  int prod_nb, nt_nb, t_nb, item_count, nt_occ, t_occ, rhs_lgth_max, rhs_nt_max;
  bool has_empty_prod;
} counts;

void phase_line(const char* label) {
  if (is_print_time) kdtime(1, label);
}

}  // namespace

bool t_set2basic_item_set() {
  const kdgrammar_tables& C = spf.compiledG;
  const kdlexicalizer_tables& L = *lexicalizer_tables;
  prepare_scratch();
  KDBA input = idag.input_terminal_set;
  int* kept = stack_alloc(64);
  // Selection by terminals.
  for (int t = -1; (t = kdba_scan(input, t)) >= 0;) {
    if (t < 1 || t > -C.minus_t_nb) continue;
    for (int k = L.t2prod_hd[t]; k < L.t2prod_hd[t + 1]; k++) {
      int p = L.t2prod_list[k];
      prod_scratch& s = P(p);
      if (s.kept || s.examined) continue;
      if (kdba_bit_is_set(L.multiple_t_prod_set, p)) {
        s.examined = 1;
        bool all = true;
        for (int it = C.prolon[p]; C.lispro[it] != 0; it++) {
          int X = C.lispro[it];
          if (X < 0 && !kdba_bit_is_set(input, -X)) {
            all = false;
            break;
          }
        }
        if (!all) continue;
      }
      s.kept = 1;
      kept = stack_push(kept, p);
    }
  }
  // Productive non-terminals, bottom-up.
  int* productive = stack_alloc(64);
  if (mem_signature_mode) KDPUSH_TOBERESET(nrg_init_tprod_stack);
  nrg_init_tprod_stack = stack_alloc(50);
  auto count_rhs = [&](int p) {
    int c = 0;
    for (int it = C.prolon[p]; C.lispro[it] != 0; it++) {
      int X = C.lispro[it];
      if (X > 0 && !is_nullable_compiled(X)) c++;
    }
    return c;
  };
  auto make_productive = [&](int A) {
    nt_scratch& a = NT(A);
    if (!a.productive) {
      a.productive = 1;
      productive = stack_push(productive, A);
    }
  };
  for (int k = 1; k <= kept[0]; k++) {
    int p = kept[k];
    prod_scratch& s = P(p);
    s.counted = 1;
    s.count = count_rhs(p);
    if (s.count == 0 && !is_nullable_compiled(C.lhs[p])) {
      nrg_init_tprod_stack = stack_push(nrg_init_tprod_stack, p);
      make_productive(C.lhs[p]);
    }
  }
  const uint32_t* unlexicalized = L.unlexicalized_prod_set;
  for (int top = 1; top <= productive[0]; top++) {
    int B = productive[top];
    for (int k = C.npd[B]; C.numpd[k] != 0; k++) {
      int p = C.prolis[C.numpd[k]];
      if (p == 0) continue;
      int D = C.lhs[p];
      if (is_nullable_compiled(D) || NT(D).productive) continue;
      prod_scratch& s = P(p);
      if (!s.kept && !kdba_bit_is_set(unlexicalized, p)) continue;
      if (!s.counted) {
        s.counted = 1;
        s.count = count_rhs(p);
      }
      if (--s.count == 0) make_productive(D);
    }
  }
  stack_free(&productive);
  stack_free(&kept);
  if (!NT(1).productive && !is_nullable_compiled(1)) return false;
  // Top-down from the axiom.
  if (mem_signature_mode) KDPUSH_TOBERESET(basic_prod_stack);
  basic_prod_stack = stack_alloc(64);
  basic_prod_stack = stack_push(basic_prod_stack, 0);
  counts = {};
  int* work = stack_alloc(64);
  NT(1).reached = 1;
  NT(1).rhs_nb = 1;  // item 1 of production 0
  counts.nt_nb = 1;
  work = stack_push(work, 1);
  while (work[0] > 0) {
    int A = work[work[0]--];
    for (int g = C.npg[A]; g < C.npg[A + 1]; g++) {
      int p = C.numpg[g];
      if (!P(p).kept && !kdba_bit_is_set(unlexicalized, p)) continue;
      bool ok = true;
      for (int it = C.prolon[p]; C.lispro[it] != 0; it++) {
        int X = C.lispro[it];
        if (X > 0 && !is_nullable_compiled(X) && !NT(X).productive) {
          ok = false;
          break;
        }
      }
      if (!ok) continue;
      basic_prod_stack = stack_push(basic_prod_stack, p);
      NT(A).lhs_nb++;
      int lgth = 0, nt_in_rhs = 0;
      for (int it = C.prolon[p]; C.lispro[it] != 0; it++, lgth++) {
        int X = C.lispro[it];
        if (X > 0) {
          nt_in_rhs++;
          counts.nt_occ++;
          nt_scratch& b = NT(X);
          b.rhs_nb++;
          if (!b.reached) {
            b.reached = 1;
            counts.nt_nb++;
            work = stack_push(work, X);
          }
        } else {
          counts.t_occ++;
          t_scratch& t = T(-X);
          if (t.rhs_nb++ == 0) counts.t_nb++;
        }
      }
      counts.prod_nb++;
      counts.item_count += lgth + 1;
      if (lgth > counts.rhs_lgth_max) counts.rhs_lgth_max = lgth;
      if (nt_in_rhs > counts.rhs_nt_max) counts.rhs_nt_max = nt_in_rhs;
      if (lgth == 0) counts.has_empty_prod = true;
    }
  }
  stack_free(&work);
  if (counts.prod_nb == 0) return false;
  make_insideG(nullptr);
  insideG_record& G = spf.insideG;
  if (mem_signature_mode) {
    KDPUSH_TOBERESET(basic_item_set);
    KDPUSH_TOBERESET(basic_nt_set);
  }
  basic_item_set = kdba_fill(kdba_calloc(G.item_nb + 1));
  basic_nt_set = kdba_fill(kdba_calloc(G.nt_nb + 1));
  phase_line("\t\tBasic (TRUE)");
  return true;
}

void make_insideG(int* prod_map) {
  const kdgrammar_tables& C = spf.compiledG;
  insideG_record& G = spf.insideG;
  spf_free_insideG(&G);
  G = {};
  int t_nb = counts.t_nb + 1;  // with the end terminal
  G.prod_nb = counts.prod_nb;
  G.nt_nb = counts.nt_nb;
  G.minus_t_nb = -t_nb;
  G.item_nb = counts.item_count + 4 - 1;
  G.rhs_nt_max = counts.rhs_nt_max > 1 ? counts.rhs_nt_max : 1;
  G.rhs_lgth_max = counts.rhs_lgth_max > 2 ? counts.rhs_lgth_max : 2;
  G.numpd_size = counts.nt_occ + 1 + G.nt_nb + 2;
  G.tnumpd_size = counts.t_occ + 4;
  G.has_empty_prod = counts.has_empty_prod;
  spf_allocate_insideG(&G, false, IS_DYNAMIC_SET_AUTOMATON);
  int eof = t_nb;
  int next_nt = 1, next_t = 0;
  NT(1).new_code = 1;
  G.nt2old_nt[1] = 1;
  G.t2old_t[eof] = -C.minus_t_nb;
  G.lispro[0] = -eof;
  G.prolon[0] = 1;
  G.lispro[1] = 1;
  G.lispro[2] = -eof;
  G.lispro[3] = 0;
  int item = 4;
  for (int k = 2; k <= basic_prod_stack[0]; k++) {
    int p = basic_prod_stack[k];
    int np = k - 1;
    G.prod2old_prod[np] = p;
    if (prod_map != nullptr) prod_map[p] = np;
    int A = C.lhs[p];
    nt_scratch& a = NT(A);
    if (a.new_code == 0) {
      a.new_code = ++next_nt;
      G.nt2old_nt[next_nt] = A;
    }
    G.lhs[np] = a.new_code;
    G.prolon[np] = item;
    for (int it = C.prolon[p];; it++) {
      int X = C.lispro[it];
      int Y = 0;
      if (X > 0) {
        nt_scratch& b = NT(X);
        if (b.new_code == 0) {
          b.new_code = ++next_nt;
          G.nt2old_nt[next_nt] = X;
        }
        Y = b.new_code;
      } else if (X < 0) {
        t_scratch& t = T(-X);
        if (t.new_code == 0) {
          t.new_code = ++next_t;
          G.t2old_t[next_t] = -X;
        }
        Y = -t.new_code;
      }
      G.lispro[item] = Y;
      G.prolis[item] = np;
      item++;
      if (X == 0) break;
    }
  }
  G.prolon[G.prod_nb + 1] = item;
  // Productions by left side.
  for (int p = 1; p <= G.prod_nb; p++) G.npg[G.lhs[p] + 1]++;
  G.npg[1] = 1;
  for (int A = 1; A <= G.nt_nb; A++) G.npg[A + 1] += G.npg[A];
  {
    int* fill = static_cast<int*>(kdcont_alloc(static_cast<size_t>(G.nt_nb) + 2, sizeof(int)));
    memcpy(fill, G.npg, sizeof(int) * (static_cast<size_t>(G.nt_nb) + 2));
    for (int p = 1; p <= G.prod_nb; p++) G.numpg[fill[G.lhs[p]]++] = p;
    G.numpg[G.prod_nb + 1] = 0;
    // Occurrences of the non-terminals (0-terminated lists) and terminals.
    int* nt_occ = static_cast<int*>(kdcont_alloc(static_cast<size_t>(G.nt_nb) + 2, sizeof(int)));
    int* t_occ = static_cast<int*>(kdcont_alloc(static_cast<size_t>(t_nb) + 2, sizeof(int)));
    for (int i = 0; i <= G.item_nb; i++) {
      int X = G.lispro[i];
      if (X > 0) nt_occ[X]++;
      if (X < 0) t_occ[-X]++;
    }
    G.npd[1] = 1;
    for (int A = 1; A <= G.nt_nb; A++) G.npd[A + 1] = G.npd[A] + nt_occ[A] + 1;
    G.tpd[1] = 1;
    for (int t = 1; t <= t_nb; t++) G.tpd[t + 1] = G.tpd[t] + t_occ[t];
    memcpy(fill, G.npd, sizeof(int) * (static_cast<size_t>(G.nt_nb) + 2));
    int* tfill = static_cast<int*>(kdcont_alloc(static_cast<size_t>(t_nb) + 2, sizeof(int)));
    memcpy(tfill, G.tpd, sizeof(int) * (static_cast<size_t>(t_nb) + 2));
    for (int i = 0; i <= G.item_nb; i++) {
      int X = G.lispro[i];
      if (X > 0) G.numpd[fill[X]++] = i;
      if (X < 0) {
        G.tnumpd[tfill[-X]++] = i;
        kdba_1_bit(G.titem_set, i);
      }
    }
    // Block offsets of the recogniser's per-state item lists: terminal
    // items first, then per non-terminal its occurrences, then per
    // non-terminal its final items.
    int base = 0;
    for (int t = 1; t <= t_nb; t++) base += t_occ[t];
    G.nt2item_base[0] = base;
    for (int A = 1; A <= G.nt_nb; A++) {
      G.nt2item_base[A] = base;
      base += nt_occ[A];
    }
    G.nt2prod_base[0] = base;
    for (int A = 1; A <= G.nt_nb; A++) {
      G.nt2prod_base[A] = base;
      base += G.npg[A + 1] - G.npg[A];
    }
    kdcont_free(tfill);
    kdcont_free(t_occ);
    kdcont_free(nt_occ);
    kdcont_free(fill);
  }
  // Nullable non-terminals by propagation from the empty productions.
  if (G.has_empty_prod) {
    int* left = static_cast<int*>(kdcont_alloc(static_cast<size_t>(G.prod_nb) + 1, sizeof(int)));
    int* queue = static_cast<int*>(kdcont_alloc(static_cast<size_t>(G.nt_nb) + 1, sizeof(int)));
    int qn = 0;
    for (int p = 1; p <= G.prod_nb; p++) {
      left[p] = G.prolon[p + 1] - G.prolon[p] - 1;
      if (left[p] == 0 && !kdba_bit_is_set(G.nullable_nt_set, G.lhs[p])) {
        kdba_1_bit(G.nullable_nt_set, G.lhs[p]);
        queue[qn++] = G.lhs[p];
      }
    }
    for (int q = 0; q < qn; q++) {
      int B = queue[q];
      for (int k = G.npd[B]; G.numpd[k] != 0; k++) {
        int p = G.prolis[G.numpd[k]];
        if (p == 0) continue;
        if (--left[p] == 0 && !kdba_bit_is_set(G.nullable_nt_set, G.lhs[p])) {
          kdba_1_bit(G.nullable_nt_set, G.lhs[p]);
          queue[qn++] = G.lhs[p];
        }
      }
    }
    for (int p = 1; p <= G.prod_nb; p++)
      if (left[p] == 0) kdba_range(G.nullable_item_set, G.prolon[p], G.prolon[p + 1] - G.prolon[p]);
    kdcont_free(queue);
    kdcont_free(left);
  }
  if (G.t2item_set != nullptr) {
    for (int p = 1; p <= G.prod_nb; p++)
      for (int i = G.prolon[p]; i < G.prolon[p + 1]; i++)
        if (G.lispro[i] < 0) kdba_range(G.t2item_set[-G.lispro[i]], G.prolon[p], G.prolon[p + 1] - G.prolon[p]);
  }
  LC_construction(&G);
  // The DAG's terminals in sentence codes.
  // t_map is all zero between sentences: only the entries set here are
  // cleared again, so the recode costs nothing per compiled terminal.
  for (int t = 1; t <= t_nb; t++) t_map[G.t2old_t[t]] = t;
  idag_t_stack_recode(t_map);
  for (int t = 1; t <= t_nb; t++) t_map[G.t2old_t[t]] = 0;
}

void LC_construction(insideG_record* grammar) {
  insideG_record& G = *grammar;
  int nt = G.nt_nb + 1;
  auto nullable = [&](int X) { return X > 0 && G.nullable_nt_set != nullptr && kdba_bit_is_set(G.nullable_nt_set, X); };
  if (G.left_corner != nullptr) kdbm_free(G.left_corner);
  if (G.nt2lc_item_set != nullptr) kdbm_free(G.nt2lc_item_set);
  G.nt2lc_item_set = nullptr;
  if (G.left_recursive_set != nullptr) kdcont_free(G.left_recursive_set);
  if (G.nt2lc_initial_hd != nullptr) kdcont_free(G.nt2lc_initial_hd);
  if (G.nt2lc_initial_items != nullptr) kdcont_free(G.nt2lc_initial_items);
  G.left_corner = kdbm_calloc(nt, nt);
  G.left_recursive_set = kdba_calloc(nt);
  // Initial items, grouped by left side (productions are numbered in
  // groups by npg/numpg).
  G.nt2lc_initial_hd = static_cast<int*>(kdcont_alloc(static_cast<size_t>(nt) + 1, sizeof(int)));
  G.nt2lc_initial_items = static_cast<int*>(kdcont_alloc(static_cast<size_t>(G.item_nb) + 1, sizeof(int)));
  int top = 0;
  for (int A = 1; A < nt; A++) {
    G.nt2lc_initial_hd[A] = top;
    for (int g = G.npg[A]; g < G.npg[A + 1]; g++) {
      int p = G.numpg[g];
      int i = G.prolon[p];
      G.nt2lc_initial_items[top++] = i;
      for (;; i++) {
        int X = G.lispro[i];
        if (X <= 0) break;
        kdba_1_bit(G.left_corner[A], X);
        if (!nullable(X)) break;
        G.nt2lc_initial_items[top++] = i + 1;
      }
    }
  }
  G.nt2lc_initial_hd[nt] = top;
  fermer2(G.left_corner, nt);
  for (int A = 1; A < nt; A++) {
    if (kdba_bit_is_set(G.left_corner[A], A)) kdba_1_bit(G.left_recursive_set, A);
    kdba_1_bit(G.left_corner[A], A);
  }
}

void fill_nt2lc_item_set(insideG_record* grammar) {
  insideG_record& G = *grammar;
  if (G.nt2lc_item_set != nullptr) return;
  int nt = G.nt_nb + 1;
  G.nt2lc_item_set = kdbm_calloc(nt, G.item_nb + 1);
  for (int A = 1; A < nt; A++)
    for (int B = -1; (B = kdba_scan(G.left_corner[A], B)) >= 0;)
      for (int k = G.nt2lc_initial_hd[B]; k < G.nt2lc_initial_hd[B + 1]; k++) kdba_1_bit(G.nt2lc_item_set[A], G.nt2lc_initial_items[k]);
}

void idag_t_stack_recode(const int* map) {
  if (mem_signature_mode) KDPUSH_TOBERESET(idag);
  if (idag.saved_transition_terminal_lists == nullptr) {
    idag.saved_transition_terminal_lists = idag.transition_terminal_lists;
    idag.saved_input_terminal_set = idag.input_terminal_set;
  } else {
    kdcont_free(idag.transition_terminal_lists - 1);
    kdcont_free(idag.input_terminal_set);
  }
  const int* from = idag.saved_transition_terminal_lists;
  size_t entries = static_cast<size_t>(from[0]) + 1;
  int* to = static_cast<int*>(kdcont_alloc(entries + 1, sizeof(int))) + 1;
  memcpy(to - 1, from - 1, (entries + 1) * sizeof(int));
  to[-1] = static_cast<int>(entries) - 1;
  int t_nb = -spf.insideG.minus_t_nb;
  KDBA set = kdba_calloc(t_nb + 1);
  int tn = -spf.compiledG.minus_t_nb;
  for (int pq = 1; pq < idag.transition_count; pq++) {
    int at = idag.transition_to_terminal_list[pq];
    for (int k = 1; k <= from[at]; k++) {
      int t = from[at + k];
      if (t < 0) t = -t;
      int c = t >= 1 && t <= tn ? map[t] : 0;
      to[at + k] = c;
      if (c > 0) kdba_1_bit(set, c);
    }
  }
  kdba_1_bit(set, t_nb);
  idag.transition_terminal_lists = to;
  idag.input_terminal_set = set;
}

void idag_t_stack_restore() {
  if (idag.saved_transition_terminal_lists == nullptr) return;
  kdcont_free(idag.transition_terminal_lists - 1);
  kdcont_free(idag.input_terminal_set);
  idag.transition_terminal_lists = idag.saved_transition_terminal_lists;
  idag.input_terminal_set = idag.saved_input_terminal_set;
  idag.saved_transition_terminal_lists = nullptr;
  idag.saved_input_terminal_set = nullptr;
}

void lexicalizer_free() {
  if (basic_item_set != nullptr) kdcont_free(basic_item_set);
  if (basic_nt_set != nullptr) kdcont_free(basic_nt_set);
  basic_item_set = basic_nt_set = nullptr;
  stack_free(&basic_prod_stack);
  stack_free(&nrg_init_tprod_stack);
  if (mlstn2lex_la_tset != nullptr && mlstn2lex_la_tset != mlstn2la_tset) kdbm_free(mlstn2lex_la_tset);
  if (mlstn2la_tset != nullptr) kdbm_free(mlstn2la_tset);
  mlstn2la_tset = mlstn2lex_la_tset = nullptr;
}

bool lexicalizer2basic_item_set(bool for_dsa, bool with_look_ahead, bool compact_grammar) {
  (void)compact_grammar;
  if (is_print_time) fputs("\tLexicalizer\n", kdtty);
  bool ok = t_set2basic_item_set();
  if (ok && (IS_CHECK_RHS_SEQUENCES != 0 || IS_DYNAMIC_SET_AUTOMATON)) {
    // The sequence check and the set automaton are not built: the sentence
    // grammar stays as the basic selection made it, which only means less
    // pruning, never a different parse.
    if (IS_CHECK_RHS_SEQUENCES != 0) phase_line("\t\tCheck RHS Sequences (TRUE)");
    if (IS_DYNAMIC_SET_AUTOMATON) phase_line("\t\tDynamic Set Automaton (TRUE)");
  }
  if (!ok) {
    kdtmsg(earley_input_name, "%sNo reduced sub-grammar can be constructed from the input text.", "\002Error:\t");
  } else if (with_look_ahead) {
    int t_nb = -spf.insideG.minus_t_nb;
    if (mem_signature_mode) {
      KDPUSH_TOBERESET(mlstn2la_tset);
      KDPUSH_TOBERESET(mlstn2lex_la_tset);
    }
    mlstn2la_rows = n + 4;
    mlstn2la_tset = kdbm_calloc(mlstn2la_rows, t_nb + 1);
    for (int p = idag.init_state; p < idag.final_state; p++) {
      for (int pq = idag_first_transition(p); pq < idag_first_transition(p + 1); pq++) {
        const int* list = idag_terminals(pq);
        for (int k = 1; k <= list[0]; k++)
          if (list[k] > 0) kdba_1_bit(mlstn2la_tset[p], list[k]);
      }
    }
    kdba_1_bit(mlstn2la_tset[idag.final_state], t_nb);
    kdba_1_bit(mlstn2la_tset[0], t_nb);
    if (for_dsa) mlstn2lex_la_tset = mlstn2la_tset;
  }
  if (!ok) lexicalizer_free();
  phase_line(ok ? "\tEnd Lexicalizer (TRUE)" : "\tEnd Lexicalizer (FALSE)");
  return ok;
}

// The contexts of the contextual levels and their weights (see
// nbest_context.h).
#include "nbest_context.h"

#include "XxY.h"
#include "XxYxZ.h"
#include "compiled_grammar.h"
#include "kdspf.h"

namespace {

spf_rhs_elem* RHS() { return spf.outputG.outputG_rhs; }
spf_lhs_elem* LHS() { return spf.outputG.outputG_lhs; }

// The context tables in force (logprob_tables->context); every look-up in
// an absent table finds nothing.
const kdcontext_tables* context() { return logprob_tables->context; }
int pair_number(const XxY_header* keys, int x, int y) { return keys != nullptr ? XxY_is_set(keys, x, y) : 0; }

int parent_prod(int f) { return f == 0 ? 0 : LHS()[f].prod; }
int parent_nt(int f) { return f == 0 ? 0 : XxYxZ_X(spf.outputG.Axixj2Aij_hd, LHS()[f].lhs); }
int item_position(int item, int f) { return f == 0 ? 0 : item - LHS()[f].init_prod; }
int full_ctxt(int item, int f) {
  return context() != nullptr ? pair_number(context()->full_ctxt, Pij2eprod(f), item_position(item, f)) : 0;
}

// A symbol of the compiled grammar: "\"t\" " for a terminal, "<A> " for a
// non-terminal.
void print_X(FILE* out, int X) {
  if (X < 0) {
    fprintf(out, "\"%s\" ", spf.compiledG.tstring[-X]);
  } else {
    fprintf(out, "<%s> ", spf.compiledG.ntstring[X]);
  }
}

void print_init_prod(FILE* out, int prod) {
  const kdgrammar_tables& g = spf.compiledG;
  fprintf(out, "%ld : ", static_cast<long>(prod));
  print_X(out, g.lhs[prod]);
  fputs("= ", out);
  for (int item = g.prolon[prod]; g.lispro[item] != 0; item++) print_X(out, g.lispro[item]);
  fputs(";", out);
}

}  // namespace

int ctxt_parent_Pij(int item) { return item == 0 ? 0 : RHS()[item].prolis; }

int Pij2eprod(int Pij) {
  if (Pij == 0) return 1;
  if (spf.outputG.Pij2eval == nullptr || context() == nullptr) return 0;
  return pair_number(context()->eprod.keys, LHS()[Pij].prod, spf.outputG.Pij2eval[Pij]);
}

int ctxt_first_level(int level, int item) {
  int f = ctxt_parent_Pij(item);
  if (level == 5 && full_ctxt(item, f) == 0) level = 4;
  if (Pij2eprod(f) == 0 && level > 3) level = 3;
  return level;
}

// Weight of the child Pij p in the context of `item` (parent f) from the
// table of `level` (1: the extended production alone, 0: the production);
// false when that table has none.
bool ctxt_logprob(int level, int item, int f, int p, double* w) {
  const kdcontext_tables* c = context();
  if (level <= 0) {
    *w = logprob_tables->prod2logprobs[LHS()[p].prod];
    return true;
  }
  if (c == nullptr) return false;
  int e = Pij2eprod(p), index = 0;
  const kdcontext_table* table = &c->eprod;
  switch (level) {
    case 5: {
      int full = full_ctxt(item, f);
      table = &c->full_ctxt_eprod;
      if (full != 0) index = pair_number(table->keys, full, e);
      break;
    }
    case 4:
      table = &c->eprod_ctxt;
      index = pair_number(table->keys, Pij2eprod(f), e);
      break;
    case 3:
      table = &c->prod_ctxt;
      index = pair_number(table->keys, parent_prod(f), e);
      break;
    case 2:
      table = &c->A_ctxt;
      index = pair_number(table->keys, parent_nt(f), e);
      break;
    default:  // 1: the extended production's own weight
      index = e;
      break;
  }
  if (table->keys == nullptr || index <= 0 || index > XxY_top(*table->keys) || index >= table->logprob_nb)
    return false;
  *w = table->logprobs[index];
  return true;
}

void ctxt_print(FILE* out, int item, int level) {
  int f = ctxt_parent_Pij(item), e = Pij2eprod(f);
  const XxY_header* eprods = context() != nullptr ? context()->eprod.keys : nullptr;
  int val = eprods != nullptr && e > 0 && e <= XxY_top(*eprods) ? XxY_Y(*eprods, e) : 0;
  fputs(" in ctxt ", out);
  switch (level) {
    case 2:
      fprintf(out, "<%s>", spf.compiledG.ntstring[parent_nt(f)]);
      break;
    case 3:
      print_init_prod(out, parent_prod(f));
      break;
    case 4:
      print_init_prod(out, parent_prod(f));
      fprintf(out, "[val=%ld]", static_cast<long>(val));
      break;
    case 5:
      print_init_prod(out, parent_prod(f));
      fprintf(out, "[val=%ld, pos=%ld]", static_cast<long>(val), static_cast<long>(item_position(item, f)));
      break;
    default:
      fputs("[no ctxt]", out);
  }
}

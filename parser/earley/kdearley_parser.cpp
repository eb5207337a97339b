// kdearley_parser.cpp: the per-sentence parse entry (see kdearley_parser.h).
#include "kdearley_parser.h"

#include "for_semact.h"
#include "idag.h"
#include "kdearley_recognizer.h"
#include "kdearley_recovery.h"
#include "kdearley_reducer.h"
#include "kdearley_repair_ranges.h"
#include "kderr.h"
#include "kdlexicalizer.h"
#include "kdoptions.h"
#include "kdsem_mngr.h"
#include "kdsrc.h"
#include "kdspf.h"
#include "kdspf_yield.h"
#include "kdtime.h"

bool is_semact_fun;

namespace {

bool print_tree_count_pass() { return spf_print_tree_count() != 0; }

void run_semantic_hooks() {
  if (for_semact.init != nullptr) for_semact.init();
  if (for_semact.pass != nullptr) for_semact.pass();
  if (for_semact.final != nullptr) for_semact.final();
}

void clear_module_slots(bool keep_pass) {
  for_semact.open = nullptr;
  for_semact.init = nullptr;
  for_semact.final = nullptr;
  for_semact.close = nullptr;
  for_semact.reserved = nullptr;
  for_semact.parse_predicate = nullptr;
  for_semact.reserved_9 = nullptr;
  for_semact.prod_hook = nullptr;
  for_semact.parse_constraint = nullptr;
  if (!keep_pass) for_semact.pass = nullptr;
}

int parse_sentence() {
  is_error_detected = false;
  is_during_error_rcvr_processing = false;
  is_during_reduce_rcvr_validation = false;
  working_rcvr_mlstn = n + 2;
  // The whole-input messages of the lexicalizer and the recogniser name the
  // input being read.
  earley_input_name = kdsrcmngr.source_name;
  bool ok = lexicalizer2basic_item_set(true, true, true);
  if (ok) {
    mlstn2look_ahead_t_set = mlstn2lex_la_tset;
    earley_allocate_recognizer();
    ok = recognize();
  }
  mlstn2look_ahead_t_set = nullptr;
  lexicalizer_free();
  if (ok) {
    if (kderrmngr.nbmess[2] > 0)
      fputs("### WARNING: unexpected situation (errors are reported, although the recognizer worked successfuly). We "
            "go on\n",
            kdstderr);
    earley_reduce();
  }
  earley_free_recognizer();
  if (ok) {
    if (kderrmngr.nbmess[2] > 0)
      fputs("### WARNING: unexpected situation (errors are reported, although the recognizer and the reducer worked "
            "successfuly). We go on\n",
            kdstderr);
    earley_build_forest();
    // Repairs of the axiom's own production, after the forest's others.
    if (is_error_detected) earley_rcvr_axiom_repairs();
    earley_free_reducer();
    int rhs_lgth_max = spf.insideG.rhs_lgth_max;
    spf_free_insideG(&spf.insideG);
    if (is_print_time) kdtime(1, is_error_detected ? "\tEarley Parser (FALSE)" : "\tEarley Parser (TRUE)");
    spf_outputG& g = spf.outputG;
    g.is_error_detected = is_error_detected;
    g.maxxnt = XxYxZ_top(g.Axixj2Aij_hd);
    // The instances above maxnt are the repairs'.
    g.maxnt = is_error_detected ? earley_rcvr_reduced_Aij_nb : g.maxprod == 0 ? 0 : g.maxxnt;
    g.minus_Tij_nb = -XxYxZ_top(g.Txixj2Tij_hd);
    g.maxxprod = g.maxprod;
    if (is_parse_forest) {
      int Pij_repair_nb = earley_rcvr_repair_Pij_nb();
      spf_reallocate_lhs_rhs(Pij_repair_nb + g.maxprod + g.maxxnt,
                             g.maxxnt + g.maxprod + g.rhs_top + Pij_repair_nb * (rhs_lgth_max + 2));
      g.Tpq_repair_nb = 0;
      g.repair_mlstn_top = n + 1;
      // The repair productions follow the forest's own: maxprod counts
      // those, maxxprod all.
      int own = g.maxprod;
      earley_rcvr_store_repairs();
      g.maxxprod = g.maxprod;
      g.maxprod = own;
    }
    spf_finalize();
    // A repair instance with several productions may derive itself: the
    // consumers expect a proper forest, so the repair productions closing
    // a cycle go, and the forest is made proper.
    if (earley_rcvr_repairs_may_cycle() && !earley_rcvr_cut_cycles()) kdtrap("earley_parser", "kdparse_it (empty forest)");
    idag_t_stack_restore();
    // -td: the yields of the forest as an unfolded DAG.
    if (is_tagged_dag) spf_yield2dfa(kdstdout, true);
    run_semantic_hooks();
    spf_free();
    earley_rcvr_out_range_free();
  } else {
    // The terminal lists go back to compiled codes on every road.
    idag_t_stack_restore();
    run_semantic_hooks();
  }
  earley_free_parse_tables();
  if (is_print_time) kdtime(1, "\tDone");
  return ok ? 1 : 0;
}

}  // namespace

void earley_free_parse_tables() {
  earley_free_reducer();
  earley_rcvr_free();
  earley_rcvr_out_range_free();
  spf_free_insideG(&spf.insideG);
}

int kdearley_parse_it(int action) {
  switch (action) {
    case -3:
      spf_install_compiled_grammar();
      if (is_no_semantics || is_parse_tree_number) {
        // No module runs, but a sentence is guarded as under the modules:
        // a time-out abandons it, and the run goes on with the next one.
        clear_module_slots(false);
        for_semact.open = kdsem_mngr_protection_open;
        for_semact.close = kdsem_mngr_protection_close;
        if (is_parse_tree_number) for_semact.pass = print_tree_count_pass;
      }
      is_parse_forest = true;
      is_semact_fun = for_semact.prod_hook != nullptr;
      if (for_semact.open != nullptr) for_semact.open();
      return 1;
    case -10:
      if (for_semact.close != nullptr) for_semact.close();
      return 1;
    case -5:
      return parse_sentence();
    default:
      return 1;
  }
}

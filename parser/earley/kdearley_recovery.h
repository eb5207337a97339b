// kdearley_recovery.h: global error recovery of the Earley recogniser.
//
// When recognition can shift nothing more and the final state has not
// accepted, the recovery tries ranges (left, right) of DAG states around
// the highest dead end e, in the order of rcvr_spec field 5: (1) (e, e+1)
// widened to the right up to the final state, then the same one state
// further left; (2) for each right end from e+1 up, the left end from e
// down; (3) windows of width 1, 2, ... from (e, e+width) sliding left;
// (4) the same windows from (e-width, e) sliding right.  With field 1 not
// -1, the range (e, e) comes first (an insertion).  For a range it
// resumes, at the right end, items that held at the left end one or more
// symbols later (or, with field 2 not -1, unchanged: a deletion), as if the
// input between the two states were replaced by a string that the jumped
// symbols derive.  The kinds of resumption are tried in order (rcvr_spec
// field 8: how many more once one made a resumption); completions are
// first validated on the second scratch row.  All resumptions of a range
// are entered at once into the right end's row, emptied before a range of
// width > 0, which is then closed (completions, predictions); the range
// wins when something can be read after it (or, at the final state, the
// axiom is complete).  A range that loses leaves nothing behind: the right
// end's row is emptied again, or, when that row is where recognition
// stopped, put back as it was from a copy in the scratch row.  Each
// resumption is recorded (left, start item) -> (right, resumed item); a resumed item
// has no backward state of its own, so the reducer and the forest
// construction follow the records across the jumped symbols.
//
// The search is bounded per sentence: past a budget of work, the whole
// sentence is replaced by a string of the axiom (the trivial recovery),
// which always succeeds.
//
// A record that a complete derivation uses is reported once as a "Global
// Earley recovery" message with a generated string, and that string with
// one of its derivations becomes forest material: repair terminal
// instances (marked in the forest's repair set, each with a repair token
// "_error__" + its name), repair non-terminal instances and their
// instantiated productions, which are stored after the forest's own and
// listed under -pp after the "X P R O D S" banner.  Repair instances have
// negative states: the first generated terminal spans (-left, -right), the
// further ones (-right, -right).  Internal to the Earley parser.
#pragma once

#include <cstdio>

#include "kdba.h"

// How the recovery searches and repairs (fields 1 to 8 and two flags).
struct rcvr_spec_record {
  int insertion_cost;       // 1: -1 forbids pure insertions (ranges of width 0)
  int deletion_cost;        // 2: -1 forbids resumptions that only delete input
  int replacement_cost;     // 3
  int displacement_factor;  // 4
  int range_strategy;       // 5: 1 to 4
  int repair_choice;        // 6: 1 takes the first generated string
  int derivation_bound;     // 7: derivations recorded per string (0: no bound)
  int kinds_after_success;  // 8
  bool generate_strings;    // flag 1
  bool record_derivations;  // flag 2
};
extern const rcvr_spec_record rcvr_spec_default;
extern rcvr_spec_record rcvr_spec;
// The values the module manager (fields 5 to 7, the flags) and the
// dependency output (fields 1 to 4) register.
void rcvr_spec_set_manager_values();
void rcvr_spec_set_dependency_values();

// Work units a sentence's range search may spend before it falls back to
// the trivial recovery (a test may lower it).
extern long earley_rcvr_work_budget;

// Recogniser side.  From the highest dead end e: answers the right end of
// the range that won (it is active), or -1 when none did.
int earley_glbl_rcvr(int e);
// Resumes at state right the item resume, as if the item start held at
// left had gone on over the input between them; records the resumption
// (its entry in right's row is made once the range's kinds are tried).
// Refuses (false) a resumption that only deletes input (start = resume,
// left < right) when rcvr_spec field 2 is -1, and one whose resumed item
// cannot go on at right (its next terminal unreadable there, or its next
// non-terminal, nullable or not, starting with none of them).
bool earley_glbl_rcvr_set(int left, int start, int right, int resume);
// Whether the production of item (held at left) may be completed at right
// as if it ended there: completed on the second scratch row (n+3), with
// the completions it leads to, some item it puts there goes on at right
// (one of w2titem, the items that can go on with a terminal readable at
// right, or items_read_at(right) when null).
bool earley_glbl_rcvr_reduce_pre(int left, int item, int right, const KDBA_ELT* w2titem);

// The recogniser's row operations the recovery uses (kdearley_recognizer).
void earley_rcvr_open_row(int r);
// Enters item with the given origins (null: {from}) and no backward state;
// answers whether a final item gained origins.
bool earley_rcvr_enter(int item, const KDBA_ELT* origins, int from);
// Completes the pending left sides at r (when `completed`) and processes
// r's predictions.
void earley_rcvr_close_row(int r, bool completed);
// Something can be read at r (at the final state: the axiom is complete).
bool earley_rcvr_row_goes_on(int r);
void earley_rcvr_clear_row(int r);
bool earley_rcvr_row_is_empty(int r);
void earley_rcvr_activate(int r);
// Completes, on the scratch row `scratch`, the production of final item
// `item` as if it ended at r (origins: null for {from}), with the
// completions it leads to, and answers whether one of the items this puts
// there goes on at r (`goes_on`).  The row being filled stays the same.
bool earley_rcvr_validate(int scratch, int r, int item, const KDBA_ELT* origins, int from,
                          bool (*goes_on)(int item, int r));
// Copies row q into row `into`, sets included (the recovery saves a row
// in the scratch row before an attempt it may have to undo).
void earley_rcvr_copy_row(int into, int q);
// Rows a and b trade places, sets included (the recovery keeps the rows of
// the dead end aside in the scratch row, at no cost, while a range that
// ends there is tried on an empty row).
void earley_rcvr_swap_rows(int a, int b);

// Reducer and forest side: the records of (right, resumed item).
struct rcvr_resumption {
  int left, start, right, resume;
  int next;  // next record of the same (right, resume), 0 ends
  int form;  // the repair material, 0 until made
  bool used;
  bool reported;  // its message is written
};
int earley_rcvr_first(int right, int resume);
// The records made so far (numbered from 1).
int earley_rcvr_record_count();
rcvr_resumption& earley_rcvr_record(int k);
// Record k, among the records of its (right, resume), is taken for its
// left end: each origin goes to the first record of that left end whose
// start meets it (`meets`); k is taken when it gets some of the origins.
bool earley_rcvr_is_taken(int k, bool (*meets)(int k, const KDBA_ELT* origins), const KDBA_ELT* origins);
// The origins that record k gets: `origins` itself when no earlier record
// of its left end meets any of them, else a set that lives until the next
// call; null when it gets none.
const KDBA_ELT* earley_rcvr_taken_origins(int k, bool (*meets)(int k, const KDBA_ELT* origins), const KDBA_ELT* origins);

// The repair of the resumption (left, start) -> (right, resume) that a
// derivation uses: the first time, its message (with the given severity:
// 1 a warning, 2 an error) and, with the forest, its forest material.
// Answers its repair form number (negative), 0 without the forest or when
// no such resumption was made.
int earley_glbl_rcvr_message(int start, int resume, int left, int right, int severity, bool with_forest);
// The forms of a repair form number, one per distinct way its derivations
// instantiate the jumped symbols: [form count, then per form: count, X1 ..
// Xcount] (Xm for the m-th jumped symbol: an Aij > 0 or minus a Tij).  The
// answer lives until the next call of earley_glbl_rcvr_message.
const int* earley_rcvr_forms(int form);
// The strings the last repair chose among (numbered from 1), for the module
// that chooses (for_semact slot 13, called with field 6 other than 1): their
// lengths, compiled terminal codes and distances to the input (-1: no
// alignment allowed), and the closest one.
int earley_rcvr_repair_count();
int earley_rcvr_repair_length(int k);
int earley_rcvr_repair_terminal(int k, int m);
long earley_rcvr_repair_distance(int k);
int earley_rcvr_closest_repair();
// Some repair instance got two productions: together they may close a
// cycle in the forest.
bool earley_rcvr_repairs_may_cycle();
// After spf_finalize: erases the repair productions that close a cycle
// (each that does, given the productions stored before it), so that every
// repair instance keeps a production, and makes the forest proper
// (spf_erase, spf_make_proper); answers whether the root stays valid.
bool earley_rcvr_cut_cycles();
// Prints a grammar symbol (compiled code; a terminal negative) between two
// states: "\"name\"[i..j] " or "<name[i..j]> ", "::" when a state lies
// outside the DAG, "*" for an unknown (0) state.
void print_symb(FILE* file, int symbol, int left, int right);
// The used records of production 0 (the trivial recovery), after the
// forest construction.
void earley_rcvr_axiom_repairs();
// Non-terminal instances that the reduction made (those above are repair
// instances), noted when the forest construction starts.
extern int earley_rcvr_reduced_Aij_nb;
// Repair productions stored so far in the pool (before the forest takes
// them), and their storage: the banner under -pp, spf_put_an_iprod, the
// repair terminal set.
int earley_rcvr_repair_Pij_nb();
void earley_rcvr_store_repairs();
void earley_rcvr_free();
// The token made for a repair Tij, 0 when none (the forest's hook).
int earley_rcvr_Tpq2tok_no(int Tij);

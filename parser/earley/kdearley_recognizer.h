// kdearley_recognizer.h: the recogniser and its per-state tables, as the
// reducer and the parse entry read them.  Internal to the Earley parser.
//
// Row q of the recogniser (one per DAG state 0 .. n+3, allocated when first
// filled): the items that hold at q, each once, grouped in blocks by the
// symbol after the dot (block 0 at offset 0: terminals; block A at
// insideG.nt2item_base[A]: items waiting for A; reduce block A at
// insideG.nt2prod_base[A]: final items of A's productions), each block in
// order of arrival; per item its origin set (none: predicted at q, origin
// {q}) and its backward set (states where the symbol before the dot began).
#pragma once

#include "kdba.h"
#include "kdbag.h"
#include "kdbm.h"
#include "kdearley_item_store.h"
#include "kderr.h"

struct earley_row {
  int* shift_NT_hd;   // [nt_nb+1] items in block A (0: the terminal block)
  int* reduce_NT_hd;  // [nt_nb+1] final items in reduce block A
  int* items_stack;   // the blocks
  // [item_nb+1] read where has_sets: the item's entry in RT_store (its
  // origins, then its backward set: states where the symbol before the dot
  // began)
  uint32_t* sets;
  // Items that have their sets.  The array is never cleared: a state holds
  // a good part of the sentence grammar's items, so it is dense, but only
  // the presence bits are zeroed.
  KDBA has_sets;
};

// The origin and backward sets of an item at a state (null when it has
// none; a predicted first item has none: its origin is the state).
inline KDBA RT_origins(int q, int item);
inline KDBA RT_backward(int q, int item);

extern earley_row* RT;             // [n+4] rows, null until used
extern int RT_rows;
extern KDBM non_kernel_item_sets;  // predicted items still to process
extern KDBM store_non_kernel_item_sets;
extern KDBM RT_left_corner;
extern KDBM mlstn2look_ahead_t_set;
extern earley_item_store RT_store;  // the rows' item sets, kept for the run
extern kdba_bag shift_bag;          // the completion records
extern bool is_error_detected;
extern bool is_during_error_rcvr_processing;
extern bool is_during_reduce_rcvr_validation;
extern int working_rcvr_mlstn;
// Where the recogniser's messages are placed: the input position of a token
// (the driver points it at the token buffer, whatever the input language).
// Null, or a token the buffer does not hold: the message names the input
// at line 0, column 0.
extern source_coord (*earley_token_coord)(int tok_no);

// Allocates the recogniser's tables for states 0 .. n+3 (the parse entry),
// runs it, frees them.
void earley_allocate_recognizer();
bool recognize();
// The error of a sentence that no path of its DAG derives.
void report_parsing_stops();
void earley_free_recognizer();

inline KDBA RT_origins(int q, int item) {
  const earley_row& r = RT[q];
  return r.has_sets != nullptr && kdba_bit_is_set(r.has_sets, item) ? kdearley_store_at(RT_store, r.sets[item]) : nullptr;
}
inline KDBA RT_backward(int q, int item) {
  KDBA origins = RT_origins(q, item);
  return origins != nullptr ? earley_backward_of(origins) : nullptr;
}

// The item at row q holds with origin o (absent sets read as {q}).
inline bool earley_item_has_origin(int q, int item, int o) {
  KDBA s = RT_origins(q, item);
  return s == nullptr ? o == q : kdba_bit_is_set(s, o) != 0;
}

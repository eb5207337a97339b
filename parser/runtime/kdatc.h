// kdatc.h: the abstract-tree constructor, a semantic entry that builds a
// tree while the parse driver reduces.
//
// Each production of the language carries a tree action (its action number)
// and, where it makes a node, a node kind (the language's tree tables,
// KDT_tables in kdlang.h):
//   0 pass     the lhs takes the node of the one right-hand symbol named by
//              the stack schema (no new node);
//   1 family   a new node of the kind, whose sons are the named symbols'
//              nodes (a terminal gives a leaf of its leaf kind);
//   2 append   left-recursive list: the element becomes the list's last son;
//   3 prepend  right-recursive list: the element becomes its first son;
//   4 error    an ERROR list over the right-hand side's nodes and the leaves
//              of its generic terminals;
//   5 leaf     a new node of the kind holding the named token;
//   6 newlist  as family, the node being a list.
// The tree stack holds one node per parse-stack entry.  Comments of the
// right-hand terminals that make no node move onto the result: in front of
// its comment when they come before the symbol that carries it, after the
// comment of its rightmost leaf otherwise.
//
//   kdatc(-3) init (tables, the tree pass enlarges the node at -3);
//   kdatc(-4) begin; reductions (-5, tree action); kdatc(-7, n) after a
//   global recovery; kdatc(-8) end; kdatc(-9) runs the tree pass (-5) on
//   kdatcvar.current, the root; kdatc(-10) frees the nodes (the store is
//   usable again afterwards).
//
// Node kind 1 is ERROR in every tree table (the first kind of the language).
// Costs: O(1) per reduction and per node, except prepend (O(sons)); nodes
// come from areas of 64, freed as a whole.
//
// A tree pass may instead ask, at -3, for nodes numbered by an index store
// (kdatcvar.index_store = true): each node then has a number (node_no) that
// stays its own while it lives, and kdatc_sub_tree_erase hands the nodes
// under a node back for reuse, so that a pass that rewrites its tree keeps
// its memory bounded.  Begin empties the store; close frees it.
#pragma once

#include <cstddef>

#include "kdindex.h"
#include "kdlang.h"
#include "kdtkn.h"

constexpr int KDATC_ERROR = 1;

struct kdatc_node {
  kdatc_node* father;   // while a list is being built: its last son
  kdatc_node* brother;  // next brother
  kdatc_node* son;      // first son
  int kind;
  int son_count;
  int rank;             // among its brothers, from 1
  int node_no;          // unused by the area store
  bool is_list;
  bool is_first_son;
  bool is_last_son;
  kdtoken token;
  // A tree pass that asked for a larger node owns the bytes after this.
};

struct kdatc_area;

struct kdatcvar_record {
  const KDT_tables* tables;
  size_t node_size;       // at least sizeof(kdatc_node); the tree pass may raise it at -3
  kdatc_node* current;    // the last node made; after the parse, the root
  bool error;             // a global recovery happened in this text
  bool no_comment;
  kdatc_area* areas;      // node store: chained areas of 64 nodes
  kdatc_area* area;       // the area being filled
  int area_used;          // nodes handed out from it
  kdatc_node** stack;     // tree stack, indexed like the parse stack
  int stack_size;
  int level;              // nesting of begin / end
  // The index-managed store, when the tree pass asked for it: slot i is
  // node i, at column i & mask of line i >> shift.
  bool index_store;
  kdindex_header index;
  char** lines;           // [index.line_nb] blocks of index.column_nb nodes
  int line_count;         // lines allocated
};

extern kdatcvar_record kdatcvar;

bool kdatc(int code, long argument);
kdatc_node** kdatc_stack();
kdatc_node* rightmost_son(kdatc_node* node);
// Index-managed store only: every node under `node` goes back to the free
// list, and `node` becomes a leaf.
void kdatc_sub_tree_erase(kdatc_node* node);
// The index store's growth: lines old_line_nb .. index.line_nb - 1 get
// their blocks.
void kdatc_oflw(kdindex_header* header, int old_line_nb, int old_size);

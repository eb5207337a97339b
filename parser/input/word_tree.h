// word_tree.h: word trees (tries) and the dictionary builders that turn them
// into list-form automata (fsa_core.h).
//
// A dictionary is built in three stages: words are inserted into a word
// tree; word_tree2kddfa converts the tree into a list-form automaton, with
// to_dag also moving every identifier up to the head of its word's unique
// tail and merging identical subtrees (kddfa_tree2min_dag); kddfa2comb_vector
// (dico.h) packs the automaton.  The parser runs none of this: its dictionary
// is built by the grammar tool and compiled in.
//
//   word_tree t;
//   word_tree_alloc(&t, "names", 100, 5, nullptr, true, true, word_tree_oflw, nullptr);
//   word_tree_add_a_string(&t, "ab", 2, 1);
//   word_tree_add_a_string(&t, "ac", 2, 2);
//   kddfa_struct a;
//   word_tree2kddfa(&t, &a, "names", nullptr, true);  // frees t
//
// Nodes are numbered in insertion order (the root is node 1), and the states
// of the automaton follow the node numbers, so the result depends only on
// the order of insertion.  Cost: an insertion is one hash probe per symbol;
// the conversion is linear in the nodes plus a sort of each node's labels;
// the minimisation is linear in the states.
#pragma once

#include <cstdint>
#include <cstdio>

#include "XxY.h"
#include "fsa_core.h"

struct word_tree {
  int root;
  int word_nb;
  int max_word_lgth;
  int max_symb;
  const char* name;
  FILE* stats;
  XxY_header transitions;  // (node, symbol) -> child node, the pair's number
  uint32_t* final_set;  // bit array (word 0 = length in bits): form without identifiers
  int* ids;             // node -> identifier, 0 for none: form with identifiers
  bool is_static;
  kdfsa_walk walk;
  void (*oflw)(word_tree* tree, int old_size, int new_size);
};

// The pair table of the transitions gets room for expected_words x
// average_lgth + 1 pairs; foreach gives the X_assoc and Y_assoc of
// XxY_alloc (the lists of the pairs sharing a node, a symbol), null for
// none.  oflw (normally word_tree_oflw) follows the table's growth.
void word_tree_alloc(word_tree* tree, const char* name, int expected_words, int average_lgth, const int foreach[2],
                     bool from_left_to_right, bool with_ids,
                     void (*oflw)(word_tree* tree, int old_size, int new_size), FILE* stats);
// Inserts length symbols fetched by next from tree->walk; returns the end
// node.  A word inserted again keeps its first identifier.
int word_tree_add(word_tree* tree, kdfsa_next_symb next, int length, int id);
int word_tree_add_a_word(word_tree* tree, const int* word, int id);  // word[0] = length
int word_tree_add_a_string(word_tree* tree, const char* text, int length, int id);
// Follows text from the root.  When a character has no child: *length = the
// characters not consumed (the failing one included), result 0.  Otherwise
// *length = 0 and the result is the end node when it is final (form without
// identifiers) or its identifier (form with identifiers), else 0.
int word_tree_seek_a_string(word_tree* tree, const char* text, int* length);
void word_tree_oflw(word_tree* tree, int old_size, int new_size);
void word_tree_free(word_tree* tree);

void word_tree2kddfa(word_tree* tree, kddfa_struct* automaton, const char* name, FILE* stats, bool to_dag);
// Only valid on the automaton that word_tree2kddfa just made with to_dag.
void kddfa_tree2min_dag(kddfa_struct* automaton);

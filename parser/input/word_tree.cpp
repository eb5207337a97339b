// Word trees and their conversion into list-form automata.
//
// These builders run at build time (the grammar tool) and in tests, never
// inside a parsed sentence, so the work tables of the conversion are
// standard containers.  The tree itself (its pair table, set and array) and
// what the conversion hands out (the automaton's arrays) come from kdmem.h,
// as kddfa_free expects.
#include "word_tree.h"

#include <algorithm>
#include <climits>
#include <map>
#include <vector>

#include "kderr.h"
#include "kdmem.h"

namespace {
// Word 0 holds the size in bits and the bits start at word 1: n = 33 takes (33 + 31) / 32 = 2
// words, plus the header.
uint32_t* bits_alloc(int n) {
  size_t words = (static_cast<size_t>(n) + 31) / 32;
  uint32_t* b = static_cast<uint32_t*>(kdcont_alloc(words + 1, sizeof(uint32_t)));
  b[0] = static_cast<uint32_t>(n);
  return b;
}
// The old size is read from the header, so it must be taken before b[0] is overwritten.
uint32_t* bits_resize(uint32_t* b, int n) {
  size_t old_words = (static_cast<size_t>(b[0]) + 31) / 32;
  size_t words = (static_cast<size_t>(n) + 31) / 32;
  b = static_cast<uint32_t*>(kdcont_recalloc(b, (old_words + 1) * sizeof(uint32_t), (words + 1) * sizeof(uint32_t)));
  b[0] = static_cast<uint32_t>(n);
  return b;
}
// The index is not checked against the size in b[0]; i = 33 reads bit 1 of word 2.
bool bit_is_set(const uint32_t* b, int i) { return (b[1 + (i >> 5)] >> (i & 31)) & 1; }
void bit_set(uint32_t* b, int i) { b[1 + (i >> 5)] |= uint32_t(1) << (i & 31); }

// The pair table's overflow callback knows no tree: the tree being grown is
// named here around each insertion.
word_tree* growing_tree;
// Dereferences growing_tree, so it may run only during an insertion made through pair_node. A tree
// given no oflw keeps its per-node array at its first size.
void pairs_oflw(int old_size, int new_size) {
  if (growing_tree->oflw) growing_tree->oflw(growing_tree, old_size, new_size);
}

// Node numbered for (node, symbol), creating it when create is set; 0 when
// absent.
int pair_node(word_tree* t, int node, int symb, bool create) {
  if (!create) return XxY_is_set(&t->transitions, node, symb);
  int n;
  growing_tree = t;
  XxY_set(&t->transitions, node, symb, &n);
  growing_tree = nullptr;
  return n;
}

// With identifiers, 0 means that no word ends here, so a word's identifier must not be 0.
bool node_is_final(const word_tree* t, int node) {
  return t->ids ? t->ids[node] != 0 : bit_is_set(t->final_set, node);
}

// The states of the automaton that word_tree2kddfa made last with to_dag,
// listed by depth, for kddfa_tree2min_dag.
struct {
  // Compared by address, to make sure that by_depth describes the automaton to minimize.
  const kddfa_struct* automaton = nullptr;
  std::vector<std::vector<int>> by_depth;
} last_tree;
}  // namespace

void word_tree_alloc(word_tree* t, const char* name, int expected_words, int average_lgth, const int foreach[2],
                     bool from_left_to_right, bool with_ids, void (*oflw)(word_tree*, int, int), FILE* stats) {
  t->name = name ? name : "";
  t->stats = stats;
  // One pair per expected symbol and one for the root: 100 words of average length 5 give 501. A
  // non-positive estimate counts as 1.
  long pairs = static_cast<long>(expected_words > 0 ? expected_words : 1) * (average_lgth > 0 ? average_lgth : 1) + 1;
  if (pairs > INT_MAX / 8) pairs = INT_MAX / 8;
  // The tree's statistics are its own line at release (word_tree_free): the
  // table prints none of its own.
  t->transitions = XxY_header{};
  XxY_alloc(&t->transitions, t->name, static_cast<int>(pairs), 4, foreach ? foreach[0] : 0, foreach ? foreach[1] : 0,
            pairs_oflw, nullptr);
  // The per-node array follows the size the table reports, not the one asked for, with one slot
  // more because it is indexed by node number.
  long size = XxY_size(t->transitions);
  t->final_set = nullptr;
  t->ids = nullptr;
  if (with_ids) t->ids = static_cast<int*>(kdcont_alloc(static_cast<size_t>(size) + 1, sizeof(int)));
  else t->final_set = bits_alloc(static_cast<int>(size) + 1);
  t->is_static = false;
  t->walk.from_left_to_right = from_left_to_right;
  t->walk.ptr = nullptr;
  t->oflw = oflw;
  t->word_nb = 0;
  t->max_word_lgth = 0;
  t->max_symb = 0;
  // The root is the pair (0, -1); 0 is no node, so no word's symbol can collide with it. It is
  // inserted first, as the conversion takes node 1 for the root, and after the per-node array and
  // oflw are in place.
  t->root = pair_node(t, 0, -1, true);
}

// Must keep the "+ 1" of word_tree_alloc. Only the identifiers need old_size; the bit set knows
// its own.
void word_tree_oflw(word_tree* t, int old_size, int new_size) {
  if (t->ids) {
    t->ids = static_cast<int*>(kdcont_recalloc(t->ids, (static_cast<size_t>(old_size) + 1) * sizeof(int),
                                               (static_cast<size_t>(new_size) + 1) * sizeof(int)));
  } else {
    t->final_set = bits_resize(t->final_set, new_size + 1);
  }
}

// Calls next `length` times on t->walk, which the caller has positioned. A length of 0 makes the
// root final. A word added twice keeps its first identifier and is counted once; its node is
// answered all the same.
int word_tree_add(word_tree* t, kdfsa_next_symb next, int length, int id) {
  int node = t->root;
  for (int i = 0; i < length; i++) {
    int symb = next(&t->walk);
    int child = pair_node(t, node, symb, false);
    if (!child) {
      child = pair_node(t, node, symb, true);
      // Testing new children is enough: an existing one had its symbol counted when it was
      // created.
      if (symb > t->max_symb) t->max_symb = symb;
    }
    node = child;
  }
  if (length > t->max_word_lgth) t->max_word_lgth = length;
  if (t->ids) {
    if (t->ids[node] == 0) {
      t->ids[node] = id;
      t->word_nb++;
    }
  } else if (!bit_is_set(t->final_set, node)) {
    bit_set(t->final_set, node);
    t->word_nb++;
  }
  return node;
}

// word[0] is the length and the symbols are word[1] to word[word[0]], so a right-to-left walk
// starts at word + word[0].
int word_tree_add_a_word(word_tree* t, const int* word, int id) {
  t->walk.ptr = t->walk.from_left_to_right ? word + 1 : word + word[0];
  return word_tree_add(t, word_get_next_symb, word[0], id);
}

int word_tree_add_a_string(word_tree* t, const char* text, int length, int id) {
  t->walk.ptr = t->walk.from_left_to_right ? text : text + length - 1;
  return word_tree_add(t, string_get_next_symb, length, id);
}

// Reads from the left whatever the tree's walk direction, and leaves in *length the number of
// characters not matched. With only "abc" in the tree, "abd" answers 0 with *length 1, while "ab"
// answers 0 with *length 0: a prefix of a word, not a mismatch. A word found answers its
// identifier, or its node in a tree without identifiers.
int word_tree_seek_a_string(word_tree* t, const char* text, int* length) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  int node = t->root;
  for (int i = 0; i < *length; i++) {
    node = pair_node(t, node, p[i], false);
    if (!node) {
      *length -= i;
      return 0;
    }
  }
  *length = 0;
  if (t->ids) return t->ids[node];
  return bit_is_set(t->final_set, node) ? node : 0;
}

void word_tree_free(word_tree* t) {
  if (t->stats) {
    // The pair table (pairs, chains and buckets, and the lists it keeps)
    // and the per-node set or identifiers.
    const XxY_header& p = t->transitions;
    long entries = static_cast<long>(p.size) + 1;
    long bytes = entries * static_cast<long>(sizeof(XxY_elem) + sizeof(int)) + p.hash_size * 4L;
    for (int c = 0; c < 2; c++)
      if (p.X_hd[c]) bytes += entries * 4 + (p.X_hd[c]->size + 1L) * 12 + p.X_hd[c]->hash_size * 4L;
    bytes += t->ids ? entries * 4 : (entries + 31) / 32 * 4 + 4;
    fprintf(t->stats, "// Statistics for \"%s\": total size (in bytes) = %ld\n", t->name, bytes);
  }
  // A static tree has its statistics printed too, but its tables are not released.
  if (t->is_static) return;
  XxY_free(&t->transitions);
  if (t->ids) kdcont_free(t->ids);
  if (t->final_set) kdcont_free(t->final_set);
  t->ids = nullptr;
  t->final_set = nullptr;
}

// Each state gets a slice of next_state_list: its own negated identifier if any, the negated
// identifier moved up to it if any, the index of its label list, then one entry per label. An
// entry is a state when positive, and a word's end when 0 or a negated identifier. The tree is
// released at the end.
void word_tree2kddfa(word_tree* t, kddfa_struct* a, const char* name, FILE* stats, bool to_dag) {
  const XxY_header& pr = t->transitions;
  int top = XxY_top(pr);
  auto parent = [&](int n) { return XxY_X(pr, n); };
  auto symbol = [&](int n) { return XxY_Y(pr, n); };

  // Children of every node, by increasing symbol.
  std::vector<std::vector<int>> children(static_cast<size_t>(top) + 1);
  for (int n = 2; n <= top; n++) children[parent(n)].push_back(n);
  // Sorting makes nodes with the same symbols yield the same label sequence, whatever the order of
  // insertion, so that they share one list.
  for (auto& c : children) std::sort(c.begin(), c.end(), [&](int x, int y) { return symbol(x) < symbol(y); });

  // Leaves (a word ends, no child) are not states.
  std::vector<int> state_of(static_cast<size_t>(top) + 1, 0);
  std::vector<int> depth(static_cast<size_t>(top) + 1, 0);
  int states = 0;
  for (int n = 1; n <= top; n++) {
    // A node is inserted after its parent, so the parent's depth is already known.
    if (n > 1) depth[n] = depth[parent(n)] + 1;
    // The root stays a state even in an empty tree, as the automaton needs an initial state.
    bool leaf = n != t->root && node_is_final(t, n) && children[n].empty();
    if (!leaf) state_of[n] = ++states;
  }

  // Identifiers move up to the head of each word's unique tail.
  std::vector<int> tail(static_cast<size_t>(top) + 1, 0);
  std::vector<char> dropped(static_cast<size_t>(top) + 1, 0);
  if (to_dag && t->ids) {
    // Climbs from each leaf to the highest node from which that leaf is the only continuation.
    // With "abc" = 5 and "xbc" = 6, the identifiers move to the nodes of "a" and "x"; the nodes of
    // "ab" and "xb" then look alike and can merge. Only one leaf can reach a given head, so
    // tail[head] is not overwritten.
    for (int b = top; b >= 2; b--) {
      if (state_of[b]) continue;
      int below = b, n = parent(b), head = 0;
      for (;;) {
        if (children[n].size() >= 2) {
          head = below;
          break;
        }
        if (node_is_final(t, n)) {
          head = n;
          break;
        }
        if (n == t->root) {
          head = n;
          break;
        }
        below = n;
        n = parent(n);
      }
      if (head != b) {
        tail[head] = t->ids[b];
        dropped[b] = 1;
      }
    }
  }

  kddfa_alloc(a, states + 1, top, name, stats);
  std::map<std::vector<int>, int> lists;
  int trans = 0, arity = 0;
  for (int n = 1; n <= top; n++) {
    if (!state_of[n]) continue;
    bool final = node_is_final(t, n);
    // Pushed before the slice, so top + 1 is where the slice will start; the low bit is finality.
    // With the top at 9, a final state gets 2 * 10 + 1 = 21.
    a->states = kdstack_push(a->states, 2 * (a->next_state_list[0] + 1) + (final ? 1 : 0));
    // The sign is what tells identifiers from the label list index after them, so identifiers must
    // be positive.
    if (final && t->ids) a->next_state_list = kdstack_push(a->next_state_list, -t->ids[n]);
    if (tail[n]) a->next_state_list = kdstack_push(a->next_state_list, -tail[n]);
    std::vector<int> labels;
    for (int c : children[n]) labels.push_back(symbol(c));
    auto it = lists.find(labels);
    int list_index;
    if (it == lists.end()) {
      list_index = a->trans_list[0] + 1;
      a->trans_list = kdstack_push(a->trans_list, static_cast<int>(labels.size()));
      for (int l : labels) a->trans_list = kdstack_push(a->trans_list, l);
      lists.emplace(labels, list_index);
    } else {
      list_index = it->second;
    }
    a->next_state_list = kdstack_push(a->next_state_list, list_index);
    for (int c : children[n]) {
      int e = state_of[c];
      if (!e) e = (t->ids && !dropped[c]) ? -t->ids[c] : 0;
      a->next_state_list = kdstack_push(a->next_state_list, e);
    }
    trans += static_cast<int>(labels.size());
    arity = std::max(arity, static_cast<int>(labels.size()));
  }
  // An extra entry past the last state, so that the end of any slice is the start of the next.
  a->states = kdstack_push(a->states, 2 * (a->next_state_list[0] + 1));
  a->init_state = 1;
  a->last_state = states;
  a->number_of_out_trans = trans;
  a->final_state_nb = t->word_nb;
  a->max_path_lgth = t->max_word_lgth + (t->ids ? 1 : 0);
  a->max_arity = arity;
  a->max_t_val = t->max_symb;
  a->is_static = false;
  a->is_a_dag = true;
  a->walk.from_left_to_right = t->walk.from_left_to_right;

  // Each conversion forgets the previous one: only the latest automaton made with to_dag can be
  // minimized.
  last_tree.automaton = nullptr;
  last_tree.by_depth.clear();
  if (to_dag) {
    last_tree.automaton = a;
    for (int n = 1; n <= top; n++) {
      if (!state_of[n]) continue;
      if (static_cast<size_t>(depth[n]) >= last_tree.by_depth.size()) last_tree.by_depth.resize(depth[n] + 1);
      last_tree.by_depth[depth[n]].push_back(state_of[n]);
    }
  }
  word_tree_free(t);
}

// Merges states with equal signatures, then rebuilds both arrays from one representative per
// class. It works once, right after the conversion; otherwise it traps and leaves the automaton as
// it was.
void kddfa_tree2min_dag(kddfa_struct* a) {
  if (last_tree.automaton != a) {
    kdtrap("fsa_mngr", "kddfa_dag_minimize");
    return;
  }
  // Entries of state s (its slice of next_state_list) and where its label
  // list index sits.
  auto first = [&](int s) { return a->states[s] >> 1; };
  auto list_pos = [&](int s) {
    int p = first(s);
    if ((a->states[s] & 1) && a->next_state_list[p] < 0) p++;
    if (a->next_state_list[p] < 0) p++;
    return p;
  };
  std::vector<int> cls(static_cast<size_t>(a->last_state) + 1, 0);
  // Slot 0 is a filler, so classes start at 1 and cannot be confused with a 0 entry.
  std::vector<int> representative(1, 0);
  std::map<std::vector<int>, int> signatures;
  // Deepest states first: a transition leads one level down, so the classes of a state's targets
  // are known when its signature is built.
  for (size_t d = last_tree.by_depth.size(); d-- > 0;) {
    for (int s : last_tree.by_depth[d]) {
      std::vector<int> sig;
      sig.push_back(a->states[s] & 1);
      int p = list_pos(s);
      for (int i = first(s); i < p; i++) sig.push_back(a->next_state_list[i]);
      sig.push_back(0);  // separates the identifiers from the label list
      int k = a->trans_list[a->next_state_list[p]];
      // Comparing the index is enough, since equal label lists were stored once.
      sig.push_back(a->next_state_list[p]);
      for (int j = 1; j <= k; j++) {
        int e = a->next_state_list[p + j];
        sig.push_back(e > 0 ? cls[e] : e);
      }
      auto it = signatures.find(sig);
      if (it == signatures.end()) {
        int c = static_cast<int>(representative.size());
        signatures.emplace(std::move(sig), c);
        representative.push_back(s);
        cls[s] = c;
      } else {
        cls[s] = it->second;
      }
    }
  }
  int classes = static_cast<int>(representative.size()) - 1;
  int* old_states = a->states;
  int* old_nsl = a->next_state_list;
  a->states = kdstack_alloc(classes + 2);
  a->next_state_list = kdstack_alloc(old_nsl[0] + 1);
  int trans = 0;
  for (int ns = 1; ns <= classes; ns++) {
    // The root, alone at depth 0, is classed last and so becomes state 1, which keeps init_state
    // valid. With 4 classes, class 4 becomes state 4 - 4 + 1 = 1.
    int s = representative[classes - ns + 1];  // classes in reverse order of creation
    int from = old_states[s] >> 1, to = old_states[s + 1] >> 1;
    a->states = kdstack_push(a->states, 2 * (a->next_state_list[0] + 1) + (old_states[s] & 1));
    int p = from;
    // The same walk as list_pos, which cannot serve here: it reads through a, whose arrays are now
    // the new ones.
    if ((old_states[s] & 1) && old_nsl[p] < 0) p++;
    if (old_nsl[p] < 0) p++;
    for (int i = from; i <= p; i++) a->next_state_list = kdstack_push(a->next_state_list, old_nsl[i]);
    for (int i = p + 1; i < to; i++) {
      int e = old_nsl[i];
      // The same renumbering as for the representatives; word ends (0 or negative) are copied
      // unchanged.
      a->next_state_list = kdstack_push(a->next_state_list, e > 0 ? classes - cls[e] + 1 : e);
      trans++;
    }
  }
  a->states = kdstack_push(a->states, 2 * (a->next_state_list[0] + 1));
  kdstack_free(old_states);
  kdstack_free(old_nsl);
  a->last_state = classes;
  a->number_of_out_trans = trans;
  // The recorded states carry the old numbers, so a second call must trap.
  last_tree.automaton = nullptr;
  last_tree.by_depth.clear();
}

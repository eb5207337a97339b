// re_reader.cpp: the regular-expression reader: sentence loop, tree pass
// (followpos construction), the three automata it can build, the automaton
// side that stores them as idag, and the source entry.  See re_reader.h.
//
// Between the loop's saved context and any point that may jump back to it
// no object with a destructor lives on the stack; the per-sentence work
// storage comes from the per-sentence allocators and its static records are
// registered for reset.
#include "re_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "XH.h"
#include "XxY.h"
#include "XxYxZ.h"
#include "dag_readers.h"
#include "dag_scanner.h"
#include "fsa_dfa.h"
#include "fsa_work.h"
#include "idag.h"
#include "kdatc.h"
#include "kdoptions.h"
#include "kderr.h"
#include "kdmem.h"
#include "kdparse.h"
#include "kdscan.h"
#include "kdsrc.h"
#include "kdstr.h"
#include "kdstream.h"
#include "kdtime.h"
#include "kdutil.h"
#include "terminal_lookup.h"

namespace {

// Node kinds of re.lang's tree, in the language's order.
enum {
  ERROR = 1,
  ALTERNATIVE_S,
  KLEENE_PLUS,
  KLEENE_STAR,
  OPTION,
  RE_ROOT,
  SEMLEX,
  SEQUENCE_S,
  WORD_SEMLEX,
  EOF_LEAF,
  WORD,
};
constexpr int EOL = 1;    // "%eof"
constexpr int OPEN_TOKEN = 6;   // "("
constexpr int CLOSE_TOKEN = 7;  // ")"
constexpr int WORD_TOKEN = 8;  // "%word"
// The words an expression may have: one more position is its "%eof", and
// one the end marker.
constexpr int RE_MAX_WORDS = RE_MAX_POSITIONS - 2;

// A tree node with the reader's fields.
struct re_node {
  kdatc_node base;
  int position;  // leaves: their position; the root: the end marker
  int label;     // leaves: string id
  int size;      // empty-transition automaton: the states the node adds
  bool nullable;
  bool is_end_word;  // a word that is the end marker's name: it stands for nothing
  KDBA first, last;  // while the father is not done
};
inline re_node* R(kdatc_node* n) { return reinterpret_cast<re_node*>(n); }

// Everything one sentence builds on the reader's side.
struct re_sentence {
  int positions;            // 1 .. positions; the last one is the end marker
  int eof_position;
  int end_label;
  re_node** leaf;           // position -> its leaf (the end marker: the root)
  kdatc_node** annotation;  // position -> its annotation leaf, or null
  re_node** order;          // post-order
  int nodes;
  KDBA* follow;             // per position
  bool not_a_dag, has_error;
  bool has_end_word;  // a word is the end marker's name
  // The position-set DFA: one pair (state, label) per transition, with its
  // positions (a range of position_lists: from its own entry up to the next
  // pair's) and its target state.
  XxY_header dfa_hd;
  int* dfa_positions;
  int* dfa_target;
  fsa_ivec position_lists;
  fsa_ivec end_states;
  int dfa_states;  // the final state is the last one
  // Hash-consed position lists: the DFA states.
  XH_header dfa_sets;
  int* rank;  // DFA state -> renumbered state
  // The token lists handed to the store.
  fsa_vec<const kdtoken*> tokens, annotations;
  bool built;
};
re_sentence S;

// The automaton side ("nfsa_hd"), and the minimised automaton before it is
// stored as idag.
struct re_automaton {
  int init_state, final_state, kind, end_label;
  XxYxZ_header nfsa_hd;
  fsa_ivec out_from, out_token, out_to;
};
re_automaton A;

// The callbacks and options of the current read_a_re.
re_prelude prelude = nullptr;
re_store store = nullptr;
re_postlude postlude = nullptr;
int options = 0;

long sentence_counter = 0;
// The tree pass builds sentences only inside this reader (other users of
// the language's tables, such as tests of the recoveries, only want trees).
bool read_a_re_is_running = false;
volatile int last_code = 0;
volatile int tokens_read = 0;
// The expression's tokens are being read: an abandon skips its rest.
volatile bool is_reading = false;

// Notes where the reading stands: the last token read and the count.
void note_tokens_read() {
  last_code = kdget_token(kdplocals.Mtok_no)->code;
  tokens_read = kdplocals.Mtok_no;
}

void free_sentence() {
  if (S.leaf) kdcont_free(S.leaf);
  if (S.annotation) kdcont_free(S.annotation);
  if (S.order) {
    for (int i = 0; i < S.nodes; i++) {
      if (S.order[i]->first) kdcont_free(S.order[i]->first);
      if (S.order[i]->last) kdcont_free(S.order[i]->last);
      S.order[i]->first = S.order[i]->last = nullptr;
    }
    kdcont_free(S.order);
  }
  if (S.follow) {
    for (int i = 0; i <= S.positions; i++)
      if (S.follow[i]) kdcont_free(S.follow[i]);
    kdcont_free(S.follow);
  }
  if (S.dfa_positions) {
    XxY_free(&S.dfa_hd);
    kdcont_free(S.dfa_positions);
    kdcont_free(S.dfa_target);
  }
  fsa_ivec_free(&S.position_lists);
  fsa_ivec_free(&S.end_states);
  if (S.dfa_sets.is_allocated) XH_free(&S.dfa_sets);
  if (S.rank) kdcont_free(S.rank);
  fsa_vec_free(&S.tokens);
  fsa_vec_free(&S.annotations);
  S = {};
}

const char* error_title() { return kdplocals.record ? kdplocals.record->err_titles[2] : "\002Error:\t"; }

void message_at(const kdtoken& t, const char* text) {
  const kdsource_index& at = t.source_index;
  kdput_error(at.file_name, static_cast<unsigned long>(at.line), static_cast<unsigned long>(at.column), "%s%s",
              error_title(), text);
}

void too_many_words(const kdtoken& at) {
  char text[160];
  snprintf(text, sizeof text, "The regular expression has more than %d words; sentence skipped.", RE_MAX_WORDS);
  message_at(at, text);
}

// ---------------------------------------------------------------- tree pass

// Numbers the nodes in post-order (sons left to right), positions to the
// word and eof leaves and the end marker to the root; iterative.  False when
// the expression has too many positions (a message is printed).
bool number_nodes(kdatc_node* root) {
  int count = 0, leaves = 0;
  fsa_vec<kdatc_node*> stack = {};
  fsa_vec_push(&stack, root);
  while (stack.n > 0) {
    kdatc_node* n = stack.a[--stack.n];
    count++;
    if (n->kind == WORD || n->kind == EOF_LEAF) leaves++;
    for (kdatc_node* s = n->son; s; s = s->brother) fsa_vec_push(&stack, s);
  }
  fsa_vec_free(&stack);
  if (leaves + 1 > RE_MAX_POSITIONS) {
    too_many_words(root->token);
    S.has_error = true;
    return false;
  }
  S.nodes = count;
  S.order = static_cast<re_node**>(kdcont_alloc(static_cast<size_t>(count), sizeof(re_node*)));
  S.leaf = static_cast<re_node**>(kdcont_alloc(static_cast<size_t>(leaves) + 2, sizeof(re_node*)));
  S.annotation = static_cast<kdatc_node**>(kdcont_alloc(static_cast<size_t>(leaves) + 2, sizeof(kdatc_node*)));
  struct Frame {
    kdatc_node* node;
    kdatc_node* next_son;
  };
  fsa_vec<Frame> frames = {};
  fsa_vec_push(&frames, Frame{root, root->son});
  int k = 0, position = 0;
  while (frames.n > 0) {
    Frame& f = frames.a[frames.n - 1];
    if (f.next_son) {
      kdatc_node* s = f.next_son;
      f.next_son = s->brother;
      fsa_vec_push(&frames, Frame{s, s->son});
      continue;
    }
    re_node* n = R(f.node);
    frames.n--;
    n->first = n->last = nullptr;
    S.order[k++] = n;
    int kind = n->base.kind;
    if (kind == WORD || kind == EOF_LEAF || kind == RE_ROOT) {
      n->position = ++position;
      S.leaf[position] = n;
    }
  }
  fsa_vec_free(&frames);
  S.positions = position;
  return true;
}

// Labels, nullable, annotations, the DAG check.
void first_pass() {
  int end_of_sentence = kdstrsave(END_MARKER_NAME);
  for (int k = 0; k < S.nodes; k++) {
    re_node* n = S.order[k];
    kdatc_node* b = &n->base;
    n->nullable = n->is_end_word = false;
    switch (b->kind) {
      case WORD:
        n->label = b->token.string_id ? b->token.string_id : 1;
        n->is_end_word = n->nullable = n->label == end_of_sentence;
        S.has_end_word = S.has_end_word || n->is_end_word;
        break;
      case EOF_LEAF:
        n->label = S.end_label = end_of_sentence;
        S.eof_position = n->position;
        break;
      case ALTERNATIVE_S:
        for (kdatc_node* s = b->son; s; s = s->brother) n->nullable = n->nullable || R(s)->nullable;
        break;
      case SEQUENCE_S:
        n->nullable = true;
        for (kdatc_node* s = b->son; s; s = s->brother) n->nullable = n->nullable && R(s)->nullable;
        break;
      case OPTION:
        n->nullable = true;
        break;
      case KLEENE_STAR:
      case KLEENE_PLUS:
        if (options & RE_REJECT_CYCLES) message_at(b->token, "The regular expression must define a DAG.");
        S.not_a_dag = true;
        break;
      case WORD_SEMLEX: {
        kdatc_node* word = b->son;
        kdatc_node* semlex = word ? word->brother : nullptr;
        if (word && semlex && word->kind == WORD) S.annotation[R(word)->position] = semlex;
        n->nullable = word && R(word)->is_end_word;
        break;
      }
      case SEMLEX:
      case RE_ROOT:
        break;
      case ERROR:
        S.has_error = true;
        break;
      default:
        kdtrap("read_a_re", "first_pass");
    }
  }
}

KDBA new_set() { return kdba_calloc(S.positions + 1); }

// A word that is the end marker's name may stand only where nothing but the
// end follows it (other such words aside); there it stands for nothing, the
// end of the line ending the sentence anyway: it is nullable and no
// position leads to it (its firstpos is empty), its lastpos still telling
// what follows it.  Anywhere else it would have cut the words after it off
// the lattice, or left nothing before the end: false, with the message at
// the first such word.  Needs followpos.
bool end_words_end_the_sentence() {
  for (int p = 1; p < S.positions; p++) {
    const re_node* leaf = S.leaf[p];
    if (leaf->base.kind != WORD || !leaf->is_end_word) continue;
    const KDBA follow = S.follow[p];
    if (kdba_cardinal(follow) == 1 && kdba_bit_is_set(follow, S.eof_position)) continue;
    message_at(leaf->base.token, END_MARKER_MISPLACED);
    return false;
  }
  return true;
}

// firstpos, lastpos and followpos, in post-order; a node's sets are freed
// once its father has read them.
void position_sets() {
  S.follow = static_cast<KDBA*>(kdcont_alloc(static_cast<size_t>(S.positions) + 1, sizeof(KDBA)));
  for (int p = 0; p <= S.positions; p++) S.follow[p] = new_set();
  KDBA ext = new_set();
  for (int k = 0; k < S.nodes; k++) {
    re_node* n = S.order[k];
    kdatc_node* b = &n->base;
    n->first = new_set();
    n->last = new_set();
    switch (b->kind) {
      case WORD:
      case EOF_LEAF:
        if (!n->is_end_word) kdba_1_bit(n->first, n->position);
        kdba_1_bit(n->last, n->position);
        break;
      case ALTERNATIVE_S:
        for (kdatc_node* s = b->son; s; s = s->brother) {
          kdba_or(n->first, R(s)->first);
          kdba_or(n->last, R(s)->last);
        }
        break;
      case OPTION:
      case WORD_SEMLEX:
        if (b->son) {
          kdba_copy(n->first, R(b->son)->first);
          kdba_copy(n->last, R(b->son)->last);
        }
        break;
      case SEQUENCE_S: {
        bool open = true;
        for (kdatc_node* s = b->son; s && open; s = s->brother) {
          kdba_or(n->first, R(s)->first);
          open = R(s)->nullable;
        }
        // Sons right to left: lastpos, and the positions that may come
        // after each son (the next son's firstpos, through nullable ones).
        fsa_vec<re_node*> sons = {};
        for (kdatc_node* s = b->son; s; s = s->brother) fsa_vec_push(&sons, R(s));
        open = true;
        kdba_empty(ext);
        for (int i = sons.n - 1; i >= 0; i--) {
          re_node* s = sons.a[i];
          if (open) kdba_or(n->last, s->last);
          open = open && s->nullable;
          if (i < sons.n - 1)
            for (int p = -1; (p = kdba_scan(s->last, p)) >= 0;) kdba_or(S.follow[p], ext);
          if (!s->nullable) kdba_empty(ext);
          kdba_or(ext, s->first);
        }
        fsa_vec_free(&sons);
        break;
      }
      case RE_ROOT: {
        re_node* re = R(b->son);
        kdatc_node* eof = b->son ? b->son->brother : nullptr;
        if (re) {
          kdba_copy(n->first, re->first);
          if (re->nullable) kdba_1_bit(n->first, S.eof_position);
          for (int p = -1; (p = kdba_scan(re->last, p)) >= 0;) kdba_1_bit(S.follow[p], S.eof_position);
        }
        if (eof) kdba_1_bit(S.follow[R(eof)->position], n->position);
        kdba_1_bit(n->last, n->position);
        break;
      }
      default:
        break;
    }
    for (kdatc_node* s = b->son; s; s = s->brother) {
      if (R(s)->first) kdcont_free(R(s)->first);
      if (R(s)->last) kdcont_free(R(s)->last);
      R(s)->first = R(s)->last = nullptr;
    }
  }
  kdcont_free(ext);
}

// ------------------------------------------------- the position-set DFA

void XxY_dfa_oflw(int, int new_size) {
  S.dfa_positions = static_cast<int*>(kdcont_realloc(S.dfa_positions, (static_cast<size_t>(new_size) + 1) * sizeof(int)));
  S.dfa_target = static_cast<int*>(kdcont_realloc(S.dfa_target, (static_cast<size_t>(new_size) + 1) * sizeof(int)));
}

// States are position lists numbered in creation order (1 = firstpos of the
// root), expanded from a stack; labels in increasing order; a label whose
// next set holds the end marker makes the state an end state.  Every other
// label gives the pair (state, label) with its positions and target.
void build_dfa(re_node* root) {
  XH_header& sets = S.dfa_sets;
  XH_alloc(&sets, "re_dfa_states", 64, 4, 8, nullptr, nullptr);
  XxY_alloc(&S.dfa_hd, "XxY_dfa", 64, 4, 0, 0, XxY_dfa_oflw, nullptr);
  S.dfa_positions = fsa_ints(static_cast<size_t>(XxY_size(S.dfa_hd)) + 1);
  S.dfa_target = fsa_ints(static_cast<size_t>(XxY_size(S.dfa_hd)) + 1);
  fsa_ivec stack = {};
  KDBA next = new_set();
  for (int p = -1; (p = kdba_scan(root->first, p)) >= 0;) XH_push(sets, p);
  int d;
  XH_set(&sets, &d);
  fsa_ivec_push(&stack, d);
  struct LP {
    int label, position;
  };
  fsa_vec<LP> members = {};
  int end_marker = S.positions;
  while (stack.n > 0) {
    int s = stack.a[--stack.n];
    members.n = 0;
    for (int i = XH_X(sets, s); i < XH_X(sets, s + 1); i++) {
      int p = XH_list_elem(sets, i);
      if (p != end_marker) fsa_vec_push(&members, LP{S.leaf[p]->label, p});
    }
    std::sort(members.a, members.a + members.n,
              [](const LP& x, const LP& y) { return x.label != y.label ? x.label < y.label : x.position < y.position; });
    bool is_end = false;
    for (int i = 0; i < members.n;) {
      int l = members.a[i].label, j = i;
      kdba_empty(next);
      int start = S.position_lists.n;
      for (; j < members.n && members.a[j].label == l; j++) {
        kdba_or(next, S.follow[members.a[j].position]);
        fsa_ivec_push(&S.position_lists, members.a[j].position);
      }
      i = j;
      if (kdba_bit_is_set(next, end_marker)) {
        is_end = true;
        S.position_lists.n = start;
        continue;
      }
      for (int p = -1; (p = kdba_scan(next, p)) >= 0;) XH_push(sets, p);
      int t;
      if (!XH_set(&sets, &t)) fsa_ivec_push(&stack, t);
      int pair;
      XxY_set(&S.dfa_hd, s, l, &pair);
      S.dfa_positions[pair] = start;
      S.dfa_target[pair] = t;
    }
    if (is_end) fsa_ivec_push(&S.end_states, s);
  }
  XH_push(sets, end_marker);
  int f;
  XH_set(&sets, &f);
  S.dfa_states = XH_top(sets) - 1;
  fsa_vec_free(&members);
  fsa_ivec_free(&stack);
  kdcont_free(next);
}

// The order of two DFA states by their position lists: lexicographic on the
// increasing positions, a list before its proper extensions; equal lists
// (a state against itself) compare as greater.
int compare(int a, int b) {
  const XH_header& h = S.dfa_sets;
  int la = XH_list_lgth(h, a), lb = XH_list_lgth(h, b);
  const int* pa = h.list + XH_X(h, a);
  const int* pb = h.list + XH_X(h, b);
  for (int i = 0; i < la && i < lb; i++)
    if (pa[i] != pb[i]) return pa[i] < pb[i] ? -1 : 1;
  return la < lb ? -1 : 1;
}

// The tokens (and annotations) of `count` positions from position_lists[start]
// in the store's lists.
void gather_tokens(const int* positions, int count) {
  S.tokens.n = S.annotations.n = 0;
  for (int k = 0; k < count; k++) {
    int p = positions[k];
    fsa_vec_push(&S.tokens, static_cast<const kdtoken*>(&S.leaf[p]->base.token));
    fsa_vec_push(&S.annotations, static_cast<const kdtoken*>(S.annotation[p] ? &S.annotation[p]->token : nullptr));
  }
}

// The recorded DFA to the store: states in the order of their new numbers
// (their rank by `compare` with renumbering, else their own), the
// transitions of each in recording order, then the end transitions of the
// end states in recording order.
void store_dfa() {
  int n = S.dfa_states;
  S.rank = fsa_ints(static_cast<size_t>(n) + 1);
  int* order = fsa_ints(static_cast<size_t>(n) + 1);
  for (int s = 1; s <= n; s++) order[s - 1] = s;
  if (options & RE_RENUMBER_BY_POSITIONS) std::sort(order, order + n, [](int a, int b) { return compare(a, b) < 0; });
  for (int r = 1; r <= n; r++) S.rank[order[r - 1]] = r;
  // Pairs grouped by source, recording order within one.
  int pairs = XxY_top(S.dfa_hd);
  int* first = fsa_ints(static_cast<size_t>(n) + 2);
  for (int i = 1; i <= pairs; i++) first[XxY_X(S.dfa_hd, i) + 1]++;
  for (int s = 1; s <= n; s++) first[s + 1] += first[s];
  int* slot = fsa_ints(static_cast<size_t>(pairs) + 1);
  int* fill = fsa_ints(static_cast<size_t>(n) + 2);
  for (int i = 1; i <= pairs; i++) {
    int s = XxY_X(S.dfa_hd, i);
    slot[first[s] + fill[s]++] = i;
  }
  for (int r = 1; r <= n; r++) {
    int s = order[r - 1];
    for (int k = first[s]; k < first[s + 1]; k++) {
      int i = slot[k];
      int from = S.dfa_positions[i];
      int to = i < pairs ? S.dfa_positions[i + 1] : S.position_lists.n;
      gather_tokens(S.position_lists.a + from, to - from);
      store(r, S.tokens.a, S.annotations.a, S.tokens.n, XxY_Y(S.dfa_hd, i), S.rank[S.dfa_target[i]]);
    }
  }
  const kdtoken* eof_token = &S.leaf[S.eof_position]->base.token;
  const kdtoken* none = nullptr;
  for (int i = 0; i < S.end_states.n; i++) store(S.rank[S.end_states.a[i]], &eof_token, &none, 1, S.end_label, n);
  kdcont_free(order);
  kdcont_free(slot);
  kdcont_free(fill);
  kdcont_free(first);
}

// ------------------------------------------------- the position automaton

// A position's transitions from `from`, labelled by its leaf: to the states
// of its followpos (to state 1 at once when that set is exactly
// firstpos(root)), and to the final state when the end marker follows it.
void store_position(int from, int p, const int* state, int final_state, KDBA rest, const KDBA_ELT* initial) {
  int end_marker = S.positions;
  gather_tokens(&p, 1);
  const kdtoken* const* t = S.tokens.a;
  const kdtoken* const* a = S.annotations.a;
  int l = S.leaf[p]->label;
  kdba_copy(rest, S.follow[p]);
  kdba_0_bit(rest, end_marker);
  if (kdba_first_difference(rest, initial) < 0) {
    store(from, t, a, 1, l, 1);
  } else {
    for (int q = -1; (q = kdba_scan(rest, q)) >= 0;) store(from, t, a, 1, l, state[q]);
  }
  if (kdba_bit_is_set(S.follow[p], end_marker)) store(from, t, a, 1, l, final_state);
}

// State 1 stands before any position of firstpos(root); the other
// positions (the end marker excepted) have their own states, and so does a
// position of firstpos(root) that follows another one (after a part that
// may be empty): state 1 would let any first position follow there.  Such a
// position's transitions leave both its state and state 1.  One final state
// comes last.
void build_position_automaton(re_node* root) {
  int end_marker = S.positions;
  KDBA targets = new_set();
  for (int p = 1; p < end_marker; p++) kdba_or(targets, S.follow[p]);
  int* state = fsa_ints(static_cast<size_t>(S.positions) + 1);
  int states = 1;
  for (int p = 1; p < end_marker; p++)
    state[p] = kdba_bit_is_set(root->first, p) && !kdba_bit_is_set(targets, p) ? 1 : ++states;
  int final_state = states + 1;
  int size = 0;
  for (int p = 1; p < end_marker; p++) size += static_cast<int>(kdba_cardinal(S.follow[p]));
  prelude(true, S.end_label, size, S.positions, RE_POSITION_AUTOMATON);
  KDBA rest = new_set();
  for (int p = 1; p < end_marker; p++) {
    if (S.leaf[p]->is_end_word) continue;  // no position leads to it
    if (kdba_bit_is_set(root->first, p) && state[p] != 1) store_position(1, p, state, final_state, rest, root->first);
    store_position(state[p], p, state, final_state, rest, root->first);
  }
  kdcont_free(rest);
  kdcont_free(targets);
  kdcont_free(state);
}

// ------------------------------------ the empty-transition automaton

// The states each node adds below its start: its end and its inner states.
void size_nodes() {
  for (int k = 0; k < S.nodes; k++) {
    re_node* n = S.order[k];
    kdatc_node* b = &n->base;
    int sum = 0, sons = 0;
    for (kdatc_node* s = b->son; s; s = s->brother, sons++) sum += R(s)->size;
    switch (b->kind) {
      case WORD:
      case EOF_LEAF:
        n->size = 1;
        break;
      case SEQUENCE_S:
      case RE_ROOT:
        n->size = sum;
        break;
      case ALTERNATIVE_S:
        n->size = sum - (sons - 1);
        break;
      case OPTION:
        n->size = sum;
        break;
      case WORD_SEMLEX:  // its word's
        n->size = b->son ? R(b->son)->size : 0;
        break;
      default:  // SEMLEX, ERROR
        n->size = 0;
        break;
    }
  }
}

// From state 1 to the root's size + 1: a leaf is one transition, a choice
// puts its sons between the same two states, a sequence chains its sons
// through fresh states, an option adds an empty transition around its son.
// Sons are built left to right (an explicit stack: no recursion).
void build_empty_transition_automaton(re_node* root) {
  struct Span {
    kdatc_node* node;
    int from, to;
  };
  int final_state = root->size + 1;
  prelude(true, S.end_label, final_state, S.positions, RE_EMPTY_TRANSITIONS);
  int fresh = 1;
  const kdtoken* none = nullptr;
  fsa_vec<Span> stack = {}, sons = {};
  fsa_vec_push(&stack, Span{&root->base, 1, final_state});
  while (stack.n > 0) {
    Span x = stack.a[--stack.n];
    kdatc_node* b = x.node;
    sons.n = 0;
    switch (b->kind) {
      case WORD:
      case EOF_LEAF: {
        if (R(b)->is_end_word) {  // it stands for nothing
          store(x.from, nullptr, &none, 0, 0, x.to);
          break;
        }
        const kdtoken* t = &b->token;
        kdatc_node* next = b->brother;
        const kdtoken* a = next && next->kind == SEMLEX ? &next->token : nullptr;
        store(x.from, &t, &a, 1, R(b)->label, x.to);
        break;
      }
      case WORD_SEMLEX:
        if (b->son) fsa_vec_push(&sons, Span{b->son, x.from, x.to});
        break;
      case ALTERNATIVE_S:
        for (kdatc_node* s = b->son; s; s = s->brother) fsa_vec_push(&sons, Span{s, x.from, x.to});
        break;
      case OPTION:
        store(x.from, nullptr, &none, 0, 0, x.to);
        if (b->son) fsa_vec_push(&sons, Span{b->son, x.from, x.to});
        break;
      case SEQUENCE_S:
      case RE_ROOT: {
        int from = x.from;
        for (kdatc_node* s = b->son; s; s = s->brother) {
          int to = s->brother ? ++fresh : x.to;
          fsa_vec_push(&sons, Span{s, from, to});
          from = to;
        }
        break;
      }
      default:
        break;
    }
    for (int i = sons.n - 1; i >= 0; i--) fsa_vec_push(&stack, sons.a[i]);
  }
  fsa_vec_free(&stack);
  fsa_vec_free(&sons);
}

// The automaton of the tree, in the mode of the option word, handed to the
// store between the prelude and the postlude.
void build_sentence() {
  kdatc_node* root = kdatcvar.current;
  if (!root || kdatcvar.error || root->kind != RE_ROOT) return;
  if (!number_nodes(root)) return;
  first_pass();
  if (S.not_a_dag) {
    prelude(false, S.end_label, 0, S.positions, 0);
    S.has_error = true;
    return;
  }
  if (S.has_error) return;
  const bool empty_transitions = (options & RE_EMPTY_TRANSITIONS) != 0;
  if (!empty_transitions || S.has_end_word) position_sets();
  if (S.has_end_word && !end_words_end_the_sentence()) {
    S.has_error = true;
    return;
  }
  int kind;
  if (empty_transitions) {
    kind = RE_EMPTY_TRANSITIONS;
    size_nodes();
    build_empty_transition_automaton(R(root));
  } else if (options & RE_POSITION_AUTOMATON) {
    kind = RE_POSITION_AUTOMATON;
    build_position_automaton(R(root));
  } else if (options & RE_POSITION_SET_DFA) {
    kind = RE_POSITION_SET_DFA;
    prelude(true, S.end_label, S.positions, S.positions, kind);
    build_dfa(R(root));
    store_dfa();
  } else {
    return;
  }
  if (postlude(kind) != 0) {
    kdtmsg(kdsrcmngr.source_name, "%sSentence too long w.r.t. the \"-mis\" option, abandoned\n", error_title());
    return;
  }
  S.built = true;
}

}  // namespace

// --------------------------------------------------- the automaton side

void prelude_re(bool is_a_dag, int end_label, int size, int, int kind) {
  // An expression with a star or a plus denotes no finite lattice: the
  // reader abandons that sentence (its message is counted) and goes on.
  if (!is_a_dag) return;
  A = {};
  A.init_state = 1;
  A.kind = kind;
  A.end_label = end_label;
  static const int by_source[6] = {1, 0, 0, 0, 0, 0};
  XxYxZ_alloc(&A.nfsa_hd, "nfsa_hd", size + 1, 4, by_source, nullptr, nullptr);
  if (mem_signature_mode) KDPUSH_TOBERESET(A);
  // The expression's tokens are no longer needed: the transitions' replace
  // them.
  kdplocals.Mtok_no = kdplocals.ptok_no = kdplocals.atok_no = 0;
}

namespace {

// The comment of several tokens merged: the first one's, then each
// different one without its opening character, the merged text's closing
// character becoming a blank ("{a}" and "{b}" give "{a b}").
char* merged_comment(const kdtoken* const* tokens, int count) {
  char* merged = tokens[0]->comment;
  for (int k = 1; k < count; k++) {
    char* c = tokens[k]->comment;
    if (!c || !*c) continue;
    if (!merged || !*merged) {
      merged = c;
      continue;
    }
    if (strcmp(merged + 1, c + 1) == 0) continue;
    size_t lm = strlen(merged), lc = strlen(c);
    char* text = kdcomment_book(&kdplocals.comment, static_cast<int>(lm + lc));
    memcpy(text, merged, lm);
    text[lm - 1] = ' ';
    memcpy(text + lm, c + 1, lc);  // with its NUL
    merged = text;
  }
  return merged;
}

bool empty_trans(int state, KDBA set) {
  bool any = false;
  int i;
  XxYxZ_Xforeach(A.nfsa_hd, state, i) if (XxYxZ_Y(A.nfsa_hd, i) == 0) {
    kdba_1_bit(set, XxYxZ_Z(A.nfsa_hd, i));
    any = true;
  }
  return any;
}

void store_minimised(int p, int token, int q) {
  fsa_ivec_push(&A.out_from, p);
  fsa_ivec_push(&A.out_token, token);
  fsa_ivec_push(&A.out_to, q);
}

bool is_end_token(int token) { return kdget_token(token)->string_id == A.end_label; }

// Stores the minimised automaton as idag.  Its final state F is entered
// only by end-of-sentence tokens, which idag does not hold: the state n =
// F - 1 (the last one before F, which has no other transition) becomes the
// final state; every other state with an end transition is pseudo-final,
// and each transition into it is stored a second time towards n.  False (a
// message printed) when the expression accepts the empty sequence.
bool store_as_idag(int result_states) {
  int n = result_states - 1;
  char* pseudo = static_cast<char*>(kdcont_alloc(static_cast<size_t>(result_states) + 1, 1));
  for (int i = 0; i < A.out_from.n; i++) {
    if (!is_end_token(A.out_token.a[i])) continue;
    if (A.out_from.a[i] == 1) {
      message_at(*kdget_token(A.out_token.a[i]),
                 "The regular expression accepts the empty sequence; sentence skipped.");
      kdcont_free(pseudo);
      return false;
    }
    if (A.out_from.a[i] != n) pseudo[A.out_from.a[i]] = 1;
  }
  for (int i = 0; i < A.out_from.n;) {
    int p = A.out_from.a[i], j = i;
    for (; j < A.out_from.n && A.out_from.a[j] == p; j++)
      if (!is_end_token(A.out_token.a[j])) store_idag(p, A.out_token.a[j], A.out_to.a[j]);
    for (int k = i; k < j; k++)
      if (pseudo[A.out_to.a[k]] && !is_end_token(A.out_token.a[k])) store_idag(p, A.out_token.a[k], n);
    i = j;
  }
  kdcont_free(pseudo);
  return true;
}

void free_automaton() {
  if (A.nfsa_hd.is_allocated) XxYxZ_free(&A.nfsa_hd);
  fsa_ivec_free(&A.out_from);
  fsa_ivec_free(&A.out_token);
  fsa_ivec_free(&A.out_to);
  A = {};
}

}  // namespace

void store_re(int source, const kdtoken* const* tokens, const kdtoken* const* annotations, int count, int label,
              int target) {
  if (label == A.end_label) A.final_state = target;
  int token = 0;
  if (count > 0) {
    kdtoken t = *tokens[0];
    t.comment = merged_comment(tokens, count);
    t.string_id = label;
    kdtkn_append(t);
    token = kdplocals.Mtok_no;
  }
  int triple;
  XxYxZ_set(&A.nfsa_hd, source, token, target, &triple);
  // The n-best module finds the annotation as the next token.
  if (count > 0 && annotations && annotations[0]) {
    kdtoken a = *annotations[0];
    a.code = SEMLEX_TOKEN_MARK;
    kdtkn_append(a);
    note_SEMLEX_annotation();
  }
}

void DFA_extract_trans(int state, fsa_fill f) {
  int i;
  XxYxZ_Xforeach(A.nfsa_hd, state, i) if (XxYxZ_Y(A.nfsa_hd, i) != 0) f(state, XxYxZ_Y(A.nfsa_hd, i), XxYxZ_Z(A.nfsa_hd, i));
}

int postlude_re(int kind) {
  raz_idag();
  // Labels are token numbers; the last token is an end-of-sentence one.
  int eof = kdplocals.Mtok_no;
  int result;
  if (kind == RE_POSITION_SET_DFA) {
    result = dfa_minimize(A.init_state, A.final_state, eof, DFA_extract_trans, store_minimised, true);
  } else {
    nfa2dfa(A.init_state, A.final_state, 0, eof, kind == RE_EMPTY_TRANSITIONS ? empty_trans : nullptr,
            DFA_extract_trans, nullptr, store_minimised, true);
    result = 0;
    for (int i = 0; i < A.out_to.n; i++) result = std::max(result, A.out_to.a[i]);
  }
  int status = 0;
  if (!store_as_idag(result)) {
    idag_is_rejected = true;
  } else {
    if (after_last_idag_trans() > 0) fill_idag_infos();
    if (!idag_is_rejected) status = check_udag();
  }
  free_automaton();
  return status;
}

namespace {

// ----------------------------------------------------------------- loop

void reset_token_numbers() { kdplocals.Mtok_no = kdplocals.ptok_no = kdplocals.atok_no = 0; }

// The expression being read has more words than an expression may have,
// or nests its parentheses deeper than it may: the rest of its line is read
// without being kept.
bool is_oversized = false;
// Why, and for the nesting, where: the parenthesis that went past the bound.
bool is_too_deep = false;
kdtoken too_deep_at;

// The syntax errors of a line nested too deep that lie before the
// parenthesis past the bound are told as the parse of the whole line tells
// them: the tokens kept, those before it, are parsed without the tree
// constructor, ended there, and what the parse tells from there on is not
// the line's (the groups left open, the recovery's end) and is dropped.
void parse_before_too_deep(language_tables* record) {
  const int eof = record->parser_tables.eof_code;
  kdtoken* last = kdget_token(kdplocals.Mtok_no);
  last->source_index = too_deep_at.source_index;
  last->code = EOL;
  kdtoken copy = *last;
  copy.code = eof;
  kdtkn_append(copy);
  kdget_token(0)->code = eof;
  kdplocals_record& p = kdplocals;
  const bool semact = p.mode_semact;
  p.mode_semact = false;
  kderr_drop_from = {true, static_cast<unsigned long>(too_deep_at.source_index.line),
                     static_cast<unsigned long>(too_deep_at.source_index.column)};
  kdparser(KD_ACTION, record);
  kderr_drop_from.is_set = false;
  p.mode_semact = semact;
}

// An oversized expression: refused without a tree, too many words as the
// tree pass would refuse them, at its first token (where its tree begins),
// too deep a nesting at the parenthesis that went past the bound, after the
// syntax errors before it.
void refuse_oversized(language_tables* record) {
  sentence_counter++;
  if (kdverbosep)
    fprintf(kdstderr, "\n### Sentence %ld starting line %ld ###\n", sentence_counter,
            static_cast<long>(kdget_token(1)->source_index.line));
  if (is_too_deep) {
    parse_before_too_deep(record);
    char text[160];
    snprintf(text, sizeof text, "The regular expression nests parentheses more than %d deep; sentence skipped.",
             RE_MAX_NESTING);
    message_at(too_deep_at, text);
  } else {
    too_many_words(*kdget_token(1));
  }
  kderr_mngr(KD_ERR_SENTENCE_READ);
  if (main_parser) fputs("% Abandoned sentence was here\n", kdstdout);
  reader_end_sentence();
  reader_clear_sentence_stores();
}

void run_sentence(language_tables* record) {
  const int eof = record->parser_tables.eof_code;
  if (is_oversized) {
    mem_signature_mode = false;
    refuse_oversized(record);
    return;
  }
  // Every expression ends with "%eof" and End Of File.
  kdtoken copy = *kdget_token(kdplocals.Mtok_no);
  if (copy.code == eof)
    kdget_token(kdplocals.Mtok_no)->code = EOL;
  else
    copy.code = eof;
  kdtkn_append(copy);
  sentence_counter++;
  if (kdverbosep)
    fprintf(kdstderr, "\n### Sentence %ld starting line %ld ###\n", sentence_counter,
            static_cast<long>(kdget_token(1)->source_index.line));
  kdatc(KD_BEGIN, 0);
  kdget_token(0)->code = eof;
  kdparser(KD_ACTION, record);
  kdatc(KD_END, 0);
  if (free_after_long_jmp) {
    mem_signature_mode = true;
    KDPUSH_TOBERESET(S);
  }
  reader_arm_timeouts();
  kdatc(KD_SEMPASS, 0);
  kderr_mngr(KD_ERR_SENTENCE_READ);
  if (main_parser) {
    if (S.built && !idag_is_rejected && kderrmngr.nbmess[2] == 0)
      main_parser(KD_ACTION);
    else
      fputs("% Abandoned sentence was here\n", kdstdout);
  }
  reader_disarm_timeouts();
  free_sentence();
  idag_free(&idag);
  if (free_after_long_jmp) mem_signature_mode = false;
  reader_end_sentence();
  kdatc(KD_CLOSE, 0);
  reader_clear_sentence_stores();
}

// The rest of an expression abandoned while it was read: its line is read
// on without being kept (as the rest of an oversized one is), so that the
// next line is the next sentence.  Its first token stays, for the
// abandon's message.  Signature mode is off: an exhausted memory now ends
// the run.
void skip_rest(language_tables* record) {
  const int eof = record->parser_tables.eof_code;
  reader_skip_mode(true);
  for (;;) {
    kdscan_it();
    const int code = kdget_token(kdplocals.Mtok_no)->code;
    if (code == eof || code == EOL) break;
    if (kdplocals.Mtok_no > 1) kdplocals.Mtok_no--;
  }
  reader_skip_mode(false);
  note_tokens_read();
}

bool sentence_loop(language_tables* record) {
  const bool timing = is_print_time;
  const int eof = record->parser_tables.eof_code;
  for (;;) {
    // 0, or the cause of the abandon that jumped back.
    const int jump_code = KDSAVE_SENTENCE_CONTEXT();
    if (jump_code == 0) {
      int previous[3];
      memcpy(previous, kderrmngr.nbmess, sizeof previous);
      kderrmngr.kept_count = 0;
      kderr_mngr(KD_ERR_ZERO_COUNTS);
      // Its messages name its lines, from the one the scanner is on.
      kdsrc_echo_sentence_begins(kdsrcmngr.source_name, static_cast<unsigned long>(kdsrcmngr.line));
      tokens_read = 0;
      // Past its last word allowed, or its deepest group, an expression is
      // refused whatever follows: the rest of its line is scanned (its
      // lexical errors are still reported) without keeping its tokens, texts
      // or comments.  A closing parenthesis with no group to close (a
      // syntax error) leaves the depth at 0.
      int words = 0, depth = 0;
      is_oversized = is_too_deep = false;
      kdsvar.text_refused = 0;
      if (free_after_long_jmp) kdmem_keep_reserve();
      is_reading = true;
      if (free_after_long_jmp) mem_signature_mode = true;
      for (;;) {
        kdscan_it();
        if (kdsvar.text_refused) reader_refuse_text();
        const kdtoken* t = kdget_token(kdplocals.Mtok_no);
        const int code = t->code;
        if (code == eof || code == EOL) break;
        if (!is_oversized) {
          if (code == OPEN_TOKEN && ++depth > RE_MAX_NESTING) {
            is_too_deep = is_oversized = true;
            too_deep_at = *t;
          }
          if (code == CLOSE_TOKEN && depth > 0) depth--;
          if (code == WORD_TOKEN && ++words > RE_MAX_WORDS) is_oversized = true;
          if (is_oversized) kdsvar.discards_texts = true;
        }
        if (is_oversized) kdplocals.Mtok_no--;
      }
      is_reading = false;
      kdsvar.discards_texts = false;
      note_tokens_read();
      // A read error that ends the input inside an expression leaves only
      // its first part: it is dropped unread, and the read error said for
      // the input tells why.
      if (tokens_read > 1 && last_code == eof && kdsrc_end_is_cut()) {
        reader_clear_sentence_stores();
        tokens_read = 0;
      }
      if (tokens_read <= 1)
        for (int k = 0; k < 3; k++) kderrmngr.nbmess[k] += previous[k];
      // The expression's parse runs in signature mode too.
      if (tokens_read > 1) run_sentence(record);
      mem_signature_mode = false;
      reset_token_numbers();
      if (free_after_long_jmp) kdmem_signatures_raz();
    } else {
      kdtimeouts_after_long_jump();
      if (free_after_long_jmp) free_after_long_jmp();
      mem_signatures = &parser_mem_signatures;
      mem_signature_mode = false;
      kdsvar.discards_texts = false;
      kderr_drop_from.is_set = false;
      S = {};
      if (is_reading) {
        is_reading = false;
        skip_rest(record);
      }
      if (tokens_read > 1) {
        reader_end_abandoned_sentence(jump_code);
        kdatc(KD_CLOSE, 0);
        reader_clear_sentence_stores();
      }
      reset_token_numbers();
    }
    // What the sentence wrote on the message stream goes out with its end
    // when the last write was a tenth of a second ago or more.
    kdstream_flush_if_due();
    // Output that could not be written ends the run here.
    kdstream_check_outputs();
    if (last_code == eof) break;
  }
  kdatc(KD_END, 0);
  kdatc(KD_CLOSE, 0);
  kdplocals.tables.semantic = nullptr;
  if (timing) {
    is_print_time = true;
    kdtime(-5, "\tTotal parse time");
    kdstream_flush();
  }
  return true;
}

int message_result() {
  if (kderrmngr.nbmess[2] != 0) return KD_EXIT_ERROR;
  return kderrmngr.nbmess[1] != 0 ? KD_EXIT_WARNING : KD_EXIT_OK;
}

}  // namespace

bool re_smp(int code) {
  switch (code) {
    case KD_INIT:
      if (kdatcvar.node_size < sizeof(re_node)) kdatcvar.node_size = sizeof(re_node);
      return true;
    case KD_ACTION:
      if (kdplocals.record == &re_tables && kdplocals.tables.semantic == kdatc && S.leaf == nullptr &&
          read_a_re_is_running)
        build_sentence();
      return true;
    default:
      return true;
  }
}

int read_a_re(re_prelude prelude_cb, re_store store_cb, re_postlude postlude_cb, int option_word) {
  prelude = prelude_cb;
  store = store_cb;
  postlude = postlude_cb;
  options = option_word;
  language_tables* record = &re_tables;
  record->parser = kdparser_re_tcut;
  record->parser_tables.semantic = kdatc;
  read_a_re_is_running = true;
  record->parser(KD_OPEN, record);
  kdsyntax(KD_INIT, record);
  kdsyntax(KD_ACTION, record);
  int result = message_result();
  kdsyntax(KD_CLOSE, record);
  record->parser(KD_FINAL, record);
  read_a_re_is_running = false;
  return result;
}

int read_a_re() { return read_a_re(prelude_re, store_re, postlude_re, RE_DRIVER_OPTIONS); }

bool kdparser_re_tcut(int code, language_tables* record) {
  if (code == KD_ACTION) return sentence_loop(record);
  if (main_parser) main_parser(code);
  kdparser(code, record);
  return true;
}

int re_reader(const char* path, bool is_a_file, int (*f)()) {
  static const char ME[] = "read_a_re";
  FILE* input = nullptr;
  int read_error = 0;  // a read that failed ends the source as its end would
  if (is_a_file) {
    if (path) {
      input = kdfopen_read(path);
      if (!input) {
        fprintf(kdstderr, "%s: Cannot open (read) ", ME);
        kdperror(path);
        kderrmngr.nbmess[2]++;
        return KD_EXIT_ERROR;
      }
    } else if (tmp_file_for_stdin) {
      input = tmpfile();
      if (!input) {
        fprintf(kdstderr, "%s: Unable to create ", ME);
        kdperror("temp file");
        kderrmngr.nbmess[2]++;
        return KD_EXIT_ERROR;
      }
      read_error = kdsrc_copy_stream(stdin, input);
      rewind(input);
      kdsrc_copy_is_cut(input, read_error);
    } else {
      input = stdin;
    }
    kdsrc_mngr(KD_BEGIN, input, path ? path : "");
  } else {
    kdsrc_mngr(KD_BEGIN, nullptr, path);
  }
  int result = f();
  kdsrc_copy_is_cut(nullptr, 0);
  if (read_error == 0) read_error = kdsrcmngr.read_error;
  kdsrc_mngr(KD_END, nullptr, nullptr);
  if (input && input != stdin) fclose(input);
  if (read_error != 0) {
    kdsrc_report_read_error(ME, path ? path : "standard input", read_error);
    kderrmngr.nbmess[2]++;
    return KD_EXIT_ERROR;
  }
  return result;
}

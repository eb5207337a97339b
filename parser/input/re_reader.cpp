// re_reader.cpp: the regular-expression reader: sentence loop, tree pass
// (followpos construction) and the DFA it stores.  See re_reader.h.
//
// Between the loop's saved context and any point that may jump back to it
// no object with a destructor lives on the stack; the per-sentence work
// storage comes from the per-sentence allocators and its static record is
// registered for reset.
#include "re_reader.h"

#include <algorithm>
#include <cstring>

#include "XH.h"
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
#include "kdstr.h"
#include "kdstream.h"
#include "kdtime.h"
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
constexpr int EOL = 1;  // "%eof"

// A tree node with the reader's fields.
struct re_node {
  kdatc_node base;
  int position;  // leaves: their position; the root: the end marker
  int label;     // leaves: string id
  bool nullable;
  KDBA first, last;  // while the father is not done
};
inline re_node* R(kdatc_node* n) { return reinterpret_cast<re_node*>(n); }

struct dfa_trans {
  int from, label, positions, count, to;  // positions: index in S.position_lists
};

// Everything one sentence builds.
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
  fsa_vec<dfa_trans> dfa;   // DFA transitions
  fsa_ivec position_lists;
  fsa_ivec end_states;
  int dfa_states;           // the final state is the last one
  int* rank;                // DFA state -> renumbered state
  // The renumbered automaton ("nfsa_hd"), grouped by source.
  fsa_ivec trans_from, trans_token, trans_to;
  int* state_first;
  // The minimised automaton, before it is stored as idag.
  fsa_ivec out_from, out_token, out_to;
  bool built;
};
re_sentence S;

long sentence_counter = 0;
// The tree pass builds sentences only inside this reader (other users of
// the language's tables, such as tests of the recoveries, only want trees).
bool read_a_re_is_running = false;
volatile int last_code = 0;
volatile int tokens_read = 0;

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
  fsa_vec_free(&S.dfa);
  fsa_ivec_free(&S.position_lists);
  fsa_ivec_free(&S.end_states);
  if (S.rank) kdcont_free(S.rank);
  fsa_ivec_free(&S.trans_from);
  fsa_ivec_free(&S.trans_token);
  fsa_ivec_free(&S.trans_to);
  if (S.state_first) kdcont_free(S.state_first);
  fsa_ivec_free(&S.out_from);
  fsa_ivec_free(&S.out_token);
  fsa_ivec_free(&S.out_to);
  S = {};
}

const char* error_title() { return kdplocals.record ? kdplocals.record->err_titles[2] : "\002Error:\t"; }

void message_at(const kdtoken& t, const char* text) {
  const kdsource_index& at = t.source_index;
  kdput_error(at.file_name, static_cast<unsigned long>(at.line), static_cast<unsigned long>(at.column), "%s%s",
              error_title(), text);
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
    char text[160];
    snprintf(text, sizeof text, "The regular expression has more than %d words; sentence skipped.",
             RE_MAX_POSITIONS - 2);
    message_at(root->token, text);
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
  int end_of_sentence = kdstrsave("_End_Of_Sentence_");
  for (int k = 0; k < S.nodes; k++) {
    re_node* n = S.order[k];
    kdatc_node* b = &n->base;
    n->nullable = false;
    switch (b->kind) {
      case WORD:
        n->label = b->token.string_id ? b->token.string_id : 1;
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
        message_at(b->token, "The regular expression must define a DAG.");
        S.not_a_dag = true;
        break;
      case WORD_SEMLEX: {
        kdatc_node* word = b->son;
        kdatc_node* semlex = word ? word->brother : nullptr;
        if (word && semlex && word->kind == WORD) S.annotation[R(word)->position] = semlex;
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
        kdba_1_bit(n->first, n->position);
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

// The position-set DFA: states are position lists numbered in creation
// order (1 = firstpos of the root), expanded from a stack; labels in
// increasing order; a label whose next set holds the end marker makes the
// state an end state.
void build_dfa(re_node* root) {
  XH_header sets = {};
  XH_alloc(&sets, "re_dfa_states", 64, 4, 8, nullptr, nullptr);
  fsa_ivec list = {}, stack = {};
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
      int count = j - i;
      i = j;
      if (kdba_bit_is_set(next, end_marker)) {
        is_end = true;
        S.position_lists.n = start;
        continue;
      }
      for (int p = -1; (p = kdba_scan(next, p)) >= 0;) XH_push(sets, p);
      int t;
      if (!XH_set(&sets, &t)) fsa_ivec_push(&stack, t);
      fsa_vec_push(&S.dfa, dfa_trans{s, l, start, count, t});
    }
    if (is_end) fsa_ivec_push(&S.end_states, s);
  }
  XH_push(sets, end_marker);
  int f;
  XH_set(&sets, &f);
  S.dfa_states = XH_top(sets) - 1;
  // Renumbering: states sorted by their position lists (lexicographic, a
  // list before its extensions).
  int n = S.dfa_states;
  int* by_list = fsa_ints(static_cast<size_t>(n));
  for (int i = 0; i < n; i++) by_list[i] = i + 1;
  const XH_header* h = &sets;
  std::sort(by_list, by_list + n, [h](int a, int b) {
    int la = XH_list_lgth(*h, a), lb = XH_list_lgth(*h, b);
    const int* pa = h->list + XH_X(*h, a);
    const int* pb = h->list + XH_X(*h, b);
    for (int i = 0; i < la && i < lb; i++)
      if (pa[i] != pb[i]) return pa[i] < pb[i];
    return la < lb;
  });
  S.rank = fsa_ints(static_cast<size_t>(n) + 1);
  for (int i = 0; i < n; i++) S.rank[by_list[i]] = i + 1;
  kdcont_free(by_list);
  fsa_vec_free(&members);
  fsa_ivec_free(&list);
  fsa_ivec_free(&stack);
  kdcont_free(next);
  XH_free(&sets);
}

// The comment of several positions merged: the first one's, then each
// different one without its opening character, the merged text's closing
// character becoming a blank ("{a}" and "{b}" give "{a b}").
char* merged_comment(int start, int count) {
  char* merged = S.leaf[S.position_lists.a[start]]->base.token.comment;
  for (int k = 1; k < count; k++) {
    char* c = S.leaf[S.position_lists.a[start + k]]->base.token.comment;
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

void store_re(int from, int start, int count, int label, int to, const kdtoken* end_token) {
  kdtoken t;
  if (end_token) {
    t = *end_token;
  } else {
    t = S.leaf[S.position_lists.a[start]]->base.token;
    t.comment = merged_comment(start, count);
  }
  t.string_id = label;
  kdtkn_append(t);
  int token = kdplocals.Mtok_no;
  fsa_ivec_push(&S.trans_from, from);
  fsa_ivec_push(&S.trans_token, token);
  fsa_ivec_push(&S.trans_to, to);
  if (!end_token && S.annotation[S.position_lists.a[start]]) {
    kdtoken a = S.annotation[S.position_lists.a[start]]->token;
    a.code = SEMLEX_TOKEN_MARK;
    kdtkn_append(a);
    note_SEMLEX_annotation();
  }
}

void extract_renumbered(int s, fsa_fill fill) {
  for (int i = S.state_first[s]; i < S.state_first[s + 1]; i++) fill(s, S.trans_token.a[i], S.trans_to.a[i]);
}

void store_minimised(int p, int token, int q) {
  fsa_ivec_push(&S.out_from, p);
  fsa_ivec_push(&S.out_token, token);
  fsa_ivec_push(&S.out_to, q);
}

// Stores the minimised automaton as idag.  Its final state F is entered
// only by end-of-sentence tokens, which idag does not hold: the state n =
// F - 1 (the last one before F, which has no other transition) becomes the
// final state; every other state with an end transition is pseudo-final,
// and each transition into it is stored a second time towards n.  Returns
// false (a message printed) when the expression accepts the empty sequence.
bool store_as_idag(int result_states) {
  int n = result_states - 1;
  char* pseudo = static_cast<char*>(kdcont_alloc(static_cast<size_t>(result_states) + 1, 1));
  for (int i = 0; i < S.out_from.n; i++) {
    if (kdget_token(S.out_token.a[i])->string_id != S.end_label) continue;
    if (S.out_from.a[i] == 1) {
      message_at(*kdget_token(S.out_token.a[i]),
                 "The regular expression accepts the empty sequence; sentence skipped.");
      kdcont_free(pseudo);
      S.has_error = true;
      return false;
    }
    if (S.out_from.a[i] != n) pseudo[S.out_from.a[i]] = 1;
  }
  for (int i = 0; i < S.out_from.n;) {
    int p = S.out_from.a[i], j = i;
    for (; j < S.out_from.n && S.out_from.a[j] == p; j++)
      if (kdget_token(S.out_token.a[j])->string_id != S.end_label) store_idag(p, S.out_token.a[j], S.out_to.a[j]);
    for (int k = i; k < j; k++)
      if (pseudo[S.out_to.a[k]] && kdget_token(S.out_token.a[k])->string_id != S.end_label)
        store_idag(p, S.out_token.a[k], n);
    i = j;
  }
  kdcont_free(pseudo);
  return true;
}

// The automaton of the tree, minimised and normalised into idag.
void build_sentence() {
  kdatc_node* root = kdatcvar.current;
  if (!root || kdatcvar.error || root->kind != RE_ROOT) return;
  if (!number_nodes(root)) return;
  first_pass();
  if (S.not_a_dag) kdexit(KD_EXIT_ERROR);  // the run ends: the input must describe DAGs
  if (S.has_error) return;
  position_sets();
  build_dfa(R(root));
  // New tokens replace the expression's: one per DFA transition.
  kdplocals.Mtok_no = kdplocals.ptok_no = kdplocals.atok_no = 0;
  int n = S.dfa_states;
  int* order = fsa_ints(static_cast<size_t>(n) + 1);
  for (int s = 1; s <= n; s++) order[S.rank[s]] = s;
  // Transitions grouped by renumbered source (recorded order within one).
  int* first = fsa_ints(static_cast<size_t>(n) + 2);
  for (int i = 0; i < S.dfa.n; i++) first[S.dfa.a[i].from + 1]++;
  for (int s = 1; s <= n; s++) first[s + 1] += first[s];
  int* slot = fsa_ints(static_cast<size_t>(S.dfa.n) + 1);
  int* fill = fsa_ints(static_cast<size_t>(n) + 2);
  for (int i = 0; i < S.dfa.n; i++) {
    int s = S.dfa.a[i].from;
    slot[first[s] + fill[s]++] = i;
  }
  for (int r = 1; r <= n; r++) {
    int s = order[r];
    for (int k = first[s]; k < first[s + 1]; k++) {
      const dfa_trans& t = S.dfa.a[slot[k]];
      store_re(r, t.positions, t.count, t.label, S.rank[t.to], nullptr);
    }
  }
  const kdtoken eof_token = S.leaf[S.eof_position]->base.token;
  for (int i = 0; i < S.end_states.n; i++) store_re(S.rank[S.end_states.a[i]], 0, 0, S.end_label, n, &eof_token);
  kdcont_free(order);
  kdcont_free(slot);
  kdcont_free(fill);
  kdcont_free(first);
  // Index the renumbered transitions by source for the minimiser.
  S.state_first = fsa_ints(static_cast<size_t>(n) + 2);
  {
    int m = S.trans_from.n;
    int* idx = fsa_ints(static_cast<size_t>(m) + 1);
    for (int i = 0; i < m; i++) idx[i] = i;
    std::stable_sort(idx, idx + m, [](int a, int b) { return S.trans_from.a[a] < S.trans_from.a[b]; });
    fsa_ivec f = {}, t = {}, q = {};
    for (int i = 0; i < m; i++) {
      fsa_ivec_push(&f, S.trans_from.a[idx[i]]);
      fsa_ivec_push(&t, S.trans_token.a[idx[i]]);
      fsa_ivec_push(&q, S.trans_to.a[idx[i]]);
      S.state_first[S.trans_from.a[idx[i]] + 1]++;
    }
    kdcont_free(idx);
    fsa_ivec_free(&S.trans_from);
    fsa_ivec_free(&S.trans_token);
    fsa_ivec_free(&S.trans_to);
    S.trans_from = f;
    S.trans_token = t;
    S.trans_to = q;
    for (int s = 1; s <= n; s++) S.state_first[s + 1] += S.state_first[s];
  }
  raz_idag();
  int result = dfa_minimize(1, n, kdplocals.Mtok_no, extract_renumbered, store_minimised, true);
  if (!store_as_idag(result)) return;
  if (after_last_idag_trans() > 0) fill_idag_infos();
  if (idag_is_rejected) return;
  if (check_udag() != 0) {
    kdtmsg(kdsrcmngr.source_name, "%sSentence too long w.r.t. the \"-mis\" option, abandoned\n", error_title());
    return;
  }
  S.built = true;
}

// ----------------------------------------------------------------- loop

void reset_token_numbers() { kdplocals.Mtok_no = kdplocals.ptok_no = kdplocals.atok_no = 0; }

void run_sentence(language_tables* record) {
  const int eof = record->parser_tables.eof_code;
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
      fputs("% Abandoned sentence was here\n", stdout);
  }
  reader_disarm_timeouts();
  free_sentence();
  idag_free(&idag);
  if (free_after_long_jmp) mem_signature_mode = false;
  kdatc(KD_CLOSE, 0);
  reader_clear_sentence_stores();
}

bool sentence_loop(language_tables* record) {
  const bool timing = is_print_time;
  const int eof = record->parser_tables.eof_code;
  for (;;) {
    if (KDSAVE_SENTENCE_CONTEXT() == 0) {
      int previous[3];
      memcpy(previous, kderrmngr.nbmess, sizeof previous);
      kderrmngr.kept_count = 0;
      kderr_mngr(KD_ERR_ZERO_COUNTS);
      tokens_read = 0;
      do kdscan_it();
      while (kdget_token(kdplocals.Mtok_no)->code != eof && kdget_token(kdplocals.Mtok_no)->code != EOL);
      last_code = kdget_token(kdplocals.Mtok_no)->code;
      tokens_read = kdplocals.Mtok_no;
      if (tokens_read <= 1)
        for (int k = 0; k < 3; k++) kderrmngr.nbmess[k] += previous[k];
      if (tokens_read > 1) run_sentence(record);
      reset_token_numbers();
      if (free_after_long_jmp) kdmem_signatures_raz();
    } else {
      kdtimeouts_after_long_jump();
      if (free_after_long_jmp) free_after_long_jmp();
      mem_signatures = &parser_mem_signatures;
      S = {};
      if (tokens_read > 1) {
        kdatc(KD_CLOSE, 0);
        reader_clear_sentence_stores();
      }
      reset_token_numbers();
      mem_signature_mode = false;
    }
    // What the sentence wrote on the message stream goes out with its end
    // when the last write was a tenth of a second ago or more.
    kdstream_flush_if_due();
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

int read_a_re() {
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

bool kdparser_re_tcut(int code, language_tables* record) {
  if (code == KD_ACTION) return sentence_loop(record);
  if (main_parser) main_parser(code);
  kdparser(code, record);
  return true;
}

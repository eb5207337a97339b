// The n-best module (see nbest.h).
#include "nbest.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "compiled_grammar.h"
#include "dag_readers.h"
#include "decimal_text.h"
#include "for_semact.h"
#include "idag.h"
#include "kderr.h"
#include "kdmem.h"
#include "kdoptions.h"
#include "kdparse.h"
#include "kdspf.h"
#include "kdstr.h"
#include "kdstream.h"
#include "kdtime.h"
#include "kdtkn.h"
#include "nbest_context.h"
#include "varstr.h"

// The code that marks annotation tokens: the sentence-DAG reader's (0 while
// no annotation was read); a test may put its own in.
int (*nbest_SEMLEX_lahead)() = get_SEMLEX_lahead;

int nbest = 1;
XxY_header dedication_hd;
dedication_elem* dedication_list;
XH_header signatures_hd;

namespace {

const char ME[] = "nbest_semact";

// Options.
int cpk;                     // -cp: 0..5, -1 all levels
int contextual_proba_kind;   // level of the current pass
int beam;                    // -b (0: none)
double min_weight_arg = 1;   // -mw (1: none)
double fudge_factor = 1;     // -ff
bool is_print_nbest_trees, is_print_nbest_forest, is_filtering = true, is_output_nbest_value;
const char* best_weights_file_name;
FILE* best_weights_file;
long best_weights_line;

struct signet_elem {
  double weight;
  int signature;
  int next;
};

// Per Pij: its candidate count and its signposts.  A list of more than 63
// candidates keeps count / 64 signposts, elements that split it in about
// equal parts, each the first of its weight (the element before it weighs
// strictly more), so that an insertion can start at the last signpost of
// greater or equal weight.  Rebuilt when count / 64 changes or when the
// first signpost has become the head.
constexpr int SIGNPOST_SPAN = 64;
struct signet_attr {
  int count;      // candidates in the list
  int signposts;  // signposts in use: (Pij, 1) .. (Pij, signposts)
  int built_for;  // count / 64 when they were placed
};

// Per-pass tables (per-sentence memory; registered to read zero after an
// abandoned sentence).
struct pass_tables {
  bool is_allocated;
  char* fixed_tables;            // one block for every table that keeps its size
  int dedication_size;
  int* Aij_or_item2last_dedication;
  int* Aij_or_item2first_dedication;  // rank 1, read most
  KDBA fully_computed_Aij_or_item_set;
  double* Pij2one_best_local_weight;
  int* Aij_or_item2local_k;
  KDBA best_Pij_set;
  double* Tpq_item2weight;       // per outputG_rhs entry: its terminal weight...
  KDBA Tpq_item_is_computed;     // ...valid when its bit is set
  int* Tij2annotation;           // per Tij: the token of its annotation, 0 none...
  KDBA state_is_scanned;         // ...known for the Tij of the states whose bit is set
  int* Pij2signet;               // head of the candidate list (0: empty)
  signet_attr* Pij2attr;
  XxY_header Pijxsignpost_hd;    // (Pij, n) -> index in Pijxsignpost2signet
  int* Pijxsignpost2signet;      // the element that is the n-th signpost
  signet_elem* signet_elem_list; // 1-based pool
  int signet_top, signet_size, signet_free_list;
  int* local_stack;              // scratch: (signature) of successors
  double* local_weights;
  int local_top, local_size;
  int* sig_buffer;               // scratch: one signature being built
  int unit_vector_signature;
  int kept;                      // trees kept by the last pass
  // Levels 2-5: ranks per item (the outputG_rhs entry of an Aij in the
  // right side of its parent Pij; item 0 is the root, parent Pij 0).
  // Dedications are keyed (item, k) and hold a PijK, a (Pij, item) pair:
  // the Pij used in the item's context.  Candidate lists (Pij2signet,
  // Pij2attr, Pijxsignpost_hd) are keyed by the PijK at these levels.
  XxY_header PijxItem_hd;        // (Pij, item) -> PijK; PijK_orig (0, 0) first
  int PijK_orig;
  double* PijK2ctxt_weight;      // context weight of the PijK (1: unknown)
  int PijK_size;                 // entries of the PijK-indexed arrays
  int* item2PijKs_list;          // per item: offset in PijKs_stack, 0 none
  int* PijKs_stack;              // at an offset: count, then the PijK
  int PijKs_top, PijKs_size;
  int* item2cur_contextual_proba_kind;  // level of the table that weighed it
  KDBA Pij_is_weighed;           // Pij given their best weight by the walk
  KDBA erased_Pij_set;           // scratch of the filter
  int* bottom_up_order;          // levels 0-1: the Aij in the order the first pass ended them
  int bottom_up_count;
  bool forest_changed;           // the first pass erased some entry
  int node_nb;                   // Aij (levels 0-1) or items (2-5) the tables hold
  double best_Aij_local_weight;
  int best_Aij_Pij;
};
pass_tables T;

int max_Aij() { return spf.walk.max_Aij; }
int maxxprod() { return spf.outputG.maxxprod; }
spf_rhs_elem* RHS() { return spf.outputG.outputG_rhs; }
spf_lhs_elem* LHS() { return spf.outputG.outputG_lhs; }

void free_and_null(void* pointer_to_block) {
  void** p = static_cast<void**>(pointer_to_block);
  if (*p != nullptr) kdcont_free(*p);
  *p = nullptr;
}

void signpost_oflw(int, int new_size) {
  T.Pijxsignpost2signet = static_cast<int*>(
      kdcont_realloc(T.Pijxsignpost2signet, (static_cast<size_t>(new_size) + 1) * sizeof(int)));
}

// The PijK-indexed arrays follow PijxItem_hd (the candidate lists only
// exist when more than one tree is wanted).
void PijK_oflw(int, int new_size) {
  size_t old_n = static_cast<size_t>(T.PijK_size), new_n = static_cast<size_t>(new_size) + 1;
  T.PijK2ctxt_weight = static_cast<double*>(
      kdcont_recalloc(T.PijK2ctxt_weight, old_n * sizeof(double), new_n * sizeof(double)));
  if (T.Pij2signet != nullptr) {
    T.Pij2signet = static_cast<int*>(kdcont_recalloc(T.Pij2signet, old_n * sizeof(int), new_n * sizeof(int)));
    T.Pij2attr = static_cast<signet_attr*>(
        kdcont_recalloc(T.Pij2attr, old_n * sizeof(signet_attr), new_n * sizeof(signet_attr)));
  }
  T.PijK_size = static_cast<int>(new_n);
}

void dedication_oflw(int, int new_size) {
  dedication_list = static_cast<dedication_elem*>(
      kdcont_realloc(dedication_list, (static_cast<size_t>(new_size) + 1) * sizeof(dedication_elem)));
  T.dedication_size = new_size;
}

// Initial sizes in size_t, capped: the tables grow on demand, so a large -n
// costs only what the sentence's trees use, not a huge table up front.
int capped(size_t value, size_t cap) { return static_cast<int>(value < cap ? value : cap); }
constexpr size_t INITIAL_TABLE_CAP = 1u << 16;

// The tables of a pass that keep their size share one block: laid out once
// to size it, then again over it.  Those laid out first read zero; the
// last ones (`zeroed` bytes on) are written before they are read.
struct table_carver {
  char* base;
  size_t used;
  size_t zeroed;
  void end_of_zeroed() { zeroed = used; }
  template <class E>
  E* take(size_t count) {
    size_t at = used;
    used += (count * sizeof(E) + 15) & ~static_cast<size_t>(15);
    return base == nullptr ? nullptr : reinterpret_cast<E*>(base + at);
  }
  KDBA bits(int n) {
    KDBA a = take<KDBA_ELT>(static_cast<size_t>(kdba_words(n)) + 1);
    if (a != nullptr) a[0] = static_cast<KDBA_ELT>(n);
    return a;
  }
};

// The candidate lists' heads and counts grow with the PijK at levels 2-5.
bool signets_in_block(int n, bool items) { return n > 1 && !items; }

void lay_out_fixed_tables(table_carver& c, int n, bool items, size_t nodes, size_t P, size_t rhs) {
  const spf_outputG& g = spf.outputG;
  T.Aij_or_item2last_dedication = c.take<int>(nodes);
  T.Aij_or_item2first_dedication = c.take<int>(nodes);
  T.fully_computed_Aij_or_item_set = c.bits(static_cast<int>(nodes));
  T.Aij_or_item2local_k = c.take<int>(nodes);
  if (!items) T.bottom_up_order = c.take<int>(nodes);
  T.best_Pij_set = c.bits(static_cast<int>(P));
  T.erased_Pij_set = c.bits(static_cast<int>(P));
  T.Tpq_item_is_computed = c.bits(static_cast<int>(rhs));
  if (g.Txixj2Tij_hd.is_allocated) {
    T.Tij2annotation = c.take<int>(static_cast<size_t>(XxYxZ_top(g.Txixj2Tij_hd)) + 1);
    T.state_is_scanned = c.bits(idag.final_state + 1);
  }
  T.sig_buffer = c.take<int>(static_cast<size_t>(spf.compiledG.rhs_lgth_bound) + 2);
  if (items) {
    T.item2PijKs_list = c.take<int>(rhs);
    T.item2cur_contextual_proba_kind = c.take<int>(rhs);
    T.Pij_is_weighed = c.bits(static_cast<int>(P));
  }
  if (signets_in_block(n, items)) {
    T.Pij2signet = c.take<int>(P);
    T.Pij2attr = c.take<signet_attr>(P);
  }
  c.end_of_zeroed();
  T.Tpq_item2weight = c.take<double>(rhs);  // read where Tpq_item_is_computed says
  T.Pij2one_best_local_weight = c.take<double>(P);
}

void nbest_allocate(int n, int level) {
  contextual_proba_kind = level;
  if (mem_signature_mode) {
    KDPUSH_TOBERESET(T);
    KDPUSH_TOBERESET(dedication_hd);
    KDPUSH_TOBERESET(dedication_list);
    KDPUSH_TOBERESET(signatures_hd);
  }
  const spf_outputG& g = spf.outputG;
  size_t A = static_cast<size_t>(max_Aij()) + 1, P = static_cast<size_t>(g.maxxprod) + 1;
  size_t rhs = static_cast<size_t>(g.rhs_top) + static_cast<size_t>(g.maxxprod) + static_cast<size_t>(g.maxxnt) + 2;
  bool items = level >= 2;
  if (items) spf_fill_Pij2eval();
  size_t nodes = items ? rhs : A;  // Aij at levels 0-1, items above
  T = {};
  T.is_allocated = true;
  T.node_nb = static_cast<int>(nodes);
  table_carver sizing{nullptr, 0, 0};
  lay_out_fixed_tables(sizing, n, items, nodes, P, rhs);
  T.fixed_tables = static_cast<char*>(kdcont_malloc(sizing.used));
  memset(T.fixed_tables, 0, sizing.zeroed);
  table_carver carver{T.fixed_tables, 0, 0};
  lay_out_fixed_tables(carver, n, items, nodes, P, rhs);
  int bound = spf.compiledG.rhs_lgth_bound;

  size_t ded = static_cast<size_t>(g.maxxnt) * (static_cast<size_t>(n) / 200 + 2) + 1;
  XxY_alloc(&dedication_hd, "dedication_hd", capped(ded, INITIAL_TABLE_CAP), 1, 0, 0, dedication_oflw, nullptr);
  dedication_oflw(0, XxY_size(dedication_hd));
  size_t sigs = (static_cast<size_t>(n) / 1000 + 2) * static_cast<size_t>(g.maxxprod) + 1;
  XH_alloc(&signatures_hd, "signatures_hd", capped(sigs, INITIAL_TABLE_CAP), 1, bound / 4 + 1, nullptr, nullptr);
  for (int j = 0; j <= bound; j++) XH_push(signatures_hd, 1);
  XH_set(&signatures_hd, &T.unit_vector_signature);
  if (items) {
    T.PijKs_size = capped(2 * P + 2, INITIAL_TABLE_CAP);
    T.PijKs_stack = static_cast<int*>(kdcont_alloc(static_cast<size_t>(T.PijKs_size), sizeof(int)));
    T.PijKs_top = 1;
    XxY_alloc(&T.PijxItem_hd, "PijxItem_hd", capped(P + 1, INITIAL_TABLE_CAP), 1, 0, 0, PijK_oflw, nullptr);
    T.PijK_size = XxY_size(T.PijxItem_hd) + 1;
    T.PijK2ctxt_weight = static_cast<double*>(kdcont_alloc(static_cast<size_t>(T.PijK_size), sizeof(double)));
    XxY_set(&T.PijxItem_hd, 0, 0, &T.PijK_orig);
  }
  if (n > 1) {
    if (items) {
      T.Pij2signet = static_cast<int*>(kdcont_alloc(static_cast<size_t>(T.PijK_size), sizeof(int)));
      T.Pij2attr = static_cast<signet_attr*>(kdcont_alloc(static_cast<size_t>(T.PijK_size), sizeof(signet_attr)));
    }
    XxY_alloc(&T.Pijxsignpost_hd, "Pijxsignpost_hd", 256, 1, 0, 0, signpost_oflw, nullptr);
    signpost_oflw(0, XxY_size(T.Pijxsignpost_hd));
    T.signet_size = capped(2 * P, 1u << 24);
    // An element is written when it is taken.
    T.signet_elem_list =
        static_cast<signet_elem*>(kdcont_malloc((static_cast<size_t>(T.signet_size) + 1) * sizeof(signet_elem)));
    T.local_size = 2 * bound + 2;
    T.local_stack = static_cast<int*>(kdcont_alloc(static_cast<size_t>(T.local_size), sizeof(int)));
    T.local_weights = static_cast<double*>(kdcont_alloc(static_cast<size_t>(T.local_size), sizeof(double)));
  }
}

void nbest_free() {
  if (!T.is_allocated) return;
  free_and_null(&T.fixed_tables);
  if (T.PijK2ctxt_weight != nullptr) {  // levels 2-5
    if (T.Pij2signet != nullptr) {
      free_and_null(&T.Pij2signet);
      free_and_null(&T.Pij2attr);
    }
    XxY_free(&T.PijxItem_hd);
    free_and_null(&T.PijK2ctxt_weight);
    free_and_null(&T.PijKs_stack);
  }
  if (T.Pijxsignpost2signet != nullptr) XxY_free(&T.Pijxsignpost_hd);
  free_and_null(&T.Pijxsignpost2signet);
  free_and_null(&T.signet_elem_list);
  free_and_null(&T.local_stack);
  free_and_null(&T.local_weights);
  XxY_free(&dedication_hd);
  dedication_hd = {};
  free_and_null(&dedication_list);
  XH_free(&signatures_hd);
  signatures_hd = {};
  T = {};
}

// ---- weights ---------------------------------------------------------

double production_weight(int Pij) {
  if (contextual_proba_kind == 1) return 0;  // no extended-production weights in this build
  return logprob_tables->prod2logprobs[LHS()[Pij].prod];
}

// The annotation of the Tij (t, i, j) is the token that follows the first
// token of a transition from i to j carrying t, when that token is an
// annotation; the transitions and their tokens are taken in their order.
// The tokens of a state are looked at once per pass, for all its Tij: each
// (token, terminal) pair names the Tij it stands for, and the first pair
// of a Tij gives its annotation token, or none.
void scan_state_annotations(int i, int lahead) {
  kdba_1_bit(T.state_is_scanned, i);
  const XxYxZ_header& h = spf.outputG.Txixj2Tij_hd;
  for (int pq = idag_first_transition(i); pq < idag_first_transition(i + 1); pq++) {
    int j = idag_target(pq);
    if (j <= 0) continue;
    int count;
    const int* tokens = idag_tokens(pq, &count);
    for (int k = 0; k < count; k++) {
      int tok = tokens[k];
      if (tok <= 0 || tok > idag.token_to_terminal_list[0]) continue;
      const int* list = idag.token_terminal_lists + idag.token_to_terminal_list[tok];
      for (int m = 1; m <= list[0]; m++) {
        int Tij = XxYxZ_is_set(&h, -list[m], i, j);
        if (Tij <= 0 || T.Tij2annotation[Tij] != 0) continue;
        int annotation = -1;
        if (tok + 1 <= kdplocals.Mtok_no) {
          kdtoken* next = kdget_token(tok + 1);
          if (next != nullptr && next->code == lahead) annotation = tok + 1;
        }
        T.Tij2annotation[Tij] = annotation;
      }
    }
  }
}

// The annotation token of Tij T and the string of its text; false when T
// has none.
bool Tij_annotation(int T_nb, int* token_out, int* id_out) {
  int lahead = nbest_SEMLEX_lahead();
  if (lahead == 0 || idag.state_to_first_transition == nullptr || idag.token_to_terminal_list == nullptr) return false;
  if (T.Tij2annotation == nullptr) return false;
  const XxYxZ_header& h = spf.outputG.Txixj2Tij_hd;
  int i = XxYxZ_Y(h, T_nb), j = XxYxZ_Z(h, T_nb);
  if (i <= 0 || j <= 0 || i >= idag.final_state) return false;
  if (!kdba_bit_is_set(T.state_is_scanned, i)) scan_state_annotations(i, lahead);
  int tok = T.Tij2annotation[T_nb];
  if (tok <= 0) return false;
  *token_out = tok;
  *id_out = kdget_token(tok)->string_id;
  return true;
}

// log10 of a positive x, remembered: a sentence's annotations take few
// distinct values, and the same ones from sentence to sentence.  One entry
// per slot, the last x met there (0: none, never a positive x).
struct log10_entry {
  double x;
  double log10_x;
};
log10_entry log10_cache[512];

double cached_log10(double x) {
  uint64_t bits;
  memcpy(&bits, &x, sizeof bits);
  log10_entry& e = log10_cache[(bits * 0x9E3779B97F4A7C15ull) >> 55];
  if (e.x != x) {
    // A time-out's jump between these stores leaves the slot empty, never
    // an x with another x's logarithm.
    e.x = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    e.log10_x = log10(x);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    e.x = x;
  }
  return e.log10_x;
}

// log10 of the value of an annotation text of 1 to 16 bytes, by the text
// itself: the annotations of a run take few distinct texts, and a text met
// before needs neither reading as a number nor a logarithm.  One entry per
// slot, the last text met there (length 0: none).
constexpr size_t SHORT_TEXT = 16;
struct annotation_entry {
  uint64_t bytes[2];  // the text, zero-padded
  size_t length;
  double log10_x;
};
annotation_entry annotation_cache[1024];

struct short_text {
  uint64_t bytes[2];
  size_t length;
};

short_text short_text_of(const char* text, size_t length) {
  short_text s{{0, 0}, length};
  for (size_t k = 0; k < length; k++)
    s.bytes[k / 8] |= static_cast<uint64_t>(static_cast<unsigned char>(text[k])) << (8 * (k % 8));
  return s;
}

annotation_entry& annotation_slot(const short_text& s) {
  uint64_t h = (s.bytes[0] ^ (s.bytes[1] * 0xC2B2AE3D27D4EB4Full) ^ s.length) * 0x9E3779B97F4A7C15ull;
  return annotation_cache[h >> 54];
}

void remember_annotation(const short_text& s, double log10_x) {
  annotation_entry& e = annotation_slot(s);
  // A time-out's jump between these stores leaves the slot empty, never a
  // text with another text's logarithm.
  e.length = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  e.bytes[0] = s.bytes[0];
  e.bytes[1] = s.bytes[1];
  e.log10_x = log10_x;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  e.length = s.length;
}

// Terminal weight of the right-hand entry `item` (holding minus a Tij).
double get_Tpq_logprob(int item) {
  if (kdba_bit_is_set(T.Tpq_item_is_computed, item)) return T.Tpq_item2weight[item];
  int Tij = -RHS()[item].lispro;
  double w = 0;
  bool is_repair = spf.outputG.repair_Tij_set != nullptr && kdba_bit_is_set(spf.outputG.repair_Tij_set, Tij);
  int token = 0, id = 0;
  if (!is_repair && Tij_annotation(Tij, &token, &id)) {
    const char* text = kdstrget(id);
    size_t length = static_cast<size_t>(kdstrlen(id));
    short_text s{{0, 0}, 0};
    bool is_short = length >= 1 && length <= SHORT_TEXT;
    if (is_short) {
      s = short_text_of(text, length);
      const annotation_entry& e = annotation_slot(s);
      if (e.length == s.length && e.bytes[0] == s.bytes[0] && e.bytes[1] == s.bytes[1]) {
        w = e.log10_x * fudge_factor;
        T.Tpq_item2weight[item] = w;
        kdba_1_bit(T.Tpq_item_is_computed, item);
        return w;
      }
    }
    char* end = nullptr;
    double x;
    if (!decimal_text_value(text, &x)) {
      errno = 0;
      x = strtod(text, &end);
    }
    if ((end == nullptr || (end != text && *end == '\0')) && std::isfinite(x) && x > 0) {
      double log10_x = cached_log10(x);
      if (is_short) remember_annotation(s, log10_x);
      w = log10_x * fudge_factor;
    } else {
      const kdtoken* tok = kdget_token(token);
      source_coord where{tok->source_index.file_name, static_cast<unsigned long>(tok->source_index.line),
                         static_cast<unsigned long>(tok->source_index.column)};
      kderr_quote room;
      kderror(where, 1, "%sThe annotation \"%s\" is not a positive number: it adds no weight.", "Warning:\t",
              kderr_quoted(text, length, &room));
    }
  }
  T.Tpq_item2weight[item] = w;
  kdba_1_bit(T.Tpq_item_is_computed, item);
  return w;
}

int sig_elem(int signature, int j) { return XH_list_elem(signatures_hd, XH_X(signatures_hd, signature) + j); }

bool is_child(int B) { return B > 0 && B <= max_Aij() && !spf_is_special_Aij(B); }

// Ranks live on nodes: the Aij at levels 0-1, the items at levels 2-5.  A
// node's dedications name a key, the candidate-list owner: the Pij at levels
// 0-1, the PijK above.
bool is_item_level() { return contextual_proba_kind >= 2; }
int key_Pij(int key) { return is_item_level() ? XxY_X(T.PijxItem_hd, key) : key; }
int dedication_key(const dedication_elem& d) { return is_item_level() ? d.Pij : -d.Pij; }
// The node whose ranks the right-hand entry `item` (holding Aij B) uses.
int child_node(int item, int B) { return is_item_level() ? item : B; }

dedication_elem* node_dedication(int node, int k) {
  if (!T.is_allocated || node < 0 || node >= T.node_nb || k <= 0) return nullptr;
  int last = T.Aij_or_item2last_dedication[node];
  if (last == 0) return nullptr;
  if (dedication_list[last].k == k) return dedication_list + last;
  if (k > dedication_list[last].k) return nullptr;
  if (k == 1) return dedication_list + T.Aij_or_item2first_dedication[node];
  int index = XxY_is_set(&dedication_hd, node, k);
  return index == 0 ? nullptr : dedication_list + index;
}

// node_dedication(node, 1) for a node of the forest: its first dedication
// is rank 1.
dedication_elem* rank_1(int node) {
  return T.Aij_or_item2last_dedication[node] == 0 ? nullptr : dedication_list + T.Aij_or_item2first_dedication[node];
}

// Weight of a key under a signature: the production weight (levels 0-1) or
// the PijK's context weight (2-5), plus the terminal weights and the weights
// of the ranks the signature uses.
double Pij_weight(int key, int signature) {
  int Pij = key_Pij(key);
  double w = is_item_level() ? T.PijK2ctxt_weight[key] : production_weight(Pij);
  int j = 0;
  for (int item = LHS()[Pij].init_prod; RHS()[item].lispro != 0; item++, j++) {
    int X = RHS()[item].lispro;
    if (X < 0) {
      w += get_Tpq_logprob(item);
    } else if (is_child(X)) {
      int node = child_node(item, X);
      dedication_elem* d =
          signature == T.unit_vector_signature ? rank_1(node) : node_dedication(node, sig_elem(signature, j));
      if (d != nullptr) w += d->weight;
    }
  }
  return w;
}

int new_dedication(int node, int k, double weight, int key, int signature) {
  int index;
  XxY_set(&dedication_hd, node, k, &index);
  dedication_list[index] = {weight, is_item_level() ? key : -key, signature, k, T.Aij_or_item2last_dedication[node]};
  T.Aij_or_item2last_dedication[node] = index;
  if (k == 1) T.Aij_or_item2first_dedication[node] = index;
  if (is_item_level() && is_filtering) kdba_1_bit(T.best_Pij_set, key_Pij(key));
  return index;
}

int new_signet(double weight, int signature, int next);

// Rank 1 of `item`: numbers the PijK of its Aij's live Pij (in list order),
// weighs each in the item's context, backing off a level at a time while
// some weight is unknown; answers the item's best weight.
double set_item_weight_list(int item) {
  int f = ctxt_parent_Pij(item), B = RHS()[item].lispro;
  int level = ctxt_first_level(contextual_proba_kind, item);
  int count = 0;
  for (int e = spf_Aij_list_first(B); RHS()[e].lispro != 0; e++) {
    int p = RHS()[e].lispro;
    if (p > 0 && kdba_bit_is_set(T.Pij_is_weighed, p)) count++;
  }
  if (count == 0) return 0;
  if (T.PijKs_top + count + 1 > T.PijKs_size) {
    size_t size = 2 * (static_cast<size_t>(T.PijKs_size) + static_cast<size_t>(count) + 1);
    T.PijKs_stack = static_cast<int*>(kdcont_realloc(T.PijKs_stack, size * sizeof(int)));
    T.PijKs_size = static_cast<int>(size);
  }
  int base = T.PijKs_top;
  T.PijKs_top += count + 1;
  T.item2PijKs_list[item] = base;
  T.PijKs_stack[base] = count;
  int m = 0;
  for (int e = spf_Aij_list_first(B); RHS()[e].lispro != 0; e++) {
    int p = RHS()[e].lispro;
    if (p <= 0 || !kdba_bit_is_set(T.Pij_is_weighed, p)) continue;
    int K;
    XxY_set(&T.PijxItem_hd, p, item, &K);
    T.PijK2ctxt_weight[K] = 1;  // unknown
    T.PijKs_stack[base + ++m] = K;
  }
  int best_K = 0;
  double best = 0;
  for (;; level--) {
    bool unknown = false;
    for (m = 1; m <= count; m++) {
      int K = T.PijKs_stack[base + m];
      if (T.PijK2ctxt_weight[K] != 1) continue;
      int p = XxY_X(T.PijxItem_hd, K);
      double w;
      if (!ctxt_logprob(level, item, f, p, &w)) {
        unknown = true;
        continue;
      }
      T.PijK2ctxt_weight[K] = w;
      // w plus the Pij's best weight, summed in the order of the weight of a
      // signature, so that equal weights compare as at levels 0-1 and a
      // signature always gets the same weight.
      double candidate = Pij_weight(K, T.unit_vector_signature);
      if (best_K == 0 || candidate > best) {
        best_K = K;
        best = candidate;
      }
    }
    if (!unknown) break;
  }
  T.item2cur_contextual_proba_kind[item] = level;
  if (nbest > 1) {
    for (m = 1; m <= count; m++) {
      int K = T.PijKs_stack[base + m];
      T.Pij2signet[K] = new_signet(Pij_weight(K, T.unit_vector_signature), T.unit_vector_signature, 0);
      T.Pij2attr[K] = {1, 0, 0};
    }
  }
  new_dedication(item, 1, best, best_K, T.unit_vector_signature);
  return best;
}

// ---- candidate lists -------------------------------------------------

int new_signet(double weight, int signature, int next) {
  int e = T.signet_free_list;
  if (e != 0) {
    T.signet_free_list = T.signet_elem_list[e].next;
  } else {
    if (T.signet_top >= T.signet_size) {
      size_t size = static_cast<size_t>(T.signet_size) * 2;
      T.signet_elem_list = static_cast<signet_elem*>(kdcont_realloc(T.signet_elem_list, (size + 1) * sizeof(signet_elem)));
      T.signet_size = static_cast<int>(size);
    }
    e = ++T.signet_top;
  }
  T.signet_elem_list[e] = {weight, signature, next};
  return e;
}

int signpost(int Pij, int n) { return T.Pijxsignpost2signet[XxY_is_set(&T.Pijxsignpost_hd, Pij, n)]; }

void rebuild_signposts(int Pij) {
  signet_attr& a = T.Pij2attr[Pij];
  a.built_for = a.count / SIGNPOST_SPAN;
  a.signposts = 0;
  if (a.built_for == 0) return;
  const signet_elem* list = T.signet_elem_list;
  int part = (a.count + 1) / (a.built_for + 1);
  int prev = 0, e = T.Pij2signet[Pij], position = 1;
  for (int n = 1; n <= a.built_for && e != 0; n++) {
    while (e != 0 && position < n * part) {
      prev = e;
      e = list[e].next;
      position++;
    }
    while (e != 0 && prev != 0 && list[e].weight == list[prev].weight) {
      prev = e;
      e = list[e].next;
      position++;
    }
    if (e == 0) break;
    int index;
    XxY_set(&T.Pijxsignpost_hd, Pij, ++a.signposts, &index);
    T.Pijxsignpost2signet[index] = e;
    prev = e;
    e = list[e].next;
    position++;
  }
}

// Inserts after every candidate of greater or equal weight, unless one of
// them has the same signature.  A signature always gets the same weight, so
// a duplicate can only be among the candidates of equal weight: the scan
// may start at the last signpost that weighs at least `weight`, since every
// element before a signpost weighs strictly more than it.
//
// The place is held as the index of the element before it (0: the list's
// head), not as a pointer: taking a new element may move the pool.
void insert_signet(int Pij, double weight, int signature) {
  int before = 0;
  int e = T.Pij2signet[Pij];
  int low = 1, high = T.Pij2attr[Pij].signposts, start = 0;
  while (low <= high) {
    int middle = (low + high) / 2;
    int m = signpost(Pij, middle);
    if (T.signet_elem_list[m].weight >= weight) {
      start = m;
      low = middle + 1;
    } else {
      high = middle - 1;
    }
  }
  if (start != 0) {
    if (T.signet_elem_list[start].signature == signature) return;
    before = start;
    e = T.signet_elem_list[start].next;
  }
  while (e != 0 && T.signet_elem_list[e].weight >= weight) {
    if (T.signet_elem_list[e].signature == signature) return;
    before = e;
    e = T.signet_elem_list[e].next;
  }
  int added = new_signet(weight, signature, e);
  if (before == 0) {
    T.Pij2signet[Pij] = added;
  } else {
    T.signet_elem_list[before].next = added;
  }
  signet_attr& a = T.Pij2attr[Pij];
  if (++a.count / SIGNPOST_SPAN != a.built_for) rebuild_signposts(Pij);
}

// The head (the derivation just used) leaves Pij's list.
void remove_head_signet(int Pij) {
  int head = T.Pij2signet[Pij];
  if (head == 0) return;
  T.Pij2signet[Pij] = T.signet_elem_list[head].next;
  T.signet_elem_list[head].next = T.signet_free_list;
  T.signet_free_list = head;
  signet_attr& a = T.Pij2attr[Pij];
  a.count--;
  if (a.count / SIGNPOST_SPAN != a.built_for || (a.signposts > 0 && signpost(Pij, 1) == T.Pij2signet[Pij]))
    rebuild_signposts(Pij);
}

void local_push(int signature, double weight) {
  if (T.local_top >= T.local_size) {
    T.local_size *= 2;
    T.local_stack = static_cast<int*>(kdcont_realloc(T.local_stack, static_cast<size_t>(T.local_size) * sizeof(int)));
    T.local_weights =
        static_cast<double*>(kdcont_realloc(T.local_weights, static_cast<size_t>(T.local_size) * sizeof(double)));
  }
  T.local_stack[T.local_top] = signature;
  T.local_weights[T.local_top] = weight;
  T.local_top++;
}

// Rank k of node A (an Aij, or an item at levels 2-5), k being at most one
// above its highest rank.
//
// A rank already computed exists even when A is exhausted: a successor that
// raises a position to a rank its node has must not be lost because that
// node was exhausted by an earlier request.
bool Aij_or_item_kth_best(int A, int k) {
  int top_index = T.Aij_or_item2last_dedication[A];
  if (top_index == 0) return false;
  if (k <= dedication_list[top_index].k) return true;
  if (kdba_bit_is_set(T.fully_computed_Aij_or_item_set, A)) return false;
  int key = dedication_key(dedication_list[top_index]);
  int P = key_Pij(key);
  int sigma = dedication_list[top_index].signature;
  int base = T.local_top;
  int j = 0;
  for (int item = LHS()[P].init_prod; RHS()[item].lispro != 0; item++, j++) {
    int B = RHS()[item].lispro;
    if (!is_child(B)) continue;
    int r = sig_elem(sigma, j) + 1;
    if (!Aij_or_item_kth_best(child_node(item, B), r)) continue;
    int len = 0;
    for (int it = LHS()[P].init_prod; RHS()[it].lispro != 0; it++, len++) T.sig_buffer[len] = sig_elem(sigma, len);
    T.sig_buffer[j] = r;
    for (int m = 0; m < len; m++) XH_push(signatures_hd, T.sig_buffer[m]);
    int s;
    XH_set(&signatures_hd, &s);
    local_push(s, Pij_weight(key, s));
  }
  remove_head_signet(key);
  // Successors by decreasing weight, equal weights in position order.
  for (int a = base + 1; a < T.local_top; a++) {
    int s = T.local_stack[a];
    double w = T.local_weights[a];
    int b = a;
    for (; b > base && T.local_weights[b - 1] < w; b--) {
      T.local_stack[b] = T.local_stack[b - 1];
      T.local_weights[b] = T.local_weights[b - 1];
    }
    T.local_stack[b] = s;
    T.local_weights[b] = w;
  }
  for (int a = base; a < T.local_top; a++) insert_signet(key, T.local_weights[a], T.local_stack[a]);
  T.local_top = base;
  // The best head over A's keys (its Pij or its PijK), the first on ties.
  int best_key = 0;
  double best = 0;
  auto consider = [&best_key, &best](int candidate) {
    if (T.Pij2signet[candidate] == 0) return;
    double w = T.signet_elem_list[T.Pij2signet[candidate]].weight;
    if (best_key == 0 || w > best) {
      best_key = candidate;
      best = w;
    }
  };
  if (is_item_level()) {
    int list = T.item2PijKs_list[A];
    for (int m = 1; list != 0 && m <= T.PijKs_stack[list]; m++) consider(T.PijKs_stack[list + m]);
  } else {
    for (int item = spf_Aij_list_first(A); RHS()[item].lispro != 0; item++)
      if (RHS()[item].lispro > 0) consider(RHS()[item].lispro);
  }
  if (best_key == 0) {
    kdba_1_bit(T.fully_computed_Aij_or_item_set, A);
    return false;
  }
  new_dedication(A, k, best, best_key, T.signet_elem_list[T.Pij2signet[best_key]].signature);
  return true;
}

// ---- rank 1 ----------------------------------------------------------

// At levels 2-5 a Pij's best weight sums its terminal weights and its
// items' best weights; its production weighs in its parent's context.
int first_pass_item_Pij(int Pij) {
  double w = 0;
  for (int item = LHS()[Pij].init_prod; RHS()[item].lispro != 0; item++) {
    int X = RHS()[item].lispro;
    if (X < 0) {
      w += get_Tpq_logprob(item);
    } else if (is_child(X)) {
      w += set_item_weight_list(item);
    }
  }
  T.Pij2one_best_local_weight[Pij] = w;
  kdba_1_bit(T.Pij_is_weighed, Pij);
  return 1;
}

// At levels 0-1 a Pij's best weight is its weight with its children's
// rank 1; the best of an Aij's Pij so far is kept for its rank 1.
void first_pass_Pij(int Pij) {
  double w = Pij_weight(Pij, T.unit_vector_signature);
  if (T.best_Aij_Pij == 0 || w > T.best_Aij_local_weight) {
    T.best_Aij_local_weight = w;
    T.best_Aij_Pij = Pij;
  }
  if (nbest > 1) {
    T.Pij2signet[Pij] = new_signet(w, T.unit_vector_signature, 0);
    T.Pij2attr[Pij] = {1, 0, 0};
  }
  T.Pij2one_best_local_weight[Pij] = w;
}

// Rank 1 of A (levels 0-1): the best of its Pij the first pass weighed.
void dedicate_best_Pij(int A) {
  if (T.best_Aij_Pij != 0) {
    new_dedication(A, 1, T.best_Aij_local_weight, T.best_Aij_Pij, T.unit_vector_signature);
    if (is_filtering) kdba_1_bit(T.best_Pij_set, T.best_Aij_Pij);
  }
  T.best_Aij_local_weight = -1.7976931348623157e308;
  T.best_Aij_Pij = 0;
}

// The first pass: each valid Aij after all its children, each of its Pij
// weighed in list order.  At levels 0-1 the Aij come in the order a
// bottom-up walk ends them, which the filter uses again; the walk's
// erasures mark the forest improper, and it is made proper again once
// the Aij are weighed.
void first_pass(int root) {
  if (is_item_level()) {
    spf_topological_bottom_up_walk(root, first_pass_item_Pij, nullptr, nullptr);
    return;
  }
  T.bottom_up_count = spf_bottom_up_order(T.bottom_up_order);
  for (int m = 0; m < T.bottom_up_count; m++) {
    int A = T.bottom_up_order[m];
    for (int e = spf_Aij_list_first(A); RHS()[e].lispro != 0; e++)
      if (RHS()[e].lispro > 0) first_pass_Pij(RHS()[e].lispro);
    dedicate_best_Pij(A);
  }
  T.forest_changed = !spf.outputG.is_proper;
  if (T.forest_changed) spf_make_proper();
}

// ---- outputs ---------------------------------------------------------

void output_best_weights(long k, double weight) {
  if (best_weights_file == nullptr) {
    best_weights_file = kdstream_create(best_weights_file_name, true);
    if (best_weights_file == nullptr) kdtrap(ME, "output_best_weights (open best_weights file)");
  }
  fprintf(best_weights_file, "#%ld %ld %ld %f\n", ++best_weights_line, k, static_cast<long>(contextual_proba_kind),
          weight);
}

// The context whose table weighed `item`.
void print_ctxt(FILE* out, int item) { ctxt_print(out, item, T.item2cur_contextual_proba_kind[item]); }

const char* rank_suffix(long i) { return i == 1 ? "st" : i == 2 ? "nd" : i == 3 ? "rd" : "th"; }

void output_kth_best_tree(int A, int k) {
  dedication_elem* d = node_dedication(A, k);
  if (d == nullptr) return;
  int P = key_Pij(dedication_key(*d)), s = d->signature;
  double w = d->weight;
  if (is_item_level()) {
    print_ctxt(kdstdout, A);
    fputs("\n", kdstdout);
  }
  spf_print_iprod(kdstdout, P, "", "");
  fprintf(kdstdout, " total weight=%f\n", w);
  int j = 0;
  for (int item = LHS()[P].init_prod; RHS()[item].lispro != 0; item++, j++) {
    int B = RHS()[item].lispro;
    if (is_child(B)) output_kth_best_tree(child_node(item, B), sig_elem(s, j));
  }
}

// Raises the ranks the kept dedications of A use below them; with `stream`
// also prints them, highest rank first.
void mark_dedications(int A, FILE* stream) {
  int m = T.Aij_or_item2local_k[A];
  for (int r = stream ? m : 1; stream ? r >= 1 : r <= m; r += stream ? -1 : 1) {
    dedication_elem* d = node_dedication(A, r);
    if (d == nullptr) continue;
    int P = key_Pij(dedication_key(*d)), s = d->signature;
    if (stream == nullptr) kdba_1_bit(T.best_Pij_set, P);
    if (stream != nullptr) {
      fprintf(stream, "\t%ld: ", static_cast<long>(P));
      spf_print_Xpq(stream, LHS()[P].lhs);
      fputs(" = ", stream);
    }
    int j = 0;
    for (int item = LHS()[P].init_prod; RHS()[item].lispro != 0; item++, j++) {
      int B = RHS()[item].lispro;
      if (stream != nullptr) spf_print_Xpq(stream, B);
      if (!is_child(B)) continue;
      int rank = sig_elem(s, j);
      if (stream != nullptr) fprintf(stream, "[%ld] ", static_cast<long>(rank));
      int child = child_node(item, B);
      if (T.Aij_or_item2local_k[child] < rank) T.Aij_or_item2local_k[child] = rank;
    }
    if (stream != nullptr) fprintf(stream, "; weight = %f\n", d->weight);
  }
  if (stream != nullptr) fputs("\n", stream);
}

int keep_all(int) { return 1; }
int filter_pre_Aij(int A) {
  mark_dedications(A, nullptr);
  return 1;
}
int print_pre_Aij(int A) {
  mark_dedications(A, kdstdout);
  return 1;
}

// Each right-hand entry of a Pij: a Tij with its terminal weight, an item
// with its context and its kept dedications.
int print_Pij_items(int Pij) {
  for (int item = LHS()[Pij].init_prod; RHS()[item].lispro != 0; item++) {
    int X = RHS()[item].lispro;
    if (X < 0) {
      fputs(" in no context\t", kdstdout);
      spf_print_Xpq(kdstdout, X);
      fprintf(kdstdout, "weight=%f\n\n", get_Tpq_logprob(item));
    } else {
      print_ctxt(kdstdout, item);
      fputs("\n", kdstdout);
      mark_dedications(item, kdstdout);
    }
  }
  return 1;
}

// At levels 0-1 the kept Pij are found by a walk; at levels 2-5 every
// dedicated Pij joined best_Pij_set when its dedication was made.
//
// The walk visits each Aij after all its parents.  When the first pass left
// the forest as it was, the reverse of the order in which it ended the Aij
// is such an order too (it ended each Aij after all its children), over the
// same Aij, and it is used instead of a walk: raising the ranks is all the
// visits do, and the rank a child gets does not depend on the order of its
// parents.
void nbest_filter_forest() {
  int root = spf.outputG.root;
  if (!is_item_level()) {
    if (T.forest_changed) {
      spf_topological_top_down_walk(root, keep_all, filter_pre_Aij, nullptr);
    } else {
      for (int m = T.bottom_up_count - 1; m >= 0; m--) mark_dedications(T.bottom_up_order[m], nullptr);
    }
  }
  KDBA erase = T.erased_Pij_set;  // empty: spf_erase empties it again
  for (int p = 1; p <= maxxprod(); p++)
    if (!kdba_bit_is_set(T.best_Pij_set, p)) kdba_1_bit(erase, p);
  spf_erase(erase);
}

void nbest_print_forest(int root, long n) {
  fprintf(kdstdout, "\n************** #%ld best forest **************\n", n);
  if (is_item_level()) {
    print_ctxt(kdstdout, 0);
    fputs("\n", kdstdout);
    mark_dedications(0, kdstdout);
    spf_topological_top_down_walk(root, print_Pij_items, nullptr, nullptr);
    return;
  }
  spf_topological_top_down_walk(root, keep_all, print_pre_Aij, nullptr);
}

// One pass at `level` over the allocated tables; answers whether the root
// has a tree.
bool nbest_sem_pass_with_cpk(int root, int level) {
  contextual_proba_kind = level;
  T.best_Aij_local_weight = -1.7976931348623157e308;
  T.best_Aij_Pij = 0;
  // The weights of the forest's productions lie anywhere in the compiled
  // grammar's table: fetched ahead, they are in the cache when the first
  // pass weighs each Pij.
  if (!is_item_level() && contextual_proba_kind != 1) {
    const double* weights = logprob_tables->prod2logprobs;
    for (int p = 1; p <= spf.outputG.maxxprod; p++) __builtin_prefetch(weights + LHS()[p].prod);
  }
  first_pass(root);
  int top = root;  // the node of the root's ranks
  if (is_item_level()) {
    top = 0;
    set_item_weight_list(0);
  }
  dedication_elem* first = node_dedication(top, 1);
  if (first == nullptr) {
    T.kept = 0;
    return false;
  }
  double best = first->weight, last = best;
  if (best_weights_file_name != nullptr) output_best_weights(1, best);
  long n = 1;
  if (min_weight_arg == 1 || min_weight_arg <= best) {
    double threshold = beam > 0 ? best - log10(static_cast<double>(beam)) : 0;
    for (long k = 2; nbest >= 2 && k <= nbest; k++) {
      if (!Aij_or_item_kth_best(top, static_cast<int>(k))) break;
      double w = node_dedication(top, static_cast<int>(k))->weight;
      if (best_weights_file_name != nullptr) output_best_weights(k, w);
      if (beam > 0 && w < threshold) break;
      if (min_weight_arg != 1 && w < min_weight_arg) break;
      n = k;
      last = w;
    }
  }
  T.kept = static_cast<int>(n);
  if (is_print_nbest_trees) {
    for (long i = 1; i <= n; i++) {
      fprintf(kdstdout, "\n************** %ld%s best tree **************\n", i, rank_suffix(i));
      output_kth_best_tree(top, static_cast<int>(i));
    }
  }
  T.Aij_or_item2local_k[top] = static_cast<int>(n);
  if (is_filtering) nbest_filter_forest();
  if (is_print_nbest_forest) nbest_print_forest(root, n);
  if (is_output_nbest_value) fprintf(kdstdout, "best_weight = %f, exit at step %ld with weight = %f\n", best, n, last);
  if (is_print_time) {
    char label[160];
    snprintf(label, sizeof label, "\tN-Best (n = %ld, contextuality level %ld, best_weight = %f) (TRUE)", n,
             static_cast<long>(level), best);
    kdtime(1, label);
  }
  return true;
}

bool has_root() { return spf.outputG.root != 0 && spf.outputG.outputG_lhs != nullptr; }

varstr* vstr_usage;

bool read_int_option(int* i, int argc, char** argv, const char* name, int* value) {
  if (*i + 1 >= argc) {
    fprintf(kdstderr, "%s: an integer number must follow the \"%s\" option;\n", ME, name);
    return false;
  }
  // Not a number (or out of the int range): refused, not read as 0.
  const char* text = argv[++*i];
  char* rest;
  errno = 0;
  long v = strtol(text, &rest, 10);
  bool starts = (*text >= '0' && *text <= '9') || (*text == '-' && text[1] >= '0' && text[1] <= '9');
  if (!starts || *rest != '\0' || errno != 0 || v > INT_MAX || v < INT_MIN) {
    fprintf(kdstderr, "%s: \"%s\" must be a number ([-]digits);\n", ME, text);
    kdexit(KD_EXIT_BAD_ARGUMENT);
  }
  *value = static_cast<int>(v);
  return true;
}

// A count or a level past its option's bound ends the process with 6.
[[noreturn]] void refuse_range(const char* text, int high) {
  fprintf(kdstderr, "%s: \"%s\" must be a number from 0 to %d;\n", ME, text, high);
  kdexit(KD_EXIT_BAD_ARGUMENT);
}

bool read_double_option(int* i, int argc, char** argv, const char* name, double* value) {
  if (*i + 1 >= argc) {
    fprintf(kdstderr, "%s: a (floating) number must follow the \"%s\" option;\n", ME, name);
    return false;
  }
  // Every character read and a finite value: "abc", "1x" or "nan" is
  // refused, not read as 0.
  const char* text = argv[++*i];
  char* rest;
  errno = 0;
  double v = strtod(text, &rest);
  if (rest == text || *rest != '\0' || errno == ERANGE || !std::isfinite(v)) {
    fprintf(kdstderr, "%s: \"%s\" must be a number (floating);\n", ME, text);
    kdexit(KD_EXIT_BAD_ARGUMENT);
  }
  *value = v;
  return true;
}

}  // namespace

// ---- accessors ---------------------------------------------------------

int get_nbest() { return nbest; }
int get_cpk() { return cpk; }

// At levels 2-5 the ranks belong to items, not to Aij: no Aij has any.
dedication_elem* get_dedication_ptr(int Aij, int k) {
  if (!T.is_allocated || is_item_level() || Aij <= 0 || Aij > max_Aij()) return nullptr;
  return node_dedication(Aij, k);
}

int get_dedication_top(int Aij) {
  if (!T.is_allocated || is_item_level() || Aij <= 0 || Aij > max_Aij()) return 0;
  int last = T.Aij_or_item2last_dedication[Aij];
  return last == 0 ? 0 : dedication_list[last].k;
}

int nbest_root_node(int root_Aij) { return is_item_level() ? 0 : root_Aij; }
dedication_elem* nbest_node_dedication(int node, int k) { return node_dedication(node, k); }
int nbest_dedication_Pij(const dedication_elem* d) { return key_Pij(dedication_key(*d)); }
int nbest_child_node(int item, int B) { return child_node(item, B); }

namespace {
// Rank k of Aij, or at levels 2-5 of the root item.
dedication_elem* Aij_or_root_item_dedication(int Aij, int k, int level) {
  if (level >= 2 && is_item_level()) return node_dedication(0, k);
  return get_dedication_ptr(Aij, k);
}
}  // namespace

double nbest_get_weight(int Aij, int k, int level) {
  dedication_elem* d = Aij_or_root_item_dedication(Aij, k, level);
  return d == nullptr ? 0 : d->weight;
}

int nbest_get_Pij(int Aij, int k, int level) {
  dedication_elem* d = Aij_or_root_item_dedication(Aij, k, level);
  return d == nullptr ? 0 : key_Pij(dedication_key(*d));
}

int nbest_get_kept_tree_nb() { return T.is_allocated ? T.kept : 0; }

namespace {
void seek_tree(int A, int k, void (*callback)(int, double)) {
  dedication_elem* d = node_dedication(A, k);
  if (d == nullptr) return;
  int P = key_Pij(dedication_key(*d)), s = d->signature;
  callback(P, d->weight);
  int j = 0;
  for (int item = LHS()[P].init_prod; RHS()[item].lispro != 0; item++, j++) {
    int B = RHS()[item].lispro;
    if (is_child(B)) seek_tree(child_node(item, B), sig_elem(s, j), callback);
  }
}
}  // namespace

// At levels 2-5 the trees are those of the root item.
bool nbest_seek_kth_best_tree(int Aij, int k, void (*callback)(int Pij, double weight)) {
  int node = Aij;
  if (is_item_level()) {
    if (!T.is_allocated || Aij != spf.outputG.root) return false;
    node = 0;
  } else if (get_dedication_ptr(Aij, k) == nullptr) {
    return false;
  }
  if (node_dedication(node, k) == nullptr) return false;
  seek_tree(node, k, callback);
  return true;
}

bool nbest_perform(int Aij, int n, int b, int level, bool filtering) {
  int saved_n = nbest, saved_beam = beam, saved_cpk = cpk;
  bool saved_filtering = is_filtering;
  nbest = n;
  beam = b;
  cpk = level;
  is_filtering = filtering;
  nbest_free();
  nbest_allocate(nbest, level);
  bool ok = nbest_sem_pass_with_cpk(Aij, level < 0 ? 0 : level);
  nbest = saved_n;
  beam = saved_beam;
  cpk = saved_cpk;
  is_filtering = saved_filtering;
  return ok;
}

// ---- hooks -------------------------------------------------------------

void nbest_sem_init() {
  if (!has_root()) return;
  if (nbest <= 0) {
    if (is_print_time) {
      char label[48];
      snprintf(label, sizeof label, "\t%ld best (SKIPPED)", static_cast<long>(nbest));
      kdtime(1, label);
    }
    return;
  }
  if (cpk >= 0) nbest_allocate(nbest, cpk);
}

bool nbest_sem_pass() {
  if (nbest <= 0 || !has_root()) return false;
  int root = spf.outputG.root;
  if (cpk >= 0) return nbest_sem_pass_with_cpk(root, cpk);
  // Every level in turn; the last one's results stay for the later modules.
  bool ok = false;
  for (int level = 0; level <= CONTEXT_LEVEL_MAX; level++) {
    nbest_free();
    nbest_allocate(nbest, level);
    ok = nbest_sem_pass_with_cpk(root, level);
  }
  return ok;
}

void nbest_sem_final() { nbest_free(); }

void nbest_sem_close() {
  if (best_weights_file != nullptr) fclose(best_weights_file);
  best_weights_file = nullptr;
}

bool nbest_args_decode(int* i, int argc, char** argv) {
  const char* a = argv[*i];
  if (a[0] != '-' || a[1] == '\0') return false;
  const char* o = a + 1;
  auto is = [o](const char* s, const char* l) { return strcmp(o, s) == 0 || strcmp(o, l) == 0; };
  if (is("n", "nbest")) {
    int v;
    if (*i + 1 >= argc) return read_int_option(i, argc, argv, "nbest", &v);
    // A count from 0 (the module is skipped) to the cap; a negative or
    // malformed count used to give an empty or clipped list without a word.
    const char* text = argv[*i + 1];
    char* rest;
    errno = 0;
    long count = strtol(text, &rest, 10);
    if (*text < '0' || *text > '9' || *rest != '\0' || errno != 0 || count > NBEST_MAX) refuse_range(text, NBEST_MAX);
    ++*i;
    nbest = static_cast<int>(count);
    return true;
  }
  if (is("cp", "contextual_proba")) {
    if (*i + 1 >= argc) {
      fprintf(kdstderr, "%s: an integer number must follow the \"%s\" option;\n", ME, "contextual_proba");
      return false;
    }
    // A level in digits, 0 to 5, or "a", "al" or "all" for every level;
    // anything else is refused rather than taken as all levels or as 5.
    const char* v = argv[++*i];
    if (*v >= '0' && *v <= '9') {
      char* rest;
      errno = 0;
      long level = strtol(v, &rest, 10);
      if (*rest != '\0') {
        fprintf(kdstderr, "%s: \"%s\" must be a number (digits) or a[ll];\n", ME, v);
        kdexit(KD_EXIT_BAD_ARGUMENT);
      }
      if (level > CONTEXT_LEVEL_MAX || errno != 0) refuse_range(v, CONTEXT_LEVEL_MAX);
      cpk = static_cast<int>(level);
    } else if (*v == 'a' && strncmp(v, "all", strlen(v)) == 0) {
      cpk = -1;
    } else {
      fprintf(kdstderr, "%s: \"%s\" must be a number (digits) or a[ll];\n", ME, v);
      kdexit(KD_EXIT_BAD_ARGUMENT);
    }
    return true;
  }
  if (is("b", "beam")) return read_int_option(i, argc, argv, "beam", &beam);
  if (is("pnt", "print_nbest_trees")) return is_print_nbest_trees = true;
  if (is("pnf", "print_nbest_forest")) return is_print_nbest_forest = true;
  if (is("nf", "no_filter")) {
    is_filtering = false;
    return true;
  }
  if (is("obw", "output_best_weights")) {
    if (*i + 1 >= argc) {
      fprintf(kdstderr, "%s: a pathname must follow the \"%s\" option;\n", ME, "output_best_weights");
      return false;
    }
    best_weights_file_name = argv[++*i];
    kdstream_will_write(best_weights_file_name);
    return true;
  }
  if (is("mw", "min_weight")) return read_double_option(i, argc, argv, "min_weight", &min_weight_arg);
  if (is("on", "output_nbest_value")) return is_output_nbest_value = true;
  if (is("ff", "fudge_factor")) {
    if (*i + 1 >= argc) return read_double_option(i, argc, argv, "fudge_factor", &fudge_factor);
    // A factor whose weights could overflow (FUDGE_FACTOR_MAX) is refused
    // as a malformed one is: a weight of -inf or inf is no log probability.
    const char* text = argv[*i + 1];
    char* rest;
    errno = 0;
    double v = strtod(text, &rest);
    if (rest == text || *rest != '\0' || errno == ERANGE || !(std::fabs(v) <= FUDGE_FACTOR_MAX)) {
      fprintf(kdstderr, "%s: \"%s\" must be a number (floating) from %g to %g;\n", ME, text, -FUDGE_FACTOR_MAX,
              FUDGE_FACTOR_MAX);
      kdexit(KD_EXIT_BAD_ARGUMENT);
    }
    ++*i;
    fudge_factor = v;
    return true;
  }
  return false;
}

const char* nbest_args_usage() {
  return "\t\t-n #nbest, -nbest #nbest (default -nbest 1)\n"
         "\t\t-cp #kind|[a]ll, -contextual_proba #kind|[a]ll\n"
         "\t\t-b #beam, -beam #beam\n"
         "\t\t-pnt, -print_nbest_trees\n"
         "\t\t-pnf, -print_nbest_forest\n"
         "\t\t-nf, -no_filter\n"
         "\t\t-obw pathname, -output_best_weights pathname\n"
         "\t\t-mw weight, -min_weight weight\n"
         "\t\t-on, -output_nbest_value\n"
         "\t\t-ff factor, -fudge_factor factor\n";
}

const char* nbest_ME() { return ME; }

void nbest_semact() {
  nbest = 1;
  min_weight_arg = 1;
  fudge_factor = 1;
  cpk = 0;
  beam = 0;
  is_print_nbest_trees = is_print_nbest_forest = is_output_nbest_value = false;
  is_filtering = true;
  best_weights_file_name = nullptr;
  best_weights_line = 0;
  (void)vstr_usage;
  spf_install_compiled_grammar();
  if (logprob_tables->logprobs_prod_nb != spf.compiledG.prod_nb || logprob_tables->logprobs_nt_nb != spf.compiledG.nt_nb) {
    fputs("\nThe \"logprob\" values are out of date with respect to the current CFG specification.\n", kdstderr);
    kdexit(KD_EXIT_OUT_OF_DATE);
  }
  for_semact.init = nbest_sem_init;
  for_semact.pass = nbest_sem_pass;
  for_semact.final = nbest_sem_final;
  for_semact.close = nbest_sem_close;
  for_semact.args_decode = nbest_args_decode;
  for_semact.usage = nbest_args_usage;
  for_semact.name = nbest_ME;
}

// kdspf_walk.cpp: topological walks over the shared parse forest, restoring
// properness, the forest-state stack, tree counts, unfolding and listings.
//
// A walk visits each Aij once: top-down after all its parents (a count of
// the unvisited occurrences per Aij), bottom-up after all its children (a
// visited set, and an active set that detects cycles).  Each walk is
// O(live Pij + their right sides); making the forest proper is two walks
// and one pass over the Aij.  Erasing a Pij negates its entry in its Aij's
// list and clears is_proper; the walk entry points make the forest proper
// again before they return.
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "decimal_text.h"
#include "kderr.h"
#include "kdmem.h"
#include "kdoptions.h"
#include "kdspf.h"
#include "kdtime.h"


namespace {

spf_outputG& G() { return spf.outputG; }
spf_walk_record& W() { return spf.walk; }

// A child that the walks do not enter: a repair instance, or one above the
// walks' bound.
bool is_leaf(int B) { return B > W().max_Aij || spf_is_special_Aij(B); }

int list_first(int A) { return G().outputG_lhs[G().maxxprod + A].init_prod; }

void erase_entry(int k) {
  spf_rhs_elem& e = G().outputG_rhs[k];
  if (e.lispro > 0) {
    e.lispro = -e.lispro;
    G().is_proper = 0;
  }
}

// One child B of production entry k on a bottom-up walk.  A child met
// before erases the entry when it is on the walk's current path (a cycle)
// or was found invalid; a new child is walked by Walk, and erases the entry
// when it proves invalid.  Returns false when the entry was erased, so that
// the caller leaves the entry's other children.
template <bool (*Walk)(int)>
inline bool bottom_up_child(spf_walk_record& w, int B, int k) {
  if (kdba_bit_is_set(w.Aij_set, B)) {
    if (kdba_bit_is_set(w.active_Aij_set, B) || kdba_bit_is_set(w.invalid_Aij_set, B)) {
      erase_entry(k);
      return false;
    }
    return true;
  }
  kdba_1_bit(w.Aij_set, B);
  kdba_1_bit(w.active_Aij_set, B);
  bool ok = Walk(B);
  kdba_0_bit(w.active_Aij_set, B);
  if (!ok) {
    kdba_1_bit(w.invalid_Aij_set, B);
    erase_entry(k);
    return false;
  }
  return true;
}

KDBA fresh_set(KDBA s, int bits) {
  if (s == nullptr || static_cast<int>(s[0]) < bits) {
    if (s != nullptr) kdcont_free(s);
    return kdba_calloc(bits);
  }
  return kdba_empty(s);
}

// Empty visit sets for a walk that starts at A, with A already met and on
// the walk's path, and no previous instance.
void begin_walk_at(spf_walk_record& w, int A, int bits) {
  w.Aij_set = fresh_set(w.Aij_set, bits);
  w.active_Aij_set = fresh_set(w.active_Aij_set, bits);
  w.prev_td_Aij = w.prev_bu_Aij = 0;
  w.prev_Aij = 0;
  kdba_1_bit(w.Aij_set, A);
  kdba_1_bit(w.active_Aij_set, A);
}

bool walk_Aij(int a) {
  spf_walk_record& w = W();
  spf_rhs_elem* rhs = G().outputG_rhs;
  const spf_lhs_elem* lhs = G().outputG_lhs;
  int A = a > 0 ? a : -a;
  bool positive = a > 0;
  int first = list_first(A);
  int v = 1;
  if (w.td_Pij_pass != nullptr && positive) {
    bool any_live = false;
    for (int k = first; rhs[k].lispro != 0; k++)
      if (rhs[k].lispro > 0) any_live = true;
    w.cur_Aij = A;
    v = w.pre_Aij_pass != nullptr ? w.pre_Aij_pass(A) : 1;
    if (v <= 0) {
      for (int k = first; rhs[k].lispro != 0; k++)
        if (rhs[k].lispro > 0) rhs[k].prolis = v;
    } else {
      bool some_pos = false, some_zero = false;
      for (int k = first; rhs[k].lispro != 0; k++) {
        if (rhs[k].lispro <= 0) continue;
        w.cur_Pij = rhs[k].lispro;
        w.prev_Aij = w.prev_td_Aij;
        int r = w.td_Pij_pass(rhs[k].lispro);
        rhs[k].prolis = r;
        w.prev_td_Aij = A;
        if (r > 0) some_pos = true;
        if (r == 0) some_zero = true;
      }
      v = some_pos ? 1 : some_zero ? 0 : -1;
    }
    if (w.post_Aij_pass != nullptr) {
      int r = w.post_Aij_pass(A, v > 0);
      if (v > 0 && r < 0) {
        for (int k = first; rhs[k].lispro != 0; k++)
          if (rhs[k].lispro > 0) rhs[k].prolis = -1;
        v = -1;
      }
    }
    if (!any_live) return false;
  }
  bool valid = false;
  for (int k = first; rhs[k].lispro != 0; k++) {
    int p = rhs[k].lispro;
    if (p <= 0) continue;
    bool td = w.td_Pij_pass != nullptr;
    int result = td && positive ? rhs[k].prolis : 1;
    if (td && positive && result < 0) erase_entry(k);
    for (int c = lhs[p].init_prod; rhs[c].lispro != 0; c++) {
      int B = rhs[c].lispro;
      if (B < 0 || is_leaf(B)) continue;
      if (td) {
        if (positive && result > 0) kdba_1_bit(w.Aij_set, B);
        if (--w.Aij2parent_nb[B] == 0) {
          if (!walk_Aij(kdba_bit_is_set(w.Aij_set, B) ? B : -B)) erase_entry(k);
        }
      } else if (!bottom_up_child<walk_Aij>(w, B, k)) {
        break;
      }
    }
    if (rhs[k].lispro > 0) valid = true;
  }
  int value = (v <= 0 || valid) ? v : -1;
  if (w.bu_Pij_pass != nullptr && positive && value > 0) {
    w.cur_Aij = A;
    bool success = false;
    int r = w.pre_Aij_pass != nullptr ? w.pre_Aij_pass(A) : 1;
    if (r < 0) {
      for (int k = first; rhs[k].lispro != 0; k++) erase_entry(k);
    } else if (r != 1) {
      success = true;
    } else {
      for (int k = first; rhs[k].lispro != 0; k++) {
        if (rhs[k].lispro <= 0) continue;
        w.cur_Pij = rhs[k].lispro;
        w.prev_Aij = w.prev_bu_Aij;
        int s = w.bu_Pij_pass(rhs[k].lispro);
        w.prev_bu_Aij = A;
        if (s < 0)
          erase_entry(k);
        else
          success = true;
      }
    }
    if (w.post_Aij_pass != nullptr) {
      int s = w.post_Aij_pass(A, success);
      if (success && s < 0) {
        for (int k = first; rhs[k].lispro != 0; k++) erase_entry(k);
        success = false;
      }
    }
    return success;
  }
  if (w.bu_Pij_pass != nullptr && w.td_Pij_pass == nullptr) return value > 0;
  return value >= 0;
}

// Occurrences of every Aij below `top` in live Pij, for a top-down walk
// that does not start at the root.
void count_parents_below(int top) {
  spf_walk_record& w = W();
  memset(w.Aij2parent_nb, 0, sizeof(int) * (static_cast<size_t>(w.max_Aij) + 1));
  if (w.Aij_stack == nullptr) w.Aij_stack = static_cast<int*>(kdcont_alloc(static_cast<size_t>(w.max_Aij) + 2, sizeof(int)));
  int sp = 0;
  w.Aij_stack[++sp] = top;
  while (sp > 0) {
    int A = w.Aij_stack[sp--];
    for (int k = list_first(A); G().outputG_rhs[k].lispro != 0; k++) {
      int p = G().outputG_rhs[k].lispro;
      if (p <= 0) continue;
      for (int c = G().outputG_lhs[p].init_prod; G().outputG_rhs[c].lispro != 0; c++) {
        int B = G().outputG_rhs[c].lispro;
        if (B < 0 || is_leaf(B)) continue;
        if (w.Aij2parent_nb[B]++ == 0 && B != top) w.Aij_stack[++sp] = B;
      }
    }
  }
}

bool spf_call_walk_core(int Aij) {
  spf_walk_record& w = W();
  int bits = w.max_Aij + 1;
  w.invalid_Aij_set = fresh_set(w.invalid_Aij_set, bits);
  if (w.td_Pij_pass != nullptr) {
    if (w.Aij2parent_nb == nullptr) w.Aij2parent_nb = static_cast<int*>(kdcont_alloc(static_cast<size_t>(bits), sizeof(int)));
    if (Aij == G().root)
      memcpy(w.Aij2parent_nb, G().Aij2occ_nb, sizeof(int) * static_cast<size_t>(bits));
    else
      count_parents_below(Aij);
  }
  begin_walk_at(w, Aij, bits);
  bool ok = walk_Aij(Aij);
  kdba_0_bit(w.active_Aij_set, Aij);
  return ok;
}

bool spf_call_walk(int Aij) {
  if (G().root == 0 || Aij <= 0) return false;
  bool ok = spf_call_walk_core(Aij);
  if (!G().is_proper) return spf_make_proper();
  return ok;
}

void install(int (*td)(int), int (*bu)(int), int (*pre)(int), int (*post)(int, bool)) {
  W().td_Pij_pass = td;
  W().bu_Pij_pass = bu;
  W().pre_Aij_pass = pre;
  W().post_Aij_pass = post;
}

int keep_Pij(int) { return 0; }

int proper_post(int A, bool ok) {
  if (ok) {
    kdba_0_bit(W().invalid_Aij_set, A);
    return 1;
  }
  kdba_1_bit(W().invalid_Aij_set, A);
  return -1;
}

// Walks of their own, for the tree count and for the order of the Aij: the
// same visits and erasures as walk_Aij with only a bottom-up pass, without
// the calls through the pass pointers, and with a visit state per Aij in
// bytes.
//
// Their tables live for the run, grown to the largest forest met, and a
// walk clears the part it uses.  The tree count's hold the counts of the Pij
// and of the Aij (outputG's Pij2tree_nb and Aij2tree_nb point at them while
// the forest lives), the visit states and a mark per Tij; the order's, the
// visit states alone.
enum visit_state : unsigned char { unseen, on_path, walked_valid, walked_invalid, leaf_met };

struct kept_tables {
  char* block;
  size_t bytes;
};
kept_tables count_tables, order_tables;

// A block of at least `bytes` from t.  A time-out's jump while it grows
// loses at most a block: t never names a freed block, nor more bytes than
// its block has.
char* kept_block(kept_tables& t, size_t bytes) {
  if (bytes > t.bytes) {
    // At least doubled, and never short of the bytes asked for.
    size_t size = bytes > 2 * t.bytes ? bytes : 2 * t.bytes;
    char* fresh = static_cast<char*>(kdrun_alloc(size, 1));
    char* old = t.block;
    t.bytes = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    t.block = fresh;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    t.bytes = size;
    if (old != nullptr) kdrun_free(old);
  }
  return t.block;
}

// Entries of the visit states: a leaf child may lie above max_Aij.
size_t visit_states() {
  int max_Aij = W().max_Aij;
  return static_cast<size_t>(G().maxxnt > max_Aij ? G().maxxnt : max_Aij) + 1;
}

// The right side of a Pij: rhs[first .. end - 1].
struct right_side {
  const spf_rhs_elem* rhs;
  int first, end;
};

// The bottom-up walk from A, which is on the walk's path.  A child on the
// path (a cycle) or found invalid erases the Pij's entry; a new child is
// walked first.  The walk w does its work at these steps, with a frame of
// its own for each Aij:
//   entry(f)               a live entry of A starts;
//   child(f, B)            B, one of its children, is walked and valid;
//   keep(f, p, right)      the entry of Pij p stays (its right side is
//                          right.first .. right.end - 1 of rhs);
//   end(f, A, valid)       A's entries are done.
// True when A keeps a Pij.
template <class Walk>
bool bottom_up_Aij(Walk& w, int A) {
  spf_outputG& g = G();
  spf_rhs_elem* rhs = g.outputG_rhs;
  const spf_lhs_elem* lhs = g.outputG_lhs;
  typename Walk::frame f{};
  bool valid = false;
  for (int k = list_first(A); rhs[k].lispro != 0; k++) {
    int p = rhs[k].lispro;
    if (p <= 0) continue;
    w.entry(f);
    int first = lhs[p].init_prod, e = first;
    for (; rhs[e].lispro != 0; e++) {
      int B = rhs[e].lispro;
      if (B < 0 || is_leaf(B)) continue;
      visit_state s = w.state[B];
      if (s == unseen) {
        w.state[B] = on_path;
        s = bottom_up_Aij(w, B) ? walked_valid : walked_invalid;
        w.state[B] = s;
      }
      if (s != walked_valid) break;
      w.child(f, B);
    }
    if (rhs[e].lispro != 0) {
      erase_entry(k);
      continue;
    }
    valid = true;
    w.keep(f, p, right_side{rhs, first, e});
  }
  w.end(f, A, valid);
  return valid;
}

// The walk from the root; the forest is left as its erasures made it.
template <class Walk>
void bottom_up_walk(Walk& w) {
  int root = G().root;
  w.state[root] = on_path;
  w.state[root] = bottom_up_Aij(w, root) ? walked_valid : walked_invalid;
}

// The tree count, with the forest's signature counts on request.  The
// children of an entry are final once walked, so its product is made as
// they are met.  A Pij's count is the running sum of the products in its
// Aij's list, in list order, and an Aij's count the whole sum.
template <bool Signature>
struct count_walk {
  struct frame {
    double total, product;
  };
  double* Pij_count;
  double* Aij_count;
  visit_state* state;
  unsigned char* Tij_mark;
  // The signature: distinct Aij and Tij of the counted Pij, their number,
  // and their sizes (1 + the length of the right side).
  long Aij_nb, Tij_nb, Pij_nb, size;

  void entry(frame& f) { f.product = 1; }
  void child(frame& f, int B) { f.product *= Aij_count[B]; }
  void keep(frame& f, int p, right_side right) {
    f.total += f.product;
    Pij_count[p] = f.total;
    if (Signature) sign_Pij(right);
  }
  void end(frame& f, int A, bool valid) {
    Aij_count[A] = f.total;
    // Its Pij name it, and the valid children among theirs are counted
    // here as they prove valid.
    if (Signature && valid) Aij_nb++;
  }
  // The signature's share of a counted Pij: its terminals and its leaf
  // children.
  void sign_Pij(right_side right) {
    Pij_nb++;
    size += 1 + (right.end - right.first);
    for (int e = right.first; e < right.end; e++) {
      int X = right.rhs[e].lispro;
      if (X < 0) {
        if (Tij_mark[-X] == 0) {
          Tij_mark[-X] = 1;
          Tij_nb++;
        }
      } else if (is_leaf(X) && state[X] != leaf_met) {
        state[X] = leaf_met;
        Aij_nb++;
      }
    }
  }
};

// The valid Aij in the order the walk ends them.
struct order_walk {
  struct frame {};
  visit_state* state;
  int* order;
  int count;

  void entry(frame&) {}
  void child(frame&, int) {}
  void keep(frame&, int, right_side) {}
  void end(frame&, int A, bool valid) {
    if (valid) order[count++] = A;
  }
};

// The count as the signature prints it: "%.f" below 1e9 trees, "%e" from
// there on; 0 when it is left to printf.
int tree_count_text(double count, char* out) {
  if (count < 1e9) {
    if (count >= 0 && !std::signbit(count) && count == static_cast<double>(static_cast<long>(count)))
      return long_text(static_cast<long>(count), out);
    return 0;
  }
  return exp6_text(count, out);
}

// The tree count of the forest (0 without a root) in outputG's tables, and
// the signature's counts in c; the forest is proper again afterwards.
template <bool Signature>
double count_trees(count_walk<Signature>& c) {
  spf_outputG& g = G();
  c = count_walk<Signature>{};
  if (g.root == 0) return 0;
  size_t P = static_cast<size_t>(g.maxxprod) + 1, A = static_cast<size_t>(W().max_Aij) + 1;
  size_t states = visit_states();
  size_t Tijs = Signature ? static_cast<size_t>(-g.minus_Tij_nb) + 1 : 0;
  size_t bytes = (P + A) * sizeof(double) + states + Tijs;
  char* block = kept_block(count_tables, bytes);
  memset(block, 0, bytes);
  c.Pij_count = reinterpret_cast<double*>(block);
  c.Aij_count = c.Pij_count + P;
  c.state = reinterpret_cast<visit_state*>(c.Aij_count + A);
  c.Tij_mark = reinterpret_cast<unsigned char*>(c.state + states);
  g.Pij2tree_nb = c.Pij_count;
  g.Aij2tree_nb = c.Aij_count;
  bottom_up_walk(c);
  if (!g.is_proper) spf_make_proper();
  return c.Aij_count[g.root];
}

}  // namespace

int spf_bottom_up_order(int* order) {
  if (G().root == 0) return 0;
  size_t states = visit_states();
  order_walk w{reinterpret_cast<visit_state*>(kept_block(order_tables, states)), order, 0};
  memset(w.state, 0, states);
  bottom_up_walk(w);
  return w.count;
}

namespace {

FILE* listing_stream;
int print_Pij(int Pij) {
  spf_print_iprod(listing_stream, Pij, "", "\n");
  return 1;
}
int print_Pij_keep(int Pij) {
  spf_print_iprod(listing_stream, Pij, "", "\n");
  return 0;
}

bool print_tree_Pij(int Pij, int) {
  spf_print_iprod(kdstdout, Pij, "", "\n");
  return true;
}

}  // namespace

bool spf_topological_walk(int Aij, int (*td_Pij_pass)(int), int (*bu_Pij_pass)(int)) {
  install(td_Pij_pass, bu_Pij_pass, nullptr, nullptr);
  return spf_call_walk(Aij);
}

bool spf_topological_top_down_walk(int Aij, int (*td_Pij_pass)(int), int (*pre_Aij_pass)(int),
                                   int (*post_Aij_pass)(int, bool)) {
  install(td_Pij_pass, nullptr, pre_Aij_pass, post_Aij_pass);
  return spf_call_walk(Aij);
}

bool spf_topological_bottom_up_walk(int Aij, int (*bu_Pij_pass)(int), int (*pre_Aij_pass)(int),
                                    int (*post_Aij_pass)(int, bool)) {
  install(nullptr, bu_Pij_pass, pre_Aij_pass, post_Aij_pass);
  return spf_call_walk(Aij);
}

bool spf_make_proper() {
  spf_outputG& g = G();
  spf_walk_record& w = W();
  int root = g.root;
  if (root == 0) return false;
  install(nullptr, keep_Pij, nullptr, proper_post);
  bool ok = spf_call_walk_core(root);
  if (ok) kdba_0_bit(w.invalid_Aij_set, root);
  int bits = w.max_Aij + 1;
  memset(g.Aij2occ_nb, 0, sizeof(int) * static_cast<size_t>(bits));
  if (w.Aij_stack == nullptr) w.Aij_stack = static_cast<int*>(kdcont_alloc(static_cast<size_t>(bits) + 1, sizeof(int)));
  int sp = 0;
  w.Aij_stack[++sp] = root;
  bool root_kept = false;
  while (sp > 0) {
    int A = w.Aij_stack[sp--];
    for (int k = list_first(A); g.outputG_rhs[k].lispro != 0; k++) {
      int p = g.outputG_rhs[k].lispro;
      if (p <= 0) continue;
      bool bad = false;
      for (int c = g.outputG_lhs[p].init_prod; g.outputG_rhs[c].lispro != 0; c++) {
        int B = g.outputG_rhs[c].lispro;
        if (B > 0 && !is_leaf(B) && kdba_bit_is_set(w.invalid_Aij_set, B)) bad = true;
      }
      if (bad) {
        erase_entry(k);
        continue;
      }
      if (A == root) root_kept = true;
      for (int c = g.outputG_lhs[p].init_prod; g.outputG_rhs[c].lispro != 0; c++) {
        int B = g.outputG_rhs[c].lispro;
        if (B <= 0 || B == root) continue;
        if (++g.Aij2occ_nb[B] == 1 && !is_leaf(B)) w.Aij_stack[++sp] = B;
      }
    }
  }
  for (int A = root_kept ? 2 : 1; A <= w.max_Aij; A++) {
    if (g.Aij2occ_nb[A] != 0 || (A == root && root_kept)) continue;
    for (int k = list_first(A); g.outputG_rhs[k].lispro != 0; k++) erase_entry(k);
  }
  g.is_proper = 1;
  return ok;
}

bool spf_erase(KDBA Pij_set) {
  spf_outputG& g = G();
  bool erased = false;
  for (int p = -1; (p = kdba_scan(Pij_set, p)) >= 0;) {
    if (p > g.maxxprod) break;
    int A = g.outputG_lhs[p].lhs;
    for (int k = list_first(A); g.outputG_rhs[k].lispro != 0; k++) {
      int q = g.outputG_rhs[k].lispro;
      if (q > 0 && kdba_bit_is_set(Pij_set, q)) {
        erase_entry(k);
        erased = true;
      }
      int aq = q > 0 ? q : -q;
      if (aq <= static_cast<int>(Pij_set[0]) - 1) kdba_0_bit(Pij_set, aq);
    }
  }
  kdba_empty(Pij_set);
  if (!erased) return true;
  return spf_make_proper();
}

void spf_push_status() {
  spf_outputG& g = G();
  spf_walk_record& w = W();
  w.status_set = fresh_set(w.status_set, g.maxxprod + 1);
  for (int A = 1; A <= w.max_Aij; A++) {
    if (spf_is_special_Aij(A)) continue;
    for (int k = list_first(A); g.outputG_rhs[k].lispro != 0; k++)
      if (g.outputG_rhs[k].lispro > 0) kdba_1_bit(w.status_set, g.outputG_rhs[k].lispro);
  }
}

void spf_pop_status() {
  spf_outputG& g = G();
  spf_walk_record& w = W();
  if (w.status_set == nullptr) return;
  for (int A = 1; A <= w.max_Aij; A++) {
    if (spf_is_special_Aij(A)) continue;
    for (int k = list_first(A); g.outputG_rhs[k].lispro != 0; k++) {
      int p = -g.outputG_rhs[k].lispro;
      if (p <= 0 || !kdba_bit_is_set(w.status_set, p)) continue;
      g.outputG_rhs[k].lispro = p;
      for (int c = g.outputG_lhs[p].init_prod; g.outputG_rhs[c].lispro != 0; c++) {
        int B = g.outputG_rhs[c].lispro;
        if (B > 0 && !spf_is_special_Aij(B)) g.Aij2occ_nb[B]++;
      }
    }
  }
}

void spf_save_status(KDBA set) { kdba_copy(set, W().status_set); }
void spf_restore_status(KDBA set) { kdba_copy(W().status_set, set); }

bool spf_tree_count(double* count) {
  count_walk<false> c;
  *count = count_trees<false>(c);
  return G().root != 0;
}

double spf_print_signature(FILE* stream, const char* text) {
  spf_outputG& g = G();
  count_walk<true> c;
  double count = count_trees<true>(c);
  // The line as printf's "%s(|N|=%ld, |T|=%ld, |P|=%ld, S=%ld, |outpuG|=%ld,
  // TreeCount=%.f)" writes it, or with "%e" from 1e9 trees on.
  char line[256];
  char* at = line;
  size_t text_length = strlen(text);
  if (text_length < 64) {
    memcpy(at, text, text_length);
    at += text_length;
  } else {
    fputs(text, stream);
  }
  auto put = [&at](const char* s, long v) {
    size_t n = strlen(s);
    memcpy(at, s, n);
    at += n;
    at += long_text(v, at);
  };
  put("(|N|=", c.Aij_nb);
  put(", |T|=", c.Tij_nb);
  put(", |P|=", c.Pij_nb);
  put(", S=", g.root);
  put(", |outpuG|=", c.size);
  memcpy(at, ", TreeCount=", 12);
  at += 12;
  int n = tree_count_text(count, at);
  if (n == 0) {
    fwrite(line, 1, static_cast<size_t>(at - line), stream);
    if (count < 1e9)
      fprintf(stream, "%.f)\n", count);
    else
      fprintf(stream, "%e)\n", count);
    return count;
  }
  at += n;
  *at++ = ')';
  *at++ = '\n';
  fwrite(line, 1, static_cast<size_t>(at - line), stream);
  return count;
}

int spf_print_tree_count() {
  spf_print_signature(kdstdout, "Shared Parse Forest = ");
  if (is_print_time) kdtime(1, "\tPrint Tree Count");
  return 1;
}

bool spf_dag2tree(unsigned long k, int A, bool (*callback)(int Pij, int Aij)) {
  spf_outputG& g = G();
  double before = 0;
  for (int e = list_first(A); g.outputG_rhs[e].lispro != 0; e++) {
    int p = g.outputG_rhs[e].lispro;
    if (p <= 0) continue;
    if (g.Pij2tree_nb[p] <= static_cast<double>(k)) {
      before = g.Pij2tree_nb[p];
      continue;
    }
    k -= static_cast<unsigned long>(before);
    for (int c = g.outputG_lhs[p].init_prod; g.outputG_rhs[c].lispro != 0; c++) {
      int B = g.outputG_rhs[c].lispro;
      if (B < 0 || is_leaf(B)) continue;
      double m = g.Aij2tree_nb[B];
      if (m > 4294967295.0)
        kdtrap("kdspf_mngr",
               "spf_dag2tree (this function can not be called on a forest containing more than ULONG_MAX trees)");
      unsigned long mm = static_cast<unsigned long>(m);
      if (mm == 0) return false;
      if (!spf_dag2tree(k % mm, B, callback)) return false;
      k /= mm;
    }
    return callback(p, A);
  }
  return false;
}

bool spf_unfold() {
  double count = 0;
  spf_tree_count(&count);
  if (G().root == 0) {
    fputs("\nThe parse forest is empty.\n", kdstdout);
    return false;
  }
  for (unsigned long i = 0; static_cast<double>(i) < count; i++) {
    fprintf(kdstdout, "\nParse tree #%lu\n", i);
    spf_dag2tree(i, G().root, print_tree_Pij);
  }
  return true;
}

void spf_print_bu_forest(FILE* stream, int Aij) {
  listing_stream = stream;
  spf_topological_walk(Aij, nullptr, print_Pij_keep);
}

bool spf_print_td_forest(FILE* stream, int Aij) {
  listing_stream = stream;
  return spf_topological_walk(Aij, print_Pij, nullptr);
}

// Comb-vector dictionaries: lookup, builder, release and generated source.
#include "dico.h"

#include <algorithm>
#include <climits>
#include <map>
#include <vector>

#include "kdc_to_str.h"
#include "kderr.h"
#include "kdmem.h"
#include "kdutil.h"

namespace {
// The lookup, over any way of fetching the next symbol; the string and word
// forms inline their fetch, which keeps an indirect call out of the loop.
template <class Fetch>
inline int comb_seek(const kddfa_comb* comb, Fetch next, int* length) {
  // Walks the automaton from init_base. A slot packs a class tag in its low bits, then a stop bit,
  // then a value. Tag 0 at a state's base holds its own identifier or tail, tag 1 the tail of a
  // final state, tag 2 the link to a shared row, and higher tags are character transitions.
  // *length counts the symbols still unread, and a negative count answers 0 without reading any.
  if (*length < 0) return 0;
  const int shift = comb->base_shift;
  int base = comb->init_base >> shift;
  // max 0 marks the empty comb, whose vector has a single slot, so no state may be probed there.
  if (comb->max == 0) return *length == 0 ? base : 0;
  const KDUINT* slot = comb->comb_vector;
  const unsigned char* char2class = comb->char2class;
  const KDUINT mask = static_cast<KDUINT>(comb->class_mask);
  const KDUINT stop = static_cast<KDUINT>(comb->stop_mask);
  int len = *length;
  int tail = 0, best = 0, best_left = 0;
  for (;;) {
    KDUINT h = slot[base];
    // The base slot belongs to this state only when its tag is 0. A state that is neither final
    // nor has a tail may see another state's transition here, and that one carries a non-zero tag.
    if (h != 0 && (h & mask) == 0) {
      if (h & stop) {  // a final state
        if (len == 0) return static_cast<int>(h >> shift);
        // Remembers the longest match so far. If "ab" is a final state with identifier 4 and the
        // text is "abc" with no transition on 'c', the walk breaks and answers 4 with *length 1.
        best = static_cast<int>(h >> shift);
        best_left = len;
        // A final state without a tail of its own leaves the tail met earlier in force.
        if ((slot[base + 1] & mask) == 1) tail = static_cast<int>(slot[base + 1] >> shift);
      } else {
        if (len == 0) break;
        tail = static_cast<int>(h >> shift);
      }
    } else if (len == 0) {
      break;
    }
    // Called only while len is above 0, so the fetch never goes past the symbols that the caller
    // counted.
    int symb = next();
    // Symbols of an int word may lie outside the byte range: not in the alphabet.
    KDUINT c = (symb >= 0 && symb < 256) ? char2class[symb] : 0;
    if (c == 0) break;
    KDUINT e = slot[base + c];
    // The state's own transition is tried first, the shared row only when it is missing. A state
    // can therefore override one class of the row that it shares.
    if ((e & mask) != c) {
      if ((slot[base + 2] & mask) != 2) break;
      e = slot[(slot[base + 2] >> shift) + c];
      if ((e & mask) != c) break;
    }
    *length = --len;
    // The target is a final state without transitions, so no longer match exists and the walk ends
    // even with symbols left. A value of 0 means that the identifier is the last tail passed, or 1
    // when none was.
    if (e & stop) {
      int v = static_cast<int>(e >> shift);
      return v ? v : (tail ? tail : 1);
    }
    base = static_cast<int>(e >> shift);
  }
  *length = best_left;
  // When no final state was passed this is 0, and *length is 0 as well, so a caller must test the
  // answer before it reads *length 0 as a whole match.
  return best;
}
}  // namespace

int kddfa_comb_seek(const kddfa_comb* comb, kdfsa_walk* walk, kdfsa_next_symb next, int* length) {
  return comb_seek(comb, [&] { return next(walk); }, length);
}

// For a right-to-left comb the pointer starts at the last of the *length characters and moves
// down. The bytes are read as unsigned so that characters from 128 up index char2class correctly.
int kddfa_comb_seek_a_string(const kddfa_comb* comb, const char* text, int* length) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  if (comb->walk.from_left_to_right) return comb_seek(comb, [&] { return static_cast<int>(*p++); }, length);
  p += *length - 1;
  return comb_seek(comb, [&] { return static_cast<int>(*p--); }, length);
}

namespace {
// The whole-text answer of kddfa_comb_seek_a_string.
int seek_whole(const kddfa_comb* comb, const char* text, int length) {
  // Works on a copy because the seek overwrites its length. Both tests below are needed, since a
  // failed seek also leaves 0.
  int left = length;
  int id = kddfa_comb_seek_a_string(comb, text, &left);
  return id != 0 && left == 0 ? id : 0;
}
}  // namespace

// On a left-to-right comb that is not empty, a whole-text answer is the
// identifier of the final state where the text ends, or the value of the
// transition that reads its last character into a final state without
// transitions: neither needs the tail identifiers met on the way, except
// that transition's value 0, which asks for them.
int kddfa_comb_seek_whole_string(const kddfa_comb* comb, const char* text, int length) {
  if (!comb->walk.from_left_to_right || comb->max == 0) return seek_whole(comb, text, length);
  if (length < 0) return 0;
  const int shift = comb->base_shift;
  const KDUINT* slot = comb->comb_vector;
  const unsigned char* char2class = comb->char2class;
  const KDUINT mask = static_cast<KDUINT>(comb->class_mask);
  const KDUINT stop = static_cast<KDUINT>(comb->stop_mask);
  KDUINT base = static_cast<KDUINT>(comb->init_base) >> shift;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  const unsigned char* end = p + length;
  while (p != end) {
    KDUINT c = char2class[*p++];
    KDUINT e = slot[base + c];
    // Class 0 needs its own test: slot[base + 0] is the state's own slot, whose tag 0 would pass
    // for a transition.
    if ((e & mask) != c || c == 0) {
      if (c == 0 || (slot[base + 2] & mask) != 2) return 0;
      e = slot[(slot[base + 2] >> shift) + c];
      if ((e & mask) != c) return 0;
    }
    // The target of a stop transition has no transitions, so any character left over rules out a
    // whole match.
    if (e & stop) {
      if (p != end) return 0;
      int v = static_cast<int>(e >> shift);
      return v ? v : seek_whole(comb, text, length);
    }
    base = e >> shift;
  }
  // Only a slot with tag 0 and the stop bit is the identifier of a final state. A tail alone has
  // no stop bit and answers 0.
  KDUINT h = slot[base];
  return (h & (mask | stop)) == stop ? static_cast<int>(h >> shift) : 0;
}

// word[0] holds the number of symbols and the symbols follow from word[1]. word itself is passed
// as the length, so on return word[0] is the number of symbols left unread; the symbols are not
// changed.
int kddfa_comb_seek_a_word(const kddfa_comb* comb, int* word) {
  const int* p = word + 1;
  if (comb->walk.from_left_to_right) return comb_seek(comb, [&] { return *p++; }, word);
  p = word + word[0];
  return comb_seek(comb, [&] { return *p--; }, word);
}

namespace {
// One state of the list form, as the builder sees it.
struct comb_state {
  bool final;
  int id;    // own identifier (1 for a final state without one), 0 when not final
  int tail;  // tail identifier, 0 for none
  std::vector<int> labels;
  std::vector<int> next;  // > 0 a state, <= 0 a final state without transitions (-identifier)
  int list;  // index of its label list in trans_list
  std::vector<int> classes;
  int base;
  int shared = -1;            // index of the shared row it uses, -1 for none
  std::vector<char> removed;  // per label: given by the shared row
};

// A row of transitions shared by several states of one label list.
struct shared_row {
  std::vector<int> classes;
  std::vector<int> targets;  // states, one per class
  int base;
};

// First-fit placement of class sets into a growing slot space.
struct placer {
  std::vector<char> occupied;
  std::vector<char> used_base;
  int start = 0;
  int highest = -1;

  explicit placer(size_t bits) : occupied(bits, 0), used_base(bits, 0) {}
  void ensure(size_t n) {
    size_t size = occupied.size();
    while (size <= n) size *= 2;
    occupied.resize(size, 0);
    used_base.resize(size, 0);
  }
  bool fits(int base, const std::vector<int>& classes) {
    // The highest slot is reserved before any is tested. This relies on the classes being in
    // ascending order, with the largest at the back.
    ensure(static_cast<size_t>(base) + static_cast<size_t>(classes.back()) + 1);
    // No two rows may share a base, even when their slots do not collide. This is what makes a tag
    // enough to prove ownership: a slot 12 tagged 3 can only belong to base 9.
    if (used_base[base]) return false;
    for (int c : classes)
      if (occupied[base + c]) return false;
    return true;
  }
  // classes sorted ascending, not empty
  int place(const std::vector<int>& classes) {
    int f = classes.front();
    // g runs over the slots for the lowest class, which keeps the base from going negative: with f
    // = 3 the first candidate is slot 3, base 0. The loop has no end test because ensure grows the
    // space until a free place turns up.
    for (int g = std::max(start, f);; g++) {
      ensure(static_cast<size_t>(g) + 1);
      if (occupied[g]) continue;
      int base = g - f;
      if (!fits(base, classes)) continue;
      for (int c : classes) occupied[base + c] = 1;
      used_base[base] = 1;
      highest = std::max(highest, base + classes.back());
      return base;
    }
  }
};

// Writes one class number as a C initialiser. A quote is escaped by hand because it would close
// the character constant.
void put_class(FILE* f, int code) {
  if (code >= 128) fprintf(f, "%d, ", code);  // a char constant would be negative
  else if (code == '\'') fputs("'\\'', ", f);
  else {
    fprintf(f, "'%s', ", kdc_to_str[code + 128]);
  }
}
}  // namespace

// Reads the list form, numbers the characters as classes, places every state, then writes the
// slots. Placement has to be complete before the writing, since a transition stores the base of
// its target. Kind 0 places each state by itself, 1 also shares rows between states, and 2 places
// as 0 does and adds the label lists.
void kddfa2comb_vector(const kddfa_struct* a, int kind, int step, kddfa_comb* comb) {
  if (a->max_t_val > 255) {
    kdtrap("fsa_mngr", "kddfa2comb_vector");
    return;
  }
  if (kind < 0 || kind > 2) {
    kdtrap("fsa_mngr",
           "kddfa2comb_vector (unknown optim_kind ; note that generation of char_stack_list for optim_kind 1 is not "
           "yet implemented)");
    return;
  }
  // Read the states.
  std::vector<comb_state> st(static_cast<size_t>(a->last_state) + 1);
  bool used[256] = {false};
  int max_arity = 0;
  for (int s = 1; s <= a->last_state; s++) {
    comb_state& cs = st[s];
    const int* nsl = a->next_state_list;
    // The low bit of states[s] is the final flag, the rest an index into next_state_list. For
    // states[s] = 21 the state is final and p = 10; if -7, -4, 30 stand there, the identifier is
    // 7, the tail 4 and the labels start at trans_list[30]. A single negative entry of a final
    // state is taken as its identifier, not its tail.
    int p = a->states[s] >> 1;
    cs.final = (a->states[s] & 1) != 0;
    cs.id = cs.final ? 1 : 0;
    if (cs.final && nsl[p] < 0) cs.id = -nsl[p++];
    cs.tail = 0;
    if (nsl[p] < 0) cs.tail = -nsl[p++];
    cs.list = nsl[p];
    const int* labels = a->trans_list + nsl[p];
    for (int j = 1; j <= labels[0]; j++) {
      cs.labels.push_back(labels[j]);
      cs.next.push_back(nsl[p + j]);
      used[labels[j]] = true;
    }
    max_arity = std::max(max_arity, labels[0]);
  }

  // A class is a byte: 253 characters at most (classes 3 .. 255).
  int m = 2;
  for (int ch = 0; ch < 256; ch++) m += used[ch];
  if (m > 255) {
    kdtrap("fsa_mngr", "kddfa2comb_vector (too many characters)");
    return;
  }
  unsigned char* char2class = static_cast<unsigned char*>(kdcont_alloc(256, 1));
  // Classes 0 to 2 are reserved for the own slot, the tail and the shared row, so characters start
  // at 3. Numbering follows the character order, so ascending labels give the ascending classes
  // that the placer expects.
  m = 2;
  for (int ch = 0; ch < 256; ch++)
    if (used[ch]) char2class[ch] = static_cast<unsigned char>(++m);
  int k = kdlast_bit(m);
  // The k low bits must be able to hold every class up to m. With k = 3 the mask is 7, the stop
  // bit 8 and the shift 4, so a transition of class 3 to base 5 is stored as 5 * 16 + 3 = 83.
  comb->class_mask = (1 << k) - 1;
  comb->stop_mask = 1 << k;
  comb->base_shift = k + 1;
  comb->char2class = char2class;
  comb->is_static = false;
  comb->is_a_dag = a->is_a_dag;
  comb->walk.from_left_to_right = a->walk.from_left_to_right;
  comb->walk.ptr = nullptr;
  comb->base2stack = nullptr;
  comb->char_stack_list = nullptr;
  comb->char_stack_list_top = 0;
  comb->name = a->name;
  comb->stats = nullptr;

  for (int s = 1; s <= a->last_state; s++) {
    comb_state& cs = st[s];
    // The reserved classes claimed here must match the slots written at the end, or two states
    // could write the same slot.
    if (cs.final || cs.tail) cs.classes.push_back(0);
    if (cs.final && cs.tail) cs.classes.push_back(1);
    for (int l : cs.labels) cs.classes.push_back(char2class[l]);
  }
  bool empty = a->last_state == 0 || (a->last_state == 1 && st[1].classes.empty());
  if (empty) {
    comb->max = 0;
    comb->init_base = 0;
    KDUINT* v = static_cast<KDUINT*>(kdcont_alloc(1, sizeof(KDUINT)));
    comb->comb_vector = v;
    return;
  }

  placer pl(static_cast<size_t>(m) + static_cast<size_t>(a->last_state) * max_arity + 1);
  int highest_base = 0, placed = 0;
  auto place = [&](const std::vector<int>& classes) {
    int base = pl.place(classes);
    highest_base = std::max(highest_base, base);
    // After every step placements the search restarts at the highest occupied slot. This shortens
    // the search but leaves the gaps below unused; a step of 0 or less keeps searching from the
    // beginning.
    if (step > 0 && ++placed % step == 0) pl.start = pl.highest;
    return base;
  };
  std::vector<shared_row> rows;
  for (int s = 1; s <= a->last_state; s++) {
    comb_state& cs = st[s];
    cs.removed.assign(cs.labels.size(), 0);
    if (cs.classes.empty()) cs.classes.push_back(0);  // keeps its base apart
  }
  if (kind != 1) {
    for (int s = 1; s <= a->last_state; s++) st[s].base = place(st[s].classes);
  } else {
    // Groups of states with the same label list, in order of their first state.
    std::vector<std::vector<int>> groups;
    // Only states with the same label list may share a row. Otherwise the lookup, falling back to
    // the row, could find a transition on a character that the state does not have.
    std::map<int, size_t> group_of_list;
    for (int s = 1; s <= a->last_state; s++) {
      auto it = group_of_list.emplace(st[s].list, groups.size()).first;
      if (it->second == groups.size()) groups.emplace_back();
      groups[it->second].push_back(s);
    }
    for (std::vector<int>& waiting : groups) {
      while (!waiting.empty()) {
        // Pairs (class, next state) held by the most waiting states; the
        // first maximum by class, then next state, wins.
        auto count_pairs = [&](const std::vector<int>& states) {
          std::map<std::pair<int, int>, int> n;
          for (int s : states)
            for (size_t j = 0; j < st[s].labels.size(); j++)
              if (st[s].next[j] > 0) n[{char2class[st[s].labels[j]], st[s].next[j]}]++;
          return n;
        };
        bool shared = waiting.size() >= 2 && st[waiting[0]].labels.size() >= 2;
        std::vector<int> holders;
        std::map<std::pair<int, int>, int> among;
        if (shared) {
          std::map<std::pair<int, int>, int> n = count_pairs(waiting);
          std::pair<int, int> chosen{0, 0};
          int most = 0;
          for (auto& e : n)
            if (e.second > most) {
              most = e.second;
              chosen = e.first;
            }
          shared = most >= 2;
          if (shared) {
            for (int s : waiting)
              for (size_t j = 0; j < st[s].labels.size(); j++)
                if (char2class[st[s].labels[j]] == chosen.first && st[s].next[j] == chosen.second) holders.push_back(s);
            among = count_pairs(holders);
            int top = 0;
            // Each holder has the chosen pair, so top is the number of holders: with two the group
            // is placed plainly, and a row is made from three on.
            for (auto& e : among) top = std::max(top, e.second);
            shared = top >= 3;
          }
        }
        if (!shared) {
          for (int s : waiting) st[s].base = place(st[s].classes);
          break;
        }
        // The row: per class, the pair held by the most holders (at least 2).
        shared_row row;
        std::map<int, std::pair<int, int>> best;  // class -> (holders, next)
        // The count is tested first because best[...] inserts an entry, which would put a class
        // without a target into the row. If three of four holders go to state 8 on class 5 and one
        // to state 9, the row takes 8 and the fourth keeps its own transition.
        for (auto& e : among)
          if (e.second >= 2 && e.second > best[e.first.first].first) best[e.first.first] = {e.second, e.first.second};
        for (auto& e : best) {
          row.classes.push_back(e.first);
          row.targets.push_back(e.second.second);
        }
        row.base = place(row.classes);
        int r = static_cast<int>(rows.size());
        rows.push_back(row);
        std::vector<int> still;
        for (int s : waiting) {
          comb_state& cs = st[s];
          bool uses = false;
          for (size_t j = 0; j < cs.labels.size(); j++) {
            int c = char2class[cs.labels[j]];
            auto it = best.find(c);
            if (it != best.end() && it->second.second == cs.next[j]) cs.removed[j] = uses = true;
          }
          // Every holder uses the row at least for the chosen pair, so waiting shrinks in each
          // round and the loop ends. Waiting states that are not holders join too if one of their
          // transitions matches.
          if (!uses) {
            still.push_back(s);
            continue;
          }
          cs.shared = r;
          std::vector<int> classes;
          if (cs.final || cs.tail) classes.push_back(0);
          if (cs.final && cs.tail) classes.push_back(1);
          // Class 2 reserves the slot for the link to the row; it goes between the classes 0 and 1
          // and the characters to keep the order ascending.
          classes.push_back(2);
          for (size_t j = 0; j < cs.labels.size(); j++)
            if (!cs.removed[j]) classes.push_back(char2class[cs.labels[j]]);
          cs.base = place(classes);
        }
        waiting.swap(still);
      }
    }
  }
  // Leaves room for the largest class above the highest base, so that a lookup can probe base + c
  // for any class without a bounds check.
  long max = static_cast<long>(highest_base) + m;
  if (max >= INT_MAX) kdtrap("fsa_mngr", "kddfa2comb_vector (too many slots)");
  comb->max = static_cast<int>(max);
  KDUINT* v = static_cast<KDUINT*>(kdcont_alloc(static_cast<size_t>(max) + 1, sizeof(KDUINT)));
  const int shift = comb->base_shift;
  // A value has only the bits above the shift: with a shift of 4 it must stay below 2^28. Bases,
  // identifiers and tails all pass through this check.
  const long value_limit = 1L << (32 - shift);
  auto value = [&](long x) {
    if (x < 0 || x >= value_limit) kdtrap("fsa_mngr", "kddfa2comb_vector (value too large for a slot)");
    return static_cast<KDUINT>(x) << shift;
  };
  const KDUINT stop = static_cast<KDUINT>(comb->stop_mask);
  for (int s = 1; s <= a->last_state; s++) {
    const comb_state& cs = st[s];
    int b = cs.base;
    if (cs.final) v[b] = stop | value(cs.id);
    else if (cs.tail) v[b] = value(cs.tail);
    if (cs.final && cs.tail) v[b + 1] = 1 | value(cs.tail);
    if (cs.shared >= 0) v[b + 2] = 2 | value(rows[cs.shared].base);
    for (size_t j = 0; j < cs.labels.size(); j++) {
      if (cs.removed[j]) continue;
      KDUINT c = char2class[cs.labels[j]];
      int e = cs.next[j];
      // A next state of 0 or less becomes a stop slot with the identifier negated back. With the
      // stop bit 8 and a shift of 4, -6 on class 4 gives 6 * 16 + 8 + 4 = 108; a 0 stays 0 and
      // makes the lookup use the tail.
      v[b + c] = e > 0 ? (c | value(st[e].base)) : (c | stop | value(-static_cast<long>(e)));
    }
  }
  for (const shared_row& row : rows)
    for (size_t j = 0; j < row.classes.size(); j++)
      v[row.base + row.classes[j]] = static_cast<KDUINT>(row.classes[j]) | value(st[row.targets[j]].base);
  comb->comb_vector = v;
  // Kept shifted like the value in a slot, which is why the lookups shift it right before using it
  // as an index.
  comb->init_base = static_cast<int>(value(st[a->init_state].base));

  if (kind == 2) {
    int* b2s = static_cast<int*>(kdcont_alloc(static_cast<size_t>(max) + 1, sizeof(int)));
    std::vector<unsigned char> list;
    for (int s = 1; s <= a->last_state; s++) {
      const comb_state& cs = st[s];
      if (cs.labels.empty()) continue;
      // Maps the state's base to its record in the list: a count byte, then the labels. Labels 'a'
      // and 'b' at the start give 2, 97, 98, and the next record begins at index 3.
      b2s[cs.base] = static_cast<int>(list.size());
      list.push_back(static_cast<unsigned char>(cs.labels.size()));
      for (int l : cs.labels) list.push_back(static_cast<unsigned char>(l));
    }
    // The extra byte keeps the request from being empty when no state has labels.
    unsigned char* csl = static_cast<unsigned char*>(kdcont_alloc(list.size() + 1, 1));
    std::copy(list.begin(), list.end(), csl);
    comb->base2stack = b2s;
    comb->char_stack_list = csl;
    comb->char_stack_list_top = static_cast<int>(list.size());
  }
}

void kddfa_comb_free(kddfa_comb* comb) {
  // The arrays of a compiled-in comb were not allocated, so they must not be freed. For a built
  // comb the pointers are cleared below, which makes a second call do nothing; the comb structure
  // itself stays with the caller.
  if (comb->is_static) return;
  // The builder allocated these arrays; only compiled-in combs are const.
  if (comb->char2class) kdcont_free(const_cast<unsigned char*>(comb->char2class));
  if (comb->comb_vector) kdcont_free(const_cast<KDUINT*>(comb->comb_vector));
  if (comb->base2stack) kdcont_free(const_cast<int*>(comb->base2stack));
  if (comb->char_stack_list) kdcont_free(const_cast<unsigned char*>(comb->char_stack_list));
  comb->char2class = nullptr;
  comb->comb_vector = nullptr;
  comb->base2stack = nullptr;
  comb->char_stack_list = nullptr;
}

// Writes the comb as C source that compiles to the same tables. The is_static argument only sets
// the linkage of the structure; the is_static field is written as 1, so that kddfa_comb_free
// leaves the compiled arrays alone.
void kddfa_comb2c(const kddfa_comb* comb, FILE* f, const char* name, bool is_static) {
  const char* n = name ? name : "";
  fprintf(f, "\nstatic KDUINT %s_comb_vector [%ld] = {", n, static_cast<long>(comb->max) + 1);
  for (long i = 0; i <= comb->max; i++) {
    if (i % 10 == 0) fprintf(f, "\n/* %ld */ ", i);
    fprintf(f, "%ld, ", static_cast<long>(comb->comb_vector[i]));
  }
  fprintf(f, "\n};\nstatic unsigned char %s_char2class [256] = {", n);
  for (int i = 0; i < 256; i++) {
    if (i % 10 == 0) fputc('\n', f);
    put_class(f, comb->char2class[i]);
  }
  fprintf(f, "\n};\n");
  if (comb->base2stack) {
    fprintf(f, "\nstatic int %s_base2stack [%ld] = {", n, static_cast<long>(comb->max) + 1);
    for (long i = 0; i <= comb->max; i++) {
      if (i % 10 == 0) fprintf(f, "\n/* %ld */ ", i);
      fprintf(f, "%ld, ", static_cast<long>(comb->base2stack[i]));
    }
    fprintf(f, "\n};\n\nstatic unsigned char %s_char_stack_list [] =", n);
    const unsigned char* csl = comb->char_stack_list;
    for (int i = 0; i < comb->char_stack_list_top; i += csl[i] + 1) {
      fputs("\n\"", f);
      // Writes the count byte and its labels as octal escapes. Three digits are the most that an
      // octal escape takes, so the next character cannot be absorbed into it: 2, 97, 98 becomes
      // \002\141\142.
      for (int j = 0; j <= csl[i]; j++) fprintf(f, "\\%03o", csl[i + j]);
      fputs("\"", f);
    }
    // The closing empty string keeps the initialiser valid when there are no records.
    fprintf(f, "\n\"\";\n");
  }
  // The initialiser is positional, so the values written from here on must follow the order of
  // kddfa_comb's fields. Without a name the arrays get an empty prefix and the structure a default
  // name.
  fprintf(f, "\n%sstruct kddfa_comb %s = {\n", is_static ? "static " : "", name ? name : "kddfa_comb_dico_hd");
  fprintf(f, "%ld /* max */, %ld /* init_base */, %ld /* class_mask */, %ld /* stop_mask */, %ld /* base_shift */,\n",
          static_cast<long>(comb->max), static_cast<long>(comb->init_base), static_cast<long>(comb->class_mask),
          static_cast<long>(comb->stop_mask), static_cast<long>(comb->base_shift));
  fprintf(f, "%s_char2class, %s_comb_vector,\n", n, n);
  fprintf(f, "1 /* is_static */, %i /* is_a_dag */,\n", comb->is_a_dag ? 1 : 0);
  if (comb->base2stack)
    fprintf(f, "%s_base2stack, %s_char_stack_list, %ld,\n", n, n, static_cast<long>(comb->char_stack_list_top));
  else
    fprintf(f, "NULL /* base2stack */, NULL /* char_stack_list */, 0,\n");
  fprintf(f, "\"%s\" /* name */, 0,\n", n);
  fprintf(f, "{%i /* from_left_to_right */,}\n};\n", comb->walk.from_left_to_right ? 1 : 0);
}

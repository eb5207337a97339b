// Binary table files that are cut short or declare more than they hold:
// every reader refuses them, reads nothing past the end, and takes no room
// for sizes that the file does not back.  Files whose chains, lists or free
// lists name what the table does not hold, or disagree with its keys, are
// refused too; and a file with any one bit flipped, or damaged at random,
// is refused or gives a table that works as a table: every key is found,
// every list holds the elements of its value, and insertions, erasures,
// reclamations and statistics go as a model of the table says.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "X.h"
#include "XxY.h"
#include "XxYxZ.h"
#include "hashcons_model.h"
#include "kdindex.h"
#include "kdmem.h"
#include "kdword.h"

namespace {

// The bytes a writer produced.
std::vector<char> bytes_of(const std::function<bool(int)>& write) {
  std::string path = testing::TempDir() + "table_files_" + std::to_string(getpid());
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  EXPECT_TRUE(write(fd));
  off_t n = lseek(fd, 0, SEEK_END);
  std::vector<char> b(static_cast<size_t>(n));
  EXPECT_EQ(pread(fd, b.data(), b.size(), 0), n);
  close(fd);
  unlink(path.c_str());
  return b;
}

// Runs read on a file holding `b`; returns its result and how far it read.
bool read_from(const std::vector<char>& b, const std::function<bool(int)>& read, off_t* offset) {
  std::string path = testing::TempDir() + "table_files_in_" + std::to_string(getpid());
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  EXPECT_EQ(::write(fd, b.data(), b.size()), static_cast<ssize_t>(b.size()));
  lseek(fd, 0, SEEK_SET);
  bool ok = read(fd);
  *offset = lseek(fd, 0, SEEK_CUR);
  close(fd);
  unlink(path.c_str());
  return ok;
}

void put_int(std::vector<char>* b, size_t at, int v) { memcpy(b->data() + at, &v, 4); }

// Readers of a table file into a fresh header, freed again: whether it was
// taken.
bool read_x(int fd) {
  X_header h{};
  bool ok = X_read(&h, fd, "x", nullptr, nullptr);
  if (h.is_allocated) X_free(&h);
  return ok;
}

bool read_xy(int fd) {
  XxY_header h{};
  bool ok = XxY_read(&h, fd, "xy", nullptr, nullptr);
  if (h.is_allocated) XxY_free(&h);
  return ok;
}

bool read_xyz(int fd) {
  XxYxZ_header h{};
  bool ok = XxYxZ_read(&h, fd, "xyz", nullptr, nullptr);
  if (h.is_allocated) XxYxZ_free(&h);
  return ok;
}

struct Kind {
  const char* name;
  std::function<bool(int)> write;     // writes a random table of the kind
  std::function<bool(int)> read;      // reads one into a fresh header and frees it
  std::vector<size_t> size_fields;    // offsets of declared sizes backed by the file
  off_t header;                       // bytes before the first array
};

std::vector<Kind> kinds() {
  static X_header x;
  static XxY_header xy;
  static XxYxZ_header xyz;
  static kdword_header words;
  static kdindex_header index;
  std::mt19937 rng(20261215);
  int i;
  X_alloc(&x, "x", 4, 2, nullptr, nullptr);
  for (int k = 0; k < 40; k++) X_set(&x, static_cast<int>(rng() % 100), &i);
  XxY_alloc(&xy, "xy", 4, 2, 1, 1, nullptr, nullptr);
  for (int k = 0; k < 40; k++) XxY_set(&xy, rng() % 9, rng() % 9, &i);
  int assoc[6] = {1, 0, 1, 1, 0, 1};
  XxYxZ_alloc(&xyz, "xyz", 4, 2, assoc, nullptr, nullptr);
  for (int k = 0; k < 40; k++) XxYxZ_set(&xyz, rng() % 5, rng() % 5, rng() % 5, &i);
  kdword_alloc(&words, "words", 4, 2, 4, malloc, calloc, realloc, realloc, free, nullptr, nullptr);
  for (int k = 0; k < 40; k++) kdword_save(&words, std::to_string(rng() % 1000).c_str());
  kdindex_alloc(&index, 0, 64, nullptr);
  for (int k = 0; k < 40; k++) kdindex_seek(&index);
  return {
      {"X", [](int fd) { return X_write(&x, fd); }, read_x, {0, 4}, 21},
      {"XxY", [](int fd) { return XxY_write(&xy, fd); }, read_xy, {0, 4}, 21},
      {"XxYxZ", [](int fd) { return XxYxZ_write(&xyz, fd); }, read_xyz, {0, 4}, 21},
      {"word table", [](int fd) { return kdword_write(&words, fd); },
       [](int fd) {
         kdword_header h{};
         bool ok = kdword_read(&h, fd, "w", malloc, calloc, realloc, realloc, free, nullptr, nullptr);
         if (ok) kdword_free(&h);
         return ok;
       },
       {0, 8, 12}, 16},
      {"index store", [](int fd) { return kdindex_write(&index, fd); },
       [](int fd) {
         kdindex_header h{};
         bool ok = kdindex_read(&h, fd, nullptr);
         if (ok) kdcont_free(h.set);
         return ok;
       },
       {4}, 28},
  };
}

TEST(TableFiles, ShortOrOverstatedFilesAreRefused) {
  for (const Kind& k : kinds()) {
    std::vector<char> b = bytes_of(k.write);
    off_t at;
    ASSERT_TRUE(read_from(b, k.read, &at)) << k.name;
    EXPECT_EQ(at, static_cast<off_t>(b.size())) << k.name;
    // Every cut: refused, never read past the end.
    for (size_t cut = 0; cut < b.size(); cut += 1 + cut / 16) {
      std::vector<char> shorter(b.begin(), b.begin() + static_cast<long>(cut));
      EXPECT_FALSE(read_from(shorter, k.read, &at)) << k.name << " cut at " << cut;
      EXPECT_LE(at, static_cast<off_t>(cut)) << k.name;
    }
    // A declared size far beyond the file: refused right after the
    // header, before room is taken for it.
    for (size_t field : k.size_fields) {
      std::vector<char> big = b;
      put_int(&big, field, 1 << 29);
      EXPECT_FALSE(read_from(big, k.read, &at)) << k.name << " field at " << field;
      EXPECT_EQ(at, k.header) << k.name << " field at " << field;
    }
  }
}

// ---------------------------------------------------------------- damaged files

// A damage: what it does, and the change it makes to a well-formed table
// in memory, which is then written as it stands (so the file differs from
// the table's own file in the damaged words only).
template <class H>
struct Damage {
  std::string what;
  std::function<void(H&)> apply;
};

// The head of a chain of two or more (its bucket in *bucket; 0 when there
// is none), the head of the free list, and another non-empty bucket.
int chain_of_two(const X_root_header& h, int* bucket) {
  for (int b = 0; b < h.hash_size; b++) {
    int e = h.hash_display[b];
    if (e != 0 && (h.hash_lnk[e] & X_root_7F) != 0) {
      *bucket = b;
      return e;
    }
  }
  return 0;
}
int next_in_chain(const X_root_header& h, int e) { return h.hash_lnk[e] & X_root_7F; }
int free_head(const X_root_header& h) { return h.free_buckets & X_root_7F; }
int other_bucket(const X_root_header& h, int bucket) {
  for (int b = 0; b < h.hash_size; b++)
    if (b != bucket && h.hash_display[b] != 0) return b;
  ADD_FAILURE() << "the table has one chain";
  return bucket;
}

// The damages of the core, which every kind reads (X_root_read): of the
// bucket heads and the free list's head, which any table has ...
template <class H>
std::vector<Damage<H>> head_damages() {
  auto bucket = [](H& h) {
    int b = 0;
    chain_of_two(h, &b);
    return b;
  };
  return {
      {"bucket head just past top", [=](H& h) { h.hash_display[bucket(h)] = h.top + 1; }},
      {"bucket head far past the arrays", [=](H& h) { h.hash_display[bucket(h)] = INT_MAX; }},
      {"negative bucket head", [=](H& h) { h.hash_display[bucket(h)] = -5; }},
      {"empty bucket given a head past top",
       [](H& h) {
         for (int b = 0; b < h.hash_size; b++)
           if (h.hash_display[b] == 0) {
             h.hash_display[b] = 1 << 30;
             return;
           }
       }},
      {"free-list head past top", [](H& h) { h.free_buckets = X_root_80 | (h.top + 1); }},
      {"free-list head far past", [](H& h) { h.free_buckets = -1; }},
      {"free-list head without bit 31", [](H& h) { h.free_buckets = free_head(h) | 1; }},
      {"lock byte neither 0 nor 1", [](H& h) { h.is_locked = 2; }},
  };
}

// ... and of the links, in a table with a chain of two and a free list.
template <class H>
std::vector<Damage<H>> core_damages() {
  auto head = [](H& h) {
    int b;
    int e = chain_of_two(h, &b);
    EXPECT_NE(e, 0) << "the table has no chain of two";
    EXPECT_NE(free_head(h), 0) << "the table has no free list";
    return e;
  };
  auto bucket = [](H& h) {
    int b = 0;
    chain_of_two(h, &b);
    return b;
  };
  std::vector<Damage<H>> d = head_damages<H>();
  std::vector<Damage<H>> links = {
      {"chain link past top", [=](H& h) { h.hash_lnk[head(h)] = h.top + 1; }},
      {"erased element's link far past", [=](H& h) { h.hash_lnk[head(h)] = X_root_80 | (1 << 30); }},
      {"chain that loops to its head",
       [=](H& h) {
         int e = head(h), f = next_in_chain(h, e);
         h.hash_lnk[f] = (h.hash_lnk[f] & X_root_80) | e;
       }},
      {"element linked to itself", [=](H& h) { h.hash_lnk[head(h)] = head(h); }},
      {"two buckets with one chain", [=](H& h) { h.hash_display[other_bucket(h, bucket(h))] = head(h); }},
      {"free-list link past top", [=](H& h) { h.hash_lnk[free_head(h)] = X_root_80 | (h.top + 7); }},
      // The free list would hand out element 0.
      {"free-list word without bit 31", [=](H& h) { h.hash_lnk[free_head(h)] = 0; }},
      {"free list through a chain's element", [=](H& h) { h.free_buckets = X_root_80 | head(h); }},
      {"free list that loops", [=](H& h) { h.hash_lnk[free_head(h)] = X_root_80 | free_head(h); }},
      // A reclamation would never meet it.
      {"element in neither a chain nor the free list",
       [=](H& h) {
         int e = head(h), f = next_in_chain(h, e);
         h.hash_lnk[e] = (h.hash_lnk[e] & X_root_80) | next_in_chain(h, f);
       }},
      // A growth would drop the erased element from its chain for good.
      {"erased element with nothing to reclaim", [](H& h) { h.has_free_buckets = 0; }},
      // Lookups of the second key stop at the first, which is smaller.
      {"chain out of order",
       [=](H& h) {
         int b = bucket(h), e = head(h), f = next_in_chain(h, e);
         h.hash_display[b] = f;
         h.hash_lnk[e] = (h.hash_lnk[e] & X_root_80) | next_in_chain(h, f);
         h.hash_lnk[f] = (h.hash_lnk[f] & X_root_80) | e;
       }},
      {"element in the chain of another bucket",
       [=](H& h) {
         int b = bucket(h), e = head(h), other = other_bucket(h, b);
         h.hash_display[b] = next_in_chain(h, e);
         h.hash_lnk[e] = (h.hash_lnk[e] & X_root_80) | h.hash_display[other];
         h.hash_display[other] = e;
       }},
  };
  d.insert(d.end(), links.begin(), links.end());
  return d;
}

// The damages of one kind of lists: heads lnk_hd[0..sub_top] and links
// lnk[0..top], reached through `lists` from the table.
template <class H>
std::vector<Damage<H>> list_damages(const std::string& kind, std::function<int*(H&)> heads,
                                    std::function<int*(H&)> links, std::function<int(H&)> sub_top) {
  // A value whose list holds two or more elements, and another value.
  auto long_list = [=](H& h) {
    int* hd = heads(h);
    for (int v = 1; v <= sub_top(h); v++)
      if (hd[v] != 0 && links(h)[hd[v]] != 0) return v;
    ADD_FAILURE() << "no list of two";
    return 1;
  };
  std::vector<Damage<H>> d = {
      {"list head past top", [=](H& h) { heads(h)[long_list(h)] = h.top + 1; }},
      {"list head far past", [=](H& h) { heads(h)[long_list(h)] = INT_MAX; }},
      {"negative list head", [=](H& h) { heads(h)[long_list(h)] = -1; }},
      {"head of the absent value's list", [=](H& h) { heads(h)[0] = 1; }},
      {"list link past top", [=](H& h) { links(h)[heads(h)[long_list(h)]] = h.top + 1; }},
      {"negative list link", [=](H& h) { links(h)[heads(h)[long_list(h)]] = INT_MIN + 3; }},
      {"list that loops",
       [=](H& h) {
         int e = heads(h)[long_list(h)];
         links(h)[links(h)[e]] = e;
       }},
      {"two values with one list",
       [=](H& h) {
         int v = long_list(h);
         heads(h)[v == 1 ? 2 : 1] = heads(h)[v];
       }},
      // A reclamation of the element would not find it in its list.
      {"element in no list",
       [=](H& h) {
         int e = heads(h)[long_list(h)], f = links(h)[e];
         links(h)[e] = links(h)[f];
       }},
      {"element in the list of another value",
       [=](H& h) {
         int v = long_list(h), w = v == 1 ? 2 : 1, e = heads(h)[v], f = links(h)[e];
         links(h)[e] = links(h)[f];
         links(h)[f] = heads(h)[w];
         heads(h)[w] = f;
       }},
      {"free element in a list",
       [=](H& h) {
         int v = long_list(h), f = free_head(h);
         links(h)[f] = heads(h)[v];
         heads(h)[v] = f;
       }},
  };
  for (Damage<H>& x : d) x.what = kind + ": " + x.what;
  return d;
}

// The file a table gives once damaged, read back: refused, every case.
template <class H>
void expect_refused(const std::vector<Damage<H>>& damages, const std::function<void(H&)>& make,
                    const std::function<void(H&)>& release, const std::function<bool(H&, int)>& write,
                    const std::function<bool(int)>& read) {
  {
    H good{};
    make(good);
    std::vector<char> b = bytes_of([&](int fd) { return write(good, fd); });
    release(good);
    off_t at;
    ASSERT_TRUE(read_from(b, read, &at)) << "the undamaged table";
  }
  for (const Damage<H>& d : damages) {
    H t{};
    make(t);
    d.apply(t);
    std::vector<char> b = bytes_of([&](int fd) { return write(t, fd); });
    release(t);
    off_t at;
    EXPECT_FALSE(read_from(b, read, &at)) << d.what;
  }
}

// A damage of a file: bytes put at offsets.
using Patch = std::vector<std::pair<size_t, char>>;

// Where the capacity word (`size`) of every table core lies in a table's
// file; returns the offset past the table.  The file holds elements 1..top
// only, so the reader takes room for a capacity the file does not back (a
// table may be stored nearly empty).
size_t core_layout(const X_root_header& h, size_t at, std::vector<size_t>* capacities) {
  capacities->push_back(at + 8);
  return at + 21 + 4 * (static_cast<size_t>(h.hash_size) + h.top + 1);
}

size_t layout(const X_header& h, size_t at, std::vector<size_t>* capacities) {
  return core_layout(h, at, capacities) + 4 * (h.top + 1ul);
}

size_t layout(const XxY_header& h, size_t at, std::vector<size_t>* capacities) {
  at = core_layout(h, at, capacities) + 8 * (h.top + 1ul);
  for (const X_header* sub : h.X_hd) {
    at += 1;
    if (sub != nullptr) at = layout(*sub, at, capacities) + 4 * (sub->top + 1ul) + 4 * (h.top + 1ul);
  }
  return at;
}

size_t layout(const XxYxZ_header& h, size_t at, std::vector<size_t>* capacities) {
  at = core_layout(h, at, capacities) + 12 * (h.top + 1ul);
  for (int k = 0; k < 6; k++) {
    at += 1;
    if (h.lnk_hd[k] == nullptr) continue;
    int sub_top = k < 3 ? h.X_hd[k]->top : h.XxY_hd[k - 3]->top;
    at = k < 3 ? layout(*h.X_hd[k], at, capacities) : layout(*h.XxY_hd[k - 3], at, capacities);
    at += 4 * (sub_top + 1ul) + 4 * (h.top + 1ul);
  }
  return at;
}

// Every single bit of the file flipped in turn, and every byte complemented;
// but for bits 25 to 30 of a capacity, which only make the reader take room
// for up to 2^30 elements: the sanitizers take seconds to hand out and take
// back that much, and the table read differs in its capacity alone.
std::vector<Patch> every_flip(const std::vector<char>& b, const std::vector<size_t>& capacities) {
  std::vector<Patch> p;
  for (size_t at = 0; at < b.size(); at++) {
    bool capacity_top = std::find(capacities.begin(), capacities.end(), at - 3) != capacities.end();
    for (int mask : {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0xff})
      if (!capacity_top || mask == 0x01 || mask >= 0x80) p.push_back({{at, static_cast<char>(b[at] ^ mask)}});
  }
  return p;
}

// Seeded random damage: 1 to 4 changes per file, each a byte set to a
// random value or a 4-byte word copied from elsewhere in the file, so that
// many damaged words are still numbers the table holds.
std::vector<Patch> random_damage(const std::vector<char>& b, unsigned seed, int files) {
  std::mt19937 rng(seed);
  std::vector<Patch> p(static_cast<size_t>(files));
  for (Patch& d : p) {
    for (unsigned n = 1 + rng() % 4; n > 0; n--) {
      if (rng() % 2 == 0) {
        d.push_back({rng() % b.size(), static_cast<char>(rng())});
        continue;
      }
      size_t words = b.size() / 4, to = 4 * (rng() % words), from = 4 * (rng() % words);
      for (size_t k = 0; k < 4; k++) d.push_back({to + k, b[from + k]});
    }
  }
  return p;
}

// Reads the file `b` once with each patch: `read_and_use(fd, case)` reads
// it and, when it is taken, uses the table; under the sanitizers nothing
// it does may read outside an array, and every walk ends within top steps.
// Some files are refused, and some taken (damaged keys and flags give other
// well-formed tables).
void read_damaged(const std::vector<char>& b, const std::vector<Patch>& patches,
                  const std::function<bool(int, unsigned)>& read_and_use) {
  std::string path = testing::TempDir() + "table_files_damaged_" + std::to_string(getpid());
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  ASSERT_EQ(::write(fd, b.data(), b.size()), static_cast<ssize_t>(b.size()));
  int taken = 0, refused = 0;
  for (size_t n = 0; n < patches.size() && !testing::Test::HasFatalFailure(); n++) {
    for (auto [at, c] : patches[n]) ASSERT_EQ(pwrite(fd, &c, 1, static_cast<off_t>(at)), 1);
    lseek(fd, 0, SEEK_SET);
    (read_and_use(fd, static_cast<unsigned>(n)) ? taken : refused)++;
    for (auto [at, c] : patches[n]) ASSERT_EQ(pwrite(fd, &b[at], 1, static_cast<off_t>(at)), 1);
  }
  close(fd);
  unlink(path.c_str());
  if (testing::Test::HasFatalFailure()) return;
  EXPECT_GT(refused, 0);
  EXPECT_GT(taken, 0);
}

// Both: every flip, and 3,000 files of random damage.
void damage_file(const std::vector<char>& b, const std::vector<size_t>& capacities,
                 const std::function<bool(int, unsigned)>& read_and_use) {
  {
    SCOPED_TRACE("single-bit flips");
    read_damaged(b, every_flip(b, capacities), read_and_use);
  }
  SCOPED_TRACE("random damage");
  read_damaged(b, random_damage(b, 20261218, 3000), read_and_use);
}

// Walks a list from its head, at most top steps.
template <class Next>
int walk(int head, int top, Next next) {
  int steps = 0;
  for (int i = head; i != 0; i = next(i)) {
    EXPECT_GE(i, 1);
    EXPECT_LE(i, top);
    if (i < 1 || i > top || ++steps > top) {
      ADD_FAILURE() << "a walk leaves the table or does not end";
      break;
    }
  }
  return steps;
}

// Every chain of the core, walked; and the statistics, which walk them too.
void probe_core(const X_root_header& h) {
  for (int b = 0; b < h.hash_size; b++)
    walk(h.hash_display[b], h.top, [&](int i) { return h.hash_lnk[i] & X_root_7F; });
  walk(h.free_buckets & X_root_7F, h.top, [&](int i) { return h.hash_lnk[i] & X_root_7F; });
}

FILE* null_stream() {
  static FILE* f = fopen("/dev/null", "w");
  return f;
}

// ---------------------------------------------------------------- tables in use

// Keys of every kind as three ints (an X key is {x, 0, 0}, a pair {x, y, 0}).
using Key = std::array<int, 3>;

// A table read from a file, seen through the operations its owner uses.
struct InUse {
  const X_root_header* core;
  int dims;  // coordinates in a key
  std::function<bool(const Key&, int*)> set;
  std::function<int(const Key&)> is_set;
  std::function<Key(int)> at;
  std::function<void(int)> erase;
  std::function<void()> gc, unlock, stat;
  // Each kind of list the kind may keep: whether the table keeps it, the
  // part of a key it lists by, the newest element with that part, the next.
  struct Lists {
    std::function<bool()> kept;
    std::function<Key(const Key&)> part;
    std::function<int(const Key&)> head;
    std::function<int(int)> next;
  };
  std::vector<Lists> lists;
};

// What the table holds, read off its chains and free list.
HashconsModel<Key> model_of(const InUse& t) {
  HashconsModel<Key> m;
  const X_root_header& h = *t.core;
  for (int b = 0; b < h.hash_size; b++)
    for (int e = h.hash_display[b]; e != 0; e = h.hash_lnk[e] & X_root_7F) {
      Key k = t.at(e);
      EXPECT_EQ(m.index.count(k), 0u) << "a key held twice";
      m.index[k] = e;
      m.key_of[e] = k;
      m.stamp[e] = 0;
      if (h.hash_lnk[e] < 0) m.erased.insert(e);
    }
  for (int e = h.free_buckets & X_root_7F; e != 0; e = h.hash_lnk[e] & X_root_7F) m.free_list.push_back(e);
  m.top = h.top;
  m.size = h.size;
  m.has_free = h.has_free_buckets != 0;
  return m;
}

// Every key is found, and every element that is not free stands in the
// list of its own part, each list holding exactly those elements; a list
// the table does not keep is empty.
void expect_agrees(const InUse& t, const HashconsModel<Key>& m) {
  for (auto& [k, i] : m.index) ASSERT_EQ(t.is_set(k), m.is_set(k));
  for (size_t l = 0; l < t.lists.size(); l++) {
    const InUse::Lists& lists = t.lists[l];
    std::map<Key, std::set<int>> by_part;
    for (auto& [i, k] : m.key_of) by_part[lists.part(k)].insert(i);
    for (auto& [part, want] : by_part) {
      if (!lists.kept()) {
        ASSERT_EQ(lists.head(part), 0) << "list kind " << l << " is not kept";
        continue;
      }
      std::set<int> got;
      for (int i = lists.head(part); i != 0; i = lists.next(i)) {
        ASSERT_TRUE(i >= 1 && i <= t.core->top && got.insert(i).second) << "list kind " << l << ": " << i;
      }
      ASSERT_EQ(got, want) << "list kind " << l;
    }
  }
}

// Uses a table that was read: looks up and walks, then (unlocked) inserts,
// erases, reclaims and looks up at random, as the model says it must, and
// takes statistics.  Keys are near the table's own, so that insertions
// revive, repeat and add elements, parts and sub-table values alike.
void use_table(const InUse& t, unsigned seed) {
  SCOPED_TRACE(testing::Message() << "damaged file " << seed);
  HashconsModel<Key> m = model_of(t);
  expect_agrees(t, m);
  if (testing::Test::HasFailure()) return;
  t.unlock();
  std::mt19937 rng(seed);
  auto draw = [&] {
    Key k{0, 0, 0};
    if (!m.key_of.empty() && rng() % 2 == 0) {
      auto it = m.key_of.begin();
      std::advance(it, rng() % m.key_of.size());
      k = it->second;
    }
    k[rng() % t.dims] = static_cast<int>(rng() % 6) - 1;
    return k;
  };
  for (int step = 0; step < 100; step++) {
    unsigned op = rng() % 100;
    if (op < 50) {
      Key k = draw();
      int index = 0;
      bool present = t.set(k, &index);
      auto want = m.set(k);
      ASSERT_EQ(present, want.present) << "step " << step;
      ASSERT_EQ(index, want.index) << "step " << step;
    } else if (op < 75) {
      std::vector<int> live;
      for (auto& [i, k] : m.key_of)
        if (!m.erased.count(i)) live.push_back(i);
      if (live.empty()) continue;
      int i = live[rng() % live.size()];
      t.erase(i);
      m.erase(i);
    } else if (op < 85) {
      t.gc();
      m.gc();
    } else {
      Key k = draw();
      ASSERT_EQ(t.is_set(k), m.is_set(k)) << "step " << step;
    }
    ASSERT_EQ(t.core->top, m.top);
    ASSERT_EQ(t.core->size, m.size);
    if (step % 25 == 24) expect_agrees(t, m);
    if (testing::Test::HasFailure()) return;
  }
  t.stat();
}

InUse in_use(X_header& h) {
  return {&h,
          1,
          [&h](const Key& k, int* i) { return X_set(&h, k[0], i); },
          [&h](const Key& k) { return X_is_set(&h, k[0]); },
          [&h](int i) { return Key{X_X(h, i), 0, 0}; },
          [&h](int i) { X_erase(h, i); },
          [&h] { X_gc(&h); },
          [&h] { h.is_locked = 0; },
          [&h] { X_stat(null_stream(), &h); },
          {}};
}

InUse in_use(XxY_header& h) {
  InUse t{&h,
          2,
          [&h](const Key& k, int* i) { return XxY_set(&h, k[0], k[1], i); },
          [&h](const Key& k) { return XxY_is_set(&h, k[0], k[1]); },
          [&h](int i) { return Key{XxY_X(h, i), XxY_Y(h, i), 0}; },
          [&h](int i) { XxY_erase(h, i); },
          [&h] { XxY_gc(&h); },
          [&h] { XxY_unlock(&h); },
          [&h] { XxY_stat(null_stream(), &h); },
          {}};
  for (int c = 0; c < 2; c++)
    t.lists.push_back({[&h, c] { return h.lnk_hd[c] != nullptr; }, [c](const Key& k) { return Key{k[c], 0, 0}; },
                       [&h, c](const Key& p) { return XxY_list_head(h, c, p[0]); },
                       [&h, c](int i) { return h.lnk[c][i]; }});
  return t;
}

InUse in_use(XxYxZ_header& h) {
  InUse t{&h,
          3,
          [&h](const Key& k, int* i) { return XxYxZ_set(&h, k[0], k[1], k[2], i); },
          [&h](const Key& k) { return XxYxZ_is_set(&h, k[0], k[1], k[2]); },
          [&h](int i) { return Key{XxYxZ_X(h, i), XxYxZ_Y(h, i), XxYxZ_Z(h, i)}; },
          [&h](int i) { XxYxZ_erase(h, i); },
          [&h] { XxYxZ_gc(&h); },
          [&h] { XxYxZ_unlock(&h); },
          [&h] { XxYxZ_stat(null_stream(), &h); },
          {}};
  // The coordinates each kind lists by: X, Y, Z, XY, XZ, YZ.
  static const int first[6] = {0, 1, 2, 0, 0, 1}, second[6] = {-1, -1, -1, 1, 2, 2};
  for (int k = 0; k < 6; k++)
    t.lists.push_back({[&h, k] { return h.lnk_hd[k] != nullptr; },
                       [k](const Key& e) { return Key{e[first[k]], second[k] < 0 ? 0 : e[second[k]], 0}; },
                       [&h, k](const Key& p) { return XxYxZ_list_head(h, k, p[0], p[1]); },
                       [&h, k](int i) { return h.lnk[k][i]; }});
  return t;
}

// The tables: a free list (one element reclaimed), an erased element still
// in its chain, and chains and lists of two or more.
void make_x(X_header& t) {
  X_alloc(&t, "x", 8, 2, nullptr, nullptr);
  int i;
  for (int k = 0; k < 30; k++) X_set(&t, k * 7 - 50, &i);
  X_erase(t, 3);
  X_gc(&t);
  X_erase(t, 5);
}

void make_xy(XxY_header& t) {
  XxY_alloc(&t, "xy", 8, 2, 1, 1, nullptr, nullptr);
  int i;
  for (int k = 0; k < 30; k++) XxY_set(&t, k % 4, k % 7, &i);
  XxY_erase(t, 3);
  XxY_gc(&t);
  XxY_erase(t, 5);
}

void make_xyz(XxYxZ_header& t) {
  int assoc[6] = {1, 0, 1, 1, 0, 1};
  XxYxZ_alloc(&t, "xyz", 8, 2, assoc, nullptr, nullptr);
  int i;
  for (int k = 0; k < 30; k++) XxYxZ_set(&t, k % 3, k % 4, k % 5, &i);
  XxYxZ_erase(t, 3);
  XxYxZ_gc(&t);
  XxYxZ_erase(t, 5);
}

TEST(TableFiles, DamagedXTablesAreRefused) {
  expect_refused<X_header>(
      core_damages<X_header>(), make_x, [](X_header& t) { X_free(&t); },
      [](X_header& t, int fd) { return X_write(&t, fd); }, read_x);

  X_header good{};
  make_x(good);
  std::vector<char> b = bytes_of([&](int fd) { return X_write(&good, fd); });
  std::vector<size_t> capacities;
  EXPECT_EQ(layout(good, 0, &capacities), b.size());
  damage_file(b, capacities, [&](int fd, unsigned n) {
    X_header h{};
    bool ok = X_read(&h, fd, "x", nullptr, nullptr);
    if (ok) {
      probe_core(h);
      for (int k = 1; k <= good.top; k++) EXPECT_LE(X_is_set(&h, X_X(good, k)), h.top);
      EXPECT_EQ(X_is_set(&h, 12345), 0);
      X_stat(null_stream(), &h);
      use_table(in_use(h), n);
    }
    if (h.is_allocated) X_free(&h);
    return ok;
  });
  X_free(&good);
}

// Walks every list of coordinate c of an XxY table.
void probe_xy_lists(const XxY_header& h) {
  for (int c = 0; c < 2; c++) {
    const X_header* sub = h.X_hd[c];
    if (h.lnk_hd[c] == nullptr) continue;
    for (int v = 0; v <= sub->top; v++) {
      int head = XxY_list_head(h, c, X_X(*sub, v));
      walk(head, h.top, [&](int i) { return h.lnk[c][i]; });
    }
    walk(XxY_list_head(h, c, 987654), h.top, [&](int i) { return h.lnk[c][i]; });
  }
}

TEST(TableFiles, DamagedXxYTablesAreRefused) {
  std::vector<Damage<XxY_header>> damages = core_damages<XxY_header>();
  for (int c = 0; c < 2; c++) {
    std::vector<Damage<XxY_header>> lists = list_damages<XxY_header>(
        c == 0 ? "X lists" : "Y lists", [c](XxY_header& h) { return h.lnk_hd[c]; },
        [c](XxY_header& h) { return h.lnk[c]; }, [c](XxY_header& h) { return h.X_hd[c]->top; });
    damages.insert(damages.end(), lists.begin(), lists.end());
  }
  // The value tables are read as X tables: their damages are refused too.
  for (const Damage<X_header>& d : head_damages<X_header>())
    damages.push_back({"Y values: " + d.what, [d](XxY_header& h) { d.apply(*h.X_hd[1]); }});
  // A walk of the value's list would find nothing, and a reclamation of
  // its pairs would not find the value.
  damages.push_back({"Y lists: list of an erased value", [](XxY_header& h) { X_erase(*h.X_hd[1], 1); }});
  // Insertion of a new value into the locked value table would trap.
  damages.push_back({"X values locked apart", [](XxY_header& h) { h.X_hd[0]->is_locked = 1; }});
  expect_refused<XxY_header>(
      damages, make_xy, [](XxY_header& t) { XxY_free(&t); }, [](XxY_header& t, int fd) { return XxY_write(&t, fd); },
      read_xy);

  XxY_header good{};
  make_xy(good);
  std::vector<char> b = bytes_of([&](int fd) { return XxY_write(&good, fd); });
  std::vector<size_t> capacities;
  EXPECT_EQ(layout(good, 0, &capacities), b.size());
  damage_file(b, capacities, [&](int fd, unsigned n) {
    XxY_header h{};
    bool ok = XxY_read(&h, fd, "xy", nullptr, nullptr);
    if (ok) {
      probe_core(h);
      for (int c = 0; c < 2; c++)
        if (h.X_hd[c] != nullptr) probe_core(*h.X_hd[c]);
      probe_xy_lists(h);
      for (int k = 1; k <= good.top; k++) EXPECT_LE(XxY_is_set(&h, XxY_X(good, k), XxY_Y(good, k)), h.top);
      XxY_stat(null_stream(), &h);
      use_table(in_use(h), n);
    }
    if (h.is_allocated) XxY_free(&h);
    return ok;
  });
  XxY_free(&good);
}

TEST(TableFiles, DamagedXxYxZTablesAreRefused) {
  std::vector<Damage<XxYxZ_header>> damages = core_damages<XxYxZ_header>();
  for (int k : {XxYxZ_X_kind, XxYxZ_Z_kind, XxYxZ_XY_kind, XxYxZ_YZ_kind}) {
    std::vector<Damage<XxYxZ_header>> lists = list_damages<XxYxZ_header>(
        "kind " + std::to_string(k), [k](XxYxZ_header& h) { return h.lnk_hd[k]; },
        [k](XxYxZ_header& h) { return h.lnk[k]; },
        [k](XxYxZ_header& h) { return k < 3 ? h.X_hd[k]->top : h.XxY_hd[k - 3]->top; });
    damages.insert(damages.end(), lists.begin(), lists.end());
  }
  // Sub-tables: a value table (X) and a pair table (XxY).
  for (const Damage<X_header>& d : head_damages<X_header>())
    damages.push_back({"Z values: " + d.what, [d](XxYxZ_header& h) { d.apply(*h.X_hd[XxYxZ_Z_kind]); }});
  for (const Damage<XxY_header>& d : head_damages<XxY_header>())
    damages.push_back({"XY pairs: " + d.what, [d](XxYxZ_header& h) { d.apply(*h.XxY_hd[XxYxZ_XY_kind - 3]); }});
  damages.push_back({"YZ lists: list of an erased pair", [](XxYxZ_header& h) { XxY_erase(*h.XxY_hd[2], 1); }});
  damages.push_back({"X values locked apart", [](XxYxZ_header& h) { h.X_hd[0]->is_locked = 1; }});
  damages.push_back({"YZ pairs locked apart", [](XxYxZ_header& h) { h.XxY_hd[2]->is_locked = 1; }});
  damages.push_back({"table locked apart from its sub-tables", [](XxYxZ_header& h) { h.is_locked = 1; }});
  // The pairs at their indexes, in a pair table with lists of its own.
  damages.push_back({"XY pairs with lists of their own", [](XxYxZ_header& h) {
                       XxY_header& pairs = *h.XxY_hd[XxYxZ_XY_kind - 3];
                       XxY_header own{};
                       XxY_alloc(&own, "xy lists", pairs.size, 2, 1, 1, nullptr, nullptr);
                       for (int v = 1, i; v <= pairs.top; v++) {
                         EXPECT_FALSE(XxY_set(&own, XxY_X(pairs, v), XxY_Y(pairs, v), &i));
                         EXPECT_EQ(i, v);
                       }
                       XxY_free(&pairs);
                       pairs = own;
                     }});
  expect_refused<XxYxZ_header>(
      damages, make_xyz, [](XxYxZ_header& t) { XxYxZ_free(&t); },
      [](XxYxZ_header& t, int fd) { return XxYxZ_write(&t, fd); }, read_xyz);

  XxYxZ_header good{};
  make_xyz(good);
  std::vector<char> b = bytes_of([&](int fd) { return XxYxZ_write(&good, fd); });
  std::vector<size_t> capacities;
  EXPECT_EQ(layout(good, 0, &capacities), b.size());
  damage_file(b, capacities, [&](int fd, unsigned n) {
    XxYxZ_header h{};
    bool ok = XxYxZ_read(&h, fd, "xyz", nullptr, nullptr);
    if (ok) {
      probe_core(h);
      for (int k = 0; k < 6; k++) {
        if (h.lnk_hd[k] == nullptr) continue;
        auto next = [&](int i) { return h.lnk[k][i]; };
        if (k < 3) {
          const X_header& sub = *h.X_hd[k];
          probe_core(sub);
          for (int v = 0; v <= sub.top; v++) walk(XxYxZ_list_head(h, k, X_X(sub, v)), h.top, next);
        } else {
          const XxY_header& sub = *h.XxY_hd[k - 3];
          probe_core(sub);
          probe_xy_lists(sub);
          for (int v = 0; v <= sub.top; v++) walk(XxYxZ_list_head(h, k, XxY_X(sub, v), XxY_Y(sub, v)), h.top, next);
        }
      }
      for (int k = 1; k <= good.top; k++)
        EXPECT_LE(XxYxZ_is_set(&h, XxYxZ_X(good, k), XxYxZ_Y(good, k), XxYxZ_Z(good, k)), h.top);
      XxYxZ_stat(null_stream(), &h);
      use_table(in_use(h), n);
    }
    if (h.is_allocated) XxYxZ_free(&h);
    return ok;
  });
  XxYxZ_free(&good);
}

// The offsets of the bytes that tell whether a kind of lists follows, in the
// file of a pair or triple table at `at` (those of a triple table's pair
// tables included), as layout() walks the file.
void list_flags(const XxY_header& h, size_t at, std::vector<size_t>* flags) {
  std::vector<size_t> capacities;
  at = core_layout(h, at, &capacities) + 8 * (h.top + 1ul);
  for (const X_header* sub : h.X_hd) {
    flags->push_back(at++);
    if (sub != nullptr) at = layout(*sub, at, &capacities) + 4 * (sub->top + 1ul) + 4 * (h.top + 1ul);
  }
}

void list_flags(const XxYxZ_header& h, std::vector<size_t>* flags) {
  std::vector<size_t> capacities;
  size_t at = core_layout(h, 0, &capacities) + 12 * (h.top + 1ul);
  for (int k = 0; k < 6; k++) {
    flags->push_back(at++);
    if (h.lnk_hd[k] == nullptr) continue;
    int sub_top = k < 3 ? h.X_hd[k]->top : h.XxY_hd[k - 3]->top;
    if (k >= 3) list_flags(*h.XxY_hd[k - 3], at, flags);
    at = k < 3 ? layout(*h.X_hd[k], at, &capacities) : layout(*h.XxY_hd[k - 3], at, &capacities);
    at += 4 * (sub_top + 1ul) + 4 * (h.top + 1ul);
  }
}

// A list flag is 0 or 1: any other byte is refused, also where lists follow
// (read as a 1, the rest of the file would pass) and in a triple table's
// pair tables (which hold no lists).
TEST(TableFiles, ListFlagsOtherThanZeroAndOneAreRefused) {
  XxY_header xy{};
  make_xy(xy);
  XxYxZ_header xyz{};
  make_xyz(xyz);
  struct Flagged {
    const char* name;
    std::vector<char> file;
    std::vector<size_t> flags;
    std::function<bool(int)> read;
  } kinds[] = {
      {"XxY", bytes_of([&](int fd) { return XxY_write(&xy, fd); }), {}, read_xy},
      {"XxYxZ", bytes_of([&](int fd) { return XxYxZ_write(&xyz, fd); }), {}, read_xyz},
  };
  list_flags(xy, 0, &kinds[0].flags);
  list_flags(xyz, &kinds[1].flags);
  EXPECT_EQ(kinds[0].flags.size(), 2u);
  EXPECT_EQ(kinds[1].flags.size(), 6u + 2 * 2);  // two pair tables
  for (const Flagged& k : kinds) {
    off_t at;
    int lists = 0;
    ASSERT_TRUE(read_from(k.file, k.read, &at)) << k.name;
    for (size_t flag : k.flags) {
      ASSERT_TRUE(k.file[flag] == 0 || k.file[flag] == 1) << k.name << " flag at " << flag;
      lists += k.file[flag];
      for (char c : {'\x02', '\x7f', '\xff'}) {
        std::vector<char> b = k.file;
        b[flag] = c;
        EXPECT_FALSE(read_from(b, k.read, &at)) << k.name << " flag at " << flag << " set to " << int(c);
      }
    }
    EXPECT_GT(lists, 1) << k.name;
  }
  XxY_free(&xy);
  XxYxZ_free(&xyz);
}

// 2 lines of 4 columns, 6 slots handed out, slots 1 and 4 freed (free list
// 4, 1): the free list is taken once the 2 never-used slots are.
void make_index(kdindex_header& h) {
  kdindex_alloc(&h, 2, 4, nullptr);
  for (int k = 0; k < 6; k++) kdindex_seek(&h);
  for (int slot : {1, 4}) {
    h.set[slot] = h.free;
    h.free = slot;
  }
}

TEST(TableFiles, DamagedIndexStoresAreRefused) {
  std::vector<Damage<kdindex_header>> damages = {
      {"free-list head past the slots", [](kdindex_header& h) { h.free = h.size; }},
      {"free-list head far past", [](kdindex_header& h) { h.free = INT_MAX; }},
      {"free-list head on a never-used slot", [](kdindex_header& h) { h.free = h.index; }},
      {"free-list head below -1", [](kdindex_header& h) { h.free = -2; }},
      {"free-list link past the slots", [](kdindex_header& h) { h.set[h.free] = h.size + 3; }},
      {"free-list link far below", [](kdindex_header& h) { h.set[h.free] = INT_MIN; }},
      {"free list through a slot in use", [](kdindex_header& h) { h.set[h.set[h.free]] = 0; }},
      {"free list that loops", [](kdindex_header& h) { h.set[h.set[h.free]] = h.free; }},
      {"size other than lines x columns", [](kdindex_header& h) { h.size = 16; }},
      {"column count not a power of two", [](kdindex_header& h) {
         h.column_nb = 3;
         h.line_nb = 3;
         h.size = 9;
       }},
      {"mask that is not columns - 1", [](kdindex_header& h) { h.mask = 7; }},
      {"shift that is not the column bits", [](kdindex_header& h) { h.shift = 3; }},
      {"one dimension of two lines", [](kdindex_header& h) {
         h.mask = -1;
         h.shift = 0;
       }},
  };
  expect_refused<kdindex_header>(
      damages, make_index, [](kdindex_header& h) { kdcont_free(h.set); },
      [](kdindex_header& h, int fd) { return kdindex_write(&h, fd); },
      [](int fd) {
        kdindex_header h{};
        bool ok = kdindex_read(&h, fd, nullptr);
        if (ok) kdcont_free(h.set);
        return ok;
      });

  kdindex_header good{};
  make_index(good);
  std::vector<char> b = bytes_of([&](int fd) { return kdindex_write(&good, fd); });
  kdcont_free(good.set);
  read_damaged(b, every_flip(b, {}), [](int fd, unsigned) {
    kdindex_header h{};
    bool ok = kdindex_read(&h, fd, nullptr);
    if (ok) {
      // Through the never-used slots, the free list and one growth.
      int size = h.size;
      for (int k = 0; k < size + 2; k++) {
        int i = kdindex_seek(&h);
        EXPECT_GE(i, 0);
        EXPECT_LT(i, h.size);
      }
      kdcont_free(h.set);
    }
    return ok;
  });
}

}  // namespace

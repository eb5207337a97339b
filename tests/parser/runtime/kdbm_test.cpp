// Bit matrices: shape operations, and both transitive closures against a
// naive Floyd-Warshall closure on random relations.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "kdbm.h"

namespace {

typedef std::vector<std::vector<bool>> Relation;

// With forward_only, j starts at i + 1, so edges run only from lower to higher numbers: no cycle
// and an empty diagonal. Otherwise each of the n * n pairs, diagonal included, is drawn with the
// given density.
Relation random_relation(std::mt19937& rng, int n, double density, bool forward_only) {
  std::bernoulli_distribution edge(density);
  Relation r(n, std::vector<bool>(n));
  for (int i = 0; i < n; i++)
    for (int j = forward_only ? i + 1 : 0; j < n; j++) r[i][j] = edge(rng);
  return r;
}

// Works on its own copy of r. k must stay the outermost loop: after round k, r[i][j] holds for
// each path from i to j whose inner nodes are at most k. A diagonal bit comes only from a cycle or
// a self loop; the edges 0 to 1 and 1 to 0 give all four bits.
Relation naive_closure(Relation r) {
  int n = static_cast<int>(r.size());
  for (int k = 0; k < n; k++)
    for (int i = 0; i < n; i++)
      if (r[i][k])
        for (int j = 0; j < n; j++)
          if (r[k][j]) r[i][j] = true;
  return r;
}

// Loads r into a fresh matrix of n rows of `width` >= n bits; the bits from
// n on get the pattern `extra`, which the closures must leave alone.
KDBM load(const Relation& r, int width, std::mt19937* extra) {
  int n = static_cast<int>(r.size());
  KDBM m = kdbm_calloc(n, width);
  for (int i = 0; i < n; i++) {
    for (int j = 0; j < n; j++)
      if (r[i][j]) kdba_1_bit(m[i], j);
    // One number is drawn for each tail bit, so two loads from generators in the same state get
    // the same tail. With extra null the tail stays zero.
    for (int j = n; j < width; j++)
      if (extra && (*extra)() % 2) kdba_1_bit(m[i], j);
  }
  return m;
}

Relation prefix_of(KDBM m, int n) {
  Relation r(n, std::vector<bool>(n));
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) r[i][j] = kdba_bit_is_set(m[i], j);
  return r;
}

std::vector<bool> tail_of(KDBM m, int i, int n, int width) {
  std::vector<bool> t;
  for (int j = n; j < width; j++) t.push_back(kdba_bit_is_set(m[i], j));
  return t;
}

void expect_both_closures(const Relation& r, const std::string& where) {
  int n = static_cast<int>(r.size());
  Relation want = naive_closure(r);
  KDBM m = load(r, n, nullptr);
  fermer2(m, n);
  EXPECT_EQ(prefix_of(m, n), want) << "fermer2 " << where;
  kdbm_free(m);

  // fermer on rows longer than n: the bits past n neither take part nor change.
  std::mt19937 extra(static_cast<unsigned>(n) * 7919u), again = extra;
  // 37 is more than one 32-bit word, so the tail always crosses into a further word. With n = 1
  // the rows have 38 bits: the tail fills the rest of the first word and six bits of the second.
  int width = n + 37;
  m = load(r, width, &extra);
  // Loaded with the copied generator, so it shows the tail of m as it was before fermer worked on
  // m in place.
  KDBM before = load(r, width, &again);
  fermer(m, n);
  EXPECT_EQ(prefix_of(m, n), want) << "fermer " << where;
  for (int i = 0; i < n; i++) EXPECT_EQ(tail_of(m, i, n, width), tail_of(before, i, n, width)) << where;
  kdbm_free(before);
  kdbm_free(m);
}

TEST(Closure, SmallRelations) {
  struct Case {
    const char* name;
    int n;
    std::vector<std::pair<int, int>> edges;
  } cases[] = {
      {"empty relation", 4, {}},
      {"chain, no diagonal", 4, {{0, 1}, {1, 2}, {2, 3}}},
      {"two-cycle", 2, {{0, 1}, {1, 0}}},
      {"self loop only", 3, {{1, 1}}},
      {"self loop and edge", 3, {{1, 1}, {1, 2}}},
      {"backward chain", 5, {{4, 3}, {3, 2}, {2, 1}, {1, 0}}},
      {"cycle through a pivot below", 4, {{3, 1}, {1, 0}, {0, 3}, {2, 3}}},
      {"across the word boundary", 40, {{0, 33}, {33, 31}, {31, 39}, {39, 32}}},
  };
  for (const Case& c : cases) {
    Relation r(c.n, std::vector<bool>(c.n));
    for (auto e : c.edges) r[e.first][e.second] = true;
    expect_both_closures(r, c.name);
  }
  // Every node to every node, diagonal included: every predecessor list is full.
  expect_both_closures(Relation(70, std::vector<bool>(70, true)), "complete");
}

TEST(Closure, RandomRelationsMatchTheNaiveClosure) {
  std::mt19937 rng(4242);
  for (int n : {1, 2, 5, 31, 32, 33, 64, 65, 100, 150})
    for (double per_node : {0.5, 1.0, 2.0, 5.0})
      for (bool forward : {false, true}) {
        // bernoulli_distribution needs a probability of at most 1. For n = 2 and per_node = 5 the
        // quotient is 2.5 and is cut to 1.
        double density = per_node / n > 1 ? 1 : per_node / n;
        expect_both_closures(random_relation(rng, n, density, forward),
                             "n=" + std::to_string(n) + " per_node=" + std::to_string(per_node) +
                                 (forward ? " dag" : ""));
      }
}

TEST(BitMatrix, ResizeKeepsTheCommonPart) {
  // same_block is true only where both the row count and the words per row stay the same: 40, 35
  // and 64 bits all take two words, while going from 33 to 32 bits drops one.
  struct Case {
    int rows, n, new_rows, new_n;
    bool same_block;
  } cases[] = {
      {3, 40, 5, 40, false}, {3, 40, 3, 35, true},  {3, 40, 3, 64, true}, {3, 40, 2, 100, false},
      {3, 100, 3, 20, false}, {4, 33, 4, 32, false}, {0, 10, 2, 10, false}, {2, 10, 0, 5, false},
  };
  std::mt19937 rng(99);
  for (const Case& c : cases) {
    std::string where = std::to_string(c.rows) + "x" + std::to_string(c.n) + " -> " +
                        std::to_string(c.new_rows) + "x" + std::to_string(c.new_n);
    KDBM m = kdbm_calloc(c.rows, c.n);
    Relation before(c.rows, std::vector<bool>(c.n));
    for (int i = 0; i < c.rows; i++) {
      for (int j = 0; j < c.n; j++) {
        before[i][j] = rng() % 2;
        if (before[i][j]) kdba_1_bit(m[i], j);
      }
    }
    KDBA block = m[0];
    m = kdbm_resize(m, c.rows, c.new_rows, c.new_n);
    if (c.new_rows > 0 && c.rows > 0) {
      EXPECT_EQ(m[0] == block, c.same_block) << where;
    }
    // Each row is one length word followed by its bit words, and the rows lie one after the other:
    // 100 bits take 4 + 1 = 5 words.
    int stride = kdba_words(c.new_n) + 1;
    for (int i = 0; i < c.new_rows; i++) {
      EXPECT_EQ(m[i], m[0] + i * stride) << where;
      ASSERT_EQ(static_cast<int>(m[i][0]), c.new_n) << where;
      // Runs to the end of the last word, past new_n, so the padding must be zero too: after 40 ->
      // 35, the old bits 35 to 39 must be gone.
      for (int j = 0; j < kdba_words(c.new_n) * 32; j++) {
        bool want = i < c.rows && j < c.n && j < c.new_n && before[i][j];
        EXPECT_EQ(static_cast<bool>(kdba_bit_is_set(m[i], j)), want) << where << " row " << i << " bit " << j;
      }
    }
    kdbm_free(m);
  }
}

TEST(BitMatrix, EmptyKeepsTheRowLength) {
  KDBM m = kdbm_calloc(3, 45);
  kdba_fill(m[0]);
  kdba_fill(m[2]);
  kdbm_empty(m, 3);
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(m[i][0], 45u);
    EXPECT_TRUE(kdba_is_empty(m[i]));
  }
  kdbm_free(m);
}

}  // namespace

// Bit-array operations on arrays of 10^6 bits: next-set-bit enumeration of a
// sparse and a dense array, the word-wise set operations, the cardinal, and
// the worklist closure of a random relation.  Prints figures; asserts nothing.
#include <chrono>
#include <cstdio>
#include <random>

#include "kdba.h"
#include "kdbm.h"
#include "kdmem.h"

namespace {

const int N = 1000000;

KDBA random_set(std::mt19937& rng, double density) {
  // The array belongs to the caller, who releases it with kdcont_free. Each bit is drawn on its
  // own, so density gives an expected size and not an exact one: 0.001 marks about 1,000 of the
  // 10^6 bits, 0.5 about 500,000.
  KDBA a = kdba_calloc(N);
  std::bernoulli_distribution bit(density);
  for (int i = 0; i < N; i++)
    if (bit(rng)) kdba_1_bit(a, i);
  return a;
}

double now_ns() {
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Results are stored here because a volatile write must be carried out: without it the compiler
// could drop a timed loop whose result nobody reads.
volatile long sink;

// Runs f until about 0.2 s have passed; returns ns per call.
template <class F>
double time_per_call(F f) {
  long calls = 0;
  double start = now_ns(), end;
  do {
    // The clock is read once per 16 calls, which keeps its cost out of short operations. One batch
    // runs before the first test, so calls is at least 16 at the division.
    for (int k = 0; k < 16; k++) f();
    calls += 16;
    end = now_ns();
  } while (end - start < 2e8);
  return (end - start) / calls;
}

void scan_figures(const char* name, KDBA a) {
  unsigned members = kdba_cardinal(a);
  double per_pass = time_per_call([&] {
    long s = 0;
    // Each position found is the start of the next search, from -1 upwards until a negative
    // result; the rlscan loop below mirrors it from N downwards.
    for (int i = -1; (i = kdba_scan(a, i)) >= 0;) s += i;
    sink = s;
  });
  // The + 1 keeps the division defined for an empty array.
  printf("  scan %-6s %7u members: %10.0f ns per pass, %6.2f ns per member\n", name, members, per_pass,
         per_pass / (members + 1));
  double back = time_per_call([&] {
    long s = 0;
    for (int i = N; (i = kdba_1_rlscan(a, i)) >= 0;) s += i;
    sink = s;
  });
  printf("  rlscan %-4s %7u members: %10.0f ns per pass, %6.2f ns per member\n", name, members, back,
         back / (members + 1));
}

}  // namespace

int main() {
  // One generator with a fixed seed feeds the three arrays and then the relations, so one more
  // draw here changes all the data drawn after it.
  std::mt19937 rng(1);
  KDBA sparse = random_set(rng, 0.001), dense = random_set(rng, 0.5), other = random_set(rng, 0.5);
  KDBA work = kdba_calloc(N);
  printf("bit arrays of %d bits (%d words)\n", N, kdba_words(N));
  scan_figures("sparse", sparse);
  scan_figures("dense", dense);

  struct {
    const char* name;
    KDBA (*op)(KDBA, const KDBA_ELT*);
  } ops[] = {{"or", kdba_or}, {"and", kdba_and}, {"minus", kdba_minus}, {"copy", kdba_copy}};
  for (auto& o : ops) {
    // The reset is done once per operation, not per call: later calls work on what earlier ones
    // left in work.
    kdba_copy(work, dense);
    double t = time_per_call([&] { o.op(work, other); });
    printf("  %-16s %10.0f ns per op, %5.3f ns per word\n", o.name, t, t / kdba_words(N));
  }
  double t = time_per_call([&] { sink = kdba_or_with_test(work, other); });
  printf("  %-16s %10.0f ns per op, %5.3f ns per word\n", "or_with_test", t, t / kdba_words(N));
  t = time_per_call([&] { sink = kdba_2op(work, 2, dense, 1, other); });
  printf("  %-16s %10.0f ns per op, %5.3f ns per word\n", "2op or(and)", t, t / kdba_words(N));
  t = time_per_call([&] { sink = kdba_2op(nullptr, 7, sparse, 1, work); });
  printf("  %-16s %10.0f ns per op, %5.3f ns per word\n", "2op intersects*", t, t / kdba_words(N));
  printf("  (* a test: stops at the first word the two arrays share)\n");
  t = time_per_call([&] { sink = kdba_cardinal(dense); });
  printf("  %-16s %10.0f ns per op, %5.3f ns per word\n", "cardinal", t, t / kdba_words(N));
  t = time_per_call([&] { sink = kdba_incr(work, dense, 37); });
  printf("  %-16s %10.0f ns per op, %5.3f ns per word\n", "incr 37", t, t / kdba_words(N));
  t = time_per_call([&] { sink = kdba_decr(work, dense, 37); });
  printf("  %-16s %10.0f ns per op, %5.3f ns per word\n", "decr 37", t, t / kdba_words(N));

  // Closure of a random relation with about 4 edges per node, the shape of
  // a sentence DAG's state relation.
  for (int n : {200, 1000, 3000}) {
    std::bernoulli_distribution edge(4.0 / n);
    KDBM rel = kdbm_calloc(n, n), m = kdbm_calloc(n, n);
    // Edges go from i to a larger j only, so the relation has no cycle. Node i expects 4(n-1-i)/n
    // successors: with n = 200, 3.98 for node 0 and none for node 199.
    for (int i = 0; i < n; i++)
      for (int j = i + 1; j < n; j++)
        if (edge(rng)) kdba_1_bit(rel[i], j);
    double c2 = time_per_call([&] {
      // The closure is worked out in m itself, so each call needs a fresh copy of rel; otherwise
      // the second call would start from a closed relation. Both figures include this copying.
      for (int i = 0; i < n; i++) kdba_copy(m[i], rel[i]);
      fermer2(m, n);
    });
    double c1 = time_per_call([&] {
      for (int i = 0; i < n; i++) kdba_copy(m[i], rel[i]);
      fermer(m, n);
    });
    printf("  closure n=%-5d fermer2 %12.0f ns, fermer %12.0f ns\n", n, c2, c1);
    kdbm_free(rel);
    kdbm_free(m);
  }
  kdcont_free(sparse);
  kdcont_free(dense);
  kdcont_free(other);
  kdcont_free(work);
  return 0;
}

// Primes, highest bit, tree sort, sorted-vector search and magic check.
#include "kdutil.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>

#include "kderr.h"
#include "kdmem.h"

namespace {
// Number, sorting and searching helpers, with descriptor and stream helpers that report failure by
// their return value. kdnext_prime takes its table index from kdlast_bit; the other routines do
// not call one another and keep no state between calls. Entry k of primes is at least 2^k, so a
// count up to 2^k gets at least that many buckets.
const int primes[22] = {1,    2,    5,     11,    17,    37,     67,     131,    257,    521,     1031,
                        2053, 4099, 8209,  16411, 32771, 65539,  131101, 262217, 524309, 1048583, 2097169};
const int LASTBIT[16] = {0, 1, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4};
}  // namespace

int kdlast_bit(int x) {
  unsigned v = static_cast<unsigned>(x);
  int n = 0;
  while (v & 0xFFFF0000u) {
    v >>= 16;
    n += 16;
  }
  if (v & 0xFF00u) {
    v >>= 8;
    n += 8;
  }
  if (v & 0xF0u) {
    v >>= 4;
    n += 4;
  }
  return n + LASTBIT[v & 0xF];
}

int kdnext_prime(int x) {
  if (x > 2097168) return 2 * x + 1;
  // Values from 2^21 + 1 have 22 significant bits, an index past the table, so they are answered
  // here. Lower down, 5 has 3 bits and gives primes[3] = 11, while 4, a power of two, steps back
  // to primes[2] = 5.
  if (x >= 2097153) return primes[21];
  int b = kdlast_bit(x);
  if (x > 0 && (x & (x - 1)) == 0) b--;  // x is a power of two
  if (b < 0) b = 0;
  return primes[b];
}

// A winner tree over m leaves (m = n rounded up to even); the parent of node
// x is m + (x + 1) / 2 and the root is node 2m - 1.  The sentinel INT_MAX
// stands for a leaf that has been output (or the padding leaf).
void sort_by_tree(int* array, int first, int last, bool (*less)(int, int)) {
  int n = last - first + 1;
  if (n <= 1) return;
  int m = n + (n & 1);
  int* t = static_cast<int*>(kdcont_malloc(sizeof(int) * (2 * static_cast<size_t>(m) + 1)));
  const int sentinel = INT_MAX;
  for (int i = 1; i <= n; i++) t[i] = array[first + i - 1];
  if (n < m) t[m] = sentinel;
  auto leaf_of = [&](int node) { return node <= m ? node : t[node]; };
  auto play = [&](int k) {  // internal node m + k plays nodes 2k - 1 and 2k
    int i = leaf_of(2 * k - 1), j = leaf_of(2 * k);
    // less never sees the sentinel, as both tests come before it. On a tie the second node wins,
    // so the sort is not stable.
    t[m + k] = (t[i] != sentinel && (t[j] == sentinel || less(t[i], t[j]))) ? i : j;
  };
  for (int k = 1; k <= m - 1; k++) play(k);
  int root = 2 * m - 1;
  int rounds = (n % 2 == 0) ? n - 1 : n;
  int out = first;
  for (int r = 0; r < rounds; r++) {
    int w = t[root];
    array[out++] = t[w];
    t[w] = sentinel;
    for (int x = w; x != root;) {
      int parent = m + (x + 1) / 2;
      play(parent - m);
      x = parent;
    }
  }
  // With n even the last element needs no replay: the root already names its leaf.
  if (rounds == n - 1) array[out] = t[t[root]];
  kdcont_free(t);
}

// A lower-bound search, so among duplicates the first position is found. An empty vector starts
// with hi = 0 below lo and gives 0.
int kdgetbit(const int* v, int x) {
  int lo = 1, hi = v[0];
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    if (v[mid] < x)
      lo = mid + 1;
    else
      hi = mid;
  }
  return (lo == hi && v[lo] == x) ? lo : 0;
}

long kdcheck_magic_number(long found, long expected, const char* name) {
  if (found != expected) {
    fprintf(kdstderr ? kdstderr : stderr, "\n%s: Tables garbled, code %ld.\n", name, found);
    kdexit(KD_EXIT_FATAL);
  }
  return found;
}

bool kdfile_write(int fd, const void* from, size_t n) {
  const char* p = static_cast<const char*>(from);
  while (n > 0) {
    ssize_t k = write(fd, p, n);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    p += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

bool kdfile_read(int fd, void* to, size_t n) {
  char* p = static_cast<char*>(to);
  while (n > 0) {
    ssize_t k = read(fd, p, n);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    p += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

bool kdfile_holds(int fd, uint64_t n) {
  struct stat st;
  // What cannot be measured, such as a pipe, passes, so a caller must still expect a short read.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return true;
  off_t at = lseek(fd, 0, SEEK_CUR);
  if (at < 0) return true;
  return at <= st.st_size && n <= static_cast<uint64_t>(st.st_size - at);
}

FILE* kdfopen_read(const char* path) {
  FILE* input = fopen(path, "r");
  struct stat info;
  if (input && fstat(fileno(input), &info) == 0 && S_ISDIR(info.st_mode)) {
    // Closed before errno is set, since fclose may change it.
    fclose(input);
    errno = EISDIR;
    return nullptr;
  }
  return input;
}

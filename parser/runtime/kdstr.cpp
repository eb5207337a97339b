// The interned string table and the string hash.
#include <climits>
#include <cstdint>
#include <cstring>

#include "kderr.h"
#include "kdmem.h"
#include "kdstr.h"
#include "kdutil.h"

kdstr_table kdstrmngr;

namespace {
constexpr int FIRST_ENTRIES = 8192;
constexpr size_t FIRST_CHUNK = 32764;

uint32_t ch(const char* text, size_t i) {
  return static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(text[i])));
}

char* chars_of(kdstr_chunk* chunk) { return reinterpret_cast<char*>(chunk + 1); }

kdstr_chunk* new_chunk(kdstr_chunk* previous, size_t size) {
  kdstr_chunk* c = static_cast<kdstr_chunk*>(kdrun_malloc(sizeof(kdstr_chunk) + size));
  c->previous = previous;
  return c;
}

int checked_length(size_t length) {
  if (length > KDSTR_LENGTH_MAX) kdtrap("kdstr_mngr", "kdstr2save (text too long)");
  return static_cast<int>(length);
}

// The id of text in its bucket, 0 when absent; *last receives the last id
// visited and *before the id before the one found (0 for the head).
int lookup(const char* text, int length, int bucket, int* before, int* last) {
  int previous = 0;
  for (int id = kdstrmngr.head[bucket]; id != 0; previous = id, id = kdstrmngr.entries[id].next) {
    const kdstr_entry& e = kdstrmngr.entries[id];
    if (e.length == length && memcmp(e.text, text, length) == 0) {
      if (before) *before = previous;
      return id;
    }
  }
  if (last) *last = previous;
  return 0;
}

inline uint32_t scramble(const char* s, size_t length) {
  uint32_t L = static_cast<uint32_t>(length);
  switch (length) {
    case 0: return 0;
    case 1: return 1 + (ch(s, 0) << 8);
    case 2: return 2 + (ch(s, 0) << 28) + (ch(s, 1) << 8);
    case 3: return 3 + (ch(s, 0) << 12) + (ch(s, 1) << 28) + (ch(s, 2) << 8);
    case 4: return 4 + (ch(s, 0) << 4) + (ch(s, 1) << 12) + (ch(s, 2) << 28) + (ch(s, 3) << 8);
    case 5:
      return 5 + (ch(s, 0) << 20) + (ch(s, 1) << 4) + (ch(s, 2) << 12) + (ch(s, 3) << 28) + (ch(s, 4) << 8);
    case 6:
      return 6 + (ch(s, 0) << 24) + (ch(s, 1) << 20) + (ch(s, 2) << 4) + (ch(s, 3) << 12) +
             (ch(s, 4) << 28) + (ch(s, 5) << 8);
    case 7:
      return 7 + (ch(s, 0) << 16) + (ch(s, 1) << 24) + (ch(s, 2) << 20) + (ch(s, 3) << 4) +
             (ch(s, 4) << 12) + (ch(s, 5) << 28) + (ch(s, 6) << 8);
    default:
      return L + (ch(s, length - 1) << 16) + (ch(s, length / 2) << 20) + (ch(s, length - 2) << 24) +
             (ch(s, length / 2 - 1) << 4) + (ch(s, 0) << 12) + (ch(s, 1) << 28) + (ch(s, 2) << 8);
  }
}

// The table's own hash: every byte counts (kdscrmbl weighs 7 characters of a
// longer text, so that texts differing elsewhere, as numbers or numbered
// words do, share a bucket), eight at a time.
uint64_t mix(uint64_t h) {
  h ^= h >> 31;
  h *= 0xbf58476d1ce4e5b9ull;
  h ^= h >> 29;
  return h;
}

uint64_t text_hash(const char* s, size_t length) {
  uint64_t h = 0x9E3779B97F4A7C15ull ^ length;
  size_t k = 0;
  for (; k + 8 <= length; k += 8) {
    uint64_t w;
    memcpy(&w, s + k, 8);
    h = mix(h ^ w) * 0x94d049bb133111ebull;
  }
  uint64_t tail = 0;
  for (size_t j = 0; k + j < length; j++) tail |= static_cast<uint64_t>(static_cast<unsigned char>(s[k + j])) << (8 * j);
  return mix(mix(h ^ tail) * 0x94d049bb133111ebull);
}

int bucket_of(const char* text, size_t length) {
  return static_cast<int>(text_hash(text, length) % static_cast<uint64_t>(kdstrmngr.bucket_count));
}

// More than two texts a bucket on average: the buckets grow (the next
// prime of kdnext_prime's walk) and every text is linked again, so that a
// sentence of many distinct texts is read in time linear in its length.
void grow_buckets() {
  kdstr_table& t = kdstrmngr;
  int count = kdnext_prime(t.bucket_count);
  if (count <= t.bucket_count) return;
  int* head = static_cast<int*>(kdrun_alloc(static_cast<size_t>(count), sizeof(int)));
  kdrun_free(t.head);
  t.head = head;
  t.bucket_count = count;
  t.head[0] = 1;
  t.entries[1].next = 0;
  t.filled_count = 0;
  for (int id = 2; id < t.top; id++) {
    kdstr_entry& e = t.entries[id];
    int b = bucket_of(e.text, static_cast<size_t>(e.length));
    // Bucket 0 starts with the empty text.
    int& link = b == 0 ? t.entries[1].next : t.head[b];
    if (link == 0 && b != 0) t.filled[t.filled_count++] = b;
    e.next = link;
    link = id;
  }
}
}  // namespace

unsigned kdstr_bucket_hash(const char* text, size_t length) { return static_cast<unsigned>(text_hash(text, length)); }

unsigned kdscrmbl(const char* s, size_t length) { return scramble(s, length); }

void kdstr_mngr(int code) {
  kdstr_table& t = kdstrmngr;
  if (code == -2) {
    if (t.entries == nullptr) {
      t.head = static_cast<int*>(kdrun_alloc(KDSTR_BUCKETS, sizeof(int)));
      t.bucket_count = KDSTR_BUCKETS;
      t.entries = static_cast<kdstr_entry*>(kdrun_malloc(FIRST_ENTRIES * sizeof(kdstr_entry)));
      t.filled = static_cast<int*>(kdrun_malloc(FIRST_ENTRIES * sizeof(int)));
      t.capacity = FIRST_ENTRIES;
      t.chunk_size = FIRST_CHUNK;
      t.chunks = new_chunk(nullptr, t.chunk_size);
    } else {
      kdstr_chunk* older = t.chunks->previous;
      while (older != nullptr) {
        kdstr_chunk* p = older->previous;
        kdrun_free(older);
        older = p;
      }
      t.chunks->previous = nullptr;
      if (t.filled_count < t.bucket_count / 16) {
        for (int k = 0; k < t.filled_count; k++) t.head[t.filled[k]] = 0;
      } else {
        memset(t.head, 0, static_cast<size_t>(t.bucket_count) * sizeof(int));
      }
    }
    t.filled_count = 0;
    char* empty = chars_of(t.chunks);
    empty[0] = '\0';
    t.entries[0] = t.entries[1] = {empty, 0, 0};
    t.head[0] = 1;
    t.top = 2;
    t.position = 1;
  } else if (code == -11) {
    if (t.entries == nullptr) return;
    for (kdstr_chunk* c = t.chunks; c != nullptr;) {
      kdstr_chunk* p = c->previous;
      kdrun_free(c);
      c = p;
    }
    kdrun_free(t.entries);
    kdrun_free(t.filled);
    kdrun_free(t.head);
    t = kdstr_table{};
  }
}

namespace {
int save(const char* text, size_t length);
}

// The table lives for the run and takes the texts of sentences, under their
// time-outs: a jump between two of its updates would leave it inconsistent
// for every later sentence (a bucket not listed for the next clearing, a
// capacity that its arrays do not have), so the time-out waits.
int kdstr2save(const char* text, size_t length) {
  kdcritical_zone_enter();
  int id = save(text, length);
  kdcritical_zone_leave();
  return id;
}

namespace {

int save(const char* text, size_t length) {
  kdstr_table& t = kdstrmngr;
  if (length == 0) return 1;  // the empty text heads bucket 0
  int len = checked_length(length);
  int bucket = bucket_of(text, length);
  int before = 0, last = 0;
  int id = lookup(text, len, bucket, &before, &last);
  if (id != 0) {
    if (before != 0) {  // most recently used first
      t.entries[before].next = t.entries[id].next;
      t.entries[id].next = t.head[bucket];
      t.head[bucket] = id;
    }
    return id;
  }
  if (t.top == t.capacity) {
    // Doubled (copies cost the texts saved, once on average).
    // The capacity follows the arrays, so that an exhausted memory that
    // abandons the sentence in between leaves the table whole.
    if (t.capacity > INT_MAX / 2) kdtrap("kdstr_mngr", "kdstr2save (table full)");
    const size_t capacity = 2 * static_cast<size_t>(t.capacity);
    t.entries = static_cast<kdstr_entry*>(kdrun_realloc(t.entries, capacity * sizeof(kdstr_entry)));
    t.filled = static_cast<int*>(kdrun_realloc(t.filled, capacity * sizeof(int)));
    t.capacity = static_cast<int>(capacity);
  }
  if (t.top > 2 * t.bucket_count && t.bucket_count < INT_MAX / 4) {
    grow_buckets();
    bucket = bucket_of(text, length);
    last = 0;
    for (int k = t.head[bucket]; k != 0; k = t.entries[k].next) last = k;
  }
  if (t.position + length + 1 >= t.chunk_size) {
    size_t size = t.chunk_size;
    if (size < length + 1) {
      size_t c = size + 4;
      while (c < length + 5) c *= 2;
      size = c - 4;
    }
    t.chunks = new_chunk(t.chunks, size);
    t.chunk_size = size;
    t.position = 0;
  }
  char* stored = chars_of(t.chunks) + t.position;
  memcpy(stored, text, length);
  stored[length] = '\0';
  t.position += length + 1;
  id = t.top++;
  t.entries[id] = {stored, len, 0};
  if (last == 0) {
    t.head[bucket] = id;
    t.filled[t.filled_count++] = bucket;
  } else
    t.entries[last].next = id;
  return id;
}

}  // namespace

int kdstrsave(const char* text) { return kdstr2save(text, strlen(text)); }

int kdstr2retrieve(const char* text, size_t length) {
  if (length == 0) return 1;
  if (length > static_cast<size_t>(INT_MAX)) return 0;
  return lookup(text, static_cast<int>(length), bucket_of(text, length), nullptr, nullptr);
}

int kdstrretrieve(const char* text) { return kdstr2retrieve(text, strlen(text)); }

// kdstr.h: the interned string table (private word tables: kdword.h).
//
// String table (one per process, `kdstrmngr`): every token text and name is
// stored once and named by a small id, handed out in order of first saving.
// Id 0 means none; ids 0 and 1 are both the empty string.  The readers empty
// the table after each sentence (kdstr_mngr(-2)), so ids are valid within one
// sentence.  Texts are NUL-terminated, copied once into large chunks and never
// moved: kdstrget(id) stays valid until the table is emptied.  The table lives
// for the whole run and allocates without signature logging, so an abandoned
// sentence never frees it.  Open it with kdstr_mngr(-2) before any save.
//
//   kdstr_mngr(-2);                       // create, or empty
//   int id = kdstrsave("t113");           // 2 on a fresh table
//   kdstrsave("t113") == id;              // same text, same id
//   kdstrget(id), kdstrlen(id)            // "t113", 4
//
// Cost: a save or a retrieve hashes the text (every byte, kdstr_bucket_hash)
// and walks one bucket chain; a found text moves to the front of its bucket
// on save.  The buckets (KDSTR_BUCKETS at first) grow with the texts, two on
// average a bucket, and the entries double: a sentence of any number of
// distinct texts is read in time linear in its length.  Emptying costs what
// the texts saved since the last emptying filled.
#pragma once

#include <cstddef>
#include <cstdio>

// Hash of a text of `length` bytes, taken as signed bytes, in wrapping 32-bit
// arithmetic; the characters weighed depend on the length.
unsigned kdscrmbl(const char* text, size_t length);
// The string table's hash (its bucket is this modulo bucket_count): all the
// bytes of the text count.
unsigned kdstr_bucket_hash(const char* text, size_t length);

// ------------------------------------------------------------ string table

struct kdstr_entry {
  char* text;
  int length;
  int next;  // next id of the same bucket, 0 at the end
};

struct kdstr_chunk {
  kdstr_chunk* previous;  // characters follow the link
};

struct kdstr_table {
  kdstr_entry* entries;
  int* head;              // bucket_count bucket heads
  kdstr_chunk* chunks;    // the current chunk; older ones through `previous`
  int capacity;           // entries allocated
  size_t chunk_size;      // characters per chunk
  int top;                // next free id
  size_t position;        // next free character of the current chunk
  int* filled;            // the buckets a save made non-empty, `capacity` room:
  int filled_count;       // emptying the table clears only those
  int bucket_count;       // KDSTR_BUCKETS, then more as texts are saved
};

constexpr int KDSTR_BUCKETS = 8209;
// The longest text the table takes (a longer one is an internal error).
constexpr size_t KDSTR_LENGTH_MAX = 2147483647 - 8;

extern kdstr_table kdstrmngr;

// -2: create (first call) or empty the table; -11: free it.  Other codes do
// nothing.
void kdstr_mngr(int code);
int kdstr2save(const char* text, size_t length);
int kdstrsave(const char* text);
int kdstr2retrieve(const char* text, size_t length);  // 0 when absent
int kdstrretrieve(const char* text);

inline const char* kdstrget(int id) { return kdstrmngr.entries[id].text; }
inline int kdstrlen(int id) { return kdstrmngr.entries[id].length; }

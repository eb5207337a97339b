// kdstr.h: the interned string table and private word tables.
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
// Cost: a save or a retrieve hashes the text (O(1), kdscrmbl) and walks one
// bucket chain; a found text moves to the front of its bucket on save.
//
// Word tables (`kdword_header`): private tables of the same kind with their
// own allocation callbacks, growth callback, binary form and C-source form.
// A new word goes at the head of its bucket; a full entry table doubles and
// keeps every id.
#pragma once

#include <cstddef>
#include <cstdio>

// Hash of a text of `length` bytes, taken as signed bytes, in wrapping 32-bit
// arithmetic; the characters weighed depend on the length.
unsigned kdscrmbl(const char* text, size_t length);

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
  int* head;              // KDSTR_BUCKETS bucket heads
  kdstr_chunk* chunks;    // the current chunk; older ones through `previous`
  int capacity;           // entries allocated
  size_t chunk_size;      // characters per chunk
  int top;                // next free id
  size_t position;        // next free character of the current chunk
};

constexpr int KDSTR_BUCKETS = 8209;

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

// ------------------------------------------------------------- word tables

struct kdword_table {
  char* text;
  int length;
  int next;
};

struct kdword_string {
  kdword_string* next;  // the previous chunk; characters follow the link
};

struct kdword_header {
  kdword_table* table;
  kdword_string* string;  // the current chunk
  int* head;
  int tablength;  // entries allocated
  int top;        // next free id
  int hashsiz;    // bucket count
  size_t strlength;  // characters of a new chunk
  size_t strnext;    // next free character of the current chunk
  const char* area_name;
  long MACRO;
  void* (*malloc)(size_t);
  void* (*calloc)(size_t, size_t);
  void* (*realloc)(void*, size_t);
  void* (*resize)(void*, size_t);  // may be null: shrinks a full chunk
  void (*free)(void*);
  void (*oflw)(int old_tablength, int new_tablength);  // may be null
  FILE* stat_file;
  char is_string_static;      // the oldest chunk is not owned
  char is_head_table_static;  // the entry and bucket arrays are not owned
  // Characters available in the current chunk and in the oldest one (the one
  // a clear keeps).  0 in a compiled-in table: its chunk counts as full.
  size_t strcapacity;
  size_t first_strcapacity;
};

void kdword_alloc(kdword_header* header, const char* name, int init_words, int average_chain,
                  int average_length, void* (*malloc)(size_t), void* (*calloc)(size_t, size_t),
                  void* (*realloc)(void*, size_t), void* (*resize)(void*, size_t),
                  void (*free)(void*), void (*oflw)(int, int), FILE* stat_file);
void kdword_clear(kdword_header* header);
int kdword_2save(kdword_header* header, const char* text, size_t length);
int kdword_save(kdword_header* header, const char* text);
int kdword_2retrieve(kdword_header* header, const char* text, size_t length);
int kdword_retrieve(kdword_header* header, const char* text);
inline const char* kdword_get(const kdword_header* header, int id) { return header->table[id].text; }
inline int kdword_len(const kdword_header* header, int id) { return header->table[id].length; }
void kdword_free(kdword_header* header);
void kdword_reuse(kdword_header* header, const char* name, void* (*malloc)(size_t),
                  void* (*calloc)(size_t, size_t), void* (*realloc)(void*, size_t),
                  void* (*resize)(void*, size_t), void (*free)(void*), void (*oflw)(int, int),
                  FILE* stat_file);
void kdword_stat(const kdword_header* header, FILE* stream);
bool kdword_write(const kdword_header* header, int fd);
bool kdword_read(kdword_header* header, int fd, const char* name, void* (*malloc)(size_t),
                 void* (*calloc)(size_t, size_t), void* (*realloc)(void*, size_t),
                 void* (*resize)(void*, size_t), void (*free)(void*), void (*oflw)(int, int),
                 FILE* stat_file);
void kdword_to_c(const kdword_header* header, FILE* stream, const char* name, bool is_static);

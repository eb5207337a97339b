// kdword.h: private word tables.
//
// Word tables (`kdword_header`): private interned-string tables of the kind of
// the string table (kdstr.h, same hash kdscrmbl), with their own allocation
// callbacks, growth callback, binary form and C-source form.
// A new word goes at the head of its bucket; a full entry table doubles and
// keeps every id.
#pragma once

#include <cstddef>
#include <cstdio>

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

// Word tables: private interned-string tables with their own allocators.
#include "kdword.h"

#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstring>

#include "kdc_to_str.h"
#include "kderr.h"
#include "kdstr.h"
#include "kdutil.h"

namespace {

// Interns words: each distinct text gets an int id, and its bytes are held in a chain of chunks. A
// save looks the text up by hash; a new one is copied into the current chunk, takes the id top and
// becomes the head of its bucket. Id 0 ends the chains and means absent, id 1 is the empty word.
// Memory comes from the callbacks in the header, so kdword_alloc, kdword_read or, for a
// compiled-in table, kdword_reuse must come before a save. The chains themselves are stored in the
// binary and C-source forms, so loading a table hashes nothing.
char* chars_of(kdword_string* chunk) { return reinterpret_cast<char*>(chunk + 1); }

// The bucket depends on hashsiz, so a change of hashsiz means rechaining every word, as grow_table
// does. Stored tables also rely on the hash staying the same, since their buckets are loaded as
// written.
int bucket_of(const kdword_header* h, const char* text, size_t length) {
  return static_cast<int>(kdscrmbl(text, length) % static_cast<unsigned>(h->hashsiz));
}

int lookup(const kdword_header* h, const char* text, size_t length) {
  // The empty word is answered without hashing, so it is found whichever bucket id 1 is chained
  // in. Other texts are compared by length and bytes, so a word may contain NULs.
  if (length == 0) return 1;
  if (length > static_cast<size_t>(INT_MAX)) return 0;
  for (int id = h->head[bucket_of(h, text, length)]; id != 0; id = h->table[id].next) {
    const kdword_table& e = h->table[id];
    if (static_cast<size_t>(e.length) == length && memcmp(e.text, text, length) == 0) return id;
  }
  return 0;
}

// Shrinks the full current chunk through the resize callback.  Should the
// callback move it, the texts stored in it are pointed at the new place, so
// no word pointer is left dangling.
void shrink_current_chunk(kdword_header* h) {
  kdword_string* chunk = h->string;
  // is_string_static speaks of the oldest chunk alone: a current chunk with an older one behind it
  // is owned and may be resized.
  bool only_and_static = chunk->next == nullptr && h->is_string_static;
  if (h->resize == nullptr || only_and_static) return;
  const uintptr_t old_chars = reinterpret_cast<uintptr_t>(chars_of(chunk));
  const size_t used = h->strnext;
  kdword_string* moved = static_cast<kdword_string*>(h->resize(chunk, sizeof(kdword_string) + used));
  if (moved == nullptr) return;  // left as it was
  char* new_chars = chars_of(moved);
  // No other chunk links to the current one, so only h->string and the word texts have to follow a
  // move. The old address is kept as an integer because the old block may be gone by now.
  if (reinterpret_cast<uintptr_t>(new_chars) != old_chars) {
    for (int id = 0; id < h->top; id++) {
      uintptr_t t = reinterpret_cast<uintptr_t>(h->table[id].text);
      if (t >= old_chars && t <= old_chars + used) h->table[id].text = new_chars + (t - old_chars);
    }
  }
  h->string = moved;
  h->strcapacity = used;
  // A clear returns to the oldest chunk and takes its capacity from here, so it must learn of the
  // shrink too.
  if (moved->next == nullptr) h->first_strcapacity = used;
}

void grow_table(kdword_header* h) {
  int old = h->tablength;
  if (old > INT_MAX / 2) kdtrap("kdword_mngr", "kdword_2save (table full)");
  int grown = 2 * old;
  h->hashsiz = kdnext_prime(h->hashsiz);
  // Arrays that are not owned cannot go to realloc, so the entries are copied into new memory. The
  // buckets are not copied, as they are zeroed and rebuilt below.
  if (h->is_head_table_static) {
    kdword_table* t = static_cast<kdword_table*>(h->malloc(grown * sizeof(kdword_table)));
    memcpy(t, h->table, h->top * sizeof(kdword_table));
    h->table = t;
    h->head = static_cast<int*>(h->malloc(h->hashsiz * sizeof(int)));
  } else {
    h->table = static_cast<kdword_table*>(h->realloc(h->table, grown * sizeof(kdword_table)));
    h->head = static_cast<int*>(h->realloc(h->head, h->hashsiz * sizeof(int)));
  }
  h->tablength = grown;
  memset(h->head, 0, h->hashsiz * sizeof(int));
  // Going up through the ids and inserting at the head leaves the newest word first in each
  // bucket, the order that saves give. Id 0 is left out because it ends the chains.
  for (int id = 1; id < h->top; id++) {
    int b = bucket_of(h, h->table[id].text, h->table[id].length);
    h->table[id].next = h->head[b];
    h->head[b] = id;
  }
  if (h->oflw) h->oflw(old, grown);
  h->is_head_table_static = 0;
}

bool write_int(int fd, long v) {
  int32_t x = static_cast<int32_t>(v);
  return kdfile_write(fd, &x, 4);
}

bool read_int(int fd, int* v) {
  int32_t x;
  if (!kdfile_read(fd, &x, 4)) return false;
  *v = x;
  return true;
}

// Bytes of the texts of ids 1 .. top - 1 with their NULs: the character
// array of the binary and C-source forms.
size_t text_bytes(const kdword_header* h) {
  size_t total = 0;
  for (int id = 1; id < h->top; id++) total += static_cast<size_t>(h->table[id].length) + 1;
  return total;
}

}  // namespace

void kdword_alloc(kdword_header* h, const char* name, int init_words, int average_chain,
                  int average_length, void* (*malloc)(size_t), void* (*calloc)(size_t, size_t),
                  void* (*realloc)(void*, size_t), void* (*resize)(void*, size_t),
                  void (*free)(void*), void (*oflw)(int, int), FILE* stat_file) {
  *h = kdword_header{};
  kdword_reuse(h, name, malloc, calloc, realloc, resize, free, oflw, stat_file);
  if (average_chain <= 0) average_chain = 1;
  if (init_words < 0) init_words = 0;
  if (average_length < 0) average_length = 0;
  // Two more entries hold ids 0 and 1. For 100 words, chains of 4 and length 7: tablength is 102,
  // 102 / 4 = 25 gives 37 buckets, and a chunk holds 102 * 8 = 816 characters.
  h->tablength = init_words + 2;
  h->hashsiz = kdnext_prime(h->tablength / average_chain);
  h->strlength = static_cast<size_t>(h->tablength) * (static_cast<size_t>(average_length) + 1);
  h->head = static_cast<int*>(calloc(h->hashsiz, sizeof(int)));
  h->table = static_cast<kdword_table*>(malloc(h->tablength * sizeof(kdword_table)));
  h->string = static_cast<kdword_string*>(malloc(sizeof(kdword_string) + h->strlength));
  h->string->next = nullptr;
  // The NUL of the empty word (ids 0 and 1) at the chunk's start: the clear
  // only writes it where it is missing, as a compiled-in chunk may be
  // read-only, so a fresh chunk gets it here.
  chars_of(h->string)[0] = '\0';
  h->strcapacity = h->first_strcapacity = h->strlength;
  kdword_clear(h);
}

// Empties the table but keeps its entry and bucket arrays at their grown size, and the oldest
// chunk. Pointers got from kdword_get no longer hold their words afterwards. top is 0 only in a
// header being allocated, whose buckets calloc has already zeroed.
void kdword_clear(kdword_header* h) {
  if (h->top != 0) memset(h->head, 0, h->hashsiz * sizeof(int));
  while (h->string->next != nullptr) {
    kdword_string* older = h->string->next;
    h->free(h->string);
    h->string = older;
  }
  // A compiled-in chunk has capacity 0 here, so the next new word opens a chunk instead of writing
  // over it.
  h->strcapacity = h->first_strcapacity;
  char* empty = chars_of(h->string);
  if (empty[0] != '\0') empty[0] = '\0';
  h->table[0] = h->table[1] = {empty, 0, 0};
  h->head[0] = 1;
  h->top = 2;
  h->strnext = 1;
}

int kdword_2save(kdword_header* h, const char* text, size_t length) {
  int id = lookup(h, text, length);
  if (id != 0) return id;
  if (length > static_cast<size_t>(INT_MAX) - 8) kdtrap("kdword_mngr", "kdword_2save (word too long)");
  // Even an exact fit opens a new chunk: with strcapacity 20 and strnext 15, a word of 4 needs 5,
  // and 20 >= 20. The text is copied only after the shrink, so it must not lie in the current
  // chunk, which resize may move.
  if (h->strnext + length + 1 >= h->strcapacity) {
    shrink_current_chunk(h);
    if (h->strlength < length + 1) h->strlength = length + 1;
    kdword_string* chunk = static_cast<kdword_string*>(h->malloc(sizeof(kdword_string) + h->strlength));
    chunk->next = h->string;
    h->string = chunk;
    h->strnext = 0;
    h->strcapacity = h->strlength;
  }
  // After a clear, "ab" is stored at 1 as id 2 and moves strnext to 4; "c" then goes to 4 as id 3
  // and moves it to 6.
  char* stored = chars_of(h->string) + h->strnext;
  memcpy(stored, text, length);
  stored[length] = '\0';
  h->strnext += length + 1;
  id = h->top++;
  int b = bucket_of(h, text, length);
  h->table[id] = {stored, static_cast<int>(length), h->head[b]};
  h->head[b] = id;
  if (h->top == h->tablength) grow_table(h);
  return id;
}

int kdword_save(kdword_header* h, const char* text) { return kdword_2save(h, text, strlen(text)); }
int kdword_2retrieve(kdword_header* h, const char* text, size_t length) { return lookup(h, text, length); }
int kdword_retrieve(kdword_header* h, const char* text) { return lookup(h, text, strlen(text)); }

void kdword_free(kdword_header* h) {
  // A header that was never allocated (zeroed) holds nothing.
  if (h->free == nullptr) return;
  for (kdword_string* c = h->string; c != nullptr;) {
    kdword_string* older = c->next;
    if (older != nullptr || !h->is_string_static) h->free(c);
    c = older;
  }
  if (!h->is_head_table_static) {
    h->free(h->table);
    h->free(h->head);
  }
  h->string = nullptr;
  h->table = nullptr;
  h->head = nullptr;
}

// Sets the name and callbacks and leaves the words alone. Blocks the table already owns will later
// go to the new realloc, resize and free, so these must suit the allocator they came from.
void kdword_reuse(kdword_header* h, const char* name, void* (*malloc)(size_t),
                  void* (*calloc)(size_t, size_t), void* (*realloc)(void*, size_t),
                  void* (*resize)(void*, size_t), void (*free)(void*), void (*oflw)(int, int),
                  FILE* stat_file) {
  h->area_name = name;
  h->malloc = malloc;
  h->calloc = calloc;
  h->realloc = realloc;
  h->resize = resize;
  h->free = free;
  h->oflw = oflw;
  h->stat_file = stat_file;
}

void kdword_stat(const kdword_header* h, FILE* stream) {
  if (stream == nullptr) return;
  // Only chained ids are measured, which leaves out id 0, but the means divide by top, which
  // counts it.
  long nonempty = 0, min_len = LONG_MAX, max_len = -1, max_id = 0, total = 0;
  long min_chain = LONG_MAX, max_chain = 0, max_bucket = 0;
  for (int b = 0; b < h->hashsiz; b++) {
    long chain = 0;
    for (int id = h->head[b]; id != 0; id = h->table[id].next) {
      long len = h->table[id].length;
      chain++;
      total += len;
      if (len < min_len) min_len = len;
      if (len > max_len) {
        max_len = len;
        max_id = id;
      }
    }
    if (chain == 0) continue;
    nonempty++;
    if (chain < min_chain) min_chain = chain;
    if (chain > max_chain) {
      max_chain = chain;
      max_bucket = b;
    }
  }
  if (nonempty == 0) min_len = max_len = min_chain = 0;
  unsigned long top = static_cast<unsigned long>(h->top);
  fprintf(stream,
          "%s: hash_length (%lu/%ld) = %lu%%, strings_nb (%lu/%lu) = %lu%%,\n"
          "strings_lgth (min, mean, max(ste), total) = (%ld, %lu, %ld(%ld), %ld),\n"
          "collisions (min, mean, max(hash)) = (%ld, %lu, %ld(%ld))\n\n",
          h->area_name, static_cast<unsigned long>(h->hashsiz), nonempty,
          static_cast<unsigned long>(nonempty * 100 / h->hashsiz), static_cast<unsigned long>(h->tablength),
          top, top * 100 / static_cast<unsigned long>(h->tablength), min_len,
          top ? static_cast<unsigned long>(total) / top : 0ul, max_len, max_id, total, min_chain,
          nonempty ? top / static_cast<unsigned long>(nonempty) : 0ul, max_chain, max_bucket);
}

// Layout: hashsiz, tablength, top and the text total, then the buckets, then length, next and text
// with its NUL for each id. With 5 buckets and the words "ab" and "c" that is 16 + 20 + 32 + 7 =
// 75 bytes. Integers are in the machine's own byte order. On false, part of the table may already
// be written.
bool kdword_write(const kdword_header* h, int fd) {
  if (!write_int(fd, h->hashsiz) || !write_int(fd, h->tablength) || !write_int(fd, h->top) ||
      !write_int(fd, static_cast<long>(text_bytes(h))))
    return false;
  for (int b = 0; b < h->hashsiz; b++)
    if (!write_int(fd, h->head[b])) return false;
  for (int id = 0; id < h->top; id++) {
    const kdword_table& e = h->table[id];
    if (!write_int(fd, e.length) || !write_int(fd, e.next) || !kdfile_write(fd, e.text, e.length + 1u))
      return false;
  }
  return true;
}

bool kdword_read(kdword_header* h, int fd, const char* name, void* (*malloc)(size_t),
                 void* (*calloc)(size_t, size_t), void* (*realloc)(void*, size_t),
                 void* (*resize)(void*, size_t), void (*free)(void*), void (*oflw)(int, int),
                 FILE* stat_file) {
  int hashsiz, tablength, top, total;
  if (!read_int(fd, &hashsiz) || !read_int(fd, &tablength) || !read_int(fd, &top) || !read_int(fd, &total))
    return false;
  // Every number that indexes or sizes an array is checked before use.
  if (hashsiz <= 0 || top < 2 || tablength <= top || total < 0) return false;
  // The buckets, then for each id its length and next, and the texts: a
  // file too short for what it declares is refused before any room is taken
  // for it.
  if (!kdfile_holds(fd, 4ull * static_cast<uint64_t>(hashsiz) + 8ull * static_cast<uint64_t>(top) +
                            static_cast<uint64_t>(total)))
    return false;
  // Built aside and copied to h only at the end, so a refused file leaves h untouched. What h held
  // before is not freed.
  kdword_header r{};
  kdword_reuse(&r, name, malloc, calloc, realloc, resize, free, oflw, stat_file);
  r.hashsiz = hashsiz;
  r.tablength = tablength;
  r.top = top;
  // The texts of ids 1 .. top - 1 and the NUL of id 0.
  r.strlength = r.strcapacity = r.first_strcapacity = static_cast<size_t>(total) + 1;
  r.head = static_cast<int*>(calloc(hashsiz, sizeof(int)));
  r.table = static_cast<kdword_table*>(malloc(static_cast<size_t>(tablength) * sizeof(kdword_table)));
  r.string = static_cast<kdword_string*>(malloc(sizeof(kdword_string) + r.strlength));
  r.string->next = nullptr;
  bool ok = true;
  for (int b = 0; ok && b < hashsiz; b++) ok = read_int(fd, &r.head[b]) && r.head[b] >= 0 && r.head[b] < top;
  char* chars = chars_of(r.string);
  size_t used = 0;
  for (int id = 0; ok && id < top; id++) {
    int length, next;
    // used never exceeds strlength, so the subtraction cannot wrap, and the length is checked
    // before the text is read into the chunk.
    ok = read_int(fd, &length) && read_int(fd, &next) && length >= 0 && next >= 0 && next < top &&
         static_cast<size_t>(length) + 1 <= r.strlength - used &&
         kdfile_read(fd, chars + used, static_cast<size_t>(length) + 1) && chars[used + length] == '\0';
    if (ok) {
      r.table[id] = {chars + used, length, next};
      used += static_cast<size_t>(length) + 1;
    }
  }
  if (!ok) {
    kdword_free(&r);
    return false;
  }
  // All texts share one chunk sized for them, so the first new word normally opens another.
  r.strnext = used;
  *h = r;
  return true;
}

void kdword_to_c(const kdword_header* h, FILE* f, const char* name, bool is_static) {
  // The array gets exactly this many characters. The NUL of the last word is written out, and C
  // lets the literal's own final NUL be dropped.
  size_t total = text_bytes(h);
  fprintf(f,
          "\n\nstatic struct {\n\tstruct kdword_string\t*next;\n\tchar\tchars [%lu];\n} %s_string = {\nNULL,\n\"",
          static_cast<unsigned long>(total), name);
  unsigned long n = 1;
  for (int id = 1; id < h->top; id++) {
    const kdword_table& e = h->table[id];
    for (int i = 0; i <= e.length; i++) {
      fputs(kdc_form(e.text[i]), f);
      if (++n % 64 == 0) fputs("\\\n", f);
    }
  }
  fprintf(f, "\"} /* End %s_string */;\n", name);
  fprintf(f, "\n\nstatic KDINT %s_head [] = {", name);
  for (int b = 0; b < h->hashsiz; b++) {
    if (b % 8 == 0) fprintf(f, "\n/* %lu */ ", static_cast<unsigned long>(b));
    fprintf(f, "%ld, ", static_cast<long>(h->head[b]));
  }
  fprintf(f, "\n} /* End %s_head */;\n", name);
  fprintf(f, "\n\nstatic struct kdword_table %s_table [%ld] = {\n", name, static_cast<long>(h->tablength));
  // Follows the order in which the characters were printed. Ids 0 and 1 share the NUL at 0, so
  // "ab" as id 2 is at 1 and the word after it at 4.
  long offset = 0;
  for (int id = 0; id < h->top; id++) {
    const kdword_table& e = h->table[id];
    fprintf(f, "/* %lu */ {&(%s_string.chars [%li]), %lu, %ld},\n", static_cast<unsigned long>(id), name,
            id == 0 ? 0L : offset, static_cast<unsigned long>(e.length), static_cast<long>(e.next));
    if (id > 0) offset += e.length + 1;
  }
  fprintf(f, "} /* End %s_table */;\n", name);
  fprintf(f, "\n\n%skdword_header %s =\n", is_static ? "static " : "", name);
  fprintf(f, "{\n%s_table,\n(struct kdword_string*) &%s_string,\n%s_head,\n", name, name, name);
  fprintf(f, "%ld /* tablength */,\n%ld /* top */,\n%ld /* hashsiz */,\n", static_cast<long>(h->tablength),
          static_cast<long>(h->top), static_cast<long>(h->hashsiz));
  fprintf(f, "%lu /* strlength */,\n%lu /* strnext */,\n", static_cast<unsigned long>(h->strlength),
          static_cast<unsigned long>(h->strnext));
  // The callbacks are null, so kdword_reuse must supply them before a new word is saved. The two
  // flags make growth copy the arrays and keep kdword_free from releasing them.
  fputs("NULL /* area_name */,\n0L /* MACRO */,\n"
        "NULL /* (*malloc) () */,\nNULL /* (*calloc) () */,\nNULL /* (*realloc) () */,\n"
        "NULL /* (*resize) () */,\nNULL /* (*free) () */,\nNULL /* (*oflw) () */,\n"
        "NULL /* *stat_file */,\nKDTRUE /* is_string_static */,\nKDTRUE /* is_head_table_static */\n}",
        f);
  fputs(";\n", f);
}

// Index manager: see kdindex.h.
#include "kdindex.h"

#include <unistd.h>

#include <climits>

#include "kderr.h"
#include "kdmem.h"
#include "kdutil.h"

namespace {

// At least one int is requested, so an empty index still asks for a block of nonzero size.
int* slots(long n) { return static_cast<int*>(kdcont_malloc(sizeof(int) * static_cast<size_t>(n > 0 ? n : 1))); }

bool write_ints(int fd, const int* from, long n) {
  return n <= 0 || kdfile_write(fd, from, sizeof(int) * static_cast<size_t>(n));
}

bool read_ints(int fd, int* to, long n) {
  return n <= 0 || kdfile_read(fd, to, sizeof(int) * static_cast<size_t>(n));
}

}  // namespace

// With lines, columns are 2^shift wide: shift 3 gives 8 columns and mask 7, so 4 lines make 32
// slots. Without lines, mask -1 marks the one-dimensional shape.
void kdindex_alloc(kdindex_header* h, int line_nb, int column_nb, void (*oflw)(kdindex_header*, int, int)) {
  if (column_nb < 1) column_nb = 1;
  if (line_nb > 0) {
    h->shift = kdlast_bit(column_nb - 1);
    if (h->shift > 30) kdtrap("kdindex_mngr", "kdindex_alloc");
    h->column_nb = 1 << h->shift;
    h->mask = h->column_nb - 1;
    h->line_nb = line_nb;
  } else {
    h->shift = 0;
    h->mask = -1;
    h->line_nb = 1;
    h->column_nb = column_nb;
  }
  // Multiplied as long, so that a product past INT_MAX is caught before it is narrowed to int.
  long size = static_cast<long>(h->line_nb) * h->column_nb;
  if (size > INT_MAX) kdtrap("kdindex_mngr", "kdindex_alloc");
  h->size = static_cast<int>(size);
  h->set = slots(size);
  // Slots below index have been handed out at least once; free heads a list linked through set,
  // and -1 ends it.
  h->index = 0;
  h->free = -1;
  h->oflw = oflw;
  h->is_static = 0;
}

// Takes a fresh slot first, then a freed one, and grows only when both run out. With size 4, index
// 4, free 2 and set[2] = -1, it returns 2; the next call doubles size to 8 and returns 4.
int kdindex_seek(kdindex_header* h) {
  int i;
  if (h->index < h->size) {
    i = h->index++;
  } else if (h->free != -1) {
    i = h->free;
    h->free = h->set[i];
  } else {
    int old_line_nb = h->line_nb, old_size = h->size;
    // Tested before doubling: a size of 2^30 already exceeds INT_MAX / 2 and traps.
    if (old_size > INT_MAX / 2) kdtrap("kdindex_mngr", "kdindex_seek");
    // Two dimensions grow by lines, so shift and mask stay valid for the slot numbers already
    // given out.
    if (h->mask != -1)
      h->line_nb *= 2;
    else
      h->column_nb *= 2;
    h->size *= 2;
    // A static array did not come from the allocator, so it is copied rather than reallocated;
    // from then on the header owns a heap block.
    if (h->is_static) {
      int* copy = slots(h->size);
      for (int k = 0; k < old_size; k++) copy[k] = h->set[k];
      h->set = copy;
      h->is_static = 0;
    } else {
      h->set = static_cast<int*>(kdcont_realloc(h->set, sizeof(int) * static_cast<size_t>(h->size)));
    }
    // The callback sees the header at its new size and receives the old line count and size,
    // before the new slot is taken.
    if (h->oflw != nullptr) h->oflw(h, old_line_nb, old_size);
    i = h->index++;
  }
  // Marks the slot as in use; -2 is neither a link nor the end of the free list.
  h->set[i] = -2;
  return i;
}

void kdindex_reuse(kdindex_header* h, void (*oflw)(kdindex_header*, int, int)) { h->oflw = oflw; }

// The fields go out in the order kdindex_read expects, followed by only the index slots in use. An
// empty index returns false after its fields are written.
bool kdindex_write(const kdindex_header* h, int fd) {
  int fields[7] = {h->size, h->index, h->free, h->mask, h->shift, h->line_nb, h->column_nb};
  if (!write_ints(fd, fields, 7)) return false;
  return h->index != 0 && write_ints(fd, h->set, h->index);
}

namespace {

// The shape kdindex_alloc and kdindex_seek give: one dimension is one line
// of size columns with mask -1 and shift 0; two are lines of 2^shift
// columns with mask 2^shift - 1; size = lines x columns.
bool shape_is_sound(const int f[7]) {
  int size = f[0], mask = f[3], shift = f[4], lines = f[5], columns = f[6];
  if (lines < 1 || columns < 1 || static_cast<long>(lines) * columns != size) return false;
  if (mask == -1) return shift == 0 && lines == 1;
  // The range of shift is tested first, since the shift of 1 depends on it.
  return shift >= 0 && shift <= 30 && columns == 1 << shift && mask == columns - 1;
}

// The free list: from `free`, slots below index (only a handed-out slot is
// freed), each met once, ended by -1.  So kdindex_seek, which takes the
// head and then its link, never writes outside the slots nor hands a slot
// out twice.
bool free_list_is_sound(const kdindex_header* h) {
  char* seen = static_cast<char*>(kdcont_alloc(static_cast<size_t>(h->index), 1));
  bool ok = true;
  for (int i = h->free; i != -1; i = h->set[i]) {
    // Bounds come before the lookup in seen. A loop such as 3, 1, 3 stops at the second 3.
    if (i < 0 || i >= h->index || seen[i]) {
      ok = false;
      break;
    }
    seen[i] = 1;
  }
  kdcont_free(seen);
  return ok;
}

}  // namespace

bool kdindex_read(kdindex_header* h, int fd, void (*oflw)(kdindex_header*, int, int)) {
  int f[7];
  if (!read_ints(fd, f, 7)) return false;
  // index 0 means nothing was saved; anything outside 0 < index <= size is not ours.
  if (f[1] <= 0 || f[1] > f[0] || !shape_is_sound(f)) return false;
  if (!kdfile_holds(fd, 4ull * static_cast<uint64_t>(f[1]))) return false;
  h->size = f[0];
  h->index = f[1];
  h->free = f[2];
  h->mask = f[3];
  h->shift = f[4];
  h->line_nb = f[5];
  h->column_nb = f[6];
  // Allocated for the full size although only index ints are read; kdindex_seek sets each later
  // slot as it hands it out.
  h->set = slots(h->size);
  h->oflw = oflw;
  h->is_static = 0;
  if (read_ints(fd, h->set, h->index) && free_list_is_sound(h)) return true;
  // Refused: the caller frees nothing.
  kdcont_free(h->set);
  h->set = nullptr;
  return false;
}

// The array is declared with size elements but lists only index values; C zeroes the rest.
void kdindex_array_to_c(const kdindex_header* h, FILE* stream, const char* name) {
  fprintf(stream, "\n\nstatic KDINT %s%s [%ld] = {", name, "_set", static_cast<long>(h->size));
  for (int i = 0; i < h->index; i++) {
    if (i % 8 == 0) fprintf(stream, "\n/* %ld */ ", static_cast<long>(i));
    fprintf(stream, "%ld, ", static_cast<long>(h->set[i]));
  }
  fprintf(stream, "\n} /* End %s%s */;\n", name, "_set");
}

// The values are positional, so their order must follow the fields of kdindex_header. is_static 1
// makes the first growth copy the array.
void kdindex_header_to_c(const kdindex_header* h, FILE* stream, const char* name) {
  fprintf(stream, "{ %s_set /* set */,\n", name);
  fprintf(stream, "%ld /* size */, %ld /* index */,\n", static_cast<long>(h->size), static_cast<long>(h->index));
  fprintf(stream, "%ld /* mask */, %ld /* shift */,\n", static_cast<long>(h->mask), static_cast<long>(h->shift));
  fprintf(stream, "%ld /* line_nb */, %ld /* column_nb */,\n", static_cast<long>(h->line_nb),
          static_cast<long>(h->column_nb));
  fprintf(stream, "%ld /* free */,\n", static_cast<long>(h->free));
  fputs("NULL /* (*oflw) () */,\n", stream);
  fputs("1 /* is_static */\n", stream);
  fputs("}", stream);
}

void kdindex_to_c(const kdindex_header* h, FILE* stream, const char* name, bool is_static) {
  // The array comes first because the header's initializer names it.
  kdindex_array_to_c(h, stream, name);
  fprintf(stream, "\n\n%skdindex_header %s =\n", is_static ? "static " : "", name);
  kdindex_header_to_c(h, stream, name);
  fputs(";\n", stream);
}

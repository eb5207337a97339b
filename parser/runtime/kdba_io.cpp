// Bit arrays and bit matrices in binary files and as C source: see kdba_io.h.
#include "kdba_io.h"

#include <vector>

#include "kdutil.h"

namespace {

// Lengths the C-source forms print words for; any other length prints an
// empty word list.
constexpr long MAX_PRINTED_LENGTH = 2147483616L;

// The length word is unsigned, so going through int turns a value with its top bit set into a
// negative length, for which printed_words gives 0.
long length_of(const KDBA_ELT* a) { return static_cast<long>(static_cast<int>(a[0])); }

// Number of words printed for a: W for a printable length, else 0.
long printed_words(const KDBA_ELT* a) {
  long n = length_of(a);
  // The upper limit keeps n + 31 within a 32-bit long: 2147483616 + 31 is 2147483647. A length of
  // 100 gives 131 / 32 = 4 words.
  return n >= 1 && n <= MAX_PRINTED_LENGTH ? (n + 31) / 32 : 0;
}

long elements32(long w) { return w + 1; }
// The length takes a whole element in this layout too, and an odd last word takes one alone: w = 3
// and w = 4 both give 3 elements.
long elements64(long w) { return (w + 1) / 2 + 1; }

const char* static_word(bool is_static) { return is_static ? "static" : ""; }

// The first row that exists gives the matrix's word count.
long matrix_words(const KDBM m, int rows) {
  // Null rows are skipped, and a matrix with no row at all counts as 0 words. The other rows are
  // taken to have the length of the one found.
  for (int i = 0; i < rows; i++)
    if (m[i] != nullptr) return printed_words(m[i]);
  return 0;
}

// Both values must fit in 32 bits. A pair then takes 20 characters and the terminator, well inside
// text. The append may hand back another varstr, hence the pointer to the caller's v.
void hex_word(varstr** v, unsigned long high, unsigned long low, bool pair) {
  char text[32];
  int k = pair ? snprintf(text, sizeof text, "0X%08lX%08lX, ", high, low) : snprintf(text, sizeof text, "0X%08lX, ", low);
  *v = varstr_lcatenate(*v, text, static_cast<size_t>(k));
}

}  // namespace

// ---------------------------------------------------------------- binary files

bool kdba_write(int fd, const KDBA_ELT* a) {
  int n = static_cast<int>(a[0]);
  return kdfile_write(fd, &n, sizeof n) && kdfile_write(fd, a + 1, sizeof(KDBA_ELT) * kdba_words(n));
}

bool kdba_read(int fd, KDBA a) {
  int n;
  // The length is compared before any data word is read, so the file can't make the next read run
  // past the array. A refusal here leaves the array as it was, but the length has already been
  // consumed from fd.
  if (!kdfile_read(fd, &n, sizeof n) || n != static_cast<int>(a[0])) return false;
  int w = kdba_words(n);
  if (!kdfile_read(fd, a + 1, sizeof(KDBA_ELT) * w)) return false;
  // Bits past the length in the last word: never written, and every scan
  // and count relies on their being 0.  They are refused, and cleared so
  // that the array keeps its invariant whatever the caller does next.
  const KDBA_ELT below = kdba_tail_mask(n);
  // With n = 40 there are 2 words and below is 0xFF, so bits 8 to 31 of the second word must be 0.
  if (w > 0 && (a[w] & ~below) != 0) {
    a[w] &= below;
    return false;
  }
  return true;
}

// No row count is stored, so the reader must be given the same one. Every row must be non-null,
// because kdba_write starts by reading its length word.
bool kdbm_write(int fd, const KDBM m, int rows) {
  for (int i = 0; i < rows; i++)
    if (!kdba_write(fd, m[i])) return false;
  return true;
}

// Rows read before a failure keep their new contents, so after false the matrix may be a mix of
// old and new rows.
bool kdbm_read(int fd, KDBM m, int rows) {
  for (int i = 0; i < rows; i++)
    if (!kdba_read(fd, m[i])) return false;
  return true;
}

// ---------------------------------------------------------------- C source

void kdba32_to_c(const KDBA_ELT* a, FILE* stream) {
  long w = printed_words(a);
  fprintf(stream, "{%li, ", length_of(a));
  for (long i = 1; i <= w; i++) {
    fprintf(stream, "0X%08lX, ", static_cast<unsigned long>(a[i]));
    // The length stands in for two words on the first line: it breaks after word 6, later ones
    // after words 14, 22 and so on. The test on w avoids a break after the last word.
    if (i % 8 == 6 && i < w) fputc('\n', stream);
  }
  fputc('}', stream);
}

void kdba64_to_c(const KDBA_ELT* a, FILE* stream) {
  long w = printed_words(a);
  fprintf(stream, "{%li, ", length_of(a));
  for (long i = 1; i <= w; i += 2) {
    if (i % 8 == 7) fputc('\n', stream);
    // Words 1 and 2 holding 1 and 2 print as 0X0000000200000001. When W is odd the last word has
    // no partner and is padded to 16 digits, leaving the high half zero.
    if (i + 1 <= w)
      fprintf(stream, "0X%08lX%08lX, ", static_cast<unsigned long>(a[i + 1]), static_cast<unsigned long>(a[i]));
    else
      fprintf(stream, "0X%016lX, ", static_cast<unsigned long>(a[i]));
  }
  fputc('}', stream);
}

varstr* kdba32_to_vstr(varstr* v, const KDBA_ELT* a) {
  long w = printed_words(a);
  for (long i = 0; i < w; i++) {
    // Here i counts from 0, so a break before i = 6 falls after the sixth word, just as in
    // kdba32_to_c.
    if (i % 8 == 6) v = varstr_lcatenate(v, "\n", 1);
    hex_word(&v, 0, a[i + 1], false);
  }
  return v;
}

varstr* kdba64_to_vstr(varstr* v, const KDBA_ELT* a) {
  long w = printed_words(a);
  for (long i = 1; i <= w; i += 2) {
    if (i % 8 == 7) v = varstr_lcatenate(v, "\n", 1);
    hex_word(&v, i + 1 <= w ? a[i + 1] : 0, a[i], true);
  }
  return v;
}

void kdba_to_c(const KDBA_ELT* a, FILE* stream, const char* name1, const char* name2, bool is_static) {
  long w = printed_words(a);
  fprintf(stream, "\n%s KDBA_ELT %s%s\n", static_word(is_static), name1, name2);
  fprintf(stream, "#if KDBITS_PER_LONG==32\n [%li] = ", elements32(w));
  kdba32_to_c(a, stream);
  fprintf(stream, "\n#else\n [%li] = ", elements64(w));
  kdba64_to_c(a, stream);
  // The semicolon comes after #endif, so it ends the declaration whichever layout is compiled.
  fprintf(stream, "\n#endif\n/* End %s%s */;\n", name1, name2);
}

// The same buffer serves both layouts, so each must be printed before varstr_raz empties it for
// the next. The caller must go on with the returned pointer, not the one it passed.
varstr* kdba2c(const KDBA_ELT* a, FILE* stream, const char* name1, const char* name2, bool is_static, varstr* v) {
  long w = printed_words(a);
  fprintf(stream, "\n%s KDBA_ELT %s%s\n", static_word(is_static), name1, name2);
  v = kdba32_to_vstr(varstr_raz(v), a);
  fprintf(stream, "#if KDBITS_PER_LONG==32\n [%li] = {%li, %s}", elements32(w), length_of(a), varstr_tostr(v));
  v = kdba64_to_vstr(varstr_raz(v), a);
  fprintf(stream, "\n#else\n [%li] = {%li, %s}", elements64(w), length_of(a), varstr_tostr(v));
  fprintf(stream, "\n#endif\n/* End %s%s */;\n", name1, name2);
  return v;
}

namespace {

// name2 followed by "_line_" and the row number.
std::vector<char> line_name(const char* name2, int row) {
  // The first snprintf only measures; the extra element holds the terminator. Callers use data()
  // on the temporary vector, which lives until the end of their full expression.
  int k = snprintf(nullptr, 0, "%s_line_%d", name2, row);
  std::vector<char> text(static_cast<size_t>(k) + 1);
  snprintf(text.data(), text.size(), "%s_line_%d", name2, row);
  return text;
}

}  // namespace

void kdbm_to_c(FILE* stream, const KDBM m, int rows, const char* name1, const char* name2, bool is_static) {
  // Row arrays are printed first because the pointer table names them. They are static whatever
  // is_static says; that flag affects only the table.
  for (int i = 0; i < rows; i++) kdba_to_c(m[i], stream, name1, line_name(name2, i).data(), true);
  fprintf(stream, "\n\n%s KDBA %s%s [%li] = {\n", static_word(is_static), name1, name2, static_cast<long>(rows));
  for (int i = 0; i < rows; i++) fprintf(stream, "%s%s,\n", name1, line_name(name2, i).data());
  fprintf(stream, "} /* End %s%s */;\n", name1, name2);
}

// The row dimension is printed before the #if and the column dimension inside each branch, so 3
// rows of 100 bits declare [3] [5] or [3] [3]. Rows must be non-null, since their lengths are
// printed.
void kdbm2_to_c(FILE* stream, const KDBM m, int rows, const char* name1, const char* name2, bool is_static) {
  long w = matrix_words(m, rows);
  fprintf(stream, "\n%s KDBA_ELT %s%s [%li]\n", static_word(is_static), name1, name2, static_cast<long>(rows));
  fprintf(stream, "#if KDBITS_PER_LONG==32\n [%li] = {\n", elements32(w));
  for (int i = 0; i < rows; i++) {
    fprintf(stream, "/* %li */ ", static_cast<long>(i));
    kdba32_to_c(m[i], stream);
    fputs(",\n", stream);
  }
  fprintf(stream, "};\n#else\n [%li] = {\n", elements64(w));
  for (int i = 0; i < rows; i++) {
    fprintf(stream, "/* %li */ ", static_cast<long>(i));
    kdba64_to_c(m[i], stream);
    fputs(",\n", stream);
  }
  fprintf(stream, "};\n#endif\n/* End %s%s */\n", name1, name2);
}

varstr* kdbm2c(FILE* stream, const KDBM m, int rows, const char* name1, const char* name2, bool is_static,
               varstr* v) {
  long w = matrix_words(m, rows);
  fprintf(stream, "\n%s KDBA_ELT %s%s [%li]\n", static_word(is_static), name1, name2, static_cast<long>(rows));
  fprintf(stream, "#if KDBITS_PER_LONG==32\n [%li] = {\n", elements32(w));
  for (int i = 0; i < rows; i++) {
    v = kdba32_to_vstr(varstr_raz(v), m[i]);
    fprintf(stream, "/* %li */ {%li, %s},\n", static_cast<long>(i), length_of(m[i]), varstr_tostr(v));
  }
  fprintf(stream, "#else\n [%li] = {\n", elements64(w));
  for (int i = 0; i < rows; i++) {
    v = kdba64_to_vstr(varstr_raz(v), m[i]);
    fprintf(stream, "/* %li */ {%li, %s},\n", static_cast<long>(i), length_of(m[i]), varstr_tostr(v));
  }
  // One closing brace after #endif serves both branches, so neither branch prints its own, unlike
  // in kdbm2_to_c.
  fprintf(stream, "#endif\n} /* End %s%s */;\n", name1, name2);
  return v;
}

void kdbm3_to_c(FILE* stream, const KDBM m, int rows, const char* name1, const char* name2, bool is_static) {
  // rep[i]: -1 for a null row, else the first earlier row with the same
  // bits that represents itself, else i.
  std::vector<int> rep(rows > 0 ? static_cast<size_t>(rows) : 0);
  for (int i = 0; i < rows; i++) {
    rep[i] = i;
    if (m[i] == nullptr) {
      rep[i] = -1;
      continue;
    }
    for (int j = 0; j < i; j++) {
      // Testing rep[j] first skips null rows and duplicates. The lengths must match before the
      // bits are compared, as kdba_first_difference goes by the word count of its first argument
      // alone. Rows A, B, A, null give rep 0, 1, 0, -1.
      if (rep[j] == j && m[j][0] == m[i][0] && kdba_first_difference(m[j], m[i]) == -1) {
        rep[i] = j;
        break;
      }
    }
  }
  long w = matrix_words(m, rows);
  fputs("#if KDBITS_PER_LONG==32 \n", stream);
  for (int i = 0; i < rows; i++) {
    // This skips null rows and duplicates; the second loop must pick the same rows, so that the
    // table's names exist in both layouts.
    if (rep[i] != i) continue;
    fprintf(stream, "static KDBA_ELT %s%s_%li [%li] = ", name1, name2, static_cast<long>(i), elements32(w));
    kdba32_to_c(m[i], stream);
    fputs(";\n", stream);
  }
  fputs("#else\n", stream);
  for (int i = 0; i < rows; i++) {
    if (rep[i] != i) continue;
    fprintf(stream, "static KDBA_ELT %s%s_%li [%li] = ", name1, name2, static_cast<long>(i), elements64(w));
    kdba64_to_c(m[i], stream);
    fputs(";\n", stream);
  }
  fputs("#endif\n", stream);
  // Without rows the empty conditional block is still printed, but no pointer table.
  if (rows <= 0) return;
  fprintf(stream, "\n\n%s KDBA %s%s [%li] = {", static_word(is_static), name1, name2, static_cast<long>(rows));
  for (int i = 0; i < rows; i++) {
    if (i % 16 == 0) fprintf(stream, "\n/* %li */ ", static_cast<long>(i));
    if (rep[i] == -1)
      fputs("NULL, ", stream);
    else
      fprintf(stream, "%s%s_%li, ", name1, name2, static_cast<long>(rep[i]));
  }
  fprintf(stream, "} /* End %s%s */;\n", name1, name2);
}

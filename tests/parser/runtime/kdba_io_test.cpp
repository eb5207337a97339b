// Binary files and C source of bit arrays and matrices: round trips through
// a file, refused and truncated files, the exact text of small cases, and the
// text of random matrices compiled by the test in both word layouts and
// compared entry by entry with the original.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "compiled_text.h"
#include "kdba_io.h"
#include "kdmem.h"

namespace {

const int LENGTHS[] = {0, 1, 31, 32, 33, 64, 65, 200, 257, 600};

KDBM random_matrix(std::mt19937& rng, int rows, int n, double density) {
  KDBM m = kdbm_calloc(rows, n);
  std::bernoulli_distribution bit(density);
  for (int i = 0; i < rows; i++)
    for (int j = 0; j < n; j++)
      if (bit(rng)) kdba_1_bit(m[i], j);
  return m;
}

std::vector<KDBA_ELT> words_of(const KDBA_ELT* a) { return std::vector<KDBA_ELT>(a, a + 1 + kdba_words(a[0])); }

// Entries of an array in the 32-bit and in the 64-bit layout of the text.
std::vector<uint64_t> layout32(const KDBA_ELT* a) {
  std::vector<uint64_t> e;
  for (int i = 0; i <= kdba_words(a[0]); i++) e.push_back(a[i]);
  return e;
}
std::vector<uint64_t> layout64(const KDBA_ELT* a) {
  int w = kdba_words(a[0]);
  std::vector<uint64_t> e{a[0]};
  for (int i = 1; i <= w; i += 2) e.push_back(uint64_t(a[i]) | (i + 1 <= w ? uint64_t(a[i + 1]) << 32 : 0));
  return e;
}

class TempFile {
 public:
  TempFile() {
    path_ = testing::TempDir() + "kdba_io_XXXXXX";
    fd_ = mkstemp(&path_[0]);
  }
  ~TempFile() {
    close(fd_);
    unlink(path_.c_str());
  }
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  void rewind() const { lseek(fd_, 0, SEEK_SET); }
  off_t size() const { return lseek(fd_, 0, SEEK_END); }

 private:
  std::string path_;
  int fd_;
};

TEST(BitFiles, RandomMatricesComeBackFromTheirFile) {
  std::mt19937 rng(20261215);
  for (int n : LENGTHS) {
    for (int rows : {1, 3, 8}) {
      KDBM m = random_matrix(rng, rows, n, 0.4);
      TempFile file;
      ASSERT_TRUE(kdbm_write(file.fd(), m, rows));
      EXPECT_EQ(file.size(), off_t(rows) * 4 * (1 + kdba_words(n)));
      KDBM back = kdbm_calloc(rows, n);
      file.rewind();
      ASSERT_TRUE(kdbm_read(file.fd(), back, rows)) << n;
      for (int i = 0; i < rows; i++) EXPECT_EQ(words_of(back[i]), words_of(m[i])) << n << " row " << i;
      kdbm_free(back);
      kdbm_free(m);
    }
  }
}

TEST(BitFiles, AnotherLengthOrAShortFileIsRefused) {
  std::mt19937 rng(7);
  KDBM m = random_matrix(rng, 2, 70, 0.5);
  TempFile file;
  ASSERT_TRUE(kdbm_write(file.fd(), m, 2));
  // Into arrays of another length: refused after the length word.
  for (int n : {0, 69, 71}) {
    KDBA other = kdba_calloc(n);
    file.rewind();
    EXPECT_FALSE(kdba_read(file.fd(), other)) << n;
    EXPECT_EQ(lseek(file.fd(), 0, SEEK_CUR), 4) << n;
    kdcont_free(other);
  }
  // Every shorter prefix of the file fails and reads nothing past its end.
  off_t full = file.size();
  for (off_t cut = full - 1; cut >= 0; cut -= 3) {
    ASSERT_EQ(ftruncate(file.fd(), cut), 0);
    KDBM back = kdbm_calloc(2, 70);
    file.rewind();
    EXPECT_FALSE(kdbm_read(file.fd(), back, 2)) << cut;
    EXPECT_EQ(lseek(file.fd(), 0, SEEK_CUR), cut);
    kdbm_free(back);
  }
  // An empty array writes its length alone and reads back only into an
  // empty array.
  TempFile empty;
  KDBA zero = kdba_calloc(0);
  ASSERT_TRUE(kdba_write(empty.fd(), zero));
  EXPECT_EQ(empty.size(), 4);
  empty.rewind();
  EXPECT_TRUE(kdba_read(empty.fd(), zero));
  kdcont_free(zero);
  kdbm_free(m);
}

// Bits past the length in the last word are never written, and every scan
// and count relies on their being 0: a file that sets any of them is
// refused, and the array read holds its own bits only.  A length that fills
// its last word has no such bits.
TEST(BitFiles, BitsPastTheLengthAreRefused) {
  for (int n : {1, 31, 33, 65, 200}) {
    KDBA a = kdba_1_bit(kdba_calloc(n), n - 1);
    TempFile file;
    ASSERT_TRUE(kdba_write(file.fd(), a));
    off_t last = 4 * off_t(kdba_words(n));  // the last word's offset
    KDBA_ELT word;
    ASSERT_EQ(pread(file.fd(), &word, 4, last), 4);
    for (int bit = n % 32; bit < 32; bit++) {
      KDBA_ELT damaged = word | KDBA_ELT{1} << bit;
      ASSERT_EQ(pwrite(file.fd(), &damaged, 4, last), 4);
      KDBA back = kdba_calloc(n);
      file.rewind();
      EXPECT_FALSE(kdba_read(file.fd(), back)) << n << " bit " << bit;
      EXPECT_EQ(kdba_cardinal(back), 1u) << n << " bit " << bit;
      EXPECT_EQ(words_of(back), words_of(a)) << n << " bit " << bit;
      kdcont_free(back);
    }
    kdcont_free(a);
  }
  for (int n : {32, 64}) {
    KDBA full = kdba_fill(kdba_calloc(n));
    TempFile file;
    ASSERT_TRUE(kdba_write(file.fd(), full));
    KDBA back = kdba_calloc(n);
    file.rewind();
    EXPECT_TRUE(kdba_read(file.fd(), back)) << n;
    EXPECT_EQ(kdba_cardinal(back), unsigned(n));
    kdcont_free(back);
    kdcont_free(full);
  }
}

// What the text writers below print (the lambdas given to text_of capture nothing).
KDBA forty;
KDBM three_rows;

TEST(BitSourceText, SmallCasesAreWrittenExactly) {
  forty = kdba_1_bit(kdba_1_bit(kdba_calloc(40), 0), 39);
  EXPECT_EQ(text_of([](FILE* f) { kdba32_to_c(forty, f); }), "{40, 0X00000001, 0X00000080, }");
  EXPECT_EQ(text_of([](FILE* f) { kdba64_to_c(forty, f); }), "{40, 0X0000008000000001, }");
  EXPECT_EQ(text_of([](FILE* f) { kdba_to_c(forty, f, "s", "_a", true); }),
            "\nstatic KDBA_ELT s_a\n#if KDBITS_PER_LONG==32\n [3] = {40, 0X00000001, 0X00000080, }"
            "\n#else\n [2] = {40, 0X0000008000000001, }\n#endif\n/* End s_a */;\n");
  // The varstr forms give the same words.
  varstr* v = kdba32_to_vstr(varstr_alloc(4), forty);
  EXPECT_STREQ(varstr_tostr(v), "0X00000001, 0X00000080, ");
  v = kdba64_to_vstr(varstr_raz(v), forty);
  EXPECT_STREQ(varstr_tostr(v), "0X0000008000000001, ");
  varstr_free(v);
  kdcont_free(forty);

  // Rows {1}, {1}, null, {2}: rows 1 and 0 share one array.
  three_rows = kdbm_calloc(4, 3);
  kdba_1_bit(three_rows[0], 1);
  kdba_1_bit(three_rows[1], 1);
  kdba_1_bit(three_rows[3], 2);
  KDBA kept = three_rows[2];
  three_rows[2] = nullptr;
  EXPECT_EQ(text_of([](FILE* f) { kdbm3_to_c(f, three_rows, 4, "m", "_r", false); }),
            "#if KDBITS_PER_LONG==32 \n"
            "static KDBA_ELT m_r_0 [2] = {3, 0X00000002, };\n"
            "static KDBA_ELT m_r_3 [2] = {3, 0X00000004, };\n"
            "#else\n"
            "static KDBA_ELT m_r_0 [2] = {3, 0X0000000000000002, };\n"
            "static KDBA_ELT m_r_3 [2] = {3, 0X0000000000000004, };\n"
            "#endif\n"
            "\n\n KDBA m_r [4] = {\n/* 0 */ m_r_0, m_r_0, NULL, m_r_3, } /* End m_r */;\n");
  three_rows[2] = kept;
  EXPECT_EQ(text_of([](FILE* f) { kdbm3_to_c(f, three_rows, 0, "m", "_r", true); }),
            "#if KDBITS_PER_LONG==32 \n#else\n#endif\n");
  kdbm_free(three_rows);
}

TEST(BitSourceText, LongArraysBreakTheirLines) {
  KDBA a = kdba_fill(kdba_calloc(32 * 9));
  forty = a;
  std::string t32 = text_of([](FILE* f) { kdba32_to_c(forty, f); });
  std::string w = "0XFFFFFFFF, ";
  EXPECT_EQ(t32, "{288, " + w + w + w + w + w + w + "\n" + w + w + w + "}");
  std::string t64 = text_of([](FILE* f) { kdba64_to_c(forty, f); });
  std::string p = "0XFFFFFFFFFFFFFFFF, ";
  EXPECT_EQ(t64, "{288, " + p + p + p + "\n" + p + "0X00000000FFFFFFFF, }");
  kdcont_free(a);
}

// ------------------------------------------------- compiled by the test

struct Table {
  std::string name;
  std::vector<std::vector<uint64_t>> rows32, rows64;  // empty row vector: NULL
};

// The program around `text` that prints every table in one layout.
std::string program(const std::string& text, const std::vector<Table>& tables, int bits) {
  std::ostringstream src;
  src << "#include <cstddef>\n#include <cstdint>\n#include <cstdio>\n"
      << "#define KDBITS_PER_LONG " << bits << "\n"
      << "typedef " << (bits == 32 ? "uint32_t" : "uint64_t") << " KDBA_ELT;\ntypedef KDBA_ELT* KDBA;\n"
      << text << "\n"
      << "static void row(const KDBA_ELT* r) {\n"
      << "  if (!r) { std::printf(\" null\"); return; }\n"
      << "  long w = (long(r[0]) + 31) / 32, e = " << (bits == 32 ? "w + 1" : "(w + 1) / 2 + 1") << ";\n"
      << "  std::printf(\" [\");\n"
      << "  for (long i = 0; i < e; i++) std::printf(\" %llx\", (unsigned long long) r[i]);\n"
      << "  std::printf(\" ]\");\n}\n"
      << "template <class T, size_t R> void rows(const char* n, T (&t)[R]) {\n"
      << "  std::printf(\"%s\", n);\n  for (size_t i = 0; i < R; i++) row(t[i]);\n  std::printf(\"\\n\");\n}\n"
      << "template <size_t E> void rows(const char* n, KDBA_ELT (&t)[E]) {\n"
      << "  std::printf(\"%s\", n);\n  row(t);\n  std::printf(\"\\n\");\n}\n"
      << "int main() {\n";
  for (const Table& t : tables) src << "  rows(\"" << t.name << "\", " << t.name << ");\n";
  src << "  return 0;\n}\n";
  return src.str();
}

std::string expected_lines(const std::vector<Table>& tables, int bits) {
  std::ostringstream out;
  for (const Table& t : tables) {
    out << t.name;
    for (const auto& r : bits == 32 ? t.rows32 : t.rows64) {
      if (r.empty()) {
        out << " null";
        continue;
      }
      out << " [";
      for (uint64_t e : r) out << " " << std::hex << e << std::dec;
      out << " ]";
    }
    out << "\n";
  }
  return out.str();
}

TEST(BitSourceText, CompiledTablesHoldTheOriginalEntries) {
  std::mt19937 rng(20261216);
  char* buffer = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&buffer, &size);
  std::vector<Table> tables;
  std::vector<KDBM> kept;
  varstr* v = varstr_alloc(8);
  int k = 0;
  for (int n : {1, 31, 33, 64, 200, 600}) {
    int rows = 1 + static_cast<int>(rng() % 20);
    KDBM m = random_matrix(rng, rows, n, n == 600 ? 0.02 : 0.3);
    kept.push_back(m);
    // Some rows equal or null, for the shared-row form.
    if (rows > 2) kdba_copy(m[rows - 1], m[0]);
    std::string id = "_" + std::to_string(k++);
    auto add = [&](const std::string& name, const std::vector<KDBA_ELT*>& rs) {
      Table t{name, {}, {}};
      for (KDBA_ELT* r : rs) {
        t.rows32.push_back(r ? layout32(r) : std::vector<uint64_t>{});
        t.rows64.push_back(r ? layout64(r) : std::vector<uint64_t>{});
      }
      tables.push_back(t);
    };
    kdba_to_c(m[0], f, "a", id.c_str(), true);
    add("a" + id, {m[0]});
    v = kdba2c(m[0], f, "b", id.c_str(), true, v);
    add("b" + id, {m[0]});
    std::vector<KDBA_ELT*> all(m, m + rows);
    kdbm_to_c(f, m, rows, "p", id.c_str(), true);
    add("p" + id, all);
    kdbm2_to_c(f, m, rows, "q", id.c_str(), true);
    add("q" + id, all);
    v = kdbm2c(f, m, rows, "r", id.c_str(), true, v);
    add("r" + id, all);
    if (rows > 1) all[1] = nullptr;
    KDBA saved = m[rows > 1 ? 1 : 0];
    if (rows > 1) m[1] = nullptr;
    kdbm3_to_c(f, m, rows, "s", id.c_str(), true);
    if (rows > 1) m[1] = saved;
    add("s" + id, all);
  }
  fclose(f);
  std::string text(buffer, size);
  free(buffer);
  varstr_free(v);
  for (int bits : {32, 64}) EXPECT_EQ(run_compiled_program(program(text, tables, bits)), expected_lines(tables, bits)) << bits;
  for (KDBM m : kept) kdbm_free(m);
}

}  // namespace

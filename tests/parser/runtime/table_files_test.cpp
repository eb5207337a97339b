// Binary table files that are cut short or declare more than they hold:
// every reader refuses them, reads nothing past the end, and takes no room
// for sizes that the file does not back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "X.h"
#include "XxY.h"
#include "XxYxZ.h"
#include "kdindex.h"
#include "kdmem.h"
#include "kdword.h"

namespace {

// The bytes a writer produced.
std::vector<char> bytes_of(const std::function<bool(int)>& write) {
  std::string path = testing::TempDir() + "table_files_" + std::to_string(getpid());
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  EXPECT_TRUE(write(fd));
  off_t n = lseek(fd, 0, SEEK_END);
  std::vector<char> b(static_cast<size_t>(n));
  EXPECT_EQ(pread(fd, b.data(), b.size(), 0), n);
  close(fd);
  unlink(path.c_str());
  return b;
}

// Runs read on a file holding `b`; returns its result and how far it read.
bool read_from(const std::vector<char>& b, const std::function<bool(int)>& read, off_t* offset) {
  std::string path = testing::TempDir() + "table_files_in_" + std::to_string(getpid());
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  EXPECT_EQ(::write(fd, b.data(), b.size()), static_cast<ssize_t>(b.size()));
  lseek(fd, 0, SEEK_SET);
  bool ok = read(fd);
  *offset = lseek(fd, 0, SEEK_CUR);
  close(fd);
  unlink(path.c_str());
  return ok;
}

void put_int(std::vector<char>* b, size_t at, int v) { memcpy(b->data() + at, &v, 4); }

struct Kind {
  const char* name;
  std::function<bool(int)> write;     // writes a random table of the kind
  std::function<bool(int)> read;      // reads one into a fresh header and frees it
  std::vector<size_t> size_fields;    // offsets of declared sizes backed by the file
  off_t header;                       // bytes before the first array
};

std::vector<Kind> kinds() {
  static X_header x;
  static XxY_header xy;
  static XxYxZ_header xyz;
  static kdword_header words;
  static kdindex_header index;
  std::mt19937 rng(20261215);
  int i;
  X_alloc(&x, "x", 4, 2, nullptr, nullptr);
  for (int k = 0; k < 40; k++) X_set(&x, static_cast<int>(rng() % 100), &i);
  XxY_alloc(&xy, "xy", 4, 2, 1, 1, nullptr, nullptr);
  for (int k = 0; k < 40; k++) XxY_set(&xy, rng() % 9, rng() % 9, &i);
  int assoc[6] = {1, 0, 1, 1, 0, 1};
  XxYxZ_alloc(&xyz, "xyz", 4, 2, assoc, nullptr, nullptr);
  for (int k = 0; k < 40; k++) XxYxZ_set(&xyz, rng() % 5, rng() % 5, rng() % 5, &i);
  kdword_alloc(&words, "words", 4, 2, 4, malloc, calloc, realloc, realloc, free, nullptr, nullptr);
  for (int k = 0; k < 40; k++) kdword_save(&words, std::to_string(rng() % 1000).c_str());
  kdindex_alloc(&index, 0, 64, nullptr);
  for (int k = 0; k < 40; k++) kdindex_seek(&index);
  return {
      {"X", [](int fd) { return X_write(&x, fd); },
       [](int fd) {
         X_header h{};
         bool ok = X_read(&h, fd, "x", nullptr, nullptr);
         if (h.is_allocated) X_free(&h);
         return ok;
       },
       {0, 4}, 21},
      {"XxY", [](int fd) { return XxY_write(&xy, fd); },
       [](int fd) {
         XxY_header h{};
         bool ok = XxY_read(&h, fd, "xy", nullptr, nullptr);
         if (h.is_allocated) XxY_free(&h);
         return ok;
       },
       {0, 4}, 21},
      {"XxYxZ", [](int fd) { return XxYxZ_write(&xyz, fd); },
       [](int fd) {
         XxYxZ_header h{};
         bool ok = XxYxZ_read(&h, fd, "xyz", nullptr, nullptr);
         if (h.is_allocated) XxYxZ_free(&h);
         return ok;
       },
       {0, 4}, 21},
      {"word table", [](int fd) { return kdword_write(&words, fd); },
       [](int fd) {
         kdword_header h{};
         bool ok = kdword_read(&h, fd, "w", malloc, calloc, realloc, realloc, free, nullptr, nullptr);
         if (ok) kdword_free(&h);
         return ok;
       },
       {0, 8, 12}, 16},
      {"index store", [](int fd) { return kdindex_write(&index, fd); },
       [](int fd) {
         kdindex_header h{};
         bool ok = kdindex_read(&h, fd, nullptr);
         if (ok) kdcont_free(h.set);
         return ok;
       },
       {4}, 28},
  };
}

TEST(TableFiles, ShortOrOverstatedFilesAreRefused) {
  for (const Kind& k : kinds()) {
    std::vector<char> b = bytes_of(k.write);
    off_t at;
    ASSERT_TRUE(read_from(b, k.read, &at)) << k.name;
    EXPECT_EQ(at, static_cast<off_t>(b.size())) << k.name;
    // Every cut: refused, never read past the end.
    for (size_t cut = 0; cut < b.size(); cut += 1 + cut / 16) {
      std::vector<char> shorter(b.begin(), b.begin() + static_cast<long>(cut));
      EXPECT_FALSE(read_from(shorter, k.read, &at)) << k.name << " cut at " << cut;
      EXPECT_LE(at, static_cast<off_t>(cut)) << k.name;
    }
    // A declared size far beyond the file: refused right after the
    // header, before room is taken for it.
    for (size_t field : k.size_fields) {
      std::vector<char> big = b;
      put_int(&big, field, 1 << 29);
      EXPECT_FALSE(read_from(big, k.read, &at)) << k.name << " field at " << field;
      EXPECT_EQ(at, k.header) << k.name << " field at " << field;
    }
  }
}

}  // namespace

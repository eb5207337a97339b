// Line reading of the classifier library against the standard library.
//
// Generates a 100 MB text of sparse sample lines ("label idx:val idx:val ...")
// with a seeded generator in a temporary folder, plain and gzip-compressed,
// then reads each file line by line with MKIO::scanline and with std::getline
// (over an ifstream, and for the gzip file over a stream buffer that reads
// through zlib) in the same run.  Prints the throughput of both and their
// ratio; the best of three rounds counts.  Checks that both see the same
// lines and bytes.
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>
#include <streambuf>
#include <string>

#include "MKutil_sys.h"

namespace {

constexpr size_t kTargetBytes = 100u << 20;
constexpr int kRounds = 3;

struct Count {
  long lines = 0;
  long bytes = 0;
  bool operator==(const Count& o) const { return lines == o.lines && bytes == o.bytes; }
};

// Sparse sample lines of varied length: a label and 5..300 ascending
// index:value pairs.
void generate(const std::string& plain, const std::string& gz) {
  std::mt19937 gen(20261215);
  std::uniform_int_distribution<int> width(5, 300), gap(1, 400), label(0, 9), val(0, 999);
  FILE* f = std::fopen(plain.c_str(), "w");
  gzFile g = gzopen(gz.c_str(), "wb6");
  if (!f || !g) {
    std::fprintf(stderr, "cannot write the input files\n");
    std::exit(1);
  }
  std::string line;
  size_t total = 0;
  while (total < kTargetBytes) {
    line.clear();
    line += std::to_string(label(gen));
    int idx = 0;
    for (int k = width(gen); k > 0; k--) {
      idx += gap(gen);
      line += ' ';
      line += std::to_string(idx);
      line += ":0.";
      line += std::to_string(val(gen));
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), f);
    gzwrite(g, line.data(), static_cast<unsigned>(line.size()));
    total += line.size();
  }
  std::fclose(f);
  gzclose(g);
}

Count with_scanline(const std::string& path, bool gz) {
  MKIO io;
  io.force_open(path.c_str(), "r", gz);
  string_t line;
  Count c;
  while (io.scanline(line)) {
    c.lines++;
    c.bytes += line.nitems;
  }
  io.clean_close();
  return c;
}

// A read-only stream buffer over a zlib stream, for std::getline.
class GzBuf : public std::streambuf {
 public:
  explicit GzBuf(const std::string& path) : g_(gzopen(path.c_str(), "rb")) {}
  ~GzBuf() override {
    if (g_) gzclose(g_);
  }

 protected:
  int_type underflow() override {
    int n = gzread(g_, buf_, sizeof buf_);
    if (n <= 0) return traits_type::eof();
    setg(buf_, buf_, buf_ + n);
    return traits_type::to_int_type(buf_[0]);
  }

 private:
  gzFile g_;
  char buf_[1 << 16];
};

Count count_getline(std::istream& in) {
  std::string line;
  Count c;
  while (std::getline(in, line)) {
    c.lines++;
    c.bytes += static_cast<long>(line.size()) + 1;  // the newline, as scanline keeps it
  }
  return c;
}

Count with_getline(const std::string& path, bool gz) {
  if (gz) {
    GzBuf buf(path);
    std::istream in(&buf);
    return count_getline(in);
  }
  std::ifstream in(path, std::ios::binary);
  return count_getline(in);
}

template <class F>
double best_seconds(F run, Count& seen) {
  double best = 1e30;
  for (int r = 0; r < kRounds; r++) {
    auto t0 = std::chrono::steady_clock::now();
    seen = run();
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (s < best) best = s;
  }
  return best;
}

}  // namespace

int main() {
  char tmpl[] = "/tmp/bench_readlines_XXXXXX";
  if (!mkdtemp(tmpl)) {
    std::perror("mkdtemp");
    return 1;
  }
  std::string dir = tmpl, plain = dir + "/samples.txt", gz = dir + "/samples.txt.gz";
  generate(plain, gz);
  struct stat st;
  stat(plain.c_str(), &st);
  double mb = static_cast<double>(st.st_size) / (1 << 20);
  stat(gz.c_str(), &st);
  std::printf("input: %.1f MB of sparse lines (gzip file %.1f MB), best of %d rounds\n", mb,
              static_cast<double>(st.st_size) / (1 << 20), kRounds);

  int status = 0;
  for (bool compressed : {false, true}) {
    const std::string& path = compressed ? gz : plain;
    Count a, b;
    double ts = best_seconds([&] { return with_scanline(path, compressed); }, a);
    double tg = best_seconds([&] { return with_getline(path, compressed); }, b);
    std::printf("%-5s  MKIO::scanline %7.1f MB/s   std::getline %7.1f MB/s   ratio %.2f  (%ld lines)\n",
                compressed ? "gzip" : "plain", mb / ts, mb / tg, tg / ts, a.lines);
    if (!(a == b)) {
      std::printf("  mismatch: scanline %ld lines %ld bytes, getline %ld lines %ld bytes\n", a.lines,
                  a.bytes, b.lines, b.bytes);
      status = 1;
    }
  }
  std::printf("(ratio = std::getline time / MKIO::scanline time; above 1 means scanline is faster)\n");
  std::remove(plain.c_str());
  std::remove(gz.c_str());
  rmdir(dir.c_str());
  return status;
}

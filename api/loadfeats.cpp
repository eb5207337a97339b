// loadfeats.cpp: feature dictionary loader and n-gram feature builder.
#include "loadfeats.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Requested bucket count of a new dictionary; the hash library rounds it up.
constexpr size_t kDictSize = 40000;
constexpr const char* kNumberDelims = " \t\n\r\f";
constexpr const char* kWordDelims = " \t\n,";

// The number field as strtol reads it in base 0, saturated to 32 bits;
// false unless the whole field is a non-negative integer.
bool read_feature_number(const char* field, int& value) {
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(field, &end, 0);
  if (end == field || *end != '\0' || v < 0) return false;
  value = v > INT_MAX ? INT_MAX : static_cast<int>(v);
  return true;
}

// Decimal digits of a non-negative number.
int digits(int p) {
  int d = 1;
  for (; p >= 10; p /= 10) d++;
  return d;
}

// The n-gram strings of a line, gathered into batches that are looked up
// together (HBKHashFindMany), so that the cache misses of one batch overlap.
// The numbers found go to the sink in generation order.
template <class Sink>
class NgramBatch {
 public:
  NgramBatch(HBKHashTable ht, Sink& sink) : ht_(ht), sink_(sink) {}

  // Queues the string "w1_p1 w2_p2 ... wn_pn" of the n words ending at
  // position p (n <= 3); a string that would need kFeatStringBuffer bytes
  // or more is no dictionary string and is skipped.
  void add(const char* const* words, const size_t* lens, int n, int p) {
    size_t len = 0;
    for (int i = 0; i < n; i++) len += lens[i] + 1 + static_cast<size_t>(digits(p - n + 1 + i));
    len += static_cast<size_t>(n - 1);  // the blanks between the words
    if (len >= static_cast<size_t>(kFeatStringBuffer)) return;
    if (count_ == kBatch || used_ + len + 1 > sizeof text_) flush();
    char* out = text_ + used_;
    used_ += len + 1;
    keys_[count_++] = HE{out, 0};
    for (int i = 0; i < n; i++) {
      if (i) *out++ = ' ';
      std::memcpy(out, words[i], lens[i]);
      out += lens[i];
      *out++ = '_';
      int q = p - n + 1 + i;
      int d = digits(q);
      for (int k = d - 1; k >= 0; k--, q /= 10) out[k] = static_cast<char>('0' + q % 10);
      out += d;
    }
    *out = '\0';
  }

  // Looks up the queued strings; returns how many numbers it passed on.
  int flush() {
    if (count_ == 0) return 0;
    void* found[kBatch];
    HBKHashFindMany(ht_, keys_, sizeof(HE), count_, found, true);
    int n = 0;
    for (int i = 0; i < count_; i++) {
      if (!found[i]) continue;
      sink_(static_cast<const HE*>(found[i])->val);
      n++;
    }
    count_ = 0;
    used_ = 0;
    total_ += n;
    return n;
  }

  int total() const { return total_; }

 private:
  // A line of 25 words makes 72 strings: one batch.
  static constexpr int kBatch = 128;
  HBKHashTable ht_;
  Sink& sink_;
  int count_ = 0;
  int total_ = 0;
  size_t used_ = 0;  // bytes of text_ in use
  HE keys_[kBatch];
  char text_[16 * kFeatStringBuffer];  // the strings of the batch, one after the other
};

template <class Sink>
int generate(char* s, HBKHashTable ht, Sink sink) {
  NgramBatch<Sink> b(ht, sink);
  const char* words[3] = {nullptr, nullptr, nullptr};  // u, v, w: the last three words
  size_t lens[3] = {0, 0, 0};
  int p = 0;
  char* save = nullptr;
  for (char* w = strtok_r(s, kWordDelims, &save); w; w = strtok_r(nullptr, kWordDelims, &save)) {
    p++;
    words[0] = words[1];
    lens[0] = lens[1];
    words[1] = words[2];
    lens[1] = lens[2];
    words[2] = w;
    lens[2] = std::strlen(w);
    b.add(words + 2, lens + 2, 1, p);
    if (p > 1) b.add(words + 1, lens + 1, 2, p);
    if (p > 2) b.add(words, lens, 3, p);
  }
  b.flush();
  return b.total();
}

}  // namespace

void Error(const char* msg) {
  std::fprintf(stderr, "%s\n", msg);
  std::exit(255);
}

void badinput(const char* file, int nl, const char* msg, const char* line) {
  std::fprintf(stderr, "%s at %d in %s file\n", msg, nl, file);
  std::fprintf(stderr, "\t Offending line: %s\n", line);
  std::exit(255);
}

HBKHashTable LoadFeats(const char* file, int inv) {
  FILE* fp = std::fopen(file, "r");
  if (!fp) {
    const char* fmt = "can't open %s -- symtabload";
    int n = std::snprintf(nullptr, 0, fmt, file);
    char* msg = static_cast<char*>(std::malloc(static_cast<size_t>(n) + 1));
    if (!msg) Error("can't open dictionary -- symtabload");
    std::snprintf(msg, static_cast<size_t>(n) + 1, fmt, file);
    Error(msg);
  }
  HBKHashTable ht = inv ? HBKHashCreate(SYSDefaultHandle, kDictSize, sizeof(HEInv), HBKIntCmp,
                                        HBKIntHash, nullptr)
                        : HBKHashCreate(SYSDefaultHandle, kDictSize, sizeof(HE), HBKStrCmp,
                                        HBKStrHash, nullptr);
  char buf[kFeatLineBuffer];
  int nl = 0;
  while (std::fgets(buf, sizeof buf, fp)) {
    if (std::strlen(buf) == sizeof buf - 1) badinput(file, nl, "line too long", buf);
    char* save = nullptr;
    char* num = strtok_r(buf, kNumberDelims, &save);
    char* str = num ? strtok_r(nullptr, "\n", &save) : nullptr;
    if (!num || !str) badinput(file, nl, "wrong number of columns", buf);
    size_t len = std::strlen(str);
    char* copy = static_cast<char*>(std::malloc(len + 1));
    if (!copy) Error("cannot allocate a feature string -- symtabload");
    std::memcpy(copy, str, len + 1);
    int value = 0;
    if (!read_feature_number(num, value)) badinput(file, nl, "bad non-negative number", buf);
    if (inv) {
      HEInv e{value, copy};
      HBKHashInsert(ht, &e);
    } else {
      HE e{copy, value};
      HBKHashInsert(ht, &e);
    }
    nl++;
  }
  std::fclose(fp);
  return ht;
}

int MapWord2Ind(const char* s, HBKHashTable ht) {
  HE key{const_cast<char*>(s), 0};
  const HE* e = static_cast<const HE*>(HBKHashFind(ht, &key));
  return e ? e->val : -1;
}

int GenerateUptoTrigrams(char* s, HBKHashTable ht, Mvec<int>& ngrams) {
  return generate(s, ht, [&ngrams](int k) { ngrams.append() = k; });
}

int GenerateUptoTrigrams(char* s, HBKHashTable ht, int* ngrams) {
  int n = 0;
  return generate(s, ht, [ngrams, &n](int k) { ngrams[n++] = k; });
}

void PrintSentDict(HBKHashTable ht) {
  HBKHashIter it = HBKHashIterOpen(ht);
  while (const HE* e = static_cast<const HE*>(HBKHashIterNext(&it)))
    std::printf("%s %d\n", e->key, e->val);
  HBKHashIterClose(&it);
}

void MapStr2Ind(char* s, char* t, HBKHashTable ht) {
  t[0] = '\0';
  char* end = t;
  char* save = nullptr;
  for (char* w = strtok_r(s, kNumberDelims, &save); w; w = strtok_r(nullptr, kNumberDelims, &save)) {
    int k = MapWord2Ind(w, ht);
    if (k != -1) end += std::sprintf(end, " %d", k);
  }
}

int MapIndStr2Ind(char* s, int* t) {
  int n = 0;
  char* save = nullptr;
  for (char* w = strtok_r(s, kNumberDelims, &save); w; w = strtok_r(nullptr, kNumberDelims, &save))
    t[n++] = static_cast<int>(std::atol(w));
  if (n == 0) {
    t[0] = 0;
    n = 1;
  }
  return n;
}

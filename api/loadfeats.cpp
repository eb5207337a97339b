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

// Looks up one n-gram string and appends its number when found.
template <class Sink>
int emit(HBKHashTable ht, const char* feat, int len, Sink& sink) {
  if (len < 0 || len >= kFeatStringBuffer) return 0;  // no dictionary string is that long
  int k = MapWord2Ind(feat, ht);
  if (k == -1) return 0;
  sink(k);
  return 1;
}

template <class Sink>
int generate(char* s, HBKHashTable ht, Sink sink) {
  char feat[kFeatStringBuffer];
  const char* w1 = nullptr;  // previous word
  const char* w2 = nullptr;  // word before the previous one
  int count = 0;
  int p = 0;
  char* save = nullptr;
  for (char* w = strtok_r(s, kWordDelims, &save); w; w = strtok_r(nullptr, kWordDelims, &save)) {
    p++;
    int len = std::snprintf(feat, sizeof feat, "%s_%d", w, p);
    count += emit(ht, feat, len, sink);
    if (p > 1) {
      len = std::snprintf(feat, sizeof feat, "%s_%d %s_%d", w1, p - 1, w, p);
      count += emit(ht, feat, len, sink);
    }
    if (p > 2) {
      len = std::snprintf(feat, sizeof feat, "%s_%d %s_%d %s_%d", w2, p - 2, w1, p - 1, w, p);
      count += emit(ht, feat, len, sink);
    }
    w2 = w1;
    w1 = w;
  }
  return count;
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

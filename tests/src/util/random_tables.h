// Random vector tables of every kind and their plain references, for the
// table-operation tests: a sparse table as a std::map from feature number to
// value, a dense one as a std::vector.
#pragma once

#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "MKutil_event.h"
#include "MKutil_sparse.h"

// The kinds a random table is drawn from.
enum TableKind { KIND_INDEX_ONLY, KIND_INDEX_VALUE, KIND_VALUE_ONLY };

inline const char* kind_name(TableKind k) {
  switch (k) {
    case KIND_INDEX_ONLY: return "index-only";
    case KIND_INDEX_VALUE: return "index-value";
    case KIND_VALUE_ONLY: return "value-only";
  }
  return "?";
}

// A few values with repeats, zeros and both signs, so that ties and zero
// entries are common.
inline float random_value(std::mt19937& rng) {
  static const float pool[] = {-3, -1, -0.5f, 0, 0, 0.25f, 0.5f, 1, 1, 2, 3};
  return pool[rng() % (sizeof(pool) / sizeof(pool[0]))];
}

// n elements (fewer when the feature range is too small for a sparse one),
// features below `range`.
inline TableValIdx random_table(std::mt19937& rng, TableKind kind, int n, int range = 12) {
  TableValIdx t(kind != KIND_VALUE_ONLY, kind == KIND_INDEX_ONLY);
  if (kind == KIND_VALUE_ONLY) {
    for (int k = 0; k < n; k++) t.append() = ElemValIdx{k, random_value(rng)};
    return t;
  }
  std::vector<bool> used(range, false);
  int chosen = 0;
  for (int tries = 0; chosen < n && tries < 20 * range; tries++) {
    int f = static_cast<int>(rng() % range);
    if (!used[f]) used[f] = true, chosen++;
  }
  for (int f = 0; f < range; f++)
    if (used[f]) t.append() = ElemValIdx{f, kind == KIND_INDEX_ONLY ? 1.0f : random_value(rng)};
  return t;
}

// Feature number -> value of every stored element.
inline std::map<int, double> as_map(const TableValIdx& t) {
  std::map<int, double> m;
  for (int k = 0; k < t.nitems; k++) m[t.sparse ? t.data[k].index : k] = t.data[k].value;
  return m;
}

inline std::string describe(const TableValIdx& t) {
  std::string s = t.sparse ? (t.binary ? "binary{" : "sparse{") : "dense{";
  for (int k = 0; k < t.nitems; k++)
    s += " " + std::to_string(t.data[k].index) + ":" + std::to_string(t.data[k].value);
  return s + " }";
}

// Every kind at the sizes that matter: empty, one element, several.
struct TablePick {
  TableKind kind;
  int n;
};

inline std::vector<TablePick> every_pick() {
  std::vector<TablePick> picks;
  for (TableKind k : {KIND_INDEX_ONLY, KIND_INDEX_VALUE, KIND_VALUE_ONLY})
    for (int n : {0, 1, 5, 9}) picks.push_back({k, n});
  return picks;
}

// What f writes on MKEvent's warning stream.
inline std::string warnings_during(const std::function<void()>& f) {
  FILE* saved = MKEvent::warnfile;
  FILE* w = std::tmpfile();
  MKEvent::warnfile = w;
  f();
  MKEvent::warnfile = saved;
  std::rewind(w);
  std::string s;
  for (int c; (c = std::getc(w)) != EOF;) s += static_cast<char>(c);
  std::fclose(w);
  return s;
}

// A regular expression that matches `text` anywhere (for EXPECT_EXIT).
inline std::string containing(const std::string& text) {
  std::string re;
  for (char c : text) {
    if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) re += '\\';
    re += c;
  }
  return re;
}

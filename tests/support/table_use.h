// table_use.h: what an owner does with a hash-consing table, written out as
// text: the index each stored key is found under, every kept list walked by
// its value, and a run of insertions that makes the table and its value
// tables grow.  The C-source tests run it on a table in memory and, in a
// program linked with the library, on the same table compiled from the C
// text its writer printed, and compare the two texts.
#pragma once

#include <sstream>
#include <string>

#include "X.h"
#include "XxY.h"
#include "XxYxZ.h"

namespace table_use {

inline std::string finds(const X_header& t) {
  std::ostringstream out;
  out << "finds:";
  for (int i = 1; i <= X_top(t); i++) out << " " << X_is_set(&t, X_X(t, i));
  out << "\n";
  return out.str();
}

inline std::string finds(const XxY_header& t) {
  std::ostringstream out;
  out << "finds:";
  for (int i = 1; i <= XxY_top(t); i++) out << " " << XxY_is_set(&t, XxY_X(t, i), XxY_Y(t, i));
  out << "\n";
  for (int c = 0; c < 2; c++) {
    if (t.X_hd[c] == nullptr) continue;
    const X_header& values = *t.X_hd[c];
    out << finds(values);
    for (int v = 1; v <= X_top(values); v++) {
      out << "list " << c << " of " << X_X(values, v) << ":";
      int p;
      if (c == 0) {
        XxY_Xforeach(t, X_X(values, v), p) out << " " << p;
      } else {
        XxY_Yforeach(t, X_X(values, v), p) out << " " << p;
      }
      out << "\n";
    }
  }
  return out.str();
}

inline std::string finds(const XxYxZ_header& t) {
  std::ostringstream out;
  out << "finds:";
  for (int i = 1; i <= XxYxZ_top(t); i++) out << " " << XxYxZ_is_set(&t, XxYxZ_X(t, i), XxYxZ_Y(t, i), XxYxZ_Z(t, i));
  out << "\n";
  for (int k = 0; k < 6; k++) {
    if (t.lnk_hd[k] == nullptr) continue;
    int n = k < 3 ? X_top(*t.X_hd[k]) : XxY_top(*t.XxY_hd[k - 3]);
    out << (k < 3 ? finds(*t.X_hd[k]) : finds(*t.XxY_hd[k - 3]));
    for (int a = 1; a <= n; a++) {
      int v = k < 3 ? X_X(*t.X_hd[k], a) : XxY_X(*t.XxY_hd[k - 3], a);
      int w = k < 3 ? 0 : XxY_Y(*t.XxY_hd[k - 3], a);
      out << "kind " << k << " of " << v << "," << w << ":";
      int p;
      XxYxZ_foreach_(t, k, v, w, p) out << " " << p;
      out << "\n";
    }
  }
  return out.str();
}

// A compiled table has no callbacks: the owner installs them with the
// kind's reuse before changing it.  Then new keys, some sharing values with
// the stored ones, until the table has more than doubled.
inline void grow(X_header& t) {
  X_reuse(&t, t.name, nullptr, nullptr);
  int index, n = 2 * X_size(t) + 3;
  for (int k = 0; k < n; k++) X_set(&t, 1000 + 7 * k, &index);
}

inline void grow(XxY_header& t) {
  XxY_reuse(&t, t.name, nullptr, nullptr);
  int index, n = 2 * XxY_size(t) + 3;
  for (int k = 0; k < n; k++) XxY_set(&t, k % 13, 100 + k, &index);
}

inline void grow(XxYxZ_header& t) {
  XxYxZ_reuse(&t, t.name, nullptr, nullptr);
  int index, n = 2 * XxYxZ_size(t) + 3;
  for (int k = 0; k < n; k++) XxYxZ_set(&t, k % 5, 10 + k % 17, 100 + k, &index);
}

}  // namespace table_use

// table_dump.h: a text listing of a hash-consing table's fields and used
// entries, written over any struct with the table's field names.  The
// C-source tests list a table in memory and the same table compiled from
// the text its writer printed, and compare the two listings.
#pragma once

#include <sstream>
#include <string>

namespace table_dump {

// Chosen over the template when a display element is exactly an int, which has no X member to
// read.
inline long x_of(int v) { return v; }
template <class E>
long x_of(const E& e) {
  return e.X;
}

// Both bounds are inclusive; when last is below first, only the label is printed.
inline void ints(std::ostringstream& out, const char* what, const int* a, long first, long last) {
  out << what << ":";
  for (long i = first; i <= last; i++) out << " " << a[i];
  out << "\n";
}

// The fields every kind shares.
template <class H>
void core(std::ostringstream& out, const H& h) {
  out << "name " << h.name << " hash_size " << h.hash_size << " top " << h.top << " size " << h.size
      << " free " << h.free_buckets << " has_free " << h.has_free_buckets << " locked " << int(h.is_locked) << "\n";
  ints(out, "hash_display", h.hash_display, 0, h.hash_size - 1);
  // hash_lnk runs parallel to the entries, so it ends at top, while hash_display has one head per
  // bucket.
  ints(out, "hash_lnk", h.hash_lnk, 0, h.top);
}

template <class H>
std::string x_table(const H& h) {
  std::ostringstream out;
  core(out, h);
  out << "display:";
  // Starts at slot 0, although keys start at 1, so the reserved slot is compared too.
  for (long i = 0; i <= h.top; i++) out << " " << x_of(h.display[i]);
  out << "\n";
  return out.str();
}

template <class H>
std::string xxy_table(const H& h) {
  std::ostringstream out;
  core(out, h);
  out << "display:";
  for (long i = 0; i <= h.top; i++) out << " " << h.display[i].X << "," << h.display[i].Y;
  out << "\n";
  for (int c = 0; c < 2; c++) {
    // A list that is not kept still leaves a line, so two tables that keep different lists cannot
    // give equal text.
    if (h.X_hd[c] == nullptr) {
      out << "no list " << c << "\n";
      continue;
    }
    out << "values " << c << "\n" << x_table(*h.X_hd[c]);
    // Heads are indexed by the value's index in its own table, links by the pair's index in this
    // one, hence the different bounds.
    ints(out, "lnk_hd", h.lnk_hd[c], 0, h.X_hd[c]->top);
    ints(out, "lnk", h.lnk[c], 0, h.top);
  }
  return out.str();
}

template <class H>
std::string xxyxz_table(const H& h) {
  std::ostringstream out;
  core(out, h);
  out << "display:";
  for (long i = 0; i <= h.top; i++) out << " " << h.display[i].X << "," << h.display[i].Y << "," << h.display[i].Z;
  out << "\n";
  for (int k = 0; k < 6; k++) {
    if (h.lnk_hd[k] == nullptr) {
      out << "no list " << k << "\n";
      continue;
    }
    // Kinds 0 to 2 are keyed by a single value, 3 to 5 by a pair: k = 4 reads XxY_hd[1].
    long sub_top = k < 3 ? h.X_hd[k]->top : h.XxY_hd[k - 3]->top;
    out << "kind " << k << "\n" << (k < 3 ? x_table(*h.X_hd[k]) : xxy_table(*h.XxY_hd[k - 3]));
    ints(out, "lnk_hd", h.lnk_hd[k], 0, sub_top);
    ints(out, "lnk", h.lnk[k], 0, h.top);
  }
  return out.str();
}

template <class H>
std::string xh_table(const H& h) {
  std::ostringstream out;
  // This kind has no top field: slot 0 holds the top in lnk and the size in X.
  long top = h.display[0].lnk;
  out << "name " << h.name << " hash_size " << h.hash_size << " list_size " << h.list_size << " top " << top
      << " size " << h.display[0].X << "\n";
  ints(out, "hash_display", h.hash_display, 0, h.hash_size - 1);
  out << "display:";
  // The entry at top only marks the end of the last list: with top 3, entries 1 and 2 are printed
  // whole, and entry 3 gives only its X.
  for (long i = 1; i < top; i++) out << " " << h.display[i].lnk << "," << h.display[i].scrmbl << "," << h.display[i].X;
  out << " top " << h.display[top].X << "\n";
  ints(out, "list", h.list, 0, h.display[top].X - 1);
  return out.str();
}

}  // namespace table_dump

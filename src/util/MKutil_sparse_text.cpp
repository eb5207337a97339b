// MKutil_sparse_text.cpp: the text form of the vector tables: writers, line
// readers, token-list readers and the parsers of single entries.
// See MKutil_sparse.h for the format.
#include <cstring>

#include "MKutil_parm.h"
#include "MKutil_sparse.h"
#include "MKutil_sys.h"

namespace {

const char kDelims[] = " \t\n\r\f";

bool read_index_val(const char* token, int& index, double& value, const char* line);
bool read_sparse_feature(ElemValIdx& e, const char* token, bool binary, const char* line);

// Cuts the next token of a text in place, as strtok does (runs of delimiters
// are one separator, no empty token), but keeping its position in `rest` so
// that the entry parsers may use strtok themselves.
char* next_token(char*& rest) {
  char* p = rest + std::strspn(rest, kDelims);
  if (*p == '\0') {
    rest = p;
    return nullptr;
  }
  char* end = p + std::strcspn(p, kDelims);
  if (*end != '\0') *end++ = '\0';
  rest = end;
  return p;
}

void warn_index(const char* token) {
  MKEvent::warn("Entry [%s] does not follow <index> syntax\n", token);
}

void warn_value(const char* token) {
  MKEvent::warn("Entry [%s]  does not follow <value> syntax\n", token);
}

void warn_token(const char* token, int position, const string_t& line) {
  MKEvent::warn("Cannot parse token [%s] starting with ASCII %d at position %d of line:\n%s\n",
                token, static_cast<int>(static_cast<signed char>(token[0])), position, line.data);
}

// The line as read stays intact for the warnings; the tokens are cut from a
// copy of it.
struct LineTokens {
  string_t line, copy;
  char* rest = nullptr;

  bool read(MKIO& io) {
    if (!io.scanline(line)) return false;
    copy.init(line.data);
    rest = copy.data;
    return true;
  }
  char* next() { return next_token(rest); }
};

// One entry of a TableValIdx by its flags; a dense entry's index is the
// caller's.  line, when known, is the line the token was cut from.
bool load_entry(const TableValIdx& t, ElemValIdx& e, const char* token, const char* line) {
  if (!t.sparse) return load_cont_feature(e, token);
  return read_sparse_feature(e, token, t.binary, line);
}

template <class Token>
const char* text_of(const Token& t);
template <>
const char* text_of(const char* const& t) {
  return t;
}
template <>
const char* text_of(const string_t& t) {
  return t.data ? t.data : "";
}

template <class Token>
bool load_tokens(TableValIdx& t, const Mvec<Token>& tokens) {
  t.resize(tokens.nitems);
  for (int i = 0; i < tokens.nitems; i++) {
    const char* token = text_of(tokens.data[i]);
    ElemValIdx e{0, 1.0f};
    if (!load_entry(t, e, token, nullptr)) {
      string_t all;
      all.init("");
      for (int k = 0; k < tokens.nitems; k++) {
        all.concat(text_of(tokens.data[k]));
        all.concat(" ");
      }
      MKEvent::warn("Cannot parse line[%s]\n", all.data);
      return false;
    }
    if (!t.sparse) e.index = i;
    t.append() = e;
  }
  if (t.nitems == 0) t.append() = ElemValIdx{0, 1.0f};
  return true;
}

}  // namespace

// ------------------------------------------------------------------ writers

bool TableIdx::save(MKIO& io) const {
  for (int k = 0; k < nitems; k++) io.fprintf(" %d", data[k].index);
  io.fprintf("\n");
  return true;
}

bool TableValIdx::save(MKIO& io) const {
  for (int k = 0; k < nitems; k++) {
    const ElemValIdx& e = data[k];
    if (!sparse)
      io.fprintf(" %g", static_cast<double>(e.value));
    else if (binary)
      io.fprintf(" %d", e.index);
    else
      io.fprintf(" %d:%g", e.index, static_cast<double>(e.value));
  }
  io.fprintf("\n");
  return true;
}

// ------------------------------------------------------------ line readers

bool TableIdx::load(MKIO& io) {
  LineTokens line;
  if (!line.read(io)) return false;
  set_nitems(0);
  while (char* token = line.next()) {
    int index;
    if (!MKString::atol_check(token, index)) {
      warn_index(token);
      warn_token(token, nitems, line.line);
      return false;
    }
    append().index = index;
  }
  if (nitems == 0) append().index = 0;
  return true;
}

bool TableValIdx::load(MKIO& io) {
  LineTokens line;
  if (!line.read(io)) return false;
  set_nitems(0);
  int k = 0;
  while (char* token = line.next()) {
    if (k == 0 && (token[0] == 's' || token[0] == 'b' || token[0] == 'c')) {
      sparse = token[0] != 'c';
      binary = token[0] == 'b';
      continue;
    }
    ElemValIdx e{0, 1.0f};
    if (!load_entry(*this, e, token, line.line.data)) {
      warn_token(token, k, line.line);
      return false;
    }
    if (!sparse) e.index = k;
    append() = e;
    k++;
  }
  if (nitems == 0) append() = ElemValIdx{0, 1.0f};
  return true;
}

// ------------------------------------------------------ token-list readers

bool TableValIdx::load(const Mvec<const char*>& tokens) { return load_tokens(*this, tokens); }
bool TableValIdx::load(const Mvec<string_t>& tokens) { return load_tokens(*this, tokens); }

// ------------------------------------------------------------------ entries

namespace {

// An "index:value" entry whose parts are no numbers, each read whole: a
// part that only begins with a number ("0.5x", "3.9", "0x10" for a value)
// or an index beyond an int would be data changed without a word if it were
// read as its leading number.  The message quotes the entry and, when the
// reader knows it, the line it stands in (each bounded as the parameter
// files' messages are).
[[noreturn]] void bad_entry_part(const char* token, const char* part, const char* text,
                                 const char* what, const char* line) {
  string_t in;
  if (line) {
    string_t quoted;
    quote_parm_text(quoted, line);
    const int n = quoted.nitems;
    MKString::stprintf(in, " in line:\n%s%s", quoted.data, n > 0 && quoted.data[n - 1] == '\n' ? "" : "\n");
  } else {
    in.init("\n");
  }
  MKEvent::data_input_err("get_index_val", "Entry [%s]: %s %s is not %s%s", Quoted(token).c_str(), part,
                          Quoted(text).c_str(), what, in.data);
}

bool read_index_val(const char* token, int& index, double& value, const char* line) {
  string_t left, right;
  if (MKString::split_string(token, ":", left, right)) {
    double v;
    if (!MKString::read_real(right.data, v)) bad_entry_part(token, "the value", right.data, "a real number", line);
    int i;
    if (!MKString::read_int(left.data, i))
      bad_entry_part(token, "the index", left.data, "an integer from -2147483648 to 2147483647", line);
    value = v;
    index = i;
    return true;
  }
  int i;
  if (MKString::atol_check(token, i)) {
    index = i;
    return true;
  }
  MKEvent::warn("Data %s does not follow index:value syntax\n", token);
  return false;
}

bool read_sparse_feature(ElemValIdx& e, const char* token, bool binary, const char* line) {
  int index = 0;
  double value = 1.0;
  if (binary) {
    if (!MKString::atol_check(token, index)) {
      warn_index(token);
      return false;
    }
  } else if (!read_index_val(token, index, value, line)) {
    return false;
  }
  e.index = index;
  e.value = static_cast<float>(value);
  return true;
}

}  // namespace

bool get_index_val(const char* token, int& index, double& value) {
  return read_index_val(token, index, value, nullptr);
}

bool load_sparse_feature(ElemValIdx& e, const char* token, bool binary) {
  return read_sparse_feature(e, token, binary, nullptr);
}

bool load_cont_feature(ElemValIdx& e, const char* token) {
  double value;
  if (!MKString::atof_check(token, value)) {
    warn_value(token);
    return false;
  }
  e.index = 0;
  e.value = static_cast<float>(value);
  return true;
}

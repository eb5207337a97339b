// MKutil_parm.cpp: parameter blocks and files, typed values, descriptions and
// the parameter-set base.  See MKutil_parm.h.
#include "MKutil_parm.h"

#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "MKutil_mem.h"
#include "MKutil_sparse.h"
#include "hbk_hash.h"

namespace {

const char* text_of(const string_t& s) { return s.data ? s.data : ""; }

bool same_text(const string_t& s, const char* t) {
  return s.data && t && std::strcmp(s.data, t) == 0;
}

bool is_char_token(const string_t& tok, char c) {
  return tok.nitems == 1 && tok.data[0] == c;
}
bool is_char_token(const ParmToken& tok, char c) { return tok.len == 1 && tok.text[0] == c; }

const char* tok_text(const string_t& s) { return text_of(s); }
const char* tok_text(const ParmToken& t) { return t.text; }

// Appends a slot and returns it emptied: Mvec hands back whatever an earlier
// use of the slot left there.
AnyParmList& new_block(Mvec<AnyParmList>& blocks) {
  AnyParmList& b = blocks.append();
  b.clear();
  return b;
}

string_t& new_text(Mvec<string_t>& list) {
  string_t& s = list.append();
  s.init("");
  return s;
}

// Appends formatted text of any length to s.
void append_format(string_t& s, const char* format, ...) MK_PRINTF(2, 3);
void append_format(string_t& s, const char* format, ...) {
  char small[256];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (n < 0) MKEvent::memory_or_implement_err("append_format", "cannot format %s", format);
  if (static_cast<size_t>(n) < sizeof small) {
    s.concat(small);
    return;
  }
  string_t big;
  big.init(n + 1);
  va_start(args, format);
  std::vsnprintf(big.data, static_cast<size_t>(n) + 1, format, args);
  va_end(args);
  s.concat(big.data);
}

// The text of a number written with `min_digits` significant digits ("%g"
// form), or more when fewer would not read back as the same number (as the
// same float when as_float: the entries of vector sets are floats).  Ten
// digits serve most values of a parameter file; a trained bias or weight may
// need up to 17 (9 for a float).
const char* number_text(char (&buf)[40], double v, int min_digits, bool as_float) {
  const int max_digits = as_float ? 9 : 17;
  for (int digits = min_digits;; digits++) {
    std::snprintf(buf, sizeof buf, "%.*g", digits, v);
    if (digits >= max_digits || !std::isfinite(v)) return buf;
    double back = std::strtod(buf, nullptr);
    bool same = as_float ? static_cast<float>(back) == static_cast<float>(v) : back == v;
    if (same) return buf;
  }
}

// A list element that the block reader would not read back as one element
// (it holds a separator, a brace, "=", "#" or white space) is written
// between double quotes.  An element holding a double quote cannot be
// written at all: the format has no escapes.
bool needs_quotes(const char* t) {
  return std::strpbrk(t, " \t\n\r\f,{}=#") != nullptr;
}

// Room for the tokens of a text of `size` bytes, whose blocks are as a rule
// a few large ones (a vector file) with a token per 6 to 10 bytes: the
// token vector grows once or not at all.
void reserve_tokens(Mvec<ParmToken>& tokens, size_t size) {
  size_t guess = size / 8 + 64;
  tokens.resize(static_cast<int>(guess < (1u << 20) ? guess : (1u << 20)));
}

int tok_len(const string_t& s) { return s.nitems; }
int tok_len(const ParmToken& t) { return t.len; }

// The error context of a block whose token `at` is at fault: "LINE: [", its
// tokens each followed by a blank, "]\n", then "FILE: " with the file's name
// (and ":" and the line of that token, where the file's text is known, see
// parm_text_place) and a newline.  A block whose tokens take at most
// kQuoteWhole bytes is shown whole; a longer one as a window around the
// token at fault, up to kQuoteWindow bytes of tokens on either side of it,
// with "..." where the block is cut, and each token quoted as
// quote_parm_text quotes it.  The message so stays bounded whatever the
// size of the block.  Only called on the way to a fatal error: one pass over
// the token lengths at most.
template <class Tok>
const char* errmsg(const Mvec<Tok>& tokens, int at, const char* file_name) {
  static string_t context;
  const int n = tokens.nitems;
  if (at >= n) at = n - 1;
  if (at < 0) at = 0;
  size_t total = 0;
  for (int i = 0; i < n && total <= kQuoteWhole; i++) total += static_cast<size_t>(tok_len(tokens[i])) + 1;
  context.init("LINE: [");
  if (total <= kQuoteWhole) {
    for (int i = 0; i < n; i++) {
      context.concat(tok_text(tokens[i]));
      context.concat(" ");
    }
  } else {
    auto cost = [&](int i) {
      const size_t len = static_cast<size_t>(tok_len(tokens[i]));
      return (len <= kQuoteWhole ? len : kQuoteWindow + 3) + 1;
    };
    int first = at, last = at;
    for (size_t used = 0; first > 0 && used + cost(first - 1) <= kQuoteWindow; first--) used += cost(first - 1);
    for (size_t used = 0; last + 1 < n && used + cost(last + 1) <= kQuoteWindow; last++) used += cost(last + 1);
    if (first > 0) context.concat("... ");
    for (int i = first; i <= last; i++) {
      context.concat(Quoted(tok_text(tokens[i])).c_str());
      context.concat(" ");
    }
    if (last + 1 < n) context.concat("... ");
  }
  context.concat("]\n");
  if (file_name) {
    context.concat("FILE: ");
    context.concat(file_name);
    // The line of the token at fault, or of the nearest token before it
    // that lies in the text (the one-byte tokens are static texts).
    const char* file = nullptr;
    long line = 0;
    bool placed = false;
    for (int i = n > 0 ? at : -1; i >= 0 && !placed; i--) placed = parm_text_place(tok_text(tokens[i]), file, line);
    if (placed && std::strcmp(file, file_name) == 0) {
      char number[32];
      std::snprintf(number, sizeof number, ":%ld", line);
      context.concat(number);
    }
    context.concat("\n");
  }
  return context.data;
}

// The grammar of one block over its tokens (string_t or ParmToken), handing
// what it finds to a sink:
//   sink.header(type, refer)     the block's type and refer name
//   sink.reserve(n)              room for n more entries
//   sink.entry(key, value)       a new entry; value "" for a list entry
//   sink.reserve_elements(n)     room for n more elements of that entry
//   sink.element(tok)            the next element of that entry's list
// Every malformed construct is the user input error of AnyParmList::load,
// in the order in which the tokens show it.
template <class Tok, class Sink>
void parse_block(const Mvec<Tok>& tokens, const char* file_name, Sink& sink) {
  static const char* const label = "ParmList::load";
  const char* unclosed = "Reached end of unclosed parameter list\n%s";
  int n = tokens.nitems;
  if (n < 3) MKEvent::user_input_err(label, "Wrong line header\n%s", errmsg(tokens, n - 1, file_name));
  sink.header(tokens[0], tokens[1]);
  if (n == 3) MKEvent::user_input_err(label, unclosed, errmsg(tokens, n - 1, file_name));
  if (!is_char_token(tokens[2], '{'))
    MKEvent::user_input_err(label, "Found %s instead of %c\n%s", Quoted(tok_text(tokens[2])).c_str(), '{',
                            errmsg(tokens, 2, file_name));

  sink.reserve(n / 3);
  int i = 3;
  while (i < n) {
    if (is_char_token(tokens[i], '}')) {
      if (i + 1 < n && tok_text(tokens[i + 1])[0] != '#')
        MKEvent::user_input_err(label, "Found %s instead of comment starting with %c\n%s",
                                Quoted(tok_text(tokens[i + 1])).c_str(), '#', errmsg(tokens, i + 1, file_name));
      return;
    }
    bool scalar = i + 3 < n && !is_char_token(tokens[i + 2], '{');
    sink.entry(tokens[i], scalar ? &tokens[i + 2] : nullptr);
    if (i + 1 >= n) MKEvent::user_input_err(label, unclosed, errmsg(tokens, n - 1, file_name));
    if (!is_char_token(tokens[i + 1], '='))
      MKEvent::user_input_err(label, "After %s: [%s] found instead of [%c]\n%s", Quoted(tok_text(tokens[i])).c_str(),
                              Quoted(tok_text(tokens[i + 1])).c_str(), '=', errmsg(tokens, i + 1, file_name));
    if (i + 3 >= n) MKEvent::user_input_err(label, unclosed, errmsg(tokens, n - 1, file_name));
    if (scalar) {
      i += 3;
      continue;
    }
    // A brace list: element, separator, element, ...
    int j = i + 3;
    if (is_char_token(tokens[j], '}')) {
      i = j + 1;
    } else {
      // Room for the elements up to the first token that is not a comma
      // separator, so that a short list does not take a vector's first
      // growth step of 256 texts.
      int elements = 1;
      for (int q = j + 1; q + 1 < n && is_char_token(tokens[q], ','); q += 2) elements++;
      sink.reserve_elements(elements);
      for (;;) {
        sink.element(tokens[j]);
        if (j + 1 >= n) MKEvent::user_input_err(label, unclosed, errmsg(tokens, n - 1, file_name));
        const Tok& sep = tokens[j + 1];
        if (is_char_token(sep, '}')) {
          i = j + 2;
          break;
        }
        if (!is_char_token(sep, ','))
          MKEvent::user_input_err(label, "%s found instead of %c\n%s", Quoted(tok_text(sep)).c_str(), ',',
                                  errmsg(tokens, j + 1, file_name));
        j += 2;
        if (j >= n) MKEvent::user_input_err(label, unclosed, errmsg(tokens, n - 1, file_name));
      }
    }
    if (i >= n) MKEvent::user_input_err(label, unclosed, errmsg(tokens, n - 1, file_name));
  }
}

// The sink that fills an AnyParmList with entries of their own.
class OwnedBlockSink {
 public:
  OwnedBlockSink(AnyParmList& block, Mvec<string_t>& block_types)
      : block_(block), types_(block_types) {}

  template <class Tok>
  void header(const Tok& type, const Tok& refer) {
    // The type is interned in the table's list of type names.
    const char* t0 = tok_text(type);
    block_.type = nullptr;
    for (int i = 0; i < types_.nitems && !block_.type; i++)
      if (same_text(types_[i], t0)) block_.type = types_[i].data;
    if (!block_.type) {
      string_t& s = new_text(types_);
      s.init(t0);
      block_.type = s.data;
    }
    block_.refer.init(tok_text(refer));
  }
  void reserve(int n) { block_.entries.resize(block_.entries.nitems + n); }
  template <class Tok>
  void entry(const Tok& key, const Tok* value) {
    // The entry as add_entry makes it, with its scalar text (if any) set
    // straight away rather than after an empty text.
    kv_ = &block_.entries.append();
    kv_->key.init(tok_text(key));
    kv_->values.set_nitems(0);
    kv_->comment = nullptr;
    kv_->value.init(value ? tok_text(*value) : "");
  }
  void reserve_elements(int n) { kv_->values.resize(kv_->values.nitems + n); }
  template <class Tok>
  void element(const Tok& t) {
    new_text(kv_->values).init(tok_text(t));
  }

 private:
  AnyParmList& block_;
  Mvec<string_t>& types_;
  KeyValue* kv_ = nullptr;
};

}  // namespace

// ---------------------------------------------------------------- descriptions

const char* impt2string(parm_import_t impt) {
  static const char* const names[] = {"",
                                      "Rare command line",
                                      "Rare output",
                                      "Rare input",
                                      "Expert command line",
                                      "Trace/analysis output",
                                      "Expert input",
                                      "Basic command line",
                                      "Necessary output",
                                      "Basic input",
                                      "Directory name in command line",
                                      "File name in command line",
                                      "File name",
                                      "Library name"};
  int k = static_cast<int>(impt);
  return k >= 0 && k <= 13 ? names[k] : "";
}

EnumDescription::EnumDescription(const char* v, const char* h) : help(h) { value.init(v); }

EnumDescription::EnumDescription(int v, const char* h) : help(h) {
  MKString::stprintf(value, "%d", v);
}

const ParmDescription* find_description(const string_t& key,
                                        const Mvec<ParmDescription>* descriptions) {
  if (!descriptions) return nullptr;
  for (int i = 0; i < descriptions->nitems; i++) {
    const char* name = (*descriptions)[i].name;
    bool match = !key.data ? name == nullptr : name != nullptr && std::strcmp(key.data, name) == 0;
    if (match) return &(*descriptions)[i];
  }
  return nullptr;
}

void find_comment(KeyValue& entry, Mvec<ParmDescription>* descriptions) {
  const ParmDescription* d = find_description(entry.key, descriptions);
  if (d) entry.comment = d->short_help;
}

int find_some(const Mvec<ParmDescription>& descriptions, parm_import_t c) {
  int n = 0;
  for (int i = 0; i < descriptions.nitems; i++)
    if (descriptions[i].impt == c) n++;
  return n;
}

void add_string2enum(Mvec<String2Enum>& table, int code, const char* name) {
  // Name tables hold a handful of words and come with every parameter set
  // (one per vector set of a model): grow them one entry at a time rather
  // than by a vector's first step of 256.
  table.resize(table.nitems + 1);
  String2Enum& e = table.append();
  e.code = code;
  e.name = name;
}

int string2enum_lookup(const Mvec<String2Enum>& table, const char* text) {
  if (!text) return -1;
  for (int i = 0; i < table.nitems; i++)
    if (std::strcmp(table[i].name, text) == 0) return table[i].code;
  return -1;
}

// ---------------------------------------------------------------- blocks

namespace {

// A view (borrowed vector) becomes an empty vector of its own; the block it
// viewed stays as it is.
template <class T>
void stop_viewing(Mvec<T>& v) {
  if (!v.borrowed) return;
  v.~Mvec<T>();
  new (&v) Mvec<T>();
}

}  // namespace

KeyValue& KeyValue::operator=(const KeyValue& other) {
  if (this == &other) return *this;
  key = other.key;
  value = other.value;
  stop_viewing(values);
  values = other.values;
  comment = other.comment;
  return *this;
}

AnyParmList& AnyParmList::operator=(const AnyParmList& other) {
  if (this == &other) return *this;
  type = other.type;
  refer = other.refer;
  stop_viewing(entries);
  entries = other.entries;
  return *this;
}

KeyValue& AnyParmList::add_entry(const char* key) {
  if (entries.borrowed) {
    // Copies of the entries it views (the copy owns every text), then the
    // new entry.
    Mvec<KeyValue> mine(entries);
    stop_viewing(entries);
    entries.take_storage(mine);
  }
  KeyValue& kv = entries.append();
  kv.key.init(key);
  kv.value.init("");
  kv.values.set_nitems(0);
  kv.comment = nullptr;
  return kv;
}

void AnyParmList::load(const Mvec<string_t>& tokens, const char* file_name,
                       Mvec<string_t>& block_types) {
  OwnedBlockSink sink(*this, block_types);
  parse_block(tokens, file_name, sink);
}

void AnyParmList::load(const Mvec<ParmToken>& tokens, const char* file_name,
                       Mvec<string_t>& block_types) {
  OwnedBlockSink sink(*this, block_types);
  parse_block(tokens, file_name, sink);
}

int AnyParmList::save(MKIO& out, int verbose, const TableValIdx* pairs) const {
  if (!type) {
    out.fprintf("%s", text_of(refer));
    return 0;
  }
  if (refer.nitems == 0) {
    string_t d;
    MKEvent::user_input_err("AnyParmList::save",
                            "Trying to save parameters of type %s without refer name\n%s", type,
                            dump(d, 1));
  }
  out.fprintf("%s %s %c ", type, text_of(refer), '{');
  for (int i = 0; i < entries.nitems; i++) {
    const KeyValue& kv = entries[i];
    if (verbose) out.fprintf("\n\t");
    out.fprintf(" %s%c", text_of(kv.key), '=');
    if (!kv.is_list()) {
      out.fprintf("%s", kv.value.data);
    } else {
      out.fprintf("{");
      for (int k = 0; k < kv.values.nitems; k++)
        out.fprintf(k ? ",%s" : "%s", text_of(kv.values[k]));
      out.fprintf("}");
    }
    if (verbose && kv.comment) out.fprintf(" # %s", kv.comment);
  }
  if (pairs) {
    char number[40];
    for (int k = 0; k < pairs->nitems; k++)
      out.fprintf(" %d%c%s", pairs->data[k].index, '=',
                  number_text(number, static_cast<double>(pairs->data[k].value), 6, true));
  }
  out.fprintf(verbose ? "\n%c\n" : " %c\n", '}');
  return 1;
}

const char* AnyParmList::dump(string_t& out, int one_per_line) const {
  out.init("");
  append_format(out, "%s %s %c ", type ? type : "", text_of(refer), '{');
  for (int i = 0; i < entries.nitems; i++) {
    const KeyValue& kv = entries[i];
    if (one_per_line) out.concat("\n\t");
    out.concat(" ");
    out.concat(text_of(kv.key));
    out.concat("=");
    if (!kv.is_list()) {
      out.concat(kv.value.data);
    } else {
      out.concat("{");
      for (int k = 0; k < kv.values.nitems; k++) {
        if (k) out.concat(",");
        out.concat(text_of(kv.values[k]));
      }
      out.concat("}");
    }
  }
  out.concat(" }\n");
  return out.data;
}

void AnyParmList::clear() {
  type = nullptr;
  refer.free_all();
  // Destroys every entry and releases the storage.
  entries.~Mvec<KeyValue>();
  new (&entries) Mvec<KeyValue>();
}

// ---------------------------------------------------------------- tables

AnyParmListTable::AnyParmListTable(const AnyParmListTable& other)
    : blocks(other.blocks),
      directory(other.directory),
      block_types(other.block_types),
      file_name(other.file_name) {
  // The copied blocks must point at the copy's own type names.
  for (int i = 0; i < blocks.nitems; i++) {
    if (!blocks[i].type) continue;
    for (int k = 0; k < other.block_types.nitems; k++)
      if (blocks[i].type == other.block_types[k].data) {
        blocks[i].type = block_types[k].data;
        break;
      }
  }
}

const char* AnyParmListTable::intern_type(const char* t) {
  for (int i = 0; i < block_types.nitems; i++)
    if (same_text(block_types[i], t)) return block_types[i].data;
  string_t& s = new_text(block_types);
  s.init(t);
  return s.data;
}

// ---------------------------------------------------------------- file views

namespace {

char empty_text[1] = "";

// s := a view of the token's text.
void view_text(string_t& s, const ParmToken& t) {
  s.data = const_cast<char*>(t.text);
  s.nitems = t.len;
  s.nalloc = t.len + 1;
  s.borrowed = true;
}

// v := a view of the n elements of `all` from `first` on (v is a view or
// empty: nothing of it is released).
template <class T>
void view_range(Mvec<T>& v, Mvec<T>& all, int first, int n) {
  v.data = n > 0 ? all.data + first : nullptr;
  v.nitems = v.nalloc = n;
  v.borrowed = n > 0;
}

// Room for n more elements, growing at least geometrically, so that the
// blocks of a file of many blocks are not each a copy of the whole array.
template <class T>
void room_for(Mvec<T>& v, int n) {
  long long want = static_cast<long long>(v.nitems) + n;
  if (want <= v.nalloc) return;
  long long twice = 2LL * v.nalloc;
  if (want < twice) want = twice;
  if (want > 0x7fffffffLL) want = 0x7fffffffLL;
  v.resize(static_cast<int>(want));
}

// The sink that records a file's blocks as views: every entry and element
// in one array each (their ranges are tied to blocks and entries once the
// file is read, as the arrays move while they grow), the blocks appended
// to the storage's array or to a table's.
// The slots of the arrays may hold the views of an earlier file: every
// field is set anew.
class ViewSink {
 public:
  Mvec<AnyParmList>& blocks;
  Mvec<KeyValue>& entries;
  Mvec<string_t>& elements;
  Mvec<int>& first_entry;    // per block read
  Mvec<int>& first_element;  // per entry

  // The blocks go into the storage's array, typed by their own text.
  explicit ViewSink(ParmFileView::Storage& s);
  // The blocks are appended to `to`, their types interned in `table`.
  ViewSink(ParmFileView::Storage& s, Mvec<AnyParmList>& to, AnyParmListTable& table);

  void header(const ParmToken& type, const ParmToken& refer) {
    AnyParmList& b = blocks.append();
    b.clear();
    b.type = table_ ? table_->intern_type(type.text) : type.text;
    view_text(b.refer, refer);
    first_entry.append() = entries.nitems;
  }
  // A block's or a list's own guess only counts when the whole text was not
  // counted first: it would double an array that is already large enough.
  void reserve(int n) {
    if (counted_) return;
    room_for(entries, n);
    room_for(first_element, n);
  }
  void entry(const ParmToken& key, const ParmToken* value) {
    KeyValue& kv = entries.append();
    view_text(kv.key, key);
    view_text(kv.value, value ? *value : ParmToken{empty_text, 0});
    kv.comment = nullptr;
    first_element.append() = elements.nitems;
  }
  void reserve_elements(int n) {
    if (!counted_) room_for(elements, n);
  }
  void element(const ParmToken& t) { view_text(elements.append(), t); }

  void tie_ranges() {
    for (int i = 0; i < first_entry.nitems; i++) {
      int end = i + 1 < first_entry.nitems ? first_entry[i + 1] : entries.nitems;
      view_range(blocks[first_block_ + i].entries, entries, first_entry[i], end - first_entry[i]);
    }
    for (int e = 0; e < entries.nitems; e++) {
      int end = e + 1 < entries.nitems ? first_element[e + 1] : elements.nitems;
      view_range(entries[e].values, elements, first_element[e], end - first_element[e]);
    }
  }

  // Room for the entries, elements and blocks of a text of `size` bytes at
  // once, from its signs: an entry has its "=", a block its outer "{", and
  // a list element follows an inner "{" or a ",".  Quoted or commented signs
  // only add room; braces out of balance may leave too little, and the
  // arrays then grow as they would have anyway.
  void reserve_for(const char* text, size_t size) {
    long long signs = 0, outer = 0, inner = 0, commas = 0;
    // The signs are counted by a loop without branches, in runs short
    // enough for byte counters (which the compiler makes vector steps of);
    // the braces, a few a line, are met in text order through memchr.
    for (size_t at = 0; at < size;) {
      const size_t run = size - at < 255 ? size - at : 255;
      unsigned char eq = 0, comma = 0;
      for (size_t i = 0; i < run; i++) {
        eq += text[at + i] == '=';
        comma += text[at + i] == ',';
      }
      signs += eq;
      commas += comma;
      at += run;
    }
    const char* const end = text + size;
    auto next = [end](const char* from, char c) {
      return static_cast<const char*>(std::memchr(from, c, static_cast<size_t>(end - from)));
    };
    const char* open = next(text, '{');
    const char* close = next(text, '}');
    int depth = 0;
    while (open || close) {
      if (open && (!close || open < close)) {
        (depth == 0 ? outer : inner)++;
        depth++;
        open = next(open + 1, '{');
      } else {
        if (depth > 0) depth--;
        close = next(close + 1, '}');
      }
    }
    auto bound = [](long long n) { return static_cast<int>(n < 0x7fffffffLL ? n : 0x7fffffffLL); };
    // The entries are written whole: their array fills whole huge pages.
    room_for(entries, whole_huge_pages_room<KeyValue>(bound(signs)));
    room_for(first_element, bound(signs));
    room_for(elements, bound(inner + commas));
    room_for(blocks, bound(outer));
    room_for(first_entry, bound(outer));
    counted_ = true;
  }

 private:
  AnyParmListTable* table_ = nullptr;
  int first_block_ = 0;  // the first of blocks read now
  bool counted_ = false;  // reserve_for made room for the whole text
};

}  // namespace

namespace {
ParmFileView::Storage* live_texts = nullptr;  // every storage, the newest first
}  // namespace

struct ParmFileView::Storage {
  char* text = nullptr;
  size_t room = 0;
  size_t size = 0;       // bytes of the file read last
  bool cut = true;       // its blocks are cut (or there is no file)
  bool has_file = false; // a file was read (else text and name are not its)
  string_t name;         // the file's name, for the messages of the cut
  // The offsets of the newlines that the lexer overwrote to cut tokens:
  // with the newlines left in the text, they give the line of any byte.
  Mvec<size_t> cut_newlines;
  // The storages in being, linked for parm_text_place.
  Storage* older = nullptr;
  Storage* newer = nullptr;
  Mvec<ParmToken> tokens;
  Mvec<AnyParmList> blocks;
  Mvec<KeyValue> entries;
  Mvec<string_t> elements;
  Mvec<int> first_entry;
  Mvec<int> first_element;

  void* scratch = nullptr;  // a loader's room (ParmFileView::scratch)
  size_t scratch_bytes = 0;

  Storage() {
    older = live_texts;
    if (older) older->newer = this;
    live_texts = this;
  }
  Storage(const Storage&) = delete;
  Storage& operator=(const Storage&) = delete;
  ~Storage() {
    if (newer) newer->older = older;
    else live_texts = older;
    if (older) older->newer = newer;
    std::free(text);
    std::free(scratch);
  }
  void clear() {
    size = 0;
    cut = true;
    has_file = false;
    cut_newlines.set_nitems(0);
    tokens.set_nitems(0);
    blocks.set_nitems(0);
    entries.set_nitems(0);
    elements.set_nitems(0);
    first_entry.set_nitems(0);
    first_element.set_nitems(0);
  }
};

namespace {
ParmFileView::Storage* spare_storage = nullptr;  // left by the last view that ended
}  // namespace

ViewSink::ViewSink(ParmFileView::Storage& s)
    : blocks(s.blocks),
      entries(s.entries),
      elements(s.elements),
      first_entry(s.first_entry),
      first_element(s.first_element),
      first_block_(s.blocks.nitems) {}

ViewSink::ViewSink(ParmFileView::Storage& s, Mvec<AnyParmList>& to, AnyParmListTable& table)
    : blocks(to),
      entries(s.entries),
      elements(s.elements),
      first_entry(s.first_entry),
      first_element(s.first_element),
      table_(&table),
      first_block_(to.nitems) {}

ParmFileView::ParmFileView(const char* name, bool cut_later, const DirectoryFiles* dir) {
  store_ = spare_storage ? spare_storage : new Storage;
  spare_storage = nullptr;
  store_->clear();
  if (!name || !*name) return;
  store_->text = read_whole_file(name, store_->size, store_->text, store_->room, dir);
  store_->name.init(name);
  store_->has_file = true;
  store_->cut = false;
  if (!cut_later) get_blocks();
}

ParmFileView::~ParmFileView() {
  if (spare_storage) {
    delete store_;
  } else {
    store_->clear();
    spare_storage = store_;
  }
}

const Mvec<AnyParmList>& ParmFileView::get_blocks() const {
  Storage& s = *store_;
  if (s.cut) return s.blocks;
  s.cut = true;
  const char* name = s.name.data;
  ParmTextLexer lexer(s.text, s.size, &s.cut_newlines, name);
  reserve_tokens(s.tokens, s.size);
  ViewSink sink(s);
  while (lexer.next_block(s.tokens)) parse_block(s.tokens, name, sink);
  sink.tie_ranges();
  if (MKEvent::verbose > 2)
    MKEvent::trace("%s: loading values for %d parameters\n", name, s.blocks.nitems);
  return s.blocks;
}

const char* ParmFileView::text() const { return store_->has_file ? store_->text : empty_text; }
size_t ParmFileView::text_size() const { return store_->size; }
void* ParmFileView::scratch(size_t bytes) const {
  Storage& s = *store_;
  if (bytes <= s.scratch_bytes) return s.scratch;
  void* grown = std::realloc(s.scratch, bytes);
  if (!grown)
    MKEvent::memory_or_implement_err("ParmFileView::scratch", "Cannot allocate %zu elems of size %d\n",
                                     bytes, 1);
  s.scratch = grown;
  s.scratch_bytes = bytes;
  return grown;
}

const char* ParmFileView::file_name() const {
  return store_->has_file ? store_->name.data : empty_text;
}

void ParmFileView::release_storage() {
  delete spare_storage;
  spare_storage = nullptr;
}

bool parm_text_place(const char* p, const char*& file, long& line) {
  if (!p) return false;
  for (const ParmFileView::Storage* s = live_texts; s; s = s->older) {
    if (!s->text || s->name.nitems == 0 || p < s->text || p > s->text + s->size) continue;
    file = s->name.data;
    line = parm_text_line(s->text, static_cast<size_t>(p - s->text), &s->cut_newlines);
    return true;
  }
  return false;
}

void ParmEntryPlace::keep(const KeyValue& entry) {
  value = entry.is_list() ? (entry.values.nitems > 0 ? entry.values[0].data : nullptr) : entry.value.data;
  key = entry.key.data;
}

void parm_text_place_prefix(string_t& out, const char* p, const char* q) {
  const char* file = nullptr;
  long line = 0;
  if (parm_text_place(p, file, line) || parm_text_place(q, file, line))
    MKString::stprintf(out, "%.1000s:%ld: ", file, line);
  else
    out.init("");
}

void quote_parm_text(string_t& out, const char* text) {
  if (!text) text = "";
  const size_t n = std::strlen(text);
  if (n <= kQuoteWhole) {
    out.init(text);
    return;
  }
  out.init(static_cast<int>(kQuoteWindow + 4));
  std::memcpy(out.data, text, kQuoteWindow);
  std::memcpy(out.data + kQuoteWindow, "...", 4);
  out.nitems = static_cast<int>(kQuoteWindow + 3);
}

struct AnyParmListTable::FileTexts {
  std::vector<std::unique_ptr<ParmFileView::Storage>> files;
};

AnyParmListTable::~AnyParmListTable() {
  blocks.init(0);  // the blocks first: they view the texts
  delete texts_;
}

void AnyParmListTable::read_file(const char* name, bool merge) {
  if (!name || !*name) return;
  std::unique_ptr<ParmFileView::Storage> file(new ParmFileView::Storage);
  ParmFileView::Storage& s = *file;
  size_t size = 0;
  s.text = read_whole_file(name, size, nullptr, s.room);
  s.size = size;
  s.name.init(name);
  // Merged blocks are read aside, then each takes the place of the block
  // with its refer name (or is appended), in file order.
  ViewSink sink = merge ? ViewSink(s, s.blocks, *this) : ViewSink(s, blocks, *this);
  sink.reserve_for(s.text, size);
  ParmTextLexer lexer(s.text, size, &s.cut_newlines, name);
  reserve_tokens(s.tokens, size);
  while (lexer.next_block(s.tokens))
    if (s.tokens.nitems > 0) parse_block(s.tokens, name, sink);
  sink.tie_ranges();
  for (int b = 0; b < s.blocks.nitems; b++) {
    AnyParmList& fresh = s.blocks[b];
    int at = fetch_parm_index_by_refer_name(text_of(fresh.refer));
    AnyParmList& to = at >= 0 ? blocks[at] : new_block(blocks);
    to.clear();
    to.type = fresh.type;
    to.refer.take_storage(fresh.refer);
    to.entries.take_storage(fresh.entries);
  }
  // What only the reading needed goes; the text and the entries stay.
  s.tokens.init(0);
  s.blocks.init(0);
  s.first_entry.init(0);
  s.first_element.init(0);
  if (!texts_) texts_ = new FileTexts;
  texts_->files.push_back(std::move(file));
  if (MKEvent::verbose > 2)
    MKEvent::trace("%s: loading values for %d parameters\n", name, blocks.nitems);
  file_name.init(name);
}

void AnyParmListTable::load_parameter_table(const char* name) { read_file(name, false); }

void AnyParmListTable::append_parameter_table(const char* name) { read_file(name, true); }

void AnyParmListTable::save(MKIO& out) const {
  for (int i = 0; i < blocks.nitems; i++) blocks[i].save(out, 0, nullptr);
}

int AnyParmListTable::fprintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (n < 0) MKEvent::memory_or_implement_err("AnyParmListTable::fprintf", "cannot format %s",
                                              format);
  AnyParmList& b = new_block(blocks);
  b.refer.init(n + 1);
  va_start(args, format);
  std::vsnprintf(b.refer.data, static_cast<size_t>(n) + 1, format, args);
  va_end(args);
  b.refer.nitems = n;
  return n;
}

int AnyParmListTable::fetch_parm_index_by_refer_name(const char* refer) const {
  for (int i = 0; i < blocks.nitems; i++) {
    const string_t& r = blocks[i].refer;
    bool match = !refer ? r.data == nullptr : same_text(r, refer);
    if (match) return i;
  }
  return -1;
}

bool AnyParmListTable::refer_exist(const char* refer) const {
  if (!refer || !*refer) return true;
  return fetch_parm_index_by_refer_name(refer) >= 0;
}

bool AnyParmListTable::fetch_parm_by_refer_name(AnyParmList& out, const char* refer) const {
  int at = fetch_parm_index_by_refer_name(refer);
  if (at < 0) return false;
  out = blocks[at];
  return true;
}

bool AnyParmListTable::fetch_parm_by_type_name(AnyParmList& out, const char* t) const {
  for (int i = 0; i < blocks.nitems; i++)
    if (blocks[i].type && blocks[i].type == t) {
      out = blocks[i];
      return true;
    }
  return false;
}

void bad_bin_records(const ParmList& set, const char* bin_name, int wanted, int got) {
  const char* file = bin_name ? bin_name : "(binary file)";
  if (wanted < 0)
    MKEvent::data_input_err("AnyParmListTable::fetch_typed_parms",
                            "%s: set %s asks for a negative number of records (binsize %d)\n",
                            Quoted(file).c_str(), Quoted(set.refer_name()).c_str(), wanted);
  MKEvent::data_input_err("AnyParmListTable::fetch_typed_parms",
                          "%s: set %s ends after %d of its %d records\n", Quoted(file).c_str(),
                          Quoted(set.refer_name()).c_str(), got, wanted);
}

// ---------------------------------------------------------------- values

bool ParmBasic::matches(const KeyValue& entry) const {
  // The first bytes differ for most entries of a set (the numbered entries
  // of a vector set against its named keys): no call for those.
  return entry.key.data && entry.key.data[0] == name[0] && std::strcmp(entry.key.data, name) == 0;
}

void ParmBasic::check_same_key(const ParmBasic& other, const char* label) const {
  if (std::strcmp(name, other.name) != 0)
    MKEvent::memory_or_implement_err(label, "comparing with different keys %s %s", name,
                                     other.name);
}

KeyValue& ParmBasic::new_entry(AnyParmList& block, Mvec<ParmDescription>* descriptions) const {
  KeyValue& kv = block.add_entry(name);
  find_comment(kv, descriptions);
  return kv;
}

void ParmBasic::describe(const char* short_help, const char* long_help, const char* type_text,
                         ParmDescription& d) const {
  d.name = name;
  d.impt = impt;
  d.short_help = short_help;
  d.long_help = long_help;
  d.type_text = type_text;
}

// A scalar read as a list, or the list's elements.
static int list_size(const KeyValue& e) { return e.is_list() ? e.values.nitems : 1; }
static const char* list_elem(const KeyValue& e, int k) {
  return e.is_list() ? text_of(e.values[k]) : e.value.data;
}

namespace {

// An entry's text (its value, or an element of its list) that is not wholly
// a number of the kind its parameter takes: a data error that names the
// text's place in its file, the text and the key.
[[noreturn]] void bad_entry_number(const char* label, const KeyValue& e, const char* text, const char* what) {
  string_t place, key, value, shown;
  parm_text_place_prefix(place, text, e.key.data);
  quote_parm_text(key, text_of(e.key));
  if (e.is_list())
    value.init("{...}");
  else
    quote_parm_text(value, text);
  if (*text)
    quote_parm_text(shown, text);
  else
    shown.init(e.is_list() ? "a list" : "an empty text");
  MKEvent::data_input_err(label, "%s%s = %s: %s is not %s\n", place.data, key.data, value.data, shown.data, what);
}

int entry_int(const KeyValue& e, const char* text, const char* label) {
  if (!text) text = "";
  int v;
  if (!MKString::read_int(text, v))
    bad_entry_number(label, e, text, "an integer from -2147483648 to 2147483647");
  return v;
}

double entry_real(const KeyValue& e, const char* text, const char* label) {
  if (!text) text = "";
  double v;
  if (!MKString::read_real(text, v)) bad_entry_number(label, e, text, "a real number");
  return v;
}

}  // namespace

bool ParmInt::init(const KeyValue& e) {
  if (!matches(e)) return false;
  value = entry_int(e, text_of(e.value), "ParmInt::init");
  return true;
}

bool ParmInt::operator==(const ParmInt& o) const {
  check_same_key(o, "ParmInt::operator==");
  return value == o.value;
}

void ParmInt::print(AnyParmList& block, Mvec<ParmDescription>* descriptions) const {
  MKString::stprintf(new_entry(block, descriptions).value, "%d", value);
}

void ParmInt::use_opt(const char* sh, const char* lh, ParmDescription& d) const {
  describe(sh, lh, "int", d);
  MKString::stprintf(d.def_text, "%d", value);
}

bool ParmBool::init(const KeyValue& e) {
  if (!matches(e)) return false;
  const char* t = text_of(e.value);
  if (std::strcmp(t, "true") == 0)
    value = true;
  else if (std::strcmp(t, "false") == 0)
    value = false;
  else
    MKEvent::user_input_err("ParmBool::init", "Boolean value is %s instead of true or false\n", t);
  return true;
}

bool ParmBool::operator==(const ParmBool& o) const {
  check_same_key(o, "ParmBool::operator==");
  return value == o.value;
}

void ParmBool::print(AnyParmList& block, Mvec<ParmDescription>* descriptions) const {
  new_entry(block, descriptions).value.init(value ? "true" : "false");
}

void ParmBool::use_opt(const char* sh, const char* lh, ParmDescription& d) const {
  describe(sh, lh, "bool", d);
  d.def_text.init(value ? "true" : "false");
}

bool ParmFloat::init(const KeyValue& e) {
  if (!matches(e)) return false;
  value = entry_real(e, text_of(e.value), "ParmFloat::init");
  return true;
}

bool ParmFloat::operator==(const ParmFloat& o) const {
  check_same_key(o, "ParmFloat::operator==");
  return value == o.value;
}

void ParmFloat::print(AnyParmList& block, Mvec<ParmDescription>* descriptions) const {
  char number[40];
  new_entry(block, descriptions).value.init(number_text(number, value, 10, false));
}

void ParmFloat::use_opt(const char* sh, const char* lh, ParmDescription& d) const {
  describe(sh, lh, "float", d);
  MKString::stprintf(d.def_text, "%g", value);
}

bool ParmString::init(const KeyValue& e) {
  if (!matches(e)) return false;
  MKString::atos(text_of(e.value), value);
  return true;
}

bool ParmString::operator==(const ParmString& o) const {
  check_same_key(o, "ParmString::operator==");
  return std::strcmp(text(), o.text()) == 0;
}

void ParmString::print(AnyParmList& block, Mvec<ParmDescription>* descriptions) const {
  KeyValue& kv = new_entry(block, descriptions);
  kv.value.init("\"");
  kv.value.concat(text());
  kv.value.concat("\"");
}

void ParmString::use_opt(const char* sh, const char* lh, ParmDescription& d) const {
  describe(sh, lh, "string", d);
  MKString::stprintf(d.def_text, "[%s]", text());
}

namespace {

CategoryIndex* category_index = nullptr;  // the index in force, if any

struct CategoryEntry {
  const char* text;  // the list's own copy
  int position;
};

}  // namespace

CategoryIndex::CategoryIndex(Mvec<string_t>* list) : list_(list), table_(nullptr) {
  if (category_index)
    MKEvent::abort_err("CategoryIndex::CategoryIndex", "one category index at a time");
  HBKHashTable t = HBKHashCreate(SYSDefaultHandle, 1024, sizeof(CategoryEntry), HBKStrCmp,
                                 HBKStrHash, nullptr);
  table_ = t;
  // The first of equal texts is the one a scan finds.
  for (int i = 0; i < list->nitems; i++) {
    const char* text = (*list)[i].data;
    if (text && find(text) < 0) {
      CategoryEntry e{text, i};
      HBKHashInsert(t, &e);
    }
  }
  category_index = this;
}

CategoryIndex::~CategoryIndex() {
  HBKHashFree(static_cast<HBKHashTable>(table_));
  category_index = nullptr;
}

int CategoryIndex::find(const char* name) const {
  CategoryEntry key{name, 0};
  const CategoryEntry* e =
      static_cast<const CategoryEntry*>(HBKHashFind(static_cast<HBKHashTable>(table_), &key));
  return e ? e->position : -1;
}

void CategoryIndex::added() {
  CategoryEntry e{(*list_)[list_->nitems - 1].data, list_->nitems - 1};
  if (find(e.text) < 0) HBKHashInsert(static_cast<HBKHashTable>(table_), &e);
}

int add_categ_list(Mvec<string_t>* list, const char* name) {
  if (category_index && category_index->list() == list) {
    // A missing name matches nothing and is appended as the empty text.
    int at = name ? category_index->find(name) : -1;
    if (at >= 0) return at;
    new_text(*list).init(name);
    category_index->added();
    return list->nitems - 1;
  }
  for (int i = 0; i < list->nitems; i++)
    if (same_text((*list)[i], name)) return i;
  new_text(*list).init(name);
  return list->nitems - 1;
}

ParmCateg& ParmCateg::operator=(const char* n) {
  index = add_categ_list(categories, n);
  return *this;
}

const char* ParmCateg::text() const {
  return index >= 0 ? text_of((*categories)[index]) : "";
}

bool ParmCateg::init(const KeyValue& e) {
  if (!matches(e)) return false;
  index = add_categ_list(categories, text_of(e.value));
  return true;
}

bool ParmCateg::operator==(const ParmCateg& o) const {
  check_same_key(o, "ParmCateg::operator==");
  return index == o.index;
}

void ParmCateg::print(AnyParmList& block, Mvec<ParmDescription>* descriptions) const {
  KeyValue& kv = new_entry(block, descriptions);
  kv.value.init("\"");
  kv.value.concat(text());
  kv.value.concat("\"");
}

void ParmCateg::use_opt(const char* sh, const char* lh, ParmDescription& d) const {
  describe(sh, lh, "string", d);
  d.def_text.init("[]");
}

bool ParmIntTable::init(const KeyValue& e) {
  if (!matches(e)) return false;
  int n = list_size(e);
  values.set_nitems(n);
  for (int k = 0; k < n; k++) values[k] = entry_int(e, list_elem(e, k), "ParmIntTable::init");
  return true;
}

bool ParmIntTable::operator==(const ParmIntTable& o) const {
  check_same_key(o, "ParmIntTable::operator==");
  if (values.nitems != o.values.nitems) return false;
  for (int k = 0; k < values.nitems; k++)
    if (values[k] != o.values[k]) return false;
  return true;
}

void ParmIntTable::print(AnyParmList& block, Mvec<ParmDescription>* descriptions) const {
  KeyValue& kv = new_entry(block, descriptions);
  for (int k = 0; k < values.nitems; k++) MKString::stprintf(new_text(kv.values), "%d", values[k]);
}

void ParmIntTable::use_opt(const char* sh, const char* lh, ParmDescription& d) const {
  describe(sh, lh, "\\{int,...,int\\}", d);
  d.def_text.init("empty");
}

bool ParmFloatTable::init(const KeyValue& e) {
  if (!matches(e)) return false;
  int n = list_size(e);
  values.set_nitems(n);
  for (int k = 0; k < n; k++) values[k] = entry_real(e, list_elem(e, k), "ParmFloatTable::init");
  return true;
}

bool ParmFloatTable::operator==(const ParmFloatTable& o) const {
  check_same_key(o, "ParmFloatTable::operator==");
  if (values.nitems != o.values.nitems) return false;
  for (int k = 0; k < values.nitems; k++)
    if (!(values[k] == o.values[k])) return false;
  return true;
}

void ParmFloatTable::print(AnyParmList& block, Mvec<ParmDescription>* descriptions) const {
  KeyValue& kv = new_entry(block, descriptions);
  char number[40];
  for (int k = 0; k < values.nitems; k++)
    new_text(kv.values).init(number_text(number, values[k], 10, false));
}

void ParmFloatTable::use_opt(const char* sh, const char* lh, ParmDescription& d) const {
  describe(sh, lh, "\\{float,...,float\\}", d);
  d.def_text.init("empty");
}

bool ParmStringTable::init(const KeyValue& e) {
  if (!matches(e)) return false;
  int n = list_size(e);
  values.set_nitems(n);
  for (int k = 0; k < n; k++) MKString::atos(list_elem(e, k), values[k]);
  return true;
}

bool ParmStringTable::operator==(const ParmStringTable& o) const {
  check_same_key(o, "ParmStringTable::operator==");
  if (values.nitems != o.values.nitems) return false;
  for (int k = 0; k < values.nitems; k++)
    if (std::strcmp(text_of(values[k]), text_of(o.values[k])) != 0) return false;
  return true;
}

void ParmStringTable::print(AnyParmList& block, Mvec<ParmDescription>* descriptions) const {
  KeyValue& kv = new_entry(block, descriptions);
  for (int k = 0; k < values.nitems; k++) {
    const char* t = text_of(values[k]);
    string_t& e = new_text(kv.values);
    if (!*t || needs_quotes(t)) {
      e.init("\"");
      e.concat(t);
      e.concat("\"");
    } else {
      e.init(t);
    }
  }
}

void ParmStringTable::use_opt(const char* sh, const char* lh, ParmDescription& d) const {
  describe(sh, lh, "\\{string,...,string\\}", d);
  d.def_text.init("empty");
}

// ---------------------------------------------------------------- parameter sets

bool ParmList::first_warn = true;

ParmList::ParmList() : type(""), format(""), description("") {}

ParmList::ParmList(const char* t, const char* f, const char* d)
    : type(t), format(f), description(d) {
  refer.init("foo");
}

ParmList::~ParmList() {}

const Mvec<double>& ParmList::get_val_table(const char*) const {
  MKEvent::user_input_err("ParmList::get_val_table", "Not defined yet: must be used in subclass");
}

int ParmList::is_info() const {
  MKEvent::user_input_err("ParmList::is_info", "Not defined yet: must be used in subclass");
}

namespace {

// A block's dump as a message shows it: whole up to kQuoteWhole bytes, else
// its first kQuoteWhole bytes and "...".
const char* bounded_dump(const AnyParmList& block, string_t& out) {
  block.dump(out, 1);
  if (static_cast<size_t>(out.nitems) > kQuoteWhole) {
    std::memcpy(out.data + kQuoteWhole, "...\n", 5);
    out.nitems = static_cast<int>(kQuoteWhole + 4);
  }
  return out.data;
}

}  // namespace

void ParmList::load(const AnyParmList& block) {
  if (!block.type || std::strcmp(block.type, type) != 0) {
    string_t d;
    MKEvent::user_input_err("ParmList::load", "wrong parameter type\n%s", bounded_dump(block, d));
  }
  refer.init(text_of(block.refer));
  for (int i = 0; i < block.entries.nitems; i++) init_parm(block.entries[i]);
  special_prepro();
}

void ParmList::fill_block(AnyParmList& block, Mvec<ParmDescription>* descriptions) const {
  block.type = type;
  block.refer.init(text_of(refer));
  store(block, descriptions);
}

int ParmList::save(MKIO& out) const {
  AnyParmList block;
  fill_block(block, nullptr);
  return block.save(out, 0, nullptr);
}

int ParmList::save(AnyParmListTable& table) const {
  AnyParmList& block = new_block(table.blocks);
  block.type = type;
  block.refer.init(text_of(refer));
  return store(block, nullptr);
}

const char* ParmList::dump(string_t& out) const {
  AnyParmList block;
  fill_block(block, nullptr);
  return bounded_dump(block, out);
}

int ParmList::save_trace() const {
  AnyParmList block;
  fill_block(block, nullptr);
  MKIO trace(MKEvent::tracefile);
  int r = block.save(trace, 0, nullptr);
  if (MKEvent::tracefile) std::fflush(MKEvent::tracefile);
  return r;
}

int ParmList::verbose_save(MKIO& out) const {
  Mvec<ParmDescription> descriptions;
  build_description(descriptions);
  AnyParmList block;
  fill_block(block, &descriptions);
  return block.save(out, 1, nullptr);
}

void ParmList::warn_no_parm(const KeyValue& entry) const {
  if (!first_warn) return;
  string_t d;
  MKEvent::warn("Parameter [%s=%s] does not exist in\n%s\n Wrong spelling or obsolete?\n",
                Quoted(text_of(entry.key)).c_str(), Quoted(text_of(entry.value)).c_str(), dump(d));
  first_warn = false;
}

// MKdata_parms.cpp: the field, vector, kernel and classifier parameter sets.
// See MKdata_parms.h.
#include "MKdata_parms.h"

#include <sys/stat.h>

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "MKutil_decimal.h"

namespace {

// One trace call per indentation unit; none for a negative count.
void trace_tabs(int n) {
  for (int i = 0; i < n; i++) MKEvent::trace("\t");
}

ParmDescription& new_description(Mvec<ParmDescription>& out) {
  ParmDescription& d = out.append();
  d = ParmDescription();
  return d;
}

void add_value(ParmDescription& d, const char* value, const char* help) {
  EnumDescription& e = d.values.append();
  e.value.init(value);
  e.help = help;
}

void add_value(ParmDescription& d, int value, const char* help) {
  EnumDescription& e = d.values.append();
  e = EnumDescription(value, help);
}

// The first name of a list that a classifier with weights needs; an empty
// list is a fault of the file read.
const char* first_name(const ParmStringTable& list, const char* file, const char* classifier) {
  if (list.values.nitems == 0)
    MKEvent::data_input_err("ClassifierModel::load_parms",
                            "%s: classifier %s has weights but an empty \"%s\" list\n",
                            file ? file : "", classifier, list.name);
  const string_t& n = list.values[0];
  return n.data ? n.data : "";
}

}  // namespace

// ---------------------------------------------------------------- field

int FieldParmList::filecount = 0;

FieldParmList::FieldParmList()
    : ParmList("field", "%s=",
               "How to read each data field: these parameters describe each field(in .parm "
               "files, one set per field)"),
      file("", "file", PARM_BASIC_INPUT),
      protofile("", "protofile", PARM_NECESSARY_OUTPUT),
      zlib(true, "zlib", PARM_BASIC_INPUT),
      norm(false, "norm", PARM_BASIC_INPUT),
      transpose(true, "transpose", PARM_BASIC_INPUT),
      datatype("bsparse", "type", PARM_BASIC_INPUT),
      nofirst(0, "nofirst", PARM_RARE_INPUT),
      stumps(0, "stumps", PARM_TRACE_OUTPUT) {
  add_string2enum(type_names, 1, "sparse");
  add_string2enum(type_names, 0, "bsparse");
  add_string2enum(type_names, 2, "continuous");
  add_string2enum(type_names, 3, "bstump");
}

void FieldParmList::init_parm(const KeyValue& kv) {
  if (datatype.init(kv)) {
    type_place_.keep(kv);
    return;
  }
  if (file.init(kv) || protofile.init(kv) || zlib.init(kv) || transpose.init(kv) ||
      norm.init(kv) || nofirst.init(kv) || stumps.init(kv))
    return;
  warn_no_parm(kv);
}

int FieldParmList::store(AnyParmList& block, Mvec<ParmDescription>* d) const {
  FieldParmList def;
  store_parm(protofile, def.protofile, block, d);
  store_parm(file, def.file, block, d);
  store_parm(transpose, def.transpose, block, d);
  store_parm(norm, def.norm, block, d);
  store_parm(zlib, def.zlib, block, d);
  store_parm(datatype, def.datatype, block, d);
  store_parm(stumps, def.stumps, block, d);
  store_parm(nofirst, def.nofirst, block, d);
  return 1;
}

int FieldParmList::get_datatype(const char* name, const ParmEntryPlace* place) const {
  int code = string2enum_lookup(type_names, name);
  if (code < 0) {
    string_t where;  // an entry of no place gives the empty text
    (place ? *place : ParmEntryPlace()).prefix(where);
    MKEvent::user_input_err_once("FieldParmList::get_datatype", "%sunknown prepro type [%s]", where.data,
                                 Quoted(name).c_str());
  }
  return code;
}

void FieldParmList::special_prepro() {
  // The place is only good while the block's text is: it is not kept.
  const ParmEntryPlace place = type_place_;
  type_place_ = ParmEntryPlace();
  input_handler.datatype = static_cast<feature_data_t>(get_datatype(datatype.text(), &place));
  input_handler.update_stump(stumps.values);
  if (protofile.empty()) {
    MKString::stprintf(protofile.value, "%s%d%s", "data", filecount, zlib.value ? ".gz" : "");
    filecount++;
  }
}

string_t FieldParmList::full_data_path(const char* stem) const {
  string_t out;
  const char* f = file.text();
  if (!stem) {
    out.init(f);
    return out;
  }
  out.init("");
  const char* run = f;  // start of the text not copied yet
  for (const char* p = f; *p; p++) {
    if (p[0] != '%' || (p[1] != 's' && p[1] != '%')) continue;
    string_t piece;
    piece.init(static_cast<int>(p - run) + 1);
    std::memcpy(piece.data, run, static_cast<size_t>(p - run));
    piece.data[p - run] = '\0';
    out.concat(piece.data);
    out.concat(p[1] == 's' ? stem : "%");
    p++;
    run = p + 1;
  }
  out.concat(run);
  return out;
}

bool FieldParmList::merge(const FieldParmList& other) const {
  if (!(protofile == other.protofile)) {
    MKEvent::warn("Different save_path!");
    return false;
  }
  if (!(file == other.file)) {
    MKEvent::warn("Different trn_format!");
    return false;
  }
  if (!(norm == other.norm)) {
    MKEvent::warn("Different normfield!");
    return false;
  }
  return true;
}

int FieldParmList::alloc_size(int indent) const {
  int tabs = indent < 0 ? 0 : indent + 1;
  int base = static_cast<int>(sizeof(ParmList)) + refer.nitems;
  int f = static_cast<int>(sizeof(ParmString)) + file.value.nitems;
  int p = static_cast<int>(sizeof(ParmString)) + protofile.value.nitems;
  int b = static_cast<int>(sizeof(ParmBool));
  trace_tabs(tabs);
  MKEvent::trace("%d\tParmList\n", base);
  trace_tabs(tabs);
  MKEvent::trace("%d \tParmString\n", f);
  trace_tabs(tabs);
  MKEvent::trace("%d \tParmString\n", p);
  for (int k = 0; k < 3; k++) {
    trace_tabs(tabs);
    MKEvent::trace("%d \tParmBool\n", b);
  }
  int total = base + f + p + 3 * b;
  MKEvent::trace("%d\tFieldParmList\n", total);
  return total;
}

int FieldParmList::save_prepro(AnyParmListTable& table) { return ParmList::save(table); }

void FieldParmList::build_description(Mvec<ParmDescription>& out) const {
  ParmDescription& t = new_description(out);
  add_value(t, "sparse",
            "SVMlight representation for sparse feature vectors. Format is 'index1:value1 "
            "index2:value2 ... '.");
  add_value(t, "bsparse",
            "Binary restriction on 'sparse': non zero value is necessary one, only specify "
            "index of non-zero feature. Format is 'index1 index2 ...' ");
  add_value(t, "continuous",
            "When data is non-sparse: specify a fixed size vector of continuous values .This is "
            "more efficient if only a small number of values are zero. Format is 'value1 value2 "
            "... valueN'.");
  add_value(t, "stump",
            "Each feature is transformed into the index of the value in a lookup table, thus a "
            "continuous feature becomes N binary features, where N is the number of possible "
            "indices. A filter script builds such tables from every threshold found in the "
            "training data, which gives SVMs the power of classification trees. Format is "
            "'index1 index2 ... indexN'.");
  add_value(t, "hybrid",
            "Various datatypes can be specified in the same data file. Each line (corresponding "
            "to a sample) must start with the sample-dependent datatype");
  datatype.use_opt("Data type", "Tell MORKA how to read your data files", t);
  nofirst.use_opt("Ignore first feature, which may be a label",
                  "This makes it possible to read SVMlight data.", new_description(out));
  file.use_opt("Format access to the field data",
               "Full access name is obtained through sprintf(format, datastem), where datastem "
               "is specified in the command line. Specifying absolute paths is safer.",
               new_description(out));
  protofile.use_opt("Format access to the saved model field data", "", new_description(out));
  zlib.use_opt("Call ZLIB to load and save data files in '.gz' format",
               "If true (and if MORKA has been linked to ZLIB), input data files can be "
               "GZ-compressed and output data files (where support vectors are saved) will be "
               "GZ-compressed",
               new_description(out));
  norm.use_opt("Normalize partial field vector to 1 ? ",
               "Highly recommended, except for continuous fields and some specific multi-field "
               "applications.",
               new_description(out));
  transpose.use_opt("Transpose encoding of the examples", "Faster on sparse data",
                    new_description(out));
}

// ---------------------------------------------------------------- vector

static_assert(sizeof(ElemValIdx) == 8 && offsetof(ElemValIdx, index) == 0 &&
                  offsetof(ElemValIdx, value) == 4,
              "binary entry records are read straight into the entry storage");

VecParmList::VecParmList()
    : ParmList("vector", "%s=", "Description of a sparse vector"),
      index_values(true, false),
      maxindex(0, "maxindex", PARM_BASIC_INPUT),
      vectype("weight", "type", PARM_BASIC_INPUT),
      field(0, "field", PARM_BASIC_INPUT),
      binsize(0, "binsize", PARM_EXPERT_INPUT) {
  // Every vector set of a model makes this table: one block for its four
  // names, not a growth step per name.
  type_names.resize(4);
  add_string2enum(type_names, 2, "supvec");
  add_string2enum(type_names, 0, "weight");
  add_string2enum(type_names, 1, "stump");
  add_string2enum(type_names, 3, "restrict");
}

void VecParmList::init_parm(const KeyValue& kv) {
  // A key that begins with a digit is none of the named keys: the entries.
  const char* key = kv.key.data ? kv.key.data : "";
  bool numbered = key[0] >= '0' && key[0] <= '9';
  if (!numbered && (maxindex.init(kv) || field.init(kv) || vectype.init(kv) || binsize.init(kv)))
    return;
  // Any other key that begins with a number is an entry: its index is the
  // whole key, an integer from 0 to INT_MAX as strtol reads it in base 0
  // (a feature or sample number), its value the whole value, a real number
  // (MKString::read_real).  The writer gives both in decimal; a key or a
  // value that only begins with a number ("12abc", "3.9", "0x10" for a
  // value), a negative index or one beyond an int is a data error naming
  // the place in the file.
  const char* end = nullptr;
  parse_long(key, &end);
  if (end == key) {
    warn_no_parm(kv);
    return;
  }
  int index = 0;
  if (!MKString::read_int(key, index) || index < 0)
    bad_entry(kv, key, "the index", "an integer from 0 to 2147483647");
  const char* text = kv.value.data ? kv.value.data : "";
  double value = 0;
  if (kv.is_list() || !MKString::read_real(text, value)) bad_entry(kv, text, "the value", "a real number");
  ElemValIdx& e = index_values.append();
  e.index = index;
  e.value = static_cast<float>(value);
}

void VecParmList::bad_entry(const KeyValue& kv, const char* text, const char* part, const char* what) const {
  string_t place, key, value, shown;
  parm_text_place_prefix(place, text, kv.key.data);
  quote_parm_text(key, kv.key.data ? kv.key.data : "");
  if (kv.is_list())
    value.init("{...}");
  else
    quote_parm_text(value, kv.value.data);
  if (*text)
    quote_parm_text(shown, text);
  else
    shown.init(kv.is_list() ? "a list" : "an empty text");
  MKEvent::data_input_err("VecParmList::init_parm", "%svector set %s: %s = %s: %s %s is not %s\n", place.data,
                          Quoted(refer_name()).c_str(), key.data, value.data, part, shown.data, what);
}

LoadArena* VecParmList::arena_ = nullptr;

void VecParmList::prepare_load(const AnyParmList& block) {
  const int n = index_values.nitems + block.entries.nitems;
  if (!arena_ || index_values.nalloc != 0 || n <= 0) {
    index_values.resize(n);
    return;
  }
  room_ = arena_->take(sizeof(ElemValIdx) * static_cast<size_t>(n));
  index_values.data = static_cast<ElemValIdx*>(room_);
  index_values.nalloc = n;
  index_values.nitems = 0;
  index_values.borrowed = true;
}

void VecParmList::finish_load() {
  if (!room_) return;
  Mvec<ElemValIdx>& v = index_values;
  const bool in_room = v.borrowed && v.data == room_;
  arena_->shrink_last(room_, in_room ? sizeof(ElemValIdx) * static_cast<size_t>(v.nitems) : 0);
  if (in_room) {
    v.nalloc = v.nitems;
    if (v.nitems == 0) v.Mvec<ElemValIdx>::init(0);
  }
  room_ = nullptr;
}

void VecParmList::own_entries() {
  Mvec<ElemValIdx>& v = index_values;
  if (!v.borrowed) return;
  Mvec<ElemValIdx> own(v);  // a block of exactly the entries
  v.Mvec<ElemValIdx>::init(0);
  v.data = own.data;
  v.nalloc = own.nalloc;
  v.nitems = own.nitems;
  own.data = nullptr;
  own.nalloc = own.nitems = 0;
}

namespace {

// Byte classes of the plain form: word bytes (as the lexer has them),
// white space, and every byte that the plain form does not take ('{', '}',
// ',', '=', '"', '#', NUL).
enum : unsigned char { kPlainWord = 0, kPlainBlank = 1, kPlainSign = 2 };

struct PlainClasses {
  unsigned char of[256];
  PlainClasses() {
    for (int c = 0; c < 256; c++) of[c] = kPlainWord;
    for (unsigned char c : {' ', '\t', '\n', '\r', '\f'}) of[c] = kPlainBlank;
    for (unsigned char c : {'{', '}', ',', '=', '"', '#', '\0'}) of[c] = kPlainSign;
  }
};
const PlainClasses kPlain;

inline unsigned char plain_class(char c) { return kPlain.of[static_cast<unsigned char>(c)]; }

inline const char* skip_blanks(const char* p) {
  // Mostly one blank between the words and signs of an entry.
  if (*p == ' ' && plain_class(p[1]) != kPlainBlank) return p + 1;
  while (plain_class(*p) == kPlainBlank) p++;
  return p;
}

inline const char* word_end(const char* p) {
  while (plain_class(*p) == kPlainWord) p++;
  return p;
}

// s := the bytes [p, end); a word too long for a string_t ends the process.
void copy_word(string_t& s, const char* p, const char* end) { s.init_bytes(p, static_cast<size_t>(end - p)); }

// The index of a numbered key [p, end) (its first byte a digit), as
// init_parm reads it: the whole key an integer from 0 to INT_MAX as strtol
// reads it in base 0; false for any other key (init_parm's error, in its
// turn) and for a key too long to read from a copy.
inline bool plain_index(const char* p, const char* end, int& index) {
  const ptrdiff_t n = end - p;
  if (n <= 9 && (p[0] != '0' || n == 1)) {
    int v = 0;
    const char* q = p;
    for (; q < end && *q >= '0' && *q <= '9'; q++) v = v * 10 + (*q - '0');
    if (q == end) {
      index = v;
      return true;
    }
  }
  char copy[32];
  if (n >= static_cast<ptrdiff_t>(sizeof copy)) return false;
  std::memcpy(copy, p, static_cast<size_t>(n));
  copy[n] = '\0';
  int v;
  if (!MKString::read_int(copy, v) || v < 0) return false;
  index = v;
  return true;
}

// True for the named keys of a vector set whose values are integers.
inline bool names_int_key(const char* key, const char* end) {
  const size_t n = static_cast<size_t>(end - key);
  for (const char* name : {"maxindex", "field", "binsize"})
    if (n == std::strlen(name) && std::memcmp(key, name, n) == 0) return true;
  return false;
}

// True when the word [p, end) is wholly an integer of the 32-bit range, as
// MKString::read_int reads it.
inline bool plain_int(const char* p, const char* end) {
  char copy[32];
  const ptrdiff_t n = end - p;
  if (n >= static_cast<ptrdiff_t>(sizeof copy)) return false;
  std::memcpy(copy, p, static_cast<size_t>(n));
  copy[n] = '\0';
  int v;
  return MKString::read_int(copy, v);
}

// The entries of the two commonest forms, one blank between them, read
// from p (at an entry's key) on while they last: an index of 1 to 7 digits
// (no leading 0), then
//   - " = " and a number [-]d.ddd with one digit before the point and 1 to
//     7 after it (Spaced, as in "3 = -0.5"), or
//   - "=" and a number [-]d.ddd with one digit before the point and 1 to
//     15 after it (at most 2^53 as an integer), and an exponent of one or
//     two digits ("e-05", "E+7") where it has one (as in "3=-9.58424e-05").
// Each word of digits is read with the word readers, and the number is
// parse_exact_decimal's (m / 10^k or m x 10^k, one correctly rounded
// operation on exact doubles): the same index and number as the entry loop
// below reads.  Stops at the first text of any other form, or past `last`
// (the last start with 32 readable bytes after it for the Spaced form, 40
// for the other); returns where it stopped (at a key, or at what follows an
// entry and its blank), n counting the entries read.
template <bool Spaced>
inline const char* entry_run(const char* p, const char* last, ElemValIdx* scratch,
                             size_t& entries) {
  using namespace mkdecimal;
  size_t n = entries;
  while (p <= last) {
    const uint64_t w = load8(p);
    const int run = digit_run(w);
    if (run == 0 || run == 8 || (p[0] == '0' && run > 1)) break;
    uint32_t sep;
    std::memcpy(&sep, p + run, 4);
    if (Spaced ? (sep & 0xFFFFFFu) != 0x203D20u : (sep & 0xFFu) != '=') break;
    const char* v = p + run + (Spaced ? 3 : 1);
    const bool negative = *v == '-';
    const char* q = v + negative;
    const unsigned first = static_cast<unsigned>(static_cast<unsigned char>(q[0])) - '0';
    if (first > 9 || q[1] != '.') break;
    const uint64_t f = load8(q + 2);
    const int digits = digit_run(f);
    if (digits == 0 || (Spaced && digits == 8)) break;
    const char* end = q + 2 + digits;
    uint32_t index, after_point;
    double x;
    char after = *end;
    if constexpr (Spaced) {
      // Mostly the blank before the next entry; else the number must end
      // there (no exponent, no longer word).
      if (after != ' ' && plain_class(after) == kPlainWord) break;
      digits_values(w, run, f, digits, index, after_point);
      // m < 10^8: a signed conversion gives the same double, in one step.
      const int64_t m = static_cast<int64_t>(first * kTens[digits] + after_point);
      x = static_cast<double>(m) / kTensDouble[digits];
    } else {
      digits_values(w, run, f, digits, index, after_point);
      uint64_t m = first * kTens[digits] + after_point;
      int fraction = digits;
      if (digits == 8) {
        // Up to 7 more digits in the next word: at most 16 in all, and the
        // exact case needs m <= 2^53.
        const uint64_t g = load8(end);
        const int more = digit_run(g);
        if (more == 8) break;
        if (more > 0) {
          m = m * kTens[more] + digits_value(g, more);
          end += more;
          fraction += more;
          if (m > (uint64_t{1} << 53)) break;
          after = *end;
        }
      }
      x = static_cast<double>(static_cast<int64_t>(m));
      if ((after | 0x20) != 'e') {
        x = x / kTensDouble[fraction];
      } else {
        // "e", a sign or none, one or two digits, then no digit.
        const char* t = end + 1;
        const bool down = *t == '-';
        t += *t == '-' || *t == '+';
        unsigned e = static_cast<unsigned>(static_cast<unsigned char>(t[0])) - '0';
        if (e > 9) break;
        const unsigned e1 = static_cast<unsigned>(static_cast<unsigned char>(t[1])) - '0';
        t++;
        if (e1 <= 9) {
          e = e * 10 + e1;
          t++;
          if (static_cast<unsigned>(static_cast<unsigned char>(*t)) - '0' <= 9) break;
        }
        // A zero has no exponent; beyond 10^22 the power is no exact double.
        const int exponent =
            m == 0 ? 0 : (down ? -static_cast<int>(e) : static_cast<int>(e)) - fraction;
        if (exponent < -22 || exponent > 22) break;
        x = exponent < 0 ? x / kTensDouble[-exponent] : x * kTensDouble[exponent];
        end = t;
        after = *end;
      }
      if (after != ' ' && plain_class(after) == kPlainWord) break;
    }
    scratch[n].index = static_cast<int>(index);
    scratch[n].value = static_cast<float>(negative ? -x : x);
    n++;
    // Past the blank, a key's first digit (the next entry's reads need not
    // wait for the test of the blank); else the end of the run.
    if (after != ' ') {
      p = end;
      break;
    }
    p = end + 1;
  }
  entries = n;
  return p;
}

// The run of entry_run from p, of the form that the first entry's key is
// followed by.  Each entry takes at least 5 bytes and the byte after it, so
// the caller gives scratch room for (bytes left) / 6 + 1 more entries.  Not
// inlined: the loops have the registers to themselves.
__attribute__((noinline)) const char* short_entries(const char* p, const char* readable,
                                                    ElemValIdx* scratch, size_t& entries) {
  if (readable - p < 32) return p;
  const int run = mkdecimal::digit_run(mkdecimal::load8(p));
  if (run == 8) return p;
  return p[run] == ' ' ? entry_run<true>(p, readable - 32, scratch, entries)
                       : entry_run<false>(p, readable - 40, scratch, entries);
}

// What the scan keeps of a block, and of an entry with a named key, for
// the sets made once the whole text has been read.
struct PlainBlock {
  const char* refer;
  const char* refer_end;
  ElemValIdx* entries;  // arena room, or null
  int nentries;
};
struct PlainNamed {
  int block;
  const char* key;
  const char* key_end;
  const char* value;
  const char* value_end;
};

}  // namespace

bool VecParmList::load_plain_sets(const ParmFileView& view, Mvec<VecParmList>& sets) {
  if (!arena_ || sets.nalloc != 0) return false;
  const char* p = view.text();
  const char* const text_end = p + view.text_size();  // a NUL there
  const char* const readable = text_end + 1;
  // A file holds a block or a few, each a few named keys: small lists,
  // not a vector's first growth step of 256 records, kept from file to file
  // (a model has thousands of files).
  static Mvec<PlainBlock> blocks;
  static Mvec<PlainNamed> named;
  blocks.set_nitems(0);
  named.set_nitems(0);
  blocks.resize(4);
  named.resize(8);
  // A block's numbered entries are read into the view's scratch room, then
  // written once into arena room of their exact size.
  size_t room = 512;
  ElemValIdx* scratch = static_cast<ElemValIdx*>(view.scratch(room * sizeof(ElemValIdx)));
  for (;;) {
    p = skip_blanks(p);
    if (p == text_end) break;
    // "vector name {"
    const char* type = p;
    p = word_end(p);
    if (p - type != 6 || std::memcmp(type, "vector", 6) != 0 || plain_class(*p) != kPlainBlank)
      return false;
    const char* refer = skip_blanks(p);
    p = word_end(refer);
    if (p == refer) return false;
    const char* refer_end = p;
    p = skip_blanks(p);
    if (*p != '{') return false;
    p++;
    size_t n = 0;  // numbered entries of the block
    const int named_before = named.nitems;
    // The run of short entries is tried at each numbered key until it reads
    // nothing where it starts; then only at every 32nd one, so that a text
    // of another form (numbers with more digits before the point, or longer
    // exponents) pays for one try in 32.
    int short_wait = 0;
    for (;;) {
      p = skip_blanks(p);
      if (mkdecimal::kWordDigits && static_cast<unsigned>(static_cast<unsigned char>(*p)) - '0' <= 9) {
        if (short_wait > 0) {
          short_wait--;
        } else {
          const size_t most = n + static_cast<size_t>(text_end - p) / 6 + 1;
          if (most > room) {
            while (room < most) room *= 2;
            scratch = static_cast<ElemValIdx*>(view.scratch(room * sizeof(ElemValIdx)));
          }
          const char* stop = short_entries(p, readable, scratch, n);
          if (stop != p) {
            p = stop;
            continue;
          }
          short_wait = 31;
        }
      }
      const char* key = p;
      unsigned d = static_cast<unsigned>(static_cast<unsigned char>(*p)) - '0';
      if (d <= 9) {
        // A key of up to 9 decimal digits (no leading 0) is its index;
        // strtol reads any other.  Up to 7 digits are read as one word
        // where the text has room for it.
        int index;
        int run = 8;
        uint64_t w = 0;
        if (mkdecimal::kWordDigits && readable - p >= 8) {
          w = mkdecimal::load8(p);
          run = mkdecimal::digit_run(w);
        }
        if (run < 8 && (key[0] != '0' || run == 1) && plain_class(p[run]) != kPlainWord) {
          index = static_cast<int>(mkdecimal::digits_value(w, run));
          p += run;
        } else {
          unsigned v = d;
          while ((d = static_cast<unsigned>(static_cast<unsigned char>(*++p)) - '0') <= 9)
            v = v * 10 + d;
          index = static_cast<int>(v);
          if (plain_class(*p) == kPlainWord || p - key > 9 || (key[0] == '0' && p - key > 1)) {
            p = word_end(p);
            if (!plain_index(key, p, index)) return false;
          }
        }
        // Mostly "=" or " = " between the key and the value.
        const char* value;
        if (p[0] == '=' && plain_class(p[1]) != kPlainBlank) {
          value = p + 1;
        } else if (p[0] == ' ' && p[1] == '=' && p[2] == ' ' && plain_class(p[3]) != kPlainBlank) {
          value = p + 3;
        } else {
          p = skip_blanks(p);
          if (*p != '=') return false;
          value = skip_blanks(p + 1);
        }
        // The whole word is the number (a word that only begins with one is
        // init_parm's error, in its turn), never in hexadecimal.
        double x;
        const char* stop;
        if (parse_exact_decimal(value, readable, x, &stop)) {
          if (plain_class(*stop) == kPlainWord) return false;
          p = stop;
        } else {
          p = word_end(value);
          if (p == value) return false;
          const char* digits = value + (*value == '-' || *value == '+');
          if (digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) return false;
          x = parse_double(value, p, &stop);
          if (stop != p) return false;
        }
        if (n == room) {
          room *= 2;
          scratch = static_cast<ElemValIdx*>(view.scratch(room * sizeof(ElemValIdx)));
        }
        scratch[n].index = index;
        scratch[n].value = static_cast<float>(x);
        n++;
        continue;
      }
      if (*p == '}') break;
      p = word_end(p);
      if (p == key) return false;
      // A sign first: an index after the named keys fail, in its turn.  A
      // vertical tab is a word byte here but white space to strtol: such a
      // key may be an index too, which init_parm would append past the
      // numbered entries' room of exactly their size.  The fetch reads
      // those texts, each entry in its place.
      if (key[0] == '+' || key[0] == '-' || key[0] == '\v') return false;
      const char* key_end = p;
      p = skip_blanks(p);
      if (*p != '=') return false;
      const char* value = skip_blanks(p + 1);
      p = word_end(value);
      if (p == value) return false;
      // A named number that is not wholly one is init_parm's error, with
      // its place in the file: the fetch reads such texts.
      if (names_int_key(key, key_end) && !plain_int(value, p)) return false;
      named.append() = PlainNamed{blocks.nitems, key, key_end, value, p};
    }
    p++;
    // The room that prepare_load takes (one entry per key of the block),
    // trimmed to the entries as finish_load trims it.
    ElemValIdx* entries = nullptr;
    const size_t keys = n + static_cast<size_t>(named.nitems - named_before);
    if (keys > 0) {
      void* r = arena_->take(sizeof(ElemValIdx) * keys);
      arena_->shrink_last(r, sizeof(ElemValIdx) * n);
      if (n > 0) {
        entries = static_cast<ElemValIdx*>(r);
        std::memcpy(entries, scratch, sizeof(ElemValIdx) * n);
      }
    }
    blocks.append() = PlainBlock{refer, refer_end, entries, static_cast<int>(n)};
  }

  // The text is sound: the sets as the typed fetch makes them, block after
  // block, the named keys in their order.
  if (MKEvent::verbose > 2)
    MKEvent::trace("%s: loading values for %d parameters\n", view.file_name(), blocks.nitems);
  sets.set_nitems(blocks.nitems);
  int k = 0;
  static KeyValue kv;  // its texts' blocks serve the next files too
  for (int b = 0; b < blocks.nitems; b++) {
    VecParmList& set = sets[b];
    const PlainBlock& pb = blocks[b];
    copy_word(set.refer, pb.refer, pb.refer_end);
    if (pb.nentries > 0) {
      set.index_values.data = pb.entries;
      set.index_values.nalloc = set.index_values.nitems = pb.nentries;
      set.index_values.borrowed = true;
    }
    for (; k < named.nitems && named[k].block == b; k++) {
      copy_word(kv.key, named[k].key, named[k].key_end);
      copy_word(kv.value, named[k].value, named[k].value_end);
      set.init_parm(kv);
    }
    set.special_prepro();
  }
  if (MKEvent::verbose > 2) MKEvent::trace("found %d %s\n", blocks.nitems, "vector");
  return true;
}

int VecParmList::store(AnyParmList& block, Mvec<ParmDescription>* d) const {
  VecParmList def;
  store_parm(maxindex, def.maxindex, block, d);
  store_parm(binsize, def.binsize, block, d);
  store_parm(vectype, def.vectype, block, d);
  store_parm(field, def.field, block, d);
  return 1;
}

int VecParmList::get_vec_type() const {
  int code = string2enum_lookup(type_names, vectype.value.data);
  if (code < 0) {
    string_t d;
    MKEvent::user_input_err("VecParmList::get_vec_type", "unknown vec type [%s]\n%s",
                            Quoted(vectype.text()).c_str(), dump(d));
  }
  return code;
}

int VecParmList::save(MKIO& io) const {
  AnyParmList block;
  block.type = ParmList::type;
  block.refer.init(refer_name());
  store(block, nullptr);
  return block.save(io, 0, &index_values);
}

int VecParmList::save_bin_data(MKIO& io) {
  if (!io.fp)
    MKEvent::user_input_err("VecParmList::save_bin_data",
                            "binary entries need a handle open on a plain file\n");
  int n = index_values.nitems;
  binsize.value = n;
  index_values.set_nitems(0);
  MKEvent::trace("Saving %d bin elements\n", n);
  if (n <= 0) return 0;
  Mvec<unsigned char> bytes(8 * n);
  for (int i = 0; i < n; i++) {
    uint32_t ix = static_cast<uint32_t>(index_values.data[i].index);
    uint32_t vb;
    std::memcpy(&vb, &index_values.data[i].value, 4);
    unsigned char* b = bytes.data + 8 * i;
    for (int k = 0; k < 4; k++) {
      b[k] = static_cast<unsigned char>(ix >> (8 * k));
      b[4 + k] = static_cast<unsigned char>(vb >> (8 * k));
    }
  }
  return static_cast<int>(std::fwrite(bytes.data, 8, static_cast<size_t>(n), io.fp));
}

int VecParmList::load_bin_data(MKIO& io, const char* name) {
  int n = binsize.value;
  // Room that a load took for the block's keys is no room for the records.
  if (room_ && index_values.data == room_) index_values.Mvec<ElemValIdx>::init(0);
  index_values.set_nitems(0);
  if (n <= 0) return 0;
  if (!io.fp)
    MKEvent::user_input_err("VecParmList::load_bin_data",
                            "binary entries need a handle open on a plain file\n");
  // Room only for the records the file still holds: a short file is
  // reported by the caller, whatever binsize it claims.
  struct stat st;
  long at = std::ftell(io.fp);
  if (at >= 0 && ::fstat(fileno(io.fp), &st) == 0 && S_ISREG(st.st_mode)) {
    long long left = (static_cast<long long>(st.st_size) - at) / 8;
    if (left < 0) left = 0;
    if (left < n) n = static_cast<int>(left);
  }
  index_values.set_nitems(n);
  size_t got = n > 0 ? std::fread(index_values.data, 8, static_cast<size_t>(n), io.fp) : 0;
  // The records lie in storage as little-endian bytes: decode them in place.
  for (size_t i = 0; i < got; i++) {
    unsigned char b[8];
    std::memcpy(b, &index_values.data[i], 8);
    uint32_t ix = 0, vb = 0;
    for (int k = 0; k < 4; k++) {
      ix |= static_cast<uint32_t>(b[k]) << (8 * k);
      vb |= static_cast<uint32_t>(b[4 + k]) << (8 * k);
    }
    index_values.data[i].index = static_cast<int32_t>(ix);
    std::memcpy(&index_values.data[i].value, &vb, 4);
    // A feature or sample number is never negative (the text form refuses
    // one as well): such a record is damage, not data.
    if (index_values.data[i].index < 0)
      MKEvent::data_input_err("VecParmList::load_bin_data",
                              "%s: set %s has the negative index %d in its record %zu\n",
                              Quoted(name ? name : "(binary file)").c_str(), Quoted(refer_name()).c_str(),
                              index_values.data[i].index, i + 1);
  }
  // A short file leaves only the records it held.
  index_values.set_nitems(static_cast<int>(got));
  return static_cast<int>(got);
}

// ---------------------------------------------------------------- kernel

KerParmList::KerParmList()
    : ParmList("kernel", "%s=",
               "Parameterization of the kernel and the cost (in .parm files, at least one set). "
               "Through kernel and cost, they determine exactly the function to optimize."),
      kertype("poly", "type", PARM_BASIC_INPUT),
      pow(1, "pow", PARM_EXPERT_INPUT),
      b(1.0, "b", PARM_EXPERT_INPUT),
      a(1.0, "a", PARM_EXPERT_INPUT),
      norm(false, "norm", PARM_EXPERT_INPUT),
      parms("", "parms", PARM_FILE_NAME),
      learner("svm", "learner", PARM_LIBRARY_NAME),
      fields(string_t(), "fields", PARM_BASIC_INPUT),
      weights(0.0, "weights", PARM_BASIC_INPUT),
      weights_sum_one(false, "weights-sum-one", PARM_EXPERT_INPUT),
      restrict(-1, "restrict", PARM_BASIC_INPUT),
      learner_object(nullptr),
      learner_deleter(nullptr) {
  add_string2enum(type_names, 0, "poly");
  add_string2enum(type_names, 1, "exp");
  add_string2enum(type_names, 2, "linear");
  add_string2enum(type_names, 3, "quadratic");
}

KerParmList::~KerParmList() { drop_learner(); }

void KerParmList::drop_learner() {
  if (learner_object && learner_deleter) learner_deleter(learner_object);
  learner_object = nullptr;
  learner_deleter = nullptr;
}

int KerParmList::get_kernel_type() const {
  int code = string2enum_lookup(type_names, kertype.value.data);
  if (code < 0) {
    string_t d;
    MKEvent::user_input_err("KerParmList::get_kernel_type", "unknown kernel type [%s]\n%s",
                            Quoted(kertype.text()).c_str(), dump(d));
  }
  return code;
}

void KerParmList::special_prepro() {
  if (get_kernel_type() == KERNEL_POLY && pow.value == 1) {
    if (!(a.value == 1.0))
      MKEvent::warn("You should avoid a!=1 in linear kernels: tune c and d instead\n");
    kertype.set("linear");
  }
  if (get_kernel_type() == KERNEL_POLY && pow.value == 2) {
    if (!(a.value == 1.0))
      MKEvent::warn("You should avoid a!=1 in quadratic kernels: tune c and d instead\n");
    kertype.set("quadratic");
  }
}

void KerParmList::init_parm(const KeyValue& kv) {
  if (parms.init(kv) || kertype.init(kv) || norm.init(kv) || learner.init(kv) ||
      restrict.init(kv) || a.init(kv) || b.init(kv) || pow.init(kv) || fields.init(kv) ||
      weights.init(kv) || weights_sum_one.init(kv))
    return;
  warn_no_parm(kv);
}

int KerParmList::store(AnyParmList& out, Mvec<ParmDescription>* d) const {
  KerParmList def;
  store_parm(kertype, def.kertype, out, d);
  store_parm(parms, def.parms, out, d);
  store_parm(learner, def.learner, out, d);
  store_parm(fields, def.fields, out, d);
  store_parm(weights, def.weights, out, d);
  store_parm(weights_sum_one, def.weights_sum_one, out, d);
  store_parm(norm, def.norm, out, d);
  store_parm(pow, def.pow, out, d);
  store_parm(b, def.b, out, d);
  store_parm(a, def.a, out, d);
  store_parm(restrict, def.restrict, out, d);
  return 1;
}

void KerParmList::build_description(Mvec<ParmDescription>& out) const {
  ParmDescription& t = new_description(out);
  add_value(t, "poly", "polynomial kernel $(a (X.Y) + b)^p$");
  add_value(t, "exp", "exponential kernel $\\exp(a(Y-X)^2))$");
  add_value(t, "linear", "linear kernel: adds special optimizations to polynomial 1 kernels");
  add_value(t, "quadratic",
            "quadratic kernel: adds special optimizations to polynomial 2 kernels");
  kertype.use_opt("Kernel type", "Defines the global kernel", t);

  ParmDescription& p = new_description(out);
  add_value(p, "1", "First degree polynomial: will be detected by MORKA as linear");
  add_value(p, "N",
            "Nth degree polynomial: the larger the N, the better MORKA learns the training "
            "examples, but text performance may decrease because of bad generalization");
  pow.use_opt("Exponent p", "Defines the exponent in the polynomial kernel", p);

  b.use_opt("Additive  term b",
            "Mostly useful for polynomials, especially when the dot product can be negative",
            new_description(out));
  a.use_opt("Multiplicative  term a", "key parameter of Gaussian kernels: $\\exp(a/2(Y-X)^2))$",
            new_description(out));
  parms.use_opt("Parameters used by the Learning algorithm",
                "Learning rates, regularization constants, number of iterations, etc...",
                new_description(out));
  learner.use_opt("Learning algorithm", "", new_description(out));
  norm.use_opt("Kernel preprocessing:1 to normalize each sample)",
               "This normalizes after concatenating all the fields together. Prefer "
               "normalization at the field level, whenever possible, as it is faster",
               new_description(out));
  fields.use_opt("Table of field names",
                 "The number of names, if specified, must coincide with the number of fields "
                 "weights.",
                 new_description(out));

  ParmDescription& w = new_description(out);
  add_value(w, ".5,.5", "This gives equal importance to two fields, and is the default value ");
  add_value(w, ".75,.25", "Gives more weight to the first field");
  add_value(w, "1,0",
            "A trick to enable automatic kernel selection to also perform field selection: "
            "specify the same kernel with different field weights. Only one field has weight "
            "1, the other zero. MORKA will recognize the trick and optimize computations "
            "accordingly");
  weights.use_opt("Table of weights for each field listed",
                  "The number of weights, if specified, must coincide with the number of fields "
                  "names. The sum of the weight is implicitly normalized to 1.",
                  w);
  weights_sum_one.use_opt("Specify that weight must sum to 1, and will normalize them if not",
                          "This should be used for SVM learning but not for MAXENT or Adaboost "
                          "learning\n",
                          new_description(out));
}

// ---------------------------------------------------------------- classifier

ClassifierParmList::ClassifierParmList()
    : ParmList("classifier", "%s=", "Parameters to remap the output, in [.parm] files"),
      trivial(false, "trivial", PARM_NECESSARY_OUTPUT),
      weights(0.0, "weights", PARM_NECESSARY_OUTPUT),
      bias(kUnsetBias, "bias", PARM_NECESSARY_OUTPUT),
      sigmoid(1, "sigmoid", PARM_BASIC_COMMAND),
      binfile("", "binfile", PARM_LIBRARY_NAME) {}

void ClassifierParmList::set_nker(int n) {
  Mvec<double>& w = weights.values;
  if (w.nitems == n) return;
  w.set_nitems(n);
  for (int k = 0; k < w.nalloc; k++) w.data[k] = 0.0;
}

void ClassifierParmList::init_single_kernel() {
  refer.init("top");
  set_nker(1);
  weights.values[0] = 1.0;
  bias.value = 0.0;
}

void ClassifierParmList::apply_remap(Mvec<double>& outputs) const {
  double a = weights.values.nitems > 0 ? weights.values[0] : 1.0;
  double b = remap_bias();
  for (int i = 0; i < outputs.nitems; i++)
    if (outputs[i] != 1e37) outputs[i] = outputs[i] * a + b;
}

int ClassifierParmList::alloc_size(int depth) const {
  const Mvec<double>& w = weights.values;
  int base = static_cast<int>(sizeof(ParmList)) + refer.nitems;
  int table = w.nalloc * static_cast<int>(sizeof(double)) + static_cast<int>(sizeof(Mvec<double>));
  int ft = table + static_cast<int>(sizeof(ParmFloatTable));
  int pb = static_cast<int>(sizeof(ParmBool));
  int pf = static_cast<int>(sizeof(ParmFloat));
  int pi = static_cast<int>(sizeof(ParmInt));
  trace_tabs(depth + 1);
  MKEvent::trace("%d\tParmList\n", base);
  trace_tabs(depth + 2);
  MKEvent::trace("%d=\t%d*\t%d\t%d\n", table, static_cast<int>(sizeof(double)), w.nalloc,
                 w.nitems);
  trace_tabs(depth + 1);
  MKEvent::trace("%d \tParmFloatTable\n", ft);
  trace_tabs(depth + 1);
  MKEvent::trace("%d \tParmBool\n", pb);
  trace_tabs(depth + 1);
  MKEvent::trace("%d \tParmFloat\n", pf);
  trace_tabs(depth + 1);
  MKEvent::trace("%d \tParmInt\n", pi);
  int total = base + ft + pb + pf + pi;
  trace_tabs(depth);
  MKEvent::trace("%d\tClassifierParmList\n", total);
  return total;
}

void ClassifierParmList::init_parm(const KeyValue& kv) {
  if (weights.init(kv) || trivial.init(kv) || bias.init(kv) || sigmoid.init(kv) ||
      binfile.init(kv))
    return;
  warn_no_parm(kv);
}

int ClassifierParmList::store(AnyParmList& out, Mvec<ParmDescription>* d) const {
  ClassifierParmList def;
  store_parm(trivial, def.trivial, out, d);
  store_parm(weights, def.weights, out, d);
  store_parm(sigmoid, def.sigmoid, out, d);
  store_parm(bias, def.bias, out, d);
  store_parm(binfile, def.binfile, out, d);
  return 1;
}

void ClassifierParmList::build_description(Mvec<ParmDescription>& out) const {
  weights.use_opt("Table of output multiply factors for each kernel",
                  "Trained using logistic regression, so that sigmoid(a.x+b) approximates the "
                  "posterior probability.",
                  new_description(out));
  bias.use_opt("Output add factor", "Trained using logistic regression.", new_description(out));
  ParmDescription& s = new_description(out);
  add_value(s, 0, "Raw linear outputs are provided");
  add_value(s, 1,
            "Sigmoid transform is applied to each output. Outputs will range from 0 to 1. They "
            "will approximate the class posterior probability in the following cases: (1) if "
            "logistic remapping was optimized during training (option -Lvalid true) (2) "
            "Adaboost with logloss (3) RegMaxEnt with 'non-class' option turned on.");
  add_value(s, 2,
            "Softmax transform is applied to each output. Outputs will range from 0 to 1and sum "
            "up to 1. They will approximate the class posterior probability if the learning "
            "model assumes the classes are exclusive: for instance, RegMaxEnt with 'non-class' "
            "option turned off.");
  sigmoid.use_opt("Sigmoid transform to apply to this classifier outputs", "", s);
}

ClassifierParmListIO::ClassifierParmListIO()
    : kernels(string_t(), "kernels", PARM_NECESSARY_OUTPUT),
      vecfile(string_t(), "vecfile", PARM_LIBRARY_NAME) {}

ClassifierParmListIO::ClassifierParmListIO(const ClassifierParmList& from)
    : ClassifierParmList(from),
      kernels(string_t(), "kernels", PARM_NECESSARY_OUTPUT),
      vecfile(string_t(), "vecfile", PARM_LIBRARY_NAME) {}

void ClassifierParmListIO::init_parm(const KeyValue& kv) {
  if (kernels.init(kv)) {
    kernels_place.keep(kv);
    return;
  }
  if (weights.init(kv)) {
    weights_place.keep(kv);
    return;
  }
  if (vecfile.init(kv) || trivial.init(kv) ||
      bias.init(kv) || binfile.init(kv) || sigmoid.init(kv))
    return;
  warn_no_parm(kv);
}

int ClassifierParmListIO::store(AnyParmList& out, Mvec<ParmDescription>* d) const {
  ClassifierParmListIO def;
  store_parm(kernels, def.kernels, out, d);
  store_parm(vecfile, def.vecfile, out, d);
  return ClassifierParmList::store(out, d);
}

void ClassifierParmListIO::build_description(Mvec<ParmDescription>& out) const {
  ClassifierParmList::build_description(out);
  kernels.use_opt("Kernels used by this classifier", "Chosen by initial cross-validation",
                  new_description(out));
  vecfile.use_opt("File containing the classifier weights or support vectors", "",
                  new_description(out));
}

const char* ClassifierParmListIO::first_kernel(const char* file) const {
  return first_name(kernels, file, refer_name());
}

const char* ClassifierParmListIO::first_vecfile(const char* file) const {
  return first_name(vecfile, file, refer_name());
}

// MKutil_parm.h: the parameter framework of the classifier library.
//
// A parameter file is a sequence of blocks
//
//     type refer { key = value  key = { elem, elem }  ... }
//
// read in three layers:
//   - KeyValue / AnyParmList / AnyParmListTable hold the file untyped: one
//     entry, one block, all blocks of one or more files (plus the directory
//     prefix that the file names given in blocks are relative to).  The block
//     reader turns the tokens of one block (MKString::object2strings over a
//     stream, or ParmTextLexer over a file read whole, as the table reads
//     its files) into an AnyParmList and reports every malformed construct
//     as a user input error labelled "ParmList::load" whose context shows
//     the whole block.  The blocks a table reads from a file view the
//     file's text, which the table keeps: their refer names, keys, values
//     and elements point into it, and their entries and element lists into
//     arrays of the table.  A view is never written: a block that is
//     assigned or gets an entry, an entry that is assigned, and a text that
//     is set first take storage of their own, and a copy of a block is a
//     block of its own.  ParmFileView keeps a file's blocks as views in the
//     same way, for loaders that only hand them to typed sets.
//   - ParmInt, ParmBool, ParmFloat, ParmString, ParmCateg and the three list
//     types are the typed values of a parameter set: key name, import
//     category, value; each takes its value from an entry (init), compares
//     with the same key of another set (==) and prints itself as an entry.
//     A number is the whole value text (or element), as MKString::read_int
//     and read_real read it: a text that only begins with a number, an
//     integer beyond the 32-bit range or a real in hexadecimal is a data
//     error that names the file, the line, the key and the text
//     (parm_text_place).
//   - ParmList is the base of every typed parameter set: load from a block,
//     store into a block or a table, write compactly, verbosely with help
//     comments, or as message text (dump).
// ParmDescription / EnumDescription document the keys of a set for the
// verbose writer, the usage text and the TeX documentation.
//
// Invariants
//   - An entry is a list entry exactly when its scalar text is empty; an empty
//     scalar and an empty list are the same entry.
//   - Blocks read from a file point their type at the table's interned copy
//     (block_types), so blocks of one table with the same type share one
//     pointer; a null type marks an untyped text entry (text in `refer`).
//   - Nothing here points into itself: every record may be moved bitwise by
//     the Mvec that holds it.
//
// Cost: a file is read in one piece and cut in place, linear in its size,
// with no allocation per block or entry; a copied block costs one
// allocation per text.  Every lookup by name or type is a linear scan in
// table order.
#pragma once

#include <cstdio>
#include <cstring>

#include "MKutil_event.h"
#include "MKutil_sys.h"
#include "MKutil_vec.h"

class TableValIdx;
class ParmList;
class AllParmList;
class AnyParmListTable;

// ---------------------------------------------------------------- descriptions

// Import category of a parameter: listings run from 13 down, and a set always
// writes the keys whose category is above 6.  The type is int, so that any
// int converts to it and reaches impt2string's range check (without a fixed
// type, a value outside 0..15, such as -1, is outside the enumeration).
enum parm_import_t : int {
  PARM_NO_IMPORT = 0,
  PARM_RARE_COMMAND = 1,
  PARM_RARE_OUTPUT = 2,
  PARM_RARE_INPUT = 3,
  PARM_EXPERT_COMMAND = 4,
  PARM_TRACE_OUTPUT = 5,
  PARM_EXPERT_INPUT = 6,
  PARM_BASIC_COMMAND = 7,
  PARM_NECESSARY_OUTPUT = 8,
  PARM_BASIC_INPUT = 9,
  PARM_DIRECTORY_COMMAND = 10,
  PARM_FILE_COMMAND = 11,
  PARM_FILE_NAME = 12,
  PARM_LIBRARY_NAME = 13
};

// The category's text; the empty text outside 0..13.
const char* impt2string(parm_import_t impt);

// One allowed value of a parameter with a closed set of values.
class EnumDescription {
 public:
  string_t value;    // as a parameter file holds it
  const char* help;  // static text, not owned

  EnumDescription() : help(nullptr) {}
  EnumDescription(const char* value, const char* help);
  EnumDescription(int value, const char* help);  // value text "%d"
};

// Documentation of one parameter; complete only after a use_opt call.  All
// the constant texts are static texts of the program, so a list outlives the
// set that built it.
class ParmDescription {
 public:
  const char* name;
  parm_import_t impt;
  string_t def_text;  // the value when the description was made
  const char* short_help;
  const char* long_help;
  const char* type_text;
  Mvec<EnumDescription> values;

  ParmDescription()
      : name(nullptr), impt(PARM_NO_IMPORT), short_help(nullptr), long_help(nullptr),
        type_text(nullptr) {}

  // One usage line on the trace stream: a tab, `format` applied to the key
  // name, then "\t<short help>=<type>, def=<default>\n" (MKutil_parm_usage.cpp).
  void usage(const char* format) const;
  // TeX: the body of the key's entry, and its title (MKutil_parm_tex.cpp).
  void parm2tex(MKIO& io, const char* format) const;
  void parm2tex_short(MKIO& io, const char* format, const char* unused) const;
};

class KeyValue;

// Sets the entry's comment to the short help of the first description named
// like its key; without a list or a match the comment stays.
void find_comment(KeyValue& entry, Mvec<ParmDescription>* descriptions);
// The first description named like key (an absent key matches only an
// absent name); null without a list or a match.
const ParmDescription* find_description(const string_t& key,
                                        const Mvec<ParmDescription>* descriptions);
// Number of descriptions of category c.
int find_some(const Mvec<ParmDescription>& descriptions, parm_import_t c);

// Code and name of one allowed word of a "type" key.
struct String2Enum {
  int code;
  const char* name;
};

// Appends (code, name) to a name table.
void add_string2enum(Mvec<String2Enum>& table, int code, const char* name);
// Code of the first entry named exactly `text`; -1 when none (a missing text
// never matches).
int string2enum_lookup(const Mvec<String2Enum>& table, const char* text);

// ---------------------------------------------------------------- blocks

// One `key = value` entry of a block.
class KeyValue {
 public:
  string_t key;
  string_t value;          // scalar text; empty for a list entry
  Mvec<string_t> values;   // the elements of a brace list, in file order
  const char* comment;     // help text written after the entry; borrowed

  KeyValue() : comment(nullptr) {}
  KeyValue(const KeyValue& other) = default;
  // An entry that views a file's elements gets a list of its own first, so
  // that the assignment never writes into the file's arrays.
  KeyValue& operator=(const KeyValue& other);
  bool is_list() const { return value.nitems == 0; }
};

// One parsed block, or an untyped text entry (type null, text in refer).
class AnyParmList {
 public:
  const char* type;        // borrowed; null for an untyped entry
  string_t refer;
  Mvec<KeyValue> entries;  // in file order; keys may repeat

  AnyParmList() : type(nullptr) {}
  AnyParmList(const AnyParmList& other) = default;
  // A block that views a file's entries gets entries of its own first, so
  // that the assignment never writes into the file's arrays.
  AnyParmList& operator=(const AnyParmList& other);

  // Fills the (empty) block from the tokens of one block; file_name is only
  // quoted in error messages and may be null.
  void load(const Mvec<string_t>& tokens, const char* file_name, Mvec<string_t>& block_types);
  void load(const Mvec<ParmToken>& tokens, const char* file_name, Mvec<string_t>& block_types);
  // Writes the block, optionally followed by the index=value pairs of a
  // sparse table; 1 for a block, 0 for an untyped entry (written verbatim).
  int save(MKIO& out, int verbose, const TableValIdx* pairs) const;
  // Replaces `out` with the block without comments or pairs; returns its text.
  const char* dump(string_t& out, int one_per_line) const;
  // Back to the empty state: no type, no refer name, no entries, no storage.
  void clear();
  // Appends a new entry with the given key and returns it (a block that
  // views a file's entries first gets copies of its own).
  KeyValue& add_entry(const char* key);
  // TeX: the block with its keys and values, each value that names a block
  // of the table followed by a reference to it; the comments are the short
  // helps of `descriptions` (MKutil_parm_tex.cpp).
  void instance2tex(MKIO& io, const AnyParmListTable& table,
                    Mvec<ParmDescription>& descriptions) const;
};

// All blocks of one or more parameter files.
class AnyParmListTable {
 public:
  Mvec<AnyParmList> blocks;   // reading order
  string_t directory;         // prefix of the files that blocks name; set by users
  Mvec<string_t> block_types; // interned type texts; only ever grows
  string_t file_name;         // the last file read, for messages; empty when none

  AnyParmListTable() = default;
  // The copy's blocks are blocks of their own.
  AnyParmListTable(const AnyParmListTable& other);
  AnyParmListTable& operator=(const AnyParmListTable& other) = delete;
  ~AnyParmListTable();

  // Appends every block of a parameter file ("STDIN": standard input); an
  // empty name does nothing.
  void load_parameter_table(const char* file_name);
  // Reads a further file; a block replaces, in place, the first block with
  // the same refer name (whatever its type), else it is appended.
  void append_parameter_table(const char* file_name);
  // Every block in order, compact layout, untyped entries verbatim.
  void save(MKIO& out) const;
  // Appends an untyped text entry holding the formatted text (no length
  // limit); returns the formatted length.
  int fprintf(const char* format, ...) MK_PRINTF(2, 3);

  int fetch_parm_index_by_refer_name(const char* refer) const;
  bool refer_exist(const char* refer) const;  // true for a null or empty name
  bool fetch_parm_by_refer_name(AnyParmList& out, const char* refer) const;
  // Compares the type pointer: only an interned type of this table matches.
  bool fetch_parm_by_type_name(AnyParmList& out, const char* type) const;

  // Loads every block of T's type, in table order, into consecutive sets;
  // with a file, each set reads its binary part right after its block, and a
  // set that gets fewer records than it asks for (or asks for a negative
  // number) is a data error naming bin_name.
  template <class T>
  void fetch_typed_parms(Mvec<T>& sets, MKIO* file, const char* bin_name = nullptr) const;

  // Interns a type text; returns the table's copy.
  const char* intern_type(const char* type);

  // TeX: a section on the blocks of one type (the table's own type text,
  // compared by identity): the documentation of the first set of `sets` of
  // that type, then every block of the type (MKutil_parm_tex.cpp).
  void instance2tex(MKIO& io, const char* type, AllParmList& sets) const;

 private:
  // The texts of the files read and the arrays of entries and elements that
  // the blocks read from them view (see ParmFileView); they live as long as
  // the table.
  struct FileTexts;
  FileTexts* texts_ = nullptr;

  void read_file(const char* file_name, bool merge);
};

// A parameter file read whole and kept as views into its text: the blocks
// that a loader only hands to typed sets (the vector sets of a classifier),
// with no copy of any entry before a set takes it.  The file is read and
// checked as load_parameter_table reads it, with the same messages.
//   - blocks are views: their type, refer name, keys, values and elements
//     point into the text, which the view owns; a copy of a block is an
//     ordinary block of its own.  Nothing may change a block in place.
//   - with cut_later, the constructor only reads the text: the blocks are
//     cut from it (and its errors found) at the first get_blocks or fetch,
//     so that a loader may first read the text itself (text(), which no
//     one writes until then).
class ParmFileView {
 public:
  // Reads the file ("STDIN": standard input); an empty name reads nothing.
  // A name under `dir` is opened through its descriptor.
  explicit ParmFileView(const char* file_name, bool cut_later = false,
                        const DirectoryFiles* dir = nullptr);
  ParmFileView(const ParmFileView&) = delete;
  ParmFileView& operator=(const ParmFileView&) = delete;
  ~ParmFileView();

  const Mvec<AnyParmList>& get_blocks() const;
  // The file's bytes [0, text_size()), a NUL after them; before the blocks
  // are cut, exactly as read.
  const char* text() const;
  size_t text_size() const;
  const char* file_name() const;
  // Room of at least `bytes` for a loader's own pass over the text, kept
  // with the view's storage (for the next view, until release_storage);
  // when it grows, its first bytes up to the earlier size are kept.
  void* scratch(size_t bytes) const;

  // As AnyParmListTable::fetch_typed_parms.
  template <class T>
  void fetch_typed_parms(Mvec<T>& sets, MKIO* file, const char* bin_name = nullptr) const;

  // The text and the arrays of views; a view that ends keeps its storage
  // for the next one, so that reading file after file (the vector files of
  // a model) reuses memory that is already there, until release_storage.
  struct Storage;
  static void release_storage();

 private:
  Storage* store_;
};

// Where a byte of a parameter file's text lies: the file's name and its
// line (from 1).  The readers of typed values interpret the words of a
// block once the whole file is cut into tokens, and name the place of a bad
// value with it.  Every text that a ParmFileView or an AnyParmListTable
// holds is known; false for a pointer into no such text (a copied block, a
// command-line value).  Cost: a pass over the text up to p (an error road).
bool parm_text_place(const char* p, const char*& file, long& line);
// out := "FILE:LINE: " of the first of p and q that lies in such a text,
// else the empty text.
void parm_text_place_prefix(string_t& out, const char* p, const char* q = nullptr);
// Where an entry lies, for a message given once its block is loaded: the
// texts of its value (a list's first element) and of its key, which stay
// where they are while the view or table that read them lives.  A set that
// checks a value after its load keeps the entry's place at init_parm.
struct ParmEntryPlace {
  const char* value = nullptr;
  const char* key = nullptr;
  void keep(const KeyValue& entry);
  // out := "FILE:LINE: " of the value, else of the key (parm_text_place_prefix).
  void prefix(string_t& out) const { parm_text_place_prefix(out, value, key); }
};
// out := a text as a message quotes it: whole up to kQuoteWhole bytes, else
// its first kQuoteWindow bytes and "...", as the parser's messages quote a
// long token (a message stays bounded whatever the text).  The error context
// of a malformed block is bounded the same way: the block whole up to
// kQuoteWhole bytes of tokens, else a window of kQuoteWindow bytes on either
// side of the token at fault.
constexpr size_t kQuoteWhole = 1024;
constexpr size_t kQuoteWindow = 256;
void quote_parm_text(string_t& out, const char* text);
// A text as a message quotes it (quote_parm_text), for one argument of a
// message: MKEvent::warn("set %s ...", Quoted(set.refer_name()).c_str()).
class Quoted {
 public:
  explicit Quoted(const char* text) { quote_parm_text(text_, text); }
  const char* c_str() const { return text_.data; }

 private:
  string_t text_;
};

// ---------------------------------------------------------------- values

// Key name and import category of one parameter.
class ParmBasic {
 public:
  const char* name;  // static text
  parm_import_t impt;

  ParmBasic(const char* name, parm_import_t impt) : name(name), impt(impt) {}

 protected:
  // True when the entry's key is this parameter's name.
  bool matches(const KeyValue& entry) const;
  // The internal error of comparing two different keys.
  void check_same_key(const ParmBasic& other, const char* label) const;
  // Appends an entry named after this parameter, with its comment.
  KeyValue& new_entry(AnyParmList& block, Mvec<ParmDescription>* descriptions) const;
  void describe(const char* short_help, const char* long_help, const char* type_text,
                ParmDescription& d) const;
};

class ParmInt : public ParmBasic {
 public:
  int value;
  ParmInt(int def, const char* name, parm_import_t impt) : ParmBasic(name, impt), value(def) {}
  bool init(const KeyValue& entry);
  bool operator==(const ParmInt& other) const;
  void print(AnyParmList& block, Mvec<ParmDescription>* descriptions) const;
  void use_opt(const char* short_help, const char* long_help, ParmDescription& d) const;
};

class ParmBool : public ParmBasic {
 public:
  bool value;
  ParmBool(bool def, const char* name, parm_import_t impt) : ParmBasic(name, impt), value(def) {}
  bool init(const KeyValue& entry);
  bool operator==(const ParmBool& other) const;
  void print(AnyParmList& block, Mvec<ParmDescription>* descriptions) const;
  void use_opt(const char* short_help, const char* long_help, ParmDescription& d) const;
};

class ParmFloat : public ParmBasic {
 public:
  double value;
  ParmFloat(double def, const char* name, parm_import_t impt)
      : ParmBasic(name, impt), value(def) {}
  bool init(const KeyValue& entry);
  bool operator==(const ParmFloat& other) const;
  void print(AnyParmList& block, Mvec<ParmDescription>* descriptions) const;
  void use_opt(const char* short_help, const char* long_help, ParmDescription& d) const;
};

class ParmString : public ParmBasic {
 public:
  string_t value;
  ParmString(const char* def, const char* name, parm_import_t impt) : ParmBasic(name, impt) {
    value.init(def);
  }
  const char* text() const { return value.data ? value.data : ""; }
  bool empty() const { return value.nitems == 0; }
  void set(const char* text) { value.init(text); }
  bool init(const KeyValue& entry);
  bool operator==(const ParmString& other) const;
  void print(AnyParmList& block, Mvec<ParmDescription>* descriptions) const;
  void use_opt(const char* short_help, const char* long_help, ParmDescription& d) const;
};

// A position in a category list shared with other parameters; the list
// belongs to its creator, must outlive the parameter, and only grows.
class ParmCateg : public ParmBasic {
 public:
  int index;                     // -1: no category
  Mvec<string_t>* categories;    // borrowed

  ParmCateg(Mvec<string_t>* list, const char* name, parm_import_t impt)
      : ParmBasic(name, impt), index(-1), categories(list) {}
  ParmCateg& operator=(const char* name);
  // The selected name; the empty text when none.
  const char* text() const;
  bool init(const KeyValue& entry);
  bool operator==(const ParmCateg& other) const;
  void print(AnyParmList& block, Mvec<ParmDescription>* descriptions) const;
  void use_opt(const char* short_help, const char* long_help, ParmDescription& d) const;
};

// Position of name in list, appended when absent.
int add_categ_list(Mvec<string_t>* list, const char* name);

// While an index lives, add_categ_list finds the names of its list through a
// hash table of the list's texts instead of a scan (for loaders that add
// thousands of categories to one list): the same positions, O(1) each.  Only
// add_categ_list may change the list meanwhile; one index at a time.
class CategoryIndex {
 public:
  explicit CategoryIndex(Mvec<string_t>* list);
  CategoryIndex(const CategoryIndex&) = delete;
  CategoryIndex& operator=(const CategoryIndex&) = delete;
  ~CategoryIndex();

  // Position of name in the list, or -1.
  int find(const char* name) const;
  // Records that the list's last text was just appended.
  void added();
  Mvec<string_t>* list() const { return list_; }

 private:
  Mvec<string_t>* list_;
  void* table_;  // HBKHashTable of {text, position}
};

// The list parameters take their elements from a brace list; a scalar value
// is read as a list of that one element.  The default argument is dropped.
class ParmIntTable : public ParmBasic {
 public:
  Mvec<int> values;
  ParmIntTable(int /*def*/, const char* name, parm_import_t impt) : ParmBasic(name, impt) {}
  bool init(const KeyValue& entry);
  bool operator==(const ParmIntTable& other) const;
  void print(AnyParmList& block, Mvec<ParmDescription>* descriptions) const;
  void use_opt(const char* short_help, const char* long_help, ParmDescription& d) const;
};

class ParmFloatTable : public ParmBasic {
 public:
  Mvec<double> values;
  ParmFloatTable(double /*def*/, const char* name, parm_import_t impt)
      : ParmBasic(name, impt) {}
  bool init(const KeyValue& entry);
  bool operator==(const ParmFloatTable& other) const;
  void print(AnyParmList& block, Mvec<ParmDescription>* descriptions) const;
  void use_opt(const char* short_help, const char* long_help, ParmDescription& d) const;
};

class ParmStringTable : public ParmBasic {
 public:
  Mvec<string_t> values;
  ParmStringTable(string_t /*def*/, const char* name, parm_import_t impt)
      : ParmBasic(name, impt) {}
  bool init(const KeyValue& entry);
  bool operator==(const ParmStringTable& other) const;
  void print(AnyParmList& block, Mvec<ParmDescription>* descriptions) const;
  void use_opt(const char* short_help, const char* long_help, ParmDescription& d) const;
};

// The rule of every set's store: a key is written when descriptions are
// asked for, when it differs from the default instance's, or when its
// category is above 6.
template <class P>
void store_parm(const P& p, const P& def, AnyParmList& block,
                Mvec<ParmDescription>* descriptions) {
  if (descriptions || !(p == def) || p.impt > PARM_EXPERT_INPUT) p.print(block, descriptions);
}

// ---------------------------------------------------------------- parameter sets

// Base of every typed parameter set.  A subclass declares its keys as typed
// values and implements init_parm (offer one entry to its keys in a fixed
// order, warn_no_parm when none takes it) and store (print each key that
// descriptions are asked for, that differs from a default instance, or whose
// category is above 6).
class ParmList {
 public:
  const char* type;         // block type, static text
  string_t refer;           // "foo" until loaded or named
  const char* format;       // "%s=" for every set of the library
  const char* description;  // paragraph for usage texts

  // The once-per-process unknown-key warning is still to come.  Tests set
  // it back to true.
  static bool first_warn;

  ParmList();
  ParmList(const char* type, const char* format, const char* description);
  ParmList(const ParmList& other) = default;
  ParmList& operator=(const ParmList& other) = default;
  virtual ~ParmList();

  virtual const Mvec<double>& get_val_table(const char* name) const;
  virtual void special_prepro() {}
  virtual int save_bin_data(MKIO&) { return 0; }
  // The set's records from a binary file named `name` (for messages).
  virtual int load_bin_data(MKIO&, const char* /*name*/) { return 0; }
  virtual int store(AnyParmList& block, Mvec<ParmDescription>* descriptions) const = 0;
  virtual void init_parm(const KeyValue& entry) = 0;
  virtual int is_info() const;
  virtual void build_description(Mvec<ParmDescription>&) const {}

  // Type check, refer name, every entry to init_parm in block order, then
  // special_prepro.  Nothing is reset first.
  void load(const AnyParmList& block);
  int save(MKIO& out) const;
  int save(AnyParmListTable& table) const;
  // The set as a message shows it, one entry per line: whole up to
  // kQuoteWhole bytes, else its first kQuoteWhole bytes and "...".
  const char* dump(string_t& out) const;
  int save_trace() const;
  int verbose_save(MKIO& out) const;
  void warn_no_parm(const KeyValue& entry) const;

  // Usage text on the trace stream (MKutil_parm_usage.cpp): the lines of a
  // description list by category, 13 down to min, list order within one;
  // and the set's whole section (type line, dashes, description, lines).
  void list_usage(const Mvec<ParmDescription>& list, parm_import_t min) const;
  void usage(parm_import_t min) const;
  // TeX documentation (MKutil_parm_tex.cpp): the entries of a list, all of
  // them (c = 0, with labels and index entries) or those of category c; the
  // set's documentation, whole (c = 0: introduction, default block, every
  // key) or for category c alone (nothing when no key has it).
  void list_parm2tex(MKIO& io, const Mvec<ParmDescription>& list, parm_import_t c) const;
  void parm2tex(MKIO& io, parm_import_t c) const;

  const char* refer_name() const { return refer.data ? refer.data : ""; }
  // Number of binary records the set's binary part asks for (none here;
  // sets with a binary part hide this).
  int bin_records() const { return 0; }
  // Called by the typed fetch before a block is loaded, so that a set can
  // make room for what the block holds (nothing here; sets hide this).
  void prepare_load(const AnyParmList&) {}
  // Called by the typed fetch once the set is loaded, binary part included.
  void finish_load() {}

 protected:
  // A block of this set's type and refer name filled by store.
  void fill_block(AnyParmList& block, Mvec<ParmDescription>* descriptions) const;
};

// The data error of a set whose binary part is not what it asks for.
[[noreturn]] void bad_bin_records(const ParmList& set, const char* bin_name, int wanted, int got);

// Loads every block of T's type, in order, into consecutive sets (see
// AnyParmListTable::fetch_typed_parms).
template <class T>
void fetch_typed_sets(const Mvec<AnyParmList>& blocks, Mvec<T>& sets, MKIO* file,
                      const char* bin_name);

template <class T>
void AnyParmListTable::fetch_typed_parms(Mvec<T>& sets, MKIO* file, const char* bin_name) const {
  fetch_typed_sets(blocks, sets, file, bin_name);
}

template <class T>
void ParmFileView::fetch_typed_parms(Mvec<T>& sets, MKIO* file, const char* bin_name) const {
  fetch_typed_sets(get_blocks(), sets, file, bin_name);
}

template <class T>
void fetch_typed_sets(const Mvec<AnyParmList>& blocks, Mvec<T>& sets, MKIO* file,
                      const char* bin_name) {
  T prototype;
  const char* wanted_type = static_cast<const ParmList&>(prototype).type;
  int count = 0;
  for (int i = 0; i < blocks.nitems; i++)
    if (blocks[i].type && std::strcmp(blocks[i].type, wanted_type) == 0) count++;
  sets.set_nitems(count);
  int k = 0;
  for (int i = 0; i < blocks.nitems; i++) {
    if (!blocks[i].type || std::strcmp(blocks[i].type, wanted_type) != 0) continue;
    sets[k].prepare_load(blocks[i]);
    sets[k].load(blocks[i]);
    if (file) {
      int wanted = sets[k].bin_records();
      int got = sets[k].load_bin_data(*file, bin_name);
      if (wanted < 0 || got != wanted) bad_bin_records(sets[k], bin_name, wanted, got);
    }
    sets[k].finish_load();
    k++;
  }
  if (MKEvent::verbose > 2) MKEvent::trace("found %d %s\n", count, wanted_type);
}

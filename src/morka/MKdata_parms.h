// MKdata_parms.h: the parameter sets of a model's blocks.
//
//   FieldParmList        "field":      how one data field's samples are read,
//                                      normalised, kept and saved
//   VecParmList          "vector":     one sparse vector of a classifier, its
//                                      entries in the block or in a binary
//                                      entry file
//   KerParmList          "kernel":     kernel type and constants, the fields it
//                                      joins with their weights, the learner
//   ClassifierParmList   "classifier": output remap, sigmoid mode, binary file
//   ClassifierParmListIO "classifier": the same plus kernel and vector-file names
//
// Every set is built with its defaults, loaded once from a block by
// ParmList::load and then read by the model's code.  Sets live by value in
// Mvec tables that move them bitwise, so no set points into itself.
//
// Binary entry file: headerless 8-byte records, a 32-bit two's-complement
// index then a 32-bit IEEE-754 float, both little-endian, set after set in the
// order of the vector blocks, each set owning "binsize" records.
#pragma once

#include "MKutil_mem.h"
#include "MKutil_parm.h"
#include "MKutil_sparse.h"
#include "MKutil_uhandler.h"

class Learner;

// ---------------------------------------------------------------- field

class FieldParmList : public ParmList {
 public:
  ParmString file;        // data path format, "%s" replaced by a data stem
  ParmString protofile;   // saved samples, relative to the model directory
  ParmBool zlib;
  ParmBool norm;
  ParmBool transpose;
  Mvec<String2Enum> type_names;
  ParmString datatype;    // key "type"
  ParmInt nofirst;
  ParmIntTable stumps;
  InputDataHandler input_handler;

  // Counter of the generated "protofile" names data0, data1, ...: one for the
  // whole process.  Tests set it back to 0.
  static int filecount;

  FieldParmList();
  FieldParmList(const FieldParmList&) = default;
  FieldParmList& operator=(const FieldParmList&) = default;
  ~FieldParmList() override = default;

  void init_parm(const KeyValue& kv) override;
  int store(AnyParmList& block, Mvec<ParmDescription>* descriptions) const override;
  void special_prepro() override;
  void build_description(Mvec<ParmDescription>& out) const override;

  // The code of a "type" word; any other word is a user error that quotes
  // it, after the file and the line of its entry when `place` tells them.
  int get_datatype(const char* name, const ParmEntryPlace* place = nullptr) const;
  // Scale and squared norm of a sample; the indices are not touched.
  void normalize_samp(TableIdx& sample);
  // The data path for a stem; a null stem gives the "file" value itself.
  string_t full_data_path(const char* stem) const;
  bool merge(const FieldParmList& other) const;
  int alloc_size(int indent) const;
  int save_prepro(AnyParmListTable& table);

 private:
  // The place of the "type" entry of the block being loaded, which
  // special_prepro checks; none outside a load.
  ParmEntryPlace type_place_;
};

// ---------------------------------------------------------------- vector

enum { VEC_WEIGHT = 0, VEC_STUMP = 1, VEC_SUPVEC = 2, VEC_RESTRICT = 3 };

class VecParmList : public ParmList {
 public:
  Mvec<String2Enum> type_names;
  TableValIdx index_values;  // entries in reading order, neither sorted nor merged
  TableVal alphas;           // filled by the classifier model, never here
  ParmInt maxindex;
  ParmString vectype;        // key "type"
  ParmInt field;
  ParmInt binsize;

  VecParmList();
  ~VecParmList() override = default;

  // The named keys, or an entry "index = value": the whole key an integer
  // from 0 to INT_MAX, the whole value a real number (MKString::read_int,
  // read_real); anything else that begins with a digit is a data error
  // naming the place of the entry in its file.
  void init_parm(const KeyValue& kv) override;
  int store(AnyParmList& block, Mvec<ParmDescription>* descriptions) const override;
  int get_vec_type() const;
  using ParmList::save;
  // Text form: the keys of store, then " index=value" ("%g") per entry.
  int save(MKIO& io) const;
  // Moves the entries to the binary file: binsize := their number, the set
  // keeps none; returns the records written.
  int save_bin_data(MKIO& io) override;
  // Replaces the entries with the next binsize records of the file; returns
  // the records read (a short file leaves only those).  A record with a
  // negative index is a data error naming the file, as in the text form.
  int load_bin_data(MKIO& io, const char* name) override;
  int bin_records() const { return binsize.value; }
  // Room for one entry per key of the block, so that the entries are read
  // straight into their final storage.  While an ArenaScope lives, a set
  // that holds no storage yet gets that room in the scope's arena: the set's
  // entries are then a view of the arena (trimmed to the entries read by
  // finish_load, or given up when the binary part replaces them), until
  // own_entries gives them storage of their own or the arena goes.
  void prepare_load(const AnyParmList& block);
  void finish_load();
  // Entries that view an arena move into a block of their own.
  void own_entries();

  // Loads the sets of a vector file whose blocks are all of the plain form
  // that the library writes:
  //     vector name { key = value key = value ... }
  // (white space between the signs optional, every key and value a word:
  // no quotes, lists, comments or NUL bytes), while an ArenaScope lives and
  // `sets` holds no storage.  Its numbered entries are parsed in one pass
  // over the text, a block's gathered in the view's scratch room and then
  // written once into arena room of their exact size, and the sets are what
  // view.fetch_typed_parms(sets, nullptr) would make of the same text, with
  // the same traces, warnings and errors.  False, with `sets` and the view
  // untouched, for any other text (or without an arena): the caller then
  // fetches the sets from the view's blocks.
  static bool load_plain_sets(const ParmFileView& view, Mvec<VecParmList>& sets);

  // The arena of the sets loaded while the scope lives (scopes nest; the
  // innermost one counts).  The sets must own their entries, or be done with,
  // before the arena is released.
  class ArenaScope {
   public:
    explicit ArenaScope(LoadArena& arena) : outer_(arena_) { arena_ = &arena; }
    ArenaScope(const ArenaScope&) = delete;
    ArenaScope& operator=(const ArenaScope&) = delete;
    ~ArenaScope() { arena_ = outer_; }

   private:
    LoadArena* outer_;
  };

 private:
  // The data error of an entry whose index or value (text) is no number of
  // its kind.
  [[noreturn]] void bad_entry(const KeyValue& kv, const char* text, const char* part, const char* what) const;

  static LoadArena* arena_;
  void* room_ = nullptr;  // the arena room of the load under way
};

// ---------------------------------------------------------------- kernel

enum { KERNEL_POLY = 0, KERNEL_EXP = 1, KERNEL_LINEAR = 2, KERNEL_QUADRATIC = 3 };

class KerParmList : public ParmList {
 public:
  Mvec<String2Enum> type_names;
  ParmString kertype;  // key "type"
  ParmInt pow;
  ParmFloat b;
  ParmFloat a;
  ParmBool norm;
  ParmString parms;
  ParmString learner;
  ParmStringTable fields;
  ParmFloatTable weights;
  ParmBool weights_sum_one;
  ParmInt restrict;
  AnyParmList learner_block;  // never filled by the library; saved with the model
  Learner* learner_object;    // owned; never set by the library

  KerParmList();
  KerParmList(const KerParmList&) = delete;
  KerParmList& operator=(const KerParmList&) = delete;
  ~KerParmList() override;

  int get_kernel_type() const;
  void special_prepro() override;
  int store(AnyParmList& out, Mvec<ParmDescription>* descriptions) const override;
  void init_parm(const KeyValue& kv) override;
  void build_description(Mvec<ParmDescription>& out) const override;

  // Hands a learner to the set, which deletes it (through L's destructor)
  // when the set goes; a learner held before is deleted first.
  template <class L>
  void adopt_learner(L* l) {
    drop_learner();
    learner_object = l;
    learner_deleter = [](Learner* p) { delete static_cast<L*>(p); };
  }

 private:
  void drop_learner();
  void (*learner_deleter)(Learner*);
};

// ---------------------------------------------------------------- classifier

// Bias of a classifier parameter set that was never given one: every road
// that remaps an output counts it as 0.
constexpr double kUnsetBias = 1e37;

class ClassifierParmList : public ParmList {
 public:
  ParmBool trivial;
  ParmFloatTable weights;  // one output factor per kernel
  ParmFloat bias;          // 1e37: no bias set
  ParmInt sigmoid;
  ParmString binfile;

  ClassifierParmList();
  ClassifierParmList(const ClassifierParmList&) = default;
  ClassifierParmList& operator=(const ClassifierParmList&) = default;
  ~ClassifierParmList() override = default;

  int get_nker() const { return weights.values.nitems; }
  void set_nker(int n);
  void init_single_kernel();
  // The b of the remap a x + b: the bias, 0 when it was never set.
  double remap_bias() const { return bias.value == kUnsetBias ? 0.0 : bias.value; }
  // x := x * a + b for every output, a the first weight (1 when there is
  // none), b = remap_bias(); an output of exactly 1e37 stays.
  void apply_remap(Mvec<double>& outputs) const;
  int alloc_size(int depth) const;

  int store(AnyParmList& out, Mvec<ParmDescription>* descriptions) const override;
  void init_parm(const KeyValue& kv) override;
  void build_description(Mvec<ParmDescription>& out) const override;
};

class ClassifierParmListIO : public ClassifierParmList {
 public:
  ParmStringTable kernels;
  ParmStringTable vecfile;

  ClassifierParmListIO();
  explicit ClassifierParmListIO(const ClassifierParmList& from);
  ~ClassifierParmListIO() override = default;

  int store(AnyParmList& out, Mvec<ParmDescription>* descriptions) const override;
  void init_parm(const KeyValue& kv) override;
  void build_description(Mvec<ParmDescription>& out) const override;

  // The first kernel name and the first vector-file name of the block; an
  // empty list is a data error naming the classifier and `file`, the
  // parameter file the block came from.
  const char* first_kernel(const char* file) const;
  const char* first_vecfile(const char* file) const;

  // The places of the "kernels" and "weights" entries that the lists hold,
  // for the messages of a kernel that the model does not define and of
  // more than one kernel.
  ParmEntryPlace kernels_place;
  ParmEntryPlace weights_place;
};

// MKdata_io.h: data sets of several fields, their files, transposition and
// restriction; the per-field stream readers.
//
// VecData {sample_count, fields, sampling_ratios, line_numbers, data_key}
//   - Sample k of the data set is sample k of every field; every field holds
//     sample_count samples.
//   - fields and sampling_ratios are owned, or (after borrow_data) views of
//     another data set's arrays, which must then outlive this one and not be
//     reallocated; line_numbers and data_key are always owned.
//   - line_numbers: the file lines of the loaded samples; the first field
//     read with an empty list fills it, so every field reads the same lines.
//   - A per-field sample is an Mvec<TableIdx> with one entry per field.
//
// Transposition builds, per field, the multipliers (sample, scale) and, when
// the field's "transpose" key is on (or forced), a feature-major index of the
// samples; rows are views of the samples unless `steal` hands their storage
// to the index.  Restriction copies or views the listed samples of another
// data set.  Views made by get_samp copy no index.
//
// DataFieldReaders streams a data set: one open file per field, one
// per-field sample per load().
#pragma once

#include "MKdata_active_set.h"
#include "MKdata_field.h"
#include "MKdata_parms.h"
#include "MKutil_parm.h"
#include "MKutil_sparse.h"
#include "MKutil_sys.h"
#include "MKutil_transposer.h"
#include "MKutil_vec.h"

class VecData {
 public:
  int sample_count;
  Mvec<FieldData> fields;
  Mvec<double> sampling_ratios;
  Mvec<int> line_numbers;
  string_t data_key;

  VecData() : sample_count(0) {}
  VecData(const VecData&) = delete;
  VecData& operator=(const VecData&) = delete;
  ~VecData();

  void copy_field_parms(const Mvec<FieldParmList>& parms);
  void init_fields(const VecData& other);
  void load_data(const char* key);
  // Every field's saved sample file (model directory + "protofile"), then
  // the multipliers.
  void load_supvec_data(const AnyParmListTable& table);
  static void load_data_samp(const char* file, Mvec<double>& ratios);
  void load_prepro_data(const AnyParmListTable& table, Mvec<FieldParmList>& parms,
                        const char* key, const char* sampling_file);
  // Folds one field's sample count into sample_count: a count of 0 takes the
  // field's, any other must equal it (a user input error otherwise, after
  // which sample_count holds the field's count).  Within one load, a first
  // field read with no sample fixes the count at 0 too, so that a later
  // field's samples are not taken for those of every field.
  void check_nidx(FieldData& field);
  void get_multipliers(const Mvec<int>* list);
  void get_samp(int i, Mvec<TableIdx>& out) const;
  void put_samp(int i, const Mvec<TableIdx>& sample);
  bool identical(int i, int j, const char* text) const;
  void steal_data(VecData& other);
  void borrow_data(VecData& other);
  void save_data(const char* prefix) const;
  void link_data(const char* prefix) const;

  // This data set := source's samples numbered in list, in list order.
  void restrict_examples_to_veclist(VecData& source, Mvec<int>& list, bool copy);
  void restrict_examples_to_veclist(VecData& source, bool copy);
  void transpose_store(bool compact, bool force, bool renumber, bool steal,
                       tmul_method_t method);
  void get_transposer(TransposerInt& out, bool steal);
  void transpose_info(const TableValIdx& sample, ActSampFieldList& out, double weight);
  void transpose_store_ext(VecData& ext, const Mvec<int>& list, tmul_method_t method);
  void transpose_remove_list(const TableIdx& removed);

  // Training and validation splits (MKdata_split.cpp).  The positions of
  // source are numbered into nparts parts, interleaved (i mod nparts) or, when
  // `blocked`, in blocks of sample_count / nparts positions (the positions
  // past the last full block belong to no part); the samples of part `part`
  // are appended to `selected`, taken from selected_source (a data set laid
  // out like source), every other sample to `rest`, taken from source.  Each
  // output sample is a view of its source sample's index list, so both
  // sources must outlive the outputs.  The outputs take copies of the field
  // sets of their sources, add to the counts they had, and get multipliers
  // for the fields that had none.  nparts below 1, blocked mode with fewer
  // samples than parts, a selected_source that lacks fields or samples of
  // source, and borrowed outputs are user input errors.
  static void split(VecData& source, VecData& selected_source, VecData& rest, VecData& selected,
                    int part, int nparts, int blocked);

 private:
  // Set by check_nidx, cleared when a load starts: sample_count came from
  // a field of the load under way, even when it is 0.
  bool count_from_field = false;

  void set_field_count(int n);
};

// Multipliers of one field over a list of sample numbers (all samples when
// list is null): entry k is (list[k], scale of sample list[k]).
void field_multipliers(FieldData& field, const Mvec<int>* list);

class IOFieldReader {
 public:
  MKIO stream;
  const InputDataHandler* handler;

  IOFieldReader() : handler(nullptr) {}
};

class DataFieldReaders {
 public:
  Mvec<IOFieldReader> readers;

  // One open reader per field set; the sets must outlive the readers and not
  // move while they exist.
  DataFieldReaders(const Mvec<FieldParmList>& parms, const char* stem);
  DataFieldReaders(const DataFieldReaders&) = delete;
  DataFieldReaders& operator=(const DataFieldReaders&) = delete;
  ~DataFieldReaders();

  // The next sample of every field; false when some field had none (all
  // streams still advance).
  bool load(Mvec<TableIdx>& sample);
};

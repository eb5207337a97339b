// MKdata_io.cpp: data sets, transposition and restriction, field readers.
// See MKdata_io.h.
#include "MKdata_io.h"

#include <cstring>
#include <new>

#include "MKutil_event.h"

namespace {

// Lets a string that has no buffer be printed and joined into a path as an empty string.
const char* text_of(const string_t& s) { return s.data ? s.data : ""; }

void copy_header(TableBase& to, const TableBase& from) {
  to.scale = from.scale;
  to.sqnorm = from.sqnorm;
  to.stump = from.stump;
}

// Hands from's block (owned or borrowed, with its counts) to an empty
// vector; from is left with no block, its borrowed flag untouched.
template <class T>
void take_block(Mvec<T>& to, Mvec<T>& from) {
  to.nalloc = from.nalloc;
  to.nitems = from.nitems;
  to.data = from.data;
  to.borrowed = from.borrowed;
  from.nalloc = 0;
  from.nitems = 0;
  from.data = nullptr;
}

// A row of a transposition made from a sample: a view of its indexes, or
// (steal) the indexes themselves, leaving the sample with none.
void make_row(TableIdx& row, TableIdx& sample, bool steal) {
  copy_header(row, sample);
  if (!steal) {
    row.borrow(sample);
    return;
  }
  // The row's vector part is reset first, because take_block overwrites its pointer and counts
  // without looking at what they held.
  static_cast<Mvec<ElemIdx>&>(row).init(0);
  take_block(row, sample);
}

// A stump sample holds one level per stump feature, in feature order: its
// entries are not feature indexes and need not ascend (the index expands
// them into threshold columns itself).
void check_index_order(const TableIdx& s) {
  // The ascending rule below applies to ordinary samples only.
  if (s.stump != nullptr) return;
  for (int k = 0; k < s.nitems; k++) {
    // The first index must not be negative and no later one may be smaller than its predecessor,
    // so by induction none is negative. Equal neighbours pass: 3, 3, 7 is accepted, while 3, 2 is
    // reported.
    bool bad = k == 0 ? s[0].index < 0 : s[k].index < s[k - 1].index;
    if (bad) MKEvent::user_input_err("VecData::transpose_store", "wrong index order");
  }
}

// Builds the field's index from rows; no rows give an empty index.
void store_rows(FieldData& field, Mvec<TableIdx>& rows, bool compact, tmul_method_t method) {
  typedef TransposeMatrix<ElemIdx, TableIdx> Index;
  if (rows.nitems == 0) {
    // Rebuilding the index in place drops whatever an earlier call stored. The method is set after
    // that, since the new object starts from its constructor's state.
    field.transposer.~Index();
    new (&field.transposer) Index();
    field.transposer.method = method;
    return;
  }
  field.transposer.method = method;
  field.transposer.store(rows, compact);
}

}  // namespace

void field_multipliers(FieldData& field, const Mvec<int>* list) {
  // A null list and an empty one differ: null covers all samples of the field, an empty list
  // leaves the field with no multipliers.
  const int n = list ? list->nitems : field.nsamp;
  MKEvent::trace("Computing multiplier for %d examples\n", n);
  TableValIdx& m = field.multipliers;
  m.set_nitems(n);
  for (int k = 0; k < n; k++) {
    int i = list ? (*list)[k] : k;
    m.data[k].index = i;
    m.data[k].value = field.samples[i].scale;
  }
}

VecData::~VecData() = default;

void VecData::set_field_count(int n) { fields.set_nitems(n); }

// ---------------------------------------------------------------- fields and loading

void VecData::copy_field_parms(const Mvec<FieldParmList>& parms) {
  // An empty parameter list leaves the data set as it is. A set with no fields yet takes the size
  // of the list, while one that has fields accepts only a list of the same length.
  if (parms.nitems == 0) return;
  if (fields.nitems > 0 && fields.nitems != parms.nitems)
    MKEvent::user_input_err("VecData::copy_field_parms", "Number of fields varies\n");
  set_field_count(parms.nitems);
  for (int f = 0; f < parms.nitems; f++) fields[f].parms = parms[f];
}

// Takes over the number of fields and their parameters only; no sample, index or multiplier is
// copied.
void VecData::init_fields(const VecData& other) {
  set_field_count(other.fields.nitems);
  for (int f = 0; f < other.fields.nitems; f++) fields[f].parms = other.fields[f].parms;
}

void VecData::check_nidx(FieldData& field) {
  // With fields of 0 and 5 samples, the first call sets the flag with the count at 0, so the
  // second call goes to the error branch instead of adopting 5.
  if (sample_count == 0 && !count_from_field) {
    sample_count = field.nsamp;
  } else if (sample_count != field.nsamp) {
    // Kept for the message, because sample_count is overwritten before the error is raised.
    int previous = sample_count;
    sample_count = field.nsamp;
    MKEvent::user_input_err("VecData::check_nidx",
                            "Fields have different number of examples %d %d\n", field.nsamp,
                            previous);
  }
  count_from_field = true;
}

void VecData::load_data(const char* key) {
  if (!key) MKEvent::user_input_err("VecData::load_data", "No datakey");
  // The key is stored because link_data later rebuilds the source paths from it.
  data_key.init(key);
  // Each load starts a new count. A nonzero sample_count from before still binds the fields read
  // now, as check_nidx compares against it.
  count_from_field = false;
  for (int f = 0; f < fields.nitems; f++) {
    string_t path = fields[f].parms.full_data_path(key);
    fields[f].load_data(line_numbers, path.data);
    check_nidx(fields[f]);
  }
}

void VecData::load_supvec_data(const AnyParmListTable& table) {
  count_from_field = false;
  for (int f = 0; f < fields.nitems; f++) {
    FieldData& field = fields[f];
    // The file name inside the model directory comes from this parameter alone, so a field without
    // it cannot be located.
    if (field.parms.protofile.empty()) {
      string_t d;
      MKEvent::user_input_err("VecData::load_supvec_data",
                              "No path for saved field data in field parms\n%s",
                              field.parms.dump(d));
    }
    string_t path;
    path.init(text_of(table.directory), field.parms.protofile.text());
    field.load_data(line_numbers, path.data);
    check_nidx(field);
    field_multipliers(field, nullptr);
  }
}

void VecData::load_data_samp(const char* file, Mvec<double>& ratios) {
  // A null or empty name means no sampling, and ratios keeps its contents.
  if (!file || !*file) return;
  MKEvent::trace("Load sampling from %s\n", file);
  MKIO io;
  io.force_open(file, "r", true);
  ratios.set_nitems(0);
  double sum = 0;
  Mvec<string_t> words;
  while (MKString::line2strings(io, words)) {
    double v = 0;
    // The word count is tested first, so words[0] is parsed only when it exists. The number in the
    // message is the count of ratios read so far, so the first line is reported as 0.
    if (words.nitems != 1 || !MKString::atof_check(text_of(words[0]), v))
      MKEvent::user_input_err("VecData::load_data_samp",
                              "Line %d if file %s must contain a float, but is [%s]\n",
                              ratios.nitems, file, words.nitems > 0 ? text_of(words[0]) : "");
    ratios.append() = v;
    sum += v;
  }
  io.clean_close();
  MKEvent::trace("Loaded sampling data from %s, with an average resampling of %g \n", file,
                 sum / ratios.nitems);
}

void VecData::load_prepro_data(const AnyParmListTable& /*table*/, Mvec<FieldParmList>& parms,
                               const char* key, const char* sampling_file) {
  copy_field_parms(parms);
  load_data(key);
  // The parameters are copied back after the load, so that the caller's list carries whatever
  // reading the fields changed in them.
  for (int f = 0; f < fields.nitems && f < parms.nitems; f++) parms[f] = fields[f].parms;
  load_data_samp(sampling_file, sampling_ratios);
  // Sampling is optional, but when there are ratios, there must be one for each sample.
  if (sampling_ratios.nitems != 0 && sampling_ratios.nitems != sample_count)
    MKEvent::user_input_err("load sampling rates", "labels=%d and sampling ratios=%d disagree!",
                            sample_count, sampling_ratios.nitems);
}

void VecData::get_multipliers(const Mvec<int>* list) {
  // A field that already has multipliers keeps them, even when they were made for another list;
  // only fields without any are filled.
  for (int f = 0; f < fields.nitems; f++)
    if (fields[f].multipliers.nitems == 0) field_multipliers(fields[f], list);
}

// ---------------------------------------------------------------- samples

void VecData::get_samp(int i, Mvec<TableIdx>& out) const {
  // Each entry of out refers to the storage of the field's own sample, so the result must not be
  // used after that sample is changed or released.
  out.set_nitems(fields.nitems);
  for (int f = 0; f < fields.nitems; f++) table_view(out[f], fields[f].samples[i]);
}

void VecData::put_samp(int i, const Mvec<TableIdx>& sample) {
  if (sample.nitems != fields.nitems)
    MKEvent::user_input_err("VecData::put_samp", "# field mismatch %d %d", fields.nitems,
                            sample.nitems);
  for (int f = 0; f < fields.nitems; f++) {
    TableIdx& slot = fields[f].samples[i];
    const TableIdx& s = sample[f];
    // The first sample put into an empty slot is copied element by element, so the slot does not
    // depend on the caller's storage. A later one for the same slot is compared by its number of
    // indexes only, and the stored one stays.
    if (slot.nitems == 0) {
      copy_header(slot, s);
      slot.set_nitems(s.nitems);
      for (int k = 0; k < s.nitems; k++) slot[k] = s[k];
    } else if (slot.nitems != s.nitems) {
      MKEvent::user_input_err("VecData::put_samp",
                              " 2 classes with same SV postion but different SV!");
    }
  }
}

// Stops at the first field that differs. The text only labels the trace line and has no effect on
// the result.
bool VecData::identical(int i, int j, const char* text) const {
  for (int f = 0; f < fields.nitems; f++)
    if (!TableIdx::identical(fields[f].samples[i], fields[f].samples[j])) return false;
  if (text && MKEvent::verbose >= 1) {
    MKEvent::trace("%s", text);
    MKEvent::trace("Samples %d and %d found identical\n", i, j);
  }
  return true;
}

void VecData::steal_data(VecData& other) {
  sample_count = other.sample_count;
  if (&other == this) return;
  // The array of fields changes hands without copying a sample, and the samples, indexes and
  // multipliers inside go along. The borrowed flag is taken too: if other was itself a view, this
  // set becomes a view of the same owner. Sampling ratios, line numbers and the key stay with
  // other.
  fields.init(0);
  fields.nalloc = other.fields.nalloc;
  fields.nitems = other.fields.nitems;
  fields.data = other.fields.data;
  fields.borrowed = other.fields.borrowed;
  other.fields.nalloc = 0;
  other.fields.nitems = 0;
  other.fields.data = nullptr;
}

void VecData::borrow_data(VecData& other) {
  sample_count = other.sample_count;
  // A set borrowing from itself would replace its own array by a view of it, so that case ends
  // here.
  if (&other == this) return;
  fields.borrow(other.fields);
  sampling_ratios.borrow(other.sampling_ratios);
}

void VecData::save_data(const char* prefix) const {
  MKEvent::trace("saving %d data fields\n", fields.nitems);
  for (int f = 0; f < fields.nitems; f++) {
    string_t path;
    // load_supvec_data builds its path from the same protofile parameter, so a set saved under the
    // model directory is found again.
    path.init(prefix ? prefix : "", fields[f].parms.protofile.text());
    fields[f].save_data(line_numbers, path.data);
  }
}

void VecData::link_data(const char* prefix) const {
  if (!data_key.data) MKEvent::user_input_err("VecData::link_data", "No datakey");
  for (int f = 0; f < fields.nitems; f++) {
    string_t stem;
    // A relative link target is resolved from the directory of the link, not from the current one,
    // so a relative key is made absolute first. In directory /work the key d/train gives the stem
    // /work/d/train.
    if (data_key.data[0] == '/') {
      stem = data_key;
    } else {
      MKIO::getcwd(stem);
      stem.concat("/");
      stem.concat(data_key.data);
    }
    string_t link;
    link.init(prefix ? prefix : "", fields[f].parms.protofile.text());
    string_t target = fields[f].parms.full_data_path(stem.data);
    MKIO::symlink(target.data, link.data);
  }
}

// ---------------------------------------------------------------- restriction

void VecData::restrict_examples_to_veclist(VecData& source, Mvec<int>& list, bool copy) {
  // The count follows the list, not the source: the list 7, 2 gives two samples, number 0 being
  // source's sample 7.
  sample_count = list.nitems;
  set_field_count(source.fields.nitems);
  for (int f = 0; f < source.fields.nitems; f++) fields[f].parms = source.fields[f].parms;
  for (int f = 0; f < source.fields.nitems; f++)
    fields[f].restrict_examples_to_veclist(source.fields[f].samples, list, copy);
}

void VecData::restrict_examples_to_veclist(VecData& source, bool copy) {
  // Here the source's line numbers serve as sample numbers, so each must be a valid position in
  // the source's fields.
  restrict_examples_to_veclist(source, source.line_numbers, copy);
}

// ---------------------------------------------------------------- transposition

void VecData::transpose_store(bool compact, bool force, bool renumber, bool steal,
                              tmul_method_t method) {
  for (int f = 0; f < fields.nitems; f++) {
    FieldData& field = fields[f];
    // An index over one sample or none is switched off in the field's parameters themselves, so
    // the setting remains off for later calls. With force the index is still built.
    if (sample_count <= 1) field.parms.transpose.value = false;
    if (!field.parms.transpose.value && !force) {
      field_multipliers(field, nullptr);
      continue;
    }
    Mvec<TableIdx> rows;
    if (line_numbers.nitems == 0) {
      // No line list: row i is sample i, and the multipliers cover the whole field. They can be
      // computed after a steal, because make_row copies the scale and takes only the index block.
      rows.set_nitems(field.nsamp);
      for (int i = 0; i < field.nsamp; i++) {
        check_index_order(field.samples[i]);
        make_row(rows[i], field.samples[i], steal);
      }
      field_multipliers(field, nullptr);
    } else if (!renumber) {
      rows.set_nitems(field.nsamp);
      for (int k = 0; k < line_numbers.nitems; k++) {
        int j = line_numbers[k];
        make_row(rows[j], field.samples[j], steal);
      }
      field_multipliers(field, &line_numbers);
    } else {
      rows.set_nitems(line_numbers.nitems);
      for (int k = 0; k < line_numbers.nitems; k++)
        make_row(rows[k], field.samples[line_numbers[k]], steal);
    }
    store_rows(field, rows, compact, method);
  }
}

void VecData::get_transposer(TransposerInt& out, bool steal) {
  out.set_nitems(fields.nitems);
  // Forced, so that every field has an index to view whatever its own transpose setting says.
  transpose_store(false, true, true, steal, static_cast<tmul_method_t>(1));
  for (int f = 0; f < fields.nitems; f++) {
    const TransposeMatrix<ElemIdx, TableIdx>& src = fields[f].transposer;
    TransposeMatrix<ElemIdx, TableIdx>& view = out[f];
    // The arrays are borrowed and only the scalars are copied. The result is therefore usable only
    // while this data set lives and its indexes are not rebuilt, which another transpose_store
    // would do.
    view.starts.borrow(src.starts);
    view.entries.borrow(src.entries);
    view.remap.borrow(src.remap);
    view.stored_features.borrow(src.stored_features);
    view.nrows = src.nrows;
    view.trivial = src.trivial;
    view.width = src.width;
  }
}

void VecData::transpose_info(const TableValIdx& sample, ActSampFieldList& out, double weight) {
  // The indexes are rebuilt on each call, from views, so the samples keep their storage.
  transpose_store(true, true, true, false, static_cast<tmul_method_t>(1));
  out.set_nitems(fields.nitems);
  for (int f = 0; f < fields.nitems; f++) fields[f].transposer.feat_info(sample, out[f], weight);
}

void VecData::transpose_store_ext(VecData& ext, const Mvec<int>& list, tmul_method_t method) {
  ext.fields.init(fields.nitems);
  for (int f = 0; f < fields.nitems; f++) {
    FieldData& s = fields[f];
    FieldData& d = ext.fields[f];
    // Only these three settings reach ext; its other field parameters stay as constructed.
    d.parms.input_handler = s.parms.input_handler;
    d.parms.norm.value = s.parms.norm.value;
    d.parms.transpose.value = s.parms.transpose.value;
    if (d.parms.transpose.value) {
      d.transposer.method = method;
      // An index that already has as many rows as the list is reused rather than rebuilt. Only the
      // counts are compared, so the list has to name the rows that index holds.
      if (s.transposer.nrows == list.nitems) {
        d.transposer.starts = s.transposer.starts;
        d.transposer.entries = s.transposer.entries;
        d.transposer.remap = s.transposer.remap;
        d.transposer.stored_features = s.transposer.stored_features;
        d.transposer.nrows = s.transposer.nrows;
        d.transposer.trivial = s.transposer.trivial;
        d.transposer.width = s.transposer.width;
      } else {
        Mvec<TableIdx> rows;
        // Rows stand at their sample numbers and unlisted ones are empty. They are made without
        // stealing, because ext goes on to borrow the same samples.
        rows.set_nitems(s.nsamp);
        for (int k = 0; k < list.nitems; k++) make_row(rows[list[k]], s.samples[list[k]], false);
        store_rows(d, rows, true, method);
      }
    }
    d.samples.borrow(s.samples);
    // Must follow the borrow, since the scales are read through d.samples.
    field_multipliers(d, &list);
  }
}

void VecData::transpose_remove_list(const TableIdx& removed) {
  for (int f = 0; f < fields.nitems; f++) {
    FieldData& field = fields[f];
    TableIdx features;
    for (int k = 0; k < removed.nitems; k++) {
      // The entries of removed are sample numbers. The union of the features of those samples
      // tells the index which features the removal touches.
      TableIdx sample(field.samples[removed[k].index]);
      features.merge(sample);
    }
    field.transposer.remove_list(removed, features);

    TableValIdx& m = field.multipliers;
    if (removed.nitems == 0 || m.nitems == 0) continue;
    TableValIdx old(m.sparse, m.binary);
    take_block(old, m);
    // take_block leaves this flag as it was; it is cleared because m now gets a block of its own.
    m.borrowed = false;
    // Makes room for the case that nothing is dropped. The loop counts the kept entries in
    // m.nitems, which take_block set to 0.
    m.resize(old.nitems);
    int r = 0;
    for (int i = 0; i < old.nitems;) {
      // Walks both lists in step, so both must ascend. Multipliers 1, 3, 5, 8 with 3, 4, 8
      // removed: 1 is kept, 3 is dropped, 4 has no multiplier and is skipped, 5 is kept, 8 is
      // dropped, leaving 1, 5.
      if (r < removed.nitems && old[i].index == removed[r].index) {
        i++;
        r++;
      } else if (r < removed.nitems && removed[r].index < old[i].index) {
        r++;
      } else {
        m.data[m.nitems++] = old[i++];
      }
    }
  }
}

// ---------------------------------------------------------------- field readers

DataFieldReaders::DataFieldReaders(const Mvec<FieldParmList>& parms, const char* stem) {
  readers.set_nitems(parms.nitems);
  for (int f = 0; f < parms.nitems; f++) {
    string_t path = parms[f].full_data_path(stem);
    readers[f].stream.force_open(path.data, "r", parms[f].zlib.value);
    // Points into the caller's parameter list, which is why that list must stay in place.
    readers[f].handler = &parms[f].input_handler;
  }
}

DataFieldReaders::~DataFieldReaders() {
  for (int f = 0; f < readers.nitems; f++) readers[f].stream.clean_close();
}

bool DataFieldReaders::load(Mvec<TableIdx>& sample) {
  // When the result is false, the entries of the fields that did read are still filled, so the
  // caller has to test the result before using the sample.
  sample.set_nitems(readers.nitems);
  bool all = true;
  for (int f = 0; f < readers.nitems; f++)
    if (!readers[f].handler->Read(readers[f].stream, sample[f], "field reader", 0)) all = false;
  return all;
}

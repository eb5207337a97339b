// MKdata_model.cpp: binary classifier loading, restriction and scoring.
// See MKdata_model.h.
#include "MKdata_model.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "MKutil_event.h"
#include "MKutil_parm.h"
#include "MKutil_sys.h"

// See MKdata_model.h.
void canonical_entries(const TableValIdx& in, TableValIdx& out) {
  out = in;
  if (!out.sparse || out.nitems < 2) return;
  bool ascending = true;
  for (int k = 1; k < out.nitems && ascending; k++)
    ascending = out.data[k - 1].index < out.data[k].index;
  if (ascending) return;
  std::stable_sort(out.data, out.data + out.nitems,
                   [](const ElemValIdx& a, const ElemValIdx& b) { return a.index < b.index; });
  int n = 0;
  for (int k = 0; k < out.nitems;) {
    double sum = 0;
    int index = out.data[k].index;
    for (; k < out.nitems && out.data[k].index == index; k++) sum += out.data[k].value;
    out.data[n].index = index;
    out.data[n].value = static_cast<float>(sum);
    n++;
  }
  out.nitems = n;
}

namespace {

const char* const kLoadLabel = "ClassifierModel::load_parms";

const char* text_of(const string_t& s) { return s.data ? s.data : ""; }

// Names compare as exact text; an unset name equals only an unset name.
bool same_name(const string_t& a, const char* b) {
  if (!a.data || !b) return !a.data && !b;
  return std::strcmp(a.data, b) == 0;
}

bool is_classifier_block(const AnyParmList& block) {
  return block.type && std::strcmp(block.type, "classifier") == 0;
}

// Vector type of a set without raising the unknown-type error, which
// belongs to the first real use of the set.
int peek_vec_type(const VecParmList& set) {
  return string2enum_lookup(set.type_names, set.vectype.value.data);
}

// The first place where the float weights that a classifier's sets add up
// to are not finite, though every number of the sets is: two entries of one
// index of a set (summed as canonical_entries sums them), or a weight set
// added to the sets of its field before it (as weights_of_sets adds them).
// Such a table would score infinite or not a number; a data error names the
// file and the set.  `types[i]` is set i's type (peek_vec_type); `reach[i]`
// bounds what any sum of its entries can reach (its count times its largest
// magnitude): sets and fields whose bounds stay below half the float range
// cannot overflow, whatever the rounding, and are not summed here (every set
// of a model, as a rule).
void check_summed_weights(const Mvec<VecParmList>& sets, const Mvec<int>& types, const Mvec<double>& reach,
                          const char* file, const char* cname) {
  constexpr double kSafe = FLT_MAX / 2;
  auto refuse = [&](const VecParmList& set, const char* what, int index, double value) {
    MKEvent::data_input_err("ClassifierModel::load_parms",
                            "%s: vector set %s of classifier %s %s %g at %d, which is not finite\n",
                            Quoted(file).c_str(), Quoted(set.refer_name()).c_str(), Quoted(cname).c_str(),
                            what, value, index);
  };
  auto first_not_finite = [](const TableValIdx& t) {
    for (int k = 0; k < t.nitems; k++)
      if (!std::isfinite(static_cast<double>(t.data[k].value))) return k;
    return -1;
  };
  auto summed = [](int type) { return type == VEC_WEIGHT || type == VEC_STUMP; };
  // Sets one by one; then whether a field of two or more sets may overflow.
  // The field numbers of the summed sets have been checked: from 0 to the
  // kernel's field count.
  int fields = 0;
  for (int i = 0; i < sets.nitems; i++) {
    if (summed(types[i]) && sets[i].field.value >= fields) fields = sets[i].field.value + 1;
  }
  Mvec<double> field_reach(fields);
  Mvec<int> field_sets(fields);
  for (int f = 0; f < fields; f++) {
    field_reach[f] = 0;
    field_sets[f] = 0;
  }
  bool field_at_risk = false;
  for (int i = 0; i < sets.nitems; i++) {
    const int f = sets[i].field.value;
    if (!summed(types[i]) || f < 0) continue;
    field_reach[f] += reach[i];
    field_at_risk = field_at_risk || (++field_sets[f] > 1 && field_reach[f] > kSafe);
    if (types[i] != VEC_WEIGHT || reach[i] <= kSafe) continue;
    TableValIdx entries;
    canonical_entries(sets[i].index_values, entries);
    const int k = first_not_finite(entries);
    if (k >= 0) refuse(sets[i], "has entries that add up to", entries.data[k].index, entries.data[k].value);
  }
  if (!field_at_risk) return;
  // The first set of a field adds up to its own entries, which the pass
  // above found finite: only a set after it can make the sum overflow.
  Mvec<TableValIdx> out;
  for (int i = 0; i < sets.nitems; i++) {
    const VecParmList& set = sets[i];
    const int type = types[i];
    const int f = set.field.value;
    if (!summed(type) || f < 0) continue;
    if (out.nitems <= f) out.set_nitems(f + 1);
    if (type == VEC_STUMP) {
      out[f] = set.index_values;
      out[f].sparse = false;
    } else {
      TableValIdx entries;
      canonical_entries(set.index_values, entries);
      out[f].incr(entries, 1.0);
      const int k = first_not_finite(out[f]);
      if (k >= 0) refuse(set, "adds up with the sets of its field before it to", out[f].data[k].index, out[f].data[k].value);
    }
  }
}

}  // namespace

// ---------------------------------------------------------------- loading

bool steal_parm(AnyParmListTable& table, ClassifierParmListIO& io, const char* name) {
  int i = classifier_block_index(table, name);
  if (i < 0) return false;
  io.load(table.blocks[i]);
  table.blocks[i].clear();
  return true;
}

void fetch_supvecs_parms(const AnyParmListTable& table, Mvec<VecParmList>& sets) {
  table.fetch_typed_parms(sets, nullptr);
}

int classifier_block_index(const AnyParmListTable& table, const char* name) {
  for (int i = 0; i < table.blocks.nitems; i++) {
    const AnyParmList& block = table.blocks[i];
    if (block.type && same_name(block.refer, name) && is_classifier_block(block)) return i;
  }
  return -1;
}

const char* classifier_vector_file(const AnyParmList& block, ParmStringTable& files) {
  // The entries as the classifier's parameters take them, in order: the
  // key's own table reads each "vecfile" entry.
  files.values.set_nitems(0);
  for (int i = 0; i < block.entries.nitems; i++) files.init(block.entries[i]);
  if (files.values.nitems == 0 || !files.values[0].data || !*files.values[0].data) return nullptr;
  return files.values[0].data;
}

bool classifier_block_indexes(const AnyParmListTable& table, const Mvec<const char*>& names,
                              Mvec<int>& at) {
  // A missing name takes the next classifier block, whatever its name.
  for (int i = 0; i < names.nitems; i++)
    if (!names[i]) return false;
  // The classifier blocks sorted by name, then by position; each name takes
  // the first block of its run that an earlier equal name did not take.
  struct Named {
    const char* refer;
    int index;
  };
  Mvec<Named> blocks;
  for (int i = 0; i < table.blocks.nitems; i++) {
    const AnyParmList& b = table.blocks[i];
    if (b.type && b.refer.data && is_classifier_block(b)) blocks.append() = Named{b.refer.data, i};
  }
  auto before = [](const Named& a, const Named& b) {
    int c = std::strcmp(a.refer, b.refer);
    return c < 0 || (c == 0 && a.index < b.index);
  };
  std::sort(blocks.data, blocks.data + blocks.nitems, before);
  Mvec<int> taken(blocks.nitems);  // per run start: blocks of the run already taken
  for (int k = 0; k < blocks.nitems; k++) taken[k] = 0;
  at.set_nitems(names.nitems);
  for (int i = 0; i < names.nitems; i++) {
    at[i] = -1;
    Named key{names[i], -1};
    const Named* first = std::lower_bound(blocks.data, blocks.data + blocks.nitems, key, before);
    int run = static_cast<int>(first - blocks.data);
    int k = run < blocks.nitems ? run + taken[run] : run;
    if (k < blocks.nitems && std::strcmp(blocks[k].refer, names[i]) == 0) {
      at[i] = blocks[k].index;
      taken[run]++;
    }
  }
  return true;
}

bool ClassifierModel::load_parms(AnyParmListTable& table, const char* name,
                                 Mvec<KernelParmList>& kernels) {
  int at = -1;
  if (name) {
    at = classifier_block_index(table, name);
  } else {
    for (int i = 0; i < table.blocks.nitems && at < 0; i++)
      if (is_classifier_block(table.blocks[i])) at = i;
  }
  return load_parms_at(table, at, name, kernels);
}

bool ClassifierModel::load_parms_at(AnyParmListTable& table, int at, const char* name,
                                    Mvec<KernelParmList>& kernels,
                                    const DirectoryFiles* vector_dir) {
  ClassifierParmListIO io(parms);
  if (at < 0) {
    if (name && MKEvent::verbose >= 2) MKEvent::trace("No classifier named %s\n", name);
    return false;
  }
  io.load(table.blocks[at]);
  table.blocks[at].clear();
  parms = static_cast<const ClassifierParmList&>(io);
  const char* cname = io.refer_name();
  const char* file = text_of(table.file_name);
  // A bias or output factor that is not finite makes every score it reaches
  // infinite or not a number.
  if (!std::isfinite(static_cast<double>(parms.bias.value)))
    MKEvent::data_input_err(kLoadLabel, "%s: classifier %s has the bias %g, which is not finite\n",
                            Quoted(file).c_str(), Quoted(cname).c_str(), static_cast<double>(parms.bias.value));
  for (int i = 0; i < parms.weights.values.nitems; i++)
    if (!std::isfinite(static_cast<double>(parms.weights.values[i])))
      MKEvent::data_input_err(kLoadLabel,
                              "%s: classifier %s has the weight %g, which is not finite\n", Quoted(file).c_str(),
                              Quoted(cname).c_str(), static_cast<double>(parms.weights.values[i]));

  const int n = io.get_nker();
  if (n == 0) {
    if (MKEvent::verbose >= 2) MKEvent::trace("Do not load %s as it is not initialized\n", Quoted(cname).c_str());
    if (!parms.trivial.value) {
      kernel = kernels.nitems > 0 ? &kernels[0] : nullptr;
      parms.set_nker(1);
    }
    return true;
  }
  // The refusals of the kernels are said once, with the line of the entry
  // at fault (a weight per kernel): the table still holds the text that the
  // cleared block viewed.
  string_t where;
  if (n > 1) {
    io.weights_place.prefix(where);
    MKEvent::user_input_err_once(kLoadLabel, "%sClassifier %s has %d kernels: not supported yet", where.data,
                                 Quoted(cname).c_str(), n);
  }

  const char* kname = io.first_kernel(file);
  kernel = nullptr;
  for (int k = 0; k < kernels.nitems && !kernel; k++)
    if (same_name(kernels[k].refer, io.kernels.values[0].data)) kernel = &kernels[k];
  if (!kernel) {
    io.kernels_place.prefix(where);
    MKEvent::user_input_err_once(kLoadLabel, "%sClassifier %s kernel %s is not defined", where.data,
                                 Quoted(cname).c_str(), Quoted(kname).c_str());
  }

  const char* vecfile = io.first_vecfile(file);
  if (!*vecfile) return true;
  vec_path.init(text_of(table.directory), vecfile);
  // The vector file is only read into the sets: its blocks stay views of
  // its text until the sets take their values.
  // A file of the plain form is read in one pass straight into the sets.
  ParmFileView vectors(vec_path.data, true, vector_dir);
  vec_sets.set_nitems(0);
  string_t bin_path;
  if (parms.binfile.empty()) {
    if (!VecParmList::load_plain_sets(vectors, vec_sets)) vectors.fetch_typed_parms(vec_sets, nullptr);
  } else {
    // The file's errors come before those of opening the binary file.
    vectors.get_blocks();
    bin_path.init(text_of(table.directory), parms.binfile.text());
    MKIO bin;
    bin.force_open(bin_path.data, "r", false);
    vectors.fetch_typed_parms(vec_sets, &bin, bin_path.data);
    bin.clean_close();
  }

  Mvec<int> types(vec_sets.nitems);
  Mvec<double> reach(vec_sets.nitems);
  for (int i = 0; i < vec_sets.nitems; i++) {
    VecParmList& set = vec_sets[i];
    // A weight or coefficient that is not finite makes every score it
    // reaches infinite or not a number.
    const TableValIdx& entries = set.index_values;
    // One pass without branches over the exponent bits; the numbers are
    // looked at one by one only when some number is not finite.  The same
    // pass finds the largest magnitude (a float's magnitude bits order as
    // the magnitudes do), which bounds the sums of the entries.
    uint32_t not_finite = 0;
    uint32_t largest = 0;
    for (int j = 0; j < entries.nitems; j++) {
      uint32_t bits;
      std::memcpy(&bits, &entries.data[j].value, sizeof bits);
      not_finite |= (bits & 0x7f800000u) == 0x7f800000u;
      const uint32_t magnitude = bits & 0x7fffffffu;
      largest = magnitude > largest ? magnitude : largest;
    }
    float top;
    std::memcpy(&top, &largest, sizeof top);
    reach[i] = static_cast<double>(top) * entries.nitems;
    for (int j = 0; not_finite && j < entries.nitems; j++)
      if (!std::isfinite(static_cast<double>(entries.data[j].value)))
        MKEvent::data_input_err(kLoadLabel,
                                "%s: vector set %s of classifier %s has the number %g at %d, "
                                "which is not finite\n",
                                Quoted(bin_path.data ? bin_path.data : text_of(vec_path)).c_str(),
                                Quoted(set.refer_name()).c_str(), Quoted(cname).c_str(),
                                static_cast<double>(entries.data[j].value),
                                entries.data[j].index);
    // The entries were read into room for every key of the block: the spare
    // room of the few named keys is not worth a copy.
    if (set.index_values.nalloc - set.index_values.nitems > 16) set.index_values.compress();
    types[i] = peek_vec_type(set);
    if (types[i] == VEC_WEIGHT || types[i] == VEC_STUMP) check_set_field(set, kLoadLabel);
  }
  check_summed_weights(vec_sets, types, reach, bin_path.data ? bin_path.data : text_of(vec_path), cname);
  if (MKEvent::verbose >= 3)
    for (int i = 0; i < vec_sets.nitems; i++)
      MKEvent::trace("%s: loaded a set of %d support vectors\n", cname,
                     vec_sets[i].index_values.nitems);
  return true;
}

void ClassifierModel::check_sample_fields(int nfields) const {
  if (!kernel) return;
  static const char* const label = "ClassifierModel::check_sample_fields";
  const char* kname = kernel->refer_name();
  const int need =
      kernel->single_field >= 0 ? kernel->single_field + 1 : kernel->field_weights.nitems;
  if (need > nfields)
    MKEvent::user_input_err(label,
                            "Classifier %s: kernel %s reads data field %d, but samples have %d "
                            "fields\n",
                            Quoted(name()).c_str(), Quoted(kname).c_str(), need - 1, nfields);
  if (kernel->restrict.value >= nfields)
    MKEvent::user_input_err(
        label, "Classifier %s: kernel %s restricts on data field %d, but samples have %d fields\n",
        Quoted(name()).c_str(), Quoted(kname).c_str(), kernel->restrict.value, nfields);
}

// ---------------------------------------------------------------- restriction

void ClassifierModel::restrict_support_vectors(VecData& data) {
  for (int i = 0; i < vec_sets.nitems; i++) {
    if (vec_sets[i].get_vec_type() != VEC_RESTRICT) continue;
    restriction.copy(vec_sets[i].index_values);
    restriction.sort_feat();
  }
  if (compute_weights()) {
    kernel_data.init(0);
    return;
  }
  kernel_data.set_nitems(vec_sets.nitems);
  for (int i = 0; i < vec_sets.nitems; i++) {
    VecParmList& set = vec_sets[i];
    if (set.get_vec_type() != VEC_SUPVEC) continue;
    KernelVecData& kd = kernel_data[i];
    const int n = set.index_values.nitems;
    Mvec<int> list(n);
    set.alphas.set_nitems(n);
    for (int j = 0; j < n; j++) {
      const ElemValIdx& e = set.index_values.data[j];
      if (e.index < 0 || e.index >= data.sample_count)
        MKEvent::user_input_err("ClassifierModel::restrict_support_vectors",
                                "%s: support vector %d of set %s of classifier %s is out of range "
                                "(the saved data hold %d samples)\n",
                                Quoted(text_of(vec_path)).c_str(), e.index, Quoted(set.refer_name()).c_str(),
                                Quoted(name()).c_str(),
                                data.sample_count);
      list[j] = e.index;
      set.alphas[j] = static_cast<double>(e.value);
    }
    set.index_values.sparse = false;
    kd.restrict_examples_to_veclist(data, list, true);
    kd.transpose_store(true, false, false, false, static_cast<tmul_method_t>(1));
    kd.kernel_parms = kernel;
    kd.compute_rknorms();
  }
}

void ClassifierModel::check_set_field(const VecParmList& set, const char* label) const {
  const int f = set.field.value;
  if (f < 0)
    MKEvent::user_input_err(label, "%s: vector set %s of classifier %s has the negative field number %d\n",
                            Quoted(text_of(vec_path)).c_str(), Quoted(set.refer_name()).c_str(),
                            Quoted(name()).c_str(), f);
  // The kernel's field weights are one per data field of the model.
  const int nfields = kernel ? kernel->field_weights.nitems : f + 1;
  if (f >= nfields)
    MKEvent::user_input_err(label,
                            "%s: vector set %s of classifier %s has the field number %d, but the "
                            "model has %d data fields\n",
                            Quoted(text_of(vec_path)).c_str(), Quoted(set.refer_name()).c_str(),
                            Quoted(name()).c_str(), f, nfields);
}

bool ClassifierModel::weights_of_sets(Mvec<TableValIdx>& out) const {
  for (int i = 0; i < vec_sets.nitems; i++) {
    int type = vec_sets[i].get_vec_type();
    if (type != VEC_WEIGHT && type != VEC_STUMP && type != VEC_RESTRICT) return false;
  }
  out.init(0);
  for (int i = 0; i < vec_sets.nitems; i++) {
    const VecParmList& set = vec_sets[i];
    const int type = set.get_vec_type();
    if (type == VEC_RESTRICT) continue;
    check_set_field(set, "ClassifierModel::compute_weights");
    const int f = set.field.value;
    if (out.nitems <= f) out.set_nitems(f + 1);
    if (type == VEC_WEIGHT) {
      TableValIdx entries;
      canonical_entries(set.index_values, entries);
      out[f].incr(entries, 1.0);
    } else {
      out[f] = set.index_values;
      out[f].sparse = false;
    }
  }
  // The weighted product reads one table per data field of the kernel.
  if (kernel && out.nitems > 0 && out.nitems < kernel->field_weights.nitems)
    out.set_nitems(kernel->field_weights.nitems);
  return true;
}

bool ClassifierModel::compute_weights() {
  // Built from scratch, so that a second call gives the same tables.
  return weights_of_sets(field_weights);
}

// ---------------------------------------------------------------- scoring

double ClassifierModel::remap(double s) const {
  return s * parms.weights.values[0] + parms.remap_bias();
}

bool ClassifierModel::test_samp_lin(const Mvec<TableIdx>& samp, double& score, bool remap_it) const {
  if (parms.get_nker() == 0) {
    if (parms.bias.value == kUnsetBias)
      score = kNoKernelOutput;
    else
      score = remap_it ? parms.bias.value : 0.0;
    return true;
  }
  if (field_weights.nitems == 0) return false;
  score += kernel->weight_prod(samp, field_weights);
  if (kernel->norm.value) score *= 1.0 / std::sqrt(kernel->compute_knorm(samp));
  if (remap_it) score = remap(score);
  return true;
}

double ClassifierModel::test_samp(const Mvec<TableIdx>& samp, bool remap_it) const {
  double s = 0;
  if (kernel && kernel->restrict.value >= 0) {
    const int r = kernel->restrict.value;
    if (r >= samp.nitems || !samp[r].overlap(restriction)) return kOutsideRestriction;
  }
  if (test_samp_lin(samp, s, remap_it)) return s;
  for (int i = 0; i < vec_sets.nitems; i++) {
    const VecParmList& set = vec_sets[i];
    if (set.get_vec_type() != VEC_SUPVEC) continue;
    TableValIdx line(true, false);
    kernel_data[i].set_kline(line, samp);
    s += line.dot_prod(set.alphas);
  }
  if (remap_it) s = remap(s);
  return s;
}

double ClassifierModel::test_poly2(const Mvec<TableIdx>& samp, const Mvec<TableVal>& dense,
                                   bool remap_it) const {
  double s = field_weights.nitems > 0 ? 2 * kernel->weight_prod(samp, field_weights) : 0.0;
  for (int i = 0; i < vec_sets.nitems; i++) {
    if (vec_sets[i].get_vec_type() != VEC_SUPVEC) continue;
    const KernelVecData& kd = kernel_data[i];
    for (int f = 0; f < kd.fields.nitems; f++)
      s += kd.kernel_parms->field_weights[f] * kd.fields[f].test_poly2(samp[f], dense[f]);
  }
  if (kernel->norm.value) s *= 1.0 / std::sqrt(kernel->compute_knorm(samp));
  if (remap_it) s = remap(s);
  return s;
}

double ClassifierModel::get_bias() const {
  return parms.bias.value == kUnsetBias ? kNoKernelOutput : parms.bias.value;
}

double ClassifierModel::wght_norm() const {
  if (kernel_data.nitems == 0) {
    // The linear form scores sum_f w_f c_f W_f . x_f (the single field's
    // c_j W_j . x_j): the weight vector in feature space is sqrt(w_f) W_f
    // field by field, over the sample's normalised field vectors c_f x_f
    // (a normalised kernel divides the sample's side only).  The tables
    // hold distinct indexes (or one value per feature when dense).
    if (!kernel || parms.get_nker() == 0) return 0;
    // A classifier loaded but not yet restricted has its weights in its
    // sets only: the norm is that of the tables restriction will build.
    Mvec<TableValIdx> built;
    const bool unrestricted = field_weights.nitems == 0 && vec_sets.nitems > 0;
    if (unrestricted && !weights_of_sets(built)) return 0;  // support vectors: their data is not loaded
    const Mvec<TableValIdx>& weights = unrestricted ? built : field_weights;
    auto squared = [&weights](int f) {
      double sum = 0;
      if (f < weights.nitems)
        for (int k = 0; k < weights[f].nitems; k++) {
          const double v = weights[f].data[k].value;
          sum += v * v;
        }
      return sum;
    };
    if (kernel->single_field >= 0) return squared(kernel->single_field);
    double total = 0;
    for (int f = 0; f < kernel->field_weights.nitems; f++)
      total += kernel->field_weights[f] * squared(f);
    return total;
  }
  double total = 0;
  Mvec<TableIdx> x;
  for (int i = 0; i < vec_sets.nitems; i++) {
    const VecParmList& set = vec_sets[i];
    MKEvent::trace(".");
    // Only the support-vector sets make the kernel form's weight vector
    // (a "restrict" set has no kernel data).
    if (set.get_vec_type() != VEC_SUPVEC || i >= kernel_data.nitems) continue;
    const KernelVecData& kd = kernel_data[i];
    double part = 0;
    for (int j = 0; j < set.index_values.nitems; j++) {
      kd.get_samp(j, x);
      TableValIdx line(true, false);
      kd.set_kline(line, x);
      part += set.index_values.dot_prod(line) * set.index_values.data[j].value;
    }
    total += part;
  }
  return total;
}

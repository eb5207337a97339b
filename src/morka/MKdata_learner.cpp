// MKdata_learner.cpp: the base behaviour of the learner interface.
// See MKdata_learner.h.
#include "MKdata_learner.h"

#include "MKutil_event.h"

namespace {

// A fresh vector set at the end of `sets` (an appended slot may hold what an
// earlier use left there).
VecParmList& new_set(Mvec<VecParmList>& sets) {
  VecParmList& s = sets.append();
  s = VecParmList();
  // The reference holds only until the next append, which may move the sets; GetWeights fills each
  // set before it asks for another.
  return s;
}

// out := the entries of t in sparse form: a sparse table as it is, of a dense
// one only the non-zero entries, each indexed by its position.
void sparse_entries(const TableValIdx& t, TableValIdx& out) {
  out.init(true, false);
  if (t.sparse) {
    // Entries that are already sparse keep their order, and explicit zeros among them stay.
    out.resize(t.nitems);
    for (int k = 0; k < t.nitems; k++) out.append() = t.data[k];
    return;
  }
  // The count comes first so that the table gets its room in one step. The dense values 0, 2.5, 0,
  // -1 count 2 and become the pairs 1:2.5 and 3:-1.
  int nonzero = 0;
  for (int k = 0; k < t.nitems; k++) nonzero += t.data[k].value != 0.0f;
  out.resize(nonzero);
  for (int k = 0; k < t.nitems; k++) {
    if (t.data[k].value == 0.0f) continue;
    ElemValIdx& e = out.append();
    e.index = k;
    e.value = t.data[k].value;
  }
}

}  // namespace

// With train_data null, InitData has to run before InitTransposeBias or GetWeights, which both
// dereference it.
Learner::Learner()
    : train_data(nullptr),
      has_data(false),
      test_data(nullptr),
      class_name(nullptr),
      nsamp(0),
      nfield(0),
      data_param(0.0),
      trained_bias(0.0) {}

Learner::~Learner() = default;

// The two counts are taken once, here: samples or fields added to the data afterwards do not reach
// nsamp and nfield.
void Learner::InitData(KernelVecData& data, double value) {
  train_data = &data;
  has_data = true;
  nsamp = data.sample_count;
  nfield = data.fields.nitems;
  data_param = value;
}

void Learner::InitTestData(VecData& data, Mvec<int>& l) {
  test_labels.borrow(l);
  test_data = &data;
}

// Only the pointer to the name is kept, so the text must live as long as class_name is read.
void Learner::InitClass(Mvec<int>& l, const char* name) {
  class_name = name;
  labels.borrow(l);
}

void Learner::InitOversampling(Mvec<double>& ratios) {
  oversample.borrow(ratios);
  // The sum serves the trace alone: ratios 1, 2 and 0.5 report 3 examples and 3.5 oversample.
  double sum = 0.0;
  for (int i = 0; i < ratios.nitems; i++) sum += ratios[i];
  MKEvent::trace("Using oversampling: %d actual examples, %g oversample\n", ratios.nitems, sum);
}

void Learner::GetRemap(ClassifierParmList& set) const {
  // A default-constructed set supplies the value that marks a bias as unset.
  if (!(set.bias.value == ClassifierParmList().bias.value)) return;
  // The classifier keeps its own name: models are saved under it, and
  // several trained classifiers must not all become "top".
  string_t name(set.refer);
  set.init_single_kernel();
  set.refer = name;
  set.bias.value = trained_bias;
}

void Learner::InitTransposeBias(bool with_bias) {
  if (train_data->is_normalized())
    MKEvent::user_input_err("Learner::FullTrain", "No normalization with this type of classifiers!");
  // Data bound to a list of lines have one row per listed line, otherwise one per sample; the bias
  // column must match that row count.
  const int rows = train_data->line_numbers.nitems != 0 ? train_data->line_numbers.nitems : nsamp;
  train_data->get_transposer(transposers, false);
  if (!with_bias) return;
  transposers.set_nitems(nfield + 1);
  Mvec<TableIdx> bias_rows(rows);
  for (int i = 0; i < rows; i++) {
    bias_rows[i].set_nitems(1);
    bias_rows[i][0].index = 0;
  }
  // The bias takes the slot after the data fields: with 3 fields they use 0 to 2 and the bias is
  // 3.
  transposers[nfield].store(bias_rows, false);
}

void Learner::SaveTrainingOutputs(Mvec<double>&) const {
  MKEvent::user_input_err("MaxentLearner::SaveTrainingOutputs", "not implemented yet");
}

void Learner::GetWeights(Mvec<VecParmList>& sets) const {
  const KerParmList& kernel = *train_data->kernel_parms;
  if (kernel.get_kernel_type() != KERNEL_LINEAR)
    MKEvent::user_input_err("Learner",
                            "This type of learner requires a linear kernel. Please verify your "
                            "morka.parm file\n");
  // The table's position is the field number stored in its set, so a field with an empty table
  // still gets a set.
  for (int f = 0; f < learned_weights.nitems; f++) {
    MKEvent::trace("Field %d: Produced %d weights\n", f, learned_weights[f].nitems);
    VecParmList& set = new_set(sets);
    sparse_entries(learned_weights[f], set.index_values);
    set.field.value = f;
    const FieldParmList& field = train_data->fields[f].parms;
    set.vectype.set(field.get_datatype(field.datatype.text()) == DATA_BSTUMP ? "stump" : "weight");
    set.refer.init("wght");
  }
  const int r = kernel.restrict.value;
  // A negative number means that the kernel restricts on no field.
  if (r < 0) return;
  const TableIdx& features = train_data->restriction;
  MKEvent::trace("Restriction along field %d to %d features\n", r, features.nitems);
  VecParmList& set = new_set(sets);
  set.index_values.init(true, false);
  set.index_values.resize(features.nitems);
  for (int k = 0; k < features.nitems; k++) {
    ElemValIdx& e = set.index_values.append();
    e.index = features[k].index;
    // The 1 is only a filler: scoring tests overlap with the indexes, and weights_of_sets skips
    // restrict sets.
    e.value = 1.0f;
  }
  set.field.value = r;
  set.vectype.set("restrict");
  set.refer.init("rfld");
}

// The labels are not read and no member changes.
int MultiLearner::MultiTrain(Mvec<int>&) {
  MKEvent::warn("Learner::SaveTrainingOutputs was not defined\n");
  return 1;
}

// None of the arguments is stored, so a derived class must bind the data itself.
void MultiLearner::InitDataMulti(KernelVecData&, Mvec<int>&, VecData&, TableValIdx&,
                                 ClassifierParmList&, const char*) {
  MKEvent::warn("Learner::SaveTrainingOutputs was not defined\n");
}

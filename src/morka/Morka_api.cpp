// Morka_api.cpp: the model facade.
#include "Morka_api.h"

#include <algorithm>
#include <cstring>

#include "MKutil_sys.h"

MorkaModelAPI::MorkaModelAPI() : priv(new MultiCategData), super(new MultiSuper) {}

MorkaModelAPI::~MorkaModelAPI() {
  delete priv;
  delete super;
}

void MorkaModelAPI::load_mdl_parms(const char* dir) {
  MKEvent::tracefile = stderr;
  string_t prefix;
  prefix.init(dir, "/");
  string_t file = prefix + "morka.parm";
  AnyParmListTable table;
  table.directory.init(prefix.data);
  table.load_parameter_table(file.data);
  super->init_categs(table);
  Mvec<const char*> names;
  super->get_classifier_names(names);
  priv->load_mdl_parms(table, names, true);
  // Every sample scored here has one field: a classifier that reads any
  // other one is a model error, not a read past the end of the sample.
  for (int m = 0; m < priv->models.nitems; m++) priv->models[m].check_sample_fields(1);
  super->set_classifier_strings(names);
}

const char* MorkaModelAPI::classifier_name(int i) const {
  if (i < 0 || i >= super->classifier_strings.nitems) return "";
  const string_t& s = super->classifier_strings[i];
  return s.data ? s.data : "";
}

void MorkaModelAPI::rank(double* outs, int* idxs) const {
  if (!idxs) return;
  int n = get_nfiers();
  Mvec<double> o(outs, n);
  Mvec<int> x(idxs, n);
  for (int i = 0; i < n; i++) idxs[i] = i;
  sort_double_down(o, x);
}

namespace {

// The one-field sample of a feature array: ascending and distinct, as the
// sample reader gives them (the products need that form).  The sample is
// kept from call to call so that scoring a line allocates nothing once its
// storage has grown; the scorers are not reentrant anyway.
Mvec<TableIdx>& feature_sample(const int* feats, int n) {
  static Mvec<TableIdx> samp;
  if (samp.nitems == 0) {
    samp.resize(1);
    samp.set_nitems(1);
  }
  TableIdx& field = samp[0];
  field.scale = 1.0f;
  field.sqnorm = 1.0f;
  field.stump = nullptr;
  field.set_nitems(n);
  for (int i = 0; i < n; i++) {
    if (feats[i] < 0) MKEvent::data_input_err("TableValIdx::sort_feat", "Negative index %d", feats[i]);
    field[i].index = feats[i];
  }
  auto before = [](const ElemIdx& a, const ElemIdx& b) { return a.index < b.index; };
  auto same = [](const ElemIdx& a, const ElemIdx& b) { return a.index == b.index; };
  std::sort(field.data, field.data + n, before);
  field.nitems = static_cast<int>(std::unique(field.data, field.data + n, same) - field.data);
  return samp;
}

}  // namespace

bool MorkaModelAPI::test_samp(const int* feats, int n, double* outs, int* idxs) const {
  Mvec<double> o(outs, get_nfiers());
  priv->test_samp(feature_sample(feats, n), o, SIGMOID_LOGISTIC);
  rank(outs, idxs);
  return true;
}

bool MorkaModelAPI::test_samp_nbest(const int* feats, int n, int nbest, double* outs,
                                    int* idxs) const {
  int k = nbest < get_nfiers() ? nbest : get_nfiers();
  priv->rank_samp(feature_sample(feats, n), SIGMOID_LOGISTIC, k, outs, idxs);
  return true;
}

bool MorkaModelAPI::test_io(MKIO io, double* outs, int* idxs) const {
  Mvec<double> o(outs, get_nfiers());
  bool read = priv->unifield_test_samp(io, o, SIGMOID_LOGISTIC);
  rank(outs, idxs);
  io.clean_close();
  return read;
}

bool MorkaModelAPI::test_samp(FILE* fp, double* outs, int* idxs) const {
  return test_io(MKIO(fp), outs, idxs);
}

bool MorkaModelAPI::test_samp(const char* text, double* outs, int* idxs) const {
  MKIO io;
  io.buf_open(text, static_cast<int>(std::strlen(text)) + 1);
  return test_io(io, outs, idxs);
}

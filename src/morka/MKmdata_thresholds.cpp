// MKmdata_thresholds.cpp: the classifier names of a parameter table, the
// shift of every classifier's decision point by a threshold file, and
// second-degree scoring.
//
// Threshold file: one line per classifier, in model order, holding the
// classifier's class name and a threshold t; the classifier's bias b
// becomes b - t, so that an old score equal to t becomes 0.  Lines after
// the last classifier are not read.
#include <cstring>

#include "MKmdata_api.h"

namespace {

const char* text_of(const string_t& s) { return s.data ? s.data : ""; }

}  // namespace

void MultiCategData::load_classifier_strings(AnyParmListTable& table, Mvec<string_t>& list) {
  const char* type = ClassifierParmListIO().type;
  for (int i = 0; i < table.blocks.nitems; i++) {
    AnyParmList& block = table.blocks[i];
    if (!block.type || std::strcmp(block.type, type) != 0) continue;
    ClassifierParmListIO set;
    set.load(block);
    block.clear();
    list.append().init(set.refer_name());
  }
}

void MultiCategData::shift_bias(const char* path, Mvec<string_t>& names) {
  static const char* const label = "shift_bias";
  MKIO io;
  io.force_open(path, "r", false);
  Mvec<string_t> words;
  for (int i = 0; i < models.nitems; i++) {
    if (!MKString::line2strings(io, words))
      MKEvent::user_input_err(label, "not enough lines in file %s", path);
    if (words.nitems != 2)
      MKEvent::user_input_err(label, "%s: lines must have class name and threshold", path);
    if (std::strcmp(text_of(words[0]), text_of(names[i])) != 0)
      MKEvent::user_input_err(label, "classes do not agree %s %s\n", text_of(names[i]),
                              text_of(words[0]));
    // An unset bias adds 0 to a classifier with kernels, so the shift starts
    // from 0 (1e37 less a threshold would stay the unset value and lose it);
    // one without kernels keeps its constant output.
    ClassifierParmList& p = models[i].parms;
    if (p.get_nker() > 0 || p.bias.value != kUnsetBias)
      p.bias.value = p.remap_bias() - MKString::atof(words[1].data);
  }
  io.clean_close();
  // The index road scores from start values taken from the biases.
  if (use_index) compute_starts();
}

// MKmult_posteriors.cpp: pooling one output per supervisor into one score
// per category, the posterior files of the training outputs, and writing
// the supervisors back into a parameter table.
//
// A supervisor's output x speaks for its positive category with x and, for
// a pair, for its negative category with the complement (1 - x for
// probabilities, -x for raw outputs).  Pooling is one pass over the
// supervisors; each file writer one pass over train_outs.
#include "MKmult_api.h"

namespace {

// Converts classifier outputs to category scores and writes them as text, one line per sample
// under a line of names. save_posteriors picks the writer, and both writers first go through
// posteriors_to_write, then check that the classifiers have equally many outputs. The category
// writer also sends each sample through pool1vs1. Entry k of train_outs belongs to supervisor k,
// so the two lists must keep the same order.
const char* const kOutputsLabel = "MultiSuper::save_decision_posteriors";

double written_output(double x, sigmoid_mode_t sigmoid) {
  return sigmoid == SIGMOID_LOGISTIC ? transform_output(x, SIGMOID_LOGISTIC) : x;
}

// A NaN output fails both comparisons and leaves the score as it was.
void pool_one(double& score, double x, pool1vs1_t how, double threshold) {
  if (how == POOL_VOTES) {
    if (x > threshold) score += 1;
  } else if (how == POOL_MINIMUM) {
    if (score > x) score = x;
  }
}

}  // namespace

void MultiSuper::pool1vs1(const Mvec<double>& outs, Mvec<double>& pooled, pool1vs1_t how,
                          sigmoid_mode_t sigmoid) const {
  // Each supervisor reads the output at its own position, so too few is an error; extra outputs at
  // the end are ignored.
  if (outs.nitems < supervisors.nitems)
    MKEvent::data_input_err("MultiSuper::pool1vs1", "%d outputs for %d classifiers\n", outs.nitems,
                            supervisors.nitems);
  // This is the point where x equals its complement. As votes need strictly more, a pair output of
  // exactly 0.5 (or 0 when raw) gives neither category a vote.
  const double threshold = sigmoid != SIGMOID_RAW ? 0.5 : 0.0;
  pooled.set_nitems(categs.nitems);
  // A category that no supervisor speaks for keeps this start value, 1e37 or 0.
  for (int c = 0; c < categs.nitems; c++) pooled[c] = how == POOL_MINIMUM ? 1e37 : 0.0;
  for (int i = 0; i < supervisors.nitems; i++) {
    const int p = supervisors[i].p.index;
    const int n = supervisors[i].n.index;
    if (p < 0 || p >= categs.nitems) continue;  // speaks for no category
    const double x = outs[i];
    pool_one(pooled[p], x, how, threshold);
    // One versus the rest ends here, since its negative side is no single category.
    if (n < 0 || n >= categs.nitems) continue;
    // For a pair with p = 0, n = 1 and probability 0.8, category 0 is offered 0.8 and category 1
    // about 0.2; by votes, only category 0 gains 1.
    const double y = sigmoid != SIGMOID_RAW ? 1 - x : 0 - x;
    pool_one(pooled[n], y, how, threshold);
  }
}

void MultiSuper::save_posteriors(ParmString file, output_format_t format,
                                 sigmoid_mode_t sigmoid) const {
  switch (format) {
    case OUTPUT_CATEGORIES:
      save_categ_posteriors(file, sigmoid);
      return;
    case OUTPUT_DECISIONS:
      save_decision_posteriors(file, sigmoid);
      return;
  }
  // Both cases return, so only a value outside the enum gets here.
  MKEvent::data_input_err("MultiSuperData::save__posteriors", "unknown output_format_t %d\n",
                          static_cast<int>(format));
}

bool MultiSuper::posteriors_to_write(const ParmString& file) const {
  // Having nothing to write is no error and ends quietly. A true result also guarantees that
  // train_outs[0] exists, which both writers read next.
  if (file.empty() || train_outs.nitems == 0) return false;
  if (train_outs.nitems != supervisors.nitems)
    MKEvent::data_input_err(kOutputsLabel, "Wrong number of outputs %d %d", train_outs.nitems,
                            supervisors.nitems);
  return true;
}

void MultiSuper::save_decision_posteriors(ParmString& file, sigmoid_mode_t sigmoid) const {
  if (!posteriors_to_write(file)) return;
  const int nsamp = train_outs[0].nitems;
  // Each line reads sample s from every classifier, so the lengths must agree. This is checked
  // before the file is opened, so a mismatch leaves the file untouched.
  for (int k = 1; k < train_outs.nitems; k++)
    if (train_outs[k].nitems != nsamp) {
      MKEvent::warn("save_decision_posteriors: variable number of outputs %d %d\n",
                    train_outs[k].nitems, nsamp);
      return;
    }
  MKIO io;
  io.force_open(file.text(), "w", false);
  MKEvent::warn("Saving train outputs in %s", file.text());
  for (int k = 0; k < supervisors.nitems; k++) io.fprintf("%s ", supervisors[k].display_text());
  io.fprintf("\n");
  // Outputs are held per classifier but written per sample, hence the sample loop outside.
  for (int s = 0; s < nsamp; s++) {
    for (int k = 0; k < train_outs.nitems; k++)
      io.fprintf("%g ", written_output(train_outs[k][s], sigmoid));
    io.fprintf("\n");
  }
  io.clean_close();
}

void MultiSuper::save_categ_posteriors(ParmString file, sigmoid_mode_t sigmoid) const {
  if (!posteriors_to_write(file)) return;
  const int nsamp = train_outs[0].nitems;
  for (int k = 1; k < train_outs.nitems; k++)
    if (train_outs[k].nitems != nsamp) {
      MKEvent::warn("save_decision_posteriors: variable number of outputs %d %d",
                    train_outs[k].nitems, nsamp);
      return;
    }
  MKIO io;
  io.force_open(file.text(), "w", false);
  MKEvent::warn("Saving train outputs in %s", file.text());
  for (int c = 0; c < categs.nitems; c++) io.fprintf("%s ", categs[c].data ? categs[c].data : "");
  io.fprintf("\n");
  // Both vectors are reused for all samples: v is overwritten in full and pool1vs1 resets pooled.
  // The size of v equals the number of supervisors, as posteriors_to_write has checked.
  Mvec<double> v(train_outs.nitems);
  Mvec<double> pooled;
  for (int s = 0; s < nsamp; s++) {
    // The outputs are transformed before pooling, because the complement is taken on the
    // transformed value.
    for (int k = 0; k < train_outs.nitems; k++) v[k] = written_output(train_outs[k][s], sigmoid);
    pool1vs1(v, pooled, POOL_MINIMUM, sigmoid);
    for (int c = 0; c < pooled.nitems; c++) io.fprintf("%g ", pooled[c]);
    io.fprintf("\n");
  }
  io.clean_close();
}

void MultiSuper::save_supervisors(AnyParmListTable& table) {
  // Serves only for its type text, so the heading can be written even when the list is empty.
  SupervisorParmList def(nullptr);
  table.fprintf("\n#List of %d parameters of type %s\n", supervisors.nitems, def.type);
  // The qualified name calls the base class save directly, without virtual dispatch.
  for (int i = 0; i < supervisors.nitems; i++) supervisors[i].ParmList::save(table);
  MKEvent::trace("Saved %d %s\n", supervisors.nitems, def.type);
}

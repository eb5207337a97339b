// MKdata_split.cpp: training and validation splits of a data set.
// See VecData::split in MKdata_io.h.
//
// Cost: one TableBase copy and one array handle per sample (no index list is
// copied), the sample arrays growing geometrically; the field sets are deep
// copied once per field.
#include "MKdata_io.h"
#include "MKutil_event.h"

namespace {

const char* const kSplitLabel = "VecData::split";

// The outputs are appended to: their arrays must be their own.
void check_owned(const VecData& out, const char* which) {
  bool borrowed = out.fields.borrowed;
  for (int f = 0; f < out.fields.nitems && !borrowed; f++)
    borrowed = out.fields[f].samples.borrowed;
  if (borrowed)
    MKEvent::user_input_err(kSplitLabel, "the %s data set views another one's samples\n", which);
}

// out's fields := copies of the field sets of `from`, field by field.
void take_field_sets(VecData& out, const VecData& from) {
  out.fields.set_nitems(from.fields.nitems);
  for (int f = 0; f < from.fields.nitems; f++) out.fields[f].parms = from.fields[f].parms;
}

void append_view(FieldData& to, const TableIdx& sample) { table_view(to.samples.append(), sample); }

void finish_fields(VecData& out, int nfields) {
  for (int f = 0; f < nfields; f++) out.fields[f].nsamp = out.sample_count;
  for (int f = 0; f < out.fields.nitems; f++)
    if (out.fields[f].multipliers.nitems == 0) field_multipliers(out.fields[f], nullptr);
}

}  // namespace

void VecData::split(VecData& source, VecData& selected_source, VecData& rest, VecData& selected,
                    int part, int nparts, int blocked) {
  const int n = source.sample_count;
  const int nfields = source.fields.nitems;
  if (nparts < 1)
    MKEvent::user_input_err(kSplitLabel, "cannot split data into %d parts\n", nparts);
  if (blocked && n < nparts)
    MKEvent::user_input_err(kSplitLabel, "cannot split %d samples into %d blocks\n", n, nparts);
  if (selected_source.fields.nitems < nfields)
    MKEvent::user_input_err(kSplitLabel,
                            "the selected samples have %d fields, the data set %d\n",
                            selected_source.fields.nitems, nfields);
  for (int f = 0; f < nfields; f++) {
    const int have = selected_source.fields[f].samples.nitems;
    if (source.fields[f].samples.nitems < n || have < n)
      MKEvent::user_input_err(kSplitLabel,
                              "field %d holds %d samples (%d selectable) for %d positions\n", f,
                              source.fields[f].samples.nitems, have, n);
  }
  check_owned(rest, "rest");
  check_owned(selected, "selected");

  take_field_sets(rest, source);
  take_field_sets(selected, selected_source);

  const int block = n / nparts;
  for (int i = 0; i < n; i++) {
    const int p = blocked ? i / block : i % nparts;
    if (p == part) {
      selected.sample_count++;
      for (int f = 0; f < nfields; f++)
        append_view(selected.fields[f], selected_source.fields[f].samples[i]);
    } else {
      rest.sample_count++;
      for (int f = 0; f < nfields; f++) append_view(rest.fields[f], source.fields[f].samples[i]);
    }
  }

  // The multipliers read every sample of a field, so the fields take their
  // new counts first.
  finish_fields(rest, nfields);
  finish_fields(selected, nfields);
  if (MKEvent::verbose > 1)
    MKEvent::trace("split data into two sets with %d and %d samples\n", rest.sample_count,
                   selected.sample_count);
}

// MKmult_api.cpp: supervisor parameter sets and the supervisor collection.
#include "MKmult_api.h"

#include <cstring>

#include "MKutil_sys.h"

// Turns "supervisor" blocks of a parameter table into supervisor objects and gives the rest of the
// model the names of its classifiers. In one supervisor, init_parm sorts keys into fields, and
// special_prepro derives the mode, the display name and, if needed, a classifier name from them.
// In the collection, init_categs fills the category and supervisor lists, which the name getters
// and set_classifier_strings then read. Supervisors, classifier names and display strings are
// matched by position alone, so the supervisor order must not change between those calls.
int SupervisorParmList::filecount = 0;

namespace {

// The new slot is reset, so nothing it held before shows through. Use the reference before the
// next append, which may move the elements.
ParmDescription& new_description(Mvec<ParmDescription>& out) {
  ParmDescription& d = out.append();
  d = ParmDescription();
  return d;
}

}  // namespace

SupervisorParmList::SupervisorParmList(Mvec<string_t>* categories)
    : ParmList("supervisor", "%s=",
               "Supervision of a binary classifier: what categories it discriminates, what errors "
               "are measured on training or validation data\n Supervises a single binary "
               "classifier, which in turn does all the computations."),
      p(categories, "p", PARM_BASIC_INPUT),
      n(categories, "n", PARM_EXPERT_INPUT),
      clf("", "clf", PARM_FILE_NAME),
      ntrain(0, "ntrain", PARM_TRACE_OUTPUT),
      niter(0, "niter", PARM_TRACE_OUTPUT),
      prior(0.0, "prior", PARM_TRACE_OUTPUT),
      bin_err(1.0, "bin-err", PARM_TRACE_OUTPUT),
      mode(0) {}

void SupervisorParmList::init_parm(const KeyValue& kv) {
  // The chain stops at the first field that accepts the key; only a key that all seven refuse
  // reaches the warning.
  if (p.init(kv) || n.init(kv) || clf.init(kv) || ntrain.init(kv) || niter.init(kv) ||
      prior.init(kv) || bin_err.init(kv))
    return;
  warn_no_parm(kv);
}

void SupervisorParmList::special_prepro() {
  // p is tested first, so a supervisor with n but no p still ends in mode 0 and its n plays no
  // part in the name. With p "a" and n "b" the result is mode 1 and "a#b"; with p alone, mode 2
  // and "a".
  if (p.index < 0) {
    display_name.init("");
    mode = 0;
  } else if (n.index < 0) {
    display_name.init(p.text());
    mode = 2;
  } else {
    mode = 1;
    MKString::stprintf(display_name, "%s%s%s", p.text(), "#", n.text());
  }
  // A classifier name that was given is kept and does not advance the counter. With filecount at
  // 3, an unnamed supervisor becomes "clf3" and the next unnamed one "clf4".
  if (clf.value.nitems > 0) return;
  MKString::stprintf(clf.value, "%s%d", "clf", filecount);
  filecount++;
}

int SupervisorParmList::store(AnyParmList& block, Mvec<ParmDescription>* d) const {
  // Each field is passed with its counterpart from a default-built holder, so the defaults live in
  // the constructor alone. Mode and display name are not stored, as special_prepro derives them
  // again.
  SupervisorParmList def(nullptr);
  store_parm(p, def.p, block, d);
  store_parm(n, def.n, block, d);
  store_parm(clf, def.clf, block, d);
  store_parm(ntrain, def.ntrain, block, d);
  store_parm(niter, def.niter, block, d);
  store_parm(bin_err, def.bin_err, block, d);
  store_parm(prior, def.prior, block, d);
  return 1;
}

void SupervisorParmList::build_description(Mvec<ParmDescription>& out) const {
  p.use_opt("Positive category",
            "This must the the same name as the one used in the label file",
            new_description(out));
  n.use_opt("Negative category",
            "Should only be specified for 1vs1 classification. When it is not specified, we "
            "assume that the discrimination is against all non-positive examples (1 versus "
            "others). ",
            new_description(out));
  clf.use_opt("Name of corresponding remapping classifier",
              "If not specified, this file prefix is automatically constructed as 'clfN' where N "
              "is a class counter",
              new_description(out));
  ntrain.use_opt("number of training samples", "", new_description(out));
  niter.use_opt("number of iterations",
                "When computed during the validation phase, this gives an idea of the training "
                "time on the full dataset",
                new_description(out));
  prior.use_opt("proportion of the positive class in the training data",
                "used as a prior probability", new_description(out));
  bin_err.use_opt("estimated binary error. ",
                  "Warning: if this is used as an input parameter, classifiers with binary error "
                  "larger that the prior of the smallest class will be rejected, as a classifier "
                  "with constant output",
                  new_description(out));
}

// ---------------------------------------------------------------- MultiSuper

bool MultiSuper::init_categs(AnyParmListTable& table) {
  categs.set_nitems(0);
  // Every supervisor adds its categories to the list: found by hashing, not
  // by a scan of all the categories so far.
  CategoryIndex index(&categs);
  // Set only when this call itself reserved more room than needed; otherwise the list is trimmed
  // at the end.
  bool whole_pages = false;
  {
    // Room for all the supervisors at once: the elements are large, and a
    // list grown by doubling would build and copy them several times over.
    // A list of a megabyte or more fills whole huge pages and keeps that
    // room: trimming it would copy it into fresh small pages.
    const char* type = SupervisorParmList(&categs).type;
    int count = 0;
    // A block may have a null type, so that is tested before strcmp.
    for (int i = 0; i < table.blocks.nitems; i++)
      if (table.blocks[i].type && std::strcmp(table.blocks[i].type, type) == 0) count++;
    const int need = supervisors.nitems + count;
    const int room = whole_huge_pages_room<SupervisorParmList>(need);
    if (supervisors.nalloc < room) {
      supervisors.resize(room);
      whole_pages = room > need;
    }
  }
  // The search resumes after the last block found, so the table is walked once in all. With
  // supervisor blocks at 0 and 2, the passes start at 0, 1 and 3, and the third finds nothing and
  // ends the loop.
  int from = 0;
  for (;;) {
    SupervisorParmList fresh(&categs);
    int found = -1;
    for (int i = from; i < table.blocks.nitems; i++) {
      const char* type = table.blocks[i].type;
      if (type && std::strcmp(type, fresh.type) == 0) {
        found = i;
        break;
      }
    }
    if (found < 0) break;
    // Loading must come before clear, which gives up the block's content; the list then gets its
    // own copy of the supervisor.
    fresh.load(table.blocks[found]);
    table.blocks[found].clear();
    supervisors.append() = fresh;
    from = found + 1;
  }
  if (!whole_pages) supervisors.compress();
  if (supervisors.nitems == 0) {
    MKEvent::trace("No classifiers: will look for classes in label files\n");
    return false;
  }
  if (MKEvent::verbose > 0) {
    MKEvent::trace("Initialized %d classifiers  for %d classes\n", supervisors.nitems,
                   categs.nitems);
    // The list in one piece: the trace stream is often unbuffered, and a
    // model of thousands of classes would write each name on its own.
    string_t line;
    // sizeof counts the prefix, the newline and the final null, 11 bytes; each name adds its
    // length and a space. Names "ab" and "c" need 11 + 3 + 2 = 16 bytes.
    size_t bytes = sizeof "Classes: \n";
    for (int i = 0; i < categs.nitems; i++) bytes += std::strlen(categs[i].data) + 1;
    line.fresize(static_cast<int>(bytes));
    line.init("Classes: ");
    for (int i = 0; i < categs.nitems; i++) {
      line.concat(categs[i].data);
      line.concat(" ");
    }
    line.concat("\n");
    // Printed through "%s", so that a percent sign in a category name is not read as a format.
    MKEvent::trace("%s", line.data);
  }
  return true;
}

void MultiSuper::get_classifier_names(Mvec<const char*>& names) const {
  names.set_nitems(supervisors.nitems);
  for (int i = 0; i < supervisors.nitems; i++) names[i] = supervisors[i].clf.text();
}

void MultiSuper::get_supervisor_names(Mvec<const char*>& names) const {
  names.set_nitems(supervisors.nitems);
  for (int i = 0; i < supervisors.nitems; i++) names[i] = supervisors[i].display_text();
}

void MultiSuper::set_classifier_strings(Mvec<const char*>& names) {
  classifier_strings.set_nitems(names.nitems);
  for (int i = 0; i < names.nitems; i++) {
    // With supervisors present, the texts in names are ignored and only their number counts: 3
    // names and 2 supervisors give two display names and one empty text.
    if (supervisors.nitems == 0)
      classifier_strings[i].init(names[i]);
    else
      classifier_strings[i].init(i < supervisors.nitems ? supervisors[i].display_text() : "");
  }
}

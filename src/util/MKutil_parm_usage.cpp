// MKutil_parm_usage.cpp: usage texts of parameter sets and their setting
// from the command line.  See MKutil_allparm.h.
#include <cstring>

#include "MKutil_allparm.h"

namespace {

const char* text_or_empty(const char* s) { return s ? s : ""; }

bool has_text(const char* s) { return s && *s; }

}  // namespace

// ---------------------------------------------------------------- usage lines

void ParmDescription::usage(const char* format) const {
  // The set's format is itself the format string and gets the key name as its one argument, so it
  // must hold exactly one string conversion.
  MKEvent::trace("\t");
  MKEvent::trace(format, text_or_empty(name));
  MKEvent::trace("\t%s=%s, def=%s\n", text_or_empty(short_help), text_or_empty(type_text),
                 text_or_empty(def_text.data));
}

void ParmList::list_usage(const Mvec<ParmDescription>& list, parm_import_t min) const {
  // Walks the categories from PARM_LIBRARY_NAME down to min, with one pass over the list for each,
  // so keys are grouped by category and keep their list order within a group.
  for (int c = PARM_LIBRARY_NAME; c >= static_cast<int>(min); c--)
    for (int i = 0; i < list.nitems; i++)
      if (list[i].impt == c) list[i].usage(format);
}

void ParmList::usage(parm_import_t min) const {
  MKEvent::trace("%s parameters\n", type);
  MKEvent::trace("--------------------------------\n");
  if (has_text(description)) MKEvent::trace("%s\n", description);
  Mvec<ParmDescription> list;
  build_description(list);
  list_usage(list, min);
  MKEvent::trace("\n");
}

// ---------------------------------------------------------------- AllParmList

AllParmList::~AllParmList() {
  // The list owns its sets: each pointer must come from new and appear once.
  for (int i = 0; i < nitems; i++) delete data[i];
}

ParmList* AllParmList::find_type(const char* t) const {
  for (int i = 0; i < nitems; i++)
    if (std::strcmp(data[i]->type, t) == 0) return data[i];
  return nullptr;
}

void AllParmList::usage(char** argv, const char* arguments, const char* comment,
                        parm_import_t min) const {
  MKEvent::warn("Invalid command line!\n\n");
  MKEvent::warn("Usage: %s", text_or_empty(argv[0]));
  MKEvent::warn(" [-opts] %s\n", text_or_empty(arguments));
  if (comment) MKEvent::warn("\n%s\n\n", comment);
  for (int i = 0; i < nitems; i++) data[i]->usage(min);
}

int AllParmList::parse(int argc, char** argv) {
  int k = 1;
  for (; k < argc && argv[k][0] == '-'; k++) {
    const char* arg = argv[k];
    // "-" alone has no option letter: its second character is the end of
    // the text, which must not select a set (nor be read past).
    const char letter = arg[1];
    ParmList* set = nullptr;
    // The first set whose type starts with the letter wins, so list order decides between types
    // sharing an initial.
    for (int i = 0; letter && i < nitems && !set; i++)
      if (data[i]->type[0] == letter) set = data[i];
    if (!set) {
      MKEvent::trace("Unrecognized option argv[%d]=%s\n", k, arg);
      // Options before the bad one stay applied, and special_prepro() has not run for any set.
      return -1;
    }
    // With "-Pabc=3" the letter P picks the set, and the key is "abc" with value "3"; "-Pabc"
    // gives "abc" the value "true".
    const char* text = arg + 2;
    KeyValue kv;
    if (!MKString::split_string(text, "=", kv.key, kv.value)) {
      kv.key.init(text);
      kv.value.init("true");
    }
    set->init_parm(kv);
  }
  // Runs once all options are in, also for sets that got none. The result k indexes the first
  // argument that is not an option, or equals argc.
  for (int i = 0; i < nitems; i++) data[i]->special_prepro();
  return k;
}

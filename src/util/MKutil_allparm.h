// MKutil_allparm.h: a program's parameter sets, set from the command line
// and documented as usage text or TeX.
//
// AllParmList is an Mvec of ParmList pointers in the order the program
// appended them; that order is the order of every operation.  It owns the
// sets and deletes every non-null entry when it goes.
//
// Command line: an option "-<letter><key>=<value>" sets a key of the first
// set whose type name begins with the letter, through the same init_parm road
// as a key of a parameter file.  The text after the letter is split at runs
// of "="; exactly two words are the key and the value, anything else is a key
// (its "=" kept) with the value "true":
//
//     AllParmList sets;
//     sets.append() = new KerParmList;
//     sets.append() = new FieldParmList;
//     // prog -kpow=3 -fnorm data.txt: pow := 3, norm := true, answer 3
//     int first = sets.parse(argc, argv);
//     if (first < 0) sets.usage(argv, "datafile", nullptr, PARM_BASIC_INPUT);
//
// Usage text: the header on the warning stream, then per set its type line,
// 32 dashes, its description and one line per documented key, grouped by
// import category from 13 down to the minimum asked for, on the trace stream
// (so the key lines show only at verbosity 1 and above).
//
// TeX: parm2tex writes the documentation of every set of one type; see
// ParmList::parm2tex and AnyParmListTable::instance2tex (MKutil_parm.h).
//
// Cost: parse is one scan of the set list per option; the usage and TeX
// writers build one description list per set.
#pragma once

#include "MKutil_parm.h"

class AllParmList : public Mvec<ParmList*> {
 public:
  AllParmList() = default;
  AllParmList(const AllParmList&) = delete;
  AllParmList& operator=(const AllParmList&) = delete;
  ~AllParmList();

  // Reads the options from argv[1] up to the first argument that does not
  // begin with "-", then runs every set's special_prepro.  Answers the index
  // of that argument (argc when all are options), or -1 at once, without any
  // special_prepro, when an option names no set ("-" alone included).
  int parse(int argc, char** argv);

  // The usage text of the program: argv[0] is its name, `arguments` tells
  // its other arguments, `comment` (may be null) is an extra paragraph, `min`
  // the lowest import category listed.
  void usage(char** argv, const char* arguments, const char* comment, parm_import_t min) const;

  // ParmList::parm2tex(io, c) of every set whose type name is `type`.
  void parm2tex(MKIO& io, const char* type, parm_import_t c) const;

  // The first set whose type name is `type`; null when none.
  ParmList* find_type(const char* type) const;
};

// TeX: one value text of a block, TeX's special characters escaped, followed
// by a reference to the block of the table that has the text as its refer
// name (when there is one), then a newline.
void subinstance(MKIO& io, const char* text, const AnyParmListTable& table);

// Helpers of the parameter-set tests: parameter text to blocks, sets to text.
#pragma once

#include <string>

#include "util_test_support.h"
#include "MKdata_parms.h"

// Reads parameter text through a scratch file and keeps the table.
class ParmSetTest : public MKEventGuard {
 protected:
  AnyParmListTable table;
  std::string dir;

  void SetUp() override {
    MKEventGuard::SetUp();
    dir = scratch_dir();
    ParmList::first_warn = true;
    FieldParmList::filecount = 0;
  }

  const AnyParmList& read(const std::string& text) {
    std::string path = dir + "/in" + std::to_string(table.blocks.nitems) + ".parm";
    write_file(path, text);
    table.load_parameter_table(path.c_str());
    return table.blocks[table.blocks.nitems - 1];
  }

  template <class Set>
  void load(Set& set, const std::string& text) {
    set.load(read(text));
  }

  // The set's compact block as ParmList::save writes it.
  std::string saved(const ParmList& set) {
    std::string path = dir + "/saved";
    MKIO io;
    io.force_open(path.c_str(), "w", false);
    set.save(io);
    io.clean_close();
    return read_file(path);
  }

  // Collects what the warnings of `body` write.
  template <class Body>
  std::string warnings(Body body) {
    std::string path = dir + "/warn";
    FILE* f = std::fopen(path.c_str(), "w");
    FILE* old = MKEvent::warnfile;
    MKEvent::warnfile = f;
    body();
    MKEvent::warnfile = old;
    std::fclose(f);
    return read_file(path);
  }
};

inline std::string user_error(const std::string& label, const std::string& message) {
  return label + ": " + message + "\nPlease verify first your input model and your data\n";
}

inline std::string data_error(const std::string& label, const std::string& message) {
  return label + ": " + message + "\nData Error: Please check your data!\n";
}

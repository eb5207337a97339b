/*
 * Checks how the driver decodes its options and how it runs its inputs. Decoding cases apply a few
 * changes to a copy of the default settings and compare it with a snapshot of the option globals,
 * while cases that end the run execute in a child process and are judged by exit status and the
 * start of standard error. The run tests swap the parsing phases for a recorder and send messages
 * to a temporary file, so each input's name, text and stream can be examined. Nearly everything
 * tested is global state, so a decoding call has to come first to bring the options back to their
 * defaults.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "for_semact.h"
#include "kdearley_main.h"
#include "kdsem_mngr.h"
#include "nbest.h"
#include "kderr.h"

namespace {

// Every option global, so that a case shows both what an option sets and
// that it sets nothing else.
struct Options {
  // Field order matters: current() and defaults both fill this struct by position, so a new field
  // must go at the same place in both lists, and also into operator== and operator<<.
  bool verbose, print_time, print_prod, no_semantics, parse_tree_number, default_semantics,
      parse_forest, tmp;
  // The table shows dag_kind as 1, 2, 4 or 8 for -dag, -udag, -sdag and -string, with 0 when none
  // is given. default_set combines two bits: -tl gives 1, -tu gives 2 and both together give 3.
  int dag_kind, default_set;
  // Held as strings so that two snapshots compare by text and not by pointer.
  std::string ciu, lciu, digits;
  // vto_s and vto_us are the whole seconds and the microseconds of one limit: "2.5" gives 2 and
  // 500000, and digits past the sixth are cut, so "1.1234567" gives 1 and 123456.
  int time_out, vto_s, vto_us;
  bool tagged_dag, tagged_sdag;
  int crs;
  bool dsa;
  int mis;
  // A field left out of this comparison could be changed by the wrong option without failing a
  // case.
  bool operator==(const Options& o) const {
    return verbose == o.verbose && print_time == o.print_time && print_prod == o.print_prod &&
           no_semantics == o.no_semantics && parse_tree_number == o.parse_tree_number &&
           default_semantics == o.default_semantics && parse_forest == o.parse_forest &&
           tmp == o.tmp && dag_kind == o.dag_kind && default_set == o.default_set && ciu == o.ciu &&
           lciu == o.lciu && digits == o.digits && time_out == o.time_out && vto_s == o.vto_s &&
           vto_us == o.vto_us && tagged_dag == o.tagged_dag && tagged_sdag == o.tagged_sdag &&
           crs == o.crs && dsa == o.dsa && mis == o.mis;
  }
};

// GoogleTest finds this operator through the type's namespace and uses it to print both sides of a
// mismatch; without it a failure would show only raw bytes.
std::ostream& operator<<(std::ostream& os, const Options& o) {
  return os << "v" << o.verbose << " t" << o.print_time << " pp" << o.print_prod << " ns"
            << o.no_semantics << " ptn" << o.parse_tree_number << " ds" << o.default_semantics
            << " pf" << o.parse_forest << " tmp" << o.tmp << " kind " << o.dag_kind << " set "
            << o.default_set << " Uw " << o.ciu << " uw " << o.lciu << " digits " << o.digits
            << " to " << o.time_out << " vto " << o.vto_s << "." << o.vto_us << " td"
            << o.tagged_dag << " pos" << o.tagged_sdag << " crs " << o.crs << " dsa" << o.dsa
            << " mis " << o.mis;
}

// Takes the snapshot by copying every global at the moment of the call, so it must run after the
// decoding it is meant to observe. A null digits_name_ptr becomes the text "<null>", since a
// std::string may not be built from a null pointer.
Options current() {
  return {kdverbosep,          is_print_time,
          is_print_prod,       is_no_semantics,
          is_parse_tree_number, is_default_semantics,
          is_parse_forest,     tmp_file_for_stdin,
          dag_kind,            default_set,
          ciu_name_ptr,        lciu_name_ptr,
          digits_name_ptr ? digits_name_ptr : "<null>",
          time_out,            vtime_out_s,
          vtime_out_us,        is_tagged_dag,
          is_tagged_sdag,      IS_CHECK_RHS_SEQUENCES,
          IS_DYNAMIC_SET_AUTOMATON, maximum_input_size};
}

// The module manager turns the forest on when it registers.
const Options defaults = {false, true, false, false, false, true, true, false, 0, 0,
                          "__ANY__", "__ANY__", "<null>", 0, 0, 0, false, false, 0, false, -1};

// Builds an argv as main would receive it, with a program name at index 0 and a closing null
// pointer. The size is therefore argc + 1: for {"-to", "12"} it is 4 and argc is 3. The vector
// must outlive the call that reads its data(), and the strings are literals, so nobody may write
// through the pointers.
std::vector<char*> make_argv(const std::vector<const char*>& args) {
  std::vector<char*> argv{const_cast<char*>("parser")};
  for (const char* a : args) argv.push_back(const_cast<char*>(a));
  argv.push_back(nullptr);
  return argv;
}

// Matches a death test's standard error that begins with `prefix`.
class StartsWith : public testing::MatcherInterface<const std::string&> {
 public:
  explicit StartsWith(std::string prefix) : prefix_(std::move(prefix)) {}
  bool MatchAndExplain(const std::string& s, testing::MatchResultListener*) const override {
    // compare() clamps the length to what the text holds, so output shorter than the prefix simply
    // fails to match. An empty prefix matches any output.
    return s.compare(0, prefix_.size(), prefix_) == 0;
  }
  void DescribeTo(std::ostream* os) const override { *os << "starts with \"" << prefix_ << "\""; }

 private:
  std::string prefix_;
};

// MakeMatcher takes ownership of the new object, so no delete is needed.
testing::Matcher<const std::string&> starts_with(const std::string& prefix) {
  return testing::MakeMatcher(new StartsWith(prefix));
}

// A case has one of two shapes: with status 0, expect and first_file are checked; with any other
// status, only status and message are.
struct OptionCase {
  std::vector<const char*> args;
  // Null in the cases that end the run, so it may be called only when status is 0.
  std::function<void(Options&)> expect;  // changes from the defaults
  // An index into argv, where the program name is 0: for {"-", "f"} the first file is at 2.
  int first_file;                        // -1: argc (standard input)
  int status = 0;                        // non-zero: the run ends with it
  std::string message = "";              // ... and standard error begins so
};

const char* const ME = "kdearley_main: ";
// The name passed here is the long form without its dash, because the message is the same whether
// the user typed -to or -time_out.
std::string integer_missing(const char* name) {
  return std::string(ME) + "an integer number must follow the \"" + name + "\" option;\n";
}
std::string word_missing(const char* name) {
  return std::string(ME) + "a word must follow the \"" + name + "\" option;\n";
}
std::string number_missing(const char* name) {
  return std::string(ME) + "a number (digits[.digits]) must follow the \"" + name + "\" option;\n";
}

// All cases share one process, so the table also proves that each decoding starts afresh: what
// "-v" sets in one case must be gone in the next.
TEST(DriverOptions, Table) {
  kdtty_is_stderr = true;
  // Options within a case act from left to right and a later one can undo an earlier one, as in
  // "-v", "-nv". A repeated -vto must replace both parts: after "1.5" then "2" the microseconds
  // are 0 again, not 500000.
  const std::vector<OptionCase> cases = {
      {{}, [](Options&) {}, -1},
      {{"-v"}, [](Options& o) { o.verbose = true; }, -1},
      {{"-verbose"}, [](Options& o) { o.verbose = true; }, -1},
      {{"-v", "-nv"}, [](Options&) {}, -1},
      {{"-v", "-noverbose"}, [](Options&) {}, -1},
      {{"-ns"}, [](Options& o) { o.no_semantics = true, o.default_semantics = false; }, -1},
      {{"-no_semantics"}, [](Options& o) { o.no_semantics = true, o.default_semantics = false; }, -1},
      {{"-ns", "-ds"}, [](Options&) {}, -1},
      {{"-ptn", "-default_semantics"}, [](Options& o) { o.parse_forest = true; }, -1},
      {{"-ptn"},
       [](Options& o) { o.parse_tree_number = o.parse_forest = true, o.default_semantics = false; },
       -1},
      {{"-parse_tree_number"},
       [](Options& o) { o.parse_tree_number = o.parse_forest = true, o.default_semantics = false; },
       -1},
      {{"-nt"}, [](Options& o) { o.print_time = false; }, -1},
      {{"-no_time", "-t"}, [](Options&) {}, -1},
      {{"-nt", "-time"}, [](Options&) {}, -1},
      {{"-pp"}, [](Options& o) { o.print_prod = true; }, -1},
      {{"-print_prod"}, [](Options& o) { o.print_prod = true; }, -1},
      {{"-tl"}, [](Options& o) { o.default_set = 1; }, -1},
      {{"-try_lower", "-try_upper"}, [](Options& o) { o.default_set = 3; }, -1},
      {{"-tu"}, [](Options& o) { o.default_set = 2; }, -1},
      {{"-Uw", "UNK", "-uw", "unk", "-digits", "NUM"},
       [](Options& o) { o.ciu = "UNK", o.lciu = "unk", o.digits = "NUM"; }, -1},
      {{"-pf"}, [](Options& o) { o.parse_forest = true; }, -1},
      {{"-parse_forest"}, [](Options& o) { o.parse_forest = true; }, -1},
      {{"-to", "12"}, [](Options& o) { o.time_out = 12; }, -1},
      // A limit that is not a number is refused, not taken as no limit.
      {{"-time_out", "abc"}, nullptr, 0, 6, std::string(ME) + "\"abc\" must be a number (digits);\n"},
      {{"-mis", "abc"}, nullptr, 0, 6, std::string(ME) + "\"abc\" must be a number ([-]digits);\n"},
      {{"-crs", "2x"}, nullptr, 0, 6, std::string(ME) + "\"2x\" must be a number ([-]digits);\n"},
      {{"-to", "99999999999"}, nullptr, 0, 6, std::string(ME) + "\"99999999999\" must be a number from 0 to 2147483647;\n"},
      {{"-mis", "-1"}, [](Options& o) { o.mis = -1; }, -1},
      // -1 means no bound (-mis) or passes until nothing changes (-crs);
      // below it, and past the int range, a number is refused with the range.
      {{"-mis", "2147483647", "-crs", "2147483647"}, [](Options& o) { o.mis = o.crs = 2147483647; }, -1},
      {{"-mis", "-2"}, nullptr, 0, 6, std::string(ME) + "\"-2\" must be a number from -1 to 2147483647;\n"},
      {{"-crs", "-5"}, nullptr, 0, 6, std::string(ME) + "\"-5\" must be a number from -1 to 2147483647;\n"},
      {{"-mis", "2147483648"}, nullptr, 0, 6,
       std::string(ME) + "\"2147483648\" must be a number from -1 to 2147483647;\n"},
      {{"-crs", "-99999999999999999999"}, nullptr, 0, 6,
       std::string(ME) + "\"-99999999999999999999\" must be a number from -1 to 2147483647;\n"},
      // Seconds past the int range are refused with the range, not wrapped
      // (to 1 second); a malformed number past it is told as malformed.
      {{"-vto", "4294967297"}, nullptr, 0, 6, std::string(ME) + "\"4294967297\" must be a number from 0 to 2147483647;\n"},
      {{"-vto", "99999999999.25"}, nullptr, 0, 6,
       std::string(ME) + "\"99999999999.25\" must be a number from 0 to 2147483647;\n"},
      {{"-vto", "99999999999.2x"}, nullptr, 0, 6,
       std::string(ME) + "\"99999999999.2x\" must be a number (digits[.digits]);\n"},
      {{"-vto", "2147483647.5"}, [](Options& o) { o.vto_s = 2147483647, o.vto_us = 500000; }, -1},
      {{"-vto", "2.5"}, [](Options& o) { o.vto_s = 2, o.vto_us = 500000; }, -1},
      {{"-virtual_time_out", "1.1234567"}, [](Options& o) { o.vto_s = 1, o.vto_us = 123456; }, -1},
      {{"-vto", "7"}, [](Options& o) { o.vto_s = 7; }, -1},
      {{"-vto", "1.5", "-vto", "2"}, [](Options& o) { o.vto_s = 2; }, -1},
      {{"-vto", "3x"}, nullptr, 0, 6, std::string(ME) + "\"3x\" must be a number (digits[.digits]);\n"},
      {{"-vto", "1.2.3"}, nullptr, 0, 6, std::string(ME) + "\"1.2.3\" must be a number (digits[.digits]);\n"},
      {{"-td", "-pos"}, [](Options& o) { o.tagged_dag = o.tagged_sdag = true; }, -1},
      {{"-tagged_dag", "-tagged_sdag"}, [](Options& o) { o.tagged_dag = o.tagged_sdag = true; }, -1},
      {{"-dag"}, [](Options& o) { o.dag_kind = 1; }, -1},
      {{"-udag"}, [](Options& o) { o.dag_kind = 2; }, -1},
      {{"-sdag"}, [](Options& o) { o.dag_kind = 4; }, -1},
      {{"-string"}, [](Options& o) { o.dag_kind = 8; }, -1},
      {{"-crs", "3", "-dsa"}, [](Options& o) { o.crs = 3, o.dsa = true; }, -1},
      {{"-check_rhs_sequences", "-1", "-dynamic_set_automaton"},
       [](Options& o) { o.crs = -1, o.dsa = true; }, -1},
      {{"-mis", "100"}, [](Options& o) { o.mis = 100; }, -1},
      {{"-max_input_size", "7"}, [](Options& o) { o.mis = 7; }, -1},
      {{"-tmp"}, [](Options& o) { o.tmp = true; }, -1},
      {{"-tmp_file_for_stdin"}, [](Options& o) { o.tmp = true; }, -1},
      // Standard input or files.
      {{"-"}, [](Options&) {}, -1},
      {{"-stdin"}, [](Options&) {}, -1},
      {{"-", "f"}, [](Options&) {}, 2},
      {{"-stdin", "f", "g"}, [](Options&) {}, 2},
      {{"f", "-v"}, [](Options&) {}, 1},  // options stop at the first file
      {{""}, [](Options&) {}, 1},         // an empty argument is a file name
      // -ns and -ptn are seen even after the file names.
      {{"f", "-ns"}, [](Options& o) { o.no_semantics = true, o.default_semantics = false; }, 1},
      {{"f", "-ptn"},
       [](Options& o) { o.parse_tree_number = o.parse_forest = true, o.default_semantics = false; },
       1},
      {{"-ds", "f", "-ns"}, [](Options&) {}, 2},  // the decoded -ds comes later
      // Missing arguments name the long form of the option.
      {{"-to"}, nullptr, 0, 6, integer_missing("time_out")},
      {{"-time_out"}, nullptr, 0, 6, integer_missing("time_out")},
      {{"-crs"}, nullptr, 0, 6, integer_missing("check_rhs_sequences")},
      {{"-mis"}, nullptr, 0, 6, integer_missing("max_input_size")},
      {{"-vto"}, nullptr, 0, 6, number_missing("virtual_time_out")},
      {{"-Uw"}, nullptr, 0, 6, word_missing("Uw")},
      {{"-uw"}, nullptr, 0, 6, word_missing("uw")},
      {{"-v", "-digits"}, nullptr, 0, 6, word_missing("digits")},
      // Help and unknown options end with the usage and status 3; files
      // named after --help are not read.
      {{"--help"}, nullptr, 0, 3, "Usage:\tvesk_output, nbest_semact, output_semact [options] [files]\n"},
      {{"--help", "no/such/file"}, nullptr, 0, 3, "Usage:\tvesk_output, nbest_semact, output_semact [options] [files]\n"},
      {{"-help"}, nullptr, 0, 3, std::string(ME) + "unknown option \"-help\".\nUsage:\t"},
      {{"-x", "f"}, nullptr, 0, 3, std::string(ME) + "unknown option \"-x\".\nUsage:\t"},
      {{"--"}, nullptr, 0, 3, std::string(ME) + "unknown option \"--\".\nUsage:\t"},
  };
  for (const OptionCase& c : cases) {
    std::string line;
    // The quotes keep an empty argument visible in the trace, as ''.
    for (const char* a : c.args) line += std::string(" '") + a + "'";
    SCOPED_TRACE("parser" + line);
    std::vector<char*> argv = make_argv(c.args);
    // Leaves out the closing null pointer, which argc does not count.
    int argc = static_cast<int>(argv.size()) - 1;
    if (c.status != 0) {
      // The statement runs in a child process, so its exit and its change to kdstderr do not reach
      // the later cases. Messages have to go to the real stderr there, because that is the stream
      // the matcher is given.
      EXPECT_EXIT(
          {
            kdstderr = stderr;
            kdearley_main(argc, argv.data());
          },
          testing::ExitedWithCode(c.status), starts_with(c.message));
      // Going on would call the empty expect, which throws.
      continue;
    }
    // Returns the index of the first file name, or argc when there is none and standard input is
    // to be read.
    int first = kdearley_options(argc, argv.data());
    EXPECT_EQ(first, c.first_file < 0 ? argc : c.first_file);
    // A fresh copy for each case, so that one case's changes do not add to the next one's
    // expectation.
    Options want = defaults;
    c.expect(want);
    // Comparing the whole snapshot catches an option that sets its own global correctly but
    // disturbs another.
    EXPECT_EQ(current(), want);
  }
}

// Kinds are small integers: 0 for an unknown option, 27 for a file name, and a negative number for
// a form that switches something off, such as -5 for "-nt". The texts are long forms without the
// dash, and a number outside the table gives an empty string, not null.
TEST(DriverOptions, KindsAndTexts) {
  EXPECT_EQ(option_get_kind("file"), 27);
  EXPECT_EQ(option_get_kind("-"), 6);
  EXPECT_EQ(option_get_kind("--help"), 8);
  EXPECT_EQ(option_get_kind("-help"), 0);
  EXPECT_EQ(option_get_kind("-nt"), -5);
  EXPECT_EQ(option_get_kind("-nv"), -1);
  EXPECT_EQ(option_get_kind("-V"), 0);
  EXPECT_STREQ(option_get_text(15), "time_out");
  EXPECT_STREQ(option_get_text(26), "tmp_file_for_stdin");
  EXPECT_STREQ(option_get_text(11), "Uw");
  EXPECT_STREQ(option_get_text(99), "");
}

// Options the driver does not know go to the module manager: "-m <map>"
// is taken; a lone "-m" is refused, and the refusal names the option
// although the decoder left the index past the last argument.
TEST(DriverOptions, ModuleDecoderTakesOrRefusesOptions) {
  kdtty_is_stderr = true;
  std::vector<char*> argv = make_argv({"-m", "nu", "-n", "3", "-v", "f"});
  // "f" is at index 6 of the 7 arguments. Placing -v after the module options shows that the
  // driver resumes its own decoding once the module manager has consumed an option and its value.
  EXPECT_EQ(kdearley_options(7, argv.data()), 6);
  EXPECT_TRUE(kdverbosep);
  EXPECT_STREQ(map_spec, "nu");
  EXPECT_EQ(get_nbest(), 3);
  std::vector<char*> lone = make_argv({"-v", "-m"});
  // Both messages are expected in this order: the module manager explains what is missing, then
  // the driver reports the option as unknown. The status is therefore 3, not the 6 given when one
  // of the driver's own options lacks its argument.
  EXPECT_EXIT(
      {
        kdstderr = stderr;
        kdearley_main(3, lone.data());
      },
      testing::ExitedWithCode(3),
      starts_with("kdsem_mngr: a map specification string must follow the \"map\" option;\n"
                  "kdearley_main: unknown option \"-m\".\nUsage:\t"));
}

// Isolates a run: messages are captured, the phases are replaced by the recorder, and temporary
// inputs are deleted afterwards.
class DriverRun : public ::testing::Test {
 protected:
  void SetUp() override {
    kdtty_is_stderr = true;
    saved_ = kdstderr;
    kdstderr = tmpfile();
    // An argument list with only the program name puts every option back to its default, so a test
    // may then set single globals directly.
    char* argv[] = {const_cast<char*>("parser"), nullptr};
    kdearley_options(1, argv);
    // Both streams share one file, so printed() sees what is written to either.
    kdtty = kdstderr;
    // The exit status is derived from these counts, so messages from an earlier test must not
    // remain in them.
    kderrmngr = {};
    seen_.clear();
    saved_phases_ = earley_run_phases;
    // The hook is a plain function pointer and cannot carry an object, which is why record_input
    // and seen_ are static.
    earley_run_phases = record_input;
  }
  void TearDown() override {
    earley_run_phases = saved_phases_;
    // Must come before kdstderr is restored, or the saved stream would be closed in place of the
    // temporary one.
    fclose(kdstderr);
    kdstderr = saved_;
    for (const std::string& f : files_) remove(f.c_str());
  }
  // Writes the text to a new temporary file and returns its name; TearDown removes it. The text
  // must not contain a null character, since fputs stops there.
  std::string file(const std::string& text) {
    // A writable array, because mkstemp replaces the X characters in place with the unique part of
    // the name.
    char name[] = "/tmp/kdearley_run_XXXXXX";
    int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    FILE* f = fdopen(fd, "w");
    fputs(text.c_str(), f);
    // Also closes fd, which fdopen handed over to the stream, and flushes the text so that the run
    // can read it.
    fclose(f);
    files_.push_back(name);
    return name;
  }
  // Returns everything captured since SetUp, not just what is new since the last call. Reading
  // ends at the end of the file, so later messages are still appended.
  std::string printed() {
    fflush(kdstderr);
    rewind(kdstderr);
    std::string s;
    // c is an int so that a byte of value 255 is not mistaken for EOF.
    for (int c; (c = getc(kdstderr)) != EOF;) s += static_cast<char>(c);
    return s;
  }
  // What the scanner phases would read: the name and the whole input.
  static void record_input(FILE* input, const char* name) {
    // Reads to the end of the stream, so a character that the driver looked at and failed to put
    // back would show up as missing text. The name must not be null because a std::string is made
    // from it; for standard input it is empty.
    std::string text;
    for (int c; (c = getc(input)) != EOF;) text += static_cast<char>(c);
    seen_.push_back({name, text, input == stdin});
  }
  struct Seen {
    std::string name, text;
    bool is_stdin;
  };
  // Shared by all tests of the fixture, hence cleared in SetUp.
  static std::vector<Seen> seen_;
  FILE* saved_ = nullptr;
  void (*saved_phases_)(FILE*, const char*) = nullptr;
  std::vector<std::string> files_;
};
std::vector<DriverRun::Seen> DriverRun::seen_;

// With no kind forced, a first character of '#' or a digit selects 2, and a letter or an empty
// input selects 1. A kind already set, such as 4 or 8, is kept whatever the text looks like.
TEST_F(DriverRun, FirstCharacterChoosesTheKindOnce) {
  struct Case {
    int forced;
    const char* first_text;
    int kind;
  } cases[] = {{0, "##DAG BEGIN\n", 2}, {0, "1 t1 2\n", 2}, {0, "t1 t2\n", 1},
               {0, "", 1},              {4, "##SDAG\n", 4}, {8, "t1", 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first_text);
    dag_kind = c.forced;
    seen_.clear();
    // The second file starts with the character that would select the other kind: "#later" alone
    // would give 2 after a first file of kind 1, and "later" would give 1 after one of kind 2. The
    // kind staying put shows that only the first input decides.
    std::string first = file(c.first_text), second = file(c.kind == 1 ? "#later" : "later");
    earley_run(first.c_str());
    earley_run(second.c_str());
    EXPECT_EQ(dag_kind, c.kind);
    // An ASSERT, because the lines below index seen_ and must not run if nothing was recorded.
    ASSERT_EQ(seen_.size(), 2u);
    EXPECT_EQ(seen_[0].name, first);
    EXPECT_EQ(seen_[0].text, c.first_text);  // the looked-at character is still there
  }
}

TEST_F(DriverRun, VerboseNamesEachInput) {
  kdverbosep = true;
  std::string f = file("x");
  earley_run(f.c_str());
  EXPECT_EQ(printed(), f + ":\n");
}

// A null file name stands for standard input. The child replaces its own stdin, which leaves the
// test process's stdin alone, and exits with 0 only if every condition holds; 10 means the
// prepared input could not be opened. With tmp set, the phases must receive the same text and
// empty name but from a stream other than stdin.
TEST_F(DriverRun, StandardInputDirectlyOrThroughATemporaryFile) {
  std::string input = file("#1 t1 2\n");
  for (bool tmp : {false, true}) {
    EXPECT_EXIT(
        {
          if (!freopen(input.c_str(), "r", stdin)) exit(10);
          kdtty = kdstderr = tmpfile();  // the parent's stream is shared
          tmp_file_for_stdin = tmp;
          kdverbosep = true;
          earley_run(nullptr);
          bool ok = dag_kind == 2 && seen_.size() == 1 && seen_[0].name.empty() &&
                    seen_[0].text == "#1 t1 2\n" && seen_[0].is_stdin == !tmp &&
                    printed() == "\"stdin\":\n";
          exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
  }
}

// Errors outrank warnings and the number of messages does not matter: three warnings and one error
// give 2, warnings alone give 1. The count at index 0 has no effect, so four such messages still
// give 0.
TEST_F(DriverRun, ExitStatusFromTheCounts) {
  struct Case {
    int silent, warnings, errors, status;
  } cases[] = {{0, 0, 0, 0}, {4, 0, 0, 0}, {0, 1, 0, 1}, {0, 3, 1, 2}, {0, 0, 1, 2}};
  for (const Case& c : cases) {
    kderrmngr.nbmess[0] = c.silent;
    kderrmngr.nbmess[1] = c.warnings;
    kderrmngr.nbmess[2] = c.errors;
    EXPECT_EQ(kdearley_exit_status(), c.status) << c.silent << c.warnings << c.errors;
  }
}

// The readers zero the counts at every sentence; a file that could not be
// opened must still make the run fail.
TEST_F(DriverRun, UnopenableInputFailsTheRunWhateverFollows) {
  std::string good = file("t1 t2\n");
  earley_run("/no/such/dir/input");
  // The failed open is counted as an error at once, but the zeroing below erases that count, so
  // the final status has to rest on something remembered apart from the counts.
  EXPECT_EQ(kderrmngr.nbmess[2], 1);
  EXPECT_EQ(printed(), "kdearley_main: Cannot open (read) /no/such/dir/input: No such file or directory.\n");
  kderr_mngr(KD_ERR_ZERO_COUNTS);  // the next file's first sentence
  earley_run(good.c_str());
  EXPECT_EQ(kdearley_exit_status(), 2);
  EXPECT_EQ(seen_.size(), 1u);  // the run went on with the next file
}

// The counterpart of the previous test: a run whose files all open adds no failure of its own.
// When both run in one process, it also shows that SetUp clears the memory of an earlier failed
// open.
TEST_F(DriverRun, OpenableInputsAloneLeaveTheStatusToTheCounts) {
  std::string good = file("t1\n");
  earley_run(good.c_str());
  EXPECT_EQ(kdearley_exit_status(), 0);
}

}  // namespace

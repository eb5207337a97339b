// Event reporter: output order, advice lines, exit statuses, trace rules.
#include <csignal>
#include <string>

#include "MKutil_event.h"
#include "util_test_support.h"

namespace {

using Reporter = void (*)(const char*, const char*, ...);

// One reporter that ends the process with status 1, and what it must print. Standard error holds
// the label, the message, a newline and then advice, which already ends in its own newline.
struct ErrorKind {
  const char* name;
  Reporter report;
  // True when the formatted message also goes to MKEvent::tracefile, without label or added
  // newline. The memory reporter makes no such copy.
  bool copies_to_trace;
  std::string advice;
};

// Keeps ctest's names short.
void PrintTo(const ErrorKind& kind, std::ostream* os) { *os << kind.name; }

class MKEventErrors : public MKEventGuard, public testing::WithParamInterface<ErrorKind> {};

// Each EXPECT_EXIT body runs in a child process, so its change of tracefile does not reach this
// one.
TEST_P(MKEventErrors, LabelMessageAdviceAndStatus) {
  const ErrorKind& kind = GetParam();
  std::string copy = kind.copies_to_trace ? "Wrong line header\nabc" : "";
  std::string msg = "Wrong line header\nabc";
  std::string trace_path = scratch_dir() + "/trace";

  // The trace stream as a file: the copy lands there.
  EXPECT_EXIT(
      {
        MKEvent::tracefile = std::fopen(trace_path.c_str(), "w");
        kind.report("ParmList::load", "Wrong line header\n%s", "abc");
      },
      testing::ExitedWithCode(1), exactly("ParmList::load: " + msg + "\n" + kind.advice));
  // The child's normal exit has flushed the stream by now. For the memory kind the fopen still
  // made the file, so it reads as empty.
  EXPECT_EQ(read_file(trace_path), copy);

  // The trace stream on standard error, as in the tagger: the copy comes
  // between the label and the message.
  EXPECT_EXIT(
      {
        MKEvent::tracefile = stderr;
        kind.report("ParmList::load", "Wrong line header\n%s", "abc");
      },
      testing::ExitedWithCode(1),
      exactly("ParmList::load: " + copy + msg + "\n" + kind.advice));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, MKEventErrors,
    testing::Values(
        ErrorKind{"user", MKEvent::user_input_err, true,
                  "Please verify first your input model and your data\n"},
        ErrorKind{"data", MKEvent::data_input_err, true, "Data Error: Please check your data!\n"},
        ErrorKind{"pedantic", MKEvent::pedantic_err, true,
                  "Pedantic Error: Turn off pedantic flag if you do not want this error to "
                  "happen\n"},
        ErrorKind{"memory", MKEvent::memory_or_implement_err, false, memory_advice()}),
    [](const testing::TestParamInfo<ErrorKind>& info) { return std::string(info.param.name); });

using MKEventTest = MKEventGuard;

// SIGABRT rather than an exit status, with no advice line. The message shows once even though the
// trace stream is standard error.
TEST_F(MKEventTest, AbortErrAborts) {
  EXPECT_EXIT(
      {
        MKEvent::tracefile = stderr;
        MKEvent::abort_err("Mvec::set_nitems", "Cannot expand %s data", "borrowed");
      },
      testing::KilledBySignal(SIGABRT), exactly("Mvec::set_nitems: Cannot expand borrowed data\n"));
}

// trace returns the number of characters written: "shown 2\n" is 8. It returns 0 when it writes
// nothing.
TEST_F(MKEventTest, TraceOnlyWhenVerboseAndSet) {
  std::string path = scratch_dir() + "/trace";
  FILE* f = std::fopen(path.c_str(), "w");
  MKEvent::tracefile = f;
  MKEvent::verbose = 0;
  EXPECT_EQ(MKEvent::trace("hidden %d\n", 1), 0);
  MKEvent::verbose = 1;
  EXPECT_EQ(MKEvent::trace("shown %d\n", 2), 8);
  EXPECT_EQ(read_file(path), "shown 2\n");  // flushed at once
  // verbose is still 1 here, so the null stream alone silences the call.
  MKEvent::tracefile = nullptr;
  EXPECT_EQ(MKEvent::trace("nowhere\n"), 0);
  std::fclose(f);
  EXPECT_EQ(read_file(path), "shown 2\n");
}

TEST_F(MKEventTest, WarnAtEveryVerbosity) {
  std::string path = scratch_dir() + "/warn";
  FILE* f = std::fopen(path.c_str(), "w");
  MKEvent::warnfile = f;
  MKEvent::verbose = 0;
  // The length of "careful now" is 11: warn adds no newline. The text is read back before fclose,
  // so it must have been flushed.
  EXPECT_EQ(MKEvent::warn("careful %s", "now"), 11);
  EXPECT_EQ(read_file(path), "careful now");
  std::fclose(f);

  // A null trace stream is quietly skipped, but a null warning stream is fatal, and the text
  // "lost" is not printed.
  EXPECT_EXIT(
      {
        MKEvent::warnfile = nullptr;
        MKEvent::warn("lost");
      },
      testing::ExitedWithCode(1),
      exactly("MKEvent::warn: warnfile stream pointer is NULL!\n" + std::string(memory_advice())));
}

// Levels outside 0 to 4 move to the nearer end, so -3 gives 0 and 9 gives 4, and the warning names
// the refused value.
TEST_F(MKEventTest, SetVerboseClampsWithAWarning) {
  struct Case {
    int level, set;
    const char* warning;
  } cases[] = {
      {2, 2, ""},
      {4, 4, ""},
      {0, 0, ""},
      {-3, 0, "MKEvent::set_verbose: value=-3 out of range, setting to MKTrace_0!\n"},
      {9, 4, "MKEvent::set_verbose: value=9 out of range, setting to MKTrace_4!\n"},
  };
  std::string dir = scratch_dir();
  for (const Case& c : cases) {
    std::string path = dir + "/warn";
    // Mode "w" empties the file, so a warning from the case before cannot show up in this one.
    FILE* f = std::fopen(path.c_str(), "w");
    MKEvent::warnfile = f;
    MKEvent::set_verbose(c.level);
    std::fclose(f);
    EXPECT_EQ(MKEvent::verbose, c.set) << c.level;
    EXPECT_EQ(read_file(path), c.warning) << c.level;
  }
}

}  // namespace

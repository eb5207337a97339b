/*
 * Checks what the message functions print, how they count by severity, and which messages they
 * keep as spans of a scratch file for later sorting. The fixture points kdstderr at a temporary
 * file and resets kderrmngr, so a test sends messages, reads the output back and inspects the
 * manager's fields. Nothing is kept until KD_OPEN has provided the scratch file. The later tests
 * cover internal traps, with and without a recovery hook, the quoting of long or unprintable
 * tokens, and system error texts.
 */
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstring>
#include <unistd.h>
#include <functional>
#include <string>
#include <vector>

#include "kderr.h"
#include "kdmem.h"

namespace {

// Without `to`, reads up to the current position, so the stream must stand at the end of what was
// written. That position is restored afterwards: the next message then appends, and the seek is
// also what C requires between reading and writing one stream.
std::string contents(FILE* f, long from = 0, long to = -1) {
  fflush(f);
  long end = ftell(f);
  if (to < 0) to = end;
  std::string s(static_cast<size_t>(to - from), '\0');
  fseek(f, from, SEEK_SET);
  size_t got = fread(&s[0], 1, s.size(), f);
  s.resize(got);
  fseek(f, end, SEEK_SET);
  return s;
}

// Gives each test an empty output file and a zeroed message manager, and puts the global stream,
// echo hook and verbose flag back afterwards.
class Messages : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_stderr_ = kdstderr;
    kdstderr = tmpfile();
    kderrmngr = {};
    kderr_echo_source_line = default_echo_;
  }
  void TearDown() override {
    // Runs while kdstderr is still open, so that anything printed at the end has a stream to go
    // to.
    kderr_mngr(KD_FINAL);
    fclose(kdstderr);
    kdstderr = saved_stderr_;
    kderr_echo_source_line = default_echo_;
    kdverbosep = false;
  }
  std::string printed() { return contents(kdstderr); }
  // Buffered bytes are flushed first, or they could reach the file after the cut. The rewind
  // matters as well: contents() measures by ftell, and writing on at the old offset would leave a
  // gap of zero bytes.
  void clear() {
    fflush(kdstderr);
    rewind(kdstderr);
    ASSERT_EQ(ftruncate(fileno(kdstderr), 0), 0);
  }

  FILE* saved_stderr_ = nullptr;
  // Read when the fixture object is built, before SetUp and before a test installs its own echo.
  bool (*default_echo_)(source_coord) = kderr_echo_source_line;
};

TEST_F(Messages, TitlesHeadersAndCounts) {
  struct Case {
    // kderror gets the severity as an argument. The other senders take it from the first byte of
    // the title, which is not printed: "\002Error:\t" counts under 2 and prints from "Error:" on,
    // and an empty title means severity 0.
    const char* what;
    int layout;
    std::function<void()> send;
    const char* expected;
    int severity;
  };
  const std::vector<Case> cases = {
      {"error, layout 0", 0,
       [] { kderror({"f.udag", 3, 5}, 2, "%sUnknown word \"%s\".", "Error:\t", "zz"); },
       "f.udag, line 3: column 5: Error:\tUnknown word \"zz\".\n", 2},
      {"warning, layout 1 cuts the last extension", 1,
       [] { kderror({"dir/a.b.udag", 3, 5}, 1, "%sw", "Warning:\t"); },
       "[dir/a.b:3] Warning:\tw\n", 1},
      {"layout 1, empty name", 1, [] { kderror({"", 7, 1}, 2, "x"); }, "[7] x\n", 2},
      {"layout 2: no header", 2, [] { kderror({"f", 7, 1}, 1, "x"); }, "x\n", 1},
      {"severity 0 prints nothing", 0, [] { kderror({"f", 7, 1}, 0, "%squiet", ""); }, "", 0},
      {"kdput_error takes the severity from the title", 0,
       [] { kdput_error("f", 1, 2, "%s%s.", "\002Error:\t", "bad"); },
       "f, line 1: column 2: Error:\tbad.\n", 2},
      {"kdput_error warning", 0, [] { kdput_error("f", 1, 2, "%sw", "\001Warning:\t"); },
       "f, line 1: column 2: Warning:\tw\n", 1},
      {"kdtmsg with a null name", 0,
       [] { kdtmsg(nullptr, "%sSentence too long", "\001Warning:\t"); },
       "\"\": Warning:\tSentence too long\n", 1},
      {"layout 0, the empty name of standard input", 0, [] { kderror({"", 3, 2}, 1, "x"); },
       ", line 3: column 2: x\n", 1},
      {"layout 0, no name", 0, [] { kderror({nullptr, 3, 2}, 1, "x"); },
       "\"\", line 3: column 2: x\n", 1},
      {"kdtmsg with the empty name", 0, [] { kdtmsg("", "%sNo grammar.", "\002Error:\t"); },
       ": Error:\tNo grammar.\n", 2},
      {"kdhmsg, layout ignored", 1, [] { kdhmsg("g.re", "%sNo grammar.", "\002Error:\t"); },
       "g.re: Error:\tNo grammar.\n", 2},
      {"kdtmsg severity 0", 0, [] { kdtmsg("g", "%sx", ""); }, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clear();
    kderr_mngr(KD_ERR_ZERO_COUNTS);
    kderr_mngr(KD_ERR_LAYOUT, c.layout);
    c.send();
    EXPECT_EQ(printed(), c.expected);
    // Each case sends one message, so exactly one counter is 1. Severity 0 is counted although it
    // prints nothing.
    for (int s = 0; s < 3; s++) EXPECT_EQ(kderrmngr.nbmess[s], s == c.severity ? 1 : 0) << s;
  }
}

TEST_F(Messages, LongTextAndBell) {
  std::string word(3000, 'w');
  // The expected text ends in a space, so this relies on kdverbosep being false, as TearDown
  // leaves it.
  kderror({"f", 1, 1}, 2, "%s%c", word.c_str(), kdverbosep ? 7 : ' ');
  EXPECT_EQ(printed(), "f, line 1: column 1: " + word + " \n");
}

TEST_F(Messages, CountsAccumulateUntilReset) {
  kderror({"f", 1, 1}, 2, "a");
  kderror({"f", 1, 1}, 2, "b");
  kdtmsg("f", "%sc", "\001Warning:\t");
  kderror({"f", 1, 1}, 0, "d");
  EXPECT_EQ(kderrmngr.nbmess[0], 1);
  EXPECT_EQ(kderrmngr.nbmess[1], 1);
  EXPECT_EQ(kderrmngr.nbmess[2], 2);
  kderr_mngr(KD_ERR_ZERO_COUNTS);
  for (int s = 0; s < 3; s++) EXPECT_EQ(kderrmngr.nbmess[s], 0);
}

// A sentence shows 100 located messages; the others are counted, and one
// line says how many were not shown when the sentence is read (-18), or at
// the next sentence (-17).
TEST_F(Messages, ASentenceShowsAHundredMessages) {
  auto lines = [](const std::string& text) {
    long n = 0;
    for (char c : text) n += c == '\n';
    return n;
  };
  kderr_mngr(KD_ERR_ZERO_COUNTS);
  // Even i sends severity 2 and odd i severity 1, 75 of each. The counters see all 150, the output
  // only the first 100, which leaves 50 to report.
  for (int i = 0; i < 150; i++) kderror({"f", 1, 1}, i % 2 ? 1 : 2, "m");
  kderror({"f", 1, 1}, 0, "silent");
  EXPECT_EQ(lines(printed()), 100);
  EXPECT_EQ(kderrmngr.nbmess[0], 1);
  EXPECT_EQ(kderrmngr.nbmess[1], 75);
  EXPECT_EQ(kderrmngr.nbmess[2], 75);
  kdtmsg("f", "%swhole", "\002Error:\t");  // whole-file messages are not capped
  clear();
  kderr_mngr(KD_ERR_SENTENCE_READ);
  EXPECT_EQ(printed(), "f: 50 more messages about this sentence are not shown.\n");
  clear();
  // The first call used up the number of hidden messages, so a second one has nothing to report.
  kderr_mngr(KD_ERR_SENTENCE_READ);
  EXPECT_EQ(printed(), "");
  kderror({"g", 1, 1}, 2, "again");  // the count starts again after -18
  // Makes the count of shown messages start again. Otherwise the single message above would take
  // one of the 100 places, and two of the next 101 would be hidden instead of one.
  kderr_mngr(KD_ERR_ZERO_COUNTS);
  for (int i = 0; i < 101; i++) kderror({"g", 2, 1}, 1, "m");
  clear();
  kderr_mngr(KD_ERR_ZERO_COUNTS);
  EXPECT_EQ(printed(), "g: 1 more message about this sentence is not shown.\n");
  EXPECT_EQ(kderrmngr.nbmess[1], 0);
}

// Stands for the source side's echo: writes a fixed line into the scratch
// file and prints it.
bool fake_echo(source_coord) {
  // 5 is the length of the text without its terminator. When the scratch write fails, nothing is
  // printed either. The printed form has a leading newline that the scratch copy lacks, hence the
  // blank line in the expected output but not in the spans.
  if (!kderr_scratch_echo("ECHO\n", 5)) return false;
  fprintf(kdstderr, "\nECHO\n");
  return true;
}

TEST_F(Messages, KeptMessagesAndTheirSpans) {
  kderr_mngr(KD_OPEN);
  ASSERT_NE(kderrmngr.scratch_file, nullptr);
  kderror({"a", 4, 2}, 0, "%ssilent", "");      // kept, not printed
  kderror({"a", 4, 3}, 1, "not echoed");          // printed, not kept
  kderr_echo_source_line = fake_echo;
  kderror({"a", 5, 1}, 2, "echoed");              // echo + text kept
  kdtmsg("a", "%swhole", "\002Error:\t");         // kept with line -1
  EXPECT_EQ(printed(), "a, line 4: column 3: not echoed\n\nECHO\na, line 5: column 1: echoed\na: Error:\twhole\n");

  ASSERT_EQ(kderrmngr.kept_count, 3);
  // Three records do not fit the first array of two, so it has grown to four.
  EXPECT_EQ(kderrmngr.kept_capacity, 4);
  // A whole-file message carries line -1, which as an unsigned long is the largest value and so
  // sorts behind the real lines of its file.
  struct Want {
    unsigned long line, column;
    int severity;
    const char* span;
  } want[] = {{4, 2, 0, "silent\n"}, {5, 1, 2, "ECHO\nechoed\n"},
              {static_cast<unsigned long>(-1), 0, 2, "Error:\twhole\n"}};
  for (int i = 0; i < 3; i++) {
    const kderr_kept& k = kderrmngr.kept[i];
    EXPECT_EQ(k.line, want[i].line) << i;
    EXPECT_EQ(k.column, want[i].column) << i;
    EXPECT_EQ(k.severity, want[i].severity) << i;
    EXPECT_EQ(contents(kderrmngr.scratch_file, k.start, k.end), want[i].span) << i;
  }
  EXPECT_EQ(kderrmngr.kept[0].file_id, kderrmngr.kept[2].file_id);

  kderr_mngr(KD_BEGIN);  // begin: kept messages dropped, scratch file reused from 0
  EXPECT_EQ(kderrmngr.kept_count, 0);
  kderror({"a", 1, 1}, 0, "again");
  EXPECT_EQ(kderrmngr.kept[0].start, 0);
  EXPECT_EQ(contents(kderrmngr.scratch_file, 0, kderrmngr.kept[0].end), "again\n");
}

// An echo that writes and then fails leaves bytes the next message writes
// over.
bool failing_echo(source_coord) {
  kderr_scratch_echo("LEFT OVER\n", 10);
  return false;
}

TEST_F(Messages, ScratchSpansAfterAFailedEchoAndOnceNothingRefersToTheFile) {
  kderr_mngr(KD_OPEN);
  kderror({"a", 1, 1}, 0, "first");
  kderr_echo_source_line = failing_echo;
  kderror({"a", 2, 1}, 1, "not kept");
  kderr_echo_source_line = fake_echo;
  kderror({"a", 3, 1}, 1, "kept");
  ASSERT_EQ(kderrmngr.kept_count, 2);
  // The failed echo wrote ten bytes after the first record. The next kept message starts where
  // that record ends, so those bytes belong to no span.
  EXPECT_EQ(kderrmngr.kept[1].start, kderrmngr.kept[0].end);
  EXPECT_EQ(contents(kderrmngr.scratch_file, kderrmngr.kept[1].start, kderrmngr.kept[1].end), "ECHO\nkept\n");

  // Past 1 MiB the file is written from its start again, but only once no
  // record refers to it (the readers drop the records with every sentence).
  const std::string long_text(4000, 'x');
  while (kderrmngr.scratch_pos < (1 << 20)) kderror({"a", 4, 1}, 0, "%s", long_text.c_str());
  // Each silent message added 4001 bytes, text and newline, so 263 of them carried the position
  // past 1048576.
  long end = kderrmngr.scratch_pos;
  kderror({"a", 5, 1}, 0, "still referred to");
  EXPECT_EQ(kderrmngr.kept[kderrmngr.kept_count - 1].start, end);
  // Drops the records but leaves the array allocated. With no record left, the next message may
  // start at offset 0.
  kderrmngr.kept_count = 0;
  kderror({"a", 6, 1}, 2, "from the start");
  ASSERT_EQ(kderrmngr.kept_count, 1);
  EXPECT_EQ(kderrmngr.kept[0].start, 0);
  EXPECT_EQ(contents(kderrmngr.scratch_file, 0, kderrmngr.kept[0].end), "ECHO\nfrom the start\n");
  kderror({"a", 7, 1}, 0, "after it");
  EXPECT_EQ(contents(kderrmngr.scratch_file, kderrmngr.kept[1].start, kderrmngr.kept[1].end), "after it\n");
}

// KD_OPEN is not called here, so the echo fails before it prints, and even a message of severity
// 0, otherwise kept, leaves no record.
TEST_F(Messages, NoScratchFileMeansNothingKept) {
  kderr_echo_source_line = fake_echo;  // cannot echo without a scratch file
  kderror({"a", 1, 1}, 0, "x");
  kderror({"a", 1, 1}, 2, "y");
  EXPECT_EQ(kderrmngr.kept_count, 0);
  EXPECT_EQ(printed(), "a, line 1: column 1: y\n");
}

TEST_F(Messages, SortOrdersByFileLineColumnThenStart) {
  kderr_mngr(KD_OPEN);
  // File ids follow first appearance over the whole run: names new to this
  // test, "b" seen first, so "b" sorts before "a".
  kderror({"sort/b", 5, 1}, 0, "b5");
  kdtmsg("sort/a", "%sa-whole", "");
  kderror({"sort/a", 2, 9}, 0, "a2.9");
  kderror({"sort/a", 2, 3}, 0, "a2.3 first");
  kdhmsg("sort/a", "%sa-head", "");
  kderror({"sort/b", 1, 4}, 0, "b1");
  kderror({"sort/a", 2, 3}, 0, "a2.3 second");
  ASSERT_EQ(kderrmngr.kept_count, 7);
  kderrsort();
  // In one file the kdhmsg record comes before the numbered lines and the kdtmsg record after
  // them, whatever the order of sending. The two messages at 2:3 tie, and the smaller start offset
  // puts the earlier one first.
  const char* expected[] = {"b1", "b5", "a-head", "a2.3 first", "a2.3 second", "a2.9", "a-whole"};
  ASSERT_EQ(kderrmngr.kept_count, 7);
  EXPECT_EQ(kderrmngr.kept_capacity, 7);  // trimmed
  for (int i = 0; i < 7; i++) {
    const kderr_kept& k = kderrmngr.kept[i];
    EXPECT_EQ(contents(kderrmngr.scratch_file, k.start, k.end), std::string(expected[i]) + "\n") << i;
  }
}

// After an abandoned sentence the recovery drops the kept messages; a new
// message must then start a fresh array instead of writing at the old count.
TEST_F(Messages, DroppedKeptMessagesRestartFromZero) {
  kderr_mngr(KD_OPEN);
  for (int i = 0; i < 3; i++) kderror({"a", 1, 1}, 0, "m");
  kderr_drop_kept();
  EXPECT_EQ(kderrmngr.kept_count, 0);
  EXPECT_EQ(kderrmngr.kept_capacity, 0);
  kderror({"a", 9, 9}, 0, "after");
  ASSERT_EQ(kderrmngr.kept_count, 1);
  // Two is the size of a fresh array, which shows that the message did not go into the dropped
  // one.
  EXPECT_EQ(kderrmngr.kept_capacity, 2);
  EXPECT_EQ(kderrmngr.kept[0].line, 9u);
}

// The hook gets only two names, so the jump target and the recorded text are globals.
sigjmp_buf trap_return;
std::string trapped;
void recover(const char* name, const char* activity) {
  trapped = std::string(name) + "/" + activity;
  // The text is stored in a statement of its own above, so its temporary strings are destroyed
  // before the jump, which runs no destructors.
  siglongjmp(trap_return, 1);
}

// Traps with the recovery hook installed and signature mode on; answers
// whether control came back through the hook.
bool trap_and_recover(const char* name, const char* activity) {
  kdtrap_recovery = recover;
  mem_signature_mode = true;
  volatile bool recovered = false;
  // sigsetjmp answers 0 when called directly and 1 when the hook jumps back, so the else branch is
  // reached only through the hook. If kdtrap simply returned, recovered would stay false.
  if (sigsetjmp(trap_return, 1) == 0)
    kdtrap(name, activity);
  else
    recovered = true;
  mem_signature_mode = false;
  kdtrap_recovery = nullptr;
  return recovered;
}

TEST_F(Messages, TrapPrintsAndRecoversInSignatureMode) {
  for (bool verbose : {false, true}) {
    clear();
    kdverbosep = verbose;
    trapped.clear();
    // Reset in each round, so that the count of 1 below belongs to this trap alone.
    kderr_mngr(KD_ERR_ZERO_COUNTS);
    EXPECT_TRUE(trap_and_recover("udag_scanner.c", "fill_idag_infos"));
    EXPECT_EQ(kderrmngr.nbmess[2], 1);  // the abandoned sentence failed
    EXPECT_EQ(trapped, "udag_scanner.c/fill_idag_infos");
    EXPECT_EQ(printed(), std::string("\nInternal system ERROR in \"udag_scanner.c\" during "
                                     "\"fill_idag_infos\".") +
                             (verbose ? '\a' : ' ') + "\n");
  }
}

TEST(Trap, EndsTheProcessWithoutRecovery) {
  // Recovery needs both the hook and signature mode; these are the three combinations that lack at
  // least one.
  struct Case {
    bool hook, signature_mode;
  } cases[] = {{false, false}, {false, true}, {true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "hook " << c.hook << " mode " << c.signature_mode);
    // The statement runs in a child process, so its changes to the globals do not reach later
    // tests. The pattern is matched against the child's stderr, which is why kdstderr is set to
    // it.
    EXPECT_EXIT(
        {
          kdstderr = stderr;
          kdtrap_recovery = c.hook ? recover : nullptr;
          mem_signature_mode = c.signature_mode;
          kdtrap("kdsem_mngr", "sem_pass");
        },
        testing::ExitedWithCode(3), "Internal system ERROR in \"kdsem_mngr\" during \"sem_pass\"");
  }
}

TEST(Quoted, ALongTokenIsCutAsALongLine) {
  // Up to the whole-line bound a token is quoted as it is (the same
  // pointer); past it, by its first window bytes and "...".
  struct Case {
    size_t length;
    bool cut;
  } cases[] = {{0, false}, {3, false}, {1024, false}, {1025, true}, {10000000, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    std::string token(c.length, 'x');
    // Marks both sides of the cut: 'a' is the last of the 256 window bytes and 'b' the first one
    // left out. The limit of 300 keeps the writes inside the string.
    if (c.length > 300) token[255] = 'a', token[256] = 'b';
    kderr_quote room;
    for (const char* got : {kderr_quoted(token.c_str(), token.size(), &room), kderr_quoted(token.c_str(), &room)}) {
      if (!c.cut) {
        EXPECT_EQ(got, token.c_str());
      } else {
        EXPECT_EQ(std::string(got), std::string(255, 'x') + "a...");
      }
    }
  }
  kderr_quote room;
  EXPECT_EQ(kderr_quoted(nullptr, &room), nullptr);
}

TEST(QuotedTokens, ControlCharactersAreSpeltOut) {
  // A control character is shown as the echo shows it; other bytes, quotes
  // and backslashes included, as they are.  The window of a long token is
  // spelt the same way.
  std::string long_token = std::string(255, 'x') + "\r" + std::string(1000, 'y');
  // Exactly at the bound, so not cut: each byte becomes four characters, and the result is 4096
  // long.
  std::string all_controls(1024, '\001');
  struct Case {
    std::string token, shown;
  } cases[] = {
      {"tN\r", "tN\\r"},
      {"t\rN", "t\\rN"},
      {std::string("a\0b", 3), "a\\000b"},
      {"\t\x7f\x1b", "\\t\\177\\033"},
      {"a\"b\\c\xe9", "a\"b\\c\xe9"},
      {long_token, std::string(255, 'x') + "\\r..."},
      {all_controls, [] {
         std::string s;
         for (int i = 0; i < 1024; i++) s += "\\001";
         return s;
       }()},
  };
  for (const Case& c : cases) {
    kderr_quote room;
    // The length is passed because one token contains a zero byte, where a terminated string would
    // end.
    EXPECT_EQ(std::string(kderr_quoted(c.token.data(), c.token.size(), &room)), c.shown) << c.shown;
  }
}

TEST(Perror, WritesTextAndSystemDescription) {
  FILE* saved = kdstderr;
  kdstderr = tmpfile();
  // Set after tmpfile(), which may itself change errno, and directly before the call that reads
  // it.
  errno = ENOENT;
  kdperror("nofile");
  EXPECT_EQ(contents(kdstderr), std::string("nofile: ") + strerror(ENOENT) + ".\n");
  fclose(kdstderr);
  kdstderr = saved;
}

}  // namespace

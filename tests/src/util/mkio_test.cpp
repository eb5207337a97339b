// File handle: chunked line reading (plain and gzip), memory texts, gzip
// output, opening rules and the file-system helpers.
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "MKutil_outfile.h"
#include "MKutil_sys.h"
#include "util_test_support.h"

namespace {

// The tail of every fatal report expected in these tests, the same text as the advice of
// MKEvent::user_input_err.
const std::string kUserAdvice = "Please verify first your input model and your data\n";

// Returns void because ASSERT_NE needs that; a failed assertion leaves only this helper, and the
// calling test goes on. With empty text, gzclose alone still writes a valid, empty gzip stream.
void write_gz(const std::string& path, const std::string& text) {
  gzFile g = gzopen(path.c_str(), "wb");
  ASSERT_NE(g, nullptr);
  if (!text.empty()) gzwrite(g, text.data(), static_cast<unsigned>(text.size()));
  gzclose(g);
}

// Reads through zlib directly, so that what MKIO writes is not judged by MKIO's own reader. The
// loop ends at the end of the data and also on an error, which would leave a shorter text.
std::string read_gz(const std::string& path) {
  gzFile g = gzopen(path.c_str(), "rb");
  std::string out;
  char chunk[8192];
  int n;
  while ((n = gzread(g, chunk, sizeof chunk)) > 0) out.append(chunk, static_cast<size_t>(n));
  gzclose(g);
  return out;
}

// Takes the length from nitems instead of looking for a NUL, so an embedded or counted NUL stays
// in the result.
std::string text_of(const string_t& s) { return std::string(s.data, static_cast<size_t>(s.nitems)); }

// The parameter is the gzip flag: every case runs on a plain file and on a compressed one, with
// the same expected lines.
class Lines : public MKEventGuard, public testing::WithParamInterface<bool> {};

// The long cases sit around the chunk of 4096 bytes. 4095 characters and a newline fill one chunk
// exactly; 4096 and a newline need a second chunk for the newline alone; 10000 and a newline take
// chunks of 4096, 4096 and 1809. A last line without a newline is still delivered, even when it
// fills its chunk and the next read finds nothing.
TEST_P(Lines, ScanlineKeepsNewlinesAndReadsInChunks) {
  const bool gz = GetParam();
  const std::string x4096(4096, 'x');
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"a\nbb\n\n", {"a\n", "bb\n", "\n"}},
      {"last", {"last"}},
      {"one\nlast", {"one\n", "last"}},
      {x4096, {x4096}},
      {x4096 + "\n" + "y\n", {x4096 + "\n", "y\n"}},
      {std::string(4095, 'x') + "\n", {std::string(4095, 'x') + "\n"}},
      {std::string(10000, 'z') + "\nq", {std::string(10000, 'z') + "\n", "q"}},
  };
  std::string path = scratch_dir() + "/in";
  for (const Case& c : cases) {
    if (gz)
      write_gz(path, c.text);
    else
      write_file(path, c.text);
    MKIO io;
    io.force_open(path.c_str(), "r", gz);
    string_t line;
    std::vector<std::string> got;
    while (io.scanline(line)) {
      ASSERT_EQ(line.data[line.nitems], '\0');
      got.push_back(text_of(line));
    }
    io.clean_close();
    EXPECT_EQ(got, c.lines) << "input of " << c.text.size() << " bytes";
  }
}

// nalloc shows how the buffer behaves: 4097 is one chunk plus its NUL, and it stays the same over
// 100 short lines because the caller's string_t is reused.
TEST_P(Lines, LineBufferGrowsByOneChunkAndIsReused) {
  const bool gz = GetParam();
  std::string path = scratch_dir() + "/in";
  std::string text;
  for (int k = 0; k < 100; k++) text += "line " + std::to_string(k) + "\n";
  text += std::string(4096, 'x') + "\n";
  (gz ? write_gz : write_file)(path, text);
  MKIO io;
  io.force_open(path.c_str(), "r", gz);
  string_t line;
  for (int k = 0; k < 100; k++) {
    ASSERT_TRUE(io.scanline(line));
    ASSERT_EQ(line.nalloc, 4097);
  }
  ASSERT_TRUE(io.scanline(line));  // two chunks: 4096 bytes, then the newline
  EXPECT_EQ(line.nitems, 4097);
  // The second chunk starts after the 4096 characters held, over the old NUL, and needs 4097 more
  // places, 8193 in all.
  EXPECT_EQ(line.nalloc, 4096 + 4097);
  EXPECT_FALSE(io.scanline(line));
  io.clean_close();
}

// The result tells what ended the item. It is false after the delimiter, and true after a newline
// or when the text ends with characters still in hand. At the end with nothing left it is false
// again, so false alone does not mean the end. In "ab,cd\nef" the items ab, cd and ef give false,
// true, true, and one more call gives an empty item and false. Neither the delimiter nor the
// newline is kept.
TEST_P(Lines, ScanlineUpToADelimiter) {
  const bool gz = GetParam();
  std::string path = scratch_dir() + "/in";
  // Longer than one chunk of 4096, so the item has to grow before its delimiter is found.
  const std::string long_item(5000, 'w');
  struct Step {
    std::string text;
    bool result;
  };
  struct Case {
    std::string input;
    unsigned char delim;
    std::vector<Step> steps;
  } cases[] = {
      {"ab,cd\nef", ',', {{"ab", false}, {"cd", true}, {"ef", true}, {"", false}}},
      {",\n", ',', {{"", false}, {"", true}, {"", false}}},
      {"x\ny", '\n', {{"x", false}, {"y", true}, {"", false}}},
      {long_item + ";", ';', {{long_item, false}, {"", false}}},
  };
  for (const Case& c : cases) {
    (gz ? write_gz : write_file)(path, c.input);
    MKIO io;
    io.force_open(path.c_str(), "r", gz);
    string_t item;
    for (const Step& s : c.steps) {
      EXPECT_EQ(io.scanline(item, c.delim), s.result) << c.input.substr(0, 10);
      EXPECT_EQ(text_of(item), s.text);
    }
    io.clean_close();
  }
}

INSTANTIATE_TEST_SUITE_P(PlainAndGzip, Lines, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "gzip" : "plain");
                         });

using MKIOTest = MKEventGuard;

// tr turns the zeros into x without ever writing a newline. 24414 chunks make 99999744 characters,
// and one more would pass the limit of 100000000. The report carries the label
// MKString::line2strings although the call here is scanline.
TEST_F(MKIOTest, OverlongLineEndsTheProcess) {
#if defined(__SANITIZE_ADDRESS__)
  // The line buffer grows one chunk at a time; the sanitizer's realloc copies
  // the whole buffer at each step, which makes 100 MB take minutes.
  GTEST_SKIP() << "quadratic under the sanitizer's allocator";
#endif
  // An endless line from a pipe: 24414 chunks of 4096 bytes are the limit.
  EXPECT_EXIT(
      {
        MKIO io(popen("tr '\\0' x < /dev/zero", "r"));
        string_t line;
        io.scanline(line);
      },
      testing::ExitedWithCode(1),
      exactly("MKString::line2strings: Line is longer than MAX_INPUT_LINE_LENGTH=100000000\n If "
              "this is not a problem in your input file, you should increase this value\n\n" +
              kUserAdvice));
}

// The length given to buf_open counts the NUL, so the line has 4 items for the 3 characters of "a
// b", unlike a line from a file. The whole text goes out at once, replacing what the string held.
// After that both forms of scanline return false, and the one with a delimiter does not split the
// text at its blank.
TEST_F(MKIOTest, MemoryTextIsOneLineDeliveredOnce) {
  MKIO io;
  io.buf_open("a b", 4);
  string_t line;
  line.init("old");
  ASSERT_TRUE(io.scanline(line));
  EXPECT_EQ(line.nitems, 4);
  EXPECT_STREQ(line.data, "a b");
  EXPECT_FALSE(io.scanline(line));
  EXPECT_FALSE(io.scanline(line, ' '));
  io.clean_close();
  EXPECT_EQ(io.buf, nullptr);
}

TEST_F(MKIOTest, GzipOutputRoundTripsTextOfAnyLength) {
  std::string path = scratch_dir() + "/out.gz";
  // The scratch area holds 32767 characters and the NUL; longer texts must
  // still arrive whole.
  std::vector<int> sizes = {0, 1, 32767, 32768, 100000};
  MKIO out;
  out.force_open(path.c_str(), "w", true);
  std::string want;
  for (int n : sizes) {
    std::string body(static_cast<size_t>(n), 'a' + n % 26);
    // fprintf returns the length before compression: the body, the bar and the newline, and the
    // digits of n. For 32767 that is 32767 + 2 + 5 = 32774, already more than the scratch area
    // holds.
    EXPECT_EQ(out.fprintf("%s|%d\n", body.c_str(), n), n + 2 + static_cast<int>(std::to_string(n).size()));
    want += body + "|" + std::to_string(n) + "\n";
  }
  out.clean_close();

  std::string raw = read_file(path);
  ASSERT_GE(raw.size(), 2u);
  // These two bytes open every gzip stream. Plain output would start with the bar of "|0", as the
  // first body is empty.
  EXPECT_EQ(static_cast<unsigned char>(raw[0]), 0x1f);  // really compressed
  EXPECT_EQ(static_cast<unsigned char>(raw[1]), 0x8b);
  EXPECT_EQ(read_gz(path), want);

  // The same file read back through MKIO, which also joins the chunks of the long compressed
  // lines.
  MKIO in;
  in.force_open(path.c_str(), "r", true);
  string_t line;
  std::string back;
  while (in.scanline(line)) back += text_of(line);
  in.clean_close();
  EXPECT_EQ(back, want);
}

// The name STDIN means standard input only in mode "r", where the gzip flag is ignored and gz
// stays null. In mode "w" it is an ordinary file name.
TEST_F(MKIOTest, StdinOnlyForReading) {
  std::string dir = scratch_dir();
  std::string trace = dir + "/trace";
  MKEvent::tracefile = std::fopen(trace.c_str(), "w");
  MKIO in;
  in.force_open("STDIN", "r", true);
  EXPECT_EQ(in.fp, stdin);
  EXPECT_EQ(in.gz, nullptr);
  std::fclose(MKEvent::tracefile);
  EXPECT_EQ(read_file(trace), "Use stdin for file\n");

  char here[PATH_MAX];
  ASSERT_NE(::getcwd(here, sizeof here), nullptr);
  // The name must be exactly STDIN, without a directory before it, so the test moves to the
  // scratch directory to have the file made there. It moves back afterwards because the working
  // directory belongs to the whole process.
  ASSERT_EQ(chdir(dir.c_str()), 0);
  MKIO out;
  out.force_open("STDIN", "w", false);
  EXPECT_NE(out.fp, stdout);
  out.fprintf("%s", "file");
  out.clean_close();
  EXPECT_EQ(chdir(here), 0);
  EXPECT_EQ(read_file(dir + "/STDIN"), "file");
}

// try_open leaves fp null when the open fails and returns, whereas force_open ends the process.
// Reading or writing a handle that was never opened is fatal too, and scanline reports it under
// the label of fgets.
TEST_F(MKIOTest, OpenAndUseErrors) {
  MKIO quiet;
  quiet.try_open("/nonexistent/x", "r", false);
  EXPECT_EQ(quiet.fp, nullptr);

  MKEvent::tracefile = nullptr;  // no copy of the message on the trace stream
  EXPECT_EXIT(MKIO().force_open("/nonexistent/x", "r", true), testing::ExitedWithCode(1),
              exactly("MKIO::force_open: Cannot open /nonexistent/x for [r]\n\n" + kUserAdvice));
  char s[8];
  const std::string unread = "MKIO::fgets: trying to read unopened file\n\n" + kUserAdvice;
  EXPECT_EXIT(MKIO().fgets(s, 8), testing::ExitedWithCode(1), exactly(unread));
  string_t line;
  EXPECT_EXIT(MKIO().scanline(line), testing::ExitedWithCode(1), exactly(unread));
  EXPECT_EXIT(MKIO().fprintf("x"), testing::ExitedWithCode(1),
              exactly("MKIO::fprintf: trying to write unopened file\n\n" + kUserAdvice));
}

// The second argument of MKIO::mkdir decides what a failure does: false returns it to the caller,
// true ends the process.
TEST_F(MKIOTest, DirectoriesAndFiles) {
  std::string dir = scratch_dir();
  std::string file = dir + "/f", sub = dir + "/d", full = dir + "/full";
  write_file(file, "x");
  ASSERT_EQ(::mkdir(full.c_str(), 0755), 0);
  write_file(full + "/inside", "y");

  EXPECT_TRUE(MKIO::isdir(dir.c_str()));
  EXPECT_FALSE(MKIO::isdir(file.c_str()));
  EXPECT_FALSE(MKIO::isdir((dir + "/none").c_str()));
  EXPECT_TRUE(MKIO::isfile(file.c_str()));
  EXPECT_FALSE(MKIO::isfile(dir.c_str()));

  mode_t mask = umask(022);
  EXPECT_TRUE(MKIO::mkdir(sub.c_str(), false));   // fresh
  umask(mask);
  EXPECT_TRUE(MKIO::mkdir(sub.c_str(), false));   // an empty directory is remade
  EXPECT_TRUE(MKIO::mkdir(file.c_str(), false));  // a file gives way
  EXPECT_TRUE(MKIO::isdir(file.c_str()));
  struct stat st;
  ASSERT_EQ(::stat(sub.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_FALSE(MKIO::mkdir(full.c_str(), false));  // not empty
  // The refusal must leave the contents alone: only an empty directory or a file is replaced.
  EXPECT_TRUE(MKIO::isfile((full + "/inside").c_str()));
  MKEvent::tracefile = nullptr;
  EXPECT_EXIT(MKIO::mkdir(full.c_str(), true), testing::ExitedWithCode(1),
              exactly(full + ": Directory not empty\nMKIO::mkdir: CANNOT REMOVE DIRECTORY " + full +
                      "\n" + kUserAdvice));
  // Only the last part of a path is created. The parent "none" does not exist, so the call fails
  // instead of making both levels.
  std::string deeper = dir + "/none/deeper";
  EXPECT_EXIT(MKIO::mkdir(deeper.c_str(), true), testing::ExitedWithCode(1),
              exactly(deeper + ": No such file or directory\nMKIO::mkdir: CANNOT CREATE DIRECTORY " +
                      deeper + "\n" + kUserAdvice));
}

// Whether a stream could be read to its end: a whole gzip stream passes even
// when the reader stopped early (the rest is read to verify it); one cut
// short and one whose check fails do not.
TEST_F(MKIOTest, ReadFailureTellsAWholeStreamFromADamagedOne) {
  std::string dir = scratch_dir();
  std::string text;
  // 3000 different numbers, since 10007 is prime, so the text does not shrink to almost nothing
  // and half of its gzip form still ends inside the data.
  for (int i = 0; i < 3000; i++) text += std::to_string(i * 7919 % 10007) + " line\n";
  write_gz(dir + "/whole.gz", text);
  std::string gz = read_file(dir + "/whole.gz");
  write_file(dir + "/cut.gz", gz.substr(0, gz.size() / 2));
  std::string bad = gz;
  // A gzip stream ends in a four-byte checksum and a four-byte length, so the sixth byte from the
  // end lies in the checksum. The XOR is sure to change it, while the compressed data stays
  // intact.
  bad[bad.size() - 6] = static_cast<char>(bad[bad.size() - 6] ^ 0x55);  // the stored check
  write_file(dir + "/check.gz", bad);
  write_file(dir + "/plain", text);
  struct Case {
    // One file, how it is opened, how far it is read, and the expected failure text, null for
    // none. The row that reads one line of cut.gz shows that damage further on is found even when
    // the lines read so far were good.
    const char* file;
    bool gz;
    int lines;  // read before asking; -1: all
    const char* failure;
  } cases[] = {
      {"whole.gz", true, -1, nullptr},
      {"whole.gz", true, 2, nullptr},
      {"plain", false, 2, nullptr},
      {"plain", true, -1, nullptr},  // a plain file read through zlib
      {"cut.gz", true, -1, "the gzip stream ends early"},
      {"cut.gz", true, 1, "the gzip stream ends early"},
      {"check.gz", true, -1, "incorrect data check"},
  };
  for (const Case& c : cases) {
    MKIO io;
    io.force_open((dir + "/" + c.file).c_str(), "r", c.gz);
    string_t line;
    // The count is tested before scanline is called, so a limit of 2 reads two lines and not a
    // third.
    for (int k = 0; (c.lines < 0 || k < c.lines) && io.scanline(line); k++) {
    }
    const char* got = io.read_failure();
    // EXPECT_STREQ takes two null pointers as equal and a null as different from any text, so it
    // serves both kinds of row.
    EXPECT_STREQ(got, c.failure) << c.file << " " << c.lines;
    io.clean_close();
  }
}

// A source that cannot be opened and a copy that breaks off both return false, but a destination
// that cannot be opened ends the process.
TEST_F(MKIOTest, FileCopyReportsEveryFailure) {
  std::string dir = scratch_dir();
  std::string from = dir + "/from", to = dir + "/to";
  std::string bytes;
  // Every byte value comes up, NUL and newline among them, since steps of 7 reach all 256 values.
  // A copy that treated the data as text would not match.
  for (int k = 0; k < 70000; k++) bytes += static_cast<char>(k * 7 % 256);
  write_file(from, bytes);
  EXPECT_TRUE(MKIO::filecopy(from.c_str(), to.c_str()));
  EXPECT_EQ(read_file(to), bytes);
  EXPECT_FALSE(MKIO::filecopy((dir + "/none").c_str(), to.c_str()));
  // Every write to /dev/full fails: the copy is incomplete.
  EXPECT_FALSE(MKIO::filecopy(from.c_str(), "/dev/full"));
  MKEvent::tracefile = nullptr;
  EXPECT_EXIT(MKIO::filecopy(from.c_str(), (dir + "/none/to").c_str()), testing::ExitedWithCode(1),
              exactly("MKIO::filecopy: Cannot open " + dir + "/none/to for write\n\n" + kUserAdvice));
}

// A file that cannot be opened under a name of 4 MB (a model's value, say)
// is named by the name's first 256 bytes and "...", as the other quotes
// are, on every road that opens one.
TEST_F(MKIOTest, OpenErrorsQuoteALongNameBounded) {
  const std::string name = "/nonexistent/" + std::string(4 << 20, 'n');
  // "/nonexistent/" has 13 characters, so the quoted part is that prefix, 243 times the letter n,
  // and the three dots.
  const std::string cut = name.substr(0, 256) + "...";
  const std::string from = scratch_dir() + "/from";
  // The source must exist, or the copy case would return false before it tried the long name.
  write_file(from, "x");
  struct Case {
    const char* what;
    // Kept as a function so that the call runs only inside the child of EXPECT_EXIT, where it may
    // end the process.
    std::function<void()> open;
    // Held apart because the label is printed once but the message twice. The message's own format
    // ends in a newline, which explains the blank line before the advice.
    std::string label, message;
  } cases[] = {
      {"stream", [&] { MKIO().force_open(name.c_str(), "r", false); }, "MKIO::force_open",
       "Cannot open " + cut + " for [r]"},
      {"whole file",
       [&] {
         size_t size = 0, room = 0;
         read_whole_file(name.c_str(), size, nullptr, room);
       },
       "MKIO::force_open", "Cannot open " + cut + " for [r]"},
      {"copy", [&] { MKIO::filecopy(from.c_str(), name.c_str()); }, "MKIO::filecopy",
       "Cannot open " + cut + " for write"},
      {"output file", [&] { MKOutputFile().force_open(name.c_str()); }, "MKIO::force_open",
       "Cannot open " + cut + " for [w]"},
  };
  // The message comes twice while the trace stream is standard error.
  for (const Case& c : cases)
    EXPECT_EXIT(
        {
          MKEvent::tracefile = stderr;
          c.open();
        },
        testing::ExitedWithCode(1), exactly(c.label + ": " + c.message + "\n" + c.message + "\n\n" + kUserAdvice))
        << c.what;
}

// An existing file at the link's path gives way to the link. A directory there is kept, and the
// call ends the process with the system's error text first.
TEST_F(MKIOTest, SymlinkReplacesAFileOnly) {
  std::string dir = scratch_dir();
  std::string target = dir + "/target", link = dir + "/link", sub = dir + "/sub";
  write_file(target, "t");
  write_file(link, "old");
  MKIO::symlink(target.c_str(), link.c_str());
  // readlink adds no NUL, so the array starts as zeros and its last byte is held back from the
  // call.
  char seen[PATH_MAX] = {};
  ASSERT_GT(readlink(link.c_str(), seen, sizeof seen - 1), 0);
  EXPECT_EQ(std::string(seen), target);
  ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
  MKEvent::tracefile = nullptr;
  EXPECT_EXIT(MKIO::symlink(target.c_str(), sub.c_str()), testing::ExitedWithCode(1),
              exactly(sub + ": File exists\nMKIO::symlink: Cannot create symbolic link " + sub +
                      "\n\n" + kUserAdvice));
}

TEST_F(MKIOTest, GetcwdOfALongPathAndOfARemovedDirectory) {
  char here[PATH_MAX];
  ASSERT_NE(::getcwd(here, sizeof here), nullptr);
  std::string deep = scratch_dir();
  // Each level adds 101 characters, so the path ends between 2500 and 2600 long, and every mkdir
  // still gets a path below PATH_MAX.
  while (deep.size() < 2500) {
    deep += "/" + std::string(100, 'd');
    ASSERT_EQ(::mkdir(deep.c_str(), 0755), 0);
  }
  ASSERT_EQ(chdir(deep.c_str()), 0);
  string_t cwd;
  MKIO::getcwd(cwd);
  EXPECT_EQ(text_of(cwd), deep);

  // A removed working directory fails for good: one report, no retry loop.
  std::string gone = deep + "/gone";
  // The directory is made, entered and removed in the child, so this process keeps its own working
  // directory. If one of these steps failed, the body would return without exiting, and
  // EXPECT_EXIT would fail.
  EXPECT_EXIT(
      {
        MKEvent::tracefile = nullptr;
        if (::mkdir(gone.c_str(), 0755) == 0 && chdir(gone.c_str()) == 0 &&
            rmdir(gone.c_str()) == 0)
          MKIO::getcwd(cwd);
      },
      testing::ExitedWithCode(1),
      exactly("getcwd: No such file or directory\nMKIO::getcwd: Cannot get the current working "
              "directory\n\n" +
              kUserAdvice));
  EXPECT_EQ(chdir(here), 0);
}

}  // namespace

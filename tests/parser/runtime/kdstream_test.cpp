#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>

#include "kderr.h"
#include "kdlang.h"
#include "kdsrc.h"
#include "kdstream.h"

namespace {

// A descriptor for each kind of destination; -1 stands for a closed one.
struct Fds {
  int err, out;
};

std::string temp_path(const char* tag) {
  return testing::TempDir() + "kdstream_" + tag + "_" + std::to_string(getpid());
}

}  // namespace

TEST(HeldStream, HoldsOnlyWhereNoOrderCanBeSeen) {
  std::string a = temp_path("a"), b = temp_path("b");
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  int tty = posix_openpt(O_RDWR | O_NOCTTY);
  int pts = -1;
  if (tty >= 0 && grantpt(tty) == 0 && unlockpt(tty) == 0) pts = open(ptsname(tty), O_RDWR | O_NOCTTY);
  struct Case {
    const char* what;
    std::function<Fds()> open;
    bool held;
  };
  const Case cases[] = {
      {"two files", [&] { return Fds{open(a.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600),
                                     open(b.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)}; }, true},
      {"one file, one descriptor twice",
       [&] {
         int fd = open(a.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
         return Fds{fd, dup(fd)};
       },
       false},
      {"one file opened twice", [&] { return Fds{open(a.c_str(), O_WRONLY | O_CREAT, 0600),
                                                 open(a.c_str(), O_WRONLY | O_APPEND, 0600)}; }, false},
      {"a pipe and a file", [&] { return Fds{dup(pipe_fds[1]), open(b.c_str(), O_WRONLY | O_CREAT, 0600)}; }, true},
      {"one pipe", [&] { return Fds{dup(pipe_fds[1]), dup(pipe_fds[1])}; }, false},
      {"the null device twice", [&] { return Fds{open("/dev/null", O_WRONLY), open("/dev/null", O_WRONLY)}; }, true},
      {"output closed", [&] { return Fds{open(a.c_str(), O_WRONLY | O_CREAT, 0600), -1}; }, true},
      {"error stream closed", [&] { return Fds{-1, open(b.c_str(), O_WRONLY | O_CREAT, 0600)}; }, false},
      {"a terminal", [&] { return Fds{pts < 0 ? -1 : dup(pts), open(b.c_str(), O_WRONLY | O_CREAT, 0600)}; }, false},
  };
  for (const Case& c : cases) {
    Fds fds = c.open();
    // A descriptor number that is surely closed.
    int err = fds.err >= 0 ? fds.err : 1000, out = fds.out >= 0 ? fds.out : 1001;
    EXPECT_EQ(kdstream_may_hold(err, out), c.held) << c.what;
    if (fds.err >= 0) close(fds.err);
    if (fds.out >= 0) close(fds.out);
  }
  if (pts >= 0) close(pts);
  if (tty >= 0) close(tty);
  close(pipe_fds[0]);
  close(pipe_fds[1]);
  unlink(a.c_str());
  unlink(b.c_str());
}

// The death tests run in a child whose standard error is a file of the
// test's, and not its standard output: the child's stream holds.  What the
// child ends with must not lose the line it held.
TEST(HeldStreamDeathTest, WhatIsHeldSurvivesEveryEnd) {
  struct Case {
    const char* what;
    void (*end)();
    std::function<bool(int)> status;
    int ignored = 0;  // a signal ignored when the stream opens
  };
  auto signalled = [](int signal) { return [signal](int s) { return WIFSIGNALED(s) && WTERMSIG(s) == signal; }; };
  const Case cases[] = {
      {"exit", [] { exit(2); }, [](int s) { return WIFEXITED(s) && WEXITSTATUS(s) == 2; }},
      {"kdexit", [] { kdexit(3); }, [](int s) { return WIFEXITED(s) && WEXITSTATUS(s) == 3; }},
      {"SIGTERM", [] { raise(SIGTERM); }, signalled(SIGTERM)},
      {"SIGINT", [] { kill(getpid(), SIGINT); }, signalled(SIGINT)},
      {"SIGPIPE", [] { raise(SIGPIPE); }, signalled(SIGPIPE)},
      {"abort", [] { abort(); }, signalled(SIGABRT)},
      // An ignored signal stays ignored.
      {"ignored SIGHUP",
       [] {
         raise(SIGHUP);
         exit(5);
       },
       [](int s) { return WIFEXITED(s) && WEXITSTATUS(s) == 5; }, SIGHUP},
      // A fault goes to the handler that was there before: the default, or
      // a sanitizer's, which reports it and exits.
      {"fault",
       [] {
         void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
         *static_cast<volatile char*>(page) = 1;
       },
       [](int s) { return (WIFSIGNALED(s) && WTERMSIG(s) == SIGSEGV) || (WIFEXITED(s) && WEXITSTATUS(s) != 0); }},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          // The test may run with some signals ignored (a background job).
          for (int s : {SIGHUP, SIGINT, SIGTERM, SIGPIPE}) signal(s, s == c.ignored ? SIG_IGN : SIG_DFL);
          FILE* held = kdstream_open_stderr();
          if (held == stderr) _exit(99);
          fputs("the held line\n", held);
          c.end();
          _exit(98);
        },
        c.status, "the held line")
        << c.what;
  }
}

// Held lines go out once the block was last written a tenth of a second
// ago: a run of quick sentences keeps them, and after a longer pause the
// end of a sentence or the next line writes them.
TEST(HeldStreamDeathTest, ItGoesOutOnceDueAtASentenceEndOrWithTheNextLine) {
  const struct timespec pause = {0, 150 * 1000 * 1000};
  EXPECT_EXIT(
      {
        FILE* held = kdstream_open_stderr();
        if (held == stderr) _exit(99);
        int kept = 0;
        for (int i = 0; i < 100; i++) {
          fputs("quick\n", held);
          kdstream_flush_if_due();
          kept += kdstream_held != 0;
        }
        if (kept == 0) _exit(1);
        fputs("end\n", held);
        nanosleep(&pause, nullptr);
        kdstream_flush_if_due();
        if (kdstream_held != 0) _exit(2);
        nanosleep(&pause, nullptr);
        fputs("next\n", held);
        if (kdstream_held != 0) _exit(3);
        _exit(0);
      },
      testing::ExitedWithCode(0), "(quick\n)+end\nnext\n");
}

TEST(HeldStreamDeathTest, ItGoesOutBeforeInputThatMayWaitAndStopsForAFileOfItsOwn) {
  // Read from a pipe: the line goes out before the read.
  EXPECT_EXIT(
      {
        FILE* held = kdstream_open_stderr();
        int fds[2];
        if (held == stderr || pipe(fds) != 0) _exit(99);
        if (write(fds[1], "x", 1) != 1) _exit(99);
        kdsrc_mngr(KD_BEGIN, fdopen(fds[0], "r"), "pipe");
        fputs("before the read\n", held);
        kdnext_char();
        _exit(0);
      },
      testing::ExitedWithCode(0), "before the read");
  // A file of the program's own on standard error's file: both keep the
  // order in which they were written.
  EXPECT_EXIT(
      {
        FILE* held = kdstream_open_stderr();
        if (held == stderr) _exit(99);
        fputs("one\n", held);
        FILE* own = fdopen(dup(2), "w");
        kdstream_opened(own);
        fputs("two\n", own);
        fflush(own);
        fputs("three\n", held);
        _exit(0);
      },
      testing::ExitedWithCode(0), "one\ntwo\nthree\n");
}

// Standard output widens to 64 KiB blocks only where the size of its writes
// cannot show: not on standard error's file, a terminal, or a file that an
// option names.  Whatever it holds is written at exit.
TEST(WideStdoutDeathTest, WidensOnlyWhereNoOtherWriterSharesTheFile) {
  std::string out = temp_path("out"), err = temp_path("err"), other = temp_path("other");
  int tty = posix_openpt(O_RDWR | O_NOCTTY);
  std::string pts = tty >= 0 && grantpt(tty) == 0 && unlockpt(tty) == 0 ? ptsname(tty) : "";
  struct Case {
    const char* what;
    const char* out;    // standard output's file
    const char* err;    // standard error's file (null: the same descriptor)
    const char* named;  // a file an option names, if any
    bool widened;
  };
  const Case cases[] = {
      {"two files", out.c_str(), err.c_str(), nullptr, true},
      {"another named file", out.c_str(), err.c_str(), other.c_str(), true},
      {"output named as a file to write", out.c_str(), err.c_str(), out.c_str(), false},
      {"one file for both", out.c_str(), nullptr, nullptr, false},
      {"a terminal", pts.c_str(), err.c_str(), nullptr, false},
  };
  const int kBytes = 100000;
  for (const Case& c : cases) {
    if (*c.out == '\0') continue;  // no terminal to be had
    bool is_file = c.out == out;
    EXPECT_EXIT(
        {
          int o = open(c.out, O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY, 0600);
          int e = c.err != nullptr ? open(c.err, O_WRONLY | O_CREAT | O_TRUNC, 0600) : dup(o);
          if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(99);
          if (c.named != nullptr) kdstream_will_write(c.named);
          bool widened = kdstream_widen_stdout();
          if (is_file) {
            for (int n = 0; n < kBytes; n += 100) fputs(std::string(99, 'x').append("\n").c_str(), stdout);
            // A widened block holds more than a 4 KiB one could.
            struct stat st;
            if (widened && (fstat(1, &st) != 0 || kBytes - st.st_size <= 4096)) _exit(98);
          }
          exit(widened ? 10 : 11);
        },
        testing::ExitedWithCode(c.widened ? 10 : 11), "")
        << c.what;
    if (is_file) {
      struct stat st;
      ASSERT_EQ(stat(out.c_str(), &st), 0);
      EXPECT_EQ(st.st_size, kBytes) << c.what;
    }
  }
  if (tty >= 0) close(tty);
  unlink(out.c_str());
  unlink(err.c_str());
}

// A checked output is buffered as stdio buffers a stream on the same file
// (by lines on a terminal, else in blocks), so that its writes are those of
// a plain stream.
TEST(CheckedOutput, IsBufferedAsAPlainStreamOnTheSameFile) {
  std::string file = temp_path("checked");
  int tty = posix_openpt(O_RDWR | O_NOCTTY);
  std::string pts = tty >= 0 && grantpt(tty) == 0 && unlockpt(tty) == 0 ? ptsname(tty) : "";
  for (const std::string& path : {file, pts}) {
    if (path.empty()) continue;
    SCOPED_TRACE(path);
    FILE* plain = fopen(path.c_str(), "w");
    FILE* checked = kdstream_create(path.c_str(), false);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(checked, nullptr);
    fputc('x', plain);  // stdio gives a stream its buffer at its first write
    fputc('x', checked);
    EXPECT_EQ(__fbufsize(checked), __fbufsize(plain));
    EXPECT_EQ(__flbf(checked) != 0, __flbf(plain) != 0);
    fclose(plain);
    EXPECT_EQ(fclose(checked), 0);
  }
  if (tty >= 0) close(tty);
  unlink(file.c_str());
}

// The reason of the first failed write is told by the next check, however
// much ran since, and the run ends with status 2.  A standard output closed
// at start fails at once and keeps its descriptor from the files opened
// later; kdexit raises a status of success to 2 when an output failed.
TEST(CheckedOutputDeathTest, TellsTheFirstFailureAndEndsTheRunWithAnError) {
  EXPECT_EXIT(
      {
        FILE* full = kdstream_create("/dev/full", false);
        if (full == nullptr) _exit(99);
        fputs("lost\n", full);
        fflush(full);
        errno = 0;
        if (open("/nonexistent/file", O_RDONLY) >= 0) _exit(99);
        kdstream_check_outputs();
        _exit(0);
      },
      testing::ExitedWithCode(2), "^parser: cannot write /dev/full: No space left on device\n$");
  std::string file = temp_path("after_closed");
  EXPECT_EXIT(
      {
        close(1);
        FILE* out = kdstream_open_stdout();
        int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (fd == 1 || out == stdout) _exit(99);
        fputs("lost\n", out);
        kdexit(KD_EXIT_WARNING);
      },
      testing::ExitedWithCode(2), "^parser: cannot write standard output: Bad file descriptor\n$");
  unlink(file.c_str());
}

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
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

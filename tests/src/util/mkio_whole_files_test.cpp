// MKIO: what counts as a file to read whole.  A directory opens for reading
// on this system but yields no byte, so the readers refuse it at the open;
// a gzip file must end with its last member.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "MKutil_sys.h"
#include "util_test_support.h"

namespace {

class MKIOWholeFiles : public MKEventGuard {};

std::string gzip_member(const std::string& text) {
  uLongf room = compressBound(static_cast<uLong>(text.size())) + 32;
  std::string out(room, '\0');
  z_stream zs{};
  EXPECT_EQ(deflateInit2(&zs, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  zs.avail_in = static_cast<uInt>(text.size());
  zs.next_out = reinterpret_cast<Bytef*>(&out[0]);
  zs.avail_out = static_cast<uInt>(room);
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

TEST_F(MKIOWholeFiles, ADirectoryIsNoFileToRead) {
  const std::string dir = scratch_dir();
  for (bool gz : {false, true}) {
    MKIO io;
    io.try_open(dir.c_str(), "r", gz);
    EXPECT_EQ(io.fp, nullptr) << gz;
    EXPECT_EQ(io.gz, nullptr) << gz;
  }
  // A directory may still be the place a file is written to.
  MKIO made;
  made.try_open((dir + "/new").c_str(), "w", false);
  EXPECT_NE(made.fp, nullptr);
  made.clean_close();

  MKEvent::tracefile = nullptr;
  size_t size = 0, room = 0;
  EXPECT_EXIT(read_whole_file(dir.c_str(), size, nullptr, room), testing::ExitedWithCode(1),
              "MKIO::force_open: Cannot open .* for \\[r\\]");
}

// A file is read whole, its NUL after it, whatever its size against the
// block a reader keeps from the file before (smaller, the same, larger), and
// so is a pipe, whose size is not known beforehand.
TEST_F(MKIOWholeFiles, FilesOfEverySizeReadWholeIntoAKeptBlock) {
  const std::string dir = scratch_dir();
  char* text = nullptr;
  size_t room = 0;
  int round = 0;
  for (size_t n : {size_t{0}, size_t{1}, size_t{4095}, size_t{65534}, size_t{65535}, size_t{65536},
                   size_t{3}, size_t{200001}, size_t{200000}, size_t{17}}) {
    std::string want(n, '\0');
    for (size_t k = 0; k < n; k++) want[k] = static_cast<char>('a' + (k * 7 + n) % 26);
    const std::string path = dir + "/f" + std::to_string(round++);
    std::ofstream(path, std::ios::binary) << want;
    size_t size = 12345;
    text = read_whole_file(path.c_str(), size, text, room);
    ASSERT_EQ(size, n);
    EXPECT_EQ(std::string(text, size), want) << n;
    EXPECT_EQ(text[size], '\0') << n;
  }
  std::free(text);

  const std::string fifo = dir + "/pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string want(70000, 'p');
  pid_t writer = fork();
  if (writer == 0) {
    std::ofstream(fifo, std::ios::binary) << want;
    _exit(0);
  }
  size_t size = 0;
  room = 0;
  text = read_whole_file(fifo.c_str(), size, nullptr, room);
  EXPECT_EQ(std::string(text, size), want);
  std::free(text);
  int status = 0;
  waitpid(writer, &status, 0);
}

// A parameter text stops being read once it holds a run that the lexer of
// the same bound refuses whatever follows (more than the bound, 1 MiB here,
// of bytes that are no one-byte token, quote or comment, from a newline
// on): an endless stream is read a block beyond the bound, not to the end
// of memory, and the lexer refuses what was read, as the byte lexer would
// the whole stream.  A longer run in a comment or between one-byte tokens
// is read on.
TEST_F(MKIOWholeFiles, ParameterTextsStopAtARunTheLexerRefuses) {
  constexpr size_t kBound = size_t{1} << 20;
  MKEvent::tracefile = nullptr;
  // A pipe of 64 MiB of NUL bytes stands for the endless stream.
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  pid_t writer = fork();
  if (writer == 0) {
    ::close(ends[0]);
    const std::string zeros(kBound, '\0');
    for (int k = 0; k < 64; k++)
      if (::write(ends[1], zeros.data(), zeros.size()) != static_cast<ssize_t>(zeros.size())) _exit(0);
    _exit(0);
  }
  ::close(ends[1]);
  MKIO zero(fdopen(ends[0], "r"));
  size_t size = 0, room = 0;
  char* text = read_whole_stream(zero, size, nullptr, room, kBound);
  zero.clean_close();
  int status = 0;
  waitpid(writer, &status, 0);
  EXPECT_GT(size, kBound);
  EXPECT_LE(size, 4 * kBound);
  const std::string refusal = "REALLOC: Cannot allocate " + std::to_string(size + 1) + " elems of size 1\n";
  EXPECT_EXIT(
      {
        Mvec<ParmToken> tokens;
        ParmTextLexer(text, size, nullptr, nullptr, kBound).next_block(tokens);
      },
      testing::ExitedWithCode(1), exactly(refusal + "\n" + memory_advice()));
  std::free(text);

  const std::string y(2 * kBound, 'y');
  const std::string path = scratch_dir() + "/long.parm";
  const std::string whole = "a { # " + y + "\n k = v }\nb { " + y.substr(0, kBound / 2) + " = " +
                            y.substr(0, kBound / 2) + " }\n";
  std::ofstream(path, std::ios::binary) << whole;
  MKIO file;
  file.force_open(path.c_str(), "r", false);
  room = 0;
  text = read_whole_stream(file, size, nullptr, room, kBound);
  file.clean_close();
  ASSERT_EQ(size, whole.size());
  ParmTextLexer lexer(text, size, nullptr, nullptr, kBound);
  Mvec<ParmToken> tokens;
  ASSERT_TRUE(lexer.next_block(tokens));
  EXPECT_EQ(tokens.nitems, 6);
  ASSERT_TRUE(lexer.next_block(tokens));
  ASSERT_EQ(tokens.nitems, 6);
  EXPECT_EQ(static_cast<size_t>(tokens[2].len), kBound / 2);
  EXPECT_FALSE(lexer.next_block(tokens));
  std::free(text);
}

// Names under a DirectoryFiles' directory are read through the descriptor
// it took (they still read once the directory has moved away), the others
// by their own path; a prefix without its '/' takes no descriptor, and each
// open lets go of the directory before, as does close.
TEST_F(MKIOWholeFiles, NamesUnderADirectoryReadThroughItsDescriptor) {
  const std::string dir = scratch_dir();
  for (const char* d : {"/d", "/d/sub", "/e"}) ASSERT_EQ(::mkdir((dir + d).c_str(), 0700), 0);
  auto write = [](const std::string& name, const char* text) { std::ofstream(name) << text; };
  write(dir + "/d/f", "in d");
  write(dir + "/d/sub/g", "in d/sub");
  write(dir + "/e/f", "in e");
  write(dir + "/f", "beside");
  const std::string d = dir + "/d/";
  DirectoryFiles files;
  auto read = [&files](const std::string& name) {
    size_t size = 0, room = 0;
    char* text = read_whole_file(name.c_str(), size, nullptr, room, &files);
    std::string out(text, size);
    std::free(text);
    return out;
  };
  MKEvent::tracefile = nullptr;
  files.open(d.c_str());
  ASSERT_EQ(::rename((dir + "/d").c_str(), (dir + "/moved").c_str()), 0);
  const struct {
    std::string name, want;
  } cases[] = {{d + "f", "in d"}, {d + "sub/g", "in d/sub"}, {d + "/f", "in d"},
               {dir + "/f", "beside"}, {dir + "/e/f", "in e"}};
  for (const auto& c : cases) EXPECT_EQ(read(c.name), c.want) << c.name;
  EXPECT_EXIT(read(d + "sub"), testing::ExitedWithCode(1), "Cannot open .*/d/sub for");
  EXPECT_EXIT(read(d), testing::ExitedWithCode(1), "Cannot open .*/d/ for");
  for (const std::string& other : {dir + "/e", dir + "/e/"}) {
    files.open(other.c_str());
    EXPECT_EXIT(read(d + "f"), testing::ExitedWithCode(1), "Cannot open .*/d/f for") << other;
  }
  EXPECT_EQ(read(dir + "/e/f"), "in e");
  files.open(d.c_str());
  EXPECT_EQ(files.fd(), -1);  // the directory has gone: every name by its path
  files.open((dir + "/moved/").c_str());
  EXPECT_EQ(read(dir + "/moved/f"), "in d");
  files.close();
  EXPECT_EQ(files.fd(), -1);
  EXPECT_EXIT(read(d + "f"), testing::ExitedWithCode(1), "Cannot open .*/d/f for");
}

TEST_F(MKIOWholeFiles, BytesAfterTheLastGzipMemberAreNamed) {
  const std::string dir = scratch_dir();
  std::string text;
  for (int i = 0; i < 20000; i++) text += std::to_string(i * 31 % 977) + "\n";
  const std::string whole = gzip_member(text);
  const std::string trailer = whole.substr(whole.size() - 8);
  const char* const kAfter = "data after the end of the gzip stream";
  const struct {
    std::string bytes;
    const char* failure;
  } cases[] = {
      {whole, nullptr},
      {whole + gzip_member("more\n"), nullptr},  // two members are one stream
      {whole + "x", kAfter},
      {whole + std::string(512, '\0'), kAfter},
      {whole + "\x1f", kAfter},  // a header's first byte alone
      {whole + trailer, kAfter},
      {whole + gzip_member("more\n") + "junk", kAfter},
  };
  int k = 0;
  for (const auto& c : cases) {
    const std::string path = dir + "/f" + std::to_string(k++) + ".gz";
    write_file(path, c.bytes);
    EXPECT_STREQ(MKIO::gzip_trailing_data(path.c_str()), c.failure) << k;
  }
}

}  // namespace

// FileReadAhead: the files of a list, read on a thread of their own, reach
// the reader whole and in its order; what the thread cannot give is left to
// the reader, and a run stops wherever the reader left it.
#include "MKutil_readahead.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "MKutil_sys.h"
#include "util_test_support.h"

namespace {

class FileReadAheadTest : public MKEventGuard {};

// A text of n bytes that differs from file to file.
std::string text_of_size(size_t n, int seed) {
  std::string t(n, ' ');
  for (size_t k = 0; k < n; k++) t[k] = static_cast<char>('a' + (k * 7 + static_cast<size_t>(seed)) % 26);
  return t;
}

bool start(FileReadAhead& ahead, const std::vector<std::string>& names, const DirectoryFiles* dir) {
  for (const std::string& n : names) ahead.add_name(n.c_str());
  return ahead.start(dir);
}

struct Reader {
  char* text = nullptr;
  size_t size = 0, room = 0;
  ~Reader() { std::free(text); }
  std::string got() const { return std::string(text, size); }
};

// Files of every size against the window (empty, around a first block's
// room, over the bytes the thread reads ahead) and more of them than the
// window holds, under the directory and outside it: each take gives the
// file's bytes and its NUL in a block the reader keeps, in exchange for the
// one it held; the list's end answers false.
TEST_F(FileReadAheadTest, GivesEveryFileOfTheListWholeInItsOrder) {
  const std::string dir = scratch_dir();
  ASSERT_EQ(::mkdir((dir + "/m").c_str(), 0700), 0);
  const size_t sizes[] = {0, 1, 100, 4094, 4095, 4096, 70000, FileReadAhead::kAheadBytes + 3, 7};
  std::vector<std::string> names, texts;
  FileReadAhead ahead;
  for (int i = 0; i < 3 * static_cast<int>(FileReadAhead::kAheadFiles); i++) {
    const size_t n = sizes[static_cast<size_t>(i) % (sizeof sizes / sizeof sizes[0])];
    const std::string folder = dir + (i % 5 == 4 ? "/out" : "/m/"), file = "f" + std::to_string(i);
    names.push_back(folder + file);
    texts.push_back(text_of_size(n, i));
    write_file(names.back(), texts.back());
    ahead.add_name(folder.c_str(), file.c_str());
  }
  DirectoryFiles files;
  files.open((dir + "/m/").c_str());
  ASSERT_TRUE(ahead.start(&files));
  Reader r;
  for (size_t i = 0; i < names.size(); i++) {
    ASSERT_TRUE(ahead.take(names[i].c_str(), r.text, r.size, r.room)) << names[i];
    EXPECT_EQ(r.got(), texts[i]) << names[i];
    EXPECT_EQ(r.text[r.size], '\0');
    EXPECT_GT(r.room, r.size);
  }
  EXPECT_FALSE(ahead.take(names[0].c_str(), r.text, r.size, r.room));
  ahead.stop();
  EXPECT_FALSE(ahead.running());
}

// A missing file, a directory and a FIFO (which the thread must not wait
// on) are the reader's to read, with its arguments as they were; a name the
// list holds later passes over the names before it, which are then gone; a
// name that is not next in the list changes nothing; read_whole_file takes
// from a directory's read-ahead and reads the rest itself.
TEST_F(FileReadAheadTest, LeavesToTheReaderWhatItCannotGive) {
  const std::string dir = scratch_dir() + "/";
  for (const char* f : {"a", "b", "c", "d"}) write_file(dir + f, std::string("text of ") + f);
  ASSERT_EQ(::mkdir((dir + "sub").c_str(), 0700), 0);
  ASSERT_EQ(::mkfifo((dir + "fifo").c_str(), 0600), 0);
  const std::vector<std::string> names = {dir + "a", dir + "missing", dir + "sub", dir + "fifo",
                                          dir + "b", dir + "c",       dir + "a",   dir + "d"};
  DirectoryFiles files;
  files.open(dir.c_str());
  FileReadAhead ahead;
  ASSERT_TRUE(start(ahead, names, &files));
  Reader r;
  ASSERT_TRUE(ahead.take((dir + "a").c_str(), r.text, r.size, r.room));
  EXPECT_EQ(r.got(), "text of a");
  char* const held = r.text;
  for (const char* f : {"missing", "sub", "fifo"}) {
    EXPECT_FALSE(ahead.take((dir + f).c_str(), r.text, r.size, r.room)) << f;
    EXPECT_EQ(r.text, held) << f;
    EXPECT_EQ(r.got(), "text of a") << f;
  }
  EXPECT_FALSE(ahead.take((dir + "elsewhere").c_str(), r.text, r.size, r.room));
  EXPECT_EQ(r.text, held);
  ASSERT_TRUE(ahead.take((dir + "c").c_str(), r.text, r.size, r.room));
  EXPECT_EQ(r.got(), "text of c");
  EXPECT_FALSE(ahead.take((dir + "b").c_str(), r.text, r.size, r.room));
  files.set_read_ahead(&ahead);
  r.text = read_whole_file((dir + "b").c_str(), r.size, r.text, r.room, &files);
  EXPECT_EQ(r.got(), "text of b");
  r.text = read_whole_file((dir + "a").c_str(), r.size, r.text, r.room, &files);
  EXPECT_EQ(r.got(), "text of a");
  files.close();
  EXPECT_EQ(files.read_ahead(), nullptr);
}

// A run that the reader leaves before the end (the load's error road) stops
// with its thread waiting on the window, or still reading, and a new run
// starts over; a running read-ahead that goes out of scope stops too.
TEST_F(FileReadAheadTest, StopsWhereverTheReaderLeftIt) {
  const std::string dir = scratch_dir() + "/";
  std::vector<std::string> names;
  for (int i = 0; i < 100; i++) {
    names.push_back(dir + "f" + std::to_string(i));
    write_file(names.back(), text_of_size(static_cast<size_t>(i) * 10, i));
  }
  FileReadAhead ahead;
  for (int round = 0; round < 3; round++) {
    ASSERT_TRUE(start(ahead, names, nullptr));
    Reader r;
    for (size_t i = 0; i < static_cast<size_t>(round) * 20; i++)
      ASSERT_TRUE(ahead.take(names[i].c_str(), r.text, r.size, r.room));
  }
  // A name beyond the window is not looked for.
  ASSERT_TRUE(start(ahead, names, nullptr));
  Reader r;
  EXPECT_FALSE(ahead.take(names[99].c_str(), r.text, r.size, r.room));
  ASSERT_TRUE(ahead.take(names[0].c_str(), r.text, r.size, r.room));
  {
    FileReadAhead left;
    ASSERT_TRUE(start(left, names, nullptr));
  }
  ahead.stop();
  EXPECT_FALSE(ahead.running());
}

}  // namespace

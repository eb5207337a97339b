// Growable vector and string: growth rules, relocation, borrowing, errors.
#include <sys/mman.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "MKutil_vec.h"
#include "util_test_support.h"

namespace {

// Records every construction, copy and destruction, by tag.
struct Probe {
  static std::vector<std::string> log;
  int tag;
  Probe() : tag(next++) { log.push_back("make " + std::to_string(tag)); }
  Probe(const Probe& p) : tag(p.tag) { log.push_back("copy " + std::to_string(tag)); }
  Probe& operator=(const Probe& p) {
    log.push_back("assign " + std::to_string(p.tag) + " to " + std::to_string(tag));
    tag = p.tag;
    return *this;
  }
  ~Probe() { log.push_back("drop " + std::to_string(tag)); }
  static int next;
};
std::vector<std::string> Probe::log;
int Probe::next = 0;

void reset_probes() {
  Probe::log.clear();
  Probe::next = 0;
}

TEST(Mvec, AppendGrowsToTwiceTheCountPlus256) {
  struct Step {
    int appends;
    int capacity;
  } steps[] = {{1, 256}, {256, 256}, {257, 768}, {768, 768}, {769, 1792}, {1793, 3840}};
  Mvec<int> v;
  int done = 0;
  for (const Step& s : steps) {
    while (done < s.appends) v.append() = done++;
    EXPECT_EQ(v.nalloc, s.capacity) << "after " << s.appends << " appends";
    EXPECT_EQ(v.nitems, s.appends);
  }
  for (int k = 0; k < v.nitems; k++) ASSERT_EQ(v[k], k);
}

TEST(Mvec, SetCountAndResizeGrowExactlyAndKeepLoweredElements) {
  Mvec<int> v;
  v.set_nitems(10);
  EXPECT_EQ(v.nalloc, 10);
  for (int k = 0; k < 10; k++) v[k] = 100 + k;
  v.set_nitems(3);
  EXPECT_EQ(v.nalloc, 10);
  v.set_nitems(10);
  for (int k = 0; k < 10; k++) EXPECT_EQ(v[k], 100 + k);

  for (int n : {0, -5, 7, 10}) {
    v.resize(n);
    EXPECT_EQ(v.nalloc, 10) << "resize(" << n << ")";
  }
  v.resize(11);
  EXPECT_EQ(v.nalloc, 11);
  EXPECT_EQ(v.nitems, 10);
  v.set_nitems(11);
  v.append();  // full: 2 * 11 + 256
  EXPECT_EQ(v.nalloc, 278);
}

TEST(Mvec, GrowthMovesElementsByByteCopy) {
  reset_probes();
  {
    Mvec<Probe> v(2);
    v.resize(4);
    v.set_nitems(1);
    Probe& again = v.append();  // a lowered slot comes back as it was left
    EXPECT_EQ(again.tag, 1);
    EXPECT_EQ(v[0].tag, 0);
  }
  // Growth makes only the new slots; nothing is copied or dropped until
  // destruction drops every slot of the block in order.
  std::vector<std::string> want = {"make 0", "make 1", "make 2", "make 3",
                                   "drop 0", "drop 1", "drop 2", "drop 3"};
  EXPECT_EQ(Probe::log, want);
}

TEST(Mvec, RemoveClosesTheGapAndKeepsTheLastSlot) {
  Mvec<int> v;
  for (int x : {1, 2, 3, 4}) v.append() = x;
  v.remove(1);
  ASSERT_EQ(v.nitems, 3);
  EXPECT_EQ((std::vector<int>{v[0], v[1], v[2], v[3]}), (std::vector<int>{1, 3, 4, 4}));
  v.remove(2);
  EXPECT_EQ(v.nitems, 2);
  EXPECT_EQ(v[0], 1);
  EXPECT_EQ(v[1], 3);

  // The removed element is emptied as destruction leaves it.
  Mvec<string_t> s;
  s.append().init("a");
  s.append().init("b");
  s.remove(1);
  EXPECT_EQ(s.nitems, 1);
  EXPECT_EQ(s[1].data, nullptr);
}

TEST(Mvec, RemoveOutOfRangeEndsTheProcess) {
  for (int i : {3, 4, -1}) {
    Mvec<int> v(3);
    std::string want = "Mvec[]: trying to remove element out of range " + std::to_string(i) +
                       ">3\n" + memory_advice();
    EXPECT_EXIT(v.remove(i), testing::ExitedWithCode(1), exactly(want)) << "index " << i;
  }
}

TEST(Mvec, BorrowedVectorNeverReleasesOrGrowsTheLendersBlock) {
  double array[5] = {1, 2, 3, 4, 5};
  {
    Mvec<double> view(array, 5);
    view.set_nitems(5);
    view.set_nitems(2);
    EXPECT_EQ(view.nalloc, 5);
    EXPECT_EXIT(view.set_nitems(6), testing::KilledBySignal(SIGABRT),
                exactly("Mvec::set_nitems: Cannot expand borrowed data\n"));
    view.set_nitems(5);
    EXPECT_EXIT(view.append(), testing::KilledBySignal(SIGABRT),
                exactly("Mvec::resize: Cannot expand borrowed data\n"));
  }
  EXPECT_EQ(array[4], 5);

  Mvec<string_t> owner(2);
  owner[0].init("kept");
  {
    Mvec<string_t> view(1);
    view.borrow(owner);  // drops its own element first
    EXPECT_TRUE(view.borrowed);
    EXPECT_EQ(view.data, owner.data);
  }
  EXPECT_STREQ(owner[0].data, "kept");
}

TEST(Mvec, CompressTrimsToTheCount) {
  reset_probes();
  {
    Mvec<Probe> v(4);
    v.set_nitems(2);
    v.compress();
    EXPECT_EQ(v.nalloc, 2);
    EXPECT_EQ(v[1].tag, 1);
  }
  std::vector<std::string> want = {"make 0", "make 1", "make 2", "make 3",
                                   "drop 2", "drop 3", "drop 0", "drop 1"};
  EXPECT_EQ(Probe::log, want);

  // A borrowed vector gets copies of its own and stops borrowing, so the
  // lender and the borrower free different buffers.
  Mvec<string_t> owner(3);
  owner[0].init("x");
  owner[1].init("y");
  Mvec<string_t> view;
  view.borrow(owner);
  view.set_nitems(2);
  view.compress();
  EXPECT_FALSE(view.borrowed);
  EXPECT_EQ(view.nalloc, 2);
  EXPECT_NE(view[0].data, owner[0].data);
  EXPECT_STREQ(view[1].data, "y");
}

TEST(Mvec, CopiesOwnExactlyTheCount) {
  int array[4] = {7, 8, 9, 10};
  Mvec<int> view(array, 4);
  view.set_nitems(3);
  Mvec<int> copy(view);
  EXPECT_FALSE(copy.borrowed);
  EXPECT_EQ(copy.nalloc, 3);
  EXPECT_EQ(copy[2], 9);

  Mvec<int> target(10);
  target = copy;
  EXPECT_EQ(target.nitems, 3);
  EXPECT_EQ(target.nalloc, 10);
  EXPECT_EQ(target[0], 7);
}

TEST(Mvec, AllocationFailureEndsTheProcess) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator reports huge requests itself";
#else
  struct Huge {
    char bytes[1 << 20];
  };
  Mvec<Huge> v;
  EXPECT_EXIT(v.resize(0x7fffffff), testing::ExitedWithCode(1),
              exactly("REALLOC: Cannot allocate 2147483647 elems of size 1048576\n\n" +
                      std::string(memory_advice())));
  EXPECT_EXIT(Mvec<Huge> w(0x7fffffff), testing::ExitedWithCode(1),
              exactly("init: Cannot allocate 2147483647 elems of size 1048576\n\n" +
                      std::string(memory_advice())));
#endif
}

// A count that an int cannot hold is an allocation failure, found before
// anything is allocated or written: the vectors and texts below hold no block
// of that size, so any growth or write past the check would crash instead.
TEST(Mvec, CountsPastIntMaxEndTheProcess) {
  const std::string advice = "\n" + std::string(memory_advice());
  const int kMax = 0x7fffffff;
  EXPECT_EQ(string_t::text_block(kMax - 2, 1), kMax);  // the largest text: INT_MAX - 1 bytes
  struct Case {
    const char* what;
    std::function<void()> grow;
    std::string message;
  } cases[] = {
      {"text block", [] { string_t::text_block(0x7fffffff, 0); }, "REALLOC: Cannot allocate 2147483648 elems of size 1\n"},
      {"text of two lengths", [] { string_t::text_block(0x40000000, 0x40000000); },
       "REALLOC: Cannot allocate 2147483649 elems of size 1\n"},
      {"concat past the limit",
       [] {
         // A text that claims INT_MAX - 5 bytes, over a block of 16.
         static char block[16] = "abc";
         string_t s;
         s.data = block;
         s.nitems = 0x7fffffff - 5;
         s.nalloc = 0x7fffffff - 4;
         s.concat("0123456789");
       },
       "REALLOC: Cannot allocate 2147483653 elems of size 1\n"},
      {"append to a full vector",
       [] {
         static double block[4];
         Mvec<double> v;
         v.data = block;
         v.nitems = v.nalloc = 0x7fffffff;
         v.append() = 1.0;
       },
       "REALLOC: Cannot allocate 2147483648 elems of size 8\n"},
      {"negative count", [] { Mvec<int> v; v.set_nitems(-3); },
       "REALLOC: Cannot allocate -3 elems of size 4\n"},
      {"negative sized construction", [] { Mvec<float> v(-2); }, "init: Cannot allocate -2 elems of size 4\n"},
      {"negative text block", [] { string_t s; s.init(-7); }, "REALLOC: Cannot allocate -7 elems of size 1\n"},
      // A byte count past what a text holds: no byte of the 4 is read.
      {"bytes past the limit",
       [] {
         static const char bytes[4] = "abc";
         string_t s;
         s.init_bytes(bytes, 0x7fffffff);
       },
       "REALLOC: Cannot allocate 2147483648 elems of size 1\n"},
  };
  for (const Case& c : cases)
    EXPECT_EXIT(c.grow(), testing::ExitedWithCode(1), exactly(c.message + advice)) << c.what;
}

// A read-only text of kLongest bytes and its NUL: 2 GiB of address space
// that maps one small file over and over, so that it costs no 2 GiB of
// memory; text(n) is its last n bytes, a text of n bytes.
class LongText {
 public:
  static constexpr size_t kLongest = size_t{1} << 31;

  LongText() {
    constexpr size_t kPiece = 1 << 20;
    const std::string piece(kPiece, 't');
    FILE* f = std::tmpfile();
    if (!f || std::fwrite(piece.data(), 1, kPiece, f) != kPiece || std::fflush(f) != 0) return;
    // The page after the text reads as zeros: its NUL.
    void* room = ::mmap(nullptr, kLongest + 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (room == MAP_FAILED) return;
    base_ = static_cast<char*>(room);
    for (size_t at = 0; at < kLongest && base_; at += kPiece)
      if (::mmap(base_ + at, kPiece, PROT_READ, MAP_SHARED | MAP_FIXED, fileno(f), 0) == MAP_FAILED) {
        ::munmap(base_, kLongest + 4096);
        base_ = nullptr;
      }
    std::fclose(f);
  }
  ~LongText() {
    if (base_) ::munmap(base_, kLongest + 4096);
  }
  bool made() const { return base_ != nullptr; }
  const char* text(size_t n) const { return base_ + (kLongest - n); }

 private:
  char* base_ = nullptr;
};

// A text or two whose length with its NUL passes INT_MAX: the copy ends the
// process as an allocation failure, before anything is allocated or copied
// (the sizes in an int would wrap to a negative or a small block).
TEST(String, CopiesOfTextsPastIntMaxEndTheProcess) {
  const LongText t;
  ASSERT_TRUE(t.made()) << "cannot map 2 GiB of address space";
  const char* longest = t.text(0x7fffffff);  // INT_MAX bytes and the NUL: no int
  const char* half = t.text(size_t{1} << 30);
  ASSERT_EQ(std::strlen(longest), 0x7fffffffu);
  const std::string advice = "\n" + std::string(memory_advice());
  struct Case {
    const char* what;
    std::function<void()> copy;
    std::string message;
  } cases[] = {
      {"a text of INT_MAX bytes", [&] { string_t s; s.init(longest); },
       "REALLOC: Cannot allocate 2147483648 elems of size 1\n"},
      {"two texts of 2^30 bytes", [&] { string_t s; s.init(half, half); },
       "REALLOC: Cannot allocate 2147483649 elems of size 1\n"},
      {"a text of INT_MAX bytes and the empty text", [&] { string_t s; s.init(longest, ""); },
       "REALLOC: Cannot allocate 2147483648 elems of size 1\n"},
  };
  for (const Case& c : cases)
    EXPECT_EXIT(c.copy(), testing::ExitedWithCode(1), exactly(c.message + advice)) << c.what;
}

// A text built by appends grows its block geometrically: a million
// appends of one byte move it a few dozen times, not a million (each move a
// copy of the whole text where realloc cannot grow in place).
TEST(String, AppendsGrowGeometrically) {
  string_t s;
  int growths = 0;
  for (int i = 0; i < 1000000; i++) {
    const int before = s.nalloc;
    s.concat(i % 2 ? "a" : "b");
    growths += s.nalloc != before;
  }
  EXPECT_EQ(s.nitems, 1000000);
  EXPECT_LE(growths, 25);
  EXPECT_EQ(s.data[999999], 'a');
  EXPECT_EQ(s.data[1000000], '\0');
  // An append of a part of the text itself, across a growth.
  string_t t;
  t.init("abcd");
  t.concat(t.data + 1);
  EXPECT_STREQ(t.data, "abcdbcd");
  t.concat(t.data);
  EXPECT_STREQ(t.data, "abcdbcdabcdbcd");
}

TEST(String, TextOperations) {
  string_t s;
  EXPECT_EQ(s.data, nullptr);
  s.concat("");  // no buffer: the empty text with a 1-byte buffer
  EXPECT_EQ(s.nalloc, 1);
  EXPECT_STREQ(s.data, "");

  string_t t;
  t.init(static_cast<const char*>(nullptr));
  EXPECT_EQ(t.nitems, 0);
  EXPECT_EQ(t.nalloc, 1);
  t.init("ab");
  t.concat(nullptr);
  t.concat("c");
  EXPECT_STREQ(t.data, "abc");
  EXPECT_EQ(t.nalloc, 6);  // twice the block
  t.init("x");
  EXPECT_EQ(t.nalloc, 6);  // never shrinks
  EXPECT_EQ(t.nitems, 1);
  t.init('q');
  EXPECT_STREQ(t.data, "q");
  t.init("key", "value");
  EXPECT_STREQ(t.data, "keyvalue");
  t.init(t.data + 3);  // a tail of its own text
  EXPECT_STREQ(t.data, "value");
  t.init_bytes("a\0bc", 4);  // bytes, a NUL among them
  EXPECT_EQ(t.nitems, 4);
  EXPECT_EQ(std::memcmp(t.data, "a\0bc", 5), 0);
  t.init_bytes(t.data + 2, 1);  // bytes of its own text
  EXPECT_STREQ(t.data, "b");
  EXPECT_EQ(t.nitems, 1);

  string_t a, b;
  a.init("ab");
  b.init("cde");
  string_t c = a + b;
  EXPECT_EQ(c.nitems, 5);
  EXPECT_EQ(c.nalloc, 6);
  EXPECT_STREQ((string_t() + "z").data, "z");

  string_t raw;
  raw.init(7);
  EXPECT_EQ(raw.nitems, 7);
  EXPECT_EQ(raw.nalloc, 7);

  string_t none, copy;
  copy = none;  // assignment always leaves a text
  EXPECT_STREQ(copy.data, "");
  string_t dup(b);
  EXPECT_NE(dup.data, b.data);
  EXPECT_STREQ(dup.data, "cde");
  dup.free_all();
  EXPECT_EQ(dup.data, nullptr);
  EXPECT_EQ(dup.nalloc, 0);
}

// A string that views a lender's text (as the blocks of a parameter file
// view the file) gets a buffer of its own from any text operation, even one
// whose result would fit in the lender's bytes.
TEST(String, TextOperationsOnAViewLeaveTheLenderAlone) {
  struct Case {
    const char* name;
    void (*op)(string_t&);
    const char* text;
  } cases[] = {
      {"init", [](string_t& s) { s.init("ab"); }, "ab"},
      {"init from its own text", [](string_t& s) { s.init(s.data + 2); }, "llo"},
      {"init char", [](string_t& s) { s.init('z'); }, "z"},
      {"init pair", [](string_t& s) { s.init("a", "b"); }, "ab"},
      {"init bytes of its own text", [](string_t& s) { s.init_bytes(s.data + 1, 3); }, "ell"},
      {"concat", [](string_t& s) { s.concat("!"); }, "hello!"},
      {"concat nothing", [](string_t& s) { s.concat(""); }, "hello"},
      {"assign", [](string_t& s) { s = string_t() + "xy"; }, "xy"},
  };
  for (const Case& c : cases) {
    char lender[] = "hello\0world";  // the view's text ends at its NUL
    string_t s;
    s.data = lender;
    s.nitems = 5;
    s.nalloc = 6;
    s.borrowed = true;
    c.op(s);
    EXPECT_EQ(std::memcmp(lender, "hello\0world", sizeof lender), 0) << c.name;
    EXPECT_FALSE(s.borrowed) << c.name;
    EXPECT_STREQ(s.data, c.text) << c.name;
    EXPECT_EQ(s.nitems, static_cast<int>(std::strlen(c.text))) << c.name;
  }
}

}  // namespace

// The tagger's input lines: one answer per line, whatever its length and
// however the blocks of standard input cut it.
#include "tagger_input.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "loadfeats.h"
#include "util_test_support.h"

namespace {

// What one line is answered with: "...EOS...", or its feature numbers.
struct Answer {
  bool eos = false;
  std::vector<int> numbers;
  bool operator==(const Answer& o) const { return eos == o.eos && numbers == o.numbers; }
};

void PrintTo(const Answer& a, std::ostream* os) {
  if (a.eos) {
    *os << "EOS";
    return;
  }
  *os << "{";
  for (int n : a.numbers) *os << n << " ";
  *os << "}";
}

// The answers of an input given in blocks of the sizes that `next_size`
// draws (the last block may be shorter).
template <class NextSize>
std::vector<Answer> answers(TaggerInput& in, const std::string& input, NextSize next_size) {
  std::vector<Answer> got;
  auto on_line = [&] {
    Answer a;
    a.eos = in.eos();
    if (!a.eos) a.numbers.assign(in.numbers().data, in.numbers().data + in.count());
    EXPECT_EQ(in.count(), a.eos ? in.count() : in.numbers().nitems);
    got.push_back(a);
  };
  for (size_t at = 0; at < input.size();) {
    size_t n = std::min(input.size() - at, next_size());
    in.take(input.data() + at, n, on_line);
    at += n;
  }
  in.finish(on_line);
  return got;
}

// The answers as a line reader that holds each whole line gives them: the
// line up to its newline, without the CR of a CR LF end; "...EOS..."
// anywhere in it; else the features of the text, where a NUL byte is a byte
// of its word like another: the text with each NUL as a byte that no
// dictionary string of these tests holds (\x01), given to the builder of
// C texts.
std::vector<Answer> reference(const std::string& input, HBKHashTable ht) {
  std::vector<Answer> want;
  for (size_t at = 0; at < input.size();) {
    size_t nl = input.find('\n', at);
    const bool has_newline = nl != std::string::npos;
    std::string text = input.substr(at, has_newline ? nl - at : std::string::npos);
    at = has_newline ? nl + 1 : input.size();
    if (has_newline && !text.empty() && text.back() == '\r') text.pop_back();
    Answer a;
    a.eos = text.find("...EOS...") != std::string::npos;
    if (!a.eos) {
      std::replace(text.begin(), text.end(), '\0', '\x01');
      Mvec<int> out;
      GenerateUptoTrigrams(&text[0], ht, out);
      a.numbers.assign(out.data, out.data + out.nitems);
    }
    want.push_back(a);
  }
  return want;
}

class TaggerInputTest : public MKEventGuard {
 protected:
  HBKHashTable dict(const std::string& text) {
    std::string path = scratch_dir() + "/dict.txt";
    write_file(path, text);
    return LoadFeats(path.c_str(), 0);
  }
};

TEST_F(TaggerInputTest, OneAnswerPerLine) {
  HBKHashTable ht = dict("1 the_1\n2 cat_2\n3 the_1 cat_2\n4 cat\r_2\n5 a\rb_2\n6 x_3\n7 the\n");
  TaggerInput in(ht);
  const Answer cat{false, {1, 2, 3}};
  const Answer eos{true, {}};
  struct Case {
    std::string input;
    std::vector<Answer> want;
  } cases[] = {
      {"", {}},
      {"\n", {{}}},                                     // an empty line is scored
      {"\n\n", {{}, {}}},
      {"the cat", {cat}},                               // the last line without its newline
      {"the cat\n", {cat}},
      {"the cat\r\n", {cat}},                           // CR LF is LF
      {"the cat\r", {{false, {1, 4}}}},                 // a CR at the end of the input is the word's
      {"the cat\r\r\n", {{false, {1, 4}}}},             // only the CR before the LF goes
      {"the a\rb\n", {{false, {1, 5}}}},                // a CR inside a word is the word's
      // A NUL is a byte of its word: the words after it are read, and a
      // word that holds one finds nothing ("the\0x_1" is not "the").
      {std::string("the cat\0 x y\n", 13), {{false, {1, 6}}}},
      {std::string("the ca\0t\n", 9), {{false, {1}}}},
      {std::string("the\0x cat\n", 10), {{false, {2}}}},
      {std::string("\0 cat\n", 6), {{false, {2}}}},
      {std::string("\0\n", 2), {{}}},
      {std::string("the cat\r\0\n", 10), {{false, {1}}}},  // a CR before a NUL stays
      {"the ...EOS... cat\nthe cat\n", {eos, cat}},     // "...EOS..." anywhere, also in a word
      {"x...EOS...y\n", {eos}},
      {"the ..EOS... cat\n", {{false, {1}}}},
      {std::string("the \0...EOS...\n", 15), {eos}},  // past a NUL too
  };
  for (const Case& c : cases) {
    // Whole, byte by byte, and in blocks of 2 and 5 bytes.
    for (size_t size : {c.input.size() + 1, size_t{1}, size_t{2}, size_t{5}}) {
      EXPECT_EQ(answers(in, c.input, [&] { return size; }), c.want)
          << testing::PrintToString(c.input) << " in blocks of " << size;
    }
    EXPECT_EQ(reference(c.input, ht), c.want) << testing::PrintToString(c.input);
  }
  HBKHashFree(ht);
}

// Random inputs of words, separators, CRs, NULs and "...EOS..." pieces, with
// lines far longer than a block, cut into blocks of random sizes: the
// answers of the whole lines, in order, one per line.
TEST_F(TaggerInputTest, BlocksAnywhereGiveTheWholeLinesAnswers) {
  std::mt19937 rng(6301);
  std::string text;
  const std::vector<std::string> words = {"the", "cat", "sat", "on", "mat", "a\rb", "x"};
  for (int i = 0; i < 3000; i++) {
    int n = 1 + static_cast<int>(rng() % 3), p = 1 + static_cast<int>(rng() % 6);
    std::string s;
    for (int k = 0; k < n; k++) s += (k ? " " : "") + words[rng() % words.size()] + "_" + std::to_string(p + k);
    text += std::to_string(i) + " " + s + "\n";
  }
  HBKHashTable ht = dict(text);
  TaggerInput in(ht);
  const std::vector<std::string> pieces = {"the", "cat", "sat", "on", "mat", "a\rb", " ", " ", ",", "\t",
                                           "\r", "\r\n", "\n", "\n", std::string(1, '\0'), "...EOS...",
                                           "..", ".EOS.", std::string(1500, 'L')};
  for (int round = 0; round < 60; round++) {
    std::string input;
    const int count = static_cast<int>(rng() % (round % 10 == 0 ? 20000 : 200));
    for (int k = 0; k < count; k++) input += pieces[rng() % pieces.size()];
    std::vector<Answer> want = reference(input, ht);
    const size_t most = 1 + rng() % (round % 2 ? 16 : 70000);
    ASSERT_EQ(answers(in, input, [&] { return 1 + rng() % most; }), want)
        << "round " << round << " blocks up to " << most;
  }
  HBKHashFree(ht);
}

// A line of 13 MB, taken in blocks of 64 KiB as the tagger reads it: one
// answer, and the memory it took is its features' (here two numbers), not
// its bytes'.
TEST_F(TaggerInputTest, LongLineCostsItsFeatures) {
  HBKHashTable ht = dict("1 the_1\n2 cat_2\n3 the_1 cat_2\n4 cat_3276801\n");
  TaggerInput in(ht);
  std::string block;
  for (int i = 0; i < 16384; i++) block += "the ";
  std::vector<Answer> got;
  auto on_line = [&] {
    Answer a;
    a.eos = in.eos();
    a.numbers.assign(in.numbers().data, in.numbers().data + in.count());
    got.push_back(a);
  };
  const size_t before = heap_in_use();
  size_t most = 0;
  for (int b = 0; b < 200; b++) {  // 200 x 64 KiB: 3,276,800 words
    in.take(block.data(), block.size(), on_line);
    most = std::max(most, heap_in_use());
  }
  const std::string end = "cat\nthe cat\n";
  in.take(end.data(), end.size(), on_line);
  in.finish(on_line);
  EXPECT_LT(most - std::min(most, before), size_t{1} << 16);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], (Answer{false, {1, 4}}));  // the word after them is at 3,276,801
  EXPECT_EQ(got[1], (Answer{false, {1, 2, 3}}));
  HBKHashFree(ht);
}

}  // namespace

// Text utilities and the parameter-file lexer.
#include <zlib.h>

#include <climits>
#include <string>
#include <vector>

#include "MKutil_sys.h"
#include "util_test_support.h"

namespace {

const std::string kUserAdvice = "Please verify first your input model and your data\n";
const std::string kDataAdvice = "Data Error: Please check your data!\n";

std::vector<std::string> texts(const Mvec<string_t>& v) {
  std::vector<std::string> out;
  for (int k = 0; k < v.nitems; k++) out.emplace_back(v[k].data, static_cast<size_t>(v[k].nitems));
  return out;
}

class MKStringTest : public MKEventGuard {
 protected:
  void SetUp() override {
    MKEventGuard::SetUp();
    MKEvent::tracefile = nullptr;  // errors show once on standard error
  }
};

TEST_F(MKStringTest, Integers) {
  struct Case {
    const char* text;
    int value;
  } cases[] = {
      {"0x1F", 31},           {"010", 8},          {"09", 0},
      {"12abc", 12},          {" \t-7", -7},       {"+5", 5},
      {"2147483647", INT_MAX}, {"2147483648", INT_MAX}, {"4294967296", INT_MAX},
      {"0xFFFFFFFFFF", INT_MAX}, {"-2147483648", INT_MIN}, {"-99999999999", INT_MIN},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MKString::atol(c.text), c.value) << c.text;
    int v = 0;
    EXPECT_TRUE(MKString::atol_check(c.text, v));
    EXPECT_EQ(v, c.value) << c.text;
  }
  int v;
  EXPECT_FALSE(MKString::atol_check(" x", v));
  for (const char* bad : {"abc", "", "  "})
    EXPECT_EXIT(MKString::atol(bad), testing::ExitedWithCode(1),
                exactly("MKString::atol: " + std::string(bad) + " is not an integer number\n\n" +
                        kDataAdvice));
}

TEST_F(MKStringTest, Doubles) {
  EXPECT_DOUBLE_EQ(MKString::atof("1e-3x"), 0.001);
  EXPECT_DOUBLE_EQ(MKString::atof(" -2.5"), -2.5);
  double v = 0;
  EXPECT_TRUE(MKString::atof_check("7", v));
  EXPECT_EQ(v, 7.0);
  EXPECT_FALSE(MKString::atof_check("e5", v));
  EXPECT_EXIT(MKString::atof(""), testing::ExitedWithCode(1),
              exactly("MKString::atof:  is not an double number\n\n" + kDataAdvice));
}

TEST_F(MKStringTest, Quotes) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"\"abc\"", "abc"}, {"\"\"", ""}, {"\"", "\""}, {"", ""}, {"a\"b", "a\"b"}};
  string_t out;
  for (const Case& c : cases) {
    MKString::atos(c.in, out);
    EXPECT_STREQ(out.data, c.out) << c.in;
    EXPECT_EQ(out.nitems, static_cast<int>(strlen(c.out)));
  }
  for (const char* bad : {"\"abc", "abc\""})
    EXPECT_EXIT(MKString::atos(bad, out), testing::ExitedWithCode(1),
                exactly("MKString::atos: [" + std::string(bad) + "] only uses quotes on one side\n" +
                        kDataAdvice));
}

TEST_F(MKStringTest, FormattedText) {
  string_t out;
  MKString::stprintf(out, "%s-%d", "x", 42);
  EXPECT_STREQ(out.data, "x-42");
  MKString::stprintf(out, "%s/%s", out.data, "y");  // its own text as argument
  EXPECT_STREQ(out.data, "x-42/y");
  MKString::stprintf(out, "%32767d", 1);
  EXPECT_EQ(out.nitems, 32767);
  EXPECT_EXIT(MKString::stprintf(out, "%32768d", 1), testing::ExitedWithCode(1),
              exactly("MKString::stprintf: cannot create string with format %32768d (len is "
                      "32768)\n\n" +
                      kDataAdvice));
}

TEST_F(MKStringTest, Splitting) {
  struct Case {
    const char* text;
    bool two;
    const char* first;
    const char* second;
  } cases[] = {
      {"a:b", true, "a", "b"},      {"::a::b::", true, "a", "b"}, {"a", false, "a", "keep"},
      {"a:b:c", false, "a", "b"},   {"", false, "keep", "keep"},
  };
  for (const Case& c : cases) {
    string_t first, second;
    first.init("keep");
    second.init("keep");
    EXPECT_EQ(MKString::split_string(c.text, ":", first, second), c.two) << c.text;
    EXPECT_STREQ(first.data, c.first) << c.text;
    EXPECT_STREQ(second.data, c.second) << c.text;
  }

  string_t list;
  list.init("ab,bc,,cd");
  EXPECT_TRUE(MKString::string_in_list("bc", list, ","));
  EXPECT_TRUE(MKString::string_in_list("cd", list, ","));
  EXPECT_FALSE(MKString::string_in_list("b", list, ","));
  EXPECT_FALSE(MKString::string_in_list("", list, ","));
  EXPECT_FALSE(MKString::string_in_list("a", string_t(), ","));

  Mvec<string_t> words;
  words.append().init("stale");
  EXPECT_TRUE(MKString::line2strings(" a\tb \r\f c\n", words));
  EXPECT_EQ(texts(words), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(MKString::line2strings("x,,y", words, ","));
  EXPECT_EQ(texts(words), (std::vector<std::string>{"x", "y"}));

  string_t line;
  line.init("p q");
  int room = line.nalloc;
  my_strtok(line, words);  // appends
  EXPECT_EQ(texts(words), (std::vector<std::string>{"x", "y", "p", "q"}));
  EXPECT_EQ(line.nitems, 0);
  EXPECT_EQ(line.nalloc, room);
}

TEST_F(MKStringTest, WordsOfLines) {
  std::string path = scratch_dir() + "/lines";
  write_file(path, "one two\n\n  three\n");
  MKIO io;
  io.force_open(path.c_str(), "r", false);
  Mvec<string_t> words;
  ASSERT_TRUE(MKString::line2strings(io, words));
  EXPECT_EQ(texts(words), (std::vector<std::string>{"one", "two"}));
  ASSERT_TRUE(MKString::line2strings(io, words));
  EXPECT_EQ(words.nitems, 0);
  string_t line;
  Mvec<const char*> cut;
  ASSERT_TRUE(MKString::line2strings(io, line, cut));
  ASSERT_EQ(cut.nitems, 1);
  EXPECT_STREQ(cut[0], "three");
  EXPECT_EQ(cut[0], line.data + 2);  // cut in place
  EXPECT_FALSE(MKString::line2strings(io, words));
  EXPECT_FALSE(MKString::line2strings(io, line, cut));
  io.clean_close();

  write_file(path, "a b\nc");
  io.force_open(path.c_str(), "r", false);
  words.set_nitems(0);
  EXPECT_TRUE(MKString::line2strings_append(io, words, ';'));
  EXPECT_TRUE(MKString::line2strings_append(io, words, ';'));
  EXPECT_FALSE(MKString::line2strings_append(io, words, ';'));
  EXPECT_EQ(texts(words), (std::vector<std::string>{"a", "b", "c"}));
  io.clean_close();
}

// ---------------------------------------------------------------- lexer

class Lexer : public MKStringTest, public testing::WithParamInterface<bool> {
 protected:
  // Writes text (gzip-compressed for the gzip case) and opens it.
  MKIO open(const std::string& text) {
    std::string path = dir_ + "/parm" + std::to_string(files_++);
    if (GetParam()) {
      gzFile g = gzopen(path.c_str(), "wb");
      gzwrite(g, text.data(), static_cast<unsigned>(text.size()));
      gzclose(g);
    } else {
      write_file(path, text);
    }
    MKIO io;
    io.force_open(path.c_str(), "r", GetParam());
    return io;
  }
  // Every block of text, as token lists.
  std::vector<std::vector<std::string>> blocks(const std::string& text) {
    MKIO io = open(text);
    std::vector<std::vector<std::string>> out;
    Mvec<string_t> tokens;
    while (MKString::object2strings(io, tokens)) out.push_back(texts(tokens));
    EXPECT_EQ(tokens.nitems, 0);
    io.clean_close();
    return out;
  }
  void SetUp() override {
    MKStringTest::SetUp();
    dir_ = scratch_dir();
  }
  std::string dir_;
  int files_ = 0;
};

using Blocks = std::vector<std::vector<std::string>>;

TEST_P(Lexer, Tokens) {
  struct Case {
    std::string text;
    Blocks want;
  } cases[] = {
      {"# a model\nclassifier c1 { weights = { 1.0, 2 } bias=3 name=\"a b\" }\n",
       {{"classifier", "c1", "{", "weights", "=", "{", "1.0", ",", "2", "}", "bias", "=", "3",
         "name", "=", "a b", "}"}}},
      {"a { k = \"\" }", {{"a", "{", "k", "=", "", "}"}}},
      {"b { v = \"x\ny # {z},=\" }", {{"b", "{", "v", "=", "x\ny # {z},=", "}"}}},
      {"c{key=value}", {{"c", "{", "key", "=", "value", "}"}}},
      {"d { ab#comment }\ncd\t}", {{"d", "{", "ab", "cd", "}"}}},
      {"x\"y,z=w} {}", {{"x\"y,z=w}", "{", "}"}}},
      {"# skip { this\nreal\r\n{\f}", {{"real", "{", "}"}}},
      {"a { } next b { } tail", {{"a", "{", "}"}, {"next", "b", "{", "}"}}},
      {"{ }", {{"{", "}"}}},
      {"", {}},
      {"header only", {}},
      {"head # { in a comment", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(blocks(c.text), c.want) << c.text;
}

TEST_P(Lexer, NestingUpToTheBound) {
  std::string text = "deep " + std::string(kMaxBlockDepth, '{') + std::string(kMaxBlockDepth, '}');
  Blocks got = blocks(text);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].size(), 2u * kMaxBlockDepth + 1);
}

TEST_P(Lexer, MalformedBlocksEndTheProcess) {
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {"a { k = v", "Block [ v] was opened with { and is not closed with }\n"},
      {"a { k = \"open\nended", "Block [open\nended] was opened with { and is not closed with }\n"},
      {"a { k # to the end", "Block [ k ] was opened with { and is not closed with }\n"},
      {"a { b = { 1, 2 }", "Block [] was opened with { and is not closed with }\n"},
      {"a " + std::string(kMaxBlockDepth + 1, '{'),
       "Braces are nested deeper than 1000 levels\n\n"},
      {"hostile " + std::string(1000000, '{'), "Braces are nested deeper than 1000 levels\n\n"},
  };
  for (const Case& c : cases) {
    MKIO io = open(c.text);
    Mvec<string_t> tokens;
    EXPECT_EXIT(MKString::object2strings(io, tokens), testing::ExitedWithCode(1),
                exactly("extract_block: " + c.message + kUserAdvice))
        << c.text.substr(0, 20);
    io.clean_close();
  }
}

INSTANTIATE_TEST_SUITE_P(PlainAndGzip, Lexer, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "gzip" : "plain");
                         });

TEST_F(MKStringTest, LexerNeedsAStream) {
  MKIO io;
  io.buf_open("a { }", 6);
  Mvec<string_t> tokens;
  EXPECT_EXIT(MKString::object2strings(io, tokens), testing::ExitedWithCode(1),
              exactly("MKIO::fgets: trying to read unopened file\n\n" + kUserAdvice));
  io.clean_close();
}

}  // namespace

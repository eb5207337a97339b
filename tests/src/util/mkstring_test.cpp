// Text utilities and the parameter-file lexer.
#include <zlib.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "MKutil_decimal.h"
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

// The numbers of the parameter files: a whole text is the number, or it is
// none.  The leading-number readers of sample lines keep strtol's and
// strtod's reading of the start of a token.
TEST_F(MKStringTest, Integers) {
  struct Case {
    const char* text;
    int value;
  } cases[] = {
      {"0x1F", 31},           {"010", 8},          {"0", 0},      {" \t-7", -7},
      {"+5", 5},              {"-0", 0},           {"2147483647", INT_MAX},
      {"-2147483648", INT_MIN}, {"0x7fffffff", INT_MAX}, {"000000000000000000012", 10},  // octal
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MKString::atol(c.text), c.value) << c.text;
    int v = 0;
    EXPECT_TRUE(MKString::read_int(c.text, v)) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
    EXPECT_TRUE(MKString::atol_check(c.text, v));
    EXPECT_EQ(v, c.value) << c.text;
  }
  // Texts that only begin with an integer, or hold one beyond an int: no
  // number (they are the damaged numbers of a file).
  const char* bad[] = {"abc", "", "  ", "09", "12abc", "1.5", "3.9", "1e3", "7 ", "0x", "--1", "2147483648",
                       "-2147483649", "4294967296", "0xFFFFFFFFFF", "99999999999", "-99999999999",
                       "123456789012345678901234567890"};
  for (const char* text : bad) {
    int v = 12345;
    EXPECT_FALSE(MKString::read_int(text, v)) << text;
    EXPECT_EQ(v, 12345) << text;
    EXPECT_EXIT(MKString::atol(text), testing::ExitedWithCode(1),
                exactly("MKString::atol: " + std::string(text) + " is not an integer number\n\n" +
                        kDataAdvice));
  }
  // The leading integer, saturated to an int.
  struct Leading {
    const char* text;
    int value;
  } leading[] = {{"09", 0}, {"12abc", 12}, {"2147483648", INT_MAX}, {"-99999999999", INT_MIN},
                 {"0xFFFFFFFFFF", INT_MAX}};
  for (const Leading& c : leading) {
    int v = 0;
    EXPECT_TRUE(MKString::atol_check(c.text, v)) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
  int v;
  EXPECT_FALSE(MKString::atol_check(" x", v));
}

TEST_F(MKStringTest, Doubles) {
  struct Case {
    const char* text;
    double value;
  } cases[] = {
      {"7", 7.0},         {" -2.5", -2.5},  {"+2.5", 2.5},     {"1e-3", 0.001},    {"1E+3", 1000.0},
      {".5", 0.5},        {"5.", 5.0},      {"-0", -0.0},      {"0.1", 0.1},       {"-9.58424e-05", -9.58424e-05},
      {"1e37", 1e37},     {"0012.5", 12.5}, {"1e999", HUGE_VAL}, {"-1e999", -HUGE_VAL},
      {"inf", HUGE_VAL},  {"-inf", -HUGE_VAL}, {"INF", HUGE_VAL}, {"Infinity", HUGE_VAL},
      {"123456789012345678901234567890", 123456789012345678901234567890.0},
  };
  for (const Case& c : cases) {
    double v = 0;
    EXPECT_TRUE(MKString::read_real(c.text, v)) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
    EXPECT_EQ(MKString::atof(c.text), c.value) << c.text;
  }
  for (const char* nan : {"nan", "-nan", "NaN"}) {
    double v = 0;
    EXPECT_TRUE(MKString::read_real(nan, v)) << nan;
    EXPECT_TRUE(std::isnan(v)) << nan;
  }
  // Texts that only begin with a number, and strtod's hexadecimal form,
  // which no writer of these files makes.
  const char* bad[] = {"", "  ", "x", "e5", "1e-3x", "1.5x", "12abc", "0x10", "-0x1p3", "0X1", "1.5 ",
                       "1.5.3", "1,5", "--1", "1e", "1e+", "infx", "nan(", ". 5"};
  for (const char* text : bad) {
    double v = 12345;
    EXPECT_FALSE(MKString::read_real(text, v)) << text;
    EXPECT_EQ(v, 12345) << text;
    EXPECT_EXIT(MKString::atof(text), testing::ExitedWithCode(1),
                exactly("MKString::atof: " + std::string(text) + " is not an double number\n\n" + kDataAdvice));
  }
  // The leading number, the rest ignored.
  double v = 0;
  EXPECT_TRUE(MKString::atof_check("1e-3x", v));
  EXPECT_EQ(v, 0.001);
  EXPECT_TRUE(MKString::atof_check("7", v));
  EXPECT_EQ(v, 7.0);
  EXPECT_FALSE(MKString::atof_check("e5", v));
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

// parse_double and parse_long are strtod and strtol, bit for bit and to the
// byte where they stop, on the texts of model files and on every odd form;
// so is parse_double of a word that the text does not end.
TEST_F(MKStringTest, NumberParsersAreStrtodAndStrtol) {
  std::vector<std::string> texts = {
      "0", "-0", "0.0", "-0.0", "1", "-1", ".5", "-.5", "5.", "1.e5", "1e", "1e+", "1e-", "1.5e+3x",
      "0x1p3", "-0x1P-2", "0X10", "0x", "+1.5", " 2", "\t-3", "inf", "-inf", "INFINITY", "nan",
      "-nan", "nan(0x1)", "1e400", "-1e400", "1e-400", "4.9e-324", "2.2250738585072014e-308",
      "9007199254740993", "9007199254740992", "123456789012345678901234567890",
      "0.000000000000000000000000000001", "1e22", "1e23", "3.0e-22", "7e-23", "12abc", ".", "-",
      "-.", "e5", "", "00012.50", "0.1", "0.2", "0.3", "1.7976931348623157e308",
      "1.7976931348623159e308", "-9.58424e-05", "0.492755", "1234567890123456789",
      "12345678901234567890", "99999999999999999999e-5", "0012", "08", "0x1F", "2147483648",
      "-2147483649", "9223372036854775807", "9223372036854775808", "999999999999999999",
      "1000000000000000000", "-123456", "123456789"};
  std::srand(1127);
  for (int k = 0; k < 20000; k++) {
    // Random decimals of every magnitude and length, as %g and %.17g write
    // them, and random digit strings with a point and an exponent.
    double x = (std::rand() / (RAND_MAX + 1.0) - 0.5) * std::pow(10.0, std::rand() % 60 - 30);
    char buf[64];
    std::snprintf(buf, sizeof buf, k % 2 ? "%g" : "%.17g", x);
    texts.push_back(buf);
    std::string d = std::rand() % 3 ? "" : "-";
    for (int n = 1 + std::rand() % 22; n > 0; n--) d += static_cast<char>('0' + std::rand() % 10);
    if (std::rand() % 2) d.insert(d.size() - std::rand() % (d.size() > 1 ? d.size() - 1 : 1), ".");
    if (std::rand() % 3 == 0) d += "e" + std::to_string(std::rand() % 70 - 35);
    texts.push_back(d);
  }
  for (const std::string& t : texts) {
    const char* s = t.c_str();
    char* want_end;
    double want = std::strtod(s, &want_end);
    const char* end;
    double got = parse_double(s, &end);
    EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << t << ": " << got << " " << want;
    EXPECT_EQ(end, want_end) << t;
    // The same number from the word alone, whatever follows the byte that
    // ends it.
    for (const char* after : {" 7", "}5", "=e", ",1", "\0" "8"}) {
      std::string word = t + std::string(after, 2);
      const char* w = word.c_str();
      got = parse_double(w, w + t.size(), &end);
      EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << t << after << ": " << got << " " << want;
      EXPECT_EQ(end - w, want_end - s) << t << after;
    }
    long want_l = std::strtol(s, &want_end, 0);
    long got_l = parse_long(s, &end);
    EXPECT_EQ(got_l, want_l) << t;
    EXPECT_EQ(end, want_end) << t;
  }
}

// The word reader of decimals (eight bytes at a time) gives the byte
// reader's answer, number and end on every text: digit runs of every length
// on either side of the point, ended by each byte next to the digits in the
// code table ('/', ':'), by the forms it leaves to the byte reader (an
// exponent, a hexadecimal prefix) and by bytes with the high bit set; and on
// the same texts too close to the end of the readable bytes.
TEST_F(MKStringTest, WordDecimalsAreTheByteDecimals) {
  std::vector<std::string> numbers;
  const std::string digits = "91827364554637281900";
  for (int whole = 0; whole <= 18; whole++)
    for (int fraction = -1; fraction <= 18; fraction++) {
      std::string t = digits.substr(0, static_cast<size_t>(whole));
      if (fraction >= 0) t += "." + digits.substr(2, static_cast<size_t>(fraction));
      numbers.push_back(t);
      numbers.push_back("-" + t);
      if (whole > 0) numbers.push_back(std::string(static_cast<size_t>(whole), '0') + t);
    }
  for (const char* t : {"9007199254740993", "9007199254740992", "0.9007199254740993", "0x12", "0.x1",
                        "5.", "-0", "-0.000", "0", "--1", "-.5", "0001.5000", "4.9e-324"})
    numbers.push_back(t);
  std::srand(4711);
  for (int k = 0; k < 20000; k++) {
    double x = (std::rand() / (RAND_MAX + 1.0) - 0.5) * std::pow(10.0, std::rand() % 16 - 8);
    char buf[64];
    std::snprintf(buf, sizeof buf, k % 3 == 0 ? "%.17g" : k % 3 == 1 ? "%g" : "%.4f", x);
    numbers.push_back(buf);
  }
  using namespace std::string_literals;
  const std::string after[] = {" 7 = 1", "}", "/", ":", "e5", "E-2", "x1", ".5", "\x80", "\xff",
                               "\0" "12"s};
  for (const std::string& t : numbers)
    for (const std::string& a : after) {
      // The text with 48 more readable bytes, then with none beyond its NUL.
      for (size_t pad : {size_t{48}, size_t{0}}) {
        std::string text = t + a + std::string(pad, ' ');
        const char* s = text.c_str();
        double want = 0, got = 0;
        const char* want_end = nullptr;
        const char* got_end = nullptr;
        const bool want_ok = parse_exact_decimal(s, want, &want_end);
        const bool got_ok = parse_exact_decimal(s, s + text.size() + 1, got, &got_end);
        ASSERT_EQ(got_ok, want_ok) << t << a;
        if (!want_ok) continue;
        EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << t << a << ": " << got << " " << want;
        EXPECT_EQ(got_end, want_end) << t << a;
      }
    }
}

// The lexer reads a plain stream, a gzip stream, or (ParmTextLexer) the
// whole text in memory; all three give the same tokens and errors.
enum LexerSource { kPlainStream, kGzipStream, kMemoryText };

using Blocks = std::vector<std::vector<std::string>>;

class Lexer : public MKStringTest, public testing::WithParamInterface<LexerSource> {
 protected:
  // Writes text (gzip-compressed for the gzip case) and opens it.
  MKIO open(const std::string& text) { return open(text, GetParam()); }
  MKIO open(const std::string& text, LexerSource source) {
    std::string path = dir_ + "/parm" + std::to_string(files_++);
    if (source == kGzipStream) {
      gzFile g = gzopen(path.c_str(), "wb");
      gzwrite(g, text.data(), static_cast<unsigned>(text.size()));
      gzclose(g);
    } else {
      write_file(path, text);
    }
    MKIO io;
    io.force_open(path.c_str(), "r", source == kGzipStream);
    return io;
  }
  // Every block of text, as token lists.
  Blocks blocks(const std::string& text) { return blocks(text, GetParam()); }
  Blocks blocks(const std::string& text, LexerSource source) {
    MKIO io = open(text, source);
    Blocks out;
    if (source == kMemoryText) {
      size_t size = 0;
      char* whole = read_whole_stream(io, size);
      EXPECT_EQ(std::string(whole, size), text);
      ParmTextLexer lexer(whole, size);
      Mvec<ParmToken> tokens;
      while (lexer.next_block(tokens)) {
        std::vector<std::string> block;
        for (int k = 0; k < tokens.nitems; k++) {
          // Every token is a C text of its length.
          EXPECT_EQ(std::strlen(tokens[k].text), static_cast<size_t>(tokens[k].len));
          block.emplace_back(tokens[k].text, static_cast<size_t>(tokens[k].len));
        }
        out.push_back(block);
      }
      EXPECT_EQ(tokens.nitems, 0);
      EXPECT_FALSE(lexer.next_block(tokens));
      std::free(whole);
    } else {
      Mvec<string_t> tokens;
      while (MKString::object2strings(io, tokens)) out.push_back(texts(tokens));
      EXPECT_EQ(tokens.nitems, 0);
    }
    io.clean_close();
    return out;
  }
  // Reads the next block of text, for the malformed cases.
  void lex(const std::string& text) {
    MKIO io = open(text);
    if (GetParam() == kMemoryText) {
      size_t size = 0;
      char* whole = read_whole_stream(io, size);
      ParmTextLexer lexer(whole, size);
      Mvec<ParmToken> tokens;
      lexer.next_block(tokens);
    } else {
      Mvec<string_t> tokens;
      MKString::object2strings(io, tokens);
    }
  }
  void SetUp() override {
    MKStringTest::SetUp();
    dir_ = scratch_dir();
  }
  std::string dir_;
  int files_ = 0;
};

TEST_P(Lexer, Tokens) {
  using namespace std::string_literals;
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
      // A NUL byte ends the text between two one-byte tokens (the words
      // after it are dropped) and a quoted text at it.
      {"h\0x y { a\0b c = \"q\0r\" d }"s, {{"h", "{", "a", "=", "q", "d", "}"}}},
      {"v { 1=2 3 = -4.5e-1,x}#c\n w {}"s,
       {{"v", "{", "1", "=", "2", "3", "=", "-4.5e-1", ",", "x", "}"}, {"w", "{", "}"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(blocks(c.text), c.want) << c.text;
}

// Random well-formed texts: the lexer over memory gives the byte lexer's
// tokens, whatever mix of words, one-byte tokens, quotes, comments, NUL
// bytes and nesting they hold.
TEST_P(Lexer, MemoryTextMatchesTheStreamLexer) {
  using namespace std::string_literals;
  if (GetParam() == kMemoryText) GTEST_SKIP() << "the memory lexer is the side under test";
  std::srand(27);
  const std::string pieces[] = {"w"s, "x1"s, "-2.5"s, " "s, "\t"s, "\n"s, "\r"s, "\f"s,
                                ","s, "="s,  "}"s,    "\""s, "#"s, "{"s,  "\0"s, "ab#c\n"s};
  for (int round = 0; round < 200; round++) {
    std::string text;
    int blocks_wanted = 1 + std::rand() % 3;
    for (int b = 0; b < blocks_wanted; b++) {
      text += std::rand() % 2 ? "type name " : " # lead { comment\n t\0p "s;
      text += "{";
      int depth = 1;
      for (int k = 0, n = std::rand() % 40; k < n; k++) {
        const std::string& p = pieces[std::rand() % 16];
        if (p == "\"") {
          text += "\"q { , = # \n" + std::string(std::rand() % 2 ? "\0z"s : "") + "\"";
        } else if (p == "#") {
          text += "# } { \" , =\n";
        } else if (p == "{") {
          if (depth < 5) text += p, depth++;
        } else if (p == "}") {
          if (depth > 1) text += p, depth--;
        } else {
          text += p;
        }
      }
      for (; depth > 0; depth--) text += "}";
      if (std::rand() % 2) text += " trailing";
    }
    EXPECT_EQ(blocks(text, kMemoryText), blocks(text)) << testing::PrintToString(text);
  }
}

TEST_P(Lexer, NestingUpToTheBound) {
  std::string text = "deep " + std::string(kMaxBlockDepth, '{') + std::string(kMaxBlockDepth, '}');
  Blocks got = blocks(text);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].size(), 2u * kMaxBlockDepth + 1);
}

TEST_P(Lexer, MalformedBlocksEndTheProcess) {
  using namespace std::string_literals;
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      // The bracket quotes the first line of what was read since the last
      // sign, that holds more than blanks, without the blanks around it.
      {"a { k = v", "Block [v] was opened with { and is not closed with }\n"},
      {"a { k = \"open\nended", "Block [open] was opened with { and is not closed with }\n"},
      {"a { k # to the end", "Block [k] was opened with { and is not closed with }\n"},
      {"a { k # one\n l # two\n m", "Block [k] was opened with { and is not closed with }\n"},
      {"a { k = {1}\n \t\r\n  last word \r\n more", "Block [last word] was opened with { and is not closed with }\n"},
      {"a { k = v w\0x y"s, "Block [v w] was opened with { and is not closed with }\n"},
      {"a { k = \"q\0r"s, "Block [q] was opened with { and is not closed with }\n"},
      {"a { b = { 1, 2 }\n\n", "Block [] was opened with { and is not closed with }\n"},
      {"a " + std::string(kMaxBlockDepth + 1, '{'),
       "Braces are nested deeper than 1000 levels\n\n"},
      {"hostile " + std::string(1000000, '{'), "Braces are nested deeper than 1000 levels\n\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(lex(c.text), testing::ExitedWithCode(1),
                exactly("extract_block: " + c.message + kUserAdvice))
        << c.text.substr(0, 20);
  }
}

std::string source_name(const testing::TestParamInfo<LexerSource>& info) {
  return info.param == kPlainStream ? "plain" : info.param == kGzipStream ? "gzip" : "memory";
}

INSTANTIATE_TEST_SUITE_P(AllSources, Lexer, testing::Values(kPlainStream, kGzipStream, kMemoryText),
                         source_name);

// The memory lexer holds at most the bound of text between two one-byte
// tokens (a header's text since the block before; comments left out) or
// between two quotes, as the byte lexer's growth does; one byte more ends
// the process, whatever a word, a run of blanks or NUL bytes, or the end of
// the text left it at.  The bound is 16 bytes here instead of the largest
// string_t text.
TEST_F(MKStringTest, MemoryLexerBoundsItsTexts) {
  using namespace std::string_literals;
  const std::string y16(16, 'y'), y17(17, 'y');
  auto lex = [](std::string text) {
    std::vector<char> buf(text.begin(), text.end());
    buf.push_back('\0');
    ParmTextLexer lexer(buf.data(), text.size(), nullptr, nullptr, 16);
    Blocks out;
    Mvec<ParmToken> tokens;
    while (lexer.next_block(tokens)) {
      out.emplace_back();
      for (int k = 0; k < tokens.nitems; k++) out.back().emplace_back(tokens[k].text, static_cast<size_t>(tokens[k].len));
    }
    return out;
  };
  struct Held {
    std::string text;
    Blocks want;
  } held[] = {
      {"a {" + y16 + "}", {{"a", "{", y16, "}"}}},
      {"a {\"" + y16 + "\"}", {{"a", "{", y16, "}"}}},
      {y16 + "{}", {{y16, "{", "}"}}},
      {"a { #" + y17 + y17 + "\n}", {{"a", "{", "}"}}},
      {"#" + y17 + y17 + "\nb {}", {{"b", "{", "}"}}},
      {"a {}" + y16, {{"a", "{", "}"}}},
  };
  for (const Held& c : held) EXPECT_EQ(lex(c.text), c.want) << c.text;
  const char* const refused[] = {
      "a {yyyyyyyyyyyyyyyyy}",      // a word
      "a {\"yyyyyyyyyyyyyyyyy\"}",  // a quoted text
      "a {\"yyyyyyyyyyyyyyyyy",      // a quote the text ends in
      "yyyyyyyyyyyyyyyyy {}",       // a header's word
      "a {y y y y y y y y y}",      // short words, but 17 bytes between two tokens
      "a {                 }",      // blanks
      "a {}yyyyyyyyyyyyyyyyy",      // a header the text ends in
  };
  for (const char* text : refused)
    EXPECT_EXIT(lex(text), testing::ExitedWithCode(1),
                exactly("REALLOC: Cannot allocate 18 elems of size 1\n\n" + std::string(memory_advice())))
        << text;
  // NUL bytes, which end no text: in a body, and a header of them alone.
  EXPECT_EXIT(lex("a {"s + std::string(17, '\0') + "}"), testing::ExitedWithCode(1), "Cannot allocate 18 elems");
  EXPECT_EXIT(lex(std::string(17, '\0')), testing::ExitedWithCode(1), "Cannot allocate 18 elems");
}

TEST_F(MKStringTest, LexerNeedsAStream) {
  MKIO io;
  io.buf_open("a { }", 6);
  Mvec<string_t> tokens;
  EXPECT_EXIT(MKString::object2strings(io, tokens), testing::ExitedWithCode(1),
              exactly("MKIO::fgets: trying to read unopened file\n\n" + kUserAdvice));
  io.clean_close();
}

}  // namespace

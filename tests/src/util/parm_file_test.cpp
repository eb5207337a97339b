// Parameter files: the block reader's errors, valid blocks, writers, round
// trips, table lookups and merging.
#include <string>
#include <vector>

#include "MKutil_parm.h"
#include "util_test_support.h"

namespace {

const char* const kUserAdvice = "Please verify first your input model and your data\n";

std::string dump_all(const AnyParmListTable& t) {
  std::string out;
  string_t d;
  for (int i = 0; i < t.blocks.nitems; i++)
    out += t.blocks[i].type ? t.blocks[i].dump(d, 0) : "<text>\n";
  return out;
}

std::string saved(const AnyParmListTable& t, const std::string& path) {
  MKIO io;
  io.force_open(path.c_str(), "w", false);
  t.save(io);
  io.clean_close();
  return read_file(path);
}

class ParmFile : public MKEventGuard {
 protected:
  std::string write(const std::string& text) {
    std::string path = scratch_dir() + "/p.parm";
    write_file(path, text);
    return path;
  }
};

// Each malformed construct: its message (before the context) and the tokens
// that the context shows.
TEST_F(ParmFile, MalformedBlocksStopWithTheirMessage) {
  struct Case {
    const char* text;
    const char* message;
    const char* tokens;
  } cases[] = {
      {"{ }", "Wrong line header", "{ } "},  // no word: no line either
      {"x { }", "Reached end of unclosed parameter list", "x { } "},
      {"field { a = b }", "Found a instead of {", "field { a = b } "},
      {"a b c { }", "Found c instead of {", "a b c { } "},
      {"field f { k }", "After k: [}] found instead of [=]", "field f { k } "},
      {"field f { k = }", "Reached end of unclosed parameter list", "field f { k = } "},
      {"field f { k = {a b} }", "b found instead of ,", "field f { k = { a b } } "},
      {"field f { a = 1 , b = 2 }", "After ,: [b] found instead of [=]",
       "field f { a = 1 , b = 2 } "},
      {"field f { k = { {} } }", "Found } instead of comment starting with #",
       "field f { k = { { } } } "},
      {"field f { k = { a, } }", "Reached end of unclosed parameter list",
       "field f { k = { a , } } "},
  };
  for (const Case& c : cases) {
    std::string path = write(std::string("# head\n") + c.text + "\n");
    const bool words = std::string(c.text) != "{ }";
    std::string expected = std::string("ParmList::load: ") + c.message + "\nLINE: [" + c.tokens +
                           "]\nFILE: " + path + (words ? ":2" : "") + "\n\n" + kUserAdvice;
    EXPECT_EXIT(
        {
          AnyParmListTable t;
          t.load_parameter_table(path.c_str());
        },
        testing::ExitedWithCode(1), exactly(expected))
        << c.text;
    EXPECT_EXIT(ParmFileView v(path.c_str()), testing::ExitedWithCode(1), exactly(expected))
        << c.text;
  }
}

// The line of the context is that of the token at fault (or of the last
// word before it): newlines that the lexer cut after a token count, as do
// those inside quotes and comments.
TEST_F(ParmFile, ContextNamesTheLineOfTheTokenAtFault) {
  struct Case {
    const char* text;
    int line;
  } cases[] = {
      {"field f {\n a = 1\n b = 2\n c d\n}\n", 4},
      {"field f {\n a = \"x\ny\"\n b = 2 # c\n\n c\n = 3 4\n}\n", 7},
      {"# one\n# two\nfield f\n{ a = 1 }\nfield g {\n\n x }", 7},
      {"field f {\n a = {1,\n2\n 3}\n}", 4},
  };
  for (const Case& c : cases) {
    std::string path = write(c.text);
    const std::string want = "\nFILE: " + path + ":" + std::to_string(c.line) + "\n";
    for (int road = 0; road < 2; road++) {
      std::string got = outcome_in_child(last_scratch_dir(), [&]() {
        MKEvent::tracefile = nullptr;
        if (road == 0) {
          ParmFileView v(path.c_str());
        } else {
          AnyParmListTable t;
          t.load_parameter_table(path.c_str());
        }
        return std::string();
      });
      EXPECT_NE(got.find(want), std::string::npos) << c.text << "\n[" << got << "]";
    }
  }
}

// A malformed block of any size gives a short message: the context is a
// window around the token at fault, a long token is quoted by its first
// bytes, and so is the text of a block that is never closed.  The blocks
// are some megabytes: a context built whole, or built by exact growth at
// each token, would cost the sanitizer build minutes.
TEST_F(ParmFile, MessagesOfLargeBlocksAreBounded) {
  std::string entries;
  for (int i = 0; i < 500000; i++) entries += " k" + std::to_string(i) + " = " + std::to_string(i);
  const std::string huge(4 << 20, 'h');
  struct Case {
    std::string text;
    std::string message;  // what the message holds
  } cases[] = {
      // A key without its "=" after 5 MB of entries.
      {"field f {" + entries + " bad 7 }", "After bad: [7] found instead of [=]"},
      // A list separator after 5 MB of list elements.
      {"field f { l = {" + std::string(5 << 20, 'e') + " x } }", " found instead of ,"},
      // A 4 MB token at fault.
      {"field f { a = 1 " + huge + " b }", "After " + huge.substr(0, 256) + "...: [b] found instead of [=]"},
      // A block never closed, its last 4 MB one token.
      // (what was read since the last "=", a quote that is not closed)
      {"field f {" + entries + " " + huge, "Block [499999 " + huge.substr(0, 249) + "...] was opened with {"},
      {"field f { a = \"" + huge, "Block [" + huge.substr(0, 256) + "...] was opened with { and is not closed"},
      {"field f { a = 1 " + huge, "Block [1 " + huge.substr(0, 254) + "...] was opened with { and is not closed"},
      // A stray quote: its first line, not the rest of the file.
      {"field f { a = \"x y\n" + huge + "\n" + entries, "Block [x y] was opened with { and is not closed"},
  };
  for (const Case& c : cases) {
    std::string path = write(c.text);
    const std::string dir = last_scratch_dir();
    // The view, the table, and the block reader over the stream lexer.
    for (int road = 0; road < 3; road++) {
      std::string got = outcome_in_child(dir, [&]() {
        MKEvent::tracefile = nullptr;
        if (road == 0) {
          ParmFileView v(path.c_str());
        } else if (road == 1) {
          AnyParmListTable t;
          t.load_parameter_table(path.c_str());
        } else {
          MKIO io;
          io.force_open(path.c_str(), "r", false);
          Mvec<string_t> tokens, types;
          while (MKString::object2strings(io, tokens)) {
            AnyParmList b;
            b.load(tokens, path.c_str(), types);
          }
        }
        return std::string("loaded");
      });
      EXPECT_EQ(got.rfind("status 1\n", 0), 0u) << c.message.substr(0, 100) << " road " << road;
      EXPECT_NE(got.find(c.message), std::string::npos) << c.message.substr(0, 100) << " road " << road << "\n"
                                                        << got.substr(0, 3000);
      EXPECT_LT(got.size(), 4000u) << c.message.substr(0, 100) << " road " << road;
    }
  }
  // The window: the token at fault with its neighbours, and "..." where the
  // block is cut.
  std::string path = write("field f {" + entries + " bad 7 }");
  std::string got = outcome_in_child(last_scratch_dir(), [&]() {
    MKEvent::tracefile = nullptr;
    ParmFileView v(path.c_str());
    return std::string();
  });
  EXPECT_NE(got.find("\nLINE: [... "), std::string::npos) << got;
  EXPECT_NE(got.find(" k499999 = 499999 bad 7 } ]\nFILE: " + path + ":1\n"), std::string::npos) << got;
}

TEST_F(ParmFile, ValidBlocks) {
  struct Case {
    const char* text;
    const char* dumps;
  } cases[] = {
      {"field f1 { file = a.txt zlib = true }", "field f1 {  file=a.txt zlib=true }\n"},
      {"k n { e = {} one = {x} three = {1,2, 3} }", "k n {  e={} one={x} three={1,2,3} }\n"},
      {"k n { s = \"a b\" }", "k n {  s=a b }\n"},
      {"k n { }", "k n {  }\n"},
      {"a b {x=1}\nc d { y = 2 } trailing words", "a b {  x=1 }\nc d {  y=2 }\n"},
      {"no block here", ""},
      {"k n { x = 1 x = 2 }", "k n {  x=1 x=2 }\n"},
  };
  for (const Case& c : cases) {
    AnyParmListTable t;
    t.load_parameter_table(write(c.text).c_str());
    EXPECT_EQ(dump_all(t), c.dumps) << c.text;
  }
  AnyParmListTable t;
  t.load_parameter_table("");
  EXPECT_EQ(t.blocks.nitems, 0);
}

TEST_F(ParmFile, EntriesAreScalarsOrLists) {
  AnyParmListTable t;
  t.load_parameter_table(write("k n { s = v e = {} l = {a,b} q = \"\" }").c_str());
  const Mvec<KeyValue>& e = t.blocks[0].entries;
  ASSERT_EQ(e.nitems, 4);
  EXPECT_FALSE(e[0].is_list());
  EXPECT_TRUE(e[1].is_list());
  EXPECT_EQ(e[1].values.nitems, 0);
  EXPECT_EQ(e[2].values.nitems, 2);
  EXPECT_TRUE(e[3].is_list());  // an empty scalar is an empty list
}

TEST_F(ParmFile, WritersCompactVerboseAndText) {
  std::string dir = scratch_dir();
  AnyParmListTable t;
  t.load_parameter_table(write("k n { a = 1 l = {x,y} }").c_str());
  t.blocks[0].entries[0].comment = "help";
  t.fprintf("# %d%% done\n", 50);
  EXPECT_EQ(saved(t, dir + "/out"), "k n {  a=1 l={x,y} }\n# 50% done\n");

  MKIO io;
  io.force_open((dir + "/v").c_str(), "w", false);
  EXPECT_EQ(t.blocks[0].save(io, 1, nullptr), 1);
  EXPECT_EQ(t.blocks[1].save(io, 1, nullptr), 0);
  io.clean_close();
  EXPECT_EQ(read_file(dir + "/v"), "k n { \n\t a=1 # help\n\t l={x,y}\n}\n# 50% done\n");

  string_t d;
  EXPECT_STREQ(t.blocks[0].dump(d, 1), "k n { \n\t a=1\n\t l={x,y} }\n");
}

TEST_F(ParmFile, SavingWithoutReferNameStops) {
  std::string path = scratch_dir() + "/out";
  EXPECT_EXIT(
      {
        AnyParmList b;
        b.type = "kernel";
        b.add_entry("a").value.init("1");
        MKIO io;
        io.force_open(path.c_str(), "w", false);
        b.save(io, 0, nullptr);
      },
      testing::ExitedWithCode(1),
      exactly("AnyParmList::save: Trying to save parameters of type kernel without refer "
              "name\nkernel  { \n\t a=1 }\n\n" +
              std::string(kUserAdvice)));
}

TEST_F(ParmFile, WholeFileRoundTrip) {
  const char* text =
      "# model\n"
      "field f0 { type = bsparse protofile = f0.txt stumps = {} }\n"
      "kernel k0 { type = linear fields = {f0, f1} weights = {0.5,0.5} b = -1e+37 }\n"
      "classifier c { weights = {1} bias = -0.625 kernels = {k0} vecfile = {c.parm} "
      "empty = \"\" }\n";
  AnyParmListTable first;
  first.load_parameter_table(write(text).c_str());
  std::string once = saved(first, scratch_dir() + "/once");
  AnyParmListTable second;
  second.load_parameter_table((last_scratch_dir() + "/once").c_str());
  EXPECT_EQ(dump_all(second), dump_all(first));
  EXPECT_EQ(saved(second, last_scratch_dir() + "/twice"), once);
}

TEST_F(ParmFile, LookupsAndMerging) {
  AnyParmListTable t;
  t.load_parameter_table(write("field a { x = 1 }\nkernel b { y = 2 }\nfield c { }\n").c_str());
  EXPECT_EQ(t.blocks[0].type, t.blocks[2].type);  // one interned type text
  EXPECT_EQ(t.fetch_parm_index_by_refer_name("c"), 2);
  EXPECT_EQ(t.fetch_parm_index_by_refer_name("z"), -1);
  EXPECT_TRUE(t.refer_exist(nullptr));
  EXPECT_TRUE(t.refer_exist(""));
  EXPECT_FALSE(t.refer_exist("z"));

  AnyParmList out;
  EXPECT_FALSE(t.fetch_parm_by_type_name(out, "field"));  // same text, other pointer
  EXPECT_TRUE(t.fetch_parm_by_type_name(out, t.blocks[2].type));
  EXPECT_EQ(std::string(out.refer.data), "a");
  EXPECT_TRUE(t.fetch_parm_by_refer_name(out, "b"));
  EXPECT_EQ(out.entries.nitems, 1);

  std::string more = scratch_dir() + "/more.parm";
  write_file(more, "classifier b { z = 3 }\nfield d { }\nfield d { w = 4 }\n");
  t.append_parameter_table(more.c_str());
  string_t d;
  ASSERT_EQ(t.blocks.nitems, 4);
  EXPECT_STREQ(t.blocks[1].dump(d, 0), "classifier b {  z=3 }\n");
  EXPECT_STREQ(t.blocks[3].dump(d, 0), "field d {  w=4 }\n");

  // A copied table points its blocks at its own type names.
  AnyParmListTable copy(t);
  EXPECT_TRUE(copy.fetch_parm_by_type_name(out, copy.blocks[0].type));
  EXPECT_NE(copy.blocks[0].type, t.blocks[0].type);

  t.blocks[0].clear();
  EXPECT_EQ(t.blocks[0].type, nullptr);
  EXPECT_EQ(t.blocks[0].entries.nitems, 0);
}

// The blocks of a table view the file's text and the table's arrays: every
// change of a block, an entry or a text gives it storage of its own, the
// other blocks stay as read, and copies outlive the table.
TEST_F(ParmFile, ChangesOfBlocksThatViewTheFileLeaveTheOthersAsRead) {
  const std::string text = "a x { k = v l = {p,q} }\nb y { k = w m = {r,s,t} }\n";
  const std::string x = "a x {  k=v l={p,q} }\n", y = "b y {  k=w m={r,s,t} }\n";
  struct Case {
    const char* name;
    void (*change)(AnyParmListTable&);
    std::string dumps;
  } cases[] = {
      {"block assigned", [](AnyParmListTable& t) { t.blocks[0] = t.blocks[1]; }, y + y},
      {"entry added",
       [](AnyParmListTable& t) { t.blocks[0].add_entry("n").value.init("a longer text"); },
       "a x {  k=v l={p,q} n=a longer text }\n" + y},
      {"value set", [](AnyParmListTable& t) { t.blocks[0].entries[0].value.init("vvv"); },
       "a x {  k=vvv l={p,q} }\n" + y},
      {"key extended", [](AnyParmListTable& t) { t.blocks[1].entries[0].key.concat("ey"); },
       x + "b y {  key=w m={r,s,t} }\n"},
      {"longer list assigned",
       [](AnyParmListTable& t) { t.blocks[0].entries[1] = t.blocks[1].entries[1]; },
       "a x {  k=v m={r,s,t} }\n" + y},
      {"element set", [](AnyParmListTable& t) { t.blocks[0].entries[1].values[0].init("pp"); },
       "a x {  k=v l={pp,q} }\n" + y},
      {"block cleared and refilled",
       [](AnyParmListTable& t) {
         t.blocks[1].clear();
         t.blocks[1].type = t.blocks[0].type;
         t.blocks[1].refer.init("z");
         t.blocks[1].add_entry("k").value.init("1");
       },
       x + "a z {  k=1 }\n"},
  };
  const std::string path = write(text);
  for (const Case& c : cases) {
    AnyParmListTable t;
    t.load_parameter_table(path.c_str());
    c.change(t);
    EXPECT_EQ(dump_all(t), c.dumps) << c.name;
    EXPECT_EQ(read_file(path), text) << c.name;
  }

  auto* t = new AnyParmListTable;
  t->load_parameter_table(path.c_str());
  AnyParmListTable copy(*t);
  AnyParmList out;
  ASSERT_TRUE(t->fetch_parm_by_refer_name(out, "y"));
  delete t;
  EXPECT_EQ(dump_all(copy), x + y);
  // (out's type is the dead table's interned text: only its own texts remain.)
  ASSERT_EQ(out.entries.nitems, 2);
  EXPECT_STREQ(out.refer.data, "y");
  EXPECT_STREQ(out.entries[0].value.data, "w");
  ASSERT_EQ(out.entries[1].values.nitems, 3);
  EXPECT_STREQ(out.entries[1].values[2].data, "t");
}

}  // namespace

// ---------------------------------------------------------------- the three readers

namespace {

// Every block in full: type, refer name, and each entry's key, value and
// list elements, with their lengths.
std::string describe(const Mvec<AnyParmList>& blocks) {
  std::string out;
  auto text = [](const string_t& s) {
    return "[" + std::string(s.data ? s.data : "(null)") + "]" + std::to_string(s.nitems);
  };
  for (int b = 0; b < blocks.nitems; b++) {
    const AnyParmList& block = blocks[b];
    out += std::string(block.type ? block.type : "(untyped)") + " " + text(block.refer) + "\n";
    for (int e = 0; e < block.entries.nitems; e++) {
      const KeyValue& kv = block.entries[e];
      out += "  " + text(kv.key) + " = " + text(kv.value) + (kv.is_list() ? " list" : "");
      for (int k = 0; k < kv.values.nitems; k++) out += " " + text(kv.values[k]);
      out += "\n";
    }
  }
  return out;
}

// The reference reader: the byte lexer over the stream and the block reader
// over its string tokens, one block at a time.
std::string read_by_stream(const std::string& path) {
  AnyParmListTable t;
  MKIO io;
  io.force_open(path.c_str(), "r", false);
  Mvec<string_t> tokens;
  while (MKString::object2strings(io, tokens)) {
    AnyParmList& b = t.blocks.append();
    b.clear();
    b.load(tokens, path.c_str(), t.block_types);
  }
  io.clean_close();
  return describe(t.blocks);
}

std::string read_as_table(const std::string& path) {
  AnyParmListTable t;
  t.load_parameter_table(path.c_str());
  return describe(t.blocks);
}

std::string read_as_view(const std::string& path) {
  ParmFileView v(path.c_str());
  // A copy of a view block is a block of its own.
  Mvec<AnyParmList> copies(v.get_blocks());
  EXPECT_EQ(describe(copies), describe(v.get_blocks()));
  return describe(v.get_blocks());
}

}  // namespace

// A block whose "}" is missing is named once, whatever the trace stream,
// with the file and the line of the block's "{" (newlines that the lexer
// cut over count too), by both readers of a whole file.
TEST_F(ParmFile, UnclosedBlockNamesTheFileAndTheLineWhereItOpens) {
  struct Case {
    std::string text;
    int line;
    std::string pending;
  } cases[] = {
      {"t a { k = v }\nt b\n\n  { x = 1\n y", 4, "1"},
      {"t a {\n k = v\n}\n# {\nt b {\n q = \"x\n\ny", 5, "x"},
      {"t a { k = { 1,\n 2 }\n", 1, ""},
  };
  for (const Case& c : cases) {
    std::string path = write(c.text);
    for (int road = 0; road < 2; road++)
      EXPECT_EXIT(
          {
            MKEvent::tracefile = stderr;
            if (road == 0) {
              ParmFileView v(path.c_str());
            } else {
              AnyParmListTable t;
              t.load_parameter_table(path.c_str());
            }
          },
          testing::ExitedWithCode(1),
          exactly("extract_block: " + path + ":" + std::to_string(c.line) + ": Block [" + c.pending +
                  "] was opened with { and is not closed with }\nPlease verify first your input model and your data\n"))
          << testing::PrintToString(c.text) << " road " << road;
  }
}

// Random files of sound and malformed blocks (missing signs, separators and
// braces, quotes, comments, NUL bytes, a block cut by the end of the file):
// the table and the view read each as the byte lexer and the block reader
// do, to the blocks, the message and the exit status.
TEST_F(ParmFile, TableAndViewReadEveryFileAsTheStreamReader) {
  using namespace std::string_literals;
  const std::string entries[] = {
      " k = v",        " 12=-0.5",     " n = {a, b,c}", " e = {}",     " q = \"a b # {}\"",
      " s = \"\"",     "\n# note }\n", " x=1 y=2",      " z = {1}",    " l = { \"p q\", r }",
      " bad",          " k = {a b}",   " = v",          " k v w",      " t\0u = 1"s,
      " f = { a, }",   " }#c",         " {",            " k = \"{\"", " m = {{x}}",
  };
  std::srand(527);
  std::string dir = scratch_dir();
  for (int round = 0; round < 120; round++) {
    // Sound files are read in this process; files that may end it (one
    // round in four) in child processes, compared with their messages.
    const bool sound = round % 4 != 0;
    std::string text = std::rand() % 2 ? "# model\n" : "";
    for (int b = 0, nb = 1 + std::rand() % 3; b < nb; b++) {
      text += sound || std::rand() % 4 ? "vector w" + std::to_string(b) + " {" : " junk  {";
      int braces = 1;
      for (int k = 0, n = std::rand() % 6; k < n; k++) {
        // The first ten entries are sound; a malformed one now and then.
        const std::string& e =
            entries[sound || std::rand() % 3 ? std::rand() % 10 : std::rand() % 20];
        text += e;
        if (e == " {") braces++;
      }
      bool cut = !sound && b + 1 == nb && std::rand() % 8 == 0;
      if (!cut)
        for (; braces > 0; braces--) text += " }";
      text += std::rand() % 2 ? "\n" : " ";
    }
    std::string path = dir + "/r" + std::to_string(round) + ".parm";
    write_file(path, text);
    if (sound) {
      std::string want = read_by_stream(path);
      EXPECT_EQ(read_as_table(path), want) << testing::PrintToString(text);
      EXPECT_EQ(read_as_view(path), want) << testing::PrintToString(text);
      continue;
    }
    // The traces of the errors go to standard error too, so that they are
    // compared as well.
    auto run = [&](std::string (*read)(const std::string&)) {
      return outcome_in_child(dir, [&]() {
        MKEvent::tracefile = stderr;
        return read(path);
      });
    };
    // The stream reader's tokens are copies: its context names no line.
    // The text's tokens give the line of the token at fault ("FILE: f:N"),
    // and the text's lexer the place of an unclosed block ("f:N: Block").
    auto without_lines = [&path](std::string out) {
      const std::string placed = "extract_block: " + path + ":";
      for (size_t at = out.find(placed); at != std::string::npos; at = out.find(placed, at + 1)) {
        const size_t end = out.find(": Block [", at + placed.size());
        if (end != std::string::npos) out.erase(at + 15, end + 2 - (at + 15));
      }
      for (size_t at = out.find("\nFILE: "); at != std::string::npos; at = out.find("\nFILE: ", at + 1)) {
        size_t end = out.find('\n', at + 1), colon = out.rfind(':', end);
        if (end == std::string::npos || colon <= at + 7) continue;
        if (out.find_first_not_of("0123456789", colon + 1) == end) out.erase(colon, end - colon);
      }
      return out;
    };
    std::string want = run(read_by_stream);
    EXPECT_EQ(without_lines(run(read_as_table)), want) << testing::PrintToString(text);
    EXPECT_EQ(without_lines(run(read_as_view)), want) << testing::PrintToString(text);
  }
}

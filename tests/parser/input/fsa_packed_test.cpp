/*
 * Checks that the packed form of an automaton answers string lookups as its list form does, first
 * in memory and then as generated C text. Word lists go through a word tree into the list form,
 * which is then packed; both are asked the same texts, and the identifier and the symbols left
 * must agree. Packing frees the list form it reads, so a test that still needs the list builds it
 * twice from the same words.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "compiled_text.h"
#include "fsa_packed.h"
#include "word_tree.h"

namespace {

struct word {
  std::string text;
  int id;
};

// With to_dag the finished tree automaton is then reduced in place to a minimal DAG.
void build(kddfa_struct* a, const std::vector<word>& words, bool to_dag, bool left_to_right = true) {
  word_tree t;
  word_tree_alloc(&t, "test", 4, 2, nullptr, left_to_right, true, word_tree_oflw, nullptr);
  for (const word& w : words) word_tree_add_a_string(&t, w.text.c_str(), static_cast<int>(w.text.size()), w.id);
  word_tree2kddfa(&t, a, "test", nullptr, to_dag);
  if (to_dag) kddfa_tree2min_dag(a);
}

TEST(PackedAutomaton, AnswersEveryLookupAsTheListForm) {
  std::mt19937 rng(2125);
  std::uniform_int_distribution<int> letter('a', 'd'), len(1, 5);
  for (int round = 0; round < 60; round++) {
    std::vector<word> words;
    int count = 1 + round % 20;
    for (int i = 0; i < count; i++) {
      std::string s;
      for (int k = len(rng); k > 0; k--) s += static_cast<char>(letter(rng));
      // Identifiers run 0, 2, 3, 0, 5, 6 and so on; a repeated random word may carry different
      // ones.
      words.push_back({s, i % 3 == 0 ? 0 : i + 1});
    }
    for (bool to_dag : {false, true}) {
      kddfa_struct list, copy;
      build(&list, words, to_dag);
      build(&copy, words, to_dag);
      kddfa_packed_struct packed;
      kddfa2kddfa_packed(&copy, &packed, "packed", nullptr);
      EXPECT_EQ(copy.states, nullptr);  // the list form it read is freed
      EXPECT_EQ(packed.delta[0], static_cast<uint32_t>(list.next_state_list[0]));
      // Every text up to 6 letters over a-e.
      std::vector<std::string> texts{""};
      // The list grows while it is walked, hence the index. It ends with 1 + 5 + 25 + 125 + 625 +
      // 3125 = 3906 texts of 0 to 5 letters, below the limit of 4000. The letter e is in no word,
      // so it forces mismatches.
      for (size_t i = 0; i < texts.size() && texts.size() < 4000; i++)
        if (texts[i].size() < 5)
          for (char c = 'a'; c <= 'e'; c++) texts.push_back(texts[i] + c);
      for (const std::string& s : texts) {
        // Each lookup takes the length in and leaves the unread symbols in the same variable, so
        // each form needs its own counter.
        int l1 = static_cast<int>(s.size()), l2 = l1;
        int a = kddfa_seek_a_string(&list, s.c_str(), &l1);
        int b = kddfa_packed_seek_a_string(&packed, s.c_str(), &l2);
        ASSERT_EQ(a, b) << "round " << round << " text \"" << s << "\"";
        ASSERT_EQ(l1, l2) << "round " << round << " text \"" << s << "\"";
      }
      kddfa_free(&list);
      kddfa_packed_free(&packed);
    }
  }
}

TEST(PackedAutomaton, MasksFollowTheLargestLabel) {
  // The byte 255 is the largest label.
  kddfa_struct list;
  std::vector<word> words = {{"a", 1}, {"ab", 2}, {"ac", 3}, {"ad", 4}, {std::string(1, '\xff'), 5}};
  build(&list, words, false);
  kddfa_packed_struct p;
  kddfa2kddfa_packed(&list, &p, "p", nullptr);
  // 255 fills 8 bits, so the label mask is 255, the next two bits are the stop mask (256) and the
  // identifier mask (512), and the base starts at bit 8 + 2 = 10.
  EXPECT_EQ(p.t_mask, 255);
  EXPECT_EQ(p.stop_mask, 256);
  EXPECT_EQ(p.id_mask, 512);
  EXPECT_EQ(p.base_shift, 10);
  int len = 2;
  EXPECT_EQ(kddfa_packed_seek_a_string(&p, "ac", &len), 3);
  EXPECT_EQ(len, 0);
  kddfa_packed_free(&p);
}

TEST(PackedAutomaton, GeneratedTextOfBothForms) {
  kddfa_struct list;
  build(&list, {{"ab", 5}}, false);
  char* buf = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&buf, &size);
  // The list text must be written before the packing below frees the list.
  kddfa2c(&list, out, "d", false);
  kddfa_packed_struct p;
  kddfa2kddfa_packed(&list, &p, "d", nullptr);
  kddfa_packed2c(&p, out, "d", true);
  // buf and size are only valid after a flush or close, so the text is copied after this.
  fclose(out);
  std::string text(buf, size);
  free(buf);
  EXPECT_NE(text.find("\nstatic KDINT d_states [4] = {\n/* 0 */ 3,\n"), std::string::npos) << text;
  // The newline that opens the pattern shows that no static precedes the record when the last
  // argument is false, though the states array is static.
  EXPECT_NE(text.find("\nstruct kddfa_struct d = {\n/* init_state */ 1,\n/* last_state */ 2,\n"), std::string::npos);
  EXPECT_NE(text.find("/* is_a_dag */ KDTRUE,\n {\n /* from_left_to_right */ KDTRUE, }\n};\n"), std::string::npos);
  EXPECT_NE(text.find("\nstatic KDUINT d_delta [5] = {\n/* 0 */ 4,\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nstatic struct kddfa_packed_struct d = {\n"), std::string::npos);
  // The largest label is b, 98, which needs 7 bits: masks 127, 128 and 256, and a base shift of 9.
  EXPECT_NE(text.find("/* base_shift */ 9,\n/* stop_mask */ 128,\n/* t_mask */ 127,\n/* id_mask */ 256,\n"),
            std::string::npos)
      << text;
  kddfa_packed_free(&p);
}

// A C string literal of any bytes (octal escapes: a hex escape would run on
// into a following letter).
std::string c_literal(const std::string& s) {
  std::string out = "\"";
  // Taken as unsigned, the byte 255 prints as three octal digits, 377; a negative char would be
  // outside the range isalnum accepts.
  for (unsigned char c : s) {
    char buf[8];
    snprintf(buf, sizeof buf, "\\%03o", c);
    out += isalnum(c) ? std::string(1, static_cast<char>(c)) : std::string(buf);
  }
  return out + "\"";
}

// The generated text of both forms, compiled as written into a program with
// the automata's lookups: its records hold the source's counters, and it
// answers every text (identifier and symbols left) as the source automaton
// does.  Automata read left to right and right to left, trees and minimal
// DAGs, static and not, one with the byte 255 among its labels.
TEST(PackedAutomaton, CompiledTextOfBothFormsAnswersAsTheSource) {
  std::mt19937 rng(2125);
  std::uniform_int_distribution<int> letter('a', 'd'), len(1, 5);
  struct Automaton {
    std::vector<word> words;
    bool to_dag, left_to_right, is_static;
  };
  std::vector<Automaton> automata;
  for (int k = 0; k < 6; k++) {
    // Odd k gives a DAG, k = 2 and 5 read right to left, and k below 3 is static; the word counts
    // run from 4 to 19 in steps of 3.
    Automaton a{{}, k % 2 == 1, k % 3 != 2, k < 3};
    for (int i = 0; i < 4 + 3 * k; i++) {
      std::string s;
      for (int j = len(rng); j > 0; j--) s += static_cast<char>(letter(rng));
      a.words.push_back({s, i % 3 == 0 ? 0 : i + 1});
    }
    automata.push_back(a);
  }
  automata.push_back({{{"a", 1}, {"ab", 2}, {"ac", 3}, {"a\xff", 4}, {"\xff\xff", 5}}, false, true, false});
  // Every text of at most 5 symbols over a-e and the byte 255.
  std::vector<std::string> texts{""};
  const std::string alphabet = "abcde\xff";
  for (size_t i = 0; i < texts.size(); i++)
    if (texts[i].size() < 5)
      for (char c : alphabet) texts.push_back(texts[i] + c);

  std::string source = "#include <cstdio>\n#include \"fsa_packed.h\"\n";
  std::vector<kddfa_struct> sources(automata.size());
  for (size_t k = 0; k < automata.size(); k++) {
    const Automaton& a = automata[k];
    std::string list = "l" + std::to_string(k), packed = "p" + std::to_string(k);
    kddfa_struct copy;
    build(&sources[k], a.words, a.to_dag, a.left_to_right);
    build(&copy, a.words, a.to_dag, a.left_to_right);
    source += text_of([&](FILE* f) { kddfa2c(&copy, f, list.c_str(), a.is_static); });
    kddfa_packed_struct p;
    kddfa2kddfa_packed(&copy, &p, packed.c_str(), nullptr);
    source += text_of([&](FILE* f) { kddfa_packed2c(&p, f, packed.c_str(), a.is_static); });
    kddfa_packed_free(&p);
  }
  source += "static const char* const texts[] = {\n";
  for (const std::string& t : texts) source += c_literal(t) + ",\n";
  source += "};\nint main() {\n";
  // For each automaton the program prints nine fields, then four numbers per text, in the order in
  // which the loops below read them back.
  for (size_t k = 0; k < automata.size(); k++) {
    std::string l = "l" + std::to_string(k), p = "p" + std::to_string(k);
    source += "  printf(\"%d %d %d %d %d %d %d %d %d\\n\", " + l + ".init_state, " + l + ".last_state, " + l +
              ".max_t_val, " + p + ".init_state, " + p + ".last_state, " + p + ".max_t_val, " + p +
              ".base_shift, " + p + ".is_static, " + p + ".walk.from_left_to_right);\n";
    source += "  for (const char* t : texts) {\n"
              "    int n1 = (int)__builtin_strlen(t), n2 = n1;\n"
              "    int a = kddfa_seek_a_string(&" + l + ", t, &n1);\n"
              "    int b = kddfa_packed_seek_a_string(&" + p + ", t, &n2);\n"
              "    printf(\"%d %d %d %d\\n\", a, n1, b, n2);\n"
              "  }\n";
  }
  source += "  return 0;\n}\n";
  std::istringstream out(run_compiled_program(
      source, "-I" TEST_SOURCE_DIR "/parser/input -I" TEST_SOURCE_DIR "/parser/runtime", TEST_INPUT_LINK));
  for (size_t k = 0; k < automata.size(); k++) {
    kddfa_struct& a = sources[k];
    SCOPED_TRACE(k);
    std::vector<int> fields(9);
    for (int& x : fields) out >> x;
    // t counts the bits of max_t_val: 100, the letter d, gives 7 and a shift of 9; 255 gives 8 and
    // 10. The packed is_static is expected to be 1 even where the text was asked for as not
    // static.
    int t = 0;
    while ((1 << t) <= a.max_t_val) t++;
    EXPECT_EQ(fields, (std::vector<int>{a.init_state, a.last_state, a.max_t_val, a.init_state, a.last_state,
                                        a.max_t_val, t + 2, 1, a.walk.from_left_to_right}));
    for (const std::string& text : texts) {
      int left = static_cast<int>(text.size());
      int id = kddfa_seek_a_string(&a, text.c_str(), &left);
      int got[4] = {};
      for (int& x : got) out >> x;
      // Output that ends early fails the stream; stopping here keeps filler zeros from being
      // compared as answers.
      ASSERT_TRUE(out) << "the program stopped early";
      EXPECT_EQ((std::vector<int>(got, got + 4)), (std::vector<int>{id, left, id, left})) << c_literal(text);
    }
    kddfa_free(&a);
  }
  std::string rest;
  // At the end of the output this read fails and leaves rest empty; anything printed beyond the
  // expected numbers would show here.
  out >> rest;
  EXPECT_EQ(rest, "");
}

}  // namespace

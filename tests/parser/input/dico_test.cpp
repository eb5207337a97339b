// Word trees, list-form lookup and comb dictionaries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "compiled_grammar.h"
#include "compiled_text.h"
#include "dico.h"
#include "terminal_lookup.h"
#include "word_tree.h"

namespace {

struct word {
  const char* text;
  int id;
};

// A list-form automaton of the words, inserted in order.
void build(kddfa_struct* a, const std::vector<word>& words, bool to_dag, bool left_to_right = true) {
  word_tree t;
  word_tree_alloc(&t, "test", 4, 2, nullptr, left_to_right, true, word_tree_oflw, nullptr);
  for (const word& w : words) word_tree_add_a_string(&t, w.text, static_cast<int>(strlen(w.text)), w.id);
  word_tree2kddfa(&t, a, "test", nullptr, to_dag);
  if (to_dag) kddfa_tree2min_dag(a);
}

struct lookup {
  int id, left;
};

lookup seek_list(kddfa_struct* a, const std::string& s) {
  int len = static_cast<int>(s.size());
  int id = kddfa_seek_a_string(a, s.c_str(), &len);
  return {id, len};
}

lookup seek_comb(const kddfa_comb* c, const std::string& s) {
  int len = static_cast<int>(s.size());
  int id = kddfa_comb_seek_a_string(c, s.c_str(), &len);
  return {id, len};
}

// What a dictionary must answer: the identifier of the longest prefix (or
// suffix, read right to left) that is a word, and the characters left.
lookup reference(const std::map<std::string, int>& words, const std::string& s, bool left_to_right) {
  for (size_t n = s.size() + 1; n-- > 0;) {
    std::string part = left_to_right ? s.substr(0, n) : s.substr(s.size() - n);
    auto it = words.find(part);
    if (it != words.end()) return {it->second, static_cast<int>(s.size() - n)};
  }
  return {0, 0};
}

}  // namespace

TEST(WordTree, InsertionAndSeek) {
  word_tree t;
  word_tree_alloc(&t, "t", 1, 1, nullptr, true, true, word_tree_oflw, nullptr);  // forces growth
  word_tree_add_a_string(&t, "abc", 3, 4);
  word_tree_add_a_string(&t, "abc", 3, 9);  // kept with its first identifier
  word_tree_add_a_string(&t, "ab", 2, 5);
  EXPECT_EQ(t.word_nb, 2);
  EXPECT_EQ(t.max_word_lgth, 3);
  EXPECT_EQ(t.max_symb, 'c');
  struct {
    const char* text;
    int id, left;
  } cases[] = {{"abc", 4, 0}, {"ab", 5, 0}, {"a", 0, 0}, {"axc", 0, 2}, {"abcd", 0, 1}, {"", 0, 0}};
  for (auto& c : cases) {
    int len = static_cast<int>(strlen(c.text));
    EXPECT_EQ(word_tree_seek_a_string(&t, c.text, &len), c.id) << c.text;
    EXPECT_EQ(len, c.left) << c.text;
  }
  word_tree_free(&t);
}

// The pair table keeps the lists the foreach flags ask for: the children
// of a node (X), the nodes reached by a symbol (Y); without flags, none.
TEST(WordTree, PairTableListsFollowTheForeachFlags) {
  const int both[2] = {1, 1}, children_only[2] = {2, 0};
  struct {
    const int* foreach;
    bool x_lists, y_lists;
  } cases[] = {{nullptr, false, false}, {children_only, true, false}, {both, true, true}};
  for (auto& c : cases) {
    word_tree t;
    char* stats_text = nullptr;
    size_t stats_size = 0;
    FILE* stats = open_memstream(&stats_text, &stats_size);
    word_tree_alloc(&t, "lists", 1, 1, c.foreach, true, true, word_tree_oflw, stats);  // grows
    for (const char* w : {"ab", "ac", "b", "abc"}) word_tree_add_a_string(&t, w, static_cast<int>(strlen(w)), 1);
    EXPECT_EQ(t.transitions.X_hd[0] != nullptr, c.x_lists);
    EXPECT_EQ(t.transitions.X_hd[1] != nullptr, c.y_lists);
    auto symbols = [&](int p) { return std::string(1, static_cast<char>(XxY_Y(t.transitions, p))); };
    if (c.x_lists) {
      std::string children;
      int p;
      XxY_Xforeach(t.transitions, t.root, p) children += symbols(p);
      EXPECT_EQ(children, "ba");  // newest first
    }
    if (c.y_lists) {
      int n = 0, p;
      XxY_Yforeach(t.transitions, 'b', p) n++;
      EXPECT_EQ(n, 2);  // after a, and from the root
    }
    kddfa_struct a;
    word_tree2kddfa(&t, &a, "lists", nullptr, false);
    // The release prints the tree's one statistics line, the growth nothing.
    fclose(stats);
    std::string printed(stats_text, stats_size);
    free(stats_text);
    EXPECT_EQ(printed.rfind("// Statistics for \"lists\": total size (in bytes) = ", 0), 0u) << printed;
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
    EXPECT_EQ(seek_list(&a, "abc").id, 1);
    EXPECT_EQ(seek_list(&a, "ab").left, 0);
    EXPECT_EQ(a.last_state, 3);  // root, after a, after ab
    kddfa_free(&a);
  }
}

TEST(WordTree, ConversionShapesAndTailIdentifiers) {
  kddfa_struct a;
  // ab (1), ac (2): root, the state after a, two leaves; nothing moves.
  build(&a, {{"ab", 1}, {"ac", 2}}, true);
  EXPECT_EQ(a.last_state, 2);
  EXPECT_EQ(a.number_of_out_trans, 3);
  const int* s2 = a.next_state_list + (a.states[2] >> 1);
  EXPECT_EQ(a.trans_list[s2[0]], 2);
  EXPECT_EQ(s2[1], -1);
  EXPECT_EQ(s2[2], -2);
  kddfa_free(&a);

  // a (1), abc (2): the state after a is final, keeps 1 and takes 2 as tail.
  build(&a, {{"a", 1}, {"abc", 2}}, true);
  const int* s = a.next_state_list + (a.states[2] >> 1);
  EXPECT_EQ(a.states[2] & 1, 1);
  EXPECT_EQ(s[0], -1);
  EXPECT_EQ(s[1], -2);
  EXPECT_EQ(seek_list(&a, "abc").id, 2);
  kddfa_free(&a);

  // Identical tails merge once their identifiers moved up: xab and yab keep
  // their identifiers in the states after x and y and share the state after
  // xa and ya (4 states instead of 5).
  build(&a, {{"xab", 1}, {"yab", 2}}, true);
  EXPECT_EQ(a.last_state, 4);
  EXPECT_EQ(seek_list(&a, "xab").id, 1);
  EXPECT_EQ(seek_list(&a, "yab").id, 2);
  kddfa_free(&a);
}

TEST(ListFormLookup, Cases) {
  kddfa_struct a;
  build(&a, {{"ab", 5}, {"abc", 7}}, false);
  struct {
    const char* text;
    int id, left;
  } cases[] = {
      {"ab", 5, 0}, {"abc", 7, 0}, {"abd", -5, 1}, {"a", 0, 0},
      {"abcd", -7, 1},  // stopped on the leaf abc with a symbol left: the leaf's identifier
  };
  for (auto& c : cases) {
    lookup r = seek_list(&a, c.text);
    EXPECT_EQ(r.id, c.id) << c.text;
    EXPECT_EQ(r.left, c.left) << c.text;
  }
  kddfa_free(&a);

  build(&a, {{"", 3}, {"q", 4}}, false);
  int empty_word[] = {0};
  EXPECT_EQ(kddfa_seek_a_word(&a, empty_word), 3);
  int none[] = {1, 'z'};
  EXPECT_EQ(kddfa_seek_a_word(&a, none), -3);
  kddfa_free(&a);

  kddfa_struct st = {};
  st.is_static = true;
  int arrays[3] = {1, 2, 3};
  st.states = arrays + 1;
  kddfa_free(&st);  // nothing freed (a heap check would catch it)
  EXPECT_EQ(st.states, arrays + 1);
}

// Every text over a small alphabet (plus one character outside it) gets
// the longest-prefix answer, for every way of building the comb; looked up
// side by side, all of them at once, the texts that are words get their id
// and the others 0.
TEST(CombLookup, AgreesWithLongestPrefixEverywhere) {
  const std::vector<std::vector<word>> sets = {
      {{"a", 1}, {"ab", 2}, {"abc", 3}, {"b", 4}},
      {{"abc", 1}, {"abd", 2}, {"bcc", 3}, {"cc", 4}, {"acab", 5}},
      {{"c", 9}, {"aaaa", 8}, {"aab", 7}, {"ba", 6}, {"bba", 5}, {"cab", 4}},
      {{"tCO", 6}, {"tC", 2}, {"t1", 3}, {"t12", 4}, {"t2", 5}},
  };
  std::vector<std::string> texts = {""};
  for (int len = 1; len <= 4; len++) {
    std::vector<std::string> more;
    for (const std::string& t : texts)
      if (static_cast<int>(t.size()) == len - 1)
        for (char ch : std::string("abcdtCO12"))
          more.push_back(t + ch);
    texts.insert(texts.end(), more.begin(), more.end());
  }
  for (size_t si = 0; si < sets.size(); si++) {
    std::map<std::string, int> ref;
    for (const word& w : sets[si]) ref.emplace(w.text, w.id);
    for (bool ltr : {true, false})
      for (bool to_dag : {false, true})
        for (int kind : {0, 1, 2})
          for (int step : {0, 1}) {
            kddfa_struct a;
            build(&a, sets[si], to_dag, ltr);
            kddfa_comb c;
            kddfa2comb_vector(&a, kind, step, &c);
            kddfa_free(&a);
            for (const std::string& t : texts) {
              lookup want = reference(ref, t, ltr);
              lookup got = seek_comb(&c, t);
              ASSERT_EQ(got.id, want.id) << "set " << si << " ltr " << ltr << " dag " << to_dag << " kind " << kind
                                         << " step " << step << " text '" << t << "'";
              if (want.id) {
                ASSERT_EQ(got.left, want.left) << "text '" << t << "'";
              }
              auto it = ref.find(t);
              ASSERT_EQ(kddfa_comb_seek_whole_string(&c, t.c_str(), static_cast<int>(t.size())),
                        it == ref.end() ? 0 : it->second)
                  << "set " << si << " ltr " << ltr << " kind " << kind << " text '" << t << "'";
            }
            kddfa_comb_free(&c);
          }
  }
}

TEST(CombLookup, WordsEmptyAutomatonAndWideSymbols) {
  kddfa_struct a;
  build(&a, {{"ab", 5}, {"abc", 7}}, true);
  kddfa_comb c;
  kddfa2comb_vector(&a, 0, 0, &c);
  kddfa_free(&a);
  int w[] = {4, 'a', 'b', 'c', 'a'};
  EXPECT_EQ(kddfa_comb_seek_a_word(&c, w), 7);
  EXPECT_EQ(w[0], 1);  // the symbols left
  int wide[] = {3, 'a', 'b', 'a' + 256};
  EXPECT_EQ(kddfa_comb_seek_a_word(&c, wide), 5);  // 'a' + 256 is not in the alphabet
  EXPECT_EQ(wide[0], 1);
  int negative[] = {1, -1};
  EXPECT_EQ(kddfa_comb_seek_a_word(&c, negative), 0);
  kddfa_comb_free(&c);

  build(&a, {}, true);
  kddfa2comb_vector(&a, 0, 0, &c);
  kddfa_free(&a);
  EXPECT_EQ(c.max, 0);
  EXPECT_EQ(seek_comb(&c, "").id, 0);
  EXPECT_EQ(seek_comb(&c, "a").id, 0);
  kddfa_comb_free(&c);

  kddfa_comb empty = {};
  empty.base_shift = 5;
  empty.init_base = 9 << 5;
  EXPECT_EQ(seek_comb(&empty, "").id, 9);
  EXPECT_EQ(seek_comb(&empty, "x").id, 0);

  // A final state without identifier answers 1.
  word_tree t;
  word_tree_alloc(&t, "f", 2, 2, nullptr, true, false, word_tree_oflw, nullptr);
  word_tree_add_a_string(&t, "xy", 2, 0);
  word_tree2kddfa(&t, &a, "f", nullptr, false);
  kddfa2comb_vector(&a, 0, 0, &c);
  kddfa_free(&a);
  EXPECT_EQ(seek_comb(&c, "xy").id, 1);
  EXPECT_EQ(seek_comb(&c, "x").id, 0);
  kddfa_comb_free(&c);
}

// Three states with the same labels and the same next states: kind 1 puts
// those transitions in one shared row, with the lookups of kind 0.
TEST(CombBuilder, SharedRowsAnswerAsPlainRows) {
  kddfa_struct a;
  kddfa_alloc(&a, 6, 9, "shared", nullptr);
  struct {
    bool final;
    int id;
    std::vector<int> labels, next;
  } states[] = {{false, 0, {'a', 'b', 'c'}, {2, 3, 4}}, {true, 1, {'x', 'y'}, {5, 6}}, {true, 2, {'x', 'y'}, {5, 6}},
                {true, 3, {'x', 'y'}, {5, 6}},           {true, 7, {}, {}},               {true, 8, {'z'}, {-9}}};
  std::map<std::vector<int>, int> lists;
  for (auto& st : states) {
    a.states = kdstack_push(a.states, 2 * (a.next_state_list[0] + 1) + st.final);
    if (st.id) a.next_state_list = kdstack_push(a.next_state_list, -st.id);
    auto it = lists.find(st.labels);
    if (it == lists.end()) {
      it = lists.emplace(st.labels, a.trans_list[0] + 1).first;
      a.trans_list = kdstack_push(a.trans_list, static_cast<int>(st.labels.size()));
      for (int l : st.labels) a.trans_list = kdstack_push(a.trans_list, l);
    }
    a.next_state_list = kdstack_push(a.next_state_list, it->second);
    for (int n : st.next) a.next_state_list = kdstack_push(a.next_state_list, n);
  }
  a.states = kdstack_push(a.states, 2 * (a.next_state_list[0] + 1));
  a.last_state = 6;
  a.max_t_val = 'z';
  a.is_a_dag = true;
  kddfa_comb plain, shared;
  kddfa2comb_vector(&a, 0, 0, &plain);
  kddfa2comb_vector(&a, 1, 0, &shared);
  kddfa_free(&a);
  int links = 0;
  for (int i = 0; i <= shared.max; i++) links += (shared.comb_vector[i] & shared.class_mask) == 2;
  EXPECT_EQ(links, 3);
  for (const char* t : {"", "a", "b", "c", "d", "ax", "bx", "cy", "cyz", "ayz", "azz", "bxz", "byz", "ayzz", "ba"}) {
    lookup p = seek_comb(&plain, t), q = seek_comb(&shared, t);
    EXPECT_EQ(q.id, p.id) << t;
    EXPECT_EQ(q.left, p.left) << t;
    // The whole-text lookup goes through the shared rows as well.
    EXPECT_EQ(kddfa_comb_seek_whole_string(&shared, t, static_cast<int>(strlen(t))), p.left == 0 ? p.id : 0) << t;
  }
  EXPECT_EQ(seek_comb(&shared, "cy").id, 8);
  EXPECT_EQ(seek_comb(&shared, "byz").id, 9);
  kddfa_comb_free(&plain);
  kddfa_comb_free(&shared);
}

TEST(CombBuilderDeathTest, UnknownKindTraps) {
  kddfa_struct a;
  build(&a, {{"a", 1}}, false);
  kddfa_comb c;
  EXPECT_DEATH(kddfa2comb_vector(&a, 3, 0, &c), "unknown optim_kind");
  kddfa_free(&a);
}

TEST(CombBuilderDeathTest, MoreCharactersThanClassesTrap) {
  // 254 distinct characters would need classes up to 256.
  std::vector<std::string> texts;
  std::vector<word> words;
  for (int ch = 1; ch <= 254; ch++) texts.push_back(std::string(1, static_cast<char>(ch)));
  for (size_t i = 0; i < texts.size(); i++) words.push_back({texts[i].c_str(), static_cast<int>(i) + 1});
  kddfa_struct a;
  build(&a, words, false);
  kddfa_comb c;
  EXPECT_DEATH(kddfa2comb_vector(&a, 0, 0, &c), "too many characters");
  words.pop_back();  // 253 fit
  kddfa_free(&a);
  build(&a, words, false);
  kddfa2comb_vector(&a, 0, 0, &c);
  kddfa_free(&a);
  EXPECT_EQ(c.char2class[253], 255);
  EXPECT_EQ(seek_comb(&c, texts[252]).id, 253);
  kddfa_comb_free(&c);
}

// The generated text of a small comb, exactly.
TEST(CombSourceText, SmallDictionaryText) {
  kddfa_struct a;
  build(&a, {{"ab", 1}, {"b", 2}}, false);
  kddfa_comb c;
  kddfa2comb_vector(&a, 0, 0, &c);
  kddfa_free(&a);
  std::string text = text_of([&](FILE* f) { kddfa_comb2c(&c, f, "d", true); });
  std::string classes;
  for (int i = 0; i < 256; i++) {
    if (i % 10 == 0) classes += "\n";
    classes += i == 'a' ? "'\\003', " : i == 'b' ? "'\\004', " : "'\\000', ";
  }
  // Classes 3 ('a') and 4 ('b'): 3 class bits.  The root's row at base 0
  // (a to the state at base 1, b a stop with 2), the state after a at base 1
  // (b a stop with 1).
  EXPECT_EQ(text,
            "\nstatic KDUINT d_comb_vector [6] = {\n/* 0 */ 0, 0, 0, 19, 44, 28, \n};\n"
            "static unsigned char d_char2class [256] = {" +
                classes +
                "\n};\n"
                "\nstatic struct kddfa_comb d = {\n"
                "5 /* max */, 0 /* init_base */, 7 /* class_mask */, 8 /* stop_mask */, 4 /* base_shift */,\n"
                "d_char2class, d_comb_vector,\n"
                "1 /* is_static */, 1 /* is_a_dag */,\n"
                "NULL /* base2stack */, NULL /* char_stack_list */, 0,\n"
                "\"d\" /* name */, 0,\n"
                "{1 /* from_left_to_right */,}\n};\n");
  kddfa_comb_free(&c);
}

// A comb written as source, compiled, and read back from the compiled
// program gives the same comb, which finds the same words: one with the
// optional tables over a wide alphabet (the quote, the backslash, the
// double quote and classes from 128 on among the class constants), one read
// right to left under the default record name.
TEST(CombSourceText, CompiledCombsAreTheOriginals) {
  std::vector<std::string> texts;
  for (int ch = 1; ch <= 160; ch++) texts.push_back(std::string(2, static_cast<char>(ch)));
  texts.push_back("a'\\\"?");
  texts.push_back("a'");
  std::vector<word> words;
  for (size_t i = 0; i < texts.size(); i++) words.push_back({texts[i].c_str(), static_cast<int>(i) + 1});
  struct {
    int kind;
    bool ltr;
    const char* name;
    bool is_static;
  } combs[] = {{2, true, "wide", true}, {0, false, nullptr, false}};
  kddfa_comb c[2];
  std::string source = "#include <cstdio>\n#include <cstddef>\n#include \"dico.h\"\n";
  for (int k = 0; k < 2; k++) {
    kddfa_struct a;
    build(&a, words, true, combs[k].ltr);
    kddfa2comb_vector(&a, combs[k].kind, 0, &c[k]);
    kddfa_free(&a);
    source += text_of([&](FILE* f) { kddfa_comb2c(&c[k], f, combs[k].name, combs[k].is_static); });
  }
  // The program prints each record's fields and arrays.
  source += R"(
static void dump(const kddfa_comb& c) {
  printf("%d %d %d %d %d %d %d %d %d\n", c.max, c.init_base, c.class_mask, c.stop_mask, c.base_shift,
         c.is_static, c.is_a_dag, c.walk.from_left_to_right, c.char_stack_list_top);
  for (int i = 0; i <= c.max; i++) printf("%u ", c.comb_vector[i]);
  for (int i = 0; i < 256; i++) printf("%d ", c.char2class[i]);
  printf("%d\n", c.base2stack != NULL);
  if (c.base2stack) {
    for (int i = 0; i <= c.max; i++) printf("%d ", c.base2stack[i]);
    for (int i = 0; i < c.char_stack_list_top; i++) printf("%d ", c.char_stack_list[i]);
  }
  printf("\n%s\n", c.name);
}
int main() {
  dump(wide);
  dump(kddfa_comb_dico_hd);
  return 0;
}
)";
  std::istringstream out(run_compiled_program(
      source, "-I" TEST_SOURCE_DIR "/parser/input -I" TEST_SOURCE_DIR "/parser/runtime"));
  for (int k = 0; k < 2; k++) {
    const kddfa_comb& o = c[k];
    int f[9];
    for (int& x : f) out >> x;
    EXPECT_EQ(std::vector<int>(f, f + 9), (std::vector<int>{o.max, o.init_base, o.class_mask, o.stop_mask,
                                                           o.base_shift, 1, o.is_a_dag, o.walk.from_left_to_right,
                                                           o.char_stack_list_top}));
    std::vector<KDUINT> slots(o.max + 1);
    for (KDUINT& x : slots) out >> x;
    std::vector<unsigned char> classes(256);
    for (unsigned char& x : classes) {
      int v;
      out >> v;
      x = static_cast<unsigned char>(v);
    }
    EXPECT_EQ(slots, std::vector<KDUINT>(o.comb_vector, o.comb_vector + o.max + 1)) << k;
    EXPECT_EQ(classes, std::vector<unsigned char>(o.char2class, o.char2class + 256)) << k;
    int has_stacks;
    out >> has_stacks;
    ASSERT_EQ(has_stacks, o.base2stack != nullptr) << k;
    if (has_stacks) {
      std::vector<int> b2s(o.max + 1), csl(o.char_stack_list_top);
      for (int& x : b2s) out >> x;
      for (int& x : csl) out >> x;
      EXPECT_EQ(b2s, std::vector<int>(o.base2stack, o.base2stack + o.max + 1));
      EXPECT_EQ(csl, std::vector<int>(o.char_stack_list, o.char_stack_list + o.char_stack_list_top));
    }
    std::string name;
    out >> name;
    EXPECT_EQ(name, combs[k].name ? combs[k].name : "");
    // The read-back comb is a working dictionary.
    kddfa_comb back = o;
    back.comb_vector = slots.data();
    back.char2class = classes.data();
    back.is_static = true;
    for (size_t i = 0; i < texts.size(); i++) {
      lookup r = seek_comb(&back, texts[i]);
      EXPECT_EQ(r.id, static_cast<int>(i) + 1) << k << " " << i;
      EXPECT_EQ(r.left, 0) << k << " " << i;
    }
    EXPECT_EQ(seek_comb(&back, "a").id, 0);
    kddfa_comb_free(&c[k]);
  }
}

// The compiled-in dictionary: every terminal name finds its own code, and
// no other text is a whole name.
TEST(CompiledDictionary, EveryNameAndNoOther) {
  const kdgrammar_tables& g = compiled_grammar_tables;
  const int eof = -g.minus_t_nb;
  for (int t = 1; t < eof; t++) {
    lookup r = seek_comb(&kddfa_comb_inflected_form, g.tstring[t]);
    EXPECT_EQ(r.id, t) << g.tstring[t];
    EXPECT_EQ(r.left, 0) << g.tstring[t];
  }
  std::vector<std::string> non_names = {"", "END OF FILE", "AXIOM", "t", "x", " "};
  for (int t = 1; t < eof; t++) {
    std::string n = g.tstring[t];
    non_names.push_back(n.substr(0, n.size() - 1));  // a proper prefix
    non_names.push_back(n + "x");
    non_names.push_back(n + n);
    non_names.push_back("x" + n);
    non_names.push_back(n + " ");
  }
  std::map<std::string, int> names;
  for (int t = 1; t < eof; t++) names.emplace(g.tstring[t], t);
  for (const std::string& s : non_names) {
    if (names.count(s)) continue;  // a prefix that is itself a name
    lookup r = seek_comb(&kddfa_comb_inflected_form, s);
    EXPECT_FALSE(r.id != 0 && r.left == 0) << "'" << s << "' found as " << r.id;
  }
  EXPECT_EQ(terminal_dico, &kddfa_comb_inflected_form);
}

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "fsa_packed.h"
#include "word_tree.h"

namespace {

struct word {
  std::string text;
  int id;
};

void build(kddfa_struct* a, const std::vector<word>& words, bool to_dag) {
  word_tree t;
  word_tree_alloc(&t, "test", 4, 2, nullptr, true, true, word_tree_oflw, nullptr);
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
      for (size_t i = 0; i < texts.size() && texts.size() < 4000; i++)
        if (texts[i].size() < 5)
          for (char c = 'a'; c <= 'e'; c++) texts.push_back(texts[i] + c);
      for (const std::string& s : texts) {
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
  kddfa2c(&list, out, "d", false);
  kddfa_packed_struct p;
  kddfa2kddfa_packed(&list, &p, "d", nullptr);
  kddfa_packed2c(&p, out, "d", true);
  fclose(out);
  std::string text(buf, size);
  free(buf);
  EXPECT_NE(text.find("\nstatic KDINT d_states [4] = {\n/* 0 */ 3,\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nstruct kddfa_struct d = {\n/* init_state */ 1,\n/* last_state */ 2,\n"), std::string::npos);
  EXPECT_NE(text.find("/* is_a_dag */ KDTRUE,\n {\n /* from_left_to_right */ KDTRUE, }\n};\n"), std::string::npos);
  EXPECT_NE(text.find("\nstatic struct kddfa_packed_struct d = {\n"), std::string::npos);
  EXPECT_NE(text.find("/* base_shift */ 9,\n/* stop_mask */ 128,\n/* t_mask */ 127,\n/* id_mask */ 256,\n"),
            std::string::npos)
      << text;
  kddfa_packed_free(&p);
}

}  // namespace
